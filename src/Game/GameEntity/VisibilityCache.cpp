/*
 * Answers whether one entity sees another by casting a ray, turning its hits into obstruction bits
 * and keeping the result in a fixed array sorted by handle pair. CheckVisible describes both ends,
 * searches for the pair, and on an absent or stale entry runs Compute and stores what it returns.
 * One entry serves both directions, so the two sided bits are swapped whenever the viewer has the
 * higher handle. EntitySightWorld supplies the entity facts and the ray, dropping ignored bodies
 * during the query and sorting the rest by distance before Compute reads them. Insertion and
 * removal must keep the array sorted, because lookup is a binary search.
 */
#include "Game/GameEntity/VisibilityCache.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/StringView.h"
#include "Core/Metrics/StatCounter.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/GameEntity/GameEntitySpawn.h"

namespace {

constexpr u32 kSidedBits = VisibilityBlockedBySourceNonFriend | VisibilityBlockedByTargetNonFriend;

// Bits 3 and 4 name the viewer's and the target's side; the entry keeps them from the lower handle's.
u32 SwapSides(u32 flags) {
  // Other bits pass through unchanged: 0x0A (concealed, source side) becomes 0x12 (concealed,
  // target side). Swapping twice restores the input, so the same function serves storing and
  // reading.
  u32 swapped = flags & ~kSidedBits;
  if (flags & VisibilityBlockedBySourceNonFriend) swapped |= VisibilityBlockedByTargetNonFriend;
  if (flags & VisibilityBlockedByTargetNonFriend) swapped |= VisibilityBlockedBySourceNonFriend;
  return swapped;
}

// Categories that stop sight whatever they belong to: the world's solid kinds.
bool BlocksOutright(u32 category) { return category <= 3 || category == 14; }

constexpr u32 kConcealmentCategory = 13;

}  // namespace

// With no table, or with either side lacking a group, the answer is false, so Compute treats such
// an entity as a non-friend.
bool VisibilityCache::AreFriends(const SightSubject& a, const SightSubject& b) const {
  const RelationshipTable* table = m_relationships ? m_relationships : RelationshipTable::Get();
  if (!table || !a.hasRelationship || !b.hasRelationship) return false;
  return table->GetRelationship(a.relationshipGroup, b.relationshipGroup) ==
         static_cast<u8>(Game::ERelationshipKind::Friend);
}

u32 VisibilityCache::CheckVisible(EntityHandle viewer, EntityHandle target, f32 maxAge, f64 now) {
  SightSubject v, t;
  // Both ends are described before the lookup, so a stored answer is not served for an entity that
  // has since gone. These early refusals are neither stored nor counted.
  if (!m_world.Describe(viewer, v) || !m_world.Describe(target, t) || v.removed || t.removed) return VisibilityBlocked;
  if ((v.layerMask & t.layerMask) == 0) return VisibilityBlocked;

  const bool swapped = viewer > target;
  i32 index = Find(viewer, target);
  // The age limit is inclusive: an entry from time 10.0 with maxAge 0.5 still serves at 10.5 but
  // not at 10.75. A maxAge of 0 reuses answers given at the same `now`.
  if (index >= 0 && now - m_entries[index].time <= maxAge) {
    StatCounter::Increment(StringView("viscache hit"));
    const u32 stored = m_entries[index].flags;
    return swapped ? SwapSides(stored) : stored;
  }

  const u32 answer = Compute(viewer, target, v, t);
  // A stale entry is overwritten in place; its index still holds because Compute does not touch
  // the array.
  if (index < 0) index = Insert(viewer, target, now);
  if (index >= 0) {
    m_entries[index].flags = swapped ? SwapSides(answer) : answer;
    m_entries[index].time = now;
  }
  StatCounter::Increment(StringView("viscache miss"));
  return answer;
}

// Reads the stored entry alone: neither entity is described, and `flags` is left untouched when
// the result is false.
bool VisibilityCache::FreshAnswer(EntityHandle viewer, EntityHandle target, f32 maxAge, f64 now, u32& flags) const {
  const i32 index = Find(viewer, target);
  if (index < 0 || now - m_entries[index].time > maxAge) return false;
  flags = viewer > target ? SwapSides(m_entries[index].flags) : m_entries[index].flags;
  return true;
}

