// The team design lists a player draws from, the flag sets' unlocked and locked designs, the car-pick
// deal, a waiting player's respawn request and the team progress value.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/CoreStartup.h"
#include "Core/Platform/SystemInfo.h"
#include "Net/Analytics.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Car/Car.h"
#include "GameShared/CarHeroDef.h"
#include "Game/Car/CarHeroStats.h"
#include "Game/Control/PlayerControl.h"
#include "Game/App/GameLogic.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityContainer.h"
#include "Core/Guid.h"
#include "Core/Math/SharedRandom.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Gameplay/Objectives/StripeCredit.h"
#include "Game/Gameplay/Objectives/StripeList.h"
#include "Core/Containers/NameTable.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_PlayerDesigns_test {
namespace {
using namespace Rules;

std::vector<TeamDesign> Designs(std::initializer_list<const char*> files) {
  std::vector<TeamDesign> out;
  for (const char* f : files) out.push_back(TeamDesign{String(f), Dict()});
  return out;
}
std::vector<std::string> Files(const std::vector<const TeamDesign*>& list) {
  std::vector<std::string> out;
  for (const TeamDesign* d : list) out.push_back(d->file.c_str());
  return out;
}

class PlayerDesigns : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    PlayerTable::Clear();
    rules.gameplayType = MODE_FIELD_BATTLE;
    rules.vipFlagName = SharedString("vip");
    for (u32 slot : {0u, 1u}) {
      PlayerTable::At(slot).state = PlayerTable::PLAYER_ACTIVE;
      PlayerTable::At(slot).relationshipGroup = static_cast<i32>(slot + 1);
    }
    PlayerTable::At(1).flags.emplace_back("vip");
  }
  void TearDown() override { PlayerTable::Clear(); }
  GameplayRules_Kep rules;
};

TEST_F(PlayerDesigns, PoolsByTeamAndVip) {
  EXPECT_TRUE(rules.SelectDesignPool(1, 0).empty());
  rules.team1Designs = Designs({"t1"});
  EXPECT_EQ(&rules.SelectDesignPool(2, 0), &rules.team1Designs);  // team 2 falls back on team 1's list
  rules.team2Designs = Designs({"t2"});
  rules.team1VipDesigns = Designs({"v1"});
  const struct {
    i32 team;
    u32 slot;
    const std::vector<TeamDesign>* pool;
  } cases[] = {
      {1, 0, &rules.team1Designs}, {2, 0, &rules.team2Designs}, {1, 1, &rules.team1VipDesigns},
      {2, 1, &rules.team1VipDesigns},  // team 2's VIP list is empty: team 1's VIP list
      {2, 32, &rules.team2Designs},    // no slot: never VIP
  };
  for (const auto& c : cases) EXPECT_EQ(&rules.SelectDesignPool(c.team, c.slot), c.pool) << c.team << " " << c.slot;
  rules.team2VipDesigns = Designs({"v2"});
  EXPECT_EQ(&rules.SelectDesignPool(2, 1), &rules.team2VipDesigns);
  // Without two sides every team takes team 1's lists.
  rules.gameplayType = MODE_DEATHMATCH_RANDOM_DESIGN;
  EXPECT_EQ(&rules.SelectDesignPool(2, 0), &rules.team1Designs);
}

TEST_F(PlayerDesigns, FlagSetsUnlockAndLockDesigns) {
  rules.team1Designs = Designs({"a", "b", "c"});
  DesignFlagSet gold;
  gold.name = "gold";
  gold.unlockDesigns = Designs({"g1", "g2"});
  gold.lockBlueprints.emplace_back("b");
  DesignFlagSet silver;
  silver.name = "silver";
  silver.unlockDesigns = Designs({"s1"});
  silver.lockBlueprints.emplace_back("g2");
  rules.designFlagSets = {gold, silver};
  EXPECT_EQ(Files(rules.CollectTeamDesigns(1, 0)), (std::vector<std::string>{"a", "b", "c"}));
  PlayerTable::At(0).flags.emplace_back("gold");
  EXPECT_EQ(Files(rules.CollectTeamDesigns(1, 0)), (std::vector<std::string>{"a", "c", "g1", "g2"}));
  PlayerTable::At(0).flags.emplace_back("silver");
  EXPECT_EQ(Files(rules.CollectTeamDesigns(1, 0)), (std::vector<std::string>{"a", "c", "g1", "s1"}));
}

