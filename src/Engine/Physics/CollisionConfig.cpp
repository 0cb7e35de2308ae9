// [SECTION] convex–terrain algorithm
// [SECTION] configuration
// [SECTION] contexts and pair tests
#include "Engine/Physics/CollisionConfig.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btConcaveShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <new>

#include "Core/Base/Assert.h"
#include "Core/Base/Lock.h"
#include "Core/Containers/Vector.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/TerrainShape.h"

namespace {

// [SECTION] convex–terrain algorithm

constexpr int kMaxRetestPoints = 4;  // a persistent manifold holds at most four points

// Compares the triangle's extent with the box on the three axes in turn. It can pass a triangle
// whose plane misses the box, so a true result means "may touch"; equal bounds also pass. With
// hi.y = 1.0, a triangle whose lowest corner is at y = 1.2 is rejected, and one at 1.0 is kept.
bool TriangleTouchesBox(const btVector3* t, const btVector3& lo, const btVector3& hi) {
  for (int axis = 0; axis < 3; ++axis) {
    const btScalar a = btMin(t[0][axis], btMin(t[1][axis], t[2][axis]));
    const btScalar b = btMax(t[0][axis], btMax(t[1][axis], t[2][axis]));
    if (a > hi[axis] || b < lo[axis]) return false;
  }
  return true;
}

// Per triangle of the terrain under the convex shape: Bullet's convex–triangle test into the pair's
// manifold, then each manifold point cast along the face normal onto the triangle and reported again
// with that normal and the cast depth.
class ConvexTerrainCallback : public btTriangleCallback {
 public:
  // Owned by ConvexTerrainAlgorithm, which creates and releases it. It outlives a single triangle,
  // so it gathers the points of the whole terrain pass.
  btPersistentManifold* m_manifold = nullptr;
  btDispatcher* m_dispatcher = nullptr;
  const btCollisionObjectWrapper* m_convex = nullptr;
  const btCollisionObjectWrapper* m_terrain = nullptr;
  const btDispatcherInfo* m_info = nullptr;
  btManifoldResult* m_result = nullptr;
  btScalar m_triangleMargin = 0;
  // The convex shape's box in the terrain's local frame, the same frame as the triangles handed to
  // processTriangle.
  btVector3 m_aabbMin, m_aabbMax;
  btScalar m_castReach = 0;  // R: 1.2 × the diagonal of the convex shape's box in the terrain frame

  // Must run before the triangles are visited, since it sets the box that bounds the visit and the
  // wrappers that processTriangle reads.
  void Begin(btScalar triangleMargin, const btDispatcherInfo& info, const btCollisionObjectWrapper* convex,
             const btCollisionObjectWrapper* terrain, btManifoldResult* result) {
    m_convex = convex;
    m_terrain = terrain;
    m_info = &info;
    m_triangleMargin = triangleMargin;
    m_result = result;
    const btTransform convexInTerrain = terrain->getWorldTransform().inverse() * convex->getWorldTransform();
    convex->getCollisionShape()->getAabb(convexInTerrain, m_aabbMin, m_aabbMax);
    // Taken before the box is padded, so the reach depends on the shape's size and not on margin
    // or threshold. A box of 0.6 × 1.8 × 0.6 has a diagonal of about 1.99, which gives a reach of
    // about 2.39.
    m_castReach = 1.2f * (m_aabbMax - m_aabbMin).length();
    const btScalar extra = triangleMargin + result->m_closestPointDistanceThreshold;
    m_aabbMin -= btVector3(extra, extra, extra);
    m_aabbMax += btVector3(extra, extra, extra);
  }

