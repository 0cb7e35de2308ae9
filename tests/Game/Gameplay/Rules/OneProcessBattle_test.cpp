// One Assault in one process, from the ready check to FINALIZED: a dedicated server with two human
// clients and six bots, scripted score gains and a captured base. What the server sent to the client of
// slot 1 (a rules record every frame, each against the one before, and its rules messages) is then fed
// to that client's own rules object, which must end with the server's replicated state and debriefing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/CoreStartup.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Gameplay/Rules/BattleRecords.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/RulesMessages.h"
#include "Game/Gameplay/Rules/RulesNetState.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "../../GameTestSupport.h"
#include "../../App/LevelTestSupport.h"
#include "../../Entity/DamageFixture.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/AssistTracking.h"

namespace Game_Gameplay_Rules_OneProcessBattle_test {
namespace onebattle_test {
using namespace Rules;

constexpr u32 kClient = 1;  // the client whose view is rebuilt
constexpr f64 kStart = 2000.0;
constexpr f64 kDt = 0.01;
constexpr u32 kFramesPerSnapshot = 5;

struct Record {
  std::vector<u8> bytes, copy;
  f64 serverTime = 0.0;
};

std::vector<std::pair<i32, f64>>& States() {
  static std::vector<std::pair<i32, f64>> states;
  return states;
}
std::vector<std::pair<i32, i32>>& ClientHud() {
  static std::vector<std::pair<i32, i32>> hud;
  return hud;
}
// Every player's mission: 100 scrap for a full share, a gasoline for every 25 points.
const Dict& Mission() {
  static Dict mission;
  if (mission.Empty()) {
    mission.SetInt("Scrap_Common", 100);
    mission.SetInt("score_to_Gasoline", 25);
  }
  return mission;
}
ObjectivePointLists& Points() {
  static ObjectivePointLists points;
  return points;
}

class OneProcessBattle : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    EnsureGameConsole();
    PlayerTable::Clear();
    States().clear();
    ClientHud().clear();
    Points() = ObjectivePointLists();
    Points().controlPoints = {ObjectivePoint{1}, ObjectivePoint{2}};
    RulesHooks() = GameplayRulesHooks();
    RulesHooks().stateChanged = [](u32 s) { States().emplace_back(static_cast<i32>(s), g_FrameTimer.realTime - kStart); };
    RulesExternal() = RulesServices();
    RulesExternal().objectivePoints = [] { return static_cast<const ObjectivePointLists*>(&Points()); };
    RulesExternal().hudScore = [](i32 category, i32 amount, bool) { ClientHud().emplace_back(category, amount); };
    m_saved = g_FrameTimer;
    m_dedicated = Gameplay().dedicatedServer;
    m_local = Gameplay().localPlayerSlot;
    g_FrameTimer.realTime = kStart;
    g_FrameTimer.gameTime = 10.0;
    CVar::Find("sv_accurateCountdown")->SetString("0");
  }
  void TearDown() override {
    Gameplay().dedicatedServer = m_dedicated;
    Gameplay().localPlayerSlot = m_local;
    RulesExternal() = RulesServices();
    RulesHooks() = GameplayRulesHooks();
    PlayerTable::Clear();
    g_FrameTimer = m_saved;
    CVar::Find("sv_accurateCountdown")->SetString("1");
  }
  FrameTimer m_saved;
  bool (*m_dedicated)() = nullptr;
  i32 (*m_local)() = nullptr;
};

Record WriteRecord(GameplayRules_Kep& rules, const Record* last) {
  BitStream out, copy;
  std::unique_ptr<BitStream> base;
  if (last) base = std::make_unique<BitStream>(last->copy.data(), static_cast<u32>(last->copy.size()));
  BitStreamDelta delta(base.get(), &copy, &out, nullptr);
  rules.WriteNetState(kClient, delta);
  EXPECT_FALSE(delta.failed);
  return Record{std::vector<u8>(out.data, out.data + out.BytesUsed()),
                std::vector<u8>(copy.data, copy.data + copy.BytesUsed()), g_FrameTimer.realTime};
}

