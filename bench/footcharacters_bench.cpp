// On-foot characters stepped by their world system around the physics steps, one after another beside
// the same steps as a fork-join on the task graph, in one run.
//
//   CharacterSteps/0 vs CharacterSteps/1: 64 walking characters in an 8 x 8 grid 2 m apart, flocking
//     every step (cohesion, separation and alignment over their neighbours), timed over the
//     characters' pre- and post-steps of 30 physics steps of 1/30 s per iteration (manual time: the
//     physics steps between them and the clock reads stay out; the counters give the pre- and
//     post-step and the untimed physics step per physics step). Goal: the parallel loop at least 3x
//     faster, with identical results (the "identical" counter is 1 when the parallel run ends where the
//     sequential one does). The graph is made before the physics starts, so that the physics step's
//     own loops run on it as they are to in the program; every loop over the characters, theirs and
//     the step's, hands each thread the same characters (TaskGraph::ForkJoin), so a character's lines
//     stay on one core from step to step. That matters here: a line moved between two cores of this
//     15-core virtual machine costs 150-500 ns. Measured pinned to 8 of its cores, single runs of
//     the two forms alternated ten times, the median of the ten ratios: 3.2x and 3.6x on a quiet host
//     (parallel 0.64-0.66 ms, sequential 2.0-2.3 ms; medians of 5 in one run 3.0-3.4x: pre-steps 12-13
//     us per physics step against 52-59, post-steps 8-10 against 9-12), 1.7-2.3x on a busy one. The
//     fork of one shared claim word, before, gave 2.5-2.8x in the same minutes, and 1.45x with the
//     physics step on one thread.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Threading/TaskGraph.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsObjectCreation.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Character/DvCharacterUpdateSystem.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "PhysicsBenchSupport.h"

namespace {

constexpr int kCharacters = 64;
constexpr int kSteps = 30;
constexpr f32 kDt = 1.0f / 30.0f;

class Setup : public WorldSetup {
 public:
  void ListClasses(Vector<const ClassDescriptor*>&) override {}
  void CreateSystems(EntityWorld&, IAllocator*, Vector<EntityWorldSystem*>& systems) override {
    systems.PushBack(static_cast<EntityWorldSystem*>(DvCharacterUpdateSystem::s_class.Create()));
  }
};

// A world of walking, flocking characters; `Run` steps it and returns where they ended.
struct Flock {
  Flock() {
    physics = Physics::CreateWorld(PhysicsWorldDesc{}, nullptr);
    btBoxShape* floor = new btBoxShape(btVector3(500, 1, 500));
    Physics::SetShapeMaterial(floor, Physics::DefaultMaterial());
    ground = Physics::CreateRigidObject(physics, physics_bench::At(0, -1, 0), Vec3::One(), Pose{}, floor, 0, 1, 0.0f,
                                        0.0f, 0.0f);
    maker = new WorldBodyMaker(physics, 0, 1);
    BaseEntity::SetBodyMaker(maker);
    def.classRecord = &DvCharacter::s_class;
    def.nameId = NameTable::Intern(StringView("bench_walker"));
    world.Init(nullptr, &setup);
    system = DvCharacterUpdateSystem::Of(&world);
    g_FrameTimer.gameTime = 100.0;
    for (int i = 0; i < kCharacters; ++i) {
      Transform t = Transform::Identity();
      t.position = Vec3(2.0f * static_cast<f32>(i % 8), 0.0f, 2.0f * static_cast<f32>(i / 8));
      DvCharacter* c = AsCharacter(
          world.Container().CreateEntity(&def, DvCharacter::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false));
      c->m_stateFlags = static_cast<u8>(c->m_stateFlags | kEntityStateAiThink);
      c->m_flockingEnabled = true;
      c->m_flockCohesion = 0.5f;
      c->m_flockSeparation = 2.0f;
      c->m_flockAlignment = 0.3f;
      c->m_flockPeriodMin = c->m_flockPeriodMax = 0.0f;  // every step
      c->m_control.forward = 0.7f;
      c->m_control.strafe = 0.3f * static_cast<f32>(i % 3 - 1);
      characters.push_back(c);
    }
  }
  ~Flock() {
    for (DvCharacter* c : characters) c->Remove();
    world.Shutdown();
    BaseEntity::SetBodyMaker(nullptr);
    delete maker;
    ground->Destroy();
    Physics::EndFrame();
    Physics::DestroyWorld(physics);
  }
  std::vector<Vec3> Positions() const {
    std::vector<Vec3> out;
    for (const DvCharacter* c : characters) out.push_back(c->BodyPosition());
    return out;
  }

