// [SECTION] volumes and the tree walk
// [SECTION] exact pieces
// [SECTION] the operations over either world
// [SECTION] the physics world's face
// [SECTION] the hit world's face
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>

#include "Core/Containers/Vector.h"
#include "Core/Memory/TempMemory.h"
#include "Engine/Physics/CollisionConfig.h"
#include "Engine/Physics/HitCollisionBroadphase.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/OverlapQueries.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"

namespace {

btVector3 B(const Vec3& v) { return btVector3(v.x, v.y, v.z); }
Vec3 V(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }

// ---- [SECTION] volumes and the tree walk ----

struct SphereVolume {
  btVector3 centre;
  btScalar radius2;
  bool Meets(const btVector3& mn, const btVector3& mx) const {
    btVector3 p = centre;
    p.setMax(mn);
    p.setMin(mx);
    return (p - centre).length2() <= radius2;
  }
};

struct BoxVolume {
  btVector3 mn, mx;
  bool Meets(const btVector3& a, const btVector3& b) const {
    return !(mx.x() < a.x() || b.x() < mn.x() || mx.y() < a.y() || b.y() < mn.y() || mx.z() < a.z() || b.z() < mn.z());
  }
};

// Node stacks kept per thread between queries. A thread's first walk gives its stack room for a tree
// twice as deep as the library's own walks hold on theirs (a level's trees, rebalanced a little each
// step, are far less deep): the stack then takes that one block, not one at every new depth in battle.
// A deeper walk still doubles it.
constexpr int kFirstWalkRoom = 2 * btDbvt::SIMPLE_STACKSIZE;
thread_local btAlignedObjectArray<const btDbvtNode*> t_nodes;

// The two trees of a broadphase: the physics world's (Bullet's) or the hit world's.
struct Trees {
  const btDbvtNode* roots[2];
  btBroadphaseInterface* broadphase;
};
Trees TreesOf(const PhysicsWorld* world) {
  btDbvtBroadphase* bp = world->Broadphase();
  return Trees{{bp->m_sets[0].m_root, bp->m_sets[1].m_root}, bp};
}
Trees TreesOf(const HitCollisionWorld* world) {
  HitCollisionBroadphase* bp = world->m_broadphase;
  return Trees{{bp->MovingTree().m_root, bp->FixedTree().m_root}, bp};
}

// Both trees on one stack, the second examined first; `leaf(proxy)` returns true to stop.
template <class Volume, class Leaf>
bool WalkTrees(const Trees& trees, const Volume& volume, Leaf&& leaf) {
  btAlignedObjectArray<const btDbvtNode*>& stack = t_nodes;
  if (stack.capacity() < kFirstWalkRoom) stack.reserve(kFirstWalkRoom);
  stack.resize(0);
  for (const btDbvtNode* root : trees.roots) {
    if (root) stack.push_back(root);
  }
  while (stack.size()) {
    const btDbvtNode* n = stack[stack.size() - 1];
    stack.pop_back();
    if (!volume.Meets(n->volume.Mins(), n->volume.Maxs())) continue;
    if (n->isinternal()) {
      stack.push_back(n->childs[0]);
      stack.push_back(n->childs[1]);
      continue;
    }
    btBroadphaseProxy* proxy = static_cast<btBroadphaseProxy*>(n->data);
    if (!volume.Meets(proxy->m_aabbMin, proxy->m_aabbMax)) continue;
    if (leaf(proxy)) {
      stack.resize(0);
      return true;
    }
  }
  return false;
}

// The broadphase's own box test: every proxy whose box meets [mn, mx].
template <class Leaf>
void BoxCandidates(const Trees& trees, const btVector3& mn, const btVector3& mx, Leaf&& leaf) {
  struct Callback final : btBroadphaseAabbCallback {
    Leaf* leaf;
    bool process(const btBroadphaseProxy* proxy) override {
      (*leaf)(const_cast<btBroadphaseProxy*>(proxy));
      return true;
    }
  } cb;
  cb.leaf = &leaf;
  trees.broadphase->aabbTest(mn, mx, cb);
}

// Which proxies a query may take: the object filter of its world, then the ignore filter. Gives the
// object the records name, or null.
struct BodyPick {
  u32 collisionMask, layerMask;
  QueryIgnoreFilter* ignore;
  void* operator()(btBroadphaseProxy* proxy) const {
    const btCollisionObject* co = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    RigidObject* o = static_cast<RigidObject*>(co->getUserPointer());
    if (!Physics::PassesObjectFilter(o, collisionMask, layerMask, nullptr)) return nullptr;
    if (ignore && ignore->Ignore(o)) return nullptr;
    return o;
  }
};
struct HitBoxPick {
  u32 layerMask;
  QueryIgnoreFilter* ignore;
  void* operator()(btBroadphaseProxy* proxy) const {
    const btCollisionObject* co = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    CollisionObject* o = static_cast<CollisionObject*>(co->getUserPointer());
    if (!o || o->IsDestroyed() || (layerMask & static_cast<u32>(o->m_userValue)) == 0) return nullptr;
    if (ignore && ignore->Ignore(o)) return nullptr;
    return o;
  }
};

// The pairs an object gives a volume: each compound child whose box meets it, else the whole shape.
template <class Volume>
void AppendPairs(Vector<QueryPair>& out, void* o, const btCollisionObject* co, const Volume& volume) {
  const btCollisionShape* shape = co->getCollisionShape();
  if (shape->getShapeType() != COMPOUND_SHAPE_PROXYTYPE) {
    out.PushBack(QueryPair{o, shape});
    return;
  }
  const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
  for (int i = 0; i < compound->getNumChildShapes(); ++i) {
    btVector3 mn, mx;
    const btCollisionShape* child = compound->getChildShape(i);
    child->getAabb(co->getWorldTransform() * compound->getChildTransform(i), mn, mx);
    if (volume.Meets(mn, mx)) out.PushBack(QueryPair{o, child});
  }
}

void VisitPairs(const Vector<QueryPair>& pairs, QueryPairVisitor& visitor) {
  for (const QueryPair& p : pairs) visitor.Visit(p.object, p.shape);
}

// ---- [SECTION] exact pieces ----

bool Touches(const btCollisionObject& query, const btCollisionObject* target, const btCollisionShape* shape,
             const btTransform& transform, f32 minPenetration) {
  CollisionContext& ctx = Physics::ThreadCollisionContext();
  btCollisionObjectWrapper wrap(nullptr, shape, target, transform, -1, -1);
  return CollisionQueries::PairContactTest(ctx.m_dispatcher, ctx.m_dispatchInfo, &query, &wrap, minPenetration);
}

// Every contact point of the pair, seen from the candidate.
struct ContactRecords final : btCollisionWorld::ContactResultCallback {
  const btCollisionObject* query = nullptr;
  void* object = nullptr;  // what the records name as the other object
  Vector<QueryHit>* out = nullptr;
  QueryHitVisitor* visitor = nullptr;  // when set, records go to it at once
  bool needsCollision(btBroadphaseProxy*) const override { return true; }
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int p0, int i0,
                           const btCollisionObjectWrapper* w1, int p1, int i1) override {
    const ContactSide side = Physics::OtherContactSide(cp, query, w0, p0, i0, w1, p1, i1);
    QueryHit h;
    h.object = object;
    h.shape = side.shape;
    h.material = side.material;
    h.normal = V(side.normal);
    h.position = V(side.point);
    h.fraction = side.distance;
    if (visitor) {
      visitor->Visit(h);
    } else {
      out->PushBack(h);
    }
    return 0;
  }
};

