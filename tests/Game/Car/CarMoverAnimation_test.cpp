// The movers' animation: a wheel's spin (reversed parts the other way), its steering by lock, input and
// mounting, its suspension with bumps that only a moving car draws, a track's drive and road-wheel
// spins with the short-way change, its suspension easing at 4 units a second, the car model's own
// steering pose, and the think pass reaching it for a car drawn close enough.
#include <btBulletDynamicsCommon.h>

#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/VehiclePhysics/VehicleHover.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/GameEntity/GameEntityServices.h"

namespace Game_Car_CarMoverAnimation_test {

using car_test::CarFixture;

constexpr f32 kDeg = 57.295776f;

u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }

class CarMoverAnimationTest : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    std::string defs(car_test::kDefs);
    defs.insert(defs.rfind('}'),
                "  SpinRotor = { class = \"HelicoptersPropeller\", type = \"Propeller\", radius = 1.2, height = 0.3,\n"
                "                start_on_spawn = true, rotation_pose_delta_per_frame = 12 },\n"
                "  IdleRotor = { class = \"HelicoptersPropeller\", type = \"Propeller\", radius = 1.2, height = 0.3,\n"
                "                switch_time = 2, rotation_pose_delta_per_frame = 12 },\n"
                "  BallTrack = { class = \"CarPart\", type = \"Track\", radius = 0.3, width = 0.4, shnek = true, sphere = true,\n"
                "                physics = { mass = 200 } },\n");
    Put("gamedata/def/main.lua", defs);
    Put("gamedata/materials/main.lua",
        "Materials = { Default = { phys = { friction = 0.5 } },\n"
        "  Cobbles = { phys = { friction = 0.5, wheelShakeInterval = 1.0, wheelShakeHeight = 2.0 } } }\n");
    g_FrameTimer.gameDelta = 0.1;
    g_FrameTimer.gameTime = 50.0;
    StartYard();
    m_saved = CarPresentation();
    s_work.clear();
    CarPresentation().wheelWork = [](CarPart& part, f32 speed, bool inward) { s_work.push_back({part.Handle(), speed, inward}); };
  }
  void TearDown() override {
    CarPresentation() = m_saved;
    CarFixture::TearDown();
  }
  struct Work {
    EntityHandle part;
    f32 speed;
    bool inward;
  };
  static inline std::vector<Work> s_work;
  CarPresentationHooks m_saved;
  static i32 Material(const char* name) {
    const GameEntityServices* s = FindGameEntityServices(GameLogic::MainWorld());
    return s && s->materials ? s->materials->FindByName(StringView(name)) : -1;
  }
  static CarPart* Part(EntityHandle h) { return AsCarPart(EntityIdTable::Get(h)); }
  static f32 Pose(const EngineEntity* e, const char* name) {
    return static_cast<const AnimatedEntity*>(e)->GetPoseParameter(Name(name));
  }
};

