#include "Engine/VehiclePhysics/ConvexHullData.h"

#include <BulletCollision/CollisionShapes/btShapeHull.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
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
// still find it).
struct KeptHulls {
  SpinLock lock;
  ConvexHullData* head = nullptr;
  u32 count = 0;
};
constinit KeptHulls s_kept;

btVector3 ToBt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }

const CollisionHullGeometry* HullOf(const CollisionShapeRecord& entry) {
  return entry.m_type == kCollisionConvexHull ? entry.m_params.m_hull.m_geometry : nullptr;
}
}  // namespace

namespace {
thread_local ConvexHullData::Tally* t_hullTally = nullptr;
}

ConvexHullData::Tally::Tally() : m_outer(t_hullTally) { t_hullTally = this; }
ConvexHullData::Tally::~Tally() { t_hullTally = m_outer; }

ConvexHullData* ConvexHullData::Create() {
  if (t_hullTally) t_hullTally->OnCreate();
  {
    LockGuard<SpinLock> g(s_kept.lock);
    if (ConvexHullData* hull = s_kept.head) {
      s_kept.head = hull->m_nextKept;
      --s_kept.count;
      hull->m_nextKept = nullptr;
      return hull;
    }
  }
  return new ConvexHullData();
}

void ConvexHullData::Release(ConvexHullData* hull) {
  if (!hull) return;
  if (t_hullTally) t_hullTally->OnRelease();
  hull->Clear();
  {
    LockGuard<SpinLock> g(s_kept.lock);
    if (s_kept.count < kHullDataKept) {
      hull->m_nextKept = s_kept.head;
      s_kept.head = hull;
      ++s_kept.count;
      return;
    }
  }
  delete hull;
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
  lo.setMin(b);
  hi.setMax(b);
  boxMin.setMin(lo);
  boxMax.setMax(hi);
  const btVector3 d = b - a;
  accumulatedVolume += std::fabs(d.x() * d.y() * d.z());
  return true;
}

void ConvexHullData::AddBox(const btVector3& a, const btVector3& b, const btTransform& transform, u32 partId,
                            f32 entryMass) {
  btVector3 lo = a, hi = a;
  lo.setMin(b);
  hi.setMax(b);
  if (partIds.Empty()) {
    boundsMin = lo;
    boundsMax = hi;
  } else {
    boundsMin.setMin(lo);
    boundsMax.setMax(hi);
  }
  const btVector3 e = boundsMax - boundsMin;
  boundsVolume = e.x() * e.y() * e.z();
  const btVector3 d = b - a;
  partsVolume += std::fabs(d.x() * d.y() * d.z());
  mass += entryMass;
  massMoment += entryMass * transform.getOrigin();
  partIds.PushBack(partId);
}

bool ConvexHullData::AddEntry(const CollisionShapeRecord& entry, const btTransform& transform, u32 partId, f32 m) {
  const CollisionHullGeometry* hull = HullOf(entry);
  if (!hull) return false;
  for (u32 i = 0; i < hull->m_vertexCount; ++i) points.PushBack(transform * ToBt(hull->m_vertices[i]));
  AddBox(transform * ToBt(hull->m_boundsMin), transform * ToBt(hull->m_boundsMax), transform, partId, m);
  return true;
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

// The library's own shape allocation: its aligned allocator, 16 bytes.
void* ConvexHullData::HoldShapeBlock() {
  Physics::ReserveRecords(sizeof(btConvexHullShape), 1);
  return btAlignedAlloc(sizeof(btConvexHullShape), 16);
}
void ConvexHullData::GiveShapeBlock(void* block) {
  if (block) btAlignedFree(block);
}

btConvexHullShape* ConvexHullData::BuildShape() {
  const u32 n = points.Size();
  if (n == 0) return nullptr;
  reducedPoints.Clear();
  if (n >= kHullDataReduceFrom) {
    btConvexHullShape whole(&points[0].m_floats[0], static_cast<int>(n));
    whole.setMargin(kHullDataMargin);
    btShapeHull reduced(&whole);
    if (reduced.buildHull(kHullDataMargin) && static_cast<u32>(reduced.numVertices()) < n)
      for (int i = 0; i < reduced.numVertices(); ++i) reducedPoints.PushBack(reduced.getVertexPointer()[i]);
  }
  const Vector<btVector3>& use = reducedPoints.Empty() ? points : reducedPoints;
  // The library's hull keeps its own copy of the points.
  btConvexHullShape* shape = new btConvexHullShape(&use[0].m_floats[0], static_cast<int>(use.Size()));
  shape->setMargin(kHullDataMargin);
  shape->setLocalScaling(btVector3(1, 1, 1));
  shape->recalcLocalAabb();
  return shape;
}