u32 VisibilityCache::Compute(EntityHandle viewer, EntityHandle target, const SightSubject& v, const SightSubject& t) {
  const Vec3 d = t.sightPoint - v.sightPoint;
  // Ends that coincide to within 0.001 on every axis give no usable ray and count as blocked.
  if (std::fabs(d.x) < 0.001f && std::fabs(d.y) < 0.001f && std::fabs(d.z) < 0.001f) return VisibilityBlocked;

  SightHit hits[VisibilityWorld::kMaxHits];
  const u32 layerMask = std::max(v.layerMask, t.layerMask);
  const u32 count = std::min(m_world.CastSightRay(viewer, target, v.sightPoint, t.sightPoint, layerMask, hits),
                             VisibilityWorld::kMaxHits);
  if (count == 0) return VisibilityClear;
  // Relies on CastSightRay returning the closest hit first.
  if (BlocksOutright(hits[0].category)) return VisibilityBlocked;

  const bool friends = AreFriends(v, t);
  u32 answer = VisibilityClear;
  for (u32 i = 0; i < count; ++i) {
    SightSubject e;
    // World geometry and entities that can no longer be described add no bits here.
    if (hits[i].entity == kNoEntityHandle || !m_world.Describe(hits[i].entity, e)) continue;
    if (hits[i].category == kConcealmentCategory) {
      answer |= VisibilityConcealed;
      continue;
    }
    // Bits accumulate over the hits. A hit that is nobody's friend sets both sided bits, 0x18; a
    // friend of the viewer alone sets only the target's bit, and a friend of the target alone only
    // the source's.
    const bool friendOfViewer = AreFriends(e, v);
    const bool friendOfTarget = AreFriends(e, t);
    if (friends && friendOfViewer && friendOfTarget) {
      answer |= VisibilityBlockedByAlly;
      continue;
    }
    if (!friendOfViewer) answer |= VisibilityBlockedBySourceNonFriend;
    if (friendOfTarget) {
      // Reached when the hit is a friend of both ends while the ends are not friends of each
      // other; neither sided bit fits, so the plain blocked bit is used.
      if (friendOfViewer) answer |= VisibilityBlocked;
    } else {
      answer |= VisibilityBlockedByTargetNonFriend;
    }
  }
  return answer;
}

// Gives the first index whose pair is not below (low, high), or m_count if there is none. With
// (2,5), (2,9), (4,6) stored, (2,7) gives 1, which is also where it would be inserted. The 0
// passed as the value is unused, as the comparison reads the captured handles.
u32 VisibilityCache::LowerBound(EntityHandle low, EntityHandle high) const {
  const Entry* end = m_entries.data() + m_count;
  const Entry* it = std::lower_bound(
      m_entries.data(), end, 0, [&](const Entry& e, int) { return e.low < low || (e.low == low && e.high < high); });
  return static_cast<u32>(it - m_entries.data());
}

i32 VisibilityCache::Find(EntityHandle a, EntityHandle b) const {
  const EntityHandle low = std::min(a, b), high = std::max(a, b);
  const u32 at = LowerBound(low, high);
  if (at < m_count && m_entries[at].low == low && m_entries[at].high == high) return static_cast<i32>(at);
  return -1;
}

i32 VisibilityCache::Insert(EntityHandle a, EntityHandle b, f64 now) {
  if (a == kNoEntityHandle || b == kNoEntityHandle) return -1;
  const EntityHandle low = std::min(a, b), high = std::max(a, b);
  u32 at = LowerBound(low, high);
  if (at < m_count && m_entries[at].low == low && m_entries[at].high == high) return static_cast<i32>(at);
  if (m_count == kCapacity) {
    MakeRoom();
    // MakeRoom shifts entries, so the position found earlier may no longer be right.
    at = LowerBound(low, high);
  }
  CORE_CHECK(m_count < kCapacity);
  // The ranges overlap, so the tail moves from its last element backwards to open the slot.
  std::move_backward(m_entries.begin() + at, m_entries.begin() + m_count, m_entries.begin() + m_count + 1);
  m_entries[at] = Entry{low, high, VisibilityBlocked, now};
  ++m_count;
  return static_cast<i32>(at);
}

// Compacts the kept entries towards the front in one pass. Their order is unchanged, so the array
// stays sorted without a new sort.
template <typename Drop>
u32 VisibilityCache::RemoveWhere(Drop drop) {
  u32 kept = 0;
  for (u32 i = 0; i < m_count; ++i) {
    if (!drop(m_entries[i])) m_entries[kept++] = m_entries[i];
  }
  const u32 dropped = m_count - kept;
  m_count = kept;
  return dropped;
}

// Needs at least one entry. If any pair has a gone or removed end, dropping all such pairs is
// enough; otherwise exactly one entry goes. Age counts from when the answer was computed, as a
// cache hit does not renew the time, and among equal times the lowest index goes.
void VisibilityCache::MakeRoom() {
  SightSubject s;
  auto gone = [&](EntityHandle h) { return !m_world.Describe(h, s) || s.removed; };
  if (RemoveWhere([&](const Entry& e) { return gone(e.low) || gone(e.high); }) > 0) return;
  u32 oldest = 0;
  for (u32 i = 1; i < m_count; ++i) {
    if (m_entries[i].time < m_entries[oldest].time) oldest = i;
  }
  std::move(m_entries.begin() + oldest + 1, m_entries.begin() + m_count, m_entries.begin() + oldest);
  --m_count;
}

