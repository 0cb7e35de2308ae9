// The cars around a round: its start lets the players' cars go with their bodies awake; its finish
// stops every car of the game view where it stands (held, controls at rest, body awake, no AI left
// driving it or a car it carries) and leaves the cinematic-only ones alone. A new car's spawn spot is
// cleared of the wrecks lying on it.
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Gameplay/Modes/ObjectiveServices.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Car/CarRemoteCalls.h"
#include "Game/Gameplay/Objectives/CapturePoints.h"
#include "Game/Players/PlayerTable.h"
#include "../../Car/CarTestSupport.h"

namespace Game_Gameplay_Modes_BattleEndCars_test {
namespace {
using namespace Rules;

class BattleEndCars : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    m_capture = CapturePoints();
    RulesExternal() = RulesServices();
    ObjectiveServices::Install();
  }
  void TearDown() override {
    RulesExternal() = RulesServices();
    CapturePoints() = m_capture;
    PlayerTable::Clear();
    CarFixture::TearDown();
  }
  static btRigidBody* Body(Car& car) { return FindEngineComponent<RigidObjectComponent>(&car)->mainBody->body; }
  // A body asleep, whatever its usual activation (a car's body normally never sleeps).
  static void Sleep(Car& car) { Body(car)->forceActivationState(ISLAND_SLEEPING); }
  static bool Awake(Car& car) { return Body(car)->getActivationState() == ACTIVE_TAG; }
  CapturePointHooks m_capture;
};

// The cars that heard the end-of-battle camera call (a sender runs the call's handler on its own side too).
std::vector<const Car*> g_toldFinish;
void RecordCall(CarRemoteCall call, Car* car, i32) {
  if (call == CarRemoteCall::ToggleCarCameraOnGameplayFinish) g_toldFinish.push_back(car);
}

TEST_F(BattleEndCars, TheFinishStopsTheGameViewsCarsAwakeAndWithoutTheirAi) {
  Car* driven = MakeCar(Vec3(0, 1, 0));
  Car* cinematic = MakeCar(Vec3(20, 1, 0));
  ASSERT_TRUE(driven && cinematic);
  Car* carried = AsCar(Make("TestCar", At(Vec3(0, 3, 0)), nullptr));
  ASSERT_NE(carried, nullptr);
  ASSERT_TRUE(driven->AttachChild(carried));
  cinematic->m_layerMask = 2;
  for (Car* car : {driven, cinematic, carried}) {
    car->m_aiActive = true;
    car->m_controlState.axes[0] = 1.0f;
  }
  for (Car* car : {driven, cinematic}) Sleep(*car);
  GameplayRules_Kep rules;
  ASSERT_EQ(rules.SetState(BATTLE_FINISH, FINISH_TIMER), STATE_AGAIN);
  g_toldFinish.clear();
  auto* const before = CarThink().remoteCall;
  CarThink().remoteCall = &RecordCall;
  u32 sub = 0;
  rules.StateFinish(sub);
  CarThink().remoteCall = before;
  EXPECT_EQ(g_toldFinish.size(), 2u) << "the game view's cars, the carried one with its own call";
  EXPECT_NE(std::find(g_toldFinish.begin(), g_toldFinish.end(), driven), g_toldFinish.end());
  EXPECT_NE(std::find(g_toldFinish.begin(), g_toldFinish.end(), carried), g_toldFinish.end());

  EXPECT_TRUE(driven->m_frozen);
  EXPECT_EQ(driven->m_controlState.axes[0], 0.0f);
  EXPECT_TRUE(Awake(*driven));
  EXPECT_FALSE(driven->m_aiActive);
  EXPECT_FALSE(carried->m_aiActive) << "the car it carries is no longer driven either";
  EXPECT_TRUE(carried->m_frozen) << "a game-view car of its own";
  // Outside the game view: untouched.
  EXPECT_FALSE(cinematic->m_frozen);
  EXPECT_TRUE(cinematic->m_aiActive);
  EXPECT_EQ(cinematic->m_controlState.axes[0], 1.0f);
  EXPECT_EQ(Body(*cinematic)->getActivationState(), ISLAND_SLEEPING);
}

// The spot chosen for a new car is cleared of the destroyed cars lying on it; a live car there and a
// wreck out of reach stay.
TEST_F(BattleEndCars, ASpawnSpotIsClearedOfTheWrecksOnIt) {
  Car* wreck = MakeCar(Vec3(0, 1, 0));
  Car* live = MakeCar(Vec3(4, 1, 0));
  Car* far = MakeCar(Vec3(40, 1, 0));
  ASSERT_TRUE(wreck && live && far);
  wreck->m_destroyed = true;
  far->m_destroyed = true;
  InstallBattleRulesHooks();
  ASSERT_NE(RulesExternal().clearWrecksAt, nullptr);
  RulesExternal().findSpawnSpot = [](const SpawnSpotQuery&, SpawnSpotFound* out, std::vector<SpawnSearchRecord>*) {
    out->transform = Transform::Identity();
    out->name = "spot";
    return true;
  };
  PlayerTable::At(0).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(0).relationshipGroup = 1;
  {
    GameplayRules_Kep rules;
    rules.gameplayType = MODE_ASSAULT;
    const Transform at = rules.GetSpawnTransform(0, false);
    EXPECT_EQ(at.position, Vec3(0.0f, 1.0f, 0.0f));
  }
  EXPECT_TRUE(wreck->IsRemoved());
  EXPECT_FALSE(live->IsRemoved());
  EXPECT_FALSE(far->IsRemoved());
  RemoveBattleRulesHooks();
  EXPECT_EQ(RulesExternal().clearWrecksAt, nullptr);
}

TEST_F(BattleEndCars, TheRoundsStartReleasesThePlayersCarsAwake) {
  Car* car = MakeCar(Vec3(0, 1, 0));
  ASSERT_NE(car, nullptr);
  PlayerTable::At(0).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(0).relationshipGroup = 1;
  PlayerTable::At(0).entity = car->Handle();
  RulesExternal().setCarFrozen(0, true);
  ASSERT_TRUE(car->m_frozen);
  Sleep(*car);
  GameplayRules_Kep rules;
  rules.SV_OnGameEntitiesActivated();
  EXPECT_FALSE(car->m_frozen);
  EXPECT_TRUE(Awake(*car));
}
}  // namespace
}  // namespace Game_Gameplay_Modes_BattleEndCars_test
