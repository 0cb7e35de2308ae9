// The PvE rules' player placement: the spot lists the level gives them, and the choice of a spot for
// a first spawn (start spots near the respawn anchor, near the party, or the first free one from a
// random start) or a respawn (near the place of death or the anchor, near the party, out of the
// enemies' sight, else any). Chosen start spots stay busy 30 s so that players spawning together get
// different spots. Random choices draw from the shared generator, so their order is the battle's.
//
// Main thread only, server side (the base rules call it when they spawn a car).
#include "Core/Base/Log.h"
#include "Core/Math/Finite.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Gameplay/Modes/PveSpawnWorld.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/RelationshipTable.h"

namespace pve_spawn_placement {
constexpr i32 kPlayersGroup = 1;
constexpr i32 kMobsGroup = 2;
// SetupMode sorts by these: the first type goes to the player spots, the second to both lists, the
// third to the start spots only, the last to the mob spots.
constexpr i32 kTypePlayer = 1, kTypePlayerStart = 2, kTypePlayerStartOnly = 3, kTypeMob = 4;
constexpr f32 kSpawnLift = 1.0f;

f64 Now() { return g_FrameTimer.gameTime; }

bool WithinAnchor(const Vec3& spot, const Vec3& anchor) {
  // Height is ignored, so a spot on another floor above the anchor counts as near.
  const f32 dx = spot.x - anchor.x, dz = spot.z - anchor.z;
  constexpr f32 kRadiusSq = GameplayRules_Pve::kAnchorRadius * GameplayRules_Pve::kAnchorRadius;
  return dx * dx + dz * dz < kRadiusSq;
}

bool HiddenFromAll(const PveSpawnWorld& world, u32 spot, const Vector<u32>& enemies) {
  // One car that sees the spot rejects it; with no enemies every spot counts as hidden.
  for (u32 car : enemies)
    if (!world.HiddenFrom(car, spot)) return false;
  return true;
}
}  // namespace pve_spawn_placement

using namespace pve_spawn_placement;

void GameplayRules_Pve::SetupMode() {
  GameplayRules_KepScript::SetupMode();
  playerSpawnSpots.Clear();
  startSpawnSpots.Clear();
  PveSpawnWorld* world = PveSpawnWorld::Get();
  Vector<PveSpawnWorld::SpotEntry> spots;
  if (world) world->ListSpots(spots);
  for (const PveSpawnWorld::SpotEntry& e : spots) {
    if (e.group != kPlayersGroup || !e.spawnArea) continue;
    // A kTypePlayerStart spot enters both lists, but an inactive one is kept for first spawns
    // only.
    if ((e.type == kTypePlayer || e.type == kTypePlayerStart) && !e.spawnInactive) playerSpawnSpots.PushBack(e.handle);
    if (e.type == kTypePlayerStart || e.type == kTypePlayerStartOnly) startSpawnSpots.PushBack(e.handle);
  }
  if (playerSpawnSpots.Empty()) CORE_LOG(LOG_ERROR, "Gameplay_Pve. There is no PlayerSpawnArea");
  if (maxMobAutoSpawn < 1) return;
  bool anyMobSpot = false;
  for (const PveSpawnWorld::SpotEntry& e : spots) {
    if (e.group != kMobsGroup || e.type != kTypeMob) continue;
    anyMobSpot = true;
    // The base set-up may have listed the same spots already.
    bool listed = false;
    for (u32 id : mobSpotIds) listed |= id == e.handle;
    if (!listed) mobSpotIds.push_back(e.handle);
  }
  if (!anyMobSpot) CORE_LOG(LOG_ERROR, "Gameplay_Pve. There is no 'MobSpawnArea'");
}

void GameplayRules_Pve::EnemyCars(Vector<u32>& out) const {
  // Emptied first, so without a world or relations no enemies are reported and the sight tests
  // pass.
  out.Clear();
  const PveSpawnWorld* world = PveSpawnWorld::Get();
  const RelationshipTable* relations = RelationshipTable::Get();
  if (!world || !relations) return;
  Vector<PveSpawnWorld::CarEntry> cars;
  world->LiveCars(cars);
  for (const PveSpawnWorld::CarEntry& c : cars)
    if (relations->AreGroupsEnemies(c.group, kPlayersGroup)) out.PushBack(c.handle);
}

