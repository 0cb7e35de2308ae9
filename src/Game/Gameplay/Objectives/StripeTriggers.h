// The battle events that earn stripes, decided on the authority: the match result (MVP, winners,
// survivors, the strongest loser), a car destroyed (kills, multikills, distances, assists, owners of
// deployables, weapons), damage taken, a part knocked off, a deployable destroyed, and the race
// checks (overtakes, breakaways). Each handler takes what its caller found out about the event and
// credits through `StripeCredit`; relations come from the installed `RelationshipTable` (none: no
// pair is friend or enemy). Nothing happens on a client of a remote server.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

namespace StripeTriggers {
constexpr f64 kWindowSeconds = 3.0;       // backstab, fast multikill, air damage, breakaway delay
constexpr f64 kAssistSeconds = 15.0;      // an assist needs a hit younger than this
constexpr f32 kDistanceSquared = 22500.0f;  // 150 m between killer and victim

// An item (a weapon or a part) as the stripes match it; rarity -1: no item.
struct StripeItem {
  i32 rarity = -1;
  i32 subtype = -1;
};

// One player slot at the end of the match.
struct MatchSlot {
  bool inGame = false;  // slot state 2
  i32 team = 0;
  i32 rankingScore = 0;
  f32 damage = 0.0f;  // to players and to mobs
  i32 kills = 0;
  bool hasCar = false;
  i32 designSlotType = 0;
  f32 health = 0.0f, maxHealth = 0.0f;
};
// Skipped in a race.
void OnMatchEnd(const MatchSlot (&slots)[32], i32 winningTeam, bool race);

struct StripeHit {
  StripeItem weapon;
  f64 time = 0.0;
};
struct StripeAssist {
  i32 slot = -1;  // -1: not a player
  i32 group = 0;
  i32 designSlotType = 0;
  const StripeHit* hits = nullptr;
  u32 hitCount = 0;
};
struct KillEvent {
  f64 now = 0.0;
  // The victim.
  i32 victimSlot = -1;
  i32 victimGroup = 0;
  bool victimNested = false, victimCompanion = false;
  bool victimCommunityManager = false;
  Vec3 victimPosition{0.0f, 0.0f, 0.0f};
  bool hasTracker = false;  // the victim's assist tracker
  const StripeAssist* records = nullptr;
  u32 recordCount = 0;
  bool oneShot = false;  // all damage from one damager at one instant
  bool isMob = false;
  i32 mobRarity = 0, mobFaction = -1;
  bool ownsTurret = false, ownsQuadrocopter = false, ownsCompanion = false;
  // The killer.
  i32 killerSlot = -1;
  i32 killerTeam = 0;
  bool killerCommunityManager = false;
  bool killerHasCar = false, killerCarNested = false, killerAirborne = false;
  i32 killerCarDesignSlotType = 0;
  Vec3 killerPosition{0.0f, 0.0f, 0.0f};
  StripeItem killingItem;
  bool assistsNeverExpire = false;
};
void OnCarKilled(const KillEvent& kill);

struct DamageEvent {
  f64 now = 0.0;
  i32 attackerSlot = -1;
  bool attackerHasCar = false;
  i32 attackerCarGroup = 0;
  bool attackerAirborne = false;
  bool attackerMovementPartFlagged = false;
  i32 attackerDesignSlotType = 0;
  bool victimIsEntity = true;
  i32 victimGroup = 0;
  i32 victimSlot = -1;  // a player's car
  bool fromSuddenDeathArea = false;
};
void OnCarDamaged(const DamageEvent& damage);

void OnPartDetached(bool victimCompanion, i32 victimGroup, i32 attackerSlot, i32 attackerTeam, const StripeItem& part);
// The killer's record in the entity's tracker gives the design slot type; `hasKillerRecord` false: none.
void OnDeployableKilled(bool isQuadrocopter, bool isTurret, i32 entityGroup, i32 killerSlot, i32 killerTeam,
                        bool hasKillerRecord, i32 killerDesignSlotType);

// One racer in the race checks.
struct RaceSlot {
  bool inGame = false;
  i32 checkpoints = 0;
  i32 place = 0;  // 0: none
  i32 finishPlace = 0;
};
void OnRaceCheckpoint(u32 slot, const RaceSlot (&racers)[32], f64 now);
void OnRaceUpdate(const RaceSlot (&racers)[32], f64 now);
}  // namespace StripeTriggers