TEST_F(PlayerDesigns, TheCarPickDeal) {
  rules.team1Designs = Designs({"a", "b", "c", "d", "e", "f"});
  rules.gameplayType = MODE_FIELD_BATTLE;
  rules.DealCarsToPick(0);
  ASSERT_EQ(rules.offeredDesigns[0].size(), 5u);
  std::vector<u32> sorted = rules.offeredDesigns[0];
  std::sort(sorted.begin(), sorted.end());
  EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());  // distinct
  EXPECT_LT(sorted.back(), 6u);
  rules.gameplayType = MODE_DEATHMATCH_RANDOM_DESIGN;
  rules.DealCarsToPick(0);
  EXPECT_EQ(rules.offeredDesigns[0].size(), 3u);
  rules.playerDesignFixedOrder = true;
  rules.numCarsToPick = 4;
  rules.DealCarsToPick(0);
  EXPECT_EQ(rules.offeredDesigns[0], (std::vector<u32>{0, 1, 2, 3}));
  // Too few designs for the deal: the old offer stays.
  rules.team1Designs.resize(3);
  LogLines log;
  rules.DealCarsToPick(0);
  EXPECT_TRUE(log.Has("GameplayRules: player_design is too small for team 1.", LOG_ERROR));
  EXPECT_EQ(rules.offeredDesigns[0].size(), 4u);
  EXPECT_EQ(rules.CountTeamDesignUsers(-1, 1), 1u);
  rules.pickedDesignIndex[0] = 2;
  EXPECT_EQ(rules.CountTeamDesignUsers(2, 1), 1u);
  EXPECT_EQ(rules.CountTeamDesignUsers(2, 2), 0u);
}

TEST_F(PlayerDesigns, RespawnOnRequestOnlyWhereNobodyComesBackAlone) {
  static std::vector<u32> spawned;
  spawned.clear();
  RulesExternal() = RulesServices();
  RulesExternal().spawnPlayerCar = [](u32 slot, const Transform&) { spawned.push_back(slot); };
  rules.gameplayType = MODE_PVE_LEVIATHAN;  // PvE without automatic respawns
  rules.RequestRespawn(0);  // not ACTIVE yet
  rules.OnReplicatedState(BATTLE_ACTIVE);
  rules.RequestRespawn(0);
  rules.forbidRespawn = true;
  rules.RequestRespawn(0);
  rules.forbidRespawn = false;
  rules.gameplayType = MODE_PVE;  // comes back by himself
  rules.RequestRespawn(0);
  rules.gameplayType = MODE_ASSAULT;  // not a PvE layout
  rules.autoRespawnDisabled = true;
  rules.RequestRespawn(0);
  RulesExternal() = RulesServices();
  EXPECT_EQ(spawned, (std::vector<u32>{0}));
}

TEST_F(PlayerDesigns, TeamProgressValue) {
  rules.teamScore[1] = 42;
  rules.teamObjectives[2].fractionA = 0.421f;
  EXPECT_EQ(rules.GetTeamProgressValue(1), 42);
  EXPECT_EQ(rules.GetTeamProgressValue(0), 0);
  EXPECT_EQ(rules.GetTeamProgressValue(65), 0);
  rules.gameplayType = MODE_DRONEPOCALYPSE;
  EXPECT_EQ(rules.GetTeamProgressValue(2), 43);
  rules.gameplayType = MODE_ASSAULT;
  EXPECT_EQ(rules.GetTeamProgressValue(1), 0);
}
std::vector<TeamDesign> Named(std::initializer_list<const char*> names) {
  std::vector<TeamDesign> out;
  for (const char* n : names) {
    TeamDesign& d = out.emplace_back();
    d.file = n;
    d.design.SetString("name", n);
  }
  return out;
}
std::string NameOf(const Dict& design) { return design.GetString(SharedStringKey("name"), ""); }
std::string Chosen(GameplayRules_Kep& rules, u32 slot) {
  Dict out;
  rules.ChooseSpawnDesign(slot, out);
  return NameOf(out);
}

