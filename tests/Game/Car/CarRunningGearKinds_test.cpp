// The running gear of every kind made from a car's parts: each kind, rotor craft included, drives the
// course forward and back, turns and stops; mixed cars give the same bits on the workers as serially;
// the set-up's checks of track, hover, leg, vertical-leg and propeller parts; legs of multi-parts and
// the pose a dropped leg eases back.
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/VehiclePhysics/VehicleCreation.h"
#include "Engine/VehiclePhysics/VehicleHover.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "Engine/VehiclePhysics/VehiclePropeller.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/HelicoptersPropeller.h"
#include "Core/Console/CVar.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Threading/TaskGraph.h"
#include "Game/Entity/CarUpdateSystem.h"
#include "Game/Car/MultiPartComponent.h"
#include "Game/Car/LegsAnimationController.h"
#include "Game/Car/Services/CarEquipping.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/EntityAnimation.h"
#include "Game/GameEntity/Activities.h"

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
  bool flies = false;  // a rotor craft flown by a player: the camera sets its heading and attitude
  bool turnsAtSpeed = true;  // else it brakes before it turns
};

// The course's phases as the driver gives them: on the ground throttle, steer and brake; in a rotor
// craft the push climbs, the pitch angle tilts the craft to fly and the camera's yaw turns it.
enum class Phase { Rest, Forward, Slow, Turn, Stop, Back };

f32 YawOf(const Vec3& forward) { return std::atan2(forward.x, forward.z) * 57.29578f; }

void Drive(Car& car, const Kind& kind, Phase phase, f32 headingYaw) {
  CarControlState& cs = car.m_controlState;
  const btVector3 v = btRigidBody::upcast(car.Vehicle()->body->CollisionObject())->getLinearVelocity();
  const f32 along = Dot(Vec3(v.x(), 0.0f, v.z()), Forward(car));
  if (!kind.flies) {
    cs = CarControlState{};
    car.m_brakeInput = (phase == Phase::Slow && !kind.turnsAtSpeed) || phase == Phase::Stop;
    const bool driving =
        phase == Phase::Forward || (kind.turnsAtSpeed && (phase == Phase::Slow || phase == Phase::Turn));
    if (driving) cs.axes[0] = 1.0f;
    if (phase == Phase::Back) cs.axes[0] = -1.0f;
    if (phase == Phase::Turn) cs.axes[1] = 1.0f;
    return;
  }
  cs.axes[0] = phase == Phase::Forward ? 0.3f : 0.0f;
  cs.cameraYaw = headingYaw + (phase == Phase::Turn ? 90.0f : 0.0f);
  switch (phase) {
    case Phase::Forward: cs.pitch = -15.0f; break;
    case Phase::Back: cs.pitch = 20.0f; break;
    // The pilot pitches against the craft's motion until it hangs still.
    case Phase::Slow:
    case Phase::Stop: cs.pitch = std::clamp(4.0f * along, -20.0f, 20.0f); break;
    default: cs.pitch = 0.0f; break;
  }
}

TEST_F(CarGearKinds, EveryKindDrivesTheCourseForwardAndBackTurnsAndStops) {
  const std::vector<Kind> kinds = {
      // A tank curves at speed; a hover glides on, so it slows down before the turn.
      {"tracks", "TestTrack", &m_track, {Vec3(-1, 0.8f, 0), Vec3(1, 0.8f, 0)}, &IVehiclePhysics::TrackCount,
       [](const Car& c) { return c.Tracks().Size(); }},
      {"hovers", "TestHover", &m_hover,
       {Vec3(-1, 0.6f, -0.5f), Vec3(1, 0.6f, -0.5f), Vec3(-1, 0.6f, 2.5f), Vec3(1, 0.6f, 2.5f)},
       &IVehiclePhysics::HoverCount, [](const Car& c) { return c.Hovers().Size(); }, false, false},
      {"legs", "TestLeg", &m_leg,
       {Vec3(-1, 1.2f, -0.5f), Vec3(1, 1.2f, -0.5f), Vec3(-1, 1.2f, 1), Vec3(1, 1.2f, 1), Vec3(-1, 1.2f, 2.5f),
        Vec3(1, 1.2f, 2.5f)},
       &IVehiclePhysics::LegCount, [](const Car& c) { return c.Legs().Size(); }},
      {"vertical legs", "TestVerticalLeg", &m_verticalLeg,
       {Vec3(-0.8f, 0.8f, 0), Vec3(0.8f, 0.8f, 0), Vec3(-0.8f, 0.8f, 2), Vec3(0.8f, 0.8f, 2)},
       &IVehiclePhysics::VerticalLegCount, [](const Car& c) { return c.VerticalLegs().Size(); }},
      {"rotors", "TestRotor", &m_rotor, {Vec3(0, 1.6f, -0.5f), Vec3(0, 1.6f, 2.5f)}, &IVehiclePhysics::PropellerCount,
       [](const Car& c) { return c.Propellers().Size(); }, true},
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
    if (k.flies) {
      ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 0));
    }
    f32 minUp = 1.0f;
    bool finite = true;
    bool stepped = false;  // a walker's legs lifted in their steps
    f32 yaw = YawOf(Forward(*car));
    auto run = [&](Phase phase, u32 n) {
      for (u32 i = 0; i < n; ++i) {
        Drive(*car, k, phase, yaw);
        Frames(1, true);
        car->Think();  // the car's frame work (the walker's legs animation among it), not the yard's
        minUp = std::min(minUp, car->GetTransform().rotation.Rotate(Vec3(0, 1, 0)).y);
        finite = finite && Finite(car->GetTransform().position);
        for (u32 j = 0; j < v->VerticalLegCount(); ++j) stepped = stepped || v->VerticalLeg(j)->GetWalkState() == 3;
      }
    };
    run(Phase::Rest, 60);
    const Vec3 start = car->GetTransform().position;
    const Vec3 heading = Forward(*car);
    run(Phase::Forward, 300);
    const Vec3 ahead = car->GetTransform().position - start;
    EXPECT_GT(Dot(Vec3(ahead.x, 0, ahead.z), Vec3(heading.x, 0, heading.z)), 10.0f) << "forward";
    run(Phase::Slow, 180);
    run(Phase::Turn, 180);
    const Vec3 turned = Forward(*car);
    EXPECT_LT(Dot(Vec3(heading.x, 0, heading.z), Vec3(turned.x, 0, turned.z)), 0.9f) << "a turn";
    yaw = YawOf(turned);
    run(Phase::Stop, 240);
    EXPECT_LT(Speed(*car), 1.0f) << "stopped";
    const Vec3 stop = car->GetTransform().position;
    const Vec3 facing = Forward(*car);
    run(Phase::Back, 200);
    const Vec3 back = car->GetTransform().position - stop;
    EXPECT_LT(Dot(Vec3(back.x, 0, back.z), Vec3(facing.x, 0, facing.z)), -2.0f) << "back";
    EXPECT_GT(minUp, 0.8f) << "upright";
    EXPECT_TRUE(finite);
    EXPECT_EQ(stepped, v->VerticalLegCount() > 0);
    // The flight top speed the course flew with is the cabin's 72 km/h, handed over by the car.
    if (k.flies) {
      EXPECT_NEAR(v->engineLimits.v[EngineLimits::kSecondaryCap], 20.0f, 1e-3f);
    }
    car->Remove();
    Frames(2, true);
    Physics::EndFrame();
    EXPECT_EQ(GameLogic::LevelPhysics()->VehicleCount(), 0u);
  }
}

}  // namespace cargearkinds_test
}  // namespace Game_Car_CarRunningGearKinds_test

