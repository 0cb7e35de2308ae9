/*
 * Tests the level load request on its way through a bit stream, and the helpers that copy, clear
 * and interpret it. One group of fields is content and travels; kind, reload and the replay flag
 * are local and must keep the receiver's values. A sample with values in both groups is written to
 * one stream and read back through another, first whole, then cut short or built by hand with bad
 * counts and lengths. A failed read shows in the stream's own flag, so the tests look at that as
 * well as at the fields.
 */
#include "Game/Gameplay/Rules/LevelLoadRequest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/DictCoding.h"

namespace Game_Gameplay_Rules_LevelLoadRequest_test {
namespace {
LevelLoadRequest SampleRequest() {
  LevelLoadRequest r;
  r.mapPath = "levels/maps/hangar";
  r.gameplay = "Battle_01";
  r.envSettingPreset = 3;
  // Highest and lowest bit set: a seed that lost bits at either end would not compare equal.
  r.gameplayRandomSeed = 0x80000001u;
  r.festivals = {1, 2, 7};
  r.extra.SetBool("is_hangar", true);
  r.extra.SetString("sentence_def", "hangar_sentences");
  r.kind = LevelLoadRequest::KIND_HOST;
  r.reload = true;
  r.makeReplay = true;
  return r;
}

// Makes a reading stream from what was written. The constructor takes whole bytes, so the exact
// bit count is set afterwards; otherwise the padding of the last byte would pass for data.
std::unique_ptr<BitStream> Reopen(const BitStream& out) {
  auto in = std::make_unique<BitStream>(out.data, out.BytesUsed());
  in->bitsUsed = out.bitsUsed;
  return in;
}
}  // namespace

TEST(LevelLoadRequest, RoundTripCarriesContentAndLeavesLocalFields) {
  const LevelLoadRequest sent = SampleRequest();
  BitStream out;
  WriteLevelLoadRequest(sent, out);
  std::unique_ptr<BitStream> stream = Reopen(out);
  BitStream& in = *stream;
  LevelLoadRequest got;
  ASSERT_TRUE(ReadLevelLoadRequest(got, in));
  EXPECT_TRUE(in.m_allReadOk);
  // The reader ends on the last written bit, so both sides agree on the size of each field.
  EXPECT_EQ(in.readOffset, out.bitsUsed);
  EXPECT_STREQ(got.mapPath.c_str(), "levels/maps/hangar");
  EXPECT_STREQ(got.gameplay.c_str(), "Battle_01");
  EXPECT_EQ(got.envSettingPreset, 3);
  EXPECT_EQ(got.gameplayRandomSeed, 0x80000001u);
  EXPECT_EQ(got.festivals, (std::vector<u32>{1, 2, 7}));
  EXPECT_TRUE(Dict::Equals(got.extra, sent.extra));
  // Kind, camera and flags are not transmitted.
  EXPECT_EQ(got.kind, LevelLoadRequest::KIND_SINGLE);
  EXPECT_FALSE(got.reload);
  EXPECT_FALSE(got.makeReplay);
}

TEST(LevelLoadRequest, TruncatedStreamsFailWithoutClaimingTheCount) {
  BitStream out;
  WriteLevelLoadRequest(SampleRequest(), out);
  // Every cut shorter than the whole fails and never yields more festivals than were written.
  for (u32 bytes = 0; bytes < out.BytesUsed(); ++bytes) {
    BitStream in(out.data, bytes);
    LevelLoadRequest got;
    ReadLevelLoadRequest(got, in);
    EXPECT_FALSE(in.m_allReadOk) << bytes;
    EXPECT_LE(got.festivals.size(), 3u) << bytes;
  }
}

TEST(LevelLoadRequest, HugeFestivalCountReadsOnlyWhatIsPresent) {
  BitStream out;
  // Fields written by hand in stream order: path, gameplay, preset, seed, festival count,
  // festivals. The count claims 0xFFFFFFFF entries but two follow, and the dictionary is missing.
  out.WriteCString("m", 1);
  out.WriteCString("", 0);
  out.WriteInt32(-1);
  out.WriteUInt32(5);
  out.WriteUInt32(0xFFFFFFFFu);
  out.WriteUInt32(4);
  out.WriteUInt32(6);
  std::unique_ptr<BitStream> stream = Reopen(out);
  BitStream& in = *stream;
  LevelLoadRequest got;
  ReadLevelLoadRequest(got, in);
  EXPECT_FALSE(in.m_allReadOk);
  EXPECT_EQ(got.festivals, (std::vector<u32>{4, 6}));
  // Room must not be reserved from the claimed count, which at four bytes an entry would ask for
  // about 16 GiB.
  EXPECT_LE(got.festivals.capacity(), 2u);
}

// The reader must consume all 400 characters while keeping kMaxPath of them; stopping early would
// make the rest of the path read as the gameplay.
TEST(LevelLoadRequest, OverlongPathIsCutAndTheRestStillReads) {
  std::string path(400, 'a');
  BitStream out;
  out.WriteCString(path.c_str(), u32(path.size()));
  out.WriteCString("gp", 2);
  out.WriteInt32(9);
  out.WriteUInt32(1);
  out.WriteUInt32(0);
  WriteDict(out, Dict());
  std::unique_ptr<BitStream> stream = Reopen(out);
  BitStream& in = *stream;
  LevelLoadRequest got;
  EXPECT_TRUE(ReadLevelLoadRequest(got, in));
  EXPECT_EQ(got.mapPath.Length(), kMaxPath);
  EXPECT_STREQ(got.gameplay.c_str(), "gp");
  EXPECT_EQ(got.envSettingPreset, 9);
}

// The base name starts after the last slash of either kind and ends at the last dot, so "a.b.c"
// gives "a.b". The main menu test compares that whole name: "mainmenu2" and a parent folder called
// mainmenu do not count.
TEST(LevelLoadRequest, NamesAndDerivedTests) {
  struct Case {
    const char* path;
    const char* base;
    bool mainMenu;
  };
  const Case cases[] = {
      {"levels/maps/mainmenu", "mainmenu", true},
      {"levels\\maps\\mainmenu.xml", "mainmenu", true},
      {"mainmenu", "mainmenu", true},
      {"levels/maps/mainmenu2", "mainmenu2", false},
      {"levels/mainmenu/hangar", "hangar", false},
      {"levels/maps/a.b.c", "a.b", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    LevelLoadRequest r;
    r.mapPath = c.path;
    // The view is a part of the path and need not end in a zero, so the string is built from
    // pointer and length.
    EXPECT_EQ(std::string(LevelBaseName(r.mapPath.View()).ptr, LevelBaseName(r.mapPath.View()).len), c.base) << c.path;
    EXPECT_EQ(IsMainMenuLevel(r), c.mainMenu) << c.path;
  }
  LevelLoadRequest r;
  EXPECT_FALSE(IsHangarLevel(r));
  r.extra.SetBool("is_hangar", true);
  EXPECT_TRUE(IsHangarLevel(r));
  EXPECT_STREQ(FestivalName(1), "Halloween");
  EXPECT_STREQ(FestivalName(7), "ChinaNY2024");
  EXPECT_STREQ(FestivalName(8), "");
}

TEST(LevelLoadRequest, ContentCopyAndClearTouchOnlyTheSixFields) {
  const LevelLoadRequest from = SampleRequest();
  LevelLoadRequest to;
  // Differs from both the default kind and the sample's, so a copy or a clear that touched it
  // would show.
  to.kind = LevelLoadRequest::KIND_CLIENT;
  CopyLevelLoadRequestContent(to, from);
  EXPECT_STREQ(to.mapPath.c_str(), from.mapPath.c_str());
  EXPECT_EQ(to.festivals, from.festivals);
  EXPECT_EQ(to.kind, LevelLoadRequest::KIND_CLIENT);
  EXPECT_FALSE(to.reload);
  ClearLevelLoadRequest(to);
  EXPECT_TRUE(to.mapPath.Empty());
  EXPECT_TRUE(to.gameplay.Empty());
  EXPECT_EQ(to.envSettingPreset, -1);
  EXPECT_EQ(to.gameplayRandomSeed, 0xFFFFFFFFu);
  EXPECT_TRUE(to.festivals.empty());
  EXPECT_TRUE(to.extra.Empty());
  EXPECT_EQ(to.kind, LevelLoadRequest::KIND_CLIENT);
  // The full copy, unlike the content copy, brings the local fields along.
  LevelLoadRequest all;
  CopyLevelLoadRequest(all, from);
  EXPECT_TRUE(all.reload);
  EXPECT_EQ(all.kind, LevelLoadRequest::KIND_HOST);
}
}  // namespace Game_Gameplay_Rules_LevelLoadRequest_test
