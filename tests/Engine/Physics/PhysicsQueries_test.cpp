/*
 * Sends rays and shape sweeps through small worlds and compares the results with positions worked
 * out by hand. Tests build a world and its objects through the fixture, call the static
 * PhysicsWorld queries with group and layer masks and an optional ignore filter, then read a
 * QueryHit or what a visitor collected. Two tests also reach the Bullet world directly: one
 * installs terrain hooks that answer rays, the other passes in a visibility callback. Where a test
 * allocates materials, it destroys the object and ends the frame before freeing them.
 */
#include "Engine/Physics/PhysicsQueries.h"

#include <BulletCollision/CollisionShapes/btConvexPointCloudShape.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <cmath>
#include <thread>
#include <vector>

#include "Core/Memory/TempMemory.h"
#include "PhysicsTestSupport.h"

namespace Engine_Physics_PhysicsQueries_test {
using namespace physics_test;

namespace {

class PhysicsQueriesTest : public PhysicsFixture {};

// Copies each hit, because Visit gets only a reference and the tests look at the hits after the
// query has returned.
struct Collect final : QueryHitVisitor {
  std::vector<QueryHit> hits;
  void Visit(const QueryHit& h) override { hits.push_back(h); }
};

// Compares by address. A null skip stands for ignoring nothing, so one filter type serves both
// kinds of case.
struct IgnoreOne final : QueryIgnoreFilter {
  void* skip = nullptr;
  bool Ignore(void* o) override { return o == skip; }
};

// Only the first row hits. Each other row changes a single condition, so a failure points to one
// check, and the any, closest, all and sweep queries must agree on every row.
TEST_F(PhysicsQueriesTest, TheObjectFilterDecidesBeforeAnyGeometry) {
  PhysicsWorld* w = MakeWorld();
  RigidObject* box = Box(w, At(5, 0, 0), Vec3(1, 1, 1), 0.0f, 3, 0x4);
  const Vec3 from(0, 0, 0), to(10, 0, 0);
  // Masks are tested as bits: the box is in group 3, so 1 << 3 = 8 admits it and 1 << 2 = 4 does
  // not. Its layer 0x4 shares no bit with 0x3.
  struct Case {
    const char* what;
    u32 flags, collisionMask, layerMask;
    bool ignore;
    bool hit;
  } cases[] = {
      {"plain", 0, 1u << 3, 0x4, false, true},
      {"collides with nothing", kObjectCollidesWithNothing, 1u << 3, 0x4, false, false},
      {"group outside the mask", 0, 1u << 2, 0x4, false, false},
      {"layer mask 0", 0, 1u << 3, 0, false, false},
      {"layers share no bit", 0, 1u << 3, 0x3, false, false},
      {"ignored", 0, 1u << 3, 0x4, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same box serves every row, so the flag from the previous row is cleared before this
    // row's value goes in. Its other flags are kept.
    box->flags = (box->flags & ~kObjectCollidesWithNothing) | c.flags;
    IgnoreOne ignore;
    ignore.skip = c.ignore ? box : nullptr;
    EXPECT_EQ(PhysicsWorld::RayTestAny(w, from, to, c.collisionMask, c.layerMask, &ignore), c.hit);
    EXPECT_EQ(PhysicsWorld::RayTestClosest(nullptr, w, from, to, c.collisionMask, c.layerMask, &ignore) != nullptr,
              c.hit);
    Collect all;
    PhysicsWorld::RayTestAll(w, from, to, c.collisionMask, c.layerMask, &ignore, all);
    EXPECT_EQ(all.hits.size(), c.hit ? 1u : 0u);
    QueryShape sphere;
    sphere.kind = kQuerySphere;
    sphere.params.size.radius = 0.5f;
    EXPECT_EQ(PhysicsWorld::SweepAny(w, sphere, to, c.collisionMask, c.layerMask, &ignore), c.hit);
  }
  box->flags &= ~kObjectCollidesWithNothing;
  // Non-finite segments and volumes find nothing.
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  // The masks are fully open and there is no filter, so the non-finite coordinate is the only
  // reason left for finding nothing.
  EXPECT_FALSE(PhysicsWorld::RayTestAny(w, from, Vec3(nan, 0, 0), ~0u, ~0u, nullptr));
  QueryShape sphere;
  sphere.kind = kQuerySphere;
  sphere.params.size.radius = 0.5f;
  EXPECT_FALSE(PhysicsWorld::SweepAny(w, sphere, Vec3(std::numeric_limits<f32>::infinity(), 0, 0), ~0u, ~0u, nullptr));
  sphere.position = Vec3(0, nan, 0);
  EXPECT_EQ(PhysicsWorld::SweepClosest(nullptr, w, sphere, to, ~0u, ~0u, nullptr), nullptr);
}

// The box spans x 4 to 6, so a ray of length 10 enters at fraction 4 / 10 = 0.4 with the normal
// facing back along the ray.
TEST_F(PhysicsQueriesTest, ClosestRayFillsTheHitOnlyWhenSomethingIsHit) {
  PhysicsWorld* w = MakeWorld();
  Material* m = Physics::AllocMaterial();
  m->gameMaterialIndex = 12;
  RigidObject* box = Box(w, At(5, 0, 0), Vec3(1, 1, 1), 0.0f, 0, 1, m);
  QueryHit hit;
  EXPECT_EQ(PhysicsWorld::RayTestClosest(&hit, w, Vec3(0, 0, 0), Vec3(10, 0, 0), ~0u, ~0u, nullptr), box);
  EXPECT_EQ(hit.object, box);
  EXPECT_EQ(hit.material, m);
  EXPECT_NEAR(hit.fraction, 0.4f, 1e-5f);
  EXPECT_NEAR(hit.position.x, 4.0f, 1e-4f);
  EXPECT_NEAR(hit.normal.x, -1.0f, 1e-5f);
  QueryHit untouched;
  // An arbitrary marker value: if it survives, the query did not write the record on a miss. The
  // ray runs at y 5, above the box top at y 1.
  untouched.fraction = 42.0f;
  EXPECT_EQ(PhysicsWorld::RayTestClosest(&untouched, w, Vec3(0, 5, 0), Vec3(10, 5, 0), ~0u, ~0u, nullptr), nullptr);
  EXPECT_EQ(untouched.fraction, 42.0f);
  // The box refers to the material, and destroyed objects are released later, so the frame is
  // ended before the material is freed.
  box->Destroy();
  Forget(box);
  Physics::EndFrame();
  Physics::FreeMaterial(m);
}

// The near faces lie at x 2.5, 5.5 and 8.5. The order in which hits arrive is left open: the test
// checks that the three boxes are reported once each and that every fraction belongs to its
// object.
TEST_F(PhysicsQueriesTest, AllHitsComeInReportOrderAfterTheTraversal) {
  PhysicsWorld* w = MakeWorld();
  std::vector<RigidObject*> boxes;
  for (int i = 0; i < 3; ++i) boxes.push_back(Box(w, At(3.0f + 3.0f * i, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 0.0f));
  struct Visitor final : QueryHitVisitor {
    std::vector<f32> fractions;
    std::vector<void*> objects;
    void Visit(const QueryHit& h) override {
      fractions.push_back(h.fraction);
      objects.push_back(h.object);
    }
  } v;
  PhysicsWorld::RayTestAll(w, Vec3(0, 0, 0), Vec3(12, 0, 0), ~0u, ~0u, nullptr, v);
  ASSERT_EQ(v.objects.size(), 3u);
  // Both lists are sorted by address, which compares them as sets without relying on the traversal
  // order.
  std::vector<void*> sorted = v.objects;
  std::sort(sorted.begin(), sorted.end());
  std::vector<void*> expected(boxes.begin(), boxes.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted, expected);
  for (size_t i = 0; i < 3; ++i) {
    // Finds which box this hit belongs to, so the fraction can be computed from its place in the
    // row. For k = 1 it is 5.5 / 12, about 0.458.
    const size_t k = static_cast<size_t>(std::find(boxes.begin(), boxes.end(), v.objects[i]) - boxes.begin());
    EXPECT_NEAR(v.fractions[i], (2.5f + 3.0f * k) / 12.0f, 1e-5f);
  }
}

// Two children sit side by side along z, each with its own material, so a ray at z 2 or z -2 can
// meet just one of them. The hit must name the child shape, not the compound, while the returned
// object is the whole body.
TEST_F(PhysicsQueriesTest, CompoundHitsNameTheChildAndItsMaterial) {
  PhysicsWorld* w = MakeWorld();
  Material* ma = Physics::AllocMaterial();
  Material* mb = Physics::AllocMaterial();
  btCompoundShape* compound = new btCompoundShape();
  btBoxShape* a = new btBoxShape(btVector3(0.5f, 0.5f, 0.5f));
  btSphereShape* b = new btSphereShape(0.5f);
  Physics::SetShapeMaterial(a, ma);
  Physics::SetShapeMaterial(b, mb);
  compound->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 0, -2)), a);
  // A quarter turn leaves the sphere's surface unchanged but does turn its local axes. The world
  // normal must still be -x, which fails if the child's rotation is left out or applied twice.
  btTransform rotated(btQuaternion(btVector3(0, 1, 0), SIMD_HALF_PI), btVector3(0, 0, 2));
  compound->addChildShape(rotated, b);
  RigidObject* o = Keep(Physics::CreateRigidObject(w, At(5, 0, 0), Vec3::One(), Pose{}, compound, 0, 1, 0.0f, 0, 0));
  QueryHit hit;
  ASSERT_EQ(PhysicsWorld::RayTestClosest(&hit, w, Vec3(0, 0, 2), Vec3(10, 0, 2), ~0u, ~0u, nullptr), o);
  EXPECT_EQ(hit.shape, b);
  EXPECT_EQ(hit.material, mb);
  EXPECT_NEAR(hit.position.x, 4.5f, 1e-3f);
  EXPECT_NEAR(hit.normal.x, -1.0f, 1e-3f);
  ASSERT_EQ(PhysicsWorld::RayTestClosest(&hit, w, Vec3(0, 0, -2), Vec3(10, 0, -2), ~0u, ~0u, nullptr), o);
  EXPECT_EQ(hit.shape, a);
  EXPECT_EQ(hit.material, ma);
  o->Destroy();
  Forget(o);
  Physics::EndFrame();
  Physics::FreeMaterial(ma);
  Physics::FreeMaterial(mb);
}

// Bullet limits a box margin to a tenth of the smallest half extent, with 0.04 as the default.
// Half extent 0.1 gives 0.01, while half extent 1 would give 0.1 and so keeps 0.04.
TEST_F(PhysicsQueriesTest, QueryShapesTakeTheLibrarysMarginRule) {
  TempMemoryScope scope;
  struct Case {
    Vec3 half;
    f32 margin;
  } cases[] = {{Vec3(0.1f, 1, 1), 0.01f}, {Vec3(1, 1, 1), 0.04f}};
  for (const Case& c : cases) {
    QueryShape s;
    s.kind = kQueryBox;
    s.params.halfExtents = c.half;
    btCollisionShape* shape = QueryShape::CreateShape(scope, s);
    ASSERT_NE(shape, nullptr);
    EXPECT_NEAR(shape->getMargin(), c.margin, 1e-6f);
  }
  QueryShape unknown;
  // A kind outside the known set must yield null, so callers of CreateShape have to check the
  // result.
  unknown.kind = 9;
  EXPECT_EQ(QueryShape::CreateShape(scope, unknown), nullptr);
  QueryShape cylinder;
  cylinder.kind = kQueryCylinder;
  cylinder.params.size.radius = 1.0f;
  // The height is the full length along y, so Bullet's half extent comes out as 4 / 2 = 2.
  cylinder.params.size.height = 4.0f;
  const btCylinderShape* cyl = static_cast<const btCylinderShape*>(QueryShape::CreateShape(scope, cylinder));
  EXPECT_NEAR(cyl->getHalfExtentsWithMargin().y(), 2.0f, 1e-5f);
  // A hull reads its points in place.
  alignas(16) Vec3 points[4] = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
  // The record only points at the array, and the shape reads that array directly. Both have to
  // stay alive and unmoved for as long as the shape is used.
  QueryHullRecord record{Vec3(0, 0, 0), Vec3(1, 1, 1), 4, points};
  QueryShape hull;
  hull.kind = kQueryHull;
  hull.params.hull = &record;
  const btConvexPointCloudShape* h = static_cast<const btConvexPointCloudShape*>(QueryShape::CreateShape(scope, hull));
  // Equal addresses prove that no copy was made. It also means Vec3 must have the layout and
  // alignment of btVector3.
  EXPECT_EQ(reinterpret_cast<const void*>(h->getUnscaledPoints()), static_cast<const void*>(points));
}

TEST_F(PhysicsQueriesTest, ObjectShapeSweepsOnlyConvexShapesOrAOneChildCompound) {
  PhysicsWorld* w = MakeWorld();
  RigidObject* wall = Box(w, At(10, 0, 0), Vec3(0.5f, 5, 5), 0.0f, 0, 1);
  (void)wall;
  // Children are placed at x 1, 2 and so on from the object's origin, so a sweep that ignored the
  // child offset would report a different fraction.
  auto makeCompound = [&](int children) {
    btCompoundShape* c = new btCompoundShape();
    for (int i = 0; i < children; ++i)
      c->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(1.0f + i, 0, 0)), new btSphereShape(0.5f));
    // Created without a world, so the swept objects are not in w and cannot be hit by their own
    // sweep.
    return Keep(Physics::CreateRigidObject(nullptr, At(0, 0, 0), Vec3::One(), Pose{}, c, 0, 1, 1.0f, 0, 0));
  };
  RigidObject* one = makeCompound(1);
  RigidObject* two = makeCompound(2);
  QueryShape s;
  QueryShape::FromRigidObject(s, two, Vec3(0, 0, 0), Quat::Identity());
  // The wall lies in the path, so the miss shows that the two-child compound was refused as a
  // sweep shape.
  EXPECT_FALSE(PhysicsWorld::SweepAny(w, s, Vec3(20, 0, 0), ~0u, ~0u, nullptr));
  QueryShape::FromRigidObject(s, one, Vec3(0, 0, 0), Quat::Identity());
  QueryHit hit;
  ASSERT_NE(PhysicsWorld::SweepClosest(&hit, w, s, Vec3(20, 0, 0), ~0u, ~0u, nullptr), nullptr);
  // The child sits 1 ahead of the object: it reaches the wall face at x 9.5 after 8 units of 20.
  EXPECT_NEAR(hit.fraction, 8.0f / 20.0f, 0.01f);
  EXPECT_NEAR(hit.normal.x, -1.0f, 1e-3f);
  Collect all;
  PhysicsWorld::SweepAll(w, s, Vec3(20, 0, 0), ~0u, ~0u, nullptr, all);
  EXPECT_EQ(all.hits.size(), 1u);
}

