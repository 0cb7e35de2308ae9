/*
 * Keeps the stripe table sorted and answers membership questions by binary search. Set orders each
 * record's gameplay and subtype lists and then the records themselves, and BelongsTo and
 * HasSubtype rely on the order of those lists. InternLess serves both the sort and the search for
 * names; using another order in one of them would make lookups miss.
 */
#include "GameShared/Durnvale/StripeDefs.h"

#include <algorithm>
#include <cstring>

#include "Core/Containers/NameTable.h"

namespace {
// Indexed by StripeType, so the words must keep the order of the enum; StripeTypeFromName returns
// the position as the type.
const char* const kTypeNames[STRIPE_TYPE_COUNT] = {
    "WIN", "WIN_ALIVE", "MVP", "MVP_WINNER", "UNYIELDING", "DAMAGE_FROM_AIR", "KILL_FROM_AIR", "LIFTER",
    "FLY_DISTANCE", "FLAWLESS", "ON_LAST_LEGS", "UNDER_THE_DOME", "KILL", "KILL_ONE_SHOT", "MULTIKILL",
    "MULTIKILL_FAST", "KILLJOY", "FIRST_BLOOD", "FROM_THE_GRAVE", "BACKSTAB", "KILL_WITH_WEAPON", "KILL_MOB",
    "TAKEDOWN_MOB", "KILL_QUADROCOPTER", "KILL_TURRET", "KILL_COMPANION", "KILL_QUADROCOPTER_OWNER",
    "KILL_TURRET_OWNER", "KILL_COMPANION_OWNER", "KILL_ON_SMALL_DISTANCE", "KILL_ON_BIG_DISTANCE",
    "KILL_COMMUNITY_MANAGER", "ASSIST", "ASSIST_COMMUNITY_MANAGER", "TAKEDOWN_WITH_WEAPON", "STEALTH_BREAK",
    "DECONSTRUCTOR_RARITY", "DECONSTRUCTOR_SUBTYPE", "SURVIVE_SUDDEN_DEATH", "MANY_RESPAWNS", "RACE_OVERTAKE",
    "RACE_BREAKAWAY", "SCRIPT_EVENT", "BUY", "SELL", "BUY_RESOURCE", "SELL_RESOURCE"};

Vector<StripeDef>& Table() {
  static Vector<StripeDef> table;
  return table;
}
}  // namespace

const char* StripeTypeName(i32 type) { return type >= 0 && type < STRIPE_TYPE_COUNT ? kTypeNames[type] : nullptr; }

i32 StripeTypeFromName(StringView name) {
  for (i32 t = 0; t < STRIPE_TYPE_COUNT; ++t)
    if (name == StringView(kTypeNames[t])) return t;
  return -1;
}

bool InternLess(u32 a, u32 b) {
  const u32 ha = static_cast<u32>(NameTable::GetHash(a)), hb = static_cast<u32>(NameTable::GetHash(b));
  if (ha != hb) return ha < hb;
  const u32 la = NameTable::GetLength(a), lb = NameTable::GetLength(b);
  // Only the common length is compared; when one text is the beginning of the other, the shorter
  // one sorts first.
  const int c = std::memcmp(NameTable::GetText(a), NameTable::GetText(b), std::min(la, lb));
  return c != 0 ? c < 0 : la < lb;
}

bool StripeDef::BelongsTo(u32 gameplay) const {
  const u32* first = gameplays.begin();
  const u32* last = gameplays.end();
  // Gives the first name that does not sort before the wanted one, which may be a different name
  // or the end, hence the test below.
  const u32* it = std::lower_bound(first, last, gameplay, InternLess);
  return it != last && *it == gameplay;
}

bool StripeDef::HasSubtype(i32 subtype) const {
  return std::binary_search(subtypes.begin(), subtypes.end(), subtype);
}

namespace StripeDefTable {
const Vector<StripeDef>& All() { return Table(); }

void Set(Vector<StripeDef>&& records) {
  for (StripeDef& d : records) {
    std::sort(d.gameplays.begin(), d.gameplays.end(), InternLess);
    std::sort(d.subtypes.begin(), d.subtypes.end());
  }
  // Records equal in type and name keep the order in which they were passed in.
  std::stable_sort(records.begin(), records.end(), [](const StripeDef& a, const StripeDef& b) {
    return a.type != b.type ? a.type < b.type : InternLess(a.name, b.name);
  });
  Table() = std::move(records);
}

void Clear() { Table().Clear(); }
}  // namespace StripeDefTable
