// Entity animation on a code-built skeleton and model: sequences move the pose, blend-outs fill a ring
// of four, a short blend time starts at once, one-shots end at 0.999999 and clear on the next update,
// a set pose ends by itself, transitions finish into their activity, and the root bone stays at rest.
#include "Game/Entity/EntityAnimation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/FileSystem/TempDir.h"
#include "Core/Math/SharedRandom.h"

namespace Game_Entity_EntityAnimation_test {
namespace {
using Game::EntityAnimationComponent;
constexpr f32 kPi = 3.14159265f;

// A sequence turning bone `bone` about z from 0 to `angle` over its keys.
AnimSequence Turn(i32 activity, u32 bone, f32 angle, f32 duration, u32 bones = 3) {
  AnimSequence s;
  s.activity = activity;
  s.duration = duration;
  s.boneCount = bones;
  s.keyCount = 2;
  s.keys.Resize(2 * bones);
  s.touches.Resize(bones, 0);
  s.touches[bone] = 1;
  s.keys[bones + bone].rotation = Quat::FromAxisAngle(Vec3(0, 0, 1), angle);
  return s;
}

struct Recorder : IAnimatedEntity {
  std::vector<std::string> events;
  int changes = 0;
  void OnAnimationChanged() override { ++changes; }
  void OnSequenceEvents(const AnimSequence& s, f32 from, f32 to) override {
    char text[64];
    std::snprintf(text, sizeof(text), "%d:%.6f-%.6f", s.activity, from, to);
    events.push_back(text);
  }
};

struct Rig {
  AnimSkeleton skeleton;
  Rig() {
    skeleton.AddBone(StringView("root"), -1, BoneTransform{});
    skeleton.AddBone(StringView("arm"), 0, BoneTransform{Vec3(0, 1, 0), Quat::Identity()});
    skeleton.AddBone(StringView("hand"), 1, BoneTransform{Vec3(0, 1, 0), Quat::Identity()});
  }
};

f32 AngleZ(const Quat& q) { return 2.0f * std::atan2(q.z, q.w); }

TEST(EntityAnimation, ASequenceTurnsItsBoneAndOneShotsEndThenClear) {
  Rig rig;
  AnimPose pose(rig.skeleton);
  AnimModel model(rig.skeleton);
  const AnimSequence wave = Turn(7, 1, kPi / 2, 1.0f);
  model.AddSequence(&wave);
  Recorder entity;
  EntityAnimationComponent anim(&entity, model, pose);
  anim.PlayActivity(7, false, false);
  ASSERT_EQ(anim.Current(), &wave);
  anim.Update(0.5f, false);
  EXPECT_NEAR(AngleZ(pose.Local(1).rotation), kPi / 4, 1e-4f);
  EXPECT_NEAR(pose.Model(2).translation.x, -std::sin(kPi / 4), 1e-4f);  // the hand follows
  EXPECT_TRUE(pose.update.Test(1));
  anim.Update(0.7f, false);
  EXPECT_TRUE(anim.Finished());
  EXPECT_FLOAT_EQ(anim.Time(), 0.999999f);
  EXPECT_EQ(entity.events.back(), "7:0.500000-0.999999");
  anim.Update(0.1f, false);
  EXPECT_EQ(anim.Current(), nullptr);
  EXPECT_EQ(anim.Activity(), 0);
  EXPECT_EQ(entity.changes, 2);  // played, cleared
}

TEST(EntityAnimation, ALoopWrapReportsOnlyTheEventsFromTheNewCycleStart) {
  Rig rig;
  AnimPose pose(rig.skeleton);
  AnimModel model(rig.skeleton);
  const AnimSequence walk = Turn(9, 1, 1.0f, 1.0f);
  model.AddSequence(&walk);
  Recorder entity;
  EntityAnimationComponent anim(&entity, model, pose);
  anim.PlayActivity(9, true, false);
  anim.Update(0.75f, false);
  EXPECT_EQ(entity.events.back(), "9:0.000000-0.750000");
  // 1.25 wraps to 0.25 and the window starts again at 0: events in [0.75, 1) of the old cycle are
  // dropped, as the sequence restart sets the previous time to the new start.
  anim.Update(0.5f, false);
  EXPECT_NEAR(anim.Time(), 0.25f, 1e-6f);
  EXPECT_EQ(entity.events.back(), "9:0.000000-0.250000");
  EXPECT_EQ(anim.Current(), &walk);
  EXPECT_FALSE(anim.Finished());
}

TEST(EntityAnimation, SwitchesFillAFourSlotRingAndShortBlendsStartAtOnce) {
  Rig rig;
  AnimPose pose(rig.skeleton);
  AnimModel model(rig.skeleton);
  std::vector<AnimSequence> seqs;
  for (i32 a = 10; a < 16; ++a) seqs.push_back(Turn(a, 1, 0.1f * static_cast<f32>(a), 1.0f));
  for (const AnimSequence& s : seqs) model.AddSequence(&s);
  EntityAnimationComponent anim(nullptr, model, pose);
  anim.PlayActivity(10, true, false);
  for (i32 a = 11; a <= 15; ++a) anim.PlayActivity(a, true, false);  // five switches
  std::vector<i32> inRing;
  for (u32 k = 0; k < 4; ++k) {
    const BlendOutSlot& s = anim.Slot((anim.RingPosition() + k) & 3);
    ASSERT_NE(s.sequence, nullptr);
    inRing.push_back(s.sequence->activity);
  }
  EXPECT_EQ(inRing, (std::vector<i32>{14, 13, 12, 11}));  // newest first; 10 was overwritten

  AnimSequence quick = Turn(20, 1, 1.0f, 1.0f);
  quick.defaultBlendOut = 0.001f;
  AnimSequence next = Turn(21, 1, 1.0f, 1.0f);
  AnimModel model2(rig.skeleton);
  model2.AddSequence(&quick);
  model2.AddSequence(&next);
  EntityAnimationComponent anim2(nullptr, model2, pose);
  anim2.PlayActivity(20, true, false);
  anim2.PlayActivity(21, true, false);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(anim2.Slot(i).sequence, nullptr);
}

TEST(EntityAnimation, SetPoseEndsByItselfAndTransitionsFinishIntoTheirActivity) {
  Rig rig;
  AnimPose pose(rig.skeleton);
  AnimModel model(rig.skeleton);
  const AnimSequence idle = Turn(1, 1, 0.5f, 2.0f);
  AnimSequence run = Turn(2, 2, 0.8f, 1.0f);
  run.randomStartRange = 0.5f;
  AnimSequence idleToRun = Turn(kTransitionActivity, 1, 0.2f, 0.25f);
  idleToRun.transitionFrom = 1, idleToRun.transitionTo = 2;
  model.AddSequence(&idle);
  model.AddSequence(&run);
  model.AddSequence(&idleToRun);
  Recorder entity;
  EntityAnimationComponent anim(&entity, model, pose);
  ASSERT_EQ(anim.SetPose(1, false), &idle);
  anim.Update(0.1f, false);
  EXPECT_TRUE(anim.Finished());
  EXPECT_NEAR(AngleZ(pose.Local(1).rotation), 0.5f, 1e-4f);  // the last frame
  anim.Update(0.1f, false);
  EXPECT_EQ(anim.Current(), nullptr);
  EXPECT_EQ(anim.SetPose(99, true), nullptr);

  anim.SetRate(1.0f);
  anim.PlayActivity(1, true, false);
  anim.PlayActivity(2, true, false);
  EXPECT_EQ(anim.Current(), &idleToRun);
  EXPECT_EQ(anim.Activity(), 2);
  // The activity after the transition is picked (one draw) and starts at a random time (the next).
  SharedRandom::Seed(777);
  const u64 pick = u64(SharedRandom::State()) * 279470273u % 4294967291u;
  const u64 start = pick * 279470273u % 4294967291u;
  anim.Update(0.3f, false);  // the transition ends within this update
  EXPECT_EQ(anim.Current(), &run);
  EXPECT_EQ(anim.Activity(), 2);
  EXPECT_FLOAT_EQ(anim.Rate(), 1.0f);
  EXPECT_FLOAT_EQ(anim.Time(), static_cast<f32>(static_cast<double>(start - 1) * 0.5 / 4294967296.0));
  EXPECT_GT(anim.Time(), 0.0f);
}

TEST(EntityAnimation, TheRootBoneStaysAtRestAndIsReportedOnce) {
  Rig rig;
  AnimPose pose(rig.skeleton);
  AnimModel model(rig.skeleton);
  const AnimSequence spin = Turn(3, 0, 1.0f, 1.0f);
  model.AddSequence(&spin);
  EntityAnimationComponent anim(nullptr, model, pose);
  LogCapture log;
  anim.PlayActivity(3, true, false);
  anim.Update(0.5f, false);
  anim.Update(0.2f, false);
  EXPECT_FLOAT_EQ(pose.Local(0).rotation.w, 1.0f);
  int reports = 0;
  for (auto& l : log.lines) reports += l.second.find("moves the model root bone") != std::string::npos;
  EXPECT_EQ(reports, 1);
}
}  // namespace
}  // namespace Game_Entity_EntityAnimation_test
