// A car made of code-built parts in a running level: its physics, its drive through the frames' car
// pre-steps, its think pass in order, its removal; and the small lookups of the car class.
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Threading/TaskGraph.h"

#include "CarTestSupport.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/VehiclePhysics/VehicleCreation.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"
#include "Game/Entity/CarUpdateSystem.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/RumbleSystem.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Entity/OutlineComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/VisibilityCache.h"
#include "Game/Entity/EntityAnimation.h"
#include "Game/GameEntity/Activities.h"

namespace Game_Car_CarEntity_test {
namespace carentity_test {

using car_test::CarFixture;

class CarEntity : public CarFixture {
 public:
  void StartLevel() { Start("levels/maps/yard"); }
  Car* MakeCarAt(const Vec3& at) { return MakeCar(at); }
  static void Run(u32 frames) { Frames(frames, true); }
};

f32 Speed(const Car& car) {
  const btRigidBody* body = btRigidBody::upcast(car.Vehicle()->body->CollisionObject());
  return body->getLinearVelocity().length();
}
Vec3 Forward(const Car& car) { return car.GetTransform().rotation.Rotate(Vec3(0, 0, -1)); }

TEST_F(CarEntity, ACarOfCodeBuiltPartsDrivesTurnsStopsAndLeavesNoVehicle) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_NE(car->Vehicle(), nullptr);
  IVehiclePhysics* v = car->Vehicle();
  ASSERT_EQ(v->WheelCount(), 4u);
  EXPECT_EQ(car->Wheels().Size(), 4u);
  Frames(30, true);  // settle on the wheels
  // The cabin's numbers reached the vehicle at the first think: its top speed of 72 km/h, and the
  // parts' speed limit (none lower than the global 130 km/h) as the forward limit.
  EXPECT_NEAR(v->maxSpeed, 20.0f, 1e-3f);
  EXPECT_NEAR(v->engineLimits.v[EngineLimits::kSpeed], 130.0f * 0.2777778f, 1e-3f);

  // Full throttle: the frames' car pre-steps hand the inputs to the vehicle (nobody calls it here).
  const Vec3 start = car->GetTransform().position;
  car->m_controlState.axes[0] = 1.0f;
  f32 top = 0.0f;
  for (u32 i = 0; i < 360; ++i) {
    Frames(1, true);
    top = std::max(top, Speed(*car));
  }
  const Vec3 driven = car->GetTransform().position - start;
  EXPECT_GT(std::sqrt(driven.x * driven.x + driven.z * driven.z), 50.0f);
  EXPECT_GT(top, 0.9f * 20.0f);
  EXPECT_LT(top, 1.1f * 20.0f);
  EXPECT_GT(car->GetTransform().rotation.Rotate(Vec3(0, 1, 0)).y, 0.95f);  // upright

  // A turn: the heading swings by more than 60 degrees.
  const Vec3 before = Forward(*car);
  car->m_controlState.axes[1] = 1.0f;
  Frames(150, true);
  const Vec3 after = Forward(*car);
  EXPECT_LT(Dot(Vec3(before.x, 0, before.z), Vec3(after.x, 0, after.z)), 0.5f);

  // Brake to a stop.
  car->m_controlState = CarControlState{};
  car->m_brakeInput = true;
  Frames(240, true);
  EXPECT_LT(Speed(*car), 0.5f);
  const Vec3 p = car->GetTransform().position;
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));

  // Removal hands the vehicle back: none is left in the world or waiting in the pool after a frame.
  PhysicsWorld* world = GameLogic::LevelPhysics();
  car->Remove();
  EXPECT_EQ(car->Vehicle(), nullptr);
  Frames(2, true);
  Physics::EndFrame();  // as the application's frame ends
  EXPECT_EQ(world->VehicleCount(), 0u);
  EXPECT_TRUE(VehiclePool::PendingEmpty());
}

