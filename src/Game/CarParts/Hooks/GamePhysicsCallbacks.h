// The game's answers to the level physics world's step that decide pairs: which overlapping bodies
// must not collide (a collectable that is picked up or was collected by that player already, a
// friendly drone passing through its car just after the car used its lifting jack), and the pickups
// found meanwhile, applied once the collision phase is over.
//
// `FilterPair` may run on the physics worker threads: each thread appends only to its own list
// (`threadIndex`), which `PreStep` sized before any worker ran, so no lock is taken; a call from the
// stepping thread itself (index -1) applies its pickup at once. `ApplyPendingPairs` runs on the
// stepping thread after the workers are done. The game logic's step listener calls these.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

class EngineEntity;
struct RigidObject;

struct PhysicsPairRecord {
  enum Kind : u8 { kNormal = 0, kNoCollision = 1, kPickup = 2 };
  RigidObject* first = nullptr;
  RigidObject* second = nullptr;
  EngineEntity* firstEntity = nullptr;   // the collectable of a pickup
  EngineEntity* secondEntity = nullptr;  // the entity whose player picks it up
  u8 kind = kNormal;
};

class GamePhysicsCallbacks {
 public:
  static constexpr u32 kThreadSlots = 64;
  GamePhysicsCallbacks();
  // Before each step: one pending list per thread that may filter pairs.
  void PreStep(u32 threadCount);
  // True when the pair must not collide physically.
  bool FilterPair(RigidObject* x, RigidObject* y, i32 threadIndex);
  void ApplyPendingPairs();
  // How `a` treats `b` (the entity classes' rules above).
  static u8 Classify(EngineEntity* a, EngineEntity* b);
  u32 PendingCount() const;

 private:
  static void Apply(const PhysicsPairRecord& record);
  Vector<Vector<PhysicsPairRecord>> m_pending;
};
