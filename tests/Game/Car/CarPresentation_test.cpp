// The car's presentation over a recording sound service: the camera zoom, the suspension hit, the
// viewed car's collision sound, the lock sounds of stopped wheels, the pad rumble of the local car, the
// debriefing pose and the flame rocket lights.
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Game/Car/PartsEffectsLogicComponent.h"
#include "Engine/Physics/SoundObstruction.h"
#include "Core/Console/CVar.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/LightEntities.h"
#include "Engine/Renderer/FakeParticles.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleHover.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"
#include "Engine/VehiclePhysics/WalkerController.h"
#include <btBulletDynamicsCommon.h>
#include "Game/Car/CarNotifications.h"
#include "Game/Car/HelicoptersPropeller.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/RumbleSystem.h"
#include "Game/Entity/FadeAndRemove.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/ChainSound.h"
#include "Game/GameEntity/GameEntityServices.h"

extern CVar car_missileAlarmNotification;

namespace Game_Car_CarPresentation_test {
namespace carpresentation_test {

using car_test::CarFixture;

u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }

class CarPresentationTest : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    std::string defs(car_test::kDefs);
    defs.insert(defs.rfind('}'),
                "  SoundCar = { class = \"Car\", physics = { material = \"Default\", mass = 1500 },\n"
                "               susp_hit_snd = \"hit_wheel\", track_susp_hit_snd = \"hit_track\",\n"
                "               wheel_tire_sound = \"tire\", wheel_slip_sound = \"slip\",\n"
                "               suicide_countdown_beep = \"beep\", suicide_countdown_final_beep = \"final_beep\" },\n"
                "  HoverCar = { class = \"Car\", physics = { material = \"Default\", mass = 1500 },\n"
                "               hover_sound = \"hover_loop\", hover_platform_sound = \"platform_loop\" },\n"
                "  Lights_FlameRocket = { class = \"PointLight\" },\n"
                "  Rocket = { class = \"CarPart\" },\n"
                "  Gun = { class = \"CarPart\", firing_sound = \"gun_fire\", work_sound = \"gun_work\" },\n"
                "  Blower = { class = \"CarPart\", high_acceleration_sound_threshold = 8, high_acceleration_sound = \"roar\" },\n"
                "  IdleCabin = { class = \"CarPart\", idle_sound = \"cabin_idle\", physics = { mass = 100 } },\n"
                "  WalkCar = { class = \"Car\", physics = { material = \"Default\", mass = 1500 },\n"
                "              vertical_leg_slipping_sound = \"legs_slip\", landing_on_legs_sound = \"legs_land\" },\n"
                "  StepLeg = { class = \"CarPart\", type = \"Leg\", height = 1.0, suspension_length = 0.4,\n"
                "              leg_step_sound = \"step\", sound_volume_threshold = 0.05, physics = { mass = 60 } },\n"
                "  StepVerticalLeg = { class = \"CarPart\", type = \"VerticalLeg\", step_radius = 0.3, height = 1.0,\n"
                "                      suspension_length = 0.5, leg_step_sound = \"vstep\", physics = { mass = 60 } },\n"
                "  JetWalkCar = { class = \"Car\", physics = { material = \"Default\", mass = 1500 },\n"
                "                 vertical_leg_jets_sound = \"legs_jets\" },\n"
                "  JetVerticalLeg = { class = \"CarPart\", type = \"VerticalLeg\", step_radius = 0.3, height = 1.0,\n"
                "                     suspension_length = 0.5, jet_effect = \"particles/leg_jet\", physics = { mass = 60 } },\n"
                "  EffectEntity = { class = \"EffectEntity\" },\n"
                "  QuietTrack = { class = \"CarPart\", type = \"Track\", radius = 0.3, width = 0.4, physics = { mass = 200 } },\n"
                "  StatusCar = { class = \"Car\", physics = { material = \"Default\", mass = 1500 },\n"
                "                acid_impact_sound = \"acid_hit\", frost_impact_sound = \"frost_hit\",\n"
                "                burning_impact_sound = \"fire_hit\", aiming_notify_sound = \"missile_alarm\",\n"
                "                stealth_detector_sound = \"detector\" },\n");
    // The plain wheel names its suspension's lift and lower sounds.
    const std::string wheel = "TestWheel = { class = \"CarPart\", type = \"Regular\",";
    defs.replace(defs.find(wheel), wheel.size(),
                 wheel + " susp_lift_sound = \"wheel_lift\", susp_lower_sound = \"wheel_lower\",");
    Put("gamedata/def/main.lua", defs);
    Put("gamedata/materials/main.lua",
        "Materials = { Default = { phys = { friction = 0.5 } },\n"
        "  Sand = { lock_sound = \"cue_with_release\", metal_lock_sound = \"sand_metal\", track_lock_sound = \"sand_track\",\n"
        "           vehicle_collision_sound = \"scrape_sand\" },\n"
        "  Rock = { lock_sound = \"rock_lock\", vehicle_collision_sound = \"cue_with_release\" } }\n");
    g_FrameTimer.gameDelta = 1.0 / 60.0;
  }
  void TearDown() override {
    if (m_began) {
      Gameplay() = m_saved;
      CarPresentation() = m_savedPresentation;
    }
    if (m_ownRumble) RumbleSystem::Destroy();
    CarFixture::TearDown();
  }
  // The game logic installs its own answers at its start: the test's come after them.
  void Begin() {
    StartYard();
    m_began = true;
    m_saved = Gameplay();
    m_savedPresentation = CarPresentation();
    s_viewed = nullptr;
    s_local = nullptr;
    Gameplay().localPlayerSlot = [] { return 0; };
    Gameplay().playerEntity = [](i32 slot) -> EngineEntity* { return slot == 0 ? s_local : slot == 1 ? s_viewed : nullptr; };
    CarPresentation().viewedPlayerSlot = [] { return 1; };
    CarPresentation().mainCameraPosition = [](Vec3* out) {
      *out = s_camera;
      return true;
    };
    if (!RumbleSystem::Get()) {
      RumbleSystem::Create();
      m_ownRumble = true;
    }
  }
  Car* MakeSoundCar(const Vec3& at) {
    Car* car = AsCar(Make("SoundCar", At(at), &m_chassis));
    EXPECT_NE(car, nullptr);
    if (!car) return nullptr;
    EXPECT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
    const Vec3 spots[4] = {Vec3(-1, 0.8f, -1.4f), Vec3(1, 0.8f, -1.4f), Vec3(-1, 0.8f, 1.4f), Vec3(1, 0.8f, 1.4f)};
    for (const Vec3& s : spots) EXPECT_TRUE(car->AddPart(Make("TestWheel", At(at + s), &m_wheel)));
    InitPhysics(car);
    car->RecalcParams();  // the top speed the sounds' speeds are measured by
    car->PushVehicleParams();
    car->UpdateGroundContacts(true);  // the contact records, filled by the tests
    return car;
  }
  static i32 Material(const char* name) {
    const GameEntityServices* s = FindGameEntityServices(GameLogic::MainWorld());
    return s && s->materials ? s->materials->FindByName(StringView(name)) : -1;
  }
  // The started, not freed instances of a cue.
  std::vector<const FakeSoundSystem::Instance*> Instances(const char* cue) const {
    std::vector<const FakeSoundSystem::Instance*> out;
    for (const FakeSoundSystem::Instance* i : m_sound.Started())
      if (i->cue == Name(cue)) out.push_back(i);
    return out;
  }
  static f32 Param(const FakeSoundSystem::Instance* i, const char* name) {
    const auto it = i->params.find(Name(name));
    return it == i->params.end() ? -1.0f : it->second;
  }

  inline static Car* s_viewed = nullptr;
  inline static Car* s_local = nullptr;
  inline static Vec3 s_camera;
  FakeSoundSystem m_sound;
  GameplayHooks m_saved;
  CarPresentationHooks m_savedPresentation;
  bool m_ownRumble = false;
  bool m_began = false;
};

TEST_F(CarPresentationTest, TheCarsSoundOcclusionIsQueriedFromTheListenerEveryIntervalButNotForTheLocalCar) {
  Begin();
  struct Probe final : SoundProbeServices {
    Vec3 listener;
    bool SoundInitialised() const override { return true; }
    Vec3 ListenerPosition() const override { return listener; }
    void AddLine(const Vec3&, const Vec3&, u32, f32) override {}
    void AddSphere(const Vec3&, f32, u32, f32) override {}
  };
  static Probe probe;
  probe.listener = Vec3(0, -10, 0);  // under the floor
  Physics::SetSoundProbeServices(&probe);
  Car* car = MakeSoundCar(Vec3(0, 5, 0));
  ASSERT_NE(car, nullptr);
  CVar* enable = CVar::Find("Sound.EnableObstruction");
  ASSERT_NE(enable, nullptr);
  g_FrameTimer.realTime = 100.0;
  car->Think();
  EXPECT_EQ(car->m_presentation.occlusion, 0.0f);  // off by default
  enable->SetString("1");
  car->Think();
  const f32 underFloor = car->m_presentation.occlusion;
  EXPECT_EQ(underFloor, 1.0f);  // the floor stops every ray
  // Within the interval the value stands; after it, it follows the listener.
  probe.listener = Vec3(0, 30, 0);
  g_FrameTimer.realTime += 0.1;
  car->Think();
  EXPECT_EQ(car->m_presentation.occlusion, underFloor);
  g_FrameTimer.realTime += 0.15;
  car->Think();
  const f32 above = car->m_presentation.occlusion;
  EXPECT_LT(above, underFloor);
  // The local player's own car carries the listener: never queried.
  s_local = car;
  probe.listener = Vec3(0, -10, 0);
  g_FrameTimer.realTime += 1.0;
  car->Think();
  EXPECT_EQ(car->m_presentation.occlusion, above);
  enable->SetString("0");
  Physics::SetSoundProbeServices(nullptr);
}