// The car's centre is the middle of its model's box, turned with the car; without a model it is the
// car's position.
TEST_F(CarEntity, TheCarsCentreIsTheMiddleOfItsModel) {
  StartYard();
  m_chassis.boundsMin = Vec3(-1, 0, -2);
  m_chassis.boundsMax = Vec3(1, 1.6f, 2);
  Car* car = MakeCarAt(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  car->OnRenderModelChanged();  // as the model's arrival tells the car
  EXPECT_NEAR((car->GetWorldCenter() - Vec3(0, 1.1f, 0)).Length(), 0.0f, 1e-4f);
  Transform turned = car->GetTransform();
  turned.rotation = Quat::FromAxisAngle(Vec3(0, 0, 1), 3.14159265f);  // on its roof
  car->SetTransform(turned);
  EXPECT_NEAR((car->GetWorldCenter() - (car->GetTransform().position + Vec3(0, -0.8f, 0))).Length(), 0.0f, 1e-3f);
  car->m_renderModel = nullptr;
  car->OnRenderModelChanged();
  EXPECT_EQ(car->GetWorldCenter(), car->GetTransform().position);
  car->m_renderModel = &m_chassis;
}

TEST_F(CarEntity, ThePreStepRunsOnlyForCarsOfItsWorldWithAVehicle) {
  StartYard();
  Car* driving = MakeCar(Vec3(0, 0.3f, 0));
  Car* bare = MakeCar(Vec3(10, 0.3f, 0), false, false);
  ASSERT_TRUE(driving && bare);
  EXPECT_TRUE(Gameplay().isCar(driving));
  EXPECT_FALSE(Gameplay().isCar(bare->PartAt(0)));
  std::vector<EngineEntity*> seen;
  Gameplay().forEachCar(
      GameLogic::MainWorld(),
      [](EngineEntity* car, void* context) {
        static_cast<std::vector<EngineEntity*>*>(context)->push_back(car);
        return true;
      },
      &seen);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_TRUE(Gameplay().carHasVehiclePhysics(driving));
  EXPECT_FALSE(Gameplay().carHasVehiclePhysics(bare));
  // The throttle of the car without a vehicle reaches nothing; the other car starts rolling.
  driving->m_controlState.axes[0] = 1.0f;
  bare->m_controlState.axes[0] = 1.0f;
  Frames(60, true);
  EXPECT_GT(Speed(*driving), 1.0f);
  EXPECT_EQ(bare->Vehicle(), nullptr);
}

// The start-up's car hooks answer the flags that scoring, warning volumes and geysers read of a car;
// anything that is no car gets no answer.
TEST_F(CarEntity, TheCarFlagsComeFromTheCarItself) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_NE(Gameplay().carFlags, nullptr);
  const struct {
    bool deployed, nested;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    car->m_deployedBySkill = c.deployed;
    car->m_nestedCar = c.nested;
    CarFlags flags;
    ASSERT_TRUE(Gameplay().carFlags(car, &flags));
    EXPECT_EQ(flags.deployedBySkill, c.deployed) << c.deployed << c.nested;
    EXPECT_EQ(flags.nestedCar, c.nested) << c.deployed << c.nested;
    EXPECT_FALSE(flags.thinkSuspended);
  }
  CarFlags untouched;
  untouched.nestedCar = true;
  EXPECT_FALSE(Gameplay().carFlags(car->PartAt(0), &untouched));
  EXPECT_FALSE(Gameplay().carFlags(nullptr, &untouched));
  EXPECT_TRUE(untouched.nestedCar);
}

TEST_F(CarEntity, MoreThanFourCarsPreUpdateOnTheWorkersAlikeAndTheSwitchMakesItSerial) {
  TaskGraphSettings settings;
  settings.workerCount = 4;
  TaskGraph::Create(settings);
  StartYard();
  std::vector<Car*> cars;
  for (u32 i = 0; i < 6; ++i) cars.push_back(MakeCar(Vec3(8.0f * static_cast<f32>(i), 0.3f, 0)));
  for (Car* c : cars) ASSERT_NE(c, nullptr);
  CarUpdateSystem* system = GameLogic::MainWorld()->FindSystem<CarUpdateSystem>();
  ASSERT_NE(system, nullptr);
  for (Car* c : cars) c->m_controlState.axes[0] = 1.0f;
  Frames(60, true);
  EXPECT_TRUE(system->LastPreStepParallel());
  // Identical cars with identical inputs: the same speed on every worker.
  for (Car* c : cars) EXPECT_NEAR(Speed(*c), Speed(*cars[0]), 1e-3f);
  EXPECT_GT(Speed(*cars[0]), 3.0f);
  CVar::Find("Car.Physics.PreUpdateMT")->SetString("0");
  Frames(4, true);  // some frames have no sub-step
  EXPECT_FALSE(system->LastPreStepParallel());
  CVar::Find("Car.Physics.PreUpdateMT")->SetString("1");
  GameLogic::SetLevelActive(false);
  GameLogic::Shutdown();
  TaskGraph::Destroy();
}

