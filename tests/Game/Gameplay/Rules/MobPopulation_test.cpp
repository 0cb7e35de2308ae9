// The battle's mob population: the PvE cap, the spawn queue's pace and coefficients, the fight areas'
// requests, the suicide timeout, the periodic spawner, the spawn message on both sides, exploration
// credit and the hangar visitors.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EntityContainer.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/MobPopulationFigures.h"
#include "Game/Gameplay/Rules/RulesMessages.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/CarAiTypes.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Gameplay/Modes/ObjectiveServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "Game/WorldEntities/NavigationMarkers.h"
#include "Game/WorldEntities/SpawnSpot.h"
#include "../../Entity/DamageFixture.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_MobPopulation_test {
namespace mobpopulation_test {
using namespace Rules;

// Answers the hooks give and calls they receive, kept together. The hooks are lambdas without
// captures, so they can reach this only through the static behind R().
struct Recorded {
  std::vector<u32> bosses;  // entity ids the boss test answers yes for
  std::vector<u32> sentences;
  std::vector<u32> exploration;     // slots reported
  std::vector<u32> areasSpawnable;  // fight areas that can spawn now
  std::vector<u32> areaSpawns;
  std::vector<std::pair<u32, bool>> suicides;  // car id, gone as a healthy one
  bool hidden = false;
};
Recorded& R() {
  static Recorded r;
  return r;
}

// Mob cars made in the fixture's world, with the time and place of each spawn.
struct FakeCars : CarSpawning {
  // World and definition belong to the fixture, which sets both before installing the object;
  // neither is owned here.
  EntityWorld* world = nullptr;
  EntityDef* def = nullptr;
  // Makes the next spawns return null, as a spawn that could not be done.
  bool fail = false;
  f32 healthScale = 1.0f;  // what the spawn itself gives the car
  struct Spawn {
    f64 time;
    Vec3 at;
    i32 group;
    // Not owned: valid as long as the fixture's world keeps the car.
    Car* car;
  };
  std::vector<Spawn> spawns;
  // The other ways to make a car answer with nothing, so a rule that used one of them by mistake
  // would leave no entry in spawns.
  bool LoadDesignFromFile(StringView, u32&) override { return false; }
  EngineEntity* SpawnPlayerCar(u32, u32, const Transform&, const PlayerCarOptions&) override { return nullptr; }
  EngineEntity* SpawnPlayerCarWithSockets(u32, const ScriptTable&, const Transform&) override { return nullptr; }
  EngineEntity* SpawnCarDesignFromFile(StringView, StringView, const Transform&, bool) override { return nullptr; }
  EngineEntity* SpawnCarWithSockets(const ScriptTable&, StringView, const Transform&, bool) override { return nullptr; }
  // An unknown definition gives null, the same as a forced failure, and neither is recorded. A car
  // that is made gets its mob index, group and starting health scale here; damage scale and role
  // are left for the rules to set, which is what the tests look at.
  EngineEntity* SpawnMob(StringView name, const Transform& at, i32 group, bool) override {
    const MobDef* mob = FindMobDef(SharedString(name));
    if (fail || !mob) return nullptr;
    Car* car = static_cast<Car*>(
        world->Container().CreateEntity(def, Car::s_class, Guid(), 0, 3, nullptr, at, 0, nullptr, false));
    car->m_mobIndex = mob->index;
    car->SetRelationshipGroup(group);
    car->SetHealthScale(healthScale);
    // Stamped with the clock the rules themselves run on, so a test can read the pace of the queue
    // from it.
    spawns.push_back(Spawn{g_FrameTimer.realTime, at.position, group, car});
    return car;
  }
  EngineEntity* SpawnWagon(EngineEntity&, u32, bool, bool) override { return nullptr; }
  void ReadDesignFile(StringView, Dict&) override {}
};

bool Listed(const std::vector<u32>& list, u32 v) {
  for (u32 x : list)
    if (x == v) return true;
  return false;
}

// Gives each test a fresh world, three mob definitions, an empty player table, recording hooks and
// a clock standing at 100 s. Time moves only when a test moves it.
class MobPopulation : public DamageFixture {
 protected:
  void SetUp() override {
    CoreStartup();
    DamageFixture::SetUp();
    // Spawn spots carry a flood-source record: its storage must be in the world.
    NavMeshFloodSourceComponentType::Register();
    // The world is taken down and started again because the component registered just above gets
    // its storage when the world starts.
    world.Shutdown();
    world.Init(nullptr, nullptr);
    // The classes must be registered and tied to their definitions before an entity is made from
    // them.
    Rtti::RegisterClass(&Car::s_class);
    Rtti::RegisterClass(&SpawnSpot::s_class);
    carDef.classRecord = &Car::s_class;
    carDef.nameId = NameTable::Intern(StringView("mob_car"));
    spotDef.classRecord = &SpawnSpot::s_class;
    spotDef.nameId = NameTable::Intern(StringView("mob_spot"));
    ASSERT_TRUE(ScriptSystem::Create());
    // Three kinds are enough: raider is an ordinary mob, tyrant has the boss flag and an arrival
    // text, and leviathan_medium is known to the PvE record by its name.
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
        "MobDef = { raider = { blueprint = 'raider_a' },"
        "           tyrant = { blueprint = 'tyrant_a', spawn_wow_msg = 'BOSS_TYRANT_ARRIVES', boss = true },"
        "           leviathan_medium = { blueprint = 'leviathan_m' } }",
        "=mobs", false));
    LoadMobDefs(ScriptSystem::Get()->Globals());
    PlayerTable::Clear();
    // Records and hooks are cleared before the new hooks go in, so nothing from an earlier test
    // answers or counts.
    R() = Recorded{};
    RulesExternal() = RulesServices{};
    // This answers from the test's own list and not from the definition: a tyrant is a boss only
    // in a test that lists its handle.
    RulesExternal().isBossCar = [](const EngineEntity* car) { return Listed(R().bosses, car->Handle()); };
    RulesExternal().playCommanderSentenceKind = [](u32 kind) { R().sentences.push_back(kind); };
    RulesExternal().addExplorationScoreKill = [](u32 slot) { R().exploration.push_back(slot); };
    RulesExternal().setHangarVisitorsHidden = [](bool hidden) { R().hidden = hidden; };
    cars.world = &world;
    cars.def = &carDef;
    CarSpawning::Install(&cars);
    // The frame timer is global, so it is saved whole and put back in TearDown. The tests count
    // absolute times from 100.0.
    m_saved = g_FrameTimer;
    g_FrameTimer.realTime = 100.0;
  }
  // Hooks and car spawner go before the world does: the installed spawner is a member of this
  // fixture and holds a pointer to that world.
  void TearDown() override {
    g_FrameTimer = m_saved;
    CarSpawning::Install(nullptr);
    RulesExternal() = RulesServices{};
    PlayerTable::Clear();
    ClearMobDefs();
    ScriptSystem::Shutdown();
    DamageFixture::TearDown();
  }
  // Makes the car directly in the world, past the spawner and the rules, so it appears in
  // neither's lists until a test reports it. The name must be one of the loaded definitions, as
  // the result of the lookup is used unchecked.
  Car* MobCar(const char* def = "raider", const Vec3& at = Vec3(0, 0, 0)) {
    Transform t = Transform::Identity();
    t.position = at;
    Car* car = static_cast<Car*>(
        world.Container().CreateEntity(&carDef, Car::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false));
    EXPECT_NE(car, nullptr);
    car->m_mobIndex = FindMobDef(SharedString(def))->index;
    return car;
  }
  // A player in the battle with a car (not a mob) at the place.
  Car* PlayerCar(u32 slot, const Vec3& at) {
    Car* car = MobCar("raider", at);
    // A negative mob index is what makes a car no mob; the record below then ties it to the
    // player.
    car->m_mobIndex = -1;
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = 1;
    r.entity = car->Handle();
    return car;
  }
  SpawnSpot* Spot(const Vec3& at) {
    Transform t = Transform::Identity();
    t.position = at;
    SpawnSpot* spot = static_cast<SpawnSpot*>(
        world.Container().CreateEntity(&spotDef, SpawnSpot::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false));
    EXPECT_NE(spot, nullptr);
    return spot;
  }
  // Calls one step of the rules every quarter second, both ends included: 3.0 s from 100 means 13
  // calls, at 100.00 to 103.00, and leaves the clock at 103.25. The small margin keeps the last
  // call from depending on rounding of the end time.
  static void RunFor(GameplayRules_Kep& rules, f64 seconds, void (GameplayRules_Kep::*step)()) {
    const f64 end = g_FrameTimer.realTime + seconds;
    while (g_FrameTimer.realTime < end + 1e-9) {
      (rules.*step)();
      g_FrameTimer.realTime += 0.25;  // exact in binary: the pace shows without rounding
    }
  }
  EntityDef carDef, spotDef;
  FakeCars cars;
  FrameTimer m_saved;
};

