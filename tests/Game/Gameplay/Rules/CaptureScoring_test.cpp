// Captures credit their capturers by mode; a mob's and a boss's reward is shared by damage.
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"

#include <gtest/gtest.h>

#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "Game/Gameplay/Rules/RulesMessages.h"
#include "../../Entity/DamageFixture.h"

namespace Game_Gameplay_Rules_CaptureScoring_test {
using namespace Rules;

class CaptureScoring : public DamageFixture {
 protected:
  void SetUp() override {
    CoreStartup();
    DamageFixture::SetUp();
    PlayerTable::Clear();
    RulesExternal() = RulesServices{};
    relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    relations.SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
    relations.SetRelationship(2, 2, static_cast<u8>(Game::ERelationshipKind::Friend));
    for (u32 slot = 0; slot < 4; ++slot) {
      PlayerTable::At(slot).state = PlayerTable::PLAYER_ACTIVE;
      PlayerTable::At(slot).relationshipGroup = 1;
    }
    rules = new GameplayRules_Kep();
    rules->scoreRewardCapture = 30;
    rules->scoreRewardRecapture = 10;
  }
  void TearDown() override {
    delete rules;
    rewardTable = ScriptTable();
    if (ScriptSystem::Get()) ScriptSystem::Shutdown();
    RulesExternal() = RulesServices{};
    PlayerTable::Clear();
    DamageFixture::TearDown();
  }
  // The mob definition's table with its kill reward.
  void RewardOnDefinition(const char* lua) {
    ASSERT_TRUE(ScriptSystem::Create());
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk((std::string("__mob = ") + lua).c_str(), StringView("=mob"), true));
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "__mob");
    rewardTable = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    baseDef.scriptTable = &rewardTable;
  }
  ScriptTable rewardTable;
  i32 Score(u32 slot) const { return rules->m_playerStats[slot].scoreByReason[SCORE_POINT_CAPTURE]; }
  GameplayRules_Kep* rules = nullptr;
};

TEST_F(CaptureScoring, ControlAndConquerPointsScoreByMode) {
  const i32 two[] = {0, 1};
  rules->gameplayType = MODE_ASSAULT;
  rules->tiebreakerRunning = true;
  rules->OnControlPointCaptured(CapturedPoint{1, "base", true}, two, 2);
  EXPECT_EQ(Score(0), 0);
  EXPECT_FLOAT_EQ(rules->m_playerStats[0].capture, 0.0f);
  rules->tiebreakerRunning = false;
  rules->OnControlPointCaptured(CapturedPoint{1, "base", true}, two, 2);
  EXPECT_EQ(Score(1), 30);
  EXPECT_EQ(rules->m_playerStats[1].capturesCompleted, 1);

  const CaptureShare halves[] = {{2, 0.5f}, {3, 0.5f}};
  rules->OnConquerPointCaptured(CapturedPoint{2, "mill"}, halves, 2);  // Assault: no score
  EXPECT_EQ(Score(2), 0);
  rules->gameplayType = MODE_CONQUER;
  rules->OnConquerPointCaptured(CapturedPoint{2, "mill"}, halves, 2);
  EXPECT_EQ(Score(2), 15);
  EXPECT_EQ(Score(3), 15);
  EXPECT_FLOAT_EQ(rules->m_playerStats[3].capture, 0.5f);
}

TEST_F(CaptureScoring, DominationRecapturesAndHeldPoints) {
  const i32 first[] = {0, 1};
  const i32 second[] = {0};
  rules->OnDominationPointCaptured(CapturedPoint{7}, first, 2);
  rules->OnDominationPointCaptured(CapturedPoint{7}, second, 1);
  EXPECT_EQ(Score(0), 40);  // the capture, then the recapture
  EXPECT_EQ(Score(1), 30);
  EXPECT_EQ(rules->heldPoints[0], std::vector<u32>{7});
  EXPECT_TRUE(rules->heldPoints[1].empty());  // not among the last capturers
  EXPECT_TRUE(rules->blueprintStats.empty()) << "no team designs: no design statistics";

  // A battle of its own team designs counts each capture for the capturer's picked design.
  TeamDesign design;
  design.file = "designs/a";
  rules->team1Designs = {design};
  rules->pickedDesignIndex[0] = 0;
  rules->pickedDesignIndex[1] = 5;  // beyond the list: nothing counted
  rules->OnDominationPointCaptured(CapturedPoint{8}, first, 2);
  rules->OnDominationPointCaptured(CapturedPoint{9}, second, 1);
  ASSERT_EQ(rules->blueprintStats.size(), 1u);
  EXPECT_EQ(rules->blueprintStats[0].team, 1);
  EXPECT_EQ(rules->blueprintStats[0].captures, 2);
}

