// The role, player and level-settings script functions over a running single-player level.
#include <gtest/gtest.h>

#include <string>

#include "CarScriptFixture.h"
#include "Game/Gameplay/Rules/PlayerViews.h"
#include "Game/Config/AppVersion.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Control/GamepadRumble.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Engine/Input/Gamepads.h"
#include "../../../Engine/Input/FakeGamepadPads.h"

namespace Game_Gameplay_Script_GameStateScriptFunctions_test {
namespace {
using GameStateScript = carscript::CarScriptTest;

// The queries run against the fixture's loaded level "yard", with the local player in slot 0. The
// second half changes the player table directly and asks again, so the order of the steps matters:
// slot 0 is emptied only after the players have been counted.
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
  // Each value goes through tostring, so booleans, numbers and texts can all be read back as a
  // string from the global r. The preset 4294967295 is -1 seen as an unsigned 32-bit number. In
  // the last case 300 backslashes go in and a text of 260 characters comes out, so long paths are
  // cut.
  for (const Case& c : cases) {
    ASSERT_EQ(Call(std::string("tostring(") + c.expr + ")"), "ok") << c.expr;
    const char* r = nullptr;
    ScriptSystem::Get()->Globals().GetString("r", r);
    EXPECT_STREQ(r, c.value) << c.expr;
  }
  // The seed is written out as a plain decimal integer, so that it can be compared with
  // std::to_string of the value in the current request.
  ASSERT_EQ(Call("string.format('%d', GetGameplayRandomSeed())"), "ok");
  const char* seed = nullptr;
  ScriptSystem::Get()->Globals().GetString("r", seed);
  EXPECT_EQ(std::string(seed ? seed : ""), std::to_string(GameLogic::CurrentRequest().gameplayRandomSeed));
  // With the local player in slot 0 these two make three, so a slot counts by being anything but
  // empty, not by being active.
  PlayerTable::At(5).state = PlayerTable::PLAYER_RESERVED;
  PlayerTable::At(9).state = PlayerTable::PLAYER_LEFT;
  EXPECT_EQ(Int("GetPlayersNum()"), 3) << "reserved and left slots count";
  PlayerTable::At(0).state = PlayerTable::PLAYER_EMPTY;
  ASSERT_EQ(Call("Game_IsObserverMode()"), "ok");
  // The result is compared inside the script, which also checks that it is a real boolean and not
  // merely a true-like value.
  EXPECT_TRUE(Lua("assert(r == true)")) << "a local slot without a player observes";
  EXPECT_EQ(Call("FileExists()"), "Not enough arguments: 1 expected, but got just 0");
  EXPECT_EQ(Call("GetFileNameUnified(5)"), "Bad #0 argument type: string expected");
}

}  // namespace

namespace gamestate_test {
using GameModeScript = carscript::CarScriptTest;

// These functions answer with neutral values when there is nothing to report: an empty text, false
// or an empty table. The player flags are then filled in by hand to check the order, the rounding
// of the index and its range.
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
    ASSERT_EQ(Call(std::string("tostring(") + c.expr + ")"), "ok") << c.expr;
    const char* r = nullptr;
    ScriptSystem::Get()->Globals().GetString("r", r);
    EXPECT_STREQ(r, c.value) << c.expr;
  }
  EXPECT_STREQ(GameScript::GameModeName(23), "MexicanStandoffSandstorm");
  // A mode number without a name gives an empty text, not null.
  EXPECT_STREQ(GameScript::GameModeName(24), "");

  // The flags are set in slot 3 and asked for with 3.7, so a fractional index is cut down to the
  // whole slot number.
  PlayerTable::At(3).flags = {String(StringView("vip")), String(StringView("pass_2"))};
  ASSERT_EQ(Call("table.concat(GetGameplayFlagsForPlayer(3.7), ',')"), "ok");
  const char* r = nullptr;
  ScriptSystem::Get()->Globals().GetString("r", r);
  EXPECT_STREQ(r, "vip,pass_2") << "in stored order";
  // 2^32 + 3 is out of range, not player 3.
  const std::pair<const char*, const char*> outOfRange[] = {
      {"GetGameplayFlagsForPlayer(-1)", "-1"},
      {"GetGameplayFlagsForPlayer(32)", "32"},
      {"GetGameplayFlagsForPlayer(2^32 + 3)", "4294967299"},
  };
  // An index outside 0..31 both raises and logs, and the raised value is the index itself as text.
  // Slot 3 has flags by now, so if 2^32 + 3 were cut to 32 bits before the range check, the call
  // would wrongly succeed with that player's flags.
  for (const auto& [call, raised] : outOfRange) {
    // The log is new for each case, so an error from an earlier call cannot satisfy or spoil the
    // check.
    LogLines log;
    EXPECT_EQ(Call(call), raised) << call;
    ExpectOnlyError(log, "GetGameplayFlagsForPlayer: playerIdx out of range: ", call);
  }
  EXPECT_EQ(Call("GetGameplayFlagsForPlayer('a')"), "Bad #0 argument type: float expected");
}