TEST_F(CarPresentationTest, SoundZoomFollowsTheCameraDistanceOfTheViewedCarOnly) {
  Begin();
  Car* car = MakeSoundCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  const Vec3 centre = car->GetBoundsCentre();
  s_camera = centre + Vec3(5.5f, 0, 0);
  EXPECT_FLOAT_EQ(car->GetSoundZoom(), 1.0f);  // nobody views it
  s_viewed = car;
  const struct {
    f32 distance, zoom;
  } rows[] = {{0.0f, 0.0f}, {2.0f, 0.0f}, {5.5f, 0.5f}, {9.0f, 1.0f}, {30.0f, 1.0f}};
  for (const auto& r : rows) {
    s_camera = centre + Vec3(0, 0, r.distance);
    EXPECT_NEAR(car->GetSoundZoom(), r.zoom, 1e-5f) << r.distance;
  }
  // Without a known camera every car gets the far value.
  CarPresentation().mainCameraPosition = nullptr;
  EXPECT_FLOAT_EQ(car->GetSoundZoom(), 1.0f);
}

TEST_F(CarPresentationTest, SuspensionHitPlaysAboveFiveMetresASecondWithItsIntensity) {
  Begin();
  Car* car = MakeSoundCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(car->Wheels().Size(), 4u);
  ASSERT_EQ(car->m_contacts.wheels.Size(), 4u);
  const btVector3 up = car->Vehicle()->GetWorldUpAxis();
  struct Row {
    f32 speed, strength;
    bool touching;
    f32 intensity;  // -1: no cue
  } const rows[] = {
      {5.0f, 90.0f, true, -1.0f},   // exactly 5 m/s: never
      {6.0f, 50.0f, true, -1.0f},   // at the minimum: not above it
      {6.0f, 60.0f, true, 0.2f},
      {6.0f, 100.0f, true, 1.0f},
      {6.0f, 400.0f, true, 1.0f},
      {6.0f, 400.0f, false, -1.0f}, // a wheel in the air does not count
  };
  for (const Row& r : rows) {
    car->StopChannelSounds(6);
    for (u32 i = 0; i < 4; ++i) {
      car->m_contacts.wheels[i].ground.touching = r.touching;
      car->Wheels()[i].unit->m_suspensionHit = up * (i == 2 ? r.strength / 30.0f : 0.0f);
    }
    car->SetLinearVelocity(Vec3(0, 0, -r.speed));
    car->UpdateSuspensionHitSound(true);
    const auto cues = Instances("hit_wheel");
    const FakeSoundSystem::Instance* live = nullptr;
    for (const auto* c : cues)
      if (c->state == CUE_INSTANCE_PLAYING) live = c;
    if (r.intensity < 0.0f) {
      EXPECT_EQ(live, nullptr) << r.speed << " " << r.strength;
    } else {
      ASSERT_NE(live, nullptr) << r.strength;
      EXPECT_NEAR(Param(live, "intensity"), r.intensity, 1e-5f) << r.strength;
      EXPECT_FLOAT_EQ(Param(live, "occlusion"), 0.0f);
    }
  }
  // While it plays no further hit starts; out of hearing it stops at once.
  for (CarContactPair& p : car->m_contacts.wheels) p.ground.touching = true;
  car->UpdateSuspensionHitSound(true);
  car->UpdateSuspensionHitSound(true);
  u32 playing = 0;
  for (const auto* c : Instances("hit_wheel")) playing += c->state == CUE_INSTANCE_PLAYING;
  EXPECT_EQ(playing, 1u);
  car->UpdateSuspensionHitSound(false);
  EXPECT_FALSE(car->IsSoundEventPlaying(6));
  // The viewed car hears the "_p" form, with the zoom.
  s_viewed = car;
  s_camera = car->GetBoundsCentre() + Vec3(0, 0, 5.5f);
  car->UpdateSuspensionHitSound(true);
  const auto viewed = Instances("hit_wheel_p");
  ASSERT_EQ(viewed.size(), 1u);
  EXPECT_NEAR(Param(viewed[0], "zoom"), 0.5f, 1e-5f);
}

TEST_F(CarPresentationTest, CollisionSoundLivesATenthOfASecondAfterEachContactOnTheViewedCar) {
  Begin();
  Car* car = MakeSoundCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  const i32 sand = Material("Sand"), rock = Material("Rock");
  ASSERT_GE(sand, 0);
  ASSERT_GE(rock, 0);
  g_FrameTimer.gameTime = 10.0;
  // Not the viewed car: nothing plays, and a playing cue would stop.
  car->NoteCollisionSound(sand, Vec3(1, 0, 0));
  car->UpdateCollisionSound(true);
  EXPECT_TRUE(Instances("scrape_sand").empty());
  s_viewed = car;
  s_local = car;
  car->UpdateCollisionSound(true);
  auto sandCues = Instances("scrape_sand");
  ASSERT_EQ(sandCues.size(), 1u);
  EXPECT_EQ(sandCues[0]->state, CUE_INSTANCE_PLAYING);
  EXPECT_TRUE(Instances("scrape_sand_p").empty()) << "the surface's cue as it is named";
  // The local car scrapes the pad: standing still gives "scratching" 1.
  ASSERT_GT(car->VehicleSpeedScale(), 0.0f);
  const RumbleSystem::Channel& scratch = RumbleSystem::Get()->ContinuousChannel(CONTINUOUS_SCRATCHING);
  EXPECT_TRUE(scratch.active);
  EXPECT_FLOAT_EQ(scratch.request.strength, 1.0f);
  // Twice the speed scale: 2.
  car->SetLinearVelocity(Vec3(2.0f * car->VehicleSpeedScale(), 0, 0));
  car->UpdateCollisionSound(true);
  EXPECT_NEAR(scratch.request.strength, 2.0f, 1e-4f);
  // A frame with no step: the current cue keeps going, untouched.
  g_FrameTimer.gameDelta = 0.0;
  g_FrameTimer.gameTime = 10.2;
  car->UpdateCollisionSound(true);
  EXPECT_EQ(sandCues[0]->state, CUE_INSTANCE_PLAYING);
  EXPECT_FALSE(scratch.active);
  // The first frame at the end of its life releases it.
  g_FrameTimer.gameDelta = 1.0 / 60.0;
  car->UpdateCollisionSound(true);
  EXPECT_EQ(sandCues[0]->state, CUE_INSTANCE_STOPPED);
  // Another surface: the cue before becomes the previous one and is released next frame (key-off).
  car->NoteCollisionSound(sand, Vec3());
  m_sound.Finish(sandCues[0]->handle);
  car->UpdateCollisionSound(true);
  sandCues = Instances("scrape_sand");
  ASSERT_EQ(sandCues.size(), 1u);
  car->NoteCollisionSound(rock, Vec3());
  car->UpdateCollisionSound(true);
  const auto rockCues = Instances("cue_with_release");
  ASSERT_EQ(rockCues.size(), 1u);
  EXPECT_EQ(sandCues[0]->state, CUE_INSTANCE_STOPPED);  // no release phase: a stop
  // No longer viewed: both stop at once.
  s_viewed = nullptr;
  car->UpdateCollisionSound(true);
  EXPECT_EQ(rockCues[0]->state, CUE_INSTANCE_STOPPED);
}

TEST_F(CarPresentationTest, LockSoundOfAStoppedWheelSlidingFasterThanFourMetresASecond) {
  Begin();
  Car* car = MakeSoundCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  const i32 sand = Material("Sand"), rock = Material("Rock");
  ASSERT_GE(sand, 0);
  for (CarContactPair& p : car->m_contacts.wheels) {
    p.ground.touching = true;
    p.ground.material = sand;
  }
  ASSERT_EQ(car->Wheels()[0].unit->GetAngularSpeed(), 0.0f);
  car->SetLinearVelocity(Vec3(0, 0, 4.0f));
  car->UpdateLockSounds(true);
  EXPECT_TRUE(Instances("cue_with_release").empty());  // exactly 4 m/s does not start
  car->SetLinearVelocity(Vec3(0, 0, -5.0f));
  car->UpdateLockSounds(true);
  const auto sandCues = Instances("cue_with_release");
  ASSERT_EQ(sandCues.size(), 1u);
  const f32 s = car->VehicleSpeedScale();
  ASSERT_GT(s, 0.0f);
  EXPECT_NEAR(Param(sandCues[0], "lng_speed"), std::min(0.1f * s, 5.0f) / s * 0.1f, 1e-6f);
  EXPECT_LE(Param(sandCues[0], "lng_speed"), 0.01f + 1e-7f);
  // Only the first slot that can play sounds: no metal or track lock cue beside it.
  EXPECT_TRUE(Instances("sand_metal").empty());
  EXPECT_TRUE(Instances("sand_track").empty());
  // Sand to rock while sliding: the sand cue fades through its key-off, the rock cue starts.
  for (CarContactPair& p : car->m_contacts.wheels) p.ground.material = rock;
  car->UpdateLockSounds(true);
  EXPECT_TRUE(sandCues[0]->keyedOff);
  const auto rockCues = Instances("rock_lock");
  ASSERT_EQ(rockCues.size(), 1u);
  EXPECT_EQ(rockCues[0]->state, CUE_INSTANCE_PLAYING);
  // A blocked car stops them at once.
  car->m_immobilised = true;
  car->UpdateLockSounds(true);
  EXPECT_EQ(rockCues[0]->state, CUE_INSTANCE_STOPPED);
  EXPECT_EQ(sandCues[0]->state, CUE_INSTANCE_STOPPED);
}

