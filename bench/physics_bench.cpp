// The physics world's step and ray queries beside the physics library used directly, in one run.
//
//   Step/Pyramid vs RawStep/Pyramid: a pyramid of 1,240 boxes, 30 sub-steps per iteration (goal: Step at
//     most 1.15x the library's stepSimulation).
//   StepDominance/Pyramid vs RawStep/Pyramid: the same with every row on the dominance path (goal: at
//     most 1.3x the library's rows).
//   TraceLine/Field vs RawRayTest/Field: closest rays over 484 convex shapes on a 2,048-triangle mesh
//     (goal: at most 1.2x the library's rayTest, and no heap allocation: counter heap_per_ray).
//   TraceLineThreads/Field with 1 and 8 threads (goal: 8 threads at least 6x one; read items_per_second).
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/CoreStartup.h"
#include "Core/Memory/GlobalHeap.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsDominanceSolver.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "PhysicsBenchSupport.h"
#include "Engine/Physics/RayQueries.h"

namespace {

using physics_bench::At;
using physics_bench::StartPhysics;

// 1,240 boxes: a pyramid of 40 rows (820), one of 28 rows (406) and a row of 14 loose boxes.
std::vector<btVector3> PyramidPositions() {
  // Boxes are 1 wide and 1.01 apart, which leaves a gap of 0.01 between neighbours. Each level
  // moves by half that spacing, so a box rests over the gap below: the first box of level 1 is at
  // x = -19.495, midway between those at -20 and -18.99.
  std::vector<btVector3> out;
  for (int level = 0; level < 40; ++level)
    for (int i = 0; i < 40 - level; ++i) out.emplace_back(i * 1.01f - 20.0f + level * 0.505f, 0.5f + level, 0.0f);
  for (int level = 0; level < 28; ++level)
    for (int i = 0; i < 28 - level; ++i) out.emplace_back(i * 1.01f - 14.0f + level * 0.505f, 0.5f + level, 5.0f);
  for (int i = 0; i < 14; ++i) out.emplace_back(i * 1.5f - 10.0f, 0.5f, 10.0f);
  return out;
}

// The library's own world, as a game without the program's layer would build it.
struct RawWorld {
  // Member order matters: the world keeps pointers to the four objects above it, so it must be
  // built after them and destroyed before them.
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btDefaultMotionState>> states;
  std::vector<std::unique_ptr<btRigidBody>> bodies;

  RawWorld() { world.setGravity(btVector3(0, -9.8f, 0)); }
  // The bodies are declared after the world and so are freed before it. They must leave the world
  // here, or it would hold dangling pointers when its own destructor runs.
  ~RawWorld() {
    for (auto& b : bodies) world.removeRigidBody(b.get());
  }
  // Takes ownership of the shape. A mass of 0 keeps the inertia at zero, which the library treats
  // as a static body.
  void Add(btCollisionShape* shape, const btVector3& at, f32 mass) {
    shapes.emplace_back(shape);
    states.emplace_back(new btDefaultMotionState(btTransform(btQuaternion::getIdentity(), at)));
    btVector3 inertia(0, 0, 0);
    if (mass > 0) shape->calculateLocalInertia(mass, inertia);
    bodies.emplace_back(new btRigidBody(mass, states.back().get(), shape, inertia));
    world.addRigidBody(bodies.back().get());
  }
};

struct OurWorld {
  PhysicsWorld* world = nullptr;
  std::vector<RigidObject*> objects;
  OurWorld() { world = Physics::CreateWorld(PhysicsWorldDesc{}, nullptr); }
  // Objects are destroyed first, then the frame is ended, and the world goes last.
  ~OurWorld() {
    for (RigidObject* o : objects) o->Destroy();
    Physics::EndFrame();
    Physics::DestroyWorld(world);
  }
  // Same parameters as RawWorld::Add, so BuildPyramid and Field::Build can fill either world from
  // the same code.
  RigidObject* Add(btCollisionShape* shape, const btVector3& at, f32 mass) {
    Physics::SetShapeMaterial(shape, Physics::DefaultMaterial());
    objects.push_back(Physics::CreateRigidObject(world, At(at.x(), at.y(), at.z()), Vec3::One(), Pose{}, shape, 0, 1,
                                                 mass, 0.0f, 0.0f));
    return objects.back();
  }
};

template <class W>
void BuildPyramid(W& w) {
  // The floor is 2 thick and centred at y = -1, so its top is at y = 0, where the lowest boxes
  // (centre 0.5, half size 0.5) stand. It is added first, and StepDominance_Pyramid relies on it
  // being object 0.
  w.Add(new btBoxShape(btVector3(100, 1, 100)), btVector3(0, -1, 0), 0.0f);
  for (const btVector3& p : PyramidPositions()) w.Add(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)), p, 1.0f);
}