u32 GameplayRules_Pve::FindSpawnSpotNear(const Vec3* positions, u32 count, const Vector<u32>& spots,
                                         bool hiddenFromEnemies, bool mustBeFree) const {
  const PveSpawnWorld* world = PveSpawnWorld::Get();
  if (!world) return kNoSpot;
  Vector<u32> enemies;
  if (hiddenFromEnemies) EnemyCars(enemies);
  u32 best = kNoSpot;
  f32 bestScore = 0.0f;
  for (u32 spot : spots) {
    Vec3 at;
    // An occupied spot is always refused; mustBeFree adds the busy time that earlier choices set.
    if (!world->SpotPosition(spot, at) || world->IsOccupied(spot)) continue;
    if (mustBeFree && Now() < world->BusyUntil(spot)) continue;
    if (hiddenFromEnemies && !HiddenFromAll(*world, spot, enemies)) continue;
    // The sum of squared distances to all positions favours a spot amid the group: for members at
    // 0 and 10 on one axis, a spot at 5 scores 25 + 25 = 50 and one at 0 scores 100. With a count
    // of 0 all score 0 and the first usable spot wins.
    f32 score = 0.0f;
    for (u32 i = 0; i < count; ++i) score += (at - positions[i]).LengthSq();
    // The kNoSpot test lets the first candidate in, since no score is below the initial 0. Ties
    // keep the earlier spot.
    if (best == kNoSpot || score < bestScore) {
      best = spot;
      bestScore = score;
    }
  }
  return best;
}

u32 GameplayRules_Pve::NearestPlayerSpawnSpot(const Vec3& position) const {
  const PveSpawnWorld* world = PveSpawnWorld::Get();
  if (!world) return kNoSpot;
  u32 best = kNoSpot;
  f32 bestSq = 0.0f;
  for (u32 spot : playerSpawnSpots) {
    Vec3 at;
    // Neither occupation, busy time nor enemies count here, so with a world the search fails only
    // if no spot has a position.
    if (!world->SpotPosition(spot, at)) continue;
    const f32 dx = at.x - position.x, dz = at.z - position.z;
    const f32 sq = dx * dx + dz * dz;
    if (best == kNoSpot || sq < bestSq) {
      best = spot;
      bestSq = sq;
    }
  }
  return best;
}

u32 GameplayRules_Pve::ChooseAnchorStartSpot(u32 slot, const Vec3& anchor) {
  PveSpawnWorld& world = *PveSpawnWorld::Get();
  u32 candidates[kAnchorCandidates];
  u32 n = 0;
  const auto collect = [&](bool freeOnly) {
    for (u32 spot : startSpawnSpots) {
      // Takes the first kAnchorCandidates matches in list order, so later spots have no part in
      // the draw.
      if (n == kAnchorCandidates) break;
      Vec3 at;
      if (!world.SpotPosition(spot, at) || !WithinAnchor(at, anchor)) continue;
      if (freeOnly && Now() < world.BusyUntil(spot)) continue;
      candidates[n++] = spot;
    }
  };
  collect(true);
  if (n == 0) {
    CORE_LOG(LOG_ERROR,
             "Cannot find _free_ pve player start SpawnSpot to spawn the player %d close to the anchor, now we will "
             "try the busy ones",
             slot);
    // Runs only when the first pass gathered nothing, so no spot can be entered twice.
    collect(false);
  }
  if (n == 0) {
    CORE_LOG(LOG_ERROR,
             "Cannot find pve player start SpawnSpot to spawn the player %d close to the anchor, the anchor is ignored",
             slot);
    return kNoSpot;
  }
  const u32 chosen = candidates[SharedRandom::NextIndex(n)];
  // Marking the drawn spot steers the next player to another one; a spot that was already busy has
  // its time renewed.
  world.SetBusyUntil(chosen, Now() + kStartSpotBusySeconds);
  ++startSpotTally.anchored;
  return chosen;
}

u32 GameplayRules_Pve::PickStartSpotWalking(u32 slot) {
  PveSpawnWorld& world = *PveSpawnWorld::Get();
  const u32 n = startSpawnSpots.Size();
  // The list is not empty here, as ChooseFirstSpawnSpot returns earlier otherwise; the modulo
  // below depends on it.
  const u32 start = SharedRandom::NextIndex(n);
  for (u32 k = 0; k < n; ++k) {
    // Wraps round so that each spot is tried at most once: with 5 spots and a start of 3 the order
    // is 3, 4, 0, 1, 2.
    const u32 spot = startSpawnSpots[(start + k) % n];
    Vec3 at;
    if (!world.SpotPosition(spot, at) || Now() < world.BusyUntil(spot)) continue;
    world.SetBusyUntil(spot, Now() + kStartSpotBusySeconds);
    ++startSpotTally.walked;
    return spot;
  }
  ++startSpotTally.allBusy;
  // A second draw, made only when the walk found nothing. The busy time is not renewed.
  const u32 chosen = startSpawnSpots[SharedRandom::NextIndex(n)];
  CORE_LOG(LOG_ERROR, "Cannot find free pve player start SpawnSpot to spawn the player %d, the random one is choosen",
           slot);
  return chosen;
}

u32 GameplayRules_Pve::ChooseFirstSpawnSpot(u32 slot, const Vec3* anchor, const Vec3* party, u32 partyCount) {
  // Without start spots the player spots serve; kNoSpot lets GetSpawnTransform go on with its own
  // fallbacks.
  if (startSpawnSpots.Empty()) return anchor ? NearestPlayerSpawnSpot(*anchor) : kNoSpot;
  // Anchor, party and walk are tried in turn, each only if the one before gave kNoSpot; the walk
  // always gives a spot.
  u32 chosen = anchor ? ChooseAnchorStartSpot(slot, *anchor) : kNoSpot;
  if (chosen == kNoSpot && partyCount > 0) {
    chosen = FindSpawnSpotNear(party, partyCount, startSpawnSpots, false, true);
    if (chosen != kNoSpot) {
      PveSpawnWorld::Get()->SetBusyUntil(chosen, Now() + kStartSpotBusySeconds);
      ++startSpotTally.party;
    }
  }
  return chosen != kNoSpot ? chosen : PickStartSpotWalking(slot);
}