// The world holds 15 mobs and one car that is no mob. Caravan, leviathan and boss are left out of
// the count, so 12 remain over a cap of 10 and two must go. Counting all 15 would destroy five.
TEST_F(MobPopulation, ThePveCapDestroysTheLowestIdsAndNeverCountsCaravansLeviathansOrBosses) {
  std::vector<Car*> ordinary;
  {
    GameplayRules_Kep rules;
    rules.gameplayType = MODE_PVE;
    rules.maxMobCars = 10;
    Car* caravan = MobCar();
    caravan->m_ai.behavior = BEHAVIOR_CARAVAN;
    // Made before the special cars, so these have the lowest ids and the first two of them are the
    // ones expected to go.
    for (int i = 0; i < 6; ++i) ordinary.push_back(MobCar());
    Car* leviathan = MobCar();
    leviathan->m_ai.behavior = BEHAVIOR_LEVIATHAN;
    Car* boss = MobCar("tyrant");
    R().bosses.push_back(boss->Handle());
    for (int i = 0; i < 6; ++i) ordinary.push_back(MobCar());
    Car* notAMob = MobCar();
    notAMob->m_mobIndex = -1;
    // The oldest mob is badly hurt, the next at exactly three quarters of its health.
    const f32 health[2] = {50.0f, 75.0f};
    // The flag handed to the damage hook tells the two apart: 50 of 100 goes as a hurt car, while
    // exactly 75 of 100 already goes as a healthy one.
    for (u32 i = 0; i < 2; ++i) {
      HealthComponent* h = HealthComponentType::GetOrAdd(ordinary[i]);
      h->resists.maxHealth = 100.0f;
      h->resists.health = health[i];
    }
    // The gameplay hooks are global. They are saved here and put back directly after the call,
    // before a failing ASSERT could leave the test with them replaced.
    const GameplayHooks hooks = Gameplay();
    Gameplay().rulesExist = [] { return true; };
    // Records the suicides instead of applying the damage; other damage is ignored.
    Gameplay().rulesDamage = [](EngineEntity* e, const DamageInfo& d, bool, f32) {
      if (d.flags & DMG_SUICIDE) R().suicides.emplace_back(e->Handle(), (d.flags & DMG_KICK_EXCESSIVE_BOT) != 0);
    };
    LogLines log;
    // One report of a new mob is enough to bring the number down to the cap. The car reported is
    // the newest, yet the oldest ones go.
    rules.OnMobCarSpawned(*ordinary.back());
    Gameplay() = hooks;
    EXPECT_EQ(R().suicides, (std::vector<std::pair<u32, bool>>{{ordinary[0]->Handle(), false},
                                                                {ordinary[1]->Handle(), true}}));
    std::vector<std::string> gone;
    for (const auto& l : log.lines)
      if (l.second.find("suicide because of too many mob Cars spawned") != std::string::npos) gone.push_back(l.second);
    ASSERT_EQ(gone.size(), 2u) << "12 ordinary mobs over a cap of 10";
    const StringView first = ordinary[0]->GetName(), second = ordinary[1]->GetName();
    EXPECT_NE(gone[0].find(std::string(first.ptr, first.len)), std::string::npos) << gone[0];
    EXPECT_NE(gone[1].find(std::string(second.ptr, second.len)), std::string::npos) << gone[1];
  }

  // Outside PvE the cap does not apply.
  GameplayRules_Kep pvp;
  pvp.gameplayType = MODE_TEAM_PVP;
  // A cap of 1 with a dozen mobs in the world would log at once if it counted in this mode.
  pvp.maxMobCars = 1;
  LogLines quiet;
  pvp.OnMobCarSpawned(*ordinary.back());
  EXPECT_EQ(quiet.Count("too many mob Cars"), 0u);
}

