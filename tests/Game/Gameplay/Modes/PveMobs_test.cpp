// The PvE rules' living mobs: the distance suicide (off at 10 m and below, never for leviathans or
// caravans), the clean-up of lost and dead mobs, and the automatic spawn's new mob joining the list.
#include <gtest/gtest.h>

#include <cmath>

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Car/CarAi/CarAiTypes.h"
#include "Game/Entity/GameplayHooks.h"
#include "../../Car/CarTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Modes_PveMobs_test {
namespace {
// Exercises the PvE rules' handling of mob cars without running a battle: the tests make cars by
// hand, put their handles in the list or hand them to a spawn hook, and call the rules' methods
// directly. The player lookup is routed to a file-level pointer, so clearing that pointer leaves
// the rules with no player. The installed lambdas capture nothing, which is why the player and the
// car to be spawned are kept at file level.
EngineEntity* s_player = nullptr;
EngineEntity* s_spawned = nullptr;

class PveMobs : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    m_hooks = Gameplay().playerEntity;
    Gameplay().playerEntity = [](i32 slot) { return slot == 0 ? s_player : nullptr; };
    s_player = Make("TestCar", At(Vec3(0, 0, 0)), nullptr);
  }
  void TearDown() override {
    Gameplay().playerEntity = m_hooks;
    s_player = nullptr;
    CarFixture::TearDown();
  }
  // The default behaviour is one that the distance check does judge; leviathans and caravans have
  // to be asked for.
  Car* Mob(const Vec3& at, u32 behavior = BEHAVIOR_BRIGAND) {
    Car* car = AsCar(Make("TestCar", At(at), nullptr));
    car->m_ai.behavior = behavior;
    return car;
  }
  EngineEntity* (*m_hooks)(i32) = nullptr;
};

TEST_F(PveMobs, AMobTooFarFromEveryPlayerSuicidesButNeverALeviathanOrACaravan) {
  GameplayRules_Pve rules;
  // The player stands at the origin, so 199 and 201 lie one metre either side of the limit. The
  // other two are 500 away and are spared by their behaviour alone.
  rules.mobSuicideDistance = 200.0f;
  Car* near = Mob(Vec3(199, 0, 0));
  Car* far = Mob(Vec3(0, 0, 201));
  Car* leviathan = Mob(Vec3(500, 0, 0), BEHAVIOR_LEVIATHAN);
  Car* caravan = Mob(Vec3(-500, 0, 0), BEHAVIOR_CARAVAN);
  for (Car* c : {near, far, leviathan, caravan}) rules.mobCars.PushBack(static_cast<u32>(c->Handle()));
  LogLines log;
  rules.PruneMobs();
  // Only the far mob is told to suicide (whether it dies is the car's damage model's part).
  EXPECT_TRUE(log.Has("suicide because of too far from gamplay (dist 201.0)", LOG_INFO));
  EXPECT_EQ(log.Count("suicide because of too far"), 1u);
  EXPECT_FALSE(near->IsKilled());
  EXPECT_FALSE(leviathan->IsKilled());
  EXPECT_FALSE(caravan->IsKilled());
  // Removed or dead mobs leave the list.
  const u32 before = rules.mobCars.Size();
  near->Remove();
  EXPECT_EQ(rules.PruneMobs(), before - 1);
  for (u32 h : rules.mobCars) EXPECT_NE(h, static_cast<u32>(near->Handle()));
}

TEST_F(PveMobs, TenMetresOrLessNeverRemovesAMobAndWithoutPlayersNothingIsJudged) {
  for (const f32 distance : {10.0f, 5.0f}) {
    GameplayRules_Pve rules;
    rules.mobSuicideDistance = distance;
    // At 900 m the mob is far beyond both limits, so it survives only because a limit of 10 or
    // less turns the check off.
    Car* far = Mob(Vec3(0, 0, 900));
    rules.mobCars.PushBack(static_cast<u32>(far->Handle()));
    EXPECT_EQ(rules.PruneMobs(), 1u);
    EXPECT_FALSE(far->IsKilled()) << distance;
  }
  GameplayRules_Pve rules;
  rules.mobSuicideDistance = 200.0f;
  Car* far = Mob(Vec3(0, 0, 900));
  rules.mobCars.PushBack(static_cast<u32>(far->Handle()));
  // The limit is a working 200 again and the mob is 900 away, so only the missing player keeps it
  // alive.
  s_player = nullptr;
  EXPECT_EQ(rules.PruneMobs(), 1u);
  EXPECT_FALSE(far->IsKilled());
}