// Points up to the pair's contact breaking threshold, as a manifold would keep them.
btScalar BreakingThreshold(const btCollisionShape* a, const btCollisionShape* b) {
  return std::min(a->getContactBreakingThreshold(gContactBreakingThreshold),
                  b->getContactBreakingThreshold(gContactBreakingThreshold));
}

}  // namespace

QueryObject::QueryObject(TempMemoryScope& scope, const QueryShape& q) {
  btCollisionShape* shape = QueryShape::CreateShape(scope, q);
  if (!shape) return;
  if (shape->isCompound() && static_cast<btCompoundShape*>(shape)->getNumChildShapes() == 0) return;
  object.setCollisionShape(shape);
  object.setWorldTransform(btTransform(btQuaternion(q.rotation.x, q.rotation.y, q.rotation.z, q.rotation.w),
                                       btVector3(q.position.x, q.position.y, q.position.z)));
  shape->getAabb(object.getWorldTransform(), mn, mx);
  valid = true;
}

namespace Physics {
void CollectObjectContacts(const btCollisionObject& query, const btCollisionObject& target, void* object,
                           QueryHitVisitor& visitor) {
  ContactRecords records;
  records.query = &query;
  records.object = object;
  records.visitor = &visitor;
  records.m_closestDistanceThreshold = 0.0f;
  ContactPairTest(&query, &target, records);
}
}  // namespace Physics