TEST_F(CarMoverAnimationTest, WheelsSpinSteerAndRideTheirSuspension) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  car->UpdateGroundContacts(true);
  ASSERT_EQ(car->Wheels().Size(), 4u);
  // The same physics angle: a reversed part spins the other way.
  for (u32 i = 0; i < 2; ++i) car->Wheels()[i].unit->m_visualAngle = 0.5f;
  CarPart* w0 = Part(car->Wheels()[0].part);
  CarPart* w1 = Part(car->Wheels()[1].part);
  ASSERT_TRUE(w0 && w1);
  w0->placementReversedFlag = 0;
  w1->placementReversedFlag = 1;
  // Steering: the lock (radians) times the input, signed by how the part is mounted.
  car->Vehicle()->steeringInput = 0.5f;
  struct Row {
    u8 outward, reversed, front;
    f32 sign;
  } rows[] = {
      {1, 1, 0, -1.0f},  // outward as reversed: negated
      {0, 1, 0, 1.0f},
      {0, 0, 1, 1.0f},   // outward as reversed, and the front flag negates again
      {1, 0, 1, -1.0f},
  };
  VehicleWheel* steer = car->Wheels()[0].unit;
  ASSERT_TRUE(steer->IsSteerable());
  ASSERT_GT(steer->GetSteerLock(), 0.0f);
  for (const Row& r : rows) {
    w0->placementAxisFlag = r.outward;
    w0->placementReversedFlag = r.reversed;
    w0->placementFrontFlag = r.front;
    car->UpdateMoverAnimation(0.1f);
    EXPECT_NEAR(Pose(w0, "WheelSteer"), steer->GetSteerLock() * 0.5f * kDeg * r.sign, 1e-3f)
        << int(r.outward) << int(r.reversed) << int(r.front);
    EXPECT_NEAR(Pose(w0, "WheelRotation"), 0.5f * kDeg * (r.reversed ? -1.0f : 1.0f), 1e-4f);
  }
  EXPECT_NEAR(Pose(w1, "WheelRotation"), -0.5f * kDeg, 1e-4f);
  // The car model's own steering pose.
  EXPECT_FLOAT_EQ(Pose(car, "WheelSteer"), 90.0f);
  // A rear wheel does not steer.
  EXPECT_FLOAT_EQ(Pose(Part(car->Wheels()[2].part), "WheelSteer"), 0.0f);
  // Each wheel's cover follows its rotation speed, told whether the part faces inwards.
  car->Wheels()[3].unit->m_angularSpeed = 7.0f;
  Part(car->Wheels()[3].part)->placementAxisFlag = 0;
  s_work.clear();
  car->UpdateMoverAnimation(0.1f);
  ASSERT_EQ(s_work.size(), 4u);
  EXPECT_EQ(s_work[3].part, car->Wheels()[3].part);
  EXPECT_FLOAT_EQ(s_work[3].speed, 7.0f);
  EXPECT_TRUE(s_work[3].inward);

  // Suspension: a car at rest draws no bump, whatever its ground: the extension alone.
  const i32 cobbles = Material("Cobbles");
  ASSERT_GE(cobbles, 0);
  CarContactRecord& ground = car->m_contacts.wheels[2].ground;
  ground.touching = true;
  ground.material = cobbles;
  car->m_contacts.wheelExtension[2] = 0.2f;
  CarPart* w2 = Part(car->Wheels()[2].part);
  car->SetLinearVelocity(Vec3());
  car->UpdateMoverAnimation(0.1f);
  EXPECT_NEAR(Pose(w2, "WheelSuspension"), 0.2f, 1e-5f);
  EXPECT_FLOAT_EQ(car->m_presentation.movers.wheels[2].next, 0.0f);
}

TEST_F(CarMoverAnimationTest, AMovingWheelDrawsBumpsFromItsGroundOnePeriodApart) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  car->UpdateGroundContacts(true);
  const i32 cobbles = Material("Cobbles");
  CarContactRecord& ground = car->m_contacts.wheels[2].ground;
  ground.touching = true;
  ground.material = cobbles;
  car->m_contacts.wheelExtension[2] = 0.0f;
  CarPart* w2 = Part(car->Wheels()[2].part);
  const f32 r = car->Wheels()[2].unit->GetRadius();
  // 130 km/h: bumps at full height; the period is 1 radius (spacing 1 at scale 1).
  car->SetLinearVelocity(Vec3(0, 0, -36.11111f));
  const f32 v = car->GetLinearVelocity().Length();
  ASSERT_GT(v, 30.0f);
  SharedRandom::Seed(12345);
  g_FrameTimer.gameTime = 60.0;
  car->UpdateMoverAnimation(0.1f);
  const CarWheelBump first = car->m_presentation.movers.wheels[2];
  EXPECT_DOUBLE_EQ(first.start, 60.0);
  EXPECT_GE(first.next, 0.0f);
  // Within the period: the same bump, its height blended along the travelled share.
  const f64 half = 0.5 * r / v;
  g_FrameTimer.gameTime = 60.0 + half;
  car->UpdateMoverAnimation(0.1f);
  EXPECT_DOUBLE_EQ(car->m_presentation.movers.wheels[2].start, 60.0);
  const f32 k = std::min(v * 0.027692309f, 1.0f);
  EXPECT_NEAR(Pose(w2, "WheelSuspension"), -(first.previous + (first.next - first.previous) * 0.5f) * k, 1e-3f);
  // Past the period: a new bump follows the old one.
  g_FrameTimer.gameTime = 60.0 + 3.0 * r / v;
  car->UpdateMoverAnimation(0.1f);
  const CarWheelBump& second = car->m_presentation.movers.wheels[2];
  EXPECT_DOUBLE_EQ(second.start, g_FrameTimer.gameTime);
  EXPECT_FLOAT_EQ(second.previous, first.next);
  // Lifted: no bump at all.
  ground.touching = false;
  car->UpdateMoverAnimation(0.1f);
  EXPECT_FLOAT_EQ(Pose(w2, "WheelSuspension"), 0.0f);
}

