// The animation pass of an entity on a skeleton built in code: animation, then IK, then jiggles. The
// arm animates and reaches for its target, the antenna swings when the entity moves and settles back
// to its rest pose; and the jiggle rules: scaled entities have none, far viewers suspend them, a gap
// in frames resets them, a body whose parent is not simulated has no joint, a teleport adds no speed.
#include <gtest/gtest.h>

#include <cmath>

#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Entity/EntityAnimation.h"
#include "Game/Entity/IKComponent.h"
#include "Game/Entity/JigglesComponent.h"

extern "C" {
#include <lua.h>
}

namespace Game_Entity_AnimationPass_test {
namespace {
using Game::EntityAnimationComponent;
using Game::IKComponent;
using Game::JigglesComponent;
constexpr f32 kPi = 3.14159265f;

struct Robot {
  AnimSkeleton skeleton;
  Vector<JiggleGroupDesc> groups;
  Robot() {
    const BoneTransform up{Vec3(0, 1, 0), Quat::Identity()};
    skeleton.AddBone(StringView("root"), -1, BoneTransform{});
    skeleton.AddBone(StringView("shoulder"), 0, up);                                                 // 1
    skeleton.AddBone(StringView("elbow"), 1, up);                                                    // 2
    skeleton.AddBone(StringView("hand"), 2, up);                                                     // 3
    skeleton.AddBone(StringView("mast"), 0, BoneTransform{Vec3(0, 0, 2), Quat::Identity()});         // 4
    skeleton.AddBone(StringView("antenna1"), 4, BoneTransform{Vec3(0, 0.5f, 0), Quat::Identity()});  // 5
    skeleton.AddBone(StringView("antenna2"), 5, BoneTransform{Vec3(0, 0.5f, 0), Quat::Identity()});  // 6
    skeleton.AddBone(StringView("loose"), 2, BoneTransform{Vec3(0.5f, 0, 0), Quat::Identity()});     // 7
    JiggleGroupDesc& g = groups.EmplaceBack();
    g.rootBone = 4;
    for (i32 bone : {5, 6}) {
      JiggleBoneDesc& b = g.bones.EmplaceBack();
      b.bone = bone;
      b.offset = Vec3(0, 0.25f, 0);
      b.mass = 0.5f;
      for (u32 a = 0; a < 3; ++a) {
        b.axes[a] = {1, 30.0f, 1.0f, -0.6f, 0.6f, 1.0f, 0.0f};  // sprung, ±0.6 rad
        b.axes[a + 3] = {0, 0, 1.0f, 0, 0, 1.0f, 0.0f};         // locked
      }
    }
  }
};

Transform At(const Vec3& p, const Vec3& scale = Vec3(1, 1, 1)) {
  Transform t;
  t.position = p;
  t.scale = scale;
  return t;
}

TEST(AnimationPass, ARobotAnimatesReachesAndItsAntennaSwingsThenSettles) {
  Robot robot;
  AnimPose pose(robot.skeleton);
  AnimModel model(robot.skeleton);
  AnimSequence wave;  // turns the elbow about z by up to 0.6 rad
  wave.activity = 1;
  wave.duration = 2.0f;
  wave.boneCount = 3;
  wave.keyCount = 2;
  wave.keys.Resize(6);
  wave.touches.Resize(3, 0);
  wave.touches[2] = 1;
  wave.keys[3 + 2].rotation = Quat::FromAxisAngle(Vec3(0, 0, 1), 0.6f);
  model.AddSequence(&wave);
  EntityAnimationComponent anim(nullptr, model, pose);
  anim.PlayActivity(1, true, false);

  ASSERT_TRUE(ScriptSystem::Create());
  ScriptSystem::Get()->RunScriptChunk(
      "IK = { chains = { { root = 'shoulder', effector = 'hand', solver_steps_num = 20, goal_threshold = 0.01 } } }",
      StringView("ik"), true);
  lua_State* L = ScriptSystem::GetState();
  lua_getglobal(L, "IK");
  ScriptTable table = ScriptTable::FromStack(L);
  lua_pop(L, 1);
  IKComponent ik;
  ik.Load(robot.skeleton, &table, "robot");
  table.Release();
  ScriptSystem::Shutdown();
  ik.Chain(0).active = 1;

  JigglesComponent jiggles;
  Transform world = At(Vec3());
  jiggles.Setup(robot.groups, pose, world);
  ASSERT_EQ(jiggles.SystemCount(), 1u);
  const Vec3 viewer(0, 0, 10);

  f32 maxSwing = 0.0f;
  u32 frame = 1;
  auto runFrame = [&](f32 dt) {
    anim.Update(dt, false);
    ik.Chain(0).targetPosition = world.position + Vec3(1.0f, 2.0f, 0.8f);
    ik.RunPass(pose, world, dt);
    jiggles.Update(pose, world, frame++, dt, &viewer, 1, true);
    const f32 swing = 2.0f * std::acos(std::fmin(1.0f, std::fabs(pose.Local(5).rotation.w)));
    maxSwing = std::fmax(maxSwing, swing);
  };
  for (int f = 0; f < 30; ++f) runFrame(1.0f / 30.0f);
  EXPECT_LT((pose.Model(3).translation - Vec3(1.0f, 2.0f, 0.8f)).Length(), 0.02f);  // the hand reached
  EXPECT_TRUE(pose.written.Test(2));                                                // the animated elbow

  // Drive sideways for a second, then stop: the antenna lags and swings, then settles upright.
  for (int f = 0; f < 30; ++f) {
    world.position = world.position + Vec3(0.2f, 0, 0);
    runFrame(1.0f / 30.0f);
  }
  EXPECT_GT(maxSwing, 0.05f);
  for (int f = 0; f < 30 * 60; ++f) runFrame(1.0f / 30.0f);  // the bodies lose a tenth of their speed a second
  for (u32 b : {5u, 6u}) {
    const Quat q = pose.Local(b).rotation;
    EXPECT_LT(2.0f * std::acos(std::fmin(1.0f, std::fabs(q.w))), 0.02f) << "bone " << b;
    EXPECT_NEAR((pose.Local(b).translation - robot.skeleton.Bind(b).translation).Length(), 0.0f, 0.01f) << b;
  }
  EXPECT_LT(jiggles.System(0).Body(2).linearVelocity.Length(), 0.02f);
}

TEST(AnimationPass, JiggleRulesForScaleViewersGapsJointsAndTeleports) {
  Robot robot;
  AnimPose pose(robot.skeleton);
  pose.UpdateModel();
  JigglesComponent scaled;
  scaled.Setup(robot.groups, pose, At(Vec3(), Vec3(2, 2, 2)));
  EXPECT_EQ(scaled.SystemCount(), 0u);

  // A desc whose parent is neither the group's root nor another desc: a body without a joint.
  Vector<JiggleGroupDesc> loose = robot.groups;
  JiggleBoneDesc& extra = loose[0].bones.EmplaceBack();
  extra.bone = 7;
  JigglesComponent withLoose;
  withLoose.Setup(loose, pose, At(Vec3()));
  EXPECT_EQ(withLoose.System(0).BodyCount(), 4u);
  EXPECT_EQ(withLoose.System(0).JointCount(), 2u);

  JigglesComponent j;
  j.Setup(robot.groups, pose, At(Vec3()));
  JiggleSystem& s = j.System(0);
  const Vec3 far(0, 0, 101), near(0, 0, 99);
  s.Body(2).linearVelocity = Vec3(1, 0, 0);
  j.Update(pose, At(Vec3()), 1, 1.0f / 60.0f, &far, 1, true);
  EXPECT_EQ(s.Body(2).linearVelocity, Vec3(1, 0, 0));  // not simulated
  j.Update(pose, At(Vec3()), 2, 1.0f / 60.0f, nullptr, 0, true);
  EXPECT_EQ(s.Body(2).linearVelocity, Vec3(1, 0, 0));  // no viewer at all
  j.Update(pose, At(Vec3()), 3, 1.0f / 60.0f, &near, 1, false);
  EXPECT_EQ(s.Body(2).linearVelocity, Vec3(1, 0, 0));           // the switch is off
  j.Update(pose, At(Vec3()), 4, 1.0f / 60.0f, &near, 1, true);  // after a gap: reset, then stepped
  EXPECT_LT(s.Body(2).linearVelocity.Length(), 0.2f);

  // A teleport carries the bodies and turns their velocities with them.
  s.Body(2).linearVelocity = Vec3(1, 0, 0);
  Transform turned = At(Vec3(50, 0, 0));
  turned.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), kPi / 2);
  const Vec3 before = s.Body(2).frame.position;
  j.OnTeleport(At(Vec3()), turned);
  const Vec3 expected = Vec3(50, 0, 0) + turned.rotation.Rotate(before);
  EXPECT_NEAR((s.Body(2).frame.position - expected).Length(), 0.0f, 1e-4f);
  EXPECT_NEAR(s.Body(2).linearVelocity.Length(), 1.0f, 1e-5f);
  EXPECT_NEAR(s.Body(2).linearVelocity.z, -1.0f, 1e-5f);
}
TEST(AnimationPass, MirroredEntitiesHaveMirroredJigglesThatRestInTheirBindPose) {
  Robot robot;
  AnimPose pose(robot.skeleton);
  Game::JigglesComponent jiggles;
  Transform world = At(Vec3(5, 0, 0), Vec3(1, 1, -1));
  jiggles.Setup(robot.groups, pose, world);
  ASSERT_EQ(jiggles.SystemCount(), 1u);
  // The mast sits at z = +2 in the model: the mirrored antenna body hangs on the other side.
  const Vec3 body = jiggles.System(0).Body(1).frame.position;
  EXPECT_NEAR((body - Vec3(5, 0.75f, -2)).Length(), 0.0f, 1e-4f);
  const Vec3 viewer(5, 0, 0);
  u32 frame = 1;
  for (int f = 0; f < 20; ++f) {  // driving sideways swings the antenna
    world.position = world.position + Vec3(0.2f, 0, 0);
    jiggles.Update(pose, world, frame++, 1.0f / 30.0f, &viewer, 1, true);
  }
  EXPECT_GT(2.0f * std::acos(std::fmin(1.0f, std::fabs(pose.Local(5).rotation.w))), 0.02f);
  for (int f = 0; f < 30 * 60; ++f) jiggles.Update(pose, world, frame++, 1.0f / 30.0f, &viewer, 1, true);
  for (u32 b : {5u, 6u}) {
    EXPECT_LT(2.0f * std::acos(std::fmin(1.0f, std::fabs(pose.Local(b).rotation.w))), 0.02f) << b;
    EXPECT_NEAR((pose.Local(b).translation - robot.skeleton.Bind(b).translation).Length(), 0.0f, 0.01f) << b;
  }
  // Unmirrored again: the systems are built anew for the plain scale.
  world.scale = Vec3(1, 1, 1);
  jiggles.Update(pose, world, frame++, 1.0f / 30.0f, &viewer, 1, true);
  EXPECT_NEAR((jiggles.System(0).Body(1).frame.position - (world.position + Vec3(0, 0.75f, 2))).Length(), 0.0f, 0.05f);
}
}  // namespace
}  // namespace Game_Entity_AnimationPass_test
