// The game's cue rules over a recording sound service: channel replacement, the 16-cue limit, bone
// following, dead cues dropped by the frame update and channel release.
#include "Game/Entity/SoundEmitterComponent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace {

u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }

// Instances live in slots of the handle's low 10 bits; a cue named "sustain" ends by a key-off.
class RecordingSound : public SoundSystem {
 public:
  struct Instance {
    i32 handle = -1;
    u32 cue = 0;
    CueInstanceState state = CUE_INSTANCE_FREE;
    Vec3 position;
    bool keyedOff = false;
  };
  RecordingSound() { SoundSystem::Set(this); }
  ~RecordingSound() override { SoundSystem::Set(nullptr); }

  bool Enabled() const override { return enabled; }
  i32 StartCue(u32 cue, const Vec3& p) override {
    for (u32 slot = 0; slot < 64; ++slot) {
      if (pool[slot].state != CUE_INSTANCE_FREE) continue;
      pool[slot] = Instance{static_cast<i32>((++generation << 10) | slot), cue, CUE_INSTANCE_PLAYING, p, false};
      return pool[slot].handle;
    }
    return kNoCueInstance;
  }
  Instance* Live(i32 h) {
    if (h < 0 || (static_cast<u32>(h) & 1023u) >= 64) return nullptr;
    Instance& i = pool[static_cast<u32>(h) & 1023u];
    return i.handle == h && i.state != CUE_INSTANCE_FREE ? &i : nullptr;
  }
  const Instance* Live(i32 h) const { return const_cast<RecordingSound*>(this)->Live(h); }
  bool IsLive(i32 h) const override { return Live(h) != nullptr; }
  bool IsEventValid(i32 h) const override { return Live(h) && Live(h)->state != CUE_INSTANCE_STOPPED; }
  CueInstanceState State(i32 h) const override { return Live(h) ? Live(h)->state : CUE_INSTANCE_FREE; }
  void SetPosition(i32 h, const Vec3& p) override { Live(h)->position = p; }
  void SetParamValue(i32, u32, f32) override {}
  bool HasKeyOff(i32 h) const override { return Live(h)->cue == Name("sustain"); }
  void KeyOff(i32 h) override { Live(h)->keyedOff = true; }
  bool StopsPending(i32) const override { return false; }
  void Stop(i32 h) override { Live(h)->state = CUE_INSTANCE_STOPPED; }
  void Finish(i32 h) { Live(h)->state = CUE_INSTANCE_FREE; }

  bool enabled = true;
  u32 generation = 0;
  Instance pool[64];
};

class SoundEmitterTest : public testing::Test {
 protected:
  void SetUp() override {
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    RegisterEntityCoreComponentTypes();
    def.classRecord = &BaseEntity::s_class;
    def.nameId = Name("sound_emitter_def");
    world.Init(nullptr, nullptr);
  }
  void TearDown() override {
    world.Shutdown();
    EntitySystem::Shutdown();
  }
  EngineEntity* Create(const char* name, const Transform& t = Transform::Identity()) {
    return world.Container().CreateEntity(&def, BaseEntity::s_class, Guid(), Name(name), 3, nullptr, t, 0, nullptr,
                                          false);
  }
  u32 Held(EngineEntity* e) {
    const SoundEmitter* s = e->GetSoundEmitter();
    return s ? s->entries.Size() : 0;
  }
  RecordingSound sound;
  EntityDef def;
  EntityWorld world;
};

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
    EXPECT_EQ(SoundEmitterComponent::StartSound(*car, 7, StringView("late"), kSoundOnEntity), kNoCueInstance);
    EXPECT_EQ(
        log.Count(LOG_WARNING, "SoundEmitter::StartSound: too many active sounds, ignoring cue 'late' on channel 7"),
        1);
  }
  sound.Finish(handles[4]);
  EXPECT_EQ(SoundEmitterComponent::StartSound(*car, 0, StringView("late"), kSoundOnEntity), kNoCueInstance)
      << "an ended cue is still held until an update ran";
  SoundEmitterComponent::UpdateAll(world);
  EXPECT_EQ(Held(car), 15u);
  EXPECT_EQ(car->GetSoundEmitter()->entries[4].handle, handles[5]) << "the rest keep their order";
  EXPECT_NE(SoundEmitterComponent::StartSound(*car, 0, StringView("late"), kSoundOnEntity), kNoCueInstance);
}

