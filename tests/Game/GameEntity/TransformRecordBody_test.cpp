// A replica whose main body is dynamic, given records: asleep it stays asleep where the record puts it;
// awake it takes the record's velocities and wakes.
#include <gtest/gtest.h>

#include "../Entity/PhysicsWorldFixture.h"
#include "Game/GameEntity/EntityTransformRecord.h"

namespace {
class TransformRecordBody : public PhysicsWorldFixture {
 protected:
  void TearDown() override {
    for (EngineEntity* e : owners) e->GetRigidObject()->mainBody = nullptr;  // the fixture destroys them
    PhysicsWorldFixture::TearDown();
  }
  EngineEntity* Moving(const char* name, f32 mass) {
    EngineEntity* e = Entity(name);
    const ShapeDesc d = Box(Vec3(0.5f, 0.5f, 0.5f));
    RigidObject* o = Body(e, Vec3(0, 0, 0), &d, 1, mass);
    e->GetRigidObject()->mainBody = o;
    owners.push_back(e);
    return e;
  }
  static EntityTransformRecord Record(bool sleeping) {
    EntityTransformRecord r;
    r.flags = kTransformModeBody;
    r.transform.position = Vec3(3, 4, 5);
    r.sleeping = sleeping;
    r.linearVelocity = Vec3(1, 0, 0);
    r.angularVelocity = Vec3(0, 2, 0);
    return r;
  }
  static int State(EngineEntity* e) { return e->GetRigidObject()->mainBody->body->getActivationState(); }
  std::vector<EngineEntity*> owners;
  NetworkEntityLookup lookup;
};

TEST_F(TransformRecordBody, SleepingAndAwakeRecords) {
  EngineEntity* sleeper = Moving("sleeper", 2.0f);
  ASSERT_TRUE(ApplyTransformRecord(*sleeper, Record(true), lookup));
  EXPECT_EQ(State(sleeper), ISLAND_SLEEPING);
  EXPECT_EQ(sleeper->GetTransform().position, Vec3(3, 4, 5));
  EXPECT_EQ(FromBullet(sleeper->GetRigidObject()->mainBody->motionState.world).position, Vec3(3, 4, 5));
  EXPECT_EQ(sleeper->GetLinearVelocity(), Vec3(0, 0, 0));

  ASSERT_TRUE(ApplyTransformRecord(*sleeper, Record(false), lookup));
  EXPECT_EQ(State(sleeper), ACTIVE_TAG);
  EXPECT_EQ(sleeper->GetLinearVelocity(), Vec3(1, 0, 0));
  EXPECT_EQ(sleeper->GetAngularVelocity(), Vec3(0, 2, 0));

  // A body the simulation leaves alone keeps its state; a static one takes no velocity.
  EngineEntity* held = Moving("held", 2.0f);
  held->GetRigidObject()->mainBody->body->setActivationState(DISABLE_SIMULATION);
  ApplyTransformRecord(*held, Record(true), lookup);
  EXPECT_EQ(State(held), DISABLE_SIMULATION);
  EngineEntity* fixed = Moving("fixed", 0.0f);
  ApplyTransformRecord(*fixed, Record(false), lookup);
  EXPECT_EQ(fixed->GetTransform().position, Vec3(3, 4, 5));
  EXPECT_EQ(fixed->GetLinearVelocity(), Vec3(0, 0, 0));
}
}  // namespace
