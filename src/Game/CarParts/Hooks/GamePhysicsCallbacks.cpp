/*
 * Decides for a pair of overlapping bodies whether they collide, and turns a player's touch of a
 * collectable into a queued unlock. FilterPair finds the owning entities, asks Classify in both
 * directions and stores pickups in the list of the calling thread. ApplyPendingPairs later hands
 * these to Apply, which changes the collectable. Keeping the change out of the worker threads is
 * why the two stages exist.
 */
#include "Game/CarParts/Hooks/GamePhysicsCallbacks.h"

#include "Core/Base/Log.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Car/Car.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/GameEntity/Collectable.h"

// Sixty-four lists from the start: the world reports thread slots 1 to 63 for probes outside the step,
// which may come before the first step.
GamePhysicsCallbacks::GamePhysicsCallbacks() { PreStep(kThreadSlots); }

// Shrinking drops the last lists with whatever they still hold, so pending pairs have to be
// applied before the count goes down.
void GamePhysicsCallbacks::PreStep(u32 threadCount) {
  // Only a change of the thread count resizes, so a steady world allocates nothing here.
  while (m_pending.Size() > threadCount) m_pending.PopBack();
  while (m_pending.Size() < threadCount) m_pending.PushBack(Vector<PhysicsPairRecord>());
}

// The rule looks from the first entity to the second, so a car and a drone handed over in the
// other order come out as normal.
u8 GamePhysicsCallbacks::Classify(EngineEntity* a, EngineEntity* b) {
  if (a->IsA(CollectableEntity::s_class)) {
    const i32 slot = GetEntityPlayerIndex(b);
    if (a->IsReplica() || slot < 0 || slot >= 32) return PhysicsPairRecord::kNoCollision;
    // The mask has one bit per player slot, which is why slots outside 0 to 31 are turned away
    // above. With a mask of 8, slot 3 has collected the item already and slot 2 may still pick it
    // up.
    const u32 mask = static_cast<const CollectableEntity*>(a)->CollectedMask();
    return (mask >> slot) & 1u ? PhysicsPairRecord::kNoCollision : PhysicsPairRecord::kPickup;
  }
  if (a->IsA(Quadrocopter::s_class) && b->IsA(Car::s_class)) {
    const Car* car = static_cast<const Car*>(b);
    if (IsFriendlyTo(b, a) && g_FrameTimer.gameTime < car->m_dronePassThroughEnd) return PhysicsPairRecord::kNoCollision;
  }
  return PhysicsPairRecord::kNormal;
}

bool GamePhysicsCallbacks::FilterPair(RigidObject* x, RigidObject* y, i32 threadIndex) {
  EngineEntity* a = Physics::OwnerOfBody(x);
  EngineEntity* b = Physics::OwnerOfBody(y);
  // A body without an owning entity has no rule here and collides as usual.
  if (!a || !b) return false;
  const u8 ka = Classify(a, b), kb = Classify(b, a);
  // A refusal from either side wins before a pickup is recorded.
  if (ka == PhysicsPairRecord::kNoCollision || kb == PhysicsPairRecord::kNoCollision) return true;
  auto record = [&](RigidObject* first, RigidObject* second, EngineEntity* fe, EngineEntity* se) {
    const PhysicsPairRecord r{first, second, fe, se, PhysicsPairRecord::kPickup};
    if (threadIndex >= 0 && static_cast<u32>(threadIndex) < m_pending.Size())
      m_pending[static_cast<u32>(threadIndex)].PushBack(r);
    else
      Apply(r);
  };
  if (ka == PhysicsPairRecord::kPickup) record(x, y, a, b);
  if (kb == PhysicsPairRecord::kPickup) record(y, x, b, a);
  // A pickup also passes through: the collectable does not push the entity that takes it.
  return ka == PhysicsPairRecord::kPickup || kb == PhysicsPairRecord::kPickup;
}

void GamePhysicsCallbacks::Apply(const PhysicsPairRecord& r) {
  if (r.kind == PhysicsPairRecord::kNormal) return;
  CORE_CHECK(r.kind == PhysicsPairRecord::kPickup);
  auto* collectable = static_cast<CollectableEntity*>(r.firstEntity);
  const i32 slot = GetEntityPlayerIndex(r.secondEntity);
  if (!collectable->IsThinkEnabled()) collectable->SetThinkEnabled(true);
  // One touch can be recorded several times, for instance by several bodies of one car; the unlock
  // is queued once per slot.
  if (!collectable->HasPending(slot)) collectable->QueueUnlock(slot);
}

void GamePhysicsCallbacks::ApplyPendingPairs() {
  for (Vector<PhysicsPairRecord>& list : m_pending) {
    for (const PhysicsPairRecord& r : list) Apply(r);
    list.Clear();
  }
}

u32 GamePhysicsCallbacks::PendingCount() const {
  u32 n = 0;
  for (const Vector<PhysicsPairRecord>& list : m_pending) n += list.Size();
  return n;
}
