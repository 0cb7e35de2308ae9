// Damage on the battle server: the first damage's reward, the statistics by kind, heals, and the
// destroyed deployables' reward; reached through the entity core's damage road.
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"

#include <gtest/gtest.h>
#include <vector>
#include <utility>
#include <string>
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"

#include "Core/CoreStartup.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Gameplay/Objectives/StripeCredit.h"
#include "Game/Gameplay/Objectives/StripeList.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Skills/ProjectileShield.h"
#include "../../Entity/DamageFixture.h"

namespace Game_Gameplay_Rules_DamageScoring_test {
using namespace Rules;

bool AnyIsCar(const EngineEntity*) { return true; }
bool NoCar(const EngineEntity*) { return false; }
bool Reward50(const EngineEntity*, f32* reward) {
  *reward = 50.0f;
  return true;
}
bool AllDeployable(const EngineEntity*) { return true; }
bool RulesThere() { return true; }

class DamageScoring : public DamageFixture {
 protected:
  void SetUp() override {
    CoreStartup();
    DamageFixture::SetUp();
    PlayerTable::Clear();
    RulesExternal() = RulesServices{};
    relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    relations.SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
    relations.SetRelationship(2, 2, static_cast<u8>(Game::ERelationshipKind::Friend));
    rules = new GameplayRules_Kep();
    InstallBattleRulesHooks();
    Gameplay().isCar = &AnyIsCar;
    Gameplay().rulesExist = &RulesThere;
    rules->scoreRewardFirstDamage = 5;
  }
  void TearDown() override {
    RemoveBattleRulesHooks();
    delete rules;
    RulesExternal() = RulesServices{};
    PlayerTable::Clear();
    DamageFixture::TearDown();
  }
  // A target whose damage the rules hear of, as the game entities' are.
  BaseEntity* Target(const char* name, i32 team, f32 health) {
    BaseEntity* e = Fighter(name, team, health);
    Health(e)->reportToRules = true;
    return e;
  }
  BaseEntity* PlayerCar(u32 slot, i32 team, bool bot = false) {
    BaseEntity* car = Target("car", team, 1000.0f);
    EXPECT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, static_cast<i32>(slot)));
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = team;
    r.bot = bot;
    r.entity = car->Handle();
    return car;
  }
  GameplayRules_Kep* rules = nullptr;
};

TEST_F(DamageScoring, FirstDamageOnceAndNeverOnATeammate) {
  BaseEntity* shooter = PlayerCar(0, 1);
  BaseEntity* mate = PlayerCar(1, 1);
  BaseEntity* enemy = PlayerCar(2, 2);
  BaseEntity* other = PlayerCar(3, 2);
  HealthComponent::ApplyDamageToEntity(mate, DamageInfo(shooter, shooter, 10.0f, DMG_DIRECT));
  EXPECT_EQ(rules->m_playerStats[0].scoreByReason[SCORE_FIRST_DAMAGE], 0);
  HealthComponent::ApplyDamageToEntity(enemy, DamageInfo(shooter, shooter, 10.0f, DMG_DIRECT));
  HealthComponent::ApplyDamageToEntity(other, DamageInfo(shooter, shooter, 10.0f, DMG_DIRECT));
  EXPECT_EQ(rules->m_playerStats[0].scoreByReason[SCORE_FIRST_DAMAGE], 5);
  // Statistics: only the enemies' damage counts as dealt, by kind; each victim books what it took.
  EXPECT_FLOAT_EQ(rules->m_playerStats[0].damageByType[0], 20.0f);
  EXPECT_FLOAT_EQ(rules->m_playerStats[0].damageByType[2], 20.0f);
  EXPECT_FLOAT_EQ(rules->m_playerStats[0].damageByType[3], 0.0f);
  EXPECT_FLOAT_EQ(rules->m_playerStats[0].clanPvpDamage, 20.0f);
  EXPECT_FLOAT_EQ(rules->m_playerStats[1].damageReceived, 10.0f);
  EXPECT_FLOAT_EQ(rules->m_playerStats[2].damageReceived, 10.0f);
}

