// Replay files (write, read, header checks, truncation), recording frames and snapshots, and the
// download of a kept recording between two managers over an in-memory pipe.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/Containers/Hash.h"
#include "Core/Console/CVar.h"
#include "Core/Console/CmdArgs.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/App/GameApp.h"
#include "Game/App/ReplayManager.h"
#include "Game/Network/GameMessages.h"
#include "LevelTestSupport.h"
#include "../Network/FakeNetworkSystem.h"
#include "Core/FileSystem/TempDir.h"

namespace Game_App_Replay_test {
namespace {

// Exercises a replay manager end to end, from the byte layout of a replay file up to a chunked
// download from one manager to another. The file tests turn a ReplayContent into bytes, damage or
// cut them, and check which error the reader gives. The manager tests share a fixture that sets
// the global game and real clocks by hand, so when a snapshot falls due or a download times out
// depends on the test alone. Playback and download tests derive from that fixture: the first
// records a short session and loads it into a second manager, the second carries requests and
// answers through queues that the test empties itself. The fuzz seeds at the end are built from
// the same sample content, so a change to the sample or the format shows up there too.
constexpr const char* kAppVersion = "2.36.10.1000";
constexpr u64 kDataHash = 0x1122334455667788ull;

// Three frames at times 0, 0.5 and 1.0 with payloads of 8, 6 and 14 bytes, so the offsets are 0, 8
// and 14 and the blob holds 28 bytes. Several tests count on these numbers, and the committed fuzz
// seeds are made from this content.
ReplayContent SampleContent() {
  ReplayContent c;
  c.clientVersion = kAppVersion;
  c.gameDataHash = kDataHash;
  c.mapPath = "levels/maps/canyon";
  c.gameplay = "Skirmish";
  c.recordStartTime = 1234.5;
  c.extra.SetInt("laps", 3);
  c.envSettingPreset = 2;
  c.festivals = {1, 4};
  // A hex escape takes in every hex digit that follows it, so the letter after it must not be one
  // of a to f. The lengths come from strlen, so a payload can't contain a zero byte either.
  const char* payloads[] = {"\xC0message", "\x98other", "snapshot-bytes"};
  const u32 types[] = {REPLAY_FRAME_RELIABLE, REPLAY_FRAME_PERSISTENT, REPLAY_FRAME_KEYFRAME};
  for (u32 i = 0; i < 3; ++i) {
    const u32 n = static_cast<u32>(std::strlen(payloads[i]));
    // The blob's size before the insert is this payload's offset, so the record has to be pushed
    // before the bytes are appended.
    c.frames.push_back(ReplayFrame{0.5f * i, n, static_cast<u32>(c.blob.size()), types[i]});
    c.blob.insert(c.blob.end(), payloads[i], payloads[i] + n);
  }
  return c;
}

// WriteReplay computes the checksum from the content it is given, so a test that changes the
// content needs no Reseal. One that edits the bytes afterwards does, if it wants to get past the
// checksum.
std::vector<u8> Bytes(const ReplayContent& c) {
  std::vector<u8> out;
  WriteReplay(c, out);
  return out;
}

// The expected data hash is fixed to that of the sample, so a test provokes a hash mismatch by
// editing the file and a version mismatch through the arguments.
ReplayCheckContext Context(const char* version = kAppVersion, bool ignore = false) {
  return ReplayCheckContext{StringView(version), kDataHash, ignore};
}

// Rewrites the checksum after the header was edited on purpose.
void Reseal(std::vector<u8>& bytes) {
  // The sum covers the header bytes alone and is stored right behind them. Map parameters, frame
  // records and the blob can change without a new checksum.
  const u32 sum = MurmurHash2(bytes.data(), kReplayHeaderSize, kReplayChecksumSeed);
  std::memcpy(bytes.data() + kReplayHeaderSize, &sum, 4);
}

// The type given as T decides how many bytes are overwritten, so callers name it: Poke<u32> at 276
// changes four bytes, Poke<u64> at 72 changes eight. The copy also works at an offset that isn't
// aligned for T.
template <class T>
void Poke(std::vector<u8>& bytes, u32 offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

TEST(ReplayFile, RoundTripKeepsEveryField) {
  const ReplayContent in = SampleContent();
  const std::vector<u8> bytes = Bytes(in);
  ReplayContent out;
  String message;
  // A reader that fails gives no frames, and the checks below index into the result, so the test
  // stops here on an error.
  ASSERT_EQ(ReadReplay(bytes.data(), bytes.size(), Context(), out, message), ErrorCode::OK);
  EXPECT_TRUE(message.Empty());
  EXPECT_STREQ(out.clientVersion.c_str(), kAppVersion);
  EXPECT_EQ(out.gameDataHash, kDataHash);
  EXPECT_STREQ(out.mapPath.c_str(), "levels/maps/canyon");
  EXPECT_STREQ(out.gameplay.c_str(), "Skirmish");
  EXPECT_EQ(out.recordStartTime, 1234.5);
  EXPECT_EQ(out.extra.GetInt("laps"), 3);
  EXPECT_EQ(out.envSettingPreset, 2);
  EXPECT_EQ(out.festivals, (std::vector<u32>{1, 4}));
  ASSERT_EQ(out.frames.size(), 3u);
  // Compares the raw records, 16 bytes each, so time, size, offset and type must all come back bit
  // for bit.
  EXPECT_EQ(0, std::memcmp(out.frames.data(), in.frames.data(), 3 * sizeof(ReplayFrame)));
  EXPECT_EQ(out.blob, in.blob);
}

TEST(ReplayFile, LayoutOfHeaderAndEmptyParameters) {
  // With no map, parameters, frames or blob, what remains is the fixed part of the format, which
  // lets the test state the offsets as plain numbers.
  ReplayContent c;
  c.clientVersion = std::string(100, 'v').c_str();  // cut to 63 characters and a zero
  const std::vector<u8> bytes = Bytes(c);
  // 280 bytes of header and 4 of checksum, then 8 bytes up to offset 292, a four-byte text length,
  // the two characters of the empty parameters and 8 more bytes: 306 in all.
  ASSERT_EQ(bytes.size(), 280u + 4 + 8 + 4 + 2 + 4 + 4);
  EXPECT_EQ(0, std::memcmp(bytes.data(), "ZVR\0", 4));
  i32 version;
  std::memcpy(&version, bytes.data() + 4, 4);
  EXPECT_EQ(version, 8);
  // The version text has a field of 64 bytes starting at offset 8. Its last character is at 70 and
  // the terminating zero at 71, and the data hash follows at 72.
  EXPECT_EQ(bytes[8 + 62], 'v');
  EXPECT_EQ(bytes[8 + 63], 0);
  u32 length;
  std::memcpy(&length, bytes.data() + 292, 4);
  // Empty parameters are still written, as the two characters "{}", so a reader finds text to
  // parse in every file.
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(0, std::memcmp(bytes.data() + 296, "{}", 2));
  // Offset 280 is a multiple of four, which the u32 read through the cast relies on relative to
  // the start of the buffer.
  EXPECT_EQ(MurmurHash2(bytes.data(), 280, kReplayChecksumSeed), *reinterpret_cast<const u32*>(&bytes[280]));
}

// The checksum is tested before the header's fields are interpreted. Otherwise a flipped byte in
// the format number would give the format message instead of the plain "File corrupted" expected
// for each position.
TEST(ReplayFile, AnyAlteredHeaderByteIsCorruption) {
  const std::vector<u8> good = Bytes(SampleContent());
  for (u32 i = 0; i < kReplayHeaderSize; ++i) {
    std::vector<u8> bad = good;
    // XOR with a value other than zero changes the byte whatever it held, so no position is left
    // intact by chance.
    bad[i] ^= 0x5A;
    ReplayContent out;
    String message;
    ASSERT_EQ(ReadReplay(bad.data(), bad.size(), Context(), out, message), ErrorCode::REPLAY_FILE_CORRUPTED)
        << "byte " << i;
    EXPECT_STREQ(message.c_str(), "File corrupted");
  }
}

// Each case edits one header field, or two to show which check comes first, and then renews the
// checksum. Without that, every case would end at the checksum and the later checks would not be
// reached.
TEST(ReplayFile, HeaderChecksInOrder) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*edit)(std::vector<u8>&);
    ErrorCode code;
    const char* message;
  };
  // The second case breaks both the format number and the signature and expects the format
  // message, so the format is compared first: a file of another format is reported as such even if
  // its signature differs. The size in the first case is 512 MiB plus one byte, just past the
  // limit.
  const Case cases[] = {
      {"data size above 512 MiB", [](std::vector<u8>& b) { Poke<u32>(b, 276, 0x20000001u); },
       ErrorCode::REPLAY_FILE_CORRUPTED, "File corrupted"},
      {"format 7 with a bad signature too",
       [](std::vector<u8>& b) {
         Poke<i32>(b, 4, 7);
         b[2] = 'X';
       },
       ErrorCode::REPLAY_FORMAT_MISMATCH, "Format mismatch. Replay format version '7', expected '8'"},
      {"signature", [](std::vector<u8>& b) { b[2] = 'X'; }, ErrorCode::REPLAY_FILE_CORRUPTED,
       "Invalid signature. Expected signature 'ZVR'"},
      {"game data hash", [](std::vector<u8>& b) { Poke<u64>(b, 72, 1); }, ErrorCode::REPLAY_GAMEDATA_MISMATCH,
       "Game data mismatch. Def files was changed."},
  };
  for (const Case& c : cases) {
    std::vector<u8> bytes = Bytes(SampleContent());
    c.edit(bytes);
    Reseal(bytes);
    ReplayContent out;
    String message;
    EXPECT_EQ(ReadReplay(bytes.data(), bytes.size(), Context(), out, message), c.code) << c.what;
    EXPECT_STREQ(message.c_str(), c.message) << c.what;
    // A refused file must leave no frames or data behind, so a caller can't go on with half of a
    // replay.
    EXPECT_TRUE(out.frames.empty() && out.blob.empty()) << c.what;
  }
}

