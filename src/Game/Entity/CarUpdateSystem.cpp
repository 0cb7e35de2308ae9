#include "Game/Entity/CarUpdateSystem.h"

#include <algorithm>

#include "Core/Console/CVar.h"
#include "Core/Threading/TaskGraph.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/GameplayHooks.h"

DURN_RTTI_CLASS(CarUpdateSystem, EntityWorldSystem);

namespace {
struct PreStepJob final : ParallelForTask {
  PreStepJob(EngineEntity* const* cars, u32 count, f64 step)
      : ParallelForTask((count + CarUpdateSystem::kBatch - 1) / CarUpdateSystem::kBatch, 1, 0, "CarUpdateSystem"),
        m_cars(cars),
        m_count(count),
        m_dt(step) {}
  void RunRange(u64 range, u32) override {
    const GameplayHooks& hooks = Gameplay();
    for (u32 b = RangeBegin(range); b < RangeEnd(range); ++b) {
      const u32 end = std::min(m_count, (b + 1) * CarUpdateSystem::kBatch);
      for (u32 i = b * CarUpdateSystem::kBatch; i < end; ++i)
        if (hooks.carHasVehiclePhysics(m_cars[i])) hooks.carPrePhysicsUpdate(m_cars[i], m_dt);
    }
  }
  EngineEntity* const* m_cars;
  u32 m_count;
  f64 m_dt;
};

bool ParallelPreStep() {
  // The car physics owns the variable; without it the parallel path is on.
  const CVar* v = CVar::Find(StringView("Car.Physics.PreUpdateMT"));
  if (!v) return true;
  return v->Type() == CVAR_INT ? v->Int() != 0 : (v->Type() == CVAR_FLOAT ? v->Float() != 0.0f : true);
}
}  // namespace

CarUpdateSystem::CarUpdateSystem() {
  SetClass(&s_class);
  m_stages.PushBack(WorldSystemStage{0, 1, 0});
  m_stages.PushBack(WorldSystemStage{1, 2, 10});
  m_stages.PushBack(WorldSystemStage{2, 2, static_cast<i8>(-10)});
}

namespace {
// A queued or collected car is a live entity, so the room of the id table's live entities bounds both
// lists: a new high of cars takes no heap block, nor does the table filling up with shots that come
// and go, until the world itself grows by a page of live entities.
u32 EntityRoom() { return EntityIdTable::LiveRoom(); }
}  // namespace

void CarUpdateSystem::QueueUpdate(EntityHandle car) {
  for (EntityHandle h : m_queue)
    if (h == car) return;
  m_queue.Reserve(EntityRoom());
  m_queue.PushBack(car);
}

void CarUpdateSystem::ProcessQueue() {
  const GameplayHooks& hooks = Gameplay();
  for (EntityHandle h : m_queue) {
    EngineEntity* car = EntityIdTable::Get(h);
    if (!car || car->IsRemoved() || !hooks.isCar || !hooks.isCar(car)) continue;
    if (hooks.carProcessQueuedUpdate) hooks.carProcessQueuedUpdate(car);
  }
  m_queue.Clear();
}

void CarUpdateSystem::CollectCars() {
  m_cars.Clear();
  if (!m_world || !Gameplay().forEachCar) return;
  // Every step from the level's start, so the queue has its room before the first part is shot off.
  m_cars.Reserve(EntityRoom());
  m_queue.Reserve(EntityRoom());
  Gameplay().forEachCar(
      m_world,
      [](EngineEntity* car, void* context) {
        static_cast<Vector<EngineEntity*>*>(context)->PushBack(car);
        return true;
      },
      &m_cars);
}

void CarUpdateSystem::PreStep(f64 dt) {
  m_lastParallel = false;
  const GameplayHooks& hooks = Gameplay();
  if (!hooks.carHasVehiclePhysics || !hooks.carPrePhysicsUpdate) return;
  CollectCars();
  if (m_cars.Empty()) return;
  if (g_taskGraph && m_cars.Size() > kBatch && ParallelPreStep()) {
    m_lastParallel = true;
    // A fork-join: each thread meets the cars it pre-updated last step, still in its own cache.
    PreStepJob job(m_cars.begin(), m_cars.Size(), dt);
    TaskGraph::ForkJoin(g_taskGraph, &job);
    return;
  }
  for (EngineEntity* car : m_cars)
    if (hooks.carHasVehiclePhysics(car)) hooks.carPrePhysicsUpdate(car, dt);
}

void CarUpdateSystem::PostStep(f32 dt) {
  const GameplayHooks& hooks = Gameplay();
  if (!hooks.carHasVehiclePhysics || !hooks.carPostPhysicsUpdate) return;
  CollectCars();
  for (EngineEntity* car : m_cars)
    if (hooks.carHasVehiclePhysics(car)) hooks.carPostPhysicsUpdate(car, dt);
}