namespace Game_Car_CarRunningGearKinds_test {
namespace cargearkinds_test {

// A part of `def` on a fresh car at the car's origin height plus 1 m; the car's physics made.
struct OnePart {
  const char* def;
  RenderModel* model;
};

TEST_F(CarGearKinds, MixedCarsGiveTheSameBitsOnTheWorkersAsOneAfterTheOther) {
  TaskGraphSettings settings;
  settings.workerCount = 4;
  TaskGraph::Create(settings);
  struct Kit {
    const char* def;
    RenderModel* model;
    std::vector<Vec3> spots;
    bool rotor;
  };
  const std::vector<Kit> kits = {
      {"TestTrack", &m_track, {Vec3(-1, 0.8f, 0), Vec3(1, 0.8f, 0)}, false},
      {"TestHover", &m_hover, {Vec3(-1, 0.6f, -0.5f), Vec3(1, 0.6f, -0.5f), Vec3(-1, 0.6f, 2.5f), Vec3(1, 0.6f, 2.5f)}, false},
      {"TestLeg", &m_leg, {Vec3(-1, 1.2f, -0.5f), Vec3(1, 1.2f, -0.5f), Vec3(-1, 1.2f, 2.5f), Vec3(1, 1.2f, 2.5f)}, false},
      {"TestVerticalLeg", &m_verticalLeg, {Vec3(-0.8f, 0.8f, 0), Vec3(0.8f, 0.8f, 0), Vec3(-0.8f, 0.8f, 2), Vec3(0.8f, 0.8f, 2)},
       false},
      {"TestRotor", &m_rotor, {Vec3(0, 1.6f, -0.5f), Vec3(0, 1.6f, 2.5f)}, true},
  };
  // The same cars with the same inputs from the same start, the pre-updates on the workers or not.
  auto run = [&](const char* parallel) {
    CVar::Find("Car.Physics.PreUpdateMT")->SetString(parallel);
    g_FrameTimer.gameTime = 100.0;
    StartYard();
    std::vector<Car*> cars;
    for (u32 i = 0; i < 2 * kits.size(); ++i) {
      const Kit& k = kits[i % kits.size()];
      Car* car = MakeKindCar(k.def, k.model, k.spots, Vec3(12.0f * static_cast<f32>(i), 0.3f, 0));
      car->m_controlState.axes[0] = 0.5f + 0.05f * static_cast<f32>(i);
      // A tank would turn on its spot: it drives straight.
      car->m_controlState.axes[1] = k.rotor || std::strcmp(k.def, "TestTrack") == 0 ? 0.0f : 0.3f;
      if (k.rotor) {
        car->m_controlState.cameraYaw = 150.0f;
        car->m_controlState.pitch = -10.0f;
        PlayerIndexComponent::SetPlayerIndex(car, static_cast<i32>(i));
      }
      cars.push_back(car);
    }
    Frames(240, true);
    std::vector<Vec3> where;
    for (u32 i = 0; i < cars.size(); ++i) {
      const btVector3 p = btRigidBody::upcast(cars[i]->Vehicle()->body->CollisionObject())->getCenterOfMassPosition();
      where.push_back(Vec3(p.x(), p.y(), p.z()));
      const Vec3 spawn(12.0f * static_cast<f32>(i), 0.0f, 0.0f);
      EXPECT_GT(Vec3(p.x() - spawn.x, 0.0f, p.z()).Length(), 0.5f) << kits[i % kits.size()].def << " drove";
    }
    const bool parallelRan = GameLogic::MainWorld()->FindSystem<CarUpdateSystem>()->LastPreStepParallel();
    GameLogic::SetLevelActive(false);
    GameLogic::Shutdown();
    return std::make_pair(where, parallelRan);
  };
  const auto [serial, serialRan] = run("0");
  const auto [parallel, parallelRan] = run("1");
  CVar::Find("Car.Physics.PreUpdateMT")->SetString("1");
  TaskGraph::Destroy();
  EXPECT_FALSE(serialRan);
  EXPECT_TRUE(parallelRan);
  ASSERT_EQ(serial.size(), parallel.size());
  for (size_t i = 0; i < serial.size(); ++i) {
    SCOPED_TRACE(kits[i % kits.size()].def);
    EXPECT_EQ(std::memcmp(&serial[i], &parallel[i], sizeof(Vec3)), 0)
        << serial[i].x << " " << serial[i].z << " / " << parallel[i].x << " " << parallel[i].z;
  }
}

TEST_F(CarGearKinds, TrackPartsAreCheckedAndTheirValuesClamped) {
  StartYard();
  // "TrackSuspension2" starting at 0.1 drops the second road wheel: the third takes the table's second radius.
  RenderModel skipped = m_track;
  skipped.poseRanges[1].min = 0.1f;
  // Maxima 0.3 and 0.2: the travel is the smaller, the soft margin the smaller of it and "softMargin".
  RenderModel uneven = m_track;
  uneven.poseRanges[0].max = 0.3f;
  uneven.poseRanges[1].max = 0.2f;
  struct Case {
    const char* def;
    RenderModel* model;
    const char* message;  // null: the track is made
    u32 rollers;
    i32 middle;  // the upright road wheel nearest the middle of the track
  } cases[] = {
      {"TrackRadii3", &m_track, "Invalid radius table for TrackRadii3 def, it should have exactly 5 elements", 0, -1},
      {"TrackNoRadius", &m_track, "Invalid wheel radius for entity def TrackNoRadius!", 0, -1},
      {"TestTrack", &m_bare, "Invalid track model for def TestTrack!", 0, -1},
      // Road wheels 1, 3, 4, 5 at z -1, 0, 0.5, 1: the middle is 0, road wheel 3 (number 1).
      {"TrackRadii4", &skipped, "Invalid minimum value of TrackSuspension2 for entity def TrackRadii4!", 4, 1},
      {"TrackClamped", &uneven, nullptr, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.def);
    LogLines log;
    Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
    ASSERT_NE(car, nullptr);
    ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
    ASSERT_TRUE(car->AddPart(Make(c.def, At(Vec3(1, 1.1f, 0)), c.model)));
    InitPhysics(car);
    if (c.message) {
      EXPECT_TRUE(log.Has(c.message, LOG_ERROR));
    }
    ASSERT_EQ(car->Tracks().Size(), c.rollers ? 1u : 0u);
    if (c.rollers) {
      const CarTrackRecord& r = car->Tracks()[0];
      const VehicleTrack* t = r.unit;
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->GetRollerCount(), c.rollers);
      EXPECT_EQ(r.rollerCount, c.rollers);
      EXPECT_EQ(r.invertedReference, -1);  // every road wheel stands upright
      EXPECT_EQ(r.uprightReference, c.middle);
    }
    if (std::string(c.def) == "TrackRadii4") {
      EXPECT_NEAR(car->Tracks()[0].unit->GetRadius(1), 0.2f, 1e-6f);
      EXPECT_NEAR(car->Tracks()[0].unit->GetRadius(3), 0.4f, 1e-6f);
      EXPECT_EQ(car->Tracks()[0].rollers[1].wheelBone, m_track.FindBone(NameTable::Intern("wheel_03")));
    }
    if (std::string(c.def) == "TrackClamped") {
      const VehicleTrack* t = car->Tracks()[0].unit;
      EXPECT_FLOAT_EQ(t->m_length, 0.1f);
      EXPECT_FLOAT_EQ(t->m_trackShoeSpeed, 0.0f);
      EXPECT_FLOAT_EQ(t->m_steerRadiusCoefficient, 0.01f);
      EXPECT_NEAR(t->m_maxLength, 0.2f, 1e-6f);
      EXPECT_NEAR(t->m_restLength, 0.2f, 1e-6f);
    }
    car->Remove();
  }
}

TEST_F(CarGearKinds, HoverPartsTheirJetsChecksAndCaps) {
  StartYard();
  auto build = [&](std::vector<OnePart> parts) {
    Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
    EXPECT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
    for (const OnePart& p : parts) EXPECT_TRUE(car->AddPart(Make(p.def, At(Vec3(1, 1.3f, 0)), p.model)));
    InitPhysics(car);
    return car;
  };
  {
    // Both angle messages only warn; a hover without a radius is refused, its rows would divide by it.
    LogLines log;
    Car* car = build({{"HoverFlat", &m_hover}, {"HoverSteep", &m_hover}, {"HoverFlatRadius", &m_hover}});
    EXPECT_TRUE(log.Has("Invalid hover param: critical_angle is too small for def HoverFlat!", LOG_ERROR));
    EXPECT_TRUE(log.Has("Invalid hover param: critical_angle is too big for def HoverSteep!", LOG_ERROR));
    EXPECT_TRUE(log.Has("Invalid hover params for def HoverFlatRadius!", LOG_ERROR));
    EXPECT_EQ(car->Hovers().Size(), 2u);
    EXPECT_EQ(car->Vehicle()->HoverCount(), 2u);
    car->Remove();
  }
  {
    // A platform's jet sits on its bone, a hover's half its scaled height above; the other part's
    // "hover_max_height" caps the height; a model without jet bones gives none.
    LogLines log;
    Car* car = build({{"TestPlatform", &m_hover}, {"HoverTall", &m_hover}, {"HoverCap", &m_bare}});
    EXPECT_TRUE(log.Has("Invalid hover model for def HoverCap!", LOG_ERROR));
    ASSERT_EQ(car->Hovers().Size(), 2u);
    EXPECT_EQ(car->HoverPlatformCount(), 1u);
    const VehicleHover* platform = car->Hovers()[0].unit;
    const VehicleHover* tall = car->Hovers()[1].unit;
    EXPECT_NEAR(platform->Jet(0).pointInCar.y(), 1.0f, 1e-5f);
    EXPECT_NEAR(tall->Jet(0).pointInCar.y(), 1.5f, 1e-5f);
    EXPECT_NEAR(tall->Params().height, 2.0f, 1e-6f);
    car->Remove();
  }
}

TEST_F(CarGearKinds, LegAndVerticalLegPartsAreChecked) {
  StartYard();
  LogLines log;
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
  ASSERT_TRUE(car->AddPart(Make("TestLeg", At(Vec3(1, 1.5f, 0)), &m_leg)));
  ASSERT_TRUE(car->AddPart(Make("LegBareSuspension", At(Vec3(-1, 1.5f, 0)), &m_leg)));
  ASSERT_TRUE(car->AddPart(Make("LegNoHeight", At(Vec3(1, 1.5f, 2)), &m_leg)));
  ASSERT_TRUE(car->AddPart(Make("TestLeg", At(Vec3(-1, 1.5f, 2)), &m_hover)));  // no foot bone
  ASSERT_TRUE(car->AddPart(Make("VerticalLegSameSpeeds", At(Vec3(0, 1.5f, 2)), &m_verticalLeg)));
  InitPhysics(car);
  EXPECT_TRUE(log.Has("Invalid leg params for entity def LegNoHeight!", LOG_ERROR));
  EXPECT_TRUE(log.Has("Missing bone 'foot' for entity model '' in def TestLeg!", LOG_ERROR));
  EXPECT_TRUE(log.Has("[Car::AddVerticalLeg]: 'speed_of_transition_to_walk' must be less then 'speed_of_transition_to_run'!",
                      LOG_ERROR));
  ASSERT_EQ(car->Legs().Size(), 2u);
  EXPECT_EQ(car->VerticalLegs().Size(), 0u);
  // The reach is the smallest end of the LegX [-0.3, 0.4] and LegZ [-0.5, 0.3] ranges; the mount is
  // "wheel_leg".
  const VehicleLeg* leg = car->Legs()[0].unit;
  EXPECT_NEAR(leg->GetFootRadius(), 0.3f, 1e-6f);
  EXPECT_EQ(car->Legs()[0].mountBone, m_leg.FindBone(NameTable::Intern("wheel_leg")));
  EXPECT_EQ(car->Legs()[0].footBone, m_leg.FindBone(NameTable::Intern("foot")));
  car->Remove();
}

TEST_F(CarGearKinds, ALegTakesItsFootFromTheCurrentPose) {
  StartYard();
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
  CarPart* posed = AsCarPart(Make("TestLeg", At(Vec3(1, 1.5f, 0)), &m_leg));
  CarPart* bare = AsCarPart(Make("TestLeg", At(Vec3(-1, 1.5f, 2)), &m_leg));
  // The posed leg holds its foot 0.3 m higher and 0.1 m further out than its bind pose.
  ModelPose pose;
  pose.model = &m_leg;
  for (u32 b = 0; b < m_leg.BoneCount(); ++b) pose.bones.PushBack(Matrix4::Identity());
  pose.bones[2] = Matrix4::Compose(Vec3(1, 1, 1), Quat::Identity(), Vec3(0.3f, -0.9f, 0));
  ModelPose*& held = static_cast<EngineEntity*>(posed)->m_pose;
  ModelPose* scenePose = held;
  held = &pose;
  ASSERT_TRUE(car->AddPart(posed));
  ASSERT_TRUE(car->AddPart(bare));
  InitPhysics(car);
  held = scenePose;  // the scene frees its own
  ASSERT_EQ(car->Legs().Size(), 2u);
  const btVector3 foot = car->Legs()[0].unit->GetFootInCar();
  EXPECT_NEAR(foot.x(), 1.3f, 1e-5f);
  EXPECT_NEAR(foot.y(), 0.3f, 1e-5f);  // 1.5 - 0.9 in the world, the car's origin at 0.3
  const btVector3 rest = car->Legs()[1].unit->GetFootInCar();  // without a pose: the bind pose
  EXPECT_NEAR(rest.x(), -0.8f, 1e-5f);
  EXPECT_NEAR(rest.y(), 0.0f, 1e-5f);
  car->Remove();
}

// Sideways movers are augers, ordinary hovers, legs and vertical legs; plain tracks, hover platforms
// and wheels are not.
TEST_F(CarGearKinds, SidewaysMoversAreAugersHoversAndLegs) {
  StartYard();
  const struct {
    const char* def;
    RenderModel* model;
    bool movers;
  } kinds[] = {
      {"TestTrack", &m_track, false}, {"TestHover", &m_hover, true},        {"TestPlatform", &m_hover, false},
      {"TestLeg", &m_leg, true},      {"TestVerticalLeg", &m_verticalLeg, true}, {"TestWheel", &m_wheel, false},
  };
  f32 x = 0.0f;
  for (const auto& k : kinds) {
    Car* car = MakeKindCar(k.def, k.model, {Vec3(-1, 1.0f, -0.5f), Vec3(1, 1.0f, -0.5f)}, Vec3(x, 0.3f, 0));
    x += 12.0f;
    ASSERT_NE(car, nullptr) << k.def;
    EXPECT_EQ(car->HasMovers(), k.movers) << k.def;
    if (!car->m_tracks.Empty()) {
      car->m_tracks[0].auger = true;  // a screw drive
      EXPECT_TRUE(car->HasMovers());
    }
  }
}

// Every pre-update hands a vertical leg the foot its current pose holds; a leg without a pose keeps
// its bind-pose foot.
TEST_F(CarGearKinds, AVerticalLegTakesItsPosedFootEveryStep) {
  StartYard();
  Car* car = MakeKindCar("TestVerticalLeg", &m_verticalLeg,
                         {Vec3(0.8f, 0.8f, -1), Vec3(0.8f, 0.8f, 1), Vec3(-0.8f, 0.8f, -1), Vec3(-0.8f, 0.8f, 1)});
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(car->VerticalLegs().Size(), 4u);
  const CarVerticalLegRecord& posedLeg = car->VerticalLegs()[0];
  const CarVerticalLegRecord& bareLeg = car->VerticalLegs()[1];
  EngineEntity* posed = EntityIdTable::Get(posedLeg.owner.part);
  ASSERT_NE(posed, nullptr);
  ASSERT_GT(posed->GetLocalTransform().position.x, 0.0f) << "a leg that is not turned about";
  const btVector3 before = posedLeg.unit->GetFootInCar();
  const btVector3 bareBefore = bareLeg.unit->GetFootInCar();
  // The pose holds the foot 0.3 m further out and 0.1 m lower than the bind pose.
  ModelPose pose;
  pose.model = &m_verticalLeg;
  for (u32 b = 0; b < m_verticalLeg.BoneCount(); ++b) pose.bones.PushBack(Matrix4::Identity());
  pose.bones[posedLeg.footBone] = Matrix4::Compose(Vec3(1, 1, 1), Quat::Identity(), Vec3(0.3f, -0.9f, 0));
  ModelPose*& held = posed->m_pose;
  ModelPose* scenePose = held;
  held = &pose;
  car->PrePhysicsUpdate(1.0 / 60.0);
  held = scenePose;
  const btVector3 moved = posedLeg.unit->GetFootInCar() - before;
  EXPECT_NEAR(moved.x(), 0.3f, 1e-5f);
  EXPECT_NEAR(moved.y(), -0.1f, 1e-5f);
  EXPECT_NEAR(moved.z(), 0.0f, 1e-5f);
  EXPECT_NEAR((bareLeg.unit->GetFootInCar() - bareBefore).length(), 0.0f, 1e-5f);
  // Back in its bind pose, the next step puts the foot back.
  car->PrePhysicsUpdate(1.0 / 60.0);
  EXPECT_NEAR((posedLeg.unit->GetFootInCar() - before).length(), 0.0f, 1e-5f);
  car->Remove();
}

TEST_F(CarGearKinds, ADroppedLegEasesItsPoseOneStepBackTowardRest) {
  StartYard();
  Car* car = MakeKindCar("TestLeg", &m_leg, {Vec3(1, 1.2f, 0), Vec3(-1, 1.2f, 0)});
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(car->Legs().Size(), 2u);
  CarPart* leg = car->PartAt(1);
  const u32 x = NameTable::Intern("LegX"), y = NameTable::Intern("LegY"), z = NameTable::Intern("LegZ");
  auto pose = [&](u8 mode) {
    leg->SetPoseParameterMode(mode);
    leg->SetPoseParameter(x, 0.3f);   // range [-0.3, 0.4]: toward -0.3
    leg->SetPoseParameter(y, 0.05f);  // not blended: toward 0
    leg->SetPoseParameter(z, 0.0f);   // range [-0.5, 0.3]: toward its middle, -0.1
  };
  const f32 delta = g_FrameTimer.gameDelta;
  g_FrameTimer.gameDelta = 0.016f;
  struct Case {
    const char* what;
    u8 mode;
    bool reset;
    f32 wantX, wantY, wantZ;
  } cases[] = {
      {"posed", 1, true, 0.3f - 0.16f, 0.0f, -0.1f},
      {"not posed by its parameters", 0, true, 0.3f, 0.05f, 0.0f},
      {"no reset asked", 1, false, 0.3f, 0.05f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pose(c.mode);
    car->ResetLegPose(leg, c.reset, 10.0f);
    EXPECT_NEAR(leg->GetPoseParameter(x), c.wantX, 1e-6f);
    EXPECT_NEAR(leg->GetPoseParameter(y), c.wantY, 1e-6f);
    EXPECT_NEAR(leg->GetPoseParameter(z), c.wantZ, 1e-6f);
  }
  car->ResetLegPose(nullptr, true, 10.0f);
  // The running-gear pass drops the leg of a part that left and eases it at "pose_params_anim_speed"
  // (the console default, 10).
  pose(1);
  ASSERT_TRUE(car->RemovePart(leg));
  car->RefreshPhysics(false);
  EXPECT_EQ(car->Legs().Size(), 1u);
  EXPECT_NEAR(leg->GetPoseParameter(x), 0.3f - 0.16f, 1e-6f);
  g_FrameTimer.gameDelta = delta;
  car->Remove();
  leg->Remove();
}

TEST_F(CarGearKinds, TheEnabledSubPartsOfAMultiPartGetLegs) {
  StartYard();
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
  CarPart* pack = AsCarPart(Make("TestLeg", At(Vec3(0, 1.5f, 1)), &m_leg));
  ASSERT_NE(pack, nullptr);
  pack->multiPart = true;
  MultiPartComponent* multi = MultiPartComponentType::GetOrAdd(pack);
  ASSERT_NE(multi, nullptr);
  std::vector<CarPart*> subs;
  for (const Vec3& at : {Vec3(1, 1.5f, -0.5f), Vec3(-1, 1.5f, -0.5f), Vec3(1, 1.5f, 2.5f)}) {
    subs.push_back(AsCarPart(Make("TestLeg", At(at), &m_leg)));
    ASSERT_TRUE(multi->AddSubPart(subs.back()->Handle()));
  }
  multi->SetDisabledMask(4);  // the third starts disabled
  EXPECT_TRUE(pack->hitShapesDirty);
  ASSERT_TRUE(car->AddPart(pack));
  InitPhysics(car);
  // The multi-part gets no leg of its own; each enabled sub-part one, named with its index.
  ASSERT_EQ(car->Legs().Size(), 2u);
  for (u32 k = 0; k < 2; ++k) {
    const CarLegOwner& o = car->Legs()[k].owner;
    EXPECT_EQ(o.part, pack->Handle());
    EXPECT_TRUE(o.hasSubPart);
    EXPECT_EQ(o.subPart, subs[k]->Handle());
    EXPECT_EQ(o.subPartIndex, static_cast<i32>(k));
  }
  // The mount comes from the sub-part's bone.
  EXPECT_NEAR(car->Legs()[1].unit->GetMountInCar().x(), -1.0f, 1e-5f);
  // Enabling the third and disabling the first: the pass follows.
  multi->SetDisabledMask(1);
  car->RefreshPhysics(false);
  ASSERT_EQ(car->Legs().Size(), 2u);
  EXPECT_EQ(car->Legs()[0].owner.subPartIndex, 1);
  EXPECT_EQ(car->Legs()[1].owner.subPartIndex, 2);
  EXPECT_EQ(car->Vehicle()->LegCount(), 2u);
  // A sub-part being removed takes its leg along.
  subs[1]->Remove();
  car->RefreshPhysics(false);
  ASSERT_EQ(car->Legs().Size(), 1u);
  EXPECT_EQ(car->Legs()[0].owner.subPartIndex, 2);
  car->Remove();
}

TEST_F(CarGearKinds, AMultiPartOfAnotherKindKeepsItsWalkerLegs) {
  StartYard();
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
  // The walker keys come from the multi-part's definition; its own kind is another.
  CarPart* pack = AsCarPart(Make("TestVerticalLeg", At(Vec3(0, 1.1f, 1)), &m_verticalLeg));
  pack->kind = kWheelLeg;
  pack->multiPart = true;
  MultiPartComponent* multi = MultiPartComponentType::GetOrAdd(pack);
  for (const Vec3& at : {Vec3(-0.8f, 1.1f, 0), Vec3(0.8f, 1.1f, 0)})
    ASSERT_TRUE(multi->AddSubPart(Make("TestVerticalLeg", At(at), &m_verticalLeg)->Handle()));
  ASSERT_TRUE(car->AddPart(pack));
  InitPhysics(car);
  ASSERT_EQ(car->VerticalLegs().Size(), 2u);
  const VehicleVerticalLeg* first = car->VerticalLegs()[0].unit;
  car->RefreshPhysics(false);
  ASSERT_EQ(car->VerticalLegs().Size(), 2u);
  EXPECT_EQ(car->VerticalLegs()[0].unit, first) << "kept, not made again";
  car->Remove();
}

TEST_F(CarGearKinds, PropellersAndTheirAngleCheck) {
  StartYard();
  LogLines log;
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
  Transform wide = At(Vec3(1, 1.6f, 0));
  wide.scale = Vec3(2, 1, 1);
  ASSERT_TRUE(car->AddPart(Make("TestPropeller", wide, &m_hover)));
  ASSERT_TRUE(car->AddPart(Make("PropellerBadRoll", At(Vec3(-1, 1.6f, 0)), &m_hover)));
  InitPhysics(car);
  EXPECT_TRUE(log.Has("Missing bone 'propellers_average_center' for entity def TestPropeller! Used 'root' bone.", LOG_ERROR));
  EXPECT_TRUE(log.Has("Invalid propeller param: roll_stabilization_angle should be limited to the range [0.0, 90.0] for def "
                      "PropellerBadRoll!",
                      LOG_ERROR));
  ASSERT_EQ(car->Propellers().Size(), 1u);
  EXPECT_EQ(car->Vehicle()->PropellerCount(), 1u);
  EXPECT_EQ(car->GetMovementType(), 1u);
  // The radius scales by the part's x scale, the height by its y scale and halves.
  EXPECT_NEAR(car->Propellers()[0].unit->GetRadius(), 3.0f, 1e-5f);
  EXPECT_NEAR(car->Propellers()[0].unit->GetHalfHeight(), 0.2f, 1e-5f);
  // The part leaving the car takes its unit along.
  ASSERT_TRUE(car->RemovePart(car->PartAt(1)));
  car->RefreshPhysics(false);
  EXPECT_EQ(car->Propellers().Size(), 0u);
  EXPECT_EQ(car->Vehicle()->PropellerCount(), 0u);
  car->Remove();
}

TEST_F(CarGearKinds, ARescaledCarMovesItsUnitsMountsAndASmallOneSweeps) {
  StartYard();
  Car* car = MakeKindCar("TestTrack", &m_track, {Vec3(-1, 0.8f, 0), Vec3(1, 0.8f, 0)});
  ASSERT_NE(car, nullptr);
  IVehiclePhysics* v = car->Vehicle();
  const VehicleTrack* t = v->Track(1);
  const btVector3 before = t->m_pointInCar[0];
  // A change below 0.001 leaves the vehicle alone.
  Transform at = car->GetTransform();
  at.scale = Vec3(1.0005f, 1, 1);
  ASSERT_TRUE(car->SetTransform(at));
  EXPECT_EQ(v->scale.x(), 1.0f);
  EXPECT_EQ(t->m_pointInCar[0], before);
  // At 0.3 on every axis the road wheels sit where their (rescaled) bones are and the body sweeps by
  // the square root of 0.3 times its smallest extent.
  at.scale = Vec3(0.3f, 0.3f, 0.3f);
  ASSERT_TRUE(car->SetTransform(at));
  EXPECT_NEAR(v->scale.x(), 0.3f, 1e-6f);
  EXPECT_NEAR(t->m_pointInCar[0].x(), 0.3f * before.x(), 1e-4f);
  EXPECT_NEAR(t->m_pointInCar[0].y(), 0.3f * before.y(), 1e-4f);
  EXPECT_NEAR(t->m_pointInCar[0].z(), 0.3f * before.z(), 1e-4f);
  const btRigidBody* body = btRigidBody::upcast(v->body->CollisionObject());
  btVector3 lo, hi;
  body->getAabb(lo, hi);
  const f32 e = std::min((hi - lo).x(), std::min((hi - lo).y(), (hi - lo).z())) * std::sqrt(0.3f);
  EXPECT_NEAR(body->getCcdSweptSphereRadius(), 0.2f * e, 1e-5f);
  EXPECT_NEAR(body->getCcdMotionThreshold(), 0.9f * e, 1e-5f);
  car->Remove();
}

CarModifierSet g_rulesSet;

TEST_F(CarGearKinds, TheThinkPassTakesTheRulesModifierSetWhenItChanges) {
  StartYard();
  Car* car = MakeKindCar("TestHover", &m_hover, {Vec3(-1, 0.6f, -0.5f), Vec3(1, 0.6f, -0.5f)});
  ASSERT_NE(car, nullptr);
  g_rulesSet = CarModifierSet{};
  Gameplay().playerCarModifiers = [](i32) -> const CarModifierSet* { return &g_rulesSet; };
  car->Think();
  EXPECT_EQ(car->m_modifiers.Find("barrier_nonlinearity_coef"), nullptr);
  // A list added to the rules' set reaches the car at its next think.
  g_rulesSet.Add("barrier_nonlinearity_coef").modifiers.PushBack(CarModifier{});
  car->Think();
  EXPECT_NE(car->m_modifiers.Find("barrier_nonlinearity_coef"), nullptr);
  // A car that holds the set unchanged keeps its own copy.
  car->m_modifiers = CarModifierSet{};
  car->Think();
  EXPECT_EQ(car->m_modifiers.Find("barrier_nonlinearity_coef"), nullptr);
  Gameplay().playerCarModifiers = nullptr;
  car->Remove();
}

TEST_F(CarGearKinds, AWheelThatShunsHoversStillLetsPlatformsWorkAndIdlesTheHovers) {
  StartYard();
  // The wheels (movers that do not say they work with hovers) work with platforms by default.
  Car* car = MakeKindCar("TestWheel", &m_wheel, {Vec3(1, 0.5f, -1.4f), Vec3(-1, 0.5f, 1.4f)});
  ASSERT_NE(car, nullptr);
  // A hover part animating its idle, and a platform.
  AnimSkeleton skeleton;
  skeleton.AddBone(StringView("root"), -1, BoneTransform{});
  AnimSequence idle;
  idle.activity = kActivityIdle;
  idle.duration = 2.0f;
  idle.boneCount = 1;
  idle.keyCount = 2;
  idle.keys.Resize(2);
  idle.touches.Resize(1, 0);
  AnimModel model{skeleton};
  model.AddSequence(&idle);
  CarPart* hover = AsCarPart(Make("TestHover", At(Vec3(0, 1.3f, 1)), &m_hover));
  CarPart* platform = AsCarPart(Make("TestPlatform", At(Vec3(0, 1.3f, -1)), &m_hover));
  ASSERT_TRUE(hover && platform);
  hover->SetAnimationModel(&model);
  hover->StartActivity(kActivityIdle, true);
  ASSERT_EQ(hover->Controller()->Activity(), kActivityIdle);
  ASSERT_TRUE(car->AddPart(hover) && car->AddPart(platform));
  car->RefreshPhysics(false);
  ASSERT_EQ(car->Hovers().Size(), 1u);
  EXPECT_EQ(car->Hovers()[0].part, platform->Handle());
  EXPECT_EQ(hover->Controller()->Activity(), kActivityNone);
  EXPECT_EQ(car->HoverPlatformCount(), 1u);
  car->Remove();
  hover->SetAnimationModel(nullptr);
}

TEST_F(CarGearKinds, AWheelingLegIsAWheelInItsWheelModesAndALegInItsLegModes) {
  std::string defs = car_test::kDefs;
  defs.insert(defs.find("Def = {") + 7,
              "\n  TestWheelingLeg = { class = \"CarPart\", type = \"WheelingLeg\", radius = 0.4, width = 0.3,"
              " height = 1.0, suspension_length = 0.4, physics = { mass = 60 } },");
  Put("gamedata/def/main.lua", defs);
  StartYard();
  // A model with both a wheel's bones and a leg's.
  RenderModel both;
  AddBone(both, "root", Vec3(0, -0.4f, 0));
  AddBone(both, "wheel", Vec3());
  AddBone(both, "wheel_center", Vec3(0, -0.4f, 0));
  AddBone(both, "wheel_leg", Vec3());
  AddBone(both, "foot", Vec3(0.2f, -1.2f, 0));
  both.poseRanges.PushBack({NameTable::Intern("LegX"), -0.3f, 0.4f});
  both.poseRanges.PushBack({NameTable::Intern("LegZ"), -0.5f, 0.3f});
  static i32 s_mode = 2;
  CarWheelHeights().wheelingLegMode = [](const EngineEntity&) { return s_mode; };
  Car* car = MakeKindCar("TestWheelingLeg", &both, {Vec3(1, 1.5f, -1.4f), Vec3(-1, 1.5f, 1.4f)});
  ASSERT_NE(car, nullptr);
  struct Case {
    i32 mode;
    u32 wheels, legs;
  };
  // Mode 2 at creation: wheels; a leg mode drops the wheels and makes legs; a part that is not of the
  // class (below 0) gets neither.
  for (const Case& c : {Case{2, 2, 0}, Case{0, 0, 2}, Case{3, 2, 0}, Case{1, 0, 2}, Case{-1, 0, 0}}) {
    s_mode = c.mode;
    car->RefreshPhysics(false);
    EXPECT_EQ(car->Wheels().Size(), c.wheels) << c.mode;
    EXPECT_EQ(car->Legs().Size(), c.legs) << c.mode;
    EXPECT_EQ(car->Vehicle()->WheelCount(), c.wheels) << c.mode;
    EXPECT_EQ(car->Vehicle()->LegCount(), c.legs) << c.mode;
  }
  car->Remove();
  CarWheelHeights().wheelingLegMode = nullptr;
}

TEST_F(CarGearKinds, PlacementFollowsMovedPartsWhileTheRulesAllowEditingAndNewWalkerLegsReseatTheGait) {
  StartYard();
  Car* car = MakeKindCar("TestVerticalLeg", &m_verticalLeg,
                         {Vec3(-0.8f, 0.8f, -1), Vec3(0.8f, 0.8f, -1), Vec3(-0.8f, 0.8f, 1), Vec3(0.8f, 0.8f, 1)});
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(car->VerticalLegs().Size(), 4u);
  LegsAnimationControllerComponent* gait = LegsAnimationControllerComponentType::GetOrAdd(car);
  ASSERT_NE(gait, nullptr);
  gait->needsInit = false;
  // A plain leg joins: the walker's gait stays; another vertical leg: the gait is laid out again.
  ASSERT_TRUE(car->AddPart(Make("TestLeg", At(Vec3(1.2f, 1.8f, 0)), &m_leg)));
  car->RefreshPhysics(false);
  EXPECT_EQ(car->Legs().Size(), 1u);
  EXPECT_FALSE(gait->needsInit);
  ASSERT_TRUE(car->AddPart(Make("TestVerticalLeg", At(Vec3(0, 1.1f, 0)), &m_verticalLeg)));
  car->RefreshPhysics(false);
  EXPECT_EQ(car->VerticalLegs().Size(), 5u);
  EXPECT_TRUE(gait->needsInit);
  // A front leg moved to the back keeps its placement through a partial pass, unless the rules let the
  // car be edited in battle.
  CarPart* moved = car->PartAt(2);
  ASSERT_EQ(moved->placementFrontFlag, 1);
  Transform back = moved->GetLocalTransform();
  back.position.z = 1.5f;
  moved->SetLocalTransform(back);
  car->RefreshPhysics(false);
  EXPECT_EQ(moved->placementFrontFlag, 1);
  struct Editing : CarEquipServices {
    bool AllowsGameplayCarEditor() override { return true; }
  } editing;
  CarEquipServices* previous = &CarEquipServices::Get();
  CarEquipServices::Set(&editing);
  car->RefreshPhysics(false);
  CarEquipServices::Set(previous);
  EXPECT_EQ(moved->placementFrontFlag, 0);
  car->Remove();
}

TEST_F(CarGearKinds, AWreckedLegSlumpsAtARandomPointOfItsReach) {
  StartYard();
  Car* car = MakeKindCar("TestLeg", &m_leg, {Vec3(1, 1.2f, 0), Vec3(-1, 1.2f, 0)});
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(car->Legs().Size(), 2u);
  const u32 x = NameTable::Intern("LegX"), y = NameTable::Intern("LegY"), z = NameTable::Intern("LegZ");
  // The legs draw from the shared generator in part order, two draws each.
  SharedRandom::Seed(12345);
  LehmerRandom mirror(12345);
  auto draw = [&] { return static_cast<f32>(static_cast<f64>(mirror.Next() - 1u) * (1.0 / 4294967296.0)); };
  std::vector<Vec3> expected;
  for (u32 i = 1; i < car->PartCount(); ++i) {
    const f32 u = draw(), v = draw();
    // LegX [-0.3, 0.4] and LegZ [-0.5, 0.3]; the model has no LegY range.
    expected.push_back(Vec3(-0.3f * (1.0f - u) * (2.0f / 3.0f), 0.0f, (-0.5f + v * 0.8f) * (2.0f / 3.0f)));
  }
  car->BecomeWreck();
  for (u32 i = 1; i < car->PartCount(); ++i) {
    const CarPart* leg = car->PartAt(i);
    SCOPED_TRACE(i);
    EXPECT_NEAR(leg->GetPoseParameter(x), expected[i - 1].x, 1e-6f);
    EXPECT_NEAR(leg->GetPoseParameter(y), expected[i - 1].y, 1e-6f);
    EXPECT_NEAR(leg->GetPoseParameter(z), expected[i - 1].z, 1e-6f);
  }
  EXPECT_NE(car->PartAt(1)->GetPoseParameter(z), car->PartAt(2)->GetPoseParameter(z));
  EXPECT_EQ(SharedRandom::State(), mirror.State());
  car->Remove();
}

}  // namespace cargearkinds_test
}  // namespace Game_Car_CarRunningGearKinds_test
