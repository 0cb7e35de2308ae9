/*
 * Checks contact and ray tests made against one object at a pose given by the caller, and the
 * shape-against-shape helpers beneath that level. RigidObject and CollisionObject offer the same
 * pattern: a closest form that fills a QueryHit and returns whether it found something, and a
 * collecting form that passes its hits to a visitor. A miss must leave the caller's hit untouched,
 * so several tests put a marker value in fraction first. In contact results fraction is a signed
 * distance, negative when overlapping; in ray results it is the share of the ray travelled.
 */
#include "Engine/Physics/ObjectTests.h"

#include <gtest/gtest.h>

#include <vector>

#include "Engine/Physics/HitWorld.h"
#include "PhysicsTestSupport.h"

namespace Engine_Physics_ObjectTests_test {
using namespace physics_test;

namespace {

// Copies each hit, so the results can be examined after the query has returned.
struct Hits final : QueryHitVisitor {
  std::vector<QueryHit> seen;
  void Visit(const QueryHit& h) override { seen.push_back(h); }
};

class ObjectTestsTest : public PhysicsFixture {};

TEST_F(ObjectTestsTest, BodyContactsAreTestedWhereThePosePutsTheBody) {
  PhysicsWorld* w = MakeWorld();
  RigidObject* crate = Box(w, At(0, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 0.0f);
  const Pose there = At(100, 0, 0);
  QueryHit hit;
  // The crate's top is at 0.5 and the sphere's lowest point at 1.4 - 1 = 0.4, so they overlap by
  // 0.1 and fraction is -0.1. The reported position lies on the crate's surface, and the normal
  // points from the crate to the sphere.
  ASSERT_TRUE(RigidObject::ClosestContact(hit, SphereQuery(Vec3(100, 1.4f, 0), 1.0f), crate, there));
  EXPECT_EQ(hit.object, crate);
  EXPECT_NEAR(hit.position.x, 100.0f, 1e-3f);
  EXPECT_NEAR(hit.position.y, 0.5f, 1e-3f);
  EXPECT_NEAR(hit.normal.y, 1.0f, 1e-3f);
  EXPECT_NEAR(hit.fraction, -0.1f, 1e-3f);
  EXPECT_EQ(hit.material, Physics::DefaultMaterial());
  // Where the body really is, the same sphere is far away.
  QueryHit untouched;
  // A marker that no contact here would produce, to show that a miss writes nothing.
  untouched.fraction = 42.0f;
  EXPECT_FALSE(RigidObject::ClosestContact(untouched, SphereQuery(Vec3(100, 1.4f, 0), 1.0f), crate, At(0, 0, 0)));
  EXPECT_EQ(untouched.fraction, 42.0f);
  Hits hits;
  RigidObject::CollectContacts(SphereQuery(Vec3(100, 1.4f, 0), 1.0f), crate, there, hits);
  ASSERT_FALSE(hits.seen.empty());
  for (const QueryHit& h : hits.seen) EXPECT_GT(h.normal.y, 0.9f);
  // A shape kind outside the table tests nothing.
  QueryShape unknown = SphereQuery(Vec3(100, 1.4f, 0), 1.0f);
  unknown.kind = 9;
  EXPECT_FALSE(RigidObject::ClosestContact(hit, unknown, crate, there));
  Hits none;
  RigidObject::CollectContacts(unknown, crate, there, none);
  EXPECT_TRUE(none.seen.empty());
}

TEST_F(ObjectTestsTest, HitBoxRaysAndContactsAtAPose) {
  btBoxShape* shape = new btBoxShape(btVector3(1, 1, 1));
  Physics::SetShapeMaterial(shape, Physics::DefaultMaterial());
  // The box sits 2 units above its owner's frame.
  CollisionObject* box = Physics::CreateHitCollisionObject(nullptr, Vec3(), Quat::Identity(), Vec3(1, 1, 1),
                                                           Vec3(0, 2, 0), Quat::Identity(), shape, 1);
  ASSERT_NE(box, nullptr);
  const Pose pose = At(10, 0, 0);
  QueryHit hit;
  // With the pose at x = 10 and the offset of 2, the box spans y from 1 to 3. The ray runs from 10
  // down to -10 and meets the top after 7 of its 20 units, giving 7 / 20 = 0.35.
  ASSERT_TRUE(CollisionObject::RayTest(hit, Vec3(10, 10, 0), Vec3(10, -10, 0), box, pose));
  EXPECT_EQ(hit.object, box);
  EXPECT_NEAR(hit.position.y, 3.0f, 0.05f);
  EXPECT_NEAR(hit.fraction, 0.35f, 0.005f);
  EXPECT_NEAR(hit.normal.y, 1.0f, 1e-3f);
  QueryHit missed;
  missed.fraction = 7.0f;
  // The pose puts the box between x = 9 and 11, so a ray along x = 0 passes it by.
  EXPECT_FALSE(CollisionObject::RayTest(missed, Vec3(0, 10, 0), Vec3(0, -10, 0), box, pose));
  EXPECT_EQ(missed.fraction, 7.0f);
  Hits hits;
  CollisionObject::RayTestAll(Vec3(10, 10, 0), Vec3(10, -10, 0), box, pose, hits);
  // One hit for the box: the ray's exit through the bottom is not reported.
  EXPECT_EQ(hits.seen.size(), 1u);
  // The sphere reaches back to x = 10.8, which is 0.2 inside the face at x = 11.
  ASSERT_TRUE(CollisionObject::ClosestContact(hit, SphereQuery(Vec3(11.8f, 2, 0), 1.0f), box, pose));
  EXPECT_NEAR(hit.normal.x, 1.0f, 1e-3f);
  EXPECT_NEAR(hit.position.x, 11.0f, 1e-3f);
  Hits contacts;
  CollisionObject::CollectContacts(SphereQuery(Vec3(11.8f, 2, 0), 1.0f), box, pose, contacts);
  EXPECT_FALSE(contacts.seen.empty());
  box->Destroy();
  Physics::FlushHitCollisionQueue();
}

TEST_F(ObjectTestsTest, BoxContactCounts) {
  const OrientedBox unit{Vec3(0, 0, 0), Vec3(0.5f, 0.5f, 0.5f), Quat::Identity()};
  const int same = Physics::CountBoxContacts(unit, unit);
  // Coinciding boxes must touch, but the test fixes only a range of 1 to 4 points, not an exact
  // number.
  EXPECT_GE(same, 1);
  EXPECT_LE(same, 4);
  // The half extents add up to 1, so centres 1.001 apart leave a gap of 0.001, and even that
  // counts as no contact.
  const OrientedBox apart{Vec3(1.001f, 0, 0), Vec3(0.5f, 0.5f, 0.5f), Quat::Identity()};
  EXPECT_EQ(Physics::CountBoxContacts(unit, apart), 0);
  const OrientedBox far{Vec3(10, 0, 0), Vec3(0.5f, 0.5f, 0.5f), Quat::FromAxisAngle(Vec3(0, 1, 0), 0.7f)};
  EXPECT_EQ(Physics::CountBoxContacts(unit, far), 0);
}

TEST_F(ObjectTestsTest, ClosestShapeContactFromBTowardsA) {
  btSphereShape a(1.0f), b(1.0f);
  QueryHit out;
  // The centres are 1.5 apart and the radii add up to 2, so the distance is -0.5. The normal
  // points from b to a, and both the position, x = 1, and the reported shape belong to b.
  ASSERT_TRUE(Physics::ClosestShapeContact(out, btTransform(btQuaternion::getIdentity(), btVector3(1.5f, 0, 0)), &a,
                                           btTransform::getIdentity(), &b));
  EXPECT_NEAR(out.normal.x, 1.0f, 1e-4f);
  EXPECT_NEAR(out.position.x, 1.0f, 1e-4f);
  EXPECT_NEAR(out.fraction, -0.5f, 1e-4f);
  EXPECT_EQ(out.shape, &b);
  QueryHit kept;
  kept.fraction = 3.0f;
  EXPECT_FALSE(Physics::ClosestShapeContact(kept, btTransform(btQuaternion::getIdentity(), btVector3(5, 0, 0)), &a,
                                            btTransform::getIdentity(), &b));
  EXPECT_EQ(kept.fraction, 3.0f);
}

}  // namespace

// The convex distance query: separated, penetrating and concave shapes.
TEST(ConvexDistanceQuery, SignedDistancesOfConvexShapesOnly) {
  btSphereShape sphere(1.0f);
  btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
  btStaticPlaneShape plane(btVector3(0, 1, 0), 0.0f);
  const btTransform origin = btTransform::getIdentity();
  auto at = [](f32 x) { return btTransform(btQuaternion::getIdentity(), btVector3(x, 0, 0)); };
  // Distances are measured between surfaces along x from a sphere of radius 1: a sphere at 3 gives
  // 3 - 1 - 1 = 1, and the box at 1.25 gives 1.25 - 1 - 0.5 = -0.25.
  const struct {
    const btCollisionShape* b;
    f32 x;
    f32 distance;
    const char* why;
  } cases[] = {
      {&sphere, 3.0f, 1.0f, "one apart"},
      {&sphere, 1.5f, -0.5f, "half a unit deep"},
      {&box, 2.0f, 0.5f, "a box half a unit away"},
      {&box, 1.25f, -0.25f, "a box a quarter deep"},
  };
  for (const auto& c : cases) {
    // Starts far from every expected distance, so a call that returned true without writing a
    // result would fail.
    f32 d = 99.0f;
    ASSERT_TRUE(Physics::ConvexDistance(origin, &sphere, at(c.x), c.b, d)) << c.why;
    EXPECT_NEAR(d, c.distance, 0.02f) << c.why;
  }
  f32 d = 99.0f;
  EXPECT_FALSE(Physics::ConvexDistance(origin, &sphere, origin, &plane, d)) << "a plane is not convex";
  // A null shape is refused like the plane, and neither call may change the output.
  EXPECT_FALSE(Physics::ConvexDistance(origin, nullptr, origin, &sphere, d));
  EXPECT_EQ(d, 99.0f);
}
}  // namespace Engine_Physics_ObjectTests_test
