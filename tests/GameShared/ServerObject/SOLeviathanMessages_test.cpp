// The Leviathan set: the status record's golden bit count, empty lists, Dict readings of missing
// records, the item texts of the reward list and designs carried whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Types/Json.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "GameShared/ServerObject/SOLeviathanChatMessages.h"
#include "SOMessageTestKit.h"

namespace GameShared_ServerObject_SOLeviathanMessages_test {
using so_test_kit::JsonOf;
using so_test_kit::WireOf;

namespace {

constexpr u32 kHeaderBits = 5 * 8;

Dict Parse(const char* json) {
  Dict d;
  EXPECT_TRUE(ParseJSONToDict(StringView(json), d)) << json;
  return d;
}

template <class M>
M ReadBits(const std::vector<u8>& wire) {
  BitStream in(wire.data(), u32(wire.size()));
  M m;
  m.Read(in);
  EXPECT_TRUE(in.m_allReadOk);
  return m;
}

struct ItemBody {
  ItemRef r;
  static const SOFieldTable& Fields();
};
struct TextBody {
  SharedString r;
  static const SOFieldTable& Fields();
};
SO_FIELDS(ItemBody, SOField<&ItemBody::r, SOItemRefText>("r"))
SO_FIELDS(TextBody, SOField<&TextBody::r>("r"))

}  // namespace

TEST(SOLeviathanMessages, StatusAndListBitCounts) {
  LeviathanStatus status;
  BitStream s;
  SOWriteFields(LeviathanStatus::Fields(), &status, s);
  EXPECT_EQ(s.bitsUsed, 1418u);  // 192, the bool, 38 words and a 9-bit count of 0
  EXPECT_EQ(s.bitsUsed, 192u + 1 + 38 * 32 + 9);

  u32 bits = 0;
  WireOf(Leviathan::DescriptionResult(), &bits);
  EXPECT_EQ(bits, kHeaderBits + 32 + 9);
  WireOf(Leviathan::StatusResult(), &bits);
  EXPECT_EQ(bits, kHeaderBits + 32 + 1418);
  WireOf(Leviathan::Wipe(), &bits);
  EXPECT_EQ(bits, kHeaderBits);

  // The stats slots follow the bool directly: the first word of slot 2 sits at a fixed offset.
  status.stats[2].battles = 0x01020304;
  status.hasWeakResults = true;
  BitStream t;
  SOWriteFields(LeviathanStatus::Fields(), &status, t);
  const u32 at = 192 + 1 + 2 * 12 * 32;
  u32 word = 0;
  for (u32 i = 0; i < 32; ++i) word = (word << 1) | ((t.data[(at + i) / 8] >> (7 - (at + i) % 8)) & 1);
  EXPECT_EQ(word, 0x04030201u);  // little-endian bytes
}

TEST(SOLeviathanMessages, DictReadings) {
  Leviathan::SetBattleResult r;
  r.ReadFromDict(Parse("{\"result\":[{\"leviathanId\":5,\"victory\":1},{\"leviathanId\":6,\"damageDone\":2.5}]}"));
  ASSERT_EQ(r.result.Size(), 2u);
  EXPECT_EQ(r.result[0].leviathanId, 5);
  EXPECT_TRUE(r.result[0].victory);
  EXPECT_EQ(r.result[1].leviathanId, 6);
  EXPECT_EQ(r.result[1].damageDone, 2.5f);

  Leviathan::StatusResult st;
  st.status.state = 3;
  st.status.stats[1].kills = 4;
  st.status.reward.EmplaceBack().name = SharedString("gun");
  st.ReadFromDict(Parse("{\"error\":0}"));
  EXPECT_EQ(st.error, ErrorCode::OK);
  EXPECT_EQ(st.status.state, 0);
  EXPECT_EQ(st.status.stats[1].kills, 0);
  EXPECT_TRUE(st.status.reward.Empty());

  // The stats are always three objects.
  Dict d;
  st.WriteToDict(d);
  const DictArray* stats = d.FindDict("status")->FindArray("stats");
  ASSERT_NE(stats, nullptr);
  ASSERT_EQ(stats->Size(), 3u);
  EXPECT_TRUE((*stats)[2].AsDict()->Contains("rewardValue"));
  Leviathan::StatusResult two;
  two.ReadFromDict(Parse("{\"status\":{\"stats\":[{\"wins\":1},{\"wins\":2}]}}"));
  EXPECT_EQ(two.status.stats[1].wins, 2);
  EXPECT_EQ(two.status.stats[2].wins, 0);

  Leviathan::DescriptionResult desc;
  desc.ReadFromDict(Parse("{\"description\":[1,{\"ownerName\":\"x\",\"design\":{\"chassis\":\"c\"}}]}"));
  ASSERT_EQ(desc.description.Size(), 2u);
  EXPECT_TRUE(desc.description[0].design.data.Empty());
  EXPECT_STREQ(desc.description[1].ownerName.c_str(), "x");
  EXPECT_STREQ(desc.description[1].design.data.GetString("chassis", ""), "c");
}

TEST(SOLeviathanMessages, DesignTravelsWhole) {
  Leviathan::Send m;
  m.userUid = 12;
  m.design.data.SetString("chassis", "cab_1");
  m.design.data.GetOrAddArray("parts").Append().MakeDict().SetInt("slot", 3);
  const auto back = ReadBits<Leviathan::Send>(WireOf(m));
  EXPECT_EQ(back.userUid, 12);
  EXPECT_STREQ(back.design.data.GetString("chassis", ""), "cab_1");
  EXPECT_EQ((*back.design.data.FindArray("parts"))[0].AsDict()->GetInt("slot", 0), 3);
  Leviathan::Send fromJson;
  fromJson.ReadFromDict(Parse(JsonOf(m).c_str()));
  EXPECT_EQ(WireOf(fromJson), WireOf(m));
}

TEST(SOItemRefText, FormsAndReadings) {
  struct Case {
    const char* name;
    const char* qualifier;
    i64 time;
    bool absolute;
    const char* text;
  } cases[] = {
      {"gun", "", 0, false, "gun"},
      {"gun", "gold", 0, false, "gun:gold"},
      {"gun", "gold", 60, false, "gun:gold:60"},
      {"gun", "gold", 60, true, "gun:gold::60"},
      {"gun", "", 60, false, "gun::60"},
      {"gun", "", 1700000000000, true, "gun:::1700000000000"},
      {"gun", "", -5, false, "gun::-5"},
      {"", "", 0, false, ""},
  };
  for (const Case& c : cases) {
    ItemRef r;
    r.name = SharedString(c.name);
    r.qualifier = SharedString(c.qualifier);
    r.time = c.time;
    r.absolute = c.absolute;
    String text;
    r.ToString(text);
    EXPECT_STREQ(text.c_str(), c.text);
    ItemRef back;
    EXPECT_TRUE(back.Parse(StringView(c.text))) << c.text;
    EXPECT_STREQ(back.name.c_str(), c.name);
    EXPECT_STREQ(back.qualifier.c_str(), c.qualifier);
    EXPECT_EQ(back.time, c.time) << c.text;
    EXPECT_EQ(back.absolute, c.absolute) << c.text;
  }
  // An empty view without a pointer reads as the empty reference.
  ItemRef none;
  EXPECT_TRUE(none.Parse(StringView()));
  EXPECT_TRUE(none.name.Empty());
  // ";" separates as ":" does.
  ItemRef semi;
  EXPECT_TRUE(semi.Parse(StringView("gun;gold;7")));
  EXPECT_STREQ(semi.qualifier.c_str(), "gold");
  EXPECT_EQ(semi.time, 7);
  // Refused: five parts, a time that is no number or does not fit, a text over 256 characters, a zero
  // byte inside the text.
  const std::string tooLong = std::string(257, 'a');
  const std::string withZero("gu\0n:q", 6);
  for (const std::string& bad : {std::string("a:b:1:2:3"), std::string("gun:gold:soon"), std::string("gun:::12x"),
                                 std::string("gun::99999999999999999999"), tooLong, withZero}) {
    ItemRef r;
    r.name = SharedString("kept?");
    EXPECT_FALSE(r.Parse(StringView(bad.data(), u32(bad.size())))) << bad;
    EXPECT_TRUE(r.name.Empty()) << bad;
  }
  ItemRef edge;
  EXPECT_TRUE(edge.Parse(StringView(std::string(256, 'a').c_str())));
  // A text in a Dict, but not the bits of a text.
  EXPECT_FALSE(SOSameWireForm(ItemBody::Fields(), TextBody::Fields()));

  // In the status: texts in the Dict, each reference's own bits on the wire.
  Leviathan::StatusResult st;
  st.ReadFromDict(Parse("{\"status\":{\"reward\":[\"gun:gold:60\",\"box\",5]}}"));
  ASSERT_EQ(st.status.reward.Size(), 3u);
  EXPECT_EQ(st.status.reward[0].time, 60);
  EXPECT_STREQ(st.status.reward[1].name.c_str(), "box");
  EXPECT_TRUE(st.status.reward[2].name.Empty());  // not a text: an empty reference
  Dict d;
  st.WriteToDict(d);
  const DictArray* reward = d.FindDict("status")->FindArray("reward");
  ASSERT_NE(reward, nullptr);
  EXPECT_STREQ((*reward)[0].ToCString(), "gun:gold:60");
  const auto back = ReadBits<Leviathan::StatusResult>(WireOf(st));
  ASSERT_EQ(back.status.reward.Size(), 3u);
  EXPECT_STREQ(back.status.reward[0].qualifier.c_str(), "gold");
}
}  // namespace GameShared_ServerObject_SOLeviathanMessages_test