TEST_F(PlayerDesigns, TheDesignASpawnTakesByMode) {
  // No team lists: the design the client brought (an empty choice).
  EXPECT_EQ(Chosen(rules, 0), "");
  // The slot's own design comes first.
  rules.playerCarDesign[1].SetString("name", "own");
  rules.team1Designs = Named({"a", "b"});
  EXPECT_EQ(Chosen(rules, 1), "own");
  rules.playerCarDesign[1].Clear();

  // FieldBattle with at most one owner a design: two players of team 1 take the two designs, the third
  // finds none free, is told so and draws one anyway.
  for (u32 slot : {2u, 4u}) {
    PlayerTable::At(slot).state = PlayerTable::PLAYER_ACTIVE;
    PlayerTable::At(slot).relationshipGroup = 1;
  }
  rules.maxBlueprintOwners = 1;
  const std::string first = Chosen(rules, 0), second = Chosen(rules, 2);
  EXPECT_NE(first, "");
  EXPECT_NE(second, "");
  EXPECT_NE(first, second);
  {
    LogLines log;
    EXPECT_NE(Chosen(rules, 4), "");
    EXPECT_TRUE(log.Has("Gamemode_FieldBattle. All blueprint is selected. There isn't anything for player .", LOG_ERROR));
  }
  // A human's own pick inside the list is taken and counted as a pick.
  rules.maxBlueprintOwners = 0;
  rules.pickedDesignIndex[0] = 1;
  EXPECT_EQ(Chosen(rules, 0), "b");
  ASSERT_FALSE(rules.blueprintStats.empty());
  const auto stat = std::find_if(rules.blueprintStats.begin(), rules.blueprintStats.end(),
                                 [](const GameplayRules_Kep::BlueprintStat& b) { return b.name.View() == StringView("b"); });
  ASSERT_NE(stat, rules.blueprintStats.end());
  EXPECT_GE(stat->picked, 1);
  // A player without a team draws nothing.
  PlayerTable::At(4).relationshipGroup = 0;
  EXPECT_EQ(Chosen(rules, 4), "");
}

TEST_F(PlayerDesigns, WithoutPickingTheFirstSpawnTakesTheSlotsPlaceInTheListAndKeepsIt) {
  rules.gameplayType = MODE_TEAM_DEATHMATCH;
  rules.team1Designs = Named({"a", "b", "c"});
  PlayerTable::At(5).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(5).relationshipGroup = 1;
  EXPECT_EQ(Chosen(rules, 5), "c");  // 5 mod 3
  EXPECT_EQ(rules.pickedDesignIndex[5], 2);
  rules.lastSpawnedDesign[5].SetString("name", "kept");
  EXPECT_EQ(Chosen(rules, 5), "kept");
}

// A custom game whose bots copy the players: a bot drives the design a human brought (of some human
// that brought one), not the list's; other games, and humans, keep the rules' choice.
TEST_F(PlayerDesigns, CopyingBotsDriveAHumansBroughtDesign) {
  rules.gameplayType = MODE_TEAM_DEATHMATCH;
  rules.team1Designs = Named({"listed"});
  PlayerTable::At(3).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(3).relationshipGroup = 1;
  PlayerTable::At(3).bot = true;
  PlayerTable::At(1).design.data.SetString("name", "brought");  // slot 0 brought none
  rules.customGameKind = 1;
  rules.customGameParams.botsCopyPlayerData = true;
  for (int draw = 0; draw < 4; ++draw) EXPECT_EQ(Chosen(rules, 3), "brought");
  EXPECT_EQ(Chosen(rules, 0), "listed") << "a human keeps the rules' design";
  PlayerTable::At(1).state = PlayerTable::PLAYER_LEFT;
  EXPECT_EQ(Chosen(rules, 3), "listed") << "no human holds a slot with a design";
  PlayerTable::At(1).state = PlayerTable::PLAYER_ACTIVE;
  rules.customGameParams.botsCopyPlayerData = false;
  EXPECT_EQ(Chosen(rules, 3), "listed");
  rules.customGameParams.botsCopyPlayerData = true;
  rules.customGameKind = 2;
  EXPECT_EQ(Chosen(rules, 3), "listed") << "a brawl's bots do not copy";
}

