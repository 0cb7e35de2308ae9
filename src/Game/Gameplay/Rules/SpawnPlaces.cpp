// Where a player's car appears: a search over the level's spawn spots with a filter chosen from the
// mode, the team's respawn anchor and the player's party; teams 1 and 2 change sides every round.
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/SharedRandom.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Landscape/HeightFieldTerrain.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/WorldEntities/Services/NavMeshServices.h"

// Picks the transform at which a player's car appears. GetSpawnTransform is the entry: it tries
// the placement of the Dronepocalypse or race mode first, then builds one spot query whose filter
// follows from the respawn anchor, the mode and the party, then looks for room beside a car that
// is not an enemy's, and ends at the identity transform. The spot search itself is a service
// reached through RulesExternal(); each service pointer is tested before use, so an absent search
// counts as one that found nothing. Round number, anchors, checkpoints and death positions are
// only read here.
CVar Gameplay_SpawnSpot_LogSearchHistory("Gameplay.SpawnSpot.LogSearchHistory", "0", 0, 1, 0);

using namespace Rules;

namespace Rules {
// The position in the table is the filter's value, so a new filter needs its name at the same
// position and a higher bound. The cast turns a negative value into a huge one, so a single
// comparison sends both ends of the bad range to the empty string.
const char* SpawnSpotFilterName(i32 filter) {
  constexpr const char* kNames[] = {"ANY",
                                    "ONLY_ALLY",
                                    "NOT_ENEMY",
                                    "PREFFER_ALLY",
                                    "CLOSE_TO_PARTY",
                                    "CLOSE_TO_ALL_NOT_ENEMY",
                                    "RANDOM_NOT_ENEMY",
                                    "NEAREST_NOT_ENEMY",
                                    "ANY_NOT_VISIBLE",
                                    "ANY_NOT_VISIBLE_DISTANT"};
  return static_cast<u32>(filter) < 10 ? kNames[filter] : "";
}

// Works like SpawnSpotFilterName: the table order is the case value, and 12 must stay the number
// of entries.
const char* SpawnSearchCaseName(i32 searchCase) {
  constexpr const char* kNames[] = {"IncorrectTag",          "Visible",        "IncorrectRelation",
                                    "IsBusyTimer",           "IsBusy",         "AddedToAcceptedList",
                                    "BestLengthFound",       "BestNeturalLengthFound", "BestSpotFound",
                                    "BestNeutralSpotFound",  "RandomSpotFound", "AnySpotFound"};
  return static_cast<u32>(searchCase) < 12 ? kNames[searchCase] : "";
}
}  // namespace Rules

// The largest x and z size of a design that may still use the normal start places.
extern CVar Race_SizeLimits_Width;
extern CVar Race_SizeLimits_Depth;
extern CVar Gameplay_FindSpawnSpot_Race_Near;

