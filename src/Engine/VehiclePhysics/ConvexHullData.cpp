/*
 * Gathers convex hull points with their mass and volume sums, and turns each gathered set into one
 * Bullet shape. A record is taken with Create, filled through AddEntry or AddPoints (both finish
 * in AddBox), turned into a shape by BuildShape and handed back through Release, which empties it
 * for reuse. Waiting records form one linked list shared by all threads under a spin lock, and
 * KeepRoom stocks it ahead of need. KeepCompoundRoom does the like for compound bodies, but
 * remembers its totals in plain statics without a lock, so its calls must stay on one thread.
 */
#include "Engine/VehiclePhysics/ConvexHullData.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <BulletCollision/CollisionShapes/btShapeHull.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "Core/Base/Lock.h"
#include "Engine/Physics/BulletHooks.h"
#include "Engine/Physics/CollisionModel.h"

namespace {
constexpr f32 kHullDataMargin = 0.04f;
constexpr u32 kHullDataReduceFrom = 42;
// A battle's cars' hulls (a car holds about a dozen); records given back beyond this are freed.
constexpr u32 kHullDataKept = 1024;

// Records given back, kept until the process ends (constant-initialised, so cars freed in teardown
// still find it). Records with the room KeepRoom asked for lead the list; smaller ones follow them.
struct KeptHulls {
  SpinLock lock;
  // The list runs through the records' own m_nextKept, so keeping one allocates nothing. Head and
  // tail are null together when the list is empty.
  ConvexHullData* head = nullptr;
  ConvexHullData* tail = nullptr;
  u32 count = 0;
  u32 limit = kHullDataKept;  // raised to the room
  u32 made = 0;               // records the room was made for
  u32 points = 0, reduced = 0, ids = 0;  // the room of each
};
constinit KeptHulls s_kept;

btVector3 ToBt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }

// The hull parameters are read only once the type says the entry is a hull; callers take null as
// "not a hull".
const CollisionHullGeometry* HullOf(const CollisionShapeRecord& entry) {
  return entry.m_type == kCollisionConvexHull ? entry.m_params.m_hull.m_geometry : nullptr;
}
}  // namespace

namespace {
// One per thread, so a tally never counts records taken or given back on another thread.
thread_local ConvexHullData::Tally* t_hullTally = nullptr;
}

// Tallies form a stack through m_outer, so they must end in reverse order of creation and on the
// thread that made them. What an inner one counted is not added to the outer one.
ConvexHullData::Tally::Tally() : m_outer(t_hullTally) { t_hullTally = this; }
ConvexHullData::Tally::~Tally() { t_hullTally = m_outer; }

ConvexHullData* ConvexHullData::Create() {
  if (t_hullTally) t_hullTally->OnCreate();
  {
    LockGuard<SpinLock> g(s_kept.lock);
    if (ConvexHullData* hull = s_kept.head) {
      // Taking from the head hands out the records with full room first, since Keep puts smaller
      // ones at the tail.
      s_kept.head = hull->m_nextKept;
      if (!s_kept.head) s_kept.tail = nullptr;
      --s_kept.count;
      hull->m_nextKept = nullptr;
      return hull;
    }
  }
  // Reached only with the list empty and the lock already let go, so the heap is never entered
  // while others spin.
  return new ConvexHullData();
}

void ConvexHullData::Release(ConvexHullData* hull) {
  if (!hull) return;
  if (t_hullTally) t_hullTally->OnRelease();
  // The record is emptied before the lock is taken, while no other thread can reach it. After this
  // call the caller's pointer must not be used: the record may be handed out again at once or
  // deleted.
  hull->Clear();
  {
    LockGuard<SpinLock> g(s_kept.lock);
    if (s_kept.count < s_kept.limit) {
      Keep(hull);
      return;
    }
  }
  delete hull;
}

void ConvexHullData::Keep(ConvexHullData* hull) {
  // All three lists must have the room. Before the first KeepRoom the wanted sizes are 0, so every
  // record counts as roomy and the last one given back is the first reused.
  const bool roomy = hull->points.Capacity() >= s_kept.points && hull->reducedPoints.Capacity() >= s_kept.reduced &&
                     hull->partIds.Capacity() >= s_kept.ids;
  hull->m_nextKept = nullptr;
  if (!s_kept.head) {
    s_kept.head = s_kept.tail = hull;
  } else if (roomy) {
    hull->m_nextKept = s_kept.head;
    s_kept.head = hull;
  } else {
    s_kept.tail->m_nextKept = hull;
    s_kept.tail = hull;
  }
  ++s_kept.count;
}

