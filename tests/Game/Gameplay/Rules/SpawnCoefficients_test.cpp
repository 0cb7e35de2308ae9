// What a car that entered the battle takes of the mode: a bot's health and damage coefficients by the
// queue's scaling table (clamped, not a number read as 1), and the waits and killer a new car forgets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Car/Car.h"
#include "GameShared/CarHeroDef.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/Car/Services/CarMobScale.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Car/CarPart.h"
#include "Core/Containers/NameTable.h"
#include "Game/Players/PlayerTable.h"
#include "../../Car/CarTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_SpawnCoefficients_test {
namespace {
using namespace Rules;
using car_test::CarFixture;

std::vector<std::pair<u32, f32>>& Damage() {
  static std::vector<std::pair<u32, f32>> d;
  return d;
}

class SpawnCoefficients : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    PlayerTable::Clear();
    Damage().clear();
    RulesExternal() = RulesServices();
    RulesExternal().scaleCarDamage = [](u32 slot, f32 f) { Damage().emplace_back(slot, f); };
    RulesExternal().carDesignRating = [](const EngineEntity*) { return 450; };
  }
  void TearDown() override {
    RulesExternal() = RulesServices();
    PlayerTable::Clear();
    CarFixture::TearDown();
  }
};

TEST_F(SpawnCoefficients, ABotTakesTheScalingRowOfItsRatingClamped) {
  StartYard();
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_TEAM_DEATHMATCH;
  PlayerTable::At(4).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(4).bot = true;
  rules.hasQueueDef = true;
  // Rows by threshold: the smallest one not below the car's 450 applies.
  rules.queueDef.botScaling = {{300, 9.0f, 9.0f}, {900, 0.5f, 0.25f}, {500, 5000.0f, 0.5f}};
  const struct {
    f32 health, damage;
    f32 wantHealthScale;
    std::vector<std::pair<u32, f32>> wantDamage;
  } cases[] = {
      {5000.0f, 0.5f, 1000.0f, {{4, 0.5f}}},                                  // health held at 1000
      {std::numeric_limits<f32>::quiet_NaN(), 0.0f, 1.0f, {{4, 0.001f}}},     // NaN is 1, 0 is held at 0.001
      {1.0f, 1.0f, 1.0f, {}},                                                  // nothing to apply, nothing logged
  };
  for (const auto& c : cases) {
    Car* car = MakeCar(Vec3(0, 0.3f, 0));
    ASSERT_NE(car, nullptr);
    rules.queueDef.botScaling[2].health = c.health;
    rules.queueDef.botScaling[2].damage = c.damage;
    Damage().clear();
    LogLines log;
    rules.ApplySpawnCoefficients(4, *car);
    EXPECT_FLOAT_EQ(car->m_healthScale, c.wantHealthScale) << c.health;
    EXPECT_EQ(Damage(), c.wantDamage) << c.health;
    EXPECT_EQ(log.Has("GameplayRules: queue override health_coef", LOG_INFO), !c.wantDamage.empty() || c.wantHealthScale != 1.0f);
  }
  // Without a row at or above the rating: 1 and 1.
  rules.queueDef.botScaling = {{100, 2.0f, 2.0f}};
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  Damage().clear();
  rules.ApplySpawnCoefficients(4, *car);
  EXPECT_FLOAT_EQ(car->m_healthScale, 1.0f);
  EXPECT_TRUE(Damage().empty());
}

TEST_F(SpawnCoefficients, ANewCarEndsTheWaitAndForgetsTheLastKiller) {
  StartYard();
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_TEAM_DEATHMATCH;
  PlayerTable::At(2).state = PlayerTable::PLAYER_ACTIVE;
  rules.respawnInfo[2].pending = true;
  rules.respawnInfo[2].respawnTime = 55.0;
  rules.lastKiller[2] = LastKiller{7, 40.0};
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  rules.OnPlayerCarSpawned(2, *car);
  EXPECT_FALSE(rules.respawnInfo[2].pending);
  EXPECT_EQ(rules.respawnInfo[2].respawnTime, 0.0);
  EXPECT_EQ(rules.lastKiller[2].slot, -1);
  EXPECT_EQ(rules.lastKiller[2].time, -1.0);
}

