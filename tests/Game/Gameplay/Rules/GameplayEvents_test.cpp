// Gameplay events to the clients, the clients' requests, the battle timer before a shutdown and the
// HUD's remaining times.
#include <gtest/gtest.h>

#include <vector>

#include "Core/CoreStartup.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/RulesMessages.h"
#include "Game/Players/DSServices.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/FakeNetworkSystem.h"

namespace Game_Gameplay_Rules_GameplayEvents_test {
namespace {
using namespace Rules;

// Records the requests that reach the rules, so a test can tell a request answered in this process
// from one sent away.
struct RequestRules : GameplayRules_Kep {
  std::vector<std::pair<u32, u32>> requests;
  void OnClientRequest1(u32 slot, u32 value) override { requests.emplace_back(slot, value); }
};

// Fixes the local player to slot 0 and the clock to 500 s, so remaining times come out exact. Both
// are process-wide, so the old values are kept in members and put back.
class GameplayEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    m_local = Gameplay().localPlayerSlot;
    Gameplay().localPlayerSlot = [] { return 0; };
    m_timer = g_FrameTimer;
    g_FrameTimer.realTime = 500.0;
  }
  void TearDown() override {
    Gameplay().localPlayerSlot = m_local;
    g_FrameTimer = m_timer;
  }
  i32 (*m_local)() = nullptr;
  FrameTimer m_timer;
};

TEST_F(GameplayEvents, EventMessagesAndTheirCompactValues) {
  // The cases sit on both sides of each size step: 9 bits up to 255, 18 up to 65535, 34 above. For
  // 256 the total is 16 + 24 + 18 + 9 = 67 bits, where 24 is "Go" with its terminator and the last
  // 9 the argument 1.
  const struct {
    u32 value;
    u32 bits;
  } cases[] = {{0, 9}, {255, 9}, {256, 18}, {65535, 18}, {65536, 34}, {0xFFFFFFFFu, 34}};
  for (const auto& c : cases) {
    BitStream m;
    WriteGameplayEvent(m, "Go", c.value, 1);
    EXPECT_EQ(m.bitsUsed, 16u + 24u + c.bits + 9u) << c.value;
  }
  // The bytes of one event: 166, 5, "A\0", then 0|0x07 and 0|0x01 (MSB first).
  BitStream m;
  WriteGameplayEvent(m, "A", 7, 1);
  ASSERT_EQ(m.bitsUsed, 16u + 16u + 18u);
  // The two 9-bit values run on without padding: 000000111 and 000000001 together make 0x03, 0x80
  // and the top bits of 0x40.
  const u8 expected[] = {166, 5, 'A', 0, 0x03, 0x80, 0x40};
  for (u32 i = 0; i < sizeof expected; ++i) EXPECT_EQ(m.data[i], expected[i]) << i;
}

TEST_F(GameplayEvents, ServerSendsToOneOrEveryone) {
  FakeNetworkSystem net;
  net.clients[3] = true;
  GameplayRules_Kep rules;
  // The last argument picks the receiver: 32 goes to everyone, recorded as client -1, while 3
  // below goes to that client alone.
  EXPECT_EQ(rules.SendGameplayEvent("EnemyBossDamage", 75, 0, 32), 0);
  rules.SendGameplayEvent("Hello", 1, 2, 3);
  rules.SendPlayerGameplayEvent(3, "Mine", 4, 5);
  rules.SendPlayerGameplayEvent(0, "Local", 4, 5);  // this process's player: raised here only
  rules.SendPlayerGameplayEvent(7, "Gone", 4, 5);   // not connected
  // Five sends but three messages, since slot 0 is local and slot 7 is not connected.
  ASSERT_EQ(net.sent.size(), 3u);
  EXPECT_EQ(net.sent[0].client, -1);
  EXPECT_EQ(net.sent[0].excepted, kNetNoClient);
  EXPECT_EQ(net.sent[1].client, 3);
  EXPECT_EQ(net.sent[2].client, 3);
  for (const auto& s : net.sent) {
    EXPECT_EQ(s.reliability, kReliable);
    EXPECT_EQ(s.bytes[0], 166);
    EXPECT_EQ(s.bytes[1], 5);
  }
}

