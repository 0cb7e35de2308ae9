// The car's parameters in its vehicle: the power scale of an overdrawn torque budget, the flight power
// share of light craft, the top speeds, the health bonus of the speed limit and the limiting entities.
#include <btBulletDynamicsCommon.h>

#include "CarTestSupport.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Services/CarVehicleParams.h"
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/GameEntity/GameEntityServices.h"

namespace Game_Car_CarVehicleParams_test {
namespace carvehicleparams_test {

using car_test::CarFixture;

// Builds small cars in a test yard, changes their parameters or state, calls the car's own push or
// apply methods and compares what arrives in the vehicle, wheels and legs with hand-worked
// numbers. Most tests start from MakeLightCar, so that mass does not disturb the value under test;
// the vertical leg test assembles its cars part by part. Limits are given to the car in km/h and
// reach the vehicle in m/s, which is the factor here: 90 x 0.2777778 = 25. Tables of cases reuse
// one car where they can, so a case must set every input that an earlier one changed.
constexpr f32 kMs = 0.2777778f;

class CarVehicleParamsTest : public CarFixture {
 protected:
  // The hooks live in one shared object that outlasts the test. They go back to defaults here, or
  // the ReadLimiter installed by one test would still answer in the next.
  void TearDown() override {
    CarVehicleParams() = CarVehicleParamHooks{};
    CarFixture::TearDown();
  }
  // A car whose masses keep both power factors at 1 whatever its body weighs.
  Car* MakeLightCar() {
    StartYard();
    Car* car = MakeCar(Vec3(0, 0.3f, 0));
    EXPECT_NE(car, nullptr);
    // ASSERT macros cannot be used in a function that returns a value, so a failed build is handed
    // back as it is and each caller asserts on the car and its vehicle again.
    if (!car || !car->Vehicle()) return car;
    car->m_params.tonnage = car->m_params.flightTonnage = 100000.0f;
    car->m_params.criticalMass = 200000.0f;
    return car;
  }
  // Writes the mass straight into the Bullet body and keeps its present inertia, so a case can set
  // the weight without adding parts. The vehicle's body must be a rigid body, since upcast gives
  // null for other collision objects.
  static void SetBodyMass(Car* car, f32 mass) {
    btRigidBody* body = btRigidBody::upcast(car->Vehicle()->body->CollisionObject());
    body->setMassProps(mass, body->getLocalInertia());
  }
};

TEST_F(CarVehicleParamsTest, PowerScaleFollowsTheTorqueBudget) {
  Car* car = MakeLightCar();
  ASSERT_TRUE(car && car->Vehicle());
  // With 100 available for a load of 150 the plain ratio would be 0.667, yet 0.2 is expected: an
  // overdrawn budget costs far more than its shortfall. An exactly met budget keeps full power,
  // and so does a load of zero, where a ratio could not be formed.
  struct Case {
    f32 available, load, scale;
  } cases[] = {{100.0f, 150.0f, 0.2f}, {150.0f, 150.0f, 1.0f}, {200.0f, 0.0f, 1.0f}};
  for (const Case& c : cases) {
    car->m_torqueAvailable = c.available;
    car->m_torqueLoad = c.load;
    car->PushVehicleParams();
    EXPECT_FLOAT_EQ(car->Vehicle()->powerScale, c.scale) << c.available << " for " << c.load;
  }
}

TEST_F(CarVehicleParamsTest, SpeedsAndTheFlightPowerShareOfLightCraft) {
  Car* car = MakeLightCar();
  ASSERT_TRUE(car && car->Vehicle());
  IVehiclePhysics& v = *car->Vehicle();
  car->m_params.maxSpeed = 90.0f;
  car->m_params.flightMaxSpeed = 72.0f;
  car->m_params.enginePower = 5000.0f;
  car->m_params.flightEnginePower = 100.0f;
  // The expected values fit a share of mass / 4000 capped at 1: 2000 kg gives 100 x 0.5 = 50, 4000
  // kg reaches the full 100 and 6000 kg gets no more. The main engine power must stay at 5000
  // throughout.
  struct Case {
    f32 mass, flightPower;
  } cases[] = {{2000.0f, 50.0f}, {4000.0f, 100.0f}, {6000.0f, 100.0f}};
  for (const Case& c : cases) {
    SetBodyMass(car, c.mass);
    car->PushVehicleParams();
    EXPECT_NEAR(v.engineLimits.v[EngineLimits::kSecondForce], c.flightPower, 1e-3f) << c.mass << " kg";
    EXPECT_NEAR(v.engineLimits.v[EngineLimits::kForce], 5000.0f, 1e-2f);
    EXPECT_NEAR(v.maxSpeed, 25.0f, 1e-3f);
    // The flight top speed is what caps a rotor craft's flight.
    EXPECT_NEAR(v.engineLimits.v[EngineLimits::kSecondaryCap], 20.0f, 1e-3f);
    EXPECT_FLOAT_EQ(v.engineLimits.v[EngineLimits::kDrivePower], 1.0f);
  }
}

TEST_F(CarVehicleParamsTest, TheHealthBonusStopsAtTheGlobalLimit) {
  Car* car = MakeLightCar();
  ASSERT_TRUE(car && car->Vehicle());
  // A maximum of 100 lets the health values below be read as percentages.
  HealthComponent::SetMaxHealth(car, 100.0f);
  car->m_params.speedLimit = 125.0f;
  car->m_params.healthPercentFlag = true;
  car->m_params.healthPercentSpeedLimitIncrease = 0.5f;
  // Taken as a share of the limit, the 0.5 increase would lift 125 to 187.5; the expected 130 is
  // where the bonus is cut off. Health of exactly 50 still earns it and 80 does not. Without the
  // flag, low health changes nothing.
  struct Case {
    f32 health;
    bool flag;
    f32 forward;
  } cases[] = {{40.0f, true, 130.0f}, {50.0f, true, 130.0f}, {80.0f, true, 125.0f}, {40.0f, false, 125.0f}};
  for (const Case& c : cases) {
    HealthComponent::SetHealth(car, c.health);
    car->m_params.healthPercentFlag = c.flag;
    car->PushSpeedLimits();
    EXPECT_NEAR(car->Vehicle()->engineLimits.v[EngineLimits::kSpeed], c.forward * kMs, 1e-3f)
        << c.health << (c.flag ? " with" : " without") << " the bonus";
  }
}

struct Limiter {
  const EngineEntity* entity;
  CarSpeedLimiter record;
};
// ReadLimiter is a plain function and carries no state of its own, so the test hands it the
// records of the current case through this table.
Limiter g_limiters[2];

// Finds the record by the entity's address. True means only that a record exists, even one whose
// first field says it is not limiting, so the caller has to look at that field too. For an
// unlisted entity the output is left untouched.
bool ReadLimiter(const EngineEntity& entity, CarSpeedLimiter* out) {
  for (const Limiter& l : g_limiters)
    if (l.entity == &entity) {
      *out = l.record;
      return true;
    }
  return false;
}

TEST_F(CarVehicleParamsTest, LimitingEntitiesLowerEachLimitToTheirFloor) {
  Car* car = MakeLightCar();
  ASSERT_TRUE(car && car->Vehicle());
  ASSERT_GE(car->m_parts.Size(), 2u);
  CarVehicleParams().speedLimiter = &ReadLimiter;
  car->m_params.speedLimit = 100.0f;
  car->m_params.speedLimitNoPhysicsModifiers = 30.0f;
  car->m_params.flightSpeedLimit = 130.0f;
  car->m_speedLimitingEntities.PushBack(car->m_parts[0]);
  car->m_speedLimitingEntities.PushBack(car->m_parts[1]);
  car->m_speedLimitingEntities.PushBack(kNoEntityHandle);  // gone: skipped
  const EngineEntity* first = EntityIdTable::Get(car->m_parts[0]);
  const EngineEntity* second = EntityIdTable::Get(car->m_parts[1]);
  const CarSpeedLimiter none{};
  // A record holds whether it limits, the ratio, the blend back toward the full limit, and the
  // minimum. With limits of 100, 30 and 130, ratio 0.5 and minimum 20 give 50, 20 (15 raised to
  // the minimum) and 65. Half blend makes the factor 0.5 + 0.5 x 0.5 = 0.75, hence 75, 22.5 and
  // 97.5. With two limiters the minimum belongs to its own entity: the second one's 25 does not
  // raise the 15 set by the first. A ratio of 0 counts as no limit, not as a standstill.
  struct Case {
    const char* what;
    bool flag;
    CarSpeedLimiter a, b;
    f32 forward, second, flight;
  } cases[] = {
      {"ratio 0.5, blend 0, minimum 20", true, {true, 0.5f, 0.0f, 20.0f}, none, 50.0f, 20.0f, 65.0f},
      {"blend 1", true, {true, 0.5f, 1.0f, 20.0f}, none, 100.0f, 30.0f, 130.0f},
      {"half blend", true, {true, 0.5f, 0.5f, 0.0f}, none, 75.0f, 22.5f, 97.5f},
      {"the lower of two per limit", true, {true, 0.5f, 0.0f, 0.0f}, {true, 0.9f, 0.0f, 25.0f}, 50.0f, 15.0f, 65.0f},
      {"not limiting", true, {false, 0.5f, 0.0f, 0.0f}, none, 100.0f, 30.0f, 130.0f},
      {"ratio 0", true, {true, 0.0f, 0.0f, 0.0f}, none, 100.0f, 30.0f, 130.0f},
      {"list switched off", false, {true, 0.5f, 0.0f, 0.0f}, none, 100.0f, 30.0f, 130.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_limiters[0] = {first, c.a};
    g_limiters[1] = {second, c.b};
    car->m_speedLimitingParts = c.flag;
    // The limits are checked in km/h before they are pushed, which tells an error in the reduction
    // from one in the unit conversion or in the choice of engine slot.
    const Car::SpeedLimits s = car->ComputeSpeedLimits();
    EXPECT_NEAR(s.forward, c.forward, 1e-3f);
    EXPECT_NEAR(s.second, c.second, 1e-3f);
    EXPECT_NEAR(s.flight, c.flight, 1e-3f);
    car->PushSpeedLimits();
    const EngineLimits& e = car->Vehicle()->engineLimits;
    EXPECT_NEAR(e.v[EngineLimits::kSpeed], c.forward * kMs, 1e-3f);
    EXPECT_NEAR(e.v[EngineLimits::kTotalSpeed], c.second * kMs, 1e-3f);
    EXPECT_NEAR(e.v[EngineLimits::kSecondarySpeed], c.flight * kMs, 1e-3f);
  }
}

TEST_F(CarVehicleParamsTest, TheAlternativeLimitAndAWreck) {
  Car* car = MakeLightCar();
  ASSERT_TRUE(car && car->Vehicle());
  car->m_params.speedLimit = 100.0f;
  car->m_params.overallSpeedLimit = 60.0f;
  car->m_params.flightSpeedLimit = 80.0f;
  car->m_altSpeedLimitActive = true;
  // The overall limit of 60 replaces both the ground limit of 100 and the flight limit of 80.
  // Clearing the flag must bring both back with no other step.
  Car::SpeedLimits s = car->ComputeSpeedLimits();
  EXPECT_NEAR(s.forward, 60.0f, 1e-4f);
  EXPECT_NEAR(s.flight, 60.0f, 1e-4f);
  car->m_altSpeedLimitActive = false;
  s = car->ComputeSpeedLimits();
  EXPECT_NEAR(s.forward, 100.0f, 1e-4f);
  EXPECT_NEAR(s.flight, 80.0f, 1e-4f);
  // A wreck keeps what its vehicle last had.
  car->PushSpeedLimits();
  // Had the wreck taken the new limit, the vehicle would read 5.56 m/s instead of the 27.78 m/s
  // pushed just before.
  car->m_params.speedLimit = 20.0f;
  car->m_wreck = true;
  car->PushSpeedLimits();
  EXPECT_NEAR(car->Vehicle()->engineLimits.v[EngineLimits::kSpeed], 100.0f * kMs, 1e-3f);
  car->m_wreck = false;
}

TEST_F(CarVehicleParamsTest, EachWheelSinksByTheMaterialUnderIt) {
  Car* car = MakeLightCar();
  ASSERT_TRUE(car && car->Vehicle());
  ASSERT_EQ(car->Wheels().Size(), 4u);
  GameEntityServices* services = FindGameEntityServices(car->World());
  ASSERT_NE(services, nullptr);
  char dir[] = "/tmp/durn_carsink_XXXXXX";
  // mkdtemp writes the unique name into the array itself, so the path can be built only after this
  // call.
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/main.lua";
  // The stream is a temporary that closes at the end of this statement, so the file is complete on
  // disk before Load reads it.
  std::ofstream(path) << R"(Materials = { Default = {},
    mud = { landscape_collision_offset = 0.2, wheel_max_relative_sinkage = 0.4 } })";
  GameMaterialManager materials;
  materials.Load(StringView(path.c_str()));
  const i32 mud = materials.FindByName(StringView("mud"));
  ASSERT_GE(mud, 0);
  const GameMaterialManager* held = services->materials;
  // The services now point at a local object, so the held pointer must be put back before this
  // test returns. The checks up to that point are EXPECTs, because a failing ASSERT would leave
  // early and skip the restore.
  services->materials = &materials;
  CarGroundContacts& c = car->m_contacts;
  c.wheels.Resize(4);  // no frame has sampled the contacts yet
  // Wheel 0 on mud, 1 on mud without touching, 2 on an unknown material, 3 on the default.
  const i32 kinds[4] = {mud, mud, 1000, materials.DefaultIndex()};
  const bool touching[4] = {true, false, true, true};
  for (u32 i = 0; i < 4; ++i) {
    c.wheels[i].ground.material = kinds[i];
    c.wheels[i].ground.touching = touching[i];
  }
  car->ApplyGroundMaterialToMovers();
  // Only wheel 0 both touches and stands on mud, so it alone takes the two values from the Lua
  // table. An unknown material index must give zero rather than fail.
  const f32 offset[4] = {0.2f, 0.0f, 0.0f, 0.0f};
  const f32 sinkage[4] = {0.4f, 0.0f, 0.0f, 0.0f};
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(car->Wheels()[i].unit->GetSinkRatioA(), offset[i]) << "wheel " << i;
    EXPECT_FLOAT_EQ(car->Wheels()[i].unit->GetSinkRatioB(), sinkage[i]) << "wheel " << i;
  }
  // The wheel leaves the mud: its sinking goes with it.
  c.wheels[0].ground.touching = false;
  car->ApplyGroundMaterialToMovers();
  EXPECT_FLOAT_EQ(car->Wheels()[0].unit->GetSinkRatioA(), 0.0f);
  services->materials = held;
  // rmdir removes only an empty directory, so the file goes first.
  std::remove(path.c_str());
  rmdir(dir);
}

