// Complaints about players (message 187): the sender's check, the reported player's statistics once
// his result is final, one waiting complaint a reporter, sent when the result becomes final.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/RulesMessages.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/DSServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Network/GameMessages.h"

namespace Game_Gameplay_Rules_PlayerComplaints_test {
namespace {
using namespace Rules;

struct Passed {
  u64 reporter, reported;
  i32 reason;
  bool hasStats;
  bool hasClan;
};
std::vector<Passed>& PassedOn() {
  static std::vector<Passed> p;
  return p;
}

class PlayerComplaints : public testing::Test {
 protected:
  void SetUp() override {
    PlayerTable::Clear();
    RulesExternal() = RulesServices();
    PassedOn().clear();
    RulesExternal().reportPlayer = [](u64 reporter, u64 reported, i32 reason, const Dict& data) {
      PassedOn().push_back({reporter, reported, reason, data.Contains("stats"), data.Contains("clanId")});
    };
    for (u32 slot : {0u, 1u}) {
      PlayerTable::Record& r = PlayerTable::At(slot);
      r.state = PlayerTable::PLAYER_ACTIVE;
      r.uid = 10 + slot;
    }
    PlayerTable::At(1).clanId = 99;
  }
  void TearDown() override {
    RulesExternal() = RulesServices();
    PlayerTable::Clear();
  }
  static void Message(BitStream& out, u64 reported, u64 reporter, u32 reason) {
    Dict details;
    details.SetString("text", "rude");
    WritePlayerComplaint(out, PlayerComplaint{reported, reporter, reason}, details);
  }
};

// Without a game session nothing reaches the back end; with one, a complaint about a player whose
// result is not final waits (one per reporter) and goes with his statistics once it is.
TEST_F(PlayerComplaints, ComplaintsWaitForTheResult) {
  GameplayRules_Kep rules;
  Dict details;
  rules.OnPlayerReported(11, 10, 3, details);
  Dict again;
  rules.OnPlayerReported(11, 10, 4, again);
  EXPECT_EQ(rules.pendingReports[1].size(), 1u) << "the second complaint of a reporter is dropped";
  EXPECT_TRUE(PassedOn().empty());
  DSServices services;
  DSServices* before = DSServices::Get();
  DSServices::Set(&services);
  services.SetGameServerId(77);
  rules.SendPendingPlayerReports(1);
  ASSERT_EQ(PassedOn().size(), 1u) << "the waiting complaint goes once the result is final";
  EXPECT_EQ(PassedOn()[0].reported, 11u);
  EXPECT_EQ(PassedOn()[0].reason, 3);
  EXPECT_TRUE(PassedOn()[0].hasStats);
  EXPECT_TRUE(PassedOn()[0].hasClan);
  EXPECT_TRUE(rules.pendingReports[1].empty());
  rules.m_playerStats[0].resultFinalised = true;
  Dict direct;
  rules.OnPlayerReported(10, 11, 2, direct);
  ASSERT_EQ(PassedOn().size(), 2u);
  EXPECT_TRUE(PassedOn()[1].hasStats);
  Dict unknown;
  rules.OnPlayerReported(555, 10, 1, unknown);  // not in the battle: passed on as it is
  ASSERT_EQ(PassedOn().size(), 3u);
  EXPECT_FALSE(PassedOn()[2].hasStats);
  DSServices::Set(before);
}

// The reported player's "place" is his finish place, or while he has none his running race place;
// neither known: no key.
TEST_F(PlayerComplaints, TheStatisticsPlaceFallsBackToTheRunningRacePlace) {
  const struct {
    i32 finishPlace, currentPlace, expected;  // expected 0: no key
  } cases[] = {{2, 5, 2}, {0, 3, 3}, {0, 0, 0}, {-1, 4, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.finishPlace * 10 + c.currentPlace);
    GameplayRules_Kep rules;
    rules.gameplayType = MODE_RACE;
    rules.m_playerStats[1].finishPlace = c.finishPlace;
    rules.currentPlace[1] = c.currentPlace;
    Dict details;
    rules.FillReportedPlayerStats(1, details, 3);
    const Dict* stats = details.FindDict("stats");
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->GetInt("place", 0), c.expected);
    EXPECT_EQ(stats->Contains("place"), c.expected != 0);
  }
}

// Message 187 is taken only from the reporter's own client, about someone, for a reason up to 14; a
// message that does not read is dropped.
TEST_F(PlayerComplaints, TheServerChecksTheSender) {
  GameplayRules_Kep rules;
  InstallBattleRulesHooks();
  const struct {
    u32 client;
    u64 reported, reporter;
    u32 reason;
    bool taken;
  } kCases[] = {
      {0, 11, 10, 3, true}, {1, 11, 10, 3, false}, {0, 0, 10, 3, false}, {0, 11, 10, 15, false}, {0, 12, 10, 14, true},
  };
  for (const auto& c : kCases) {
    for (auto& p : rules.pendingReports) p.clear();
    BitStream m;
    Message(m, c.reported, c.reporter, c.reason);
    BitStream in(m.data, m.BytesUsed());
    in.bitsUsed = m.bitsUsed;
    EXPECT_TRUE(GameMessages::SV_OnMsg(c.client, in));
    u32 pending = 0;
    for (auto& p : rules.pendingReports) pending += static_cast<u32>(p.size());
    EXPECT_EQ(pending, c.taken && c.reported == 11 ? 1u : 0u) << c.client << " " << c.reported << " " << c.reason;
  }
  BitStream cut;
  cut.WriteU8(187);
  cut.Write64(11);
  BitStream in(cut.data, cut.BytesUsed());
  in.bitsUsed = cut.bitsUsed;
  GameMessages::SV_OnMsg(0, in);
  for (auto& p : rules.pendingReports) EXPECT_TRUE(p.empty());
  RemoveBattleRulesHooks();
}
}  // namespace
}  // namespace Game_Gameplay_Rules_PlayerComplaints_test
