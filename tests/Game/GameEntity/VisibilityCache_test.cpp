/*
 * Checks a cache that remembers whether two entities see each other, first over a scripted world
 * and then over real physics bodies. Tests add entities and blockers, ask CheckVisible with a
 * greatest age and the current time, and count rays to tell a stored answer from a new one. One
 * entry serves both directions of a pair, and its flags are turned to the side of whoever asks.
 * The physics tests build a new cache for each look, so there the result depends on which bodies
 * the ray reports.
 */
#include "Game/GameEntity/VisibilityCache.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Metrics/StatCounter.h"
#include "Game/Entity/PhysicsWorldFixture.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/GameEntitySpawn.h"

namespace Game_GameEntity_VisibilityCache_test {
namespace {

// A world of described entities and a scripted ray: the hits of a pair are looked up in either order.
class FakeSightWorld final : public VisibilityWorld {
 public:
  bool Describe(EntityHandle entity, SightSubject& out) override {
    auto it = subjects.find(entity);
    // A handle missing from the map is how a dead entity looks to the cache. One whose `removed`
    // is set is still described, so the cache has to check that flag itself.
    if (it == subjects.end()) return false;
    out = it->second;
    return true;
  }
  u32 CastSightRay(EntityHandle viewer, EntityHandle target, const Vec3& from, const Vec3& to, u32 layerMask,
                   SightHit* hits) override {
    // Counted before the lookup, so a ray that meets nothing is counted too.
    ++rays;
    lastLayerMask = layerMask;
    lastFrom = from;
    lastTo = to;
    // The key has the lower handle first, as in Block, so a scripted obstacle stands in the way
    // whichever end looks.
    auto it = blockers.find({std::min(viewer, target), std::max(viewer, target)});
    if (it == blockers.end()) return 0;
    u32 n = 0;
    for (const SightHit& h : it->second) {
      // The caller's array has room for kMaxHits entries, and a longer script is cut there. Hits
      // go out in the order they were scripted, so a test must list the closest first.
      if (n == kMaxHits) break;
      hits[n++] = h;
    }
    return n;
  }

  EntityHandle Add(i32 group, Vec3 at, u32 layerMask = 1) {
    // Handles rise with each Add, so the entity added first is the low end of any pair it forms.
    const EntityHandle h = next++;
    SightSubject s;
    s.layerMask = layerMask;
    s.sightPoint = at;
    // A negative group makes an entity without a relationship, and its group number is then stored
    // as 0.
    s.hasRelationship = group >= 0;
    s.relationshipGroup = group < 0 ? 0 : group;
    subjects[h] = s;
    return h;
  }
  void Block(EntityHandle a, EntityHandle b, std::vector<SightHit> hits) {
    blockers[{std::min(a, b), std::max(a, b)}] = std::move(hits);
  }