  // Runs once per triangle that the terrain reports. The algorithm made here lives for this call,
  // while the points it finds stay in the shared manifold, so a later triangle's Retest also sees
  // points that came from earlier ones.
  void processTriangle(btVector3* triangle, int part, int index) override {
    if (!TriangleTouchesBox(triangle, m_aabbMin, m_aabbMax)) return;
    btTriangleShape tri(triangle[0], triangle[1], triangle[2]);
    tri.setMargin(m_triangleMargin);
    // The terrain wrapper becomes the parent of the triangle's wrapper. ContactMaterial follows
    // that link, with part and index, from a triangle back to the terrain.
    btCollisionObjectWrapper triWrap(m_terrain, &tri, m_terrain->getCollisionObject(), m_terrain->getWorldTransform(),
                                     part, index);
    // With a positive distance threshold the caller wants points of separated shapes too, so a
    // closest-point algorithm is asked for and it gets no manifold. Otherwise the contact
    // algorithm writes into the pair's own manifold.
    btCollisionAlgorithm* algo =
        m_result->m_closestPointDistanceThreshold > 0
            ? m_dispatcher->findAlgorithm(m_convex, &triWrap, nullptr, BT_CLOSEST_POINT_ALGORITHMS)
            : m_dispatcher->findAlgorithm(m_convex, &triWrap, m_manifold, BT_CONTACT_POINT_ALGORITHMS);
    // The result may hold the pair in either order, whatever order the algorithm uses. The
    // triangle must replace the terrain's side, or points would carry the part and index on the
    // wrong object.
    const bool terrainFirst = m_result->getBody0Internal() == m_terrain->getCollisionObject();
    const btCollisionObjectWrapper* kept = terrainFirst ? m_result->getBody0Wrap() : m_result->getBody1Wrap();
    if (terrainFirst) {
      m_result->setBody0Wrap(&triWrap);
      m_result->setShapeIdentifiersA(part, index);
    } else {
      m_result->setBody1Wrap(&triWrap);
      m_result->setShapeIdentifiersB(part, index);
    }
    algo->processCollision(m_convex, &triWrap, *m_info, m_result);
    // Dispatcher memory is not freed by delete: the destructor is called by hand, then the block
    // goes back to the dispatcher.
    algo->~btCollisionAlgorithm();
    m_dispatcher->freeCollisionAlgorithm(algo);
    if (m_manifold->getNumContacts() > 0) Retest(triangle);
    // triWrap and tri are locals, so the result must get its former wrapper back before they go
    // out of scope. This comes after Retest, whose points still need the triangle's identity.
    if (terrainFirst) {
      m_result->setBody0Wrap(kept);
    } else {
      m_result->setBody1Wrap(kept);
    }
  }

 private:
  // Each manifold point whose line along the face normal crosses this triangle is reported again
  // with the face normal, its distance from the face along that normal, and the crossing as the point
  // on the terrain (so the point on the convex shape stays where it was).
  void Retest(const btVector3* triangle) {
    const btTransform& xf = m_terrain->getWorldTransform();
    const btVector3 c[3] = {xf(triangle[0]), xf(triangle[1]), xf(triangle[2])};
    // Left unnormalised: its length is twice the triangle's area, and the tests below scale with
    // its square, nn. For corners (0,0,0), (2,0,0) and (0,0,-2), n is (0,4,0) and nn is 16.
    btVector3 n = (c[1] - c[0]).cross(c[2] - c[0]);
    const btScalar nn = n.length2();
    if (nn < SIMD_EPSILON * SIMD_EPSILON) return;  // a degenerate triangle has no face
    // The three edge values tested below add up to nn, so dividing one by nn gives a barycentric
    // weight. The tolerance accepts weights down to -0.0001 at any triangle size, which keeps
    // points that lie on an edge shared by two triangles. With nn = 16 it is -0.0016.
    const btScalar tolerance = -0.0001f * nn;
    btVector3 onTerrain[kMaxRetestPoints];
    btScalar depths[kMaxRetestPoints];
    int found = 0;
    const int contacts = btMin(m_manifold->getNumContacts(), kMaxRetestPoints);
    for (int i = 0; i < contacts; ++i) {
      // The manifold's first body is the convex object, so this is the point on the convex shape.
      const btVector3 p = m_manifold->getContactPoint(i).m_positionWorldOnA;
      // The signed distance from the face, negative behind it. With n = (0,4,0) and p 0.05 below
      // the face, the dot product is -0.2 and d is -0.2 / 4 = -0.05.
      const btScalar d = n.dot(p - c[0]) / std::sqrt(nn);
      if (std::fabs(d) > m_castReach) continue;
      // Dividing by nn both normalises n and scales the offset, so h is p projected onto the
      // plane. In the same example the factor is -0.2 / 16 = -0.0125, and h lies 0.05 above p.
      const btVector3 h = p - n * (n.dot(p - c[0]) / nn);
      bool inside = true;
      for (int e = 0; e < 3 && inside; ++e) inside = (c[e] - h).cross(c[(e + 1) % 3] - h).dot(n) >= tolerance;
      if (!inside) continue;
      onTerrain[found] = h;
      depths[found] = d;
      ++found;
    }
    // The triangle's algorithm may have pointed the result at another manifold, so the pair's own
    // is set again before points are added.
    m_result->setPersistentManifold(m_manifold);
    n /= std::sqrt(nn);
    // Reported after the loop above because adding a point can replace or reorder entries of the
    // manifold that loop reads. As the point on the convex shape is unchanged, Bullet's cache
    // lookup can match the old entry and overwrite it with the face normal and new depth.
    for (int i = 0; i < found; ++i) m_result->addContactPoint(n, onTerrain[i], depths[i]);
  }
};

// Keeps one manifold for the lifetime of the pair. Its callback gathers the points of all
// triangles in it, and the convex object is its first body even when the pair arrives with the
// terrain first.
class ConvexTerrainAlgorithm : public btActivatingCollisionAlgorithm {
 public:
  ConvexTerrainAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* body0,
                         const btCollisionObjectWrapper* body1, bool swapped)
      : btActivatingCollisionAlgorithm(ci, body0, body1), m_swapped(swapped) {
    const btCollisionObjectWrapper* convex = swapped ? body1 : body0;
    const btCollisionObjectWrapper* terrain = swapped ? body0 : body1;
    m_callback.m_dispatcher = ci.m_dispatcher1;
    m_callback.m_manifold = m_dispatcher->getNewManifold(convex->getCollisionObject(), terrain->getCollisionObject());
    m_dispatcher->clearManifold(m_callback.m_manifold);
  }
  ~ConvexTerrainAlgorithm() override {
    m_dispatcher->clearManifold(m_callback.m_manifold);
    m_dispatcher->releaseManifold(m_callback.m_manifold);
  }

