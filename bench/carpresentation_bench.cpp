// The car's presentation frame for 64 cars, beside a peer in the same run:
//   Presentation64 — the think pass's presentation steps (part visuals: the mover animation of cars
//   without running gear, so only the car model's own pose; sound block: suspension hit, collision
//   sound, lock sounds, and the skid marks, which stop early without a strip manager; feedback: rumble;
//   remaining effects: flame rocket lights with 8 rockets a car whose glow changes every frame, so
//   every frame regroups) for 64 cars, one of them the viewed and local car scraping a surface.
//   "allocs/frame" counts every operator new and every block of the global heap after the warm-up
//   frames (goal: 0).
//   NaivePresentation64 — the same frame's bookkeeping written with standard containers (the viewer
//   cue names as std::string, the rocket records and clusters in std::vector, a std::map of the cue
//   parameters), the peer that shows what the counter catches.
// The sound service is a fixed pool that records nothing, as a sound back end's own slots would.
// Measured (release, one pinned core, median of 5, a loaded machine): 86.7 us a frame for 64 cars with
// 0 allocations, against 16.9 us and 832 allocations a frame for the peer's bookkeeping alone; with the
// mover animation step (median of 3, unpinned): 82.0 us and 0 allocations against 14.2 us and 832;
// with the status cues, idle-sound groups, walker jets and the stealth overlay gate in the frame (g++
// release, pinned, median of 5, a loaded machine): 100 us and 0 allocations against 16.5 us and 832.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "../tests/Engine/Physics/CollisionTestModel.h"
#include "CountingNew.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/RumbleSystem.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "CarBenchSupport.h"
#include "SoundBenchSupport.h"
#include "PhysicsBenchSupport.h"

namespace {

constexpr int kCars = 64;
constexpr int kRockets = 8;
constexpr int kWarmUpFrames = 8;

using bench_sound::PoolSound;

using Setup = car_bench::EmptyWorldSetup;

Car* g_viewed = nullptr;
u32 g_frame = 0;

struct Yard {
  Yard() {
    static bool started = false;
    if (!started) {
      started = true;
      physics_bench::StartPhysics();
      car_bench::RegisterCarEntities();
    }
    SoundSystem::Set(&sound);
    RumbleSystem::Create();
    physics = Physics::CreateWorld(PhysicsWorldDesc{}, nullptr);
    maker = new WorldBodyMaker(physics, 0, 1);
    BaseEntity::SetBodyMaker(maker);
    world.Init(nullptr, &setup);
    chassisCollision = test::BoxModel(Vec3(1, 0.4f, 2), "pres_chassis");
    chassisModel.collision = chassisCollision.get();
    carDef.classRecord = &Car::s_class;
    carDef.nameId = NameTable::Intern(StringView("pres_car"));
    carDef.mass = 1500.0f;
    partDef.classRecord = &CarPart::s_class;
    partDef.nameId = NameTable::Intern(StringView("pres_part"));
    for (int i = 0; i < kCars; ++i) {
      Car* car = AsCar(Create(carDef, Car::s_class, Vec3(10.0f * static_cast<f32>(i % 8), 1, 10.0f * static_cast<f32>(i / 8)),
                              &chassisModel));
      car->InitPhysics();
      car->m_presentation.rocketLights.lightDefMissing = true;  // no light definitions in the bench
      for (int k = 0; k < kRockets; ++k) {
        EngineEntity* rocket = Create(partDef, CarPart::s_class, car->GetTransform().position + Vec3(0.4f * k, 2, 0), nullptr);
        car->m_presentation.rocketLights.AddRocket(rocket->Handle(), static_cast<u32>(k));
      }
      cars.push_back(car);
    }
    g_viewed = cars[0];
    Gameplay().localPlayerSlot = [] { return 0; };
    Gameplay().playerEntity = [](i32 slot) -> EngineEntity* { return slot == 0 ? g_viewed : nullptr; };
    CarPresentation().viewedPlayerSlot = [] { return 0; };
    CarPresentation().mainCameraPosition = [](Vec3* out) {
      *out = Vec3(0, 3, 6);
      return true;
    };
    // Half the rockets glow, which half changes every frame.
    CarPresentation().rocketGlow = [](const EngineEntity& e) {
      return ((e.Handle() + g_frame) & 1u) ? 0.6f : 0.0f;
    };
    InstallCarPresentationHooks();
    frame.dt = 1.0f / 60.0f;
    frame.nearSound = frame.onScreen = frame.animate = true;
  }
  ~Yard() {
    RemoveCarPresentationHooks();
    CarPresentation() = CarPresentationHooks{};
    Gameplay().localPlayerSlot = nullptr;
    Gameplay().playerEntity = nullptr;
    for (Car* c : cars) {
      c->m_renderModel = nullptr;
      c->Remove();
    }
    world.Shutdown();
    BaseEntity::SetBodyMaker(nullptr);
    delete maker;
    Physics::EndFrame();
    Physics::DestroyWorld(physics);
    RumbleSystem::Destroy();
    SoundSystem::Set(nullptr);
  }
  EngineEntity* Create(const EntityDef& def, const ClassDescriptor& cls, const Vec3& at, RenderModel* model) {
    Transform t = Transform::Identity();
    t.position = at;
    EngineEntity* e = world.Container().CreateEntity(&def, cls, Guid(), 0, 3, nullptr, t, 0, nullptr, false);
    if (e) e->m_renderModel = model;
    return e;
  }
  void Frame() {
    ++g_frame;
    g_FrameTimer.gameTime += 1.0 / 60.0;
    g_FrameTimer.gameDelta = 1.0 / 60.0;
    // The viewed car scrapes: its collision sound is noted every frame.
    g_viewed->NoteCollisionSound(0, g_viewed->GetTransform().position);
    for (Car* c : cars) {
      CarThink().step(*c, CarThinkStep::PartVisuals, frame);
      CarThink().step(*c, CarThinkStep::Sounds, frame);
      CarThink().step(*c, CarThinkStep::Feedback, frame);
      CarThink().step(*c, CarThinkStep::RemainingEffects, frame);
    }
    RumbleSystem::Get()->EndFrame();
  }