// The mode's setup makes room for every player to capture and hold all of the level's domination
// points: the captures that follow keep the lists where they are, and score and record as before.
TEST_F(CaptureScoring, CapturesAfterTheSetupKeepTheirListsInTheRoomItMade) {
  static ObjectivePointLists level;
  level.dominationPoints.resize(3);
  RulesExternal().objectivePoints = [] { return static_cast<const ObjectivePointLists*>(&level); };
  rules->gameplayType = MODE_DOMINATION;
  rules->SetupMode();
  const u32* captured[4];
  const u32* held[4];
  for (u32 p = 0; p < 4; ++p) {
    ASSERT_GE(rules->capturedPoints[p].capacity(), 3u);
    ASSERT_GE(rules->heldPoints[p].capacity(), 3u);
    captured[p] = rules->capturedPoints[p].data();
    held[p] = rules->heldPoints[p].data();
  }
  const i32 all[] = {0, 1, 2, 3};
  for (u32 point : {7u, 8u, 9u}) rules->OnDominationPointCaptured(CapturedPoint{point}, all, 4);
  for (u32 p = 0; p < 4; ++p) {
    EXPECT_EQ(rules->capturedPoints[p], (std::vector<u32>{7, 8, 9})) << p;
    EXPECT_EQ(rules->heldPoints[p], (std::vector<u32>{7, 8, 9})) << p;
    EXPECT_EQ(rules->capturedPoints[p].data(), captured[p]) << p;
    EXPECT_EQ(rules->heldPoints[p].data(), held[p]) << p;
    EXPECT_EQ(Score(p), 90) << p;
  }
}

TEST_F(CaptureScoring, RivalrySectorsScoreEachAndCompleteOnce) {
  const i32 one[] = {2};
  for (bool completed : {false, false, true}) rules->OnRivalryPointCaptured(CapturedPoint{3, "", completed}, one, 1);
  EXPECT_EQ(Score(2), 90);
  EXPECT_EQ(rules->m_playerStats[2].capturesCompleted, 1);
}

// The quests count finished captures only: a control point or a rivalry sector taken part way is not one.
u32 s_questCaptures[4];
TEST_F(CaptureScoring, QuestsHearOnlyOfFinishedCaptures) {
  for (u32& n : s_questCaptures) n = 0;
  RulesExternal().questPointCapture = [](u32 slot) { ++s_questCaptures[slot]; };
  const i32 zero[] = {0};
  const i32 one[] = {1};
  rules->gameplayType = MODE_ASSAULT;
  rules->OnControlPointCaptured(CapturedPoint{1, "base", false}, zero, 1);
  EXPECT_EQ(s_questCaptures[0], 0u);
  EXPECT_EQ(Score(0), 30);
  rules->OnControlPointCaptured(CapturedPoint{1, "base", true}, zero, 1);
  EXPECT_EQ(s_questCaptures[0], 1u);
  rules->gameplayType = MODE_CONQUER;
  for (bool completed : {false, false}) rules->OnRivalryPointCaptured(CapturedPoint{3, "", completed}, one, 1);
  EXPECT_EQ(s_questCaptures[1], 0u);
  rules->OnRivalryPointCaptured(CapturedPoint{3, "", true}, one, 1);
  EXPECT_EQ(s_questCaptures[1], 1u);
  const CaptureShare shares[] = {{2, 0.5f}};
  rules->OnConquerPointCaptured(CapturedPoint{2, "mill"}, shares, 1);
  EXPECT_EQ(s_questCaptures[2], 1u);
  const i32 three[] = {3};
  rules->OnDominationPointCaptured(CapturedPoint{4, "dom"}, three, 1);
  EXPECT_EQ(s_questCaptures[3], 1u);
}