// A human's round books how long his car's items served: the car's own from its spawn, each part from
// its attachment, at the finalisation of his result; a kill by his car counts each of its items as
// taking part.
TEST_F(SpawnCoefficients, TheRoundBooksItsCarsItemsAtTheEndAndInItsKills) {
  StartYard();
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_TEAM_DEATHMATCH;
  PlayerTable::Record& me = PlayerTable::At(2);
  me.state = PlayerTable::PLAYER_ACTIVE;
  me.relationshipGroup = 1;
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_GE(car->PartCount(), 2u);
  const auto give = [](EngineEntity* e, const char* name) {
    DamageItems::ItemRef item;
    item.name = NameTable::Intern(StringView(name));
    SetEntityKepItem(e, item);
    return item.name;
  };
  const u32 chassis = give(car, "chassis_x");
  const u32 wheel = give(car->PartAt(1), "wheel_x");
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 2));
  me.entity = car->Handle();
  rules.roundsStats[2].push_back(RoundStats{});
  g_FrameTimer.realTime = 100.0;
  rules.OnPlayerCarSpawned(2, *car);
  car->PartAt(1)->attachTime = g_FrameTimer.gameTime - 5.0;

  // His car destroys an enemy's car: each of its items takes part once.
  PlayerTable::Record& enemy = PlayerTable::At(3);
  enemy.state = PlayerTable::PLAYER_ACTIVE;
  enemy.relationshipGroup = 2;
  Car* victim = MakeCar(Vec3(20, 0.3f, 0));
  ASSERT_NE(victim, nullptr);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(victim, 3));
  enemy.entity = victim->Handle();
  AssistTrackingComponent* tracker = AssistTrackingComponentType::GetOrAdd(victim);
  const i32 at = tracker->FindOrAddAttacker(car->Handle(), -1, 1, 2, 0);
  tracker->attackers[static_cast<u32>(at)].AddHit(DamageSource{}, 10.0f, 1.0f, 0, g_FrameTimer.gameTime);
  rules.SV_OnCarKilled(victim, DamageInfo(car, car, 10.0f, DMG_DIRECT), false);
  const auto record = [&](u32 item) -> const PartStatsRecord* {
    for (const PartStatsRecord& r : rules.roundsStats[2].back().partStats)
      if (r.item == item) return &r;
    return nullptr;
  };
  ASSERT_NE(record(chassis), nullptr);
  ASSERT_NE(record(wheel), nullptr);
  EXPECT_EQ(record(chassis)->takedowns, 1);
  EXPECT_EQ(record(wheel)->takedowns, 1);

  g_FrameTimer.realTime = 130.0;
  rules.FinalizeGameResult(true, false, false, 2, nullptr);
  EXPECT_FLOAT_EQ(record(chassis)->lifeTime, 30.0f);
  EXPECT_NEAR(record(wheel)->lifeTime, 5.0f, 1e-3f);
}
// Rules that pick a personal mob scale set, as the PvE rules do from their definition.
class PersonalSetRules final : public GameplayRules_Kep {
 public:
  SharedString PersonalMobScaleName() const override { return set; }
  SharedString set;
};

TEST_F(SpawnCoefficients, TheMobScaleServicesAnswerWithTheRulesPersonalSet) {
  StartYard();
  PersonalSetRules rules;
  CarMobScaleServices& services = CarMobScaleServices::Get();
  EXPECT_TRUE(services.PersonalMobScaleName().Empty());
  EXPECT_FALSE(services.PveScaleSuppressed());
  rules.set = SharedString(StringView("elite"));
  EXPECT_EQ(services.PersonalMobScaleName(), rules.set);
  EXPECT_TRUE(services.PveScaleSuppressed());
}

// A player entering or leaving the running battle changes the mobs' scale: every mob takes it again and
// every player car recomputes its parameters; before the battle runs nothing is refreshed.
TEST_F(SpawnCoefficients, PlayersComingAndGoingRefreshTheMobsOnlyWhileTheBattleRuns) {
  std::string defs = car_test::kDefs;
  defs += "\nMobDef = { Brute = { damage_scale = 2, health_scale = 3 } }\n";
  Put("gamedata/def/main.lua", defs.c_str());
  StartYard();
  const MobDef* brute = FindMobDef(SharedString(StringView("Brute")));
  ASSERT_NE(brute, nullptr);
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_TEAM_DEATHMATCH;
  rules.autoRespawnDisabled = true;
  PlayerTable::Record& me = PlayerTable::At(3);
  me.state = PlayerTable::PLAYER_ACTIVE;
  Car* mine = MakeCar(Vec3(0, 0.3f, 0));
  Car* mob = MakeCar(Vec3(20, 0.3f, 0));
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(mob, nullptr);
  me.entity = mine->Handle();
  mob->m_mobIndex = brute->index;
  car_mobDamageCoef.SetFloat(3.0f);
  const struct {
    u32 state;
    bool leaving;
    bool refreshed;
  } cases[] = {
      {BATTLE_ACTIVE, false, true},
      {BATTLE_COUNTDOWN, false, false},
      {BATTLE_ACTIVE, true, true},
      {BATTLE_FINISH, true, false},
  };
  for (const auto& c : cases) {
    rules.OnReplicatedState(c.state);
    mob->m_mobDamageScale = mob->m_mobHealthScale = 1.0f;
    mine->m_paramsDirty = true;
    if (c.leaving)
      rules.SV_OnPlayerLeaveGame(3, 0);
    else
      rules.SV_ActivateJoiningPlayer(3);
    EXPECT_FLOAT_EQ(mob->m_mobDamageScale, c.refreshed ? 6.0f : 1.0f) << c.state << " " << c.leaving;
    EXPECT_FLOAT_EQ(mob->m_mobHealthScale, c.refreshed ? 3.0f : 1.0f) << c.state << " " << c.leaving;
    EXPECT_EQ(mine->m_paramsDirty, !c.refreshed) << c.state << " " << c.leaving;
  }
  car_mobDamageCoef.SetFloat(1.0f);
}

