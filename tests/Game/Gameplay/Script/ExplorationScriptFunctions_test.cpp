// The exploration back-end requests from scripts, in a single-player level over a recording back end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CarScriptFixture.h"
#include "Core/Types/Json.h"
#include "Core/Time/Clock.h"
#include "Game/Gameplay/Script/ExplorationBackEnd.h"
#include "Game/App/GameNetworkLink.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "GameShared/AdventureDefs.h"
#include "GameShared/Durnvale/ProgressionDefs.h"
#include "GameShared/ServerObject/UserRoles.h"
#include "GameShared/ServiceVariables.h"

namespace Game_Gameplay_Script_ExplorationScriptFunctions_test {
namespace {

// Runs the exploration script functions against a back end that sends nothing: each request is
// kept as object, method and JSON text and answered at once with the preset result. The fixture
// installs one instance per test, scripts then call through it, and tests read the calls, the log
// and the player slots. Queries about adventures, limits and boosts give fixed answers until
// fromRules is set; then they go to the base class, which reads the loaded tables and rule hooks.
// Those tables, hooks and slots are process-wide, so a test must set them before its script call
// and the teardown resets the shared ones.
class RecordingBackEnd final : public ExplorationBackEnd {
 public:
  // One request as it was made; params holds the arguments already written as JSON, so the tests
  // compare text and the key order counts.
  struct Call {
    std::string object, method, params;
  };
  // The object id is dropped and the call is filed under "server", so a test can tell this route
  // from a local one but not which object was addressed.
  ResultFuture CallUserObject(const SOObjId&, const char* method, Dict&& params) override {
    return Record("server", method, params);
  }
  bool LocalServicesReady() const override { return ready; }
  // Files the request under the class name it was given, which lets tests compare "Class.method"
  // strings.
  ResultFuture CallLocalObject(const char* className, const char* method, Dict&& params) override {
    return Record(className, method, params);
  }
  // The first argument is dropped; only the parameters can be checked afterwards, under the object
  // name "rules".
  ResultFuture TransferToNewInstance(u32, Dict&& params) override { return Record("rules", "transfer", params); }
  // The two fixed adventures match the names given by AdventureName: index 0 is "ruins" and any
  // other index is "depot".
  u32 AdventureCount() const override { return fromRules ? ExplorationBackEnd::AdventureCount() : 2; }
  StringView AdventureName(u32 i) const override {
    if (fromRules) return ExplorationBackEnd::AdventureName(i);
    return StringView(i == 0 ? "ruins" : "depot");
  }
  // With the fixed answers only "ruins" gets flags. "depot" leaves the output untouched, which
  // gives the tests an adventure that is listed with an empty flag table.
  void AdventureFlags(u32 i, u32 slot, Vector<const char*>& out) const override {
    if (fromRules) return ExplorationBackEnd::AdventureFlags(i, slot, out);
    if (i == 0) {
      out.PushBack("require_level");
      out.PushBack("completed");
    }
  }
  // 12.5 has a fraction on purpose of the check: the table test doubles it and expects 25, so a
  // value cut to whole seconds on the way to the script would show.
  bool MemorableAdventure(StringView& name, f64& seconds) const override {
    if (fromRules) return ExplorationBackEnd::MemorableAdventure(name, seconds);
    name = StringView("ruins");
    seconds = 12.5;
    return true;
  }
  // Returning false stands for having no limits record. Otherwise each resource starts as
  // unlimited and only the first two get a limit, so a script table built from this should hold
  // just those two and the name.
  bool MissionRewardLimits(u32 slot, RewardLimits& out) const override {
    if (fromRules) return ExplorationBackEnd::MissionRewardLimits(slot, out);
    if (!limits) return false;
    out.name = StringView("patrol_limits");
    for (i64& l : out.limit) l = kUnlimited;
    // An odd limit shows how the half is rounded: 101 boosted is 101 + 50 = 151.
    out.limit[0] = 101;
    out.rewarded[0] = 40;
    // Fits in 32 bits as it is, but with the boost it becomes 2000000000 + 1000000000 =
    // 3000000000, above 2147483647, so the result has to saturate.
    out.limit[1] = 2000000000;  // boosted past the 32-bit range
    return true;
  }
  // Null unless a test sets withRecord. An empty record with withRecord set is a different case:
  // the record exists but lacks the objects that would be copied from it.
  const Dict* LocalUserRecord() const override { return withRecord ? &record : nullptr; }
  bool RewardBoosted(u32 slot) const override { return fromRules ? ExplorationBackEnd::RewardBoosted(slot) : boosted; }

