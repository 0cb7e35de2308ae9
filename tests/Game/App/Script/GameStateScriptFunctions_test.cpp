// The role, player and level-settings script functions over a running single-player level.
#include <gtest/gtest.h>

#include <string>

#include "CarScriptFixture.h"
#include "Game/App/PlayerViews.h"
#include "Game/App/Script/GameScriptCallbacks.h"

namespace Game_App_Script_GameStateScriptFunctions_test {
namespace {
using GameStateScript = carscript::CarScriptTest;

// Each row runs one expression with Call, which answers "ok" or an error text and leaves the
// result in the Lua global r. Wrapping the expression in tostring lets booleans, numbers and
// strings all be compared as text.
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
      {"GetEnvSettingPreset(7)", "4294967295"},  // the level's own preset, read unsigned
      {"GetPlayersNum()", "1"},
      {"GetFileNameUnified('levels\\\\maps\\\\yard/scene.mxml')", "levels/maps/yard/scene.mxml"},
      {"FileExists('levels/maps/yard/scene.mxml')", "true"},
      {"FileExists('levels/maps/yard/none.mxml')", "false"},
      {"GetFileNameUnified(string.rep('\\\\', 300)):len()", "260"},
  };
  // The escapes pass through C++ and then Lua, so '\\\\' in the table is one backslash by the time
  // the function sees it. The last row therefore sends 300 backslashes and pins the cut to 260
  // characters.
  for (const Case& c : cases) {
    ASSERT_EQ(Call(std::string("tostring(") + c.expr + ")"), "ok") << c.expr;
    const char* r = nullptr;
    ScriptSystem::Get()->Globals().GetString("r", r);
    EXPECT_STREQ(r, c.value) << c.expr;
  }
  // Formatting with '%d' prints the seed as a plain integer, the form std::to_string gives the
  // value it is compared with.
  ASSERT_EQ(Call("string.format('%d', GetGameplayRandomSeed())"), "ok");
  const char* seed = nullptr;
  ScriptSystem::Get()->Globals().GetString("r", seed);
  // Building a std::string from a null pointer is undefined, so a failed read becomes an empty
  // text and the comparison fails cleanly.
  EXPECT_EQ(std::string(seed ? seed : ""), std::to_string(GameLogic::CurrentRequest().gameplayRandomSeed));
  // Slots 5 and 9 join the local player in slot 0, so the count goes from 1 to 3 although neither
  // new slot is active.
  PlayerTable::At(5).state = PlayerTable::PLAYER_RESERVED;
  PlayerTable::At(9).state = PlayerTable::PLAYER_LEFT;
  EXPECT_EQ(Int("GetPlayersNum()"), 3) << "reserved and left slots count";
  // Slot 0 is emptied after the count above, which includes it. The local client number is still
  // 0, so the local slot now has no player.
  PlayerTable::At(0).state = PlayerTable::PLAYER_EMPTY;
  ASSERT_EQ(Call("Game_IsObserverMode()"), "ok");
  // The comparison is made in Lua against true itself, so a result that is merely truthy, such as
  // 1, would fail.
  EXPECT_TRUE(Lua("assert(r == true)")) << "a local slot without a player observes";
  EXPECT_EQ(Call("FileExists()"), "Not enough arguments: 1 expected, but got just 0");
  // Lua by itself turns a number into a string where one is wanted; the binding does not.
  // Arguments are numbered from 0 in these messages.
  EXPECT_EQ(Call("GetFileNameUnified(5)"), "Bad #0 argument type: string expected");
}

}  // namespace

