// The battle's stripe state: the stripe definitions of the gameplay being played, grouped by type
// (`typeEnd`), one progress record per player slot and the first-blood flag. The list is built only
// where the battle is authoritative; a remote view keeps it empty and counts nothing. The deed
// counting reads and changes this state. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/Vector.h"
#include "GameShared/Durnvale/StripeDefs.h"

struct PlayerStripeState {
  struct Counter {
    u32 name = 0;  // interned stripe name
    i32 progress = 0;
  };
  struct BreakawayCheck {
    i32 raceValue = 0;
    f64 dueTime = 0.0;  // game time: queued + 3 s
  };
  Vector<Counter> counters;  // by name in intern order
  Vector<BreakawayCheck> breakawayChecks;
  f64 backstabUntil = 0.0;
  f64 multikillUntil = 0.0;
  f64 airDamageReadyAt = 0.0;
  f32 shieldDamage = 0.0f;
  i32 killsThisLife = 0;
  u32 overtakenMask = 0;
  u32 brokenAwayMask = 0;
  bool died = false;
  bool damaged = false;
  bool mvpWinner = false;

  PlayerStripeState() = default;
  PlayerStripeState(const PlayerStripeState&) = delete;
  PlayerStripeState& operator=(const PlayerStripeState&) = delete;
  // Takes the source's two lists (the source keeps empty ones) and copies the rest.
  PlayerStripeState& operator=(PlayerStripeState&& other) noexcept;
};

// What the gameplay being played tells the list.
struct StripeGameplay {
  u32 name = 0;           // interned gameplay name
  bool customGame = false;  // custom games and brawls count no stripes
  i32 difficulty = 0;
};

namespace StripeList {
constexpr u32 kSlots = 32;
// Fills the list for the gameplay just parsed: enabled definitions of the gameplay, not of the trade
// types (43 to 46), the mob types only at their difficulty (-1: any). Nothing on a remote view or for
// a custom game. A list that was not reset is logged and built again.
void Build(const StripeGameplay& gameplay, bool remoteView);
// The stripes of the list in table order, and the type ends: entry t counts the stripes of type t or
// below, kept only for the types below the highest one present.
const Vector<const StripeDef*>& Stripes();
const InlineVector<i32, STRIPE_TYPE_COUNT>& TypeEnd();
// The list's entries [*start, *end) of type t.
void TypeRange(i32 type, u32* start, u32* end);
// The list emptied (its storage kept), every slot's record emptied, first blood cleared.
void ResetAll();
// The same after a level unload: the list's storage goes too.
void Release();
// One slot's record emptied (below 32).
void ResetPlayer(u32 slot);
PlayerStripeState& Player(u32 slot);
bool& FirstBloodAwarded();
}  // namespace StripeList
