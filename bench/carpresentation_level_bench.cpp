// The presentation frame of 64 wheeled cars rolling over dusty ground on a running level, beside a peer
// in the same run:
//   RollingPresentation64 — the think pass's presentation steps for 64 cars with a cabin and four
//   wheels each, moving at 8 m/s on a material that raises speed dust, one of them the viewed and local
//   car: the mover animation (wheel spin, suspension, bumps), the ground, hover and leg sounds, the lock
//   and suspension sounds, the ground effects (kept dust effects placed and fed every frame), the skid
//   marks, the rumble and the remaining effects. "allocs/frame" counts every operator new after the
//   warm-up frames (goal: 0).
//   RollingPresentationNaive64 — the same dust bookkeeping done the plain way: a std::vector of effect
//   records rebuilt every frame and the cue names kept as std::string, the peer that shows what the
//   counter catches.
// Measured (release-test build, g++, one pinned core, a machine at a load of 20, three runs): 415 to 435 us
// a frame for the 64 cars with 256 dust effects kept and 0 allocations, against 16 to 18 us and 525
// allocations a frame for the peer's bookkeeping alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "BenchLevel.h"
#include "../tests/Engine/Physics/CollisionTestModel.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Containers/NameTable.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "CountingNew.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/GameEntity/GameEntityServices.h"

#include "SoundBenchSupport.h"

namespace {
constexpr int kCars = 64;
constexpr int kWarmUpFrames = 8;

using bench_sound::PoolSound;

Car* g_viewed = nullptr;

struct RollingLevel {
  std::string path;
  bool ok = false;
  PoolSound sound;
  test::ModelPtr chassisCollision;
  RenderModel chassis, wheel;
  std::vector<Car*> cars;
  CarThinkFrame frame;
  i32 dust = -1;