TEST_F(DamageScoring, DamageToMobsAndTheBlastKind) {
  BaseEntity* shooter = PlayerCar(0, 1);
  BaseEntity* mob = Target("mob", 2, 1000.0f);
  BaseEntity* enemy = PlayerCar(2, 2);
  rules->disableClanPvpActivity = true;
  HealthComponent::ApplyDamageToEntity(mob, DamageInfo(shooter, shooter, 30.0f, DMG_BLAST));
  HealthComponent::ApplyDamageToEntity(enemy, DamageInfo(shooter, shooter, 7.0f, DMG_BLAST));
  EXPECT_FLOAT_EQ(rules->m_playerStats[0].damageToMobs, 30.0f);
  EXPECT_FLOAT_EQ(rules->m_playerStats[0].damageByType[3], 7.0f);
  EXPECT_FLOAT_EQ(rules->m_playerStats[0].clanPvpDamage, 0.0f);
}

// A mine or missile shot down pays its interceptor when he is an enemy of the shot's side; his own
// side's shots and a damage of no player pay nothing.
TEST_F(DamageScoring, AShotDownMineOrMissilePaysAnEnemyInterceptor) {
  rules->scoreRewardProjectileIntercept = 15;
  BaseEntity* interceptor = PlayerCar(0, 1);
  BaseEntity* nobody = Fighter("wall gun", 1, 10.0f);
  const struct {
    const char* what;
    i32 shotTeam;
    BaseEntity* dealer;
    i32 score;
  } cases[] = {
      {"an enemy's mine", 2, interceptor, 15},
      {"his own side's mine", 1, interceptor, 15},
      {"a dealer of no player", 2, nobody, 15},
      {"another enemy's missile", 2, interceptor, 30},
  };
  for (const auto& c : cases) {
    BaseEntity* shot = Fighter("shot", c.shotTeam, 10.0f);
    rules->SV_OnProjectileShotDown(shot, DamageInfo(c.dealer, c.dealer, 10.0f, DMG_DIRECT));
    EXPECT_EQ(rules->m_playerStats[0].scoreByReason[SCORE_INTERCEPT], c.score) << c.what;
  }
}

TEST_F(DamageScoring, HealsOfHumanCarsOnly) {
  BaseEntity* human = PlayerCar(0, 1);
  BaseEntity* bot = PlayerCar(1, 1, true);
  rules->SV_OnDamageTaken(human, 12.0f);
  rules->SV_OnDamageTaken(bot, 12.0f);
  EXPECT_FLOAT_EQ(rules->m_playerStats[0].healTaken, 12.0f);
  EXPECT_FLOAT_EQ(rules->m_playerStats[1].healTaken, 0.0f);
}

TEST_F(DamageScoring, ADestroyedDeployablePaysItsKillerOrItsDamageDealers) {
  Gameplay().isCar = &NoCar;
  RulesExternal().deployedKillReward = &Reward50;
  RulesExternal().isDeployable = &AllDeployable;
  rules->scoreRewardCoeffKillDeployed = 2.0f;
  BaseEntity* killer = PlayerCar(0, 1);
  PlayerCar(1, 1);
  BaseEntity* turret = Fighter("turret", 2, 10.0f);
  // No collector: the killer takes the whole reward, through the death road.
  ASSERT_NE(Gameplay().rulesEntityDied, nullptr);
  Gameplay().rulesEntityDied(turret, DamageInfo(killer, killer, 100.0f, DMG_DIRECT));
  EXPECT_EQ(rules->m_playerStats[0].scoreByReason[SCORE_KILL], 100);

  BaseEntity* second = Fighter("turret", 2, 10.0f);
  DamageCollectorComponent* c = DamageCollectorComponentType::GetOrAdd(second);
  c->FindOrAddEntry(0).damage = 30.0f;
  c->FindOrAddEntry(0).expiry = g_FrameTimer.gameTime + 10.0;
  c->FindOrAddEntry(1).damage = 10.0f;
  c->FindOrAddEntry(1).expiry = g_FrameTimer.gameTime + 10.0;
  rules->DeployedKillScore(second, DamageInfo(killer, killer, 1.0f, DMG_DIRECT));
  EXPECT_EQ(rules->m_playerStats[0].scoreByReason[SCORE_KILL], 175);
  EXPECT_EQ(rules->m_playerStats[1].scoreByReason[SCORE_KILL], 25);
  // A teammate's turret pays nothing.
  BaseEntity* own = Fighter("turret", 1, 10.0f);
  rules->DeployedKillScore(own, DamageInfo(killer, killer, 1.0f, DMG_DIRECT));
  EXPECT_EQ(rules->m_playerStats[0].scoreByReason[SCORE_KILL], 175);
}
// The battle's authority: every stripe event is credited here.
struct ServerStripes final : StripeCreditHooks {
  bool IsRemoteClient() const override { return false; }
  bool IsDedicatedServer() const override { return true; }
  i32 LocalSlot() const override { return -1; }
  bool ServicesConnected() const override { return false; }
  i32 StripeSource() const override { return 0; }
  void ProfileStripeIncValue(i32, const char*, i32) override {}
  const char* PlayerName(u32) const override { return "p"; }
  void SendToClients(const BitStream&) override {}
  void CombatLine(const char*) override {}
};