// ---- [SECTION] the operations over either world ----

namespace {

// A query's records before they go to its visitor: a thread's queries reuse one list of each kind,
// which keeps the room its largest query took (a cone or box over a crowd of parts), so a query like
// one before takes no block. A visitor that queries again gets a list of its own: the outer list is
// being read. Room for 64 records is made at the thread's first query, what a weapon's cone or a
// pad's box meets in a crowded fight.
template <class T>
class KeptRecords {
 public:
  static constexpr u32 kRoom = 64;
  KeptRecords() : m_kept(!Busy()) {
    if (!m_kept) return;
    Busy() = true;
    List().Clear();
    if (List().Capacity() < kRoom) List().Reserve(kRoom);
  }
  ~KeptRecords() {
    if (m_kept) Busy() = false;
  }
  KeptRecords(const KeptRecords&) = delete;
  KeptRecords& operator=(const KeptRecords&) = delete;
  Vector<T>& Get() { return m_kept ? List() : m_own; }

 private:
  static Vector<T>& List() {
    static thread_local Vector<T> list;
    return list;
  }
  static bool& Busy() {
    static thread_local bool busy = false;
    return busy;
  }
  bool m_kept;
  Vector<T> m_own;
};

template <class Volume, class Pick>
bool AnyInVolume(const Trees& trees, const Volume& v, const Pick& pick) {
  return WalkTrees(trees, v, [&](btBroadphaseProxy* p) { return pick(p) != nullptr; });
}

template <class Pick>
void SpherePairs(const Trees& trees, f32 radius, const Vec3& centre, const Pick& pick, QueryPairVisitor& visitor) {
  const SphereVolume v{B(centre), radius * radius};
  KeptRecords<QueryPair> kept;
  Vector<QueryPair>& pairs = kept.Get();
  WalkTrees(trees, v, [&](btBroadphaseProxy* p) {
    if (void* o = pick(p)) AppendPairs(pairs, o, static_cast<const btCollisionObject*>(p->m_clientObject), v);
    return false;
  });
  VisitPairs(pairs, visitor);
}

template <class Pick>
void BoxPairs(const Trees& trees, const Vec3& boxMin, const Vec3& boxMax, const Pick& pick, QueryPairVisitor& visitor) {
  const BoxVolume v{B(boxMin), B(boxMax)};
  KeptRecords<QueryPair> kept;
  Vector<QueryPair>& pairs = kept.Get();
  BoxCandidates(trees, v.mn, v.mx, [&](btBroadphaseProxy* p) {
    if (!v.Meets(p->m_aabbMin, p->m_aabbMax)) return;
    if (void* o = pick(p)) AppendPairs(pairs, o, static_cast<const btCollisionObject*>(p->m_clientObject), v);
  });
  VisitPairs(pairs, visitor);
}

template <class Pick>
bool ShapeAny(const Trees& trees, const QueryShape& shape, const Pick& pick) {
  TempMemoryScope scope;
  QueryObject q(scope, shape);
  if (!q.valid) return false;
  const BoxVolume v{q.mn, q.mx};
  return WalkTrees(trees, v, [&](btBroadphaseProxy* p) {
    if (!pick(p)) return false;
    const btCollisionObject* co = static_cast<const btCollisionObject*>(p->m_clientObject);
    return Touches(q.object, co, co->getCollisionShape(), co->getWorldTransform(), shape.minPenetration);
  });
}

template <class Pick>
void ShapePairs(const Trees& trees, const QueryShape& shape, const Pick& pick, QueryPairVisitor& visitor) {
  KeptRecords<QueryPair> kept;
  Vector<QueryPair>& pairs = kept.Get();
  {
    TempMemoryScope scope;
    QueryObject q(scope, shape);
    if (!q.valid) return;
    const BoxVolume v{q.mn, q.mx};
    BoxCandidates(trees, v.mn, v.mx, [&](btBroadphaseProxy* p) {
      if (!v.Meets(p->m_aabbMin, p->m_aabbMax)) return;
      void* o = pick(p);
      if (!o) return;
      const btCollisionObject* co = static_cast<const btCollisionObject*>(p->m_clientObject);
      const btCollisionShape* s = co->getCollisionShape();
      if (s->getShapeType() != COMPOUND_SHAPE_PROXYTYPE) {
        if (Touches(q.object, co, s, co->getWorldTransform(), shape.minPenetration)) pairs.PushBack(QueryPair{o, s});
        return;
      }
      const btCompoundShape* compound = static_cast<const btCompoundShape*>(s);
      for (int i = 0; i < compound->getNumChildShapes(); ++i) {
        const btCollisionShape* child = compound->getChildShape(i);
        const btTransform t = co->getWorldTransform() * compound->getChildTransform(i);
        btVector3 mn, mx;
        child->getAabb(t, mn, mx);
        if (v.Meets(mn, mx) && Touches(q.object, co, child, t, shape.minPenetration)) {
          pairs.PushBack(QueryPair{o, child});
        }
      }
    });
  }
  // As for the contact records: the visitor keeps its results in the caller's temporary scope.
  VisitPairs(pairs, visitor);
}

template <class Pick>
void CollectContactRecords(const Trees& trees, const QueryShape& shape, const Pick& pick, QueryHitVisitor& visitor) {
  KeptRecords<QueryHit> kept;
  Vector<QueryHit>& hits = kept.Get();
  {
    TempMemoryScope scope;
    QueryObject q(scope, shape);
    if (!q.valid) return;
    BoxCandidates(trees, q.mn, q.mx, [&](btBroadphaseProxy* p) {
      void* o = pick(p);
      if (!o) return;
      const btCollisionObject* co = static_cast<const btCollisionObject*>(p->m_clientObject);
      ContactRecords records;
      records.query = &q.object;
      records.object = o;
      records.out = &hits;
      records.m_closestDistanceThreshold = BreakingThreshold(q.object.getCollisionShape(), co->getCollisionShape());
      Physics::ContactPairTest(&q.object, co, records);
    });
  }
  // The visitor runs in the caller's temporary scope: what it keeps there outlives this query.
  for (const QueryHit& h : hits) visitor.Visit(h);
}

}  // namespace