  ~RollingLevel() { EndBenchLevel(path); }
  RollingLevel() {
    char tmpl[] = "/tmp/carpresentation-bench-XXXXXX";
    path = mkdtemp(tmpl);
    Put("datasources.txt", "* .\n");
    Put("scripts/ai/main.lua", "");
    Put("gamedata/materials/main.lua",
        "Materials = { Default = { phys = { friction = 0.5 } },\n"
        "  Dust = { wheels_speed_effect = \"particles/bench_dust\", lock_sound = \"bench_lock\" } }\n");
    Put("gamedata/def/main.lua", R"(Def = {
  Floor = { class = "Clip" },
  EffectEntity = { class = "EffectEntity" },
  TestCar = { class = "Car", physics = { material = "Default", mass = 1500 }, wheel_tire_sound = "bench_tire" },
  TestCabin = { class = "CarPart", physics = { mass = 500 }, health = 400, engine_power = 30000,
                engine_max_speed = 72, tonnage = 4000, critical_mass = 8000, brake_value = 0.3 },
  TestWheel = { class = "CarPart", type = "Regular", radius = 0.4, width = 0.3, physics = { mass = 60 } },
})");
    Put("levels/maps/bench/scene.mxml",
        "<EntityContainer><Entity Def=\"Floor\" Name=\"floor\" Guid=\"7a3e0c41-0021-4b2d-8e11-3c5f9d2a0c03\" "
        "PosHex=\"0 bf000000 0\" ScaleHex=\"43c80000 3f800000 43c80000\"/></EntityContainer>");
    CoreStartup();
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    EntitySystem::Init();
    if (!FileSystem::Mount(StringView(path.c_str()))) return;
    Physics::Init();
    if (!ScriptSystem::Create() || !GameLogic::Init()) return;
    LevelLoadRequest request;
    request.mapPath = "levels/maps/bench";
    if (!GameLogic::LoadLevel(request)) return;
    GameLogic::SetLevelActive(true);
    SoundSystem::Set(&sound);
    const GameEntityServices* services = FindGameEntityServices(GameLogic::MainWorld());
    dust = services && services->materials ? services->materials->FindByName(StringView("Dust")) : -1;
    if (dust < 0) return;
    chassisCollision = test::BoxModel(Vec3(1.0f, 0.4f, 2.0f), "rolling_chassis", Vec3(0, 1.0f, 0));
    chassis.collision = chassisCollision.get();
    const Vec3 bones[4] = {Vec3(0, -0.4f, 0), Vec3(), Vec3(0, -0.4f, 0), Vec3(0.2f, 0, 0)};
    const char* names[4] = {"root", "wheel", "wheel_center", "wheelfx_01"};
    for (u32 i = 0; i < 4; ++i) {
      wheel.boneNames.PushBack(NameTable::Intern(names[i]));
      wheel.inverseBind.PushBack(Matrix4::Inverse(Matrix4::Compose(Vec3(1, 1, 1), Quat::Identity(), bones[i])));
    }
    for (int i = 0; i < kCars; ++i) {
      Car* car = MakeCar(Vec3(static_cast<f32>(i % 8) * 12.0f - 42.0f, 0.3f, static_cast<f32>(i / 8) * 12.0f - 42.0f));
      if (!car) return;
      cars.push_back(car);
    }
    g_viewed = cars[0];
    Gameplay().localPlayerSlot = [] { return 0; };
    Gameplay().playerEntity = [](i32 slot) -> EngineEntity* { return slot == 0 ? g_viewed : nullptr; };
    CarPresentation().viewedPlayerSlot = [] { return 0; };
    frame.dt = 1.0f / 60.0f;
    frame.nearSound = frame.onScreen = frame.animate = true;
    ok = true;
  }
  EngineEntity* Make(const char* def, const Vec3& at, RenderModel* model) {
    const EntityDef* d = EntityDefTable::Get()->Find(NameTable::Intern(StringView(def)));
    if (!d) return nullptr;
    Transform t = Transform::Identity();
    t.position = at;
    EngineEntity* e = GameLogic::MainWorld()->Container().CreateEntity(
        d, *d->classRecord, Guid{}, 0, 3, nullptr, t, ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
    if (e && model) e->m_renderModel = model;
    return e;
  }
  Car* MakeCar(const Vec3& at) {
    Car* car = AsCar(Make("TestCar", at, &chassis));
    if (!car || !car->AddPart(Make("TestCabin", at, nullptr))) return nullptr;
    const Vec3 spots[4] = {Vec3(-1, 0.8f, -1.4f), Vec3(1, 0.8f, -1.4f), Vec3(-1, 0.8f, 1.4f), Vec3(1, 0.8f, 1.4f)};
    for (const Vec3& s : spots)
      if (!car->AddPart(Make("TestWheel", at + s, &wheel))) return nullptr;
    SetCarPartSetupSwitch(true);
    car->InitPhysics();
    SetCarPartSetupSwitch(false);
    car->UpdateGroundContacts(true);
    return car;
  }
  // Every wheel on the dusty ground under it, the car rolling forward.
  void Roll(Car& car) const {
    car.SetLinearVelocity(car.GetTransform().rotation.Rotate(Vec3(0, 0, -8.0f)));
    for (u32 w = 0; w < car.m_contacts.wheels.Size(); ++w) {
      CarContactRecord& g = car.m_contacts.wheels[w].ground;
      g.touching = true;
      g.material = dust;
      g.normal = Vec3(0, 1, 0);
      g.position = car.GetTransform().position + Vec3(0, -0.3f, 0);
    }
  }
  void Frame() {
    g_FrameTimer.gameTime += 1.0 / 60.0;
    g_FrameTimer.gameDelta = 1.0 / 60.0;
    for (Car* c : cars) {
      Roll(*c);
      CarThink().step(*c, CarThinkStep::PartVisuals, frame);
      CarThink().step(*c, CarThinkStep::Sounds, frame);
      CarThink().step(*c, CarThinkStep::Feedback, frame);
      CarThink().step(*c, CarThinkStep::RemainingEffects, frame);
    }
  }
  u32 LiveDust() const {
    u32 n = 0;
    for (const Car* c : cars)
      for (const CarWheelGroundEffects& w : c->m_presentation.groundEffects.wheels) n += EffectEntity::FromHandle(w.main[0]) ? 1u : 0u;
    return n;
  }
  void Put(const std::string& rel, const std::string& text) const { WriteBenchFile(path, rel, text); }
};

RollingLevel& Level() {
  static RollingLevel level;
  return level;
}

void RollingPresentation64(benchmark::State& state) {
  RollingLevel& level = Level();
  if (!level.ok) {
    state.SkipWithError("the level did not start");
    return;
  }
  for (int i = 0; i < kWarmUpFrames; ++i) level.Frame();
  const u64 before = countingnew::Count();
  for (auto _ : state) level.Frame();
  // Read before any counter is written: each new counter's name is a heap node of its own.
  const u64 news = countingnew::Count() - before;
  const u32 dust = level.LiveDust();
  state.counters["allocs/frame"] = static_cast<f64>(news) / static_cast<f64>(state.iterations() ? state.iterations() : 1);
  state.counters["dust_effects"] = dust;
}
BENCHMARK(RollingPresentation64)->Unit(benchmark::kMicrosecond);

// The peer: per frame and wheel a record of the effect to show, rebuilt in a vector, the cue names as
// strings, as bookkeeping without kept handles would do it.
struct NaiveDust {
  std::string effect;
  Vec3 position;
  f32 rate = 0.0f;
};

void RollingPresentationNaive64(benchmark::State& state) {
  RollingLevel& level = Level();
  if (!level.ok) {
    state.SkipWithError("the level did not start");
    return;
  }
  const u64 before = countingnew::Count();
  for (auto _ : state) {
    std::vector<NaiveDust> records;
    for (Car* c : level.cars) {
      level.Roll(*c);
      for (const CarContactPair& p : c->m_contacts.wheels) {
        NaiveDust d;
        d.effect = std::string("particles/bench_dust") + (c == g_viewed ? "_p" : "");
        d.position = p.ground.position;
        d.rate = (c->GetLinearVelocity().Length() - 1.388889f) / (16.666668f - 1.388889f);
        records.push_back(d);
      }
    }
    benchmark::DoNotOptimize(records.data());
  }
  const u64 news = countingnew::Count() - before;
  state.counters["allocs/frame"] = static_cast<f64>(news) / static_cast<f64>(state.iterations() ? state.iterations() : 1);
}
BENCHMARK(RollingPresentationNaive64)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