// The round becoming active gives every mob of the level the battle's scale, whoever joined before.
TEST_F(SpawnCoefficients, TheMobsTakeTheirScaleWhenTheRoundBecomesActive) {
  std::string defs = car_test::kDefs;
  defs += "\nMobDef = { Brute = { damage_scale = 2, health_scale = 3 } }\n";
  Put("gamedata/def/main.lua", defs.c_str());
  StartYard();
  const MobDef* brute = FindMobDef(SharedString(StringView("Brute")));
  ASSERT_NE(brute, nullptr);
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_TEAM_DEATHMATCH;
  Car* mob = MakeCar(Vec3(20, 0.3f, 0));
  ASSERT_NE(mob, nullptr);
  mob->m_mobIndex = brute->index;
  mob->m_mobDamageScale = mob->m_mobHealthScale = 1.0f;
  rules.SV_OnGameEntitiesActivated();
  EXPECT_FLOAT_EQ(mob->m_mobDamageScale, 2.0f);
  EXPECT_FLOAT_EQ(mob->m_mobHealthScale, 3.0f);
}
// In the program the coefficients reach the car: a bot's damage coefficient multiplies its car's
// outgoing damage, and once a car carries a hero the battle's start scales the bots' cars by
// "bot_car_hero_damage_scale" as well (never below 0).
TEST_F(SpawnCoefficients, TheCarsOwnDamageMultiplierTakesTheCoefficientsAndTheHeroScale) {
  StartYard();
  RulesExternal() = RulesServices();  // the fixture's recording hooks out: the program's own come in
  InstallBattleRulesHooks();
  ASSERT_NE(RulesExternal().scaleCarDamage, nullptr);
  ASSERT_NE(RulesExternal().carHasHero, nullptr);
  RulesExternal().carDesignRating = [](const EngineEntity*) { return 450; };
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_TEAM_DEATHMATCH;
  rules.hasQueueDef = true;
  rules.queueDef.botScaling = {{500, 1.0f, 0.5f}};
  Car* bot = MakeCar(Vec3(0, 0.3f, 0));
  Car* human = MakeCar(Vec3(20, 0.3f, 0));
  ASSERT_TRUE(bot && human);
  PlayerTable::At(4).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(4).bot = true;
  PlayerTable::At(4).entity = bot->Handle();
  PlayerTable::At(1).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(1).entity = human->Handle();
  const f32 before = bot->GetDamageMul(0, Car::DamageMulOptions{});
  rules.ApplySpawnCoefficients(4, *bot);
  EXPECT_FLOAT_EQ(bot->m_script.weaponDamageScale, 0.5f);
  EXPECT_FLOAT_EQ(bot->GetDamageMul(0, Car::DamageMulOptions{}), before * 0.5f);
  EXPECT_FALSE(RulesExternal().carHasHero(1));
  static CarHeroDef hero;
  human->m_hero.def = &hero;
  EXPECT_TRUE(RulesExternal().carHasHero(1));
  EXPECT_FALSE(RulesExternal().carHasHero(7)) << "no car";
  RulesExternal().scaleCarDamage(4, -2.0f);
  EXPECT_EQ(bot->m_script.weaponDamageScale, 0.0f);
  human->m_hero.def = nullptr;
  RemoveBattleRulesHooks();
  EXPECT_EQ(RulesExternal().scaleCarDamage, nullptr);
}
}  // namespace
}  // namespace Game_Gameplay_Rules_SpawnCoefficients_test
