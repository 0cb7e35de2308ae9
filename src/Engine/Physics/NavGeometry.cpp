/*
 * Picks static objects out of the dynamics world and turns their shapes into triangles for
 * navigation. The two collectors append matching objects to a list; ObjectToTriangles then finds
 * the world transform of one shape, and ShapeToTriangles dispatches on its kind, recursing through
 * compounds. All converters append to the same three arrays in step: each part records its index
 * and vertex counts, and its indices start again at 0. A reader must therefore add up the vertex
 * counts of earlier parts to find a part's vertices. largestPart tracks the highest index count of
 * a single part.
 */
#include "Engine/Physics/NavGeometry.h"

#include <btBulletCollisionCommon.h>

#include <algorithm>

#include "Engine/Physics/BlockHullShape.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/ConvexHull.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"

namespace {

// Twelve outward (counter-clockwise from outside) triangles over the corners of BoxCorners.
constexpr u32 kBoxIndices[36] = {2, 1, 0, 0, 3, 2, 4, 3, 0, 0, 5, 4, 6, 5, 0, 0, 1, 6,
                                 7, 6, 1, 1, 2, 7, 3, 4, 7, 7, 2, 3, 6, 7, 4, 4, 5, 6};

Vec3 V(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }

void EmitBox(Vector<u32>& indices, Vector<Vec3>& vertices, Vector<NavTrianglePart>& parts, u32& largestPart,
             const btTransform& t, const btVector3& h) {
  // The order is tied to kBoxIndices. The first triangle, 2, 1, 0, lies on the -z face with its
  // normal towards -z; reordering corners would turn or tear faces.
  const btVector3 corners[8] = {
      {h.x(), h.y(), -h.z()}, {-h.x(), h.y(), -h.z()}, {-h.x(), -h.y(), -h.z()}, {h.x(), -h.y(), -h.z()},
      {h.x(), -h.y(), h.z()}, {h.x(), h.y(), h.z()},   {-h.x(), h.y(), h.z()},   {-h.x(), -h.y(), h.z()},
  };
  largestPart = std::max<u32>(largestPart, 36);
  for (const btVector3& c : corners) vertices.PushBack(V(t * c));
  // Indices are pushed without an offset: after two boxes there are 72 indices and 16 vertices,
  // and the second box's indices 0 to 7 mean vertices 8 to 15.
  for (u32 i : kBoxIndices) indices.PushBack(i);
  parts.PushBack(NavTrianglePart{36, 8});
}

bool IsBoxOrHull(const btCollisionShape* s) {
  return s->getShapeType() == BOX_SHAPE_PROXYTYPE || s->getShapeType() == CONVEX_HULL_SHAPE_PROXYTYPE;
}

}  // namespace

// Appends to out without clearing it. Only objects with a box or convex hull qualify, so a lone
// capsule is not collected although CapsuleToTriangles could convert it.
void PhysicsWorld::CollectStaticObstacles(Vector<RigidObject*>& out) const {
  const btCollisionObjectArray& objects = m_dynamics->getCollisionObjectArray();
  for (int i = 0; i < objects.size(); ++i) {
    const btCollisionObject* co = objects[i];
    if (!co->isStaticObject()) continue;
    RigidObject* o = static_cast<RigidObject*>(co->getUserPointer());
    const btCollisionShape* shape = co->getCollisionShape();
    // The user pointer links a Bullet object back to its RigidObject; objects without one are
    // passed over.
    if (!o || !shape) continue;
    if ((o->flags & kObjectSensor) || (o->secondaryFlags & kNotObstacleFlags)) continue;
    // Group() is a bit index here: group 2 tests the mask value 1 << 2 = 4. Objects without a
    // group bit are rejected first.
    if (!o->groupBit || !((1u << o->Group()) & kObstacleGroupBits)) continue;
    bool kind = IsBoxOrHull(shape);
    if (!kind && shape->isCompound()) {
      const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
      // One box or hull child is enough to take the whole object. Only direct children are looked
      // at, so a compound nested in a compound does not count.
      for (int c = 0; c < compound->getNumChildShapes() && !kind; ++c) kind = IsBoxOrHull(compound->getChildShape(c));
    }
    if (kind) out.PushBack(o);
  }
}

