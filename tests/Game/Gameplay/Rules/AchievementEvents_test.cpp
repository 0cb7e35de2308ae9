// Quick-message usage, the scripts' in-game events and the achievement batches of the battle's end.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Core/Types/Dict.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"

namespace Game_Gameplay_Rules_AchievementEvents_test {
namespace {
using namespace Rules;
using Events = std::vector<std::pair<i32, i32>>;

struct Batch {
  u64 uid;
  bool current;
  u32 events;
};
std::vector<Batch>& Batches() {
  static std::vector<Batch> b;
  return b;
}

class AchievementEvents : public testing::Test {
 protected:
  void SetUp() override {
    PlayerTable::Clear();
    RulesExternal() = RulesServices();
    m_hooks = Gameplay();
    Batches().clear();
    RulesExternal().sendAchievementBatch = [](u64 uid, bool current, const Dict& batch) {
      const DictArray* events = batch.FindArray("events");
      Batches().push_back({uid, current, events ? events->Count() : 0u});
    };
  }
  void TearDown() override {
    Gameplay() = m_hooks;
    RulesExternal() = RulesServices();
    PlayerTable::Clear();
  }
  GameplayHooks m_hooks;
};

// The events by layout and result: a PvP draw is a defeat, a PvE defeat gives only the kill counts,
// and without the result PvE still sends those; damage is truncated.
TEST_F(AchievementEvents, EventsByLayoutAndResult) {
  GameplayRules_Kep rules;
  PlayerStats& s = rules.m_playerStats[0];
  s.damageByType[0] = 0.9f;
  s.damageByType[3] = 12.7f;
  s.kills = 2;
  s.assists = 1;
  s.mobKills = 4;
  s.mobAssists = 1;
  s.leviathanKills = 1;
  const struct {
    i32 mode;
    i32 result;
    bool withResult;
    Events want;
  } kCases[] = {
      {MODE_ASSAULT, RESULT_DRAW, true,
       {{9, 1}, {8, 1}, {14, 0}, {16, 12}, {18, 0}, {15, 0}, {17, 0}, {19, 0}, {20, 3}, {79, 3}}},
      {MODE_CONQUER, RESULT_VICTORY, true,
       {{10, 1}, {11, 1}, {8, 1}, {14, 0}, {16, 12}, {18, 0}, {15, 0}, {17, 0}, {19, 0}, {20, 3}, {79, 3}}},
      {MODE_PVE, RESULT_DEFEAT, true, {{5, 5}, {76, 5}, {6, 1}}},
      {MODE_PVE_LEVIATHAN, RESULT_VICTORY, true, {{0, 1}, {72, 1}, {4, 1}, {77, 1}, {5, 5}, {76, 5}, {6, 1}}},
      {MODE_PVE, RESULT_VICTORY, false, {{5, 5}, {76, 5}, {6, 1}}},
  };
  for (const auto& c : kCases) {
    rules.gameplayType = c.mode;
    s.battleResult = c.result;
    Events got;
    rules.CollectAchievementEvents(c.withResult, 0, got);
    EXPECT_EQ(got, c.want) << "mode " << c.mode << " result " << c.result;
  }
}

// A dedicated server sends each present human's batch to his own objects by id; a local battle sends
// the local player's to the current user; bots send nothing.
TEST_F(AchievementEvents, BatchesReachTheirPlayers) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  for (u32 slot : {0u, 1u, 2u}) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.bot = slot == 2;
    r.uid = 100 + slot;
  }
  Gameplay().dedicatedServer = [] { return true; };
  rules.SendAllAchievementEvents();
  ASSERT_EQ(Batches().size(), 2u);
  EXPECT_EQ(Batches()[0].uid, 100u);
  EXPECT_FALSE(Batches()[0].current);
  EXPECT_EQ(Batches()[1].uid, 101u);
  EXPECT_GT(Batches()[0].events, 0u);
  Batches().clear();
  Gameplay().dedicatedServer = [] { return false; };
  Gameplay().localPlayerSlot = [] { return 0; };
  rules.SendPlayerAchievementEvents(true, 0);
  rules.SendPlayerAchievementEvents(true, 2);
  ASSERT_EQ(Batches().size(), 1u);
  EXPECT_TRUE(Batches()[0].current);
  Gameplay().localPlayerSlot = [] { return -1; };
  rules.SendPlayerAchievementEvents(true, 0);
  EXPECT_EQ(Batches().size(), 1u) << "no local player and no dedicated server: nothing";
}

// Usage only of the kinds used, the key even when none was; the events one level down, other kinds
// skipped at both levels.
TEST_F(AchievementEvents, QuickMessagesAndScriptEvents) {
  PlayerStats s;
  Dict entry;
  AddQuickMessageUsage(entry, s);
  const Dict* usage = entry.FindDict("quickMsgUsage");
  ASSERT_NE(usage, nullptr);
  EXPECT_TRUE(usage->Empty());
  s.quickMsgUse[2].hotkey = 3;
  AddQuickMessageUsage(entry, s);
  usage = entry.FindDict("quickMsgUsage");
  ASSERT_NE(usage, nullptr);
  ASSERT_EQ(usage->Count(), 1u);
  EXPECT_EQ(usage->FindDict("HUD_QUICK_MSG_THANKS")->GetInt("hotkey"), 3);

  Dict result, mission, first, second;
  first.SetInt("id", 1);
  second.SetInt("id", 2);
  mission.SetObject("a", first);
  mission.SetInt("skipped", 5);
  mission.SetObject("b", second);
  result.SetObject("MissionScript", mission);
  result.SetInt("notAnObject", 1);
  DictArray events;
  CollectIngameEvents(result, events);
  ASSERT_EQ(events.Count(), 2u);
  EXPECT_EQ(events[0].AsDict()->GetInt("id"), 1);
  EXPECT_EQ(events[1].AsDict()->GetInt("id"), 2);
}
}  // namespace
}  // namespace Game_Gameplay_Rules_AchievementEvents_test
