// Score: AddScore's totals, the team score, the message to the clients and their reading of it.
#include <gtest/gtest.h>

#include <vector>

#include "Core/CoreStartup.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/RulesMessages.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_Score_test {
namespace {
using namespace Rules;

// One call of the HUD hook, with its arguments in the order they arrive.
struct HudScore {
  i32 category, amount;
  bool shown;
};
// The hook lambda captures nothing, so it records into this function's static list; SetUp empties
// it because it lives on between tests.
std::vector<HudScore>& Hud() {
  static std::vector<HudScore> hud;
  return hud;
}

class Score : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    PlayerTable::Clear();
    Hud().clear();
    RulesExternal() = RulesServices();
    RulesExternal().hudScore = [](i32 c, i32 a, bool s) { Hud().push_back({c, a, s}); };
    m_local = Gameplay().localPlayerSlot;
    // The local player is slot 3 on team 2, so his gains must show up in teamScore[2] and on this
    // machine's HUD.
    Gameplay().localPlayerSlot = [] { return 3; };
    PlayerTable::At(3).state = PlayerTable::PLAYER_ACTIVE;
    PlayerTable::At(3).relationshipGroup = 2;
  }
  void TearDown() override {
    Gameplay().localPlayerSlot = m_local;
    RulesExternal() = RulesServices();
    PlayerTable::Clear();
  }
  i32 (*m_local)() = nullptr;
  GameplayRules_Kep rules;
};

TEST_F(Score, GainsCountEverywhereAndReachTheClients) {
  FakeNetworkSystem net;
  rules.gameplayType = MODE_TEAM_DEATHMATCH;
  // A zero amount returns without a message, so the counts of sent messages below start from none.
  rules.AddScore(3, 0, SCORE_KILL);  // nothing
  EXPECT_TRUE(net.sent.empty());
  // The score is also added to the newest round entry, so one has to exist for back() to be read
  // below.
  rules.roundsStats[3].push_back(RoundStats{});
  rules.AddScore(3, 25, SCORE_POINT_CAPTURE);
  rules.AddScore(3, 5, 42);  // an unknown reason counts in the totals only
  EXPECT_EQ(rules.m_playerStats[3].score, 30);
  EXPECT_EQ(rules.m_playerStats[3].scoreByReason[SCORE_POINT_CAPTURE], 25);
  EXPECT_EQ(rules.roundsStats[3].back().score, 30);
  EXPECT_EQ(rules.teamScore[2], 30);
  // Two gains but one HUD entry: reason 42 is counted and sent, yet not displayed.
  ASSERT_EQ(Hud().size(), 1u);
  EXPECT_EQ(Hud()[0].category, 4);
  ASSERT_EQ(net.sent.size(), 2u);
  EXPECT_EQ(net.sent[0].reliability, kScoreReliability);
  // 166, 0, reason 4, player 3 (0 + 8 bits), 25 (0 + 8 bits), flag 1.
  EXPECT_EQ(net.sent[0].bits, 16u + 8u + 9u + 9u + 8u);
  // After the reason the bits run 0 00000011, 0 00011001, 00000001. Cut into bytes they give
  // 00000001, 10000110, 01000000 and 01 padded with zeros, which is 0x01, 0x86, 0x40, 0x40.
  const std::vector<u8> expected = {166, 0, 4, 0x01, 0x86, 0x40, 0x40};
  EXPECT_EQ(net.sent[0].bytes, expected);
}

TEST_F(Score, ANobodyCreditIsRefusedBeforeAnythingIsCounted) {
  FakeNetworkSystem net;
  rules.gameplayType = MODE_TEAM_DEATHMATCH;
  LogLines log;
  // The two slots lie just outside the table on either side, whose last valid index is 31. Neither
  // may touch a player, a team or the network.
  rules.AddScore(-1, 40, SCORE_SHIELD);
  rules.AddScore(32, 40, SCORE_SUPPORT_SPELL);
  EXPECT_TRUE(net.sent.empty());
  for (const PlayerStats& s : rules.m_playerStats) EXPECT_EQ(s.score, 0);
  for (i32 t : rules.teamScore) EXPECT_EQ(t, 0);
  EXPECT_TRUE(log.Has("score 40 (SHIELD) for player -1 outside the table; ignored", LOG_WARNING));
}