// Appends static, non-sensor objects of any shape kind whose bounds overlap the box. The test uses
// axis-aligned bounds, so a rotated object can be reported although its actual shape stays outside
// the box.
void PhysicsWorld::CollectStaticObjectsInBox(const Vec3& boxMin, const Vec3& boxMax, u32 groupMask,
                                             Vector<RigidObject*>& out) const {
  const btCollisionObjectArray& objects = m_dynamics->getCollisionObjectArray();
  const btVector3 lo(boxMin.x, boxMin.y, boxMin.z), hi(boxMax.x, boxMax.y, boxMax.z);
  for (int i = 0; i < objects.size(); ++i) {
    const btCollisionObject* co = objects[i];
    if (!co->isStaticObject() || !co->getCollisionShape()) continue;
    RigidObject* o = static_cast<RigidObject*>(co->getUserPointer());
    if (!o || (o->flags & kObjectSensor)) continue;
    if (!o->groupBit || !((1u << o->Group()) & groupMask)) continue;
    btVector3 amin, amax;
    co->getCollisionShape()->getAabb(co->getWorldTransform(), amin, amax);
    // The comparisons are strict, so touching counts as overlap: an object that ends at x = 10 is
    // kept for a box that starts at x = 10.
    if (amin.x() > hi.x() || amax.x() < lo.x() || amin.y() > hi.y() || amax.y() < lo.y() || amin.z() > hi.z() ||
        amax.z() < lo.z())
      continue;
    out.PushBack(o);
  }
}

