// The bot controller's per-think arithmetic for a battle of 64 bots among 256 obstacles, read against the
// 16.7 ms frame of a 60 Hz battle (goal: all bots' thinks within 2 ms):
//   AvoidanceSectors — per bot, 256 obstacle boxes (spread over 120 x 120 m) walked as the controller
//   walks them: those within the 30 m to the waypoint entered into the 32-sector clearance map, four
//   mesh-edge hits spread, and the free direction chosen;
//   AimModel — per bot, one step of the aim and fire model;
//   ThinkAll/N — the whole think of N armed bots (16, a battle's; 64) (perception, behaviour, route
//   upkeep, drive with avoidance among the 256 cars of the yard, weapons, control) on a running level, beside
//   BattleFrame — the game frame of the same level (logic, the frame's part after it, physics), with the
//   calls of operator new ("allocs/frame") and the engine heap's blocks ("heap_allocs/frame") a frame.
// Measured (release-test build, g++ -O2, one pinned core, median of 5): AvoidanceSectors 854 us for all
// 64 bots (5 % of the frame; 992 us before the box axes were turned once per box), AimModel 5.1 us; with every obstacle entered (no distance rejection) the
// avoidance took 5.6 ms, which is why the cheap rejections come first. ThinkAll 0.65 to 1.05 ms for
// the 64 bots over runs on a shared machine (all thinking; at most 6 % of the frame, goal met; 1.3 ms
// on a machine at a load of 12), and 0.30 to 0.34 ms for a battle's 16 (2 % of the frame, 1 % of a
// dedicated server's 33.3 ms), no allocation a frame; BattleFrame 2.9 to 4.5 ms for the whole frame of
// the 256 cars with their physics (11.5 to 13.3 ms on a machine at a load of 10 to 15), no operator
// new. Heap blocks a frame over 2100 to 2300 frames (--benchmark_min_time=20): 0.0027 to 0.031 when
// the physics library's pair records and the solver's order lists took new blocks at each new high of
// touching pairs and contacts, 0 (three runs of four; 0.0014 in the fourth, three blocks of the game's
// contact bookkeeping) since the physics hooks keep room for the pair records of twice the world's
// compound bodies and the solver's lists grow by doubling.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "BenchLevel.h"
#include "../tests/Engine/Physics/CollisionTestModel.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Containers/NameTable.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Text/FilePath.h"
#include "Core/Time/FrameTimer.h"
#include "CountingNew.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/App/FrameJobs.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/WeaponGroupComponent.h"

#include "Core/Math/SharedRandom.h"
#include "Game/Car/CarAi/CarAi.h"
#include "Game/Car/CarAi/CarAiSteer.h"