// The setters differ in how they refuse: an argument of the wrong kind raises an error in the
// script, whereas a slot outside the table only logs one and lets the script go on.
TEST_F(GameModeScript, ServerSettersOfAPlayersControl) {
  EngineEntity* crate = Crate();
  // PushObject leaves the entity on the Lua stack and lua_setglobal takes it off again under the
  // name crate. Script text has no other way here to name this C++ object.
  ScriptSystem::Get()->PushObject(crate);
  lua_setglobal(ScriptSystem::GetState(), "crate");
  ASSERT_EQ(Call("SV_SetPlayerControlledEntity(2, crate)"), "ok");
  EXPECT_EQ(PlayerControl::GetPlayerEntity(2), crate);
  ASSERT_EQ(Call("SV_SetPlayerControlledEntity(2, TestVec3(0, 0, 0))"), "Bad #1 argument type: object expected");
  ASSERT_EQ(Call("SV_SetAiControlForPlayer(2, true)"), "ok");
  EXPECT_TRUE(PlayerControl::IsAiControlled(2));
  // Numbers are not converted to booleans, so 1 is refused where true is accepted.
  ASSERT_EQ(Call("SV_SetAiControlForPlayer(2, 1)"), "Bad #1 argument type: bool expected");
  // Slots outside the table are refused, not a stop of the program.
  struct Refusal {
    const char* call;
    const char* error;
  } refusals[] = {{"SV_SetAiControlForPlayer(32, true)", "SV_SetAiControlForPlayer: invalid player idx 32"},
                  {"SV_SetPlayerControlledEntity(-1, crate)", "SV_SetPlayerControlledEntity: invalid player idx -1"}};
  // The slots are tested on both sides of the table, 32 just above its last slot and -1 just below
  // its first. Call must return "ok", since the refusal may appear in the log alone.
  for (const Refusal& c : refusals) {
    LogLines log;
    EXPECT_EQ(Call(c.call), "ok") << c.call;
    ExpectOnlyError(log, c.error, c.call);
  }
  // Destroying the entity and setting it again leaves the slot without one.
  crate->Remove();
  // The script's global still names the removed entity. Passing it is not an error, but the slot
  // must end up with no entity and not with the old one.
  ASSERT_EQ(Call("SV_SetPlayerControlledEntity(2, crate)"), "ok");
  EXPECT_EQ(PlayerControl::GetPlayerEntity(2), nullptr);
}

}  // namespace gamestate_test

namespace playerinfo_test {
using PlayerInfoScript = carscript::CarScriptTest;

// Slot 4 is filled as a bot with an entity of its own, and slot 9 stays free for comparison. A
// free slot inside the table still gives a table with default values, whereas an index outside the
// table gives no result at all.
TEST_F(PlayerInfoScript, PlayerTablesBySlot) {
  PlayerTable::Record& bot = PlayerTable::At(4);
  bot.state = PlayerTable::PLAYER_ACTIVE;
  bot.bot = true;
  bot.name = "Rusty";
  bot.relationshipGroup = 2;
  // The value needs more than 32 bits. Scripts receive it as userdata and not as a number, which
  // the type check in the cases relies on.
  bot.uid = 0x100000001ull;
  bot.userLevel = 17;
  EngineEntity* crate = Crate();
  // With this entity in place entityId is the crate's handle; slot 9 has none and reports -1.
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
  // Extra parentheses around GetPlayerInfo(32) turn its missing result into one nil. Without them
  // tostring would be called with no argument and raise an error of its own.
  for (const Case& c : cases) {
    ASSERT_EQ(Call("tostring(" + c.expr + ")"), "ok") << c.expr;
    const char* r = nullptr;
    ScriptSystem::Get()->Globals().GetString("r", r);
    EXPECT_EQ(std::string(r ? r : ""), c.value) << c.expr;
  }
  // This function checks its argument count strictly, unlike Game_IsServer and others that ignore
  // what they are given.
  EXPECT_EQ(Call("IsLastInputWasFromGamepad(1)"), "Wrong arguments count: 0 expected, but got 1");
  LogLines log;
  // A negative index is no script error: the call succeeds and the complaint goes to the log.
  EXPECT_EQ(Call("GetPlayerInfo(-3)"), "ok");
  ExpectOnlyError(log, "GetPlayerInfo(): invalid player idx: -3", "GetPlayerInfo(-3)");
  PlayerTable::Clear();
  // Counting with select tells no result apart from an empty table, which would count as 1.
  EXPECT_EQ(Call("select('#', GetAllPlayersInfo())"), "ok");
  const char* r = nullptr;
  ScriptSystem::Get()->Globals().GetString("r", r);
  EXPECT_STREQ(r, "0") << "no slot taken: no result, not an empty table";
}

}  // namespace playerinfo_test

