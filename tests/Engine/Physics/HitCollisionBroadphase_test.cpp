/*
 * Drives the broadphase directly with bare boxes, without a collision world, and checks which of
 * its two trees holds a proxy, how wide its leaf is and what ray and box queries reach. A proxy
 * starts in the fixed tree, enters the moving tree on its first setAabb and returns after a whole
 * cycle of calculateOverlappingPairs calls without a move. The queries have to walk both trees,
 * from one thread or from several.
 */
#include "Engine/Physics/HitCollisionBroadphase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <random>
#include <thread>
#include <vector>
#include "Engine/Physics/BulletTestMath.h"

namespace Engine_Physics_HitCollisionBroadphase_test {
namespace {

using test::Xyz;

bool SameVolume(const btDbvtVolume& a, const btDbvtVolume& b) {
  return Xyz(a.Mins()) == Xyz(b.Mins()) && Xyz(a.Maxs()) == Xyz(b.Maxs());
}

// Visits the tree's leaves and compares node addresses, so it tells where this very leaf hangs and
// not whether an equal volume exists. An empty tree has a null root and is answered without a
// walk.
bool InTree(const btDbvt& tree, const btDbvtNode* leaf) {
  struct Find : btDbvt::ICollide {
    const btDbvtNode* m_leaf;
    bool m_found = false;
    void Process(const btDbvtNode* n) override { m_found = m_found || n == m_leaf; }
  } find;
  find.m_leaf = leaf;
  if (tree.m_root) btDbvt::enumLeaves(tree.m_root, find);
  return find.m_found;
}

// Records the client object of each proxy the broadphase reports, with no shape test after it. The
// constructor has to fill in the inverse direction, the signs and the length itself, because the
// tree walk reads them from the callback. The two ends must differ, or there is no direction to
// normalise.
struct Collect : btBroadphaseRayCallback {
  std::vector<void*> m_hits;
  Collect(const btVector3& from, const btVector3& to) {
    btVector3 dir = (to - from).normalized();
    // An axis the ray does not move along gets a huge inverse in place of a division by zero.
    m_rayDirectionInverse.setValue(dir[0] == 0 ? BT_LARGE_FLOAT : 1 / dir[0], dir[1] == 0 ? BT_LARGE_FLOAT : 1 / dir[1],
                                   dir[2] == 0 ? BT_LARGE_FLOAT : 1 / dir[2]);
    for (int i = 0; i < 3; ++i) m_signs[i] = m_rayDirectionInverse[i] < 0;
    // The direction has unit length, so this dot product is the length of the ray and limits the
    // walk to its far end.
    m_lambda_max = dir.dot(to - from);
  }
  bool process(const btBroadphaseProxy* p) override {
    m_hits.push_back(p->m_clientObject);
    return true;
  }
};

// Only the addresses matter: they give each proxy a distinct client object.
int g_clients[64];

TEST(HitCollisionBroadphase, ProxiesMoveBetweenTheTreesByStage) {
  HitCollisionBroadphase bp;
  const btVector3 lo(0, 0, 0), hi(1, 1, 1);
  auto* p = static_cast<HitProxy*>(bp.createProxy(lo, hi, 0, &g_clients[0], 1, -1, nullptr));
  EXPECT_EQ(p->m_stage, HitProxy::kFixedStage);
  EXPECT_TRUE(InTree(bp.FixedTree(), p->m_leaf));
  EXPECT_TRUE(SameVolume(p->m_leaf->volume, btDbvtVolume::FromMM(lo, hi))) << "exact bounds";
  // Two updates make a whole stage cycle, enough to send back a resting proxy of the moving tree.
  bp.calculateOverlappingPairs(nullptr);
  bp.calculateOverlappingPairs(nullptr);
  EXPECT_TRUE(SameVolume(p->m_leaf->volume, btDbvtVolume::FromMM(lo, hi))) << "never moved: stays as made";

  // First move: into the moving tree with exactly the new box.
  bp.setAabb(p, btVector3(0.5f, 0, 0), btVector3(1.5f, 1, 1), nullptr);
  EXPECT_TRUE(InTree(bp.MovingTree(), p->m_leaf));
  EXPECT_EQ(p->m_stage, bp.CurrentStage());
  // Out of the leaf but overlapping it: predicted along the movement (+x), slack 0.001 elsewhere.
  bp.setAabb(p, btVector3(0.6f, 0, 0), btVector3(1.6f, 1, 1), nullptr);
  // Copied by value, because the leaf's own volume is compared with it after the next move.
  const btDbvtVolume predicted = p->m_leaf->volume;
  EXPECT_NEAR(predicted.Maxs().x(), 1.6f + 0.25f + 0.001f, 1e-6f);
  EXPECT_NEAR(predicted.Mins().x(), 0.6f - 0.001f, 1e-6f);
  EXPECT_NEAR(predicted.Mins().y(), -0.001f, 1e-6f);
  // A small move inside the leaf's slack leaves the leaf untouched.
  const btDbvtNode* leaf = p->m_leaf;
  bp.setAabb(p, btVector3(0.7f, 0, 0), btVector3(1.7f, 1, 1), nullptr);
  EXPECT_EQ(p->m_leaf, leaf);
  EXPECT_TRUE(SameVolume(p->m_leaf->volume, predicted));
  EXPECT_EQ(Xyz(p->m_aabbMin), Xyz(btVector3(0.7f, 0, 0))) << "the proxy keeps the new box";
  // A jump: the new box widened by 0.001 only.
  bp.setAabb(p, btVector3(10, 0, 0), btVector3(11, 1, 1), nullptr);
  // The leaf ended at x = 1.851 and the new box starts at 10, so they do not overlap and nothing
  // is predicted.
  EXPECT_TRUE(SameVolume(p->m_leaf->volume, btDbvtVolume::FromMM(btVector3(9.999f, -0.001f, -0.001f),
                                                                 btVector3(11.001f, 1.001f, 1.001f))));
  // Unmoved for a whole stage cycle: back to the fixed tree, widened by 0.001.
  bp.calculateOverlappingPairs(nullptr);
  EXPECT_TRUE(InTree(bp.MovingTree(), p->m_leaf)) << "one stage is not a whole cycle";
  bp.calculateOverlappingPairs(nullptr);
  EXPECT_EQ(p->m_stage, HitProxy::kFixedStage);
  EXPECT_TRUE(InTree(bp.FixedTree(), p->m_leaf));
  EXPECT_EQ(bp.MovingTree().m_leaves, 0);
  EXPECT_EQ(bp.getOverlappingPairCache()->getNumOverlappingPairs(), 0);
  bp.destroyProxy(p, nullptr);
  EXPECT_EQ(bp.LiveProxies(), 0u);
  btVector3 a, b;
  bp.getBroadphaseAabb(a, b);
  // With no proxy left, both corners come back as zero.
  EXPECT_EQ(Xyz(a), Xyz(btVector3(0, 0, 0)));
  EXPECT_EQ(Xyz(b), Xyz(btVector3(0, 0, 0)));
}

TEST(HitCollisionBroadphase, TinyCastBoxesWalkAsRays) {
  HitCollisionBroadphase bp;
  btBroadphaseProxy* fixed = bp.createProxy(btVector3(0, 0, 0), btVector3(1, 1, 1), 0, &g_clients[1], 1, -1, nullptr);
  btBroadphaseProxy* moving = bp.createProxy(btVector3(3, 0, 0), btVector3(4, 1, 1), 0, &g_clients[2], 1, -1, nullptr);
  // The first move puts this proxy in the moving tree, so each cast below has one box to find in
  // either tree.
  bp.setAabb(moving, btVector3(3, 0, 0.1f), btVector3(4, 1, 1.1f), nullptr);
  struct Case {
    btScalar half;
    bool ray;
  };
  const Case cases[] = {{0, true}, {0.00005f, true}, {0.0002f, false}, {0.3f, false}};
  for (const Case& c : cases) {
    // The counters run on over the broadphase's life, so each case compares differences.
    const u64 rays = bp.RayWalks(), boxes = bp.BoxWalks();
    Collect cb(btVector3(-5, 0.5f, 0.5f), btVector3(10, 0.5f, 0.5f));
    bp.rayTest(btVector3(-5, 0.5f, 0.5f), btVector3(10, 0.5f, 0.5f), cb, btVector3(-c.half, -c.half, -c.half),
               btVector3(c.half, c.half, c.half));
    EXPECT_EQ(bp.RayWalks() - rays, c.ray ? 1u : 0u) << c.half;
    EXPECT_EQ(bp.BoxWalks() - boxes, c.ray ? 0u : 1u) << c.half;
    EXPECT_EQ(cb.m_hits.size(), 2u) << "both trees are walked";
  }
  // A box cast reaches what the bare ray misses.
  Collect miss(btVector3(-5, 1.2f, 0.5f), btVector3(10, 1.2f, 0.5f));
  // The ray at y = 1.2 passes above both boxes, which end at 1. A half size of 0.3 reaches down to
  // 0.9 and meets them.
  bp.rayTest(btVector3(-5, 1.2f, 0.5f), btVector3(10, 1.2f, 0.5f), miss);
  EXPECT_TRUE(miss.m_hits.empty());
  Collect wide(btVector3(-5, 1.2f, 0.5f), btVector3(10, 1.2f, 0.5f));
  bp.rayTest(btVector3(-5, 1.2f, 0.5f), btVector3(10, 1.2f, 0.5f), wide, btVector3(-0.3f, -0.3f, -0.3f),
             btVector3(0.3f, 0.3f, 0.3f));
  EXPECT_EQ(wide.m_hits.size(), 2u);

  struct Boxes : btBroadphaseAabbCallback {
    int m_n = 0;
    bool process(const btBroadphaseProxy*) override { return ++m_n, true; }
  } boxes;
  bp.aabbTest(btVector3(0.5f, 0.5f, 0.5f), btVector3(3.5f, 0.6f, 0.6f), boxes);
  EXPECT_EQ(boxes.m_n, 2);
  btVector3 a, b;
  bp.getBroadphaseAabb(a, b);
  EXPECT_EQ(Xyz(a), Xyz(btVector3(0, 0, 0)));
  // The corner joins both trees: x = 4 and z = 1.1 come from the moved box, whose first move added
  // no slack.
  EXPECT_EQ(Xyz(b), Xyz(btVector3(4, 1, 1.1f)));
  bp.destroyProxy(fixed, nullptr);
  bp.destroyProxy(moving, nullptr);
}

// Queries from several threads at once, with no update running, see what one thread sees.
TEST(HitCollisionBroadphase, ConcurrentQueriesAgree) {
  HitCollisionBroadphase bp;
  std::mt19937 rng(3);
  std::uniform_real_distribution<btScalar> u(-20, 20);
  std::vector<btBroadphaseProxy*> proxies;
  for (int i = 0; i < 64; ++i) {
    const btVector3 c(u(rng), u(rng) * 0.1f, u(rng));
    proxies.push_back(bp.createProxy(c - btVector3(1, 1, 1), c + btVector3(1, 1, 1), 0, &g_clients[i], 1, -1, nullptr));
    // Odd proxies are moved once, which spreads the 64 evenly over the two trees.
    if (i % 2) bp.setAabb(proxies.back(), c, c + btVector3(2, 2, 2), nullptr);
  }
  std::vector<std::pair<btVector3, btVector3>> rays;
  for (int i = 0; i < 200; ++i) rays.push_back({btVector3(u(rng), 0, u(rng)), btVector3(u(rng), 0.5f, u(rng))});
  // Each run has its own callbacks and writes only to the vector it is given, so the broadphase is
  // all that the threads share.
  auto run = [&](std::vector<size_t>& counts) {
    for (const auto& r : rays) {
      Collect cb(r.first, r.second);
      bp.rayTest(r.first, r.second, cb);
      counts.push_back(cb.m_hits.size());
    }
  };
  std::vector<size_t> expected;
  run(expected);
  // If no ray hit anything, the comparisons below would agree without proving anything.
  ASSERT_GT(*std::max_element(expected.begin(), expected.end()), 0u);
  // Sized before the threads start, so no element moves while a thread writes to its own.
  std::vector<std::vector<size_t>> got(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { run(got[t]); });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(got[t], expected) << t;
  for (btBroadphaseProxy* p : proxies) bp.destroyProxy(p, nullptr);
}

}  // namespace
}  // namespace Engine_Physics_HitCollisionBroadphase_test