void Step_Pyramid(benchmark::State& state) {
  StartPhysics();
  for (auto _ : state) {
    // Building and tearing down the world happen with the clock stopped. Each iteration needs a
    // new pyramid, because the steps move the old one.
    state.PauseTiming();
    auto w = std::make_unique<OurWorld>();
    BuildPyramid(*w);
    state.ResumeTiming();
    // Thirty steps of 1/30 s simulate one second.
    for (int i = 0; i < 30; ++i) w->world->Step(1.0f / 30.0f);
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
  // Items are sub-steps, not iterations: 8 iterations report 240.
  state.SetItemsProcessed(state.iterations() * 30);
}

// The same pyramid with every box in dominance group 1, which pushes itself: every row takes the
// dominance path and the motion stays the library's (peer: RawStep_Pyramid, the library's SSE2 rows).
void StepDominance_Pyramid(benchmark::State& state) {
  StartPhysics();
  // A copy of the shared table, put back after the loop so that benchmarks run later see the
  // settings they would have had without this one.
  const DominanceTable saved = Physics::Dominance();
  Physics::Dominance().SetDefaults();
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<OurWorld>();
    BuildPyramid(*w);
    // Starts at 1 to leave out the floor, which is object 0.
    for (size_t i = 1; i < w->objects.size(); ++i) Physics::SetDominanceGroup(w->objects[i], 1);
    state.ResumeTiming();
    for (int i = 0; i < 30; ++i) w->world->Step(1.0f / 30.0f);
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
  Physics::Dominance() = saved;
  state.SetItemsProcessed(state.iterations() * 30);
}

void RawStep_Pyramid(benchmark::State& state) {
  StartPhysics();
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<RawWorld>();
    BuildPyramid(*w);
    w->world.getSolverInfo().m_numIterations = 15;  // as Physics.SolverIterations
    // Added to the library's default mode flags, which stay set.
    w->world.getSolverInfo().m_solverMode |= SOLVER_RANDMIZE_ORDER;
    w->world.getSolverInfo().m_erp2 = 0.8f;
    state.ResumeTiming();
    // The fixed step equals the time passed in and at most one sub-step is allowed, so one call is
    // one sub-step, as one call of Step is on the other side.
    for (int i = 0; i < 30; ++i) w->world.stepSimulation(1.0f / 30.0f, 1, 1.0f / 30.0f);
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 30);
}

// A 32 x 32 quad mesh (2,048 triangles) with 22 x 22 convex shapes on it.
struct Field {
  // The triangle shape refers to this mesh without copying it, so a Field must live as long as the
  // world it was built into.
  btTriangleMesh mesh;
  std::vector<btVector3> rayFrom, rayTo;
  template <class W>
  void Build(W& w) {
    for (int i = 0; i < 32; ++i)
      for (int k = 0; k < 32; ++k) {
        // Corners of one quad of side 2. The first starts at (-32, -32) and the last ends at (32,
        // 32), so the mesh is centred on the origin.
        const btVector3 a(i * 2.0f - 32, 0, k * 2.0f - 32), b(a.x() + 2, 0, a.z()), c(a.x(), 0, a.z() + 2),
            d(a.x() + 2, 0, a.z() + 2);
        mesh.addTriangle(a, b, c);
        // Shares the edge b-c with the first triangle and keeps the same winding, so both face the
        // same way.
        mesh.addTriangle(b, d, c);
      }
    w.Add(new btBvhTriangleMeshShape(&mesh, true), btVector3(0, 0, 0), 0.0f);
    for (int i = 0; i < 22; ++i)
      for (int k = 0; k < 22; ++k) {
        // The kinds alternate along both axes: i = 1, k = 3 gives 4 % 3 = 1, a box. The casts give
        // the branches of the conditional one common type.
        btCollisionShape* s = (i + k) % 3 == 0 ? static_cast<btCollisionShape*>(new btSphereShape(0.6f))
                              : (i + k) % 3 == 1
                                  ? static_cast<btCollisionShape*>(new btBoxShape(btVector3(0.5f, 0.7f, 0.5f)))
                                  : static_cast<btCollisionShape*>(new btCapsuleShape(0.4f, 1.0f));
        w.Add(s, btVector3(i * 2.8f - 30, 1.0f, k * 2.8f - 30), 0.0f);
      }
    // A fixed seed, so both worlds are asked the same rays. The top 24 bits divided by 2^24 give a
    // value in [0, 1) that a float holds exactly.
    u32 seed = 12345;
    auto next = [&] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<f32>(seed >> 8) / 16777216.0f;
    };
    for (int r = 0; r < 4096; ++r) {
      // Rays run from y = 10 down to y = -2 with both ends within 30 of the centre. Each therefore
      // crosses y = 0 inside the mesh, which reaches 32, whether or not it meets a shape first.
      rayFrom.emplace_back(next() * 60 - 30, 10, next() * 60 - 30);
      rayTo.emplace_back(next() * 60 - 30, -2, next() * 60 - 30);
    }
  }
};

