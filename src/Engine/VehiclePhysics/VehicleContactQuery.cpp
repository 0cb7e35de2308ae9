#include "Engine/VehiclePhysics/VehicleContactQuery.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConcaveShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <atomic>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Memory/TempMemory.h"
#include "Engine/Physics/PhysicsQueryDispatcher.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/VehiclePhysics/VehicleRayCallback.h"

namespace vehiclecontactquery_detail {

// Reciprocal square root refined by one Newton step, as the ray probe normalises its normals.
btVector3 RefinedUnit(const btVector3& n, btScalar len2) {
  btScalar f = 1.0f / std::sqrt(len2);
  f = f * (1.5f - 0.5f * len2 * f * f);
  return n * f;
}

bool NegativeScaling(const btVector3& s) { return s.x() * s.y() * s.z() < 0.0f; }

// The manifolds a convex query against `other` may hold at once: one, or one per compound child
// whose box reaches the query's (a nested compound counts its children).
u32 ManifoldsNeeded(const btCollisionObject* query, const btCollisionObject* other) {
  const btCollisionShape* shape = other->getCollisionShape();
  if (!shape->isCompound()) return 1;
  const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
  const btTransform inOther = other->getWorldTransform().inverse() * query->getWorldTransform();
  btVector3 qmin, qmax;
  query->getCollisionShape()->getAabb(inOther, qmin, qmax);
  const btVector3 reach(0.1f, 0.1f, 0.1f);
  qmin -= reach;
  qmax += reach;
  u32 n = 0;
  for (int c = 0; c < compound->getNumChildShapes(); ++c) {
    btVector3 cmin, cmax;
    const btCollisionShape* child = compound->getChildShape(c);
    child->getAabb(compound->getChildTransform(c), cmin, cmax);
    if (!TestAabbAgainstAabb2(qmin, qmax, cmin, cmax)) continue;
    n += child->isCompound() ? static_cast<u32>(static_cast<const btCompoundShape*>(child)->getNumChildShapes()) : 1u;
  }
  return n;
}

// True when the two world boxes, the query's widened by the pair's breaking threshold (the smaller
// of the shapes' for the base 0.02, as the dispatcher's manifolds take it), do not meet.
bool Apart(const btCollisionObject* query, const btCollisionObject* other) {
  const btCollisionShape* a = query->getCollisionShape();
  const btCollisionShape* b = other->getCollisionShape();
  btVector3 amin, amax, bmin, bmax;
  a->getAabb(query->getWorldTransform(), amin, amax);
  b->getAabb(other->getWorldTransform(), bmin, bmax);
  const btScalar t = btMin(a->getContactBreakingThreshold(0.02f), b->getContactBreakingThreshold(0.02f));
  const btVector3 reach(t, t, t);
  return !TestAabbAgainstAabb2(amin - reach, amax + reach, bmin, bmax);
}

std::atomic<bool> s_manifoldWarningGiven{false};

// True when every shape under a compound (nested ones followed) is convex: such a compound is tested
// child by child here. The library's compound algorithm would allocate its child table and manifold
// array on every query, and a probe runs every tick.
bool ConvexChildrenOnly(const btCompoundShape& compound) {
  for (int c = 0; c < compound.getNumChildShapes(); ++c) {
    const btCollisionShape* child = compound.getChildShape(c);
    if (child->isCompound()) {
      if (!ConvexChildrenOnly(*static_cast<const btCompoundShape*>(child))) return false;
    } else if (!child->isConvex()) {
      return false;
    }
  }
  return true;
}

u32 Filter(const PhysicsWorld* world, const btCollisionObject* a, const btCollisionObject* b) {
  return world ? world->ReportQueryContact(a, b, Physics::QueryThreadIndex()) : 0u;
}

void Append(const VehicleInternal::SideContactLists& out, const btCollisionObject* object, const btVector3& point,
            const btVector3& normal, btScalar depth) {
  out.objects->PushBack(object);
  out.points->PushBack(point);
  out.normals->PushBack(normal);
  out.depths->PushBack(depth);
}

struct PointFound final : btDiscreteCollisionDetectorInterface::Result {
  bool found = false;
  void setShapeIdentifiersA(int, int) override {}
  void setShapeIdentifiersB(int, int) override {}
  void addContactPoint(const btVector3&, const btVector3&, btScalar) override { found = true; }
};

}  // namespace vehiclecontactquery_detail