// Twelve cars driven with different inputs for 90 frames in a fresh level, their pre-updates on a
// graph of `workers` threads: every body's pose and velocities, as bits.
std::vector<u32> DriveOnWorkers(CarEntity& fixture, u32 workers, bool& parallel) {
  TaskGraphSettings settings;
  settings.workerCount = workers;
  TaskGraph::Create(settings);
  std::vector<u32> bits;
  if (GameLogic::Init()) {
    fixture.StartLevel();
    std::vector<Car*> cars;
    for (u32 i = 0; i < 12; ++i) {
      Car* c = fixture.MakeCarAt(Vec3(8.0f * static_cast<f32>(i % 4), 0.3f, 10.0f * static_cast<f32>(i / 4)));
      if (!c) continue;
      c->m_controlState.axes[0] = 0.4f + 0.05f * static_cast<f32>(i);
      c->m_controlState.axes[1] = (static_cast<f32>(i % 5) - 2.0f) * 0.3f;
      cars.push_back(c);
    }
    CarEntity::Run(90);
    CarUpdateSystem* system = GameLogic::MainWorld()->FindSystem<CarUpdateSystem>();
    parallel = system && system->LastPreStepParallel();
    for (Car* c : cars) {
      const Transform& t = c->GetTransform();
      const Vec3 v = c->GetLinearVelocity(), w = c->GetAngularVelocity();
      for (f32 f : {t.position.x, t.position.y, t.position.z, t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w, v.x,
                    v.y, v.z, w.x, w.y, w.z})
        bits.push_back(std::bit_cast<u32>(f));
    }
  }
  GameLogic::SetLevelActive(false);
  GameLogic::Shutdown();
  TaskGraph::Destroy();
  return bits;
}

TEST_F(CarEntity, PreUpdatesOnOneAndOnEightWorkersGiveTheSameBits) {
  bool parallelOne = false, parallelEight = false;
  const std::vector<u32> one = DriveOnWorkers(*this, 1, parallelOne);
  const std::vector<u32> eight = DriveOnWorkers(*this, 8, parallelEight);
  ASSERT_EQ(one.size(), 12u * 13u);
  EXPECT_TRUE(parallelOne && parallelEight);
  EXPECT_EQ(one, eight);
  // The cars did move (the comparison is not of parked cars).
  EXPECT_NE(one[0], std::bit_cast<u32>(0.0f));
}

// Records the think steps in the order they run.
std::vector<CarThinkStep>& Steps() {
  static std::vector<CarThinkStep> steps;
  return steps;
}

TEST_F(CarEntity, TheThinkPassRunsItsStepsInOrderAndAReplicaSkipsTheAuthoritativeOnes) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  car->Think();  // the parts' joining is handled
  Steps().clear();
  CarThink().step = [](Car&, CarThinkStep step, const CarThinkFrame&) { Steps().push_back(step); };
  using S = CarThinkStep;
  // No view drew the car: it does not animate, unless it always animates.
  car->Think();
  EXPECT_EQ(std::count(Steps().begin(), Steps().end(), S::Animation), 0);
  EXPECT_EQ(std::count(Steps().begin(), Steps().end(), S::PartVisuals), 0);
  Steps().clear();
  car->m_carFlags |= 0x100u;
  car->Think();
  const std::vector<S> expected = {S::RepairState, S::ParamScaling, S::LiftingJack, S::LocalPlayerState, S::GameMode, S::PhysicsSleep,
                                   S::AiActivity, S::PendingEffects, S::MovementLockScan, S::LocalPlayerView,
                                   S::RunningGearVisuals, S::PartVisuals, S::Stealth, S::Saws, S::SkillSounds,
                                   S::Animation, S::Activation, S::Throttle, S::SpeedClass, S::PerkUpdates,
                                   S::PartUpdates, S::Flares, S::Sounds, S::Outline, S::Grounding, S::HeldEntities,
                                   S::Feedback, S::RemainingEffects};
  EXPECT_EQ(Steps(), expected);

  // A wreck: no saws, sounds, activation, lock scan or held entities; the covered-wreck probe runs.
  Steps().clear();
  car->m_wreck = true;
  car->Think();
  for (S s : {S::Saws, S::Sounds, S::Activation, S::MovementLockScan, S::HeldEntities, S::PhysicsSleep})
    EXPECT_EQ(std::count(Steps().begin(), Steps().end(), s), 0) << static_cast<int>(s);
  EXPECT_EQ(std::count(Steps().begin(), Steps().end(), S::CoveredWreck), 1);

  // A replica runs none of the authoritative steps.
  car->m_wreck = false;
  car->m_stateFlags |= ENTITY_REPLICA;
  Steps().clear();
  car->Think();
  for (S s : {S::RepairState, S::PhysicsSleep, S::AiActivity, S::Activation, S::SpeedClass, S::PartUpdates})
    EXPECT_EQ(std::count(Steps().begin(), Steps().end(), s), 0) << static_cast<int>(s);
  car->m_stateFlags &= ~ENTITY_REPLICA;

  // A destroyed car stops after the wreck check.
  Steps().clear();
  car->m_destroyed = true;
  car->Think();
  EXPECT_TRUE(Steps().empty());
  CarThink().step = nullptr;
}