TEST_F(DamageScoring, ACarHitMarksItsPlayerDamagedForTheStripes) {
  ServerStripes hooks;
  StripeCredit::SetHooks(&hooks);
  StripeList::ResetAll();
  BaseEntity* shooter = PlayerCar(0, 1);
  PlayerCar(2, 2);
  BaseEntity* victim = Fighter("victim", 2, 100.0f);
  Health(victim)->reportToRules = true;
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(victim, 3));
  EXPECT_FALSE(StripeList::Player(3).damaged);
  HealthComponent::ApplyDamageToEntity(victim, DamageInfo(shooter, shooter, 10.0f, DMG_DIRECT));
  EXPECT_TRUE(StripeList::Player(3).damaged) << "no longer flawless";
  EXPECT_FALSE(StripeList::Player(0).damaged);
  // Not a car: no player of it is marked.
  Gameplay().isCar = &NoCar;
  StripeList::ResetAll();
  HealthComponent::ApplyDamageToEntity(victim, DamageInfo(shooter, shooter, 10.0f, DMG_DIRECT));
  EXPECT_FALSE(StripeList::Player(3).damaged);
  StripeList::ResetAll();
  StripeCredit::SetHooks(nullptr);
}


TEST_F(DamageScoring, TheRoundsItemStatisticsBookTheDealingItemByTargetAndTheItemThatTookIt) {
  BaseEntity* shooter = PlayerCar(0, 1);
  BaseEntity* human = PlayerCar(2, 2);
  BaseEntity* bot = PlayerCar(3, 2, true);
  BaseEntity* mate = PlayerCar(1, 1);
  BaseEntity* mob = Target("mob", 2, 500.0f);
  BaseEntity* wheel = Target("wheel", 2, 50.0f);
  for (u32 slot : {0u, 1u, 2u, 3u}) rules->roundsStats[slot].push_back(RoundStats{});
  const u32 gun = NameTable::Intern(StringView("gun_item"));
  const u32 cabin = NameTable::Intern(StringView("cabin_item"));
  DamageItems::ItemRef cabinItem;
  cabinItem.name = cabin;
  SetEntityKepItem(human, cabinItem);
  DamageInfo shot(shooter, shooter, 10.0f, DMG_DIRECT);
  shot.source.item.name = gun;
  rules->SV_OnDamage(human, nullptr, shot, 10.0f);
  rules->SV_OnDamage(human, wheel, shot, 4.0f);
  rules->SV_OnDamage(bot, nullptr, shot, 7.0f);
  rules->SV_OnDamage(mob, nullptr, shot, 3.0f);
  rules->SV_OnDamage(mate, nullptr, shot, 100.0f);  // a teammate's damage books nothing
  ASSERT_EQ(rules->roundsStats[0].back().partStats.size(), 1u);
  const PartStatsRecord& g = rules->roundsStats[0].back().partStats[0];
  EXPECT_EQ(g.item, gun);
  EXPECT_FLOAT_EQ(g.dmgPlayers, 14.0f);
  EXPECT_FLOAT_EQ(g.dmgPlayerCabins, 10.0f) << "no part hit: the car itself";
  EXPECT_FLOAT_EQ(g.dmgPlayerWheels, 4.0f) << "a part that is neither weapon nor module";
  EXPECT_FLOAT_EQ(g.dmgBots, 7.0f);
  EXPECT_FLOAT_EQ(g.dmgOther, 3.0f);
  // The human victim's own item took the hit without a part; a bot keeps no statistics.
  ASSERT_EQ(rules->roundsStats[2].back().partStats.size(), 1u);
  EXPECT_EQ(rules->roundsStats[2].back().partStats[0].item, cabin);
  EXPECT_FLOAT_EQ(rules->roundsStats[2].back().partStats[0].dmgTaken, 10.0f);
  EXPECT_TRUE(rules->roundsStats[3].back().partStats.empty());
  Dict report;
  PartStatsToDict(rules->roundsStats[0].back().partStats, report);
  EXPECT_NE(report.FindDict(SharedStringKey("gun_item")), nullptr);
}

