// The target tests the guided and self-aiming weapons share: what may be targeted at all, whether it
// is an enemy, whether the car sees it, and the walk over the world's targetable entities.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

#include "Core/Containers/Vector.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Entity/GameRpc.h"

class BitStreamDelta;
class Car;
class EngineEntity;
struct PhysicsQueryWorld;

namespace WeaponTargeting {
// A `BaseEntity` that is not dead, not marked untargetable and shares a layer bit with `layerMask`.
bool IsCandidate(const EngineEntity* e, u32 layerMask);
// The relationship between `group` and the entity's group is enemy (2).
bool IsEnemyOfGroup(i32 group, const EngineEntity* e);
// Both are `BaseEntity`s whose groups are enemies.
bool AreEnemies(const EngineEntity* a, const EngineEntity* b);
bool IsSeen(const Car& car, EngineEntity& target);
// The world's targetable entities in list order (the storage of the world of `any`).
u32 Count(const EngineEntity& any);
EngineEntity* At(const EngineEntity& any, u32 i);
// The world centre of the entity's bounds (its position without bounds).
Vec3 BoundsCentre(const EngineEntity& e);
// The length a missile turning at radius `R` from `origin` along unit `aim` travels to reach `target`:
// the distance straight ahead, else the tangent and the arc; 3.4028235e38 inside the turning circle.
// `best` lets a candidate whose tangent is already longer stop early (returning the tangent).
f32 TurnPathLength(const Vec3& origin, const Vec3& aim, const Vec3& target, f32 R, f32 best);
// The level's physics queries (none without a physics world).
PhysicsQueryWorld* LevelQueries();
// A reference as the records carry it: the id + 1 (0 for none); a reference that no longer resolves
// keeps its id.
u32 WireId(const Game::EntityReference& r);
// `e` is `root`, one of its descendants or one of its ancestors (false without a root).
bool InEntityTree(const EngineEntity* e, const EngineEntity* root);
// A trace that leaves out a car's tree (its parts, what it carries and what carries it).
class CarTreeTraceFilter final : public TraceFilter {
 public:
  explicit CarTreeTraceFilter(const EngineEntity* car) : m_car(car) {}
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32) override {
    return InEntityTree(resolved ? resolved : owner, m_car);
  }

 private:
  const EngineEntity* m_car;
};
// The owners of the bodies an overlap query visits, each once, in the order visited.
class OwnerCollector final : public QueryPairVisitor {
 public:
  explicit OwnerCollector(Vector<EngineEntity*>& out) : m_out(out) {}
  void Visit(void* object, const btCollisionShape*) override;

 private:
  Vector<EngineEntity*>& m_out;
};
// Same kind and id, and for kind 0 the same level serial.
bool SameRef(const Game::EntityReference& a, const Game::EntityReference& b);
}  // namespace WeaponTargeting
