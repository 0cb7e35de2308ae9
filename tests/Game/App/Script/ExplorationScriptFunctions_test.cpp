// The exploration back-end requests from scripts, in a single-player level over a recording back end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CarScriptFixture.h"
#include "Game/App/ExplorationBackEnd.h"

namespace Game_App_Script_ExplorationScriptFunctions_test {
namespace {

// Script functions are run in a single-player level, and each back-end request they make lands in
// this recorder as an object, a method and its parameters in JSON. The answers are set by the
// test: whether services are ready, whether limits exist or are boosted, and which code a request
// ends with. One test goes through refusals, which must log and send nothing, one through accepted
// requests in their order, and one through the tables handed to scripts. The fixture installs the
// recorder after the level is up and removes it before the level goes down.
class RecordingBackEnd final : public ExplorationBackEnd {
 public:
  struct Call {
    std::string object, method, params;
  };
  ResultFuture CallUserObject(const SOObjId&, const char* method, Dict&& params) override {
    return Record("server", method, params);
  }
  bool LocalServicesReady() const override { return ready; }
  ResultFuture CallLocalObject(const char* className, const char* method, Dict&& params) override {
    return Record(className, method, params);
  }
  ResultFuture TransferToNewInstance(u32, Dict&& params) override { return Record("rules", "transfer", params); }
  // These two names are the adventures that exist for the tests, so completing 'castle' is refused
  // while 'ruins' and 'depot' go through.
  u32 AdventureCount() const override { return 2; }
  StringView AdventureName(u32 i) const override { return StringView(i == 0 ? "ruins" : "depot"); }
  // Only the first adventure gets flags. The second leaves the list empty, and scripts must still
  // see it as an empty table.
  void AdventureFlags(u32 i, u32, Vector<const char*>& out) const override {
    if (i == 0) {
      out.PushBack("require_level");
      out.PushBack("completed");
    }
  }
  bool MemorableAdventure(StringView& name, f64& seconds) const override {
    name = StringView("ruins");
    // The half shows that the fraction survives: the test doubles it to 25 because it reads the
    // result as an integer.
    seconds = 12.5;
    return true;
  }
  bool MissionRewardLimits(u32, RewardLimits& out) const override {
    if (!limits) return false;
    out.name = StringView("patrol_limits");
    // All resources start unlimited and just the first two get a limit, so the script's table
    // should leave the others out.
    for (i64& l : out.limit) l = kUnlimited;
    out.limit[0] = 101;
    out.rewarded[0] = 40;
    out.limit[1] = 2000000000;  // boosted past the 32-bit range
    return true;
  }
  bool RewardBoosted(u32) const override { return boosted; }

