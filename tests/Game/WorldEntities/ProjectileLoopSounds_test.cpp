/*
 * Checks how ProjectileLoopSounds merges, limits, moves and ends looping sounds, using a fake in
 * place of the clock, listener, entities and sound system. A test calls Play, changes the fake's
 * time or entities by hand, calls Update where needed, and then compares two sides: the records
 * read through sounds[i] and the cues the fake collected. Time stands still between those changes,
 * so an expected end time is the fake's current time plus the loop's length. Several checks depend
 * on record order, because a freed or reused place changes which loop sits at an index.
 */
#include "Game/WorldEntities/ProjectileLoopSounds.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Core/Utils/Misc/TestLog.h"
#include "Game/Entity/GameModuleConsole.h"

namespace Game_WorldEntities_ProjectileLoopSounds_test {
namespace {

struct FakeLoopServices final : LoopSoundServices {
  f64 now = 10.0;
  Vec3 listener;  // world position; kept scaled as the sound system keeps it
  f32 scale = 1.0f;
  bool enabled = true;
  std::map<std::string, LoopSoundEntry> entries;
  std::map<u32, Vec3> entities;
  struct Cue {
    std::string name;
    Vec3 position;
    u32 parent;
    bool stopped = false;
    std::vector<Vec3> moves;
  };
  std::vector<Cue> cues;

