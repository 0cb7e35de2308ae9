/*
 * Turns the physics steps' reports into begin, stay and end events for pairs of entities and
 * delivers them. PhysicsListener passes each report to TrackOverlaps and TrackContacts, which
 * update one remembered record per pair and append events. Dispatch later brings the rigid
 * objects' lists up to date, calls the entities' handlers and empties the events. Each record
 * vector has a hash index of its positions, so a record may not be added, moved or removed without
 * changing the index too.
 */
#include "Engine/Entity/ContactCollector.h"

#include <cstring>

#include "Core/Memory/RecyclingAllocator.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsWorld.h"

namespace {
// Bob Jenkins' 96-bit mix.
void Mix(u32& a, u32& b, u32& c) {
  a -= b;
  a -= c;
  a ^= (c >> 13);
  b -= c;
  b -= a;
  b ^= (a << 8);
  c -= a;
  c -= b;
  c ^= (b >> 13);
  a -= b;
  a -= c;
  a ^= (c >> 12);
  b -= c;
  b -= a;
  b ^= (a << 16);
  c -= a;
  c -= b;
  c ^= (b >> 5);
  a -= b;
  a -= c;
  a ^= (c >> 3);
  b -= c;
  b -= a;
  b ^= (a << 10);
  c -= a;
  c -= b;
  c ^= (b >> 15);
}

// Objects without an owner all give kNoEntityHandle, so two of them count as the same entity and
// OrderPair rejects the pair.
EntityHandle OwnerOf(const ReportedObject* o) { return o && o->owner ? o->owner->entityHandle : kNoEntityHandle; }

// The pair key: the smaller handle (as signed) first. False for an entity paired with itself.
bool OrderPair(EntityHandle a, EntityHandle b, EntityHandle& first, EntityHandle& second, bool& swapped) {
  if (a == b) return false;
  // Handles compare as signed: for a = 5 and b = 0xFFFFFFFF, b is -1, so it becomes first and
  // swapped is true.
  swapped = static_cast<i32>(b) < static_cast<i32>(a);
  first = swapped ? b : a;
  second = swapped ? a : b;
  return true;
}
}  // namespace

// The result depends on the order of the arguments, so lookups, adds and removals must all pass
// the pair as OrderPair arranged it.
u32 ContactCollector::PairHash(EntityHandle first, EntityHandle second) {
  u32 a = 0x9E3779B9u + first, b = 0x9E3779B9u + second, c = 0;
  Mix(a, b, c);
  return c;
}

ContactCollector::ContactCollector(EntityWorld* world)
    : m_world(world), m_overlapIndex(kBuckets), m_contactIndex(kBuckets) {
  m_overlaps.Reserve(kReserve);
  m_overlapEvents.Reserve(kReserve);
  m_contacts.Reserve(kReserve);
  m_contactEvents.Reserve(kReserve);
}

// Remembered pairs are forgotten without END events, and pending events are dropped undelivered.
void ContactCollector::Clear() {
  m_overlaps.Clear();
  m_overlapIndex.Clear();
  m_overlapEvents.Clear();
  m_contacts.Clear();
  m_contactIndex.Clear();
  m_contactEvents.Clear();
}

namespace {
// A rigid object's touch or overlap list past its inline room takes room for twice the others a body
// meets at once at the most, in one block, from blocks kept at that size. The pair room is the physics
// world's (its body room times kTouchingPerBody, over two), so the bodies it was made for are
// 2 * pairs / kTouchingPerBody, each with its two lists: one kept block for each of those. Past them,
// or a list past its block, the heap as before.
using ContactList = RigidObjectComponent::ContactList;
constexpr u32 kSpilledContacts = 2 * PhysicsWorld::kTouchingPerBody;
constexpr size_t kSpillBytes = sizeof(EntityHandle) * kSpilledContacts;
// The division rounds down before doubling. If kTouchingPerBody were 8, 64 pairs would mean 16
// bodies and 32 lists.
constexpr u32 SpilledListsFor(u32 pairs) { return 2 * (2 * pairs / PhysicsWorld::kTouchingPerBody); }
// Bounds what frees keep too: blocks of lists in use at once that went past every room.
constinit RecyclingAllocator s_spills(1u << 16);
}  // namespace