// A registered shot counts for the item in the shooter's current round, once the round keeps a record
// of that item; other items, players without a round and slots out of range count nothing.
TEST_F(DamageScoring, ARegisteredShotCountsForItsItemInTheCurrentRound) {
  GameplayRules_Kep::InstallShotCounting();
  const u32 gun = NameTable::Intern(StringView("gun_item"));
  const u32 other = NameTable::Intern(StringView("other_item"));
  rules->roundsStats[0].push_back(RoundStats{});
  rules->roundsStats[0].push_back(RoundStats{});
  FindOrAddPartStats(rules->roundsStats[0].back().partStats, gun);
  DamageItems::ItemRef item;
  item.name = gun;
  Gameplay().countShotFired(0, item);
  Gameplay().countShotFired(0, item);
  item.name = other;
  Gameplay().countShotFired(0, item);
  Gameplay().countShotFired(5, item);  // no round yet
  Gameplay().countShotFired(-1, item);
  Gameplay().countShotFired(32, item);
  ASSERT_EQ(rules->roundsStats[0].back().partStats.size(), 1u) << "no record made for another item";
  EXPECT_EQ(rules->roundsStats[0].back().partStats[0].shotCount, 2);
  EXPECT_TRUE(rules->roundsStats[0].front().partStats.empty()) << "only the current round";
  Gameplay().countShotFired = nullptr;
}

// A hit counts like a shot: in the current round's record of the item, and only there; the shot count
// stays the shots'.
TEST_F(DamageScoring, AHitCountsForItsItemInTheCurrentRound) {
  GameplayRules_Kep::InstallShotCounting();
  ASSERT_NE(Gameplay().countShotHit, nullptr) << "the rules answer the hit count";
  const u32 gun = NameTable::Intern(StringView("gun_item"));
  const u32 other = NameTable::Intern(StringView("other_item"));
  rules->roundsStats[0].push_back(RoundStats{});
  rules->roundsStats[0].push_back(RoundStats{});
  FindOrAddPartStats(rules->roundsStats[0].back().partStats, gun);
  DamageItems::ItemRef item;
  item.name = gun;
  Gameplay().countShotFired(0, item);
  Gameplay().countShotHit(0, item);
  Gameplay().countShotHit(0, item);
  Gameplay().countShotHit(5, item);  // no round yet
  Gameplay().countShotHit(-1, item);
  Gameplay().countShotHit(32, item);
  item.name = other;
  Gameplay().countShotHit(0, item);
  item.name = 0;
  Gameplay().countShotHit(0, item);
  ASSERT_EQ(rules->roundsStats[0].back().partStats.size(), 1u) << "no record made for another item";
  EXPECT_EQ(rules->roundsStats[0].back().partStats[0].hitCount, 2);
  EXPECT_EQ(rules->roundsStats[0].back().partStats[0].shotCount, 1);
  EXPECT_TRUE(rules->roundsStats[0].front().partStats.empty()) << "only the current round";
  EXPECT_TRUE(rules->roundsStats[5].empty());
  Gameplay().countShotFired = nullptr;
  Gameplay().countShotHit = nullptr;
}