TEST(ReplayFile, VersionTable) {
  struct Case {
    const char* app;
    const char* file;
    bool ignore;
    ErrorCode code;
    bool note;  // the "but compatible" line
  };
  const Case cases[] = {
      {"2.36.10.1000", "2.36.10.1000", false, ErrorCode::OK, false},
      {"2.36.10.1000", "2.36.10.999", false, ErrorCode::OK, true},
      {"2.36.10.1000", "2.36.11.1000", false, ErrorCode::REPLAY_BUILD_MISMATCH, false},
      {"2.36.10.1000", "2.36.11.1000", true, ErrorCode::OK, true},
      {"2.36.10.1000", "local", false, ErrorCode::OK, true},
      {"2.36.10", "2.36.10", false, ErrorCode::OK, false},
      {"2.36.10", "2.36.10.5", false, ErrorCode::REPLAY_BUILD_MISMATCH, false},
      {"2.36", "2.37", false, ErrorCode::REPLAY_BUILD_MISMATCH, false},
      {"2.36.10.1000", "", false, ErrorCode::REPLAY_BUILD_MISMATCH, false},
  };
  for (const Case& c : cases) {
    ReplayContent content = SampleContent();
    // The version is set in the content before writing, so the checksum fits and the version
    // comparison alone decides the result.
    content.clientVersion = c.file;
    const std::vector<u8> bytes = Bytes(content);
    ReplayContent out;
    String message;
    const ErrorCode code = ReadReplay(bytes.data(), bytes.size(), Context(c.app, c.ignore), out, message);
    EXPECT_EQ(code, c.code) << c.app << " / " << c.file;
    // A mismatch must name both versions exactly. For files that load, only the presence of the
    // compatibility note is compared, so its wording may vary.
    if (c.code == ErrorCode::REPLAY_BUILD_MISMATCH)
      EXPECT_EQ(std::string(message.c_str()),
                std::string("Version mismatch. Replay version '") + c.file + "', app version '" + c.app + "'");
    else
      EXPECT_EQ(c.note, std::string(message.c_str()).find("but compatible") != std::string::npos)
          << c.app << " / " << c.file;
  }
  // Two empty strings are equal, yet they don't count as compatible: an unknown version must not
  // match another unknown one.
  EXPECT_FALSE(IsClientVersionCompatible("", ""));
}

// Cut at every length: the header must still match to load; what loads never points past its data.
TEST(ReplayFile, TruncationAtEveryLength) {
  const std::vector<u8> bytes = Bytes(SampleContent());
  // The bound is inclusive, so the last round reads the whole file and the first reads nothing.
  for (u32 n = 0; n <= bytes.size(); ++n) {
    ReplayContent out;
    String message;
    const ErrorCode code = ReadReplay(bytes.data(), n, Context(), out, message);
    // With fewer than the header and its four checksum bytes there is nothing to verify, so the
    // one permitted result is corruption.
    if (n < kReplayHeaderSize + 4) {
      EXPECT_EQ(code, ErrorCode::REPLAY_FILE_CORRUPTED) << n;
      continue;
    }
    ASSERT_TRUE(code == ErrorCode::OK || code == ErrorCode::REPLAY_FILE_CORRUPTED) << n;
    // The sum is taken in 64 bits, since offset plus size could wrap in 32 bits and pass the
    // comparison by mistake.
    for (const ReplayFrame& f : out.frames) EXPECT_LE(u64(f.offset) + f.size, out.blob.size()) << n;
    if (code == ErrorCode::OK && n < bytes.size()) {
      // The blob is taken whole or not at all. If even its last byte is absent, a file that still
      // loads comes back without data.
      EXPECT_TRUE(out.blob.empty()) << n;
    }
  }
  // Cut inside the frame records: they stay zero, and there is no blob.
  const u32 frameStart = static_cast<u32>(bytes.size() - SampleContent().blob.size() - 3 * 16);
  ReplayContent out;
  String message;
  // The sample ends in 48 bytes of frame records and 28 bytes of blob. Keeping 20 bytes past the
  // start of the records leaves room for one record of 16 bytes, hence the single frame below.
  ASSERT_EQ(ReadReplay(bytes.data(), frameStart + 20, Context(), out, message), ErrorCode::OK);
  ASSERT_EQ(out.frames.size(), 1u);  // no more zero records than the 20 bytes present could hold
  EXPECT_EQ(out.frames[0].size, 0u);
  EXPECT_EQ(out.frames[0].type, 0u);
  EXPECT_TRUE(out.blob.empty());
}

// The header's counts are not trusted: a count of 2^32 − 1 frames allocates only what is present, and
// a frame that points past the blob refuses the file.
TEST(ReplayFile, CountsAreCheckedAgainstTheBytes) {
  std::vector<u8> bytes = Bytes(SampleContent());
  // Offset 272 holds the frame count and 276 the data size. The new checksum makes the reader
  // accept the header, so the huge count reaches the code that allocates the records.
  Poke<u32>(bytes, 272, 0xFFFFFFFFu);
  Reseal(bytes);
  ReplayContent out;
  String message;
  EXPECT_EQ(ReadReplay(bytes.data(), bytes.size(), Context(), out, message), ErrorCode::OK);
  // At 16 bytes a record, there can't be more records than the file has bytes for, whatever the
  // header claims.
  EXPECT_LE(out.frames.size() * 16, bytes.size());

  ReplayContent c = SampleContent();
  // The blob has 28 bytes, so the frame now starts at 26 and would end at 32. The header itself
  // stays valid, since the file is written anew from the content.
  c.frames[1].offset = static_cast<u32>(c.blob.size()) - 2;  // size 6 reaches past the end
  bytes = Bytes(c);
  EXPECT_EQ(ReadReplay(bytes.data(), bytes.size(), Context(), out, message), ErrorCode::REPLAY_FILE_CORRUPTED);
  EXPECT_NE(std::string(message.c_str()).find("Frame 1 lies outside the data"), std::string::npos);
  // The same result object was filled by the successful read above, so this also shows that a
  // refused file doesn't leave the earlier frames in place.
  EXPECT_TRUE(out.frames.empty());

  c.frames[1].offset = 0xFFFFFFF0u;  // offset + size wraps in 32 bits
  bytes = Bytes(c);
  EXPECT_EQ(ReadReplay(bytes.data(), bytes.size(), Context(), out, message), ErrorCode::REPLAY_FILE_CORRUPTED);
}

