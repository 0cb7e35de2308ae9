#include "Engine/Physics/OverlapQueries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

#include "Core/Memory/GlobalHeap.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "FakeHitWorld.h"
#include "PhysicsTestSupport.h"

namespace Engine_Physics_OverlapQueries_test {
using namespace physics_test;

namespace {

struct Pairs final : QueryPairVisitor {
  std::vector<std::pair<void*, const btCollisionShape*>> seen;
  void Visit(void* object, const btCollisionShape* shape) override { seen.push_back({object, shape}); }
};
struct Hits final : QueryHitVisitor {
  std::vector<QueryHit> seen;
  void Visit(const QueryHit& h) override { seen.push_back(h); }
};

class OverlapQueriesTest : public PhysicsFixture {
 protected:
  RigidObject* StaticShape(PhysicsWorld* w, btCollisionShape* shape, const Pose& at) {
    Physics::SetShapeMaterial(shape, Physics::DefaultMaterial());
    return Keep(Physics::CreateRigidObject(w, at, Vec3::One(), Pose{}, shape, 0, 1, 0.0f, 0.0f, 0.0f));
  }
};

TEST_F(OverlapQueriesTest, SphereAndBoxFormsCompareBoundingBoxesOnly) {
  PhysicsWorld* w = MakeWorld();
  RigidObject* ball = StaticShape(w, new btSphereShape(1.0f), At(0, 0, 0));
  // 0.99 from the corner of the ball's broadphase box, 1.4 from the ball itself.
  const Vec3 near(1.7f, 1.7f, 0);
  EXPECT_TRUE(PhysicsWorld::OverlapSphereAny(w, 1.0f, near, ~0u, ~0u, nullptr));
  EXPECT_FALSE(PhysicsWorld::OverlapShapeAny(w, SphereQuery(near, 1.0f), ~0u, ~0u, nullptr));
  EXPECT_FALSE(PhysicsWorld::OverlapSphereAny(w, 1.0f, Vec3(3, 3, 0), ~0u, ~0u, nullptr));
  EXPECT_TRUE(PhysicsWorld::OverlapBoxAny(w, Vec3(1, 1, -1), Vec3(2, 2, 1), ~0u, ~0u, nullptr));
  EXPECT_FALSE(PhysicsWorld::OverlapBoxAny(w, Vec3(1.1f, 1.1f, -1), Vec3(2, 2, 1), ~0u, ~0u, nullptr));
  // Masks and the ignore filter.
  EXPECT_FALSE(PhysicsWorld::OverlapSphereAny(w, 1.0f, near, ~0u, 2u, nullptr));
  struct IgnoreBall final : QueryIgnoreFilter {
    void* ball;
    bool Ignore(void* o) override { return o == ball; }
  } ignore;
  ignore.ball = ball;
  EXPECT_FALSE(PhysicsWorld::OverlapSphereAny(w, 1.0f, near, ~0u, ~0u, &ignore));
  Pairs pairs;
  PhysicsWorld::CollectBoxPairs(w, Vec3(-5, -5, -5), Vec3(5, 5, 5), ~0u, ~0u, nullptr, pairs);
  ASSERT_EQ(pairs.seen.size(), 1u);
  EXPECT_EQ(pairs.seen[0].first, ball);
}

TEST_F(OverlapQueriesTest, ShapeAnyNeedsTheMinimumPenetration) {
  PhysicsWorld* w = MakeWorld();
  Ground(w);
  struct Case {
    f32 centreY;
    bool touches;
  } cases[] = {{1.05f, false}, {1.0f, false}, {0.9f, false}, {0.7f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.centreY);
    EXPECT_EQ(PhysicsWorld::OverlapShapeAny(w, SphereQuery(Vec3(0, c.centreY, 0), 1.0f, 0.175f), ~0u, ~0u, nullptr),
              c.touches);
  }
  EXPECT_TRUE(PhysicsWorld::OverlapShapeAny(w, SphereQuery(Vec3(0, 0.99f, 0), 1.0f), ~0u, ~0u, nullptr));
}

TEST_F(OverlapQueriesTest, PairsNameTheCompoundChildrenThatMeetTheVolume) {
  PhysicsWorld* w = MakeWorld();
  btCompoundShape* compound = new btCompoundShape();
  btCollisionShape* children[3] = {new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), new btSphereShape(0.5f),
                                   new btBoxShape(btVector3(0.5f, 0.5f, 0.5f))};
  for (int i = 0; i < 3; ++i) {
    compound->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(i * 5.0f, 0, 0)), children[i]);
  }
  RigidObject* o = StaticShape(w, compound, At(0, 0, 0));
  Pairs pairs;
  PhysicsWorld::CollectSpherePairs(w, 1.0f, Vec3(5, 1.2f, 0), ~0u, ~0u, nullptr, pairs);
  ASSERT_EQ(pairs.seen.size(), 1u);
  EXPECT_EQ(pairs.seen[0].first, o);
  EXPECT_EQ(pairs.seen[0].second, children[1]);
  Pairs exact;
  PhysicsWorld::CollectShapePairs(w, SphereQuery(Vec3(10, 1.2f, 0), 1.0f), ~0u, ~0u, nullptr, exact);
  ASSERT_EQ(exact.seen.size(), 1u);
  EXPECT_EQ(exact.seen[0].second, children[2]);
  Pairs none;
  PhysicsWorld::CollectShapePairs(w, SphereQuery(Vec3(5, 1.8f, 0), 1.0f), ~0u, ~0u, nullptr, none);
  EXPECT_TRUE(none.seen.empty());  // the child's box meets it, the child does not
}