TEST_F(MobPopulation, TheQueueSpawnsOneMobEachHalfSecondWithItsCoefficientsRoleAndGroup) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_TEAM_PVP;
  SpawnSpot* spot = Spot(Vec3(10, 2, 30));
  // The factor is 1 + c for a coefficient of zero or more and 1 / (1 - c) below zero: 3 gives 4,
  // and -3 gives 1 / 4. Equal steps up and down therefore cancel out, and 0 changes nothing.
  const f32 coefs[5] = {0.0f, 1.0f, -1.0f, 3.0f, -3.0f};
  const f32 factors[5] = {1.0f, 2.0f, 0.5f, 4.0f, 0.25f};
  for (f32 c : coefs) {
    GameplayRules_Kep::MobSpawnRequest r;
    r.def = SharedString("raider");
    r.spot = static_cast<i32>(spot->Handle());
    r.damageCoef = c;
    r.healthCoef = c;
    rules.QueueMob(r);
  }
  cars.healthScale = 1.5f;  // the spawn's own scale stays under the coefficient
  // The figures run on across tests, so only the difference is compared.
  const u32 spawnedBefore = mob_population::RunFigures().spawned;
  // Five requests need 2 s at one per half second; the extra second shows that nothing more is
  // spawned.
  RunFor(rules, 3.0, &GameplayRules_Kep::ProcessMobSpawnQueue);
  ASSERT_EQ(cars.spawns.size(), 5u);
  EXPECT_EQ(mob_population::RunFigures().spawned - spawnedBefore, 5u) << "the run's figures count each spawn";
  for (u32 i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(cars.spawns[i].time, 100.0 + 0.5 * i, 1e-6) << "0, 0.5, 1.0, 1.5 and 2.0 s of queue time";
    EXPECT_FLOAT_EQ(cars.spawns[i].at.y, 3.0f) << "raised 1 m above the spot";
    EXPECT_EQ(cars.spawns[i].group, 2) << "the default group";
    EXPECT_FLOAT_EQ(cars.spawns[i].car->m_mobDamageScale, factors[i]);
    // The health factor multiplies the scale the spawn gave the car: for the coefficient 3 that is
    // 1.5 * 4 = 6. Assigning it instead would lose the 1.5.
    EXPECT_FLOAT_EQ(cars.spawns[i].car->m_healthScale, 1.5f * factors[i]);
    EXPECT_EQ(cars.spawns[i].car->m_ai.behavior, 1u) << "a car without a role gets the default";
    // Given as a behaviour, the role starts the car's state machine: a bare role left the mob standing.
    EXPECT_EQ(cars.spawns[i].car->m_ai.stateMachine.State(), STATE_ROOT);
    EXPECT_TRUE(cars.spawns[i].car->m_script.ai.awake);
  }
  EXPECT_EQ(rules.SpawnedMobs().size(), 5u);
  EXPECT_EQ(rules.QueuedMobCount(), 0u);

  // A failed spawn is logged and dropped.
  cars.fail = true;
  GameplayRules_Kep::MobSpawnRequest ghost;
  ghost.def = SharedString("raider");
  ghost.spot = static_cast<i32>(spot->Handle());
  rules.QueueMob(ghost);
  LogLines log;
  // The last spawn was at 102 s and the clock stands at 103.25 s, so the request is due at the
  // first step.
  RunFor(rules, 1.0, &GameplayRules_Kep::ProcessMobSpawnQueue);
  EXPECT_TRUE(log.Has("Gameplay. Failed to spawn mob from def 'raider'.", LOG_ERROR));
  // A failed request is not put back; it would otherwise stay at the head of the queue and hold up
  // the ones behind it.
  EXPECT_EQ(rules.QueuedMobCount(), 0u);
  EXPECT_EQ(mob_population::RunFigures().spawned - spawnedBefore, 5u) << "a failed spawn is no spawn";
}