TEST_F(CaptureScoring, MobRewardIsSharedByDamage) {
  BaseEntity* mob = Fighter("mob", 2);
  BaseEntity* a = Fighter("a", 1);
  BaseEntity* b = Fighter("b", 1);
  baseDef.scriptTable = nullptr;
  AssistTrackingComponent* t = AssistTrackingComponentType::GetOrAdd(mob);
  t->attackers[static_cast<u32>(t->FindOrAddAttacker(a->Handle(), -1, 1, 0, 0))].AddHit({}, 300.0f, 1, 0, 100.0);
  t->attackers[static_cast<u32>(t->FindOrAddAttacker(b->Handle(), -1, 1, 1, 0))].AddHit({}, 100.0f, 1, 0, 100.0);
  rules->assistNoTimeLimit = true;
  // Without "score_reward_kill" on the definition there is nothing to share, but the kill counts.
  DamageInfo hit(a, a, 10.0f, DMG_DIRECT);
  rules->AddMobKillReward(mob, &hit, false, 1);
  EXPECT_EQ(rules->m_playerStats[0].score, 0);
  EXPECT_EQ(rules->m_playerStats[0].mobKills, 1);
  EXPECT_EQ(rules->m_playerStats[1].mobAssists, 1);

  // With a reward of 100: 75 and 25; clearing makes the tracker forget.
  RewardOnDefinition("{ score_reward_kill = 100 }");
  rules->AddMobKillReward(mob, nullptr, true, 1);
  EXPECT_EQ(rules->m_playerStats[0].scoreByReason[SCORE_KILL], 75);
  EXPECT_EQ(rules->m_playerStats[1].scoreByReason[SCORE_KILL], 25);
  EXPECT_EQ(t->attackers.Size(), 0u);
}

TEST_F(CaptureScoring, ABossPaysTheHealthMarksItPassed) {
  RewardOnDefinition("{ score_reward_kill = 10 }");
  BaseEntity* boss = Fighter("boss", 2, 100.0f);
  BaseEntity* a = Fighter("a", 1);
  rules->assistNoTimeLimit = true;
  GameplayRules_Kep::TeamObjective objective;
  objective.entity = Game::MakeEntityReference(boss);
  objective.fractionA = objective.fractionB = 0.8f;
  const auto hurtTo = [&](f32 health) {
    AssistTrackingComponent* t = AssistTrackingComponentType::GetOrAdd(boss);
    t->attackers[static_cast<u32>(t->FindOrAddAttacker(a->Handle(), -1, 1, 0, 0))].AddHit({}, 5.0f, 1, 0, 100.0);
    Health(boss)->resists.health = health;
    rules->CheckObjectiveDamageReward(objective, nullptr);
    const f32 f = health / 100.0f;
    objective.fractionA = f;
    objective.fractionB = std::min(objective.fractionB, f);
  };
  hurtTo(45.0f);  // 0.75 and 0.50 passed: two marks
  EXPECT_EQ(rules->m_playerStats[0].scoreByReason[SCORE_KILL], 20);
  hurtTo(70.0f);  // regenerated: nothing
  hurtTo(60.0f);  // above the lowest seen: nothing
  EXPECT_EQ(rules->m_playerStats[0].scoreByReason[SCORE_KILL], 20);
}

namespace capturescoring_activation_test {
TEST_F(CaptureScoring, ARoundsStartTakesTheBossesHealthAsTheirMarks) {
  rules->gameplayType = MODE_DRONEPOCALYPSE;
  BaseEntity* boss = Fighter("boss", 2, 100.0f);
  Health(boss)->resists.health = 40.0f;
  rules->teamObjectives[2].entity = Game::MakeEntityReference(boss);
  rules->teamObjectives[1].fractionA = 0.7f;  // a team without a boss keeps its values
  rules->SV_OnGameEntitiesActivated();
  EXPECT_FLOAT_EQ(rules->teamObjectives[2].fractionA, 0.4f);
  EXPECT_FLOAT_EQ(rules->teamObjectives[2].fractionB, 0.4f);
  EXPECT_FLOAT_EQ(rules->teamObjectives[1].fractionA, 0.7f);
}
}  // namespace capturescoring_activation_test

