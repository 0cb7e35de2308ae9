// The level's car movement records: the record files, the playbacks driving an entity frame by frame,
// and the script functions over the installed records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "CarScriptFixture.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Gameplay/Modes/LevelCarMovement.h"

namespace Game_Gameplay_Script_LevelCarMovement_test {
namespace levelcarmovement_test {

// Builds car movement records as byte strings and feeds them to LevelCarMovement, directly through
// AddRecord or as files in a level's folder. StartPlay ties a record to an entity and places its
// first frame; Step is then handed the time and moves the entity on until the record runs out. A
// playback starts at g_FrameTimer.gameTime, which is global, so the tests set it before StartPlay
// and the fixture puts it back. The script functions work on the instance given to
// CarMovementManager::Install.
struct F {
  f32 t, px, py, pz, dx, dy, dz;
};

// Layout: four magic bytes, version, frame count, then seven floats a frame, so kDrive gives 12 +
// 3 * 28 = 96 bytes. countShift falsifies only the stored count, never the frames written, which
// makes a header that disagrees with the file size.
std::string RecordBytes(const std::vector<F>& frames, u32 version = 1, const char* magic = "DVMR",
                        i32 countShift = 0) {
  std::string out(magic, 4);
  const auto u32At = [&](u32 v) {
    // Lowest byte first, whatever the byte order of the machine running the test.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  const auto f32At = [&](f32 f) {
    u32 bits;
    std::memcpy(&bits, &f, 4);
    u32At(bits);
  };
  u32At(version);
  u32At(static_cast<u32>(static_cast<i32>(frames.size()) + countShift));
  // The order within a frame is part of the format: time, position, direction.
  for (const F& f : frames)
    for (f32 v : {f.t, f.px, f.py, f.pz, f.dx, f.dy, f.dz}) f32At(v);
  return out;
}

bool Add(LevelCarMovement& m, const char* name, const std::string& bytes) {
  return m.AddRecord(StringView(name), reinterpret_cast<const u8*>(bytes.data()), bytes.size());
}

// Three frames along x, half a second apart.
const std::vector<F> kDrive = {{0.0f, 0, 0, 0, 1, 0, 0}, {0.5f, 10, 0, 0, 1, 0, 0}, {1.0f, 20, 0, 5, 0, 0, 1}};

TEST(LevelCarMovementRecords, OnlyWholeFiniteRecordsAreTaken) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  struct Case {
    // Each bad case spoils one thing in an otherwise well-formed record, so a refusal points at
    // one check. The header cut short gives its length explicitly because the literal holds a zero
    // byte, at which a plain C string would end.
    const char* what;
    std::string bytes;
    bool taken;
  } cases[] = {
      {"a record", RecordBytes(kDrive), true},
      {"another magic", RecordBytes(kDrive, 1, "DVMX"), false},
      {"another version", RecordBytes(kDrive, 2), false},
      {"no frames", RecordBytes({}), false},
      {"a count past the frames", RecordBytes(kDrive, 1, "DVMR", 1), false},
      {"a count short of the file", RecordBytes(kDrive, 1, "DVMR", -1), false},
      {"time going back", RecordBytes({{0.5f, 0, 0, 0, 1, 0, 0}, {0.2f, 1, 0, 0, 1, 0, 0}}), false},
      {"a position not a number", RecordBytes({{0.0f, nan, 0, 0, 1, 0, 0}}), false},
      {"a frame without direction", RecordBytes({{0.0f, 0, 0, 0, 0, 0, 0}}), false},
      {"a header cut short", std::string("DVMR\1\0", 6), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh instance for each case, so RecordCount is 1 or 0 from this record alone.
    LevelCarMovement m;
    LogLines log;
    EXPECT_EQ(Add(m, "drive", c.bytes), c.taken);
    EXPECT_EQ(m.RecordCount(), c.taken ? 1u : 0u);
    // A refusal has to be logged with the record's name, and a good record must not log that
    // warning.
    EXPECT_EQ(log.Has("car movement record 'drive'", LOG_WARNING), !c.taken);
  }
  LevelCarMovement m;
  ASSERT_TRUE(Add(m, "drive", RecordBytes(kDrive)));
  EXPECT_EQ(m.FindRecord(StringView("drive")), 0);
  // Names match whole: a prefix of an existing name finds nothing.
  EXPECT_EQ(m.FindRecord(StringView("driv")), -1);
  EXPECT_EQ(m.GetFrameCount(0), 3);
  EXPECT_EQ(m.GetFrameCount(1), -1);
  EXPECT_EQ(m.GetFrameTime(0, 2), 1.0f);
  // A frame out of range gives time 0, the same as a real first frame, so callers have to check
  // the index against GetFrameCount.
  EXPECT_EQ(m.GetFrameTime(0, 3), 0.0f);
  Vec3 p, d;
  ASSERT_TRUE(m.GetFramePosDir(0, 2, p, d));
  EXPECT_EQ(p, Vec3(20.0f, 0.0f, 5.0f));
  EXPECT_EQ(d, Vec3(0.0f, 0.0f, 1.0f));
  EXPECT_FALSE(m.GetFramePosDir(0, -1, p, d));
  // A later record of the same name replaces the first.
  ASSERT_TRUE(Add(m, "drive", RecordBytes({{0.0f, 7, 0, 0, 1, 0, 0}})));
  // Still one record, now with one frame instead of three: the new frames are not appended.
  EXPECT_EQ(m.RecordCount(), 1u);
  EXPECT_EQ(m.GetFrameCount(0), 1);
}

class LevelCarMovementPlay : public carscript::CarScriptTest {
 protected:
  void SetUp() override {
    CarScriptTest::SetUp();
    m_timer = g_FrameTimer;
    // A fixed start: a playback begun now has run (now - 100) * playSpeed seconds of its record.
    g_FrameTimer.gameTime = 100.0;
  }
  void TearDown() override {
    // The installed instance is a local of the test body and is already gone here, so the manager
    // must not keep its pointer.
    CarMovementManager::Install(nullptr);
    g_FrameTimer = m_timer;
    CarScriptTest::TearDown();
  }
  FrameTimer m_timer;
};

TEST_F(LevelCarMovementPlay, APlaybackPlacesItsEntityAtEachFrameReachedAndEndsAfterTheLast) {
  LevelCarMovement m;
  ASSERT_TRUE(Add(m, "drive", RecordBytes(kDrive)));
  EngineEntity* crate = Crate();
  ASSERT_NE(crate, nullptr);
  EXPECT_FALSE(m.StartPlay(crate, StringView("missing"), 1.0f));
  EXPECT_EQ(m.FindPlayback(crate), -1);
  // No entity: the record exists, nothing plays.
  EXPECT_TRUE(m.StartPlay(nullptr, StringView("drive"), 1.0f));
  ASSERT_TRUE(m.StartPlay(crate, StringView("drive"), 2.0f));
  ASSERT_EQ(m.FindPlayback(crate), 0);
  EXPECT_EQ(m.PlaybackAt(0).playSpeed, 2.0f);
  EXPECT_EQ(m.PlaybackAt(0).startTime, 100.0);
  EXPECT_EQ(crate->GetTransform().position, Vec3(0.0f, 0.0f, 0.0f)) << "the first frame at once";
  struct Step {
    // Frames are not blended: at 100.4 the record stands at 0.8 s, between frames 1 and 2, and the
    // crate stays at x = 10. The times 100.25 and 100.5 are exact in binary, so they hit the frame
    // times 0.5 and 1.0 without rounding.
    f64 now;
    i32 frame;
    Vec3 at;
    u32 ended;
  } steps[] = {
      {100.1, 0, Vec3(0, 0, 0), 0},    // 0.2 s of the record
      {100.25, 1, Vec3(10, 0, 0), 0},  // 0.5 s at double speed
      {100.4, 1, Vec3(10, 0, 0), 0},
      {100.5, 2, Vec3(20, 0, 5), 1},  // the last frame reached: placed, then the playback ends
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.now);
    EXPECT_EQ(m.Step(s.now), s.ended);
    EXPECT_EQ(crate->GetTransform().position, s.at);
    // An ended playback has no index any more, so its frame can be read only while it runs.
    if (!s.ended) {
      EXPECT_EQ(m.PlaybackAt(m.FindPlayback(crate)).frame, s.frame);
    }
  }
  EXPECT_EQ(m.FindPlayback(crate), -1);
  // The last frame faces +z (an entity looks down its own -z).
  const Vec3 forward = crate->GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f));
  EXPECT_NEAR(forward.z, 1.0f, 1e-4f);
  // Frame 0 at the start, frame 1 at 100.25 and frame 2 at 100.5; the steps at 100.1 and 100.4
  // reach no new frame and place nothing.
  EXPECT_EQ(m.FramesPlaced(), 3u);
  EXPECT_EQ(m.PlaybacksEnded(), 1u);

  // Started again it begins anew; a second start replaces the playback; a removed entity ends it.
  g_FrameTimer.gameTime = 200.0;
  ASSERT_TRUE(m.StartPlay(crate, StringView("drive"), 1.0f));
  ASSERT_TRUE(m.StartPlay(crate, StringView("drive"), 0.5f));
  EXPECT_EQ(m.PlaybackAt(0).playSpeed, 0.5f);
  // Only 0.05 s into the record at half speed, so the end reported by the next step comes from the
  // removal and not from the last frame.
  EXPECT_EQ(m.Step(200.1), 0u);
  crate->Remove();
  EXPECT_EQ(m.Step(200.2), 1u);
  EXPECT_EQ(m.PlaybackAt(0).record, -1) << "past the playbacks: an empty one";
}

