// Crediting stripes to a player slot during a battle: one stripe, every stripe of a type (optionally
// only those allowed for a car design slot type), and the per-battle counters of counting stripes.
// Every credit is written to the combat log here and on every client ("OnStipeAdded", sent without a
// target), and in a game with a local player that player's own credits go to the back-end profile.
//
// What lies above this layer (authority, the local slot, the back end, names, sending) comes through
// `StripeCreditHooks`, installed by the program's start-up. Without hooks nothing is credited.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "GameShared/Durnvale/StripeDefs.h"

class BitStream;
struct RpcCall;

class StripeCreditHooks {
 public:
  virtual ~StripeCreditHooks() = default;
  // A client of a remote server: it never credits.
  virtual bool IsRemoteClient() const = 0;
  virtual bool IsDedicatedServer() const = 0;
  virtual i32 LocalSlot() const = 0;
  // The game services' connection to the back end.
  virtual bool ServicesConnected() const = 0;
  // The current gameplay's stripe source (its game module); 0 without rules or a record.
  virtual i32 StripeSource() const = 0;
  // The "Stripe_IncValue" call on the local user's profile ("stripeSource", "name", "delta"); its
  // result is not awaited.
  virtual void ProfileStripeIncValue(i32 source, const char* name, i32 delta) = 0;
  virtual const char* PlayerName(u32 slot) const = 0;
  // A whole message 164 to every client, unreliable sequenced; nothing when not serving.
  virtual void SendToClients(const BitStream& message) = 0;
  // One line of the combat log (kind 1).
  virtual void CombatLine(const char* text) = 0;
};

namespace StripeCredit {
void SetHooks(StripeCreditHooks* hooks);
StripeCreditHooks* Hooks();

// Credits `delta` (ignored unless positive) of one stripe to the slot (below 32).
void IncStripe(u32 slot, const StripeDef& stripe, i32 delta);
// Every stripe of the type's group in the battle's list, in list order.
void IncStripesOfType(u32 slot, i32 type, i32 delta);
// The same, skipping stripes whose slot mask lacks the design slot type.
void IncStripesOfTypeForSlot(u32 slot, i32 designSlotType, i32 type, i32 delta);
// The slot's progress on a counting stripe, inserted at 0 in intern order of the name when absent.
i32& GetStripeCounter(u32 slot, const StripeDef& stripe);
// One event of a counting stripe: each "count_require" events credit one, the rest is kept. A count
// below 1 is a definition error (logged) and counts as 1.
void CountStripeEvent(u32 slot, const StripeDef& stripe);
// Every SCRIPT_EVENT stripe of the list whose script event is `eventName` (interned), +delta.
void IncScriptEventStripes(u32 slot, u32 eventName, i32 delta);

// The "OnStipeAdded" message whole: id 164, the call's hash, slot, name, delta.
void WriteStripeAdded(BitStream& out, u32 slot, const char* name, i32 delta);
// Its handler (the same line as the crediting process writes).
void OnStripeAdded(const RpcCall& call);
// "Stripe '%s' value increased by %d for player %d [%s]." into `out` (at least 256 bytes).
void FormatLine(char* out, u32 size, const char* name, i32 delta, u32 slot, const char* player);
}  // namespace StripeCredit