TEST_F(CarEntity, SpeedMemoryMovementLockAndSoundClasses) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  // The smoothed speed falls by at most 15 km/h per second.
  car->m_smoothedSpeed = 30.0f;
  g_FrameTimer.gameDelta = 0.5f;
  car->Think();
  EXPECT_NEAR(car->m_smoothedSpeed, 30.0f - 0.5f * 4.166667f, 1e-4f);
  // Repairing locks the car only when repairs hold it (a repair whose block went keeps its state until
  // its end time).
  car->m_repairState = 2;
  car->m_netBattle.repairEnd = 1e9f;
  car->Think();
  EXPECT_FALSE(car->m_movementLocked);
  CVar::Find("Car.MoveOnRepair")->SetString("0");
  car->Think();
  EXPECT_TRUE(car->m_movementLocked);
  CVar::Find("Car.MoveOnRepair")->SetString("1");
  // The sound classes by distance from the listener.
  struct Case {
    f32 distance;
    bool farSound, midSound, nearSound;
  };
  static f32 s_distance = 0.0f;
  CarThink().listenerDistanceSq = [](const Vec3&) { return s_distance * s_distance; };
  for (const Case& c : {Case{800, false, false, false}, Case{600, true, false, false}, Case{400, true, true, false},
                        Case{50, true, true, true}}) {
    s_distance = c.distance;
    car->Think();
    EXPECT_EQ(car->m_lastFrame.farSound, c.farSound) << c.distance;
    EXPECT_EQ(car->m_lastFrame.midSound, c.midSound) << c.distance;
    EXPECT_EQ(car->m_lastFrame.nearSound, c.nearSound) << c.distance;
  }
  CarThink().listenerDistanceSq = nullptr;
  g_FrameTimer.gameDelta = 0.0f;
}

// The car's own work sound: on channel 4 while heard from the middle distance, muffled by the car's
// occlusion, quiet farther away; a car whose definition names none stops trying.
TEST_F(CarEntity, TheWorkSoundRunsWithinTheMiddleDistanceAndACarWithoutOneStopsTrying) {
  StartYard();
  FakeSoundSystem sound;
  DefTable("TestCar").SetString("work_sound", "test_work_loop");
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_NE(car->Vehicle(), nullptr);
  const u32 loop = NameTable::Intern(StringView("test_work_loop"));
  auto running = [&]() -> const FakeSoundSystem::Instance* {
    for (const FakeSoundSystem::Instance* i : sound.Started())
      if (i->cue == loop && sound.IsEventValid(i->handle)) return i;
    return nullptr;
  };
  car->m_presentation.occlusion = 0.25f;
  car->Think();
  const FakeSoundSystem::Instance* work = running();
  ASSERT_NE(work, nullptr);
  EXPECT_TRUE(car->IsSoundEventPlaying(4));
  const auto occlusion = work->params.find(NameTable::Intern(StringView("occlusion")));
  ASSERT_NE(occlusion, work->params.end());
  EXPECT_FLOAT_EQ(occlusion->second, 0.25f);
  const i32 handle = work->handle;
  car->Think();
  ASSERT_NE(running(), nullptr);
  EXPECT_EQ(running()->handle, handle) << "a running loop is kept";
  // Beyond 500 m it goes quiet, and comes back nearer.
  sound.listener = car->GetTransform().position + Vec3(600, 0, 0);
  car->Think();
  EXPECT_EQ(running(), nullptr);
  sound.listener = car->GetTransform().position;
  car->Think();
  EXPECT_NE(running(), nullptr);

  Car* plain = MakeCar(Vec3(10, 0.3f, 0));
  ASSERT_NE(plain, nullptr);
  DefTable("TestCar").SetString("work_sound", "");
  plain->Think();
  EXPECT_FALSE(plain->IsSoundEventPlaying(4));
  EXPECT_FALSE(plain->m_presentation.workSoundEnabled);
}