TEST_F(Score, TheClientReadsScoresAndDropsWhatCannotBe) {
  rules.MarkClientSide();
  // The first case is the payload of the capture sent above: 50 bits less the 16 of the header
  // leave 34. The second stops after 8 of the 9 bits of the player. In the third the player's bits
  // read 0 01000000, which is slot 64.
  struct Case {
    const char* name;
    std::vector<u8> bytes;  // after group and code
    u32 bits;
    bool shown;
  } cases[] = {
      {"a capture", {4, 0x01, 0x86, 0x40, 0x40}, 34, true},
      {"cut short", {4, 0x01}, 16, false},
      {"player beyond the table", {4, 0x20, 0x06, 0x40, 0x40}, 34, false},
  };
  for (const Case& c : cases) {
    Hud().clear();
    BitStream in(c.bytes.data(), static_cast<u32>(c.bytes.size()));
    // The constructor is given whole bytes, so the exact bit count is set by hand; five bytes
    // would otherwise pass for 40 bits instead of 34.
    in.bitsUsed = c.bits;
    LogLines log;
    rules.CL_OnGameplayMessage(MSG_SCORE, in);
    EXPECT_EQ(Hud().size(), c.shown ? 1u : 0u) << c.name;
    // A dropped message must also leave a line in the log.
    if (!c.shown) {
      EXPECT_FALSE(log.lines.empty()) << c.name;
    }
  }
  EXPECT_STREQ(ScoreReasonName(9), "FINISH_PLACE");
  // Past the last named reason the result is an empty string, not null, so callers can print it
  // directly.
  EXPECT_STREQ(ScoreReasonName(10), "");
  // -1 marks a reason that has no HUD category.
  EXPECT_EQ(ScoreReasonHudCategory(SCORE_RACE_CHECKPOINT), -1);
  EXPECT_EQ(ScoreReasonHudCategory(SCORE_SUPPORT_SPELL), 7);
}
}  // namespace

namespace score_notices_test {
std::vector<u32>& Sentences() {
  static std::vector<u32> s;
  return s;
}

TEST_F(Score, NoticesReachEveryClientAndPlayTheirSentenceHere) {
  FakeNetworkSystem net;
  net.clients[5] = true;
  Sentences().clear();
  RulesExternal().playCommanderSentenceKind = [](u32 kind) { Sentences().push_back(kind); };
  // The local player (slot 3) is on team 2: only another team's last car is worth a warning.
  rules.NotifyTeamLastCar(2);
  rules.NotifyTeamLastCar(1);
  rules.BroadcastSentence(17);
  rules.NotifyBombCharged();
  // Team 2's notice is sent but silent here, as it is the local player's own team. Team 1's plays
  // 12, the broadcast plays the 17 it was given and the bomb plays 16.
  EXPECT_EQ(Sentences(), (std::vector<u32>{12, 17, 16}));
  ASSERT_EQ(net.sent.size(), 4u);
  EXPECT_EQ(net.sent[0].bytes, (std::vector<u8>{166, 9, 2}));
  EXPECT_EQ(net.sent[1].bytes, (std::vector<u8>{166, 9, 1}));
  // The sentence kind travels as four bytes, lowest first, while a team takes a single byte.
  EXPECT_EQ(net.sent[2].bytes, (std::vector<u8>{166, 15, 17, 0, 0, 0}));
  EXPECT_EQ(net.sent[3].bytes, (std::vector<u8>{166, 14}));
  for (const auto& s : net.sent) EXPECT_EQ(s.client, -1);

  // A client plays what it is told; a kind beyond the table or a cut message plays nothing.
  FakeNetworkSystem client(false);
  Sentences().clear();
  // Three of the six are played: the last car of team 1, sentence 19 and the charged bomb, which
  // needs no payload. The others are an empty last car notice, kind 23 and a kind cut to two of
  // its four bytes.
  const struct {
    std::vector<u8> bytes;  // after group and code
    u32 code;
  } received[] = {{{1}, MSG_TEAM_LAST_CAR}, {{}, MSG_TEAM_LAST_CAR}, {{19, 0, 0, 0}, MSG_SENTENCE},
                  {{23, 0, 0, 0}, MSG_SENTENCE}, {{19, 0}, MSG_SENTENCE}, {{}, MSG_BOMB_CHARGED}};
  for (const auto& r : received) {
    BitStream in(r.bytes.data(), static_cast<u32>(r.bytes.size()));
    rules.CL_OnGameplayMessage(r.code, in);
  }
  EXPECT_EQ(Sentences(), (std::vector<u32>{12, 19, 16}));
  // Playing a received notice must not send it on again.
  EXPECT_TRUE(client.sent.empty());

  // The battle became active: the scoreboard of the mode, none for a mode without one.
  static std::vector<i32> kinds;
  kinds.clear();
  RulesExternal().hudScoreboardKind = [](i32 kind) { kinds.push_back(kind); };
  for (const i32 type : {MODE_ASSAULT, MODE_TEAM_DEATHMATCH, MODE_PVE_LEVIATHAN, MODE_RACE, MODE_BOMB_PLANTING}) {
    rules.gameplayType = type;
    BitStream none;
    rules.CL_OnGameplayMessage(MSG_BATTLE_ACTIVE, none);
  }
  // Five modes give four entries, so the mode without a scoreboard makes no call at all rather
  // than passing some special kind.
  EXPECT_EQ(kinds, (std::vector<i32>{0, 1, 2, 0}));
}
}  // namespace score_notices_test
}  // namespace Game_Gameplay_Rules_Score_test