// A static object that writes one u32 per snapshot through the delta coder.
struct Counter : ReplayReplicable {
  // The start value matters to the tests: they expect 7 from a snapshot taken before any change,
  // or when a damaged entry was not applied.
  u32 value = 7;
  u32 ReplicationChannelCount() const override { return 1; }
  void WriteReplicationChannel(u32, BitStreamDelta& delta, u32 argument) override {
    EXPECT_EQ(argument, 32u);
    delta.WriteUInt32(value);
  }
  // Must read exactly what the write method wrote, one delta-coded u32, or the two sides of the
  // delta would disagree.
  void ReadReplicationChannel(u32, BitStreamDelta& delta) override { value = delta.ReadUInt32(); }
};

// Each test gets a temporary folder and known clocks. Game time 100 becomes the start time of a
// recording, and real time 50 is the base for download deadlines. Both are globals, so a test
// moves time by assigning to them and TearDown sets them back to zero.
class ReplayManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    // The command system outlives a single test, so it is set up by the first test that finds it
    // uninitialised.
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    g_FrameTimer.gameTime = 100.0;
    g_FrameTimer.realTime = 50.0;
  }
  void TearDown() override {
    // Loading a replay asks for a level that no test goes on to load. The request is dropped so
    // that it doesn't carry over into the next test.
    DropPendingLevelRequest();
    EventDispatcher::Instance().Reset();
    g_FrameTimer.gameTime = 0;
    g_FrameTimer.realTime = 0;
  }
  // Gives a manager the version and data hash that the files are checked against. Recorder and
  // player both go through here, which is why a file saved by one is accepted by the other.
  void Prepare(ReplayManager& m, const std::string& folder) {
    m.SetProgramVersion(kAppVersion);
    m.SetGameDataHash(kDataHash);
    m.SetReplaysFolder(StringView(folder.c_str()));
  }
  // Requests a hosted level. A replay loaded from such a recording comes back with KIND_REPLAY, so
  // the kind is not simply carried through the file.
  static LevelLoadRequest Level() {
    LevelLoadRequest r;
    r.mapPath = "levels/maps/canyon";
    r.gameplay = "Skirmish";
    r.kind = LevelLoadRequest::KIND_HOST;
    return r;
  }
  TempDir m_dir;
};

// A snapshot is a delta frame, followed by a keyframe when one is due. Starting to record writes
// both at once, so two frames exist before the first tick.
TEST_F(ReplayManagerTest, SnapshotsAtStartAndEmptyDeltaIs15Bytes) {
  ReplayManager m;
  Prepare(m, m_dir.path());
  m.StartRecord("canyon_Skirmish.v2", Level());
  EXPECT_EQ(m.GetState(), ReplayManager::STATE_RECORDING);
  // The part after the last dot of the name is replaced, so ".v2" gives way to the replay
  // extension.
  EXPECT_EQ(std::string(m.Path().sv()), m_dir.path() + "/canyon_Skirmish.qzreplay");
  ASSERT_EQ(m.Frames().size(), 2u);
  EXPECT_EQ(m.Frames()[0].type, u32(REPLAY_FRAME_DELTA));
  // 113 bits round up to 15 bytes. Other tests use this size to tell whether a delta holds any
  // object.
  EXPECT_EQ(m.Frames()[0].size, 15u);  // 64 + 32 + 17 bits
  EXPECT_EQ(m.Frames()[1].type, u32(REPLAY_FRAME_KEYFRAME));
  EXPECT_EQ(m.Keyframes(), (std::vector<u32>{1}));

  // Not due yet: nothing is written.
  g_FrameTimer.gameTime += 0.03;
  m.RecordTick();
  EXPECT_EQ(m.Frames().size(), 2u);
  // Due, and the first keyframe sits at time 0: this one is a keyframe as well.
  g_FrameTimer.gameTime += 0.05;
  m.RecordTick();
  ASSERT_EQ(m.Frames().size(), 4u);
  EXPECT_EQ(m.Frames()[3].type, u32(REPLAY_FRAME_KEYFRAME));
  g_FrameTimer.gameTime += 0.07;
  m.RecordTick();
  ASSERT_EQ(m.Frames().size(), 5u);
  // From the third snapshot on the delta stands alone, because the last keyframe is still recent.
  EXPECT_EQ(m.Frames()[4].type, u32(REPLAY_FRAME_DELTA));
}

TEST_F(ReplayManagerTest, UnchangedStaticObjectLeavesTheDeltaEmpty) {
  ReplayManager m;
  Prepare(m, m_dir.path());
  Counter counter;
  // Registered before recording starts, since StartRecord already writes a snapshot and the object
  // has to be part of it.
  m.RegisterStatic(3, &counter);
  m.StartRecord("battle", Level());
  ASSERT_EQ(m.Frames().size(), 2u);
  EXPECT_GT(m.Frames()[0].size, 15u);  // the first entry has no baseline
  g_FrameTimer.gameTime += 0.1;
  m.RecordTick();  // keyframe (second snapshot), object unchanged
  g_FrameTimer.gameTime += 0.1;
  m.RecordTick();
  ASSERT_EQ(m.Frames().size(), 5u);
  // Indexes 0 and 1 come from the start, 2 and 3 from the first tick, so 4 is the delta of the
  // second tick. Its size is that of a snapshot without entries, as the value is the same as
  // before.
  EXPECT_EQ(m.Frames()[4].size, 15u);
  counter.value = 8;
  g_FrameTimer.gameTime += 0.1;
  m.RecordTick();
  // The value went from 7 to 8, so the object has an entry again and the frame grows past the bare
  // 15 bytes.
  EXPECT_GT(m.Frames().back().size, 15u);
}

// The first byte of a message is its id, and the limit lies between 151 and 152. It holds for both
// ways of recording: id 10 is left out although it is recorded as persistent.
TEST_F(ReplayManagerTest, MessagesBelow152AreNotRecorded) {
  ReplayManager m;
  Prepare(m, m_dir.path());
  m.StartRecord("battle", Level());
  const size_t before = m.Frames().size();
  struct Case {
    u8 id;
    bool reliable;
    bool persistent;
    u32 type;  // 0: not recorded
  };
  const Case cases[] = {{151, true, false, 0},
                        {152, true, false, REPLAY_FRAME_RELIABLE},
                        {200, false, false, REPLAY_FRAME_TRANSIENT},
                        {178, false, true, REPLAY_FRAME_PERSISTENT},
                        {10, false, true, 0}};
  // Grows with each recorded case, so a message that was wrongly kept or dropped shows up at the
  // case that caused it.
  size_t expected = before;
  for (const Case& c : cases) {
    BitStream msg;
    msg.WriteU8(c.id);
    msg.WriteUInt32(42);
    if (c.persistent)
      m.RecordPersistentMessage(msg);
    else
      m.RecordBroadcastMessage(msg, c.reliable);
    if (c.type) ++expected;
    ASSERT_EQ(m.Frames().size(), expected) << int(c.id);
    if (c.type) {
      EXPECT_EQ(m.Frames().back().type, c.type);
    }
  }
}

// What the server broadcasts is kept by its sender's replay flag, else by its reliability; ids below
// 152 stay out whatever the flag.
TEST_F(ReplayManagerTest, ABroadcastIsKeptByItsReplayFlagThenByItsReliability) {
  ReplayManager m;
  Prepare(m, m_dir.path());
  m.StartRecord("battle", Level());
  struct Case {
    u8 id;
    u32 reliability;
    bool replay;
    u32 type;  // 0: not recorded
  };
  const Case cases[] = {{180, kNetReliableOrdered, true, REPLAY_FRAME_PERSISTENT},
                        {180, kNetUnreliableSequenced, true, REPLAY_FRAME_PERSISTENT},
                        {180, kNetReliableOrdered, false, REPLAY_FRAME_RELIABLE},
                        {180, kNetUnreliableSequenced, false, REPLAY_FRAME_TRANSIENT},
                        {173, 0, false, REPLAY_FRAME_TRANSIENT},
                        {151, kNetReliableOrdered, true, 0}};
  for (const Case& c : cases) {
    const size_t before = m.Frames().size();
    BitStream msg;
    msg.WriteU8(c.id);
    msg.WriteUInt32(7);
    m.RecordBroadcast(msg, c.reliability, c.replay);
    ASSERT_EQ(m.Frames().size(), before + (c.type ? 1 : 0)) << int(c.id) << " " << c.reliability;
    if (c.type) {
      EXPECT_EQ(m.Frames().back().type, c.type) << int(c.id) << " " << c.reliability;
    }
  }
  m.StopRecording(false);
}