  // Sets up the callback, lets the terrain feed it the triangles near the convex shape, then
  // refreshes the gathered points. A pair that is not convex against concave returns at once and
  // leaves the manifold as it was.
  void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                        const btDispatcherInfo& info, btManifoldResult* result) override {
    const btCollisionObjectWrapper* convex = m_swapped ? body1 : body0;
    const btCollisionObjectWrapper* terrain = m_swapped ? body0 : body1;
    if (!terrain->getCollisionShape()->isConcave() || !convex->getCollisionShape()->isConvex()) return;
    const auto* concave = static_cast<const btConcaveShape*>(terrain->getCollisionShape());
    // Set before the visit because the triangles' points go through this result, and
    // refreshContactPoints needs a manifold even when no triangle was near.
    result->setPersistentManifold(m_callback.m_manifold);
    m_callback.Begin(concave->getMargin(), info, convex, terrain, result);
    m_callback.m_manifold->setBodies(convex->getCollisionObject(), terrain->getCollisionObject());
    concave->processAllTriangles(&m_callback, m_callback.m_aabbMin, m_callback.m_aabbMax);
    // Drops points that have separated or drifted since they were cached. It comes after the
    // visit, so points found again in this pass have already been updated.
    result->refreshContactPoints();
    // The wrappers belong to this call, while the callback lives as long as the algorithm, so the
    // pointers are not kept.
    m_callback.m_convex = m_callback.m_terrain = nullptr;
  }

  // Continuous collision against the terrain is not asked for by the program's bodies.
  btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                 btManifoldResult*) override {
    // A fraction of 1 means the whole motion may be made without a hit.
    return 1.0f;
  }

  void getAllContactManifolds(btManifoldArray& out) override {
    if (m_callback.m_manifold) out.push_back(m_callback.m_manifold);
  }

 private:
  ConvexTerrainCallback m_callback;
  bool m_swapped;
};