using namespace vehiclecontactquery_detail;

// ---- the query ----

VehicleContactQuery::VehicleContactQuery(const PhysicsWorld* world, const btCollisionObject* own,
                                         const btCollisionObject* query, u32 groupMask, u32 secondMask,
                                         const VehicleInternal::SideContactLists& out)
    : m_world(world), m_own(own), m_query(query), m_groupMask(groupMask), m_secondMask(secondMask), m_out(out) {}

bool VehicleContactQuery::process(const btBroadphaseProxy* proxy) {
  const btCollisionObject* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
  if (VehicleProbeAccepts(m_own, other, m_groupMask, m_secondMask)) CollideWithObject(other);
  return true;
}

int VehicleContactQuery::CollideWithObject(const btCollisionObject* other) {
  PhysicsQueryDispatcher& dispatcher = Physics::QueryDispatcher();
  btCollisionObjectWrapper q(nullptr, m_query->getCollisionShape(), m_query, m_query->getWorldTransform(), -1, -1);
  btCollisionObjectWrapper o(nullptr, other->getCollisionShape(), other, other->getWorldTransform(), -1, -1);
  const int type = other->getCollisionShape()->getShapeType();
  if (type < TRIANGLE_MESH_SHAPE_PROXYTYPE || type > CUSTOM_CONCAVE_SHAPE_TYPE) {
    // The algorithms report nothing for shapes further apart than the pair's breaking threshold, so
    // boxes that stay apart by more settle the pair before any algorithm is made (most side
    // cylinders ride just clear of the ground).
    if (Apart(m_query, other)) return 1;
    // The algorithms take their manifolds from the thread's pool; a pair that would find it empty is
    // skipped whole rather than half tested.
    if (!dispatcher.ManifoldsAvailable(ManifoldsNeeded(m_query, other))) {
      if (!s_manifoldWarningGiven.exchange(true))
        CORE_LOG(LOG_WARNING, "VehicleContactQuery: the thread's query manifolds are used up; a pair is skipped");
      return 0;
    }
    const btCollisionShape* shape = other->getCollisionShape();
    if (shape->isCompound() && m_query->getCollisionShape()->isConvex() &&
        ConvexChildrenOnly(*static_cast<const btCompoundShape*>(shape))) {
      CollideWithChildren(q, o, *static_cast<const btCompoundShape*>(shape), other->getWorldTransform());
      return 1;
    }
    return CollidePair(q, o);
  }
  const btConcaveShape* concave = static_cast<const btConcaveShape*>(other->getCollisionShape());
  const btScalar m = concave->getMargin();
  const btTransform inMesh = other->getWorldTransform().inverse() * m_query->getWorldTransform();
  btVector3 mn, mx;
  m_query->getCollisionShape()->getAabb(inMesh, mn, mx);
  mn -= btVector3(m, m, m);
  mx += btVector3(m, m, m);
  VehicleContactTriangleCallback triangles(m_world, m_own, m_query, other, m_out);
  triangles.SetBox(mn, mx, m);
  concave->processAllTriangles(&triangles, mn, mx);
  return 1;
}

int VehicleContactQuery::CollidePair(const btCollisionObjectWrapper& q, const btCollisionObjectWrapper& o) {
  PhysicsQueryDispatcher& dispatcher = Physics::QueryDispatcher();
  btCollisionAlgorithm* algorithm = dispatcher.findAlgorithm(&q, &o, nullptr, BT_CONTACT_POINT_ALGORITHMS);
  if (!algorithm) return 0;
  VehicleContactResult result(&q, &o, m_world, m_own, m_out);
  algorithm->processCollision(&q, &o, dispatcher.DispatchInfo(), &result);
  algorithm->~btCollisionAlgorithm();
  dispatcher.freeCollisionAlgorithm(algorithm);
  return 1;
}