// Checks that a saved recording carries enough to request its level again: map, extra parameters
// and festivals come back, and the start time is the fixture's 100.0.
TEST_F(ReplayManagerTest, SaveThenLoadRequestsTheReplayLevel) {
  LogLines log;
  ReplayManager recorder;
  Prepare(recorder, m_dir.path());
  LevelLoadRequest level = Level();
  level.extra.SetInt("laps", 2);
  level.festivals = {3};
  recorder.StartRecord("battle", level);
  BitStream msg;
  msg.WriteU8(180);
  recorder.RecordPersistentMessage(msg);
  recorder.StopRecording(true);
  EXPECT_EQ(recorder.GetState(), ReplayManager::STATE_IDLE);
  const std::string path = m_dir.path() + "/battle.qzreplay";
  // Two frames from the start snapshot and one message make three. The message has index 2, which
  // the list of persistent frames below repeats after loading.
  EXPECT_TRUE(log.Has("ReplayManager::Save(): saving replay '" + path + "' with 3 frames", LOG_INFO));

  ReplayManager player;
  Prepare(player, m_dir.path());
  ASSERT_EQ(player.Load(StringView(path.c_str())), ErrorCode::OK);
  EXPECT_EQ(player.Level().kind, LevelLoadRequest::KIND_REPLAY);
  EXPECT_STREQ(player.Level().mapPath.c_str(), "levels/maps/canyon");
  EXPECT_EQ(player.Level().extra.GetInt("laps"), 2);
  EXPECT_EQ(player.Level().festivals, (std::vector<u32>{3}));
  EXPECT_EQ(player.RecordStartTime(), 100.0);
  EXPECT_EQ(player.Keyframes(), (std::vector<u32>{1}));
  EXPECT_EQ(player.PersistentFrames(), (std::vector<u32>{2}));
  EXPECT_TRUE(log.Has("ReplayManager::Load(): load replay '" + path + "'", LOG_INFO));

  // A failing load leaves the loaded replay as it was.
  const std::string junk = m_dir.path() + "/junk.qzreplay";
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // Load opens the file. Its 12 bytes are far fewer than a header.
  std::ofstream(junk) << "not a replay";
  EXPECT_EQ(player.Load(StringView(junk.c_str())), ErrorCode::REPLAY_FILE_CORRUPTED);
  EXPECT_TRUE(log.Has("Replay:Load: failed to load replay " + junk + ": File corrupted", LOG_ERROR));
  EXPECT_EQ(player.Frames().size(), 3u);
  EXPECT_EQ(std::string(player.Path().sv()), path);

  EXPECT_EQ(player.Load(""), ErrorCode::REPLAY_EMPTY_PATH);
  EXPECT_TRUE(log.Has("Replay:Load: empty replayPath", LOG_ERROR));
  const std::string missing = m_dir.path() + "/missing.qzreplay";
  EXPECT_EQ(player.Load(StringView(missing.c_str())), ErrorCode::REPLAY_OPEN_FILE_FAIL);
  EXPECT_TRUE(log.Has("Replay:Load: failed to open file '" + missing + "'", LOG_ERROR));
  // The fake counts as an active network from its construction, so the path that loaded a moment
  // ago is refused now. Clearing its flag is enough to make the same call succeed again.
  FakeNetworkSystem network;
  EXPECT_EQ(player.Load(StringView(path.c_str())), ErrorCode::REPLAY_MULTIPLAYER_GAME_IS_ACTIVE)
      << "while the network system is active";
  network.active = false;
  EXPECT_EQ(player.Load(StringView(path.c_str())), ErrorCode::OK);
}

// A recording that reaches the file's data limit keeps what it has (a larger file could not be read)
// and says so once; the server goes on.
TEST_F(ReplayManagerTest, DataLimitDropsLaterFrames) {
  LogLines log;
  ReplayManager m;
  Prepare(m, m_dir.path());
  // Set before the recording starts, so the first snapshots count towards the 200 bytes as well.
  m.SetDataLimit(200);
  m.StartRecord("long", Level());
  const size_t start = m.Frames().size();
  BitStream msg;
  msg.WriteU8(200);
  for (u32 i = 0; i < 20; ++i) msg.WriteUInt32(i);  // 81 bytes: one fits after the first snapshots
  // Five messages of 81 bytes are offered. One is kept and four are dropped, but the log has a
  // single line about it, so a long match doesn't fill the log.
  for (u32 i = 0; i < 5; ++i) m.RecordBroadcastMessage(msg, true);
  EXPECT_LE(m.Blob().size(), 200u);
  EXPECT_EQ(m.Frames().size(), start + 1);
  EXPECT_EQ(log.Count("later frames are dropped"), 1u);
  std::vector<u8> bytes;
  m.WriteReplay(bytes);
  ReplayContent out;
  String message;
  // Dropped frames must leave neither a record nor bytes behind. A record without its data would
  // point past the blob and the reader would refuse the file.
  EXPECT_EQ(ReadReplay(bytes.data(), bytes.size(), Context(), out, message), ErrorCode::OK);
}

// A name is made of the map, the gameplay if there is one, and either the session id or, when that
// is zero, the date and time. The session 9000000000 doesn't fit in 32 bits. The level counter is
// added in the case with session 42 and two levels, but not to the dated name with three.
TEST_F(ReplayManagerTest, GameNamesAndRecordParams) {
  BrokenDownTime t;
  t.month = 3, t.day = 7, t.hour = 9, t.minute = 5, t.second = 1;
  struct Case {
    const char* map;
    const char* gameplay;
    u64 session;
    u32 levels;
    const char* name;
  };
  const Case cases[] = {{"canyon", "Skirmish", 0, 1, "canyon_Skirmish_03-07_09-05-01"},
                        {"canyon", "", 0, 3, "canyon_03-07_09-05-01"},
                        {"canyon", "Race", 9000000000ull, 1, "canyon_Race_9000000000"},
                        {"canyon", "Race", 42, 2, "canyon_Race_42_2"}};
  for (const Case& c : cases)
    EXPECT_STREQ(BuildReplayGameName(c.map, c.gameplay, c.session, c.levels, t).c_str(), c.name);

  LogLines log;
  ReplayManager m;
  Prepare(m, m_dir.path());
  Dict early;
  early.SetInt("levelsCounter", 1);
  m.AddRecordParams(early);  // before recording: an error, but kept
  EXPECT_TRUE(log.Has("ReplayManager::AddRecordParams() called before StartRecord()", LOG_ERROR));
  EXPECT_EQ(m.RecordParams().GetInt("levelsCounter"), 1);
  Dict later;
  later.SetInt("levelsCounter", 2);
  later.SetString("clientVersion", "local");
  m.AddRecordParams(later);
  EXPECT_EQ(m.RecordParams().GetInt("levelsCounter"), 2);
  // The second call overwrote levelsCounter and added clientVersion, so parameters are merged by
  // key and the later value wins.
  EXPECT_EQ(m.RecordParams().Count(), 2u);
  m.StartRecord("x", Level());  // starts with a reset
  // Parameters given before StartRecord don't survive it, which is why the early call is logged as
  // an error.
  EXPECT_EQ(m.RecordParams().Count(), 0u);
}

// ---- playback

struct Messages {
  std::vector<int> ids;
  static void Handle(BitStream& m, void* user) {
    // A handler set on the manager receives the message from its start, with the id still unread,
    // unlike the client's game-message handler tested further down.
    EXPECT_EQ(m.readOffset, 0u);
    static_cast<Messages*>(user)->ids.push_back(m.data[0]);
  }
};