TEST_F(MobPopulation, FightAreasAskForTheRoomLeftAndABusyAreaLosesItsRequestAtOnce) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_TEAM_PVP;
  rules.mobFightAreaLogic = true;
  rules.maxMobCars = 2;
  // Three areas are offered with room for two mobs, so the cap and not the number of areas decides
  // how many requests are made.
  RulesExternal().mobFightAreas = [](std::vector<u32>* ids) { *ids = {7, 8, 9}; };
  RulesExternal().mobFightAreaCanSpawn = [](u32 area) { return Listed(R().areasSpawnable, area); };
  // Notes the area and makes no car, which the rules treat as a failed spawn.
  RulesExternal().mobFightAreaSpawn = [](u32 area) -> EngineEntity* {
    R().areaSpawns.push_back(area);
    return nullptr;
  };
  R().areasSpawnable = {7, 8, 9};
  rules.UpdateMobSpawning();
  ASSERT_EQ(rules.QueuedMobCount(), 2u) << "room for two";
  // No mob exists yet; without counting the queue the second call would ask for two more.
  rules.UpdateMobSpawning();
  EXPECT_EQ(rules.QueuedMobCount(), 2u) << "queued requests count against the cap";
  // Area 7 can no longer spawn: its request goes without taking the queue's half second.
  R().areasSpawnable = {8};
  LogLines log;
  // A single call handles both requests: the one for area 7 is dropped, and area 8 is asked
  // straight after it. Its hook returns null, so that request ends in the error line and leaves
  // the queue too.
  rules.ProcessMobSpawnQueue();
  EXPECT_EQ(R().areaSpawns, std::vector<u32>{8});
  EXPECT_TRUE(log.Has("Gameplay. Failed to spawn mob for MobFightArea", LOG_ERROR));
  EXPECT_EQ(rules.QueuedMobCount(), 0u);
}

// The program's own boss check: the battle rules' hooks answer from the mob definition's "boss" flag,
// so a boss spawned by definition is never put on the timeout list.
TEST_F(MobPopulation, TheProgramsBossCheckReadsTheMobDefinitionsBossFlag) {
  // Takes away the fixture's list, so the answers below can come only from the check that the
  // battle rules install.
  RulesExternal().isBossCar = nullptr;
  InstallBattleRulesHooks();
  ASSERT_NE(RulesExternal().isBossCar, nullptr);
  Car* boss = MobCar("tyrant");
  Car* raider = MobCar("raider");
  // Shares the raider's car class but has no mob index, so the check has to cope with a car that
  // has no definition to look up.
  Car* player = PlayerCar(0, Vec3(0, 0, 0));
  EXPECT_TRUE(RulesExternal().isBossCar(boss));
  EXPECT_FALSE(RulesExternal().isBossCar(raider));
  EXPECT_FALSE(RulesExternal().isBossCar(player)) << "a car without a mob definition";
  EXPECT_FALSE(RulesExternal().isBossCar(Spot(Vec3(0, 0, 0)))) << "not a car";
  EXPECT_FALSE(RulesExternal().isBossCar(nullptr));
  {
    GameplayRules_Kep rules;
    rules.gameplayType = MODE_TEAM_PVP;
    rules.autoSuicideMobs = true;
    rules.OnMobCarSpawned(*boss);
    rules.OnMobCarSpawned(*raider);
    // Both mobs were reported, and only the raider is on the list, so the flag in the definition
    // alone kept the boss off it.
    ASSERT_EQ(rules.MobTimeouts().size(), 1u);
    EXPECT_EQ(rules.MobTimeouts()[0].car, raider->Handle());
  }
  // The hook is empty again afterwards, so no later call can run it once the battle rules are
  // gone.
  RemoveBattleRulesHooks();
  EXPECT_EQ(RulesExternal().isBossCar, nullptr);
}