// Damage to an entity of no player that is not a car books the attacker's item among the damage to other
// targets; a bot, a friendly target or a player's entity books nothing.
TEST_F(DamageScoring, DamageToOtherEntitiesCountsInTheAttackersItem) {
  BaseEntity* shooter = PlayerCar(0, 1);
  BaseEntity* botCar = PlayerCar(1, 1, true);
  BaseEntity* crate = Target("crate", 2, 100.0f);
  BaseEntity* ownCrate = Target("own_crate", 1, 100.0f);
  rules->roundsStats[0].push_back(RoundStats{});
  rules->roundsStats[1].push_back(RoundStats{});
  Gameplay().isCar = &NoCar;
  const u32 gun = NameTable::Intern(StringView("gun_item"));
  DamageInfo shot(shooter, shooter, 10.0f, DMG_DIRECT);
  shot.source.item.name = gun;
  HealthComponent::ApplyDamageToEntity(crate, shot);
  HealthComponent::ApplyDamageToEntity(ownCrate, shot);
  DamageInfo botShot(botCar, botCar, 10.0f, DMG_DIRECT);
  botShot.source.item.name = gun;
  HealthComponent::ApplyDamageToEntity(crate, botShot);
  ASSERT_EQ(rules->roundsStats[0].back().partStats.size(), 1u);
  EXPECT_EQ(rules->roundsStats[0].back().partStats[0].item, gun);
  EXPECT_FLOAT_EQ(rules->roundsStats[0].back().partStats[0].dmgOther, 10.0f);
  EXPECT_TRUE(rules->roundsStats[1].back().partStats.empty());
}

// A part equipped on a human's running car counts in his round when its definition marks it important
// or counted; other parts, bots' cars and players without a round count nothing.
TEST_F(DamageScoring, EquippedPartsCountWhenImportantOrCounted) {
  BaseEntity* car = PlayerCar(0, 1);
  BaseEntity* botCar = PlayerCar(1, 1, true);
  rules->roundsStats[0].push_back(RoundStats{});
  rules->roundsStats[1].push_back(RoundStats{});
  ASSERT_TRUE(ScriptSystem::Create());
  const struct {
    const char* lua;
    const char* item;
    bool counts;
  } cases[] = {{"{important = true}", "armour_item", true},
               {"{important = false, count_stats = true}", "radar_item", true},
               {"{}", "decor_item", false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk((std::string("__part = ") + c.lua).c_str(), StringView("=part"), true));
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "__part");
    ScriptTable table = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    baseDef.scriptTable = &table;
    BaseEntity* part = Target(c.item, 1, 10.0f);
    DamageItems::ItemRef item;
    item.name = NameTable::Intern(StringView(c.item));
    SetEntityKepItem(part, item);
    rules->RecordPartEquipped(part, car);
    rules->RecordPartEquipped(part, botCar);
    baseDef.scriptTable = nullptr;
    const auto& records = rules->roundsStats[0].back().partStats;
    const bool counted = !records.empty() && records.back().item == item.name && records.back().count == 1;
    EXPECT_EQ(counted, c.counts) << c.item;
  }
  ScriptSystem::Shutdown();
  EXPECT_TRUE(rules->roundsStats[1].back().partStats.empty()) << "a bot's car";
}

std::vector<std::pair<u32, f32>> s_questDamage;
void QuestDamageFake(u32 slot, const EngineEntity*, const DamageItems::ItemRef&, f32 amount, bool hasDef) {
  s_questDamage.emplace_back(slot, hasDef ? amount : -amount);
}

// The attacker's damage quests hear of his damage to enemies only, with whether the victim has a
// definition.
TEST_F(DamageScoring, DamageToEnemiesReachesTheAttackersQuests) {
  s_questDamage.clear();
  RulesExternal().questDamage = &QuestDamageFake;
  BaseEntity* shooter = PlayerCar(0, 1);
  BaseEntity* mate = PlayerCar(1, 1);
  BaseEntity* enemy = PlayerCar(2, 2);
  HealthComponent::ApplyDamageToEntity(mate, DamageInfo(shooter, shooter, 10.0f, DMG_DIRECT));
  HealthComponent::ApplyDamageToEntity(enemy, DamageInfo(shooter, shooter, 15.0f, DMG_DIRECT));
  EXPECT_EQ(s_questDamage, (std::vector<std::pair<u32, f32>>{{0u, 15.0f}}));
}