TEST_F(OneProcessBattle, AnAssaultRunsToTheEndAndTheClientEndsWithTheServersState) {
  Gameplay().dedicatedServer = +[] { return true; };
  Gameplay().localPlayerSlot = +[] { return -1; };
  for (u32 slot = 0; slot < 8; ++slot) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = static_cast<i32>(slot % 2 + 1);
    r.bot = slot >= 2;
    r.name = slot < 2 ? "human" : "bot";
  }
  RulesExternal().missionDef = [](const char* name) { return std::string(name) == "m1" ? &Mission() : nullptr; };
  RulesExternal().playerRewardInfo = [](u32, PlayerRewardInfo* out) {
    out->mission = "m1";
    return true;
  };
  std::vector<FakeNetworkSystem::Sent> toClient;
  std::vector<Record> records;
  RulesNetRecord serverFinal;
  Debriefing serverDebriefing;
  {
    FakeNetworkSystem net;
    net.clients[0] = net.clients[1] = true;
    net.loaded[0] = net.loaded[1] = true;
    GameplayRules_Kep server;
    server.gameplayType = MODE_ASSAULT;
    server.OnServerBattleStart();
    // The scripted battle: frame by frame, with score gains at set times and team 2's base taken at 60 s.
    const struct {
      f64 at;
      u32 slot;
      i32 amount, reason;
    } gains[] = {{40.0, 1, 25, SCORE_KILL}, {45.0, 0, 10, SCORE_PART_DETACH}, {50.0, 4, 40, SCORE_POINT_CAPTURE},
                 {55.0, 1, 300, SCORE_OBJECTIVE}};
    size_t next = 0;
    u32 frame = 0;
    while (server.BattleStateId() != BATTLE_FINALIZED && g_FrameTimer.realTime < kStart + 120.0) {
      g_FrameTimer.realTime += kDt;
      g_FrameTimer.gameTime += kDt * 0.5;
      const f64 t = g_FrameTimer.realTime - kStart;
      for (; next < std::size(gains) && t >= gains[next].at; ++next) {
        server.AddScore(static_cast<i32>(gains[next].slot), gains[next].amount, gains[next].reason);
        if (gains[next].reason == SCORE_KILL) ++server.m_playerStats[gains[next].slot].kills;
      }
      if (t >= 60.0) Points().controlPoints[1].state = 3;
      server.Update(static_cast<f32>(kDt));
      if (++frame % kFramesPerSnapshot == 0 || server.BattleStateId() == BATTLE_FINALIZED)
        records.push_back(WriteRecord(server, records.empty() ? nullptr : &records.back()));
    }
    ASSERT_EQ(server.BattleStateId(), BATTLE_FINALIZED);
    server.CaptureNetState(kClient, serverFinal);
    server.BuildDebriefing(kClient, serverDebriefing);
    for (const auto& s : net.sent)
      if (s.client == -1 || s.client == static_cast<i32>(kClient)) toClient.push_back(s);

    // The states and when they began (frame time from the start): eight cars, one each 0.2 s (a wait
    // ends on the first frame past its time: 21 frames), the 30 s countdown, the base taken at 60 s, the
    // debriefing 1 s after the finish.
    const std::vector<std::pair<i32, f64>> expected = {
        {BATTLE_READYCHECK, 0.0}, {BATTLE_INITIAL_SPAWN, 0.0},     {BATTLE_COUNTDOWN, 1.69}, {BATTLE_ACTIVE, 31.70},
        {BATTLE_FINISH, 60.0},    {BATTLE_FINALIZATION, 60.0}, {BATTLE_FINALIZED, 61.0}};
    ASSERT_EQ(States().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(States()[i].first, expected[i].first) << i;
      EXPECT_NEAR(States()[i].second, expected[i].second, 0.015) << BattleStateName(expected[i].first);
    }
    EXPECT_EQ(server.winnerTeam, 1);
    EXPECT_EQ(server.winReason, WIN_MORE_BASE_CAPTURED);
    EXPECT_EQ(server.finishReason, FINISH_BASE_CAPTURED);
    EXPECT_EQ(server.m_playerStats[1].score, 325);
    EXPECT_EQ(server.m_playerStats[0].battleResult, RESULT_VICTORY);
    EXPECT_EQ(server.m_playerStats[1].battleResult, RESULT_DEFEAT);
    EXPECT_NEAR(server.battleTimeTotal, 60.0f - 31.70f, 0.02f);
    // Rewards: team 1's scores 10, 0, 40, 0 give slot 0 the share sqrt(10 / 12.5) x 0.5 + 0.5 + 0.3;
    // slot 1 holds all of team 2's score: sqrt(4) x 0.5 + 0.5 - 0.3. Experience is the score.
    const struct {
      u32 slot;
      i32 scrap, gasoline, exp;
    } rewards[] = {{0, 124, 0, 10}, {1, 120, 13, 325}};
    for (const auto& r : rewards) {
      EXPECT_EQ(server.m_playerStats[r.slot].resources[RES_SCRAP_COMMON], r.scrap) << r.slot;
      EXPECT_EQ(server.m_playerStats[r.slot].resources[RES_GASOLINE], r.gasoline) << r.slot;
      EXPECT_EQ(server.m_playerStats[r.slot].exp, r.exp) << r.slot;
      EXPECT_TRUE(server.m_playerStats[r.slot].resultFinalised);
    }
    EXPECT_EQ(server.m_playerStats[4].resources[RES_GASOLINE], 1);  // the bot's 40 points
    EXPECT_EQ(server.m_playerStats[4].exp, 40);
    EXPECT_EQ(server.m_playerStats[7].spawnCount, 1);  // every car spawned once at the start
    // Every slot in the game but slot 1 got a debriefing of its own.
    u32 debriefed = 0;
    for (const auto& s : net.sent) debriefed += s.bytes.size() > 1 && s.bytes[1] == MSG_DEBRIEFING;
    EXPECT_EQ(debriefed, 8u);
  }

  // The rules messages slot 1 got: the battle became active, four score gains, its debriefing.
  std::vector<u32> codes;
  for (const auto& s : toClient) {
    ASSERT_GE(s.bytes.size(), 2u);
    EXPECT_EQ(s.bytes[0], kRulesMessage);
    codes.push_back(s.bytes[1]);
  }
  EXPECT_EQ(codes, (std::vector<u32>{MSG_BATTLE_ACTIVE, MSG_SCORE, MSG_SCORE, MSG_SCORE, MSG_SCORE, MSG_DEBRIEFING}));
  // 166/0 of the kill: reason 0, player 1, 25, flag 1; it goes unreliably to everyone.
  EXPECT_EQ(toClient[1].bytes, (std::vector<u8>{166, 0, 0, 0x00, 0x86, 0x40, 0x40}));
  EXPECT_EQ(toClient[1].reliability, kScoreReliability);
  // The objective: reason 1, player 1, 300 (1, 0 and 16 bits), flag 1.
  EXPECT_EQ(toClient[4].bits, 16u + 8u + 9u + 18u + 8u);
  EXPECT_EQ(toClient.back().reliability, kReliable);

  // The client of slot 1: the same records and messages, in the order they were sent.
  Gameplay().localPlayerSlot = +[] { return static_cast<i32>(kClient); };
  Gameplay().dedicatedServer = +[] { return false; };
  FakeNetworkSystem clientNet(false);
  GameplayRules_Kep client;
  client.MarkClientSide();
  client.gameplayType = MODE_ASSAULT;
  std::vector<u8> baseline;
  for (size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    BitStream in(r.bytes.data(), static_cast<u32>(r.bytes.size())), copy;
    std::unique_ptr<BitStream> base;
    if (i > 0) base = std::make_unique<BitStream>(baseline.data(), static_cast<u32>(baseline.size()));
    BitStreamDelta delta(base.get(), &copy, nullptr, &in);
    g_FrameTimer.realTime = r.serverTime;
    ASSERT_TRUE(client.ReadNetStateFor(static_cast<i32>(kClient), delta, r.serverTime, r.serverTime)) << i;
    baseline.assign(copy.data, copy.data + copy.BytesUsed());
  }
  // Then the messages (reliable ones arrive whole and in order; their timing is not the records').
  for (const auto& sent : toClient) {
    BitStream m(sent.bytes.data(), static_cast<u32>(sent.bytes.size()));
    m.ReadU8Value();
    const u32 code = m.ReadU8Value();
    client.CL_OnGameplayMessage(code, m);
  }
  EXPECT_TRUE(clientNet.sent.empty());
  RulesNetRecord clientFinal;
  client.CaptureNetState(kClient, clientFinal);
  EXPECT_TRUE(clientFinal == serverFinal);
  EXPECT_EQ(client.BattleStateId(), BATTLE_FINALIZED);
  EXPECT_EQ(client.winnerTeam, 1);
  EXPECT_EQ(client.m_playerStats[1].score, 325);
  EXPECT_EQ(client.m_playerStats[1].kills, 1);
  // The HUD shows the local player's own gains only: the kill and the objective.
  EXPECT_EQ(ClientHud(), (std::vector<std::pair<i32, i32>>{{0, 25}, {1, 300}}));
  ASSERT_TRUE(client.resultsReceived);
  const Debriefing& got = client.receivedDebriefing;
  EXPECT_EQ(got.record.battleResult, serverDebriefing.record.battleResult);
  EXPECT_EQ(got.record.battleResult, static_cast<u32>(RESULT_DEFEAT));
  EXPECT_EQ(got.record.totalScore, 325u);
  EXPECT_EQ(got.record.scores[0], 25u);
  // The rewards arrive as the server computed them.
  EXPECT_EQ(got.record.resource[RES_SCRAP_COMMON], 120u);
  EXPECT_EQ(got.record.resource[RES_GASOLINE], 13u);
  EXPECT_EQ(got.record.exp[0], 325u);
  EXPECT_EQ(got.record.expBase, 325u);
  EXPECT_EQ(got.record.mission.c_str(), std::string("m1"));
  EXPECT_EQ(got.playerInfo.missionName.c_str(), std::string("m1"));
  EXPECT_TRUE(got.record.minParticipation);
  for (u32 slot = 0; slot < 32; ++slot) {
    EXPECT_EQ(got.statistics.rows[slot].present, serverDebriefing.statistics.rows[slot].present) << slot;
    EXPECT_EQ(got.statistics.rows[slot].score, serverDebriefing.statistics.rows[slot].score) << slot;
    EXPECT_EQ(got.statistics.rows[slot].team, serverDebriefing.statistics.rows[slot].team) << slot;
  }
}

