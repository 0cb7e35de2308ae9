// A car driven into another meets it hull to hull, whoever drives them: bots and players alike.
#include <utility>
#include <vector>

#include "CarTestSupport.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/Car/Services/CarDeath.h"
#include "Game/Durnvale/Player/PlayerControl.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameplayHooks.h"

namespace Game_Car_CarToCar_test {
namespace cartocar_test {

using car_test::CarFixture;

Car* s_players[2] = {nullptr, nullptr};

// Which car's contact with which other car the perk road heard of.
struct ContactsHeard : CarDeathServices {
  std::vector<std::pair<const Car*, const Car*>> touches;
  void CarPerkContact(Car& car, Car& other) override { touches.emplace_back(&car, &other); }
  bool Heard(const Car* car, const Car* other) const {
    for (const auto& t : touches)
      if (t.first == car && t.second == other) return true;
    return false;
  }
};

class CarToCar : public CarFixture {
 protected:
  void TearDown() override {
    Gameplay().controllingPlayer = m_savedControl;
    CarDeathServices::Set(nullptr);
    s_players[0] = s_players[1] = nullptr;
    CarFixture::TearDown();
  }
  i32 (*m_savedControl)(const EngineEntity*) = nullptr;
};

TEST_F(CarToCar, ADrivenCarShovesTheOneAheadHullToHull) {
  struct Row {
    const char* what;
    bool firstPlays, secondPlays;
    u32 firstGroup, secondGroup;
  } rows[] = {
      {"two bots", false, false, 8, 8},
      {"a bot and a player", false, true, 8, 16},
      {"two players", true, true, 16, 16},
  };
  StartYard();
  ContactsHeard heard;
  CarDeathServices::Set(&heard);
  m_savedControl = Gameplay().controllingPlayer;
  Gameplay().controllingPlayer = [](const EngineEntity* e) -> i32 {
    for (i32 i = 0; i < 2; ++i)
      if (s_players[i] && s_players[i] == e) return i;
    return -1;
  };
  f32 x = 0.0f;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The first drives forward (-z) into the second standing 8 m ahead; the chassis boxes are 4 m long.
    Car* a = MakeCar(Vec3(x, 0.3f, 0), false, false);
    Car* b = MakeCar(Vec3(x, 0.3f, -8), false, false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    s_players[0] = r.firstPlays ? a : nullptr;
    s_players[1] = r.secondPlays ? b : nullptr;
    InitPhysics(a);
    InitPhysics(b);
    ASSERT_NE(a->Vehicle(), nullptr);
    ASSERT_NE(b->Vehicle(), nullptr);
    const RigidObject* bodyA = a->GetRigidObject()->mainBody;
    const RigidObject* bodyB = b->GetRigidObject()->mainBody;
    EXPECT_EQ(bodyA->groupBit, 1u << r.firstGroup);
    EXPECT_EQ(bodyB->groupBit, 1u << r.secondGroup);
    EXPECT_TRUE(PhysicsObjectsPair(bodyA->CollisionObject(), bodyB->CollisionObject()));
    a->m_controlState.axes[0] = 1.0f;
    f32 closest = 8.0f;
    for (u32 f = 0; f < 240; ++f) {
      Frames(1, true);
      closest = std::min(closest, a->GetTransform().position.z - b->GetTransform().position.z);
    }
    // Four seconds on they have met, their centres never came closer than the hulls allow, the
    // standing car was shoved ahead, and each car's contact road heard of the other.
    EXPECT_LT(closest, 4.5f);
    EXPECT_GT(closest, 3.5f);
    EXPECT_LT(b->GetTransform().position.z, -8.5f);
    EXPECT_TRUE(heard.Heard(a, b));
    EXPECT_TRUE(heard.Heard(b, a));
    a->m_controlState.axes[0] = 0.0f;
    x += 20.0f;
  }
}

TEST_F(CarToCar, ACarMadeBeforeItsPlayerTakesThePlayersGroupAndLosesItWithThePlayer) {
  // A spawned player car has its body before the slot is bound to it, as the server spawns one.
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  InitPhysics(car);
  ASSERT_NE(car->Vehicle(), nullptr);
  const RigidObject* body = car->GetRigidObject()->mainBody;
  EXPECT_EQ(body->groupBit, 1u << 8);
  PlayerControl::SetPlayerControlledEntity(3, Game::MakeEntityReference(car));
  EXPECT_EQ(body->groupBit, 1u << 16);
  PlayerControl::SetPlayerControlledEntity(3, Game::kNoEntityReference);  // the slot lets go of it
  EXPECT_EQ(body->groupBit, 1u << 8);
}

}  // namespace cartocar_test
}  // namespace Game_Car_CarToCar_test
