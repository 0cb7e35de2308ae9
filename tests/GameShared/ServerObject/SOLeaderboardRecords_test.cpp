// The leaderboard answers and the leaderboard, clan and enumeration records: Dict readings with their
// non-zero defaults, fixed texts, the enumeration texts and the bits of the answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Reflection/TypeInfo.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Core/Types/Json.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "GameShared/ServerObject/SOLeaderboardMessages.h"
#include "SOMessageTestKit.h"

namespace GameShared_ServerObject_SOLeaderboardRecords_test {
using so_test_kit::JsonOf;
using so_test_kit::WireOf;

using so_test_kit::ParseDict;
using so_test_kit::RecordFrom;
using so_test_kit::RecordJson;

namespace {

}  // namespace

// JSON texts are parsed into Dicts and read into records or whole messages, whose typed fields are
// then checked; some are written out again to see the form they take. The cases share one rule: a
// missing or unusable value does not stop the read but gives the field its default, which may be
// non-zero, such as -1 for a league or Num for a policy. Enumeration texts are checked on their
// own as well, by direct conversion and through the type registry. The last test adds the bit
// form, with a size worked out by hand and a read back.
TEST(SOLeaderboardRecords, RangeReadsAnyScalarAndWritesFlagsAsIntegers) {
  const auto r = RecordFrom<LeaderboardRange>("{\"fromScore\":\"2.5\",\"includeTo\":true}");
  EXPECT_EQ(r.fromScore, 2.5f);
  EXPECT_EQ(r.toScore, 0.0f);
  EXPECT_FALSE(r.includeFrom);
  EXPECT_TRUE(r.includeTo);
  EXPECT_EQ(r.limit, 0);
  EXPECT_NE(RecordJson(r).find("\"includeTo\":1"), std::string::npos) << RecordJson(r);
  EXPECT_EQ(RecordFrom<LeaderboardRange>("{\"limit\":\"40\",\"includeFrom\":2}").limit, 40);
}

TEST(SOLeaderboardRecords, ClanRecords) {
  // Seventy characters are six more than name can keep, so the same text shows the cut in name and
  // its absence in desc.
  const std::string seventy(70, 'n');
  const auto info = RecordFrom<ClanInfo>("{\"name\":\"" + seventy + "\",\"lfmEnabled\":true,\"desc\":\"" + seventy +
                                         "\",\"memberCount\":\"12\"}");
  EXPECT_EQ(std::string(info.name.c_str()), seventy.substr(0, 64));
  EXPECT_EQ(info.desc.Length(), 70u);  // an engine string: no cut
  EXPECT_TRUE(info.lfmEnabled);
  EXPECT_EQ(info.memberCount, 12);
  EXPECT_NE(RecordJson(info).find("\"lfmEnabled\":1"), std::string::npos);

  // A policy is accepted only as the exact text of a value. "Open" is not completed to OpenForAll,
  // and the number 2 gives Num even though 2 is the value of OpenForAll. A missing or unknown
  // platform family gives Unknown.
  struct Case {
    const char* json;
    ClanLfmPolicy policy;
    EClientPlatformFamily family;
  } cases[] = {
      {"{\"lfmPolicy\":\"OpenForAll\"}", ClanLfmPolicy::OpenForAll, EClientPlatformFamily::Unknown},
      {"{\"lfmPolicy\":\"Closed\",\"platformFamily\":\"Xbox\"}", ClanLfmPolicy::Closed, EClientPlatformFamily::Xbox},
      {"{\"lfmPolicy\":\"Open\"}", ClanLfmPolicy::Num, EClientPlatformFamily::Unknown},
      {"{\"lfmPolicy\":2}", ClanLfmPolicy::Num, EClientPlatformFamily::Unknown},
      {"{\"platformFamily\":\"Switch\"}", ClanLfmPolicy::Num, EClientPlatformFamily::Unknown},
      {"{}", ClanLfmPolicy::Num, EClientPlatformFamily::Unknown},
  };
  for (const Case& c : cases) {
    const auto q = RecordFrom<ClanSearchQuery>(c.json);
    EXPECT_EQ(q.lfmPolicy, c.policy) << c.json;
    EXPECT_EQ(q.platformFamily, c.family) << c.json;
  }
  ClanSearchQuery q;
  q.lfmPolicy = ClanLfmPolicy::NeedApproval;
  q.platformFamily = EClientPlatformFamily::Playstation;
  const std::string json = RecordJson(q);
  EXPECT_NE(json.find("\"lfmPolicy\":\"NeedApproval\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"platformFamily\":\"Playstation\""), std::string::npos) << json;
  // Reading the written text back proves that writer and reader use the same names.
  EXPECT_EQ(RecordFrom<ClanSearchQuery>(json).lfmPolicy, ClanLfmPolicy::NeedApproval);
}

TEST(SOLeaderboardRecords, EnumerationTexts) {
  EXPECT_EQ(ClanLfmPolicyFromText("NeedApproval"), ClanLfmPolicy::NeedApproval);
  // Matching is case-sensitive, and a text without a match gives Num, so callers have to check for
  // Num before they use the result as a policy.
  EXPECT_EQ(ClanLfmPolicyFromText("needapproval"), ClanLfmPolicy::Num);
  EXPECT_EQ(ClanLfmPolicyFromText(""), ClanLfmPolicy::Num);
  struct Currency {
    const char* name;
    EIngameCurrency value;
  } currencies[] = {{"Money", EIngameCurrency::Money},
                    {"ExpiringCrystals", EIngameCurrency::ExpiringCrystals},
                    {"money", EIngameCurrency::Num},
                    {"Crystal", EIngameCurrency::Num},
                    {"", EIngameCurrency::Num}};
  for (const Currency& c : currencies) EXPECT_EQ(EIngameCurrencyFromName(c.name), c.value) << c.name;
  struct Pool {
    const char* name;
    // "UranBattle" is only the beginning of a valid name and must not match it.
    BlueprintPool value;
  } pools[] = {{"ClanWars", BlueprintPool::ClanWars},
               {"UranBattleArcade", BlueprintPool::UranBattleArcade},
               {"UranBattle", BlueprintPool::Num},
               {"", BlueprintPool::Num}};
  for (const Pool& p : pools) EXPECT_EQ(BlueprintPoolFromName(p.name), p.value) << p.name;
  i32 v = -1;
  EXPECT_TRUE(EBlueprintTypeInfo().FromString("Helicopter", &v));
  EXPECT_EQ(v, 2);
  EXPECT_TRUE(EPartsCompareRuleInfo().FromString("AllowAnalogs", &v));
  EXPECT_EQ(v, 2);
  EXPECT_STREQ(EPartsCompareRuleInfo().NameOf(1), "AllowBoundItems");

  // The reflection records, with their value tables.
  const TypeInfo* lfm = ClanLfmPolicyType();
  ASSERT_NE(lfm, nullptr);
  ASSERT_NE(lfm->Enum(), nullptr);
  EXPECT_STREQ(lfm->Enum()->NameOf(2), "OpenForAll");
  // A second call has to return the same pointer, so the type can be compared by address.
  EXPECT_EQ(ClanLfmPolicyType(), lfm);
  TypeRegistry::DeclarePending();
  for (const char* name : {"Durnvale::EBlueprintType", "Durnvale::EPartsCompareRule"}) {
    const TypeInfo* t = TypeRegistry::Global().FindByName(name);
    // ASSERT ends the test when a type is not registered; the lookup after the loop dereferences
    // its result without a check of its own.
    ASSERT_NE(t, nullptr) << name;
    ASSERT_NE(t->Enum(), nullptr) << name;
  }
  EXPECT_STREQ(TypeRegistry::Global().FindByName("Durnvale::EBlueprintType")->Enum()->NameOf(1), "Leviathan");
}

TEST(SOLeaderboardAnswers, ReadingsAndBits) {
  LBoards::AddRankedEventResult ranked;
  ranked.ReadFromDict(ParseDict("{\"error\":0,\"result\":{\"pos\":4}}"));
  EXPECT_EQ(ranked.result.pos, 4);
  EXPECT_EQ(ranked.result.league, -1);
  // The same message is read twice. Without a result object, pos falls from 4 to 0 and league to
  // -1, so nothing of the first answer survives.
  ranked.ReadFromDict(ParseDict("{\"error\":0}"));
  EXPECT_EQ(ranked.result.pos, 0);
  EXPECT_EQ(ranked.result.league, -1);
  EXPECT_EQ(LBoards::AddRankedEventResult().result.league, -1);

  // Entries that are not objects still take their place, with a fresh entry's values.
  LBoards::Result rows;
  rows.ReadFromDict(ParseDict("{\"error\":0,\"r\":[{\"pos\":1,\"league\":2,\"key\":\"a\",\"rawScore\":\"10\"},5,"
                          "{\"pos\":3}]}"));
  // The stray 5 must not shift the list: the entry with pos 3 stays at index 2.
  ASSERT_EQ(rows.r.Size(), 3u);
  EXPECT_EQ(rows.r[0].league, 2);
  EXPECT_STREQ(rows.r[0].rawScore.c_str(), "10");
  EXPECT_EQ(rows.r[1].pos, 0);
  EXPECT_EQ(rows.r[1].league, -1);
  EXPECT_TRUE(rows.r[1].key.Empty());
  EXPECT_EQ(rows.r[2].pos, 3);
  EXPECT_EQ(rows.r[2].league, -1);
  // An answer starts out as a failure, and only an outcome that was actually read can turn it into
  // a success.
  EXPECT_EQ(LBoards::Result().error, ErrorCode::GENERIC);

  LBoards::ShortResult placed;
  placed.ReadFromDict(
      ParseDict("{\"error\":0,\"r\":[{\"lbName\":\"weekly\",\"season\":3,\"pos\":\"7\",\"score\":1.5},false]}"));
  ASSERT_EQ(placed.r.Size(), 2u);
  EXPECT_STREQ(placed.r[0].lbName.c_str(), "weekly");
  EXPECT_EQ(placed.r[0].pos, 7);
  EXPECT_EQ(placed.r[0].score, 1.5f);
  EXPECT_TRUE(placed.r[1].lbName.Empty());
  // Per placement: the name as a text, three 32-bit words and the float.
  u32 bits = 0;
  WireOf(placed, &bits);
  // Header 40, error 32 and count 9 come first. "weekly" with its zero byte takes 56 bits and its
  // four words 128; the entry made from false has an empty name of 8 bits and the same 128. The
  // total is 401.
  EXPECT_EQ(bits, 40u + 32 + 9 + (7 * 8 + 4 * 32) + (8 + 4 * 32));
  const std::vector<u8> wire = WireOf(placed);
  BitStream in(wire.data(), u32(wire.size()));
  LBoards::ShortResult back;
  back.Read(in);
  ASSERT_TRUE(in.m_allReadOk);
  EXPECT_STREQ(back.r[0].lbName.c_str(), "weekly");
  EXPECT_EQ(back.r[0].season, 3);

  LBoards::SizeResult size;
  size.ReadFromDict(ParseDict("{\"size\":\"12\"}"));
  EXPECT_EQ(size.size, 12);
  EXPECT_EQ(size.error, ErrorCode::GENERIC);  // no outcome: a failure

  LBoards::GetRank rank;
  rank.platformFamily = EClientPlatformFamily::Playstation;
  rank.id = 5;
  EXPECT_NE(JsonOf(rank).find("\"platformFamily\":\"Playstation\""), std::string::npos);
  // Names come back with the set's prefix, while GetMessageCode below takes the short name. An id
  // without a message, such as 14, gives an empty text and not a null pointer.
  EXPECT_STREQ(LBoards::Set().GetMessageName(4), "LBoards::GetRank");
  EXPECT_EQ(LBoards::Set().GetMessageCode("AddRankedEventResult"), 11);
  EXPECT_STREQ(LBoards::Set().GetMessageName(14), "");
}
}  // namespace GameShared_ServerObject_SOLeaderboardRecords_test