void VisibilityCache::Purge(EntityHandle entity) {
  RemoveWhere([&](const Entry& e) { return e.low == entity || e.high == entity; });
}

// While this is null, RayFilter skips its car rule.
bool (*EntitySightWorld::s_isCar)(const EngineEntity* entity) = nullptr;

bool EntitySightWorld::Describe(EntityHandle entity, SightSubject& out) {
  const EngineEntity* e = entity == kNoEntityHandle ? nullptr : EntityIdTable::Get(entity);
  if (!e) return false;
  out.removed = e->IsRemoved();
  out.layerMask = e->m_layerMask;
  out.sightPoint = e->GetCenter();
  out.hasRelationship = e->IsA(BaseEntity::s_class);
  // The cast is valid only because the IsA test has just confirmed the class; other entities get
  // group 0, which AreFriends does not read.
  out.relationshipGroup = out.hasRelationship ? static_cast<const BaseEntity*>(e)->RelationshipGroup() : 0;
  return true;
}

bool EntitySightWorld::RayFilter(const EngineEntity* viewer, const EngineEntity* target, const EngineEntity* hit) {
  // Must come first, since the later tests read through `hit`.
  if (!hit) return false;
  if ((hit->m_stateFlags & kEntityStateBlocksSight) == 0) return true;
  if (hit == viewer || hit == target) return true;
  if (hit->IsA(Breakable::s_class)) return true;
  auto carries = [](const EngineEntity* outer, const EngineEntity* inner) {
    return outer && inner && inner->IsSelfOrAncestor(outer);
  };
  // Covers an end riding in the car that was hit. A carrier that is not a car gets no such
  // exemption and still counts unless another rule drops it.
  if (s_isCar && s_isCar(hit) && (carries(hit, viewer) || carries(hit, target))) return true;
  return carries(viewer, hit) || carries(target, hit);
}

namespace {

class SightIgnore final : public QueryIgnoreFilter {
 public:
  SightIgnore(const EngineEntity* viewer, const EngineEntity* target) : m_viewer(viewer), m_target(target) {}
  bool Ignore(void* object) override {
    const RigidObject* o = static_cast<const RigidObject*>(object);
    // Tested before the owner, so a switched-off body is ignored even when it is ownerless world
    // geometry.
    if (o->flags & kObjectCollidesWithNothing) return true;
    return EntitySightWorld::RayFilter(m_viewer, m_target, static_cast<const EngineEntity*>(o->owner));
  }

 private:
  const EngineEntity* m_viewer;
  const EngineEntity* m_target;
};

class SightCollector final : public QueryHitVisitor {
 public:
  void Visit(const QueryHit& hit) override {
    if (count < VisibilityWorld::kMaxHits) {
      hits[count++] = {hit.fraction, static_cast<const RigidObject*>(hit.object)};
      return;
    }
    // Keep the nearest: a farther hit replaces nothing.
    u32 farthest = 0;
    // With the buffer full and its farthest hit at 0.9, a new hit at 0.4 takes that place and one
    // at 0.95 is dropped. The buffer ends up unordered, so CastSightRay sorts it.
    for (u32 i = 1; i < count; ++i) {
      if (hits[i].fraction > hits[farthest].fraction) farthest = i;
    }
    if (hit.fraction < hits[farthest].fraction)
      hits[farthest] = {hit.fraction, static_cast<const RigidObject*>(hit.object)};
  }
  struct Hit {
    f32 fraction;
    const RigidObject* object;
  };
  Hit hits[VisibilityWorld::kMaxHits];
  u32 count = 0;
};

}  // namespace

u32 EntitySightWorld::CastSightRay(EntityHandle viewer, EntityHandle target, const Vec3& from, const Vec3& to,
                                   u32 layerMask, SightHit* hits) {
  if (!m_physics) return 0;
  SightIgnore ignore(EntityIdTable::Get(viewer), EntityIdTable::Get(target));
  SightCollector collector;
  PhysicsWorld::RayTestAll(m_physics, from, to, kSightGroups, layerMask, &ignore, collector);
  std::sort(collector.hits, collector.hits + collector.count,
            [](const SightCollector::Hit& a, const SightCollector::Hit& b) { return a.fraction < b.fraction; });
  for (u32 i = 0; i < collector.count; ++i) {
    const EngineEntity* owner = static_cast<const EngineEntity*>(collector.hits[i].object->owner);
    // `hits` needs room for kMaxHits entries, the most the collector holds. A body without an
    // owner is reported as kNoEntityHandle.
    hits[i].entity = owner ? owner->Handle() : kNoEntityHandle;
    hits[i].category = collector.hits[i].object->Group();
  }
  return collector.count;
}
