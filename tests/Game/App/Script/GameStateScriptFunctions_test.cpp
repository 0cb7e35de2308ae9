// The role, player and level-settings script functions over a running single-player level.
#include <gtest/gtest.h>

#include <string>

#include "CarScriptFixture.h"

namespace Game_App_Script_GameStateScriptFunctions_test {
namespace {
using GameStateScript = carscript::CarScriptTest;

TEST_F(GameStateScript, TheLevelsRoleSlotsAndNamesAsScriptsSeeThem) {
  struct Case {
    const char* expr;
    const char* value;
  } cases[] = {
      {"Game_IsServer(1)", "false"},  // single player: neither host nor client; arguments are ignored
      {"Game_IsClient()", "false"},
      {"Game_LocalClientNum()", "0"},
      {"Game_IsObserverMode()", "false"},  // the local player is in slot 0
      {"GetLevelName()", "yard"},
      {"#GetFestivals()", "0"},
      {"GetPlayersNum()", "1"},
      {"GetFileNameUnified('levels\\\\maps\\\\yard/scene.mxml')", "levels/maps/yard/scene.mxml"},
      {"FileExists('levels/maps/yard/scene.mxml')", "true"},
      {"FileExists('levels/maps/yard/none.mxml')", "false"},
      {"GetFileNameUnified(string.rep('\\\\', 300)):len()", "260"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Call(std::string("tostring(") + c.expr + ")"), "ok") << c.expr;
    const char* r = nullptr;
    ScriptSystem::Get()->Globals().GetString("r", r);
    EXPECT_STREQ(r, c.value) << c.expr;
  }
  PlayerTable::At(5).state = PlayerTable::PLAYER_RESERVED;
  PlayerTable::At(9).state = PlayerTable::PLAYER_LEFT;
  EXPECT_EQ(Int("GetPlayersNum()"), 3) << "reserved and left slots count";
  PlayerTable::At(0).state = PlayerTable::PLAYER_EMPTY;
  ASSERT_EQ(Call("Game_IsObserverMode()"), "ok");
  EXPECT_TRUE(Lua("assert(r == true)")) << "a local slot without a player observes";
  EXPECT_EQ(Call("FileExists()"), "Not enough arguments: 1 expected, but got just 0");
  EXPECT_EQ(Call("GetFileNameUnified(5)"), "Bad #0 argument type: string expected");
}

}  // namespace
}  // namespace Game_App_Script_GameStateScriptFunctions_test