namespace Physics {

void ObjectToTriangles(Vector<u32>& indices, Vector<Vec3>& vertices, Vector<NavTrianglePart>& parts, u32& largestPart,
                       const RigidObject* object, const btCollisionShape* shape) {
  const btCollisionObject* co = object->CollisionObject();
  // Objects that are not static emit nothing and leave largestPart as the caller had it.
  if (!co || !co->isStaticObject()) return;
  btTransform t = co->getWorldTransform();
  const btCollisionShape* whole = co->getCollisionShape();
  // When shape is a child of the object's compound, the child's local transform must be applied as
  // well, or its triangles would sit at the compound's origin.
  if (shape != whole && whole && whole->isCompound()) {
    const btCompoundShape* compound = static_cast<const btCompoundShape*>(whole);
    for (int c = 0; c < compound->getNumChildShapes(); ++c) {
      if (compound->getChildShape(c) != shape) continue;
      t = t * compound->getChildTransform(c);
      break;
    }
  }
  // Starts afresh for each object, whereas the converters below only ever raise the value.
  largestPart = 0;
  ShapeToTriangles(indices, vertices, parts, largestPart, t, shape);
}

bool ShapeToTriangles(Vector<u32>& indices, Vector<Vec3>& vertices, Vector<NavTrianglePart>& parts, u32& largestPart,
                      const btTransform& transform, const btCollisionShape* shape) {
  if (!shape) return false;
  switch (shape->getShapeType()) {
    case BOX_SHAPE_PROXYTYPE: return BoxToTriangles(indices, vertices, parts, largestPart, transform, shape);
    case CONVEX_HULL_SHAPE_PROXYTYPE:
      return ConvexHullToTriangles(indices, vertices, parts, largestPart, transform, shape);
    case CAPSULE_SHAPE_PROXYTYPE: return CapsuleToTriangles(indices, vertices, parts, largestPart, transform, shape);
    case COMPOUND_SHAPE_PROXYTYPE: {
      const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
      bool any = false;
      for (int c = 0; c < compound->getNumChildShapes(); ++c) {
        // Uses |= and not a short-circuiting ||, which would skip the remaining children after the
        // first success. Parent and child transforms multiply in that order, so nested compounds
        // accumulate down to the leaf.
        any |= ShapeToTriangles(indices, vertices, parts, largestPart, transform * compound->getChildTransform(c),
                                compound->getChildShape(c));
      }
      return any;
    }
    // Unsupported kinds add nothing; inside a compound, their supported siblings are still
    // emitted.
    default: return false;
  }
}

bool BoxToTriangles(Vector<u32>& indices, Vector<Vec3>& vertices, Vector<NavTrianglePart>& parts, u32& largestPart,
                    const btTransform& transform, const btCollisionShape* shape) {
  // Bullet keeps a box's half extents reduced by the collision margin, so the variant with margin
  // is needed to get the full size.
  EmitBox(indices, vertices, parts, largestPart, transform,
          static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin());
  return true;
}

bool CapsuleToTriangles(Vector<u32>& indices, Vector<Vec3>& vertices, Vector<NavTrianglePart>& parts, u32& largestPart,
                        const btTransform& transform, const btCollisionShape* shape) {
  const btCapsuleShape* capsule = static_cast<const btCapsuleShape*>(shape);
  const f32 r = capsule->getRadius();
  // The capsule is replaced by its enclosing box along local Y. The half height covers only the
  // cylinder, so the radius is added for the caps: radius 0.5 and half height 1 give half extents
  // (0.5, 1.5, 0.5).
  EmitBox(indices, vertices, parts, largestPart, transform, btVector3(r, r + capsule->getHalfHeight(), r));
  return true;
}

bool ConvexHullToTriangles(Vector<u32>& indices, Vector<Vec3>& vertices, Vector<NavTrianglePart>& parts,
                           u32& largestPart, const btTransform& transform, const btCollisionShape* shape) {
  const btConvexHullShape* convex = static_cast<const btConvexHullShape*>(shape);
  // The shape type says only that this is a Bullet convex hull, so the cast may give null; the
  // triangles are then built from the points further down.
  const BlockHullShape* hull = dynamic_cast<const BlockHullShape*>(convex);
  const CollisionHullGeometry* block = hull ? hull->Block() : nullptr;
  const btVector3 scale = shape->getLocalScaling();
  if (block && block->m_indexCount > 0 && block->m_indices && block->m_vertices) {
    largestPart = std::max(largestPart, block->m_indexCount);
    parts.PushBack(NavTrianglePart{block->m_indexCount, block->m_vertexCount});
    for (u32 i = 0; i < block->m_indexCount; ++i) indices.PushBack(block->m_indices[i]);
    for (u32 i = 0; i < block->m_vertexCount; ++i) {
      const Vec3& p = block->m_vertices[i];
      // Scaling is per component in the shape's own space and so must precede the transform; the
      // indices stay valid because vertex order is unchanged.
      vertices.PushBack(V(transform * (btVector3(p.x, p.y, p.z) * scale)));
    }
    return true;
  }
  // No prepared triangles: the hull of the scaled points. A hull that cannot be built (too few or flat
  // points) emits nothing; the kind stays supported.
  const int count = convex->getNumPoints();
  if (count <= 0) return true;
  Vector<Vec3> points;
  points.Reserve(static_cast<u32>(std::max(count, 0)));
  const btVector3* unscaled = convex->getUnscaledPoints();
  // The points are scaled before the hull is built, so the vertices pushed at the end need only
  // the transform; scaling there too would apply it twice.
  for (int i = 0; i < count; ++i) points.PushBack(V(unscaled[i] * scale));
  ConvexHullResult built;
  if (!BuildConvexHull(built, points.Data(), points.Size())) return true;
  largestPart = std::max(largestPart, built.m_indexCount);
  parts.PushBack(NavTrianglePart{built.m_indexCount, built.m_vertexCount});
  for (u32 i = 0; i < built.m_indexCount; ++i) indices.PushBack(built.m_indices[i]);
  for (u32 i = 0; i < built.m_vertexCount; ++i) {
    const Vec3& p = built.m_vertices[i];
    vertices.PushBack(V(transform * btVector3(p.x, p.y, p.z)));
  }
  return true;
}

}  // namespace Physics
