// A replica whose main body is dynamic, given records: asleep it stays asleep where the record puts it;
// awake it takes the record's velocities and wakes.
#include <gtest/gtest.h>

#include "../Entity/PhysicsWorldFixture.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/GameEntity/EntityTransformRecord.h"

namespace Game_GameEntity_TransformRecordBody_test {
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

// A movable object that the simulation does not move takes the record's frame and scale itself, and the
// entity stands where it went.
TEST_F(TransformRecordBody, AMovableObjectTakesTheFrameAndTheScale) {
  EngineEntity* lift = Moving("lift", 2.0f);
  RigidObject* o = lift->GetRigidObject()->mainBody;
  ASSERT_TRUE(SetBodyKinematic(o, true));
  EntityTransformRecord r;
  r.flags = kTransformModeWorld | kTransformScaleUniform;
  r.transform.position = Vec3(3, 4, 5);
  r.transform.scale = Vec3(2, 2, 2);
  for (bool continuous : {false, true}) {
    ASSERT_TRUE(ApplyTransformRecord(*lift, r, lookup, continuous));
    EXPECT_EQ(FromBullet(o->motionState.world).position, Vec3(3, 4, 5)) << continuous;
    EXPECT_EQ(o->scale, Vec3(2, 2, 2)) << continuous;
    EXPECT_EQ(lift->GetTransform().position, Vec3(3, 4, 5)) << continuous;
    EXPECT_EQ(lift->GetTransform().scale, Vec3(2, 2, 2)) << continuous;
    r.transform.position = Vec3(6, 4, 5);
    r.transform.scale = Vec3(1, 1, 1);
    r.flags = kTransformModeWorld;
    ASSERT_TRUE(ApplyTransformRecord(*lift, r, lookup, continuous));
    EXPECT_EQ(FromBullet(o->motionState.world).position, Vec3(6, 4, 5)) << continuous;
    EXPECT_EQ(o->scale, Vec3(1, 1, 1)) << continuous;
    r.transform.position = Vec3(3, 4, 5);
    r.transform.scale = Vec3(2, 2, 2);
    r.flags = kTransformModeWorld | kTransformScaleUniform;
  }
}
}  // namespace
}  // namespace Game_GameEntity_TransformRecordBody_test