  PhysicsWorld* physics = nullptr;
  RigidObject* ground = nullptr;
  WorldBodyMaker* maker = nullptr;
  EntityDef def;
  Setup setup;
  EntityWorld world;
  DvCharacterUpdateSystem* system = nullptr;
  std::vector<DvCharacter*> characters;
};

struct Process {
  Process() {
    // The graph first, as the application makes it: the physics step's loops run on it too.
    TaskGraphSettings settings;
    settings.workerCount = 7;
    TaskGraph::Create(settings);
    physics_bench::StartPhysics();
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    RegisterDvCharacterClasses();
    RegisterEntityCoreComponentTypes();
    relations.SetRelationship(0, 0, static_cast<u8>(Game::ERelationshipKind::Friend));
    RelationshipTable::Install(&relations);
  }
  RelationshipTable relations;
};

// Wall time of the characters' steps alone: the physics steps between them and the clock reads of a
// paused timer stay out of the figure.
struct StepTimes {
  f64 pre = 0.0;
  f64 post = 0.0;
  f64 physics = 0.0;  // not in the figure: the gap the workers wait across
};

f64 Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<f64>(to - from).count();
}

std::vector<Vec3> RunSteps(Flock& flock, StepTimes* times) {
  using Clock = std::chrono::steady_clock;
  for (int s = 0; s < kSteps; ++s) {
    const Clock::time_point start = Clock::now();
    flock.system->PreStep(kDt);
    const Clock::time_point preEnd = Clock::now();
    flock.physics->Step(kDt);
    const Clock::time_point postStart = Clock::now();
    flock.system->PostStep(kDt);
    const Clock::time_point end = Clock::now();
    if (times) {
      times->pre += Seconds(start, preEnd);
      times->post += Seconds(postStart, end);
      times->physics += Seconds(preEnd, postStart);
    }
    g_FrameTimer.gameTime += kDt;
  }
  return flock.Positions();
}

void CharacterSteps(benchmark::State& state) {
  static Process process;
  const bool parallel = state.range(0) != 0;
  // The same start stepped both ways once, outside the timing, for the identical-results check.
  bool identical = true;
  {
    std::vector<Vec3> serial, inParallel;
    {
      Flock a;
      a.system->m_parallel = false;
      serial = RunSteps(a, nullptr);
    }
    {
      Flock b;
      b.system->m_parallel = true;
      inParallel = RunSteps(b, nullptr);
    }
    for (size_t i = 0; i < serial.size(); ++i) identical = identical && serial[i] == inParallel[i];
  }
  Flock flock;
  flock.system->m_parallel = parallel;
  StepTimes total;
  for (auto _ : state) {
    StepTimes times;
    benchmark::DoNotOptimize(RunSteps(flock, &times));
    state.SetIterationTime(times.pre + times.post);
    total.pre += times.pre;
    total.post += times.post;
    total.physics += times.physics;
  }
  const f64 steps = static_cast<f64>(state.iterations()) * kSteps;
  state.counters["identical"] = identical ? 1.0 : 0.0;
  state.counters["ran_parallel"] = flock.system->LastStepParallel() ? 1.0 : 0.0;
  state.counters["pre_us"] = total.pre * 1e6 / steps;    // per physics step
  state.counters["post_us"] = total.post * 1e6 / steps;  // per physics step
  state.counters["physics_us"] = total.physics * 1e6 / steps;
  state.SetItemsProcessed(state.iterations() * kSteps * kCharacters);
}
BENCHMARK(CharacterSteps)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
