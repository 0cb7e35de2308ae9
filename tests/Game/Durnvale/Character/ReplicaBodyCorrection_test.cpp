// A replica's awake body takes the server's motion through its correction record: a small error
// blends in over the following frames, a large one or a new scale snaps, a sleeping record places the
// body and drops what was left to blend, and without a record the motion is taken at once.
#include "Game/Durnvale/Character/ReplicaBodyCorrection.h"

#include <gtest/gtest.h>

#include <vector>

#include "../../Entity/PhysicsWorldFixture.h"
#include "Game/Durnvale/Character/ClientPhysicsCorrection.h"
#include "Game/GameEntity/EntityTransformRecord.h"
#include "Game/Projectile/PhysicMine.h"

namespace Game_Durnvale_Character_ReplicaBodyCorrection_test {
namespace {

// Runs the replica correction against real Bullet bodies, with the hooks installed as function
// pointers in shared state. Transform records go in through ApplyTransformRecord, which either
// moves the body at once or leaves an error in the entity's correction record. The world is never
// stepped here, so a body moves only when a record is applied or when system.Update works off part
// of an error. The mine test skips the records and calls the mine service hooks directly.
class ReplicaBody : public PhysicsWorldFixture {
 protected:
  void SetUp() override {
    RegisterClientPhysicsCorrection();
    PhysicsWorldFixture::SetUp();
    // The world comes from the base fixture, so the system can be initialised only after the base
    // SetUp.
    system.Initialize(world);
    InstallReplicaBodyCorrection();
  }
  void TearDown() override {
    for (EngineEntity* e : owners) e->GetRigidObject()->mainBody = nullptr;  // the fixture destroys them
    // These hooks outlive the fixture object, so they are cleared to keep later tests from calling
    // into the correction code.
    BaseEntity::s_bodyCorrection = BaseEntity::BodyCorrectionHooks();
    GetPhysicMineServices().blendCorrection = nullptr;
    GetPhysicMineServices().preciseCorrection = nullptr;
    PhysicsWorldFixture::TearDown();
  }
  // A replica with a dynamic box body at the origin, with or without a correction record.
  BaseEntity* Replica(const char* name, bool withRecord = true) {
    EngineEntity* e = Entity(name);
    // This flag is what sets these entities apart from the plain one in the mine test, for which
    // the blend hook adds no record.
    e->m_stateFlags |= ENTITY_REPLICA;
    const ShapeDesc d = Box(Vec3(0.5f, 0.5f, 0.5f));
    e->GetRigidObject()->mainBody = Body(e, Vec3(0, 0, 0), &d, 1, 2.0f);
    owners.push_back(e);
    if (withRecord) {
      EXPECT_NE(AddClientPhysicsCorrection(e), nullptr);
    }
    return static_cast<BaseEntity*>(e);
  }
  // The flags hold the body mode alone, with identity rotation and unit scale, so a test that
  // sends a scale has to add the scale flag itself.
  static EntityTransformRecord Motion(const Vec3& at, const Vec3& velocity, bool sleeping = false) {
    EntityTransformRecord r;
    r.flags = kTransformModeBody;
    r.transform = Transform::Identity();
    r.transform.position = at;
    r.linearVelocity = velocity;
    r.sleeping = sleeping;
    return r;
  }
  // Reads the physics body's motion state instead of the entity's transform, so that tests can
  // check the two separately.
  static Vec3 BodyPosition(EngineEntity* e) {
    return FromBullet(e->GetRigidObject()->mainBody->motionState.world).position;
  }