void ConvexHullData::KeepRoom(u32 records, u32 points, u32 reduced, u32 ids) {
  ConvexHullData* waiting = nullptr;
  u32 shapes = 0;
  {
    LockGuard<SpinLock> g(s_kept.lock);
    if (records <= s_kept.made && points <= s_kept.points && reduced <= s_kept.reduced && ids <= s_kept.ids) return;
    s_kept.points = std::max(s_kept.points, points);
    s_kept.reduced = std::max(s_kept.reduced, reduced);
    s_kept.ids = std::max(s_kept.ids, ids);
    if (records > s_kept.made) {
      // Shape blocks are asked for only for the increase: with room made for 200 records, a
      // request for 300 reserves 100 more.
      shapes = records - s_kept.made;
      s_kept.made = records;
    }
    // Without this, a room above the starting limit would shrink again, as Release would delete
    // the records beyond it.
    s_kept.limit = std::max(s_kept.limit, s_kept.made);
    // Every waiting record is looked at outside the lock: the ones short of the room grow.
    waiting = s_kept.head;
    // The whole list is detached so that the growing runs without the lock. A Create on another
    // thread meanwhile finds it empty and makes a new record.
    s_kept.head = s_kept.tail = nullptr;
    s_kept.count = 0;
  }
  const u32 wantPoints = s_kept.points, wantReduced = s_kept.reduced, wantIds = s_kept.ids, want = s_kept.made;
  auto grow = [&](ConvexHullData* h) {
    h->points.Reserve(wantPoints);
    h->reducedPoints.Reserve(wantReduced);
    h->partIds.Reserve(wantIds);
  };
  u32 n = 0;
  ConvexHullData* chain = nullptr;
  while (ConvexHullData* h = waiting) {
    waiting = h->m_nextKept;
    grow(h);
    h->m_nextKept = chain;
    chain = h;
    ++n;
  }
  // Only the shortfall is made: with 30 waiting and 100 wanted, 70 are new. Records in use are not
  // counted.
  for (; n < want; ++n) {
    ConvexHullData* h = new ConvexHullData();
    grow(h);
    h->m_nextKept = chain;
    chain = h;
  }
  {
    LockGuard<SpinLock> g(s_kept.lock);
    while (ConvexHullData* h = chain) {
      chain = h->m_nextKept;
      Keep(h);
    }
  }
  // Each record's hull becomes one shape, of the library's own allocation.
  Physics::ReserveRecords(sizeof(btConvexHullShape), shapes);
}

void ConvexHullData::KeepCompoundRoom(const btCompoundShape& like, u32 bodies) {
  const u32 children = static_cast<u32>(like.getNumChildShapes());
  // Zero children must stop here, because the unsigned 2 * children - 1 below would wrap to a huge
  // node count.
  if (children == 0 || bodies == 0) return;
  // What the room was made for (main thread, at load).
  static size_t s_listBytes = 0;
  static u32 s_lists = 0, s_nodes = 0, s_bodies = 0;
  if (bodies > s_bodies) {
    // The compound itself and its child tree.
    Physics::ReserveRecords(sizeof(btCompoundShape), bodies - s_bodies);
    Physics::ReserveRecords(sizeof(btDbvt), bodies - s_bodies);
    s_bodies = bodies;
  }
  // The child array grows by doubling, so 12 children end in a block of 16 slots, and that is the
  // size to reserve.
  const size_t listBytes = std::bit_ceil(children) * sizeof(btCompoundShapeChild);
  if (listBytes > s_listBytes) {
    // Lists of the old size stay kept; a body grown past it takes one of the new size.
    s_listBytes = listBytes;
    s_lists = 0;
  }
  if (bodies > s_lists && listBytes == s_listBytes) {
    Physics::ReserveRecords(listBytes, bodies - s_lists);
    s_lists = bodies;
  }
  // A child is a leaf of the tree, joined to the others by one inner node each but the first.
  const u32 nodes = bodies * (2 * children - 1);
  // With 12 children a tree has 12 leaves and 11 inner nodes, so 3 bodies need 69. If 46 were
  // reserved before, 23 more are added.
  if (nodes > s_nodes) {
    Physics::ReserveRecords(sizeof(btDbvtNode), nodes - s_nodes);
    s_nodes = nodes;
  }
}

u32 ConvexHullData::RoomMade() {
  LockGuard<SpinLock> g(s_kept.lock);
  return s_kept.made;
}

u32 ConvexHullData::KeptCount() {
  LockGuard<SpinLock> g(s_kept.lock);
  return s_kept.count;
}

void ConvexHullData::Clear() {
  mass = 0.0f;
  partsVolume = 0.0f;
  boundsVolume = 0.0f;
  points.Clear();
  reducedPoints.Clear();
  // Placeholders only: AddBox overwrites both bounds with the first box instead of merging with
  // them.
  boundsMin = btVector3(-1, -1, 1);
  boundsMax = btVector3(1, 1, 1);
  partIds.Clear();
  massMoment = btVector3(0, 0, 0);
}

