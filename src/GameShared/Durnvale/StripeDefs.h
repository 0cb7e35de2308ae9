// Stripe definitions as the game data gives them: the medals a player earns for deeds in a battle,
// each of one `StripeType`, listed by the gameplays it belongs to. The definitions' loader fills the
// table (sorted by type, then by name in intern order); until it runs the table is empty and no
// gameplay has stripes. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

enum StripeType : i32 {
  STRIPE_WIN = 0,
  STRIPE_WIN_ALIVE = 1,
  STRIPE_MVP = 2,
  STRIPE_MVP_WINNER = 3,
  STRIPE_UNYIELDING = 4,
  STRIPE_DAMAGE_FROM_AIR = 5,
  STRIPE_KILL_FROM_AIR = 6,
  STRIPE_LIFTER = 7,
  STRIPE_FLY_DISTANCE = 8,
  STRIPE_FLAWLESS = 9,
  STRIPE_ON_LAST_LEGS = 10,
  STRIPE_UNDER_THE_DOME = 11,
  STRIPE_KILL = 12,
  STRIPE_KILL_ONE_SHOT = 13,
  STRIPE_MULTIKILL = 14,
  STRIPE_MULTIKILL_FAST = 15,
  STRIPE_KILLJOY = 16,
  STRIPE_FIRST_BLOOD = 17,
  STRIPE_FROM_THE_GRAVE = 18,
  STRIPE_BACKSTAB = 19,
  STRIPE_KILL_WITH_WEAPON = 20,
  STRIPE_KILL_MOB = 21,
  STRIPE_TAKEDOWN_MOB = 22,
  STRIPE_KILL_QUADROCOPTER = 23,
  STRIPE_KILL_TURRET = 24,
  STRIPE_KILL_COMPANION = 25,
  STRIPE_KILL_QUADROCOPTER_OWNER = 26,
  STRIPE_KILL_TURRET_OWNER = 27,
  STRIPE_KILL_COMPANION_OWNER = 28,
  STRIPE_KILL_ON_SMALL_DISTANCE = 29,
  STRIPE_KILL_ON_BIG_DISTANCE = 30,
  STRIPE_KILL_COMMUNITY_MANAGER = 31,
  STRIPE_ASSIST = 32,
  STRIPE_ASSIST_COMMUNITY_MANAGER = 33,
  STRIPE_TAKEDOWN_WITH_WEAPON = 34,
  STRIPE_STEALTH_BREAK = 35,
  STRIPE_DECONSTRUCTOR_RARITY = 36,
  STRIPE_DECONSTRUCTOR_SUBTYPE = 37,
  STRIPE_SURVIVE_SUDDEN_DEATH = 38,
  STRIPE_MANY_RESPAWNS = 39,
  STRIPE_RACE_OVERTAKE = 40,
  STRIPE_RACE_BREAKAWAY = 41,
  STRIPE_SCRIPT_EVENT = 42,
  STRIPE_BUY = 43,
  STRIPE_SELL = 44,
  STRIPE_BUY_RESOURCE = 45,
  STRIPE_SELL_RESOURCE = 46,
  STRIPE_TYPE_COUNT = 47,
};
// "WIN", "WIN_ALIVE", ... "SELL_RESOURCE" by number; null outside 0..46.
const char* StripeTypeName(i32 type);
// The number of a type word; -1 for none.
i32 StripeTypeFromName(StringView name);

// Intern order of two interned strings: the intern hash as an unsigned 32-bit number, then the
// text byte by byte as unsigned characters.
bool InternLess(u32 a, u32 b);

struct StripeDef {
  u32 name = 0;  // interned
  i32 type = STRIPE_WIN;
  Vector<u32> gameplays;  // interned gameplay names, in intern order
  i32 gameplayDifficulty = -1;  // -1: any
  bool enabled = true;
  i32 countRequire = 0;     // events per credit of a counting stripe
  i32 maxValue = 0;
  i32 rarity = -1;          // item rarity ("rarity"), -1: none
  i32 rarityNumber = 0;     // the same key as a number, matched against mob rarities
  i32 faction = -1;         // "mob_faction", -1: none
  Vector<i32> subtypes;     // item subtype numbers, ascending
  u32 scriptEvent = 0;      // interned "script_event", 0: none
  u32 carDesignSlotTypes = 0;  // bit per car design slot type; 0: every slot type

  // Whether the stripe counts for a car of this design slot type (the bit of type mod 32).
  bool AllowsSlotType(i32 designSlotType) const {
    return carDesignSlotTypes == 0 || (carDesignSlotTypes >> (static_cast<u32>(designSlotType) & 31u)) & 1u;
  }
  // Whether the subtype is listed (binary search).
  bool HasSubtype(i32 subtype) const;

  // Whether the gameplay's name is listed (binary search; an empty list holds none).
  bool BelongsTo(u32 gameplay) const;
};

namespace StripeDefTable {
// The records in table order.
const Vector<StripeDef>& All();
// Replaces the table: the records are sorted by type, then by name in intern order, and each one's
// gameplay list in intern order.
void Set(Vector<StripeDef>&& records);
void Clear();
}  // namespace StripeDefTable