struct OurField {
  OurWorld w;
  Field f;
  PhysicsQueryWorld entities;
  OurField() {
    f.Build(w);
    // The two are linked both ways: the query world names the physics world, whose user pointer
    // leads back to it.
    entities.physicsWorld = w.world;
    w.world->SetUserPointer(&entities);
  }
};

OurField& SharedOurField() {
  // Built once, even when several benchmark threads arrive together, since initialisation of a
  // local static is guarded. It is kept until the process ends.
  static OurField* field = [] {
    StartPhysics();
    return new OurField();
  }();
  return *field;
}

void TraceLine_Field(benchmark::State& state) {
  OurField& field = SharedOurField();
  size_t r = 0;
  u64 hits = 0;
  TraceHit hit;
  Physics::TraceLine(hit, field.entities, Vec3(0, 10, 0), Vec3(0, -2, 0), nullptr, 1, 1);  // the thread's stack
  // Read after the warm-up ray, so what the first query on this thread allocates is not counted.
  const u64 allocsBefore = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (auto _ : state) {
    const btVector3& a = field.f.rayFrom[r];
    const btVector3& b = field.f.rayTo[r];
    Physics::TraceLine(hit, field.entities, Vec3(a.x(), a.y(), a.z()), Vec3(b.x(), b.y(), b.z()), nullptr, 1, 1);
    hits += hit.owner != nullptr || hit.body != nullptr;
    r = (r + 1) & 4095;
  }
  const u64 allocs = GlobalMemoryHeap::ThreadCounters().allocCount - allocsBefore;
  // An average over the timed rays: one allocation in 1,000 rays shows as 0.001.
  state.counters["heap_per_ray"] =
      benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
  state.counters["hit_share"] = benchmark::Counter(static_cast<double>(hits) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}

void RawRayTest_Field(benchmark::State& state) {
  StartPhysics();
  static RawWorld* raw = nullptr;
  static Field* field = nullptr;
  // The benchmark library may call this function several times while it settles the iteration
  // count; the scene is built on the first call only.
  if (!raw) {
    raw = new RawWorld();
    field = new Field();
    field->Build(*raw);
    // No step is ever run here, so the bounding boxes that rayTest searches are refreshed by hand.
    raw->world.updateAabbs();
  }
  size_t r = 0;
  u64 hits = 0;
  for (auto _ : state) {
    btCollisionWorld::ClosestRayResultCallback cb(field->rayFrom[r], field->rayTo[r]);
    raw->world.rayTest(field->rayFrom[r], field->rayTo[r], cb);
    hits += cb.hasHit();
    r = (r + 1) & 4095;
  }
  state.counters["hit_share"] = benchmark::Counter(static_cast<double>(hits) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}

void TraceLineThreads_Field(benchmark::State& state) {
  OurField& field = SharedOurField();
  // Threads start 512 rays apart: 8 x 512 = 4096, so eight threads begin evenly spread over the
  // whole set instead of casting the same ray together.
  size_t r = static_cast<size_t>(state.thread_index()) * 512;
  TraceHit hit;
  for (auto _ : state) {
    const btVector3& a = field.f.rayFrom[r & 4095];
    const btVector3& b = field.f.rayTo[r & 4095];
    Physics::TraceLine(hit, field.entities, Vec3(a.x(), a.y(), a.z()), Vec3(b.x(), b.y(), b.z()), nullptr, 1, 1);
    benchmark::DoNotOptimize(hit.fraction);
    ++r;
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

// The count is fixed because the untimed building is slow, and a count chosen from the timed part
// alone could repeat it many times.
BENCHMARK(Step_Pyramid)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(StepDominance_Pyramid)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(RawStep_Pyramid)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(TraceLine_Field);
BENCHMARK(RawRayTest_Field);
// Rates are taken over wall-clock time, which is what shows the gain from more threads.
BENCHMARK(TraceLineThreads_Field)->Threads(1)->Threads(8)->UseRealTime();

BENCHMARK_MAIN();
