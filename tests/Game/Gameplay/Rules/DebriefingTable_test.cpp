// The debriefing's result table (slot rows, left players, the best players' designs) and the platform
// match's report or cancel at the end of a battle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CoreStartup.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "GameShared/ClientPlatform.h"
#include "../../GameTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_DebriefingTable_test {
namespace debriefing_table_test {
using namespace Rules;

// One list shared by the hook and the tests. The hook hands out its address, so a test may assign
// new leavers at any time before it builds the table. The static outlives each test, which is why
// SetUp empties it.
std::vector<LeftPlayerRecord>& Left() {
  static std::vector<LeftPlayerRecord> left;
  return left;
}
// What the platform hooks answer and what was asked of them. The tests set state and read the
// rest: disbands and upkeeps count calls, toLeader keeps the slots sent to, userCalls keeps the
// calls made through a user as text, and last holds the newest result from either report path.
struct PsnCalls {
  PsnMatchState state;
  bool hasMatch = true;
  u32 disbands = 0, upkeeps = 0;
  std::vector<u32> toLeader;
  std::vector<std::string> userCalls;
  PsnMatchResult last;
};
PsnCalls& Psn() {
  static PsnCalls calls;
  return calls;
}

// Fixture that puts recording hooks in place of the platform match calls, so that a test sees
// which way a report went without any platform behind it.
class DebriefingTable : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    PlayerTable::Clear();
    Left().clear();
    Psn() = PsnCalls();
    // Start from a default set of hooks and then fill in the ones these tests need, so that
    // nothing installed by an earlier test can answer here.
    RulesExternal() = RulesServices();
    // The cast gives the lambda a pointer to a const vector as its return type; without it the
    // type would be deduced as a pointer to a mutable one.
    RulesExternal().leftPlayers = [] { return static_cast<const std::vector<LeftPlayerRecord>*>(&Left()); };
    // Reads Psn() at each call, so a test can change the match state between two reports without
    // installing the hook again.
    RulesExternal().psnMatchState = [](PsnMatchState* out) {
      *out = Psn().state;
      return Psn().hasMatch;
    };
    RulesExternal().psnMatchDisband = [] { ++Psn().disbands; };
    RulesExternal().psnMatchLeaderUpkeep = [] { ++Psn().upkeeps; };
    RulesExternal().psnMatchSendToLeader = [](u32 slot, const PsnMatchResult& r) {
      Psn().toLeader.push_back(slot);
      Psn().last = r;
    };
    RulesExternal().psnReportResult = [](u64 uid, const char* id, const PsnMatchResult& r) {
      Psn().userCalls.push_back("result " + std::to_string(uid) + " " + id);
      Psn().last = r;
    };
    RulesExternal().psnReportDisband = [](u64 uid, const char* id) {
      Psn().userCalls.push_back("disband " + std::to_string(uid) + " " + id);
    };
  }
  // The hooks and the player table are global, so both are emptied again for the tests that
  // follow.
  void TearDown() override {
    RulesExternal() = RulesServices();
    PlayerTable::Clear();
  }
  // Fills one slot as an active player. Fields not named here keep what Clear() left in them, and
  // a test sets the extra ones afterwards.
  static void Enter(u32 slot, i32 team, bool bot, u64 uid) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = team;
    r.bot = bot;
    r.uid = uid;
    r.name = bot ? "bot" : "human";
  }
  // The detail fields are filled even when detail is false. The table must therefore go by
  // hasDetail and not by the values: a leaver without it shows 0 deaths although 3 is stored here.
  static LeftPlayerRecord Leaver(u64 uid, i32 team, bool detail) {
    LeftPlayerRecord l;
    l.uid = uid;
    l.team = team;
    l.name = "gone";
    l.kills = 4;  // mob kills included
    l.score = 70;
    l.hasDetail = detail;
    l.deaths = 3;
    l.finishPlace = 2;
    l.platformId = 555;
    l.design.SetString("name", "left design");
    l.look[1] = "flag";
    l.lookLevel = 2;
    l.platform = 1;
    return l;
  }
};

