// Bodies tied to bones follow the pose: placed at once, or driven when kinematic and their bone is
// dirty; a ragdoll's bodies become the entity's.
#include <gtest/gtest.h>

#include "Core/Math/Transform.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Physics/Ragdoll.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Entity/AnimationPose.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "PhysicsWorldFixture.h"

namespace Game_Entity_BoneBodies_test {
namespace {

// Fixture with one entity at (10, 0, 0) and a pose of four unrotated bones, bone i standing i
// units up the y axis. With the entity unscaled and unrotated, a body on bone i therefore belongs
// at (10, i, 0), which is where the expected positions in the tests come from.
class BoneBodies : public PhysicsWorldFixture {
 protected:
  void SetUp() override {
    PhysicsWorldFixture::SetUp();
    for (int i = 0; i < 4; ++i) pose.bones.PushBack(Matrix4::Identity());
    // Bone 0 keeps the identity, so whatever follows it lands on the entity's own origin.
    for (u32 i = 1; i < 4; ++i) pose.bones[i].SetAxis(3, Vec3(0.0f, static_cast<f32>(i), 0.0f), 1.0f);
    tank = Entity("tank", Vec3(10, 0, 0));
    tank->m_pose = &pose;
  }
  void TearDown() override {
    // The entity only borrows the fixture's pose, so the pointer is cleared before the base class
    // takes the world down.
    tank->m_pose = nullptr;
    PhysicsWorldFixture::TearDown();
  }
  // A one-box body at `at`, moving (kinematic when asked) for a non-zero mass.
  RigidObject* BoxBody(const Vec3& at, f32 mass, bool kinematic) {
    const ShapeDesc d = Box(Vec3(0.2f, 0.2f, 0.2f));
    RigidObject* o = Body(tank, at, &d, 1, mass);
    if (o && kinematic) {
      EXPECT_TRUE(SetBodyKinematic(o, true));
    }
    return o;
  }
  // The component is used without a null check, so a test has to make a body on the entity before
  // it ties one to a bone.
  void AddBoneBody(RigidObject* body, i32 bone) { tank->GetRigidObject()->boneBodies.PushBack({body, bone}); }
  // Reads the transform held in the motion state, not the one in the Bullet body, so the checks
  // see what was written there.
  static Vec3 At(const RigidObject* o) { return FromBullet(o->motionState.world).position; }
  static BoneSet Mask(std::initializer_list<u32> bones) {
    BoneSet s;
    for (u32 b : bones) s.Set(b);
    return s;
  }