TEST_F(CarMoverAnimationTest, ASphereTrackRollsItsBallBonesInPlace) {
  // The plain track's model with a ball on its first two road wheels only.
  RenderModel balls = m_track;
  AddBone(balls, "sphere_rotation_01", Vec3(0, 0, -1.0f));
  AddBone(balls, "sphere_rotation_02", Vec3(0, 0, -0.5f));
  const Vec3 at(0, 0.3f, 0);
  Car* car = AsCar(Make("TestCar", At(at), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
  for (const Vec3& s : {Vec3(-1, 0.8f, 0), Vec3(1, 0.8f, 0)}) ASSERT_TRUE(car->AddPart(Make("BallTrack", At(at + s), &balls)));
  InitPhysics(car);
  ASSERT_EQ(car->Tracks().Size(), 2u);
  const CarTrackRecord& rec = car->Tracks()[0];
  ASSERT_TRUE(rec.sphere);
  ASSERT_GE(rec.sphereBones[0], 0);
  ASSERT_GE(rec.sphereBones[1], 0);
  EngineEntity& part = *Part(rec.part);
  ModelPose pose;
  pose.bones.Resize(balls.boneNames.Size());
  const Vec3 place(0.1f, 0.2f, -1.0f);
  for (Matrix4& m : pose.bones) m = Matrix4::Compose(Vec3(1, 1, 1), Quat::Identity(), place);
  ModelPose* own = part.m_pose;
  part.m_pose = &pose;
  // A quarter turn about x: both balls take it and stay where they are; the other bones are untouched.
  const f32 h = std::sqrt(0.5f);
  rec.unit->m_renderOrientation = btQuaternion(h, 0, 0, h);
  car->UpdateMoverAnimation(0.1f);
  for (u32 k = 0; k < 2; ++k) {
    const Matrix4& m = pose.bones[static_cast<u32>(rec.sphereBones[k])];
    EXPECT_NEAR(m.TransformVector(Vec3(0, 1, 0)).z, 1.0f, 1e-5f) << k;
    EXPECT_NEAR((m.Translation() - place).Length(), 0.0f, 1e-6f) << k;
  }
  EXPECT_TRUE(pose.changed);
  EXPECT_NEAR(pose.bones[0].TransformVector(Vec3(0, 1, 0)).y, 1.0f, 1e-6f);
  // A rotation that is not of unit length leaves the last pose.
  rec.unit->m_renderOrientation = btQuaternion(1, 1, 0, 1);
  car->UpdateMoverAnimation(0.1f);
  EXPECT_NEAR(pose.bones[static_cast<u32>(rec.sphereBones[0])].TransformVector(Vec3(0, 1, 0)).z, 1.0f, 1e-5f);
  part.m_pose = own;
}

TEST_F(CarMoverAnimationTest, TrackWheelsSpinTheShortWayAndTheirSuspensionEases) {
  const Vec3 at(0, 0.3f, 0);
  Car* car = AsCar(Make("TestCar", At(at), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
  for (const Vec3& s : {Vec3(-1, 0.8f, 0), Vec3(1, 0.8f, 0)}) ASSERT_TRUE(car->AddPart(Make("TestTrack", At(at + s), &m_track)));
  InitPhysics(car);
  ASSERT_EQ(car->Tracks().Size(), 2u);
  VehicleTrack* unit = car->Tracks()[0].unit;
  ASSERT_GE(unit->GetRollerCount(), 1u);
  CarPart* part = Part(car->Tracks()[0].part);
  part->placementReversedFlag = 0;
  // Road wheel 0 from 350 to 10 degrees: +20, not -340; and back: -20.
  struct Row {
    f32 degrees, change;
  } rows[] = {{350.0f, -10.0f}, {10.0f, 20.0f}, {350.0f, -20.0f}, {180.0f, -170.0f}};
  const u32 last = unit->GetRollerCount() - 1;
  for (u32 k = 0; k < 4; ++k) {
    unit->m_renderSpin[0] = unit->m_renderSpin[last] = rows[k].degrees / kDeg;
    unit->m_renderScroll = 1.0f;
    car->UpdateMoverAnimation(0.1f);
    EXPECT_NEAR(Pose(part, "TrackRotation1"), rows[k].degrees, 1e-3f);
    // The change kept is the last road wheel's, taken the short way round.
    EXPECT_NEAR(car->m_presentation.movers.trackSpinChange[0], rows[k].change, 1e-3f) << rows[k].degrees;
    EXPECT_NEAR(Pose(part, "WheelRotation"), kDeg, 1e-3f);
    EXPECT_NEAR(Pose(part, "WheelRotation2"), kDeg, 1e-3f);
  }
  // Wheel N-1 alone jumping 350 -> 10.
  unit->m_renderSpin[last] = 350.0f / kDeg;
  car->UpdateMoverAnimation(0.1f);
  unit->m_renderSpin[last] = 10.0f / kDeg;
  car->UpdateMoverAnimation(0.1f);
  EXPECT_NEAR(car->m_presentation.movers.trackSpinChange[0], 20.0f, 1e-3f);
  // A reversed part: the same angles negated.
  part->placementReversedFlag = 1;
  car->UpdateMoverAnimation(0.1f);
  EXPECT_NEAR(Pose(part, "WheelRotation"), -kDeg, 1e-3f);
  EXPECT_NEAR(Pose(part, "TrackRotation1"), -180.0f, 1e-3f);
  // A plain track has no cover to drive; a screw drive's follows its speed.
  s_work.clear();
  car->UpdateMoverAnimation(0.1f);
  EXPECT_TRUE(s_work.empty());
  car->m_tracks[0].auger = true;
  car->UpdateMoverAnimation(0.1f);
  ASSERT_EQ(s_work.size(), 1u);
  EXPECT_EQ(s_work[0].part, car->Tracks()[0].part);
  EXPECT_FLOAT_EQ(s_work[0].speed, unit->GetTrackSpeed());
  car->m_tracks[0].auger = false;
  // The suspension pose moves toward the roller's extension by at most 4 units a second.
  WheelContactInfo info;
  const f32 extension = unit->GetContactInfo(0, info);
  const f32 before = Pose(part, "TrackSuspension1");
  car->UpdateMoverAnimation(0.01f);
  const f32 after = Pose(part, "TrackSuspension1");
  EXPECT_LE(std::fabs(after - before), 0.04f + 1e-6f);
  if (std::fabs(extension - before) > 0.04f) {
    EXPECT_NEAR(std::fabs(after - before), 0.04f, 1e-5f);
  }
  for (u32 i = 0; i < 60; ++i) car->UpdateMoverAnimation(0.1f);
  EXPECT_NEAR(Pose(part, "TrackSuspension1"), extension / part->GetTransform().scale.y, 1e-4f);
}

TEST_F(CarMoverAnimationTest, TheThinkPassAnimatesTheMoversOfACarDrawnCloseEnough) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_NE(CarThink().step, nullptr);
  car->Wheels()[0].unit->m_visualAngle = 1.0f;
  CarThinkFrame frame;
  frame.dt = 0.1f;
  frame.animate = true;
  CarThink().step(*car, CarThinkStep::PartVisuals, frame);
  EXPECT_NEAR(Pose(Part(car->Wheels()[0].part), "WheelRotation"),
              kDeg * (Part(car->Wheels()[0].part)->placementReversedFlag ? -1.0f : 1.0f), 1e-4f);
}

TEST_F(CarMoverAnimationTest, HoverPlatformJetsEaseTheirSuspensionTowardHowFarTheGroundPushesThem) {
  const Vec3 at(0, 0.3f, 0);
  Car* car = AsCar(Make("TestCar", At(at), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
  for (const Vec3& s : {Vec3(-1, 0.6f, 0), Vec3(1, 0.6f, 0)}) ASSERT_TRUE(car->AddPart(Make("TestPlatform", At(at + s), &m_hover)));
  InitPhysics(car);
  ASSERT_EQ(car->Hovers().Size(), 2u);
  ASSERT_TRUE(car->Hovers()[0].platform);
  VehicleHover* unit = car->Hovers()[0].unit;
  ASSERT_NE(unit, nullptr);
  ASSERT_GE(unit->GetJetCount(), 1u);
  CarPart* part = Part(car->Hovers()[0].part);
  static btCollisionObject ground;
  HoverJet& jet = unit->Jet(0);
  const f32 reach = jet.curMaxHeight > 0.0f ? jet.curMaxHeight : unit->Params().height;
  ASSERT_GT(reach, 0.3f);
  jet.groundObject = &ground;
  jet.hitDistance = reach - 0.3f;  // pushed in 0.3
  car->UpdateMoverAnimation(0.05f);
  EXPECT_NEAR(Pose(part, "TrackSuspension1"), 0.2f, 1e-5f);  // 4 a second for 0.05 s
  car->UpdateMoverAnimation(0.05f);
  EXPECT_NEAR(Pose(part, "TrackSuspension1"), 0.3f, 1e-5f);
  // Lifted off: back toward 0; a wreck's platforms are left as they are.
  jet.groundObject = nullptr;
  car->UpdateMoverAnimation(0.05f);
  EXPECT_NEAR(Pose(part, "TrackSuspension1"), 0.1f, 1e-5f);
  car->m_wreck = true;
  car->UpdateMoverAnimation(0.05f);
  EXPECT_NEAR(Pose(part, "TrackSuspension1"), 0.1f, 1e-5f);
}

TEST_F(CarMoverAnimationTest, RotorCoversTurnWithTheirDefinitionsSpinScaledByHowFarTheyHaveSpunUp) {
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
  ASSERT_TRUE(car->AddPart(Make("SpinRotor", At(Vec3(0, 1.9f, -0.5f)), &m_rotor)));
  ASSERT_TRUE(car->AddPart(Make("IdleRotor", At(Vec3(0, 1.9f, 2.5f)), &m_rotor)));
  InitPhysics(car);
  ASSERT_EQ(car->Propellers().Size(), 2u);
  s_work.clear();
  car->UpdateMoverAnimation(0.1f);
  ASSERT_EQ(s_work.size(), 2u);
  for (const Work& w : s_work) {
    // The started rotor turns its cover 12 a frame, the one switched off not at all; neither is coaxial.
    EXPECT_FLOAT_EQ(w.speed, w.part == car->Propellers()[0].part ? 12.0f : 0.0f);
    EXPECT_FALSE(w.inward);
  }
  // A wreck's rotors are left as they are.
  car->m_wreck = true;
  s_work.clear();
  car->UpdateMoverAnimation(0.1f);
  EXPECT_TRUE(s_work.empty());
}

}  // namespace Game_Car_CarMoverAnimation_test