TEST_F(PlayerDesigns, BotsSkipDesignsTheyMayNotDriveAndFallBackOnThePool) {
  RulesExternal() = RulesServices();
  // Every design of the lists is a helicopter.
  RulesExternal().rateDesign = [](const Dict&, i32* ur, i32* type) {
    *ur = 100;
    *type = 2;
    return true;
  };
  static std::vector<std::pair<u32, std::string>> spawned;
  spawned.clear();
  RulesExternal().spawnPlayerCarDesign = [](u32 slot, const Transform&, const Dict& design) {
    spawned.emplace_back(slot, NameOf(design));
    return NameOf(design) != "broken";  // a design that makes no car
  };
  PlayerTable::At(3).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(3).relationshipGroup = 1;
  PlayerTable::At(3).bot = true;
  rules.customGameKind = 1;
  rules.team1Designs = Named({"heli"});
  EXPECT_EQ(Chosen(rules, 3), "");  // it keeps its own
  rules.customGameKind = 0;
  // The bot's own design makes no car: one of the pool's takes its place; an empty pool is told.
  rules.playerCarDesign[3].SetString("name", "broken");
  {
    LogLines log;
    rules.SpawnPlayerAt(3, Transform::Identity(), false);
    EXPECT_TRUE(log.Has("LoadRandomCarDesign failed: bot designs list is empty.", LOG_ERROR));
  }
  BotDesignEntry pool;
  pool.design.SetString("name", "pool");
  rules.botDesignPool.push_back(pool);
  rules.SpawnPlayerAt(3, Transform::Identity(), false);
  EXPECT_EQ(spawned, (std::vector<std::pair<u32, std::string>>{{3, "broken"}, {3, "broken"}, {3, "pool"}}));
  // A human whose design is chosen from a list spawns it; the list's next spawn repeats it.
  spawned.clear();
  rules.gameplayType = MODE_TEAM_DEATHMATCH;
  rules.team1Designs = Named({"x"});
  rules.SpawnPlayerAt(0, Transform::Identity(), false);
  EXPECT_EQ(NameOf(rules.lastSpawnedDesign[0]), "x");
  RulesExternal() = RulesServices();
  EXPECT_EQ(spawned, (std::vector<std::pair<u32, std::string>>{{0, "x"}}));
}

TEST_F(PlayerDesigns, OnFootPlayersNeedTheirTeamsCharacterDefinition) {
  static u32 spawns = 0;
  spawns = 0;
  RulesExternal() = RulesServices();
  RulesExternal().spawnPlayerCar = [](u32, const Transform&) { ++spawns; };
  rules.defaultSpawnCharacters = true;
  rules.characterDefTeam1 = SharedString("no_such_walker");
  rules.characterDefTeam2 = SharedString("no_such_runner");
  LogLines log;
  rules.SpawnPlayer(1, false);  // team 2
  RulesExternal() = RulesServices();
  EXPECT_TRUE(log.Has("Can't find character def no_such_runner, for player 1", LOG_ERROR));
  EXPECT_EQ(spawns, 0u);
}

TEST_F(PlayerDesigns, EachRespawnCountsTowardsTheRespawnStripes) {
  Vector<StripeDef> defs;
  StripeDef d;
  d.name = NameTable::Intern(StringView("comeback"));
  d.type = STRIPE_MANY_RESPAWNS;
  d.gameplays.PushBack(NameTable::Intern(StringView("pvp")));
  d.countRequire = 3;
  defs.PushBack(std::move(d));
  StripeDefTable::Set(std::move(defs));
  StripeList::Build(StripeGameplay{NameTable::Intern(StringView("pvp")), false, 0}, false);
  ASSERT_EQ(StripeList::Stripes().Size(), 1u);
  const StripeDef& stripe = *StripeList::Stripes()[0];
  RulesExternal() = RulesServices();
  rules.SpawnPlayerAt(0, Transform::Identity(), false);  // the first car is no respawn
  EXPECT_EQ(StripeCredit::GetStripeCounter(0, stripe), 0);
  rules.SpawnPlayerAt(0, Transform::Identity(), true);
  rules.SpawnPlayerAt(0, Transform::Identity(), true);
  EXPECT_EQ(StripeCredit::GetStripeCounter(0, stripe), 2);
  StripeList::Release();
  StripeDefTable::Clear();
}