// The running game measures the sound classes from its listener, which sits in the sound world's scale.
TEST_F(CarEntity, TheGamesListenerGivesTheSoundClasses) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  ASSERT_NE(CarThink().listenerDistanceSq, nullptr);
  FakeSoundSystem sound;
  CVar* scale = CVar::Find("Sound.HackDistanceScale");
  ASSERT_NE(scale, nullptr);
  scale->SetString("2");
  struct Case {
    f32 distance;
    bool farSound, midSound, nearSound;
  };
  for (const Case& c : {Case{800, false, false, false}, Case{600, true, false, false}, Case{400, true, true, false},
                        Case{50, true, true, true}}) {
    sound.listener = (car->GetTransform().position + Vec3(c.distance, 0, 0)) * 2.0f;
    car->Think();
    EXPECT_EQ(car->m_lastFrame.farSound, c.farSound) << c.distance;
    EXPECT_EQ(car->m_lastFrame.midSound, c.midSound) << c.distance;
    EXPECT_EQ(car->m_lastFrame.nearSound, c.nearSound) << c.distance;
  }
  scale->SetString("1");
}

TEST_F(CarEntity, TheSmoothingPairAndTheTimedMarks) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  g_FrameTimer.gameDelta = 0.5f;
  struct Case {
    f32 current, target, rate, expected;
  };
  for (const Case& c : {Case{0.2f, 0.9f, 0.0f, 0.9f}, Case{0.2f, 0.9f, 2.0f, 0.45f}, Case{0.2f, 0.3f, 2.0f, 0.3f},
                        Case{0.9f, 0.2f, 2.0f, 0.65f}, Case{0.9f, 0.8f, 1.0f, 0.8f}}) {
    car->m_smoothing = {true, c.current, c.target, c.rate};
    car->Think();
    EXPECT_NEAR(car->m_smoothing.current, c.expected, 1e-5f) << c.current << " " << c.target << " " << c.rate;
  }
  car->m_smoothing = {false, 0.2f, 0.9f, 1.0f};
  car->Think();
  EXPECT_EQ(car->m_smoothing.current, 0.2f);
  // Marks whose time has come clear their bits; a later one stays; a replica clears none.
  g_FrameTimer.gameTime = 10.0;
  car->m_markTimes[0] = 9.0;
  car->m_markTimes[1] = 11.0;
  car->m_markTimes[2] = 11.0;
  car->m_markTimes[3] = 11.0;
  car->m_markFlags = 0xF;
  car->m_stateFlags |= ENTITY_REPLICA;
  car->Think();
  EXPECT_EQ(car->m_markFlags, 0xFu);
  car->m_stateFlags &= ~ENTITY_REPLICA;
  car->Think();
  EXPECT_EQ(car->m_markFlags, 0xEu);
  g_FrameTimer.gameDelta = 0.0f;
}