namespace gamestate_test {
using GameModeScript = carscript::CarScriptTest;

TEST_F(GameModeScript, ModeModuleQueueAndPlayerFlags) {
  struct Case {
    const char* expr;
    const char* value;
  } cases[] = {
      {"Game_GetGameMode(1)", ""},                // the base rules have no mode: "", not nil
      {"GetCurrentGameModule()", "durnvale"},     // no game UI: the main module
      {"CL_IsPlayerInQueue()", "false"},
      {"#GetGameplayFlagsForPlayer(3)", "0"},
  };
  for (const Case& c : cases) {
    // tostring turns nil into "nil", so the empty text expected from Game_GetGameMode cannot be
    // met by a missing result.
    ASSERT_EQ(Call(std::string("tostring(") + c.expr + ")"), "ok") << c.expr;
    const char* r = nullptr;
    ScriptSystem::Get()->Globals().GetString("r", r);
    EXPECT_STREQ(r, c.value) << c.expr;
  }
  EXPECT_STREQ(GameScript::GameModeName(23), "MexicanStandoffSandstorm");
  // An index without a name answers an empty string and not null; EXPECT_STREQ would tell the two
  // apart.
  EXPECT_STREQ(GameScript::GameModeName(24), "");

  PlayerTable::At(3).flags = {String(StringView("vip")), String(StringView("pass_2"))};
  // The slot arrives as a float and is cut, not rounded: 3.7 reads slot 3, where the flags were
  // just stored, while rounding would read slot 4.
  ASSERT_EQ(Call("table.concat(GetGameplayFlagsForPlayer(3.7), ',')"), "ok");
  const char* r = nullptr;
  ScriptSystem::Get()->Globals().GetString("r", r);
  EXPECT_STREQ(r, "vip,pass_2") << "in stored order";
  // These are the nearest indices outside the table, one below slot 0 and one past slot 31.
  for (const char* call : {"GetGameplayFlagsForPlayer(-1)", "GetGameplayFlagsForPlayer(32)"}) {
    LogLines log;
    // Here Call does not answer "ok" but the refused index as text, so the expected value is
    // picked from the call: "-1" for the first, "32" for the second.
    EXPECT_EQ(Call(call), std::string(call).find("-1") != std::string::npos ? "-1" : "32") << call;
    ExpectOnlyError(log, "GetGameplayFlagsForPlayer: playerIdx out of range: ", call);
  }
  EXPECT_EQ(Call("GetGameplayFlagsForPlayer('a')"), "Bad #0 argument type: float expected");
}

TEST_F(GameModeScript, ServerSettersOfAPlayersControl) {
  EngineEntity* crate = Crate();
  // PushObject leaves the crate on the Lua stack and lua_setglobal pops it into a global, which
  // the script lines below can then name.
  ScriptSystem::Get()->PushObject(crate);
  lua_setglobal(ScriptSystem::GetState(), "crate");
  ASSERT_EQ(Call("SV_SetPlayerControlledEntity(2, crate)"), "ok");
  EXPECT_EQ(PlayerControl::GetPlayerEntity(2), crate);
  // A vector is no object, and the refusal comes as an error text from the type check, not as a
  // log line.
  ASSERT_EQ(Call("SV_SetPlayerControlledEntity(2, TestVec3(0, 0, 0))"), "Bad #1 argument type: object expected");
  ASSERT_EQ(Call("SV_SetAiControlForPlayer(2, true)"), "ok");
  EXPECT_TRUE(PlayerControl::IsAiControlled(2));
  // In Lua 1 counts as true in a condition, yet the binding wants a real boolean.
  ASSERT_EQ(Call("SV_SetAiControlForPlayer(2, 1)"), "Bad #1 argument type: bool expected");
  // Slots outside the table are refused, not a stop of the program.
  struct Refusal {
    const char* call;
    const char* error;
  } refusals[] = {{"SV_SetAiControlForPlayer(32, true)", "SV_SetAiControlForPlayer: invalid player idx 32"},
                  {"SV_SetPlayerControlledEntity(-1, crate)", "SV_SetPlayerControlledEntity: invalid player idx -1"}};
  for (const Refusal& c : refusals) {
    LogLines log;
    // The refusal raises no script error: the call still answers "ok", and the log is where the
    // bad slot shows.
    EXPECT_EQ(Call(c.call), "ok") << c.call;
    ExpectOnlyError(log, c.error, c.call);
  }
  // Destroying the entity and setting it again leaves the slot without one.
  crate->Remove();
  // The Lua global still refers to the removed crate. Passing it raises no error, but the slot
  // ends with a null entity instead of a stale pointer.
  ASSERT_EQ(Call("SV_SetPlayerControlledEntity(2, crate)"), "ok");
  EXPECT_EQ(PlayerControl::GetPlayerEntity(2), nullptr);
}

}  // namespace gamestate_test