// The far mob stands 500 m from the player, the near one 150 m, so the distance that spares a mob
// lies between the two.
TEST_F(MobPopulation, TimedOutMobsDieFarFromPlayersAndOneNearAPlayerIsSparedForGood) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_TEAM_PVP;
  rules.autoSuicideMobs = true;
  PlayerCar(0, Vec3(0, 0, 0));
  Car* far = MobCar("raider", Vec3(500, 0, 0));
  Car* near = MobCar("raider", Vec3(150, 0, 0));
  Car* boss = MobCar("tyrant", Vec3(900, 0, 0));
  R().bosses.push_back(boss->Handle());
  for (Car* c : {far, near, boss}) rules.OnMobCarSpawned(*c);
  ASSERT_EQ(rules.MobTimeouts().size(), 2u) << "bosses never time out";
  // Spawned at 100 s with 180 s to live.
  EXPECT_DOUBLE_EQ(rules.MobTimeouts()[0].expiry, 280.0);

  LogLines log;
  // A tenth of a second early nothing happens; at exactly 280.0 the time counts as over.
  g_FrameTimer.realTime = 279.9;
  rules.ExpireMobs();
  EXPECT_EQ(rules.MobTimeouts().size(), 2u);
  g_FrameTimer.realTime = 280.0;
  rules.ExpireMobs();
  // Both entries leave the list, the spared mob's as well. That is why it is not looked at again,
  // however late the clock gets.
  EXPECT_TRUE(rules.MobTimeouts().empty());
  const StringView farName = far->GetName();
  EXPECT_TRUE(
      log.Has("Car '" + std::string(farName.ptr, farName.len) + "' suicide because of suicide timeout.", LOG_INFO));
  EXPECT_EQ(log.Count("suicide because of suicide timeout."), 1u) << "the mob 150 m from a player is spared";
  g_FrameTimer.realTime = 10000.0;
  rules.ExpireMobs();
  EXPECT_EQ(log.Count("suicide because of suicide timeout."), 1u) << "and never timed out again";
}

TEST_F(MobPopulation, ThePeriodicSpawnerLogsEachPeriodWithoutPlayersAndFillsUpToItsCount) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_TEAM_PVP;
  // At most three mobs at a time, tried every 10 s.
  rules.mobMaxCount = 3;
  rules.mobSpawnPeriod = 10;
  rules.mobDef = SharedString("raider");
  SpawnSpot* spot = Spot(Vec3(40, 0, 0));
  rules.mobSpotIds = {static_cast<u32>(spot->Handle())};
  const mob_population::Figures before = mob_population::RunFigures();
  {
    LogLines log;
    // The 80 steps run from 100.00 to 119.75 s, so the period that would begin at 120 s is left
    // for the second half of the test.
    RunFor(rules, 19.95, &GameplayRules_Kep::UpdateMobSpawning);
    EXPECT_EQ(log.Count("GameplayRules. Can't find SpawnSpot for mobs."), 2u) << "at 100 and 110 s, not between";
    EXPECT_EQ(rules.QueuedMobCount(), 0u);
  }
  // A spot can be found only now that a player is in the battle; the spot itself was there all
  // along.
  PlayerCar(0, Vec3(0, 0, 0));
  rules.spawnedMobs.push_back(static_cast<u32>(MobCar()->Handle()));  // one alive already
  g_FrameTimer.realTime = 120.0;
  EXPECT_EQ(mob_population::RunFigures().waves, before.waves) << "a period without a spot is no wave";
  // One of three is alive, so the wave asks for 3 - 1 = 2.
  rules.UpdateMobSpawning();
  ASSERT_EQ(rules.QueuedMobCount(), 2u);
  EXPECT_EQ(mob_population::RunFigures().waves - before.waves, 1u);
  EXPECT_EQ(mob_population::RunFigures().queued - before.queued, 2u) << "the wave tops the count up";
  // The periodic spawner sets its own role and group; a request that leaves the group alone gets
  // 2, as in the queue test.
  for (const auto& r : rules.mobSpawnQueue) {
    EXPECT_EQ(r.spot, static_cast<i32>(spot->Handle()));
    EXPECT_EQ(r.aiRole, 10);
    EXPECT_EQ(r.group, 33);
  }
}

// The PvE rules' automatic spawns go through the services the objectives install: a mob of the
// definition in group 2 with its AI on; without battle rules there is no spot to find.
TEST_F(MobPopulation, ThePveAutomaticSpawnsMakeAMobInGroupTwoWithItsAiOn) {
  // SetUp has emptied the services, so the two checked next were put there by this call.
  ObjectiveServices::Install();
  ASSERT_TRUE(RulesExternal().spawnAutoMob && RulesExternal().findMobSpawnTransform);
  Transform at = Transform::Identity();
  at.position = Vec3(12, 0, 3);
  EngineEntity* mob = RulesExternal().spawnAutoMob("raider", at);
  ASSERT_NE(mob, nullptr);
  ASSERT_EQ(cars.spawns.size(), 1u);
  EXPECT_EQ(cars.spawns[0].group, 2);
  EXPECT_EQ(cars.spawns[0].at, Vec3(12, 0, 3));
  EXPECT_EQ(static_cast<Car*>(mob)->m_ai.behavior, 1u) << "a mob without its own AI role gets the brigand's";
  EXPECT_EQ(RulesExternal().spawnAutoMob("nobody", at), nullptr) << "an unknown definition makes nothing";
  Transform spot;
  // There are no battle rules in this test, and the service has to report that it found no place
  // instead of relying on them.
  EXPECT_FALSE(RulesExternal().findMobSpawnTransform(&spot));
}

// Spot, player, count and period are enough for a wave in the test of the periodic spawner; here
// only the PvE mode differs, and nothing is queued.
TEST_F(MobPopulation, PveLayoutsKeepTheirOwnSpawner) {
  SpawnSpot* spot = Spot(Vec3(40, 0, 0));
  PlayerCar(0, Vec3(0, 0, 0));
  GameplayRules_Kep pve;
  pve.gameplayType = MODE_PVE;
  pve.mobMaxCount = 3;
  pve.mobSpawnPeriod = 10;
  pve.mobSpotIds = {static_cast<u32>(spot->Handle())};
  pve.UpdateMobSpawning();
  EXPECT_EQ(pve.QueuedMobCount(), 0u);
}