void VehicleContactQuery::CollideWithChildren(const btCollisionObjectWrapper& q, const btCollisionObjectWrapper& parent,
                                              const btCompoundShape& compound, const btTransform& at) {
  // The children the query's box (widened by the breaking threshold, as the library's compound test
  // takes it) reaches, in child order; each reports the compound's object with its child index.
  const btCollisionShape* shape = m_query->getCollisionShape();
  btVector3 qmin, qmax;
  shape->getAabb(m_query->getWorldTransform(), qmin, qmax);
  const btScalar t = shape->getContactBreakingThreshold(0.02f);
  qmin -= btVector3(t, t, t);
  qmax += btVector3(t, t, t);
  for (int c = 0; c < compound.getNumChildShapes(); ++c) {
    const btCollisionShape* child = compound.getChildShape(c);
    const btTransform world = at * compound.getChildTransform(c);
    btVector3 cmin, cmax;
    child->getAabb(world, cmin, cmax);
    if (!TestAabbAgainstAabb2(qmin, qmax, cmin, cmax)) continue;
    const btCollisionObjectWrapper w(&parent, child, parent.getCollisionObject(), world, -1, c);
    if (child->isCompound()) {
      CollideWithChildren(q, w, *static_cast<const btCompoundShape*>(child), world);
    } else {
      CollidePair(q, w);
    }
  }
}

// ---- triangles ----

VehicleContactTriangleCallback::VehicleContactTriangleCallback(const PhysicsWorld* world, const btCollisionObject* own,
                                                               const btCollisionObject* query,
                                                               const btCollisionObject* mesh,
                                                               const VehicleInternal::SideContactLists& out)
    : m_world(world), m_own(own), m_query(query), m_mesh(mesh), m_out(out) {}

void VehicleContactTriangleCallback::SetBox(const btVector3& boxMin, const btVector3& boxMax, btScalar margin) {
  m_boxMin = boxMin;
  m_boxMax = boxMax;
  m_margin = margin;
}

void VehicleContactTriangleCallback::processTriangle(btVector3* t, int, int) {
  // 1. The triangle's box against the query's (touching counts).
  for (int axis = 0; axis < 3; ++axis) {
    const btScalar lo = btMin(t[0][axis], btMin(t[1][axis], t[2][axis]));
    const btScalar hi = btMax(t[0][axis], btMax(t[1][axis], t[2][axis]));
    if (lo > m_boxMax[axis] || hi < m_boxMin[axis]) return;
  }
  // 2. Closest points between the query shape and the triangle within both margins. The penetration
  // solver lets a triangle the query already cuts deep pass too (its depth comes from step 4).
  const btConvexShape* shape = static_cast<const btConvexShape*>(m_query->getCollisionShape());
  btTriangleShape triangle(t[0], t[1], t[2]);
  triangle.setMargin(m_margin);
  btVoronoiSimplexSolver simplex;
  simplex.setEqualVertexThreshold(0.0001f);
  btGjkEpaPenetrationDepthSolver penetration;
  btGjkPairDetector gjk(shape, &triangle, &simplex, &penetration);
  btGjkPairDetector::ClosestPointInput input;
  const btScalar reach = shape->getMargin() + m_margin;
  input.m_maximumDistanceSquared = reach * reach;
  input.m_transformA = m_query->getWorldTransform();
  input.m_transformB = m_mesh->getWorldTransform();
  PointFound found;
  gjk.getClosestPoints(input, found, nullptr);
  if (!found.found) return;
  // 3. The face normal in the mesh's frame.
  btVector3 n = (t[1] - t[0]).cross(t[2] - t[0]);
  if (NegativeScaling(m_mesh->getCollisionShape()->getLocalScaling())) n = -n;
  const btScalar len2 = n.length2();
  if (!(len2 > 0.0f)) return;
  n = RefinedUnit(n, len2);
  // 4. The query's deepest point along the face, its depth and its foot on the face's plane.
  const btTransform& meshWorld = m_mesh->getWorldTransform();
  const btTransform& queryWorld = m_query->getWorldTransform();
  const btVector3 dirInQuery = queryWorld.getBasis().transpose() * (meshWorld.getBasis() * -n);
  const btVector3 s = meshWorld.invXform(queryWorld(shape->localGetSupportingVertex(dirInQuery)));
  const btScalar depth = n.dot(s) - n.dot(t[0]);
  const btVector3 point = s - depth * n;
  // 5. The pair filter, then the lists.
  if (Filter(m_world, m_own, m_mesh) == 1) return;
  Append(m_out, m_mesh, meshWorld(point), meshWorld.getBasis() * n, depth);
}

// ---- convex pairs ----

VehicleContactResult::VehicleContactResult(const btCollisionObjectWrapper* query, const btCollisionObjectWrapper* other,
                                           const PhysicsWorld* world, const btCollisionObject* own,
                                           const VehicleInternal::SideContactLists& out)
    : btManifoldResult(query, other),
      m_world(world),
      m_own(own),
      m_queryObject(query->getCollisionObject()),
      m_out(out) {}