class ReplayPlaybackTest : public ReplayManagerTest {
 protected:
  // Frames: 0 delta t0, 1 key t0, 2 persistent t0, 3 delta t.1, 4 key t.1, 5 delta t.2 (8),
  // 6 transient t.2, 7 delta t.3 (9), 8 reliable t.3.
  void SetUp() override {
    ReplayManagerTest::SetUp();
    // The time scale is a global variable that playback changes, so it is put at a known value
    // before the player starts.
    CVar::Find("timer_timeScale")->SetString("1");
    ReplayManager recorder;
    Prepare(recorder, m_dir.path());
    Counter counter;
    recorder.RegisterStatic(3, &counter);
    recorder.StartRecord("played", Level());
    Message(recorder, 180, 3);
    g_FrameTimer.gameTime = 100.1;
    recorder.RecordTick();
    counter.value = 8;
    g_FrameTimer.gameTime = 100.2;
    recorder.RecordTick();
    Message(recorder, 200, 2);
    counter.value = 9;
    g_FrameTimer.gameTime = 100.3;
    recorder.RecordTick();
    Message(recorder, 190, 1);
    // Playback tests refer to frames by index. If the recorder ever wrote another number of
    // frames, the test stops here instead of failing later in less obvious ways.
    ASSERT_EQ(recorder.Frames().size(), 9u);
    recorder.StopRecording(true);

    Prepare(m_player, m_dir.path());
    // The object must be registered under the id it was recorded with, as snapshot entries find
    // their object by that number.
    m_player.RegisterStatic(3, &m_counter);
    m_player.SetMessageHandler(Messages::Handle, &m_messages);
    ASSERT_EQ(m_player.Load(StringView((m_dir.path() + "/played.qzreplay").c_str())), ErrorCode::OK);
    // Playback begins at a game time far from the recorded 100, while the tests ask for times
    // counted from the start of the recording.
    g_FrameTimer.gameTime = 500;
    m_player.StartPlay();
  }
  void TearDown() override {
    // Stopping restores the time scale the player found, so the variable has to be set after it
    // and not before.
    m_player.StopPlay();
    CVar::Find("timer_timeScale")->SetString("1");
    ReplayManagerTest::TearDown();
  }
  // Types here are 3 for persistent, 1 for reliable and 2 for transient; the last two differ only
  // in the flag handed on.
  static void Message(ReplayManager& m, u8 id, u32 type) {
    BitStream msg;
    msg.WriteU8(id);
    if (type == 3)
      m.RecordPersistentMessage(msg);
    else
      m.RecordBroadcastMessage(msg, type == 1);
  }
  ReplayManager m_player;
  Counter m_counter;
  Messages m_messages;
};

TEST_F(ReplayPlaybackTest, PlayUntilAppliesSnapshotsAndMessagesInOrder) {
  // Cleared so that the 7 expected next can come only from the recorded snapshot and not from the
  // object's start value.
  m_counter.value = 0;
  m_player.PlayUntil(0.05f, false);
  EXPECT_EQ(m_counter.value, 7u);
  EXPECT_EQ(m_messages.ids, (std::vector<int>{180}));
  EXPECT_EQ(m_player.CurrentFrame(), 2);
  // Plays frames 3 to 6: the snapshots at 0.1 and 0.2 and the message recorded at 0.2. The value 9
  // belongs to 0.3 and must not show yet.
  m_player.PlayUntil(0.25f, false);
  EXPECT_EQ(m_counter.value, 8u);
  EXPECT_EQ(m_messages.ids, (std::vector<int>{180, 200}));  // transient frames play in normal playback
  m_player.PlayUntil(0.5f, false);
  EXPECT_EQ(m_counter.value, 9u);
  EXPECT_EQ(m_messages.ids, (std::vector<int>{180, 200, 190}));
  EXPECT_EQ(CVar::Find("timer_timeScale")->Float(), 0.0f);  // paused at the last frame
}

TEST_F(ReplayPlaybackTest, SeekRebuildsFromTheKeyframe) {
  m_player.PlayUntil(0.25f, false);
  m_messages.ids.clear();
  // The last keyframe at or before 0.15 is frame 4 at 0.1, recorded while the value was still 7.
  // The seek goes back from 8 to 7, which deltas applied forwards could not do.
  m_player.Seek(0.15f);
  EXPECT_EQ(m_player.CurrentFrame(), 4);
  EXPECT_EQ(m_counter.value, 7u);                      // the keyframe's full state
  EXPECT_EQ(m_messages.ids, (std::vector<int>{180}));  // persistent frames before it again
  m_messages.ids.clear();
  // No later keyframe exists, so the state is built from frame 4 and the deltas 5 and 7, giving 8
  // and then 9. Persistent message 180 is sent again, reliable 190 is reached on the way, and
  // transient 200 is left out.
  m_player.Seek(1.0f);
  EXPECT_EQ(m_counter.value, 9u);
  EXPECT_EQ(m_messages.ids, (std::vector<int>{180, 190}));  // no transient frame while seeking
  EXPECT_EQ(CVar::Find("timer_timeScale")->Float(), 0.0f);
  m_messages.ids.clear();
  const u32 before = m_counter.value;
  m_player.Seek(-1.0f);  // earlier than every frame: only the position moves
  EXPECT_EQ(m_counter.value, before);
  EXPECT_TRUE(m_messages.ids.empty());
  EXPECT_EQ(m_player.ReplayTime(), -1.0f);
}

TEST_F(ReplayPlaybackTest, KeyframeSteps) {
  m_player.PlayUntil(0.05f, false);  // current frame 2, before the second keyframe
  m_messages.ids.clear();
  // Frame 1 is the first keyframe and the position is just behind it, so there is no earlier one
  // to go to. The step does nothing and sends no messages again.
  m_player.StepToPreviousKeyframe();
  EXPECT_EQ(m_player.CurrentFrame(), 2);
  EXPECT_TRUE(m_messages.ids.empty());
  m_player.StepToNextKeyframe();
  EXPECT_EQ(m_player.CurrentFrame(), 4);
  // From keyframe 4 the step goes to the one before, frame 1. Frame 2 was recorded after it and so
  // is not reached.
  m_player.StepToPreviousKeyframe();
  EXPECT_EQ(m_player.CurrentFrame(), 1);
  EXPECT_EQ(m_counter.value, 7u);
}

TEST_F(ReplayPlaybackTest, StopPlayRestoresTheTimeScale) {
  CVar::Find("timer_timeScale")->SetString("1");
  // The fixture's player is already playing and holds a saved time scale of its own. It is stopped
  // first so that the second manager's saving and restoring can be seen alone.
  m_player.StopPlay();
  ReplayManager other;
  CVar::Find("timer_timeScale")->SetString("4");
  // Starting remembers the 4 and sets normal speed. The speed change in between must not replace
  // the remembered value, since stopping has to bring back 4 and not 1000.
  other.StartPlay();
  EXPECT_EQ(CVar::Find("timer_timeScale")->Float(), 1.0f);
  other.SetPlaybackSpeed(2000);  // clamped to the variable's range
  EXPECT_EQ(CVar::Find("timer_timeScale")->Float(), 1000.0f);
  other.StopPlay();
  EXPECT_EQ(CVar::Find("timer_timeScale")->Float(), 4.0f);
  EXPECT_EQ(other.GetState(), ReplayManager::STATE_IDLE);
}

// An entry's payload is counted in whole bytes: one whose bits end inside a byte (a delta-coded u32 is
// 33 bits) is padded, so the entries after it are read from where they were written.
TEST_F(ReplayManagerTest, EntriesAfterAPayloadEndingInsideAByteArePlayed) {
  ReplayManager recorder;
  Prepare(recorder, m_dir.path());
  Counter a, b, c;
  recorder.RegisterStatic(3, &a);
  recorder.RegisterStatic(4, &b);
  recorder.RegisterStatic(5, &c);
  a.value = 11;
  b.value = 0x12345678;
  c.value = 13;
  recorder.StartRecord("padded", Level());
  a.value = 21;
  c.value = 23;  // b unchanged: the delta frame holds a and c only
  g_FrameTimer.gameTime = 100.1;
  recorder.RecordTick();
  recorder.StopRecording(true);

  LogLines log;
  ReplayManager player;
  Prepare(player, m_dir.path());
  Counter pa, pb, pc;
  player.RegisterStatic(3, &pa);
  player.RegisterStatic(4, &pb);
  player.RegisterStatic(5, &pc);
  ASSERT_EQ(player.Load(StringView((m_dir.path() + "/padded.qzreplay").c_str())), ErrorCode::OK);
  player.StartPlay();
  player.PlayUntil(0.05f, false);  // the first snapshot, all three objects
  EXPECT_EQ(pa.value, 11u);
  EXPECT_EQ(pb.value, 0x12345678u);
  EXPECT_EQ(pc.value, 13u);
  player.PlayUntil(1.0f, false);
  EXPECT_EQ(pa.value, 21u);
  EXPECT_EQ(pb.value, 0x12345678u);
  EXPECT_EQ(pc.value, 23u);
  // An entry read from the wrong place would most likely name an id that isn't registered, which
  // would be logged as this error.
  EXPECT_FALSE(log.Has("ReplayManager::ReadSnapshotFrame(): can't find replicable object", LOG_ERROR));
  player.StopPlay();
}

