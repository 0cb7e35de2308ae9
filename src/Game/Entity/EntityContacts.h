// Which entities touch which: after every sub-step the world's pair records are turned into pairs of
// owning entities, and a pair that begins puts each entity's handle into the other's
// RigidObjectComponent `touching` list; one that ends takes them out again. Main thread, as the
// world's step listener.
#pragma once
#include "Core/Containers/Vector.h"
#include "Engine/Physics/PhysicsWorld.h"

class EngineEntity;

class EntityContactTracker final : public PhysicsStepListener {
 public:
  void OnPreStep(u32, u32) override {}
  void OnPostStep(u32) override {}
  void OnContacts(const SensorContact* sensors, u32 sensorCount, const PairContact* pairs, u32 pairCount,
                  const PointContact* points, u32 pointCount, u32 subStep) override;

  // Ends every contact of the entity at once (both lists of each pair); for an entity losing its bodies.
  void EndContacts(EngineEntity* entity);
  bool Touching(const EngineEntity* a, const EngineEntity* b) const;

 private:
  struct Pair {
    EngineEntity* lo = nullptr;
    EngineEntity* hi = nullptr;
    bool operator<(const Pair& o) const { return lo != o.lo ? lo < o.lo : hi < o.hi; }
    bool operator==(const Pair& o) const { return lo == o.lo && hi == o.hi; }
  };
  static Pair MakePair(EngineEntity* a, EngineEntity* b);
  static void Link(const Pair& p);
  static void Unlink(const Pair& p);

  Vector<Pair> m_pairs;  // sorted
  Vector<Pair> m_next;
};