void VehicleContactResult::addContactPoint(const btVector3& normalOnB, const btVector3& pointInWorld, btScalar depth) {
  if (m_manifoldPtr && m_manifoldPtr->getBody1() == m_queryObject) {
    // The algorithm swapped the pair: the point lies on the query, the normal points at the other.
    const btCollisionObject* first = m_manifoldPtr->getBody0();
    if (Filter(m_world, first, m_own) == 1) return;
    Append(m_out, first, pointInWorld + normalOnB * depth, -normalOnB, depth);
    return;
  }
  const btCollisionObject* second = m_body1Wrap->getCollisionObject();
  if (Filter(m_world, m_own, second) == 1) return;
  Append(m_out, second, pointInWorld, normalOnB, depth);
}

// ---- a sphere against a compound's children ----

namespace vehiclecontactquery_detail {

struct SpherePoints final : btDiscreteCollisionDetectorInterface::Result {
  CompoundSphereResult* result = nullptr;
  int child = 0;
  void setShapeIdentifiersA(int, int) override {}
  void setShapeIdentifiersB(int, int) override {}
  // The detector reports the normal on B (the child) pointing at A (the sphere) and the point on B.
  void addContactPoint(const btVector3& normalOnB, const btVector3& pointOnB, btScalar depth) override {
    result->addContactPoint(child, pointOnB, normalOnB, depth);
  }
};

void TestChild(const btCompoundShape& compound, int index, const btSphereShape& sphere, const btTransform& at,
               CompoundSphereResult& result) {
  const btCollisionShape* child = compound.getChildShape(index);
  if (!child->isConvex()) return;
  btVoronoiSimplexSolver simplex;
  btGjkEpaPenetrationDepthSolver penetration;
  btGjkPairDetector gjk(&sphere, static_cast<const btConvexShape*>(child), &simplex, &penetration);
  btGjkPairDetector::ClosestPointInput input;
  input.m_transformA = at;
  input.m_transformB = compound.getChildTransform(index);
  SpherePoints points;
  points.result = &result;
  points.child = index;
  gjk.getClosestPoints(input, points, nullptr);
}

}  // namespace vehiclecontactquery_detail

void CompoundSphereQuery(const btCompoundShape& compound, const btDbvtNode* treeRoot, const CompoundSphere& sphere,
                         CompoundSphereResult& result) {
  const btSphereShape shape(sphere.radius);
  const btTransform at(btMatrix3x3::getIdentity(), sphere.centre);
  const btVector3 r(sphere.radius, sphere.radius, sphere.radius);
  const btVector3 boxMin = sphere.centre - r, boxMax = sphere.centre + r;
  if (!treeRoot) {
    for (int c = 0; c < compound.getNumChildShapes(); ++c) {
      btVector3 cmin, cmax;
      compound.getChildShape(c)->getAabb(compound.getChildTransform(c), cmin, cmax);
      if (TestAabbAgainstAabb2(boxMin, boxMax, cmin, cmax)) TestChild(compound, c, shape, at, result);
    }
    return;
  }
  // Depth first with an explicit stack in the thread's temporary memory: 1024 bytes, doubled when full.
  TempMemoryScope scope;
  IAllocator* temp = TempMemoryScope::Allocator();
  u32 capacity = 1024 / sizeof(const btDbvtNode*);
  const btDbvtNode** stack = static_cast<const btDbvtNode**>(temp->Allocate(capacity * sizeof(const btDbvtNode*), 16));
  u32 depth = 0;
  stack[depth++] = treeRoot;
  const btDbvtVolume box = btDbvtVolume::FromMM(boxMin, boxMax);
  while (depth > 0) {
    const btDbvtNode* node = stack[--depth];
    if (!Intersect(node->volume, box)) continue;
    if (node->isinternal()) {
      if (depth + 2 > capacity) {
        const u32 grown = capacity * 2;
        auto** bigger = static_cast<const btDbvtNode**>(temp->Allocate(grown * sizeof(const btDbvtNode*), 16));
        for (u32 i = 0; i < depth; ++i) bigger[i] = stack[i];
        stack = bigger;
        capacity = grown;
      }
      stack[depth++] = node->childs[0];
      stack[depth++] = node->childs[1];
    } else {
      TestChild(compound, node->dataAsInt, shape, at, result);
    }
  }
}