  PoolSound sound;
  PhysicsWorld* physics = nullptr;
  WorldBodyMaker* maker = nullptr;
  Setup setup;
  EntityWorld world;
  test::ModelPtr chassisCollision;
  RenderModel chassisModel;
  EntityDef carDef, partDef;
  std::vector<Car*> cars;
  CarThinkFrame frame;
};

u64 Allocations() { return countingnew::Count() + GlobalMemoryHeap::Totals().allocCount; }

void Presentation64(benchmark::State& state) {
  Yard yard;
  for (int i = 0; i < kWarmUpFrames; ++i) yard.Frame();
  const u64 before = Allocations();
  u64 frames = 0;
  for (auto _ : state) {
    yard.Frame();
    ++frames;
  }
  state.counters["allocs/frame"] = frames ? static_cast<f64>(Allocations() - before) / static_cast<f64>(frames) : 0.0;
}
BENCHMARK(Presentation64)->Unit(benchmark::kMicrosecond);

void NaivePresentation64(benchmark::State& state) {
  struct NaiveCar {
    std::vector<Vec3> rockets = std::vector<Vec3>(kRockets);
    std::map<std::string, f32> params;
  };
  std::vector<NaiveCar> cars(kCars);
  const u64 before = Allocations();
  u64 frames = 0;
  for (auto _ : state) {
    ++g_frame;
    for (NaiveCar& c : cars) {
      const std::string cue = std::string("event:/cars/lock") + "_p";
      c.params[cue + ":lng_speed"] = 0.01f;
      c.params[cue + ":occlusion"] = 0.0f;
      std::vector<Vec3> glowing;
      for (u32 k = 0; k < c.rockets.size(); ++k)
        if ((k + g_frame) & 1u) glowing.push_back(c.rockets[k]);
      std::vector<std::vector<u32>> clusters(1);
      for (u32 k = 0; k < glowing.size(); ++k) clusters[0].push_back(k);
      benchmark::DoNotOptimize(clusters.data());
    }
    ++frames;
  }
  state.counters["allocs/frame"] = frames ? static_cast<f64>(Allocations() - before) / static_cast<f64>(frames) : 0.0;
}
BENCHMARK(NaivePresentation64)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
