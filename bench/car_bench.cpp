// The car's compound pass, each beside its peer in the same run:
//   CompoundAddOne / CompoundRebuild — a car of 200 welded parts (each a 0.5 m box, 2 m apart, so each
//   keeps a hull of its own) gains one more part: the incremental pass that adds it, against building
//   the compound of all 201 parts from an empty vehicle (goal: the incremental pass at least 10x
//   faster). Only the pass is timed; the removal that prepares each iteration is not.
// Measured (release, one pinned core, median of 5): 15.8 us against 1713 us (108x, goal met). The
// rebuild compares every new hull with every part still waiting; the incremental pass walks the part
// list once (the held ids and the listed parts are looked up in sorted copies) and builds one hull.
//   RemovePartChain / VectorBfsChain — a car of 255 parts (the most a car holds; the 256th is refused), each welded to the one before it (the first to
//   the car), loses its last part, which stays in place (so the car is the same for the next round):
//   the part removal with its weld-graph walk, against a breadth-first walk over the same graph held
//   in std::vectors (goal: at most 1.5x).
// Measured (release-test build, one pinned core, median of 3, busy machine): 4.46 us against 1.09 us
// (4.1x, goal not met; 17x before the removal flooded the weld graph with a per-node mark). The rest is
// the component and entity-table lookups per part and neighbour, against the peer's plain indices.
//   FocusScan / FocusScanPlainLoop — the leviathan's focus candidate among 2000 enemy targets spread in
//   front of it (cylinder form), against a plain loop of the same distance and off-ray tests over a
//   packed array of their centres (goal: at most 1.3x the plain loop).
// Measured (release, one pinned core, median of 5): 91.9 us against 8.55 us (10.7x, goal not met; 106 us
// before the scan ran the geometry ahead of the class and relationship tests). The scan reads each
// target's entity (flags, layers, transform, bounds: several cache lines apiece) where the peer reads a
// packed 24 KB array; meeting the goal needs the target store to keep packed centres.
//   CarPreUpdate256 — 256 cars' pre-physics updates through the car update system, with the task
//   graph on 1 worker (the peer) and on 8 (goal: at least 5x faster at 8; 8x is the limit). The row
//   reports whether the step ran as the parallel job. The fleet's cars are bare chassis without
//   running gear, so the row times the car's own share of the step (gate, inputs, modifiers, the
//   solver's control update) and the graph's overhead; the solver's probes are vehicle_bench's rows.
// Measured (release-test, cores 4-13, median of 5, machine load 12-15, three runs): 87-132 us at 1
// worker against 62-183 us at 8 (goal not met: 0.3-0.5 us a car is about what a batch's hand-over
// costs, and the busy machine's other threads take the workers' cores).
//   The step at 1 worker is a fork of two threads (the caller claims chunks too), so at most 4.5x
//   slower than nine; the row at 0 workers (the calling thread alone) is the one-thread figure.
// Measured 2027-01-04 (release, load average 5 on 15 cores, medians of 5, rows interleaved, one run):
// 54.2 us alone, 38.6 us on 1 worker, 20.4 us on 8 (2.7x of one thread, 1.9x of 1 worker; goal not
// met). At load 8-10: 55.5 / 39.0 / 29.4 us; in the day's first run (load 17): 32.9 us on 1 worker,
// 31.9 us on 8. What bounds it, measured: the cars' own work grows with the threads. In a profile
// (load 20) the samples of the car work per step doubled on 8 workers against the calling thread
// alone (0.55 against 0.28 per step at 4 kHz), the growth in the functions that write the car's
// and its solver's state (the control update 7x, Car::PrePhysicsUpdate 4x, the drive state 2.8x)
// while the reads of other records stayed level (the body's velocity, the legs' target velocity,
// the component lookup); the split's hand-out costs little (vehicle_bench's arithmetic rows: 7.6x
// on the same fork). The solver records of neighbouring cars lie 2,560 bytes apart at 8 bytes into
// a line and their bodies 1,280 bytes apart at 16, so only the cars at a chunk's edge share lines
// with another thread's; what else moves the written lines between the cores is not found yet.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "../tests/Engine/Physics/CollisionTestModel.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Threading/TaskGraph.h"
#include "Core/Threading/WorkerPool.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarWelds.h"
#include "Core/Console/CVar.h"
#include "Game/Entity/CarUpdateSystem.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "CarBenchSupport.h"
#include "PhysicsBenchSupport.h"

