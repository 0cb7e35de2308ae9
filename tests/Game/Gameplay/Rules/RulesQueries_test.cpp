// The rules' small queries: spectate targets of dead players, the drop pickup filters, the ammo refill
// coefficient, expected players, the reward bonus summary and a car's use of a pick-up.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/DSServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "../../Entity/EntityWorldFixture.h"

namespace Game_Gameplay_Rules_RulesQueries_test {
namespace {
using namespace Rules;

class RulesQueries : public EntityWorldFixture {
 protected:
  void SetUp() override {
    EntityWorldFixture::SetUp();
    PlayerTable::Clear();
    RulesExternal() = RulesServices();
    RelationshipTable::Install(&relations);
    relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    relations.SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
    relations.SetRelationship(2, 2, static_cast<u8>(Game::ERelationshipKind::Friend));
    m_isCar = Gameplay().isCar;
    Gameplay().isCar = [](const EngineEntity* e) { return e != nullptr; };
  }
  void TearDown() override {
    Gameplay().isCar = m_isCar;
    RelationshipTable::Install(nullptr);
    RulesExternal() = RulesServices();
    PlayerTable::Clear();
    EntityWorldFixture::TearDown();
  }
  // An active player in the team with a car at x.
  EngineEntity* Player(u32 slot, i32 team, f32 x) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = team;
    Transform t = Transform::Identity();
    t.position = Vec3(x, 0.0f, 0.0f);
    EngineEntity* car = Create("car", t);
    r.entity = car->Handle();
    return car;
  }
  RelationshipTable relations;
  GameplayRules_Kep rules;
  bool (*m_isCar)(const EngineEntity*) = nullptr;
};

TEST_F(RulesQueries, SpectateTargetsOfTheDead) {
  Player(0, 1, 0.0f);
  Player(1, 2, 50.0f);
  Player(2, 2, -20.0f);
  Player(3, 1, 20.0f);  // as near as slot 2: the lower slot wins
  // Killed by a live player: watch him.
  rules.SelectSpectateTarget(0, 1);
  EXPECT_EQ(rules.allowedSpectateTarget[0], 1);
  // Killed by himself: the nearest other live player.
  rules.SelectSpectateTarget(0, 0);
  EXPECT_EQ(rules.allowedSpectateTarget[0], 2);
  // Those who watched the dead player follow him to his target.
  rules.allowedSpectateTarget[5] = 3;
  rules.allowedSpectateTarget[6] = 3;
  rules.SelectSpectateTarget(3, 9);  // the killer is nobody in the battle
  EXPECT_EQ(rules.allowedSpectateTarget[3], 0);
  EXPECT_EQ(rules.allowedSpectateTarget[5], 0);
  EXPECT_EQ(rules.allowedSpectateTarget[6], 0);
  EXPECT_EQ(rules.allowedSpectateTarget[0], 2);
  // Nobody else alive: none.
  for (u32 slot : {0u, 1u, 3u}) PlayerTable::At(slot).state = PlayerTable::PLAYER_LEFT;
  rules.SelectSpectateTarget(2, 1);
  EXPECT_EQ(rules.allowedSpectateTarget[2], -1);
}

TEST_F(RulesQueries, DropPickupFilters) {
  EngineEntity* car = Player(0, 1, 0.0f);
  static bool refill = true;
  static i32 kind = 11;
  RulesExternal().carTakesAmmoRefill = [](u32) { return refill; };
  RulesExternal().carScrapCollector = [](u32, i32* k, f32* ally, f32* enemy) {
    *k = kind;
    *ally = 0.0f;
    *enemy = 2.0f;
    return true;
  };
  EXPECT_TRUE(rules.CanPickUpAmmoRefill(0, 2));
  EXPECT_FALSE(rules.CanPickUpAmmoRefill(0, 1));   // an ally's drop
  EXPECT_FALSE(rules.CanPickUpAmmoRefill(0, 70));  // no such group
  EXPECT_FALSE(rules.CanPickUpAmmoRefill(3, 2));   // nobody there
  refill = false;
  EXPECT_FALSE(rules.CanPickUpAmmoRefill(0, 2));
  // Scraps by the collector's ally and enemy values.
  EXPECT_TRUE(rules.CanPickUpCarScraps(0, 2, nullptr));
  EXPECT_FALSE(rules.CanPickUpCarScraps(0, 1, nullptr));
  EXPECT_FALSE(rules.CanPickUpCarScraps(0, 2, car));  // its own wreck
  kind = 5;
  EXPECT_FALSE(rules.CanPickUpCarScraps(0, 2, nullptr));
}

TEST_F(RulesQueries, BonusSummaryIsBoundedAndTakesTheTeamsBest) {
  Player(0, 1, 0.0f);
  Player(1, 1, 5.0f);
  Player(2, 2, 9.0f);
  RulesExternal().designBonuses = [](u32 slot, DesignBonuses* out) {
    *out = DesignBonuses();
    out->expRewardBonus = slot == 0 ? 150.0f : -10.0f;
    out->limit = 100.0f;
    out->faction[0] = slot == 0 ? 5.0f : 0.0f;
    out->teamFaction[0] = static_cast<f32>(10 * (slot + 1));  // slot 2 is an enemy: not counted
    return true;
  };
  GameplayRules_Kep::BonusSummary summary;
  rules.GetPlayerBonusSummary(0, summary);
  EXPECT_FLOAT_EQ(summary.bonus[0], 1.0f);
  EXPECT_FLOAT_EQ(summary.bonus[1], (5.0f + 20.0f) * 0.01f);
  rules.GetPlayerBonusSummary(1, summary);
  EXPECT_FLOAT_EQ(summary.bonus[0], 0.0f);
  // Team designs: no bonuses.
  rules.team2Designs.emplace_back();
  rules.GetPlayerBonusSummary(0, summary);
  for (f32 b : summary.bonus) EXPECT_EQ(b, 0.0f);
}

TEST_F(RulesQueries, ExpectedPlayersAndTheRefillCoefficient) {
  EXPECT_EQ(rules.GetRefillAmmoCoef(), 1.0f);
  Player(4, 1, 0.0f);
  PlayerTable::At(4).uid = 77;
  EXPECT_FALSE(rules.IsExpectedPlayer(4));
  rules.testPlayerMask = 1u << 4;
  EXPECT_TRUE(rules.IsExpectedPlayer(4));
  rules.testPlayerMask = 0;
  FakeNetworkSystem net;
  struct Farm : DSServices {
    bool IsExpectedUser(u64 uid) const override { return uid == 77; }
  } farm;
  DSServices::Set(&farm);
  EXPECT_TRUE(rules.IsExpectedPlayer(4));
  PlayerTable::At(4).uid = 78;
  EXPECT_FALSE(rules.IsExpectedPlayer(4));
  DSServices::Set(nullptr);
}

// What a car's use of a pick-up does, by the pick-up's "use_type", its dropper and the battle's state.
TEST_F(RulesQueries, APickUpUsedByACarRefillsOrChargesAndLeavesTheDrops) {
  struct Calls {
    std::vector<std::pair<u32, f32>> refills;
    std::vector<std::pair<i32, u32>> collected;
    std::vector<std::pair<u32, bool>> energy;
    bool collectorTakes = true;
  };
  static Calls calls;
  calls = Calls();
  static EngineEntity* s_car = nullptr;
  RulesExternal().refillAmmo = [](u32 slot, f32 coef) { calls.refills.push_back({slot, coef}); };
  RulesExternal().collectDrop = [](i32 pool, u32 slot, EngineEntity*) {
    calls.collected.push_back({pool, slot});
    return true;
  };
  RulesExternal().addScrapEnergy = [](u32 slot, bool enemy) {
    calls.energy.push_back({slot, enemy});
    return calls.collectorTakes;
  };
  Gameplay().isCar = [](const EngineEntity* e) { return e && e == s_car; };
  ASSERT_TRUE(ScriptSystem::Create());
  struct Case {
    const char* useType;
    i32 dropper;  // the dropped car's player (-1 a mob)
    bool active, collectorTakes;
    size_t refills;
    i32 pool;  // collected from (-1 none)
    i32 energyFromEnemy;  // -1 no energy asked
  };
  // The inactive battle's case first: the battle only ever goes on to ACTIVE here.
  const Case cases[] = {
      {"refill_ammo", 1, false, true, 0, -1, -1},  // only in the active battle
      {"refill_ammo", 1, true, true, 1, 0, -1},
      {"add_energy", 1, true, true, 0, 1, 1},    // an enemy's scraps
      {"add_energy", 2, true, true, 0, 1, 0},    // a friend's
      {"add_energy", -1, true, true, 0, 1, 1},   // a mob's count as an enemy's
      {"add_energy", 1, true, false, 0, -1, 1},  // a full (or no) collector leaves them
      {"supply", 1, true, true, 0, -1, -1},
  };
  EngineEntity* car = Player(0, 2, 0.0f);
  s_car = car;
  PlayerIndexComponentType::GetOrAdd(car)->playerIndex = 0;
  Player(1, 1, 10.0f);
  Player(2, 2, 20.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.useType) + " dropper " + std::to_string(c.dropper));
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
        (std::string("__pickup = { use_type = \"") + c.useType + "\" }").c_str(), StringView("=pickup"), true));
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "__pickup");
    ScriptTable table = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    def.scriptTable = &table;
    EngineEntity* pickup = Create("pickup");
    PlayerIndexComponentType::GetOrAdd(pickup)->playerIndex = c.dropper;
    if (c.active && rules.BattleStateId() != BATTLE_ACTIVE) rules.SetState(BATTLE_ACTIVE, 0);
    ASSERT_EQ(rules.BattleStateId() == BATTLE_ACTIVE, c.active);
    calls = Calls();
    calls.collectorTakes = c.collectorTakes;
    rules.SV_OnItemUsed(pickup, car);
    rules.SV_OnItemUsed(pickup, nullptr);  // no user: nothing
    rules.SV_OnItemUsed(car, pickup);      // a user that is no car: nothing
    ASSERT_EQ(calls.refills.size(), c.refills);
    if (c.refills) {
      EXPECT_EQ(calls.refills[0], (std::pair<u32, f32>{0, 1.0f}));
    }
    if (c.pool < 0) {
      EXPECT_TRUE(calls.collected.empty());
    } else {
      ASSERT_EQ(calls.collected.size(), 1u);
      EXPECT_EQ(calls.collected[0], (std::pair<i32, u32>{c.pool, 0}));
    }
    if (c.energyFromEnemy < 0) {
      EXPECT_TRUE(calls.energy.empty());
    } else {
      ASSERT_EQ(calls.energy.size(), 1u);
      EXPECT_EQ(calls.energy[0].second, c.energyFromEnemy == 1);
    }
    def.scriptTable = nullptr;
  }
  ScriptSystem::Shutdown();
}
}  // namespace
}  // namespace Game_Gameplay_Rules_RulesQueries_test
