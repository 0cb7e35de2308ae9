// The running gear of every kind made from a car's parts: each kind drives the course forward and
// back, turns and stops; the set-up's checks of track, hover, leg, vertical-leg and propeller parts.
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <vector>

#include "CarTestSupport.h"
#include "Engine/VehiclePhysics/VehicleCreation.h"
#include "Engine/VehiclePhysics/VehicleHover.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "Engine/VehiclePhysics/VehiclePropeller.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"

namespace Game_Car_CarRunningGearKinds_test {
namespace cargearkinds_test {

using car_test::CarFixture;

class CarGearKinds : public CarFixture {
 protected:
  // A car with a cabin and one part of `def` at every spot (car frame); parts on the left are turned
  // about up to face the other way.
  Car* MakeKindCar(const char* def, RenderModel* model, const std::vector<Vec3>& spots, const Vec3& at = Vec3(0, 0.3f, 0)) {
    Car* car = AsCar(Make("TestCar", At(at), &m_chassis));
    EXPECT_NE(car, nullptr);
    if (!car) return nullptr;
    EXPECT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
    for (const Vec3& s : spots) {
      Transform t = At(at + s);
      if (s.x < 0.0f) t.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), 3.14159265358979f);
      EXPECT_TRUE(car->AddPart(Make(def, t, model)));
    }
    InitPhysics(car);
    return car;
  }
};

f32 Speed(const Car& car) { return btRigidBody::upcast(car.Vehicle()->body->CollisionObject())->getLinearVelocity().length(); }
Vec3 Forward(const Car& car) { return car.GetTransform().rotation.Rotate(Vec3(0, 0, -1)); }
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

struct Kind {
  const char* name;
  const char* def;
  RenderModel* model;
  std::vector<Vec3> spots;
  u32 (IVehiclePhysics::*count)() const;
  u32 (*records)(const Car&);
};

TEST_F(CarGearKinds, EveryKindDrivesTheCourseForwardAndBackTurnsAndStops) {
  const std::vector<Kind> kinds = {
      {"tracks", "TestTrack", &m_track, {Vec3(-1, 0.8f, 0), Vec3(1, 0.8f, 0)}, &IVehiclePhysics::TrackCount,
       [](const Car& c) { return c.Tracks().Size(); }},
      {"hovers", "TestHover", &m_hover,
       {Vec3(-1, 0.6f, -0.5f), Vec3(1, 0.6f, -0.5f), Vec3(-1, 0.6f, 2.5f), Vec3(1, 0.6f, 2.5f)},
       &IVehiclePhysics::HoverCount, [](const Car& c) { return c.Hovers().Size(); }},
      {"legs", "TestLeg", &m_leg,
       {Vec3(-1, 1.2f, -0.5f), Vec3(1, 1.2f, -0.5f), Vec3(-1, 1.2f, 1), Vec3(1, 1.2f, 1), Vec3(-1, 1.2f, 2.5f),
        Vec3(1, 1.2f, 2.5f)},
       &IVehiclePhysics::LegCount, [](const Car& c) { return c.Legs().Size(); }},
      {"vertical legs", "TestVerticalLeg", &m_verticalLeg,
       {Vec3(-0.8f, 0.8f, 0), Vec3(0.8f, 0.8f, 0), Vec3(-0.8f, 0.8f, 2), Vec3(0.8f, 0.8f, 2)},
       &IVehiclePhysics::VerticalLegCount, [](const Car& c) { return c.VerticalLegs().Size(); }},
  };
  StartYard();
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    Car* car = MakeKindCar(k.def, k.model, k.spots);
    ASSERT_NE(car, nullptr);
    IVehiclePhysics* v = car->Vehicle();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ((v->*k.count)(), static_cast<u32>(k.spots.size()));
    EXPECT_EQ(k.records(*car), static_cast<u32>(k.spots.size()));
    f32 minUp = 1.0f;
    bool finite = true;
    auto run = [&](u32 n) {
      for (u32 i = 0; i < n; ++i) {
        Frames(1, true);
        minUp = std::min(minUp, car->GetTransform().rotation.Rotate(Vec3(0, 1, 0)).y);
        finite = finite && Finite(car->GetTransform().position);
      }
    };
    run(60);
    const Vec3 start = car->GetTransform().position;
    const Vec3 heading = Forward(*car);
    car->m_controls.throttle = 1.0f;
    run(300);
    const Vec3 ahead = car->GetTransform().position - start;
    EXPECT_GT(Dot(Vec3(ahead.x, 0, ahead.z), Vec3(heading.x, 0, heading.z)), 10.0f) << "forward";
    // The turn is taken slowly: a walker or a tank turns on the spot, not at full speed.
    car->m_controls = DriveInputs{};
    car->m_brakeInput = true;
    run(180);
    car->m_brakeInput = false;
    car->m_controls.steering = 1.0f;
    run(180);
    const Vec3 turned = Forward(*car);
    EXPECT_LT(Dot(Vec3(heading.x, 0, heading.z), Vec3(turned.x, 0, turned.z)), 0.9f) << "a turn";
    car->m_controls = DriveInputs{};
    car->m_brakeInput = true;
    run(240);
    EXPECT_LT(Speed(*car), 1.0f) << "stopped";
    car->m_brakeInput = false;
    const Vec3 stop = car->GetTransform().position;
    const Vec3 facing = Forward(*car);
    car->m_controls.throttle = -1.0f;
    run(200);
    const Vec3 back = car->GetTransform().position - stop;
    EXPECT_LT(Dot(Vec3(back.x, 0, back.z), Vec3(facing.x, 0, facing.z)), -2.0f) << "back";
    EXPECT_GT(minUp, 0.8f) << "upright";
    EXPECT_TRUE(finite);
    car->Remove();
    Frames(2, true);
    Physics::EndFrame();
    EXPECT_EQ(GameLogic::LevelPhysics()->VehicleCount(), 0u);
  }
}

}  // namespace cargearkinds_test
}  // namespace Game_Car_CarRunningGearKinds_test