TEST_F(MobPopulation, TheSpawnMessageGoesToClientsWhoAnnounceItAndUnknownMobsAreDropped) {
  // A server with one client, in slot 1, so one message is expected.
  FakeNetworkSystem net(true);
  net.active = true;
  net.clients[1] = true;
  std::vector<u8> bytes;
  {
    GameplayRules_Kep server;
    server.gameplayType = MODE_TEAM_PVP;
    Car* boss = MobCar("tyrant", Vec3(12, 3, -40));
    boss->m_networkId = 77;
    server.OnMobCarSpawned(*boss);
    boss->m_networkId = kNoNetworkId;  // a number only: the car never joined the network lists
    EXPECT_EQ(R().sentences, std::vector<u32>{11}) << "a definition with an arrival text";
    ASSERT_EQ(net.sent.size(), 1u);
    bytes = net.sent[0].bytes;
    // Built by hand so that a change in the layout is noticed: message class and number in 8 bits
    // each, the definition's index as a variable-length number, an empty name, then the position
    // packed into 64 bits.
    BitStream expected;
    expected.WriteUIntBits(kRulesMessage, 8);
    expected.WriteUIntBits(MSG_MOB_SPAWN, 8);
    expected.WriteVarUInt32(static_cast<u32>(FindMobDef(SharedString("tyrant"))->index));
    expected.WriteCString("", 0);
    expected.Write64(ShortVec3::Pack(Vec3(12, 3, -40, 0)));
    // Adding 7 before dividing rounds a partly filled last byte up, so it is compared too.
    EXPECT_EQ(bytes, std::vector<u8>(expected.data, expected.data + (expected.bitsUsed + 7) / 8));
    EXPECT_EQ(net.sent[0].reliability, kReliable);
  }

  GameplayRules_Kep client;
  client.MarkClientSide();
  R().sentences.clear();
  BitStream in(bytes.data(), static_cast<u32>(bytes.size()));
  // Class and number are read off first, because the handler is given the number as an argument
  // and starts at the fields after them.
  in.ReadU8Value();
  in.ReadU8Value();
  client.CL_OnGameplayMessage(MSG_MOB_SPAWN, in);
  EXPECT_EQ(R().sentences, std::vector<u32>{11});

  // The first message is complete but its index 99 is past the three definitions. The second has a
  // valid index but ends after the letter 'a', without the closing zero or the position. Both must
  // be dropped with a warning and without a sentence.
  struct Case {
    const char* what;
    u32 index;
    bool terminated;
  } cases[] = {{"an unknown mob", 99, true}, {"a name without its end", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitStream m;
    m.WriteVarUInt32(c.index);
    m.WriteUIntBits('a', 8);
    if (c.terminated) {
      m.WriteUIntBits(0, 8);
      m.Write64(0);
    }
    R().sentences.clear();
    LogLines log;
    BitStream read(m.data, (m.bitsUsed + 7) / 8);
    client.CL_OnGameplayMessage(MSG_MOB_SPAWN, read);
    EXPECT_TRUE(R().sentences.empty());
    EXPECT_TRUE(log.Has("mob spawn message", LOG_WARNING));
  }
}

TEST_F(MobPopulation, ExplorationCreditsTheDamageThatStillCountsElseAnEnemyKiller) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_EXPLORATION;
  Car* victim = MobCar();
  DamageCollectorComponent* records = DamageCollectorComponentType::GetOrAdd(victim);
  // The entries hold player, damage and expiry time. At 100 s the first still counts, the second
  // ran out at 90, and the third belongs to no player although its damage is the largest.
  records->entries.PushBack(DamageCollectorComponent::Entry{3, 40.0f, 110.0});
  records->entries.PushBack(DamageCollectorComponent::Entry{5, 10.0f, 90.0});  // expired (now 100)
  records->entries.PushBack(DamageCollectorComponent::Entry{DamageCollectorComponent::kNoPlayer, 50.0f, 110.0});
  // Slot 5 made the kill and belongs to an enemy or not, it makes no difference here: a valid
  // damage record exists, so slot 3 is credited and the killer is not asked about.
  rules.CreditExplorationKill(victim, 5, 1);
  EXPECT_EQ(R().exploration, std::vector<u32>{3});

  relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  relations.SetRelationship(1, 3, static_cast<u8>(Game::ERelationshipKind::Friend));
  // Without records the killer in slot 2 is credited against the enemy group 2 and not against the
  // friendly group 3. The numbers 32 and -1 are no player slots, so they get nothing even against
  // an enemy.
  struct Case {
    i32 killer, killerGroup, victimGroup;
    bool credited;
  } cases[] = {{2, 1, 2, true}, {2, 1, 3, false}, {32, 1, 2, false}, {-1, 1, 2, false}};
  for (const Case& c : cases) {
    // Labels a failure with both numbers in one: killer 2 and group 2 show as 202.
    SCOPED_TRACE(c.killer * 100 + c.victimGroup);
    Car* plain = MobCar();
    // A car keeps its damage records from its spawn; the killer is credited only without them.
    DamageCollectorComponentType::Remove(plain);
    plain->SetRelationshipGroup(c.victimGroup);
    R().exploration.clear();
    rules.CreditExplorationKill(plain, c.killer, c.killerGroup);
    EXPECT_EQ(R().exploration.size(), c.credited ? 1u : 0u);
  }
}

