// Records of server-object calls and of the user record in their Dict form: defaults of missing keys,
// conversions of other kinds, fixed series, nested lists and the texts that are cut.
#include <gtest/gtest.h>

#include <string>

#include "Core/Types/Json.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "GameShared/ServerObject/SOAccountRecords.h"
#include "SOMessageTestKit.h"

namespace GameShared_ServerObject_SOAccountRecords_test {
using so_test_kit::ParseDict;
using so_test_kit::RecordFrom;
using so_test_kit::RecordJson;

namespace {

// Builds JSON text for n consecutive numbers: IntArray(3, 1) gives "[1,2,3]", and n = 0 gives
// "[]".
std::string IntArray(u32 n, i32 first) {
  std::string out = "[";
  for (u32 i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(first + i32(i));
  return out + "]";
}

}  // namespace

TEST(SOBattleRecords, GameplayResultDefaultsSeriesAndFlags) {
  const auto empty = RecordFrom<PlayerGameplayResult>("{}");
  EXPECT_TRUE(empty.queue.Empty());
  EXPECT_EQ(empty.expTotal, 0);
  EXPECT_FALSE(empty.customGame);
  for (i32 r : empty.resource) EXPECT_EQ(r, 0);
  EXPECT_TRUE(empty.deltaProgressesArr.data.Empty());

  // Item i holds i + 1, so index 22 must hold 23. A shifted read would show at either end.
  const auto thirty = RecordFrom<PlayerGameplayResult>("{\"resource\":" + IntArray(30, 1) + "}");
  EXPECT_EQ(thirty.resource[0], 1);
  EXPECT_EQ(thirty.resource[22], 23);
  // Each item is converted on its own: 2.9 is cut to 2, "3" is parsed, true becomes 1, and "x"
  // becomes 0 without spoiling its neighbours. Places without an item stay 0.
  const auto five = RecordFrom<PlayerGameplayResult>("{\"resource\":[1,2.9,\"3\",true,\"x\"]}");
  EXPECT_EQ(five.resource[1], 2);
  EXPECT_EQ(five.resource[2], 3);
  EXPECT_EQ(five.resource[3], 1);
  EXPECT_EQ(five.resource[4], 0);
  for (u32 i = 5; i < PlayerGameplayResult::kResourceKinds; ++i) EXPECT_EQ(five.resource[i], 0) << i;
  // A lone number is not taken as a one-item series, so the first place stays 0 rather than
  // becoming 4.
  EXPECT_EQ(RecordFrom<PlayerGameplayResult>("{\"resource\":4}").resource[0], 0);

  // A flag accepts a JSON boolean, a non-zero number and a numeric text alike.
  for (const char* flag : {"true", "7", "\"1\""})
    EXPECT_TRUE(RecordFrom<PlayerGameplayResult>(std::string("{\"customGame\":") + flag + "}").customGame) << flag;
  EXPECT_TRUE(RecordFrom<PlayerGameplayResult>("{\"deltaProgressesArr\":3}").deltaProgressesArr.data.Empty());

  // Written and read back through a Dict, every value comes back, floats exactly.
  PlayerGameplayResult r;
  r.queue = SharedString("ranked");
  // Neither 123.456 nor 0.1 has an exact binary form, so a detour through shortened text would
  // break the exact comparisons below.
  r.timeInBattle = 123.456f;
  r.damageTotalWeighted = 0.1f;
  r.resource[22] = -4;
  r.serverDisconnect = true;
  r.explorationQuestProgressEnd.data.SetInt("q1", 3);
  Dict d;
  SOWriteFieldsToDict(PlayerGameplayResult::Fields(), &r, d);
  PlayerGameplayResult back;
  SOReadFieldsFromDict(PlayerGameplayResult::Fields(), &back, d);
  EXPECT_EQ(back.queue, r.queue);
  EXPECT_EQ(back.timeInBattle, r.timeInBattle);
  EXPECT_EQ(back.damageTotalWeighted, r.damageTotalWeighted);
  EXPECT_EQ(back.resource[22], -4);
  EXPECT_TRUE(back.serverDisconnect);
  EXPECT_EQ(back.explorationQuestProgressEnd.data.GetInt("q1", 0), 3);
  const std::string json = RecordJson(r);
  EXPECT_NE(json.find("\"resource\":[0,"), std::string::npos) << json;
  // Flags are written as the number 1 and not as true, so readers of the JSON must expect an
  // integer.
  EXPECT_NE(json.find("\"serverDisconnect\":1"), std::string::npos) << json;
}

TEST(SOBattleRecords, RewardBonusAndExplorationDefaults) {
  EXPECT_EQ(RecordFrom<BattleRewardBonus>("{}").expMissionCoef, 1.0f);
  // The default of 1 stands only for a missing key. An explicit null counts as a value and
  // converts to 0.
  EXPECT_EQ(RecordFrom<BattleRewardBonus>("{\"expMissionCoef\":null}").expMissionCoef, 0.0f);
  EXPECT_EQ(RecordFrom<BattleRewardBonus>("{\"expMissionCoef\":2.5}").expMissionCoef, 2.5f);
  // Three items are given, and the remaining factions read 0, not the 1 that the single
  // coefficient defaults to.
  const auto three = RecordFrom<BattleRewardBonus>("{\"expFactionBonus\":[0.5,1,\"2\"]}");
  EXPECT_EQ(three.expFactionBonus[0], 0.5f);
  EXPECT_EQ(three.expFactionBonus[1], 1.0f);
  EXPECT_EQ(three.expFactionBonus[2], 2.0f);
  for (u32 i = 3; i < BattleRewardBonus::kFactions; ++i) EXPECT_EQ(three.expFactionBonus[i], 0.0f);

  const auto ranked = RecordFrom<RankedEventBattleResult>("{\"kills\":\"4\",\"win\":2,\"deaths\":1.9}");
  EXPECT_EQ(ranked.kills, 4);
  EXPECT_EQ(ranked.deaths, 1);
  EXPECT_TRUE(ranked.win);

  // A nested record given as a number falls back to its own defaults, so baseFactionLvl is 1 and
  // not 0. A list where an object is expected leaves rewards empty.
  const auto exploration = RecordFrom<ExplorationResult>("{\"startExpInfo\":7,\"rewards\":[1]}");
  EXPECT_EQ(exploration.startExpInfo.baseFactionLvl, 1);
  EXPECT_EQ(exploration.startExpInfo.activeFactionLvl, 0);
  EXPECT_TRUE(exploration.rewards.IsEmpty());
  EXPECT_EQ(RecordFrom<ExplorationResult>("{\"startExpInfo\":{\"baseFactionLvl\":4}}").startExpInfo.baseFactionLvl, 4);
}

TEST(SOCraftRecords, DefaultsIdsAndNestedLists) {
  EXPECT_EQ(RecordFrom<RewardExchangeToken>("{}").count, 1);
  // An explicit 0 must survive; only a missing count turns into 1.
  EXPECT_EQ(RecordFrom<RewardExchangeToken>("{\"count\":0}").count, 0);
  EXPECT_EQ(RecordFrom<Craftsman>("{}").targetCount, 1);
  // The value does not fit in 32 bits, so the text has to be parsed as a 64-bit number.
  EXPECT_EQ(RecordFrom<Craftsman>("{\"workTimer\":\"1700000000000\"}").workTimer, 1700000000000);

  // The id may arrive as a number, as digits, or as digits followed by "@" and a node name. All
  // three must give 77, and both visitor records follow the same rule.
  for (const char* uid : {"77", "\"77\"", "\"77@node-2\""}) {
    EXPECT_EQ(RecordFrom<HangarVisitorEvent>(std::string("{\"friendUid\":") + uid + "}").friendUid, 77) << uid;
    EXPECT_EQ(RecordFrom<HangarVisitorLeaver>(std::string("{\"friendUid\":") + uid + "}").friendUid, 77) << uid;
  }
  // Text fields convert too: the number 12 becomes the text "12".
  EXPECT_EQ(RecordFrom<HangarVisitorEvent>("{\"guestDef\":12}").guestDef, SharedString("12"));

  // The second recipe is the number 5, not an object. It is kept as a default recipe with an empty
  // name and count 1, so the list keeps its length and later entries keep their positions.
  const auto craft =
      RecordFrom<InstantCraft>("{\"craftsmanName\":\"smith\",\"recipes\":[{\"recipeName\":\"a\",\"count\":3},5]}");
  ASSERT_EQ(craft.recipes.Size(), 2u);
  EXPECT_EQ(craft.recipes[0].count, 3);
  EXPECT_TRUE(craft.recipes[1].recipeName.Empty());
  EXPECT_EQ(craft.recipes[1].count, 1);

  MultiInstantCraft multi;
  multi.data.PushBack(craft);
  const std::string json = RecordJson(multi);
  // The whole text is compared, which pins the key order and shows that default values are written
  // out instead of being left out.
  EXPECT_EQ(json,
            "{\"data\":[{\"craftsmanName\":\"smith\",\"recipes\":[{\"recipeName\":\"a\",\"count\":3},"
            "{\"recipeName\":\"\",\"count\":1}]}]}");
  // Reading the text and writing it again must give the same text, through two levels of nested
  // lists.
  EXPECT_EQ(RecordJson(RecordFrom<MultiInstantCraft>(json)), json);
  EXPECT_TRUE(RecordFrom<MultiInstantCraft>("{\"data\":{}}").data.Empty());

  // The list in meta is dropped because an object is expected there, but the neighbouring type is
  // still read.
  const auto source = RecordFrom<QuestEventSource>("{\"type\":2,\"meta\":[1,2]}");
  EXPECT_EQ(source.type, 2);
  EXPECT_TRUE(source.meta.Empty());
  EXPECT_STREQ(RecordFrom<QuestEventSource>("{\"meta\":{\"quest\":\"q\"}}").meta.GetString("quest", ""), "q");
}

TEST(SOPollRecords, AnswersCountLocalisationsAndConditions) {
  // Cases for the number of possible answers. A 0 with multiple set means all answers, so three
  // answers give 3. A missing number gives 1 however many answers are listed. A given 2 stands
  // even when multiple is false and no answers are present.
  struct Case {
    const char* json;
    i32 possible;
  } cases[] = {
      {"{\"possibleAnswersNum\":0,\"multiple\":true,\"answers\":[{},{},{}]}", 3},
      {"{\"answers\":[{},{},{}]}", 1},
      {"{\"multiple\":false,\"answers\":[{},{}]}", 1},
      {"{\"possibleAnswersNum\":2,\"multiple\":true,\"answers\":[{},{},{}]}", 2},
      {"{\"possibleAnswersNum\":2,\"multiple\":false}", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(RecordFrom<GamePollQuestion>(c.json).possibleAnswersNum, c.possible) << c.json;

  // Builds nine entries, one more than the record holds inside itself, to force the list to spill.
  // The text uses the writer's own key order so that it can be compared with the output later.
  std::string nine = "{\"localizationEntries\":[";
  for (int i = 0; i < 9; ++i)
    nine += std::string(i ? "," : "") + "{\"langcode\":\"l" + std::to_string(i) + "\",\"text\":\"t\"}";
  nine += "]}";
  const auto set = RecordFrom<GamePollLocalizedMessageSet>(nine);
  ASSERT_EQ(set.localizationEntries.Size(), 9u);
  EXPECT_STREQ(set.localizationEntries[7].langcode.c_str(), "l7");
  EXPECT_STREQ(set.localizationEntries[8].langcode.c_str(), "l8");
  EXPECT_TRUE(set.localizationEntries.Spilled());  // the ninth lives outside the record
  EXPECT_EQ(RecordJson(set), nine);
  // The copy starts out with nine spilled entries. Reading eight into it must replace them, bring
  // the list back inside the record and leave no old langcode behind.
  GamePollLocalizedMessageSet eight = set;
  SOReadFieldsFromDict(GamePollLocalizedMessageSet::Fields(), &eight,
                       ParseDict("{\"localizationEntries\":[{},{},{},{},{},{},{},{\"text\":\"t\"}]}"));
  EXPECT_EQ(eight.localizationEntries.Size(), 8u);
  EXPECT_FALSE(eight.localizationEntries.Spilled());
  EXPECT_TRUE(eight.localizationEntries[0].langcode.Empty());  // a reused record starts over
  EXPECT_STREQ(eight.localizationEntries[7].text.c_str(), "t");

  // Three conditions: one that resolves, one whose field and operator are both unknown, and one
  // that is a number instead of an object. The bad ones do not fail the poll; they keep their
  // places in the list.
  const auto poll = RecordFrom<GamePoll>(
      "{\"id\":\"p1\",\"timeInterval\":{\"start\":\"2024-01-01T10:00:00Z\",\"end\":\"2024-01-02T10:00:00Z\"},"
      "\"probability\":0.5,\"conditions\":[{\"field\":\"level\",\"op\":\">=\",\"value\":10},"
      "{\"field\":\"Level\",\"op\":\"=>\"},7]}");
  EXPECT_EQ(poll.id, SharedString("p1"));
  EXPECT_STREQ(poll.timeInterval.start.c_str(), "2024-01-01T10:00:00Z");
  EXPECT_EQ(poll.probability, 0.5f);
  ASSERT_EQ(poll.conditions.Size(), 3u);
  // Field and operator names are turned into indexes on reading: "level" becomes 0 and ">="
  // becomes 3. A change to either order of names would break these numbers.
  EXPECT_EQ(poll.conditions[0].field, 0);
  EXPECT_EQ(poll.conditions[0].op, 3);
  EXPECT_EQ(poll.conditions[0].value.ToInt64(), 10);
  EXPECT_EQ(poll.conditions[1].field, GamePollCondition::kNoField);  // names compare by exact bytes
  EXPECT_EQ(poll.conditions[1].op, GamePollCondition::kNoOp);
  EXPECT_EQ(poll.conditions[2].field, GamePollCondition::kNoField);
  // An unresolved condition is written with empty names and a null value, so the unknown text it
  // arrived with is not kept.
  EXPECT_NE(RecordJson(poll).find("{\"field\":\"\",\"op\":\"\",\"value\":null}"), std::string::npos) << RecordJson(poll);

  const auto shown = RecordFrom<GamePollQuestionData>("{\"text\":\"q\",\"answers\":[5,\"b\"]}");
  ASSERT_EQ(shown.answers.Size(), 2u);
  EXPECT_EQ(shown.answers[0], SharedString("5"));
}

TEST(SOMailRecords, TextsAreCutAndTheMessageNests) {
  // Both texts are longer than their fields. They are cut to the first 64 and 256 characters, and
  // the mail is still accepted.
  const std::string header80(80, 'h'), text300(300, 't');
  const auto mail = RecordFrom<MailMessage>("{\"header\":\"" + header80 + "\",\"text\":\"" + text300 + "\"}");
  EXPECT_EQ(std::string(mail.header.c_str()), header80.substr(0, 64));
  EXPECT_EQ(std::string(mail.text.c_str()), text300.substr(0, 256));
  EXPECT_TRUE(RecordFrom<MailMessage>("{\"attachments\":3}").attachments.IsEmpty());

  // With no "mailMessage" key the nested mail is simply empty, while the outer fields are read as
  // usual.
  const auto bare = RecordFrom<GiveawayMailMessage>("{\"startTime\":5}");
  EXPECT_EQ(bare.startTime, 5);
  EXPECT_EQ(bare.mailMessage.header.Length(), 0u);
  EXPECT_TRUE(bare.mailMessage.attachments.IsEmpty());

  GiveawayMailMessage giveaway;
  giveaway.endTime = 9;
  giveaway.mailMessage.header = "Hello";
  giveaway.mailMessage.attachments.data.SetInt("money", 100);
  giveaway.showInRewardWnd = true;
  // The mail is written as an object under its own key, in the order of the fields. The start time
  // that was never set appears as 0.
  EXPECT_EQ(RecordJson(giveaway),
            "{\"startTime\":0,\"endTime\":9,\"mailMessage\":{\"header\":\"Hello\",\"text\":\"\","
            "\"attachments\":{\"money\":100}},\"showInRewardWnd\":1}");
  const auto admin = RecordFrom<AdminMailMessage>("{\"endTime\":4,\"mailMessage\":{\"text\":\"t\"}}");
  EXPECT_EQ(admin.endTime, 4);
  EXPECT_STREQ(admin.mailMessage.text.c_str(), "t");
}

TEST(SOAccountStateRecords, CaptchaBytesScoresRowsAndHangar) {
  // Ten characters are cut to the six that the field keeps.
  EXPECT_STREQ(RecordFrom<CaptchaState>("{\"captcha\":\"abcdefghij\"}").captcha.c_str(), "abcdef");

  // Each item becomes one byte: 300 wraps to 300 - 256 = 44, "7" is parsed, an object gives 0, and
  // 1.9 is cut to 1. The list keeps all four places.
  const auto client = RecordFrom<ClientCaptchaState>("{\"triesLeft\":2,\"captcha\":[300,\"7\",{},1.9]}");
  ASSERT_EQ(client.captcha.Size(), 4u);
  EXPECT_EQ(client.captcha[0], 44);
  EXPECT_EQ(client.captcha[1], 7);
  EXPECT_EQ(client.captcha[2], 0);
  EXPECT_EQ(client.captcha[3], 1);
  EXPECT_TRUE(RecordFrom<ClientCaptchaState>("{\"captcha\":\"x\"}").captcha.Empty());

  // A byte count beyond what the stream holds fails the stream and sizes nothing from the claim.
  BitStream s;
  // The count announces five bytes but only three follow, so the read must fail and leave the list
  // empty, without the three bytes that were there.
  SOWriteListCount(s, 5);
  for (u8 b : {1, 2, 3}) s.WriteU8(b);
  Vector<u8> bytes;
  SOCodec<Vector<u8>>::Read(bytes, s);
  EXPECT_FALSE(s.m_allReadOk);
  EXPECT_TRUE(bytes.Empty());

  FactionWarDisplayState war;
  // The scores are a list of lists. Here only the first is given, with "2" parsed and 3.5 cut to
  // 3, and the second stays empty.
  war.ReadFromDict(ParseDict("{\"factionScores\":[[1,\"2\",3.5]]}"));
  ASSERT_EQ(war.factionScores[0].Size(), 3u);
  EXPECT_EQ(war.factionScores[0][1], 2);
  EXPECT_EQ(war.factionScores[0][2], 3);
  EXPECT_TRUE(war.factionScores[1].Empty());
  war.ReadFromDict(ParseDict("{\"factionScores\":[[1],[2,3],[4]]}"));
  EXPECT_EQ(war.factionScores[1].Size(), 2u);
  // The same record is read again, so old scores must not linger: the first list is cleared
  // because 5 is not a list, and [6] replaces [2,3].
  war.ReadFromDict(ParseDict("{\"factionScores\":[5,[6]]}"));
  EXPECT_TRUE(war.factionScores[0].Empty());
  EXPECT_EQ(war.factionScores[1][0], 6);
  Dict d;
  war.WriteToDict(d);
  String out;
  d.WriteJson(out);
  // Exactly two lists are written, the empty one included, because position alone tells which
  // faction a list belongs to.
  EXPECT_STREQ(out.c_str(), "{\"factionScores\":[[],[6]]}");

  const auto row = RecordFrom<LeaderboardEntry>("{}");
  EXPECT_EQ(row.league, -1);
  EXPECT_TRUE(row.ref.IsZero());
  LeaderboardEntry entry;
  entry.ref.idType = 0x4123;
  entry.ref.id64 = 5;
  // An object reference is written as text: the type in hexadecimal, a colon, then the id in
  // decimal.
  EXPECT_NE(RecordJson(entry).find("\"ref\":\"0x4123:5\""), std::string::npos) << RecordJson(entry);

  // Here -1 means that nothing is selected, since 0 is a valid preset. The two must stay distinct.
  EXPECT_EQ(RecordFrom<HangarSelectedEnvPreset>("{}").selectedHangarEnvPreset, -1);
  EXPECT_EQ(RecordFrom<HangarSelectedEnvPreset>("{\"selectedHangarEnvPreset\":0}").selectedHangarEnvPreset, 0);
  HangarSelectedEnvPreset preset;
  preset.selectedHangar = SharedString("garage_2");
  preset.selectedHangarEnvPreset = 1;
  preset.hangarEnvPresetLastChangedTime = 1700000000000;
  EXPECT_EQ(RecordJson(preset),
            "{\"selectedHangar\":\"garage_2\",\"selectedHangarEnvPreset\":1,"
            "\"hangarEnvPresetLastChangedTime\":1700000000000}");
}
}  // namespace GameShared_ServerObject_SOAccountRecords_test