// Tries ever less specific places and returns at the first that works. The out transform is
// written only on paths that return true, so after false the caller must not use it. The slot
// indexes the per-player arrays unchecked; GetSpawnTransform has checked it.
bool GameplayRules_Kep::GetRaceSpawnTransform(u32 slot, bool respawn, const Dict* design, Transform& out) {
  const PlayerTable::Record& p = PlayerTable::At(slot);
  const i32 team = p.relationshipGroup;
  const RulesServices& services = RulesExternal();
  const auto resolve = [](u32 handle) { return EntityIdTable::Get(static_cast<EntityHandle>(handle)); };
  SpawnSpotFound found;
  // 1. A racer destroyed on the track comes back near where he fell, else at his last checkpoint.
  if (respawn && checkpointsPassed[slot] != 0) {
    SpawnSpotQuery q;
    q.team = team;
    q.filter = SPOT_NEAREST_NOT_ENEMY;
    q.tag = TAG_PLAYER;
    q.hasReference = true;
    q.reference = Vec3(respawnInfo[slot].deathPosition[0], respawnInfo[slot].deathPosition[1],
                       respawnInfo[slot].deathPosition[2]);
    // The spot only leads to a free place near the reference and is not itself occupied, so its
    // busy state is left out of the search.
    q.checkBusy = false;
    q.wantFreePlace = true;
    // A spot without a free place beside it counts as a failure here, and the last checkpoint is
    // tried next.
    if (services.findSpawnSpot && services.findSpawnSpot(q, &found, nullptr) && found.hasFreePlace) {
      out = found.freePlace;
      out.scale = Vec3(1.0f, 1.0f, 1.0f);
      return true;
    }
    if (!raceCheckpoints.empty()) {
      // The count runs on over laps, so it is wrapped: with 5 checkpoints and 7 passed, (7 - 1) %
      // 5 = 1, the second checkpoint. The subtraction cannot wrap below zero because this branch
      // needs a nonzero count.
      const u32 last = (static_cast<u32>(checkpointsPassed[slot]) - 1u) % static_cast<u32>(raceCheckpoints.size());
      // A checkpoint whose entity no longer resolves is passed over, and the racer goes on to the
      // start places.
      if (const EngineEntity* checkpoint = resolve(raceCheckpoints[last])) {
        out = checkpoint->GetTransform();
        out.scale = Vec3(1.0f, 1.0f, 1.0f);
        if (services.randomSpawnPlace) services.randomSpawnPlace(&out, 15.0f, 5.0f);  // the place as it is otherwise
        return true;
      }
    }
  }
  // 2. The start places, for a design that fits them; 3. the additional start places.
  bool have = false;
  Vec3 size;
  // A design of unknown size, with no service or no answer from it, is taken to fit.
  const bool fits = !services.designSize || !services.designSize(slot, design, &size) ||
                    (size.x <= Race_SizeLimits_Width.Float() && size.z <= Race_SizeLimits_Depth.Float());
  if (fits) {
    SpawnSpotQuery q;
    q.team = team;
    q.tag = TAG_PLAYER_START;
    q.filter = SPOT_RANDOM_NOT_ENEMY;
    const EngineEntity* first = raceCheckpoints.empty() ? nullptr : resolve(raceCheckpoints[0]);
    // Nearest to the first checkpoint needs both the console variable and a live checkpoint
    // entity; otherwise the random filter set above stays.
    if (Gameplay_FindSpawnSpot_Race_Near.Int() != 0 && first) {
      q.filter = SPOT_NEAREST_NOT_ENEMY;
      q.hasReference = true;
      q.reference = first->GetTransform().position;
    }
    have = services.findSpawnSpot && services.findSpawnSpot(q, &found, nullptr);
    if (!have) CORE_LOG(LOG_ERROR, "Cannot find free SpawnSpot for spawn player in the start of a race, player: %d", slot);
  }
  // Reached by designs too large for the start places as well as by those that found none free.
  if (!have) {
    SpawnSpotQuery q;
    q.team = team;
    q.tag = TAG_PLAYER_START_ONLY;
    q.filter = SPOT_RANDOM_NOT_ENEMY;
    have = services.findSpawnSpot && services.findSpawnSpot(q, &found, nullptr);
  }
  if (have) {
    out = found.transform;
    // Lifted one unit above the spot, and given unit scale so that the spot's own scale does not
    // pass to the car.
    out.position.y += 1.0f;
    out.scale = Vec3(1.0f, 1.0f, 1.0f);
    return true;
  }
  CORE_LOG(LOG_ERROR, "Cannot find free additional SpawnSpot for spawn player in the start of a race, player: %d", slot);
  return false;
}