namespace {

constexpr int kParts = 200;

using Setup = car_bench::EmptyWorldSetup;

struct Process {
  Process() {
    physics_bench::StartPhysics();
    car_bench::RegisterCarEntities();
    WeldGraphComponentType::Register();
  }
};

// A physics world and an entity world with the 2 x 0.8 x 4 m chassis box and the car definition.
struct BenchWorld {
  BenchWorld() {
    physics = Physics::CreateWorld(PhysicsWorldDesc{}, nullptr);
    maker = new WorldBodyMaker(physics, 0, 1);
    BaseEntity::SetBodyMaker(maker);
    world.Init(nullptr, &setup);
    chassisCollision = test::BoxModel(Vec3(1, 0.4f, 2), "bench_chassis");
    chassisModel.collision = chassisCollision.get();
    carDef.classRecord = &Car::s_class;
    carDef.nameId = NameTable::Intern(StringView("bench_car"));
    carDef.mass = 1500.0f;
  }
  ~BenchWorld() {
    world.Shutdown();
    BaseEntity::SetBodyMaker(nullptr);
    delete maker;
    Physics::EndFrame();
    Physics::DestroyWorld(physics);
  }
  EngineEntity* Create(const EntityDef& def, const ClassDescriptor& cls, const Vec3& at, RenderModel* model) {
    Transform t = Transform::Identity();
    t.position = at;
    EngineEntity* e = world.Container().CreateEntity(&def, cls, Guid(), 0, 3, nullptr, t, 0, nullptr, false);
    if (e) e->m_renderModel = model;
    return e;
  }
  PhysicsWorld* physics = nullptr;
  WorldBodyMaker* maker = nullptr;
  Setup setup;
  EntityWorld world;
  test::ModelPtr chassisCollision;
  RenderModel chassisModel;
  EntityDef carDef;
};

// A car on the chassis box with `count` parts of 0.5 m boxes in a row 2 m apart.
struct Yard : BenchWorld {
  explicit Yard(int count) {
    partCollision = test::BoxModel(Vec3(0.25f, 0.25f, 0.25f), "bench_part");
    partModel.collision = partCollision.get();
    partDef.classRecord = &CarPart::s_class;
    partDef.nameId = NameTable::Intern(StringView("bench_part"));
    partDef.mass = 10.0f;
    car = AsCar(Create(carDef, Car::s_class, Vec3(0, 50, 0), &chassisModel));
    for (int i = 0; i < count; ++i) {
      EngineEntity* part = Create(partDef, CarPart::s_class, Vec3(2.0f * static_cast<f32>(i % 20), 52.0f,
                                                                  2.0f * static_cast<f32>(i / 20)), &partModel);
      car->AddPart(part);
      parts.push_back(part);
    }
    car->InitPhysics();
  }
  ~Yard() {
    for (EngineEntity* p : parts) p->m_renderModel = nullptr;
    car->m_renderModel = nullptr;
    car->Remove();
    for (EngineEntity* p : parts) p->Remove();
  }