  // The parameters are turned into text at once, so the record doesn't depend on how long the
  // dictionary lives. The future is ready on return and carries the chosen code, which lets a test
  // check a failure's log right after the call.
  ResultFuture Record(const char* object, const char* method, const Dict& params) {
    String json;
    params.WriteJson(json);
    calls.push_back({object, method, json.c_str()});
    return MakeReadyResultFuture(result);
  }
  bool ready = true, limits = true, boosted = false;
  ErrorCode result = ErrorCode::OK;
  std::vector<Call> calls;
};

class ExplorationScript : public carscript::CarScriptTest {
 protected:
  void SetUp() override {
    CarScriptTest::SetUp();
    ExplorationBackEnd::Install(&m_backEnd);
    // The slot is read only after the base SetUp has started the level. The tests assert that it
    // isn't negative before they build calls with it.
    m_local = GameLogic::LocalPlayerSlot();
  }
  void TearDown() override {
    ExplorationBackEnd::Install(nullptr);
    CarScriptTest::TearDown();
  }
  std::string Local() const { return std::to_string(m_local); }
  RecordingBackEnd m_backEnd;
  i32 m_local = -1;
};

TEST_F(ExplorationScript, RefusalsLogTheirTextAndSendNothing) {
  ASSERT_GE(m_local, 0) << "a single-player level has its local player";
  // Valid slots run from 0 to 31, so -1 and 32 are the nearest refused values. Names are matched
  // with their case: 'Patrol' and 'newyear_boss_kill' are unknown. Wrong argument types or too few
  // arguments raise an error in the script, whereas bad values only log one and the call returns
  // "ok".
  struct Case {
    std::string call;
    const char* result;  // "ok" or the raised text
    const char* error;   // the logged line's start, or null
  } cases[] = {
      {"DS_GiveExplorationReward(-1, {money = 5})", "ok", "DS_GiveExplorationReward. invalid playerIdx -1"},
      {"DS_GiveExplorationReward(32, {money = 5})", "ok", "DS_GiveExplorationReward. invalid playerIdx 32"},
      {"DS_GiveExplorationReward(0, {exp = 0})", "ok", "DS_GiveExplorationReward. invalid reward format"},
      {"DS_GiveExplorationReward(0, {exp = -5})", "ok", "DS_GiveExplorationReward. invalid reward format"},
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
    // Each case gets its own log, so a line from an earlier case can't satisfy a later one.
    LogLines log;
    EXPECT_EQ(Call(c.call), c.result) << c.call;
    ExpectOnlyError(log, c.error, c.call);
  }
  // The message is built only if the check fails, and then there is at least one call to read.
  EXPECT_TRUE(m_backEnd.calls.empty()) << m_backEnd.calls[0].method;
}

TEST_F(ExplorationScript, TheLocalPlayersRequestsReachHisObjects) {
  ASSERT_GE(m_local, 0);
  {
    LogLines log;
    EXPECT_EQ(Call("DS_GiveExplorationReward(" + Local() + ", {exp = 10}, {source = 'chest'})"), "ok");
    // The experience is not part of the logged base reward, which stays {}, though the request
    // itself carries "exp":10, as checked below.
    EXPECT_TRUE(log.Has("DS_GiveExplorationReward. playerIdx " + Local() + ". base reward {}. meta {\"source\":\"chest\"}.",
                        LOG_INFO));
  }
  {
    // A long reward's line is cut within 512 characters, before a character and not inside one.
    LogLines log;
    // The text is one byte followed by 400 two-byte characters, 801 bytes in all, so the line must
    // be cut. The single 'x' shifts the pairs by one byte.
    EXPECT_EQ(Call("DS_GiveExplorationReward(" + Local() + ", {items = 'x' .. string.rep('\\195\\169', 400)})"), "ok");
    std::string line;
    for (const auto& l : log.lines)
      if (l.second.rfind("DS_GiveExplorationReward. playerIdx", 0) == 0) line = l.second;
    ASSERT_FALSE(line.empty());
    EXPECT_LE(line.size(), 511u);
    // The lower bound shows that the line is filled almost to the limit: stepping back to a whole
    // character costs a byte or so, not the whole text.
    EXPECT_GT(line.size(), 500u);
    // 0xC3 is the first byte of each pair, so a line ending in it would have been cut in the
    // middle of a character.
    EXPECT_NE(static_cast<unsigned char>(line.back()), 0xC3) << "no half character at the end";
  }
  EXPECT_EQ(Call("DS_AddAchievementProgress(" + Local() + ", 'EXPLORATION_COLLECT_LOOT', 0)"), "ok");  // nothing
  EXPECT_EQ(Call("DS_AddAchievementProgress(" + Local() + ", 'EXPLORATION_COLLECT_LOOT', 3)"), "ok");
  EXPECT_EQ(Call("DS_IncExplorationStatistic(" + Local() + ", 'scatteredLoot', -3)"), "ok");
  EXPECT_EQ(Call("DS_IncExplorationStatistic(" + Local() + ", 'patrol')"), "ok");
  EXPECT_EQ(Call("DS_CompleteAdventure(" + Local() + ", 'depot')"), "ok");
  EXPECT_EQ(Call("CL_GiveRewardForHangarRace()"), "ok");
  // Another slot than the local player's sends nothing in a single-player level.
  EXPECT_EQ(Call("DS_IncExplorationStatistic(" + std::to_string((m_local + 1) % 32) + ", 'patrol')"), "ok");

  std::vector<RecordingBackEnd::Call>& c = m_backEnd.calls;
  // Two rewards, one achievement, two statistics, one adventure and the hangar race make seven.
  // The progress of 0 and the other slot's statistic add nothing.
  ASSERT_EQ(c.size(), 7u);
  EXPECT_EQ(c[0].object + "." + c[0].method, "KepUser.ProcessExplorationReward");
  EXPECT_NE(c[0].params.find("\"exp\":10"), std::string::npos) << c[0].params;
  // The script gave no coefficient; the function adds it with the value 1.
  EXPECT_NE(c[0].params.find("\"expMissionCoef\":1"), std::string::npos) << c[0].params;
  // The name c refers to the recorder's own list, so this removal shortens it to six, the count
  // expected again after the services are switched off.
  c.erase(c.begin() + 1);  // the long reward's request
  EXPECT_EQ(c[1].object + "." + c[1].method, "Achievements.SendAchievementEvent");
  EXPECT_EQ(c[1].params, "{\"type\":\"EXPLORATION_COLLECT_LOOT\",\"value\":3}");
  EXPECT_EQ(c[2].object + "." + c[2].method, "UserProfile.IncExplorationStat");
  EXPECT_EQ(c[2].params, "{\"name\":\"scatteredLoot\",\"amount\":1}") << "a count below 1 counts 1";
  // The call left the amount out, and it counts as 1.
  EXPECT_EQ(c[3].params, "{\"name\":\"patrol\",\"amount\":1}");
  EXPECT_EQ(c[4].object + "." + c[4].method, "KepUser.CompleteAdventure");
  EXPECT_EQ(c[5].object + "." + c[5].method, "KepUser.HangarRace_GiveReward");

  // Services not ready: nothing goes.
  m_backEnd.ready = false;
  EXPECT_EQ(Call("DS_IncExplorationStatistic(" + Local() + ", 'patrol')"), "ok");
  EXPECT_EQ(c.size(), 6u);

  // A failed completion is logged with the code's name.
  m_backEnd.ready = true;
  m_backEnd.result = ErrorCode::TIMEOUT;
  LogLines log;
  EXPECT_EQ(Call("DS_CompleteAdventure(" + Local() + ", 'ruins')"), "ok");
  EXPECT_TRUE(log.Has("DS_CompleteAdventure. error 'ErrorCode::TIMEOUT'", LOG_ERROR));
}

TEST_F(ExplorationScript, AdventuresAndRewardLimitsComeAsTables) {
  // One string checks both adventures: the flags of 'ruins' in order before the bar, and the
  // length of the empty 'depot' table after it.
  ASSERT_TRUE(Lua("t = DS_GetAvailableAdventure(0); __s = table.concat(t.ruins, ',') .. '|' .. #t.depot"));
  const char* s = nullptr;
  ScriptSystem::Get()->Globals().GetString("__s", s);
  EXPECT_STREQ(s, "require_level,completed|0");

  ASSERT_TRUE(Lua("name, seconds = DS_GetMemorableAdventure()"));
  ScriptSystem::Get()->Globals().GetString("name", s);
  EXPECT_STREQ(s, "ruins");
  EXPECT_EQ(Int("seconds * 2"), 25);

  // The entries have names as keys, which the length operator would not count, so they are counted
  // in a loop.
  ASSERT_TRUE(Lua("t = DS_GetRewardLimits(0); __c = 0; for k in pairs(t) do __c = __c + 1 end"));
  EXPECT_EQ(Int("__c"), 3) << "the name and the two limited resources";
  EXPECT_EQ(Int("t.Scrap_Common.limit"), 101);
  EXPECT_EQ(Int("t.Scrap_Common.rewarded"), 40);
  m_backEnd.boosted = true;
  ASSERT_TRUE(Lua("t = DS_GetRewardLimits(0)"));
  // The boost adds half with integer division: 101 + 50 = 151.
  EXPECT_EQ(Int("t.Scrap_Common.limit"), 151);
  // Here 2000000000 + 1000000000 would pass the 32-bit maximum, so the result stays at that
  // maximum.
  EXPECT_EQ(Int("t.Scrap_Rare.limit"), 2147483647) << "L + L/2 saturates";
  m_backEnd.limits = false;
  // The comparison is turned into 1 or 0 because the helper reads an integer.
  ASSERT_TRUE(Lua("t = DS_GetRewardLimits(0); __c = next(t) == nil and 1 or 0"));
  EXPECT_EQ(Int("__c"), 1) << "no limits record: an empty table";
}

}  // namespace
}  // namespace Game_App_Script_ExplorationScriptFunctions_test