void PhysicsWorld::KeepQueryRoom() {
  const KeptRecords<QueryPair> pairs;
  const KeptRecords<QueryHit> hits;
  TempMemoryScope scope;
}

// ---- [SECTION] the physics world's face ----

bool PhysicsWorld::OverlapSphereAny(const PhysicsWorld* world, f32 radius, const Vec3& centre, u32 collisionMask,
                                    u32 layerMask, QueryIgnoreFilter* ignore) {
  return AnyInVolume(TreesOf(world), SphereVolume{B(centre), radius * radius},
                     BodyPick{collisionMask, layerMask, ignore});
}

bool PhysicsWorld::OverlapBoxAny(const PhysicsWorld* world, const Vec3& boxMin, const Vec3& boxMax, u32 collisionMask,
                                 u32 layerMask, QueryIgnoreFilter* ignore) {
  return AnyInVolume(TreesOf(world), BoxVolume{B(boxMin), B(boxMax)}, BodyPick{collisionMask, layerMask, ignore});
}

void PhysicsWorld::CollectSpherePairs(const PhysicsWorld* world, f32 radius, const Vec3& centre, u32 collisionMask,
                                      u32 layerMask, QueryIgnoreFilter* ignore, QueryPairVisitor& visitor) {
  SpherePairs(TreesOf(world), radius, centre, BodyPick{collisionMask, layerMask, ignore}, visitor);
}

void PhysicsWorld::CollectBoxPairs(const PhysicsWorld* world, const Vec3& boxMin, const Vec3& boxMax, u32 collisionMask,
                                   u32 layerMask, QueryIgnoreFilter* ignore, QueryPairVisitor& visitor) {
  BoxPairs(TreesOf(world), boxMin, boxMax, BodyPick{collisionMask, layerMask, ignore}, visitor);
}

bool PhysicsWorld::OverlapShapeAny(const PhysicsWorld* world, const QueryShape& shape, u32 collisionMask, u32 layerMask,
                                   QueryIgnoreFilter* ignore) {
  return ShapeAny(TreesOf(world), shape, BodyPick{collisionMask, layerMask, ignore});
}

