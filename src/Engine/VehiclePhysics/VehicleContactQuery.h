// The running gear's contact query: one convex shape placed in the world (a wheel's side cylinder, a
// track roller's, a hover jet's, a propeller's probe) against the objects its box reaches, giving
// contact objects, points on them, normals from them towards the query and signed depths (negative
// when penetrating). Convex and compound objects go through the query dispatcher's contact-point
// algorithms; meshes and height fields are tested triangle by triangle (closest points, then the
// depth along the face normal from the query's support point). Every contact passes the world's query
// pair filter with the calling thread's index before it is appended.
//
// Also `CompoundSphereQuery`: a sphere against the children of a compound, walked through the
// compound's box tree.
//
// Threads: any thread that may query the world (the vehicle's pre-update); it writes only the lists
// it is given.
#pragma once
#include <BulletCollision/BroadphaseCollision/btBroadphaseInterface.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>

#include "Core/Containers/Vector.h"
#include "Engine/VehiclePhysics/VehicleGearShared.h"

class btCollisionObject;
class btCompoundShape;
class btConvexShape;
class PhysicsWorld;
struct btDbvtNode;

class VehicleContactQuery final : public btBroadphaseAabbCallback {
 public:
  // `query` holds the shape and its world transform; `own` (the vehicle's body) is never tested and
  // stands for the query in the pair filter.
  VehicleContactQuery(const PhysicsWorld* world, const btCollisionObject* own, const btCollisionObject* query,
                      u32 groupMask, u32 secondMask, const VehicleInternal::SideContactLists& out);

  // A broadphase candidate: tested unless the running gear's probe filter refuses it. Always true.
  bool process(const btBroadphaseProxy* proxy) override;
  // Tests one object (a candidate the caller has filtered already). 1 when a test ran, 0 when the
  // pair has no algorithm or the thread's manifolds do not reach (the pair is skipped).
  int CollideWithObject(const btCollisionObject* other);

 private:
  // 0 when the pair has no algorithm.
  int CollidePair(const btCollisionObjectWrapper& query, const btCollisionObjectWrapper& other);
  void CollideWithChildren(const btCollisionObjectWrapper& query, const btCollisionObjectWrapper& parent,
                           const btCompoundShape& compound, const btTransform& at);

  const PhysicsWorld* m_world;
  const btCollisionObject* m_own;
  const btCollisionObject* m_query;
  u32 m_groupMask;
  u32 m_secondMask;
  VehicleInternal::SideContactLists m_out;
};

// The triangles of a mesh or height field under the query's box (in the mesh's frame).
class VehicleContactTriangleCallback final : public btTriangleCallback {
 public:
  VehicleContactTriangleCallback(const PhysicsWorld* world, const btCollisionObject* own,
                                 const btCollisionObject* query, const btCollisionObject* mesh,
                                 const VehicleInternal::SideContactLists& out);
  // The query's box in the mesh's frame, widened by the mesh margin.
  void SetBox(const btVector3& boxMin, const btVector3& boxMax, btScalar margin);
  void processTriangle(btVector3* triangle, int partId, int triangleIndex) override;

 private:
  const PhysicsWorld* m_world;
  const btCollisionObject* m_own;
  const btCollisionObject* m_query;
  const btCollisionObject* m_mesh;
  VehicleInternal::SideContactLists m_out;
  btVector3 m_boxMin{0, 0, 0};
  btVector3 m_boxMax{0, 0, 0};
  btScalar m_margin = 0;
};

// A convex pair's points as the algorithm reports them, seen from the other object.
class VehicleContactResult final : public btManifoldResult {
 public:
  VehicleContactResult(const btCollisionObjectWrapper* query, const btCollisionObjectWrapper* other,
                       const PhysicsWorld* world, const btCollisionObject* own,
                       const VehicleInternal::SideContactLists& out);
  void addContactPoint(const btVector3& normalOnB, const btVector3& pointInWorld, btScalar depth) override;

 private:
  const PhysicsWorld* m_world;
  const btCollisionObject* m_own;
  const btCollisionObject* m_queryObject;
  VehicleInternal::SideContactLists m_out;
};

// The sphere of a CompoundSphereQuery: centre and radius in the compound's frame.
struct CompoundSphere {
  btVector3 centre{0, 0, 0};
  btScalar radius = 0;
};

// Where the sphere query's points go: the compound child's index, the point on the child and the
// normal from the child towards the sphere (the compound's frame) and the distance (negative inside).
class CompoundSphereResult {
 public:
  virtual void addContactPoint(int childIndex, const btVector3& pointOnChild, const btVector3& normal,
                               btScalar distance) = 0;

 protected:
  ~CompoundSphereResult() = default;
};

// Walks `compound`'s box tree (from `treeRoot`) depth-first with a stack from the thread's temporary
// memory; for each leaf whose box overlaps the sphere's box, the child is tested against the sphere
// by the closest-point query and every point found goes to `result`. A compound without a tree is
// walked child by child.
void CompoundSphereQuery(const btCompoundShape& compound, const btDbvtNode* treeRoot, const CompoundSphere& sphere,
                         CompoundSphereResult& result);