TEST_F(CarPresentationTest, ATrackedCarWithoutWheelSoundsPlaysTheTrackLockSound) {
  Begin();
  const Vec3 at(0, 0.3f, 0);
  Car* car = AsCar(Make("SoundCar", At(at), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
  for (const Vec3& s : {Vec3(-1, 0.8f, 0), Vec3(1, 0.8f, 0)}) ASSERT_TRUE(car->AddPart(Make("QuietTrack", At(at + s), &m_track)));
  InitPhysics(car);
  car->RecalcParams();
  car->PushVehicleParams();
  car->UpdateGroundContacts(true);
  ASSERT_EQ(car->Wheels().Size(), 0u);
  ASSERT_EQ(car->Tracks().Size(), 2u);
  ASSERT_FALSE(car->m_contacts.trackRollers.Empty());
  const i32 sand = Material("Sand");
  for (CarContactPair& p : car->m_contacts.trackRollers) {
    p.ground.touching = true;
    p.ground.material = sand;
  }
  car->SetLinearVelocity(Vec3(0, 0, -5.0f));
  car->UpdateLockSounds(true);
  EXPECT_EQ(Instances("sand_track").size(), 1u);
  EXPECT_TRUE(Instances("cue_with_release").empty());  // no wheel to lock
  EXPECT_TRUE(Instances("sand_metal").empty());
}

TEST_F(CarPresentationTest, LockSlotRestartsAtOnceWhenTheViewerVariantChanges) {
  Begin();
  CarLockSound slot;
  slot.cueName = Name("gravel_lock");
  slot.Update(true, 3, false, Vec3());
  const auto plain = Instances("gravel_lock");
  ASSERT_EQ(plain.size(), 1u);
  slot.Update(true, 3, true, Vec3());
  EXPECT_EQ(plain[0]->state, CUE_INSTANCE_STOPPED);
  EXPECT_FALSE(plain[0]->keyedOff);
  ASSERT_EQ(Instances("gravel_lock_p").size(), 1u);
  // A request without a material only fades what plays.
  slot.Update(true, -1, true, Vec3());
  EXPECT_EQ(slot.currentCue, -1);
  EXPECT_NE(slot.releasingCue, -1);
}

TEST_F(CarPresentationTest, RumbleOfTheLocalCarOnly) {
  Begin();
  Car* car = MakeSoundCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  RumbleSystem& rumble = *RumbleSystem::Get();
  // Pulling away with throttle: one acceleration event of strength |a| / 40.
  car->m_controlState.axes[0] = 1.0f;
  car->m_acceleration = Vec3(20.0f, 0, 0);
  car->m_presentation.previousVelocity = Vec3();
  car->SetLinearVelocity(Vec3(0, 0, -1.0f));
  s_local = nullptr;  // someone else's car never rumbles the pad
  car->UpdateRumble();
  EXPECT_EQ(rumble.EventCount(), 0u);
  s_local = car;
  car->m_presentation.previousVelocity = Vec3();
  car->UpdateRumble();
  ASSERT_GE(rumble.EventCount(), 1u);
  EXPECT_EQ(rumble.EventAt(0).number, static_cast<u32>(RUMBLE_ON_ACCELERATION));
  EXPECT_FLOAT_EQ(rumble.EventAt(0).strength, 0.5f);
  rumble.EndFrame();
  // Hard braking with fewer than 3 contacts: continuous wheel braking at strength 1.
  car->m_controlState.axes[0] = 0.0f;
  car->m_brakeInput = true;
  car->m_contacts.wheels[0].ground.touching = true;
  car->m_contacts.wheels[0].ground.position = Vec3(1, 0, 2);
  car->UpdateRumble();
  EXPECT_EQ(rumble.EventAt(0).number, static_cast<u32>(RUMBLE_ON_BRAKING));
  const RumbleSystem::Channel& braking = rumble.ContinuousChannel(CONTINUOUS_WHEELS_BRAKING);
  EXPECT_TRUE(braking.active);
  EXPECT_FLOAT_EQ(braking.request.strength, 1.0f);
  EXPECT_FLOAT_EQ(braking.request.position.z, 2.0f);
  rumble.EndFrame();
  rumble.EndFrame();
  EXPECT_FALSE(braking.active);  // a channel no one refreshes falls silent
  // Driven: the strength grows with the speed share of the vehicle's top speed, whatever its limit now.
  car->m_brakeInput = false;
  car->m_acceleration = Vec3();
  car->m_contacts.wheels[0].ground.touching = true;
  IVehiclePhysics* vehicle = car->Vehicle();
  ASSERT_NE(vehicle, nullptr);
  struct Drive {
    f32 speed, top, limit, strength;
  } drives[] = {{5, 20, 10, 0.625f}, {10, 20, 10, 0.75f}, {30, 20, 10, 1.0f}, {5, 0, 10, 1.0f}};
  car->m_controlState.axes[0] = 1.0f;
  for (const Drive& d : drives) {
    vehicle->maxSpeed = d.top;
    vehicle->forwardSpeedLimit = d.limit;
    car->SetLinearVelocity(Vec3(0, 0, -d.speed));
    car->m_presentation.previousVelocity = car->GetLinearVelocity();
    car->UpdateRumble();
    const RumbleSystem::Channel& moving = rumble.ContinuousChannel(CONTINUOUS_WHEELS_MOVING);
    EXPECT_TRUE(moving.active) << d.speed;
    EXPECT_FLOAT_EQ(moving.request.strength, d.strength) << d.speed << " of " << d.top;
    rumble.EndFrame();
  }
  rumble.EndFrame();
  car->m_controlState.axes[0] = 0.0f;
  // Parked, no input, no hovers: nothing.
  car->m_brakeInput = false;
  car->m_acceleration = Vec3();
  car->SetLinearVelocity(Vec3());
  car->UpdateRumble();
  EXPECT_EQ(rumble.EventCount(), 0u);
  EXPECT_FALSE(rumble.ContinuousChannel(CONTINUOUS_WHEELS_MOVING).active);
}

TEST_F(CarPresentationTest, PresentationPoseLiftsOnlyAPropellerOnlyCar) {
  Begin();
  // A wheeled car: no lift, no hold; it fades in.
  Car* wheeled = MakeSoundCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(wheeled, nullptr);
  wheeled->SetPresentationMode(true);
  EXPECT_FLOAT_EQ(wheeled->GetTransform().position.y, 0.3f);
  EXPECT_FALSE(wheeled->m_immobilised);
  const FadeAndRemoveComponent* fade = FadeAndRemoveComponentType::Get(wheeled);
  ASSERT_NE(fade, nullptr);
  EXPECT_FALSE(fade->fadingOut);
  EXPECT_FLOAT_EQ(fade->fadeLength, 1.0f);
  // A rotor craft: lifted 2 m each time, held, its rotor asked to start; off lets it go.
  Car* craft = AsCar(Make("TestCar", At(Vec3(20, 0.3f, 0)), &m_chassis));
  ASSERT_NE(craft, nullptr);
  ASSERT_TRUE(craft->AddPart(Make("TestCabin", At(Vec3(20, 0.3f, 0)), nullptr)));
  ASSERT_TRUE(craft->AddPart(Make("SwitchedRotor", At(Vec3(20, 1.9f, 0)), &m_rotor)));
  InitPhysics(craft);
  ASSERT_EQ(craft->Propellers().Size(), 1u);
  HelicoptersPropeller* rotor = AsHelicoptersPropeller(craft->PartAt(1));
  ASSERT_NE(rotor, nullptr);
  ASSERT_FALSE(rotor->IsToggledOn());
  const f32 y = craft->GetTransform().position.y;
  craft->SetPresentationMode(true);
  EXPECT_NEAR(craft->GetTransform().position.y, y + 2.0f, 1e-4f);
  EXPECT_TRUE(craft->m_immobilised);
  EXPECT_EQ(rotor->GetState(), HelicoptersPropeller::kStarting);
  craft->SetPresentationMode(true);
  EXPECT_NEAR(craft->GetTransform().position.y, y + 4.0f, 1e-4f);
  EXPECT_EQ(rotor->GetState(), HelicoptersPropeller::kStarting);  // already switched: left alone
  craft->SetPresentationMode(false);
  EXPECT_NEAR(craft->GetTransform().position.y, y + 4.0f, 1e-4f);
  EXPECT_FALSE(craft->m_immobilised);
}

// A car's fade in starts from transparent and ends opaque after its time; a time that is not a
// number ends at once and leaves no NaN in the fade record.
TEST_F(CarPresentationTest, FadeInRunsOverItsTimeAndEndsOpaque) {
  Begin();
  Car* car = MakeSoundCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  g_FrameTimer.gameTime = 10.0;
  car->FadeIn(1.0f);
  FadeAndRemoveComponent* fade = FadeAndRemoveComponentType::Get(car);
  ASSERT_NE(fade, nullptr);
  // The value the fade last gave the car's opacity.
  EXPECT_FLOAT_EQ(fade->lastValue, 0.0f);
  g_FrameTimer.gameTime = 10.5;
  fade->Update(0.0f);
  EXPECT_NEAR(fade->lastValue, 0.5f, 1e-4f);
  g_FrameTimer.gameTime = 11.5;
  fade->Update(0.0f);
  EXPECT_FLOAT_EQ(fade->lastValue, 1.0f);
  // The record goes to the clients with the car: no NaN in it.
  car->FadeIn(std::numeric_limits<f32>::quiet_NaN());
  EXPECT_EQ(fade->fadeLength, 0.0f);
  EXPECT_TRUE(std::isfinite(fade->fadeEnd));
  fade->Update(0.0f);
  EXPECT_FLOAT_EQ(fade->lastValue, 1.0f);
}

// A chain sound hung on a car hears the car's speed over its vehicle's top speed, at most 1; a car
// that exploded and an entity that is no car give 0.
TEST_F(CarPresentationTest, ChainSoundsHearTheCarsSpeedShare) {
  Begin();
  EXPECT_EQ(ChainSound::InstalledCarSpeedShare(), &Car::ChainSoundSpeedShare) << "installed with the cars";
  Car* car = MakeSoundCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_NE(car->Vehicle(), nullptr);
  car->Vehicle()->maxSpeed = 20.0f;
  car->SetLinearVelocity(Vec3(6, 0, 8));
  EXPECT_NEAR(Car::ChainSoundSpeedShare(car), 0.5f, 1e-3f);
  car->SetLinearVelocity(Vec3(0, 0, 50));
  EXPECT_FLOAT_EQ(Car::ChainSoundSpeedShare(car), 1.0f);
  car->m_damage.exploded = true;
  EXPECT_EQ(Car::ChainSoundSpeedShare(car), 0.0f);
  EXPECT_EQ(Car::ChainSoundSpeedShare(car->PartAt(0)), 0.0f);
}

TEST_F(CarPresentationTest, GroundSoundsChooseTheirCuesAndFeedTheSurfaceAndSlip) {
  Begin();
  Car* car = MakeSoundCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  // Wheels at rest vote for nothing: surface 10; plain wheels, no metal.
  car->UpdateGroundSounds(true);
  auto tire = Instances("tire");
  ASSERT_EQ(tire.size(), 1u);
  EXPECT_FLOAT_EQ(Param(tire[0], "surface"), 10.0f);
  EXPECT_FLOAT_EQ(Param(tire[0], "metalWheel"), 0.0f);
  auto slip = Instances("slip");
  ASSERT_EQ(slip.size(), 1u);
  // A slip of exactly 5 km/h: "accel" is the engine term alone, (12.5 - 5) / 15.
  car->m_capturedLinearVelocity = Vec3();
  car->m_wheelDriveSpeed[0] = 1.388889f;
  car->Vehicle()->driveState.forward.sign = 1;
  car->Vehicle()->driveState.forward.acceleration = 12.5f;
  car->UpdateGroundSounds(true);
  EXPECT_NEAR(Param(slip[0], "accel"), 0.5f, 1e-4f);
  car->m_wheelDriveSpeed[0] = 100.0f;  // far above the top: full
  car->UpdateGroundSounds(true);
  EXPECT_FLOAT_EQ(Param(slip[0], "accel"), 1.0f);
  // A skidding wheel: "lat_speed" is the spin share (a quarter turn rate) plus the sideways share of
  // the top speed; a car without a top speed still hears its spin.
  car->Wheels()[0].unit->m_skidding = 1;
  const f32 builtFor = car->Vehicle()->maxSpeed;
  struct Lateral {
    f32 top, side, spin, expected;
  } laterals[] = {{20, 5, 2, 0.75f}, {20, 30, 0, 1.0f}, {0, 5, 2, 0.5f}};
  for (const Lateral& l : laterals) {
    car->Vehicle()->maxSpeed = l.top;
    car->SetLinearVelocity(car->GetTransform().rotation.Rotate(Vec3(l.side, 0, 0)));
    car->SetAngularVelocity(Vec3(0, l.spin, 0));
    car->UpdateGroundSounds(true);
    EXPECT_NEAR(Param(slip[0], "lat_speed"), l.expected, 1e-4f) << l.top << " " << l.side << " " << l.spin;
  }
  car->Wheels()[0].unit->m_skidding = 0;
  car->Vehicle()->maxSpeed = builtFor;
  car->SetAngularVelocity(Vec3());
  car->SetLinearVelocity(Vec3());
  // Becoming the viewed car restarts both cues in their viewer forms.
  s_viewed = car;
  car->UpdateGroundSounds(true);
  EXPECT_EQ(tire[0]->state, CUE_INSTANCE_STOPPED);
  EXPECT_EQ(Instances("tire_p").size(), 1u);
  EXPECT_EQ(Instances("slip_p").size(), 1u);
  // Water entry needs strictly more than 10 km/h.
  s_viewed = nullptr;
  car->m_contacts.inWater = true;
  car->m_contacts.wasInWater = false;
  car->SetLinearVelocity(Vec3(0, 0, -10.0f / 3.6f));
  car->UpdateGroundSounds(true);
  EXPECT_TRUE(Instances("event:/wheels/water_start").empty());
  car->SetLinearVelocity(Vec3(0, 0, -11.0f / 3.6f));
  car->UpdateGroundSounds(true);
  EXPECT_EQ(Instances("event:/wheels/water_start").size(), 1u);
  // Out of hearing everything stops and the set starts again next time.
  car->UpdateGroundSounds(false);
  EXPECT_FALSE(car->m_presentation.ground.cueSetStarted);
  for (const auto* i : Instances("tire_p")) EXPECT_EQ(i->state, CUE_INSTANCE_STOPPED);
}

TEST_F(CarPresentationTest, APartRoarsWhileItsCarAcceleratesHarderThanItsThreshold) {
  Begin();
  Car* car = MakeSoundCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  EngineEntity* blower = Make("Blower", At(Vec3(0, 1, 0)), nullptr);
  ASSERT_TRUE(blower && car->AddPart(blower));
  PartsEffectsLogicComponent* c = PartsEffectsLogicComponentType::Get(blower);
  ASSERT_NE(c, nullptr) << "the threshold alone asks for the record";
  car->m_acceleration = Vec3(0, 0, 8.0f);
  c->Update(0.0f);
  EXPECT_TRUE(Instances("roar").empty()) << "at the threshold: quiet";
  car->m_acceleration = Vec3(0, 6.0f, -6.0f);
  c->Update(0.0f);
  c->Update(0.0f);
  ASSERT_EQ(Instances("roar").size(), 1u) << "started once and kept";
  EXPECT_NE(Instances("roar")[0]->state, CUE_INSTANCE_STOPPED);
  car->m_acceleration = Vec3(0, 0, 1.0f);
  c->Update(0.0f);
  EXPECT_EQ(Instances("roar")[0]->state, CUE_INSTANCE_STOPPED);
}

// Stopping a part's sound reads its key only while a sound of the car plays: a death's detach stops
// what its parts never started, and an absent key read mid-battle would make its string.
TEST_F(CarPresentationTest, StoppingAPartsSoundReadsItsKeyOnlyWhileOnePlays) {
  Begin();
  Car* car = MakeSoundCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  EngineEntity* gun = Make("Gun", At(Vec3(0, 1, 0)), nullptr);
  ASSERT_NE(gun, nullptr);
  g_FrameTimer.gameTime = 5.0;
  lua_State* L = car->Def()->scriptTable->State();
  const i32 before = ScriptTable::KeptMissedKeys(L);
  car->StopPartSound(gun, "test_never_started_sound");
  car->StopPartLoop(gun, "test_never_started_loop");
  EXPECT_EQ(ScriptTable::KeptMissedKeys(L), before);
  // With sounds playing the stops find theirs as before.
  const i32 shot = car->PlayPartSound(gun, "firing_sound", nullptr, false);
  const i32 loop = car->StartPartLoop(gun, "work_sound", false, 0.0f, 0);
  ASSERT_NE(shot, -1);
  ASSERT_NE(loop, -1);
  car->StopPartSound(gun, "work_sound");
  car->StopPartLoop(gun, "firing_sound");
  EXPECT_EQ(m_sound.Live(shot)->state, CUE_INSTANCE_PLAYING) << "another key's stop leaves it";
  EXPECT_EQ(m_sound.Live(loop)->state, CUE_INSTANCE_PLAYING);
  car->StopPartSound(gun, "firing_sound");
  car->StopPartLoop(gun, "work_sound");
  EXPECT_EQ(m_sound.Live(shot)->state, CUE_INSTANCE_STOPPED);
  EXPECT_EQ(m_sound.Live(loop)->state, CUE_INSTANCE_STOPPED);
}

TEST_F(CarPresentationTest, PartsShareOneShotsWithinTheirWindowAndLoopsUpToSixteen) {
  Begin();
  Car* car = MakeSoundCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  EngineEntity* guns[17];
  for (EngineEntity*& g : guns) {
    g = Make("Gun", At(Vec3(0, 1, 0)), nullptr);
    ASSERT_NE(g, nullptr);
  }
  g_FrameTimer.gameTime = 5.0;
  // Four guns in one frame: one instance, "number" 1.0; the others join it.
  EXPECT_NE(car->PlayPartSound(guns[0], "firing_sound", nullptr, false), -1);
  for (u32 i = 1; i < 4; ++i) EXPECT_EQ(car->PlayPartSound(guns[i], "firing_sound", nullptr, false), -1);
  car->UpdateSharedSounds(true);
  auto fire = Instances("gun_fire");
  ASSERT_EQ(fire.size(), 1u);
  EXPECT_FLOAT_EQ(Param(fire[0], "number"), 1.0f);
  // The same gun again within 0.095 s passes its own node over: a second instance.
  g_FrameTimer.gameTime = 5.05;
  EXPECT_NE(car->PlayPartSound(guns[0], "firing_sound", nullptr, false), -1);
  EXPECT_EQ(Instances("gun_fire").size(), 2u);
  // Two guns 0.1 s after the first volley: a new instance of its own, "number" 0.5.
  g_FrameTimer.gameTime = 5.2;
  m_sound.Finish(fire[0]->handle);
  const i32 volley = car->PlayPartSound(guns[5], "firing_sound", nullptr, false);
  ASSERT_NE(volley, -1);
  EXPECT_EQ(car->PlayPartSound(guns[6], "firing_sound", nullptr, false), -1);
  car->UpdateSharedSounds(true);
  EXPECT_FLOAT_EQ(m_sound.Live(volley)->params[Name("number")], 0.5f);
  // Sixteen parts share a loop; the seventeenth gets none.
  const i32 loop = car->StartPartLoop(guns[0], "work_sound", false, 0.0f, 0);
  ASSERT_NE(loop, -1);
  for (u32 i = 1; i < 16; ++i) EXPECT_EQ(car->StartPartLoop(guns[i], "work_sound", false, 0.0f, 0), loop);
  EXPECT_EQ(car->StartPartLoop(guns[16], "work_sound", false, 0.0f, 0), -1);
  EXPECT_FLOAT_EQ(m_sound.Live(loop)->params[Name("aim_mode")], 0.0f);
  // The loop ends when its last part leaves.
  for (u32 i = 0; i < 15; ++i) car->StopPartLoop(guns[i], "work_sound");
  EXPECT_EQ(m_sound.Live(loop)->state, CUE_INSTANCE_PLAYING);
  car->StopPartLoop(guns[15], "work_sound");
  EXPECT_EQ(m_sound.Live(loop)->state, CUE_INSTANCE_STOPPED);
  // A viewed car's loop plays the "_p" form and restarts plain when the view moves on.
  s_viewed = car;
  const i32 viewedLoop = car->StartPartLoop(guns[0], "work_sound", false, 0.0f, 0);
  ASSERT_NE(viewedLoop, -1);
  EXPECT_EQ(m_sound.Live(viewedLoop)->cue, Name("gun_work_p"));
  // A loop started while the car aims through its sniper sight is in aim mode.
  car->m_sniperMode.on = true;
  const i32 aimed = car->StartPartLoop(guns[1], "firing_sound", false, 0.0f, 0);
  ASSERT_NE(aimed, -1);
  EXPECT_FLOAT_EQ(m_sound.Live(aimed)->params[Name("aim_mode")], 1.0f);
  car->StopPartLoop(guns[1], "firing_sound");
  car->m_sniperMode.on = false;
  s_viewed = nullptr;
  car->UpdateSharedSounds(true);
  EXPECT_EQ(m_sound.Live(viewedLoop)->state, CUE_INSTANCE_STOPPED);
  EXPECT_EQ(Instances("gun_work").back()->state, CUE_INSTANCE_PLAYING);
  // 600 world units from the listener nothing starts.
  m_sound.listener = car->GetTransform().position + Vec3(600, 0, 0);
  EXPECT_EQ(car->PlayPartSound(guns[9], "firing_sound", nullptr, false), -1);
  // Inactive: both lists empty and their cues stop.
  car->UpdateSharedSounds(false);
  EXPECT_EQ(car->m_presentation.partSounds.oneShotCount, 0u);
  EXPECT_EQ(car->m_presentation.partSounds.loopCount, 0u);
  EXPECT_EQ(m_sound.Live(volley)->state, CUE_INSTANCE_STOPPED);
}

TEST_F(CarPresentationTest, ANewSuspensionSoundsItsLiftOrLowerAndRefreshesTheWheelsReach) {
  Begin();
  Car* car = MakeSoundCar(Vec3(0, 0.3f, 0));
  ASSERT_TRUE(car && car->Vehicle());
  const CarWheelRecord& w = car->Wheels()[0];
  EngineEntity* part = EntityIdTable::Get(w.part);
  ASSERT_NE(part, nullptr);
  g_FrameTimer.gameTime = 5.0;
  struct Case {
    const char* what;
    f32 rest;
    const char* cue;
  } cases[] = {
      {"lengthened", w.unit->GetRestLength() + 0.2f, "wheel_lift"},
      {"shortened", w.unit->GetRestLength() + 0.1f, "wheel_lower"},
      {"unchanged", w.unit->GetRestLength() + 0.1f, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_FrameTimer.gameTime += 1.0;  // past the one-shot's sharing window
    const size_t lifts = Instances("wheel_lift").size(), lowers = Instances("wheel_lower").size();
    car->Vehicle()->runningGearChanged = false;
    SuspensionPreset preset;
    preset.restLength = c.rest;
    preset.maxLength = c.rest + 0.25f;
    EXPECT_TRUE(car->SetSuspensionTarget(part, preset));
    EXPECT_FLOAT_EQ(w.unit->GetRestLength(), c.rest);
    EXPECT_TRUE(car->Vehicle()->runningGearChanged);
    const bool lift = c.cue && std::string(c.cue) == "wheel_lift";
    const bool lower = c.cue && std::string(c.cue) == "wheel_lower";
    EXPECT_EQ(Instances("wheel_lift").size(), lifts + (lift ? 1u : 0u));
    EXPECT_EQ(Instances("wheel_lower").size(), lowers + (lower ? 1u : 0u));
  }
  // A part that is none of the car's wheels or hovers is refused.
  EXPECT_FALSE(car->SetSuspensionTarget(car, SuspensionPreset{}));
}

TEST_F(CarPresentationTest, ACarFiveTimesTheViewedCarsScalePlaysItsPartsApart) {
  Begin();
  Car* small = MakeSoundCar(Vec3(0, 0.3f, 0));
  Car* large = MakeSoundCar(Vec3(30, 0.3f, 0));
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  Transform t = large->GetTransform();
  t.scale = Vec3(4.9f, 4.9f, 4.9f);
  large->SetTransform(t);
  // No viewed car: the ratio is 3.
  large->UpdateSoundMode();
  EXPECT_TRUE(large->m_presentation.partSounds.perPartMode);
  s_viewed = small;
  large->UpdateSoundMode();
  EXPECT_FALSE(large->m_presentation.partSounds.perPartMode);
  t.scale = Vec3(5, 5, 5);
  large->SetTransform(t);
  large->UpdateSoundMode();
  EXPECT_TRUE(large->m_presentation.partSounds.perPartMode);
}

TEST_F(CarPresentationTest, HoverLoopsOfEachKindOnTheirChannels) {
  Begin();
  // Platforms only: no hover loop, a platform loop on the other cars' channel.
  const auto make = [&](const Vec3& at, std::initializer_list<const char*> hovers) {
    Car* car = AsCar(Make("HoverCar", At(at), &m_chassis));
    EXPECT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
    f32 x = -1.0f;
    for (const char* h : hovers) {
      EXPECT_TRUE(car->AddPart(Make(h, At(at + Vec3(x, 0.6f, 0)), &m_hover)));
      x += 2.0f;
    }
    InitPhysics(car);
    car->RecalcParams();
    car->PushVehicleParams();
    return car;
  };
  Car* platforms = make(Vec3(0, 0.3f, 0), {"TestPlatform", "TestPlatform"});
  ASSERT_EQ(platforms->Hovers().Size(), 2u);
  ASSERT_EQ(platforms->HoverPlatformCount(), 2u);
  platforms->UpdateHoverSound(true);
  platforms->UpdateHoverPlatformSound(true);
  EXPECT_TRUE(Instances("hover_loop").empty());
  EXPECT_TRUE(platforms->IsSoundEventPlaying(31));
  // Both kinds: both loops; with no touching jet the height is 1.
  Car* both = make(Vec3(20, 0.3f, 0), {"TestHover", "TestPlatform"});
  ASSERT_EQ(both->Hovers().Size(), 2u);
  both->UpdateHoverSound(true);
  both->UpdateHoverPlatformSound(true);
  const auto hover = Instances("hover_loop");
  ASSERT_EQ(hover.size(), 1u);
  EXPECT_TRUE(both->IsSoundEventPlaying(29));
  EXPECT_FLOAT_EQ(Param(hover[0], "height"), 1.0f);
  EXPECT_FLOAT_EQ(Param(hover[0], "offload"), 1.0f);  // no drive input
  // Both loops sound from the middle of the car's box and follow it.
  Transform moved = both->GetTransform();
  moved.position = moved.position + Vec3(3, 0, -4);
  both->SetTransform(moved);
  both->UpdateHoverSound(true);
  both->UpdateHoverPlatformSound(true);
  const Vec3 centre = both->GetBoundsCentre();
  const auto platformLoop = Instances("platform_loop");
  ASSERT_FALSE(platformLoop.empty());
  for (const FakeSoundSystem::Instance* loop : {hover[0], platformLoop.back()}) {
    EXPECT_NEAR(loop->position.x, centre.x, 1e-4f);
    EXPECT_NEAR(loop->position.y, centre.y, 1e-4f);
    EXPECT_NEAR(loop->position.z, centre.z, 1e-4f);
  }
  // Every jet of the hover touching right at its foot: (1 + 0) / n.
  static btCollisionObject ground;
  VehicleHover* unit = both->Hovers()[0].platform ? both->Hovers()[1].unit : both->Hovers()[0].unit;
  ASSERT_NE(unit, nullptr);
  const u32 jets = unit->GetJetCount();
  ASSERT_GE(jets, 1u);
  for (u32 j = 0; j < jets; ++j) {
    unit->Jet(j).groundObject = &ground;
    unit->Jet(j).hitDistance = 0.0f;
  }
  both->UpdateHoverSound(true);
  EXPECT_FLOAT_EQ(Param(hover[0], "height"), 1.0f / static_cast<f32>(jets));
  // At its full reach one jet alone gives 1.5, held to 1.
  for (u32 j = 0; j < jets; ++j) unit->Jet(j).groundObject = j == 0 ? &ground : nullptr;
  unit->Jet(0).hitDistance = unit->Jet(0).curMaxHeight > 0.0f ? unit->Jet(0).curMaxHeight : unit->Params().height;
  both->UpdateHoverSound(true);
  EXPECT_FLOAT_EQ(Param(hover[0], "height"), 1.0f);
  unit->Jet(0).groundObject = nullptr;
  // Driving at full throttle leaves no offload.
  both->m_controlState.axes[0] = 1.0f;
  both->UpdateHoverSound(true);
  EXPECT_FLOAT_EQ(Param(hover[0], "offload"), 0.0f);
  // "perk_active": only while the third physics skill drives an ordinary hover, not a platform.
  EXPECT_FLOAT_EQ(Param(hover[0], "perk_active"), 0.0f);
  static EntityHandle s_skilled;
  CarPresentation().thirdPhysicsSkill = [](const EngineEntity&, const EngineEntity& part) { return part.Handle() == s_skilled; };
  for (const CarHoverRecord& h : both->Hovers())
    if (h.platform) s_skilled = h.part;
  both->UpdateHoverSound(true);
  EXPECT_FLOAT_EQ(Param(hover[0], "perk_active"), 0.0f);
  for (const CarHoverRecord& h : both->Hovers())
    if (!h.platform) s_skilled = h.part;
  both->UpdateHoverSound(true);
  EXPECT_FLOAT_EQ(Param(hover[0], "perk_active"), 1.0f);
  CarPresentation().thirdPhysicsSkill = nullptr;
  both->UpdateHoverSound(true);
  EXPECT_FLOAT_EQ(Param(hover[0], "perk_active"), 0.0f);
  // Becoming the viewed car moves the loop to channel 30, in its viewer form.
  s_viewed = both;
  both->UpdateHoverSound(true);
  EXPECT_FALSE(both->IsSoundEventPlaying(29));
  EXPECT_TRUE(both->IsSoundEventPlaying(30));
  EXPECT_EQ(Instances("hover_loop_p").size(), 1u);
  // Out of hearing both kinds stop.
  both->UpdateHoverSound(false);
  both->UpdateHoverPlatformSound(false);
  EXPECT_FALSE(both->IsSoundEventPlaying(30));
  EXPECT_FALSE(both->IsSoundEventPlaying(31));
}

TEST_F(CarPresentationTest, HornSoundsWhileForcedAndRestartsAfterItsRelease) {
  Begin();
  Car* car = MakeSoundCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  car->m_hornSound = Name("horn_a");
  g_FrameTimer.gameTime = 20.0;
  car->m_script.hornUntil = 22.0;
  car->UpdateHornSound(true);
  ASSERT_EQ(Instances("horn_a").size(), 1u);
  EXPECT_TRUE(car->IsSoundEventPlaying(7));
  car->UpdateHornSound(true);
  EXPECT_EQ(Instances("horn_a").size(), 1u);  // keeps playing
  // Its time is up: the tail is let go; a new sounding starts a new cue.
  g_FrameTimer.gameTime = 22.5;
  car->UpdateHornSound(true);
  EXPECT_FALSE(car->IsSoundEventPlaying(7));
  car->m_script.hornUntil = 25.0;
  car->UpdateHornSound(true);
  EXPECT_EQ(Instances("horn_a").size(), 2u);
  // With car_horn 0 only the local player's car sounds its horn.
  CVar* horn = CVar::Find("car_horn");
  ASSERT_NE(horn, nullptr);
  horn->SetInt(0);
  car->UpdateHornSound(true);
  EXPECT_FALSE(car->IsSoundEventPlaying(7));
  s_local = car;
  s_viewed = car;
  car->UpdateHornSound(true);
  EXPECT_TRUE(car->IsSoundEventPlaying(8));
  EXPECT_EQ(Instances("horn_a_p").size(), 1u);
  horn->SetInt(1);
  // A client hears the server's horn through the notification.
  CarNotificationEvent e;
  e.number = kCarNoteHorn;
  e.values[0] = 3.0f;
  car->m_stateFlags |= ENTITY_REPLICA;
  CarThink().notification(*car, e);
  car->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
  EXPECT_DOUBLE_EQ(car->m_script.hornUntil, 22.5 + 3.0);
}

TEST_F(CarPresentationTest, CountdownBeepsShortenTheirIntervalsThenBeepOnceMore) {
  Begin();
  Car* car = MakeSoundCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  g_FrameTimer.gameTime = 100.0;
  car->m_suicidePending = true;
  car->m_suicideTime = 105.0;
  std::vector<f64> beeps;
  u32 seen = 0;
  for (u32 frame = 0; frame < 6 * 60; ++frame) {
    car->UpdateSuicideCountdownBeeps();
    const auto started = Instances("beep");
    for (; seen < started.size(); ++seen) beeps.push_back(g_FrameTimer.gameTime);
    g_FrameTimer.gameTime += 1.0 / 60.0;
  }
  ASSERT_GE(beeps.size(), 4u);
  // Intervals 1, 0.834, 0.696, 0.581 ... to within a frame; none starts with a second or less left.
  f64 interval = 1.0;
  for (u32 i = 1; i < beeps.size(); ++i) {
    EXPECT_NEAR(beeps[i] - beeps[i - 1], interval, 1.0 / 60.0 + 1e-6) << i;
    interval *= 0.834323;
  }
  EXPECT_GT(105.0 - beeps.back(), 1.0);
  EXPECT_EQ(Instances("final_beep").size(), 1u);
}

// The game logic's own frames reach the presentation through the car's think pass: a car on the floor
// starts its rolling cue and keeps it.
TEST_F(CarPresentationTest, TheFrameRunsThePresentationOfACar) {
  Begin();
  Car* car = MakeSoundCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  s_local = car;
  g_FrameTimer.gameDelta = 1.0 / 60.0;
  Frames(10, true);
  const auto tire = Instances("tire");
  ASSERT_EQ(tire.size(), 1u);
  EXPECT_EQ(tire[0]->state, CUE_INSTANCE_PLAYING);
  EXPECT_FLOAT_EQ(Param(tire[0], "surface"), 10.0f);
}

TEST_F(CarPresentationTest, ACarHiddenFromThisViewerSoundsNoHornOrBombBeep) {
  Begin();
  Car* car = MakeSoundCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_NE(CarThink().step, nullptr);
  car->m_hornSound = Name("horn_a");
  car->m_script.hornUntil = g_FrameTimer.gameTime + 100.0;
  car->m_bombDuration = 100.0f;
  car->m_bombEndTime = g_FrameTimer.gameTime + 100.0;
  // Within every reach of the listener and on screen.
  CarThinkFrame frame;
  frame.dt = 1.0f / 60.0f;
  frame.nearSound = frame.midSound = frame.farSound = frame.onScreen = true;
  struct Case {
    bool hidden, plays;
  } cases[] = {{false, true}, {true, false}, {false, true}};
  for (const Case& c : cases) {
    car->m_hiddenFromView = c.hidden;
    CarThink().step(*car, CarThinkStep::Sounds, frame);
    EXPECT_EQ(car->IsSoundEventPlaying(7), c.plays) << "horn, hidden " << c.hidden;
    EXPECT_EQ(car->IsSoundEventPlaying(18), c.plays) << "bomb beep, hidden " << c.hidden;
  }
}

TEST_F(CarPresentationTest, LegStepsSoundOnTheirPartsOnlyInTheFrameTheFootIsPutDown) {
  Begin();
  const Vec3 at(0, 0.3f, 0);
  Car* car = AsCar(Make("WalkCar", At(at), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
  for (const Vec3& s : {Vec3(-1, 1.2f, -0.5f), Vec3(1, 1.2f, -0.5f)})
    ASSERT_TRUE(car->AddPart(Make("StepLeg", At(at + s), &m_leg)));
  InitPhysics(car);
  car->RecalcParams();
  car->PushVehicleParams();
  car->UpdateGroundContacts(true);
  ASSERT_EQ(car->Legs().Size(), 2u);
  for (CarContactPair& p : car->m_contacts.legs) {
    p.ground.touching = true;
    p.ground.position = at;
    p.ground.normal = Vec3(0, 1, 0);
    p.ground.material = Material("Sand");
  }
  // No foot put down: nothing.
  car->UpdateLegStepSounds(true);
  EXPECT_TRUE(Instances("step").empty());
  // The first leg steps with the car at rest: full volume, on channel 21 of its part.
  car->m_legs[0].stepped = true;
  car->UpdateLegStepSounds(true);
  auto steps = Instances("step");
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_FLOAT_EQ(steps[0]->volume, 1.0f);
  EngineEntity* leg = EntityIdTable::Get(car->Legs()[0].owner.part);
  ASSERT_NE(leg, nullptr);
  EXPECT_TRUE(leg->IsSoundEventPlaying(21));
  // The viewed car's steps use the viewer cue on channel 22.
  s_viewed = car;
  car->m_legs[0].stepped = false;
  car->m_legs[1].stepped = true;
  car->UpdateLegStepSounds(true);
  EXPECT_EQ(Instances("step_p").size(), 1u);
  EXPECT_TRUE(EntityIdTable::Get(car->Legs()[1].owner.part)->IsSoundEventPlaying(22));
  // Out of hearing: the car's step channels stop.
  car->UpdateLegStepSounds(false);
  EXPECT_FALSE(car->IsSoundEventPlaying(21));
}

TEST_F(CarPresentationTest, VerticalLegsSlipLoopInStateThreeAndLandUprightOnly) {
  Begin();
  const Vec3 at(0, 0.3f, 0);
  Car* car = AsCar(Make("WalkCar", At(at), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
  for (const Vec3& s : {Vec3(-0.8f, 0.8f, 0), Vec3(0.8f, 0.8f, 0)})
    ASSERT_TRUE(car->AddPart(Make("StepVerticalLeg", At(at + s), &m_verticalLeg)));
  InitPhysics(car);
  car->RecalcParams();
  car->PushVehicleParams();
  car->UpdateGroundContacts(true);
  ASSERT_EQ(car->VerticalLegs().Size(), 2u);
  WalkerController* walker = car->Vehicle()->GetWalkerController();
  ASSERT_NE(walker, nullptr);
  for (CarContactPair& p : car->m_contacts.verticalLegs) {
    p.ground.touching = true;
    p.ground.position = at;
    p.ground.normal = Vec3(0, 1, 0);
    p.ground.material = Material("Sand");
  }
  for (CarVerticalLegRecord& r : car->m_verticalLegs) r.stepped = true;
  // Slipping: no step cues, the slipping loop instead, and landing after a fall.
  walker->gaitState = 3;
  car->m_airborne = true;
  car->UpdateVerticalLegSounds();
  EXPECT_TRUE(Instances("vstep").empty());
  EXPECT_EQ(Instances("legs_slip").size(), 1u);
  EXPECT_EQ(Instances("legs_land").size(), 1u);
  // Walking again: the loop ends and both legs step, whatever their volume in state 2.
  walker->gaitState = 2;
  car->m_airborne = false;
  car->UpdateVerticalLegSounds();
  EXPECT_EQ(Instances("vstep").size(), 2u);
  for (const auto* i : Instances("legs_slip")) EXPECT_NE(i->state, CUE_INSTANCE_PLAYING);
  EXPECT_EQ(Instances("legs_land").size(), 1u);  // no fall, no landing
}

// The jets are effect entities: a particles library gives them their items (the jet still loading, so
// its play state waits in the load record).
class CarLegJetsTest : public CarPresentationTest {
 protected:
  void SetUp() override {
    CarPresentationTest::SetUp();
    m_particles.Add("particles/leg_jet", false);
  }
  particletest::FakeParticles m_particles;
};

TEST_F(CarLegJetsTest, VerticalLegJetsFireWithTheirLoopWhileSlippingThrustingOrASkillWorks) {
  Begin();
  // The jet leg's model: the walker leg's bones and two of the four jet bones.
  RenderModel jetLeg;
  AddBone(jetLeg, "root", Vec3());
  AddBone(jetLeg, "wheel", Vec3());
  AddBone(jetLeg, "foot", Vec3(0, -0.8f, 0));
  AddBone(jetLeg, "fx_m_b", Vec3(0, -0.6f, 0.2f));
  AddBone(jetLeg, "fx_m_fr", Vec3(0, -0.6f, -0.2f));
  const Vec3 at(0, 0.3f, 0);
  Car* car = AsCar(Make("JetWalkCar", At(at), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
  for (const Vec3& s : {Vec3(-0.8f, 0.8f, 0), Vec3(0.8f, 0.8f, 0)})
    ASSERT_TRUE(car->AddPart(Make("JetVerticalLeg", At(at + s), &jetLeg)));
  InitPhysics(car);
  car->RecalcParams();
  car->PushVehicleParams();
  ASSERT_EQ(car->VerticalLegs().Size(), 2u);
  WalkerController* walker = car->Vehicle()->GetWalkerController();
  ASSERT_NE(walker, nullptr);
  // The leg set-up made one stopped jet per jet bone of the leg, with the leg's "jet_effect".
  auto jets = [&](u32 leg) {
    std::vector<EffectEntity*> out;
    for (EntityHandle h : car->m_verticalLegs[leg].jetEffects.effects)
      if (EffectEntity* fx = EffectEntity::FromHandle(h)) out.push_back(fx);
    return out;
  };
  std::vector<EntityHandle> made;
  for (u32 leg = 0; leg < 2; ++leg) {
    EXPECT_TRUE(car->VerticalLegs()[leg].HasJets());
    const auto fx = jets(leg);
    ASSERT_EQ(fx.size(), 2u);
    for (EffectEntity* e : fx) {
      EXPECT_EQ(e->RequestedEffect(), Name("particles/leg_jet"));
      EXPECT_EQ(e->Parent(), EntityIdTable::Get(car->VerticalLegs()[leg].owner.part));
      EXPECT_FALSE(e->IsPlaying());
      made.push_back(e->Handle());
    }
  }
  auto playing = [&] {
    u32 n = 0;
    for (u32 leg = 0; leg < 2; ++leg)
      for (EffectEntity* e : jets(leg)) n += e->IsPlaying() ? 1u : 0u;
    return n;
  };
  auto loopPlaying = [&] {
    u32 n = 0;
    for (const auto* i : Instances("legs_jets")) n += i->state == CUE_INSTANCE_PLAYING ? 1u : 0u;
    return n;
  };
  // Walking on the ground, nothing thrusting: no jets, no loop.
  walker->gaitState = 1;
  car->UpdateVerticalLegJets(true);
  EXPECT_EQ(playing(), 0u);
  EXPECT_TRUE(Instances("legs_jets").empty());
  // Slipping (state 3): every jet and one loop, kept from frame to frame.
  walker->gaitState = 3;
  car->UpdateVerticalLegJets(true);
  car->UpdateVerticalLegJets(true);
  EXPECT_EQ(playing(), 4u);
  EXPECT_EQ(Instances("legs_jets").size(), 1u);
  EXPECT_EQ(loopPlaying(), 1u);
  // Walking again: the jets stop and the loop is let go.
  walker->gaitState = 1;
  car->UpdateVerticalLegJets(true);
  EXPECT_EQ(playing(), 0u);
  EXPECT_EQ(loopPlaying(), 0u);
  EXPECT_EQ(car->m_verticalLegJetsCue, -1);
  // The movement controller's jet thrust fires them too; a new loop starts.
  car->Vehicle()->movementController.SetJetThrust(true);
  car->UpdateVerticalLegJets(true);
  EXPECT_EQ(playing(), 4u);
  EXPECT_EQ(loopPlaying(), 1u);
  EXPECT_EQ(Instances("legs_jets").size(), 2u);
  car->Vehicle()->movementController.SetJetThrust(false);
  // A working dash or jetpack does as well.
  const CarWheelHeightHooks savedSkills = CarWheelHeights();
  CarWheelHeights().physicsSkillActive = [](const Car&) { return true; };
  car->UpdateVerticalLegJets(true);
  EXPECT_EQ(playing(), 4u);
  // No longer near: the jets stop and the loop ends, its handle kept.
  const i32 loop = car->m_verticalLegJetsCue;
  ASSERT_GE(loop, 0);
  car->UpdateVerticalLegJets(false);
  EXPECT_EQ(playing(), 0u);
  EXPECT_EQ(loopPlaying(), 0u);
  EXPECT_EQ(car->m_verticalLegJetsCue, loop);
  CarWheelHeights() = savedSkills;
  // Releasing the car's physics removes the jets with the legs.
  car->ReleasePhysics();
  for (EntityHandle h : made) EXPECT_EQ(EffectEntity::FromHandle(h), nullptr);
}

TEST_F(CarLegJetsTest, ALegWithoutJetBonesHasNoJetsAndNeverLoops) {
  Begin();
  const Vec3 at(0, 0.3f, 0);
  Car* car = AsCar(Make("JetWalkCar", At(at), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
  for (const Vec3& s : {Vec3(-0.8f, 0.8f, 0), Vec3(0.8f, 0.8f, 0)})
    ASSERT_TRUE(car->AddPart(Make("JetVerticalLeg", At(at + s), &m_verticalLeg)));
  InitPhysics(car);
  ASSERT_EQ(car->VerticalLegs().Size(), 2u);
  for (const CarVerticalLegRecord& r : car->VerticalLegs()) EXPECT_FALSE(r.HasJets());
  car->Vehicle()->GetWalkerController()->gaitState = 3;
  car->UpdateVerticalLegJets(true);
  EXPECT_TRUE(Instances("legs_jets").empty());
}

TEST_F(CarPresentationTest, TheStealthOverlayRisesToItsLevelWhileStealthedAndFallsAfter) {
  Begin();
  Car* car = MakeSoundCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  g_FrameTimer.gameDelta = 0.1;
  car->UpdateEffectOverlays();
  EXPECT_EQ(car->m_presentation.stealthOverlay.level, 0.0f);
  // Up by 2 a second, held at the stealthed level.
  car->m_stealth.secondFlag = true;
  car->UpdateEffectOverlays();
  EXPECT_NEAR(car->m_presentation.stealthOverlay.level, 0.2f, 1e-6f);
  for (int i = 0; i < 10; ++i) car->UpdateEffectOverlays();
  EXPECT_FLOAT_EQ(car->m_presentation.stealthOverlay.level, 0.85f);
  EXPECT_FLOAT_EQ(car->m_stealth.level, 0.85f) << "the car now counts as stealthed";
  EXPECT_EQ(car->m_presentation.stealthOverlay.lastParameter, 1.0f) << "a stealth that is not the module's";
  // Down as fast once the stealth ends, never below 0.
  car->m_stealth.secondFlag = false;
  car->UpdateEffectOverlays();
  EXPECT_NEAR(car->m_presentation.stealthOverlay.level, 0.65f, 1e-6f);
  for (int i = 0; i < 10; ++i) car->UpdateEffectOverlays();
  EXPECT_EQ(car->m_presentation.stealthOverlay.level, 0.0f);
  EXPECT_EQ(car->m_stealth.level, 0.0f);
  g_FrameTimer.gameDelta = 1.0 / 60.0;
}

TEST_F(CarPresentationTest, TheViewedCarsStatusImpactMissileAlarmAndStealthDetectorCues) {
  Begin();
  const Vec3 at(0, 0.3f, 0);
  Car* car = AsCar(Make("StatusCar", At(at), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
  InitPhysics(car);
  static u32 s_bits = 0;
  static bool s_locked = false;
  static f32 s_detected = 0.0f;
  s_bits = 0;
  s_locked = false;
  s_detected = 0.0f;
  CarPresentation().statusBits = [](const Car&) { return s_bits; };
  CarPresentation().lockedMissileDistance = [](const Car&, f32* d) {
    *d = 50.0f;
    return s_locked;
  };
  CarPresentation().stealthDetection = [](const Car&) { return s_detected; };
  auto playing = [&](const char* cue) {
    u32 n = 0;
    for (const auto* i : Instances(cue)) n += i->state == CUE_INSTANCE_PLAYING ? 1u : 0u;
    return n;
  };
  auto frame = [&] {
    car->UpdateImpactSound();
    car->UpdateMissileAlarm();
    car->UpdateStealthDetectorSound();
  };
  // Another player's car: no status cue, whatever holds.
  s_bits = 1;
  s_locked = true;
  s_detected = 0.5f;
  frame();
  EXPECT_TRUE(Instances("acid_hit").empty());
  EXPECT_TRUE(Instances("missile_alarm").empty());
  EXPECT_TRUE(Instances("detector").empty());
  EXPECT_FALSE(car->m_missileAlarm);
  // The viewed car: acid first; frozen and burning at once sound frost; the alarm's spawn rate falls
  // with the missile's distance (50 of 200 m: 0.75); the detector's follows the detection.
  s_viewed = car;
  frame();
  EXPECT_EQ(playing("acid_hit"), 1u);
  EXPECT_TRUE(car->m_missileAlarm);
  ASSERT_EQ(playing("missile_alarm_p"), 1u);
  EXPECT_FLOAT_EQ(Param(Instances("missile_alarm_p")[0], "spawn_rate"), 0.75f);
  ASSERT_EQ(playing("detector_p"), 1u);
  EXPECT_FLOAT_EQ(Param(Instances("detector_p")[0], "spawn_rate"), 0.5f);
  s_bits = 4 | 8;
  frame();
  EXPECT_EQ(playing("acid_hit"), 0u);
  EXPECT_EQ(playing("frost_hit"), 1u);
  EXPECT_TRUE(Instances("fire_hit").empty());
  frame();
  EXPECT_EQ(Instances("frost_hit").size(), 1u);  // kept, not restarted
  // The alarm is silenced by the notification setting 1; no detection stops the detector; no status
  // stops the impact sound.
  car_missileAlarmNotification.SetInt(1);
  s_detected = 0.0f;
  s_bits = 0;
  frame();
  EXPECT_EQ(playing("missile_alarm_p"), 0u);
  EXPECT_EQ(playing("detector_p"), 0u);
  EXPECT_EQ(playing("frost_hit"), 0u);
  car_missileAlarmNotification.SetInt(0);
}

TEST_F(CarPresentationTest, CabinsNamingAnIdleSoundFormOneGroupWithTheCuesReachAndLeaveItStopped) {
  Begin();
  m_sound.cueReach[Name("cabin_idle")] = 25.0f;
  Car* car = MakeSoundCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  EngineEntity* cabins[2];
  for (u32 i = 0; i < 2; ++i) {
    cabins[i] = Make("IdleCabin", At(Vec3(0.5f * static_cast<f32>(i), 1.3f, 0)), nullptr);
    ASSERT_TRUE(cabins[i] && car->AddPart(cabins[i]));
  }
  car->RefreshParts(false);
  ASSERT_EQ(car->m_idleSoundGroups.Size(), 1u);
  const Car::CarIdleSoundGroup& g = car->m_idleSoundGroups[0];
  EXPECT_EQ(g.sound, Name("cabin_idle"));
  EXPECT_FLOAT_EQ(g.maxDistanceSq, 625.0f);
  EXPECT_EQ(g.parts.Size(), 2u);
  m_sound.listener = Vec3(0, 0, 10);
  car->UpdateIdleSoundGroups(true);
  const auto playing = Instances("cabin_idle");
  ASSERT_EQ(playing.size(), 1u);
  // Both cabins gone: the group goes and its cue stops.
  for (EngineEntity* c : cabins) ASSERT_TRUE(car->RemovePart(c));
  car->RefreshParts(false);
  EXPECT_TRUE(car->m_idleSoundGroups.Empty());
  EXPECT_EQ(playing[0]->state, CUE_INSTANCE_STOPPED);
}

TEST_F(CarPresentationTest, IdleSoundGroupsPlayWithinTheirReachAtTheirPartOrTheCar) {
  Begin();
  Car* car = MakeSoundCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  Car::CarIdleSoundGroup one;
  one.sound = Name("idle_one");
  one.maxDistanceSq = 400.0f;
  one.parts.PushBack(static_cast<u32>(car->PartAt(1)->Handle()));  // a wheel: it sits there
  Car::CarIdleSoundGroup two;
  two.sound = Name("idle_two");
  two.maxDistanceSq = 400.0f;
  two.parts.PushBack(static_cast<u32>(car->PartAt(1)->Handle()));
  two.parts.PushBack(static_cast<u32>(car->PartAt(2)->Handle()));
  car->m_idleSoundGroups.PushBack(one);
  car->m_idleSoundGroups.PushBack(two);
  m_sound.listener = Vec3(0, 0, 10);
  car->UpdateIdleSoundGroups(true);
  const auto a = Instances("idle_one");
  const auto b = Instances("idle_two");
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_FLOAT_EQ(a[0]->position.x, car->PartAt(1)->GetTransform().position.x);
  EXPECT_FLOAT_EQ(b[0]->position.x, car->GetTransform().position.x);  // two parts: on the car
  // Kept while within reach; the listener 30 m away stops them; back within reach they start again.
  car->UpdateIdleSoundGroups(true);
  EXPECT_EQ(Instances("idle_one").size(), 1u);
  m_sound.listener = Vec3(0, 0, 30);
  car->UpdateIdleSoundGroups(true);
  EXPECT_NE(a[0]->state, CUE_INSTANCE_PLAYING);
  EXPECT_EQ(car->m_idleSoundGroups[0].cue, -1);
  m_sound.listener = Vec3(0, 0, 10);
  car->UpdateIdleSoundGroups(true);
  EXPECT_EQ(Instances("idle_one").size(), 2u);
  // Out of hearing: every group stops.
  car->UpdateIdleSoundGroups(false);
  for (const Car::CarIdleSoundGroup& g : car->m_idleSoundGroups) EXPECT_EQ(g.cue, -1);
}

TEST_F(CarPresentationTest, BombBeepPhaseRunsDownToZeroAndStopsWithoutABomb) {
  Begin();
  Car* car = MakeSoundCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  car->UpdateBombBeep(true);
  EXPECT_FALSE(car->IsSoundEventPlaying(18));
  g_FrameTimer.gameTime = 50.0;
  car->m_bombDuration = 10.0f;
  car->m_bombEndTime = 60.0;
  car->UpdateBombBeep(true);
  const auto beeps = Instances("event:/festivals/helloween_bomb_beep");
  ASSERT_EQ(beeps.size(), 1u);
  EXPECT_FLOAT_EQ(Param(beeps[0], "phase"), 1.0f);
  g_FrameTimer.gameTime = 57.5;
  car->UpdateBombBeep(true);
  EXPECT_FLOAT_EQ(Param(beeps[0], "phase"), 0.25f);
  g_FrameTimer.gameTime = 61.0;  // past its end: held at 0, the same cue
  car->UpdateBombBeep(true);
  EXPECT_FLOAT_EQ(Param(beeps[0], "phase"), 0.0f);
  EXPECT_EQ(Instances("event:/festivals/helloween_bomb_beep").size(), 1u);
  car->UpdateBombBeep(false);  // out of hearing
  EXPECT_FALSE(car->IsSoundEventPlaying(18));
}

TEST(CarFlameRocketGrouping, NeighboursShareALightUnlessApartAlongTheCarsLength) {
  struct Row {
    Vec3 offset;
    u32 clusters;
  } const rows[] = {
      {Vec3(1.2f, 0, 0), 1},    // 1.44 m²
      {Vec3(1.4f, 0, 0), 2},    // 1.96 m²
      {Vec3(0, 0, 0.35f), 2},   // apart along z, however close
      {Vec3(0, 0.3f, 0.3f), 1},
  };
  for (const Row& r : rows) {
    CarFlameRocketLights::Record records[2];
    records[0].position = Vec3(5, 1, 5);
    records[0].glow = 0.4f;
    records[1].position = records[0].position + r.offset;
    records[1].glow = 0.2f;
    f32 distances[1] = {};
    CarFlameRocketLights::Cluster clusters[2];
    const u32 n = GroupFlameRockets(records, 2, 3, Quat::Identity(), distances, true, clusters);
    EXPECT_EQ(n, r.clusters) << r.offset.x << " " << r.offset.z;
    if (n == 1) {
      EXPECT_EQ(clusters[0].count, 2u);
      EXPECT_NEAR(clusters[0].glowSum, 0.6f, 1e-6f);
      EXPECT_NEAR(clusters[0].centre.x, records[0].position.x + r.offset.x * 0.5f, 1e-5f);
    }
  }
  // The best seed takes the most neighbours; the lone rocket lights itself.
  CarFlameRocketLights::Record records[4];
  const f32 xs[4] = {0.0f, 1.0f, 2.0f, 10.0f};
  for (u32 i = 0; i < 4; ++i) records[i].position = Vec3(xs[i], 0, 0);
  f32 distances[6] = {};
  CarFlameRocketLights::Cluster clusters[4];
  ASSERT_EQ(GroupFlameRockets(records, 4, 0xF, Quat::Identity(), distances, true, clusters), 2u);
  EXPECT_EQ(clusters[0].members, 0x7u);
  EXPECT_EQ(clusters[1].members, 0x8u);
  // Only glowing rockets take part.
  ASSERT_EQ(GroupFlameRockets(records, 4, 0x5, Quat::Identity(), distances, false, clusters), 2u);
  EXPECT_EQ(clusters[0].count + clusters[1].count, 2u);
}

TEST_F(CarPresentationTest, FlameRocketLightBrightensOnRegroupingAndGoesWithTheQualitySetting) {
  Begin();
  Car* car = MakeSoundCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  static std::map<EntityHandle, f32> glow;
  glow.clear();
  CarPresentation().rocketGlow = [](const EngineEntity& e) {
    const auto it = glow.find(e.Handle());
    return it == glow.end() ? 0.0f : it->second;
  };
  EngineEntity* rocket = Make("Rocket", At(Vec3(0, 2, 3)), nullptr);
  ASSERT_NE(rocket, nullptr);
  glow[rocket->Handle()] = 0.5f;
  CarFlameRocketLights& r = car->m_presentation.rocketLights;
  ASSERT_TRUE(r.AddRocket(rocket->Handle(), 1));
  car->UpdateFlameRocketLights(true);
  ASSERT_EQ(r.lightCount, 1u);
  const EntityHandle lightHandle = r.lights[0];
  EngineEntity* light = EntityIdTable::Get(lightHandle);
  ASSERT_NE(light, nullptr);
  ASSERT_TRUE(light->IsA(PointLight::s_class));
  EXPECT_EQ(light->Parent(), car);
  EXPECT_NEAR(static_cast<PointLight*>(light)->m_intensityScale, 0.55f, 1e-6f);
  car->UpdateFlameRocketLights(true);
  EXPECT_NEAR(static_cast<PointLight*>(light)->m_intensityScale, 0.5f, 1e-6f);
  // Not near: the lights go dark.
  car->UpdateFlameRocketLights(false);
  EXPECT_FALSE(r.lightsOn);
  EXPECT_FLOAT_EQ(static_cast<PointLight*>(light)->m_intensityScale, 0.0f);
  // Quality 0 removes the pool; back to 1, the next regrouping makes a new light.
  CVar* quality = CVar::Find("Client.LightsQuality");
  ASSERT_NE(quality, nullptr);
  quality->SetInt(0);
  car->UpdateFlameRocketLights(true);
  EXPECT_EQ(r.lightCount, 0u);
  const EngineEntity* gone = EntityIdTable::Get(lightHandle);
  EXPECT_TRUE(!gone || gone->IsRemoved());
  quality->SetInt(1);
  car->UpdateFlameRocketLights(true);
  EXPECT_EQ(r.lightCount, 1u);
  // A rocket that is gone leaves the list.
  rocket->Remove();
  car->UpdateFlameRocketLights(true);
  EXPECT_EQ(r.rocketCount, 0u);
  CarPresentation().rocketGlow = nullptr;
}

// The viewer's voice line when another car loses all its running gear: 32 for an enemy, 31 for a
// friend, once; nothing for the viewer's own car or a car that never had wheels.
std::vector<std::pair<Car*, u32>> s_lossLines;
EngineEntity* s_viewer = nullptr;
TEST_F(CarPresentationTest, AnotherCarLosingItsWheelsIsToldOnceAsFriendOrEnemy) {
  Begin();
  const GameplayHooks savedGameplay = Gameplay();
  const CarRefreshHooks savedRefresh = CarRefresh();
  CarRefresh().movementLossSentence = [](Car& car, u32 line) { s_lossLines.emplace_back(&car, line); };
  Gameplay().localPlayerSlot = [] { return 2; };
  Gameplay().playerEntity = [](i32 slot) { return slot == 2 ? s_viewer : nullptr; };
  RelationshipTable* relations = RelationshipTable::Get();
  ASSERT_NE(relations, nullptr);
  ASSERT_TRUE(relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy)));
  ASSERT_TRUE(relations->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend)));
  Car* viewer = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(viewer, nullptr);
  viewer->SetRelationshipGroup(1);
  s_viewer = viewer;
  const auto stripWheels = [](Car& car) {
    for (u32 i = car.PartCount(); i-- > 0;)
      if (CarPart* p = car.PartAt(i); p && p->kind != kWheelNone) car.RemovePart(p);
    car.RefreshParts(true);
  };
  const struct {
    i32 group;
    u32 line;
  } cases[] = {{2, 32u}, {1, 31u}};
  f32 x = 10.0f;
  for (const auto& c : cases) {
    s_lossLines.clear();
    Car* other = MakeCar(Vec3(x += 10.0f, 0.3f, 0));
    ASSERT_NE(other, nullptr);
    other->SetRelationshipGroup(c.group);
    other->RefreshParts(true);
    EXPECT_TRUE(s_lossLines.empty()) << "it still has its wheels";
    stripWheels(*other);
    ASSERT_EQ(s_lossLines.size(), 1u) << c.group;
    EXPECT_EQ(s_lossLines[0].first, other);
    EXPECT_EQ(s_lossLines[0].second, c.line);
    other->RefreshParts(false);
    EXPECT_EQ(s_lossLines.size(), 1u) << "said once";
  }
  s_lossLines.clear();
  stripWheels(*viewer);
  EXPECT_TRUE(s_lossLines.empty()) << "the viewer's own car";
  s_viewer = nullptr;
  Gameplay() = savedGameplay;
  CarRefresh() = savedRefresh;
}

}  // namespace carpresentation_test
}  // namespace Game_Car_CarPresentation_test