namespace rumbleversion_test {
using RumbleScript = carscript::CarScriptTest;

// Each call lands in the world's rumble queue with the strengths clamped, channel 1 by default, and a
// second request of the same channel replacing the first unless that one is stronger.
TEST_F(RumbleScript, RumblesQueueClampedWithTheirChannel) {
  GamepadRumble* rumble = GamepadRumble::Get();
  ASSERT_NE(rumble, nullptr) << "made with the world systems";
  // The expected values follow the script arguments in order: time, fade, left, right, the two
  // triggers, channel. Strengths are clamped to 0..1, so 2 and -1 become 1 and 0, and absent
  // triggers count as 0. Infinities go to the nearer bound. The channel loses its fraction, 2.9
  // becoming 2, but is not clamped: -3 stays -3.
  struct Case {
    const char* call;
    f32 time, decreasing, left, right, leftTrigger, rightTrigger;
    i32 channel;
  } cases[] = {
      {"AddGamepadRumble(1, 0.5, 2, -1)", 1, 0.5f, 1, 0, 0, 0, 1},
      {"AddGamepadRumble(1, 0.5, 0.4, 0.2, 0.3, 7)", 1, 0.5f, 0.4f, 0.2f, 0.3f, 1, 1},
      {"AddGamepadRumble(2, 0, 0.1, 0.1, 0, 0, 2.9)", 2, 0, 0.1f, 0.1f, 0, 0, 2},
      {"AddGamepadRumble(3, 1, 0/0, 0/0, 0/0, 0/0, 5)", 3, 1, 0, 0, 0, 0, 5},  // NaN strengths are 0
      {"AddGamepadRumble(1, 1, 1/0, -1/0, 0.5, 0.5, -3)", 1, 1, 1, 0, 0.5f, 0.5f, -3},
  };
  // The queue is emptied before each case by letting 1000 seconds pass. Otherwise the first case,
  // still running at full left strength on channel 1, would keep out the weaker second one.
  for (const Case& c : cases) {
    while (rumble->Count()) rumble->Update(1000.0f);
    ASSERT_EQ(Call(c.call), "ok") << c.call;
    ASSERT_EQ(rumble->Count(), 1u) << c.call;
    const GamepadRumble::Entry& e = rumble->At(0);
    EXPECT_EQ(e.record.time, c.time) << c.call;
    EXPECT_EQ(e.record.decreasingTime, c.decreasing) << c.call;
    EXPECT_FLOAT_EQ(e.record.leftEngine, c.left) << c.call;
    EXPECT_FLOAT_EQ(e.record.rightEngine, c.right) << c.call;
    EXPECT_FLOAT_EQ(e.record.leftTrigger, c.leftTrigger) << c.call;
    EXPECT_FLOAT_EQ(e.record.rightTrigger, c.rightTrigger) << c.call;
    EXPECT_EQ(e.mergeId, c.channel) << c.call;
    // The script's channel argument ends up in mergeId only; the playback mask is 3 for each of
    // these requests, whatever channel they name.
    EXPECT_EQ(e.channelMask, 3u) << c.call;
    EXPECT_FALSE(e.persistent) << c.call;
  }
  // This ends the last case's rumble. The totals read next are running counters, so later checks
  // compare differences against them and not absolute values.
  rumble->Update(1000.0f);
  const u32 queued = rumble->QueuedTotal(), driven = rumble->DrivenFrames();
  rumble->Update(0.1f);
  EXPECT_EQ(rumble->DrivenFrames(), driven) << "an empty queue moves no motor";
  // Same channel: a weaker running one is replaced, a stronger one stays; another channel adds.
  ASSERT_EQ(Call("AddGamepadRumble(5, 0, 0.2, 0.2)"), "ok");
  // On channel 1 the 0.6 replaces the running 0.2, and the 0.3 that follows is turned away by the
  // stronger 0.6. Channel 4 then gets an entry of its own. That leaves two entries, with three
  // requests queued: 0.2, 0.6 and 0.1.
  ASSERT_EQ(Call("AddGamepadRumble(5, 0, 0.6, 0.6)"), "ok");
  ASSERT_EQ(Call("AddGamepadRumble(5, 0, 0.3, 0.3)"), "ok");
  ASSERT_EQ(Call("AddGamepadRumble(5, 0, 0.1, 0.1, 0, 0, 4)"), "ok");
  ASSERT_EQ(rumble->Count(), 2u);
  EXPECT_EQ(rumble->QueuedTotal() - queued, 3u) << "the request that kept a stronger one running is not queued";
  // A step of zero seconds mixes and drives the motors once without ageing any entry. The
  // strongest left value is 0.6, which the force level scales by 0.6 to 0.36.
  rumble->Update(0.0f);
  EXPECT_EQ(rumble->DrivenFrames() - driven, 1u);
  // The mix takes the strongest, at the default force level 1 (0.6 of full).
  EXPECT_FLOAT_EQ(rumble->Current(1).leftEngine, 0.6f * 0.6f);
  // The request made with channel 4 does not count here, because that number only decides which
  // requests replace each other and is not a playback channel.
  EXPECT_FLOAT_EQ(rumble->Current(4).leftEngine, 0.0f) << "no request on that playback channel";
  // The channels 10 to 29 are all different, so none of these requests replaces another and the
  // queue has to grow until its limit stops it.
  for (i32 i = 0; i < 20; ++i) Call(("AddGamepadRumble(5, 0, 0.1, 0.1, 0, 0, " + std::to_string(10 + i) + ")").c_str());
  EXPECT_EQ(rumble->Count(), GamepadRumble::kMaxEntries) << "further requests are dropped";
  // Six seconds exceed the five that each entry lasts, and none of them has a fade to add.
  rumble->Update(6.0f);
  EXPECT_EQ(rumble->Count(), 0u) << "ended rumbles leave the queue";

  // Time, fade and the two engine strengths are required. The triggers and the channel may be left
  // out, but one that is passed must be a number: an explicit nil is refused with its index,
  // counted from 0.
  EXPECT_EQ(Call("AddGamepadRumble(1, 0.5, 2)"), "Not enough arguments: 4 expected, but got just 3");
  EXPECT_EQ(Call("AddGamepadRumble(1, 0.5, 2, 'x')"), "Bad #3 argument type: float expected");
  EXPECT_EQ(Call("AddGamepadRumble(1, 0.5, 2, 1, nil)"), "Bad #4 argument type: float expected");
  EXPECT_EQ(Call("AddGamepadRumble(1, 0.5, 2, 1, 0, 0, 'c')"), "Bad #6 argument type: float expected");
  EXPECT_EQ(rumble->Count(), 0u) << "a failed call queues nothing";
  // With the setting off the call still succeeds, and the request is simply not queued. The
  // setting is shared by the whole program, so it is put back to 1 for the tests that follow.
  cl_rumble.SetInt(0);
  ASSERT_EQ(Call("AddGamepadRumble(1, 0.5, 1, 1)"), "ok");
  EXPECT_EQ(rumble->Count(), 0u) << "rumble switched off";
  cl_rumble.SetInt(1);
}

// Each frame the mix drives the active pad: full strength over the time, then the fade, then a zero
// vibration once, and nothing while nothing runs.
TEST_F(RumbleScript, TheMixDrivesTheActivePadThroughItsFade) {
  // The fake pads live on this function's stack, so they must be uninstalled before it returns.
  // The steps up to CheckXInputPads make the input system forget its earlier pads and find the one
  // plugged into slot 0.
  FakeGamepadPads pads;
  pads.xPlugged[0] = true;
  GamepadPads::Install(&pads);
  Gamepads& input = Gamepads::Get();
  input.Reset();
  input.CheckXInputPads(0.0);
  // At force level 0 the strengths reach the pad unscaled, so 1 is sent as 65535 and 0.5 as 32767.
  cl_rumbleForce.SetInt(0);
  GamepadRumble* rumble = GamepadRumble::Get();
  ASSERT_NE(rumble, nullptr);
  ASSERT_EQ(Call("AddGamepadRumble(1, 2, 1, 0.5)"), "ok");
  // The steps add up: the rumble holds for 1 second and fades over 2. After 0.5 seconds it is at
  // full strength. At 2.0 it is one second into the fade, so both values are halved, 0.5 to 0.25,
  // sent as 16383. At 4.0 it is past its end at 3.0 and the pad is stopped. At 5.0 nothing is left
  // to send.
  const struct {
    f32 dt;
    const char* sent;  // what the pad was told, "" for nothing
  } steps[] = {
      {0.5f, "x0 65535 32767"},  // within the time
      {1.5f, "x0 32767 16383"},  // halfway through the fade
      {2.0f, "x0 0 0"},          // ended: stopped once
      {1.0f, ""},
  };
  for (const auto& step : steps) {
    // Clearing first means that only messages of this step are seen. The empty case is handled
    // apart because back() may not be called on an empty vector.
    pads.sent.clear();
    rumble->Update(step.dt);
    EXPECT_EQ(pads.sent.empty() ? std::string() : pads.sent.back(), step.sent) << step.dt;
  }
  // The default force level is restored and the fake is taken out while it still exists, so no
  // later test reaches a destroyed object.
  cl_rumbleForce.SetInt(1);
  input.Reset();
  GamepadPads::Install(nullptr);
}

// The texts are checked by their form, not against fixed values, so the test need not change with
// each new version or build day. The build mark must begin with the very version text checked
// first.
TEST_F(RumbleScript, VersionTextsAreTheBuildsOwn) {
  ASSERT_EQ(Call("GetAppVersion(1)"), "ok");
  const char* version = nullptr;
  ScriptSystem::Get()->Globals().GetString("r", version);
  ASSERT_NE(version, nullptr);
  // The text is copied because the pointer belongs to a Lua string, which may be collected once
  // the next call puts another value in r.
  const std::string v = version;
  // Four decimal numbers joined by points.
  u32 numbers = 0;
  bool digitsEach = true;
  size_t start = 0;
  for (size_t i = 0; i <= v.size(); ++i) {
    if (i < v.size() && v[i] != '.') {
      digitsEach = digitsEach && v[i] >= '0' && v[i] <= '9';
      continue;
    }
    // A separator right at the start of a piece means an empty number, so "1..2" fails here even
    // though it holds only digits and points.
    digitsEach = digitsEach && i > start;
    ++numbers;
    start = i + 1;
  }
  EXPECT_EQ(numbers, 4u) << v;
  EXPECT_TRUE(digitsEach) << v;
  EXPECT_EQ(v, AppVersion::Text());
  ASSERT_EQ(Call("GetAppBuildMark()"), "ok");
  const char* mark = nullptr;
  ScriptSystem::Get()->Globals().GetString("r", mark);
  ASSERT_NE(mark, nullptr);
  // The version, a blank and the build date in the compiler's form: "Mmm dd yyyy", the day padded
  // with a blank.
  const std::string m = mark;
  // The 14 extra characters are the blank, the opening bracket, 11 for the date and the closing
  // bracket. Stopping on a wrong size keeps the fixed positions used below inside the text.
  ASSERT_EQ(m.size(), v.size() + 14) << m;
  EXPECT_EQ(m.substr(0, v.size() + 2), v + " (") << m;
  EXPECT_EQ(m.back(), ')') << m;
  const std::string date = m.substr(v.size() + 2, 11);
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  bool month = false;
  for (const char* name : kMonths) month = month || date.compare(0, 3, name) == 0;
  EXPECT_TRUE(month) << date;
  // Within the date the month takes positions 0 to 2, the day 4 and 5, and the year 7 to 10, with
  // blanks at 3 and 6. A day below ten has a blank at position 4, which is why that place may hold
  // a blank or 1 to 3.
  EXPECT_TRUE(date[3] == ' ' && (date[4] == ' ' || (date[4] >= '1' && date[4] <= '3')) && date[5] >= '0' &&
              date[5] <= '9' && date[6] == ' ')
      << date;
  for (size_t i = 7; i < 11; ++i) EXPECT_TRUE(date[i] >= '0' && date[i] <= '9') << date;
}
}  // namespace rumbleversion_test
}  // namespace Game_Gameplay_Script_GameStateScriptFunctions_test
