// Entity sounds over a fake sound service: starting cues, channels, parameters, key-off, release
// and stop rules, stale handles and the emitter's limit.
#include <string>

#include "Engine/Entity/FakeSoundSystem.h"
#include "EntityTestSupport.h"
#include "Engine/Entity/EngineComponents.h"

namespace entitytest {
namespace Engine_Entity_EntitySound_test {
namespace {

using FakeSound = FakeSoundSystem;

class EntitySoundTest : public EntityFixture {
 protected:
  // gtest calls TearDown before it destroys the fixture, so the world shuts down while this fake
  // is still alive.
  FakeSound sound;
};

TEST_F(EntitySoundTest, PlayingNeedsSoundAndAHandle) {
  TestEntity* e = Create("horn");
  sound.enabled = false;
  EXPECT_EQ(e->PlaySound(0, Name("cue")), kNoCueInstance);
  // The refused call has to come first, because the first successful play makes the emitter and it
  // stays with the entity.
  EXPECT_EQ(e->GetSoundEmitter(), nullptr) << "no emitter made";
  sound.enabled = true;
  const i32 h = e->PlaySound(0, Name("cue"));
  ASSERT_NE(h, kNoCueInstance);
  ASSERT_NE(e->GetSoundEmitter(), nullptr);
  // Built on the stack and not by a container, so it was never given an entity handle.
  TestEntity loose;
  EXPECT_EQ(loose.PlaySound(0, Name("cue")), kNoCueInstance) << "an entity without handle";
  EXPECT_EQ(e->PlayDefSound(0, "no_such_key"), kNoCueInstance);
}

TEST_F(EntitySoundTest, ChannelsGroupTheSounds) {
  TestEntity* e = Create("car");
  const i32 engine = e->PlaySound(1, Name("cue"));
  // The two cues differ on purpose: only this one supports key-off, so the same KeyOffSound call
  // leaves the engine sound alone and marks the horn.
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
  // The new sound is on channel 3, yet the position of the channel 1 sound is checked: the update
  // is not limited to the channel being played.
  e->PlaySound(3, Name("cue"));
  EXPECT_EQ(sound.Live(engine)->position, Vec3(5, 0, 0));

  // Release: key-off where the cue has it, else stop; the channel is forgotten.
  e->ReleaseChannelSounds(1);
  EXPECT_EQ(sound.State(engine), CUE_INSTANCE_STOPPED);
  EXPECT_FALSE(e->IsSoundEventPlaying(1));
  // Three sounds were started and channel 1 gave up its entry. The keyed-off horn still holds one,
  // next to the channel 3 sound.
  EXPECT_EQ(e->GetSoundEmitter()->entries.Size(), 2u);
}

TEST_F(EntitySoundTest, StopAllStopsPlayingAndOnlySomePendingInstances) {
  TestEntity* e = Create("e");
  const i32 playing = e->PlaySound(0, Name("cue"));
  // Applies to sounds started from here on; the first one is already playing.
  sound.startState = CUE_INSTANCE_PENDING;
  const i32 pendingKept = e->PlaySound(0, Name("cue"));
  const i32 pendingStopped = e->PlaySound(0, Name("cue_stops_pending"));
  e->StopAllSounds();
  EXPECT_EQ(sound.State(playing), CUE_INSTANCE_STOPPED);
  EXPECT_EQ(sound.State(pendingKept), CUE_INSTANCE_PENDING);
  EXPECT_EQ(sound.State(pendingStopped), CUE_INSTANCE_STOPPED);
  // The kept pending instance lives on in the sound system, but its entry is gone too, so the
  // entity no longer reaches it by channel.
  EXPECT_TRUE(e->GetSoundEmitter()->entries.Empty());
}

TEST_F(EntitySoundTest, StaleHandlesAreIgnoredAndTheListIsBounded) {
  TestEntity* e = Create("e");
  const i32 first = e->PlaySound(0, Name("cue"));
  sound.Finish(first);
  // Another entity's sound takes the slot with a new handle.
  TestEntity* other = Create("other");
  const i32 second = other->PlaySound(0, Name("cue"));
  // The low ten bits of a handle are its slot, so equal low bits prove that the finished sound's
  // slot was taken over.
  EXPECT_EQ(static_cast<u32>(second) & 1023u, static_cast<u32>(first) & 1023u);
  EXPECT_FALSE(e->IsSoundEventPlaying(0)) << "the old handle names nothing now";
  e->SetSoundParameter(0, Name("p"), 1.0f);
  EXPECT_TRUE(sound.Live(second)->params.empty());
  e->StopChannelSounds(0);
  EXPECT_EQ(sound.State(second), CUE_INSTANCE_PLAYING);

  // The whole limit fits on channel 1, which shows that the finished channel 0 sound no longer
  // holds an entry.
  for (u32 i = 0; i < SoundEmitter::kMaxEntries; ++i) ASSERT_NE(e->PlaySound(1, Name("cue")), kNoCueInstance);
  EXPECT_EQ(e->PlaySound(1, Name("cue")), kNoCueInstance) << "the emitter is full";
  e->StopChannelSounds(1);
  EXPECT_NE(e->PlaySound(1, Name("cue")), kNoCueInstance);
}

}  // namespace
}  // namespace Engine_Entity_EntitySound_test

}  // namespace entitytest