  ClientPhysicsCorrectionSystem system;
  std::vector<EngineEntity*> owners;
};

TEST_F(ReplicaBody, ASmallErrorBlendsInAndALargeOneSnaps) {
  BaseEntity* e = Replica("crate");
  ASSERT_TRUE(ApplyTransformRecord(*e, Motion(Vec3(1.5f, 0, 0), Vec3(0, 0, 3)), NetworkEntityLookup{}));
  EXPECT_NEAR(BodyPosition(e).x, 0.0f, 1e-5f) << "not snapped";
  EXPECT_NEAR(e->GetTransform().position.x, 0.0f, 1e-5f);
  EXPECT_TRUE(GetClientPhysicsCorrection(e)->IsActive());
  // Half the blend time applies half of each error: 1.5 m gives 0.75 in x, and a velocity error of
  // 3 gives 1.5 in z.
  system.Update(Client_Correction_InterpolationTime.Float() * 0.5f);
  EXPECT_NEAR(BodyPosition(e).x, 0.75f, 1e-4f);
  EXPECT_NEAR(e->GetTransform().position.x, 0.75f, 1e-4f);
  EXPECT_NEAR(e->GetLinearVelocity().z, 1.5f, 1e-4f);

  // Beyond the snap distance the received state is taken whole and the blend dropped.
  ASSERT_TRUE(ApplyTransformRecord(*e, Motion(Vec3(10, 0, 0), Vec3(1, 0, 0)), NetworkEntityLookup{}));
  // The body stood at 0.75 with another 0.75 still to blend, so landing on exactly 10 shows that
  // the remainder is not added on top.
  EXPECT_NEAR(BodyPosition(e).x, 10.0f, 1e-5f);
  EXPECT_NEAR(e->GetTransform().position.x, 10.0f, 1e-5f);
  EXPECT_NEAR(e->GetLinearVelocity().x, 1.0f, 1e-5f);
  EXPECT_FALSE(GetClientPhysicsCorrection(e)->IsActive());
}

TEST_F(ReplicaBody, ANewScaleOrNoRecordSnaps) {
  BaseEntity* scaled = Replica("scaled");
  // Half a metre is less than the 1.5 m that blends in the first test, so the snap comes from the
  // scale, although it differs by only 0.002 on one axis.
  EntityTransformRecord r = Motion(Vec3(0.5f, 0, 0), Vec3());
  r.transform.scale = Vec3(1.0f, 1.002f, 1.0f);
  r.flags |= kTransformScaleFull;
  ASSERT_TRUE(ApplyTransformRecord(*scaled, r, NetworkEntityLookup{}));
  EXPECT_NEAR(scaled->GetTransform().position.x, 0.5f, 1e-5f);
  EXPECT_FALSE(GetClientPhysicsCorrection(scaled)->IsActive());

  BaseEntity* bare = Replica("bare", false);
  ASSERT_TRUE(ApplyTransformRecord(*bare, Motion(Vec3(0.5f, 0, 0), Vec3(0, 2, 0)), NetworkEntityLookup{}));
  EXPECT_NEAR(BodyPosition(bare).x, 0.5f, 1e-5f);
  EXPECT_NEAR(bare->GetLinearVelocity().y, 2.0f, 1e-5f);
}

TEST_F(ReplicaBody, ASleepingRecordPlacesTheBodyAndDropsTheBlend) {
  BaseEntity* e = Replica("crate");
  ASSERT_TRUE(ApplyTransformRecord(*e, Motion(Vec3(1, 0, 0), Vec3()), NetworkEntityLookup{}));
  ASSERT_TRUE(GetClientPhysicsCorrection(e)->IsActive());
  // No update has run since the first record, so the body is still at the origin with its whole 1
  // m error pending.
  ASSERT_TRUE(ApplyTransformRecord(*e, Motion(Vec3(2, 0, 0), Vec3(), true), NetworkEntityLookup{}));
  EXPECT_NEAR(BodyPosition(e).x, 2.0f, 1e-5f);
  EXPECT_FALSE(GetClientPhysicsCorrection(e)->IsActive());
  EXPECT_EQ(e->GetRigidObject()->mainBody->body->getActivationState(), ISLAND_SLEEPING);
  // Had the earlier 1 m error survived, this update would carry the body past 2.
  system.Update(0.1f);
  EXPECT_NEAR(BodyPosition(e).x, 2.0f, 1e-5f) << "nothing left to blend";
}
TEST_F(ReplicaBody, AMineReplicaBlendsInTheAdvancedModeAndTurnsPreciseOnlyWhileBlending) {
  const PhysicMineServices& mines = GetPhysicMineServices();
  ASSERT_NE(mines.blendCorrection, nullptr);
  ASSERT_NE(mines.preciseCorrection, nullptr);
  // Starts without a record because the blend hook must add one itself, while the precise hook
  // must not.
  EngineEntity* mine = Replica("mine", false);
  mines.preciseCorrection(*mine, 0.5f);
  EXPECT_EQ(GetClientPhysicsCorrection(mine), nullptr) << "a mine that is not blending has nothing to make precise";
  mines.blendCorrection(*mine, Vec3(1, 0, 0), Quat::Identity(), Vec3(0, 2, 0), Vec3(), 0.0f);
  ClientPhysicsCorrection* c = GetClientPhysicsCorrection(mine);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->adaptiveRate);
  EXPECT_EQ(c->angleWeight, 6.0f);
  EXPECT_EQ(c->extraRate, 3.0f);
  // The errors are stored whole, as passed in; nothing is applied to the body until an update.
  EXPECT_EQ(c->positionError.x, 1.0f);
  EXPECT_EQ(c->velocityError.y, 2.0f);
  EXPECT_EQ(c->remainingTime, Client_Correction_InterpolationTime.Float()) << "no time given: the settings' blend time";
  mines.preciseCorrection(*mine, 0.5f);
  EXPECT_EQ(c->extraTimeLeft, 0.5f);

  // The authority never blends.
  EngineEntity* server = Entity("server_mine");
  // A blend time is given here, so the missing record cannot be put down to a zero duration.
  mines.blendCorrection(*server, Vec3(1, 0, 0), Quat::Identity(), Vec3(), Vec3(), 0.2f);
  EXPECT_EQ(GetClientPhysicsCorrection(server), nullptr);
}

}  // namespace
}  // namespace Game_Durnvale_Character_ReplicaBodyCorrection_test
