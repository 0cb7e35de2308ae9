#include "Engine/Physics/PhysicsDominanceSolver.h"

#include <gtest/gtest.h>

#include "PhysicsTestSupport.h"

namespace Engine_Physics_PhysicsDominanceSolver_test {
using namespace physics_test;

namespace {

class DominanceTest : public PhysicsFixture {
 protected:
  // A car (group 0) driving at 5 m/s into a body of `group` at rest, without gravity; the two velocities
  // along x after a second.
  void Collide(u32 group, f32& car, f32& other) {
    PhysicsWorld* w = MakeWorld(nullptr, PhysicsWorldDesc{1.0f / 30.0f, 0.0f, 0.8f});
    RigidObject* a = Box(w, At(0, 0, 0), Vec3(1, 1, 1), 10.0f);
    RigidObject* b = Box(w, At(3, 0, 0), Vec3(0.5f, 0.5f, 0.5f), 10.0f);
    Physics::SetDominanceGroup(b, group);
    a->body->setLinearVelocity(btVector3(5, 0, 0));
    for (int i = 0; i < 30; ++i) w->Step(1.0f / 30.0f);
    car = a->body->getLinearVelocity().x();
    other = b->body->getLinearVelocity().x();
  }
};

TEST_F(DominanceTest, ARagdollBodyIsPushedByACarAndDoesNotPushIt) {
  Physics::Dominance().ApplyGameRules();
  f32 car, ragdoll;
  Collide(1, car, ragdoll);
  EXPECT_NEAR(car, 5.0f, 1e-3f);  // not slowed by the ragdoll body
  EXPECT_GE(ragdoll, 4.99f);      // pushed along
  f32 car0, box0;
  Collide(0, car0, box0);  // two bodies of group 0 share the impact
  EXPECT_LT(car0, 4.0f);
  EXPECT_GT(box0, 1.0f);
}

TEST_F(DominanceTest, AgainstAStaticObjectBothSharesStayWhateverTheTable) {
  Physics::Dominance().words[0] = 0;  // group 0 pushed by nobody
  PhysicsWorld* w = MakeWorld();
  Ground(w);
  RigidObject* box = Box(w, At(0, 3, 0), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
  for (int i = 0; i < 60; ++i) w->Step(1.0f / 30.0f);
  EXPECT_NEAR(box->motionState.world.getOrigin().y(), 0.5f, 0.05f);  // rests on the ground
  EXPECT_EQ(Physics::DominanceGroup(box->body), 0u);
}

}  // namespace
}  // namespace Engine_Physics_PhysicsDominanceSolver_test