// Fails only when the team has no objective entity. After that each missing piece (physics, ground
// hit, placement service) just leaves a rougher place and still returns true.
bool GameplayRules_Kep::GetDroneBattleSpawnTransform(u32 slot, bool respawn, Transform& out) const {
  const i32 team = PlayerTable::At(slot).relationshipGroup;
  const EngineEntity* objective =
      team >= 0 && team < static_cast<i32>(kTeams) ? Game::ResolveEntityReference(teamObjectives[team].entity) : nullptr;
  if (!objective) {
    CORE_LOG(LOG_ERROR, "Can't find spawn pos for player %d in Dronepocalypse.", slot);
    return false;
  }
  // Behind the objective: its box centre, back along its heading by half its depth and a margin.
  const Transform& at = objective->GetTransform();
  const Vec3 lo = objective->LocalBoundsMin(), hi = objective->LocalBoundsMax();
  // Despite its name this is the box's centre in local space, not its half size: bounds of -1 and
  // 3 on an axis give 1. Rotation and position then carry it into the world.
  const Vec3 half((lo.x + hi.x) * 0.5f * at.scale.x, (lo.y + hi.y) * 0.5f * at.scale.y, (lo.z + hi.z) * 0.5f * at.scale.z);
  const Vec3 centre = at.rotation.Rotate(half) + at.position;
  const Vec3 forward = at.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f));
  // A box from -4 to 4 along z gives 4 + 12 = 16 units at the first spawn and 4 + 6 = 10 on a
  // respawn. The same distance later serves as the search argument for the free place.
  const f32 depth = (hi.z - lo.z) * 0.5f + (respawn ? 6.0f : 12.0f);
  const Vec3 behind = centre - forward * depth;
  // The fallback pose is complete before the trace, because the returns below hand it out as it
  // is.
  out = Transform::Identity();
  out.position = behind;
  out.rotation = at.rotation;
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  PhysicsWorld* physics = maker ? maker->World() : nullptr;
  auto* queries = physics ? static_cast<PhysicsQueryWorld*>(physics->UserPointer()) : nullptr;
  if (!queries) return true;
  TraceHit hit;
  const Vec3 up(0.0f, 10.0f, 0.0f);
  Physics::TraceLine(hit, *queries, behind + up, behind - up, nullptr, 14u, 1u);
  // A fraction of 1 means the line from 10 units above to 10 below met nothing, so the unadjusted
  // pose stays.
  if (hit.fraction >= 1.0f) return true;
  // On the ground there, turned to its slope.
  const Vec3 n = hit.normal;
  // Builds axes around the ground normal. For flat ground and an unrotated objective, forward
  // (0,0,-1) and normal (0,1,0) give right (1,0,0) and third (0,0,1), so the rotation is the
  // identity. The length test avoids dividing by almost zero when forward runs along the normal.
  Vec3 right = Cross(forward, n);
  const f32 len2 = right.x * right.x + right.y * right.y + right.z * right.z;
  right = len2 > 1e-12f ? right * (1.0f / std::sqrt(len2)) : Vec3(0.0f, 0.0f, 0.0f);
  const Vec3 third = Cross(right, n);
  const Matrix4 basis(Vec4(right.x, right.y, right.z, 0.0f), Vec4(n.x, n.y, n.z, 0.0f),
                      Vec4(third.x, third.y, third.z, 0.0f), Vec4(0.0f, 0.0f, 0.0f, 1.0f));
  out.position = hit.point;
  out.rotation = Quat::FromMatrix(basis);
  // A free place near it when there is one; the ground point otherwise.
  if (RulesExternal().randomSpawnPlace) RulesExternal().randomSpawnPlace(&out, depth, 2.5f);
  return true;
}