IAllocator* RigidObjectComponent::ContactListSpill::Get() { return &s_spills; }

u32 ContactCollector::SpareListBlocks() { return s_spills.KeptCount(); }

void ContactCollector::KeepRoomFor(u32 pairs, u32 steps) {
  // Room only grows, and `steps` is looked at only when the pair room does: 100 pairs with 4 steps
  // reserve 400 events of each sort.
  if (pairs <= m_pairRoom) return;
  // The block store is shared by all collectors, so each adds just its own increase to the number
  // already kept. Taking the difference of two totals keeps rounding errors from adding up over
  // several calls.
  const u32 lists = SpilledListsFor(pairs) - SpilledListsFor(m_pairRoom);
  s_spills.Keep(kSpillBytes, alignof(EntityHandle), s_spills.KeptCount() + lists);
  m_overlaps.Reserve(pairs);
  m_contacts.Reserve(pairs);
  // Each sub-step gives one event per remembered pair; the frame's dispatch reads them all at once.
  const u32 events = pairs * (steps ? steps : 1);
  m_overlapEvents.Reserve(events);
  m_contactEvents.Reserve(events);
  m_overlapIndex.ResizeChain(pairs);
  m_contactIndex.ResizeChain(pairs);
  m_pairRoom = pairs;
}

// `fresh` is used only for a new pair; a known pair keeps its state. An index is returned because
// PushBack may move the records.
template <class Record>
u32 ContactCollector::FindOrAdd(Vector<Record>& records, HashIndex& index, EntityHandle first, EntityHandle second,
                                const Record& fresh) {
  const u32 hash = PairHash(first, second);
  for (u32 i = index.First(hash); i != HashIndex::kNone; i = index.Next(i))
    if (records[i].first == first && records[i].second == second) return i;
  records.PushBack(fresh);
  index.Add(hash, records.Size() - 1);
  return records.Size() - 1;
}

// Fills each gap with the last record. If A of A, B, C is finished, C moves to slot 0, its index
// entry changes from 2 to 0, and slot 0 is examined again because C has not been checked yet.
template <class Record>
void ContactCollector::RemoveFinished(Vector<Record>& records, HashIndex& index, i32 finishedState) {
  for (u32 i = 0; i < records.Size();) {
    if (records[i].state != finishedState && records[i].state != -1) {
      ++i;
      continue;
    }
    const u32 last = records.Size() - 1;
    // Both index entries must go while the records still hold their own handles, since the hash is
    // computed from them.
    index.Remove(PairHash(records[i].first, records[i].second), i);
    if (i != last) {
      const u32 lastHash = PairHash(records[last].first, records[last].second);
      index.Remove(lastHash, last);
      records[i] = records[last];
      index.Add(lastHash, i);
    }
    records.PopBack();
  }
}

void ContactCollector::TrackOverlaps(const PhysicsStepReport& report) {
  for (u32 p = 0; p < report.pairCount; ++p) {
    EntityHandle first, second;
    bool swapped;
    if (!OrderPair(OwnerOf(report.pairs[p].a), OwnerOf(report.pairs[p].b), first, second, swapped)) continue;
    const u32 i = FindOrAdd(m_overlaps, m_overlapIndex, first, second,
                            OverlapRecord{OverlapRecord::BEGIN, first, second, report.step});
    // The step number marks the pair as seen; the loop below ends each record with an older mark.
    // Consecutive reports therefore need different step numbers.
    m_overlaps[i].step = report.step;
  }
  for (OverlapRecord& r : m_overlaps) {
    if (r.state == OverlapRecord::REMOVED) continue;
    if (r.step != report.step) r.state = OverlapRecord::END;
    // The event is copied before BEGIN turns into STAY. A pair reported in steps 7 and 8 but not
    // in 9 gives BEGIN, STAY and END, and is then forgotten.
    m_overlapEvents.PushBack(r);
    if (r.state == OverlapRecord::BEGIN) r.state = OverlapRecord::STAY;
  }
  RemoveFinished(m_overlaps, m_overlapIndex, OverlapRecord::END);
}

