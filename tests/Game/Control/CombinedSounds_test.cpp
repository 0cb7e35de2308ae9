// The combined sound list: an identical cue near a recent one is suppressed by the listener's
// distance, another channel mask never is, the list holds 64 recent cues and forgets them after the
// combine time, and a cue the sound service refuses still suppresses its twins.
#include "Game/Control/CombinedSounds.h"

#include <gtest/gtest.h>

#include "Core/Containers/NameTable.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Game/Entity/GameModuleConsole.h"

namespace Game_Control_CombinedSounds_test {
namespace {
u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }

class CombinedSounds : public testing::Test {
 protected:
  void SetUp() override {
    sound.listener = Vec3(0, 0, 0);
    s_combineDistCoef.SetFloat(0.5f);
    s_combineTime.SetFloat(0.3f);
  }
  void TearDown() override {
    Sound_HackDistanceScale.ResetToDefault();
    s_combineDistCoef.ResetToDefault();
    s_combineTime.ResetToDefault();
  }
  FakeSoundSystem sound;
  CombinedSoundList list;
};

TEST_F(CombinedSounds, AnIdenticalCueNearARecentOneIsSuppressedByTheListenersDistance) {
  // The first spot 40 units from the listener; a twin 15 units away lies within half of its distance,
  // one 25 away does not (15^2 < 0.25 x 40^2 < 25^2). The new spot's own distance counts: near the
  // listener the same 15 units are enough to be heard twice.
  struct Case {
    Vec3 second;
    i32 mask;
    const char* cue;
    bool played;
  } cases[] = {
      {Vec3(15, 0, 40), 1, "blast", false},  // 15 from the first, 42.7 from the listener
      {Vec3(0, 0, 25), 1, "blast", true},    // 15 from the first, but 25 from the listener
      {Vec3(25, 0, 40), 1, "blast", true},   // 25 from the first, 47 from the listener
      {Vec3(0, 0, 41), 2, "blast", true},   // another channel mask
      {Vec3(0, 0, 41), 1, "other", true},   // another cue
  };
  for (const Case& k : cases) {
    list.Clear();
    ASSERT_TRUE(list.Play(nullptr, Name("blast"), 1, Vec3(0, 0, 40), 100.0));
    const size_t before = sound.Started().size();
    EXPECT_EQ(list.Play(nullptr, Name(k.cue), k.mask, k.second, 100.1), k.played) << k.second.z;
    EXPECT_EQ(sound.Started().size(), before + (k.played ? 1 : 0));
    if (k.played) {
      EXPECT_EQ(sound.Started().back()->category, k.mask) << "started for the caller's channels";
    }
    EXPECT_EQ(list.Count(), k.played ? 2u : 1u);
  }
}

TEST_F(CombinedSounds, TheListenersScaleWidensTheMergeOnlyThroughTheHearingDistance) {
  // At scale 2 with the listener at the world origin, the hearing distance of a world point is its
  // plain distance: the scale cancels (|2p|^2 / 4).
  Sound_HackDistanceScale.SetFloat(2.0f);
  EXPECT_FLOAT_EQ(CombinedSoundList::HearingDistanceSq(Vec3(0, 0, 40)), 1600.0f);
  // The listener stands at the scaled point (200, 0, 0), the world point (100, 0, 0).
  sound.listener = Vec3(200, 0, 0);
  EXPECT_FLOAT_EQ(CombinedSoundList::HearingDistanceSq(Vec3(100, 0, 30)), 900.0f);
}

TEST_F(CombinedSounds, SixtyFourRecentCuesFillTheListUntilTheyExpire) {
  for (u32 i = 0; i < CombinedSoundList::kCapacity; ++i)
    ASSERT_TRUE(list.Play(nullptr, Name("blast"), static_cast<i32>(i + 1), Vec3(0, 0, 40), 100.0 + i * 0.001)) << i;
  EXPECT_FALSE(list.Play(nullptr, Name("blast"), 999, Vec3(0, 0, 40), 100.1)) << "full";
  EXPECT_EQ(list.Count(), CombinedSoundList::kCapacity);
  // 0.3 s on: those started before 100.0005 have expired (start + 0.3 < now).
  list.Purge(100.3005);
  EXPECT_EQ(list.Count(), CombinedSoundList::kCapacity - 1);
  list.Purge(100.4);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_TRUE(list.Play(nullptr, Name("blast"), 999, Vec3(0, 0, 40), 100.4));
}

TEST_F(CombinedSounds, ARefusedCueIsRecordedAndStillSuppressesItsTwin) {
  sound.enabled = false;
  EXPECT_TRUE(list.Play(nullptr, Name("blast"), 1, Vec3(0, 0, 40), 100.0));
  EXPECT_TRUE(sound.Started().empty());
  sound.enabled = true;
  EXPECT_FALSE(list.Play(nullptr, Name("blast"), 1, Vec3(1, 0, 40), 100.1));
  EXPECT_TRUE(sound.Started().empty());
  // A cue with no name plays nothing but counts too.
  EXPECT_TRUE(list.Play(nullptr, 0, 1, Vec3(0, 0, 10), 100.1));
  EXPECT_TRUE(sound.Started().empty());
  EXPECT_EQ(list.Count(), 2u);
}

}  // namespace
}  // namespace Game_Control_CombinedSounds_test