  // Shared end of the three request methods. The future it returns is already complete, so the
  // tests can look for a completion's log line or slot changes right after the script call, with
  // no waiting.
  ResultFuture Record(const char* object, const char* method, const Dict& params) {
    String json;
    params.WriteJson(json);
    calls.push_back({object, method, json.c_str()});
    return MakeReadyResultFuture(result);
  }
  // Switches for the answers above. The defaults describe a ready back end with limits, no boost,
  // fixed adventures and no user record.
  bool ready = true, limits = true, boosted = false, fromRules = false, withRecord = false;
  Dict record;
  // Used for each request made after it is set, so a test changes it between script calls to turn
  // the following ones into failures.
  ErrorCode result = ErrorCode::OK;
  std::vector<Call> calls;
};

// Fixture with a loaded level and the recording back end in place of the installed one.
class ExplorationScript : public carscript::CarScriptTest {
 protected:
  // The base setup has to come first: it brings up the level that the local slot is read from, and
  // installing afterwards makes this back end the one in force.
  void SetUp() override {
    CarScriptTest::SetUp();
    ExplorationBackEnd::Install(&m_backEnd);
    m_local = GameLogic::LocalPlayerSlot();
  }
  // The back end is a member of the fixture, so the global pointer to it is cleared before the
  // object goes away. The rule hooks, adventure table and forced daily adventure are global as
  // well and would otherwise carry over into the next test.
  void TearDown() override {
    ExplorationBackEnd::Install(nullptr);
    Rules::RulesExternal() = Rules::RulesServices();
    AdventureDefs::Global().Clear();
    ServiceVars::forcedDailyAdventure.ResetToDefault();
    CarScriptTest::TearDown();
  }
  std::string Local() const { return std::to_string(m_local); }
  RecordingBackEnd m_backEnd;
  // Stays -1 if there is no local player; tests that depend on the slot assert that it is at least
  // 0 before using it.
  i32 m_local = -1;
};

// Covers both kinds of refusal. Wrong argument types or counts raise an error into the script, so
// the result is the raised text and nothing is expected in the log; bad values return normally and
// log an error. Slots run from 0 to 31, hence 32 as the first one too high, and names are matched
// with their case, so 'Patrol' is not 'patrol'.
TEST_F(ExplorationScript, RefusalsLogTheirTextAndSendNothing) {
  ASSERT_GE(m_local, 0) << "a single-player level has its local player";
  struct Case {
    std::string call;
    const char* result;  // "ok" or the raised text
    const char* error;   // the logged line's start, or null
  } cases[] = {
      {"DS_GiveExplorationReward(-1, {money = 5})", "ok", "DS_GiveExplorationReward. invalid playerIdx -1"},
      {"DS_GiveExplorationReward(32, {money = 5})", "ok", "DS_GiveExplorationReward. invalid playerIdx 32"},
      {"DS_GiveExplorationReward(0, {exp = 0})", "ok", "DS_GiveExplorationReward. invalid reward format"},
      {"DS_GiveExplorationReward(0, {exp = -5})", "ok", "DS_GiveExplorationReward. invalid reward format"},
      // Keys that are no part of a reward, and rewards that give nothing, are no reward.
      {"DS_GiveExplorationReward(0, {gold = 5, exp = 0})", "ok", "DS_GiveExplorationReward. invalid reward format"},
      {"DS_GiveExplorationReward(0, {money = 0, items = {}})", "ok", "DS_GiveExplorationReward. invalid reward format"},
      {"DS_GiveExplorationReward(0, {exp = 'lots'})", "ok", "DS_GiveExplorationReward. invalid reward format"},
      {"DS_GiveExplorationReward(0, {money = 5}, 3)", "Bad #2 argument type: table expected", nullptr},
      {"DS_GiveExplorationReward(0)", "Not enough arguments: 2 expected, but got just 1", nullptr},
      {"DS_TransferToNewInstance(40, {})", "ok", "DS_TransferToNewInstance(): invalid playerIdx 40"},
      {"DS_GetAvailableAdventure(-2)", "ok", "DS_GetAvailableAdventure. invalid playerIdx -2"},
      {"DS_GetRewardLimits(99)", "ok", "DS_GetRewardLimits. invalid playerIdx 99"},
      {"DS_CompleteAdventure(-1, 'ruins')", "ok", "DS_CompleteAdventure. invalid playerIdx -1"},
      {"DS_CompleteAdventure(0, 'castle')", "ok", "DS_CompleteAdventure. invalid adventure 'castle'"},
      {"DS_AddAchievementProgress(32, 'NEWYEAR_BOSS_KILL', 1)", "ok", "DS_AddAchievementProgress. Invalid playerIdx 32."},
      {"DS_AddAchievementProgress(0, 'newyear_boss_kill', 1)", "ok",
       "DS_AddAchievementProgress. Unknown achievement 'newyear_boss_kill'."},
      {"DS_IncExplorationStatistic(-1, 'patrol')", "ok", "DS_IncExplorationProgress. Invalid playerIdx -1."},
      {"DS_IncExplorationStatistic(0, 'Patrol')", "ok", "DS_IncExplorationProgress. Unknown statistic 'Patrol'."},
      {"DS_IncExplorationStatistic(0, 'patrol', 'x')", "Bad #2 argument type: float expected", nullptr},
      {"DS_ExplorationAnalytics(-1, {})", "ok", "DS_ExplorationAnalytics. Invalid playerIdx -1."},
  };
  for (const Case& c : cases) {
    // A fresh log for each case keeps an error of an earlier case from satisfying or spoiling this
    // one.
    LogLines log;
    EXPECT_EQ(Call(c.call), c.result) << c.call;
    ExpectOnlyError(log, c.error, c.call);
  }
  // The message's calls[0] is evaluated only when the expectation fails, which is when the list
  // has an entry.
  EXPECT_TRUE(m_backEnd.calls.empty()) << m_backEnd.calls[0].method;
}

// Follows one list of recorded calls through the whole test, so the indices below depend on the
// order of the script calls and on the one entry that is erased.
TEST_F(ExplorationScript, TheLocalPlayersRequestsReachHisObjects) {
  ASSERT_GE(m_local, 0);
  {
    LogLines log;
    EXPECT_EQ(Call("DS_GiveExplorationReward(" + Local() + ", {exp = 10}, {source = 'chest'})"), "ok");
    // The base reward prints as {} because exp is not part of it: it travels as a separate value
    // in the request, while the log line shows only the remaining reward keys.
    EXPECT_TRUE(log.Has("DS_GiveExplorationReward. playerIdx " + Local() + ". base reward {}. meta {\"source\":\"chest\"}.",
                        LOG_INFO));
  }
  {
    // A long reward's line is cut within 512 characters, before a character and not inside one.
    LogLines log;
    // The Lua escapes 195 and 169 are the two UTF-8 bytes of one character, so the string is 1 + 2
    // * 400 = 801 bytes, well over the line's room. A cut at a fixed byte count could therefore
    // land between the two bytes.
    EXPECT_EQ(Call("DS_GiveExplorationReward(" + Local() + ", {items = 'x' .. string.rep('\\195\\169', 400)})"), "ok");
    std::string line;
    // rfind with position 0 is a starts-with test; it picks the reward's own line out of whatever
    // else was logged.
    for (const auto& l : log.lines)
      if (l.second.rfind("DS_GiveExplorationReward. playerIdx", 0) == 0) line = l.second;
    ASSERT_FALSE(line.empty());
    EXPECT_LE(line.size(), 511u);
    // The lower bound shows that the line was filled up to the limit and not dropped or cut much
    // earlier.
    EXPECT_GT(line.size(), 500u);
    // 0xC3 is 195, the first byte of the pair; a line ending in it would have lost the second
    // byte.
    EXPECT_NE(static_cast<unsigned char>(line.back()), 0xC3) << "no half character at the end";
  }
  // A progress of 0 is accepted without an error but produces no request, unlike the statistic
  // below, where a count under 1 is raised to 1.
  EXPECT_EQ(Call("DS_AddAchievementProgress(" + Local() + ", 'EXPLORATION_COLLECT_LOOT', 0)"), "ok");  // nothing
  EXPECT_EQ(Call("DS_AddAchievementProgress(" + Local() + ", 'EXPLORATION_COLLECT_LOOT', 3)"), "ok");
  EXPECT_EQ(Call("DS_IncExplorationStatistic(" + Local() + ", 'scatteredLoot', -3)"), "ok");
  EXPECT_EQ(Call("DS_IncExplorationStatistic(" + Local() + ", 'patrol')"), "ok");
  EXPECT_EQ(Call("DS_CompleteAdventure(" + Local() + ", 'depot')"), "ok");
  EXPECT_EQ(Call("CL_GiveRewardForHangarRace()"), "ok");
  // Another slot than the local player's sends nothing in a single-player level.
  EXPECT_EQ(Call("DS_IncExplorationStatistic(" + std::to_string((m_local + 1) % 32) + ", 'patrol')"), "ok");

  // A reference, not a copy: later script calls append to this same list, and the erase below
  // changes the recorder's own data.
  std::vector<RecordingBackEnd::Call>& c = m_backEnd.calls;
  // Nine script calls, seven requests: the achievement progress of 0 and the call for another slot
  // add nothing.
  ASSERT_EQ(c.size(), 7u);
  EXPECT_EQ(c[0].object + "." + c[0].method, "KepUser.ProcessExplorationReward");
  EXPECT_NE(c[0].params.find("\"exp\":10"), std::string::npos) << c[0].params;
  EXPECT_NE(c[0].params.find("\"bonus\":{\"expMissionCoef\":1.000,\"expEquipBonus\":0.000,\"expFactionBonus\":"
                                  "[0.000,0.000,0.000,0.000,0.000,0.000,0.000]}"),
            std::string::npos)
      << "the bonus in its record form: " << c[0].params;
  // Removing entry 1 moves the later ones down by one and leaves six, which is the base for the
  // sizes 6 and 8 checked further on.
  c.erase(c.begin() + 1);  // the long reward's request
  EXPECT_EQ(c[1].object + "." + c[1].method, "Achievements.SendAchievementEvent");
  EXPECT_EQ(c[1].params, "{\"evt\":65,\"incomingValue\":3}") << "the type by its number";
  EXPECT_EQ(c[2].object + "." + c[2].method, "UserProfile.IncExplorationStat");
  EXPECT_EQ(c[2].params, "{\"name\":\"scatteredLoot\",\"amount\":1}") << "a count below 1 counts 1";
  EXPECT_EQ(c[3].params, "{\"name\":\"patrol\",\"amount\":1}");
  EXPECT_EQ(c[4].object + "." + c[4].method, "KepUser.CompleteAdventure");
  EXPECT_EQ(c[5].object + "." + c[5].method, "KepUser.HangarRace_GiveReward");

  // Services not ready: nothing goes.
  m_backEnd.ready = false;
  EXPECT_EQ(Call("DS_IncExplorationStatistic(" + Local() + ", 'patrol')"), "ok");
  // Still six: the call returned "ok" to the script, yet no request was recorded while the
  // services were not ready.
  EXPECT_EQ(c.size(), 6u);

  // Amounts past 32 bits go as the largest 32-bit amount.
  m_backEnd.ready = true;
  // 5e9 is above 2147483647, the largest signed 32-bit value, so both the progress and the
  // experience must be clamped and not wrapped.
  EXPECT_EQ(Call("DS_AddAchievementProgress(" + Local() + ", 'NEWYEAR_BOSS_KILL', 5e9)"), "ok");
  EXPECT_EQ(Call("DS_GiveExplorationReward(" + Local() + ", {exp = 5e9})"), "ok");
  ASSERT_EQ(c.size(), 8u);
  EXPECT_EQ(c[6].params, "{\"evt\":67,\"incomingValue\":2147483647}");
  EXPECT_NE(c[7].params.find("\"exp\":2147483647,"), std::string::npos) << c[7].params;

  // A failed completion is logged with the code's name.
  m_backEnd.result = ErrorCode::TIMEOUT;
  // Opened only now, so it holds just the lines of the failing completion.
  LogLines log;
  EXPECT_EQ(Call("DS_CompleteAdventure(" + Local() + ", 'ruins')"), "ok");
  EXPECT_TRUE(log.Has("DS_CompleteAdventure. error 'ErrorCode::TIMEOUT'", LOG_ERROR));
}

// Checks the shape of the tables that scripts receive, using the recorder's fixed answers.
TEST_F(ExplorationScript, AdventuresAndRewardLimitsComeAsTables) {
  // The flags come as a list under each adventure's name. Taking #t.depot would raise an error on
  // nil, so the 0 also proves that an adventure without flags still has its table.
  ASSERT_TRUE(Lua("t = DS_GetAvailableAdventure(0); __s = table.concat(t.ruins, ',') .. '|' .. #t.depot"));
  const char* s = nullptr;
  ScriptSystem::Get()->Globals().GetString("__s", s);
  EXPECT_STREQ(s, "require_level,completed|0");

  ASSERT_TRUE(Lua("name, seconds = DS_GetMemorableAdventure()"));
  ScriptSystem::Get()->Globals().GetString("name", s);
  EXPECT_STREQ(s, "ruins");
  // Doubling turns 12.5 into a whole number, which the integer helper can compare exactly.
  EXPECT_EQ(Int("seconds * 2"), 25);

  // Counts with pairs because the keys are names; the length operator would not count them.
  // Resources without a limit must not appear at all.
  ASSERT_TRUE(Lua("t = DS_GetRewardLimits(0); __c = 0; for k in pairs(t) do __c = __c + 1 end"));
  EXPECT_EQ(Int("__c"), 3) << "the name and the two limited resources";
  EXPECT_EQ(Int("t.Scrap_Common.limit"), 101);
  EXPECT_EQ(Int("t.Scrap_Common.rewarded"), 40);
  m_backEnd.boosted = true;
  ASSERT_TRUE(Lua("t = DS_GetRewardLimits(0)"));
  // The boost is applied when the table is built: the same record gave 101 a moment ago and now
  // gives 101 + 50.
  EXPECT_EQ(Int("t.Scrap_Common.limit"), 151);
  EXPECT_EQ(Int("t.Scrap_Rare.limit"), 2147483647) << "L + L/2 saturates";
  m_backEnd.limits = false;
  // next returns nil only for a table with no keys, so this tells an empty table from one that
  // still carries a name; a nil result would raise an error instead.
  ASSERT_TRUE(Lua("t = DS_GetRewardLimits(0); __c = next(t) == nil and 1 or 0"));
  EXPECT_EQ(Int("__c"), 1) << "no limits record: an empty table";
}

// The reward sent is the reward's keys only, and it names the slot's mission from the rules.
TEST_F(ExplorationScript, TheRewardSentHoldsItsRewardKeysAndTheMission) {
  ASSERT_GE(m_local, 0);
  // The hook supplies the mission name; the script passes none, so finding "patrol_m1" in the
  // requests shows that it was looked up for the slot.
  Rules::RulesExternal().playerRewardInfo = [](u32, Rules::PlayerRewardInfo* out) {
    out->mission.Assign(StringView("patrol_m1"));
    return true;
  };
  LogLines log;
  EXPECT_EQ(Call("DS_GiveExplorationReward(" + Local() + ", {money = 7, gold = 3, exp = 4, crystals = 0})"), "ok");
  // Of the four keys only money is left: gold is no reward key, crystals is 0, and exp is carried
  // beside the reward, as the request below shows.
  EXPECT_TRUE(log.Has("DS_GiveExplorationReward. playerIdx " + Local() + ". base reward {\"money\":7}.", LOG_INFO));
  EXPECT_EQ(Call("DS_CompleteAdventure(" + Local() + ", 'ruins')"), "ok");
  const std::vector<RecordingBackEnd::Call>& c = m_backEnd.calls;
  // Entry 0 is the reward and entry 1 the completion. The mission goes under "missionName" in the
  // first and under "mission" in the second.
  ASSERT_EQ(c.size(), 2u);
  EXPECT_NE(c[0].params.find("\"reward\":{\"money\":7}"), std::string::npos) << c[0].params;
  EXPECT_NE(c[0].params.find("\"exp\":4"), std::string::npos) << c[0].params;
  EXPECT_NE(c[0].params.find("\"missionName\":\"patrol_m1\""), std::string::npos) << c[0].params;
  EXPECT_NE(c[1].params.find("\"mission\":\"patrol_m1\""), std::string::npos) << c[1].params;
}

// The adventures come from the loaded adventure table, judged against the slot's level and rating.
TEST_F(ExplorationScript, AdventuresComeFromTheAdventureTable) {
  ASSERT_GE(m_local, 0);
  // Sends the adventure queries to the base class, so the answers now depend on the table loaded
  // below and on the slot's values.
  m_backEnd.fromRules = true;
  ASSERT_TRUE(Lua("Adventure = { ruins = { require = { level = 5, universal_rating = 200 } }, depot = { memories = true } }"));
  // Reads the Adventure global, so the script that defines it has to run first; later changes to
  // the Lua table would need another load.
  AdventureDefs::Global().LoadDefs(ScriptSystem::Get()->Globals());
  // Level 1 is below the required 5 and rating 250 is above the required 200, so exactly one of
  // the two conditions fails and only "require_level" is expected.
  PlayerTable::At(0).userLevel = 1;
  PlayerTable::At(0).designUr = 250;
  ASSERT_TRUE(Lua("t = DS_GetAvailableAdventure(0); __s = table.concat(t.ruins, ',') .. '|' .. #t.depot"));
  const char* s = nullptr;
  ScriptSystem::Get()->Globals().GetString("__s", s);
  EXPECT_STREQ(s, "require_level|0");

  // "ruins" is a known adventure but is not marked with memories, so forcing it gives no adventure
  // at all instead of falling back to "depot".
  struct Case {
    const char* forced;
    const char* name;  // nil: no value
  } cases[] = {{"depot", "depot"}, {"ruins", "nil"}, {"", "depot"}};
  for (const Case& c : cases) {
    ServiceVars::forcedDailyAdventure.ParseValue(StringView(c.forced));
    // tostring turns a missing name into the text "nil", which lets all the cases be compared as
    // strings.
    ASSERT_TRUE(Lua("name, seconds = DS_GetMemorableAdventure(); __s = tostring(name)"));
    ScriptSystem::Get()->Globals().GetString("__s", s);
    EXPECT_STREQ(s, c.name) << "forced '" << c.forced << "'";
  }

  // With the rules in use, the name is checked against the loaded table: "castle" is refused
  // before any request, while "depot" passes and is the single call recorded.
  LogLines log;
  EXPECT_EQ(Call("DS_CompleteAdventure(" + Local() + ", 'castle')"), "ok");
  EXPECT_TRUE(log.Has("DS_CompleteAdventure. invalid adventure 'castle'", LOG_ERROR));
  EXPECT_EQ(Call("DS_CompleteAdventure(" + Local() + ", 'depot')"), "ok");
  ASSERT_EQ(m_backEnd.calls.size(), 1u);
  EXPECT_EQ(m_backEnd.calls[0].object + "." + m_backEnd.calls[0].method, "KepUser.CompleteAdventure");
}

// A local completion that succeeds brings the user record's adventure progress into the slot (so
// the availability follows it) and tells the mission; a failed one changes neither.
// The rating an adventure asks for is that of the slot's current design as this process holds it;
// without the design's record, the rating the slot carries.
TEST_F(ExplorationScript, TheAdventuresRatingIsTheSlotsCurrentDesigns) {
  m_backEnd.fromRules = true;
  ASSERT_TRUE(Lua("Adventure = { ruins = { require = { universal_rating = 200 } } }"));
  AdventureDefs::Global().LoadDefs(ScriptSystem::Get()->Globals());
  // Knows one design, id 7, and returns null for any other id, which gives the test both the path
  // with a design record and the one without.
  struct Designs : RecordingCarSpawning {
    CarDesign design;
    const CarDesign* DesignRecord(u32 id) const override { return id == 7 ? &design : nullptr; }
  } designs;
  // The design holds only the part's definition name; the rating itself sits in the script's
  // Def.Crate, so changing that value changes the design's rating.
  ASSERT_TRUE(ParseJSONToDict(StringView(R"({"Chassis": [{"def": "Crate"}]})"), designs.design.data));
  // From here until the fixture's own object is put back at the end, the global points to a local
  // of this test.
  CarSpawning::Install(&designs);
  // Asks the script again each time, so every check sees the ratings as they are at that moment.
  const auto flags = [] {
    EXPECT_TRUE(Lua("t = DS_GetAvailableAdventure(0); __s = table.concat(t.ruins, ',')"));
    const char* s = nullptr;
    ScriptSystem::Get()->Globals().GetString("__s", s);
    return std::string(s ? s : "?");
  };
  PlayerTable::At(0).carDesign = 7;
  // The slot's own rating of 0 would fail the required 200, so an empty flag list in the first
  // check can only come from the design's 250.
  PlayerTable::At(0).designUr = 0;
  ASSERT_TRUE(Lua("Def.Crate.universal_rating = 250"));
  EXPECT_EQ(flags(), "");
  ASSERT_TRUE(Lua("Def.Crate.universal_rating = 150"));
  EXPECT_EQ(flags(), "require_ur");
  // Design 0 has no record here, so the slot's 300 decides and meets the 200, although Def.Crate
  // still says 150.
  PlayerTable::At(0).carDesign = 0;
  PlayerTable::At(0).designUr = 300;
  EXPECT_EQ(flags(), "") << "no design record: the slot's own rating";
  CarSpawning::Install(&m_spawning);
}

// Goes through a failed completion, a successful one, and one whose record lacks the adventure
// object, checking the slot's progress after each.
TEST_F(ExplorationScript, ALocalCompletionCopiesTheProgressBackAndTellsTheMission) {
  ASSERT_GE(m_local, 0);
  const u32 local = static_cast<u32>(m_local);
  m_backEnd.fromRules = true;
  // "depot" asks for "ruins" to be completed, so its flag shows whether the copied progress is
  // really used for availability.
  ASSERT_TRUE(Lua("Adventure = { ruins = { }, depot = { require = { adventure = 'ruins' } }, tower = { } }"));
  AdventureDefs::Global().LoadDefs(ScriptSystem::Get()->Globals());
  // The handler appends each player index and a space, so the text records how many times the
  // mission was told as well as for whom.
  ASSERT_TRUE(Lua("seen = ''; Mission = {}; function Mission:SV_OnAdventureProgressChanged(p) seen = seen .. p .. ' ' end"));
  ScriptTable mission;
  ASSERT_TRUE(ScriptSystem::Get()->Globals().GetTable("Mission", mission));
  GameplayRules_KepScript rules;
  rules.SetMissionTable(mission);
  m_backEnd.withRecord = true;
  // The completed list mixes one usable name with entries that must be skipped. The record is in
  // place before the failing call too, so that call had data to copy and must leave it alone.
  ASSERT_TRUE(ParseJSONToDict(StringView(R"({"adventure": {"completed": ["ruins", 5, ""],
      "completedPersistant": ["tower"], "dailyCompleted": {"tower": 1}}})"), m_backEnd.record));
  const std::string available = "t = DS_GetAvailableAdventure(" + Local() +
                                "); __s = table.concat(t.ruins, ',') .. '|' .. table.concat(t.depot, ',')";
  const auto flags = [&available] {
    EXPECT_TRUE(Lua(available.c_str()));
    const char* s = nullptr;
    ScriptSystem::Get()->Globals().GetString("__s", s);
    return std::string(s ? s : "");
  };
  const auto seen = [] {
    const char* s = nullptr;
    ScriptSystem::Get()->Globals().GetString("seen", s);
    return std::string(s ? s : "");
  };
  EXPECT_EQ(flags(), "|require_adventure");

  m_backEnd.result = ErrorCode::TIMEOUT;
  EXPECT_EQ(Call("DS_CompleteAdventure(" + Local() + ", 'ruins')"), "ok");
  // Notices to the mission are delivered by this flush. Flushing after the failure matters:
  // without it, an empty text could just mean that a notice was still waiting.
  rules.FlushStoredData();
  EXPECT_EQ(seen(), "") << "a failed completion is not told";
  EXPECT_TRUE(PlayerTable::At(local).adventure.completed.Empty());

  m_backEnd.result = ErrorCode::OK;
  EXPECT_EQ(Call("DS_CompleteAdventure(" + Local() + ", 'ruins')"), "ok");
  rules.FlushStoredData();
  // One index and one space: the mission was told exactly once.
  EXPECT_EQ(seen(), Local() + " ");
  const AdventureProgress& p = PlayerTable::At(local).adventure;
  ASSERT_EQ(p.completed.Size(), 1u) << "entries that are no name are skipped";
  EXPECT_EQ(p.completed[0], SharedString(StringView("ruins")));
  ASSERT_EQ(p.completedPersistant.Size(), 1u);
  EXPECT_EQ(p.dailyCompleted.GetInt64("tower", 0), 1);
  // Before the completion this was "|require_adventure". Now "ruins" carries "completed" and the
  // requirement of "depot" has gone.
  EXPECT_EQ(flags(), "completed|") << "the requirement is met and the completion shows";

  // A record without the adventure object leaves the slot's progress as it was.
  m_backEnd.record.Clear();
  EXPECT_EQ(Call("DS_CompleteAdventure(" + Local() + ", 'tower')"), "ok");
  EXPECT_EQ(PlayerTable::At(local).adventure.completed.Size(), 1u);
}

// On a networked server the mission hears each transfer's outcome for the player it finds again by
// his user id; a player who is gone is only logged.
TEST_F(ExplorationScript, ATransfersOutcomeReachesTheMissionForAPlayerStillThere) {
  // The fixture's level is a single-player one, so it is deactivated and reset before the same
  // test can load a hosted level and activate that.
  GameLogic::SetLevelActive(false);
  GameLogic::ResetLevel(false);
  ASSERT_TRUE(GameLogic::LoadLevel(LevelRequest("levels/maps/yard", "", LevelLoadRequest::KIND_HOST)));
  GameLogic::SetLevelActive(true);
  ASSERT_TRUE(GameLogic::IsNetworked());
  FakeNetworkSystem net(true);
  ASSERT_TRUE(Lua("seen = ''; Mission = {}; function Mission:OnInstanceTransfer(ok, p) "
                  "seen = seen .. tostring(ok) .. ',' .. p .. ' ' end"));
  ScriptTable mission;
  ASSERT_TRUE(ScriptSystem::Get()->Globals().GetTable("Mission", mission));
  GameplayRules_KepScript rules;
  rules.SetMissionTable(mission);
  // The completion finds the player by this id, so a slot needs a nonzero one for the mission to
  // be told.
  PlayerTable::At(3).uid = 77;
  PlayerTable::At(4).uid = 0;  // no user id: never found again

  LogLines log;
  EXPECT_EQ(Call("DS_TransferToNewInstance(3, {fast = true})"), "ok");
  // Applies to both following transfers, so the outcomes are success and failure for slot 3 and
  // failure for slot 4.
  m_backEnd.result = ErrorCode::TIMEOUT;
  EXPECT_EQ(Call("DS_TransferToNewInstance(3, {})"), "ok");
  EXPECT_EQ(Call("DS_TransferToNewInstance(4, {})"), "ok");
  EXPECT_TRUE(log.Has("DS_TransferToNewInstance(): transfer completed", LOG_INFO));
  EXPECT_TRUE(log.Has("DS_TransferToNewInstance(): failed to do transfer for player 3, error ErrorCode::TIMEOUT",
                      LOG_ERROR));
  // Slot 4 cannot be found again through user id 0, so its line names player -1 and not the slot
  // the script passed.
  EXPECT_TRUE(log.Has("DS_TransferToNewInstance(): failed to do transfer for player -1, error ErrorCode::TIMEOUT",
                      LOG_ERROR));
  // All three transfers were requested; the missing user id affects only how the outcome is
  // reported.
  ASSERT_EQ(m_backEnd.calls.size(), 3u);
  EXPECT_EQ(m_backEnd.calls[0].params, "{\"fast\":true}");
  rules.FlushStoredData();
  const char* seen = nullptr;
  ScriptSystem::Get()->Globals().GetString("seen", seen);
  // Two notices for three transfers, in the order of the calls: the one for slot 4 ended in the
  // log alone.
  EXPECT_STREQ(seen, "true,3 false,3 ");
}

// Reward limits read from the rules: the slot's mission names its limits record; ClanMoney's limit
// grows by the team's clan-war league (teams 1 and 2, when the mission allows it) and by the
// ranked-event league's increase; premium adds half.
struct RulesLimitsCase {
  const char* name;
  const char* mission;  // the player's mission
  // Written to the slot's relationshipGroup, which selects the team whose clan rating is looked
  // up.
  i32 team;
  bool premium;
  bool rankedEvent;
  const char* expected;  // "Scrap_Common limit/rewarded, ClanMoney limit", or "empty"
};

// Combines the script fixture with the case table, so each case gets a newly set up level and its
// own back end.
class ExplorationLimitsFromRules : public ExplorationScript,
                                   public ::testing::WithParamInterface<RulesLimitsCase> {};

// Both records are filled on the first call and live until the program ends, so the hooks may hand
// out their addresses. They name the same limit, "weekly", and differ only in the flag that lets
// the clan league raise it.
const Dict& LimitMission(bool clanLeague) {
  static Dict with, without;
  if (with.Empty()) {
    with.SetString(SharedStringKey("reward_limit"), "weekly");
    with.SetBool(SharedStringKey("inc_clan_money_limit_for_clan_league"), true);
    without.SetString(SharedStringKey("reward_limit"), "weekly");
  }
  return clanLeague ? with : without;
}

TEST_P(ExplorationLimitsFromRules, LimitsFollowTheMissionAndTheLeagues) {
  const RulesLimitsCase& c = GetParam();
  m_backEnd.fromRules = true;
  // The hooks below capture nothing, so they reach the case through this static copy. It has to be
  // filled before the script call that runs them.
  static RulesLimitsCase current;
  current = c;
  Rules::RulesServices& s = Rules::RulesExternal();
  s.playerRewardInfo = [](u32, Rules::PlayerRewardInfo* out) {
    out->mission.Assign(StringView(current.mission));
    out->premium = current.premium;
    out->league = 2;
    out->earned[Rules::RES_SCRAP_COMMON] = 40;
    return true;
  };
  s.missionDef = [](const char* name) -> const Dict* {
    if (std::string(name) == "clan") return &LimitMission(true);
    if (std::string(name) == "plain") return &LimitMission(false);
    return nullptr;
  };
  // Receives a pointer to the whole array, and fills every kind as unlimited before setting two,
  // so no kind is left with a stale value. A false result means the limit's name is unknown.
  s.rewardLimit = [](const char* name, i32 (*limits)[Rules::kResourceKinds]) {
    if (std::string(name) != "weekly") return false;
    for (i32& l : *limits) l = Rules::kUnlimitedReward;
    (*limits)[Rules::RES_SCRAP_COMMON] = 101;
    (*limits)[Rules::RES_CLAN_MONEY] = 1000;
    return true;
  };
  // The row is chosen by rating: 600 reaches 500 but not 900 and adds 300, while 950 reaches 900
  // and adds 700. Static because the hook returns its address.
  static const std::vector<Rules::ClanWarLeague> leagues = {{0, 5, 100}, {500, 9, 300}, {900, 20, 700}};
  s.clanWarLeagues = []() { return &leagues; };
  // Any team other than 1 gets 950, including team 3. The unchanged 1000 expected for team 3
  // therefore shows that the team number is checked and not merely the rating.
  s.teamClanRating = [](i32 team) { return team == 1 ? 600 : 950; };
  // The increase is ten times the league, so league 2 from the player info adds 20, giving 1000 +
  // 20 = 1020.
  s.leagueRewards = [](const char*, i32 league, f32* coef, i32* clanMoney, i32* limitIncrease) {
    *coef = 1.0f;
    *clanMoney = 0;
    *limitIncrease = league * 10;
    return true;
  };
  GameplayRules_Kep rules;
  rules.rankedEventName.Assign(StringView(c.rankedEvent ? "spring_cup" : ""));
  PlayerTable::At(0).relationshipGroup = c.team;

  // A missing name marks the empty table; testing it first keeps the expression from indexing
  // resources that are not there.
  ASSERT_TRUE(Lua("t = DS_GetRewardLimits(0); __s = t.name == nil and 'empty' or (t.Scrap_Common.limit .. '/' .. "
                  "t.Scrap_Common.rewarded .. ', ' .. t.ClanMoney.limit)"));
  const char* got = nullptr;
  ScriptSystem::Get()->Globals().GetString("__s", got);
  EXPECT_STREQ(got, c.expected) << c.name;
}

// The premium case fixes the order of the steps: both league increases come first, 1000 + 300 + 20
// = 1320, and then half is added, 1320 + 660 = 1980. Tests are named by index because the case
// names contain spaces and commas, which GoogleTest does not accept in test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExplorationLimitsFromRules,
    ::testing::Values(RulesLimitsCase{"no mission", "", 1, false, false, "empty"},
                      RulesLimitsCase{"unknown mission", "nowhere", 1, false, false, "empty"},
                      RulesLimitsCase{"plain mission, no league bonus", "plain", 1, false, false, "101/40, 1000"},
                      RulesLimitsCase{"team 1's league", "clan", 1, false, false, "101/40, 1300"},
                      RulesLimitsCase{"team 2's league", "clan", 2, false, false, "101/40, 1700"},
                      RulesLimitsCase{"no team league outside 1 and 2", "clan", 3, false, false, "101/40, 1000"},
                      RulesLimitsCase{"ranked event league", "plain", 1, false, true, "101/40, 1020"},
                      RulesLimitsCase{"both, premium", "clan", 1, true, true, "151/40, 1980"}),
    [](const ::testing::TestParamInfo<RulesLimitsCase>& i) { return "Case" + std::to_string(i.index); });

// A user record's premium and reward-limit use, read into a slot whose mission names the limit "weekly".
struct RewardStateCase {
  const char* name;
  const char* mission;
  const char* record;  // JSON; times relative to now = 1000
  bool premium;
  // The amounts expected in the slot after the read, not those written in the record; they differ
  // where a value is clamped, expired or ignored.
  i32 scrapCommon, clanMoney;
  // Cases that leave this out expect the level to stay at the slot's starting value.
  i32 level = 5;  // the slot starts at 5
};

// The servers' roles: "tester" holds infinite premium, "player" does not.
class UserRewardState : public ::testing::TestWithParam<RewardStateCase> {
 protected:
  // Creates the role container only when there is none and remembers having done so. The faction
  // table is saved and emptied so that no level cap applies: one case expects level 12 to come
  // through unchanged.
  void SetUp() override {
    if (!UserRolesContainer::Instance()) {
      UserRolesContainer::CreateInstance();
      m_ownRoles = true;
    }
    Dict roles;
    ASSERT_TRUE(ParseJSONToDict(StringView(R"({"items": [{"name": "tester", "privileges": ["infinite_premium"]},
        {"name": "player", "privileges": ["chat_allowed", "promo_stuff"]}]})"), roles));
    UserRolesContainer::Instance()->ReadFromDict(roles);
    m_factions = FactionDefs::Global();
    FactionDefs::Global().Clear();
  }
  // Undoes the setup: the saved factions return, and the role container is destroyed only if this
  // fixture created it, otherwise just reset.
  void TearDown() override {
    FactionDefs::Global() = m_factions;
    Rules::RulesExternal() = Rules::RulesServices();
    if (m_ownRoles) UserRolesContainer::DestroyInstance();
    else UserRolesContainer::Instance()->Reset();
  }
  bool m_ownRoles = false;
  FactionDefs m_factions;
};

TEST_P(UserRewardState, PremiumAndTheMissionsLimitUseComeFromTheRecord) {
  const RewardStateCase& c = GetParam();
  Rules::RulesExternal().missionDef = [](const char* name) -> const Dict* {
    return std::string(name) == "plain" ? &LimitMission(false) : nullptr;
  };
  PlayerTable::Record slot;
  slot.mission.Assign(StringView(c.mission));
  // Starts as the opposite of the expected value, so a read that never touches premium fails in
  // every case.
  slot.premium = !c.premium;
  slot.userLevel = 5;
  // Nonzero on purpose: a record without a valid entry for the mission's limit must bring these to
  // 0, not leave the old amounts standing.
  for (i32& a : slot.rewarded) a = 77;  // what an earlier record gave
  Dict record;
  ASSERT_TRUE(ParseJSONToDict(StringView(c.record), record)) << c.name;
  // The time is passed in as 1000, which puts the boundary in reach: a premium timer of 1001 still
  // counts, while timers of exactly 1000 have ended.
  ReadUserRewardState(record, 1000, slot);
  EXPECT_EQ(slot.premium, c.premium) << c.name;
  EXPECT_EQ(slot.rewarded[Rules::RES_SCRAP_COMMON], c.scrapCommon) << c.name;
  EXPECT_EQ(slot.rewarded[Rules::RES_CLAN_MONEY], c.clanMoney) << c.name;
  EXPECT_EQ(slot.rewarded[Rules::RES_GASOLINE], 0) << c.name << ": an amount the entry lacks is 0";
  EXPECT_EQ(slot.userLevel, c.level) << c.name;
}

// The level stops at the base faction's last level once the faction table holds its levels.
TEST_F(UserRewardState, TheLevelStopsAtTheBaseFactionsLastLevel) {
  // Appended to the table emptied by the setup, so it is the first entry, and that is the one used
  // as the base faction here.
  FactionDef& base = FactionDefs::Global().Append();
  // Index 0 counts as an entry, so four entries make 3 the last level: 12 is cut to 3, while 2 is
  // below it and stays.
  base.levels.Resize(4);  // levels 1 to 3
  Dict record;
  ASSERT_TRUE(ParseJSONToDict(StringView(R"({"faction": {"Base": {"lvl": 12}}})"), record));
  i32 level = 0;
  ASSERT_TRUE(ReadUserLevel(record, level));
  EXPECT_EQ(level, 3);
  Dict lower;
  ASSERT_TRUE(ParseJSONToDict(StringView(R"({"faction": {"Base": {"lvl": 2}}})"), lower));
  ASSERT_TRUE(ReadUserLevel(lower, level));
  EXPECT_EQ(level, 2);
}

// Some cases differ by one detail. An amount given as the text "12" is read as 12, but a level
// given as the text "9" is ignored and the slot keeps 5. Amounts clamp to the range from 0 to
// 2147483647, so -5 gives 0 and 9000000000 gives the upper end. The "daily" entry in the first
// case must be passed over for "weekly".
INSTANTIATE_TEST_SUITE_P(
    Cases, UserRewardState,
    ::testing::Values(
        RewardStateCase{"current entry", "plain",
                        R"({"premiumTimer": 1001, "limits": [{"name": "daily", "rewarded": {"Scrap_Common": 9},
                            "timer": 5000}, {"name": "weekly", "rewarded": {"Scrap_Common": 40, "ClanMoney": "12"},
                            "timer": 5000}]})",
                        true, 40, 12},
        RewardStateCase{"premium ends now, entry expired", "plain",
                        R"({"premiumTimer": 1000, "limits": [{"name": "weekly", "rewarded": {"Scrap_Common": 40},
                            "timer": 1000}]})",
                        false, 0, 0},
        RewardStateCase{"negative and huge amounts clamp", "plain",
                        R"({"limits": [{"name": "weekly", "rewarded": {"Scrap_Common": -5,
                            "ClanMoney": 9000000000}, "timer": 5000}]})",
                        false, 0, 2147483647},
        RewardStateCase{"rewarded not an object", "plain",
                        R"({"limits": [{"name": "weekly", "rewarded": 5, "timer": 5000}]})", false, 0, 0},
        RewardStateCase{"no mission", "",
                        R"({"limits": [{"name": "weekly", "rewarded": {"Scrap_Common": 40}, "timer": 5000}]})",
                        false, 0, 0},
        RewardStateCase{"mission without a definition", "nowhere",
                        R"({"limits": [{"name": "weekly", "rewarded": {"Scrap_Common": 40}, "timer": 5000}]})",
                        false, 0, 0},
        RewardStateCase{"limits not a list", "plain", R"({"limits": {"name": "weekly"}})", false, 0, 0},
        RewardStateCase{"premium through the role's privilege", "", R"({"svRole": "tester", "premiumTimer": 0})",
                        true, 0, 0},
        RewardStateCase{"a role without it", "", R"({"svRole": "player"})", false, 0, 0},
        RewardStateCase{"an unknown role is the first role", "", R"({"svRole": "nobody"})", false, 0, 0},
        RewardStateCase{"level of the base faction", "",
                        R"({"faction": {"Traders": {"lvl": 30}, "Base": {"exp": 7, "lvl": 12}}})", false, 0, 0, 12},
        RewardStateCase{"a negative level is 0", "", R"({"faction": {"Base": {"lvl": -3}}})", false, 0, 0, 0},
        RewardStateCase{"a level that is no number is kept", "", R"({"faction": {"Base": {"lvl": "9"}}})", false,
                        0, 0, 5},
        RewardStateCase{"a faction record that is no object", "", R"({"faction": 4})", false, 0, 0, 5}),
    [](const ::testing::TestParamInfo<RewardStateCase>& i) { return "Case" + std::to_string(i.index); });