TEST_F(OverlapQueriesTest, ContactNormalsPointFromTheHitObjectTowardsTheShape) {
  PhysicsWorld* w = MakeWorld();
  RigidObject* ground = Ground(w);
  RigidObject* crate = Box(w, At(3, 0.5f, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
  Hits hits;
  // A sphere resting 0.1 into the ground and 0.1 into the crate's side.
  PhysicsWorld::CollectContacts(w, SphereQuery(Vec3(1.6f, 0.9f, 0), 1.0f), ~0u, ~0u, nullptr, hits);
  bool sawGround = false, sawCrate = false;
  for (const QueryHit& h : hits.seen) {
    const Vec3 towards = Vec3(1.6f, 0.9f, 0) - h.position;
    EXPECT_GT(Dot(h.normal, towards), 0.0f);
    EXPECT_LT(h.fraction, 0.0f);
    if (h.object == ground) {
      sawGround = true;
      EXPECT_NEAR(h.normal.y, 1.0f, 1e-3f);
      EXPECT_NEAR(h.position.y, 0.0f, 1e-3f);
      EXPECT_EQ(h.material, Physics::DefaultMaterial());
      EXPECT_NEAR(h.fraction, -0.1f, 1e-3f);
    } else if (h.object == crate) {
      sawCrate = true;
      EXPECT_NEAR(h.normal.x, -1.0f, 1e-3f);
    }
  }
  EXPECT_TRUE(sawGround);
  EXPECT_TRUE(sawCrate);
}

TEST_F(OverlapQueriesTest, ShapesThatConvertToNothingFindNothing) {
  PhysicsWorld* w = MakeWorld();
  Ground(w);
  btCompoundShape* empty = new btCompoundShape();
  RigidObject* hollow =
      Keep(Physics::CreateRigidObject(w, At(0, 0.5f, 0), Vec3::One(), Pose{}, empty, 0, 1, 0.0f, 0.0f, 0.0f));
  QueryShape q;
  QueryShape::FromRigidObject(q, hollow, Vec3(0, 0.5f, 0), Quat::Identity());
  QueryShape unknown = SphereQuery(Vec3(0, 0.5f, 0), 1.0f);
  unknown.kind = 9;
  for (const QueryShape& s : {q, unknown}) {
    EXPECT_FALSE(PhysicsWorld::OverlapShapeAny(w, s, ~0u, ~0u, nullptr));
    Pairs pairs;
    PhysicsWorld::CollectShapePairs(w, s, ~0u, ~0u, nullptr, pairs);
    Hits hits;
    PhysicsWorld::CollectContacts(w, s, ~0u, ~0u, nullptr, hits);
    EXPECT_TRUE(pairs.seen.empty());
    EXPECT_TRUE(hits.seen.empty());
  }
}

TEST_F(OverlapQueriesTest, CylinderFindsTheOwnersOfWhatItsRoundSideTouches) {
  PhysicsWorld* w = MakeWorld();
  // Inside the column; two bodies of one owner; beside the axis but past the radius (inside the
  // column's bounding box only); above it; a body with no owner.
  Box(w, At(1.2f, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 0.0f)->owner = Entity(1);
  Box(w, At(0, 1.0f, -0.5f), Vec3(0.2f, 0.2f, 0.2f), 0.0f)->owner = Entity(2);
  Box(w, At(0, -1.0f, 0.5f), Vec3(0.2f, 0.2f, 0.2f), 0.0f)->owner = Entity(2);
  Box(w, At(1.8f, 0, 1.8f), Vec3(0.2f, 0.2f, 0.2f), 0.0f)->owner = Entity(3);
  Box(w, At(0, 3.0f, 0), Vec3(0.2f, 0.2f, 0.2f), 0.0f)->owner = Entity(4);
  Box(w, At(-0.5f, 0, 0), Vec3(0.2f, 0.2f, 0.2f), 0.0f);
  Vector<EngineEntity*> found;
  found.PushBack(Entity(9));  // emptied first
  Physics::OverlapCylinder(found, w, Vec3(0, 0, 0), Quat::Identity(), 2.0f, 4.0f, ~0u, ~0u, nullptr);
  std::vector<EngineEntity*> owners(found.begin(), found.end());
  std::sort(owners.begin(), owners.end());
  EXPECT_EQ(owners, (std::vector<EngineEntity*>{Entity(1), Entity(2)}));
  // Laid along x by a quarter turn about z, 8 long: it reaches a body 3.5 along x and no longer the
  // one above.
  Box(w, At(3.5f, 0, 0), Vec3(0.2f, 0.2f, 0.2f), 0.0f)->owner = Entity(5);
  const Quat alongX = Quat::FromAxisAngle(Vec3(0, 0, 1), 1.5707964f);
  Physics::OverlapCylinder(found, w, Vec3(0, 0, 0), alongX, 0.5f, 8.0f, ~0u, ~0u, nullptr);
  owners.assign(found.begin(), found.end());
  std::sort(owners.begin(), owners.end());
  EXPECT_EQ(owners, (std::vector<EngineEntity*>{Entity(1), Entity(5)}));
  // Layer masks hold as for every query.
  Physics::OverlapCylinder(found, w, Vec3(0, 0, 0), Quat::Identity(), 2.0f, 4.0f, ~0u, 2u, nullptr);
  EXPECT_TRUE(found.Empty());
}

TEST_F(OverlapQueriesTest, CylinderOfNoSizeOrAtNoPlaceFindsNothing) {
  PhysicsWorld* w = MakeWorld();
  Box(w, At(0, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 0.0f)->owner = Entity(1);
  const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
  struct Case {
    Vec3 centre;
    f32 radius, height;
  } cases[] = {{Vec3(0, 0, 0), 0.0f, 1.0f}, {Vec3(0, 0, 0), 1.0f, -1.0f}, {Vec3(0, 0, 0), nan, 1.0f},
               {Vec3(0, 0, 0), 1.0f, inf}, {Vec3(nan, 0, 0), 1.0f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.radius << " " << c.height);
    Vector<EngineEntity*> found;
    Physics::OverlapCylinder(found, w, c.centre, Quat::Identity(), c.radius, c.height, ~0u, ~0u, nullptr);
    EXPECT_TRUE(found.Empty());
  }
  Vector<EngineEntity*> found;
  Physics::OverlapCylinder(found, w, Vec3(0, 0, 0), Quat::Identity(), 1.0f, 1.0f, ~0u, ~0u, nullptr);
  EXPECT_EQ(found.Size(), 1u);
}

// A thread's walks of a level's trees take their node stack's block at its first walk: a deeper walk
// later in battle (a car's water check over a crowded spot) finds the room there, not in a size class
// that may have nothing kept.
TEST_F(OverlapQueriesTest, AThreadsDeeperWalksAfterItsFirstTakeNoBlock) {
  PhysicsWorld* w = MakeWorld();
  constexpr int kSide = 24;
  for (int x = 0; x < kSide; ++x)
    for (int z = 0; z < kSide; ++z)
      StaticShape(w, new btBoxShape(btVector3(0.4f, 0.4f, 0.4f)), At(static_cast<f32>(x), 0, static_cast<f32>(z)));
  u64 heapCalls = 0;
  size_t seen = 0;
  std::thread walker([&] {
    // The first walk meets neither tree's root: its stack never holds more than the two roots.
    EXPECT_FALSE(PhysicsWorld::OverlapBoxAny(w, Vec3(500, 500, 500), Vec3(501, 501, 501), ~0u, ~0u, nullptr));
    // Every class a doubling stack of up to 32 nodes passes through.
    physics_test::HeldKeptBlocks held({64, 128, 256});
    const u64 before = Physics::BulletHeapCalls();
    Pairs pairs;
    PhysicsWorld::CollectSpherePairs(w, 2.0f * kSide, Vec3(kSide / 2, 0, kSide / 2), ~0u, ~0u, nullptr, pairs);
    heapCalls = Physics::BulletHeapCalls() - before;
    seen = pairs.seen.size();
  });
  walker.join();
  EXPECT_EQ(seen, static_cast<size_t>(kSide * kSide));
  EXPECT_EQ(heapCalls, 0u);  // without the first room: the stack doubled past the roots
}

// A weapon's cone or a pad's box asks for the contacts of a crowd every frame: after a thread's first
// such query one like it takes no block, and a visitor that queries again still sees every record of
// the outer query.
TEST_F(OverlapQueriesTest, RepeatedContactQueriesTakeNoHeapAndNestedOnesKeepTheOuterRecords) {
  PhysicsWorld* w = MakeWorld();
  Ground(w);
  for (int i = 0; i < 12; ++i) Box(w, At(-1.5f + 0.25f * static_cast<f32>(i), 0.5f, 0), Vec3(0.1f, 0.5f, 0.5f), 1.0f);
  struct Counted final : QueryHitVisitor {
    QueryHit seen[256];
    u32 n = 0;
    void Visit(const QueryHit& h) override {
      if (n < 256) seen[n++] = h;
    }
  };
  const QueryShape probe = SphereQuery(Vec3(0, 0.5f, 0), 2.0f);
  Counted first;
  PhysicsWorld::CollectContacts(w, probe, ~0u, ~0u, nullptr, first);
  ASSERT_GE(first.n, 13u);  // the ground and every crate
  Counted again;
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  PhysicsWorld::CollectContacts(w, probe, ~0u, ~0u, nullptr, again);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  EXPECT_EQ(again.n, first.n);

  struct Nesting final : QueryHitVisitor {
    PhysicsWorld* world;
    QueryShape shape;
    u32 outer = 0, inner = 0;
    void Visit(const QueryHit&) override {
      if (outer++ != 0) return;
      Counted nested;
      PhysicsWorld::CollectContacts(world, shape, ~0u, ~0u, nullptr, nested);
      inner = nested.n;
    }
  } nesting;
  nesting.world = w;
  nesting.shape = probe;
  PhysicsWorld::CollectContacts(w, probe, ~0u, ~0u, nullptr, nesting);
  EXPECT_EQ(nesting.outer, first.n);
  EXPECT_EQ(nesting.inner, first.n);
}

// The pair forms (a blast's sphere, a shield's box) reuse their list the same way.
TEST_F(OverlapQueriesTest, RepeatedPairQueriesTakeNoHeap) {
  PhysicsWorld* w = MakeWorld();
  for (int i = 0; i < 12; ++i) StaticShape(w, new btSphereShape(0.3f), At(0.5f * static_cast<f32>(i), 0, 0));
  struct Counted final : QueryPairVisitor {
    u32 n = 0;
    void Visit(void*, const btCollisionShape*) override { ++n; }
  };
  const Vec3 centre(2.75f, 0, 0);
  Counted first;
  PhysicsWorld::CollectSpherePairs(w, 4.0f, centre, ~0u, ~0u, nullptr, first);
  PhysicsWorld::CollectShapePairs(w, SphereQuery(centre, 4.0f), ~0u, ~0u, nullptr, first);
  ASSERT_EQ(first.n, 24u);
  Counted again;
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  PhysicsWorld::CollectSpherePairs(w, 4.0f, centre, ~0u, ~0u, nullptr, again);
  PhysicsWorld::CollectShapePairs(w, SphereQuery(centre, 4.0f), ~0u, ~0u, nullptr, again);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  EXPECT_EQ(again.n, 24u);
}

}  // namespace
}  // namespace Engine_Physics_OverlapQueries_test