  std::map<EntityHandle, SightSubject> subjects;
  std::map<std::pair<EntityHandle, EntityHandle>, std::vector<SightHit>> blockers;
  EntityHandle next = 100;
  u32 rays = 0;
  u32 lastLayerMask = 0;
  Vec3 lastFrom, lastTo;
};

constexpr u32 kCarCategory = 8;
constexpr u32 kWallCategory = 0;
constexpr u32 kSmokeCategory = 13;

// Groups 1 and 2 are friends, 3 is the enemy of both; 4 is friends with 1 only, 6 with 1 and 3.
class Visibility : public testing::Test {
 protected:
  void SetUp() override {
    // The value 0 makes friends and 2 enemies. Pairs left out, such as 3 with 4 or any with 5, are
    // no friends, and several rows depend on that.
    relationships.SetRelationship(1, 1, 0);
    relationships.SetRelationship(2, 2, 0);
    relationships.SetRelationship(1, 2, 0);
    relationships.SetRelationship(1, 3, 2);
    relationships.SetRelationship(2, 3, 2);
    relationships.SetRelationship(3, 3, 0);
    relationships.SetRelationship(1, 4, 0);
    relationships.SetRelationship(4, 4, 0);
    relationships.SetRelationship(6, 1, 0);
    relationships.SetRelationship(6, 3, 0);
  }
  RelationshipTable relationships;
  FakeSightWorld world;
  // Must stay below the two members it refers to, since members are built in the order they are
  // declared. SetUp fills the table only after the cache has its pointer.
  VisibilityCache cache{world, &relationships};
};

TEST_F(Visibility, BothDirectionsCastOneRayAndSeeTheirOwnSide) {
  const EntityHandle a = world.Add(4, {0, 0, 0});
  const EntityHandle b = world.Add(3, {10, 0, 0});
  // Friend of A only: for A it is a friend that is no friend of B; for B an enemy.
  const EntityHandle blocker = world.Add(1, {5, 0, 0});
  world.Block(a, b, {{blocker, kCarCategory}});
  // The higher handle asks first too, so that both stored orders are read back.
  for (auto [viewer, target] : {std::pair{a, b}, std::pair{b, a}}) {
    world.rays = 0;
    // Drops the pair's entry from the first pass, so the second pass has to cast a ray of its own
    // and store the answer from the other side.
    cache.Purge(a);
    const u32 first = cache.CheckVisible(viewer, target, 1.0f, 10.0);
    const u32 back = cache.CheckVisible(target, viewer, 1.0f, 10.5);
    EXPECT_EQ(world.rays, 1u);
    // Picks the answer given to `a` in either pass. The blocker of group 1 is a friend of group 4
    // but not of group 3, so `a` hears that the target's side is no friend, and `b` hears the same
    // of the source's side.
    EXPECT_EQ(viewer == a ? first : back, u32{VisibilityBlockedByTargetNonFriend});
    EXPECT_EQ(viewer == a ? back : first, u32{VisibilityBlockedBySourceNonFriend});
  }
}

TEST_F(Visibility, ObstructionTable) {
  struct Case {
    const char* what;
    i32 viewerGroup, targetGroup, blockerGroup;
    u32 category;
    u32 expected;
  };
  // Walls, terrain and smoke are judged by category, even when the blocker's group is a friend.
  // For a car, each end that it is no friend of adds its own flag. A friend of both adds neither,
  // and the ends then decide: groups 1 and 2 give BlockedByAlly, groups 1 and 3 give Blocked.
  const Case cases[] = {
      {"a wall", 1, 3, -1, kWallCategory, VisibilityBlocked},
      {"terrain of category 14", 1, 3, 1, 14, VisibilityBlocked},
      {"smoke only conceals", 1, 3, 1, kSmokeCategory, VisibilityConcealed},
      {"an ally between allies", 1, 2, 1, kCarCategory, VisibilityBlockedByAlly},
      {"a friend of both between enemies", 1, 3, 6, kCarCategory, VisibilityBlocked},
      {"an enemy of both between allies", 1, 2, 3, kCarCategory,
       VisibilityBlockedBySourceNonFriend | VisibilityBlockedByTargetNonFriend},
      {"a neutral one between enemies", 1, 3, 5, kCarCategory,
       VisibilityBlockedBySourceNonFriend | VisibilityBlockedByTargetNonFriend},
      {"a friend of the target only", 1, 3, 3, kCarCategory, VisibilityBlockedBySourceNonFriend},
      {"no game entity is nobody's friend", 1, 2, -1, kCarCategory,
       VisibilityBlockedBySourceNonFriend | VisibilityBlockedByTargetNonFriend},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A world and cache of its own for each row, so handles start again at 100 and no stored
    // answer of an earlier row can be read.
    FakeSightWorld w;
    VisibilityCache vc(w, &relationships);
    const EntityHandle v = w.Add(c.viewerGroup, {0, 0, 0});
    const EntityHandle t = w.Add(c.targetGroup, {0, 0, 20});
    const EntityHandle b = w.Add(c.blockerGroup, {0, 0, 10});
    w.Block(v, t, {{b, c.category}});
    EXPECT_EQ(vc.CheckVisible(v, t, 0.0f, 1.0), c.expected);
  }
}

TEST_F(Visibility, HitsAfterTheClosestAddUpAndWorldHitsBehindAreSkipped) {
  const EntityHandle v = world.Add(1, {0, 0, 0});
  const EntityHandle t = world.Add(3, {30, 0, 0});
  const EntityHandle smoke = world.Add(-1, {10, 0, 0});
  const EntityHandle ally = world.Add(2, {20, 0, 0});
  // Smoke is closest and gives Concealed. The wall comes second and is passed over, or Blocked
  // would be in the result. The ally still adds its flag from third place.
  world.Block(v, t, {{smoke, kSmokeCategory}, {kNoEntityHandle, kWallCategory}, {ally, kCarCategory}, {999, 8}});
  // The ally is a friend of the viewer but not of the target; handle 999 names nothing.
  EXPECT_EQ(cache.CheckVisible(v, t, 0.0f, 1.0), u32{VisibilityConcealed | VisibilityBlockedByTargetNonFriend});
}

TEST_F(Visibility, RefusalsCastNoRayAndStoreNothing) {
  const EntityHandle a = world.Add(1, {0, 0, 0}, 1);
  const EntityHandle other = world.Add(1, {5, 0, 0}, 2);
  // Only 0.0005 away from `a`, which counts as the same point.
  const EntityHandle same = world.Add(1, {0.0005f, 0, 0}, 1);
  const EntityHandle gone = world.Add(1, {9, 0, 0});
  world.subjects[gone].removed = true;
  EXPECT_EQ(cache.CheckVisible(a, other, 1.0f, 0.0), u32{VisibilityBlocked});  // disjoint layers
  EXPECT_EQ(cache.CheckVisible(a, gone, 1.0f, 0.0), u32{VisibilityBlocked});
  EXPECT_EQ(cache.CheckVisible(gone, a, 1.0f, 0.0), u32{VisibilityBlocked});
  // This handle was never added, so Describe fails for the target.
  EXPECT_EQ(cache.CheckVisible(a, 12345, 1.0f, 0.0), u32{VisibilityBlocked});
  EXPECT_EQ(world.rays, 0u);
  // As a refusal leaves no entry, the next call judges the pair afresh, whatever maximum age it
  // allows.
  EXPECT_EQ(cache.Size(), 0u);
  // Coinciding sight points are blocked without a ray but the answer is kept.
  EXPECT_EQ(cache.CheckVisible(a, same, 1.0f, 0.0), u32{VisibilityBlocked});
  EXPECT_EQ(world.rays, 0u);
  EXPECT_GE(cache.Find(same, a), 0);
}

TEST_F(Visibility, TheRayRunsBetweenSightPointsInTheLargerLayerMask) {
  const EntityHandle a = world.Add(1, {1, 2, 3}, 0x3);
  const EntityHandle b = world.Add(1, {4, 5, 6}, 0x6);
  EXPECT_EQ(cache.CheckVisible(b, a, 1.0f, 0.0), u32{VisibilityClear});
  // The masks 0x3 and 0x6 share bit 0x2, so the pair may look at each other. The ray gets the
  // larger mask itself, not the shared bits (0x2) or the union (0x7).
  EXPECT_EQ(world.lastLayerMask, 0x6u);
  // `b` asks, so the ray starts at its x of 4 and ends at z 3 of `a`, although `a` has the lower
  // handle.
  EXPECT_EQ(world.lastFrom.x, 4.0f);
  EXPECT_EQ(world.lastTo.z, 3.0f);
}

TEST_F(Visibility, AgeDecidesBetweenTheEntryAndANewRay) {
  const EntityHandle a = world.Add(1, {0, 0, 0});
  const EntityHandle b = world.Add(3, {10, 0, 0});
  // The counters are looked up by name and may already hold counts from other tests, so only the
  // differences are compared at the end.
  const u32 hits = StatCounter::Get(StringView("viscache hit"));
  const u32 misses = StatCounter::Get(StringView("viscache miss"));
  EXPECT_EQ(cache.CheckVisible(a, b, 0.0f, 5.0), u32{VisibilityClear});
  EXPECT_EQ(cache.CheckVisible(a, b, 0.0f, 5.0), u32{VisibilityClear});  // age 0: the same game time only
  EXPECT_EQ(world.rays, 1u);
  // A wall appears: an old enough entry still answers, a request for a younger one recomputes in place.
  world.Block(a, b, {{kNoEntityHandle, kWallCategory}});
  EXPECT_EQ(cache.CheckVisible(b, a, 1.0f, 6.0), u32{VisibilityClear});
  // The entry is from time 5 and so 1.0 old at time 6. That was within the limit of 1.0 just above
  // but is over 0.5 here, so a second ray finds the wall and overwrites the same entry.
  EXPECT_EQ(cache.CheckVisible(b, a, 0.5f, 6.0), u32{VisibilityBlocked});
  EXPECT_EQ(world.rays, 2u);
  EXPECT_EQ(cache.Size(), 1u);
  EXPECT_EQ(StatCounter::Get(StringView("viscache hit")) - hits, 2u);
  EXPECT_EQ(StatCounter::Get(StringView("viscache miss")) - misses, 2u);
}

TEST_F(Visibility, AFreshAnswerIsReadWithoutARayAndFromTheAskersSide) {
  const EntityHandle a = world.Add(4, {0, 0, 0});
  const EntityHandle b = world.Add(3, {10, 0, 0});
  const EntityHandle blocker = world.Add(1, {5, 0, 0});
  // An arbitrary value that shows a failed FreshAnswer leaves the output untouched.
  u32 flags = 77;
  EXPECT_FALSE(cache.FreshAnswer(a, b, 0.5f, 3.0, flags));
  EXPECT_EQ(flags, 77u);
  EXPECT_EQ(world.rays, 0u);
  EXPECT_EQ(cache.Size(), 0u);
  world.Block(a, b, {{blocker, kCarCategory}});
  ASSERT_EQ(cache.CheckVisible(a, b, 0.5f, 3.0), u32{VisibilityBlockedByTargetNonFriend});
  // The age is exactly 0.5 here, and the limit itself still counts as fresh. At 3.6 it is over,
  // and the call returns false without casting a ray.
  ASSERT_TRUE(cache.FreshAnswer(a, b, 0.5f, 3.5, flags));
  EXPECT_EQ(flags, u32{VisibilityBlockedByTargetNonFriend});
  ASSERT_TRUE(cache.FreshAnswer(b, a, 0.5f, 3.5, flags));
  EXPECT_EQ(flags, u32{VisibilityBlockedBySourceNonFriend});
  EXPECT_FALSE(cache.FreshAnswer(a, b, 0.5f, 3.6, flags));
  EXPECT_EQ(world.rays, 1u);
}

TEST_F(Visibility, EntriesStaySortedUniqueAndPurgeKeepsTheRest) {
  std::vector<EntityHandle> e;
  for (int i = 0; i < 6; ++i) e.push_back(world.Add(1, {f32(i), 0, 0}));
  // {2, 1} repeats {1, 2} and {0, 5} repeats {5, 0}, so seven questions leave five entries: 0-3,
  // 0-5, 1-2, 1-4 and 3-5.
  const int order[][2] = {{5, 0}, {1, 2}, {0, 3}, {4, 1}, {2, 1}, {3, 5}, {0, 5}};
  for (auto& p : order) cache.CheckVisible(e[p[0]], e[p[1]], 1.0f, 0.0);
  ASSERT_EQ(cache.Size(), 5u);
  for (u32 i = 1; i < cache.Size(); ++i) {
    const auto& x = cache.At(i - 1);
    const auto& y = cache.At(i);
    EXPECT_TRUE(x.low < y.low || (x.low == y.low && x.high < y.high));
  }
  EXPECT_EQ(cache.Insert(e[2], e[1], 9.0), cache.Find(e[1], e[2]));  // an existing pair is returned unchanged
  // The time stays at 0 and does not become 9, so Insert on a known pair does not make an old
  // answer look fresh.
  EXPECT_EQ(cache.At(u32(cache.Find(e[1], e[2]))).time, 0.0);
  // Takes out 0-5 and 3-5, where the entity is the high end. The three left must keep their order,
  // because 0-3 is still expected before 1-2.
  cache.Purge(e[5]);
  EXPECT_EQ(cache.Size(), 3u);
  EXPECT_EQ(cache.Find(e[0], e[5]), -1);
  EXPECT_EQ(cache.Find(e[3], e[5]), -1);
  EXPECT_GE(cache.Find(e[0], e[3]), 0);
  EXPECT_GE(cache.Find(e[1], e[4]), 0);
  EXPECT_LT(cache.Find(e[0], e[3]), cache.Find(e[1], e[2]));
}

// Full of pairs whose entities died without a purge, the cache still takes new pairs: the dead pairs go
// first; with none dead, the entry answered longest ago.
TEST_F(Visibility, AFullCacheDropsDeadPairsThenTheOldest) {
  const EntityHandle viewer = world.Add(1, {0, 0, 0});
  std::vector<EntityHandle> targets;
  for (u32 i = 0; i < VisibilityCache::kCapacity; ++i) {
    targets.push_back(world.Add(1, {1, f32(i), 0}));
    // Target i is answered at time i, which gives every entry its own age.
    cache.CheckVisible(viewer, targets.back(), 10.0f, f64(i));
  }
  ASSERT_EQ(cache.Size(), VisibilityCache::kCapacity);
  // Erases targets 0, 7, 14 and so on up to 63 without a Purge. With target 500 marked as removed
  // below, eleven pairs are dead.
  for (u32 i = 0; i < 10; ++i) world.subjects.erase(targets[i * 7]);
  world.subjects[targets[500]].removed = true;

  const EntityHandle fresh = world.Add(1, {2, 0, 0});
  cache.CheckVisible(viewer, fresh, 10.0f, 2000.0);
  // One insertion into the full cache clears all eleven dead pairs and adds one: capacity - 11 +
  // 1.
  EXPECT_EQ(cache.Size(), VisibilityCache::kCapacity - 10);
  EXPECT_GE(cache.Find(viewer, fresh), 0);
  EXPECT_EQ(cache.Find(viewer, targets[500]), -1);
  EXPECT_GE(cache.Find(viewer, targets[1]), 0);

  // Nothing dead: the oldest living entry (target 1, answered at time 1) makes room.
  while (cache.Size() < VisibilityCache::kCapacity) {
    // These fillers are answered at time 3000, later than every surviving target, so they cannot
    // be the oldest.
    cache.CheckVisible(viewer, world.Add(1, {3, 0, 0}), 10.0f, 3000.0);
  }
  const EntityHandle last = world.Add(1, {4, 0, 0});
  world.rays = 0;
  cache.CheckVisible(viewer, last, 10.0f, 4000.0);
  EXPECT_EQ(cache.Find(viewer, targets[1]), -1);
  EXPECT_GE(cache.Find(viewer, targets[2]), 0);
  EXPECT_GE(cache.Find(viewer, last), 0);
  // Asked the other way round and 1 second later, within the limit of 10, so the new entry answers
  // and the count stays at one ray.
  cache.CheckVisible(last, viewer, 10.0f, 4001.0);
  EXPECT_EQ(world.rays, 1u);
}

// The cache over real entities and a real physics world: boxes between a viewer and a target.
class SightInPhysics : public PhysicsWorldFixture {
 protected:
  void SetUp() override {
    PhysicsWorldFixture::SetUp();
    // Both ends stand at height 1, 20 apart along x, so a box put at x = 10 is midway on the line
    // of sight.
    viewer = BoxEntity("viewer", Vec3(0, 1, 0), 0.5f);
    target = BoxEntity("target", Vec3(20, 1, 0), 0.5f);
  }
  // A box across the line at x, of the collision group, owned by `owner` (null: world geometry).
  void Between(EngineEntity* owner, f32 x, u32 group) {
    const ShapeDesc d = Box(Vec3(0.5f, 3, 3));
    RigidObject* o = Body(owner, Vec3(x, 1, 0), &d, 1);
    // A failed ASSERT leaves only this helper, and the calling test runs on.
    ASSERT_NE(o, nullptr);
    // `groupBit` is a mask, so the group number becomes a bit position: group 8 is 0x100.
    o->groupBit = 1u << group;
  }
  u32 Look() {
    EntitySightWorld sight(physics);
    // A kept cache would answer the second look of a test from its entry, as each look is at time
    // 0, and would miss a box added in between.
    VisibilityCache cache(sight, &relationships);
    return cache.CheckVisible(viewer->Handle(), target->Handle(), 0.0f, 0.0);
  }
  RelationshipTable relationships;
  EngineEntity* viewer = nullptr;
  EngineEntity* target = nullptr;
};

TEST_F(SightInPhysics, TheEndsOwnBodiesDoNotBlockButAWallDoes) {
  EXPECT_EQ(Look(), u32{VisibilityClear});
  Between(nullptr, 10, 0);
  EXPECT_EQ(Look(), u32{VisibilityBlocked});
}

TEST_F(SightInPhysics, EntitiesBetweenCountByGroupAndFlags) {
  struct Case {
    const char* what;
    u32 group;
    bool blocksSight;
    bool carriedByViewer;
    u32 expected;
  };
  const Case cases[] = {
      {"a neutral car", 8, true, false, VisibilityBlockedBySourceNonFriend | VisibilityBlockedByTargetNonFriend},
      {"smoke", 13, true, false, VisibilityConcealed},
      {"a car that does not block sight", 8, false, false, VisibilityClear},
      {"the viewer's own part", 8, true, true, VisibilityClear},
      {"a group the ray does not look at", 5, true, false, VisibilityClear},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineEntity* blocker = Entity("blocker", Vec3(10, 1, 0));
    // The flag belongs to the entity and not to its body, which still lies across the ray in a
    // group that blocks in the first row.
    if (!c.blocksSight) blocker->m_stateFlags &= static_cast<u8>(~kEntityStateBlocksSight);
    if (c.carriedByViewer) {
      ASSERT_TRUE(viewer->AttachChild(blocker));
    }
    Between(blocker, 10, c.group);
    EXPECT_EQ(Look(), c.expected);
    // Without this the box would still stand at x = 10 and block the rows after it.
    bodies.back()->Destroy();
    bodies.pop_back();
    Physics::EndFrame();
  }
}

TEST_F(SightInPhysics, TheRayFilterLeavesOutWhatEitherEndCarries) {
  EngineEntity* weapon = Entity("weapon");
  EngineEntity* other = Entity("other");
  ASSERT_TRUE(target->AttachChild(weapon));
  // True means that the hit is left out. A body without an entity gives false below, so world
  // geometry can block.
  EXPECT_TRUE(EntitySightWorld::RayFilter(viewer, target, weapon));
  EXPECT_TRUE(EntitySightWorld::RayFilter(viewer, target, target));
  EXPECT_FALSE(EntitySightWorld::RayFilter(viewer, target, other));
  EXPECT_FALSE(EntitySightWorld::RayFilter(viewer, target, nullptr));
  // The target's carrier blocks unless it is a car.
  EngineEntity* carrier = Entity("carrier");
  // The carrier holds the viewer here, so it is a parent of one end, where the weapon above was a
  // child.
  ASSERT_TRUE(carrier->AttachChild(viewer));
  EXPECT_FALSE(EntitySightWorld::RayFilter(viewer, target, carrier));
  // With no function set, the same carrier was not taken for a car and blocked. The pointer is
  // static, so it is put back to null at the end for the tests that follow.
  EntitySightWorld::s_isCar = [](const EngineEntity* e) { return e->GetName() == StringView("carrier"); };
  EXPECT_TRUE(EntitySightWorld::RayFilter(viewer, target, carrier));
  EntitySightWorld::s_isCar = nullptr;
}

}  // namespace
}  // namespace Game_GameEntity_VisibilityCache_test
