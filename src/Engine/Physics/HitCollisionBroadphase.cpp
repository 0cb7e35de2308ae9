/*
 * Keeps the boxes of the hit world in two trees and answers ray and box queries from them. Each
 * proxy owns one leaf and sits in one of three lists: stages 0 and 1 belong to the moving tree,
 * stage 2 to the fixed one, so m_stage also tells which tree holds the leaf. setAabb moves a proxy
 * into the current stage, and calculateOverlappingPairs advances the stage and returns idle
 * proxies to the fixed tree. Queries walk the moving tree first, then the fixed one.
 */
#include "Engine/Physics/HitCollisionBroadphase.h"

#include <atomic>
#include <cmath>

namespace {

btDbvtVolume Widened(const btVector3& lo, const btVector3& hi, btScalar by) {
  const btVector3 e(by, by, by);
  return btDbvtVolume::FromMM(lo - e, hi + e);
}

// Hands each leaf's proxy to the query; once it says stop, the rest of the walk is skipped.
struct LeafCollider : btDbvt::ICollide {
  btBroadphaseAabbCallback& m_callback;
  bool m_stopped = false;
  explicit LeafCollider(btBroadphaseAabbCallback& cb) : m_callback(cb) {}
  void Process(const btDbvtNode* leaf) override {
    if (m_stopped) return;
    if (!m_callback.process(static_cast<const HitProxy*>(leaf->data))) m_stopped = true;
  }
};

// Each querying thread walks with its own stack: the trees are shared, the stacks are not.
thread_local btAlignedObjectArray<const btDbvtNode*> t_rayStack;
thread_local btNodeStack t_boxStack;

}  // namespace

HitCollisionBroadphase::HitCollisionBroadphase()
    : m_proxyPool("Physics/CollisionWorld/Broadphase", sizeof(HitProxy) < 128 ? 128 : sizeof(HitProxy), 32 * 1024) {}

HitCollisionBroadphase::~HitCollisionBroadphase() {
  // Proxies still alive belong to objects still in the world: a caller fault the pool reports.
  m_proxyPool.ReleaseAll(true);
}

// Pushes the proxy at the head of the stage's list. A null previous link marks the head, which
// Unlink relies on.
void HitCollisionBroadphase::Link(HitProxy* p, int stage) {
  p->m_stage = stage;
  p->m_links[0] = nullptr;
  p->m_links[1] = m_stageRoots[stage];
  if (m_stageRoots[stage]) m_stageRoots[stage]->m_links[0] = p;
  m_stageRoots[stage] = p;
}

// Needs m_stage to still name the list the proxy is in, since removing the head rewrites that
// stage's root. Call it before Link, which overwrites m_stage.
void HitCollisionBroadphase::Unlink(HitProxy* p) {
  if (p->m_links[0]) {
    p->m_links[0]->m_links[1] = p->m_links[1];
  } else {
    m_stageRoots[p->m_stage] = p->m_links[1];
  }
  if (p->m_links[1]) p->m_links[1]->m_links[0] = p->m_links[0];
  p->m_links[0] = p->m_links[1] = nullptr;
}

btBroadphaseProxy* HitCollisionBroadphase::createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int,
                                                       void* userPtr, int group, int mask, btDispatcher*) {
  HitProxy* p = m_proxyPool.New<HitProxy>();
  p->m_clientObject = userPtr;
  p->m_collisionFilterGroup = group;
  p->m_collisionFilterMask = mask;
  p->m_aabbMin = aabbMin;
  p->m_aabbMax = aabbMax;
  p->m_uniqueId = ++m_gid;
  p->m_leaf = m_sets[1].insert(btDbvtVolume::FromMM(aabbMin, aabbMax), p);
  Link(p, HitProxy::kFixedStage);
  return p;
}

void HitCollisionBroadphase::destroyProxy(btBroadphaseProxy* proxy, btDispatcher*) {
  HitProxy* p = static_cast<HitProxy*>(proxy);
  m_sets[p->m_stage == HitProxy::kFixedStage ? 1 : 0].remove(p->m_leaf);
  Unlink(p);
  m_proxyPool.Delete(p);
}

// A proxy from the fixed tree changes trees; one already moving gets a new leaf box only when the
// old one no longer contains it. In every case it is relinked to the current stage, which is what
// keeps it from being taken for idle.
void HitCollisionBroadphase::setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                                     btDispatcher*) {
  HitProxy* p = static_cast<HitProxy*>(proxy);
  const btDbvtVolume box = btDbvtVolume::FromMM(aabbMin, aabbMax);
  if (p->m_stage == HitProxy::kFixedStage) {
    m_sets[1].remove(p->m_leaf);
    p->m_leaf = m_sets[0].insert(box, p);
  } else if (!Intersect(p->m_leaf->volume, box)) {
    // A jump: no prediction from a box that was somewhere else.
    btDbvtVolume v = Widened(aabbMin, aabbMax, kLeafSlack);
    m_sets[0].update(p->m_leaf, v);
  } else if (!p->m_leaf->volume.Contain(box)) {
    // The leaf is stretched by a quarter of the box's size towards the movement, so that further
    // small steps stay inside it. A box from 0 to 2 that moves to 0.1 to 2.1 gets a leaf from
    // 0.099 to 2.601 on that axis. An axis without movement is stretched upwards. This reads the
    // previous box, so m_aabbMin and m_aabbMax may be overwritten only afterwards.
    btVector3 velocity = (p->m_aabbMax - p->m_aabbMin) * 0.5f * kPrediction;
    const btVector3 moved = aabbMin - p->m_aabbMin;
    for (int axis = 0; axis < 3; ++axis)
      velocity[axis] = moved[axis] < 0 ? -std::fabs(velocity[axis]) : std::fabs(velocity[axis]);
    btVector3 lo = aabbMin, hi = aabbMax;
    for (int axis = 0; axis < 3; ++axis) {
      lo[axis] += btMin<btScalar>(velocity[axis], 0) - kLeafSlack;
      hi[axis] += btMax<btScalar>(velocity[axis], 0) + kLeafSlack;
    }
    btDbvtVolume v = btDbvtVolume::FromMM(lo, hi);
    m_sets[0].update(p->m_leaf, v);
  }
  p->m_aabbMin = aabbMin;
  p->m_aabbMax = aabbMax;
  Unlink(p);
  Link(p, m_stageCurrent);
}

