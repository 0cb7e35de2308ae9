// A running game logic on a wide floor, car and part definitions, and models built in code: a chassis
// whose collision model is one box, and a wheel model with the bones the wheel set-up reads. Cars are
// made from their definitions, given their parts and then their physics, as a car's spawn does.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/CollisionChunkWriter.h"
#include "Engine/Physics/CollisionTestModel.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/App/LevelTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/Car.h"
#include "Game/Entity/RelationshipTable.h"

namespace car_test {

inline const char* const kDefs = R"(Def = {
  Floor = { class = "Clip" },
  TestCar = { class = "Car", physics = { material = "Default", mass = 1500 } },
  BareCar = { class = "Car", physics = { mass = 1500 } },
  WeightlessCar = { class = "Car", physics = { material = "Default", mass = 0 } },
  LavaCar = { class = "Car", physics = { material = "Lava", mass = 1500 } },
  CappedCar = { class = "Car", gripToSkidForwardDelta_max = 5 },
  HeavyCar = { class = "Car", cabin_type = "heavy", deployment_mode = "automatic_ally_near" },
  OddCar = { class = "Car", cabin_type = "giant", deployment_mode = "manual" },
  TestCabin = { class = "CarPart", physics = { mass = 500 }, health = 400, engine_power = 30000,
                engine_max_speed = 72, tonnage = 4000, critical_mass = 8000, brake_value = 0.3 },
  TestWheel = { class = "CarPart", type = "Regular", radius = 0.4, width = 0.3, physics = { mass = 60 } },
  TestAuger = { class = "CarPart", type = "Regular", radius = 0.4, width = 0.3, shnek = true, physics = { mass = 60 } },
  TestSteering = { class = "CarPart", type = "Steering", radius = 0.4, width = 0.3, steering_lock = 30,
                   physics = { mass = 60 } },
  NoRadius = { class = "CarPart", type = "Regular", width = 0.3, physics = { mass = 60 } },
  NoWidth = { class = "CarPart", type = "Regular", radius = 0.4, physics = { mass = 60 } },
  Decor = { class = "CarPart", physics = { mass = 100 } },
  TestDrone = { class = "Quadrocopter" },
  SpellDecor = { class = "CarPart", on_death_spell = { "a", 3, "missing", "b" }, physics = { mass = 100 } },
  OneSpellDecor = { class = "CarPart", on_death_spell = "a", physics = { mass = 100 } },
  SpiderLeg = { class = "CarPart", type = "Leg", height = 1.0, suspension_length = 0.4, spider_step_mode = true,
                physics = { mass = 60 } },
  SpiderLegHalf = { class = "CarPart", type = "Leg", height = 1.0, suspension_length = 0.4, spider_step_mode = true,
                    pos_offset_mul_z = 0.5, pos_offset_max_x = 0.05, physics = { mass = 60 } },
  PropCar = { class = "Car", physics = { solid_type = 2, static = true, mass = 1500 } },
  PropPart = { class = "CarPart", physics = { solid_type = 2, static = true, mass = 100 } },
  Loner = { class = "CarPart", individual_collision = true, physics = { mass = 100 } },
  Plate = { class = "CarPart", type = "Regular", physics = { mass = 80 } },
  Walker = { class = "CarPart", type = "VerticalLeg", physics = { mass = 80 } },
  Platform = { class = "CarPart", type = "HoverPlatform", physics = { mass = 80 } },
  TestTrack = { class = "CarPart", type = "Track", radius = 0.3, width = 0.4, physics = { mass = 200 },
                softMargin = 0.25, metal_sounds = true, wheel_sounds = true, forwardGripFriction = 150,
                sideGripFriction = 150, forwardSkidFriction = 150, sideSkidFriction = 100, forwardGripDeltaVelocity = 28.8,
                sideGripDeltaVelocity = 72, forwardSkidDeltaVelocity = 25.2, sideSkidDeltaVelocity = 25.2 },
  TrackRadii3 = { class = "CarPart", type = "Track", radius = { 0.3, 0.3, 0.3 }, width = 0.4 },
  TrackRadii4 = { class = "CarPart", type = "Track", radius = { 0.1, 0.2, 0.3, 0.4 }, width = 0.4 },
  TrackNoRadius = { class = "CarPart", type = "Track", width = 0.4 },
  TrackClamped = { class = "CarPart", type = "Track", radius = 0.3, width = 0.4, length = 0.05, track_shoe_speed = -5,
                   steer_radius_coef = 0, softMargin = 0.25 },
  HoverFlat = { class = "CarPart", type = "Hover", height = 1, radius = 0.3, critical_angle = 0 },
  HoverSteep = { class = "CarPart", type = "Hover", height = 1, radius = 0.3, critical_angle = 90 },
  HoverTall = { class = "CarPart", type = "Hover", height = 3, radius = 0.3 },
  HoverFlatRadius = { class = "CarPart", type = "Hover", height = 1, radius = 0 },
  HoverCap = { class = "CarPart", type = "Hover", hover_max_height = 2 },
  TestScope = { class = "CarPart", subtype = "SniperScope", physics = { mass = 10 } },
  TestScopeItem = { class = "CarPart", zoom_value_min = 6, zoom_value_max = 4, highlighting = true,
                    ui_aim_type = "sight_explosive", sniper_spread_mul = 0.5, remap_texture = "scope_remap" },
  TestPlatform = { class = "CarPart", type = "HoverPlatform", height = 1, radius = 0.3, works_with_hovers = true },
  LegNoHeight = { class = "CarPart", type = "Leg" },
  LegBareSuspension = { class = "CarPart", type = "Leg", height = 0.8 },
  VerticalLegSameSpeeds = { class = "CarPart", type = "VerticalLeg", speed_of_transition_to_walk = 80,
                            speed_of_transition_to_run = 80 },
  TestPropeller = { class = "HelicoptersPropeller", type = "Propeller", radius = 1.5, height = 0.4 },
  PlainPropeller = { class = "CarPart", type = "Propeller", radius = 1.5, height = 0.4 },
  SwitchedRotor = { class = "HelicoptersPropeller", type = "Propeller", radius = 1.2, height = 0.3, switch_time = 2,
                    cooldown_time = 4, work_time = 10, flight_tonnage_add = 700 },
  TestRotor = { class = "HelicoptersPropeller", type = "Propeller", radius = 1.2, height = 0.3, start_on_spawn = true,
                switch_time = 2, flight_tonnage_add = 500, roll_torque = 3000, pitch_torque = 3000, yaw_torque = 3000,
                forward_force_mul = 5000, side_force_mul = 1000, up_force_mul = 2000, roll_stabilization_torque = 2000,
                roll_stabilization_angle = 10, hover_mode_stabilization_angle = 10, side_velocity_damping_force = 500,
                up_velocity_damping_force = 500, yaw_damping = 0.5, max_flight_speed = 72, flight_engine_power_mul = 0.85,
                physics = { mass = 60 } },
  PropellerBadRoll = { class = "CarPart", type = "Propeller", radius = 1.5, roll_stabilization_angle = -1 },
  TestHover = { class = "CarPart", type = "Hover", height = 1.0, radius = 0.3, traction_z = 20, traction_x = 20,
                traction_rot = 20, hard_height = 0.2, fling = 1, gliding = 4, physics = { mass = 60 } },
  TestLeg = { class = "CarPart", type = "Leg", height = 1.0, suspension_length = 0.4, softMargin = 0.2,
              traction_x = 20000, traction_z = 20000, traction_rot = 20000, max_steering_speed = 2,
              physics = { mass = 60 } },
  TestVerticalLeg = { class = "CarPart", type = "VerticalLeg", step_radius = 0.3, height = 1.0, suspension_length = 0.5,
                      traction_x = 30000, traction_z = 30000, traction_rot = 30000, max_steering_speed = 2,
                      max_strafing_speed = 5, speed_limit = 20, general_suspension_waggle_coef = 0,
                      individual_suspension_waggle_coef = 0, default_walk_step_time = 0.5,
                      default_run_step_time = 0.4, default_strafe_step_time = 0.5, physics = { mass = 60 } },
  Plated = { class = "CarPart", physics = { mass = 100 }, high_resist_material = "Default", hitboxes = {
    { collision_group = "default", weak_point = true }, { collision_group = "bullet_only", high_resist = true },
    { collision_group = "ram" }, { weak_point = true, high_resist = true }, { weak_point = true } } },
})";
// A 400 m floor whose top is at y = 0.
inline const char* const kYard =
    "<EntityContainer>"
    "<Entity Def=\"Floor\" Name=\"floor\" Guid=\"7a3e0c41-0021-4b2d-8e11-3c5f9d2a0c01\" PosHex=\"0 bf000000 0\" "
    "ScaleHex=\"43c80000 3f800000 43c80000\"/>"
    "</EntityContainer>";