namespace {
constexpr int kBots = 64;
constexpr int kObstacles = 256;
constexpr f32 kWaypointDistance = 30.0f;

struct Box {
  Vec3 centre, half;
  Quat rotation;
};

std::vector<Box> MakeBoxes() {
  SharedRandom::Seed(7);
  std::vector<Box> boxes;
  for (int i = 0; i < kObstacles; ++i) {
    Box b;
    b.centre = Vec3((SharedRandom::NextFloat() - 0.5f) * 120.0f, SharedRandom::NextFloat() * 4.0f,
                    (SharedRandom::NextFloat() - 0.5f) * 120.0f);
    b.half = Vec3(1.2f, 0.9f, 2.4f);
    const f32 a = SharedRandom::NextFloat() * 3.14159265f;
    b.rotation = Quat(0.0f, std::sin(a * 0.5f), 0.0f, std::cos(a * 0.5f));
    boxes.push_back(b);
  }
  return boxes;
}

void AvoidanceSectors(benchmark::State& state) {
  const std::vector<Box> boxes = MakeBoxes();
  const Vec3 c(0.0f, 0.0f, -1.0f), previous(0.0f, 0.0f, -1.0f);
  for (auto _ : state) {
    i32 chosen = 0;
    for (int bot = 0; bot < kBots; ++bot) {
      const Vec3 carPos(static_cast<f32>(bot % 8) * 10.0f - 40.0f, 0.0f, static_cast<f32>(bot / 8) * 10.0f - 40.0f);
      CarAiSteer::ClearanceMap map;
      // As the controller walks the list: obstacles beyond the waypoint (30 m) are rejected first.
      for (const Box& b : boxes)
        if ((b.centre - carPos).LengthSq() <= kWaypointDistance * kWaypointDistance)
          CarAiSteer::EnterObstacleBox(map, carPos, c, b.centre, b.half, b.rotation);
      for (u32 i = 0; i < 4; ++i) map.AddEdgeHit(8 * i, 0.5f, 2.5f);
      bool found = false;
      chosen += map.Choose(kWaypointDistance, false, c, previous, &found);
    }
    benchmark::DoNotOptimize(chosen);
  }
  state.counters["bots"] = kBots;
  state.counters["obstacles"] = kObstacles;
}
BENCHMARK(AvoidanceSectors)->Unit(benchmark::kMicrosecond);

void AimModel(benchmark::State& state) {
  WeaponAiSettings w;
  w.projectileSpeed = 300.0f;
  std::vector<AiAimState> states(kBots);
  f64 now = 0.0;
  for (auto _ : state) {
    now += 1.0 / 60.0;
    for (int bot = 0; bot < kBots; ++bot) {
      AimInputs in;
      in.now = now;
      in.dt = 1.0f / 60.0f;
      in.hasTarget = true;
      in.target = static_cast<EntityHandle>(bot + 1);
      in.eye = Vec4(0, 1, 0, 0);
      in.basePoint = Vec4(static_cast<f32>(bot), 1.0f, -80.0f, 0.0f);
      in.targetVelocity = Vec4(5.0f, 0.0f, 0.0f, 0.0f);
      in.weaponAimPoint = in.basePoint;
      in.angularSpeedDeg = 40.0f;
      UpdateAim(states[static_cast<size_t>(bot)], w, in);
    }
    benchmark::DoNotOptimize(states.data());
  }
  state.counters["bots"] = kBots;
}
BENCHMARK(AimModel)->Unit(benchmark::kMicrosecond);
// A running level on a wide floor: 64 bots (each with a cabin, four wheels and a gun in group 1) in
// an 8 x 8 grid 12 m apart, half of them of each side, among 192 cars that do not think; all 256 are
// obstacles to every bot.
constexpr int kCars = 256;
struct ThinkLevel {
  std::string path;
  bool ok = false;
  test::ModelPtr chassisCollision;
  RenderModel chassis, wheel;
  std::vector<Car*> bots;
  ThinkLevel() {
    char tmpl[] = "/tmp/carai-bench-XXXXXX";
    path = mkdtemp(tmpl);
    Put("datasources.txt", "* .\n");
    Put("scripts/ai/main.lua", "");
    Put("gamedata/materials/main.lua", "Materials = { Default = { phys = { friction = 0.5 } } }\n");
    Put("gamedata/def/main.lua", R"(Def = {
  Floor = { class = "Clip" },
  TestCar = { class = "Car", physics = { material = "Default", mass = 1500 } },
  TestCabin = { class = "CarPart", physics = { mass = 500 }, health = 400, engine_power = 30000,
                engine_max_speed = 72, tonnage = 4000, critical_mass = 8000, brake_value = 0.3 },
  TestWheel = { class = "CarPart", type = "Regular", radius = 0.4, width = 0.3, physics = { mass = 60 } },
  TestSteering = { class = "CarPart", type = "Steering", radius = 0.4, width = 0.3, steering_lock = 30,
                   physics = { mass = 60 } },
  Gun = { class = "CarPart", physics = { mass = 100 } },
})");
    Put("levels/maps/bench/scene.mxml",
        "<EntityContainer><Entity Def=\"Floor\" Name=\"floor\" Guid=\"7a3e0c41-0021-4b2d-8e11-3c5f9d2a0c02\" "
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
    chassisCollision = test::BoxModel(Vec3(1.0f, 0.4f, 2.0f), "bench_chassis", Vec3(0, 1.0f, 0));
    chassis.collision = chassisCollision.get();
    const Vec3 bones[4] = {Vec3(0, -0.4f, 0), Vec3(), Vec3(0, -0.4f, 0), Vec3(0.2f, 0, 0)};
    const char* names[4] = {"root", "wheel", "wheel_center", "wheelfx_01"};
    for (u32 i = 0; i < 4; ++i) {
      wheel.boneNames.PushBack(NameTable::Intern(names[i]));
      wheel.inverseBind.PushBack(Matrix4::Inverse(Matrix4::Compose(Vec3(1, 1, 1), Quat::Identity(), bones[i])));
    }
    RelationshipTable* relations = RelationshipTable::Get();
    if (!relations || !relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy))) return;
    SharedRandom::Seed(11);
    for (int i = 0; i < kCars; ++i) {
      const bool bot = i < kBots;
      // The bots in the middle, the others round them on a wider grid.
      const Vec3 at = bot ? Vec3(static_cast<f32>(i % 8) * 12.0f - 42.0f, 0.3f, static_cast<f32>(i / 8) * 12.0f - 42.0f)
                          : Vec3((SharedRandom::NextFloat() - 0.5f) * 240.0f, 0.3f, (SharedRandom::NextFloat() - 0.5f) * 240.0f);
      Car* car = MakeCar(at, bot);
      if (!car) return;
      car->m_relationshipGroup = bot ? 1u + static_cast<u32>(i & 1) : 3u;
      if (bot) bots.push_back(car);
    }
    CarAiWeapons().isWeapon = [](const CarPart& p) { return WeaponGroupComponentType::Get(&p) != nullptr; };
    for (int i = 0; i < 30; ++i) Frame();
    for (Car* b : bots) b->m_ai.SetBehavior(BEHAVIOR_HUNTER, nullptr);
    for (int i = 0; i < 120; ++i) Frame();  // routes, enemies and aims warmed up
    ok = true;
  }
  ~ThinkLevel() { EndBenchLevel(path); }
  static void Frame() {
    ++g_FrameTimer.frameCounter;
    g_FrameTimer.gameTime += 1.0 / 60.0;
    GameLogic::Update(1.0f / 60.0f);
    GameLogic::OnFrame();
    PreparePhysicsStepJob(1.0f / 60.0f).Run();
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
  Car* MakeCar(const Vec3& at, bool armed) {
    Car* car = AsCar(Make("TestCar", at, &chassis));
    if (!car || !car->AddPart(Make("TestCabin", at, nullptr))) return nullptr;
    const Vec3 spots[4] = {Vec3(-1, 0.8f, -1.4f), Vec3(1, 0.8f, -1.4f), Vec3(-1, 0.8f, 1.4f), Vec3(1, 0.8f, 1.4f)};
    for (u32 i = 0; i < 4; ++i)
      if (!car->AddPart(Make(i < 2 ? "TestSteering" : "TestWheel", at + spots[i], &wheel))) return nullptr;
    if (armed) {
      CarPart* gun = AsCarPart(Make("Gun", at + Vec3(0, 1.2f, 0), nullptr));
      if (!gun || !car->AddPart(gun)) return nullptr;
      WeaponGroupComponentType::GetOrAdd(gun)->group = 1;
    }
    SetCarPartSetupSwitch(true);
    car->InitPhysics();
    SetCarPartSetupSwitch(false);
    return car;
  }
  void Put(const std::string& rel, const std::string& text) const { WriteBenchFile(path, rel, text); }
};