bool ConvexHullData::GrowBoxByEntry(const CollisionShapeRecord& entry, const btTransform& transform,
                                    f32& accumulatedVolume, btVector3& boxMin, btVector3& boxMax) {
  const CollisionHullGeometry* hull = HullOf(entry);
  if (!hull) return false;
  const btVector3 a = transform * ToBt(hull->m_boundsMin);
  const btVector3 b = transform * ToBt(hull->m_boundsMax);
  btVector3 lo = a, hi = a;
  // A rotation can swap which corner is the lower one on an axis, so the corners are sorted again
  // after the transform.
  lo.setMin(b);
  hi.setMax(b);
  boxMin.setMin(lo);
  boxMax.setMax(hi);
  const btVector3 d = b - a;
  // The placed diagonal can have negative parts: a quarter turn about z makes (2, 1, 1) into (-1,
  // 2, 1), whose product is -2 for a volume of 2.
  accumulatedVolume += std::fabs(d.x() * d.y() * d.z());
  return true;
}

void ConvexHullData::AddBox(const btVector3& a, const btVector3& b, const btTransform& transform, u32 partId,
                            f32 entryMass) {
  btVector3 lo = a, hi = a;
  lo.setMin(b);
  hi.setMax(b);
  // An empty partIds marks the first box, which is why the id is pushed only at the end of this
  // method.
  if (partIds.Empty()) {
    boundsMin = lo;
    boundsMax = hi;
  } else {
    boundsMin.setMin(lo);
    boundsMax.setMax(hi);
  }
  const btVector3 e = boundsMax - boundsMin;
  // The bounds' volume is recomputed while the parts' volume is summed. Two unit boxes one unit
  // apart along x give 3 against 2, the gap being the difference.
  boundsVolume = e.x() * e.y() * e.z();
  const btVector3 d = b - a;
  partsVolume += std::fabs(d.x() * d.y() * d.z());
  mass += entryMass;
  // Divided by the total mass, this sum gives the mass-weighted mean of the origins: 2 at x = 1
  // and 6 at x = 5 give 32 / 8 = 4.
  massMoment += entryMass * transform.getOrigin();
  partIds.PushBack(partId);
}

bool ConvexHullData::AddEntry(const CollisionShapeRecord& entry, const btTransform& transform, u32 partId, f32 m) {
  const CollisionHullGeometry* hull = HullOf(entry);
  // Refused before anything is added, so the record is unchanged on false.
  if (!hull) return false;
  for (u32 i = 0; i < hull->m_vertexCount; ++i) points.PushBack(transform * ToBt(hull->m_vertices[i]));
  AddBox(transform * ToBt(hull->m_boundsMin), transform * ToBt(hull->m_boundsMax), transform, partId, m);
  return true;
}

void ConvexHullData::RoomFor(u32 morePoints, u32 moreEntries) {
  auto room = [](auto& list, u32 more) {
    const u32 need = list.Size() + more;
    // With 8 held in a capacity of 10, 5 more reserve 20, while 30 more reserve exactly 38.
    if (need > list.Capacity()) list.Reserve(std::max(need, 2 * list.Capacity()));
  };
  room(points, morePoints);
  room(partIds, moreEntries);
}

void ConvexHullData::AddPoints(const btVector3* p, u32 count, const btTransform& transform, u32 partId, f32 m) {
  if (!p || count == 0) return;
  btVector3 lo = transform * p[0], hi = lo;
  for (u32 i = 0; i < count; ++i) {
    const btVector3 q = transform * p[i];
    points.PushBack(q);
    lo.setMin(q);
    hi.setMax(q);
  }
  AddBox(lo, hi, transform, partId, m);
}

btConvexHullShape* ConvexHullData::BuildShape() {
  const u32 n = points.Size();
  if (n == 0) return nullptr;
  // Points left from an earlier build would otherwise be chosen below in place of the current
  // ones.
  reducedPoints.Clear();
  if (n >= kHullDataReduceFrom) {
    btConvexHullShape whole(&points[0].m_floats[0], static_cast<int>(n));
    whole.setMargin(kHullDataMargin);
    btShapeHull reduced(&whole);
    // The reduced set is taken only if the builder succeeds and saves points; otherwise the list
    // stays empty and all gathered points are used.
    if (reduced.buildHull(kHullDataMargin) && static_cast<u32>(reduced.numVertices()) < n)
      for (int i = 0; i < reduced.numVertices(); ++i) reducedPoints.PushBack(reduced.getVertexPointer()[i]);
  }
  const Vector<btVector3>& use = reducedPoints.Empty() ? points : reducedPoints;
  // The library's hull keeps its own copy of the points.
  btConvexHullShape* shape = new btConvexHullShape(&use[0].m_floats[0], static_cast<int>(use.Size()));
  shape->setMargin(kHullDataMargin);
  shape->setLocalScaling(btVector3(1, 1, 1));
  // The cached local box includes the margin, so it is refreshed after the margin is set. The
  // caller owns the returned shape.
  shape->recalcLocalAabb();
  return shape;
}
