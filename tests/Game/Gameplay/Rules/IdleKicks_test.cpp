// Idle players on the battle server: warnings before the limit, the kick after it, what counts as a
// change of the controls, who is never checked, and the notes on the client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CoreStartup.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/RulesMessages.h"
#include "Game/Car/Car.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "Game/Network/SessionMessages.h"
#include "../../Entity/DamageFixture.h"
#include "../../GameTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_IdleKicks_test {
namespace idlekicks_test {
using namespace Rules;

// Drives the server's idle check with a fake network and a frame step fixed at a quarter second,
// then reads what it did from the sent notes, the recorded disconnects and the idle record of each
// slot. The fixture seats real cars in the player table, since the check compares their control
// state from call to call. The last test turns to the receiving side, where written notes are fed
// back in and come out as chat lines gathered in this list. The timer, the player table and the
// rules' services are shared globals, so SetUp prepares them and TearDown puts them back.
std::vector<std::string>& Chat() {
  static std::vector<std::string> chat;
  return chat;
}

class IdleKicks : public DamageFixture {
 protected:
  void SetUp() override {
    CoreStartup();
    EnsureGameConsole();
    DamageFixture::SetUp();
    Rtti::RegisterClass(&Car::s_class);
    carDef.classRecord = &Car::s_class;
    carDef.nameId = NameTable::Intern(StringView("idle_car"));
    PlayerTable::Clear();
    RulesExternal() = RulesServices{};
    // Answers with string literals, so the returned pointer stays valid after the call. The client
    // puts the seconds in place of $timeleft$: 2.5 becomes "AFK: 2.5 s".
    RulesExternal().localizedText = [](const char* key) -> const char* {
      return std::string(key) == "CHAT_AFK_NOTE" ? "AFK: $timeleft$ s" : "race note";
    };
    RulesExternal().chatSystemLine = [](const char* text) { Chat().push_back(text); };
    Chat().clear();
    m_saved = g_FrameTimer;
    // A quarter is exact in binary floating point, so sums such as 59.75 or 10.25 carry no
    // rounding and the tests can compare idle times with EXPECT_EQ.
    g_FrameTimer.realDelta = 0.25f;
  }
  void TearDown() override {
    g_FrameTimer = m_saved;
    RulesExternal() = RulesServices{};
    PlayerTable::Clear();
    DamageFixture::TearDown();
  }
  Car* PlayerCar(u32 slot, bool bot = false) {
    Car* car = static_cast<Car*>(world.Container().CreateEntity(&carDef, Car::s_class, Guid(), 0, 3, nullptr,
                                                                Transform::Identity(), 0, nullptr, false));
    EXPECT_NE(car, nullptr);
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = 1;
    r.bot = bot;
    r.entity = car->Handle();
    // The direction that later turns are measured against; the tests change it to turn the aim.
    car->m_controlState.aimOffset = Vec3(0, 0, 10);
    return car;
  }
  // Runs the check for that many seconds in steps of 0.25 s.
  static void Run(GameplayRules_Kep& rules, f32 seconds) {
    // The small margin keeps rounding from adding a step at the end: 10.25 seconds make exactly 41
    // checks, 60 seconds make 240.
    for (f32 t = 0.0f; t < seconds - 1e-4f; t += 0.25f) rules.CheckAfkPlayers();
  }
  // Collects the seconds left from each idle note sent to this client, in sending order, and
  // checks on the way that the note names the same client.
  static std::vector<f32> Notes(const FakeNetworkSystem& net, i32 client) {
    std::vector<f32> out;
    for (const auto& s : net.sent) {
      // The size is tested before the second byte is read, as that byte holds the kind of gameplay
      // message and shorter packets have none.
      if (s.client != client || s.bytes.size() < 2 || s.bytes[1] != MSG_AFK_NOTE) continue;
      BitStream in(s.bytes.data(), static_cast<u32>(s.bytes.size()));
      in.ReadU8Value();
      in.ReadU8Value();
      EXPECT_EQ(in.ReadVarUInt32(), static_cast<u32>(client));
      out.push_back(in.ReadFloat());
    }
    return out;
  }
  EntityDef carDef;
  FrameTimer m_saved;
};

TEST_F(IdleKicks, APvpPlayerIsWarnedAtFiftyToFiftyNineSecondsAndKickedAfterSixty) {
  FakeNetworkSystem net;
  PlayerCar(0);
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  ASSERT_EQ(rules.GetAfkLimit(), 60.0f);
  LogLines log;
  Run(rules, 60.0f);  // the first look takes the aim as reference (a turn), then 59.75 s idle
  EXPECT_EQ(Notes(net, 0), (std::vector<f32>{10.0f, 5.0f, 3.0f, 2.0f, 1.0f}));
  EXPECT_TRUE(net.disconnects.empty());
  Run(rules, 0.25f);  // exactly 60: not yet
  EXPECT_TRUE(net.disconnects.empty());
  Run(rules, 0.25f);
  ASSERT_EQ(net.disconnects.size(), 1u);
  EXPECT_EQ(net.disconnects[0], (std::pair<u32, u32>{0, KICK_AFK}));
  EXPECT_TRUE(
      log.Has("Kicking client 0 for being AFK (controls from that player haven't changed for 60.0sec)", LOG_INFO));
  EXPECT_TRUE(log.Has("server send AFK note to client 0 timeleft 10", LOG_INFO));
  // The kick sets the idle time far below zero, so the 60 seconds that follow only bring it to
  // -540 and the limit is not reached again.
  EXPECT_EQ(rules.idleRecord[0].idleTime, -600.0f);
  Run(rules, 60.0f);  // no second kick soon after
  EXPECT_EQ(net.disconnects.size(), 1u);
}

TEST_F(IdleKicks, WhatCountsAsAChangeOfTheControls) {
  FakeNetworkSystem net;
  Car* car = PlayerCar(0);
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  Run(rules, 10.25f);
  // Of the 41 checks the first resets the time to 0 and the other 40 add 0.25 each, which gives
  // 10.
  ASSERT_EQ(rules.idleRecord[0].idleTime, 10.0f);
  struct Case {
    const char* what;
    void (*change)(Car&);
    bool resets;
  } cases[] = {
      {"throttle by 0.004", [](Car& c) { c.m_controlState.axes[0] += 0.004f; }, false},
      {"throttle by 0.006", [](Car& c) { c.m_controlState.axes[0] += 0.006f; }, true},
      {"steering by 0.01", [](Car& c) { c.m_controlState.axes[1] -= 0.01f; }, true},
      {"a fire group", [](Car& c) { c.m_controlState.fireMask ^= 2; }, true},
      {"the aim turned by 5 degrees", [](Car& c) { c.m_controlState.aimOffset = Vec3(0.0875f, 0, 1) * 10.0f; }, false},
      {"the aim turned by 15 degrees", [](Car& c) { c.m_controlState.aimOffset = Vec3(0.27f, 0, 1) * 10.0f; }, true},
  };
  for (const Case& c : cases) {
    car->m_controlState = CarControlState();
    car->m_controlState.aimOffset = Vec3(0, 0, 10);
    // A fresh record makes each case start alike: idle for 10 seconds, then one change and one
    // check, which leaves either 0 or 10.25.
    rules.idleRecord[0] = GameplayRules_Kep::IdleRecord();
    Run(rules, 10.25f);
    c.change(*car);
    Run(rules, 0.25f);
    EXPECT_EQ(rules.idleRecord[0].idleTime, c.resets ? 0.0f : 10.25f) << c.what;
  }
  // A slow turn: each 5 degrees from the reference, until the sum passes the threshold.
  car->m_controlState.aimOffset = Vec3(0, 0, 10);
  rules.idleRecord[0] = GameplayRules_Kep::IdleRecord();
  // Five checks leave 1.0 second; the two turns below, 5 and 10 degrees from the reference, add
  // 0.25 each and give 1.5. Had a small turn moved the reference, the third step to 15 degrees
  // would not reset the time.
  Run(rules, 1.25f);
  // The vector is now about 1 long instead of 10, and the time still runs on: the check looks at
  // the direction, not the length.
  car->m_controlState.aimOffset = Vec3(0.0875f, 0, 1);
  Run(rules, 0.25f);
  car->m_controlState.aimOffset = Vec3(0.176f, 0, 1);
  Run(rules, 0.25f);
  EXPECT_EQ(rules.idleRecord[0].idleTime, 1.5f);
  car->m_controlState.aimOffset = Vec3(0.268f, 0, 1);
  Run(rules, 0.25f);
  EXPECT_EQ(rules.idleRecord[0].idleTime, 0.0f);
}

TEST_F(IdleKicks, WhoIsNeverCheckedAndTheLimitsOfTheBattles) {
  FakeNetworkSystem net;
  PlayerCar(0, true);  // a bot
  PlayerCar(1);
  PlayerTable::At(1).state = PlayerTable::PLAYER_RESERVED;
  PlayerCar(2);
  const auto savedLocal = Gameplay().localPlayerSlot;
  Gameplay().localPlayerSlot = +[] { return 2; };
  PlayerCar(3);
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  // Each of the four slots has one reason of its own to be passed over: bot, reserved, local
  // player, eliminated. The 70 seconds exceed the assault limit of 60.
  rules.eliminated[3] = true;
  Run(rules, 70.0f);
  Gameplay().localPlayerSlot = savedLocal;
  EXPECT_TRUE(net.disconnects.empty());
  // A clan war never kicks.
  PlayerCar(4);
  rules.isClanWars = true;
  Run(rules, 70.0f);
  EXPECT_TRUE(net.disconnects.empty());
  // The limits.
  rules.isClanWars = false;
  // A custom game takes precedence over the mode: the type is still assault, yet the limit is 300
  // and not 60.
  rules.customGameKind = 1;
  EXPECT_EQ(rules.GetAfkLimit(), 300.0f);
  rules.customGameKind = 0;
  rules.gameplayType = MODE_PVE;
  EXPECT_EQ(rules.GetAfkLimit(), 90.0f);
  rules.gameplayType = MODE_EXPLORATION;
  EXPECT_EQ(rules.GetAfkLimit(), 300.0f);
}

TEST_F(IdleKicks, TheClientShowsTheNotesAsChatLines) {
  const auto savedLocal = Gameplay().localPlayerSlot;
  Gameplay().localPlayerSlot = +[] { return 5; };
  GameplayRules_Kep rules;
  rules.MarkClientSide();
  BitStream note;
  WriteAfkNote(note, 5, 2.5f);
  // Takes off the leading message byte, as the receiver would, so that the next byte read is the
  // kind handed to the rules and the stream stands at the note's content.
  note.ReadU8Value();
  rules.CL_OnGameplayMessage(note.ReadU8Value(), note);
  BitStream race;
  race.WriteUIntBits(kRulesMessage, 8);
  race.WriteUIntBits(MSG_RACE_SUICIDE_NOTE, 8);
  race.ReadU8Value();
  rules.CL_OnGameplayMessage(race.ReadU8Value(), race);
  // A note for a player outside the table is dropped.
  BitStream bad;
  WriteAfkNote(bad, 40, 1.0f);
  bad.ReadU8Value();
  rules.CL_OnGameplayMessage(bad.ReadU8Value(), bad);
  Gameplay().localPlayerSlot = savedLocal;
  EXPECT_EQ(Chat(), (std::vector<std::string>{"AFK: 2.5 s", "race note"}));
}
}  // namespace idlekicks_test
}  // namespace Game_Gameplay_Rules_IdleKicks_test
