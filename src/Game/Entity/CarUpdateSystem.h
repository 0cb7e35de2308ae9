// The per-world system that drives the cars around each physics step: before the step every car with
// its vehicle physics runs its pre-step update (on the task graph in batches of 4 when there are more
// than 4 cars), after the step each runs its post-step update, and cars that queued a deferred update
// get it once at the frame update. The car work itself is the car code's (through the gameplay hooks).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Engine/Entity/EntityWorld.h"

class CarUpdateSystem : public EntityWorldSystem {
 public:
  static ClassDescriptor s_class;
  static constexpr u32 kBatch = 4;

  CarUpdateSystem();
  void Initialize(EntityWorld& world) override { m_world = &world; }
  // The frame step (stage 0, phase 1): the queued cars.
  void Update(const WorldSystemContext&) override { ProcessQueue(); }

  // A car asks for its deferred update; once per frame however often it asks.
  void QueueUpdate(EntityHandle car);
  void ProcessQueue();
  void PreStep(f64 dt);
  void PostStep(f32 dt);
  // Whether the last PreStep ran as a parallel job.
  bool LastPreStepParallel() const { return m_lastParallel; }

 private:
  void CollectCars();
  EntityWorld* m_world = nullptr;
  Vector<EntityHandle> m_queue;
  Vector<EngineEntity*> m_cars;
  bool m_lastParallel = false;
};