// A first car of the battle costs the stamina of the mission the player came with; a respawn, a mission
// without a cost (or a negative one), a player without a mission and a spawn that made no car cost nothing.
TEST_F(PlayerDesigns, TheFirstCarChargesTheMissionsStamina) {
  static Dict costly, costless, negative;
  costly.SetFloat("stamina_cost", 4.5f);
  negative.SetInt("stamina_cost", -3);
  RulesExternal() = RulesServices();
  RulesExternal().missionDef = [](const char* name) -> const Dict* {
    const std::string n(name);
    return n == "raid" ? &costly : n == "walk" ? &costless : n == "odd" ? &negative : nullptr;
  };
  const struct {
    const char* mission;
    bool car;
    bool respawn;
    f32 charged;
  } cases[] = {
      {"raid", true, false, 4.5f}, {"raid", true, true, 0.0f},  {"walk", true, false, 0.0f},
      {"odd", true, false, 0.0f},  {"", true, false, 0.0f},     {"raid", false, false, 0.0f},
  };
  for (const auto& c : cases) {
    rules.ResetPlayerSlot(0);
    PlayerTable::At(0).mission = c.mission;
    PlayerTable::At(0).entity = c.car ? static_cast<EntityHandle>(77) : kNoEntityHandle;
    rules.SpawnPlayerAt(0, Transform::Identity(), c.respawn);
    EXPECT_EQ(rules.m_playerStats[0].staminaSpent, c.charged) << c.mission << " " << c.car << " " << c.respawn;
  }
  // Each first spawn (a new round's, a late join's) charges again.
  rules.ResetPlayerSlot(0);
  PlayerTable::At(0).mission = "raid";
  PlayerTable::At(0).entity = static_cast<EntityHandle>(77);
  rules.SpawnPlayerAt(0, Transform::Identity(), false);
  rules.SpawnPlayerAt(0, Transform::Identity(), true);
  rules.SpawnPlayerAt(0, Transform::Identity(), false);
  EXPECT_EQ(rules.m_playerStats[0].staminaSpent, 9.0f);
  PlayerTable::At(0).entity = kNoEntityHandle;
  RulesExternal() = RulesServices();
}

TEST_F(PlayerDesigns, ACarWaitsFrozenUntilTheBattleRunsAndComesInFreeWhileItDoes) {
  static std::vector<std::pair<u32, bool>> frozen;
  frozen.clear();
  RulesExternal() = RulesServices();
  RulesExternal().setCarFrozen = [](u32 slot, bool on) { frozen.emplace_back(slot, on); };
  PlayerTable::At(0).entity = static_cast<EntityHandle>(77);  // the car the spawn made
  rules.SpawnPlayerAt(0, Transform::Identity(), false);        // before the battle runs
  rules.OnReplicatedState(BATTLE_ACTIVE);
  rules.SpawnPlayerAt(0, Transform::Identity(), true);
  // A race start still to come holds it as well.
  rules.StartTimedAnnouncements({});
  rules.SpawnPlayerAt(0, Transform::Identity(), true);
  RulesExternal() = RulesServices();
  EXPECT_EQ(frozen, (std::vector<std::pair<u32, bool>>{{0, true}, {0, false}, {0, true}}));
}