  test::ModelPtr partCollision;
  RenderModel partModel;
  EntityDef partDef;
  Car* car = nullptr;
  std::vector<EngineEntity*> parts;
};

void CompoundAddOne(benchmark::State& state) {
  static Process process;
  Yard yard(kParts + 1);
  EngineEntity* last = yard.parts.back();
  for (auto _ : state) {
    state.PauseTiming();
    yard.car->RemovePart(last);
    yard.car->SyncCollisionParts();
    yard.car->AddPart(last);
    state.ResumeTiming();
    benchmark::DoNotOptimize(yard.car->SyncCollisionParts());
  }
  state.counters["hulls"] = static_cast<f64>(yard.car->ShapeRecords().Size());
}
BENCHMARK(CompoundAddOne)->Unit(benchmark::kMicrosecond);

void CompoundRebuild(benchmark::State& state) {
  static Process process;
  Yard yard(kParts + 1);
  for (auto _ : state) {
    state.PauseTiming();
    for (EngineEntity* p : yard.parts) yard.car->RemovePart(p);
    yard.car->SyncCollisionParts();
    for (EngineEntity* p : yard.parts) yard.car->AddPart(p);
    state.ResumeTiming();
    benchmark::DoNotOptimize(yard.car->SyncCollisionParts());
  }
  state.counters["hulls"] = static_cast<f64>(yard.car->ShapeRecords().Size());
}
BENCHMARK(CompoundRebuild)->Unit(benchmark::kMicrosecond);

constexpr int kChain = static_cast<int>(Car::kMaxCarParts);

// The chain of welds: the car, then each part welded to the one before.
void WeldChain(Yard& yard) {
  EngineEntity* previous = yard.car;
  for (EngineEntity* p : yard.parts) {
    if (WeldGraphComponent* node = WeldGraphComponentType::Get(p)) {
      node->Unlink();
      node->parents.Clear();
      node->children.Clear();
    }
    WeldEntities(previous, p);
    previous = p;
  }
}

void RemovePartChain(benchmark::State& state) {
  static Process process;
  Yard yard(kChain);
  WeldChain(yard);
  CarPart* last = yard.car->PartAt(yard.car->PartCount() - 1);
  last->keepInPlace = true;  // the part stays: every round removes the same part from the same car
  state.counters["parts_before"] = static_cast<f64>(yard.car->PartCount());
  for (auto _ : state) benchmark::DoNotOptimize(yard.car->RemovePart(last, nullptr, false));
  state.counters["parts_after"] = static_cast<f64>(yard.car->PartCount());
  state.counters["still_listed"] = yard.car->HasPart(last) ? 1.0 : 0.0;
}
BENCHMARK(RemovePartChain)->Unit(benchmark::kMicrosecond);

void VectorBfsChain(benchmark::State& state) {
  // Node 0 the car, node i + 1 part i; each linked both ways to the one before.
  std::vector<std::vector<u32>> links(kChain + 1);
  for (u32 i = 1; i <= static_cast<u32>(kChain); ++i) {
    links[i - 1].push_back(i);
    links[i].push_back(i - 1);
  }
  std::vector<u8> seen(kChain + 1);
  std::vector<u32> open;
  for (auto _ : state) {
    std::fill(seen.begin(), seen.end(), 0);
    open.clear();
    open.push_back(0);
    seen[0] = 1;
    seen[kChain] = 1;  // the removed part is cut out of the walk
    for (size_t k = 0; k < open.size(); ++k)
      for (u32 n : links[open[k]])
        if (!seen[n]) {
          seen[n] = 1;
          open.push_back(n);
        }
    benchmark::DoNotOptimize(open.size());
  }
}
BENCHMARK(VectorBfsChain)->Unit(benchmark::kMicrosecond);
// 2000 enemy targets in a 300 m box ahead of a leviathan looking along -z, a fixed seed.
struct FocusField {
  FocusField() : yard(0) {
    RelationshipTable::Install(&relations);
    relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    yard.car->SetRelationshipGroup(1);
    yard.car->m_carClass = 1;
    targetDef.classRecord = &BaseEntity::s_class;
    targetDef.nameId = NameTable::Intern(StringView("bench_target"));
    u32 seed = 12345;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<f32>(seed >> 8) / 16777216.0f;
    };
    origin = yard.car->GetWorldCenter();
    for (int i = 0; i < kTargets; ++i) {
      const Vec3 at = origin + Vec3(next() * 60.0f - 30.0f, next() * 20.0f - 10.0f, -next() * 420.0f);
      EngineEntity* e = yard.Create(targetDef, BaseEntity::s_class, at, nullptr);
      static_cast<BaseEntity*>(e)->SetRelationshipGroup(2);
      AggroTargetComponentType::GetOrAdd(e);
      targets.push_back(e);
      centres.push_back(at);
    }
    CVar::Find("car_leviathanLockType")->SetInt(1);
    Gameplay().lineOfSight = [](const EngineEntity*, const EngineEntity*) { return 0u; };  // all in sight
  }
  ~FocusField() {
    for (EngineEntity* e : targets) e->Remove();
    RelationshipTable::Install(nullptr);
    Gameplay().lineOfSight = nullptr;
  }
  static constexpr int kTargets = 2000;
  Yard yard;
  RelationshipTable relations;
  EntityDef targetDef;
  std::vector<EngineEntity*> targets;
  std::vector<Vec3> centres;
  Vec3 origin;
};

