/*
 * Builds vehicle bodies piece by piece from hulls, point masses and wheels, then checks the mass,
 * inertia, centre of mass and wheel loads that result. Adding a hull leaves the body's mass as it
 * was; RecomputeMassProperties sums the parts, moves the centre of mass and refreshes the static
 * wheel loads, so it has to follow the additions. Expected positions are in world space, with the
 * car's origin at height 20, and a wheel's world mount is read after UpdateFrame. ComputeReactions
 * is also checked on its own, with plain support points and no vehicle.
 */
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../Physics/PhysicsTestLog.h"
#include "Core/Memory/TempMemory.h"
#include "VehicleTestSupport.h"

namespace Engine_VehiclePhysics_BodyComposition_test {
using namespace vehicle_test;

namespace {

class BodyCompositionTest : public VehicleFixture {
 protected:
  // Makes a 100 kg vehicle without wheels or added hulls and remembers it for TearDown. The first
  // successful recompute replaces those 100 kg with the sum of the added parts.
  VehiclePhysics* Bare(f32 y = 20.0f) {
    VehicleCreateParams params;
    params.pose = At(0, y, 0);
    params.mass = 100.0f;
    params.collisionGroup = 0;
    IVehiclePhysics* v = CreateVehiclePhysics(m_world, params);
    m_bare.push_back(v);
    return static_cast<VehiclePhysics*>(v);
  }
  void TearDown() override {
    for (IVehiclePhysics* v : m_bare) {
      // The body pointer is taken out first, so nothing is read through v once RemoveFromWorld has
      // run. The vehicles leave the world before the base fixture's own teardown.
      RigidObject* body = v->body;
      v->RemoveFromWorld();
      body->Destroy();
    }
    VehicleFixture::TearDown();
  }
  // The eight corners of a cube: bits 0, 1 and 2 of i pick the sign along x, y and z, so i = 5
  // gives (+half, -half, +half).
  static std::vector<btVector3> Cube(const btVector3& centre, f32 half) {
    std::vector<btVector3> c;
    for (int i = 0; i < 8; ++i)
      c.push_back(centre + btVector3((i & 1) ? half : -half, (i & 2) ? half : -half, (i & 4) ? half : -half));
    return c;
  }
  std::vector<IVehiclePhysics*> m_bare;
};

TEST_F(BodyCompositionTest, TwoPointMassesGiveTheInertiaOfTheirLever) {
  VehiclePhysics* v = Bare();
  // Two 1 kg masses 1 m either side of the build frame's centre (car (0, 1, 1)) along x.
  v->AddPointMass(btVector3(-1.0f, 1.0f, 1.0f), 1.0f, 7);
  v->AddPointMass(btVector3(1.0f, 1.0f, 1.0f), 1.0f, 8);
  ASSERT_TRUE(v->RecomputeMassProperties(1.0f));
  const btRigidBody* body = v->body->body;
  // Only the two point masses count, 1 + 1 = 2 kg; the creation mass is not added to them.
  EXPECT_FLOAT_EQ(1.0f / body->getInvMass(), 2.0f);
  const btVector3 inv = body->getInvInertiaDiagLocal();
  // Moments (0, 2, 2) in some order of the principal axes: two of 1/2 and one without inertia.
  f32 halves = 0, zeros = 0;
  for (int k = 0; k < 3; ++k) {
    halves += std::fabs(inv[k] - 0.5f) < 1e-4f;
    // Bullet stores an inverse of exactly 0 for an axis with a zero moment, so no tolerance is
    // needed.
    zeros += inv[k] == 0.0f;
  }
  EXPECT_EQ(halves, 2);
  EXPECT_EQ(zeros, 1);
  // Car height 1 on top of the origin's 20.
  EXPECT_NEAR(body->getCenterOfMassPosition().y(), 21.0f, 1e-5f);
  EXPECT_EQ(v->RemovePointMassesById(7), 1u);
}

TEST_F(BodyCompositionTest, TheCentreOfMassMovesWithTheHullsAndTheWheelsStayPut) {
  VehiclePhysics* v = Bare();
  const std::vector<btVector3> a = Cube(btVector3(0, 1, 1), 0.5f);
  const std::vector<btVector3> b = Cube(btVector3(2, 1, 1), 0.5f);
  ASSERT_TRUE(v->AddCollisionHull(a.data(), 8, 100.0f, 1, -2, nullptr));
  // The wheel is added between the two hulls, before the recompute shifts the centre of mass, so
  // its mount has to be carried over to the new body frame.
  VehicleWheel* w = v->AddWheel(Wheel(1.0f, 3.0f, false));
  ASSERT_TRUE(v->AddCollisionHull(b.data(), 8, 300.0f, 2, -2, nullptr));
  ASSERT_TRUE(v->RecomputeMassProperties(1.0f));
  const btRigidBody* body = v->body->body;
  EXPECT_FLOAT_EQ(1.0f / body->getInvMass(), 400.0f);
  // (0 x 100 + 2 x 300) / 400 = 1.5 along x.
  EXPECT_NEAR(body->getCenterOfMassPosition().x(), 1.5f, 1e-4f);
  w->UpdateFrame();
  EXPECT_NEAR(w->m_worldMount.x(), 1.0f, 1e-4f);
  // The mount sits 0.8 above the car's origin: 20 + 0.8.
  EXPECT_NEAR(w->m_worldMount.y(), 20.8f, 1e-4f);
  EXPECT_NEAR(w->m_worldMount.z(), 3.0f, 1e-4f);
  // The car's own axes are re-expressed with the principal frame.
  EXPECT_NEAR(v->GetWorldUpAxis().y(), 1.0f, 1e-5f);
  EXPECT_NEAR(v->GetWorldForwardAxis().z(), -1.0f, 1e-5f);
}

TEST_F(BodyCompositionTest, RemovingAPartTakesAllItsHullsWhereverTheyStand) {
  VehiclePhysics* v = Bare();
  const f32 xs[5] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
  // Part 5 stands first, in the middle and last. A removal that fills the gap with the last entry
  // puts another part 5 hull at index 0, which has to be tested again before moving on.
  const i32 parts[5] = {5, 6, 5, 6, 5};
  for (int i = 0; i < 5; ++i) {
    const std::vector<btVector3> c = Cube(btVector3(xs[i], 1, 1), 0.25f);
    ASSERT_TRUE(v->AddCollisionHull(c.data(), 8, 10.0f, parts[i], -2, nullptr));
  }
  v->RemoveCollisionPartsById(5);
  ASSERT_EQ(v->partMasses.Size(), 2u);
  const auto* compound = static_cast<const btCompoundShape*>(v->body->body->getCollisionShape());
  ASSERT_EQ(compound->getNumChildShapes(), 2);
  for (u32 i = 0; i < 2; ++i) {
    EXPECT_EQ(v->partMasses[i].partId, 6);
    // Entry i of partMasses has to describe child i of the compound. Bullet moves the last child
    // into a removed one's place, so both lists must be reordered alike.
    EXPECT_EQ(v->partMasses[i].childShape, compound->getChildShape(static_cast<int>(i)));
  }
}

TEST_F(BodyCompositionTest, AMassOrScaleOfZeroIsRefused) {
  VehiclePhysics* v = Bare();
  test::PhysicsLog log;
  const std::vector<btVector3> c = Cube(btVector3(0, 1, 1), 0.5f);
  EXPECT_FALSE(v->AddCollisionHull(c.data(), 8, NAN, 1, -2, nullptr));
  // A single hull of 0 kg is accepted, unlike one of NaN; what gets refused is a total of zero at
  // the recompute.
  ASSERT_TRUE(v->AddCollisionHull(c.data(), 8, 0.0f, 1, -2, nullptr));
  EXPECT_FALSE(v->RecomputeMassProperties(1.0f)) << "a total of 0 kg";
  ASSERT_TRUE(v->AddCollisionHull(c.data(), 8, 50.0f, 2, -2, nullptr));
  EXPECT_FALSE(v->RecomputeMassProperties(0.0f));
  EXPECT_FLOAT_EQ(1.0f / v->body->body->getInvMass(), 100.0f) << "the body keeps its mass";
  // One error each for the NaN hull, the zero total and the zero scale.
  EXPECT_EQ(log.Errors("refused"), 3);
  EXPECT_TRUE(v->RecomputeMassProperties(2.0f));
  // The argument scales the summed mass: (0 + 50) x 2 = 100 kg.
  EXPECT_FLOAT_EQ(1.0f / v->body->body->getInvMass(), 100.0f);
}

TEST_F(BodyCompositionTest, HullsOfFortyTwoPointsOrMoreAreReducedOnlyWhenThatIsShorter) {
  // A cube's corners and points inside it. The library's builder samples the hull's support in 42
  // directions (with the margin), so its result has at most 42 points: shorter only for bigger lists.
  auto cloud = [](u32 n) {
    // The extra points lie within 0.5 of the centre on each axis, inside the cube's half size of
    // 1, so the hull's true shape is the same for every n.
    std::vector<btVector3> p = Cube(btVector3(0, 1, 1), 1.0f);
    for (u32 i = 8; i < n; ++i)
      p.push_back(btVector3(0, 1, 1) + 0.5f * btVector3(std::sin(1.3f * static_cast<f32>(i)),
                                                        std::cos(0.7f * static_cast<f32>(i)),
                                                        std::sin(2.1f * static_cast<f32>(i))));
    return p;
  };
  struct Case {
    u32 points;
    int kept;
  } cases[] = {{41, 41}, {42, 42}, {200, 42}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    // A new vehicle per case makes partMasses[0] the hull under test.
    VehiclePhysics* v = Bare();
    const std::vector<btVector3> p = cloud(c.points);
    ASSERT_TRUE(v->AddCollisionHull(p.data(), c.points, 10.0f, 1, -2, nullptr));
    const auto* hull = static_cast<const btConvexHullShape*>(v->partMasses[0].childShape);
    EXPECT_EQ(hull->getNumPoints(), c.kept);
  }
}

TEST_F(BodyCompositionTest, RescalingMovesTheBodyAndTheWheelsAndTheSameScaleNothing) {
  VehiclePhysics* v = Bare();
  const std::vector<btVector3> c = Cube(btVector3(0, 1, 1), 0.5f);
  ASSERT_TRUE(v->AddCollisionHull(c.data(), 8, 500.0f, 1, -2, nullptr));
  ASSERT_TRUE(v->RecomputeMassProperties(1.0f));
  VehicleWheel* w = v->AddWheel(Wheel(1.0f, 0.0f, true));
  const btVector3 centre = v->body->body->getCenterOfMassPosition();
  ASSERT_TRUE(v->SetScale(btVector3(1, 1, 1), 1.0f));
  // Setting the scale the body already has must not shift it, so repeated calls cannot make it
  // drift.
  EXPECT_LT((v->body->body->getCenterOfMassPosition() - centre).length(), 1e-5f);
  EXPECT_FLOAT_EQ(w->GetRadius(), 0.4f);
  test::PhysicsLog log;
  // One zero component is enough for a refusal, which is logged.
  EXPECT_FALSE(v->SetScale(btVector3(1, 0, 1), 1.0f));
  EXPECT_EQ(log.Errors("VehiclePhysics::SetScale"), 1);
  ASSERT_TRUE(v->SetScale(btVector3(2, 2, 2), 1.0f));
  // The centre of mass sat 1 m up and 1 m along z of the car's origin: now 2 m.
  EXPECT_NEAR(v->body->body->getCenterOfMassPosition().y(), 22.0f, 1e-4f);
  EXPECT_NEAR(v->body->body->getCenterOfMassPosition().z(), 2.0f, 1e-4f);
  EXPECT_FLOAT_EQ(w->GetRadius(), 0.8f);
  EXPECT_FLOAT_EQ(w->GetMaxLength(), 1.0f);
  w->UpdateFrame();
  EXPECT_NEAR(w->m_worldMount.x(), 2.0f, 1e-4f);
  // The mount height doubles from 0.8 to 1.6 above the origin, which itself stays at 20.
  EXPECT_NEAR(w->m_worldMount.y(), 21.6f, 1e-4f);
  EXPECT_NEAR(w->m_worldMount.z(), 0.0f, 1e-4f);
  // With 1 as the last argument the mass stays at 500 kg although every length has doubled.
  EXPECT_FLOAT_EQ(1.0f / v->body->body->getInvMass(), 500.0f);
  EXPECT_EQ(v->scale, btVector3(2, 2, 2));
}

// The load is 1000 kg x 20 = 20000, shared so that the forces and their moments about both
// horizontal axes balance. Four supports leave one unknown too many, hence the least-norm choice.
// With the centre at x = 0.5, the pair at x = 1 carries 20000 x 1.5 / 2 = 15000, 7500 each, and
// the other pair 2500 each. A centre at x = 2 lies outside the supports, and the far pair's -5000
// each is returned unclamped.
TEST(ComputeReactionsTest, TheLeastNormSupportReactions) {
  struct Case {
    std::vector<btVector3> points;  // (x, z, height)
    f32 centreX;
    std::vector<f32> reactions;  // empty: singular
  } cases[] = {
      {{{1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}}, 0.0f, {5000, 5000, 5000, 5000}},
      {{{1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}}, 0.5f, {7500, 2500, 7500, 2500}},
      {{{1, 0, 0}, {-1, 1, 0}, {-1, -1, 0}}, 0.0f, {10000, 5000, 5000}},
      {{{1, 0, 0}, {-1, 0, 0}}, 0.0f, {}},
      {{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0.0f, {}},  // in a line
      {{{1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}}, 2.0f, {15000, -5000, 15000, -5000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points.size());
    // Opened before points, whose storage comes from it, and therefore closed after points is
    // destroyed.
    TempMemoryScope scope;
    Vector<btVector3> points(TempMemoryScope::Allocator());
    for (const btVector3& p : c.points) points.PushBack(p);
    Vector<f32> reactions;
    ComputeReactions(points, btVector3(c.centreX, 0, 0), 1000.0f, 20.0f, reactions);
    // A singular layout gives an empty result, so the size check covers those cases and the loop
    // below has nothing to compare.
    ASSERT_EQ(reactions.Size(), c.reactions.size());
    for (u32 i = 0; i < reactions.Size(); ++i) EXPECT_NEAR(reactions[i], c.reactions[i], 0.05f) << i;
  }
}

TEST_F(BodyCompositionTest, StaticLoadsFollowTheMassOfWheelsThatUseThem) {
  VehiclePhysics* v = Bare();
  const std::vector<btVector3> c = Cube(btVector3(0, 1, 1), 0.5f);
  ASSERT_TRUE(v->AddCollisionHull(c.data(), 8, 1000.0f, 1, -2, nullptr));
  // The wheels stand evenly around the hull's centre at x = 0, z = 1, so each carries 1000 x 20 /
  // 4 = 5000.
  const f32 xs[4] = {-1, 1, -1, 1};
  const f32 zs[4] = {0, 0, 2, 2};
  for (int i = 0; i < 4; ++i) {
    WheelDesc d = Wheel(xs[i], zs[i], i < 2);
    d.suspension.softSuspension = 1;
    d.suspension.useStaticLoad = 1;
    v->AddWheel(d);
  }
  EXPECT_TRUE(v->staticLoadsEnabled);
  ASSERT_TRUE(v->RecomputeMassProperties(1.0f));
  for (u32 i = 0; i < 4; ++i) EXPECT_NEAR(v->Wheel(i)->m_staticLoad, 5000.0f, 1.0f) << i;
  // Two wheels left: singular, each takes mass x g x its load share.
  v->RemoveWheel(v->Wheel(3));
  // The higher index was removed first, so index 2 still names the wheel it did before.
  v->RemoveWheel(v->Wheel(2));
  test::PhysicsLog log;
  // A singular wheel layout does not fail the recompute; just the way the loads are shared
  // changes.
  ASSERT_TRUE(v->RecomputeMassProperties(1.0f));
  for (u32 i = 0; i < 2; ++i)
    EXPECT_NEAR(v->Wheel(i)->m_staticLoad, 1000.0f * 20.0f * v->Wheel(i)->m_loadShare, 1.0f) << i;
}

}  // namespace
}  // namespace Engine_VehiclePhysics_BodyComposition_test