inline Matrix4 InverseBindAt(const Vec3& p) { return Matrix4::Inverse(Matrix4::Compose(Vec3(1, 1, 1), Quat::Identity(), p)); }

class CarFixture : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Put("gamedata/def/main.lua", kDefs);
    Put("levels/maps/yard/scene.mxml", kYard);
    // The chassis: one 2 × 0.8 × 4 m box around (0, 1, 0) of the car.
    test::CollisionChunkWriter w;
    test::ChunkShape box;
    box.m_type = kCollisionBox;
    box.m_position = Vec3(0, 1.0f, 0);
    box.m_params[0] = 1.0f;
    box.m_params[1] = 0.4f;
    box.m_params[2] = 2.0f;
    w.AddShape(box);
    m_chassisCollision = test::LoadModel(w.Build(21), "chassis");
    m_chassis.collision = m_chassisCollision.get();
    m_cabin.collision = m_chassisCollision.get();
    // The wheel: the root and "wheel_center" 0.4 m under the "wheel" bone, which is the part's origin.
    for (const char* name : {"root", "wheel", "wheel_center", "wheelfx_01"}) m_wheel.boneNames.PushBack(NameTable::Intern(name));
    m_wheel.inverseBind.PushBack(InverseBindAt(Vec3(0, -0.4f, 0)));
    m_wheel.inverseBind.PushBack(InverseBindAt(Vec3(0, 0, 0)));
    m_wheel.inverseBind.PushBack(InverseBindAt(Vec3(0, -0.4f, 0)));
    m_wheel.inverseBind.PushBack(InverseBindAt(Vec3(0.2f, 0, 0)));
    m_bare.boneNames.PushBack(NameTable::Intern("root"));
    // A track: five road wheels 0.5 m apart along z at the part's origin height, each travelling 0.5 m.
    AddBone(m_track, "root", Vec3());
    char name[32];
    for (u32 k = 1; k <= 5; ++k) {
      const Vec3 at(0, 0, -1.0f + 0.5f * static_cast<f32>(k - 1));
      snprintf(name, sizeof(name), "wheel_0%u", k);
      AddBone(m_track, name, at);
      snprintf(name, sizeof(name), "wheel_center_0%u", k);
      AddBone(m_track, name, at);
      snprintf(name, sizeof(name), "TrackSuspension%u", k);
      m_track.poseRanges.PushBack({NameTable::Intern(name), 0.0f, 0.5f});
    }
    // A hover's jet on its "wheel" bone; a leg hanging 1.2 m from its mount with a 0.3 m reach; a
    // vertical leg 0.8 m long.
    AddBone(m_hover, "root", Vec3());
    AddBone(m_hover, "wheel", Vec3());
    AddBone(m_leg, "root", Vec3());
    AddBone(m_leg, "wheel_leg", Vec3());
    AddBone(m_leg, "foot", Vec3(0.2f, -1.2f, 0));  // splayed outwards for a part on the right
    m_leg.poseRanges.PushBack({NameTable::Intern("LegX"), -0.3f, 0.4f});
    m_leg.poseRanges.PushBack({NameTable::Intern("LegZ"), -0.5f, 0.3f});
    // A rotor whose thrust centre sits 0.2 m over its origin.
    AddBone(m_rotor, "root", Vec3());
    AddBone(m_rotor, "propellers_average_center", Vec3(0, 0.2f, 0));
    AddBone(m_verticalLeg, "root", Vec3());
    AddBone(m_verticalLeg, "wheel", Vec3());
    AddBone(m_verticalLeg, "foot", Vec3(0, -0.8f, 0));
  }
  static void AddBone(RenderModel& m, const char* name, const Vec3& at) {
    m.boneNames.PushBack(NameTable::Intern(name));
    m.inverseBind.PushBack(InverseBindAt(at));
  }
  void TearDown() override {
    // The code-built models go before their entities do.
    for (EntityHandle h : m_modelled)
      if (EngineEntity* e = EntityIdTable::Get(h)) e->m_renderModel = nullptr;
    m_modelled.clear();
    GameLogicLevelTest::TearDown();
  }

  void StartYard() {
    ASSERT_TRUE(GameLogic::Init());
    Start("levels/maps/yard");
  }

  EngineEntity* Make(const char* def, const Transform& at, RenderModel* model) {
    const EntityDef* d = EntityDefTable::Get()->Find(NameTable::Intern(def));
    EXPECT_NE(d, nullptr) << def;
    if (!d) return nullptr;
    EngineEntity* e = GameLogic::MainWorld()->Container().CreateEntity(
        d, *d->classRecord, Guid{}, 0, 3, nullptr, at, ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID, nullptr,
        false);
    if (e && model) {
      e->m_renderModel = model;
      m_modelled.push_back(e->Handle());
    }
    return e;
  }
  static Transform At(const Vec3& p) {
    Transform t;
    t.position = p;
    return t;
  }

  // A car at `at` with a cabin and four wheels (front ones steering, unless `allRegular`); its
  // physics made the way its spawn makes it.
  Car* MakeCar(const Vec3& at, bool allRegular = false, bool initPhysics = true) {
    Car* car = AsCar(Make("TestCar", At(at), &m_chassis));
    EXPECT_NE(car, nullptr);
    if (!car) return nullptr;
    EXPECT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
    const char* front = allRegular ? "TestWheel" : "TestSteering";
    const Vec3 spots[4] = {Vec3(-1, 0.8f, -1.4f), Vec3(1, 0.8f, -1.4f), Vec3(-1, 0.8f, 1.4f), Vec3(1, 0.8f, 1.4f)};
    for (u32 i = 0; i < 4; ++i) EXPECT_TRUE(car->AddPart(Make(i < 2 ? front : "TestWheel", At(at + spots[i]), &m_wheel)));
    if (initPhysics) InitPhysics(car);
    return car;
  }

  // A walker at (0, 1.2, 0): a cabin and four vertical legs at the corners, its physics made.
  Car* MakeFourLeggedWalker() {
    Car* car = AsCar(Make("TestCar", At(Vec3(0, 1.2f, 0)), &m_chassis));
    if (!car) return nullptr;
    EXPECT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 1.2f, 0)), nullptr)));
    for (const Vec3& at : {Vec3(-0.8f, 0.8f, -1), Vec3(0.8f, 0.8f, -1), Vec3(-0.8f, 0.8f, 1), Vec3(0.8f, 0.8f, 1)})
      EXPECT_TRUE(car->AddPart(Make("TestVerticalLeg", At(Vec3(0, 1.2f, 0) + at), &m_verticalLeg)));
    InitPhysics(car);
    return car;
  }

  // The driver's fire key of a weapon group as the car controller hands it to the car: pressed, the
  // group's fire command (the control state takes the group's bit, the group's parts fire); released,
  // the next control state without the bit. The car needs its physics (a car without drives nothing).
  static void FireKey(Car& car, i32 group, bool down) {
    if (down) {
      car.StartFireGroup(group);
      car.FireGroupParts(group, false);
      return;
    }
    CarControlState state = car.m_controlState;
    state.fireMask = static_cast<u8>(state.fireMask & ~(1u << group));
    car.ApplyControlState(state, true);
  }

  // As part spawning does: the parts are placed in the first running-gear pass.
  static void InitPhysics(Car* car) {
    SetCarPartSetupSwitch(true);
    car->InitPhysics();
    SetCarPartSetupSwitch(false);
  }

  static const ScriptTable& DefTable(const char* def) {
    return *EntityDefTable::Get()->Find(NameTable::Intern(def))->scriptTable;
  }

  test::ModelPtr m_chassisCollision;
  RenderModel m_chassis;
  RenderModel m_cabin;
  RenderModel m_wheel;
  RenderModel m_bare;
  RenderModel m_track;
  RenderModel m_hover;
  RenderModel m_leg;
  RenderModel m_verticalLeg;
  RenderModel m_rotor;
  std::vector<EntityHandle> m_modelled;
};

// Two cars of hostile groups on the yard, 60 m apart: `bot` at the origin and `enemy` ahead of it.
class HostilePairFixture : public CarFixture {
 protected:
  void Pair() {
    StartYard();
    bot = MakeCar(Vec3(0, 0.3f, 0));
    enemy = MakeCar(Vec3(0, 0.3f, -60));
    ASSERT_NE(bot, nullptr);
    ASSERT_NE(enemy, nullptr);
    RelationshipTable* relations = RelationshipTable::Get();
    ASSERT_NE(relations, nullptr);
    bot->m_relationshipGroup = 1;
    enemy->m_relationshipGroup = 2;
    ASSERT_TRUE(relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy)));
    Run(10);
  }
  // Frames of the game logic, each a new frame of the frame counter (an entity thinks once per frame).
  static void Run(u32 count) {
    for (u32 i = 0; i < count; ++i) {
      ++g_FrameTimer.frameCounter;
      Frames(1, true);
    }
  }
  Car* bot = nullptr;
  Car* enemy = nullptr;
};

}  // namespace car_test