// Has no failure result: the caller gets a transform even when each search fails. A mode placement
// that returns false falls through to the general search below.
Transform GameplayRules_Kep::GetSpawnTransform(u32 slot, bool respawn) {
  CORE_CHECK(slot < kSlots);
  const PlayerTable::Record& p = PlayerTable::At(slot);
  const i32 team = p.relationshipGroup;
  if (gameplayType == MODE_DRONEPOCALYPSE) {
    Transform drone;
    if (GetDroneBattleSpawnTransform(slot, respawn, drone)) return drone;
  }
  if (gameplayType == MODE_RACE) {
    Transform race;
    // An empty scratch design is passed as null, meaning that no particular design is given.
    if (GetRaceSpawnTransform(slot, respawn, m_spawnDesignScratch.Empty() ? nullptr : &m_spawnDesignScratch, race))
      return race;
  }
  SpawnSpotQuery query;
  query.tag = TAG_PLAYER;
  query.checkBusy = true;
  // The team's respawn anchor decides the filter in every mode.
  const EngineEntity* anchor =
      team >= 0 && team < static_cast<i32>(kTeams) && teamRespawnAnchor[team] >= 0
          ? EntityIdTable::Get(static_cast<EntityHandle>(static_cast<u32>(teamRespawnAnchor[team])))
          : nullptr;
  bool closeToParty = true;
  if (GameplayDefTable().IsValid()) GameplayDefTable().GetBool("spawn_close_to_party", closeToParty);
  // A party of one counts as no party. The zero also keeps the close-to-party filter from being
  // chosen further down.
  query.partyId = closeToParty && p.partyMembers > 1 ? p.partyId : 0;
  // The order of these tests is the priority: an anchor beats the mode, and the party filter is
  // reached only when no earlier mode or layout matched.
  if (anchor) {
    query.filter = SPOT_NEAREST_NOT_ENEMY;
    query.hasReference = true;
    query.reference = anchor->GetTransform().position;
  } else if (gameplayType == MODE_FREE_FOR_ALL) {
    query.filter = SPOT_ANY_NOT_VISIBLE_DISTANT;
  } else if (GetTeamLayout() == LAYOUT_FREE_FOR_ALL) {
    query.filter = SPOT_RANDOM_NOT_ENEMY;
  } else if (gameplayType == MODE_TEAM_DEATHMATCH) {
    query.filter = SPOT_ANY_NOT_VISIBLE_DISTANT;
  } else if (query.partyId != 0) {
    query.filter = SPOT_CLOSE_TO_PARTY;
  } else {
    query.filter = SPOT_PREFFER_ALLY;
  }
  // Odd rounds: teams 1 and 2 take each other's side.
  query.team = (roundNumber & 1) && (team == 1 || team == 2) ? 3 - team : team;
  const bool logHistory = Gameplay_SpawnSpot_LogSearchHistory.Int() != 0;
  std::vector<SpawnSearchRecord> history;
  SpawnSpotFound found;
  const RulesServices& services = RulesExternal();
  if (services.findSpawnSpot && services.findSpawnSpot(query, &found, logHistory ? &history : nullptr)) {
    if (logHistory) LogSpawnSearchHistory(slot, history, found.name, query.filter);
    // Done before the transform is returned, so that wrecks are gone from the spot when the car
    // appears.
    if (services.clearWrecksAt) services.clearWrecksAt(found.transform.position);
    Transform at = found.transform;
    at.position.y += 1.0f;
    at.scale = Vec3(1.0f, 1.0f, 1.0f);
    return at;
  }
  CORE_LOG(LOG_ERROR, "Cannot find free SpawnSpot for spawn player in team %d", team);
  (void)respawn;
  // Last resorts: a place beside a car that is not an enemy's, then the world origin.
  Transform near;
  if (FindSpawnNearFriendlyCar(slot, near)) return near;
  return Transform::Identity();
}

namespace server_update_steps {
f32 GroundHeightAt(f32 x, f32 z);
}

namespace spawn_places {
// The test sphere is centred 4 units above the point, so it reaches from 4 below to 12 above it.
constexpr f32 kFreeRadius = 8.0f, kFreeLift = 4.0f;
constexpr u32 kFreeMask = 0x10103u;

// Anything but the spawning player's own car makes a place taken.
class OwnCarFilter final : public EntityQueryFilter {
 public:
  explicit OwnCarFilter(const EngineEntity* own) : m_own(own) {}
  // True makes the query ignore a hit. The owner is compared first, so a hit on something owned by
  // the car counts as the car. With no own car nothing is ignored.
  bool Reject(EngineEntity* owner, EngineEntity* hit, u32) override {
    const EngineEntity* e = owner ? owner : hit;
    return m_own && e == m_own;
  }

 private:
  const EngineEntity* m_own;
};

// Without a physics world there is nothing to overlap, and the point counts as free.
bool IsSpawnPointFree(const Vec3& point, const EngineEntity* ownCar) {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  const PhysicsWorld* physics = maker ? maker->World() : nullptr;
  if (!physics) return true;
  OwnCarFilter filter(ownCar);
  return !OverlapSphereAny(physics, QuerySphere{point + Vec3(0.0f, kFreeLift, 0.0f), kFreeRadius}, false, kFreeMask,
                           &filter);
}

// Without the isCar hook nothing is a car, which leaves FindSpawnNearFriendlyCar without
// candidates.
bool IsCar(const EngineEntity* e) { return e && Gameplay().isCar && Gameplay().isCar(e); }
}  // namespace spawn_places