// Two instances exist, one for each order of the pair. The flag tells the algorithm which wrapper
// is the convex one, so it need not look at the shapes to find out.
struct ConvexTerrainCreateFunc : btCollisionAlgorithmCreateFunc {
  explicit ConvexTerrainCreateFunc(bool swapped) { m_swapped = swapped; }
  btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                 const btCollisionObjectWrapper* body0,
                                                 const btCollisionObjectWrapper* body1) override {
    void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(ConvexTerrainAlgorithm));
    // Built in place in memory from the dispatcher, so whoever ends the algorithm must call its
    // destructor and then freeCollisionAlgorithm.
    return new (mem) ConvexTerrainAlgorithm(ci, body0, body1, m_swapped);
  }
};

// Runs before the base class is constructed, because Bullet creates its pools in the base
// constructor and reads these sizes there.
btDefaultCollisionConstructionInfo ConstructionInfo(int manifoldPool, int algorithmPool) {
  btDefaultCollisionConstructionInfo ci;
  ci.m_defaultMaxPersistentManifoldPoolSize = manifoldPool;
  ci.m_defaultMaxCollisionAlgorithmPoolSize = algorithmPool;
  // The pool's element must hold the program's algorithm too.
  ci.m_customCollisionAlgorithmMaxElementSize = sizeof(ConvexTerrainAlgorithm);
  // Makes Bullet use its GJK-EPA solver for penetration depth in place of the Minkowski sampling
  // one.
  ci.m_useEpaPenetrationAlgorithm = 1;
  return ci;
}

}  // namespace

// [SECTION] configuration

PhysicsCollisionConfiguration::PhysicsCollisionConfiguration(int manifoldPool, int algorithmPool)
    : btDefaultCollisionConfiguration(ConstructionInfo(manifoldPool, algorithmPool)),
      m_convexTerrain(new ConvexTerrainCreateFunc(false)),
      m_terrainConvex(new ConvexTerrainCreateFunc(true)) {}

// The base class frees its own create functions and pools but does not know these two.
PhysicsCollisionConfiguration::~PhysicsCollisionConfiguration() {
  delete m_convexTerrain;
  delete m_terrainConvex;
}

// Bullet's dispatcher asks this for every pair of shape types when it is constructed and stores
// the answers, so a later change here would not reach an existing dispatcher. A box against
// terrain gets the program's algorithm; a sphere against terrain, in either order, falls through
// to Bullet's default.
btCollisionAlgorithmCreateFunc* PhysicsCollisionConfiguration::getCollisionAlgorithmCreateFunc(int a, int b) {
  if (a != SPHERE_SHAPE_PROXYTYPE && b != SPHERE_SHAPE_PROXYTYPE) {
    if (btBroadphaseProxy::isConvex(a) && b == TERRAIN_SHAPE_PROXYTYPE) return m_convexTerrain;
    if (a == TERRAIN_SHAPE_PROXYTYPE && btBroadphaseProxy::isConvex(b)) return m_terrainConvex;
  }
  return btDefaultCollisionConfiguration::getCollisionAlgorithmCreateFunc(a, b);
}

// [SECTION] contexts and pair tests

namespace {

// Passes each point of a pair test on as a manifold point in both objects' frames, in the order of
// the callback's pair (Bullet's own pair test does the same internally).
class BridgedResult : public btManifoldResult {
 public:
  BridgedResult(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                btCollisionWorld::ContactResultCallback& cb)
      : btManifoldResult(a, b), m_callback(cb) {}

  // Depth is negative in penetration. A point beyond the threshold is dropped, so with a threshold
  // of 0 just touching or overlapping points reach the callback.
  void addContactPoint(const btVector3& normalOnB, const btVector3& pointOnB, btScalar depth) override {
    if (depth > m_closestPointDistanceThreshold) return;
    // A manifold made with the objects in the other order shows that the algorithm worked on the
    // reversed pair. Then its first side is this result's second wrapper, and wrappers, parts and
    // indices must be exchanged together.
    const bool swapped = m_manifoldPtr && m_manifoldPtr->getBody0() != m_body0Wrap->getCollisionObject();
    // The normal points from B towards A, so a negative depth puts A's point inside B. For a point
    // on B at the origin, normal (0,1,0) and depth -0.02, the point on A is (0,-0.02,0).
    const btVector3 pointOnA = pointOnB + normalOnB * depth;
    const btCollisionObjectWrapper* w0 = swapped ? m_body1Wrap : m_body0Wrap;
    const btCollisionObjectWrapper* w1 = swapped ? m_body0Wrap : m_body1Wrap;
    btManifoldPoint pt(w0->getWorldTransform().invXform(pointOnA), w1->getWorldTransform().invXform(pointOnB),
                       normalOnB, depth);
    pt.m_positionWorldOnA = pointOnA;
    pt.m_positionWorldOnB = pointOnB;
    pt.m_partId0 = swapped ? m_partId1 : m_partId0;
    pt.m_partId1 = swapped ? m_partId0 : m_partId1;
    pt.m_index0 = swapped ? m_index1 : m_index0;
    pt.m_index1 = swapped ? m_index0 : m_index1;
    m_callback.addSingleResult(pt, w0, pt.m_partId0, pt.m_index0, w1, pt.m_partId1, pt.m_index1);
  }