TEST_F(CarEntity, TheHeatGlowAndTheLocalCarsSpeedRumbleAndHaptics) {
  StartYard();
  const GameplayHooks savedGameplay = Gameplay();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  g_FrameTimer.gameDelta = 0.5f;
  g_FrameTimer.gameTime = 10.0;
  for (f64& t : car->m_markTimes) t = 1e9;  // no mark runs out during the test
  // Heat with the fourth mark raises the glow by half the frame time up to 1; without either it falls.
  CalcinationComponent* heat = CalcinationComponentType::GetOrAdd(car);
  ASSERT_NE(heat, nullptr);
  struct GlowCase {
    u32 marks;
    f32 heatLevel, glow;
  };
  const GlowCase glow[] = {{0x8, 0.5f, 0.25f}, {0x8, 0.5f, 0.5f}, {0x8, 0.5f, 0.75f}, {0x8, 0.5f, 1.0f},
                           {0x8, 0.5f, 1.0f},  {0x0, 0.5f, 0.75f}, {0x8, 0.0f, 0.5f}, {0x8, -0.5f, 0.25f},
                           {0x8, 0.5f, 0.5f}};
  for (const GlowCase& c : glow) {
    car->m_markFlags = c.marks;
    heat->current = heat->target = c.heatLevel;
    car->Think();
    EXPECT_NEAR(car->m_calcinationGlow, c.glow, 1e-6f) << &c - glow;
  }
  // The local player's car: the speed rumble by its squared speed, and the haptics of marks 4, 1 and 8.
  const bool ownRumble = RumbleSystem::Get() == nullptr;
  if (ownRumble) RumbleSystem::Create();
  RumbleSystem* rumble = RumbleSystem::Get();
  static EngineEntity* s_local = nullptr;
  s_local = car;
  Gameplay().localPlayerSlot = [] { return 0; };
  Gameplay().playerEntity = [](i32) { return s_local; };
  auto feedback = [&](u32 kind) {
    for (u32 i = 0; i < rumble->EventCount(); ++i)
      if (rumble->EventAt(i).number == RumbleSystem::kFeedbackBase + kind) return true;
    return false;
  };
  struct RumbleCase {
    bool local, noRumble;
    u32 marks;
    bool rumbles, haptic4, haptic1, haptic13;
  };
  const RumbleCase cases[] = {
      {true, false, 0x5, true, true, true, false},
      {true, false, 0x8, true, false, false, true},
      {true, true, 0x0, false, false, false, false},
      {false, false, 0xD, false, false, false, false},
  };
  for (const RumbleCase& c : cases) {
    s_local = c.local ? static_cast<EngineEntity*>(car) : Named("floor");
    car->m_noRumble[1] = c.noRumble;
    car->m_markFlags = c.marks;
    car->SetLinearVelocity(Vec3(10, 0, 0));
    const Vec3 v = car->GetLinearVelocity();
    rumble->EndFrame();
    car->Think();
    const std::string what = std::to_string(&c - cases);
    EXPECT_EQ(rumble->RefreshedThisFrame(4), c.rumbles) << what;
    if (c.rumbles) {
      EXPECT_NEAR(rumble->ContinuousChannel(4).request.strength, Dot(v, v) * 0.005f, 1e-4f) << what;
    }
    EXPECT_EQ(feedback(4), c.haptic4) << what;
    EXPECT_EQ(feedback(1), c.haptic1) << what;
    EXPECT_EQ(feedback(13), c.haptic13) << what;
  }
  if (ownRumble) RumbleSystem::Destroy();
  Gameplay() = savedGameplay;
  g_FrameTimer.gameDelta = 0.0f;
}

TEST_F(CarEntity, TheModelAnimatesOnlyWhereItMayBeSeenOrAlways) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  // A two-bone model whose idle sequence lasts 2 seconds.
  AnimSkeleton skeleton;
  skeleton.AddBone(StringView("root"), -1, BoneTransform{});
  skeleton.AddBone(StringView("turret"), 0, BoneTransform{Vec3(0, 1, 0), Quat::Identity()});
  AnimSequence idle;
  idle.activity = kActivityIdle;
  idle.duration = 2.0f;
  idle.boneCount = 2;
  idle.keyCount = 2;
  idle.keys.Resize(4);
  idle.touches.Resize(2, 0);
  AnimModel model{skeleton};
  model.AddSequence(&idle);
  car->SetAnimationModel(&model);
  car->StartActivity(kActivityIdle, true);
  ASSERT_NE(car->Controller(), nullptr);
  g_FrameTimer.gameDelta = 0.5f;
  // Not drawn by any view: the animation waits; a car that must always animate advances.
  const f32 before = car->Controller()->Time();
  car->Think();
  EXPECT_EQ(car->Controller()->Time(), before);
  car->m_carFlags |= 0x100u;
  car->Think();
  EXPECT_GT(car->Controller()->Time(), before);
  car->m_carFlags &= ~0x100u;
  car->SetAnimationModel(nullptr);
  g_FrameTimer.gameDelta = 0.0f;
}