TEST_F(PlayerDesigns, ARandomDesignKeepsAnIndexTheListHas) {
  // A brawl that gives a random design every spawn: the raw draw is reduced to the list before it is
  // kept, so the pick stays a valid index.
  rules.gameplayType = MODE_TEAM_DEATHMATCH;
  rules.team1Designs = Named({"a", "b", "c"});
  rules.customGameKind = 2;
  rules.customGameParams.brawl.carDesignSelection.SetInt("type", 1);
  std::vector<u32> seen(3, 0);
  for (u32 i = 0; i < 60; ++i) {
    const std::string name = Chosen(rules, 0);
    ASSERT_GE(rules.pickedDesignIndex[0], 0);
    ASSERT_LT(rules.pickedDesignIndex[0], 3);
    EXPECT_EQ(name, std::string(1, static_cast<char>('a' + rules.pickedDesignIndex[0])));
    ++seen[static_cast<u32>(rules.pickedDesignIndex[0])];
  }
  for (u32 n : seen) EXPECT_GT(n, 0u);
}
// A spawned car in a started game: the round record takes the car's health, its parts' summed health,
// the mass of the car and its parts, the part count with the chassis and the items' universal ratings,
// through the start-up's answer; a player without a round record, or a spawn that made no car, keeps
// what the record holds.
class SpawnedCarRound : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    PlayerTable::Clear();
    Put("gamedata/def/main.lua",
        "Def = { Rig = { class = 'Car', health = 500, universal_rating = 100, physics = { mass = 800 } },"
        " Gun = { class = 'CarPart', damageable = true, important = true, health = 120, universal_rating = 30, physics = { mass = 50 } },"
        " Plate = { class = 'CarPart', damageable = true, health = 80, universal_rating = 5, physics = { mass = 100 } },"
        " Cannon = { class = 'Weapon', universal_rating = 40 }, Saw = { class = 'ChainSaw' },"
        " Jumper = { class = 'CarSkill', universal_rating = 7 } }");
    Put("levels/maps/yard/scene.mxml", "<EntityContainer/>");
    ASSERT_TRUE(GameLogic::Init());
    Start("levels/maps/yard");
  }
  void TearDown() override {
    RulesExternal().spawnPlayerCar = nullptr;
    PlayerTable::Clear();
    GameLogicLevelTest::TearDown();
  }
  static EngineEntity* Create(const char* name) {
    const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern(StringView(name)));
    EXPECT_NE(def, nullptr) << name;
    if (!def || !def->classRecord) return nullptr;
    EngineEntity* e = GameLogic::MainWorld()->Container().CreateEntity(def, *def->classRecord, Guid(), 0, 1, nullptr,
                                                                        Transform::Identity(), 0, nullptr, false);
    if (e) {
      DamageItems::ItemRef item;
      item.name = def->nameId;
      SetEntityKepItem(e, item);
    }
    return e;
  }
  static inline Car* s_car = nullptr;
};