  f64 NowSeconds() override { return now; }
  Vec3 ListenerPosition() override { return listener * scale; }
  f32 WorldToSoundScale() override { return scale; }
  bool FindLoopSound(i32 tableIndex, const char* name, LoopSoundEntry& out) override {
    // The test data belongs to table 3 alone, so a Play with table -1 has to be turned away before
    // the lookup or this check fails.
    EXPECT_EQ(tableIndex, 3);
    auto it = entries.find(name);
    if (it == entries.end()) return false;
    out = it->second;
    return true;
  }
  bool EntityPosition(u32 handle, Vec3& out) override {
    auto it = entities.find(handle);
    if (it == entities.end()) return false;
    out = it->second;
    return true;
  }
  bool SoundEnabled() override { return enabled; }
  i32 StartCue(const char* name, const Vec3& position, f32 volume, u32 parent) override {
    EXPECT_EQ(volume, 1.0f);
    cues.push_back({name, position, parent});
    // The handle is the cue's index. Stopped cues stay in the vector, so handles given out earlier
    // keep pointing at the same cue.
    return static_cast<i32>(cues.size() - 1);
  }
  // A handle of -1, a handle past the end and a stopped cue all count as invalid, which is what
  // lets Update drop their records.
  bool IsCueValid(i32 cue) override { return cue >= 0 && cue < static_cast<i32>(cues.size()) && !cues[cue].stopped; }
  void MoveCue(i32 cue, const Vec3& p) override { cues[cue].moves.push_back(p); }
  void StopCue(i32 cue) override { cues[cue].stopped = true; }
};

LoopSoundEntry Loop(const char* sound) {
  LoopSoundEntry e;
  e.sound.Assign(StringView(sound));
  return e;
}

class ProjectileLoopSoundsTest : public testing::Test {
 protected:
  void SetUp() override {
    CVarRegistry::Init();  // the variables' defaults
    services.entries["fire_blast"] = Loop("burning_loop");
    LoopSoundEntry gas = Loop("gas_loop");
    // Without this flag the loop gets the default of one second; with it the entry's own 4 seconds
    // apply.
    gas.hasDuration = true;
    gas.duration = 4.0f;
    services.entries["gas_blast"] = gas;
    services.entries["dry_blast"] = LoopSoundEntry();
  }
  // Console variables outlive the fixture, so the limit one test raises to 3 is put back to 2 for
  // the next.
  void TearDown() override { Car_ProjectileLoopSound_MaxSounds.SetInt(2); }
  FakeLoopServices services;
  // Built from services and therefore declared after it: members are constructed in declaration
  // order and destroyed in reverse.
  ProjectileLoopSounds sounds{services};
};

TEST_F(ProjectileLoopSoundsTest, CloseBlastsSquashIntoOneLoop) {
  sounds.Play(Vec3(0, 0, 0), 3, "fire_blast", kNoEntityHandle);
  services.now = 10.5;
  sounds.Play(Vec3(5, 0, 0), 3, "fire_blast", kNoEntityHandle);
  // Squashing moves the loop halfway to the new blast: (0 + 5) / 2 = 2.5, and the next one at 10
  // gives (2.5 + 10) / 2 = 6.25. Earlier blasts so weigh less than the latest.
  EXPECT_EQ(sounds[0].position.x, 2.5f);
  sounds.Play(Vec3(10, 0, 0), 3, "fire_blast", kNoEntityHandle);
  ASSERT_EQ(sounds.Size(), 1u);
  EXPECT_EQ(services.cues.size(), 1u);
  EXPECT_EQ(sounds[0].position.x, 6.25f);
  EXPECT_DOUBLE_EQ(sounds[0].endTime, 11.5);  // now + the default second
  // Another sound does not squash into it; a blast attached to a car does not either.
  sounds.Play(Vec3(6, 0, 0), 3, "gas_blast", kNoEntityHandle);
  services.entities[7] = Vec3(6, 0, 0);
  sounds.Play(Vec3(6, 0, 0), 3, "fire_blast", 7);
  EXPECT_EQ(sounds.Size(), 3u);
  // 10.5 + 4 = 14.5. The three records here exceed the limit of two, which shows that loops of
  // different sounds are not counted together.
  EXPECT_DOUBLE_EQ(sounds[1].endTime, 14.5);  // the entry's own duration
}

// The first loop ends at 11.0 and the second at 11.5, so the third blast takes over record 0. That
// record moves to -50 and gets the end time 10.5 + 1 = 11.5, while the cue count stays at 2
// because its cue is kept. The blasts lie at least 50 apart, too far to squash.
TEST_F(ProjectileLoopSoundsTest, PastTheLimitTheLoopEndingSoonestIsReused) {
  sounds.Play(Vec3(0, 0, 0), 3, "fire_blast", kNoEntityHandle);
  services.now = 10.5;
  sounds.Play(Vec3(50, 0, 0), 3, "fire_blast", kNoEntityHandle);
  sounds.Play(Vec3(-50, 0, 0), 3, "fire_blast", kNoEntityHandle);
  ASSERT_EQ(services.cues.size(), 2u);
  ASSERT_EQ(sounds.Size(), 2u);
  EXPECT_EQ(sounds[0].position.x, -50.0f);
  EXPECT_DOUBLE_EQ(sounds[0].endTime, 11.5);
  EXPECT_EQ(sounds[1].position.x, 50.0f);
  // With room for three, the third starts its own loop.
  Car_ProjectileLoopSound_MaxSounds.SetInt(3);
  sounds.Play(Vec3(0, 0, 40), 3, "fire_blast", kNoEntityHandle);
  EXPECT_EQ(services.cues.size(), 3u);
}

TEST_F(ProjectileLoopSoundsTest, WhatPlaysNothing) {
  struct Case {
    const char* why;
    Vec3 at;
    f32 scale;
    i32 table;
    const char* entry;
  };
  const Case cases[] = {
      {"150 from the listener", Vec3(150, 0, 0), 1.0f, 3, "fire_blast"},
      {"101 from the listener in a scaled sound space", Vec3(0, 101, 0), 2.0f, 3, "fire_blast"},
      {"no table", Vec3(0, 0, 0), 1.0f, -1, "fire_blast"},
      {"no entry name", Vec3(0, 0, 0), 1.0f, 3, ""},
      {"no such entry", Vec3(0, 0, 0), 1.0f, 3, "missing_blast"},
      {"an entry without a loop sound", Vec3(0, 0, 0), 1.0f, 3, "dry_blast"},
      {"no sound space", Vec3(0, 0, 0), 0.0f, 3, "fire_blast"},
  };
  // All cases share one sounds object, so a record wrongly made by one case also fails the cases
  // after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    services.scale = c.scale;
    sounds.Play(c.at, c.table, c.entry, kNoEntityHandle);
    EXPECT_EQ(sounds.Size(), 0u);
  }
  EXPECT_TRUE(services.cues.empty());
  services.scale = 2.0f;
  // At scale 2 this blast is 198 sound units away, yet it plays: the reach is measured in world
  // units, where 99 is inside and 101 is not.
  sounds.Play(Vec3(0, 99, 0), 3, "fire_blast", kNoEntityHandle);
  EXPECT_EQ(sounds.Size(), 1u);
}

TEST_F(ProjectileLoopSoundsTest, AnAttachedLoopFollowsItsCarAndStopsWithIt) {
  services.scale = 2.0f;
  services.entities[7] = Vec3(10, 0, 0);
  sounds.Play(Vec3(11, 0, 0), 3, "fire_blast", 7);
  ASSERT_EQ(sounds.Size(), 1u);
  // 11 - 10 = 1, in unscaled world units.
  EXPECT_EQ(sounds[0].position.x, 1.0f);  // kept relative to the car
  EXPECT_EQ(services.cues[0].parent, 7u);
  services.entities[7] = Vec3(20, 0, 0);
  sounds.Update();
  ASSERT_EQ(services.cues[0].moves.size(), 1u);
  // The car's new place plus the kept offset, then scaled for the sound system: (20 + 1) * 2 = 42.
  EXPECT_EQ(services.cues[0].moves[0].x, 42.0f);
  // From here EntityPosition returns false for the car, and Update takes that as the end of the
  // loop and stops its cue.
  services.entities.erase(7);
  sounds.Update();
  EXPECT_EQ(sounds.Size(), 0u);
  EXPECT_TRUE(services.cues[0].stopped);
}

TEST_F(ProjectileLoopSoundsTest, LoopsEndWithTheirTimeOrTheirCue) {
  sounds.Play(Vec3(0, 0, 0), 3, "fire_blast", kNoEntityHandle);
  sounds.Play(Vec3(0, 0, 0), 3, "gas_blast", kNoEntityHandle);
  services.now = 10.9;
  sounds.Update();
  EXPECT_EQ(sounds.Size(), 2u);
  EXPECT_TRUE(services.cues[0].moves.empty());  // a loop without a parent stays where it is
  // Exactly the fire loop's end time, 10 + 1, so the end is inclusive. The gas loop would run
  // until 14.
  services.now = 11.0;
  sounds.Update();
  ASSERT_EQ(sounds.Size(), 1u);
  EXPECT_TRUE(services.cues[0].stopped);
  // Three seconds before its time is up, the record still has to go because IsCueValid now fails
  // for its cue.
  services.cues[1].stopped = true;  // the cue ended by itself
  sounds.Update();
  EXPECT_EQ(sounds.Size(), 0u);
  // With sound off a record is made without a cue and goes at the next update.
  services.enabled = false;
  sounds.Play(Vec3(0, 0, 0), 3, "fire_blast", kNoEntityHandle);
  ASSERT_EQ(sounds.Size(), 1u);
  EXPECT_EQ(sounds[0].cue, -1);
  sounds.Update();
  EXPECT_EQ(sounds.Size(), 0u);
}

TEST_F(ProjectileLoopSoundsTest, The65thLoopPushesOutTheOldest) {
  // The bound is inclusive, so this makes one loop more than there are records. Each has its own
  // sound name, which keeps squashing and the limit per sound out of play.
  for (u32 i = 0; i <= ProjectileLoopSounds::kMaxRecords; ++i) {
    const std::string entry = "blast_" + std::to_string(i);
    services.entries[entry] = Loop(("loop_" + std::to_string(i)).c_str());
    sounds.Play(Vec3(0, 0, 0), 3, entry.c_str(), kNoEntityHandle);
  }
  EXPECT_EQ(sounds.Size(), ProjectileLoopSounds::kMaxRecords);
  EXPECT_TRUE(services.cues[0].stopped);
  EXPECT_FALSE(services.cues[1].stopped);
  // The last record took the freed place; the new one is appended.
  EXPECT_STREQ(sounds[0].sound.c_str(), "loop_63");
  EXPECT_STREQ(sounds[ProjectileLoopSounds::kMaxRecords - 1].sound.c_str(), "loop_64");
}

TEST_F(ProjectileLoopSoundsTest, AnOverlongSoundNameIsRefused) {
  // One character over the 260 that the error message names.
  const std::string name(261, 'x');
  services.entries["long_blast"] = Loop(name.c_str());
  // Created before Play so that it catches the error.
  TestLog log;
  sounds.Play(Vec3(0, 0, 0), 3, "long_blast", kNoEntityHandle);
  EXPECT_EQ(sounds.Size(), 0u);
  EXPECT_TRUE(log.Has(LOG_ERROR, "longer than 260 characters"));
}

}  // namespace
}  // namespace Game_WorldEntities_ProjectileLoopSounds_test