// Builds one table from every source at once: a human in slot 0, a bot in slot 1, a reserved slot
// 2, an empty slot 4 that still has a name, and two leavers of whom only the first has details.
TEST_F(DebriefingTable, RowsOfSlotsAndOfLeftPlayers) {
  Enter(0, 1, false, 10);
  Enter(1, 2, true, 0);
  PlayerTable::At(2).state = PlayerTable::PLAYER_RESERVED;
  PlayerTable::At(4).name = "empty";  // an empty slot still copies what it holds
  PlayerTable::At(0).appearance.avatar = SharedString("fox");
  PlayerTable::At(0).appearance.stamp = SharedString("skull");
  PlayerTable::At(0).appearance.stampLevel = 3;
  PlayerTable::At(0).platform = 4;  // a PS4
  Left() = {Leaver(20, 1, true), Leaver(21, 2, false)};
  GameplayRules_Kep rules;
  rules.m_playerStats[0].kills = 2;
  rules.m_playerStats[0].mobKills = 5;  // not in a present player's kills
  rules.m_playerStats[0].capturesCompleted = 3;
  rules.m_playerStats[0].hasExpBonus = true;
  rules.m_playerStats[0].expBonusFaction = 4;
  BattleStatisticsBlock block;
  rules.BuildDebriefingTable(block);
  EXPECT_TRUE(block.rows[0].present);
  EXPECT_EQ(block.rows[0].kills, 2u);
  EXPECT_EQ(block.rows[0].captures, 3u);
  EXPECT_EQ(block.rows[0].uid, 10u);
  EXPECT_TRUE(block.rows[0].hasExpBonus);
  EXPECT_EQ(block.rows[0].expBonusFaction, 4u);
  // The look goes to fixed places in profileNames: the avatar at 0, the banner at 1 (seen on the
  // left row below) and the stamp at 3. The stamp's level goes to profileValue.
  EXPECT_EQ(block.rows[0].profileNames[0].c_str(), std::string("fox"));
  EXPECT_EQ(block.rows[0].profileNames[3].c_str(), std::string("skull"));
  EXPECT_EQ(block.rows[0].profileValue, 3u);
  EXPECT_EQ(block.rows[0].slotValue2.c_str(), std::string(GetClientPlatformName(4)));
  EXPECT_FALSE(block.rows[0].slotValue2.Empty());
  EXPECT_TRUE(block.rows[1].isBot);
  EXPECT_TRUE(block.rows[2].present);  // reserved is not empty
  EXPECT_FALSE(block.rows[4].present);
  EXPECT_EQ(block.rows[4].name.c_str(), std::string("empty"));
  // A slot whose stamp level was not set shows all bits set, not 0.
  EXPECT_EQ(block.rows[4].profileValue, 0xFFFFFFFFu);
  ASSERT_EQ(block.leftRows.size(), 2u);
  EXPECT_EQ(block.leftRows[0].kills, 4u);
  EXPECT_EQ(block.leftRows[0].deaths, 3u);
  EXPECT_EQ(block.leftRows[0].finishPlace, 2u);
  // Leaver() sets no bonus faction, so 7 is the value a left row carries when there is none to
  // copy.
  EXPECT_EQ(block.leftRows[0].expBonusFaction, 7u);
  EXPECT_EQ(block.leftRows[0].profileNames[1].c_str(), std::string("flag"));
  EXPECT_EQ(block.leftRows[0].profileValue, 2u);
  EXPECT_EQ(block.leftRows[0].slotValue2.c_str(), std::string(GetClientPlatformName(1)));
  // Without a detail record: the defaults.
  EXPECT_EQ(block.leftRows[1].deaths, 0u);
  EXPECT_EQ(block.leftRows[1].finishPlace, 0u);
  // The defaults differ by field: deaths and place fall back to 0, slotValues to all bits set.
  EXPECT_EQ(block.leftRows[1].slotValues[0], 0xFFFFFFFFu);
  EXPECT_TRUE(block.mvpDesigns.empty());  // "mvp_players_num" 0
}

// The best players are ordered by rating change, highest first, and the list ends at the smaller
// of mvpPlayersNum and the number of candidates.
TEST_F(DebriefingTable, BestPlayersByRatingChangeAtMostOnePerCandidate) {
  Enter(0, 1, false, 10);
  Enter(1, 2, false, 11);
  Left() = {Leaver(20, 1, true), Leaver(21, 0, true)};  // a leaver without a team is no candidate
  GameplayRules_Kep rules;
  // More than there are candidates, so the length of 3 below comes from the candidates and not
  // from this limit.
  rules.mvpPlayersNum = 10;
  rules.m_playerStats[0].ratingDelta = 1.0f;
  rules.m_playerStats[1].ratingDelta = 5.0f;
  rules.playerCarDesign[1].SetString("name", "best");
  BattleStatisticsBlock block;
  rules.BuildDebriefingTable(block);
  // Present slots 0, 1 and the team-1 leaver; rows 2..31 are empty and not present.
  ASSERT_EQ(block.mvpDesigns.size(), 3u);
  // An entry tells where its player came from: isLeft chooses between the slots and the left
  // players, and for a present player index is the slot.
  EXPECT_FALSE(block.mvpDesigns[0].isLeft);
  EXPECT_EQ(block.mvpDesigns[0].index, 1u);
  EXPECT_STREQ(block.mvpDesigns[0].design.GetString("name", ""), "best");
  // The design's "name" is also copied to the player's own row.
  EXPECT_EQ(block.rows[1].designName.c_str(), std::string("best"));
  // A left row has no rating change (0): after slot 0's 1.0, before nothing.
  EXPECT_EQ(block.mvpDesigns[1].index, 0u);
  // The full order is slot 1 with 5.0, slot 0 with 1.0, then the leaver with 0.
  EXPECT_TRUE(block.mvpDesigns[2].isLeft);
  EXPECT_STREQ(block.mvpDesigns[2].design.GetString("name", ""), "left design");
  // Built again into the same block: the size is 1 and not 3 + 1, so each build replaces the
  // earlier list.
  rules.mvpPlayersNum = 1;
  rules.BuildDebriefingTable(block);
  EXPECT_EQ(block.mvpDesigns.size(), 1u);
}