// Rays against a shape of the program's terrain go to the terrain code.
std::atomic<int> s_terrainRays{0};
void FakeTerrainRay(const btCollisionShape*, const btTransform& from, const btTransform& to,
                    const btCollisionObject* object, const btTransform&,
                    btCollisionWorld::RayResultCallback& callback) {
  s_terrainRays.fetch_add(1);
  // Part 5 and triangle 9 are arbitrary, but they must match the pair that FakeTerrainMaterial
  // accepts. That ties the material lookup to the cell the ray reported.
  btCollisionWorld::LocalShapeInfo info{5, 9};
  btCollisionWorld::LocalRayResult r(object, &info, btVector3(0, 1, 0), 0.25f);
  (void)from;
  (void)to;
  // The true argument tells Bullet that the normal is already in world space, so the callback does
  // not rotate it.
  callback.addSingleResult(r, true);
}
Material s_cellMaterial;
const Material* FakeTerrainMaterial(const btCollisionShape*, i32 part, i32 triangle) {
  return part == 5 && triangle == 9 ? &s_cellMaterial : nullptr;
}

// The real height field is flat at y 0, where this ray would hit at fraction 0.5. The fake reports
// 0.25, so a hit at y 4 - 0.25 * 8 = 2 can only come from the hook.
TEST_F(PhysicsQueriesTest, TerrainShapesAnswerRaysThemselvesWithTheirCellMaterial) {
  Physics::SetTerrainHooks(&FakeTerrainRay, &FakeTerrainMaterial);
  PhysicsWorld* w = MakeWorld();
  // Bullet keeps a pointer to the height data instead of copying it. Static storage keeps it valid
  // until the shape is gone, even after the test body returns.
  static f32 heights[4] = {0, 0, 0, 0};
  btHeightfieldTerrainShape* terrain =
      new btHeightfieldTerrainShape(2, 2, heights, 1.0f, -1.0f, 1.0f, 1, PHY_FLOAT, false);
  // This marker is what sets the shape apart as the program's own terrain and sends its rays to
  // the hook.
  terrain->setUserIndex(kTerrainShapeMarker);
  RigidObject* t = Keep(Physics::CreateRigidObject(w, At(0, 0, 0), Vec3::One(), Pose{}, terrain, 0, 1, 0.0f, 0, 0));
  QueryHit hit;
  s_terrainRays = 0;
  ASSERT_EQ(PhysicsWorld::RayTestClosest(&hit, w, Vec3(0, 4, 0), Vec3(0, -4, 0), ~0u, ~0u, nullptr), t);
  EXPECT_EQ(s_terrainRays.load(), 1);
  EXPECT_EQ(hit.material, &s_cellMaterial);
  EXPECT_EQ(hit.shape, terrain);
  EXPECT_NEAR(hit.position.y, 2.0f, 1e-5f);
  // The world's own ray test takes the same road.
  btCollisionWorld::ClosestRayResultCallback closest(btVector3(0, 4, 0), btVector3(0, -4, 0));
  w->Dynamics()->rayTest(btVector3(0, 4, 0), btVector3(0, -4, 0), closest);
  EXPECT_EQ(s_terrainRays.load(), 2);
  EXPECT_TRUE(closest.hasHit());
  // The hooks are not tied to this world, so they are cleared to keep later tests from calling the
  // fakes.
  Physics::SetTerrainHooks(nullptr, nullptr);
}

