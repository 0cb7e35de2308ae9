/*
 * Keeps the stripes that can be earned in the current gameplay and one progress record per slot,
 * as file-level state handed out by reference. Build filters StripeDefTable into a list of
 * pointers and notes where the run of a type stops, so TypeRange answers by index without a
 * search. That works only if the table yields its definitions in ascending type order. The list
 * points into the table, so it must be built again after the definitions are reloaded, with a
 * reset before it.
 */
#include "Game/Gameplay/Objectives/StripeList.h"

#include <utility>

#include "Core/Base/Log.h"

PlayerStripeState& PlayerStripeState::operator=(PlayerStripeState&& other) noexcept {
  counters = std::move(other.counters);
  breakawayChecks = std::move(other.breakawayChecks);
  other.counters = Vector<Counter>();
  other.breakawayChecks = Vector<BreakawayCheck>();
  backstabUntil = other.backstabUntil;
  multikillUntil = other.multikillUntil;
  airDamageReadyAt = other.airDamageReadyAt;
  shieldDamage = other.shieldDamage;
  killsThisLife = other.killsThisLife;
  overtakenMask = other.overtakenMask;
  brokenAwayMask = other.brokenAwayMask;
  died = other.died;
  damaged = other.damaged;
  mvpWinner = other.mvpWinner;
  return *this;
}

namespace StripeList {
namespace {
Vector<const StripeDef*> s_stripes;
// Stripes of types 2, 2 and 5 give the entries 0, 0, 2, 2, 2.
InlineVector<i32, STRIPE_TYPE_COUNT> s_typeEnd;
PlayerStripeState s_players[kSlots];
bool s_firstBlood = false;
}  // namespace

void Build(const StripeGameplay& gameplay, bool remoteView) {
  if (remoteView) return;
  if (!s_stripes.Empty() || s_typeEnd.Size() != 0) {
    // A second gameplay parsed without a level reset between: the list starts over for it.
    CORE_LOG(LOG_ERROR, "StripeList::Build: the gameplay stripe list was not reset; built again");
    s_stripes.Clear();
    s_typeEnd.Clear();
  }
  // Tested after the clearing above, so a custom game ends with an empty list even without a
  // reset.
  if (gameplay.customGame) return;
  for (const StripeDef& d : StripeDefTable::All()) {
    if (!d.enabled) continue;
    if (d.type >= STRIPE_BUY && d.type <= STRIPE_SELL_RESOURCE) continue;
    // A negative type cast to u32 in the fill loop below would push far past the capacity of
    // s_typeEnd.
    if (d.type < 0 || d.type >= STRIPE_TYPE_COUNT) continue;
    if (!d.BelongsTo(gameplay.name)) continue;
    if ((d.type == STRIPE_KILL_MOB || d.type == STRIPE_TAKEDOWN_MOB) && d.gameplayDifficulty != -1 &&
        d.gameplayDifficulty != gameplay.difficulty)
      continue;
    while (s_typeEnd.Size() < static_cast<u32>(d.type)) s_typeEnd.PushBack(static_cast<i32>(s_stripes.Size()));
    s_stripes.PushBack(&d);
  }
}

const Vector<const StripeDef*>& Stripes() { return s_stripes; }
const InlineVector<i32, STRIPE_TYPE_COUNT>& TypeEnd() { return s_typeEnd; }

// For types 2, 2 and 5, type 5 starts at s_typeEnd[4] = 2 and, having no entry, ends at the list
// size 3. Type 7 yields 3 to 3, an empty range.
void TypeRange(i32 type, u32* start, u32* end) {
  const u32 n = s_typeEnd.Size(), size = s_stripes.Size();
  const u32 t = type < 0 ? 0 : static_cast<u32>(type);
  *start = t == 0 ? 0 : (t - 1 < n ? static_cast<u32>(s_typeEnd[t - 1]) : size);
  *end = t < n ? static_cast<u32>(s_typeEnd[t]) : size;
}

void ResetPlayer(u32 slot) {
  CORE_CHECK(slot < kSlots);
  s_players[slot] = PlayerStripeState();
}

void ResetAll() {
  s_stripes.Clear();
  s_typeEnd.Clear();
  for (u32 slot = 0; slot < kSlots; ++slot) ResetPlayer(slot);
  s_firstBlood = false;
}

void Release() {
  ResetAll();
  s_stripes = Vector<const StripeDef*>();
}

PlayerStripeState& Player(u32 slot) {
  CORE_CHECK(slot < kSlots);
  return s_players[slot];
}

bool& FirstBloodAwarded() { return s_firstBlood; }
}  // namespace StripeList
