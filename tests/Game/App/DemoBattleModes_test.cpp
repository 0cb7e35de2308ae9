// The demo data's scripts as the battle modes use them: the start-up script's table difference pair,
// which a scripted mode's replicated state goes through, and the battle modes, each of a game mode the
// rules know.
#include <gtest/gtest.h>

#include <string>

#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Gameplay/Rules/GameplayDefHooks.h"
#include "LevelTestSupport.h"

namespace Game_App_DemoBattleModes_test {
namespace {
class DemoScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    ASSERT_TRUE(ScriptSystem::Create());
  }
  void TearDown() override { ScriptSystem::Shutdown(); }
  static bool Exec(const char* file) {
    return ScriptSystem::Get()->ExecFile(StringView((std::string(DURN_DATA_DIR) + "/" + file).c_str()));
  }
  static ScriptTable Value(const char* expr) {
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk((std::string("__v = ") + expr).c_str(), StringView("t"), true));
    ScriptTable t;
    EXPECT_TRUE(ScriptSystem::Get()->Globals().GetTable("__v", t)) << expr;
    return t;
  }
  static bool Same(const ScriptTable& a, const ScriptTable& b) {
    ScriptSystem::Get()->Globals().SetTable("__a", a);
    ScriptSystem::Get()->Globals().SetTable("__b", b);
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(
        "local function eq(x, y) if type(x) ~= 'table' or type(y) ~= 'table' then return x == y end "
        "for k, v in pairs(x) do if not eq(v, y[k]) then return false end end "
        "for k in pairs(y) do if x[k] == nil then return false end end return true end "
        "__same = eq(__a, __b)",
        StringView("t"), true));
    bool same = false;
    ScriptSystem::Get()->Globals().GetBool("__same", same);
    return same;
  }
};

// Without the pair every snapshot of a scripted mode's state fails; with it the difference of two
// states applied to the old one gives the new one, removed and nested keys included.
TEST_F(DemoScripts, TheStartUpScriptsDifferenceTakesOneStateToTheNext) {
  ASSERT_TRUE(Exec("scripts/sys.lua")) << ScriptSystem::Get()->LastError();
  LogLines log;
  const ScriptTable before = Value("{ score = { 10, 20 }, phase = 'active', gone = true, teams = { a = { n = 1 } } }");
  const ScriptTable after = Value("{ score = { 10, 25, 5 }, phase = 'finish', teams = { a = { n = 2 }, b = {} } }");
  ScriptTable diff, applied, none;
  ASSERT_TRUE(ScriptTable::GetTableDiff(diff, before, after));
  ASSERT_TRUE(ScriptTable::ApplyTableDiff(applied, before, diff));
  EXPECT_TRUE(Same(applied, after));
  EXPECT_FALSE(Same(before, after));
  ASSERT_TRUE(ScriptTable::GetTableDiff(none, after, after));
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
  EXPECT_FALSE(log.Has("failed to call script method", LOG_FATAL));
}

// A battle mode whose "gamemode" the rules do not know runs the base rules, not its mode's.
TEST_F(DemoScripts, EveryBattleModeNamesAGameModeTheRulesKnow) {
  ASSERT_TRUE(Exec("gamedata/def/main.lua")) << ScriptSystem::Get()->LastError();
  // Each entry as "name mode", sorted, so that a failure names the battle mode.
  const ScriptTable listed = Value(
      "(function() local t = {} for k, v in pairs(GameplayDef) do "
      "t[#t + 1] = tostring(k) .. ' ' .. tostring(type(v) == 'table' and v.gamemode or '') end "
      "table.sort(t) return t end)()");
  const i32 modes = listed.Length();
  for (i32 i = 0; i < modes; ++i) {
    const char* text = "";
    ASSERT_TRUE(listed.GetStringAt(i, text));
    const std::string line(text);
    const std::string mode = line.substr(line.find(' ') + 1);
    EXPECT_NE(GameModeFromName(StringView(mode.c_str())), 0u) << line;
  }
  EXPECT_GE(modes, 14);
}
}  // namespace
}  // namespace Game_App_DemoBattleModes_test
