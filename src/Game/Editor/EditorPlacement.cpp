/*
 * Does the geometry of placing parts and decides which entities a placement trace may hit. The
 * overlap test runs from cheap to costly: shape position, world boxes, then the convex distance
 * query passed in by the caller, which can be PhysicsConvexDistance. The filters turn handles into
 * entity pointers when they are built and compare only pointers afterwards, so they must not
 * outlive those entities.
 */
#include "Game/Editor/EditorPlacement.h"

#include <cmath>

#include "Engine/Entity/EngineEntity.h"
#include "Engine/Physics/ObjectTests.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Editor/CarEditor.h"

namespace {
constexpr f32 kParallelCos = 0.98f;
constexpr f32 kSnapAxis = 0.99f;
constexpr f32 kStandsTolerance = 0.001f;
constexpr f32 kTouchDistance = 0.05f;
constexpr f32 kMarginStep = 1e-4f;

Vec3 Component(u32 axis, f32 value) {
  Vec3 v;
  (&v.x)[axis] = value;
  return v;
}

// Transforms all eight corners, because under rotation any of them can become the extreme one; the
// first seeds the box. The result can be larger than the turned box, which is fine for an early
// rejection.
Aabb WorldBounds(const Aabb& local, const Matrix4& world) {
  Aabb out;
  for (u32 i = 0; i < 8; ++i) {
    const Vec3 corner((i & 1) ? local.max.x : local.min.x, (i & 2) ? local.max.y : local.min.y,
                      (i & 4) ? local.max.z : local.min.z);
    const Vec3 p = world.TransformPoint(corner);
    if (i == 0) {
      out.min = out.max = p;
      continue;
    }
    out.min = Vec3(std::fmin(out.min.x, p.x), std::fmin(out.min.y, p.y), std::fmin(out.min.z, p.z));
    out.max = Vec3(std::fmax(out.max.x, p.x), std::fmax(out.max.y, p.y), std::fmax(out.max.z, p.z));
  }
  return out;
}

// Boxes that only touch count as meeting, so contact still reaches the distance query.
bool BoxesMeet(const Aabb& a, const Aabb& b) {
  return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y && a.min.z <= b.max.z &&
         b.min.z <= a.max.z;
}

bool StandsOnItsShape(const EditorPlacedPart& part, const EditorPartShape& shape) {
  const Vec3 d = part.position - shape.storedPosition;
  return std::fabs(d.x) < kStandsTolerance && std::fabs(d.y) < kStandsTolerance && std::fabs(d.z) < kStandsTolerance;
}

// fmod keeps the sign of its first argument. For v = -0.00005 the remainder is v itself and the
// test fails; for v = -0.00025 it is about -0.00005 and the test holds. A margin of 0.02 thus
// needs a penetration of about 0.0201.
bool DecidesOverlap(f32 distance, f32 margin) {
  if (margin == 0.0f) return distance < kTouchDistance;
  const f32 v = distance + margin;
  // At least one whole tolerance step below zero: the value lies below its own remainder.
  return v < 0.0f && v < std::fmod(v, kMarginStep);
}
}  // namespace

// Expects a unit direction: the dot product is compared as a cosine, and the third axis is not
// normalised.
Matrix4 FrameFromDirection(const Vec3& direction, u32 variant) {
  const Vec3& d = direction;
  Vec3 reference = variant == 1 ? WorldAxes::Up : WorldAxes::Forward;
  // The other reference axis where the direction nearly follows this one: a cross product with a
  // parallel axis has no direction.
  if (std::fabs(Dot(d, reference)) >= kParallelCos) reference = variant == 1 ? WorldAxes::Forward : WorldAxes::Up;
  const Vec3 first = Cross(reference, d).Normalized();
  const Vec3 third = Cross(d, first);
  Matrix4 frame;
  frame.SetAxis(0, first, 0.0f);
  frame.SetAxis(1, d, 0.0f);
  frame.SetAxis(2, third, 0.0f);
  frame.SetRow(3, Vec4::UnitW);
  return frame;
}

