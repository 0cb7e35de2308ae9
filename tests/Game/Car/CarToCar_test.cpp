// A car driven into another meets it hull to hull, whoever drives them: bots and players alike.
#include <lua.hpp>

#include <string>
#include <utility>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptValue.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/Services/CarDeath.h"
#include "Game/Combat/CollisionDamage.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Control/PlayerControl.h"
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

// Cars that can be hurt, and the game constants' ram damage sets the demo data gives.
const char* const kRamData = R"(
Def.RamCar = { class = "Car", damageable = true, health = 1000, physics = { material = "Default", mass = 1500 } }
Def.RamCabin = { class = "CarPart", damageable = true, health = 1000, physics = { mass = 500 }, engine_power = 30000,
                 engine_max_speed = 72, tonnage = 4000, critical_mass = 8000, brake_value = 0.3 }
Def.RamHardCabin = { class = "CarPart", damageable = true, health = 1000, physics = { mass = 500 }, engine_power = 30000,
                     engine_max_speed = 72, tonnage = 4000, critical_mass = 8000, brake_value = 0.3, collision_damage = 1 }
Def.RamPlate = { class = "CarPart", damageable = true, health = 1000, physics = { mass = 50 },
                 hitboxes = { { collision_group = "default" } } }
Def.RamWheel = { class = "CarPart", damageable = true, health = 1000, type = "Regular", radius = 0.4, width = 0.3,
                 physics = { mass = 60 } }
KepGameData = { RamDamageParams = {
  car = { ram_damage_max_height = 1.5, ram_damage_min_height = 0.3, ram_damage_max_speed_height = 0.6,
          ram_damage_speed_degree = 1, ram_damage_max_radius = 1.2, ram_damage_normalized_mass = 2000,
          ram_damage_max_mass_radius = 0.6, ram_damage_mass_degree = 0.5, ram_damage_mass_offset = 0.2,
          ram_damage_min_damage = 0, ram_damage_coef = 200000, ram_damage_speed_power = 2, ram_damage_mass_power = 1 },
  projectile = { ram_damage_coef = 1 } } }
)";

// The health a car and its parts hold together.
f32 HealthOf(Car& car) {
  f32 sum = HealthComponent::GetHealth(&car);
  for (u32 i = 0; i < car.PartCount(); ++i)
    if (CarPart* p = car.PartAt(i)) sum += HealthComponent::GetHealth(p);
  return sum;
}

// A car driven into an enemy's hurts it and is hurt back through the contact road the game logic
// installs, by the game constants' sets: a few points for a shove, where the sets' starting values
// would make it speed times mass (thousands). The struck car's plate in the rammer's cylinder takes the
// blow; the rammer, none of whose parts lie in the other's cylinder, takes it as a whole.
TEST_F(CarToCar, ARamHurtsBothEnemiesByTheGameConstantsSets) {
  Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kRamData);
  StartYard();
  RelationshipTable* relations = RelationshipTable::Get();
  ASSERT_NE(relations, nullptr);
  ASSERT_TRUE(relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy)));
  ASSERT_TRUE(RamDamage::Loaded());
  auto makeCar = [&](const Vec3& at, const char* cabin) {
    Car* car = AsCar(Make("RamCar", At(at), &m_chassis));
    EXPECT_NE(car, nullptr);
    if (!car) return car;
    EXPECT_TRUE(car->AddPart(Make(cabin, At(at), nullptr)));
    const Vec3 spots[4] = {Vec3(-1, 0.8f, -1.4f), Vec3(1, 0.8f, -1.4f), Vec3(-1, 0.8f, 1.4f), Vec3(1, 0.8f, 1.4f)};
    for (const Vec3& spot : spots) EXPECT_TRUE(car->AddPart(Make("RamWheel", At(at + spot), &m_wheel)));
    InitPhysics(car);
    return car;
  };
  // The struck car's plate: a hit box on the end the rammer meets (its hull spans z -10 to -6).
  {
    ScriptTable boxes, box;
    ASSERT_TRUE(DefTable("RamPlate").GetTable("hitboxes", boxes));
    ASSERT_TRUE(boxes.GetTableAt(0, box));
    lua_State* L = ScriptSystem::GetState();
    box.Push(L);
    ScriptValueAccess::PushVec3(L, Vec3(0.8f, 0.3f, 0.15f));
    lua_setfield(L, -2, "half_extent");
    lua_pop(L, 1);
  }
  // What the rammer deals over what it takes: its cabin's collision multiplier, and its cabin perk's
  // ram charge (ELECTRO_RAM's stacks times its damage share, the rammer striking as a whole).
  PerkDef electroRam;
  electroRam.mechanics = PerkMechanic::ELECTRO_RAM;
  electroRam.max_stack = 5;
  electroRam.perk_param = 1e9f;  // no stack gained by the drive itself
  electroRam.perk_damage_mul = 0.25f;
  struct Row {
    const char* what;
    const char* cabin;
    const PerkDef* perk;
    i32 stack;
    f32 ratio;
  } rows[] = {
      {"plain cabins", "RamCabin", nullptr, 0, 1.0f},
      {"a cabin doubling the collision damage", "RamHardCabin", nullptr, 0, 2.0f},
      {"a ram charge of 2 stacks at a quarter", "RamCabin", &electroRam, 2, 1.5f},
      {"a ram perk without stacks", "RamCabin", &electroRam, 0, 1.0f},
  };
  f32 x = 0.0f;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Car* a = makeCar(Vec3(x, 0.3f, 0), r.cabin);
    Car* b = makeCar(Vec3(x, 0.3f, -8), "RamCabin");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    CarPart* plate = AsCarPart(Make("RamPlate", At(Vec3(x, 1.3f, -6.1f)), nullptr));
    ASSERT_TRUE(b->AddPart(plate));
    ASSERT_NE(a->Vehicle(), nullptr);
    a->SetRelationshipGroup(1);
    b->SetRelationshipGroup(2);
    Frames(1, true);
    a->perk.def = r.perk;
    a->perk.stack = r.stack;
    const f32 healthA = HealthOf(*a), healthB = HealthOf(*b);
    ASSERT_GT(healthB, 0.0f);
    a->m_controlState.axes[0] = 1.0f;
    for (u32 f = 0; f < 240; ++f) Frames(1, true);
    a->m_controlState.axes[0] = 0.0f;
    EXPECT_EQ(a->perk.stack, r.stack);
    a->perk.def = nullptr;
    const f32 lostA = healthA - HealthOf(*a), lostB = healthB - HealthOf(*b);
    EXPECT_GT(lostB, 0.0f) << "the struck car";
    EXPECT_GT(lostA, 0.0f) << "the rammer";
    EXPECT_LT(HealthComponent::GetHealth(plate), 1000.0f) << "the part in the rammer's cylinder";
    EXPECT_LT(lostB, 100.0f);
    EXPECT_LT(lostA, 100.0f);
    EXPECT_NEAR(lostB, r.ratio * lostA, 0.01f * lostB) << "the same shove, dealt with the rammer's factors";
    x += 20.0f;
  }
}

}  // namespace cartocar_test
}  // namespace Game_Car_CarToCar_test