void FocusScan(benchmark::State& state) {
  static Process process;
  FocusField field;
  const Vec3 direction(0, 0, -1);
  EngineEntity* found = nullptr;
  for (auto _ : state) {
    found = field.yard.car->FindFocusCandidate(field.origin, direction);
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = found ? 1.0 : 0.0;
}
BENCHMARK(FocusScan)->Unit(benchmark::kMicrosecond);

void FocusScanPlainLoop(benchmark::State& state) {
  static Process process;
  FocusField field;
  const Vec3 direction(0, 0, -1);
  const f32 range = 400.0f, radius = 8.0f;
  int found = -1;
  for (auto _ : state) {
    found = -1;
    f32 best = 0.0f;
    for (size_t i = 0; i < field.centres.size(); ++i) {
      const Vec3 v = field.centres[i] - field.origin;
      const f32 d2 = v.LengthSq();
      if (d2 <= 1e-12f) continue;
      const f32 c = Dot(v * (1.0f / std::sqrt(d2)), direction);
      const f32 off2 = (1.0f - c * c) * d2;
      if (c < 0.0f || d2 > range * range || off2 > radius * radius) continue;
      if (found >= 0 && d2 >= best) continue;
      found = static_cast<int>(i);
      best = d2;
    }
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = found >= 0 ? 1.0 : 0.0;
}
BENCHMARK(FocusScanPlainLoop)->Unit(benchmark::kMicrosecond);

// ---- the pre-updates of 256 cars on 1 and 8 workers ----

struct Fleet : BenchWorld {
  static constexpr int kCars = 256;
  Fleet() {
    for (int i = 0; i < kCars; ++i) {
      Car* car = AsCar(Create(carDef, Car::s_class,
                              Vec3(8.0f * static_cast<f32>(i % 16), 2.0f, 8.0f * static_cast<f32>(i / 16)), &chassisModel));
      if (!car) continue;
      car->InitPhysics();
      car->m_controlState.axes[0] = 1.0f;
      car->m_controlState.axes[1] = 0.3f;
      cars.push_back(car);
    }
    system.Initialize(world);
  }
  ~Fleet() {
    for (Car* c : cars) {
      c->m_renderModel = nullptr;
      c->Remove();
    }
  }
  std::vector<Car*> cars;
  CarUpdateSystem system;
};
Fleet* s_fleet = nullptr;

// A graph per worker count, kept between the library's runs of a row (live threads keep their query
// index for life).
TaskGraph* GraphWithWorkers(u32 workers) {
  if (g_taskGraph && g_taskGraph->WorkerCount() == workers) return g_taskGraph;
  if (g_taskGraph) {
    TaskGraph::Destroy();
    WorkerPool::StopAll();
  }
  TaskGraphSettings settings;
  settings.workerCount = workers;
  return TaskGraph::Create(settings);
}

void CarPreUpdate256(benchmark::State& state) {
  static Process process;
  GraphWithWorkers(static_cast<u32>(state.range(0)));
  Fleet fleet;
  s_fleet = &fleet;
  GameplayHooks& hooks = Gameplay();
  const GameplayHooks saved = hooks;
  hooks.forEachCar = [](const EntityWorld*, bool (*visit)(EngineEntity*, void*), void* context) {
    for (Car* c : s_fleet->cars)
      if (!visit(c, context)) return;
  };
  hooks.carHasVehiclePhysics = [](EngineEntity* e) { return static_cast<Car*>(e)->Vehicle() != nullptr; };
  hooks.carPrePhysicsUpdate = [](EngineEntity* e, f64 dt) { static_cast<Car*>(e)->PrePhysicsUpdate(dt); };
  for (auto _ : state) fleet.system.PreStep(1.0 / 60.0);
  state.counters["cars"] = static_cast<f64>(fleet.cars.size());
  state.counters["parallel"] = fleet.system.LastPreStepParallel() ? 1.0 : 0.0;
  hooks = saved;
  s_fleet = nullptr;
}
BENCHMARK(CarPreUpdate256)->ArgName("workers")->Arg(0)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
