/*
 * Checks the switches that PhysicsObjectInterface offers on a RigidObject by setting each one and
 * reading the effect back from the Bullet body or the object's flags. Moving and fixed bodies are
 * tried side by side, because some switches leave a body without mass as it was. The last test
 * steps whole worlds to show that the pair filter flag decides whether the step listener is asked
 * about a pair, and that its answer decides whether the two collide.
 */
#include "Engine/Physics/PhysicsObjectInterface.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include "PhysicsTestLog.h"
#include "PhysicsTestSupport.h"

namespace Engine_Physics_PhysicsObjectInterface_test {
using namespace physics_test;

namespace {

class PhysicsObjectInterfaceTest : public PhysicsFixture {
 protected:
  void SetUp() override {
    PhysicsFixture::SetUp();
    // Gravity of 10 makes the expected values round: a scale of 1 means -10 along y.
    m_world = MakeWorld(nullptr, PhysicsWorldDesc{1.0f / 30.0f, 10.0f, 0.8f});
  }
  PhysicsWorld* m_world = nullptr;
};

// The scale multiplies the world's gravity: 2 * -10 = -20. With mass 3 the force is -20 / (1/3) =
// -60.
TEST_F(PhysicsObjectInterfaceTest, GravityScaleSetsAccelerationAndForce) {
  RigidObject* o = Box(m_world, At(0, 5, 0), Vec3(0.5f, 0.5f, 0.5f), 3.0f);
  PhysicsObjectInterface::SetGravityScale(o, 2.0f);
  EXPECT_NEAR(o->body->getGravity().y(), -20.0f, 1e-4f);
  // The force the body takes each step: acceleration / inverse mass.
  o->body->applyGravity();
  EXPECT_NEAR(o->body->getTotalForce().y(), -60.0f, 1e-3f);
  test::PhysicsLog log;
  // A scale that is not a number is refused with one error, and the earlier -20 stays in force.
  PhysicsObjectInterface::SetGravityScale(o, NAN);
  EXPECT_EQ(log.Errors("SetGravityScale"), 1);
  EXPECT_NEAR(o->body->getGravity().y(), -20.0f, 1e-4f);
  // Mass 0 makes a fixed body, whose gravity the call leaves alone.
  RigidObject* fixed = Box(m_world, At(0, 0, 0), Vec3(1, 1, 1), 0.0f);
  const btVector3 before = fixed->body->getGravity();
  PhysicsObjectInterface::SetGravityScale(fixed, 5.0f);
  EXPECT_EQ(fixed->body->getGravity(), before);
}

TEST_F(PhysicsObjectInterfaceTest, IgnoringCollisionChangesOnlyTheFirstObjectsList) {
  RigidObject* a = Box(m_world, At(0, 0, 0), Vec3(1, 1, 1), 1.0f);
  RigidObject* b = Box(m_world, At(0, 0, 0), Vec3(1, 1, 1), 1.0f);
  // Bullet keeps the ignored objects in a list on each body and checkCollideWith reads only the
  // list of the body it is called on. That is why b still answers that it collides with a.
  PhysicsObjectInterface::SetIgnoreCollision(a, b, true);
  EXPECT_FALSE(a->body->checkCollideWith(b->body));
  EXPECT_TRUE(b->body->checkCollideWith(a->body));
  EXPECT_EQ(a->body->getNumObjectsWithoutCollision(), 1);
  PhysicsObjectInterface::SetIgnoreCollision(a, b, false);
  EXPECT_EQ(a->body->getNumObjectsWithoutCollision(), 0);
  EXPECT_TRUE(a->body->checkCollideWith(b->body));
}

TEST_F(PhysicsObjectInterfaceTest, SwitchesActOnMovingBodiesAsDescribed) {
  RigidObject* o = Box(m_world, At(0, 5, 0), Vec3(0.5f, 0.5f, 0.5f), 2.0f);
  RigidObject* fixed = Box(m_world, At(0, 0, 0), Vec3(1, 1, 1), 0.0f);

  PhysicsObjectInterface::SetLinearFactor(o, Vec3(1, 0, 1));
  EXPECT_EQ(o->body->getLinearFactor(), btVector3(1, 0, 1));
  // Mass 2 has the inverse 0.5, so the factor lets impulses move the body along x and z at 0.5 and
  // not at all along y.
  EXPECT_EQ(o->body->getInvMass() * btVector3(1, 0, 1), btVector3(0.5f, 0, 0.5f));
  PhysicsObjectInterface::SetAngularFactor(o, Vec3(0, 1, 0));
  EXPECT_EQ(o->body->getAngularFactor(), btVector3(0, 1, 0));
  // The fixed body ignores the call and keeps the factor of (1, 1, 1), where the moving one above
  // took its new value.
  PhysicsObjectInterface::SetAngularFactor(fixed, Vec3(0, 0, 0));
  EXPECT_EQ(fixed->body->getAngularFactor(), btVector3(1, 1, 1));

  PhysicsObjectInterface::DisableDeactivation(o);
  EXPECT_EQ(o->body->getActivationState(), DISABLE_DEACTIVATION);
  PhysicsObjectInterface::SetCcdMotionThreshold(o, 0.25f);
  PhysicsObjectInterface::SetCcdSweptSphereRadius(o, 0.2f);
  EXPECT_FLOAT_EQ(o->body->getCcdMotionThreshold(), 0.25f);
  EXPECT_FLOAT_EQ(o->body->getCcdSweptSphereRadius(), 0.2f);

  PhysicsObjectInterface::SetPairFilter(o, true);
  EXPECT_NE(o->flags & kObjectPairFilter, 0u);
  PhysicsObjectInterface::SetPairFilter(o, false);
  EXPECT_EQ(o->flags & kObjectPairFilter, 0u);

  // Setting the flag goes along with an island tag of -1 and a companion id of -2. After clearing,
  // only the flag itself is checked.
  PhysicsObjectInterface::SetCollisionFlag0x800(fixed, true);
  EXPECT_NE(fixed->body->getCollisionFlags() & 0x800, 0);
  EXPECT_EQ(fixed->body->getIslandTag(), -1);
  EXPECT_EQ(fixed->body->getCompanionId(), -2);
  PhysicsObjectInterface::SetCollisionFlag0x800(fixed, false);
  EXPECT_EQ(fixed->body->getCollisionFlags() & 0x800, 0);

  EXPECT_FALSE(PhysicsObjectInterface::HasGhost(o));
  EXPECT_TRUE(PhysicsObjectInterface::UsesShape(o, o->body->getCollisionShape()));
  EXPECT_FALSE(PhysicsObjectInterface::UsesShape(o, fixed->body->getCollisionShape()));

  btCompoundShape* compound = new btCompoundShape();
  btSphereShape* child = new btSphereShape(0.5f);
  compound->addChildShape(btTransform::getIdentity(), child);
  RigidObject* c =
      Keep(Physics::CreateRigidObject(m_world, At(5, 5, 5), Vec3::One(), Pose{}, compound, 0, 1, 1.0f, 0, 0));
  // The child is found inside the compound, so the search goes past the body's top shape.
  EXPECT_TRUE(PhysicsObjectInterface::UsesShape(c, child));
}

// Answers each pair question with a fixed claim and notes what it was asked. Returning true takes
// the pair away from Bullet, which then makes no contact for it.
struct ClaimingListener final : PhysicsStepListener {
  bool claim = false;
  int asked = 0;
  RigidObject* marked = nullptr;
  bool sawMarked = false;
  void OnPreStep(u32, u32) override {}
  void OnPostStep(u32) override {}
  void OnContacts(const SensorContact*, u32, const PairContact*, u32, const PointContact*, u32, u32) override {}
  bool FilterPair(RigidObject* a, RigidObject* b) override {
    ++asked;
    // Pairs may come in either order, so both sides are compared; once true it stays true.
    sawMarked = sawMarked || a == marked || b == marked;
    return claim;
  }
};

TEST_F(PhysicsObjectInterfaceTest, APairFilterMarkHandsPairsToTheListenerWhichMayClaimThem) {
  // Without the mark the listener is not asked, so its claim has no effect. With the mark it is
  // asked, and the box falls only if the pair is claimed.
  struct Case {
    bool mark, claim;
    bool asked, fallsThrough;
  } cases[] = {{false, true, false, false}, {true, false, true, false}, {true, true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mark << " " << c.claim);
    ClaimingListener listener;
    listener.claim = c.claim;
    PhysicsWorld* w = MakeWorld(&listener);
    Ground(w);
    RigidObject* box = Box(w, At(0, 0.6f, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
    listener.marked = box;
    PhysicsObjectInterface::SetPairFilter(box, c.mark);
    for (int i = 0; i < 30; ++i) w->Step(1.0f / 30.0f);
    EXPECT_EQ(listener.asked > 0, c.asked);
    EXPECT_EQ(listener.sawMarked, c.asked);
    // After one second a box held by the ground is still near y = 0.5, so -1 tells it clearly from
    // one that fell through.
    EXPECT_EQ(box->body->getWorldTransform().getOrigin().y() < -1.0f, c.fallsThrough);
    // Each case clears up its own objects while its listener is still alive. Emptying m_objects
    // drops the pointers before EndFrame frees what Destroy only marked.
    for (RigidObject* o : m_objects) o->Destroy();
    m_objects.clear();
    Physics::EndFrame();
  }
}

}  // namespace
}  // namespace Engine_Physics_PhysicsObjectInterface_test