// A view need not end in a zero, so it is copied by length before it is compared or printed.
std::string Text(StringView v) { return std::string(v.ptr, v.len); }

// The drone battle opens its group's record at each mob spawn; enemy damage books each attacking car,
// a kill ends the fallen leviathan's record with its killer's name and counts for the killer's. The
// report reads them by spawn order; a leviathan of a definition keeps its PvE record.
TEST_F(MobPopulation, LeviathanRecordsFollowSpawnsDamageAndKillsIntoTheReport) {
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_DRONEPOCALYPSE;
  relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  relations.SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  // Static, because the hook below captures nothing. It outlives the test, so it is emptied first.
  static std::vector<u32> leviathans;
  leviathans.clear();
  RulesExternal().isLeviathan = [](const EngineEntity* car) { return Listed(leviathans, car->Handle()); };
  Car* red = MobCar("raider");
  red->SetRelationshipGroup(1);
  Car* blue = MobCar("tyrant");
  blue->SetRelationshipGroup(2);
  Car* gunner = MobCar("raider");
  gunner->SetRelationshipGroup(1);
  Car* stray = MobCar("raider");
  stray->SetRelationshipGroup(7);  // beyond the records: no record, no crash
  red->m_name = NameTable::Intern(StringView("red_leviathan"));
  gunner->m_name = NameTable::Intern(StringView("gunner"));
  leviathans = {red->Handle(), blue->Handle()};
  rules.OnMobCarSpawned(*red);
  g_FrameTimer.realTime = 110.0;
  rules.OnMobCarSpawned(*blue);
  rules.OnMobCarSpawned(*stray);
  // The records are indexed by group and the whole set exists after the first spawn; the index
  // within a record counts the spawns. Group 7 has no place in it and is passed over.
  ASSERT_EQ(rules.leviathanRecords.size(), GameplayRules_Kep::kLeviathanRecords);
  EXPECT_EQ(rules.leviathanRecords[1].spawnIndex, 1);
  EXPECT_EQ(rules.leviathanRecords[2].spawnIndex, 2);
  EXPECT_DOUBLE_EQ(rules.leviathanRecords[2].spawnTime, 110.0);
  EXPECT_EQ(Text(rules.leviathanRecords[2].mobDefName.View()), "tyrant");
  EXPECT_EQ(rules.leviathanRecords[0].spawnTime, 0.0) << "group 0 spawned nothing";

  // Hits from one car are added up in one entry, in order of first hit: red has 30 + 20 = 50, and
  // the gunner 5. The hit by red on itself is between friends and books nothing.
  rules.SV_OnDamage(blue, nullptr, DamageInfo(red, red, 30.0f, DMG_DIRECT), 30.0f);
  rules.SV_OnDamage(blue, nullptr, DamageInfo(gunner, gunner, 5.0f, DMG_DIRECT), 5.0f);
  rules.SV_OnDamage(blue, nullptr, DamageInfo(red, red, 20.0f, DMG_DIRECT), 20.0f);
  rules.SV_OnDamage(red, nullptr, DamageInfo(red, red, 9.0f, DMG_DIRECT), 9.0f);  // its own: a friend
  const auto& sources = rules.leviathanRecords[2].damageSources;
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(Text(sources[0].attacker.View()), Text(red->GetName()));
  EXPECT_FLOAT_EQ(sources[0].total, 50.0f);
  EXPECT_FLOAT_EQ(sources[1].total, 5.0f);
  EXPECT_TRUE(rules.leviathanRecords[1].damageSources.empty());

  g_FrameTimer.realTime = 140.0;
  // Two records change: blue's gets the time of death and the killer's name, red's gets a kill.
  rules.SV_OnCarKilled(blue, DamageInfo(red, red, 100.0f, DMG_DIRECT), false);
  EXPECT_DOUBLE_EQ(rules.leviathanRecords[2].deathTime, 140.0);
  EXPECT_EQ(Text(rules.leviathanRecords[2].killedBy.View()), Text(red->GetName()));
  EXPECT_EQ(rules.leviathanRecords[1].kills, 1);

  // The health of a living leviathan is reported from its group's objective, 0.75 as 75 percent; a
  // dead one reports 0 whatever the objective says.
  rules.teamObjectives[1].fractionA = 0.75f;
  Dict stats;
  rules.AddLeviathanStats(stats);
  const Dict* first = stats.FindDict(SharedStringKey("leviathan1"));
  const Dict* second = stats.FindDict(SharedStringKey("leviathan2"));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_FLOAT_EQ(first->GetFloat("healthPercent"), 75.0f);
  // Red spawned at 100 s and blue at 110 s. At 140 s red has lived 40 s and counts on, while
  // blue's life stops at its death after 30 s.
  EXPECT_FLOAT_EQ(first->GetFloat("lifetime"), 40.0f) << "alive: until now";
  EXPECT_EQ(first->GetInt("kills"), 1);
  EXPECT_FLOAT_EQ(second->GetFloat("healthPercent"), 0.0f) << "dead";
  EXPECT_FLOAT_EQ(second->GetFloat("lifetime"), 30.0f);
  EXPECT_STREQ(second->GetString("mobDefName", ""), "tyrant");
  EXPECT_STREQ(second->GetString("killedBy", ""), Text(red->GetName()).c_str());
  const DictArray* list = second->FindArray("damageSources");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 2u);
  EXPECT_FLOAT_EQ((*list)[0].AsDict()->GetFloat("totalDamage"), 50.0f);
  // Only groups that spawned a leviathan are reported, under the order of their spawns.
  EXPECT_FALSE(stats.Contains("leviathan0"));
}