void PhysicsWorld::CollectShapePairs(const PhysicsWorld* world, const QueryShape& shape, u32 collisionMask,
                                     u32 layerMask, QueryIgnoreFilter* ignore, QueryPairVisitor& visitor) {
  ShapePairs(TreesOf(world), shape, BodyPick{collisionMask, layerMask, ignore}, visitor);
}

void PhysicsWorld::CollectContacts(const PhysicsWorld* world, const QueryShape& shape, u32 collisionMask, u32 layerMask,
                                   QueryIgnoreFilter* ignore, QueryHitVisitor& visitor) {
  CollectContactRecords(TreesOf(world), shape, BodyPick{collisionMask, layerMask, ignore}, visitor);
}

// ---- [SECTION] the hit world's face ----

bool HitCollisionWorld::OverlapBoxAny(const Vec3& boxMin, const Vec3& boxMax, u32 layerMask,
                                      QueryIgnoreFilter* ignore) const {
  return AnyInVolume(TreesOf(this), BoxVolume{B(boxMin), B(boxMax)}, HitBoxPick{layerMask, ignore});
}

bool HitCollisionWorld::SphereAnyInTree(const btDbvtNode* root, f32 radius, const Vec3& centre, u32 layerMask,
                                        QueryIgnoreFilter* ignore) const {
  const Trees one{{root, nullptr}, m_broadphase};
  return !AnyInVolume(one, SphereVolume{B(centre), radius * radius}, HitBoxPick{layerMask, ignore});
}

void HitCollisionWorld::CollectSpherePairs(f32 radius, const Vec3& centre, u32 layerMask, QueryIgnoreFilter* ignore,
                                           QueryPairVisitor& visitor) const {
  SpherePairs(TreesOf(this), radius, centre, HitBoxPick{layerMask, ignore}, visitor);
}

void HitCollisionWorld::CollectBoxPairs(const Vec3& boxMin, const Vec3& boxMax, u32 layerMask,
                                        QueryIgnoreFilter* ignore, QueryPairVisitor& visitor) const {
  BoxPairs(TreesOf(this), boxMin, boxMax, HitBoxPick{layerMask, ignore}, visitor);
}

bool HitCollisionWorld::OverlapShapeAny(const QueryShape& shape, u32 layerMask, QueryIgnoreFilter* ignore) const {
  return ShapeAny(TreesOf(this), shape, HitBoxPick{layerMask, ignore});
}

void HitCollisionWorld::CollectShapePairs(const QueryShape& shape, u32 layerMask, QueryIgnoreFilter* ignore,
                                          QueryPairVisitor& visitor) const {
  ShapePairs(TreesOf(this), shape, HitBoxPick{layerMask, ignore}, visitor);
}

void HitCollisionWorld::CollectContacts(const QueryShape& shape, u32 layerMask, QueryIgnoreFilter* ignore,
                                        QueryHitVisitor& visitor) const {
  CollectContactRecords(TreesOf(this), shape, HitBoxPick{layerMask, ignore}, visitor);
}

namespace {
// The owners the pair walk meets, each once.
struct CylinderOwners final : QueryPairVisitor {
  Vector<EngineEntity*>* out = nullptr;
  void Visit(void* object, const btCollisionShape*) override {
    EngineEntity* owner = Physics::OwnerOfBody(static_cast<const RigidObject*>(object));
    if (!owner) return;
    for (EngineEntity* e : *out)
      if (e == owner) return;
    out->PushBack(owner);
  }
};
}  // namespace

void Physics::OverlapCylinder(Vector<EngineEntity*>& out, const PhysicsWorld* world, const Vec3& centre,
                              const Quat& rotation, f32 radius, f32 height, u32 collisionMask, u32 layerMask,
                              QueryIgnoreFilter* ignore) {
  out.Clear();
  if (!world || !std::isfinite(radius) || !std::isfinite(height) || !(radius > 0.0f) || !(height > 0.0f) ||
      !std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(centre.z))
    return;
  CylinderOwners owners;
  owners.out = &out;
  PhysicsWorld::CollectShapePairs(world, QueryShape::Cylinder(centre, rotation, radius, height), collisionMask,
                                  layerMask, ignore, owners);
}