// Without a handler of its own the playback hands the recorded messages to the client's game-message
// handler, positioned after the id, as the server's messages reach it.
struct ClientHeard {
  static std::vector<int>& Bytes() {
    // The client handler takes no user pointer, so what it hears is kept in a static list. A test
    // must clear the list before it plays anything.
    static std::vector<int> bytes;
    return bytes;
  }
  static void Handle(BitStream& m) { Bytes().push_back(m.ReadU8Value()); }
};

TEST_F(ReplayManagerTest, PlaybackHandsMessagesToTheClientHandler) {
  constexpr u8 kId = 199;  // a message the server sends to its clients
  ReplayManager recorder;
  Prepare(recorder, m_dir.path());
  recorder.StartRecord("heard", Level());
  BitStream msg;
  msg.WriteU8(kId);
  msg.WriteU8(42);
  recorder.RecordBroadcastMessage(msg, true);
  recorder.StopRecording(true);

  ClientHeard::Bytes().clear();
  GameMessages::SetClientHandler(kId, &ClientHeard::Handle);
  ReplayManager player;
  Prepare(player, m_dir.path());
  ASSERT_EQ(player.Load(StringView((m_dir.path() + "/heard.qzreplay").c_str())), ErrorCode::OK);
  player.StartPlay();
  player.PlayUntil(1.0f, false);
  // The handler table is shared by the whole process, so the entry is removed before the results
  // are compared and no later test calls it.
  GameMessages::SetClientHandler(kId, nullptr);
  // Only 42 is heard: the id 199 was consumed before the handler was called.
  EXPECT_EQ(ClientHeard::Bytes(), (std::vector<int>{42}));
  player.StopPlay();
}

// Snapshot data does not fall under the header checksum: damaged entries end the frame quietly.
TEST_F(ReplayManagerTest, DamagedSnapshotsAreLeft) {
  LogLines log;
  ReplayContent c;
  c.clientVersion = kAppVersion;
  c.gameDataHash = kDataHash;
  BitStream s;
  s.Write64(0);
  s.WriteUInt32(1);
  s.WriteCompactIndex(77);  // no such static object: logged, entry skipped
  s.WriteUInt32(1);
  s.WriteU8(0xFF);
  s.WriteCompactIndex(3);
  // Id 3 is registered, so this entry fails on its length alone and the object must keep its
  // value.
  s.WriteUInt32(0xFFFFFF);  // a length past the frame's end
  c.frames.push_back(ReplayFrame{0.0f, s.BytesUsed(), 0, REPLAY_FRAME_DELTA});
  c.blob.assign(s.data, s.data + s.BytesUsed());
  const std::vector<u8> bytes = Bytes(c);
  ReplayManager m;
  Prepare(m, m_dir.path());
  Counter counter;
  m.RegisterStatic(3, &counter);
  // Loading succeeds because the frame lies within the blob. What is inside a snapshot is looked
  // at during playback.
  ASSERT_EQ(m.LoadBytes("damaged", bytes.data(), bytes.size()), ErrorCode::OK);
  m.StartPlay();
  m.PlayUntil(1.0f, false);
  EXPECT_EQ(counter.value, 7u);
  EXPECT_TRUE(log.Has("ReplayManager::ReadSnapshotFrame(): can't find replicable object for guid 77", LOG_ERROR));
  m.StopPlay();
}

// ---- download

struct Pipe : ReplayDownloadLink {
  std::deque<std::vector<u8>> toServer;
  std::deque<std::vector<u8>> toClient;
  void SendToServer(const BitStream& m) override { toServer.emplace_back(m.data, m.data + m.BytesUsed()); }
  void SendToClient(u32, const BitStream& m) override { toClient.emplace_back(m.data, m.data + m.BytesUsed()); }
};

class ReplayDownloadTest : public ReplayManagerTest {
 protected:
  void SetUp() override {
    ReplayManagerTest::SetUp();
    // Separate folders, so a file found in the client's folder can only have come through the
    // download.
    Prepare(m_server, m_dir.path() + "/server");
    Prepare(m_client, m_dir.path() + "/client");
    m_server.SetDownloadLink(&m_pipe);
    m_client.SetDownloadLink(&m_pipe);
  }
  // A kept recording whose file is exactly `size` bytes.
  static void KeepRecordingOfSize(ReplayManager& server, u32 size) {
    server.StartRecord("battle", Level());
    std::vector<u8> now;
    server.WriteReplay(now);
    // The added frame costs its payload plus a record of 16 bytes. The subtraction is unsigned, so
    // the wanted size must be at least the current file size plus 16.
    const u32 pad = size - static_cast<u32>(now.size()) - 16;
    BitStream filler;
    for (u32 i = 0; i < pad; ++i) filler.WriteU8(static_cast<u8>(i * 7));
    // Added directly because the filler starts with a zero byte. Recorded as a message it would
    // have an id below 152 and be left out.
    server.AddFrame(filler, REPLAY_FRAME_TRANSIENT);
    FakeNetworkSystem battleServer;
    // On a battle server a stopped recording is kept for download instead of being let go. The
    // fake lives until the end of this helper, so the network is inactive again afterwards.
    battleServer.sessionType = kNetSessionBattleServer;
    server.StopRecording(false);
    ASSERT_EQ(server.GetState(), ReplayManager::STATE_KEPT_FOR_DOWNLOAD);
  }
  // Serves every request and delivers every answer; returns the answers seen.
  std::vector<std::vector<u8>> Pump(ReplayManager& server) {
    std::vector<std::vector<u8>> answers;
    // A received chunk can make the client ask for the next one, so the loop runs until both
    // queues are empty at the same time.
    while (!m_pipe.toServer.empty() || !m_pipe.toClient.empty()) {
      while (!m_pipe.toServer.empty()) {
        BitStream req(m_pipe.toServer.front().data(), static_cast<u32>(m_pipe.toServer.front().size()));
        EXPECT_EQ(req.ReadU8Value(), kReplayChunkMessageId);
        server.SendReplayChunk(0, req.ReadUInt32Value());
        // The stream was built over the front element's bytes, so the element may go only after
        // the request has been read.
        m_pipe.toServer.pop_front();
      }
      while (!m_pipe.toClient.empty()) {
        answers.push_back(m_pipe.toClient.front());
        // The answer was copied into the list first, and the client reads from that copy, so the
        // queue's element can be removed here.
        m_pipe.toClient.pop_front();
        BitStream ans(answers.back().data(), static_cast<u32>(answers.back().size()));
        m_client.DownloadChunkReceive(ans);
      }
    }
    return answers;
  }
  static std::vector<u8> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // The extra parentheses keep the line from being parsed as a function declaration.
    return std::vector<u8>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  // Hand-made answer.
  static void Answer(BitStream& a, const char* name, u32 total, u32 index, u32 length, bool more) {
    // The order is id, file name, total size, chunk index, chunk length, the bytes and a flag
    // telling whether more follow. It must match what the server sends, which the boundary test
    // reads back field by field.
    a.WriteU8(kReplayChunkMessageId);
    a.WriteCString(name, static_cast<u32>(std::strlen(name)));
    a.WriteUInt32(total);
    a.WriteUInt32(index);
    a.WriteUInt32(length);
    for (u32 i = 0; i < length; ++i) a.WriteU8(0xAB);
    a.WriteBool(more);
  }

  ReplayManager m_server;
  ReplayManager m_client;
  Pipe m_pipe;
};