TEST_F(LevelCarMovementPlay, TheLevelsRecordsReachTheScripts) {
  // One good record, one with nothing after the magic and one file of another type: only the first
  // may count in LoadLevel. The record takes its name from the file name without the extension.
  Put("levels/maps/yard/movementrecords/drive.bin", RecordBytes(kDrive));
  Put("levels/maps/yard/movementrecords/broken.bin", "DVMR");
  Put("levels/maps/yard/movementrecords/notes.txt", "not a record");
  // The mount lists its files as it is mounted: mounted again, it knows the new ones.
  FileSystem::UnmountAll();
  ASSERT_TRUE(FileSystem::Mount(StringView((m_dir / "data").c_str())));
  LevelCarMovement m;
  LogLines log;
  EXPECT_EQ(m.LoadLevel(StringView("levels/maps/yard")), 1u);
  EXPECT_TRUE(log.Has("car movement record 'broken'", LOG_WARNING));
  CarMovementManager::Install(&m);
  ScriptSystem::Get()->PushObject(Crate());
  // Takes the pushed crate off the stack and names it, so the calls below can all pass the same
  // entity.
  lua_setglobal(ScriptSystem::GetState(), "crate");
  EXPECT_EQ(Call("SV_CarMovement_StartPlay(crate, 'drive', 2)"), "ok");
  EXPECT_EQ(Int("SV_CarMovement_IsPlaying(crate) and 1 or 0"), 1);
  // The duration is the last frame's time, 1.0 s, and the play speed of 2 does not shorten it. The
  // factor of ten would show a fraction.
  EXPECT_EQ(Int("SV_CarMovement_GetRecordDuration(crate) * 10"), 10);
  EXPECT_EQ(Int("SV_CarMovement_GetRecordPlaySpeed(crate)"), 2);
  // A second result that is not nil shows that the direction comes along with the position.
  EXPECT_EQ(Int("select(2, SV_CarMovement_GetEndPosDir('drive')) == nil and 0 or 1"), 1);
  // One second at double speed is 2 s of the record, past its last frame at 1 s.
  m.Step(101.0);
  EXPECT_EQ(Int("SV_CarMovement_IsPlaying(crate) and 1 or 0"), 0);
  // Read again, the folder's records replace the old ones and the playbacks go.
  EXPECT_EQ(m.LoadLevel(StringView("levels/maps/none")), 0u);
  // The entity is still there, so the refusal comes from the record being gone.
  EXPECT_EQ(Int("SV_CarMovement_StartPlay(crate, 'drive') and 1 or 0"), 0);
}

}  // namespace levelcarmovement_test
}  // namespace Game_Gameplay_Script_LevelCarMovement_test