// The same Assault with its hits dealt through the damage road: the cars are damageable entities that
// the spawn makes, a bot and a human of team 1 wear down a human of team 2 at 40 s, and the kill, the
// assist, the first damage, the shared kill score, the rewards and the ranked-event ratings all come
// from what the rules heard; the client of slot 1 ends with the server's scores.
RankedRatingSettings& BattleRanked() {
  static RankedRatingSettings settings;
  return settings;
}

class KillRoadBattle : public DamageFixture {
 protected:
  void SetUp() override {
    CoreStartup();
    EnsureGameConsole();
    DamageFixture::SetUp();
    s_self = this;
    PlayerTable::Clear();
    States().clear();
    ClientHud().clear();
    Points() = ObjectivePointLists();
    // The bases lie far from the fight, so the position coefficient stays 1.
    Points().controlPoints = {ObjectivePoint{1}, ObjectivePoint{2}};
    for (ObjectivePoint& p : Points().controlPoints) p.centre = Vec3(5000.0f, 0.0f, 0.0f);
    RulesHooks() = GameplayRulesHooks();
    RulesHooks().stateChanged = [](u32 s) { States().emplace_back(static_cast<i32>(s), g_FrameTimer.realTime - kStart); };
    RulesExternal() = RulesServices();
    RulesExternal().objectivePoints = [] { return static_cast<const ObjectivePointLists*>(&Points()); };
    RulesExternal().hudScore = [](i32 category, i32 amount, bool) { ClientHud().emplace_back(category, amount); };
    RulesExternal().spawnPlayerCar = [](u32 slot, const Transform&) { s_self->SpawnCar(slot); };
    BattleRanked() = RankedRatingSettings();
    BattleRanked().kills_coef = 10;
    BattleRanked().assists_coef = 4;
    BattleRanked().death_coef = -6;
    BattleRanked().min_game_duration_sec = 60.0f;
    BattleRanked().victory_coef = 1.5f;
    BattleRanked().rolling_avg_coef = 0.5f;
    BattleRanked().cumulative_part = 0.5f;
    BattleRanked().max_cumulative_rating = 1000;
    RulesExternal().rankedRatingSettings = [](const char*, RankedRatingSettings* out) {
      *out = BattleRanked();
      return true;
    };
    relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    relations.SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
    relations.SetRelationship(2, 2, static_cast<u8>(Game::ERelationshipKind::Friend));
    m_saved = g_FrameTimer;
    g_FrameTimer.realTime = kStart;
    g_FrameTimer.gameTime = 10.0;
    CVar::Find("sv_accurateCountdown")->SetString("0");
  }
  void TearDown() override {
    RemoveBattleRulesHooks();
    RulesExternal() = RulesServices();
    RulesHooks() = GameplayRulesHooks();
    PlayerTable::Clear();
    g_FrameTimer = m_saved;
    CVar::Find("sv_accurateCountdown")->SetString("1");
    s_self = nullptr;
    DamageFixture::TearDown();
  }
  // A damageable car of the slot's team that tells the rules of its damage and keeps its attackers.
  void SpawnCar(u32 slot) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    BaseEntity* car = Fighter("car", r.relationshipGroup, 100.0f);
    Health(car)->reportToRules = true;
    AssistTrackingComponentType::GetOrAdd(car);
    DamageCollectorComponentType::GetOrAdd(car);
    EXPECT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, static_cast<i32>(slot)));
    r.entity = car->Handle();
    cars[slot] = car;
  }
  static inline KillRoadBattle* s_self = nullptr;
  BaseEntity* cars[8] = {};
  FrameTimer m_saved;
};