namespace playerinfo_test {
using PlayerInfoScript = carscript::CarScriptTest;

TEST_F(PlayerInfoScript, PlayerTablesBySlot) {
  PlayerTable::Record& bot = PlayerTable::At(4);
  bot.state = PlayerTable::PLAYER_ACTIVE;
  bot.bot = true;
  bot.name = "Rusty";
  bot.relationshipGroup = 2;
  // The uid needs more than 32 bits, and scripts receive it as userdata and not as a Lua number.
  bot.uid = 0x100000001ull;
  bot.userLevel = 17;
  EngineEntity* crate = Crate();
  // Tying the crate to slot 4 gives entityId a handle to report; slot 9 has no entity and answers
  // -1.
  PlayerControl::SV_SetPlayerControlledEntity(4, crate);
  struct Case {
    std::string expr;
    std::string value;
  } cases[] = {
      {"#GetAllPlayersInfo()", "2"},  // slot 0 (the local player) and slot 4, in slot order
      {"GetAllPlayersInfo()[2].playerId", "4"},
      {"GetPlayerInfo(4).nickName", "Rusty"},
      {"GetPlayerInfo(4).isBot", "true"},
      {"GetPlayerInfo(4).team", "2"},
      {"GetPlayerInfo(4).userLevel", "17"},
      {"GetPlayerInfo(4).entityId", std::to_string(crate->Handle())},
      {"GetPlayerInfo(9).entityId", "-1"},
      {"GetPlayerInfo(9).status", "0"},  // a free slot still answers
      {"GetPlayerInfo(9).nickName", "nil"},
      {"type(GetPlayerInfo(4).uid)", "userdata"},
      {"(GetPlayerInfo(32))", "nil"},  // no result
      {"GetSpectatorTargetIdx()", std::to_string(GameLogic::GetViewedPlayerSlot())},
      {"IsLastInputWasFromGamepad()", "false"},  // no UI desktop
  };
  for (const Case& c : cases) {
    // tostring raises an error when it gets no argument. The row for slot 32 therefore puts its
    // call in parentheses, which turns an empty result list into one nil.
    ASSERT_EQ(Call("tostring(" + c.expr + ")"), "ok") << c.expr;
    const char* r = nullptr;
    ScriptSystem::Get()->Globals().GetString("r", r);
    EXPECT_EQ(std::string(r ? r : ""), c.value) << c.expr;
  }
  // This function refuses surplus arguments, unlike Game_IsServer, which ignores them.
  EXPECT_EQ(Call("IsLastInputWasFromGamepad(1)"), "Wrong arguments count: 0 expected, but got 1");
  LogLines log;
  EXPECT_EQ(Call("GetPlayerInfo(-3)"), "ok");
  ExpectOnlyError(log, "GetPlayerInfo(): invalid player idx: -3", "GetPlayerInfo(-3)");
  // Clearing the table also drops the local player in slot 0, so no slot is left to list.
  PlayerTable::Clear();
  // select('#', ...) counts the returned values: an empty table would count as 1, no result counts
  // as 0.
  EXPECT_EQ(Call("select('#', GetAllPlayersInfo())"), "ok");
  const char* r = nullptr;
  ScriptSystem::Get()->Globals().GetString("r", r);
  EXPECT_STREQ(r, "0") << "no slot taken: no result, not an empty table";
}

}  // namespace playerinfo_test
}  // namespace Game_App_Script_GameStateScriptFunctions_test