// Many threads query one world at once; each gets what one thread alone gets. Run under
// ThreadSanitizer by the tsan preset.
TEST_F(PhysicsQueriesTest, ConcurrentQueriesOnOneWorldAgreeWithASingleThread) {
  PhysicsWorld* w = MakeWorld();
  Ground(w);
  for (int i = 0; i < 64; ++i)
    Box(w, At(static_cast<f32>(i % 8) * 3.0f - 12.0f, 1.0f + (i % 3), static_cast<f32>(i / 8) * 3.0f - 12.0f),
        Vec3(0.6f, 0.6f, 0.6f), 0.0f);
  // Only the closest hit is returned for comparison. The other two queries run so that all three
  // kinds overlap between threads.
  auto query = [&](int ray, QueryHit& out) -> RigidObject* {
    const f32 x = static_cast<f32>(ray % 31) - 15.0f, z = static_cast<f32>(ray / 31 % 31) - 15.0f;
    Collect all;
    PhysicsWorld::RayTestAll(w, Vec3(x, 10, z), Vec3(x + 1, -5, z), ~0u, ~0u, nullptr, all);
    QueryShape sphere;
    sphere.kind = kQuerySphere;
    sphere.position = Vec3(x, 10, z);
    sphere.params.size.radius = 0.3f;
    PhysicsWorld::SweepAny(w, sphere, Vec3(0, -15, 0), ~0u, ~0u, nullptr);
    return PhysicsWorld::RayTestClosest(&out, w, Vec3(x, 10, z), Vec3(x + 1, -5, z), ~0u, ~0u, nullptr);
  };
  // 31 x 31 start points: x and z each run from -15 to 15, so every point of the grid is used
  // once.
  constexpr int kRays = 961;
  std::vector<RigidObject*> expected(kRays);
  std::vector<f32> expectedFraction(kRays);
  // The expected values are complete before any thread starts and are only read afterwards, so
  // they need no lock.
  for (int r = 0; r < kRays; ++r) {
    QueryHit h;
    expected[r] = query(r, h);
    expectedFraction[r] = h.fraction;
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Thread t takes rays t, t + 8, t + 16 and so on, which gives each ray to exactly one
      // thread.
      for (int r = t; r < kRays; r += 8) {
        QueryHit h;
        RigidObject* o = query(r, h);
        // Fractions are compared exactly, because the same query on an unchanged world must give
        // the same bits. On a miss only the null object counts.
        if (o != expected[r] || (o && h.fraction != expectedFraction[r])) wrong.fetch_add(1);
      }
      // The queries draw on per-thread temporary memory, so each thread releases its own share
      // before it ends.
      TempMemoryScope::ReleaseThreadMemory();
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

namespace {

// Group 1 is see-through and group 2 blocks. The two rays differ only in length: one stops at x 8,
// before the wall face at 8.75, and the other runs through it.
TEST_F(PhysicsQueriesTest, VisibilityRaysPassSeeThroughObjectsAndStopAtABlocker) {
  PhysicsWorld* w = MakeWorld();
  std::vector<RigidObject*> glass;
  for (int i = 0; i < 3; ++i) glass.push_back(Box(w, At(2.0f + 2.0f * i, 0, 0), Vec3(0.25f, 1, 1), 0.0f, 1, 1));
  RigidObject* wall = Box(w, At(9, 0, 0), Vec3(0.25f, 1, 1), 0.0f, 2, 1);
  Box(w, At(5, 0, 5), Vec3(0.25f, 1, 1), 0.0f, 3, 1);  // another group: never a candidate
  // The callback keeps a pointer to the result, so the result has to outlive the ray test.
  auto makeCallback = [](VisibilityRayResult* result) {
    VisibilityRayCallback cb;
    cb.result = result;
    cb.blockingMask = 1u << 2;
    cb.seeThroughMask = 1u << 1;
    cb.layerMask = 1;
    return cb;
  };

  // Through the three see-through objects, short of the wall: a list of two keeps two of them, and the
  // record holds a see-through hit without an object.
  RigidObject* listed[2] = {};
  VisibilityRayResult open;
  open.seeThrough = listed;
  open.capacity = 2;
  VisibilityRayCallback through = makeCallback(&open);
  w->Dynamics()->rayTest(btVector3(0, 0, 0), btVector3(8, 0, 0), through);
  EXPECT_FALSE(through.blocked);
  EXPECT_EQ(open.hit.object, nullptr);
  EXPECT_LT(open.hit.fraction, 1.0f);
  EXPECT_NEAR(std::fabs(open.hit.normal.x), 1.0f, 1e-4f);
  // Three objects were crossed but the list holds two, so the count stops at the capacity. Which
  // two are kept is left open.
  ASSERT_EQ(open.count, 2u);
  EXPECT_NE(listed[0], listed[1]);
  for (RigidObject* o : listed) EXPECT_NE(std::find(glass.begin(), glass.end(), o), glass.end());

  // Up to the wall: the blocker ends the ray and fills the record.
  VisibilityRayResult result;
  VisibilityRayCallback cb = makeCallback(&result);
  w->Dynamics()->rayTest(btVector3(0, 0, 0), btVector3(12, 0, 0), cb);
  EXPECT_TRUE(cb.blocked);
  EXPECT_EQ(result.hit.object, wall);
  // The wall is 0.25 thick on each side of x 9, so the ray meets it at 8.75 of its 12 units.
  EXPECT_NEAR(result.hit.fraction, 8.75f / 12.0f, 1e-4f);
  EXPECT_NEAR(result.hit.normal.x, -1.0f, 1e-4f);
}

}  // namespace
}  // namespace Engine_Physics_PhysicsQueries_test
