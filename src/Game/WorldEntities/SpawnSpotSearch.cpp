/*
 * Picks one spawn spot of a given type for a relationship group, following the rule named by the
 * search's filter. FindSpawnSpot gathers the player cars, then walks the world's spots through
 * type, placement, filter, busy timer and occupancy; survivors compete by distance, go into a list
 * for a random draw, or win by coming first. The two not-visible filters fall back to an
 * unrestricted search when they accept nothing. Verdicts go to an optional history. A spot's
 * busyUntil carries a choice over to later searches when no physics world can show that the spot
 * is taken.
 */
#include "Game/WorldEntities/SpawnSpotSearch.h"

#include "Core/Containers/InlineVector.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/WorldEntities/SpawnSpot.h"

namespace spawn_spot_search {
constexpr u8 kFriend = static_cast<u8>(Game::ERelationshipKind::Friend);
constexpr u8 kNeutral = static_cast<u8>(Game::ERelationshipKind::Neutral);
constexpr u8 kEnemy = static_cast<u8>(Game::ERelationshipKind::Enemy);

// Without a table everyone is neutral: SPOT_ONLY_ALLY then finds nothing, while the filters that
// only exclude enemies accept every spot.
u8 Relation(i32 a, i32 b) {
  const RelationshipTable* table = RelationshipTable::Get();
  return table ? table->GetRelationship(a, b) : kNeutral;
}

f32 DistanceSquared(const Vec3& a, const Vec3& b) {
  const Vec3 d = a - b;
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

void Record(const SpawnSpotSearch& s, const SpawnSpot* spot, i32 searchCase) {
  if (s.history) s.history->PushBack(SpotSearchRecord{spot, searchCase});
}

// Without services no car sees anything, so the not-visible filters pass spots on the other tests
// alone.
bool Sees(GameEntityServices* services, const EngineEntity* car, const SpawnSpot* spot) {
  return services && services->visibility.CheckVisible(car->Handle(), spot->Handle(), SpawnSpot::kSightMaxAge,
                                                       g_FrameTimer.gameTime) == VisibilityClear;
}

// The filter's test of one spot: false (recorded) to pass it over; `neutral` marks an accepted neutral.
bool Accepts(const SpawnSpotSearch& s, const SpawnSpot* spot, const InlineVector<EngineEntity*, 32>& cars,
             GameEntityServices* services, bool* neutral) {
  const u8 relation = Relation(s.group, spot->RelationshipGroup());
  *neutral = false;
  switch (s.filter) {
    case SPOT_ONLY_ALLY:
      if (relation == kFriend) return true;
      break;
    case SPOT_NOT_ENEMY:
    case SPOT_RANDOM_NOT_ENEMY:
    case SPOT_NEAREST_NOT_ENEMY:
      if (relation != kEnemy) return true;
      break;
    case SPOT_PREFFER_ALLY:
    case SPOT_CLOSE_TO_PARTY:
    case SPOT_CLOSE_TO_ALL_NOT_ENEMY:
      if (relation == kEnemy) break;
      *neutral = relation == kNeutral;
      return true;
    // The spot's own relation plays no part here: a clear view from any player car, friend or
    // enemy, is enough to reject it.
    case SPOT_ANY_NOT_VISIBLE:
      for (const EngineEntity* car : cars)
        if (Sees(services, car, spot)) {
          Record(s, spot, SEARCH_VISIBLE);
          return false;
        }
      return true;
    case SPOT_ANY_NOT_VISIBLE_DISTANT:
      for (const EngineEntity* car : cars) {
        // Only a BaseEntity has a relationship group to compare, so other cars are passed over.
        if (!car->IsA(BaseEntity::s_class)) continue;
        if (Relation(s.group, static_cast<const BaseEntity*>(car)->RelationshipGroup()) != kEnemy) continue;
        // Both sides are squared, which saves the root. An enemy that is too close rejects the
        // spot even without seeing it, and the history still says SEARCH_VISIBLE.
        if (DistanceSquared(car->GetTransform().position, spot->GetTransform().position) <
                SpawnSpotSearch::kDistantSquared ||
            Sees(services, car, spot)) {
          Record(s, spot, SEARCH_VISIBLE);
          return false;
        }
      }
      return true;
    default:
      return true;
  }
  Record(s, spot, SEARCH_INCORRECT_RELATION);
  return false;
}
}  // namespace spawn_spot_search

using namespace spawn_spot_search;

SpawnSpot* FindSpawnSpot(EntityWorld& world, const SpawnSpotSearch& s) {
  // Preparation.
  const bool occupancy = s.respectBusy && BaseEntity::BodyMaker() && BaseEntity::BodyMaker()->World();
  // SPOT_NEAREST_NOT_ENEMY without a position has nothing to measure from and becomes a random
  // choice.
  const bool random = s.filter == SPOT_ANY || s.filter == SPOT_RANDOM_NOT_ENEMY || s.filter == SPOT_ANY_NOT_VISIBLE ||
                      s.filter == SPOT_ANY_NOT_VISIBLE_DISTANT || (s.filter == SPOT_NEAREST_NOT_ENEMY && !s.position);
  const bool closest = s.filter == SPOT_CLOSE_TO_PARTY || s.filter == SPOT_CLOSE_TO_ALL_NOT_ENEMY;
  InlineVector<EngineEntity*, 32> cars;
  InlineVector<Vec3, 32> anchors;
  for (i32 slot = 0; slot < 32 && Gameplay().playerEntity; ++slot) {
    EngineEntity* car = Gameplay().playerEntity(slot);
    if (!car) continue;
    cars.PushBack(car);
    // Party id 0 means no party, so players without one do not become anchors for each other.
    const bool party = s.filter == SPOT_CLOSE_TO_PARTY && s.partyId != 0 && s.partyOf && s.partyOf(slot) == s.partyId;
    if (s.filter == SPOT_CLOSE_TO_ALL_NOT_ENEMY || party) anchors.PushBack(car->GetTransform().position);
  }
  const Vector<EngineEntity*>* spots =
      world.HasContainer() ? world.Container().GetEntitiesOfClass(SpawnSpot::s_class) : nullptr;
  if (s.history && spots && s.history->Capacity() < spots->Size()) s.history->Reserve(spots->Size());
  GameEntityServices* services = FindGameEntityServices(&world);

  // Scan.
  f32 best = -1.0f;
  // `best` is shared by `result` and `bestNeutral`. It starts at -1, which no sum of squares can
  // undercut, so the null tests are what let the first spot in.
  SpawnSpot* result = nullptr;
  SpawnSpot* bestNeutral = nullptr;
  InlineVector<SpawnSpot*, SpawnSpotSearch::kMaxList> accepted;
  const u32 count = spots ? spots->Size() : 0;
  for (u32 i = 0; i < count; ++i) {
    SpawnSpot* spot = static_cast<SpawnSpot*>((*spots)[i]);
    // The match is exact: a search for SPAWN_SPOT_ANY finds only spots without a known tag, not
    // spots of every type.
    if (spot->Type() != s.type) {
      Record(s, spot, SEARCH_INCORRECT_TAG);
      continue;
    }
    // Leaving these out first keeps positions that are not finite out of the distances below.
    if (!spot->HasValidPlacement()) continue;  // logged at its spawn
    bool neutral = false;
    if (!Accepts(s, spot, cars, services, &neutral)) continue;
    if (s.respectBusy && g_FrameTimer.gameTime < spot->busyUntil) {
      Record(s, spot, SEARCH_IS_BUSY_TIMER);
      continue;
    }
    if (occupancy && spot->IsBusy()) {
      Record(s, spot, SEARCH_IS_BUSY);
      continue;
    }
    const Vec3 at = spot->GetTransform().position;
    // Without anchors the closest filters drop to the last branch and behave like
    // SPOT_PREFFER_ALLY.
    if (closest && !anchors.Empty()) {
      f32 sum = 0.0f;
      // Squares favour a spot fairly near everyone: distances 5 and 5 sum to 50, while 1 and 9 sum
      // to 82.
      for (const Vec3& anchor : anchors) sum += DistanceSquared(at, anchor);
      if (!neutral) {
        // The first friendly spot wins whatever `best` a neutral left. After a neutral at 100, a
        // friend at 400 is taken and `best` becomes 400; a neutral at 50 is then ignored, and only
        // a friend below 400 replaces it.
        if (sum < best || !result) {
          result = spot;
          best = sum;
          Record(s, spot, SEARCH_BEST_LENGTH_FOUND);
        }
      } else if (!result && (sum < best || !bestNeutral)) {
        bestNeutral = spot;
        best = sum;
        Record(s, spot, SEARCH_BEST_NEUTRAL_LENGTH_FOUND);
      }
    } else if (s.filter == SPOT_NEAREST_NOT_ENEMY && s.position) {
      const f32 d = DistanceSquared(at, *s.position);
      if (!result || d < best) {
        result = spot;
        best = d;
        Record(s, spot, SEARCH_BEST_LENGTH_FOUND);
      }
    } else if (random) {
      accepted.PushBack(spot);
      Record(s, spot, SEARCH_ADDED_TO_ACCEPTED_LIST);
      // Spots after the list is full are not looked at, so they have no chance in the draw.
      if (accepted.Size() == SpawnSpotSearch::kMaxList) break;
    } else {
      result = spot;
      // The first spot that is not neutral ends the scan. A neutral one is only held, and a later
      // neutral replaces it, so without a friend the last neutral wins.
      if (!neutral) break;
    }
  }

  // Completion.
  if (closest && !result && bestNeutral) {
    result = bestNeutral;
    Record(s, result, SEARCH_BEST_NEUTRAL_SPOT_FOUND);
  } else if (result) {
    Record(s, result, SEARCH_BEST_SPOT_FOUND);
  }
  if ((s.filter == SPOT_ANY_NOT_VISIBLE || s.filter == SPOT_ANY_NOT_VISIBLE_DISTANT) && accepted.Empty()) {
    SpawnSpotSearch any;
    any.group = s.group;
    any.type = s.type;
    any.filter = SPOT_ANY;
    any.respectBusy = true;
    // SPOT_ANY cannot enter this branch, so the search nests only one level deep. It marks its own
    // result busy where needed, hence the direct return; the result may be null and is recorded as
    // such.
    SpawnSpot* found = FindSpawnSpot(world, any);
    Record(s, found, SEARCH_ANY_SPOT_FOUND);
    return found;
  }
  if (random && !accepted.Empty()) {
    // The scan leaves `result` null for random filters, so this draw is their only choice.
    result = accepted[SharedRandom::NextIndex(accepted.Size())];
    Record(s, result, SEARCH_RANDOM_SPOT_FOUND);
  }
  // Without the occupancy test a second search at the same moment must not take the same spot.
  if (result && s.respectBusy && !occupancy) result->busyUntil = g_FrameTimer.gameTime + SpawnSpotSearch::kBusySeconds;
  return result;
}