// A local reward or completion that succeeds brings the record's premium and limit use into the slot,
// where the rules' player info (installed at start-up) and so the script's reward limits read them.
TEST_F(ExplorationScript, ALocalRewardCopiesPremiumAndLimitUseBack) {
  ASSERT_GE(m_local, 0);
  const u32 local = static_cast<u32>(m_local);
  // Resets the player manager's hooks in a destructor, so it also happens when a failed ASSERT
  // leaves the test early.
  struct HooksBack {
    ~HooksBack() { PlayerManager::Hooks() = PlayerManager::Services(); }
  } hooksBack;
  // Provides the playerRewardInfo hook that reads the slots. Unlike the tests above, this one does
  // not replace it, so the limits go through the installed code.
  InstallPlayerManagerServices();
  ASSERT_NE(Rules::RulesExternal().playerRewardInfo, nullptr);
  Rules::RulesServices& s = Rules::RulesExternal();
  s.missionDef = [](const char* name) -> const Dict* {
    return std::string(name) == "plain" ? &LimitMission(false) : nullptr;
  };
  s.rewardLimit = [](const char* name, i32 (*limits)[Rules::kResourceKinds]) {
    if (std::string(name) != "weekly") return false;
    for (i32& l : *limits) l = Rules::kUnlimitedReward;
    (*limits)[Rules::RES_SCRAP_COMMON] = 101;
    return true;
  };
  m_backEnd.fromRules = true;
  PlayerTable::At(local).mission.Assign(StringView("plain"));
  m_backEnd.withRecord = true;
  // One hour ahead in milliseconds, so neither the premium nor the limit entry can run out while
  // the test is going.
  const std::string future = std::to_string(GetUnixTimeMs() + 3600000);
  PlayerTable::At(local).userLevel = 1;
  ASSERT_TRUE(ParseJSONToDict(StringView("{\"faction\": {\"Base\": {\"lvl\": 9}}, \"premiumTimer\": " + future +
                                         ", \"limits\": [{\"name\": \"weekly\", "
                                         "\"rewarded\": {\"Scrap_Common\": 30}, \"timer\": " + future + "}]}"),
                              m_backEnd.record));
  const std::string limits = "t = DS_GetRewardLimits(" + Local() + ")";

  // The record already holds level 9, premium and 30 used, so the unchanged slot after this
  // failure shows that only a successful result triggers the copy.
  m_backEnd.result = ErrorCode::TIMEOUT;
  EXPECT_EQ(Call("DS_GiveExplorationReward(" + Local() + ", {money = 5})"), "ok");
  EXPECT_FALSE(PlayerTable::At(local).premium) << "a failed reward copies nothing";
  EXPECT_EQ(PlayerTable::At(local).userLevel, 1);
  ASSERT_TRUE(Lua(limits.c_str()));
  EXPECT_EQ(Int("t.Scrap_Common.limit"), 101);
  // The limit is known through the mission, but nothing has been copied into the slot yet, so the
  // use reads 0.
  EXPECT_EQ(Int("t.Scrap_Common.rewarded"), 0);

  m_backEnd.result = ErrorCode::OK;
  EXPECT_EQ(Call("DS_GiveExplorationReward(" + Local() + ", {money = 5})"), "ok");
  EXPECT_TRUE(PlayerTable::At(local).premium);
  EXPECT_EQ(PlayerTable::At(local).rewarded[Rules::RES_SCRAP_COMMON], 30);
  EXPECT_EQ(PlayerTable::At(local).userLevel, 9) << "the record's level comes with it";
  ASSERT_TRUE(Lua(limits.c_str()));
  // Premium was copied into the slot by the reward, and the limits query reads it there: 101 + 50
  // = 151.
  EXPECT_EQ(Int("t.Scrap_Common.limit"), 151) << "premium raises the limit by half";
  EXPECT_EQ(Int("t.Scrap_Common.rewarded"), 30);
  ASSERT_FALSE(m_backEnd.calls.empty());
  EXPECT_NE(m_backEnd.calls.back().params.find("\"missionName\":\"plain\""), std::string::npos)
      << m_backEnd.calls.back().params;

  // A completion reads the record again: the period's use has grown.
  ASSERT_TRUE(Lua("Adventure = { ruins = { } }"));
  // With the rules in use, a completion is refused for a name that is not in the loaded table, so
  // "ruins" has to be defined before the call.
  AdventureDefs::Global().LoadDefs(ScriptSystem::Get()->Globals());
  // The new record has no premium timer, so the completion must also take premium away again and
  // not only update the amounts.
  m_backEnd.record.Clear();
  ASSERT_TRUE(ParseJSONToDict(StringView("{\"limits\": [{\"name\": \"weekly\", \"rewarded\": {\"Scrap_Common\": 55}, "
                                         "\"timer\": " + future + "}]}"),
                              m_backEnd.record));
  EXPECT_EQ(Call("DS_CompleteAdventure(" + Local() + ", 'ruins')"), "ok");
  EXPECT_FALSE(PlayerTable::At(local).premium);
  // The record's amount replaces the slot's: 55, not 30 + 55.
  EXPECT_EQ(PlayerTable::At(local).rewarded[Rules::RES_SCRAP_COMMON], 55);
}

}  // namespace
}  // namespace Game_Gameplay_Script_ExplorationScriptFunctions_test