  ModelPose pose;
  EngineEntity* tank = nullptr;
};

void ExpectAt(const Vec3& got, const Vec3& want) {
  EXPECT_NEAR(got.x, want.x, 1e-4f);
  EXPECT_NEAR(got.y, want.y, 1e-4f);
  EXPECT_NEAR(got.z, want.z, 1e-4f);
}

// Each body starts at y = 50, far from any bone, so a body that was wrongly driven shows at once.
// The leg and the loose body share bone 2 and differ only in being kinematic, which isolates that
// condition.
TEST_F(BoneBodies, OnlyKinematicBodiesOfDirtyBonesAreDriven) {
  const Vec3 away(0, 50, 0);
  RigidObject* arm = BoxBody(away, 1.0f, true);
  RigidObject* leg = BoxBody(away, 1.0f, true);
  RigidObject* loose = BoxBody(away, 1.0f, false);  // simulated: the pose does not drive it
  RigidObject* hull = BoxBody(away, 0.0f, false);
  ASSERT_TRUE(arm && leg && loose && hull);
  tank->GetRigidObject()->mainBody = hull;
  AddBoneBody(arm, 1);
  AddBoneBody(leg, 2);
  AddBoneBody(loose, 2);

  // Only bit 1 is set: the arm goes to (10, 0, 0) + (0, 1, 0) = (10, 1, 0), while the leg's bone 2
  // counts as unchanged.
  SyncDirtyBones(tank, Mask({1}));
  ExpectAt(At(arm), Vec3(10, 1, 0));
  ExpectAt(At(leg), away);
  ExpectAt(At(hull), away);  // bit 0 clear: the main body stays

  // Bit 0 drives the main body, which is not in the bone list. The hull has no mass and was not
  // made kinematic, yet it moves to the entity's origin.
  SyncDirtyBones(tank, Mask({0, 2}));
  ExpectAt(At(leg), Vec3(10, 2, 0));
  ExpectAt(At(loose), away);
  ExpectAt(At(hull), Vec3(10, 0, 0));
}

// The arm is simulated here, so teleporting, unlike the dirty-bone sync, does not ask for a
// kinematic body. The entity's scale has to reach the position but stay out of the rotation, hence
// the check on the quaternion's length.
TEST_F(BoneBodies, TeleportPlacesEveryBoneBodyWithAUnitRotation) {
  Transform t = tank->GetTransform();
  t.scale = Vec3(2, 2, 2);
  t.rotation = Quat::FromAxisAngle(WorldAxes::Up, 3.14159265f * 0.5f);
  ASSERT_TRUE(tank->SetTransform(t));
  RigidObject* arm = BoxBody(Vec3(0, 50, 0), 1.0f, false);
  ASSERT_NE(arm, nullptr);
  AddBoneBody(arm, 3);
  TeleportBoneBodies(tank);
  const Pose placed = FromBullet(arm->motionState.world);
  ExpectAt(placed.position, Vec3(10, 6, 0));  // bone 3 at y = 3, scaled by 2
  EXPECT_NEAR(placed.rotation.LengthSq(), 1.0f, 1e-5f);
  ExpectAt(placed.rotation.Rotate(Vec3(1, 0, 0)), t.rotation.Rotate(Vec3(1, 0, 0)));
}

TEST_F(BoneBodies, AMirroredBoneMovesNothingAndIsReportedOncePerModel) {
  RigidObject* arm = BoxBody(Vec3(0, 50, 0), 1.0f, true);
  ASSERT_NE(arm, nullptr);
  AddBoneBody(arm, 1);
  // Flipping one axis gives the bone's matrix a determinant of -1, which no rotation can express,
  // so there is no valid pose to hand to the body.
  pose.bones[1].SetAxis(0, Vec3(-1, 0, 0), 0.0f);  // a reflection
  // Stands for a model not reported before: the report is once per model for the process, so each run of
  // this test takes a model address of its own.
  static char s_models[256];
  static u32 s_run = 0;
  pose.model = reinterpret_cast<const RenderModel*>(&s_models[s_run++ % 256]);
  TestLog log;
  // Two syncs and a teleport all meet the bad bone; the body must stay put through all three, and
  // the log must hold a single line.
  SyncDirtyBones(tank, Mask({1}));
  SyncDirtyBones(tank, Mask({1}));
  TeleportBoneBodies(tank);
  ExpectAt(At(arm), Vec3(0, 50, 0));
  EXPECT_EQ(log.Count(LOG_ERROR, "SyncDirtyBones: bone 1 of"), 1);
  // With the axis restored the same body follows again, so an earlier refusal leaves no lasting
  // mark on it.
  pose.bones[1].SetAxis(0, Vec3(1, 0, 0), 0.0f);
  SyncDirtyBones(tank, Mask({1}));
  ExpectAt(At(arm), Vec3(10, 1, 0));
}

TEST_F(BoneBodies, BodiesFollowTheEntityWhenItJumpsOrTravels) {
  RigidObject* hull = BoxBody(Vec3(10, 0, 0), 5.0f, false);
  RigidObject* arm = BoxBody(Vec3(0, 50, 0), 1.0f, true);
  RigidObject* leg = BoxBody(Vec3(0, 50, 0), 1.0f, false);
  ASSERT_TRUE(hull && arm && leg);
  tank->GetRigidObject()->mainBody = hull;
  AddBoneBody(arm, 1);
  AddBoneBody(leg, 2);
  // A non-zero speed makes the two cases distinguishable: taking the frame from the body must keep
  // the 3, a jump must clear it.
  hull->body->setLinearVelocity(btVector3(0, 0, 3));

  // The entity takes its simulated body's frame: the body keeps its motion.
  ASSERT_TRUE(SyncEntityFromBody(tank));
  EXPECT_EQ(hull->body->getLinearVelocity().z(), 3.0f);

  Transform t = tank->GetTransform();
  t.position = Vec3(0, 0, 20);
  // Setting the transform also places the bone bodies, the simulated leg included: bone 2 gives
  // (0, 0, 20) + (0, 2, 0) = (0, 2, 20).
  ASSERT_TRUE(tank->SetTransform(t));
  ExpectAt(At(hull), Vec3(0, 0, 20));
  EXPECT_EQ(hull->body->getLinearVelocity().z(), 0.0f) << "a jump stops the body";
  ExpectAt(At(arm), Vec3(0, 1, 20));
  ExpectAt(At(leg), Vec3(0, 2, 20));

  t.position = Vec3(0, 0, 21);
  // A move carries the same three bodies along, one unit further in z.
  ASSERT_TRUE(tank->MoveTransform(t));
  ExpectAt(At(arm), Vec3(0, 1, 21));
  ExpectAt(At(leg), Vec3(0, 2, 21));
  ExpectAt(At(hull), Vec3(0, 0, 21));
}

TEST_F(BoneBodies, ARagdollsBodiesBecomeTheEntitys) {
  EngineEntity* other = Entity("other");
  RagdollPhysics ragdoll;
  const i32 bones[3] = {1, 2, 3};
  for (u32 i = 0; i < 3; ++i) {
    ragdoll.bodies[i].body = BoxBody(Vec3(0, static_cast<f32>(i), 0), 1.0f, false);
    // Gives parents -1, 0 and 1: a chain whose first body has no parent and is the root.
    ragdoll.bodies[i].parentBody = static_cast<i32>(i) - 1;
    // Starts under another owner, so the final owner check can pass only if adoption rewrites it.
    ragdoll.bodies[i].body->owner = other;
    ragdoll.boneIndex[i] = bones[i];
  }
  ragdoll.count = 3;
  AdoptBodies(tank, ragdoll);
  const RigidObjectComponent* c = tank->GetRigidObject();
  EXPECT_EQ(c->mainBody, ragdoll.bodies[0].body) << "the root";
  ASSERT_EQ(c->boneBodies.Size(), 3u);
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(c->boneBodies[i].body, ragdoll.bodies[i].body);
    EXPECT_EQ(c->boneBodies[i].bone, bones[i]);
    EXPECT_EQ(c->boneBodies[i].body->owner, tank);
  }
}

}  // namespace
}  // namespace Game_Entity_BoneBodies_test