TEST_F(GameplayEvents, ClientRequestsGoToTheServerOrAreAnsweredLocally) {
  {
    // Built as the client's side, where requests leave for the server and must not be answered
    // here as well.
    FakeNetworkSystem net(false);
    RequestRules rules;
    rules.SendClientRequest1(0xDEADBEEF);
    rules.SendClientRequest2(9);
    ASSERT_EQ(net.sent.size(), 2u);
    EXPECT_TRUE(net.sent[0].toServer);
    // 8 bits of message id and 32 of value, lowest byte first.
    EXPECT_EQ(net.sent[0].bits, 40u);
    // The value in the stream's own 32-bit form.
    EXPECT_EQ(net.sent[0].bytes, (std::vector<u8>{196, 0xEF, 0xBE, 0xAD, 0xDE}));
    EXPECT_EQ(net.sent[1].bytes[0], 197);
    EXPECT_TRUE(rules.requests.empty());
  }
  RequestRules local;
  // In a local game the request goes straight to the handler, with the local player's slot 0 as
  // its sender.
  local.SetLocalGame(true);
  local.SendClientRequest1(12);
  ASSERT_EQ(local.requests.size(), 1u);
  EXPECT_EQ(local.requests[0], (std::pair<u32, u32>{0u, 12u}));
}

TEST_F(GameplayEvents, TheBattleTimerEndsBeforeAShutdown) {
  struct Farm : DSServices {
    f64 left = 0.0;
    bool SecondsUntilShutdown(f64* seconds) const override {
      *seconds = left;
      return true;
    }
  } farm;
  // The timer ends 10 s before the shutdown: 25 s left allow 15 of the 30 asked. With 5 s left it
  // still gets 1 s, 100 s left do not shorten it, and a negative duration ends at once.
  const struct {
    f64 untilShutdown;
    f32 duration;
    f64 ends;
  } cases[] = {{25.0, 30.0f, 15.0}, {5.0, 30.0f, 1.0}, {100.0, 30.0f, 30.0}, {25.0, -4.0f, 0.0}};
  GameplayRules_Kep rules;
  DSServices::Set(&farm);
  for (const auto& c : cases) {
    farm.left = c.untilShutdown;
    rules.SetBattleTimer(c.duration);
    EXPECT_TRUE(rules.timerRunning);
    EXPECT_DOUBLE_EQ(rules.timerEnd - g_FrameTimer.realTime, c.ends) << c.untilShutdown << " " << c.duration;
    // Half time follows the duration asked for, not the shortened one: 15 in the first case, not
    // 7.5.
    EXPECT_EQ(rules.halfTime, c.duration * 0.5f);
  }
  // Without the service no shutdown is known, and the full 30 s stand.
  DSServices::Set(nullptr);
  rules.SetBattleTimer(30.0f);
  EXPECT_DOUBLE_EQ(rules.timerEnd - g_FrameTimer.realTime, 30.0);
}

TEST_F(GameplayEvents, RespawnAndPickTimesForTheHud) {
  GameplayRules_Kep rules;
  const struct {
    i32 type;
    bool disabled;
    bool respawns;
  } modes[] = {{MODE_FIELD_BATTLE, true, true},  {MODE_ASSAULT, true, false}, {MODE_ASSAULT, false, true},
               {MODE_PVP_ARENA, false, false},   {MODE_NONE, false, false},   {MODE_PVE, false, true},
               {MODE_BOMB_PLANTING, false, false}, {24, false, false}};
  // The field battle respawns even with the disabling flag set, while in Assault the flag decides.
  // The arena, bomb planting, no mode and the number 24 do not respawn even without it.
  for (const auto& m : modes) {
    rules.gameplayType = m.type;
    rules.autoRespawnDisabled = m.disabled;
    EXPECT_EQ(rules.IsAutoRespawnEnabled(), m.respawns) << m.type << " " << m.disabled;
  }
  rules.gameplayType = MODE_TEAM_DEATHMATCH;
  // -1 means there is no respawn to show. A pending one whose time has passed gives 0, not a
  // negative time, and being out of respawns brings back -1 although one is still pending.
  EXPECT_EQ(rules.GetRespawnTimeLeft(2), -1.0f);
  rules.respawnInfo[2].pending = true;
  rules.respawnInfo[2].respawnTime = g_FrameTimer.realTime + 4.5;
  EXPECT_FLOAT_EQ(rules.GetRespawnTimeLeft(2), 4.5f);
  rules.respawnInfo[2].respawnTime = g_FrameTimer.realTime - 1.0;
  EXPECT_EQ(rules.GetRespawnTimeLeft(2), 0.0f);
  rules.outOfRespawns[2] = true;
  EXPECT_EQ(rules.GetRespawnTimeLeft(2), -1.0f);
  EXPECT_EQ(rules.GetPickCarTimeLeft(), -1.0f);
  rules.OnReplicatedState(BATTLE_PICK_CAR);
  // stateTimer is a moment on the clock, not a duration, and is read as pick time once the state
  // is BATTLE_PICK_CAR.
  rules.stateTimer = g_FrameTimer.realTime + 6.0;
  EXPECT_FLOAT_EQ(rules.GetPickCarTimeLeft(), 6.0f);
}
}  // namespace
}  // namespace Game_Gameplay_Rules_GameplayEvents_test