 private:
  btCollisionWorld::ContactResultCallback& m_callback;
};

class TouchResult : public btManifoldResult {
 public:
  TouchResult(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b, btScalar minPenetration)
      : btManifoldResult(a, b), m_minPenetration(minPenetration) {}
  void addContactPoint(const btVector3&, const btVector3&, btScalar depth) override {
    if (depth + m_minPenetration <= 0.0f) m_touching = true;
  }
  bool m_touching = false;

 private:
  btScalar m_minPenetration;
};

// Owns a configuration and the dispatcher built on it, behind the plain pointers of a
// CollisionContext. Each owner serves one thread at a time, so its dispatcher and pools need no
// lock.
struct ContextOwner {
  CollisionContext m_context;
  explicit ContextOwner(int pools) {
    m_context.m_configuration = new PhysicsCollisionConfiguration(pools, pools);
    // Its list of the manifolds alive has room for as many as the pool holds: a thread's first pair
    // test that makes one does not grow it.
    PhysicsDispatcher* dispatcher = new PhysicsDispatcher(m_context.m_configuration);
    dispatcher->KeepRoomForManifolds(pools);
    m_context.m_dispatcher = dispatcher;
    // These settings are for single pair tests outside a world step: no time passes and the
    // discrete path is used.
    btDispatcherInfo& d = m_context.m_dispatchInfo;
    d.m_timeStep = 0;
    d.m_stepCount = 0;
    d.m_dispatchFunc = btDispatcherInfo::DISPATCH_DISCRETE;
    d.m_timeOfImpact = 1.0f;
    d.m_useContinuous = true;
    d.m_debugDraw = nullptr;
    d.m_enableSatConvex = false;
    d.m_enableSPU = true;
    d.m_useEpa = true;
    d.m_allowedCcdPenetration = 0.04f;
    d.m_useConvexConservativeDistanceUtil = false;
    d.m_convexConservativeDistanceThreshold = 0.0f;
    d.m_deterministicOverlappingPairs = false;
  }
  ~ContextOwner() {
    // The dispatcher goes first, because it takes its manifolds and algorithms from pools that the
    // configuration owns.
    delete m_context.m_dispatcher;
    delete m_context.m_configuration;
  }
};

// Contexts made for other threads need far fewer pooled entries; overflow goes to the heap.
constexpr int kThreadContextPools = 64;

std::unique_ptr<ContextOwner> s_startupContext;
// Set just on the thread that called CreateCollisionContext. Without it, ThreadCollisionContext
// would hand the start-up dispatcher to several threads at once.
thread_local bool t_isStartupThread = false;

// Contexts made ahead, at level load, for the threads that will test pairs: a worker's first pair test
// in a battle (a debris piece meeting a car) takes one rather than making its own pools then.
SpinLock s_sparesLock;
Vector<ContextOwner*> s_spares;
// Counts the contexts held through t_context. The start-up context and the spares are not in it.
std::atomic<u32> s_threadContexts{0};  // threads' contexts alive

// Hands ownership to the caller, or returns null when no spare is left. The lock covers just the
// removal, so building a context in ThreadContext::Get happens outside it.
ContextOwner* TakeSpare() {
  LockGuard<SpinLock> guard(s_sparesLock);
  if (s_spares.Empty()) return nullptr;
  ContextOwner* spare = s_spares.Back();
  s_spares.PopBack();
  return spare;
}

// Gets its context at the thread's first pair test and keeps it until the thread ends. A taken
// context does not return to the spares: it is deleted with its thread.
struct ThreadContext {
  std::unique_ptr<ContextOwner> owner;
  ContextOwner& Get() {
    if (!owner) {
      owner.reset(TakeSpare());
      if (!owner) owner = std::make_unique<ContextOwner>(kThreadContextPools);
      s_threadContexts.fetch_add(1, std::memory_order_relaxed);
    }
    return *owner;
  }
  ~ThreadContext() {
    if (owner) s_threadContexts.fetch_sub(1, std::memory_order_relaxed);
  }
};
thread_local ThreadContext t_context;

}  // namespace