bool AnyIsCar(const EngineEntity*) { return true; }

TEST_F(KillRoadBattle, KillsFromTheDamageRoadScoreRewardAndRate) {
  Gameplay().dedicatedServer = +[] { return true; };
  Gameplay().localPlayerSlot = +[] { return -1; };
  Gameplay().isCar = &AnyIsCar;
  for (u32 slot = 0; slot < 8; ++slot) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = static_cast<i32>(slot % 2 + 1);
    r.bot = slot >= 2;
    r.name = slot < 2 ? "human" : "bot";
  }
  // Ratings at the start: slot 0 had a battle before, slot 1 several.
  PlayerTable::At(0).rankedRating = 20;
  PlayerTable::At(1).rankedRating = 100;
  PlayerTable::At(1).rankedCumulative = 50;
  RulesExternal().missionDef = [](const char* name) { return std::string(name) == "m1" ? &Mission() : nullptr; };
  RulesExternal().playerRewardInfo = [](u32, PlayerRewardInfo* out) {
    out->mission = "m1";
    return true;
  };
  std::vector<FakeNetworkSystem::Sent> toClient;
  std::vector<Record> records;
  RulesNetRecord serverFinal;
  {
    FakeNetworkSystem net;
    net.clients[0] = net.clients[1] = true;
    net.loaded[0] = net.loaded[1] = true;
    GameplayRules_Kep server;
    InstallBattleRulesHooks();
    Gameplay().isCar = &AnyIsCar;
    Gameplay().rulesExist = +[] { return GameplayRules_Kep::Current() != nullptr; };
    server.gameplayType = MODE_ASSAULT;
    server.rankedEventName = "league";
    server.OnServerBattleStart();
    server.scoreRewardKill = 100;
    server.scoreRewardFirstDamage = 5;
    bool hit = false;
    u32 frame = 0;
    while (server.BattleStateId() != BATTLE_FINALIZED && g_FrameTimer.realTime < kStart + 120.0) {
      g_FrameTimer.realTime += kDt;
      g_FrameTimer.gameTime += kDt * 0.5;
      const f64 t = g_FrameTimer.realTime - kStart;
      if (!hit && t >= 40.0) {
        // The bot of team 1 hits first for 60, the human of team 1 finishes the car with 40.
        hit = true;
        ASSERT_NE(cars[1], nullptr);
        HealthComponent::ApplyDamageToEntity(cars[1], DamageInfo(cars[2], cars[2], 60.0f, DMG_DIRECT));
        const DamageInfo lethal(cars[0], cars[0], 40.0f, DMG_DIRECT);
        HealthComponent::ApplyDamageToEntity(cars[1], lethal);
        // A dead car reports its death to the rules as the car entities do on dying.
        ASSERT_LE(Health(cars[1])->resists.health, 0.0f);
        Gameplay().rulesEntityDied(cars[1], lethal);
      }
      if (t >= 60.0) Points().controlPoints[1].state = 3;
      server.Update(static_cast<f32>(kDt));
      if (++frame % kFramesPerSnapshot == 0 || server.BattleStateId() == BATTLE_FINALIZED)
        records.push_back(WriteRecord(server, records.empty() ? nullptr : &records.back()));
    }
    ASSERT_EQ(server.BattleStateId(), BATTLE_FINALIZED);
    EXPECT_EQ(server.winnerTeam, 1);
    const PlayerStats* st = server.m_playerStats;
    // The kill: slot 0 dealt the last blow, the bot assisted; the kill score went by damage, 40 and 60,
    // beside each one's first-damage reward.
    EXPECT_EQ(st[0].kills, 1);
    EXPECT_EQ(st[0].assists, 0);
    EXPECT_EQ(st[2].assists, 1);
    EXPECT_EQ(st[1].deaths, 1);
    EXPECT_EQ(st[0].scoreByReason[SCORE_KILL], 40);
    EXPECT_EQ(st[2].scoreByReason[SCORE_KILL], 60);
    EXPECT_EQ(st[0].scoreByReason[SCORE_FIRST_DAMAGE], 5);
    EXPECT_EQ(st[0].score, 45);
    EXPECT_EQ(st[2].score, 65);
    EXPECT_EQ(st[1].score, 0);
    EXPECT_FLOAT_EQ(st[1].damageReceived, 100.0f);
    EXPECT_EQ(st[1].spawnCount, 2) << "the victim came back after its respawn time";
    // Rewards: team 1's scores 45, 65, 0, 0 (mean 27.5) give slot 0 sqrt(45 / 27.5) x 0.5 + 0.5 + 0.3
    // of 100 scrap and one gasoline for its 45 points, the bot sqrt(65 / 27.5) x 0.5 + 0.8; team 2
    // scored nothing: 0.5 - 0.3.
    const struct {
      u32 slot;
      i32 scrap, gasoline, exp;
    } rewards[] = {{0, 143, 1, 45}, {2, 156, 2, 65}, {1, 20, 0, 0}};
    for (const auto& r : rewards) {
      EXPECT_EQ(st[r.slot].resources[RES_SCRAP_COMMON], r.scrap) << r.slot;
      EXPECT_EQ(st[r.slot].resources[RES_GASOLINE], r.gasoline) << r.slot;
      EXPECT_EQ(st[r.slot].exp, r.exp) << r.slot;
    }
    // Ratings: the kill's 10, the assist's 4 and the death's -6 over the event's minimum of a minute;
    // victories count 1.5 times, a negative battle rating counts 0. Slot 0 moves half way from 20 to
    // 15; the bot's first rated battle takes its 6; slot 1 moves half way from 100 to 0. The cumulative
    // values add half of the battle's rating.
    const struct {
      u32 slot;
      i32 eventRating;
      f32 delta;
      i32 rating, cumulative;
    } ratings[] = {{0, 10, 15.0f, 18, 8}, {2, 4, 6.0f, 6, 3}, {1, -6, 0.0f, 50, 50}};
    for (const auto& r : ratings) {
      EXPECT_EQ(st[r.slot].rankedEventRating, r.eventRating) << r.slot;
      EXPECT_FLOAT_EQ(st[r.slot].ratingDelta, r.delta) << r.slot;
      EXPECT_EQ(st[r.slot].rating, r.rating) << r.slot;
      EXPECT_EQ(st[r.slot].rankedValue, r.cumulative) << r.slot;
    }
    EXPECT_EQ(server.playerBattleRecord[0].rankedEventRating[2], 18u);
    EXPECT_EQ(server.playerBattleRecord[0].rankedEventRating[3], 8u);
    EXPECT_EQ(server.playerBattleRecord[0].scores[0], 40u);
    server.CaptureNetState(kClient, serverFinal);
    for (const auto& s : net.sent)
      if (s.client == -1 || s.client == static_cast<i32>(kClient)) toClient.push_back(s);
    RemoveBattleRulesHooks();
  }

  // The client of slot 1 rebuilt from the records and the messages ends with the server's state.
  Gameplay().localPlayerSlot = +[] { return static_cast<i32>(kClient); };
  Gameplay().dedicatedServer = +[] { return false; };
  FakeNetworkSystem clientNet(false);
  GameplayRules_Kep client;
  client.MarkClientSide();
  client.gameplayType = MODE_ASSAULT;
  std::vector<u8> baseline;
  for (size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    BitStream in(r.bytes.data(), static_cast<u32>(r.bytes.size())), copy;
    std::unique_ptr<BitStream> base;
    if (i > 0) base = std::make_unique<BitStream>(baseline.data(), static_cast<u32>(baseline.size()));
    BitStreamDelta delta(base.get(), &copy, nullptr, &in);
    g_FrameTimer.realTime = r.serverTime;
    ASSERT_TRUE(client.ReadNetStateFor(static_cast<i32>(kClient), delta, r.serverTime, r.serverTime)) << i;
    baseline.assign(copy.data, copy.data + copy.BytesUsed());
  }
  for (const auto& sent : toClient) {
    BitStream m(sent.bytes.data(), static_cast<u32>(sent.bytes.size()));
    m.ReadU8Value();
    const u32 code = m.ReadU8Value();
    client.CL_OnGameplayMessage(code, m);
  }
  RulesNetRecord clientFinal;
  client.CaptureNetState(kClient, clientFinal);
  EXPECT_TRUE(clientFinal == serverFinal);
  EXPECT_EQ(client.m_playerStats[0].score, 45);
  EXPECT_EQ(client.m_playerStats[2].score, 65);
  EXPECT_EQ(client.m_playerStats[0].kills, 1);
  EXPECT_EQ(client.m_playerStats[2].assists, 1);
}
}  // namespace onebattle_test
}  // namespace Game_Gameplay_Rules_OneProcessBattle_test