// The shields' rules table the rules fill: the battle's reward and absorption value, each player's
// absorbed amount kept by the rules, the points into the player's SHIELD total, and the progress steps
// into the player's UNDER_THE_DOME stripes; a battle's end empties it.
struct StripeLines final : StripeCreditHooks {
  bool IsRemoteClient() const override { return false; }
  bool IsDedicatedServer() const override { return true; }
  i32 LocalSlot() const override { return -1; }
  bool ServicesConnected() const override { return false; }
  i32 StripeSource() const override { return 0; }
  void ProfileStripeIncValue(i32, const char*, i32) override {}
  const char* PlayerName(u32) const override { return "p"; }
  void SendToClients(const BitStream&) override {}
  void CombatLine(const char* text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

TEST_F(DamageScoring, TheShieldsRulesScoreAndCountForTheirPlayer) {
  rules->scoreRewardDamageAbsorptionByShield = 5;
  rules->shieldDamageAbsorptionValue = 50.0f;
  GameplayRules_Kep::InstallShieldScoring();
  const ProjectileShieldRules& r = GetProjectileShieldRules();
  ASSERT_TRUE(r.reward && r.absorptionValue && r.absorbedOf && r.addScore && r.reportProgress);
  EXPECT_EQ(r.reward(), 5);
  EXPECT_FLOAT_EQ(r.absorptionValue(), 50.0f);
  EXPECT_EQ(r.absorbedOf(3), &rules->shieldAbsorbed[3]);
  EXPECT_EQ(r.absorbedOf(-1), nullptr);
  EXPECT_EQ(r.absorbedOf(32), nullptr);
  // Absorbing 30, 30 and 45 (the shield's own arithmetic) earns 0, 5 and 5 points.
  PlayerCar(3, 1);
  for (f32 amount : {30.0f, 30.0f, 45.0f}) {
    const i32 points = ShieldAbsorptionPoints(*r.absorbedOf(3), amount, r.absorptionValue(), r.reward());
    if (points > 0) r.addScore(3, points, kShieldScoreKind);
  }
  EXPECT_FLOAT_EQ(rules->shieldAbsorbed[3], 105.0f);
  EXPECT_EQ(rules->m_playerStats[3].scoreByReason[SCORE_SHIELD], 10);
  EXPECT_EQ(rules->m_playerStats[3].score, 10);
  // Progress steps credit the dome stripe of the battle, and no other.
  StripeLines hooks;
  StripeCredit::SetHooks(&hooks);
  Vector<StripeDef> defs;
  for (auto [name, type] : {std::pair{"Dome", STRIPE_UNDER_THE_DOME}, std::pair{"Kill", STRIPE_KILL}}) {
    StripeDef d;
    d.name = NameTable::Intern(StringView(name));
    d.type = type;
    d.gameplays.PushBack(NameTable::Intern(StringView("pvp")));
    defs.PushBack(std::move(d));
  }
  StripeDefTable::Set(std::move(defs));
  StripeList::Build(StripeGameplay{NameTable::Intern(StringView("pvp")), false, 0}, false);
  r.reportProgress(3, kShieldProgressEvent, 2);
  ASSERT_EQ(hooks.lines.size(), 1u);
  EXPECT_NE(hooks.lines[0].find("Stripe 'Dome' value increased by 2 for player 3"), std::string::npos) << hooks.lines[0];
  StripeCredit::SetHooks(nullptr);
  StripeList::Release();
  StripeDefTable::Clear();
  // Without rules nothing scores; the battle's end takes the table away.
  GameplayRules_Kep* kept = rules;
  rules = nullptr;
  delete kept;
  EXPECT_EQ(r.reward(), 0);
  EXPECT_EQ(r.absorbedOf(3), nullptr);
  GameplayRules_Kep::RemoveShieldScoring();
  EXPECT_EQ(r.reward, nullptr);
  EXPECT_EQ(r.addScore, nullptr);
}
}  // namespace Game_Gameplay_Rules_DamageScoring_test
