// Matchmaker queue settings: the checks from fixture files against queue definitions, sections that an
// update leaves out, the queue record's defaults and forms, and the settings a queue gets.
#include <gtest/gtest.h>

#include "FakeGameDefinitions.h"
#include "GameShared/MmQueueSettings.h"
#include "GameShared/SettingsEnums.h"
#include "SettingsRewrite.h"
#include "SettingsTestSupport.h"

namespace GameShared_MmQueueSettings_test {
namespace {

using namespace settingstest;

// Tests the matchmaker's queue settings against a fixture that defines two queues and one gameplay
// definition before each test. Documents go through the registered storage, either to compare the
// full report or to update the live settings, and single records are read directly to see defaults
// and conversions. Two rules run through it: a section left out of an update keeps its old
// content, and a section that is sent with content replaces the old one whole. Writing is checked
// by reading the result back and writing it again.
class MmQueueSettingsTest : public StoragesTest {
 protected:
  void SetUp() override {
    StoragesTest::SetUp();
    defs.AddQueue("pvp_normal");
    // Two bits set make the queue one of mixed blueprint types, which the balance checks below
    // depend on; pvp_normal serves as the plain counterpart.
    defs.AddQueue("mixed_queue").carDesignSlotTypes = 0b101;  // cars and helicopters
    defs.AddDef(DefKind::SingleSlotGameplay, "solo_capture");
  }
  FakeGameDefinitions defs;
};

// Each document groups faults that can be reported together, since the check goes on after a
// fault. Names are checked both against the game definitions, as with 'nowhere', and against the
// lists in the same document, as with `gone`.
TEST_F(MmQueueSettingsTest, Checks) {
  const FixtureCase cases[] = {
      {"queue_settings", "queue_settings.json", true, ""},
      // A list of numbers has no steps; equal ratings and equal radii pass, equal waiting times do not.
      {"queue_settings", "queue_settings_lists.json", false,
       "BotScaleSettings: the name cannot be empty.\n"
       "BotScaleSettings.numbers: the list cannot be empty.\n"
       "BotScaleSettings.falling[1]: rating is lower than previous step.\n"
       "IncrementalSettings.steps[1]: 'waitTime' is lower than (or equal to) previous step.\n"
       "IncrementalSettings.steps[2]: 'mmrRadius' is lower than previous step.\n"
       "BotFireRulesSettings.none: the list cannot be empty.\n"},
      // Party balance is on by default, which a queue of mixed blueprint types cannot do.
      {"queue_settings", "queue_settings_queues.json", false,
       "Incorrect queue name 'nowhere'.\n"
       "Queue.mixed_queue. 'maxPlayers' must be greater than or equal to 'minPlayers'.\n"
       "Queue.mixed_queue. 'partyBalance' doesn't work with mixed blueprint types.\n"
       "Queue.mixed_queue. 'helicoptersBalance' doesn't work with mixed blueprint types.\n"
       "Queue.mixed_queue: When the 'forceEqualTeams' setting is enabled, the 'minPlayers' parameter value must be "
       "a multiple of '2'.\n"},
      {"queue_settings", "queue_settings_rules.json", false,
       "Queue.pvp_normal. 'typeAgnosticBalance' works only in queues with mixed blueprint types.\n"
       "Queue.pvp_normal: error while parsing banDurations, next ban duration less than previous at index '1'.\n"
       "Queue.pvp_normal: last ban duration in chain greater than 'banAmnestyAfterSec'.\n"
       "Queue.pvp_normal: 'disableEnemyClanmates' requires 'forceEqualTeams'.\n"
       "Queue.pvp_normal: 'disableEnemyClanmates' conflicts with 'dontMatchClanmates'.\n"
       "Queue.pvp_normal: 'botScaleListName': `gone` is missing from 'botScaleSettings'.\n"},
      {"queue_settings", "queue_settings_names.json", false,
       "Queue.pvp_normal: 'incrementalStepsListName': `a` is missing from 'incrementalSettings'.\n"
       "Queue.pvp_normal: 'incrementalStepsListNameLowOnline': `b` is missing from 'incrementalSettings'.\n"
       "Queue.pvp_normal.singleSlotGameplaySettings contains illegal def name: 'nope'\n"
       "Queue.pvp_normal: 'botFireRulesName': `c` is missing from 'botFireRulesSettings'.\n"},
  };
  CheckFixtures(cases);
}

// Evenness alone is not enough: 0 is a multiple of 2 but must fail, since two equal teams need at
// least one player each.
TEST_F(MmQueueSettingsTest, ForceEqualTeamsNeedsAnEvenMinimumOfTwo) {
  const struct {
    i32 minPlayers;
    bool ok;
  } cases[] = {{0, false}, {1, false}, {2, true}, {3, false}, {4, true}};
  // The document is built around the number, and maxPlayers keeps its default of 32, so the limit
  // on players cannot be what fails a row.
  for (const auto& c : cases) {
    const std::string doc = R"({"queueSettings": {"pvp_normal": {"forceEqualTeams": 1, "minPlayers": )" +
                            std::to_string(c.minPlayers) + "}}}";
    CheckReport report;
    EXPECT_EQ(DataStorage::FindByKey("queue_settings")->validate(FromJson(doc.c_str()), report), c.ok)
        << c.minPlayers << report.c_str();
  }
}

TEST_F(MmQueueSettingsTest, AnUpdateKeepsTheSectionsItLeavesOut) {
  const PersistableDataType type = PersistableDataTypeOf("queue_settings");
  // Fills all the sections first, so that there is something for the second, partial document to
  // keep.
  ASSERT_TRUE(DataStorage::SetData(type, ReadFixture("queue_settings.json"), 1));
  // Three ways to touch a section: one with content, one that is empty and one of the wrong type.
  // Only the first has an effect.
  ASSERT_TRUE(DataStorage::SetData(type, FromJson(R"({"queueSettings": {"mixed_queue": {"typeAgnosticBalance": 1}},
                                                       "botScaleSettings": {}, "incrementalSettings": 5})"),
                                   2));
  // Fetched after both updates, so it shows the merged state.
  const auto* s = LiveStorage<MmQueueSettings>("queue_settings");
  // The section was sent, so it is replaced and not merged: the entry for pvp_normal from the
  // first document is gone, which is why that queue gets defaults below.
  EXPECT_EQ(s->queueSettings.Size(), 1u);
  ASSERT_EQ(s->botScaleSettings.Size(), 1u);  // an empty array made no list, an empty section changes nothing
  EXPECT_EQ(s->botScaleSettings[0].list.Size(), 2u);
  EXPECT_EQ(s->botScaleSettings[0].list[1].healthCoef, 1.0f);
  EXPECT_EQ(s->incrementalSettings.Size(), 1u);
  EXPECT_EQ(s->botFireRulesSettings.Size(), 1u);
  EXPECT_TRUE(s->lowOnlineSettings.enabled);
  // The section was not part of the second document, so its hours come from the first.
  EXPECT_EQ(s->lowOnlineSettings.activeTime.end, (TimeOfDay{6, 30, 0, 0}));