void ContactCollector::TrackContacts(const PhysicsStepReport& report) {
  for (u32 m = 0; m < report.manifoldCount; ++m) {
    const ContactManifoldReport& manifold = report.manifolds[m];
    // A manifold without points is no contact, so a pair that has nothing else in this step ends.
    if (manifold.pointCount == 0) continue;
    EntityHandle first, second;
    bool swapped;
    if (!OrderPair(OwnerOf(manifold.a), OwnerOf(manifold.b), first, second, swapped)) continue;
    CORE_CHECK(manifold.firstPoint + manifold.pointCount <= report.pointCount);
    // The smallest distance is the deepest: of 0.01, -0.03 and -0.02 the second point is taken. On
    // a tie the earlier point stays.
    const ContactPointReport* deepest = &report.points[manifold.firstPoint];
    for (u32 k = 1; k < manifold.pointCount; ++k)
      if (report.points[manifold.firstPoint + k].distance < deepest->distance)
        deepest = &report.points[manifold.firstPoint + k];
    ContactRecord fresh{};
    fresh.state = ContactRecord::BEGIN;
    fresh.first = first;
    fresh.second = second;
    ContactRecord& r = m_contacts[FindOrAdd(m_contacts, m_contactIndex, first, second, fresh)];
    // The manifold's first object sees the point moved back along the normal and the normal turned.
    ContactSide a{manifold.a, manifold.a->owner, deepest->position + deepest->normal * deepest->distance,
                  -deepest->normal, manifold.a->surfaceId};
    // The second object keeps the reported point. With normal (0, 1, 0), distance -0.02 and a
    // point at y = 1.0, the first object's point is at y = 0.98.
    ContactSide b{manifold.b, manifold.b->owner, deepest->position, deepest->normal, manifold.b->surfaceId};
    // Side 0 must belong to `first`, so a swapped pair stores the manifold's objects crosswise.
    // When several manifolds join the same pair, the last one's data stays.
    r.data.sides[swapped ? 1 : 0] = a;
    r.data.sides[swapped ? 0 : 1] = b;
    r.data.distance = deepest->distance;
    r.data.closingSpeed = manifold.closingSpeed;
    r.step = report.step;
  }
  for (ContactRecord& r : m_contacts) {
    if (r.state == ContactRecord::REMOVED) continue;
    ContactEvent e{};
    e.first = r.first;
    e.second = r.second;
    if (r.step == report.step) {
      e.data = r.data;
    } else {
      // An END event keeps its empty data, so handlers can't read sides or a distance from it.
      r.state = ContactRecord::END;
    }
    e.state = r.state;
    m_contactEvents.PushBack(e);
    if (r.state == ContactRecord::BEGIN) r.state = ContactRecord::STAY;
  }
  RemoveFinished(m_contacts, m_contactIndex, ContactRecord::END);
}