// Goes through the ways a match can end in one run: result to the leader, result or cancel through
// the delayed user, nothing at all, and a plain cancel. The state carries over from step to step,
// so the order of the steps matters.
TEST_F(DebriefingTable, APlatformMatchIsReportedToItsLeaderOrThroughTheDelayedUser) {
  FakeNetworkSystem net;
  Enter(0, 1, false, 10);
  Enter(1, 2, true, 0);   // a bot is listed without a user id
  Enter(2, 2, false, 0);  // a human without one is not
  Left() = {Leaver(20, 1, true)};
  PlayerTable::At(0).sceId = 4242;
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  rules.winnerTeam = 1;
  rules.m_playerStats[0].score = 50;
  rules.m_playerStats[0].finishPlace = 1;

  // A connected leader gets the result.
  Psn().state.leaderUid = 10;
  // The leader's uid 10 is found in slot 0, so the result goes to that slot.
  rules.ReportPsnMatch();
  ASSERT_EQ(Psn().toLeader, std::vector<u32>{0});
  EXPECT_EQ(Psn().upkeeps, 1u);
  // A reference to the newest result, not a copy. The reports further down overwrite it, so its
  // checks have to come before them.
  const PsnMatchResult& r = Psn().last;
  EXPECT_EQ(r.layout, 0);
  EXPECT_EQ(r.winnerTeam, 1);
  ASSERT_EQ(r.playerCount, 3u);
  EXPECT_EQ(r.players[0].score, 50);
  EXPECT_EQ(r.players[0].platformId, 4242u);  // the slot's own account id
  EXPECT_EQ(r.players[1].playerIndex, 1);
  EXPECT_TRUE(r.players[1].isBot);
  // A leaver has no slot any more and is listed after the present players with index -1; the uid
  // is what identifies him.
  EXPECT_EQ(r.players[2].playerIndex, -1);
  EXPECT_EQ(r.players[2].uid, 20u);
  EXPECT_EQ(r.players[2].platformId, 555u);
  EXPECT_EQ(r.players[2].finishPlace, 2);

  // No leader: the delayed user reports in states 2 and 4 and cancels otherwise.
  const struct {
    i32 state;
    const char* call;
  } cases[] = {{2, "result 77 M1"}, {4, "result 77 M1"}, {3, "disband 77 M1"}};
  // User 77 and match M1 stay the same in each case, so the state alone decides between a result
  // and a cancel.
  for (const auto& c : cases) {
    Psn().userCalls.clear();
    // A leader uid of 0 means that there is no leader, which sends the report down the delayed
    // user's path.
    Psn().state = PsnMatchState{0, 77, "M1", c.state};
    LogLines log;
    rules.ReportPsnMatch();
    EXPECT_EQ(Psn().userCalls, std::vector<std::string>{c.call}) << c.state;
    EXPECT_TRUE(log.Has(c.state == 3
                            ? "PsnMatch: Cancel match. matchId 'M1'. Delayed notification through user 77"
                            : "PsnMatch: Report match result. matchId 'M1'. Delayed notification through user 77",
                        LOG_INFO));
  }
  // Without a match id nothing is sent.
  Psn().userCalls.clear();
  // The user and the state are still those of the last case, {0, 77, state 3}, which has just sent
  // a cancel. Only the id is gone, so its absence alone stops the call.
  Psn().state.matchId = "";
  rules.ReportPsnMatch();
  EXPECT_TRUE(Psn().userCalls.empty());

  // A battle that lost its clients cancels the match and reports nothing.
  Psn().state = PsnMatchState{10, 77, "M1", 2};
  Psn().toLeader.clear();
  // The state set above has a connected leader and would give a result, as in the first step. The
  // finish reason has to be looked at before the leader is.
  for (i32 reason : {FINISH_NO_CLIENTS, FINISH_DSFARM_DISCONNECT}) {
    rules.finishReason = reason;
    rules.ReportPsnMatch();
  }
  // One for each reason. The count runs from the start of the test, so it also shows that none of
  // the earlier reports used this hook.
  EXPECT_EQ(Psn().disbands, 2u);
  EXPECT_TRUE(Psn().toLeader.empty());
}
}  // namespace debriefing_table_test
}  // namespace Game_Gameplay_Rules_DebriefingTable_test
