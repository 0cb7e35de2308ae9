/*
 * Credits stripes to player slots and reports each credit. The entry points by type, by script
 * event and by counted event pick stripes from StripeList and all end in IncStripe, which alone
 * decides whether this process may credit. From there the credit can reach the local profile, then
 * the combat log and the clients, where OnStripeAdded rebuilds the same line from the message. The
 * installed hooks are the only way to the rest of the game, so until SetHooks is called no credit
 * is made and no line written.
 */
#include "Game/Gameplay/Objectives/StripeCredit.h"

#include <algorithm>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Objectives/StripeList.h"
#include "Game/Entity/GameRpc.h"

namespace StripeCredit {
namespace {
StripeCreditHooks* s_hooks = nullptr;
constexpr u8 kNamedCallMessage = 164;

void WriteLine(u32 slot, const char* name, i32 delta) {
  if (!s_hooks) return;
  char line[512];
  // A null name becomes an empty one, so the line still ends in "[]".
  const char* player = s_hooks->PlayerName(slot);
  FormatLine(line, sizeof(line), name, delta, slot, player ? player : "");
  s_hooks->CombatLine(line);
}
}  // namespace

void SetHooks(StripeCreditHooks* hooks) { s_hooks = hooks; }
StripeCreditHooks* Hooks() { return s_hooks; }

void FormatLine(char* out, u32 size, const char* name, i32 delta, u32 slot, const char* player) {
  std::snprintf(out, size, "Stripe '%s' value increased by %d for player %d [%s].", name, delta,
                static_cast<int>(slot), player);
}

void IncStripe(u32 slot, const StripeDef& stripe, i32 delta) {
  // Checked ahead of the hooks, so a bad slot is caught even where no credit would follow.
  CORE_CHECK(slot < StripeList::kSlots);
  if (!s_hooks || s_hooks->IsRemoteClient()) return;
  if (delta <= 0) return;
  const char* name = NameTable::GetText(stripe.name);
  const i32 source = s_hooks->StripeSource();
  // The profile belongs to the local user, so only credits of the local slot go there; other
  // players' credits are still logged and sent below.
  if (!s_hooks->IsDedicatedServer() && s_hooks->LocalSlot() == static_cast<i32>(slot) &&
      s_hooks->ServicesConnected())
    s_hooks->ProfileStripeIncValue(source, name, delta);
  if (stripe.type == STRIPE_MVP_WINNER) StripeList::Player(slot).mvpWinner = true;
  WriteLine(slot, name, delta);
  BitStream message;
  WriteStripeAdded(message, slot, name, delta);
  s_hooks->SendToClients(message);
}

void IncStripesOfType(u32 slot, i32 type, i32 delta) {
  u32 start = 0, end = 0;
  StripeList::TypeRange(type, &start, &end);
  const Vector<const StripeDef*>& list = StripeList::Stripes();
  // The range is half-open and also bounded by the list size; equal ends credit nothing.
  for (u32 i = start; i < end && i < list.Size(); ++i) IncStripe(slot, *list[i], delta);
}

void IncStripesOfTypeForSlot(u32 slot, i32 designSlotType, i32 type, i32 delta) {
  u32 start = 0, end = 0;
  StripeList::TypeRange(type, &start, &end);
  const Vector<const StripeDef*>& list = StripeList::Stripes();
  for (u32 i = start; i < end && i < list.Size(); ++i)
    if (list[i]->AllowsSlotType(designSlotType)) IncStripe(slot, *list[i], delta);
}

i32& GetStripeCounter(u32 slot, const StripeDef& stripe) {
  // Counters stay sorted by InternLess, which the binary search relies on, so a new one goes in
  // exactly where the search stopped. The returned reference points into the vector: a later
  // insertion for the same slot can leave it dangling.
  Vector<PlayerStripeState::Counter>& counters = StripeList::Player(slot).counters;
  PlayerStripeState::Counter* it =
      std::lower_bound(counters.begin(), counters.end(), stripe.name,
                       [](const PlayerStripeState::Counter& c, u32 name) { return InternLess(c.name, name); });
  if (it != counters.end() && it->name == stripe.name) return it->progress;
  const u32 at = static_cast<u32>(it - counters.begin());
  PlayerStripeState::Counter entry;
  entry.name = stripe.name;
  counters.Insert(at, entry);
  return counters[at].progress;
}

void CountStripeEvent(u32 slot, const StripeDef& stripe) {
  i32 require = stripe.countRequire;
  if (require < 1) {
    CORE_LOG(LOG_ERROR, "Stripe '%s': count_require %d, counted as 1", NameTable::GetText(stripe.name), require);
    require = 1;
  }
  i32& counter = GetStripeCounter(slot, stripe);
  ++counter;
  if (counter >= require) {
    // Whole multiples become credits and the remainder stays: with require 3, a counter reaching 3
    // gives 1 credit and leaves 0, one reaching 7 gives 2 and leaves 1.
    const i32 credits = counter / require;
    counter %= require;
    IncStripe(slot, stripe, credits);
  }
}

void IncScriptEventStripes(u32 slot, u32 eventName, i32 delta) {
  u32 start = 0, end = 0;
  StripeList::TypeRange(STRIPE_SCRIPT_EVENT, &start, &end);
  const Vector<const StripeDef*>& list = StripeList::Stripes();
  for (u32 i = start; i < end && i < list.Size(); ++i)
    if (list[i]->scriptEvent == eventName) IncStripe(slot, *list[i], delta);
}

void WriteStripeAdded(BitStream& out, u32 slot, const char* name, i32 delta) {
  out.WriteU8(kNamedCallMessage);
  // The spelling is part of the hash, so sender and receiver must keep it alike.
  out.WriteUInt32(GameRpcManager::RpcHash(StringView("OnStipeAdded")));
  out.WriteUInt32(slot);
  // The name is cut to 255 characters.
  u32 n = 0;
  while (name[n] && n < 255) ++n;
  out.WriteCString(name, n);
  out.WriteUInt32(static_cast<u32>(delta));
}

// Reads the fields in the order WriteStripeAdded puts them: slot and delta are the two integers,
// the name is the one string. The delta was cast to unsigned for sending and is cast back here.
void OnStripeAdded(const RpcCall& call) {
  // The slot comes from the server as it is; the line names no player for a slot past the table.
  const u32 slot = call.u32s[0];
  if (!s_hooks) return;
  char line[512];
  const char* player = slot < StripeList::kSlots ? s_hooks->PlayerName(slot) : nullptr;
  FormatLine(line, sizeof(line), call.strings[0].c_str(), static_cast<i32>(call.u32s[1]), slot,
             player ? player : "");
  s_hooks->CombatLine(line);
}
}  // namespace StripeCredit