TEST_F(SpawnedCarRound, TheRoundTakesTheSpawnedCarsFigures) {
  s_car = AsCar(Create("Rig"));
  ASSERT_NE(s_car, nullptr);
  ASSERT_TRUE(s_car->AddPart(Create("Gun")));
  ASSERT_TRUE(s_car->AddPart(Create("Plate")));
  ASSERT_NE(RulesExternal().carSpawnFigures, nullptr) << "installed at start-up";
  RulesExternal().spawnPlayerCar = [](u32 slot, const Transform&) { PlayerTable::At(slot).entity = s_car->Handle(); };
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  PlayerTable::At(2).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(2).relationshipGroup = 1;
  rules.roundsStats[2].emplace_back();
  rules.SpawnPlayerAt(2, Transform::Identity(), false);
  const RoundStats& round = rules.roundsStats[2].back();
  EXPECT_FLOAT_EQ(round.carHealth, 500.0f);
  EXPECT_FLOAT_EQ(round.partsTotalHealth, 200.0f);
  EXPECT_FLOAT_EQ(round.carMass, 950.0f);
  EXPECT_EQ(round.carPartsCount, 3);
  EXPECT_EQ(round.ur, 135);

  // No round record yet: nothing to write into, nothing made.
  PlayerTable::At(3).state = PlayerTable::PLAYER_ACTIVE;
  rules.SpawnPlayerAt(3, Transform::Identity(), false);
  EXPECT_TRUE(rules.roundsStats[3].empty());
  // A spawn that made no car leaves the round as it was.
  RulesExternal().spawnPlayerCar = [](u32 slot, const Transform&) { PlayerTable::At(slot).entity = kNoEntityHandle; };
  rules.roundsStats[2].back().carMass = 1.0f;
  rules.SpawnPlayerAt(2, Transform::Identity(), true);
  EXPECT_FLOAT_EQ(rules.roundsStats[2].back().carMass, 1.0f);
  EXPECT_EQ(rules.roundsStats[2].back().carPartsCount, 3);

  // At the end of a round of a round battle the round takes the car hero's use so far.
  CarHeroDef hero;
  hero.name = NameTable::Intern(StringView("hero_smith"));
  s_car->m_hero.def = &hero;
  PlayerTable::At(2).entity = s_car->Handle();
  PlayerControl::SV_SetPlayerControlledEntity(2, s_car);
  CarHeroStats::Activate();
  ASSERT_NE(CarHeroStats::Find(2), nullptr);
  CarHeroStats::Find(2)->activationCount = 4;
  CarHeroStats::Find(2)->totalEnergy = 12.5f;
  rules.winnerTeam = 1;
  rules.roundsToWin = 2;
  rules.SetState(BATTLE_FINISH, FINISH_TIMER);
  rules.Update(0.01f);
  CarHeroStats::Deactivate();
  PlayerControl::SV_SetPlayerControlledEntity(2, nullptr);
  s_car->m_hero.def = nullptr;
  EXPECT_EQ(rules.roundsStats[2].back().battleResult, RESULT_VICTORY);
  EXPECT_EQ(rules.roundsStats[2].back().carHero, hero.name);
  EXPECT_EQ(rules.roundsStats[2].back().carHeroActivationCount, 4);
  EXPECT_FLOAT_EQ(rules.roundsStats[2].back().carHeroTotalEnergy, 12.5f);
}

// A design of the chassis with the root parts named.
CarDesign DesignOf(const char* chassisDef, std::initializer_list<const char*> parts) {
  CarDesign design;
  if (chassisDef) {
    Dict& chassis = design.data.GetOrAddArray(SharedStringKey("Chassis")).Append().MakeDict();
    chassis.SetString(SharedStringKey("def"), chassisDef);
    chassis.SetString(SharedStringKey("pos"), "0 0 0");
  }
  for (const char* part : parts)
    design.data.GetOrAddArray(SharedStringKey("Part")).Append().MakeDict().SetString(SharedStringKey("def"), part);
  return design;
}

// A blueprint queue: the spawn takes the picked design of the player's own list (else its first one
// with a chassis) and the round keeps the entry's index and id; the battle start reports every design
// with a chassis, its rating and its important parts, through the start-up's answer.
TEST_F(SpawnedCarRound, ABlueprintQueueDrivesAndReportsThePlayersOwnDesigns) {
  PlayerTable::Record& p = PlayerTable::At(2);
  p.state = PlayerTable::PLAYER_ACTIVE;
  p.relationshipGroup = 1;
  p.uid = 1002;
  p.blueprints.push_back({DesignOf(nullptr, {"Gun"}), String("bare"), false, 5});
  p.blueprints.push_back({DesignOf("Rig", {"Gun", "Plate", "Gun"}), String("gunner"), false, 41});
  p.blueprints.push_back({DesignOf("Rig", {"Plate"}), String("plated"), false, 42});
  static std::vector<u32> spawnedParts;
  spawnedParts.clear();
  RulesExternal().spawnPlayerCarDesign = [](u32, const Transform&, const Dict& design) {
    const DictArray* parts = design.FindArray(SharedStringKey("Part"));
    spawnedParts.push_back(parts ? parts->Count() : 0u);
    return true;
  };
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  rules.blueprintPool = 0;
  const struct {
    i32 picked;
    i32 entry, id;
    u32 parts;
  } cases[] = {{2, 2, 42, 1}, {0, 1, 41, 3}, {-1, 1, 41, 3}, {7, 1, 41, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picked);
    spawnedParts.clear();
    rules.pickedDesignIndex[2] = c.picked;
    rules.roundsStats[2].emplace_back();
    rules.SpawnPlayerAt(2, Transform::Identity(), false);
    EXPECT_EQ(rules.roundsStats[2].back().blueprintListIndex, c.entry);
    EXPECT_EQ(rules.roundsStats[2].back().blueprintId, c.id);
    EXPECT_EQ(spawnedParts, std::vector<u32>{c.parts});
  }
  RulesExternal().spawnPlayerCarDesign = nullptr;

  ASSERT_NE(RulesExternal().playerBlueprints, nullptr) << "installed at start-up";
  static std::vector<std::string> events;
  events.clear();
  Analytics::SetDbWriter([](const AnalyticsDbRow& r) {
    if (std::string(r.type.ptr, r.type.len) == "battleBlueprints") events.emplace_back(r.data.ptr, r.data.len);
  });
  const u32 kind = ProgramKind;
  ProgramKind = 2;
  rules.SendBattleBlueprintsEvent();
  ProgramKind = kind;
  Analytics::SetDbWriter(nullptr);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find("\"blueprints\":[{\"id_blueprint\":41,\"ur\":165,\"unique\":1,\"partStats\":{\"Rig\":1,"
                           "\"Gun\":2}},{\"id_blueprint\":42,\"ur\":105,\"unique\":1,\"partStats\":{\"Rig\":1}}]"),
            std::string::npos)
      << events[0];
}