// Keeps the point with the smallest distance, which is the deepest one when shapes overlap. The
// value m_distance holds beforehand acts as the limit: starting at 0.1, distances 0.2, 0.05,
// -0.01, -0.01 leave the third point, since an equal one does not replace it. A NaN distance fails
// the comparison and is ignored.
btScalar ClosestContactCallback::addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int part0,
                                                 int index0, const btCollisionObjectWrapper* w1, int part1,
                                                 int index1) {
  const btScalar d = cp.getDistance();
  if (!(d < m_distance)) return 0;
  const ContactSide side = Physics::OtherContactSide(cp, m_query, w0, part0, index0, w1, part1, index1);
  m_distance = d;
  m_hit = true;
  m_point = side.point;
  m_normal = side.normal;
  m_other = side.object;
  m_material = side.material;
  m_shape = side.shape;
  return 0;
}

namespace Physics {

// Turns a contact so that it describes the object that is not the query, whichever place the query
// had in the pair. The normal ends up pointing from that object towards the query. The query must
// be one of the two; if w0 does not match, it is taken to be w1.
ContactSide OtherContactSide(const btManifoldPoint& cp, const btCollisionObject* query,
                             const btCollisionObjectWrapper* w0, int part0, int index0,
                             const btCollisionObjectWrapper* w1, int part1, int index1) {
  // Compares collision objects and not wrappers, since the wrapper may stand for a triangle or
  // another part of the object.
  const bool queryIsFirst = w0->getCollisionObject() == query;
  const btCollisionObjectWrapper* other = queryIsFirst ? w1 : w0;
  ContactSide side;
  side.distance = cp.getDistance();
  if (queryIsFirst) {
    side.point = cp.getPositionWorldOnB();
    side.normal = cp.m_normalWorldOnB;
  } else {
    // The other object is A here, so its point is rebuilt from B's. With B's point at the origin,
    // normal (0,1,0) and distance -0.02, the point is (0,-0.02,0) and the normal becomes (0,-1,0).
    side.point = cp.getPositionWorldOnB() + cp.m_normalWorldOnB * side.distance;
    side.normal = -cp.m_normalWorldOnB;
  }
  side.object = other->getCollisionObject();
  side.material = ContactMaterial(other, queryIsFirst ? part1 : part0, queryIsFirst ? index1 : index0, &side.shape);
  return side;
}

// Marks the calling thread as the one that uses this context in pair tests. The returned pointer
// is not the caller's to delete and is valid until DestroyCollisionContext.
CollisionContext* CreateCollisionContext() {
  CORE_CHECK(!s_startupContext);
  s_startupContext = std::make_unique<ContextOwner>(4096);
  t_isStartupThread = true;
  return &s_startupContext->m_context;
}

// Must run on the thread that created the context, since the flag it clears is that thread's own.
// Contexts already taken by other threads are left to them and go when those threads end.
void DestroyCollisionContext() {
  s_startupContext.reset();
  t_isStartupThread = false;
  LockGuard<SpinLock> guard(s_sparesLock);
  for (ContextOwner* spare : s_spares) delete spare;
  s_spares.Free();
}

// The reference belongs to the calling thread and must not be passed to another. A thread's first
// call may build a whole context, unless a spare is waiting.
CollisionContext& ThreadCollisionContext() {
  if (t_isStartupThread && s_startupContext) return s_startupContext->m_context;
  return t_context.Get().m_context;
}

// Tops up the spares until they and the contexts already held reach the number asked for. For 8
// threads with 3 held and 2 spare, it makes 3 more. It does not shrink the list, so repeating the
// call is harmless.
void KeepThreadCollisionContexts(u32 threads) {
  LockGuard<SpinLock> guard(s_sparesLock);
  while (s_spares.Size() + s_threadContexts.load(std::memory_order_relaxed) < threads)
    s_spares.PushBack(new ContextOwner(kThreadContextPools));
}

u32 SpareThreadCollisionContexts() {
  LockGuard<SpinLock> guard(s_sparesLock);
  return s_spares.Size();
}

// Tests two objects where they stand, with no world or broadphase. The callback's filter is not
// consulted, so the caller chooses the pair. When no algorithm exists for the two shapes, the
// callback is simply not called.
void ContactPairTest(const btCollisionObject* a, const btCollisionObject* b,
                     btCollisionWorld::ContactResultCallback& callback) {
  CollisionContext& ctx = ThreadCollisionContext();
  btCollisionObjectWrapper wa(nullptr, a->getCollisionShape(), a, a->getWorldTransform(), -1, -1);
  btCollisionObjectWrapper wb(nullptr, b->getCollisionShape(), b, b->getWorldTransform(), -1, -1);
  btCollisionAlgorithm* algo = ctx.m_dispatcher->findAlgorithm(&wa, &wb, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
  if (!algo) return;
  BridgedResult result(&wa, &wb, callback);
  // Set before the test because both the algorithm and BridgedResult read it: it decides how far
  // apart the shapes may be and still give points.
  result.m_closestPointDistanceThreshold = callback.m_closestDistanceThreshold;
  algo->processCollision(&wa, &wb, ctx.m_dispatchInfo, &result);
  algo->~btCollisionAlgorithm();
  ctx.m_dispatcher->freeCollisionAlgorithm(algo);
}

// Makes the world forget what it cached for an object that was moved or changed. An object without
// a proxy is not in a world and is skipped. It alters the shared pair cache, so it must not run in
// parallel with other users of it.
void RefreshBroadphase(btCollisionWorld* world, btCollisionObject* object) {
  btBroadphaseProxy* proxy = object->getBroadphaseHandle();
  if (!proxy) return;
  // Frees the algorithms, and so the contacts, of the object's pairs. It has to come first: the
  // next call replaces the proxy, after which this pointer is stale.
  world->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(proxy, world->getDispatcher());
  world->refreshBroadphaseProxy(object);
}

// Looks first for a material on the shape itself, then, for a triangle, on the concave shape it
// came from. The result may be null, and shapeOut is written in that case too.
const Material* ContactMaterial(const btCollisionObjectWrapper* wrapper, int part, int index,
                                const btCollisionShape** shapeOut) {
  const btCollisionShape* shape = wrapper->getCollisionShape();
  const Material* material = ShapeMaterial(shape);
  if (!material && wrapper->m_parent && shape->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE) {
    // A triangle of a concave shape: name the concave shape.
    shape = wrapper->m_parent->getCollisionShape();
    if (shape->getShapeType() == TERRAIN_SHAPE_PROXYTYPE) {
      material =
          static_cast<const TerrainShape*>(shape)->GetTriangleMaterial(static_cast<u32>(part), static_cast<u32>(index));
    } else {
      material = ShapeMaterial(shape);
    }
  }
  if (shapeOut) *shapeOut = shape;
  return material;
}

}  // namespace Physics

namespace CollisionQueries {

// Differs from ContactPairTest in that the caller supplies the dispatcher and a ready wrapper for
// the other side, which can therefore stand for one part of an object. The dispatcher must not be
// in use by another thread meanwhile. A pair without an algorithm counts as not touching.
bool PairContactTest(btCollisionDispatcher* dispatcher, const btDispatcherInfo& info, const btCollisionObject* object,
                     const btCollisionObjectWrapper* other, btScalar minPenetration) {
  btCollisionObjectWrapper wrap(nullptr, object->getCollisionShape(), object, object->getWorldTransform(), -1, -1);
  btCollisionAlgorithm* algo = dispatcher->findAlgorithm(&wrap, other, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
  if (!algo) return false;
  TouchResult result(&wrap, other, minPenetration);
  algo->processCollision(&wrap, other, info, &result);
  algo->~btCollisionAlgorithm();
  dispatcher->freeCollisionAlgorithm(algo);
  return result.m_touching;
}

}  // namespace CollisionQueries