void HitCollisionBroadphase::getAabb(btBroadphaseProxy* proxy, btVector3& aabbMin, btVector3& aabbMax) const {
  aabbMin = proxy->m_aabbMin;
  aabbMax = proxy->m_aabbMax;
}

void HitCollisionBroadphase::rayTest(const btVector3& rayFrom, const btVector3& rayTo,
                                     btBroadphaseRayCallback& callback, const btVector3& aabbMin,
                                     const btVector3& aabbMax) {
  auto tiny = [](const btVector3& v) {
    return std::fabs(v.x()) < kRayBoxEpsilon && std::fabs(v.y()) < kRayBoxEpsilon && std::fabs(v.z()) < kRayBoxEpsilon;
  };
  // A box smaller than kRayBoxEpsilon on all axes is walked as a plain ray with zero extents. The
  // choice also decides which of the two counters goes up.
  const bool ray = tiny(aabbMin) && tiny(aabbMax);
  const btVector3 zero(0, 0, 0);
  const btVector3& lo = ray ? zero : aabbMin;
  const btVector3& hi = ray ? zero : aabbMax;
  (ray ? m_rayWalks : m_boxWalks).fetch_add(1, std::memory_order_relaxed);
  LeafCollider collider(callback);
  for (int tree = 0; tree < 2 && !collider.m_stopped; ++tree) {
    m_sets[tree].rayTestInternal(m_sets[tree].m_root, rayFrom, rayTo, callback.m_rayDirectionInverse, callback.m_signs,
                                 callback.m_lambda_max, lo, hi, t_rayStack, collider);
  }
}

// The walk compares against leaf volumes, which may be wider than the proxies' own boxes, so the
// callback can receive a proxy whose exact box misses the query.
void HitCollisionBroadphase::aabbTest(const btVector3& aabbMin, const btVector3& aabbMax,
                                      btBroadphaseAabbCallback& callback) {
  LeafCollider collider(callback);
  const btDbvtVolume box = btDbvtVolume::FromMM(aabbMin, aabbMax);
  for (int tree = 0; tree < 2 && !collider.m_stopped; ++tree)
    m_sets[tree].collideTVNoStackAlloc(m_sets[tree].m_root, box, t_boxStack, collider);
}

void HitCollisionBroadphase::calculateOverlappingPairs(btDispatcher*) {
  m_sets[0].optimizeIncremental(1 + (m_sets[0].m_leaves * m_movingUpdates) / 100);
  if (m_fixedLeft) {
    // With 250 leaves and 1 percent this is 3 passes a call, so m_fixedLeft falls from 250 to 0 in
    // 84 calls.
    const int count = 1 + (m_sets[1].m_leaves * m_fixedUpdates) / 100;
    m_sets[1].optimizeIncremental(count);
    m_fixedLeft = btMax(0, m_fixedLeft - count);
  }
  // The stage must advance before its list is drained. A proxy last moved in stage 0 survives the
  // next call, which drains stage 1, and goes to the fixed tree on the call after that, unless
  // setAabb relinked it in between.
  m_stageCurrent = (m_stageCurrent + 1) % 2;
  // Proxies that stayed in this stage for a whole cycle have stopped moving: back to the fixed tree.
  HitProxy* p = m_stageRoots[m_stageCurrent];
  if (p) {
    while (p) {
      // Read first, because Unlink clears the links and Link sets new ones.
      HitProxy* next = p->m_links[1];
      Unlink(p);
      m_sets[0].remove(p->m_leaf);
      p->m_leaf = m_sets[1].insert(Widened(p->m_aabbMin, p->m_aabbMax, kLeafSlack), p);
      Link(p, HitProxy::kFixedStage);
      p = next;
    }
    // New leaves disturb the fixed tree, so the pending work starts again from its full leaf
    // count.
    m_fixedLeft = m_sets[1].m_leaves;
  }
}

// The bounds come from the tree roots and so include slack and prediction. With both trees empty
// the result is a zero-sized box at the origin.
void HitCollisionBroadphase::getBroadphaseAabb(btVector3& aabbMin, btVector3& aabbMax) const {
  btDbvtVolume bounds;
  if (m_sets[0].m_root && m_sets[1].m_root) {
    Merge(m_sets[0].m_root->volume, m_sets[1].m_root->volume, bounds);
  } else if (m_sets[0].m_root) {
    bounds = m_sets[0].m_root->volume;
  } else if (m_sets[1].m_root) {
    bounds = m_sets[1].m_root->volume;
  } else {
    bounds = btDbvtVolume::FromCR(btVector3(0, 0, 0), 0);
  }
  aabbMin = bounds.Mins();
  aabbMax = bounds.Maxs();
}