ThinkLevel& Level() {
  static ThinkLevel level;
  return level;
}

void ThinkAll(benchmark::State& state) {
  ThinkLevel& level = Level();
  if (!level.ok) {
    state.SkipWithError("the level did not start");
    return;
  }
  // The first n bots think (the others stand as cars of the yard): a battle's 16, or all 64.
  const size_t n = std::min(level.bots.size(), static_cast<size_t>(state.range(0)));
  u32 active = 0;
  const u64 before = countingnew::Count();
  for (auto _ : state) {
    ++g_FrameTimer.frameCounter;
    g_FrameTimer.gameTime += 1.0 / 60.0;
    active = 0;
    for (size_t i = 0; i < n; ++i) {
      RunCarAiThink(*level.bots[i]);
      active += level.bots[i]->m_aiActive ? 1u : 0u;
    }
  }
  // Read before any counter is written: each new counter's name is a heap node of its own.
  const u64 news = countingnew::Count() - before;
  state.counters["bots"] = static_cast<f64>(n);
  state.counters["thinking"] = active;
  state.counters["allocs/frame"] = static_cast<f64>(news) / static_cast<f64>(state.iterations() ? state.iterations() : 1);
}
BENCHMARK(ThinkAll)->Arg(16)->Arg(kBots)->Unit(benchmark::kMicrosecond);

void BattleFrame(benchmark::State& state) {
  if (!Level().ok) {
    state.SkipWithError("the level did not start");
    return;
  }
  const u64 before = countingnew::Count();
  const u64 heapBefore = GlobalMemoryHeap::Totals().allocCount;
  for (auto _ : state) ThinkLevel::Frame();
  // Read before any counter is written: each new counter's name is a heap node of its own.
  const u64 news = countingnew::Count() - before;
  const u64 heap = GlobalMemoryHeap::Totals().allocCount - heapBefore;
  const f64 frames = static_cast<f64>(state.iterations() ? state.iterations() : 1);
  state.counters["cars"] = kCars;
  state.counters["allocs/frame"] = static_cast<f64>(news) / frames;
  // The engine heap's blocks (every thread's: the frame's jobs, the physics step) a frame.
  state.counters["heap_allocs/frame"] = static_cast<f64>(heap) / frames;
}
BENCHMARK(BattleFrame)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
