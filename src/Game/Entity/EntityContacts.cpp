/*
 * Keeps the sorted list of entity pairs in contact and mirrors it in the touching lists of their
 * body components. Each contact report is reduced to a fresh sorted list, compared with the
 * previous one, and only the differences are linked or unlinked. Lookups and the comparison both
 * rely on the order within a pair and of the list.
 */
#include "Game/Entity/EntityContacts.h"

#include <algorithm>

#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Physics/PhysicsObject.h"

namespace {
RigidObjectComponent* Bodies(EngineEntity* e) {
  return e->HasComponent(RigidObjectComponent::s_typeId) ? e->GetRigidObject() : nullptr;
}
}  // namespace

// Ordering by address makes (a, b) and (b, a) the same pair.
EntityContactTracker::Pair EntityContactTracker::MakePair(EngineEntity* a, EngineEntity* b) {
  return a < b ? Pair{a, b} : Pair{b, a};
}

void EntityContactTracker::Link(const Pair& p) {
  if (RigidObjectComponent* c = Bodies(p.lo)) c->touching.PushBack(p.hi->Handle());
  if (RigidObjectComponent* c = Bodies(p.hi)) c->touching.PushBack(p.lo->Handle());
}

void EntityContactTracker::Unlink(const Pair& p) {
  if (RigidObjectComponent* c = Bodies(p.lo)) c->touching.EraseSwapValue(p.hi->Handle());
  if (RigidObjectComponent* c = Bodies(p.hi)) c->touching.EraseSwapValue(p.lo->Handle());
}

void EntityContactTracker::OnContacts(const SensorContact*, u32, const PairContact* pairs, u32 pairCount,
                                      const PointContact*, u32, u32) {
  m_next.Clear();
  for (u32 i = 0; i < pairCount; ++i) {
    EngineEntity* a = pairs[i].a ? static_cast<EngineEntity*>(pairs[i].a->owner) : nullptr;
    EngineEntity* b = pairs[i].b ? static_cast<EngineEntity*>(pairs[i].b->owner) : nullptr;
    if (a && b && a != b) m_next.PushBack(MakePair(a, b));
  }
  std::sort(m_next.begin(), m_next.end());
  // Two entities may touch through several bodies; they count as one pair, so each handle is
  // listed once.
  m_next.Resize(static_cast<u32>(std::unique(m_next.begin(), m_next.end()) - m_next.begin()));
  // Both lists are sorted: one merge finds the pairs that ended and those that began.
  u32 i = 0, j = 0;
  while (i < m_pairs.Size() || j < m_next.Size()) {
    // With old pairs A, B and new pairs B, C, A is unlinked, B is passed over and C is linked.
    if (j == m_next.Size() || (i < m_pairs.Size() && m_pairs[i] < m_next[j])) {
      Unlink(m_pairs[i++]);
    } else if (i == m_pairs.Size() || m_next[j] < m_pairs[i]) {
      Link(m_next[j++]);
    } else {
      ++i, ++j;
    }
  }
  m_pairs.Swap(m_next);
}

// Compacts in place and keeps the order, so the list stays sorted. A later report that still holds
// the pair links it again.
void EntityContactTracker::EndContacts(EngineEntity* entity) {
  u32 kept = 0;
  for (u32 i = 0; i < m_pairs.Size(); ++i) {
    if (m_pairs[i].lo == entity || m_pairs[i].hi == entity)
      Unlink(m_pairs[i]);
    else
      m_pairs[kept++] = m_pairs[i];
  }
  m_pairs.Resize(kept);
}

bool EntityContactTracker::Touching(const EngineEntity* a, const EngineEntity* b) const {
  const Pair p = MakePair(const_cast<EngineEntity*>(a), const_cast<EngineEntity*>(b));
  return std::binary_search(m_pairs.begin(), m_pairs.end(), p);
}
