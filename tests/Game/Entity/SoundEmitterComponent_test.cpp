// The game's cue rules over a recording sound service: channel replacement, the 16-cue limit, bone
// following, dead cues dropped by the frame update and channel release.
#include "Game/Entity/SoundEmitterComponent.h"

#include <gtest/gtest.h>

#include <vector>

#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Renderer/Scene.h"
#include "EntityWorldFixture.h"

namespace Game_Entity_SoundEmitterComponent_test {
namespace {

class SoundEmitterTest : public EntityWorldFixture {
 protected:
  // An entity without an emitter counts as holding 0 cues, so a test can ask before the first
  // sound has created one.
  u32 Held(EngineEntity* e) {
    const SoundEmitter* s = e->GetSoundEmitter();
    return s ? s->entries.Size() : 0;
  }
  FakeSoundSystem sound;
};

// Compares with a tolerance because the rotations come from a float approximation of pi.
void ExpectNear(const Vec3& a, const Vec3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST_F(SoundEmitterTest, AChannelOtherThanZeroHoldsOnlyItsNewestCue) {
  EngineEntity* car = Create("car");
  const i32 a3 = SoundEmitterComponent::StartSound(*car, 3, StringView("engine_a"), kSoundOnEntity);
  const i32 b3 = SoundEmitterComponent::StartSound(*car, 3, StringView("engine_b"), kSoundOnEntity);
  ASSERT_NE(a3, kNoCueInstance);
  ASSERT_NE(b3, kNoCueInstance);
  EXPECT_EQ(sound.State(a3), CUE_INSTANCE_STOPPED) << "replaced";
  EXPECT_EQ(sound.State(b3), CUE_INSTANCE_PLAYING);
  const i32 a0 = SoundEmitterComponent::StartSound(*car, 0, StringView("horn_a"), kSoundOnEntity);
  const i32 b0 = SoundEmitterComponent::StartSound(*car, 0, StringView("horn_b"), kSoundOnEntity);
  EXPECT_EQ(sound.State(a0), CUE_INSTANCE_PLAYING) << "channel 0 keeps every cue";
  EXPECT_EQ(sound.State(b0), CUE_INSTANCE_PLAYING);
  const SoundEmitter* s = car->GetSoundEmitter();
  // Four starts leave three entries: the first cue on channel 3 was dropped when its successor
  // came, and the rest stand in starting order.
  ASSERT_EQ(s->entries.Size(), 3u);
  EXPECT_EQ(s->entries[0].handle, b3);
  EXPECT_EQ(s->entries[1].handle, a0);
  EXPECT_EQ(s->entries[2].handle, b0);
}

TEST_F(SoundEmitterTest, TheSeventeenthCueIsRefusedUntilOneEnded) {
  EngineEntity* car = Create("car");
  std::vector<i32> handles;
  for (int i = 0; i < 16; ++i)
    handles.push_back(SoundEmitterComponent::StartSound(*car, 0, StringView("cue"), kSoundOnEntity));
  for (i32 h : handles) ASSERT_NE(h, kNoCueInstance);
  {
    TestLog log;
    // Channel 7 is empty, so the limit covers the whole emitter and not a single channel.
    EXPECT_EQ(SoundEmitterComponent::StartSound(*car, 7, StringView("late"), kSoundOnEntity), kNoCueInstance);
    EXPECT_EQ(
        log.Count(LOG_WARNING, "SoundEmitter::StartSound: too many active sounds, ignoring cue 'late' on channel 7"),
        1);
  }
  // Ends the cue inside the sound service alone. The emitter's entry remains and takes up a place
  // until UpdateAll notices.
  sound.Finish(handles[4]);
  EXPECT_EQ(SoundEmitterComponent::StartSound(*car, 0, StringView("late"), kSoundOnEntity), kNoCueInstance)
      << "an ended cue is still held until an update ran";
  SoundEmitterComponent::UpdateAll(world);
  EXPECT_EQ(Held(car), 15u);
  // Index 4 now holds what was at index 5, so removal shifts the later entries down and does not
  // swap in the last one.
  EXPECT_EQ(car->GetSoundEmitter()->entries[4].handle, handles[5]) << "the rest keep their order";
  EXPECT_NE(SoundEmitterComponent::StartSound(*car, 0, StringView("late"), kSoundOnEntity), kNoCueInstance);
}

TEST_F(SoundEmitterTest, RefusedStartsHoldNothing) {
  EngineEntity* car = Create("car");
  EXPECT_EQ(SoundEmitterComponent::StartSound(*car, 0, StringView(""), kSoundOnEntity), kNoCueInstance);
  sound.enabled = false;
  EXPECT_EQ(SoundEmitterComponent::StartSound(*car, 0, StringView("cue"), kSoundOnEntity), kNoCueInstance);
  sound.enabled = true;
  // Creates the emitter by hand, since the silenced state has to be set before the start is tried.
  car->GetOrCreateSoundEmitter()->state = 1;  // silenced
  EXPECT_EQ(SoundEmitterComponent::StartSound(*car, 0, StringView("cue"), kSoundOnEntity), kNoCueInstance);
  EXPECT_EQ(Held(car), 0u);
  // A refused start must not leave an instance behind in the service, where no entry would own it.
  for (const FakeSoundSystem::Instance& i : sound.pool) EXPECT_EQ(i.state, CUE_INSTANCE_FREE);
}

TEST_F(SoundEmitterTest, CuesFollowTheBoundsCentreOrTheirBone) {
  Transform t = Transform::Identity();
  t.position = Vec3(10.0f, 0.0f, 0.0f);
  t.rotation = Quat::FromAxisAngle(WorldAxes::Up, 3.14159265f * 0.5f);
  t.scale = Vec3(2.0f, 2.0f, 2.0f);
  EngineEntity* car = Create("car", t);
  // The bounds are deliberately not centred on the origin, so a cue placed at the entity's
  // position would be told apart from one at the centre.
  car->m_localBoundsMin = Vec3(0.0f, 0.0f, -1.0f);
  car->m_localBoundsMax = Vec3(2.0f, 2.0f, 1.0f);
  ModelPose pose;
  // Six bones make index 5 the last valid one.
  for (int i = 0; i < 6; ++i) pose.bones.PushBack(Matrix4::Identity());
  pose.bones[5].SetAxis(3, Vec3(0.0f, 3.0f, 0.0f), 1.0f);
  car->m_pose = &pose;

  const SoundAttributes a = SoundEmitterComponent::ComputeAttributes(*car);
  // centre (1, 1, 0) x 2, turned a quarter about up: (0, 2, -2), then moved by (10, 0, 0)
  ExpectNear(a.position, Vec3(10.0f, 2.0f, -2.0f));
  // A quarter turn about up takes the world's forward (0, 0, -1) to (-1, 0, 0). The scale of 2
  // does not lengthen the direction.
  ExpectNear(a.forward, Vec3(-1.0f, 0.0f, 0.0f));
  ExpectNear(a.up, Vec3(0.0f, 1.0f, 0.0f));
  ExpectNear(a.velocity, Vec3(0.0f, 0.0f, 0.0f));

  const i32 body = SoundEmitterComponent::StartSound(*car, 0, StringView("hum"), kSoundOnEntity);
  // The last argument is a bone index here, in the place where the other cue passes
  // kSoundOnEntity.
  const i32 bone = SoundEmitterComponent::StartSound(*car, 0, StringView("hiss"), 5);
  ExpectNear(sound.Live(body)->position, Vec3(10.0f, 2.0f, -2.0f));
  ExpectNear(sound.Live(bone)->position, car->BoneWorldMatrix(5).Translation());

  // Only the position changes. The turned and scaled centre offset (0, 2, -2) stays, so the body
  // cue goes to (0, 5 + 2, -2), and the bone cue to 3 x 2 + 5 = 11 in height.
  t.position = Vec3(0.0f, 5.0f, 0.0f);
  ASSERT_TRUE(car->SetTransform(t));
  SoundEmitterComponent::UpdateAll(world);
  ExpectNear(sound.Live(body)->position, Vec3(0.0f, 7.0f, -2.0f));
  // the bone's model-space (0, 3, 0) scaled by 2 and moved: bone 5 follows, not the centre
  ExpectNear(sound.Live(bone)->position, Vec3(0.0f, 11.0f, 0.0f));
  // The pose is a local that the car merely points to, so the pointer is cleared before the pose
  // goes out of scope.
  car->m_pose = nullptr;
}

TEST_F(SoundEmitterTest, ReleasingAChannelForgetsItsCuesAtOnce) {
  EngineEntity* car = Create("car");
  const i32 sustain = SoundEmitterComponent::StartSound(*car, 2, StringView("cue_with_release"), kSoundOnEntity);
  const i32 other = SoundEmitterComponent::StartSound(*car, 0, StringView("other"), kSoundOnEntity);
  // Drops the channel's entry while its instance plays on, so the emitter's later updates no
  // longer reach that cue. The cue on channel 0 is untouched.
  car->ReleaseChannelSounds(2);
  EXPECT_TRUE(sound.Live(sustain)->keyedOff) << "fades out by itself";
  EXPECT_EQ(sound.State(sustain), CUE_INSTANCE_PLAYING);
  ASSERT_EQ(Held(car), 1u);
  EXPECT_EQ(car->GetSoundEmitter()->entries[0].handle, other);
}

}  // namespace
}  // namespace Game_Entity_SoundEmitterComponent_test