TEST_F(SoundEmitterTest, RefusedStartsHoldNothing) {
  EngineEntity* car = Create("car");
  EXPECT_EQ(SoundEmitterComponent::StartSound(*car, 0, StringView(""), kSoundOnEntity), kNoCueInstance);
  sound.enabled = false;
  EXPECT_EQ(SoundEmitterComponent::StartSound(*car, 0, StringView("cue"), kSoundOnEntity), kNoCueInstance);
  sound.enabled = true;
  car->GetOrCreateSoundEmitter()->state = 1;  // silenced
  EXPECT_EQ(SoundEmitterComponent::StartSound(*car, 0, StringView("cue"), kSoundOnEntity), kNoCueInstance);
  EXPECT_EQ(Held(car), 0u);
  for (const RecordingSound::Instance& i : sound.pool) EXPECT_EQ(i.state, CUE_INSTANCE_FREE);
}

TEST_F(SoundEmitterTest, CuesFollowTheBoundsCentreOrTheirBone) {
  Transform t = Transform::Identity();
  t.position = Vec3(10.0f, 0.0f, 0.0f);
  t.rotation = Quat::FromAxisAngle(WorldAxes::Up, 3.14159265f * 0.5f);
  t.scale = Vec3(2.0f, 2.0f, 2.0f);
  EngineEntity* car = Create("car", t);
  car->m_localBoundsMin = Vec3(0.0f, 0.0f, -1.0f);
  car->m_localBoundsMax = Vec3(2.0f, 2.0f, 1.0f);
  ModelPose pose;
  for (int i = 0; i < 6; ++i) pose.bones.PushBack(Matrix4::Identity());
  pose.bones[5].SetAxis(3, Vec3(0.0f, 3.0f, 0.0f), 1.0f);
  car->m_pose = &pose;

  const SoundAttributes a = SoundEmitterComponent::ComputeAttributes(*car);
  // centre (1, 1, 0) x 2, turned a quarter about up: (0, 2, -2), then moved by (10, 0, 0)
  ExpectNear(a.position, Vec3(10.0f, 2.0f, -2.0f));
  ExpectNear(a.forward, Vec3(-1.0f, 0.0f, 0.0f));
  ExpectNear(a.up, Vec3(0.0f, 1.0f, 0.0f));
  ExpectNear(a.velocity, Vec3(0.0f, 0.0f, 0.0f));

  const i32 body = SoundEmitterComponent::StartSound(*car, 0, StringView("hum"), kSoundOnEntity);
  const i32 bone = SoundEmitterComponent::StartSound(*car, 0, StringView("hiss"), 5);
  ExpectNear(sound.Live(body)->position, Vec3(10.0f, 2.0f, -2.0f));
  ExpectNear(sound.Live(bone)->position, car->BoneWorldMatrix(5).Translation());

  t.position = Vec3(0.0f, 5.0f, 0.0f);
  ASSERT_TRUE(car->SetTransform(t));
  SoundEmitterComponent::UpdateAll(world);
  ExpectNear(sound.Live(body)->position, Vec3(0.0f, 7.0f, -2.0f));
  // the bone's model-space (0, 3, 0) scaled by 2 and moved: bone 5 follows, not the centre
  ExpectNear(sound.Live(bone)->position, Vec3(0.0f, 11.0f, 0.0f));
  car->m_pose = nullptr;
}

TEST_F(SoundEmitterTest, ReleasingAChannelForgetsItsCuesAtOnce) {
  EngineEntity* car = Create("car");
  const i32 sustain = SoundEmitterComponent::StartSound(*car, 2, StringView("sustain"), kSoundOnEntity);
  const i32 other = SoundEmitterComponent::StartSound(*car, 0, StringView("other"), kSoundOnEntity);
  car->ReleaseChannelSounds(2);
  EXPECT_TRUE(sound.Live(sustain)->keyedOff) << "fades out by itself";
  EXPECT_EQ(sound.State(sustain), CUE_INSTANCE_PLAYING);
  ASSERT_EQ(Held(car), 1u);
  EXPECT_EQ(car->GetSoundEmitter()->entries[0].handle, other);
}

}  // namespace