TEST_F(PveMobs, TheSpawnedMobJoinsTheLivingList) {
  GameplayRules_Pve rules;
  rules.mobChoices.PushBack(Pve::MobChoice{SharedString("raider"), 1, 1, 0});
  rules.maxMobAutoSpawn = 3;
  Rules::RulesServices& s = Rules::RulesExternal();
  const Rules::RulesServices saved = s;
  // Returning true is enough for the spawn to go ahead; the transform stays as it was, since the
  // spawn hook below ignores it.
  s.findMobSpawnTransform = [](Transform*) { return true; };
  s_spawned = Mob(Vec3(5, 0, 5));
  s.spawnAutoMob = [](const char*, const Transform&) { return s_spawned; };
  ASSERT_TRUE(rules.TryAutoSpawn(100.0, 0));
  ASSERT_EQ(rules.mobCars.Size(), 1u);
  EXPECT_EQ(rules.mobCars[0], static_cast<u32>(s_spawned->Handle()));
  // A spawn that made nothing still counts the attempt, the list unchanged.
  s.spawnAutoMob = [](const char*, const Transform&) -> EngineEntity* { return nullptr; };
  ASSERT_TRUE(rules.TryAutoSpawn(200.0, 1));
  EXPECT_EQ(rules.mobCars.Size(), 1u);
  // The time of the attempt that made nothing is stored, not the 100 of the one that succeeded.
  EXPECT_DOUBLE_EQ(rules.lastMobSpawnTime, 200.0);
  s = saved;
}

TEST_F(PveMobs, TheMissionHearsOfEachMobCarWithItsDefinitionName) {
  GameplayRules_Pve rules;
  ScriptSystem* scripts = ScriptSystem::Get();
  ASSERT_NE(scripts, nullptr);
  // Each call appends the definition name and a semicolon, so the string shows both how many calls
  // came and in what order.
  ASSERT_TRUE(scripts->RunScriptChunk("heard = '' M = {} function M:SV_OnMobCarSpawned(id, def) heard = heard .. def .. ';' end",
                                      StringView("t"), false));
  ScriptTable mission;
  ASSERT_TRUE(scripts->Globals().GetTable("M", mission));
  rules.SetMissionTable(mission);
  Car* named = Mob(Vec3(5, 0, 5));
  named->m_script.mobDefName = NameTable::Intern(StringView("raider"));
  Car* plain = Mob(Vec3(9, 0, 9));
  rules.OnMobCarSpawned(*named);
  rules.OnMobCarSpawned(*plain);
  lua_State* L = ScriptSystem::GetState();
  lua_getglobal(L, "heard");
  // The plain car has no definition name and adds just its semicolon. The name must arrive as an
  // empty string, because joining nil would be a Lua error.
  EXPECT_STREQ(lua_tostring(L, -1), "raider;;");
  lua_pop(L, 1);
  // A pure client's rules tell the mission nothing.
  rules.MarkClientSide();
  rules.OnMobCarSpawned(*named);
  lua_getglobal(L, "heard");
  // An unchanged string shows that the third call did not reach the script.
  EXPECT_STREQ(lua_tostring(L, -1), "raider;;");
  lua_pop(L, 1);
}

TEST_F(PveMobs, OnlyLivingMobCarsOfTheLevelAreCounted) {
  // The result is compared as a difference, so cars already in the level do not matter.
  const i32 before = GameplayRules_KepScript::CountAliveMobs();
  Car* alive = Mob(Vec3(5, 0, 5));
  Car* gone = Mob(Vec3(9, 0, 9));
  Car* dead = Mob(Vec3(12, 0, 12));
  Car* spawnedElsewhere = Mob(Vec3(15, 0, 15));
  for (Car* c : {alive, gone, dead, spawnedElsewhere}) {
    // Zero is a valid mob index here, so the count must not take it for a car without a
    // definition.
    c->m_mobIndex = 0;
    c->m_creationMode |= 1u;
  }
  Mob(Vec3(20, 0, 20))->m_creationMode |= 1u;  // no mob definition
  spawnedElsewhere->m_creationMode &= static_cast<u8>(~1u);
  dead->m_stateFlags |= ENTITY_DEAD;
  gone->Remove();
  // Of the five new cars only one passes every condition; the others are removed, dead, without
  // the creation bit or without a mob index.
  EXPECT_EQ(GameplayRules_KepScript::CountAliveMobs() - before, 1);
}
}  // namespace
}  // namespace Game_Gameplay_Modes_PveMobs_test