// Gathers the cars of other players who are not enemies, shuffles them, and takes the first with a
// free navigation mesh point nearby. The out transform is untouched on false.
bool GameplayRules_Kep::FindSpawnNearFriendlyCar(u32 slot, Transform& out) const {
  using namespace spawn_places;
  if (slot >= kSlots) return false;
  const PlayerTable::Record& p = PlayerTable::At(slot);
  const EngineEntity* own = EntityIdTable::Get(p.entity);
  const RelationshipTable* relations = RelationshipTable::Get();
  const bool landscape = LandscapeQueries::heightField != nullptr;
  // Each slot adds at most one car, so the array cannot overflow.
  EngineEntity* candidates[kSlots];
  u32 n = 0;
  for (u32 other = 0; other < kSlots; ++other) {
    if (other == slot) continue;
    EngineEntity* car = EntityIdTable::Get(PlayerTable::At(other).entity);
    if (!IsCar(car)) continue;
    // An unknown group is not an enemy.
    if (relations && relations->AreGroupsEnemies(p.relationshipGroup, PlayerTable::At(other).relationshipGroup)) continue;
    const Vec3 at = car->GetTransform().position;
    // With a landscape loaded, a car below the ground height is no place to spawn beside.
    if (landscape && at.y < server_update_steps::GroundHeightAt(at.x, at.z)) continue;
    candidates[n++] = car;
  }
  // A Fisher-Yates shuffle, so that low slots are not always favoured; zero or one candidate needs
  // no draw.
  for (u32 j = 1; j < n; ++j) std::swap(candidates[j], candidates[SharedRandom::NextIndex(j + 1)]);
  NavMesh* mesh = GroundNavMesh();
  if (!mesh) return false;
  for (u32 i = 0; i < n; ++i) {
    const Transform& car = candidates[i]->GetTransform();
    Vec4 found;
    if (!mesh->FindNearestPoint(Vec4(car.position, 1.0f), Vec3(50.0f, 50.0f, 50.0f), found)) continue;
    const Vec3 point(found.x, found.y, found.z);
    if (!IsSpawnPointFree(point, own)) continue;
    const StringView name = candidates[i]->GetName();
    CORE_LOG(LOG_INFO, "Try use spawn position for player %d'%s' near player %d'%.*s'", slot, p.name.c_str(),
             GetEntityPlayerIndex(candidates[i]), static_cast<int>(name.len), name.ptr ? name.ptr : "");
    // Facing the way the car faces, flat on the ground.
    Vec3 forward = car.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f));
    // Dropping the vertical part keeps the new car level even when the other one stands on a
    // slope. If that car points straight up or down nothing is left of the direction, and the
    // identity rotation stays.
    forward.y = 0.0f;
    const f32 len2 = forward.x * forward.x + forward.z * forward.z;
    forward = len2 > 1e-12f ? forward * (1.0f / std::sqrt(len2)) : Vec3(0.0f, 0.0f, 0.0f);
    out = Transform::Identity();
    out.position = point + Vec3(0.0f, 2.0f, 0.0f);
    if (len2 > 1e-12f) out.rotation = Quat::FromMatrix(Matrix4::FromDirection(forward));
    out.scale = Vec3(1.0f, 1.0f, 1.0f);
    return true;
  }
  return false;
}

// Prints nothing when no history was gathered or the found spot has no name; records without a
// spot name are skipped one by one.
void GameplayRules_Kep::LogSpawnSearchHistory(u32 slot, const std::vector<SpawnSearchRecord>& history,
                                              const char* spot, i32 filter) const {
  if (history.empty() || !spot || slot >= kSlots) return;
  const PlayerTable::Record& p = PlayerTable::At(slot);
  CORE_LOG(LOG_INFO, "\nSpawn player %2d. %llu.%-16s, team %d, spot %s.", slot, static_cast<unsigned long long>(p.uid),
           p.name.c_str(), p.relationshipGroup, spot);
  CORE_LOG(LOG_INFO, "Filter: %s.", SpawnSpotFilterName(filter));
  CORE_LOG(LOG_INFO, "Log spot search history:");
  for (const SpawnSearchRecord& r : history)
    if (r.spot) CORE_LOG(LOG_INFO, "'%s', case: '%s'", r.spot, SpawnSearchCaseName(r.searchCase));
}