  // Only the queue's own entry; a queue without one gets the defaults; a name that is no queue nothing.
  const QueueSettings* mixed = s->FindQueueSettings(SharedString("mixed_queue"));
  ASSERT_NE(mixed, nullptr);
  EXPECT_TRUE(mixed->typeAgnosticBalance);
  const QueueSettings* normal = s->FindQueueSettings(SharedString("pvp_normal"));
  // Null is kept for names that are not queues. A defined queue without an entry still returns a
  // record, so the caller can tell the two cases apart.
  ASSERT_NE(normal, nullptr);
  EXPECT_EQ(normal->maxPlayers, 32);
  // The largest 32-bit signed value, so by default there is no upper limit on the rating.
  EXPECT_EQ(normal->maxMmr, 2147483647);
  EXPECT_EQ(s->FindQueueSettings(SharedString("nowhere")), nullptr);
}

TEST_F(MmQueueSettingsTest, QueueRecordReadsAndWrites) {
  QueueSettings q;
  q.ReadFromDict(FromJson(R"({"maxMmr": null, "partyBalance": "1", "partyBalanceAllow4vs2": 0,
                              "forbiddenRegions": ["EU", "Atlantis"], "banDurations": [60, "300"]})"));
  // An explicit null is read as 0 and not as the default of 2147483647; only a member that is
  // absent keeps its default.
  EXPECT_EQ(q.maxMmr, 0);
  EXPECT_TRUE(q.partyBalance);
  EXPECT_FALSE(q.partyBalanceAllow4vs2);
  ASSERT_EQ(q.forbiddenRegions.Size(), 2u);
  EXPECT_EQ(q.forbiddenRegions[0], AUTH_REGION_EU);
  // A region that is not known keeps its place in the list under the marker value, so the size
  // stays 2.
  EXPECT_EQ(q.forbiddenRegions[1], kAuthRegionUnexpected);
  EXPECT_EQ(q.banDurations.Size(), 2u);
  // Text with a number in it is converted, like the "1" given for partyBalance.
  EXPECT_EQ(q.banDurations[1], 300u);
  EXPECT_EQ(q.maxLevel, 999);
  EXPECT_EQ(q.onePartyPerGameMinSize, 2);
  // -1 stands apart from 0, so a queue that sets no number differs from one that asks for no bots.
  EXPECT_EQ(q.numBots, -1);

  BotFireEntry e;
  e.ReadFromDict(FromJson(R"({"playerHpPerc": 0.5})"));
  // An entry that leaves out the hit chance always hits, instead of getting 0 and never hitting.
  EXPECT_EQ(e.hitChance, 1.0f);

  // Every field survives a write and a read; booleans travel as integers.
  const Dict doc = ReadFixture("queue_settings.json");
  QueueSettings full;
  full.ReadFromDict(Settings::Nested(Settings::Nested(doc, "queueSettings"), "pvp_normal"));
  Dict out;
  full.WriteToDict(out);
  // Works on the written form, not on the fixture, so that defaults added by the first write are
  // part of the comparison.
  ExpectRewritesTheSame<QueueSettings>(out);
  EXPECT_NE(Json(out).find(R"("forceEqualTeams":1,)"), std::string::npos) << Json(out);
  EXPECT_NE(Json(out).find(R"("forbiddenRegions":["RU","AU"])"), std::string::npos) << Json(out);
}

TEST_F(MmQueueSettingsTest, WritesOnlyNamedListsWithSteps) {
  MmQueueSettings s;
  s.ReadFromDict(FromJson(R"({"botScaleSettings": {"": [{"rating": 5}], "numbers": [1]},
                              "incrementalSettings": {"": [{"waitTime": 1}]},
                              "botFireRulesSettings": {"": {"entries": [{}]}},
                              "queueSettings": {"": {"minPlayers": 2}}})"));
  // Both lists are read and held, one without a name and one without steps, so it is the writer
  // that leaves them out below.
  ASSERT_EQ(s.botScaleSettings.Size(), 2u);
  Dict out;
  s.WriteToDict(out);
  // The low online section is written even when it holds only defaults, while sections with
  // nothing left to write disappear altogether.
  EXPECT_EQ(Json(out), R"({"lowOnlineSettings":{"enabled":0,"activeTime":{"start":"00:00","end":"00:00"}}})");

  // The same rule on live data: the storage takes the full fixture, and what it writes must
  // survive another read and write.
  ASSERT_TRUE(DataStorage::SetData(PersistableDataTypeOf("queue_settings"), ReadFixture("queue_settings.json"), 1));
  Dict live;
  LiveStorage<MmQueueSettings>("queue_settings")->WriteToDict(live);
  ExpectRewritesTheSame<MmQueueSettings>(live);
  // The list under this name has no steps, so it must not come back in the written text.
  EXPECT_EQ(Json(live).find(R"("empty")"), std::string::npos);
}

}  // namespace
}  // namespace GameShared_MmQueueSettings_test