// A chunk holds at most 10240 bytes. Exactly that size must give one chunk and no empty second
// one, one byte more gives a second chunk of length 1, and 25000 splits into 10240, 10240 and
// 4520.
TEST_F(ReplayDownloadTest, ChunkBoundaries) {
  struct Case {
    u32 size;
    u32 chunks;
    u32 lastLength;
  };
  const Case cases[] = {{10240, 1, 10240}, {10241, 2, 1}, {20480, 2, 10240}, {25000, 3, 4520}};
  for (const Case& c : cases) {
    ReplayManager server;  // a new one each time: a server serialises its recording once
    Prepare(server, m_dir.path() + "/server");
    server.SetDownloadLink(&m_pipe);
    KeepRecordingOfSize(server, c.size);
    ResultFuture future = m_client.StartDownload();
    const auto answers = Pump(server);
    ASSERT_EQ(answers.size(), c.chunks) << c.size;
    const std::vector<u8>& last = answers.back();
    BitStream ans(last.data(), static_cast<u32>(last.size()));
    ans.ReadU8Value();
    char name[64];
    ASSERT_TRUE(ans.ReadCString(name, sizeof(name)));
    EXPECT_STREQ(name, "battle.qzreplay");
    EXPECT_EQ(ans.ReadUInt32Value(), c.size);
    EXPECT_EQ(ans.ReadUInt32Value(), c.chunks - 1);
    EXPECT_EQ(ans.ReadUInt32Value(), c.lastLength);
    // The read offset counts bits, so skipping the chunk's bytes takes the length times eight and
    // leaves the flag as the next value.
    ans.readOffset += c.lastLength * 8;
    EXPECT_FALSE(ans.ReadBool());  // no more
    ASSERT_TRUE(future.IsReady()) << c.size;
    EXPECT_EQ(future.Code(), ErrorCode::OK);
    EXPECT_EQ(ReadFile(m_dir.path() + "/client/battle.qzreplay"), server.TransferBuffer()) << c.size;
    EXPECT_EQ(m_client.TransferBuffer().size(), c.size);
    EXPECT_FALSE(m_client.IsDownloading());
  }
}

// The download starts at real time 50 and the deadline is 10 seconds later: at 59.9 it still
// waits, at 60.1 it has timed out. The stray chunk arrives at 59, so if it moved the deadline the
// download would still be running at the end.
TEST_F(ReplayDownloadTest, TimeoutAndPendingAndWrongChunk) {
  ResultFuture first = m_client.StartDownload();
  ASSERT_EQ(m_pipe.toServer.size(), 1u);
  ResultFuture second = m_client.StartDownload();
  ASSERT_TRUE(second.IsReady());
  EXPECT_EQ(second.Code(), ErrorCode::PENDING);
  EXPECT_FALSE(first.IsReady());
  EXPECT_EQ(m_pipe.toServer.size(), 1u);  // the second asked for nothing

  // An answer for another chunk changes nothing and does not move the deadline.
  g_FrameTimer.realTime += 9.0;
  BitStream stray;
  Answer(stray, "battle.qzreplay", 30000, 2, 10240, true);
  m_client.DownloadChunkReceive(stray);
  EXPECT_TRUE(m_client.IsDownloading());
  g_FrameTimer.realTime += 0.9;
  m_client.CheckDownloadTimeout();
  EXPECT_FALSE(first.IsReady());
  g_FrameTimer.realTime += 0.2;
  m_client.CheckDownloadTimeout();
  ASSERT_TRUE(first.IsReady());
  EXPECT_EQ(first.Code(), ErrorCode::TIMEOUT);
  EXPECT_FALSE(m_client.IsDownloading());

  ResultFuture third = m_client.StartDownload();
  // A cancelled download completes its future as well, so whoever waits on it always gets an
  // answer here. The start just before shows that a timeout leaves the manager ready for a new
  // download.
  m_client.CancelDownload();
  ASSERT_TRUE(third.IsReady());
  EXPECT_EQ(third.Code(), ErrorCode::OPERATION_CANCELLED);
}

TEST_F(ReplayDownloadTest, IndexPastTheEndFails) {
  KeepRecordingOfSize(m_server, 10240);
  m_pipe.toServer.clear();
  // The recording has a single chunk with index 0, so index 5 lies past its end. The server still
  // answers, with length 0.
  m_server.SendReplayChunk(0, 5);
  ASSERT_EQ(m_pipe.toClient.size(), 1u);
  LogLines log;
  ResultFuture future = m_client.StartDownload();
  // The client's own request is thrown away, as the answer is written by hand below.
  m_pipe.toServer.clear();
  // The client awaits chunk 0; hand it the answer to 5 as if it were 0 to see length 0 refused.
  BitStream answer;
  Answer(answer, "battle.qzreplay", 10240, 0, 0, false);
  m_client.DownloadChunkReceive(answer);
  ASSERT_TRUE(future.IsReady());
  EXPECT_EQ(future.Code(), ErrorCode::GENERIC);
  EXPECT_TRUE(log.Has("ReplayManager::DownloadChunkReceive(): failed to download replay chunk 0", LOG_ERROR));
  BitStream past(m_pipe.toClient.front().data(), static_cast<u32>(m_pipe.toClient.front().size()));
  past.ReadU8Value();
  char name[64];
  past.ReadCString(name, sizeof(name));
  past.ReadUInt32Value();
  EXPECT_EQ(past.ReadUInt32Value(), 5u);
  EXPECT_EQ(past.ReadUInt32Value(), 0u);  // length 0 past the end
}

// What a peer may not make the client do: write outside its replays folder, reserve more than the cap,
// or end up with a file that is not the announced size.
TEST_F(ReplayDownloadTest, UnsafeAnswersAreRefused) {
  struct Step {
    const char* name;
    u32 total;
    u32 index;
    u32 length;
    bool more;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // Names are refused if they hold a folder part, a backslash or a drive, start with a dot or are
  // empty. The rest concern sizes. In the case where the total changes, 10240 and 9760 add up to
  // the first total of 20000, so the differing total alone is the reason. In the last, 10240 and
  // 2000 exceed 12000 by 240.
  const Case cases[] = {
      {"parent folder", {{"../evil", 100, 0, 100, false}}},
      {"subfolder", {{"a/b", 100, 0, 100, false}}},
      {"backslash", {{"a\\b", 100, 0, 100, false}}},
      {"drive", {{"c:x", 100, 0, 100, false}}},
      {"hidden", {{".profile", 100, 0, 100, false}}},
      {"empty name", {{"", 100, 0, 100, false}}},
      {"total above 512 MiB", {{"big", 0x20000001u, 0, 10240, true}}},
      {"chunk longer than the total", {{"x", 50, 0, 100, false}}},
      {"last chunk short of the total", {{"x", 20000, 0, 10240, false}}},
      {"more past the total", {{"x", 10240, 0, 10240, true}}},
      {"total changes", {{"x", 20000, 0, 10240, true}, {"x", 30000, 1, 9760, false}}},
      {"second chunk past the total", {{"x", 12000, 0, 10240, true}, {"x", 12000, 1, 2000, false}}},
  };
  for (const Case& c : cases) {
    LogLines log;
    ResultFuture future = m_client.StartDownload();
    for (const Step& s : c.steps) {
      BitStream a;
      Answer(a, s.name, s.total, s.index, s.length, s.more);
      m_client.DownloadChunkReceive(a);
    }
    ASSERT_TRUE(future.IsReady()) << c.what;
    EXPECT_EQ(future.Code(), ErrorCode::GENERIC) << c.what;
    // One refusal gives one log line, and the capture is new for each case, so errors of an
    // earlier case don't count.
    EXPECT_EQ(log.Errors().size(), 1u) << c.what;
    EXPECT_TRUE(m_client.DownloadedPath().empty()) << c.what;
    // Each start has queued a request that nobody serves here, so the queue is emptied before the
    // next case.
    m_pipe.toServer.clear();
  }
  EXPECT_FALSE(FileSystem::Exists(StringView((m_dir.path() + "/evil").c_str())));
  // A bare name gets the replay extension.
  ResultFuture ok = m_client.StartDownload();
  BitStream a;
  Answer(a, "mine.txt", 3, 0, 3, false);
  m_client.DownloadChunkReceive(a);
  ASSERT_EQ(ok.Code(), ErrorCode::OK);
  // The extension sent by the peer is replaced, so a download ends up as a replay file whatever it
  // was called.
  EXPECT_EQ(std::string(m_client.DownloadedPath().sv()), m_dir.path() + "/client/mine.qzreplay");
}

}  // namespace