Vec3 GridSnapOffset(const EditorPartInfo& part, const Matrix4& frame, f32 step, bool planar) {
  if (part.connectionPoints.Empty() || !(step > 0.0f)) return Vec3();
  const EditorConnectionPoint& point = part.connectionPoints[0];
  const Vec3 n = frame.TransformVector(point.normal);
  // Worked in steps, non-planar with the normal along +y, step 0.25 and the point at x 0.6, y 0.3:
  // x is 2.4, rounds to 2 and moves by -0.1 to 0.5; y is 1.2 + 0.5 = 1.7, rounds to 2 and moves by
  // 0.075 to 0.375, one and a half steps.
  const Vec3 p = frame.TransformPoint(point.position) * (1.0f / step);
  Vec3 h;
  for (u32 axis = 0; axis < 3; ++axis) {
    const f32 c = (&n.x)[axis];
    // A slanted normal passes on no axis, so h stays zero and the point snaps to whole steps.
    if (std::fabs(c) <= kSnapAxis) continue;
    if (planar) {
      h = Vec3(0.5f, 0.5f, 0.5f) - Component(axis, 0.5f);
    } else {
      h = Component(axis, axis == 1 && c < 0.0f ? -0.5f : 0.5f);
    }
    break;
  }
  const Vec3 r = p + h;
  const Vec3 rounded(std::floor(r.x + 0.5f), std::floor(r.y + 0.5f), std::floor(r.z + 0.5f));
  return (rounded - r) * step;
}

bool PhysicsConvexDistance(const EditorPartShape& a, const Matrix4& aWorld, const EditorPartShape& b,
                           const Matrix4& bWorld, f32& distance) {
  // A quaternion holds only rotation, so scale is removed from the axes before the conversion.
  auto frame = [](const Matrix4& m) {
    Matrix4 rotation = m;
    rotation.Orthonormalize();
    return ToBullet(Pose{m.Translation(), Quat::FromMatrix(rotation)});
  };
  return Physics::ConvexDistance(frame(aWorld), a.convex, frame(bWorld), b.convex, distance);
}

bool PartsOverlap(const EditorPlacedPart& partA, const EditorPartShape& shapeA, const EditorPlacedPart& partB,
                  const EditorPartShape& shapeB, f32 margin, ConvexDistanceQuery query) {
  // A shape made for an earlier position of its part would give a wrong answer, so such a pair is
  // reported as not overlapping.
  if (!StandsOnItsShape(partA, shapeA) || !StandsOnItsShape(partB, shapeB)) return false;
  if (!BoxesMeet(WorldBounds(shapeA.localBounds, partA.world), WorldBounds(shapeB.localBounds, partB.world)))
    return false;
  if (!query) return false;
  f32 distance = 0.0f;
  if (query(shapeA, partA.world, shapeB, partB.world, distance) && DecidesOverlap(distance, margin)) return true;
  // Asked again with the roles swapped, since the first order may fail to decide or miss the
  // threshold; one positive answer is enough.
  if (query(shapeB, partB.world, shapeA, partA.world, distance) && DecidesOverlap(distance, margin)) return true;
  return false;
}

HandleListFilter::HandleListFilter(const Vector<EntityHandle>& handles) {
  m_nodes.Reserve(handles.Size());
  for (EntityHandle h : handles) {
    EngineEntity* e = h == kNoEntityHandle ? nullptr : EntityIdTable::Get(h);
    m_nodes.PushBack(e);
  }
}

bool HandleListFilter::Accepts(const EngineEntity* node) const {
  // Stale handles leave null entries in the list, which a null node would otherwise match.
  if (!node) return false;
  for (const EngineEntity* e : m_nodes)
    if (e == node) return true;
  return false;
}

// The selection is read once, here; a later change to it does not reach this filter.
SelectedPartsFilter::SelectedPartsFilter(EntityHandle extraEntity)
    : HandleListFilter(CarEditor::Get().SelectedParts()),
      m_extra(extraEntity == kNoEntityHandle ? nullptr : EntityIdTable::Get(extraEntity)) {}

bool SelectedPartsFilter::Accepts(const EngineEntity* node) const {
  if (HandleListFilter::Accepts(node)) return true;
  if (!node || !m_extra) return false;
  // Climbs from the node through its parents, so a hit at any depth below the extra entity is
  // accepted.
  for (const EngineEntity* e = node; e; e = e->Parent())
    if (e == m_extra) return true;
  return false;
}
