// Region rules and battle-server spawn settings: checks from fixture files, built-in rules and the
// compile-only handling of rating scripts.
#include "GameShared/MatchmakingSettings.h"

#include <gtest/gtest.h>

#include "Core/FileSystem/TempDir.h"
#include "FakeGameDefinitions.h"
#include "GameShared/Durnvale/QueueRotationCache.h"
#include "GameShared/ServerObject/SOMatchmakerMessages.h"
#include "SettingsTestSupport.h"

namespace GameShared_MatchmakingSettings_test {
namespace {

using namespace settingstest;
using MatchmakingSettingsTest = StoragesTest;

// Covers the settings that decide where matches run: region delays and fallbacks, spawning with
// its rating scripts, queue shards, the rotation cache and a server's own report. Most tests
// either send a document to a registered storage and compare the report, or fill an object
// directly to see how single values are read and written. Some state is global: the installed game
// definitions, the shard count provider and the cached rotations. Tests that replace the
// definitions or the provider put them back to null before they end.
TEST_F(MatchmakingSettingsTest, RegionChecks) {
  std::string noneFound;
  for (const char* region : {"UNKNOWN", "RU", "EU", "US", "AS", "AU"})
    noneFound += std::string("In \"regionFallbackRules\": Expected to find fallback regions for \"") + region +
                 "\", but found none.\n";
  // Six messages do not fit the report: it keeps its first 512 characters.
  ASSERT_GT(noneFound.size(), 512u);
  // The full text is 521 characters: 91 for UNKNOWN and 86 for each of the five two-letter
  // regions. The cut drops the last 9. It must happen before c_str() is taken for the table, and
  // the string must outlive the table, which holds only the pointer.
  noneFound.resize(512);
  const FixtureCase cases[] = {
      {"mm_region_settings", "mm_region_settings.json", true, ""},
      {"mm_region_settings", "mm_region_settings_empty.json", false, noneFound.c_str()},
      {"mm_region_settings", "mm_region_settings_bad.json", false,
       "In \"regionDelaySettings\": Expected to find region delays for \"EU\", but found empty list.\n"
       "In \"regionDelaySettings\": Unexpected region name.\n"
       "In \"regionDelaySettings\": Unexpected region name.\n"
       "In \"regionFallbackRules\": Unexpected region name.\n"
       "In \"regionFallbackRules\": Unexpected region name.\n"
       "In \"regionFallbackRules\": Expected to find fallback regions for \"EU\", but found empty list.\n"
       "In \"regionFallbackRules\": Expected to find fallback regions for \"AU\", but found none.\n"},
  };
  CheckFixtures(cases);
}

TEST_F(MatchmakingSettingsTest, BuiltInFallbackRules) {
  // The rules under test come from loading the defaults; no fixture is read here.
  DataStorage::LoadDefaults(false);
  const auto* regions = static_cast<const MmRegionSettings*>(DataStorage::FindByKey("mm_region_settings")->instance);
  ASSERT_EQ(regions->regionFallbackRules.Size(), 6u);
  // The rules are stored in region order, so the region value serves as the index. The fromRegion
  // check below confirms it.
  const MmRegionFallbackRule& eu = regions->regionFallbackRules[AUTH_REGION_EU];
  EXPECT_EQ(eu.fromRegion, AUTH_REGION_EU);
  ASSERT_EQ(eu.toRegions.Size(), 5u);
  // The region values in order, without EU itself, which is 2: a region must not fall back to
  // itself.
  const i32 expected[] = {0, 1, 3, 4, 5};
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(eu.toRegions[i], expected[i]);
  String errors;
  EXPECT_TRUE(regions->Validate(errors)) << errors.c_str();
  Dict out;
  regions->WriteToDict(out);
  EXPECT_NE(Json(out).find(R"({"fromRegion":"EU","toRegions":["UNKNOWN","RU","US","AS","AU"]})"), std::string::npos);
}

TEST(MmRegionSettingsReading, RegionsByExactName) {
  MmRegionSettings s;
  s.ReadFromDict(FromJson(R"({"regionDelaySettings":[{"delays":[{"region":"eu"},{"region":"US","delay":7}]}],)"
                          R"("regionFallbackRules":[{"fromRegion":"AU","toRegions":["AS",4,"NUM"]}]})"));
  ASSERT_EQ(s.regionDelaySettings.Size(), 1u);
  // The outer entry has no "region" at all and ends up with the same marker as a name that is not
  // known, such as the lower-case "eu" inside it.
  EXPECT_EQ(s.regionDelaySettings[0].region, kAuthRegionUnexpected);
  EXPECT_EQ(s.regionDelaySettings[0].delays[0].region, kAuthRegionUnexpected);
  EXPECT_EQ(s.regionDelaySettings[0].delays[0].delay, 0);
  EXPECT_EQ(s.regionDelaySettings[0].delays[1].region, AUTH_REGION_US);
  const MmRegionFallbackRule& rule = s.regionFallbackRules[0];
  ASSERT_EQ(rule.toRegions.Size(), 3u);
  // The element is the number 4. Regions are read by name only, so it is not taken as the region
  // with that value, yet it still keeps its place in the list.
  EXPECT_EQ(rule.toRegions[1], kAuthRegionUnexpected);
  MmRegionFallbackRule odd;
  // A value outside the known regions, which no document can produce by name. It is written as an
  // empty string, unlike the unexpected marker, which is written as "NUM".
  odd.fromRegion = 9;
  s.regionFallbackRules.PushBack(odd);
  Dict out;
  s.WriteToDict(out);
  EXPECT_EQ(Json(out), R"({"regionDelaySettings":[{"region":"NUM","delays":[{"region":"NUM","delay":0},)"
                       R"({"region":"US","delay":7}]}],"regionFallbackRules":[{"fromRegion":"AU",)"
                       R"("toRegions":["AS","NUM","NUM"]},{"fromRegion":"","toRegions":[]}]})");
}

TEST_F(MatchmakingSettingsTest, RatingScriptsCompileOnly) {
  LogCapture log;
  const FixtureCase cases[] = {
      {"DSSpawnSettings", "ds_spawn_settings.json", true, ""},
      {"DSSpawnSettings", "ds_spawn_settings_empty.json", true, ""},
  };
  CheckFixtures(cases);
  // Compiling runs nothing: a script that would loop for ever still passes.
  DSSpawnSettings loop;
  // Would hang the test if validation ever ran the script instead of only compiling it.
  loop.settings.dsFarmRatingScripts.PushBack(String("while true do end"));
  String errors;
  EXPECT_TRUE(loop.Validate(errors));

  // The first faulty script stops the check: the third is never compiled.
  CheckReport report;
  EXPECT_FALSE(
      DataStorage::FindByKey("DSSpawnSettings")->validate(ReadFixture("ds_spawn_settings_syntax_error.json"), report));
  const std::string text = report.c_str();
  // rfind with position 0 tests for a prefix. The rest of the message comes from Lua, so only a
  // stable part of it is looked for below.
  EXPECT_EQ(text.rfind("Failed to load Lua script `return (1 +`: ", 0), 0u) << text;
  EXPECT_NE(text.find("unexpected symbol near"), std::string::npos) << text;
  // The text of the third script must not show up, which proves that the check stopped at the
  // second.
  EXPECT_EQ(text.find("this is not lua"), std::string::npos) << text;
  EXPECT_TRUE(log.Has(LOG_ERROR, "OneshotLuaState::LoadScript(): "));

  // Precompiled chunks are refused before Lua sees them.
  DSSpawnSettings binary;
  // The length is passed because the text ends in a zero byte, which a plain C string would lose.
  binary.settings.dsFarmRatingScripts.PushBack(String("\x1bLua\x51\x00", 6, nullptr));
  // Cleared so that the search below can only match text from this call.
  errors = String();
  EXPECT_FALSE(binary.Validate(errors));
  EXPECT_NE(std::string(errors.c_str()).find("precompiled chunks are not accepted"), std::string::npos);
}

TEST_F(MatchmakingSettingsTest, SpawnDefaults) {
  DSSpawnSettings s;
  // One member is given, and the others must keep their defaults. The flag is true by default and
  // is written as 1, not as a JSON true.
  s.ReadFromDict(FromJson(R"({"settings":{"gamesPerTick":50}})"));
  EXPECT_EQ(s.settings.gamesPerTick, 50);
  EXPECT_EQ(s.settings.startGameRetries, 3);
  EXPECT_EQ(s.settings.farmDSCacheStep, 1);
  EXPECT_TRUE(s.settings.dsFarmSkip0Rated);
  Dict out;
  s.WriteToDict(out);
  EXPECT_EQ(Json(out), R"({"settings":{"gamesPerTick":50,"startGameRetries":3,"farmDSCacheStep":1,)"
                       R"("dsFarmSkip0Rated":1,"dsFarmSelection":0,"dsFarmRatingScripts":[]}})");
}

// Shards are found by the first configuration that lists the queue, and only below the shard count the
// provider reports.
TEST_F(MatchmakingSettingsTest, QueueShards) {
  MMShardingContainer s;
  s.ReadFromDict(FromJson(R"({"items":[["solo"],["duo","squad"],["squad",7,{}],"x",["x"],["late"]]})"));
  ASSERT_EQ(s.items.Size(), 6u);
  // The number and the object both keep a place, so the list has three elements; the object has no
  // text form and becomes an empty name.
  EXPECT_EQ(s.items[2].Size(), 3u);
  EXPECT_EQ(s.items[2][1], SharedString("7"));  // every element with a text form
  EXPECT_TRUE(s.items[2][2].Empty());
  EXPECT_EQ(s.items[3].Size(), 0u);  // not an array: an empty configuration
  Dict out;
  s.WriteToDict(out);
  EXPECT_EQ(Json(out), R"({"items":[["solo"],["duo","squad"],["squad","7",""],[],["x"],["late"]]})");

  struct Case {
    // How many shards the provider reports. It limits the search: with 3 shards only
    // configurations 0 to 2 count, so "late" in configuration 5 gives 0, and with 6 shards it
    // gives 5.
    u32 shards;  // 0: no provider
    const char* queue;
    u32 shard;
  } cases[] = {
      {0, "squad", 0}, {1, "squad", 0},                     // no provider, or one shard: always 0
      {3, "solo", 0},  {3, "duo", 1},     {3, "squad", 1},  // listed in 1 and 2: the first
      {3, "late", 0},                                       // only in configuration 5, past the 3 shards
      {6, "late", 5},  {3, "unknown", 0},
  };
  // Static, because a lambda converts to a plain function pointer only when it captures nothing,
  // so the count has to be reachable without a capture.
  static u32 s_count = 0;
  for (const Case& c : cases) {
    s_count = c.shards;
    // The unary plus turns the lambda into a function pointer, which the conditional operator
    // needs in order to pair it with nullptr.
    MMShardingContainer::s_shardCount = c.shards ? +[]() { return s_count; } : nullptr;
    EXPECT_EQ(s.GetQueueShard(SharedString(c.queue)), c.shard) << c.queue << " of " << c.shards;
  }
  // The provider is shared by the whole process, so one left set would change shard lookups in
  // later tests. The address check below also relies on there being none.
  MMShardingContainer::s_shardCount = nullptr;
  EXPECT_TRUE(MMShardingContainer::GetShardAddress(2) == SOAddress{});
}

TEST_F(MatchmakingSettingsTest, ShardQueuesMustBeDefined) {
  // Before the definitions load, content is refused rather than trusted or fatal.
  GameDefinitions::Install(nullptr);
  CheckReport early;
  // The item list is empty and names no queue, so the refusal can only come from the missing
  // definitions.
  EXPECT_FALSE(DataStorage::FindByKey("mm_sharding")->validate(FromJson(R"({"items":[]})"), early));
  EXPECT_STREQ(early.c_str(), kQueueDefsNotLoaded);
  FakeGameDefinitions defs;
  defs.defs.PushBack({DefKind::Queue, SharedString("solo")});
  defs.defs.PushBack({DefKind::Queue, SharedString("duo")});
  defs.defs.PushBack({DefKind::Hangar, SharedString("ffa")});  // a name, but not of a queue
  GameDefinitions::Install(&defs);
  CheckReport report;
  EXPECT_FALSE(DataStorage::FindByKey("mm_sharding")
                   ->validate(FromJson(R"({"items":[["solo","Solo"],["duo"],["ffa","solo"]]})"), report));
  // Names are compared with their case, so "Solo" is not "solo". "ffa" exists but as a hangar, so
  // its kind counts too. The number is the index of the configuration, not of the name within it.
  EXPECT_STREQ(report.c_str(), "Unknown queue 'Solo' at config[ 0 ] \nUnknown queue 'ffa' at config[ 2 ] \n");
  // Starts a new report, so nothing from the failed check is carried into this one.
  report = CheckReport();
  EXPECT_TRUE(DataStorage::FindByKey("mm_sharding")->validate(FromJson(R"({"items":[["duo","solo"]]})"), report));
  // Taken out before the local defs is destroyed; otherwise the global pointer would be left
  // dangling.
  GameDefinitions::Install(nullptr);
}

// New rotation settings make the computed rotations stale; other storages leave them.
TEST_F(MatchmakingSettingsTest, RotationSettingsEmptyTheRotationCache) {
  const SharedString name("weekly");
  QueueRotationCache::Store(name, FromJson(R"({"queue":"solo"})"));
  ASSERT_NE(QueueRotationCache::Find(name), nullptr);
  // The counterpart to the last step: an unrelated storage takes new data and the entry must
  // survive, so a cache emptied on every change would fail here.
  EXPECT_TRUE(DataStorage::SetData(PersistableDataTypeOf("queue_settings"), FromJson("{}"), 3));
  EXPECT_NE(QueueRotationCache::Find(name), nullptr);
  EXPECT_TRUE(DataStorage::SetData(PersistableDataTypeOf("queue_rotation"), FromJson("{}"), 4));
  // Even an empty rotation document counts as new data and empties the cache.
  EXPECT_EQ(QueueRotationCache::Find(name), nullptr);
}

// A server's report that leaves out whether it takes players comes from one that does.
TEST(DedicatedServerReport, AcceptingPlayersUnlessItSaysNot) {
  struct Case {
    const char* json;
    bool accepting;
  };
  const Case cases[] = {{R"({})", true}, {R"({"acceptingPlayers":1})", true}, {R"({"acceptingPlayers":0})", false},
                        {R"({"acceptingPlayers":false})", false}};
  for (const Case& c : cases) {
    DSServerInfo info;
    // Set to the opposite of what is expected, so a reader that skipped a missing field would
    // leave the wrong value and fail the {} row.
    info.acceptingPlayers = !c.accepting;
    SOReadFieldsFromDict(DSServerInfo::Fields(), &info, FromJson(c.json));
    EXPECT_EQ(info.acceptingPlayers, c.accepting) << c.json;
  }
  // The same default must hold for a report that was built in code and never read.
  EXPECT_TRUE(DSServerInfo().acceptingPlayers);
}

}  // namespace
}  // namespace GameShared_MatchmakingSettings_test