TEST_F(CarEntity, AFarAllyOutOfSightShowsItsOutlineUnderRulesThatAskForIt) {
  StartYard();
  if (GameplayRules_Kep::Current()) GTEST_SKIP() << "the level runs its own rules";
  const GameplayHooks saved = Gameplay();
  auto rules = std::make_unique<GameplayRules_Kep>();
  rules->farAllyOutlineMinDist = 50.0f;
  Car* local = MakeCar(Vec3(0, 0.3f, 0), false, false);
  Car* far = MakeCar(Vec3(100, 0.3f, 0), false, false);
  Car* near = MakeCar(Vec3(30, 0.3f, 0), false, false);
  Car* enemy = MakeCar(Vec3(-100, 0.3f, 0), false, false);
  ASSERT_TRUE(local && far && near && enemy);
  for (Car* c : {local, far, near}) c->SetRelationshipGroup(1);
  enemy->SetRelationshipGroup(2);
  RelationshipTable* relations = RelationshipTable::Get();
  ASSERT_NE(relations, nullptr);
  const u8 before = relations->GetRelationship(1, 1);
  ASSERT_TRUE(relations->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend)));
  ASSERT_EQ(GetEntitiesRelationship(local, far), static_cast<u8>(Game::ERelationshipKind::Friend));
  ASSERT_NE(GetEntitiesRelationship(local, enemy), static_cast<u8>(Game::ERelationshipKind::Friend));
  static EngineEntity* s_local = nullptr;
  static u32 s_sight = VisibilityClear;
  s_local = local;
  Gameplay().localPlayerSlot = [] { return 0; };
  Gameplay().playerEntity = [](i32) { return s_local; };
  Gameplay().lineOfSight = [](const EngineEntity*, const EngineEntity*) { return s_sight; };
  struct Case {
    bool ask;
    u32 sight;
    bool far, near, enemy, local;
  };
  // Only an ally past the distance that something other than an ally hides shows its outline; the
  // rules' switch off leaves the outlines as they are.
  const Case cases[] = {
      {true, VisibilityBlocked, true, false, false, false},
      {true, VisibilityClear, false, false, false, false},
      {true, VisibilityBlockedByAlly, false, false, false, false},
      {true, VisibilityConcealed, true, false, false, false},
      {false, VisibilityClear, true, false, false, false},
  };
  for (Car* c : {local, far, near, enemy}) OutlineComponentType::GetOrAdd(c)->forcedOutline = false;
  for (const Case& c : cases) {
    rules->needFarAllyOutline = c.ask;
    s_sight = c.sight;
    for (Car* car : {local, far, near, enemy}) car->Think();
    const std::string what = std::to_string(&c - cases);
    EXPECT_EQ(OutlineComponentType::Get(far)->forcedOutline, c.far) << what;
    EXPECT_EQ(OutlineComponentType::Get(near)->forcedOutline, c.near) << what;
    EXPECT_EQ(OutlineComponentType::Get(enemy)->forcedOutline, c.enemy) << what;
    EXPECT_EQ(OutlineComponentType::Get(local)->forcedOutline, c.local) << what;
  }
  relations->SetRelationship(1, 1, before);
  rules.reset();
  Gameplay() = saved;
}

TEST_F(CarEntity, LookupsAndActions) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  // A part welded under another part still finds its car; an entity without a car above it none.
  EngineEntity* decor = Make("Decor", At(Vec3()), nullptr);
  ASSERT_TRUE(car->PartAt(1)->AttachChild(decor));
  EXPECT_EQ(GetOwnerCar(decor), car);
  EXPECT_EQ(GetOwnerCar(Named("floor")), nullptr);
  EXPECT_EQ(GetOwnerCar(nullptr), nullptr);
  EXPECT_FALSE(IsAutonomousUnit(car));
  car->m_slaveCar = true;
  EXPECT_TRUE(IsAutonomousUnit(car));
  EXPECT_FALSE(IsAutonomousUnit(nullptr));
  // A drone is an autonomous unit like a turret; a plain part is not.
  EngineEntity* drone = Make("TestDrone", At(Vec3(20, 2, 0)), nullptr);
  ASSERT_NE(drone, nullptr);
  EXPECT_TRUE(IsAutonomousUnit(drone));
  EXPECT_FALSE(IsAutonomousUnit(decor));
  // The radar reads the car's own vision list; a wreck's list empties.
  RadarCarInfo radar;
  ASSERT_TRUE(Gameplay().radarCar(car, &radar));
  EXPECT_EQ(radar.list, &car->m_radarVision);
  EXPECT_FALSE(Gameplay().radarCar(decor, &radar));
  ASSERT_TRUE(car->m_radarVision.Add(decor->Handle(), 1e9));
  car->m_wreck = true;
  car->Think();
  EXPECT_EQ(car->m_radarVision.Size(), 0u);
  car->m_wreck = false;
  // A part joins once.
  EXPECT_FALSE(car->AddPart(car->PartAt(0)));
  EXPECT_FALSE(car->AddPart(Named("floor")));
  EXPECT_EQ(car->PartCount(), 5u);
  // Two replication channels, 0 and 1.
  EXPECT_EQ(car->Replication().channelCount, 2);
  EXPECT_EQ(car->ReplicationChannel(0), 0u);
  EXPECT_EQ(car->ReplicationChannel(1), 1u);
  // The seven actions, and the animated entity's through the parent link.
  const PropertyTable* table = car->GetPropertyTable();
  ASSERT_EQ(table->count, 7u);
  EXPECT_STREQ(table->rows[0].member, "ActionSuicide");
  EXPECT_STREQ(table->rows[6].name, "ToggleHeadlights");
  ASSERT_NE(table->base, nullptr);
  EXPECT_STREQ(table->base->rows[0].name, "SetActivity");
  // Registering twice for the per-frame update leaves one entry: the update runs once.
  static int s_updates = 0;
  Gameplay().carProcessQueuedUpdate = [](EngineEntity*) { ++s_updates; };
  RegisterCarForUpdate(car);
  RegisterCarForUpdate(car);
  GameLogic::MainWorld()->FindSystem<CarUpdateSystem>()->ProcessQueue();
  EXPECT_EQ(s_updates, 1);
  Gameplay().carProcessQueuedUpdate = nullptr;
}

