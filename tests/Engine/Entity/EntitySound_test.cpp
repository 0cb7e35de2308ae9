// Entity sounds over a fake sound service: starting cues, channels, parameters, key-off, release
// and stop rules, stale handles and the emitter's limit.
#include <map>
#include <string>

#include "Engine/Sound/SoundSystem.h"
#include "EntityTestSupport.h"
#include "Engine/Entity/EngineComponents.h"

namespace entitytest {
namespace {

// Slot = the low 10 bits of a handle; a slot's generation above them.
class FakeSound : public SoundSystem {
 public:
  struct Instance {
    i32 handle = -1;
    u32 cue = 0;
    CueInstanceState state = CUE_INSTANCE_FREE;
    Vec3 position;
    std::map<u32, f32> params;
    bool keyedOff = false;
  };
  FakeSound() { SoundSystem::Set(this); }
  ~FakeSound() override { SoundSystem::Set(nullptr); }

  bool Enabled() const override { return enabled; }
  i32 StartCue(u32 cue, const Vec3& p) override {
    for (u32 slot = 0; slot < kCueInstanceSlots; ++slot) {
      Instance& i = pool[slot];
      if (i.state != CUE_INSTANCE_FREE) continue;
      i = Instance{static_cast<i32>((++generation << 10) | slot), cue, startState, p, {}, false};
      return i.handle;
    }
    return kNoCueInstance;
  }
  Instance* Live(i32 h) {
    if (h < 0) return nullptr;
    Instance& i = pool[static_cast<u32>(h) & (kCueInstanceSlots - 1)];
    return i.handle == h && i.state != CUE_INSTANCE_FREE ? &i : nullptr;
  }
  const Instance* Live(i32 h) const { return const_cast<FakeSound*>(this)->Live(h); }
  bool IsLive(i32 h) const override { return Live(h) != nullptr; }
  bool IsEventValid(i32 h) const override { return Live(h) && Live(h)->state != CUE_INSTANCE_STOPPED; }
  CueInstanceState State(i32 h) const override { return Live(h) ? Live(h)->state : CUE_INSTANCE_FREE; }
  void SetPosition(i32 h, const Vec3& p) override { Live(h)->position = p; }
  void SetParamValue(i32 h, u32 name, f32 v) override { Live(h)->params[name] = v; }
  bool HasKeyOff(i32 h) const override { return Live(h)->cue == Name("cue_with_release"); }
  void KeyOff(i32 h) override { Live(h)->keyedOff = true; }
  bool StopsPending(i32 h) const override { return Live(h)->cue == Name("cue_stops_pending"); }
  void Stop(i32 h) override { Live(h)->state = CUE_INSTANCE_STOPPED; }
  // Ends an instance and frees its slot, as the service does when a sound finishes.
  void Finish(i32 h) { Live(h)->state = CUE_INSTANCE_FREE; }

  bool enabled = true;
  CueInstanceState startState = CUE_INSTANCE_PLAYING;
  u32 generation = 0;
  Instance pool[kCueInstanceSlots];
};

class EntitySoundTest : public EntityFixture {
 protected:
  FakeSound sound;
};

TEST_F(EntitySoundTest, PlayingNeedsSoundAndAHandle) {
  TestEntity* e = Create("horn");
  sound.enabled = false;
  EXPECT_EQ(e->PlaySound(0, Name("cue")), kNoCueInstance);
  EXPECT_EQ(e->GetSoundEmitter(), nullptr) << "no emitter made";
  sound.enabled = true;
  const i32 h = e->PlaySound(0, Name("cue"));
  ASSERT_NE(h, kNoCueInstance);
  ASSERT_NE(e->GetSoundEmitter(), nullptr);
  TestEntity loose;
  EXPECT_EQ(loose.PlaySound(0, Name("cue")), kNoCueInstance) << "an entity without handle";
  EXPECT_EQ(e->PlayDefSound(0, "no_such_key"), kNoCueInstance);
}

TEST_F(EntitySoundTest, ChannelsGroupTheSounds) {
  TestEntity* e = Create("car");
  const i32 engine = e->PlaySound(1, Name("cue"));
  const i32 horn = e->PlaySound(2, Name("cue_with_release"));
  EXPECT_TRUE(e->IsSoundEventPlaying(1));
  EXPECT_FALSE(e->IsSoundEventPlaying(3));
  e->SetSoundParameter(1, Name("rpm"), 0.7f);
  EXPECT_EQ(sound.Live(engine)->params[Name("rpm")], 0.7f);
  EXPECT_TRUE(sound.Live(horn)->params.empty());
  e->KeyOffSound(1);
  EXPECT_FALSE(sound.Live(engine)->keyedOff) << "its cue has no key-off";
  e->KeyOffSound(2);
  EXPECT_TRUE(sound.Live(horn)->keyedOff);

  // Moving the entity moves its live sounds when it next plays one.
  ASSERT_TRUE(e->SetPos(Vec3(5, 0, 0)));
  e->PlaySound(3, Name("cue"));
  EXPECT_EQ(sound.Live(engine)->position, Vec3(5, 0, 0));

  // Release: key-off where the cue has it, else stop; the channel is forgotten.
  e->ReleaseChannelSounds(1);
  EXPECT_EQ(sound.State(engine), CUE_INSTANCE_STOPPED);
  EXPECT_FALSE(e->IsSoundEventPlaying(1));
  EXPECT_EQ(e->GetSoundEmitter()->entries.Size(), 2u);
}

TEST_F(EntitySoundTest, StopAllStopsPlayingAndOnlySomePendingInstances) {
  TestEntity* e = Create("e");
  const i32 playing = e->PlaySound(0, Name("cue"));
  sound.startState = CUE_INSTANCE_PENDING;
  const i32 pendingKept = e->PlaySound(0, Name("cue"));
  const i32 pendingStopped = e->PlaySound(0, Name("cue_stops_pending"));
  e->StopAllSounds();
  EXPECT_EQ(sound.State(playing), CUE_INSTANCE_STOPPED);
  EXPECT_EQ(sound.State(pendingKept), CUE_INSTANCE_PENDING);
  EXPECT_EQ(sound.State(pendingStopped), CUE_INSTANCE_STOPPED);
  EXPECT_TRUE(e->GetSoundEmitter()->entries.Empty());
}

TEST_F(EntitySoundTest, StaleHandlesAreIgnoredAndTheListIsBounded) {
  TestEntity* e = Create("e");
  const i32 first = e->PlaySound(0, Name("cue"));
  sound.Finish(first);
  // Another entity's sound takes the slot with a new handle.
  TestEntity* other = Create("other");
  const i32 second = other->PlaySound(0, Name("cue"));
  EXPECT_EQ(static_cast<u32>(second) & 1023u, static_cast<u32>(first) & 1023u);
  EXPECT_FALSE(e->IsSoundEventPlaying(0)) << "the old handle names nothing now";
  e->SetSoundParameter(0, Name("p"), 1.0f);
  EXPECT_TRUE(sound.Live(second)->params.empty());
  e->StopChannelSounds(0);
  EXPECT_EQ(sound.State(second), CUE_INSTANCE_PLAYING);

  for (u32 i = 0; i < SoundEmitter::kMaxEntries; ++i) ASSERT_NE(e->PlaySound(1, Name("cue")), kNoCueInstance);
  EXPECT_EQ(e->PlaySound(1, Name("cue")), kNoCueInstance) << "the emitter is full";
  e->StopChannelSounds(1);
  EXPECT_NE(e->PlaySound(1, Name("cue")), kNoCueInstance);
}

}  // namespace
}  // namespace entitytest