namespace capturescoring_finish_test {
// The battle's end pays a standing boss's marks not yet passed, as its kill would; a killed boss and
// the other modes pay nothing there.
TEST_F(CaptureScoring, ABossStandingAtTheEndPaysItsRemainingMarks) {
  RewardOnDefinition("{ score_reward_kill = 10 }");
  BaseEntity* boss = Fighter("boss", 2, 100.0f);
  BaseEntity* a = Fighter("a", 1);
  rules->assistNoTimeLimit = true;
  rules->teamObjectives[2].entity = Game::MakeEntityReference(boss);
  const struct {
    i32 mode;
    f32 health;
    i32 paid;
  } cases[] = {
      {MODE_DRONEPOCALYPSE, 60.0f, 30},  // 50, 25 and 0 % still ahead
      {MODE_DRONEPOCALYPSE, 20.0f, 10},  // only 0 %
      {MODE_DRONEPOCALYPSE, 0.0f, 0},
      {MODE_ASSAULT, 60.0f, 0},
  };
  for (const auto& c : cases) {
    rules->gameplayType = c.mode;
    Health(boss)->resists.health = c.health;
    rules->teamObjectives[2].fractionA = rules->teamObjectives[2].fractionB = c.health / 100.0f;
    AssistTrackingComponent* t = AssistTrackingComponentType::GetOrAdd(boss);
    t->attackers.Clear();
    t->attackers[static_cast<u32>(t->FindOrAddAttacker(a->Handle(), -1, 1, 0, 0))].AddHit({}, 5.0f, 1, 0, 100.0);
    const i32 before = rules->m_playerStats[0].scoreByReason[SCORE_KILL];
    ASSERT_EQ(rules->SetState(BATTLE_FINISH, FINISH_TIMER), STATE_AGAIN);
    u32 sub = 0;
    rules->StateFinish(sub);
    EXPECT_EQ(rules->m_playerStats[0].scoreByReason[SCORE_KILL] - before, c.paid) << c.mode << " " << c.health;
  }
}
}  // namespace capturescoring_finish_test

namespace capturescoring_boss_event_test {
// A boss passing a health mark tells the players its group is an enemy of: a neutral team and a team
// friendly to the boss hear nothing, though their team numbers are not the boss's.
TEST_F(CaptureScoring, ABossMarkIsToldToItsGroupsEnemiesOnly) {
  FakeNetworkSystem net;
  relations.SetRelationship(2, 3, static_cast<u8>(Game::ERelationshipKind::Neutral));
  relations.SetRelationship(2, 4, static_cast<u8>(Game::ERelationshipKind::Friend));
  const i32 teams[4] = {1, 3, 4, 1};
  for (u32 slot = 0; slot < 4; ++slot) {
    PlayerTable::At(slot).relationshipGroup = teams[slot];
    net.clients[slot] = true;
  }
  rules->gameplayType = MODE_DRONEPOCALYPSE;
  BaseEntity* boss = Fighter("boss", 2, 100.0f);
  Health(boss)->resists.health = 40.0f;
  BaseEntity* other = Fighter("other boss", 1, 100.0f);  // unhurt: no mark, and the battle goes on
  rules->teamObjectives[1].entity = Game::MakeEntityReference(other);
  rules->teamObjectives[2].entity = Game::MakeEntityReference(boss);
  for (u32 team : {1u, 2u}) rules->teamObjectives[team].fractionA = rules->teamObjectives[team].fractionB = 1.0f;
  ASSERT_EQ(rules->SV_UpdateActive(), STATE_STAY);
  BitStream expected;
  WriteGameplayEvent(expected, "EnemyBossDamage", 50, 0);
  std::vector<i32> told;
  for (const FakeNetworkSystem::Sent& sent : net.sent)
    if (sent.bits == expected.bitsUsed && std::equal(sent.bytes.begin(), sent.bytes.end(), expected.data))
      told.push_back(sent.client);
  EXPECT_EQ(told, (std::vector<i32>{0, 3}));
  EXPECT_FLOAT_EQ(rules->teamObjectives[2].fractionA, 0.4f);
}
}  // namespace capturescoring_boss_event_test
}  // namespace Game_Gameplay_Rules_CaptureScoring_test