// A complaint's statistics of the reported player describe his designs: in a blueprint queue each
// round's entry of his design list (an index outside the list describes nothing), otherwise the design
// he entered with, by rating and by its weapon and module items.
TEST_F(SpawnedCarRound, AComplaintDescribesTheReportedPlayersDesigns) {
  PlayerTable::Record& p = PlayerTable::At(2);
  p.state = PlayerTable::PLAYER_ACTIVE;
  p.uid = 1002;
  p.blueprints.push_back({DesignOf("Rig", {"Cannon", "Jumper", "Saw", "Plate"}), String("brawler"), false, 9});
  p.design = DesignOf("Rig", {"Plate", "Plate"});
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_ASSAULT;
  for (i32 index : {0, -1, 5}) {
    rules.roundsStats[2].emplace_back();
    rules.roundsStats[2].back().blueprintListIndex = index;
  }
  const auto strings = [](const Dict* d, const char* key) {
    std::vector<std::string> out;
    const DictArray* a = d ? d->FindArray(key) : nullptr;
    for (u32 i = 0; a && i < a->Count(); ++i) { const StringView v = (*a)[i].AsStringView(); out.emplace_back(v.ptr, v.len); }
    return out;
  };

  rules.blueprintPool = 0;
  Dict details;
  rules.FillReportedPlayerStats(2, details, 5);
  const DictArray* rounds = details.FindArray("roundsStats");
  ASSERT_NE(rounds, nullptr);
  ASSERT_EQ(rounds->Count(), 3u);
  const Dict* first = (*rounds)[0].AsDict();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetInt("universalRating", -1), 152);
  EXPECT_EQ(strings(first, "weapons"), (std::vector<std::string>{"Cannon", "Saw"}));
  EXPECT_EQ(strings(first, "modules"), (std::vector<std::string>{"Jumper"}));
  EXPECT_FALSE((*rounds)[1].AsDict()->Contains("universalRating")) << "no entry";
  EXPECT_FALSE((*rounds)[2].AsDict()->Contains("universalRating")) << "outside the list";
  EXPECT_FALSE(details.FindDict("stats")->Contains("universalRating"));

  rules.blueprintPool = 9;
  Dict plain;
  rules.FillReportedPlayerStats(2, plain, 5);
  EXPECT_FALSE((*plain.FindArray("roundsStats"))[0].AsDict()->Contains("universalRating"));
  const Dict* stats = plain.FindDict("stats");
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(stats->GetInt("universalRating", -1), 110);
  EXPECT_FALSE(stats->Contains("weapons"));
  EXPECT_FALSE(stats->Contains("modules"));
}

}  // namespace
}  // namespace Game_Gameplay_Rules_PlayerDesigns_test
