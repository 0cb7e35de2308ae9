// The HUD script functions write the battle HUD's record for the slots a player index names (only its
// low five bits), keep their defaults for absent arguments, refuse wrong kinds with the argument's
// index, and stay silent on a client; character messages reach the local HUD's queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CarScriptFixture.h"
#include "Core/Colors/Color.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Objectives/GameplayHudState.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "Game/UI/GameUi.h"

namespace Game_Gameplay_Script_HudScriptFunctions_test {
namespace {

// Stands in for the game's UI and keeps what reaches it, so tests can check messages, clears,
// tutorial windows and brawl mode without a real HUD. The lists and counters only grow, so a test
// that makes several calls has to compare with earlier sizes.
struct RecordingHud : GameUi {
  struct Msg {
    std::string text, title, icon, sound, colorName, userName, voice;
    f32 time;
    u32 color;
    bool force, fromScript;
  };
  void SetLevelActive(bool) override {}
  void OnResetLevelBegin(bool) override {}
  void OnDefsReloaded() override {}
  void OnViewedPlayerChanged() override {}
  bool TakeCycleViewedPlayer(bool) override { return false; }
  // The texts are copied into strings, so they stay valid after the caller's buffers are gone.
  // Building a std::string from a null pointer is not allowed, so the caller must pass a text for
  // each of them, even if empty.
  void ShowCharacterMsg(const char* text, const char* title, const char* icon, const char* sound, f32 time, u32 color,
                        const char* colorName, const char* userName, bool force, const char* voice,
                        bool fromScript) override {
    // The values follow the order of Msg's fields and not that of the parameters: voice comes
    // before time here although it is passed after force. A field moved in Msg must be moved here
    // too.
    msgs.push_back({text, title, icon, sound, colorName, userName, voice, time, color, force, fromScript});
  }
  void ClearCharacterMsgQueue() override { ++clears; }
  void ShowTutorialControlWnd() override { ++tutorials; }
  void SetBrawlMode(bool brawl) override { brawlModes.push_back(brawl); }
  std::vector<Msg> msgs;
  u32 clears = 0, tutorials = 0;
  std::vector<bool> brawlModes;
};

// Puts the recording HUD in place once the base fixture is set up, and takes it out before the
// base is torn down. GameUi holds a plain pointer to m_ui, which dies with the fixture.
class HudScript : public carscript::CarScriptTest {
 protected:
  void SetUp() override {
    CarScriptTest::SetUp();
    GameUi::Set(&m_ui);
  }
  void TearDown() override {
    GameUi::Set(nullptr);
    CarScriptTest::TearDown();
  }
  // The state must exist when this is called, as the pointer is used without a check.
  static GameplayHudState& Hud() { return *GameplayHudState::Get(); }
  RecordingHud m_ui;
};

// The index is masked, not checked: 33 is 100001 in binary and leaves 1, and -1 has all bits set
// and leaves 31. Each case also looks at a slot that must stay empty. With no index at all the
// title goes to every slot.
TEST_F(HudScript, ThePlayerIndexKeepsItsLowFiveBits) {
  ASSERT_NE(GameplayHudState::Get(), nullptr);
  struct Case {
    const char* call;
    u32 slot;      // the slot that gets the title
    u32 untouched;  // one that does not
  } cases[] = {
      {"SV_HudSetMainTitle('A', 1, 2, 33)", 1, 0},
      {"SV_HudSetMainTitle('B', 1, 2, -1)", 31, 1},
      {"SV_HudSetMainTitle('C', 1, 2, 0)", 0, 31},
  };
  for (const Case& c : cases) {
    // The state is cleared for each case, since a title left by the one before could stand in the
    // slot that has to be empty.
    Hud().Reset();
    EXPECT_EQ(Call(c.call), "ok") << c.call;
    EXPECT_EQ(Hud().Player(c.slot).mainParam2, 2) << c.call;
    EXPECT_TRUE(Hud().Player(c.untouched).mainTitle.Empty()) << c.call;
  }
  Hud().Reset();
  EXPECT_EQ(Call("SV_HudSetMainTitle()"), "ok");
  for (u32 slot = 0; slot < GameplayHudState::kSlots; ++slot) EXPECT_TRUE(Hud().Player(slot).titleSet) << slot;
  EXPECT_EQ(Call("SV_HudSetItemCount(300, 4)"), "ok");
  // The count is kept in eight bits, so 300 becomes 300 - 256 = 44.
  EXPECT_EQ(Hud().ItemCount(4), 44);
  EXPECT_EQ(Hud().ItemCount(5), 0);
}

// Most of these messages count arguments from 0, while "invalid argument index" counts from 1. An
// argument that is left out takes its default, but an explicit nil is refused like any other wrong
// kind. The integer cases sit just past the limits: 2^31 is one more than a signed 32-bit field
// holds, and 2^32 + 3 would turn into task 3 if it were cut.
TEST_F(HudScript, ArgumentsOfTheWrongKindFailWithTheirIndex) {
  struct Case {
    const char* call;
    const char* result;
  } cases[] = {
      {"SV_HudSetMainTitle(5)", "Bad #0 argument type: string expected"},
      {"SV_HudSetMainTitle('t', nil)", "Bad #1 argument type: float expected"},
      {"SV_HudSetTitleLayout(1)", "Bad #0 argument type: bool expected"},
      {"SV_HudTaskShow('x')", "Bad #0 argument type: float expected"},
      {"SV_HudTaskShow({}, 'x')", "Bad #1 argument type: float expected"},
      {"SV_HudTaskShow(1, 'd', 'i', 5)", "Bad #3 argument type: bool expected"},
      // Integers beyond what their field holds are refused, not cut to their low bits.
      {"SV_HudTaskShow(2^32 + 3, 'd', 'i')", "Bad #0 argument: 4294967299 is not a 32-bit integer"},
      {"SV_HudTaskShow(1, 'd', 'i', true, 2^31)", "Bad #4 argument: 2147483648 is not a 32-bit integer"},
      {"SV_HudTaskUpdate(2^32 + 9, 7)", "Bad #0 argument: 4294967305 is not a 32-bit integer"},
      {"SV_HudHighlightArea(2, 'zoneA', 2^32 + 0xff00ff00)",
       "Bad #2 argument: 8573222656 is not a 32-bit unsigned integer"},
      {"SV_HudSetVipPlayer()", "invalid argument index '1'"},
      {"SV_HudSetVipPlayer(1, 2)", "Bad #1 argument type: bool expected"},
      {"SV_HudSetWagonsLayout(1)", "Bad #0 argument type: bool expected"},
      {"SV_HudSetMobaLayout(true, 1, 2, 3, 4, 5, 6, 7)", "Bad #6 argument type: bool expected"},
      {"SV_HudShowBossProgress(3)", "Bad #0 argument type: table expected"},
      {"SV_HudShowSurveillanceProgress('x')", "Bad #0 argument type: float expected"},
      {"HudShowCharacterMsg()", "#undefined error#"},
      {"HudShowCharacterMsg('a', 'b')", "b"},
      {"HudShowCharacterMsg('a', 'b', 'c', 'd', 'e', 1)", "Bad #4 argument type: float expected"},
      {"ShowTutorialControlWnd(1)", "Wrong arguments count: 0 expected, but got 1"},
      {"UiSetBrawlMode()", "Not enough arguments: 1 expected, but got just 0"},
      {"SV_HudSetStaticTeams()", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.call), c.result) << c.call;
  // The last case called SV_HudSetStaticTeams without arguments, and these are the groups it falls
  // back to.
  EXPECT_EQ(Hud().StaticTeamGroup1(), 1u);
  EXPECT_EQ(Hud().StaticTeamGroup2(), 2u);
}

// A task can be given as separate arguments or as one table followed by the player index. The
// checks build on each other: task 3 goes to all slots, task 9 only to slot 1, and later steps
// rely on which of them are left.
TEST_F(HudScript, TasksInTableAndPositionalForms) {
  EXPECT_EQ(Call("SV_HudTaskShow(3, 'T', 'I', true, 1, 5)"), "ok");
  // Three slots, the first, one in the middle and the last, stand for all 32, since the call named
  // no player.
  for (u32 slot : {0u, 17u, 31u}) {
    ASSERT_EQ(Hud().Tasks(slot).Size(), 1u) << slot;
    const HudTask& t = Hud().Tasks(slot)[0];
    EXPECT_EQ(t.id, 3);
    EXPECT_EQ(t.type, 0);
    EXPECT_EQ(std::string(t.desc.c_str()), "T");
    EXPECT_EQ(std::string(t.ico.c_str()), "I");
    EXPECT_EQ(t.param1, 1);
    EXPECT_EQ(t.param2, 5);
  }
  // The index 33 is masked to slot 1. The type is given by name and stored as a number, 'patrol'
  // as 4, and the colour name sets hasColor.
  EXPECT_EQ(Call("SV_HudTaskShow({id = 9, title = 'go', type = 'patrol', color = 'White'}, 33)"), "ok");
  ASSERT_EQ(Hud().Tasks(1).Size(), 2u);
  EXPECT_EQ(Hud().Tasks(1)[1].type, 4);
  EXPECT_TRUE(Hud().Tasks(1)[1].hasColor);
  EXPECT_EQ(Hud().Tasks(2).Size(), 1u) << "only slot 1 got the second task";
  // The nil is refused by its position even though the argument could have been left out, so this
  // call changes nothing that the next check relies on.
  EXPECT_EQ(Call("SV_HudTaskUpdate(9, 7, nil, 1)"), "Bad #2 argument type: float expected");
  EXPECT_EQ(Call("SV_HudTaskUpdate({id = 9, param2 = 8}, 1)"), "ok");
  EXPECT_EQ(Hud().Tasks(1)[1].param2, 8);
  // Without an index the task is removed from every slot. Slot 1 keeps task 9, which is why the
  // tasks added next appear there at positions 1 and 2.
  EXPECT_EQ(Call("SV_HudTaskClear(3)"), "ok");
  EXPECT_EQ(Hud().Tasks(0).Size(), 0u);
  EXPECT_EQ(Hud().Tasks(1).Size(), 1u);
  // A number colour within 32 bits (either way round) is the packed colour; beyond them it is none.
  EXPECT_EQ(Call("SV_HudTaskShow({id = 10, color = -1}, 1)"), "ok");
  ASSERT_EQ(Hud().Tasks(1).Size(), 2u);
  EXPECT_TRUE(Hud().Tasks(1)[1].hasColor);
  EXPECT_EQ(Hud().Tasks(1)[1].color, 0xFFFFFFFFu);
  // Cut to 32 bits this would be the colour 0xff. It counts as no colour instead, and the task is
  // still added.
  EXPECT_EQ(Call("SV_HudTaskShow({id = 11, color = 2^32 + 0xff}, 1)"), "ok");
  ASSERT_EQ(Hud().Tasks(1).Size(), 3u);
  EXPECT_FALSE(Hud().Tasks(1)[2].hasColor);
}

// These settings treat indices outside 0..31 in their own way: a leader becomes -1, meaning none,
// and a VIP mark is refused with a logged error. Neither is folded into range as the title's index
// is.
TEST_F(HudScript, LayoutsLeadersAndVipMarks) {
  {
    LogLines log;
    EXPECT_EQ(Call("SV_HudSetWagonsLayout(true)"), "ok");
    EXPECT_TRUE(log.Has("SV_HudSetWagonsLayout: invalid params; expected: visible, maxScore, score1, score2, "
                        "controlPoints1, controlPoints2, dir1, dir2",
                        LOG_ERROR));
    // The missing numbers are reported, but the layout is switched on all the same, with its
    // values at 0.
    EXPECT_EQ(Hud().Player(0).titleLayout, HudTitleLayout::WagonsLayout);
    EXPECT_EQ(Hud().Player(0).wagons[0], 0);
  }
  EXPECT_EQ(Call("SV_HudSetWagonsLayout(true, 10, 1, 2, 3, 4, 5, 6)"), "ok");
  // Seven numbers follow the visible flag, so position 6 holds the last one, dir2. Slot 9 is read
  // because a call without an index reaches every slot.
  EXPECT_EQ(Hud().Player(9).wagons[6], 6);

  // The second argument chooses what is set: 7 covers team 1 as well as the flag for all teams,
  // while 1 and 2 below address team 1 and team 2 alone.
  EXPECT_EQ(Call("SV_HudSetLeader(4, 7)"), "ok");
  EXPECT_EQ(Hud().LeaderTeam1(), 4);
  EXPECT_TRUE(Hud().LeaderForAllTeams());
  EXPECT_EQ(Call("SV_HudSetLeader(-1, 1)"), "ok");
  EXPECT_EQ(Hud().LeaderTeam1(), -1);
  EXPECT_TRUE(Hud().LeaderForAllTeams()) << "clearing a team's leader keeps the flag";
  EXPECT_EQ(Call("SV_HudSetLeader(40, 2)"), "ok");
  EXPECT_EQ(Hud().LeaderTeam2(), -1) << "40 is outside 0..31: no leader";

  // Left out, the second argument means true. Marks for 3 and 5 are set and the one for 3 is taken
  // back, which leaves only bit 5 of the mask.
  EXPECT_EQ(Call("SV_HudSetVipPlayer(3)"), "ok");
  EXPECT_EQ(Call("SV_HudSetVipPlayer(5)"), "ok");
  EXPECT_EQ(Call("SV_HudSetVipPlayer(3, false)"), "ok");
  EXPECT_EQ(Hud().VipMask(), 1u << 5);
  LogLines log;
  EXPECT_EQ(Call("SV_HudSetVipPlayer(32)"), "ok");
  EXPECT_EQ(Call("SV_HudSetVipPlayer(-1)"), "ok");
  EXPECT_EQ(Hud().VipMask(), 1u << 5) << "indices outside 0..31 change nothing";
  // One error for each of the two refused indices. With masking, 32 would have marked slot 0 and
  // -1 slot 31 instead.
  EXPECT_EQ(log.Errors().size(), 2u);
}

// A table with a known ammunition name makes an ammunition counter, and any other table makes a
// plain bar with bounds, value and colours. Without a player index the bar goes to every slot, so
// slot 0 is read for those cases.
TEST_F(HudScript, CustomProgressKindsAndBounds) {
  EXPECT_EQ(Call("SV_HudShowCustomProgress({car_ammo = 'rocket', min = 50, max = 60, value = 55}, 2)"), "ok");
  const HudCustomProgress& ammo = Hud().Player(2).custom;
  EXPECT_TRUE(Hud().Player(2).customVisible);
  EXPECT_EQ(ammo.kind, 1);
  EXPECT_EQ(ammo.ammoKind, 3);
  // The table's 50, 60 and 55 are passed over, and the defaults 0, 100 and 0 remain.
  EXPECT_EQ(ammo.min, 0) << "an ammunition counter reads no bounds";
  EXPECT_EQ(ammo.max, 100);
  EXPECT_EQ(ammo.value, 0);

  LogLines log;
  EXPECT_EQ(Call("SV_HudShowCustomProgress({car_ammo = 'Rocket', min = 10, max = 5, value = 20, "
                 "icoColor = 0x11223344, valueColor = 'no such colour'})"),
            "ok");
  EXPECT_TRUE(log.Has("SV_HudShowCustomProgress: max < min (5 < 10)", LOG_ERROR));
  const HudCustomProgress& bar = Hud().Player(0).custom;
  EXPECT_EQ(bar.kind, 2) << "the ammunition names are exact";
  EXPECT_EQ(bar.ammoKind, 5);
  // The reversed bounds are logged and then swapped, so min 10 and max 5 become 5 and 10. The
  // value 20 is limited to the new upper bound, 10.
  EXPECT_EQ(bar.min, 5);
  EXPECT_EQ(bar.max, 10);
  EXPECT_EQ(bar.value, 10);
  EXPECT_EQ(bar.icoColor, 0x11223344u);
  // A colour text that cannot be read falls back to opaque white.
  EXPECT_EQ(bar.valueColor, 0xFFFFFFFFu);
  EXPECT_EQ(Call("SV_HudShowCustomProgress({valueColor = '10 20 30'})"), "ok");
  u32 bytes = 0;
  // The expected value comes from the same parser the game uses, so the test does not depend on
  // how the three numbers are packed.
  ASSERT_TRUE(ParseColorBytes(StringView("10 20 30"), bytes));
  EXPECT_EQ(Hud().Player(0).custom.valueColor, bytes);
  EXPECT_EQ(Call("SV_HudUpdateCustomProgress(7.9)"), "ok");
  EXPECT_EQ(Hud().Player(0).custom.value, 7);
}

// The surveillance function has two forms. A number shows the progress bar, and a table replaces
// it with points on the map, which also hides the bar.
TEST_F(HudScript, SurveillancePointsAndThreats) {
  EXPECT_EQ(Call("SV_HudShowSurveillanceProgress(0.5, 1)"), "ok");
  EXPECT_TRUE(Hud().Player(1).surveillanceVisible);
  EXPECT_EQ(Call("SV_HudShowSurveillanceProgress({{pos = TestVec3(1, 2, 3), value = 0.25}, {}, 7}, 1)"), "ok");
  const HudPlayerState& p = Hud().Player(1);
  EXPECT_FALSE(p.surveillanceVisible);
  // The table has three entries and gives two points: the empty table counts with default values,
  // while the 7 is no table and is skipped.
  ASSERT_EQ(p.surveillancePoints.Size(), 2u);
  // Adding the two heights checks them without relying on the order of the points: 2 from the
  // given position and 0 from the empty entry.
  EXPECT_FLOAT_EQ(p.surveillancePoints[0].pos.y + p.surveillancePoints[1].pos.y, 2.0f);
  // The alert carries the table's vectors in order, the other values skipped, to the addressed slot.
  struct Alerts : HudStateHooks {
    // Each position is kept as slot, x and z, which is enough to tell the vectors apart and see
    // their order.
    void SendThreatAlert(u32 slot, const Vec3* positions, u32 count) override {
      for (u32 i = 0; i < count; ++i) sent.push_back({static_cast<f32>(slot), positions[i].x, positions[i].z});
    }
    std::vector<std::vector<f32>> sent;
  } alerts;
  // The hooks are shared by the program and alerts is a local object, so the earlier ones are
  // remembered and put back before it goes out of scope.
  HudStateHooks* before = GameplayHudState::Hooks();
  GameplayHudState::SetHooks(&alerts);
  EXPECT_EQ(Call("SV_HudShowThreatAlert({TestVec3(1, 2, 3), 'x', {}, TestVec3(4, 5, 6)}, 34)"), "ok");
  GameplayHudState::SetHooks(before);
  // Index 34 is masked to slot 2, the first number of each entry. The text and the empty table
  // between the two vectors leave no trace.
  EXPECT_EQ(alerts.sent, (std::vector<std::vector<f32>>{{2.0f, 1.0f, 3.0f}, {2.0f, 4.0f, 6.0f}}));
  EXPECT_EQ(Call("SV_HudShowThreatAlert({}, 'x')"), "Bad #1 argument type: float expected");
}

// The cases run one after another on slot 2 without a reset, so each count depends on those before
// it. An area is known by its name: naming it again changes its colour, and colour 0 removes it.
// Index 34 is ignored here and not masked to 2, or zoneB would have been added.
TEST_F(HudScript, MapAreasAndTrackedEntities) {
  struct Case {
    const char* call;
    u32 areas;   // slot 2's areas after the call
    u32 color;   // of its first area
  } cases[] = {
      {"SV_HudHighlightArea(2, 'zoneA', 0xff00ff00)", 1, 0xFF00FF00u},
      {"SV_HudHighlightArea(2, 'zoneA', 0xffff0000)", 1, 0xFFFF0000u},
      {"SV_HudHighlightArea(2, 'zoneB', 0)", 1, 0xFFFF0000u},  // colour 0 for an unlisted area
      {"SV_HudHighlightArea(2, 'zoneB', 'x')", 1, 0xFFFF0000u},  // not a number: 0
      {"SV_HudHighlightArea(34, 'zoneB', 5)", 1, 0xFFFF0000u},   // outside 0..31
      {"SV_HudHighlightArea(2, 'zoneA', 0)", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(c.call), "ok") << c.call;
    ASSERT_EQ(Hud().Player(2).highlightAreas.Size(), c.areas) << c.call;
    // After the last case the list is empty and has no first area to look at.
    if (c.areas) {
      EXPECT_EQ(Hud().Player(2).highlightAreas[0].color, c.color) << c.call;
    }
  }
  // Nine different names are needed, because a repeated one would only recolour its area and not
  // use up a place.
  EXPECT_TRUE(Lua("for i = 1, 9 do SV_HudHighlightArea(3, 'z' .. i, 1) end"));
  EXPECT_EQ(Hud().Player(3).highlightAreas.Size(), GameplayHudState::kMaxHighlightAreas) << "a ninth is ignored";
  EXPECT_EQ(Call("SV_HudClearHighlightAreas(3)"), "ok");
  EXPECT_EQ(Hud().Player(3).highlightAreas.Size(), 0u);
  EXPECT_EQ(Call("SV_HudHighlightArea(3)"), "Not enough arguments: 2 expected, but got just 1");

  EngineEntity* crate = Crate();
  ASSERT_NE(crate, nullptr);
  ScriptSystem::Get()->PushObject(crate);
  lua_setglobal(ScriptSystem::GetState(), "crate");
  EXPECT_EQ(Call("SV_HudSetTracking(4, crate, 10, 0xff0000ff)"), "ok");
  // Only an entity with a network id can be tracked, so the expected number of entries depends on
  // whether the crate has one.
  const u32 tracked = crate->NetworkId() == kNoNetworkId ? 0u : 1u;
  ASSERT_EQ(Hud().Player(4).trackedEntities.Size(), tracked);
  // Left out, the radius counts as 0, so this short form is the way to stop tracking a single
  // entity.
  EXPECT_EQ(Call("SV_HudSetTracking(4, crate)"), "ok");
  EXPECT_EQ(Hud().Player(4).trackedEntities.Size(), 0u) << "radius 0 removes the entry";
  EXPECT_EQ(Call("SV_HudSetTracking(4, 7)"), "Bad #1 argument type: object expected");
  EXPECT_EQ(Call("SV_HudClearTrackingList(4)"), "ok");
  EXPECT_EQ(Call("SV_SetMapBound(crate)"), "ok") << "not a map bound: nothing changes";
  EXPECT_EQ(Call("SV_ResetMapBoundToDefault(1)"), "Wrong arguments count: 0 expected, but got 1");
}

// Shows how a script's message is changed on its way to the HUD, and which player indices reach
// this machine. Clearing the queue follows the same idea: without an index it works here, and with
// another player's slot it does nothing.
TEST_F(HudScript, CharacterMessagesReachTheLocalHud) {
  EXPECT_EQ(Call("HudShowCharacterMsg({text = 'hi', title = 'T', time = 300, color = 0x00112233, playerIdx = 40, "
                 "username = 'u', force = true, voice = 'v'})"),
            "ok");
  ASSERT_EQ(m_ui.msgs.size(), 1u) << "every player is addressed, this machine too";
  // The reference points into the vector, so it must not be used after a later message is added,
  // which may move the elements.
  const RecordingHud::Msg& m = m_ui.msgs[0];
  EXPECT_EQ(m.text, "hi");
  EXPECT_EQ(m.title, "T");
  // The time is kept in eight bits, so 300 seconds become 300 - 256 = 44.
  EXPECT_EQ(m.time, 44.0f);
  // The alpha given as 00 is replaced by FF, so a script's message is always opaque. The colour 0
  // of the positional call further down becomes opaque black in the same way.
  EXPECT_EQ(m.color, 0xFF112233u);
  EXPECT_EQ(m.userName, "u");
  EXPECT_EQ(m.voice, "v");
  EXPECT_TRUE(m.force);
  EXPECT_TRUE(m.fromScript);
  // The seventh argument is the player index. The same call without it addresses everyone and is
  // therefore shown here.
  EXPECT_EQ(Call("HudShowCharacterMsg('a', 'b', 'c', 'd', 2, 0, 5)"), "ok");
  EXPECT_EQ(m_ui.msgs.size(), 1u) << "slot 5 is not this machine's player";
  EXPECT_EQ(Call("HudShowCharacterMsg('a', 'b', 'c', 'd', 2, 0)"), "ok");
  ASSERT_EQ(m_ui.msgs.size(), 2u);
  EXPECT_EQ(m_ui.msgs[1].color, 0xFF000000u);

  EXPECT_EQ(Call("HudClearCharacterMsgQueue()"), "ok");
  EXPECT_EQ(m_ui.clears, 1u);
  EXPECT_EQ(Call("HudClearCharacterMsgQueue(17)"), "ok");
  EXPECT_EQ(m_ui.clears, 1u) << "slot 17 is not the one watched here";
  EXPECT_EQ(Call("ShowTutorialControlWnd()"), "ok");
  EXPECT_EQ(Call("UiSetBrawlMode(true)"), "ok");
  EXPECT_EQ(m_ui.tutorials, 1u);
  EXPECT_EQ(m_ui.brawlModes, std::vector<bool>{true});
}

// On a server with a player of its own (slot 0): every player means this HUD and one message to all
// clients; the own slot means this HUD alone; another slot means one message to that client alone.
TEST_F(HudScript, TheServerSendsCharacterMessagesToTheAddressedClients) {
  // The local slot is set to 0 for this test and put back at the end, because it belongs to the
  // game logic and not to the fixture.
  const i32 localBefore = GameLogic::LocalPlayerSlot();
  GameLogic::SetClientLocalPlayerSlot(0);
  const struct {
    const char* call;
    bool shownHere;
    i32 sentTo;  // -1 every client, -2 nothing sent
  } cases[] = {
      {"HudShowCharacterMsg({playerIdx = 40})", true, -1},
      {"HudShowCharacterMsg({playerIdx = -1})", true, -1},
      {"HudShowCharacterMsg({playerIdx = 0})", true, -2},
      {"HudShowCharacterMsg({playerIdx = 5})", false, 5},
  };
  for (const auto& c : cases) {
    // A new fake network for each case means that net.sent holds only what this one call sent. The
    // HUD's list goes on growing over the cases, so its size is noted before the call.
    FakeNetworkSystem net;
    const size_t shown = m_ui.msgs.size();
    EXPECT_EQ(Call(c.call), "ok") << c.call;
    EXPECT_EQ(m_ui.msgs.size() - shown, c.shownHere ? 1u : 0u) << c.call;
    if (c.sentTo == -2) {
      EXPECT_TRUE(net.sent.empty()) << c.call;
      continue;
    }
    // Exactly one message must go out, also when every client is addressed: that is a single entry
    // with client -1 and not one per player.
    ASSERT_EQ(net.sent.size(), 1u) << c.call;
    EXPECT_EQ(net.sent[0].client, c.sentTo) << c.call;
    // No case gives a text, so the size is the same for all of them, and a change to the message's
    // layout shows up here.
    EXPECT_EQ(net.sent[0].bits, 161u) << "seven empty texts: " << c.call;
    EXPECT_EQ(net.sent[0].bytes[0], 164u);
  }
  GameLogic::SetClientLocalPlayerSlot(localBefore);
}

// On a client these functions do nothing, and they find that out before looking at their
// arguments. The calls are wrong on purpose: SV_HudSetMainTitle(5) raises an argument error
// elsewhere, so "ok" proves that the arguments were not read.
TEST_F(HudScript, OnAClientTheServerFunctionsReturnBeforeReadingArguments) {
  LevelLoadRequest request;
  request.mapPath = "levels/maps/yard";
  request.kind = LevelLoadRequest::KIND_CLIENT;
  ASSERT_TRUE(GameLogic::LoadLevel(request));
  // Without this check a level that did not load as a client would only show up as puzzling
  // argument errors below.
  ASSERT_TRUE(GameLogic::IsClient());
  for (const char* call : {"SV_HudSetMainTitle(5)", "SV_HudSetVipPlayer()", "SV_HudShowCustomProgress(1)",
                           "SV_HudTaskShow('x')", "SV_HudSetItemCount({})"})
    EXPECT_EQ(Call(call), "ok") << call;
}

}  // namespace
}  // namespace Game_Gameplay_Script_HudScriptFunctions_test