u32 GameplayRules_Pve::PickHiddenPlayerSpot() const {
  const PveSpawnWorld& world = *PveSpawnWorld::Get();
  // With a single spot there is nothing to choose, so the sight tests are skipped. On either path
  // exactly one random number is drawn.
  if (playerSpawnSpots.Size() > 1) {
    Vector<u32> enemies;
    EnemyCars(enemies);
    Vector<u32> hidden;
    for (u32 spot : playerSpawnSpots) {
      Vec3 at;
      if (world.SpotPosition(spot, at) && HiddenFromAll(world, spot, enemies)) hidden.PushBack(spot);
    }
    if (!hidden.Empty()) return hidden[SharedRandom::NextIndex(hidden.Size())];
  }
  return playerSpawnSpots[SharedRandom::NextIndex(playerSpawnSpots.Size())];
}

Transform GameplayRules_Pve::GetSpawnTransform(u32 slot, bool respawn) {
  PveSpawnWorld* world = PveSpawnWorld::Get();
  // The helpers below use the world unchecked and draw from playerSpawnSpots, so both are settled
  // here.
  if (playerSpawnSpots.Empty() || !world || slot >= kSlots) return GameplayRules_KepScript::GetSpawnTransform(slot, respawn);
  // The other members of the party that have an entity, for a first spawn only.
  Vec3 party[kSlots];
  u32 partyCount = 0;
  bool partySpawn = false;
  GameplayDefTable().GetBool("party_spawn_enabled", partySpawn);
  const PlayerTable::Record& me = PlayerTable::At(slot);
  if (!respawn && partySpawn && me.partyMembers >= 2 && me.partyId != 0)
    for (u32 s = 0; s < kSlots; ++s) {
      const PlayerTable::Record& p = PlayerTable::At(s);
      // partyCount rises only when a position was found, so the next member overwrites a failed
      // entry. The player himself is skipped, so the array cannot overflow.
      if (s != slot && p.partyId == me.partyId && p.entity != kNoEntityHandle &&
          world->EntityPosition(p.entity, party[partyCount]))
        ++partyCount;
    }
  Vec3 anchorAt;
  const bool hasAnchor = respawnAnchor != kNoSpot && world->EntityPosition(respawnAnchor, anchorAt);
  const Vec3* anchor = hasAnchor ? &anchorAt : nullptr;

  u32 chosen = kNoSpot;
  if (!respawn) {
    chosen = ChooseFirstSpawnSpot(slot, anchor, party, partyCount);
  } else if (respawnNearDeath && respawnInfo[slot].pending) {
    const f32* d = respawnInfo[slot].deathPosition;
    chosen = NearestPlayerSpawnSpot(Vec3(d[0], d[1], d[2]));
  } else if (anchor) {
    chosen = NearestPlayerSpawnSpot(*anchor);
  }
  if (respawn && chosen != kNoSpot) ++startSpotTally.nearest;
  // partyCount is 0 on a respawn, so this serves first spawns that found no spot above. Hidden
  // spots are tried first, then any unoccupied one.
  if (chosen == kNoSpot && partyCount > 0 && playerSpawnSpots.Size() > 1) {
    chosen = FindSpawnSpotNear(party, partyCount, playerSpawnSpots, true, false);
    if (chosen == kNoSpot) chosen = FindSpawnSpotNear(party, partyCount, playerSpawnSpots, false, false);
  }
  if (chosen == kNoSpot) chosen = PickHiddenPlayerSpot();

  Transform at;
  if (!world->SpawnTransform(chosen, at)) {
    CORE_LOG(LOG_ERROR, "Gameplay_Pve. the spawn spot of player %d is gone; the common search places him", slot);
    return GameplayRules_KepScript::GetSpawnTransform(slot, respawn);
  }
  if (world->SpotHasArea(chosen)) {
    // Works on a copy, so a failed search leaves the spot's own transform in use.
    Transform area = at;
    if (world->AreaSpawnTransform(chosen, area))
      at = area;
    else
      CORE_LOG(LOG_WARNING, "Cannot find a place in SpawnArea %s to spawn the player %d", world->SpotName(chosen), slot);
  }
  at.position.y += kSpawnLift;
  // A NaN or infinite coordinate would be carried on into the car's spawn, so the base rules place
  // the player instead.
  if (!IsFinite(at.position)) {
    CORE_LOG(LOG_ERROR, "Gameplay_Pve. spawn spot %s gives no finite position for player %d", world->SpotName(chosen),
             slot);
    return GameplayRules_KepScript::GetSpawnTransform(slot, respawn);
  }
  return at;
}