namespace {
RigidObjectComponent* RigidOf(EntityWorld* world, EngineEntity* e) {
  if (!world || !e || RigidObjectComponent::s_typeId == ComponentKind::kUnregistered) return nullptr;
  auto* storage =
      static_cast<RecordComponentStorage<RigidObjectComponent>*>(world->Storage(RigidObjectComponent::s_typeId));
  return storage ? storage->Find(e) : nullptr;
}

void AddUnique(ContactList& list, EntityHandle h) {
  for (EntityHandle x : list)
    if (x == h) return;
  // Past the inline room, one kept block at once rather than a doubling through smaller ones.
  if (list.Size() == list.Capacity() && list.Capacity() < kSpilledContacts) list.Reserve(kSpilledContacts);
  list.PushBack(h);
}

void UpdateLists(EntityWorld* world, EntityHandle a, EntityHandle b, bool begin, bool end,
                 ContactList RigidObjectComponent::*list) {
  // Either entity may be gone by now; the survivor's list is still corrected, because it holds
  // handles. A STAY event changes nothing.
  EngineEntity* ea = EntityIdTable::Get(a);
  EngineEntity* eb = EntityIdTable::Get(b);
  RigidObjectComponent* ra = RigidOf(world, ea);
  RigidObjectComponent* rb = RigidOf(world, eb);
  if (begin) {
    if (ra) AddUnique(ra->*list, b);
    if (rb) AddUnique(rb->*list, a);
  } else if (end) {
    if (ra) (ra->*list).EraseSwapValue(b);
    if (rb) (rb->*list).EraseSwapValue(a);
  }
}
}  // namespace

// All lists are updated before any handler runs, so handlers see the state after the last
// sub-step: a pair that began and ended within the frame is already out of the lists when
// OnTriggerEnter is called. Handlers must not cause events to be added or cleared, as the loops
// are walking those vectors.
void ContactCollector::Dispatch() {
  for (const OverlapRecord& e : m_overlapEvents)
    UpdateLists(m_world, e.first, e.second, e.state == OverlapRecord::BEGIN, e.state == OverlapRecord::END,
                &RigidObjectComponent::overlapping);
  for (const ContactEvent& e : m_contactEvents)
    UpdateLists(m_world, e.first, e.second, e.state == ContactRecord::BEGIN, e.state == ContactRecord::END,
                &RigidObjectComponent::touching);
  for (const OverlapRecord& e : m_overlapEvents) {
    EngineEntity* a = EntityIdTable::Get(e.first);
    EngineEntity* b = EntityIdTable::Get(e.second);
    // Each handler may remove entities; resolve again before the second call.
    switch (e.state) {
      case OverlapRecord::BEGIN:
        if (a) a->OnTriggerEnter(b);
        // The first entity is looked up again too, so a handler can receive null for its partner.
        if ((b = EntityIdTable::Get(e.second)) != nullptr) b->OnTriggerEnter(EntityIdTable::Get(e.first));
        break;
      case OverlapRecord::END:
        if (a) a->OnTriggerLeave(b);
        if ((b = EntityIdTable::Get(e.second)) != nullptr) b->OnTriggerLeave(EntityIdTable::Get(e.first));
        break;
      case OverlapRecord::STAY:
        if (a) a->OnTriggerStay(b);
        if ((b = EntityIdTable::Get(e.second)) != nullptr) b->OnTriggerStay(EntityIdTable::Get(e.first));
        break;
      default: break;
    }
  }
  for (const ContactEvent& e : m_contactEvents) {
    EngineEntity* b = EntityIdTable::Get(e.second);
    // The flag lets the second entity handle the collision before the first. The two numbers
    // passed are the receiver's own side and the other side.
    const bool secondFirst = b && (b->m_sceneFlags & ENTITY_SCENE_COLLISION_FIRST);
    if (secondFirst) b->OnCollision(e, 1, 0);
    if (EngineEntity* a = EntityIdTable::Get(e.first)) a->OnCollision(e, 0, 1);
    if (!secondFirst)
      if ((b = EntityIdTable::Get(e.second)) != nullptr) b->OnCollision(e, 1, 0);
  }
  m_overlapEvents.Clear();
  m_contactEvents.Clear();
}

// Both trackers have taken in the step before the inner listener, which may be null, gets the same
// report.
void PhysicsListener::OnStepReport(const PhysicsStepReport& report) {
  m_collector.TrackOverlaps(report);
  m_collector.TrackContacts(report);
  if (m_inner) m_inner->OnStepReport(report);
}
