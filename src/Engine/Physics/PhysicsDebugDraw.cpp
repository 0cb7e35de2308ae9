/*
 * Turns the debug-draw callbacks of the Bullet physics library into plain records, one list per
 * kind of primitive, for a renderer to read later. Each callback converts the library's vectors,
 * rotation and colour, then asks the batch for a slot; a null slot means the primitive is left
 * out. PhysicsWorldDebugDrawer holds a row of such drawers, and clearing or counting walks all of
 * them. ThreadBatchIndex gives a thread its number between 1 and 63, taken from an atomic bit mask
 * on first use and handed back when the thread ends.
 */
#include "Engine/Physics/PhysicsDebugDraw.h"

#include <algorithm>
#include <atomic>

#include "Core/Base/Log.h"
#include "Engine/Physics/PhysicsVariables.h"

namespace {

Vec3 ToVec(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
Quat ToQuat(const btQuaternion& q) { return Quat(q.x(), q.y(), q.z(), q.w()); }

u32 Channel(btScalar c) {
  // NaN reads as 0.
  const btScalar clamped = c > 0.0f ? std::min<btScalar>(c, 1.0f) : 0.0f;
  // Truncates rather than rounds: 0.5 gives 127.5 and so 127. The clamp has to come before the
  // cast, since converting a negative or too large float to an unsigned integer is undefined.
  return static_cast<u32>(clamped * 255.0f) & 0xFF;
}

}  // namespace

namespace Physics {

// Opaque alpha sits in the top byte, then red, green and blue: (1, 0.5, 0) packs to 0xFFFF7F00.
u32 PackDebugColor(const btVector3& color) {
  return 0xFF000000u | Channel(color.x()) << 16 | Channel(color.y()) << 8 | Channel(color.z());
}

void ReportPhysicsError(const char* text) { CORE_LOG(LOG_ERROR, "[PHYSICS ERROR] : %s", text ? text : ""); }

}  // namespace Physics

void DebugPrimitiveBatch::Clear() {
  // Reported here, once per clear, rather than at each dropped primitive, which would flood the
  // log. It must be read before the reset below.
  if (m_dropped) {
    CORE_LOG(LOG_WARNING, "Physics debug drawing dropped %u primitives past the cap of %u per kind this frame.",
             m_dropped, kMaxRecordsPerList);
  }
  m_texts.Clear();
  m_points.Clear();
  m_lines.Clear();
  m_triangles.Clear();
  m_boxes.Clear();
  m_spheres.Clear();
  m_capsules.Clear();
  m_cylinders.Clear();
  m_cones.Clear();
  m_dropped = 0;
}

// Counts stored records only; dropped primitives are not included.
u32 DebugPrimitiveBatch::RecordCount() const {
  return m_texts.Size() + m_points.Size() + m_lines.Size() + m_triangles.Size() + m_boxes.Size() + m_spheres.Size() +
         m_capsules.Size() + m_cylinders.Size() + m_cones.Size();
}

void PhysicsDebugDrawer::drawLine(const btVector3& from, const btVector3& to, const btVector3& color) {
  if (DebugLine* l = m_batch.Append(m_batch.m_lines)) *l = {ToVec(from), ToVec(to), Physics::PackDebugColor(color)};
}

void PhysicsDebugDrawer::drawSphere(const btVector3& centre, btScalar radius, const btVector3& color) {
  if (DebugSphere* s = m_batch.Append(m_batch.m_spheres)) *s = {radius, ToVec(centre), Physics::PackDebugColor(color)};
}

void PhysicsDebugDrawer::drawTriangle(const btVector3& v0, const btVector3& v1, const btVector3& v2,
                                      const btVector3& color, btScalar) {
  if (DebugTriangle* t = m_batch.Append(m_batch.m_triangles))
    *t = {{ToVec(v0), ToVec(v1), ToVec(v2)}, Physics::PackDebugColor(color)};
}

void PhysicsDebugDrawer::draw3dText(const btVector3& position, const char* text) {
  if (DebugText* t = m_batch.Append(m_batch.m_texts)) {
    t->m_position = ToVec(position);
    t->m_text = String(text ? text : "");
  }
}

// Stored as centre and half extents: corners (1, 0, 0) and (3, 4, 6) give centre (2, 2, 3) and
// half extents (1, 2, 3).
void PhysicsDebugDrawer::drawBox(const btVector3& bbMin, const btVector3& bbMax, const btVector3& color) {
  if (DebugBox* b = m_batch.Append(m_batch.m_boxes)) {
    *b = {ToVec((bbMin + bbMax) * 0.5f), ToVec((bbMax - bbMin) * 0.5f), Quat::Identity(),
          Physics::PackDebugColor(color)};
  }
}

// The corners are in the box's local space. Only the centre goes through the transform; the half
// extents stay local because the record carries the rotation separately.
void PhysicsDebugDrawer::drawBox(const btVector3& bbMin, const btVector3& bbMax, const btTransform& transform,
                                 const btVector3& color) {
  if (DebugBox* b = m_batch.Append(m_batch.m_boxes)) {
    *b = {ToVec(transform((bbMin + bbMax) * 0.5f)), ToVec((bbMax - bbMin) * 0.5f), ToQuat(transform.getRotation()),
          Physics::PackDebugColor(color)};
  }
}

void PhysicsDebugDrawer::AppendRound(Vector<DebugRound>& list, btScalar radius, btScalar height, int upAxis,
                                     const btTransform& transform, const btVector3& color) {
  DebugRound* r = m_batch.Append(list);
  if (!r) return;
  // Records stand along y: shapes along x or z get a quarter turn.
  constexpr btScalar h = 0.70710677f;
  // The quarter turn is multiplied on the right, so it acts first, in the shape's own space. For
  // axis 0 it takes +y to +x, for axis 2 +y to +z; the sign matters for cones, whose ends differ.
  // Axis 1 needs no turn.
  btQuaternion q = transform.getRotation();
  if (upAxis == 0) q *= btQuaternion(0, 0, -h, h);
  if (upAxis == 2) q *= btQuaternion(h, 0, 0, h);
  *r = {radius, height, ToVec(transform.getOrigin()), ToQuat(q), Physics::PackDebugColor(color)};
}

void PhysicsDebugDrawer::drawCapsule(btScalar radius, btScalar halfHeight, int upAxis, const btTransform& transform,
                                     const btVector3& color) {
  // The records hold the full height, so a half height of 0.5 is stored as 1.
  AppendRound(m_batch.m_capsules, radius, 2.0f * halfHeight, upAxis, transform, color);
}

void PhysicsDebugDrawer::drawCylinder(btScalar radius, btScalar halfHeight, int upAxis, const btTransform& transform,
                                      const btVector3& color) {
  AppendRound(m_batch.m_cylinders, radius, 2.0f * halfHeight, upAxis, transform, color);
}

void PhysicsDebugDrawer::drawCone(btScalar radius, btScalar height, int upAxis, const btTransform& transform,
                                  const btVector3& color) {
  // The height already arrives whole here, so it is not doubled.
  AppendRound(m_batch.m_cones, radius, height, upAxis, transform, color);
}

namespace {
static_assert(PhysicsWorldDebugDrawer::kBatchCount == 64, "one bit of a word per index");

// The indices no live thread holds, a bit each; index 0 is never handed out.
std::atomic<u64> s_freeBatches{~u64(1)};
// Past 63 live threads the indices are shared in turn (the buffers and shards keyed by them lock).
std::atomic<u32> s_sharedTurn{0};

thread_local u32 t_batchIndex = 0;  // 0: none taken yet; read on every query, so kept trivial

// Gives the thread's index back as the thread ends: threads that come and go (a graph made again, a
// loader's threads) would otherwise use the indices up, and live threads would come to share one.
struct HeldBatch {
  // Stays 0 for a thread on a shared index: that bit may belong to another live thread, so this
  // one must not free it.
  u32 index = 0;
  ~HeldBatch() {
    if (index) s_freeBatches.fetch_or(u64(1) << index, std::memory_order_release);
  }
};
thread_local HeldBatch t_heldBatch;

u32 TakeBatchIndex() {
  u64 free = s_freeBatches.load(std::memory_order_acquire);
  while (free) {
    // Lowest free bit, so the first thread gets index 1. The loop condition keeps zero away from
    // the builtin, whose result is undefined for it.
    const u32 index = static_cast<u32>(__builtin_ctzll(free));
    // A failed exchange reloads `free`, so the next pass picks from the current mask, and the loop
    // ends once no bit is left.
    if (s_freeBatches.compare_exchange_weak(free, free & ~(u64(1) << index), std::memory_order_acq_rel,
                                            std::memory_order_acquire)) {
      t_heldBatch.index = index;
      return index;
    }
  }
  // Wraps within 1 to 63 and never yields 0, which means "none taken": turn 0 gives 1, turn 62
  // gives 63, turn 63 gives 1 again.
  return 1 + s_sharedTurn.fetch_add(1, std::memory_order_relaxed) % (PhysicsWorldDebugDrawer::kBatchCount - 1);
}
}  // namespace

u32 PhysicsWorldDebugDrawer::ThreadBatchIndex() {
  // Asked for once per thread: a thread that got a shared index keeps it even if an unshared one
  // is freed later.
  if (t_batchIndex == 0) t_batchIndex = TakeBatchIndex();
  return t_batchIndex;
}

void PhysicsWorldDebugDrawer::Clear() {
  for (PhysicsDebugDrawer& d : m_drawers) d.Batch().Clear();
}

u32 PhysicsWorldDebugDrawer::RecordCount() const {
  u32 n = 0;
  for (const PhysicsDebugDrawer& d : m_drawers) n += d.Batch().RecordCount();
  return n;
}

void PhysicsWorldDebugDrawer::drawContactPoint(const btVector3& point, const btVector3& normal, btScalar, int,
                                               const btVector3& color) {
  DebugPrimitiveBatch& batch = Current().Batch();
  // The point and its normal go to separate lists, so one can be dropped while the other is kept.
  if (DebugPoint* p = batch.Append(batch.m_points)) *p = {ToVec(point), kContactPointColor};
  // Exact black counts as no colour given and selects the default for the normal; the point's own
  // colour ignores the argument.
  const bool black = color.x() == 0.0f && color.y() == 0.0f && color.z() == 0.0f;
  // The normal is drawn as long as the first start-up constant of the vehicle solver (0.2).
  const btVector3 tip = point + normal * Physics::g_vehicleConstants[0];
  if (DebugLine* l = batch.Append(batch.m_lines))
    *l = {ToVec(point), ToVec(tip), black ? kContactNormalDefaultColor : Physics::PackDebugColor(color)};
}