// ---- seeds of the replay_load fuzz target

namespace {
namespace fs = std::filesystem;

// Looks for fuzz/corpus in the current folder and then in each parent, so the test works from a
// build folder inside the source tree. An empty path means nothing was found.
fs::path CorpusRoot() {
  std::error_code ec;
  fs::path dir = fs::current_path(ec);
  if (ec) return {};
  for (;;) {
    if (fs::is_directory(dir / "fuzz" / "corpus", ec)) return dir / "fuzz" / "corpus";
    // The root folder is its own parent, which ends the climb.
    if (dir == dir.parent_path()) return {};
    dir = dir.parent_path();
  }
}

// The committed seeds must be what the writer makes now; DURN_WRITE_FUZZ_SEEDS=1 rewrites them.
TEST(ReplayFuzzSeeds, CommittedSeedsAreWhatTheWriterMakes) {
  const fs::path root = CorpusRoot();
  if (root.empty()) GTEST_SKIP() << "no fuzz/corpus above " << fs::current_path();
  ReplayContent empty;
  empty.clientVersion = kAppVersion;
  empty.gameDataHash = kDataHash;
  std::vector<u8> cut = Bytes(SampleContent());
  // Takes off the 28 bytes of blob and 8 more, so the file ends in the middle of the third 16-byte
  // frame record.
  cut.resize(cut.size() - SampleContent().blob.size() - 8);
  const std::pair<const char*, std::vector<u8>> seeds[] = {
      {"sample", Bytes(SampleContent())}, {"empty", Bytes(empty)}, {"cut_in_frames", cut}};
  const char* write = std::getenv("DURN_WRITE_FUZZ_SEEDS");
  // Only the exact value 1 turns writing on; with the variable unset or set to anything else, the
  // files are compared.
  const bool writing = write && std::string(write) == "1";
  for (const auto& [name, bytes] : seeds) {
    const fs::path file = root / "replay_load" / name;
    if (writing) {
      fs::create_directories(file.parent_path());
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      ASSERT_TRUE(out.good()) << file;
      // Files written in this run are not compared, since they would match by construction.
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in.good()) << file << " is missing: run this test with DURN_WRITE_FUZZ_SEEDS=1";
    const std::vector<u8> committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(committed, bytes) << file << " differs: run this test with DURN_WRITE_FUZZ_SEEDS=1";
  }
}

// The work may be finished long before anyone is told: the future completes inside PollArchive, on
// the caller's thread and at a known point of the frame.
TEST_F(ReplayManagerTest, ArchiveCompletesOnTheFramePollAndOneJobRunsAtATime) {
  ReplayManager m;
  Prepare(m, m_dir.path());
  m.StartRecord("canyon_Skirmish.v2", Level());
  const std::string archive = m_dir.path() + "/canyon.zip";
  // Without worker threads the posted job runs at once; its future still waits for the frame.
  ResultFuture future = m.ArchiveReplay(StringView(archive.c_str()));
  EXPECT_TRUE(m.IsArchivePending());
  EXPECT_FALSE(future.IsReady());
  // The first job is done but not yet polled, and that still counts as pending. The second call is
  // answered at once and must not disturb the first one's future.
  ResultFuture second = m.ArchiveReplay(StringView(archive.c_str()));
  ASSERT_TRUE(second.IsReady());
  EXPECT_EQ(second.Code(), ErrorCode::PENDING);
  m.PollArchive();
  ASSERT_TRUE(future.IsReady());
  EXPECT_EQ(future.Code(), ErrorCode::OK);
  EXPECT_TRUE(m.ArchiveSucceeded());
  EXPECT_FALSE(m.IsArchivePending());
  EXPECT_GT(std::filesystem::file_size(archive), 0u);

  // A failed job reports GENERIC.
  ResultFuture failed = m.ArchiveReplay(StringView((m_dir.path() + "/no/folder/x.zip").c_str()));
  // The target folder does not exist, so the job can't create its file. The failure also travels
  // through the poll and clears the success flag left by the first archive.
  m.PollArchive();
  ASSERT_TRUE(failed.IsReady());
  EXPECT_EQ(failed.Code(), ErrorCode::GENERIC);
  EXPECT_FALSE(m.ArchiveSucceeded());
  m.StopRecording(false);
}

TEST_F(ReplayManagerTest, ManagerDestroyedWithAPendingArchiveCancelsIt) {
  // Declared outside the block so that it outlives the manager. It must be completed by the
  // manager's destruction, as no poll will follow.
  ResultFuture future;
  {
    ReplayManager m;
    Prepare(m, m_dir.path());
    m.StartRecord("canyon_Skirmish.v2", Level());
    future = m.ArchiveReplay(StringView((m_dir.path() + "/gone.zip").c_str()));
    m.StopRecording(false);
  }
  ASSERT_TRUE(future.IsReady());
  EXPECT_EQ(future.Code(), ErrorCode::OPERATION_CANCELLED);
}

// The console's archive: the replay's own name with ".zip" in the replays folder, or a name given;
// refused without a replay, for a name with a folder part and while a job runs.
TEST_F(ReplayManagerTest, TheArchiveCommandPacksTheReplayIntoTheReplaysFolder) {
  namespace fs = std::filesystem;
  // Passes the whole line, command name included, so the optional file name is the argument after
  // it.
  auto run = [](ReplayManager& m, const char* line) {
    CmdArgs args{StringView(line)};
    ReplayArchiveCommand(m, args);
  };
  ReplayManager m;
  Prepare(m, m_dir.path());
  {
    LogCapture log;
    run(m, "replay_archive");
    EXPECT_TRUE(log.Has(LOG_ERROR, "no replay is recorded or played"));
    EXPECT_FALSE(m.IsArchivePending());
  }
  m.StartRecord("canyon_Skirmish.v2", Level());
  // Without a name, the archive takes the replay's file name with its extension exchanged, giving
  // canyon_Skirmish.zip.
  run(m, "replay_archive");
  ASSERT_TRUE(m.IsArchivePending());
  {
    LogCapture log;
    run(m, "replay_archive other.zip");
    EXPECT_TRUE(log.Has(LOG_ERROR, "PENDING")) << "one job at a time";
  }
  // Completes the first job; the refused command must not have replaced it, which the default file
  // name below confirms.
  m.PollArchive();
  EXPECT_TRUE(m.ArchiveSucceeded());
  EXPECT_GT(fs::file_size(m_dir.path() + "/canyon_Skirmish.zip"), 0u);

  run(m, "replay_archive kept.zip");
  m.PollArchive();
  EXPECT_TRUE(fs::exists(m_dir.path() + "/kept.zip"));
  // The same kinds of names that a download refuses: a parent folder, a subfolder, a drive and a
  // leading dot. Each must be turned down before a job is posted, so nothing is pending
  // afterwards.
  for (const char* bad : {"replay_archive ../escape.zip", "replay_archive sub/x.zip", "replay_archive C:x.zip",
                          "replay_archive .hidden.zip"}) {
    LogCapture log;
    run(m, bad);
    EXPECT_TRUE(log.Has(LOG_ERROR, "is no file name of the replays folder")) << bad;
    EXPECT_FALSE(m.IsArchivePending()) << bad;
  }
  EXPECT_FALSE(fs::exists(fs::path(m_dir.path()).parent_path() / "escape.zip"));

  // A replays folder that does not exist yet (a viewer who never recorded) is made for the archive.
  const std::string fresh = m_dir.path() + "/fresh";
  m.SetReplaysFolder(StringView(fresh.c_str()));
  {
    LogCapture log;
    run(m, "replay_archive");
    // Polled while the capture is still alive, so an error reported on completion would be seen
    // too.
    m.PollArchive();
    EXPECT_FALSE(log.Has(LOG_ERROR, "")) << "no error on the way";
  }
  EXPECT_TRUE(m.ArchiveSucceeded());
  EXPECT_GT(fs::file_size(fresh + "/canyon_Skirmish.zip"), 0u);
  m.StopRecording(false);
}

}  // namespace
}  // namespace Game_App_Replay_test