TEST_F(CarVehicleParamsTest, VerticalLegsShareTheirTurnGripWithOtherMovers) {
  // A second vertical leg whose definition gives the share factor 0.8.
  std::string defs = car_test::kDefs;
  const std::string leg = "TestVerticalLeg = { class = \"CarPart\", type = \"VerticalLeg\",";
  const std::size_t at = defs.find(leg);
  ASSERT_NE(at, std::string::npos);
  // The end lies just past the definition's trailing comma, so the copy is a complete table entry
  // and can be inserted right behind the original.
  const std::size_t end = defs.find("physics = { mass = 60 } },", at) + std::string("physics = { mass = 60 } },").size();
  std::string shared = defs.substr(at, end - at);
  shared.replace(0, std::string("TestVerticalLeg").size(), "SharedVerticalLeg");
  // The new name is two characters longer than the old one, so the end of the copied header has
  // moved by 2; the share factor lands right after the type field.
  shared.insert(leg.size() + 2, " reduced_traction_rot_coef = 0.8,");
  defs.insert(end, "\n  " + shared);
  Put("gamedata/def/main.lua", defs);
  StartYard();
  // Two legs among four movers give 30000 x 0.8 x 2/4 = 12000. The reduction needs both a share
  // factor and other movers: lacking either, the turn grip stays at 30000.
  struct Case {
    const char* what;
    bool tracks;
    const char* leg;
    f32 turn;
  } cases[] = {
      {"beside two tracks: 30000 x 0.8 x 2/4", true, "SharedVerticalLeg", 12000.0f},
      {"no share factor", true, "TestVerticalLeg", 30000.0f},
      {"vertical legs alone", false, "SharedVerticalLeg", 30000.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
    ASSERT_NE(car, nullptr);
    ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
    for (f32 x : {-0.8f, 0.8f}) {
      ASSERT_TRUE(car->AddPart(Make(c.leg, At(Vec3(x, 1.1f, 0)), &m_verticalLeg)));
    }
    if (c.tracks) {
      for (f32 x : {-1.0f, 1.0f}) {
        ASSERT_TRUE(car->AddPart(Make("TestTrack", At(Vec3(x, 1.1f, 2)), &m_track)));
      }
    }
    // Physics starts once the whole set of parts is attached; the counts that follow confirm that
    // the legs and tracks were registered, as the expected share depends on them.
    InitPhysics(car);
    ASSERT_EQ(car->VerticalLegs().Size(), 2u);
    ASSERT_EQ(car->Tracks().Size(), c.tracks ? 2u : 0u);
    car->ApplyVerticalLegParams();
    for (const CarVerticalLegRecord& r : car->VerticalLegs()) {
      EXPECT_NEAR(r.unit->Desc().tractionTurn, c.turn, 1e-2f);
      // The share factor touches turning only, so the side grip keeps its full value in every
      // case.
      EXPECT_NEAR(r.unit->Desc().tractionSide, 30000.0f, 1e-2f);
    }
    // The next case builds its car on the same spot, so this one is removed and two frames are run
    // first.
    car->Remove();
    Frames(2, true);
  }
}

}  // namespace carvehicleparams_test
}  // namespace Game_Car_CarVehicleParams_test