TEST_F(CarEntity, AProxyGetsNoVehicleAndAMissingMaterialFallsBackToTheDefault) {
  StartYard();
  LogLines log;
  Car* proxy = AsCar(Make("TestCar", At(Vec3()), &m_chassis));
  ASSERT_NE(proxy, nullptr);
  proxy->m_proxy = true;
  proxy->InitPhysics();
  EXPECT_EQ(proxy->Vehicle(), nullptr);
  proxy->RefreshPhysics(true);  // nothing without a vehicle
  proxy->ReleasePhysics();
  EXPECT_TRUE(log.Errors().empty());

  // No material: the default surface, silently. An unknown one: the default, reported.
  Car* bare = AsCar(Make("BareCar", At(Vec3(8, 0.3f, 0)), &m_chassis));
  ASSERT_NE(bare, nullptr);
  bare->InitPhysics();
  ASSERT_NE(bare->Vehicle(), nullptr);
  EXPECT_TRUE(log.Errors().empty());
  Car* lava = AsCar(Make("LavaCar", At(Vec3(-8, 0.3f, 0)), &m_chassis));
  ASSERT_NE(lava, nullptr);
  lava->InitPhysics();
  EXPECT_TRUE(log.Has("LavaCar: invalid material! used 'Default'!", LOG_ERROR));
  ASSERT_NE(lava->Vehicle(), nullptr);
  bare->Remove();
  lava->Remove();
  EXPECT_EQ(bare->Vehicle(), nullptr);
  // No mass: no vehicle, both lines.
  Car* weightless = AsCar(Make("WeightlessCar", At(Vec3(-16, 0.3f, 0)), &m_chassis));
  ASSERT_NE(weightless, nullptr);
  weightless->InitPhysics();
  EXPECT_EQ(weightless->Vehicle(), nullptr);
  EXPECT_TRUE(log.Has("WeightlessCar: invalid mass value!", LOG_ERROR));
  EXPECT_TRUE(log.Has("Failed to create car for entity def WeightlessCar!", LOG_ERROR));
}

TEST_F(CarEntity, SmallCarsSweepTheirBody) {
  StartYard();
  // At 0.3 on every axis (product 0.027) the body sweeps a sphere of 0.2 of its smallest box edge from
  // 0.9 of it; at 0.31 it does not.
  struct Case {
    f32 scale;
    bool sweeps;
  };
  f32 x = 0.0f;
  for (const Case& c : {Case{0.3f, true}, Case{0.31f, false}}) {
    Transform at = At(Vec3(x, 0.3f, 0));
    x += 10.0f;
    at.scale = Vec3(c.scale, c.scale, c.scale);
    Car* car = AsCar(Make("TestCar", at, &m_chassis));
    ASSERT_NE(car, nullptr);
    ASSERT_TRUE(car->AddPart(Make("TestCabin", at, nullptr)));
    InitPhysics(car);
    ASSERT_NE(car->Vehicle(), nullptr);
    const btRigidBody* body = btRigidBody::upcast(car->Vehicle()->body->CollisionObject());
    ASSERT_NE(body, nullptr);
    if (c.sweeps) {
      btVector3 lo, hi;
      body->getAabb(lo, hi);
      const btVector3 edge = hi - lo;
      const f32 e = std::min(edge.x(), std::min(edge.y(), edge.z()));
      EXPECT_NEAR(body->getCcdSweptSphereRadius(), 0.2f * e, 1e-4f) << c.scale;
      EXPECT_NEAR(body->getCcdMotionThreshold(), 0.9f * e, 1e-4f) << c.scale;
      EXPECT_GT(e, 0.0f);
    } else {
      EXPECT_EQ(body->getCcdSweptSphereRadius(), 0.0f) << c.scale;
      EXPECT_EQ(body->getCcdMotionThreshold(), 0.0f) << c.scale;
    }
  }
}

}  // namespace carentity_test
}  // namespace Game_Car_CarEntity_test