// PvE: a leviathan of a definition takes and deals damage and dies by its record.
TEST_F(MobPopulation, APveLeviathanOfADefinitionKeepsItsRecord) {
  GameplayRules_Kep pve;
  pve.gameplayType = MODE_PVE;
  relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  g_FrameTimer.realTime = 140.0;
  Car* giant = MobCar("leviathan_medium");
  giant->SetRelationshipGroup(2);
  Car* hunter = MobCar("raider");
  hunter->SetRelationshipGroup(1);
  // The giant was placed directly and never reported as spawned, so its spawn time is set by hand.
  // Death at 140 s then gives a lifetime of 40 s.
  pve.LeviathanRecordAt(1).spawnTime = 100.0;
  pve.SV_OnDamage(giant, nullptr, DamageInfo(hunter, hunter, 12.0f, DMG_DIRECT), 12.0f);
  // The giant is the attacker here, so the damage goes to what it has done and not to what it has
  // taken.
  pve.SV_OnDamage(hunter, nullptr, DamageInfo(giant, giant, 8.0f, DMG_DIRECT), 8.0f);
  pve.SV_OnCarKilled(giant, DamageInfo(hunter, hunter, 50.0f, DMG_DIRECT), false);
  const GameplayRules_Kep::LeviathanRecord& medium = pve.leviathanRecords[1];
  EXPECT_FLOAT_EQ(medium.damageTaken, 12.0f);
  EXPECT_FLOAT_EQ(medium.damageDone, 8.0f);
  EXPECT_DOUBLE_EQ(medium.deathTime, 140.0);
  Dict pveStats;
  pve.AddLeviathanStats(pveStats);
  const Dict* entry = pveStats.FindDict(SharedStringKey("leviathan_medium"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->GetInt("killed"), 1);
  EXPECT_FLOAT_EQ(entry->GetFloat("lifetime"), 40.0f);
  // The fallback of -1 tells an entry that holds 0 apart from one that is missing.
  EXPECT_EQ(pveStats.GetInt("players_ur", -1), 0) << "no launch parameters";
  EXPECT_FALSE(pveStats.Contains("leviathan_easy")) << "never spawned";
  EXPECT_EQ(GameplayRules_Kep::LeviathanRecordIndex("leviathan_hard"), 2);
  // The bare word without a size is no known leviathan and has no record.
  EXPECT_EQ(GameplayRules_Kep::LeviathanRecordIndex("leviathan"), -1);
}

// The same message hides and shows the visitors in turn. The first one leaves the spawned mobs in
// the world; the second removes them and empties the list.
TEST_F(MobPopulation, HangarVisitorsToggleOnTheServerAndTheRequestIsIgnoredElsewhere) {
  BitStream empty;
  {
    GameplayRules_Kep rules;
    rules.gameplayType = MODE_HANGAR_VISIT;
    Car* mob = MobCar();
    rules.spawnedMobs.push_back(static_cast<u32>(mob->Handle()));
    rules.SV_OnGameplayMessage(4, MSG_HANGAR_VISITORS, empty);
    EXPECT_TRUE(rules.HangarVisitorsHidden());
    EXPECT_TRUE(R().hidden);
    EXPECT_FALSE(mob->IsRemoved());
    rules.SV_OnGameplayMessage(4, MSG_HANGAR_VISITORS, empty);
    EXPECT_FALSE(rules.HangarVisitorsHidden());
    EXPECT_TRUE(mob->IsRemoved()) << "the second call takes the spawned mobs away";
    EXPECT_TRUE(rules.SpawnedMobs().empty());
  }
  {
    GameplayRules_Kep arena;
    arena.gameplayType = MODE_TEAM_PVP;
    // The mode is checked on the server, so the request changes nothing in a battle.
    arena.SV_OnGameplayMessage(4, MSG_HANGAR_VISITORS, empty);
    EXPECT_FALSE(arena.HangarVisitorsHidden());
  }

  // A client asks the server.
  FakeNetworkSystem net(false);
  net.active = true;
  net.connected = true;
  GameplayRules_Kep client;
  client.gameplayType = MODE_HANGAR_VISIT;
  client.MarkClientSide();
  // The client sends just the two header bytes and leaves its own state alone; the server decides.
  client.ToggleHangarVisitors();
  ASSERT_EQ(net.sent.size(), 1u);
  EXPECT_TRUE(net.sent[0].toServer);
  EXPECT_EQ(net.sent[0].bytes, (std::vector<u8>{static_cast<u8>(kRulesMessage), static_cast<u8>(MSG_HANGAR_VISITORS)}));
  EXPECT_FALSE(client.HangarVisitorsHidden());
}
}  // namespace mobpopulation_test
}  // namespace Game_Gameplay_Rules_MobPopulation_test
