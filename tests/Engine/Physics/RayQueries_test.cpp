/*
 * Traces line segments through a Bullet world of boxes and a fake hit world of points along x, and
 * checks which of them is reported, at what distance and for which entity. The mask picks the
 * worlds to ask, a filter may turn single candidates down, and the nearest remaining one fills the
 * TraceHit. Stepped traces cut the segment into pieces but must answer as if it were one. Entities
 * are made-up addresses that serve as identities to compare. The last test covers the call
 * counters and the debug lines.
 */
#include "Engine/Physics/RayQueries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Core/Stats/Stats.h"
#include "FakeHitWorld.h"
#include "PhysicsTestSupport.h"

namespace Engine_Physics_RayQueries_test {
using namespace physics_test;

namespace {

class RayQueriesTest : public RayWorldFixture {};

// The box face and the hit box both lie at x 10 on a ray of 20, so both have fraction 0.5 and only
// the tie rule decides. Each hit box carries two entities, and the trace reports the second as
// owner.
TEST_F(RayQueriesTest, MasksChooseTheWorldsAndThePhysicsWorldWinsTies) {
  OwnedBox(10.5f, Entity(1));  // face at x 10
  m_hits.items.push_back({10.0f, Entity(2), Entity(3), 0});
  TraceHit hit;
  struct Case {
    const char* what;
    u32 mask;
    EngineEntity* owner;
  } cases[] = {
      {"nothing asked", 0, nullptr},
      {"physics world only", 1, Entity(1)},
      {"hit world only", kHitWorldMaskBit, Entity(3)},
      {"both at the same fraction", kHitWorldMaskBit | 1, Entity(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Physics::TraceLine(hit, m_world, Vec3(0, 0, 0), Vec3(20, 0, 0), nullptr, c.mask, 1);
    EXPECT_EQ(hit.owner, c.owner);
    // A miss is a full result too: fraction 1, the whole length as distance, material -1 and no
    // body.
    if (!c.owner) {
      EXPECT_EQ(hit.fraction, 1.0f);
      EXPECT_EQ(hit.distance, 20.0f);
      EXPECT_EQ(hit.materialIndex, -1);
      EXPECT_EQ(hit.body, nullptr);
    } else {
      EXPECT_NEAR(hit.fraction, 0.5f, 1e-5f);
      EXPECT_NEAR(hit.distance, 10.0f, 1e-4f);
    }
  }
  // A nearer hit box wins over the body.
  m_hits.items[0].x = 5.0f;
  Physics::TraceLine(hit, m_world, Vec3(0, 0, 0), Vec3(20, 0, 0), nullptr, kHitWorldMaskBit | 1, 1);
  EXPECT_EQ(hit.owner, Entity(3));
  EXPECT_EQ(hit.objectFlags, 77u);
  // The same TraceHit held the box's result just before, so this shows that a hit box result
  // clears the body.
  EXPECT_EQ(hit.body, nullptr);
  EXPECT_EQ(hit.hitObject, &m_hits.items[0]);
}

// Compares the hit box's first entity, the owner, although the trace reports the second one.
// Returning true turns the candidate down and lets the search go on behind it.
struct SkipOwner final : TraceFilter {
  EngineEntity* skip;
  std::vector<EngineEntity*> resolvedSeen;
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32) override {
    resolvedSeen.push_back(resolved);
    return owner == skip;
  }
};

// The box at 4 is nearer but filtered, so the one at 8 must be found, at 8 / 10 = 0.8. A search
// that kept just the nearest candidate and then filtered it would find nothing.
TEST_F(RayQueriesTest, AFilteredHitBoxDoesNotHideAFartherOne) {
  m_hits.items.push_back({4.0f, Entity(5), Entity(6), 0});
  m_hits.items.push_back({8.0f, Entity(7), Entity(8), 0});
  SkipOwner filter;
  filter.skip = Entity(5);
  TraceHit hit;
  Physics::TraceLine(hit, m_world, Vec3(0, 0, 0), Vec3(10, 0, 0), &filter, kHitWorldMaskBit, 1);
  EXPECT_EQ(hit.owner, Entity(8));
  EXPECT_NEAR(hit.fraction, 0.8f, 1e-5f);
  EXPECT_TRUE(Physics::TraceLineAny(m_world, Vec3(0, 0, 0), Vec3(10, 0, 0), &filter, kHitWorldMaskBit, 1));
  filter.skip = nullptr;
  // Both boxes are still there, but a ray of length 3 ends before the first one at 4.
  EXPECT_TRUE(Physics::TraceLineAny(m_world, Vec3(0, 0, 0), Vec3(3, 0, 0), nullptr, kHitWorldMaskBit, 1) == false);
}

TEST_F(RayQueriesTest, SteppedRayReportsDistanceAndFractionOfTheWholeSegment) {
  OwnedBox(18.0f, Entity(1));  // face at x 17.5
  TraceHit hit;
  // The pieces are 0-10 and 10-25. The hit lies halfway along the second piece, yet the result
  // must be 17.5 / 25 = 0.7 of the whole segment, not 0.5 of the piece.
  Physics::TraceLineStepped(hit, m_world, Vec3(0, 0, 0), Vec3(25, 0, 0), nullptr, 1, 1, 10.0f);
  EXPECT_EQ(hit.owner, Entity(1));
  EXPECT_NEAR(hit.distance, 17.5f, 1e-4f);
  EXPECT_NEAR(hit.fraction, 0.7f, 1e-5f);
  EXPECT_NEAR(hit.point.x, 17.5f, 1e-4f);
  // A hit in the first piece.
  Physics::TraceLineStepped(hit, m_world, Vec3(12, 0, 0), Vec3(40, 0, 0), nullptr, 1, 1, 10.0f);
  // Distances count from the ray's start at 12, so the face at 17.5 is 5.5 away, out of a length
  // of 28.
  EXPECT_NEAR(hit.distance, 5.5f, 1e-4f);
  EXPECT_NEAR(hit.fraction, 5.5f / 28.0f, 1e-5f);
}

// The count is the length divided by the step, rounded down, at least 1 and at most 1024; the last
// piece takes the rest. So 25 by 10 gives 2, and 5000 by 1 is held to 1024 pieces of about 4.88.
TEST_F(RayQueriesTest, SteppedRayPieceCounts) {
  // Each piece asks the hit world once (no filter), so its calls count the pieces.
  struct Case {
    f32 length, step;
    int pieces;
  } cases[] = {
      {25, 10, 2},       // 0-10, 10-25
      {25, 0.2f, 25},    // the step is held to 1
      {25, 50000, 1},    // and to 10000
      {5000, 1, 1024},   // a long segment gets longer pieces
      {0.00005f, 1, 1},  // a tiny segment is one piece
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    m_hits.closestCalls = 0;
    TraceHit hit;
    Physics::TraceLineStepped(hit, m_world, Vec3(0, 0, 0), Vec3(c.length, 0, 0), nullptr, kHitWorldMaskBit, 1, c.step);
    EXPECT_EQ(m_hits.closestCalls, c.pieces);
    EXPECT_EQ(hit.owner, nullptr);
    EXPECT_EQ(hit.fraction, 1.0f);
  }
  // The tiny segment's hit is the single piece's result.
  m_hits.items.push_back({0.00002f, Entity(1), Entity(2), 0});
  TraceHit hit;
  Physics::TraceLineStepped(hit, m_world, Vec3(0, 0, 0), Vec3(0.00005f, 0, 0), nullptr, kHitWorldMaskBit, 1, 1);
  EXPECT_EQ(hit.owner, Entity(2));
  EXPECT_NEAR(hit.fraction, 0.4f, 1e-3f);
  EXPECT_TRUE(std::isfinite(hit.distance));
}

// Both worlds are asked with full masks and a box stands on the x axis, so an empty result comes
// from the refused segment. The bad point is tried as the end and, for the any-hit trace, as the
// start.
TEST_F(RayQueriesTest, NonFiniteSegmentsFindNothing) {
  OwnedBox(5.0f, Entity(1));
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  const f32 inf = std::numeric_limits<f32>::infinity();
  for (const Vec3& end : {Vec3(nan, 0, 0), Vec3(inf, 0, 0), Vec3(10, -inf, 0)}) {
    TraceHit hit;
    Physics::TraceLine(hit, m_world, Vec3(0, 0, 0), end, nullptr, ~0u, ~0u);
    EXPECT_EQ(hit.owner, nullptr);
    Physics::TraceLineStepped(hit, m_world, Vec3(0, 0, 0), end, nullptr, ~0u, ~0u, 10.0f);
    EXPECT_EQ(hit.owner, nullptr);
    EXPECT_FALSE(Physics::TraceLineAny(m_world, end, Vec3(0, 0, 0), nullptr, ~0u, ~0u));
  }
  TraceHit hit;
  // The segment itself is fine and would meet the box at 4.5, so here the NaN step alone makes the
  // trace give up.
  Physics::TraceLineStepped(hit, m_world, Vec3(0, 0, 0), Vec3(10, 0, 0), nullptr, ~0u, ~0u, nan);
  EXPECT_EQ(hit.owner, nullptr);
}

// A body marked as scene-owned reports the world's scene entity instead of its own, while the hit
// still names the real body. The filter built with 0x10 ignores such a body and one with 0x820
// keeps it, so the closest-hit query finds nothing when the first is used.
TEST_F(RayQueriesTest, OwnersFollowTheSceneFlagAndTheBodyOnlyFilterSkipsByMask) {
  EngineEntity* scene = Entity(9);
  m_world.sceneCollisionEntity = scene;
  RigidObject* box = OwnedBox(5.0f, Entity(1));
  box->secondaryFlags = kSecondarySceneOwner;
  TraceHit hit;
  Physics::TraceLine(hit, m_world, Vec3(0, 0, 0), Vec3(10, 0, 0), nullptr, 1, 1);
  EXPECT_EQ(hit.owner, scene);
  EXPECT_EQ(hit.objectFlags, kSecondarySceneOwner);
  EXPECT_EQ(hit.body, box);
  BodyOnlyIgnoreFilter skipScene(0x10, nullptr);
  EXPECT_TRUE(skipScene.Ignore(box));
  EXPECT_TRUE(skipScene.HitBoxFace().Ignore(&m_hits));
  BodyOnlyIgnoreFilter keep(0x820, nullptr);
  EXPECT_FALSE(keep.Ignore(box));
  EXPECT_EQ(
      PhysicsWorld::RayTestClosest(nullptr, m_world.physicsWorld, Vec3(0, 0, 0), Vec3(10, 0, 0), 1, 1, &skipScene),
      nullptr);
}

// Fake entities 5 and up carry the flag that lets them stop a weapon's ray.
u8 FakeEntityFlags(const EngineEntity* e) { return reinterpret_cast<uintptr_t>(e) >= 0x5000 ? 0x80 | 0x08 : 0x7F; }

// The owner passed in is the same for each case, so the answer depends on the resolved entity:
// none at all stops the ray, the ray's own never does, and another one does if it is flagged.
TEST_F(RayQueriesTest, OwnEntityFlagFilterLetsOnlyFlaggedOtherEntitiesStopTheRay) {
  EngineEntity* own = Entity(6);
  OwnEntityFlagFilter filter(own, &FakeEntityFlags);
  struct Case {
    EngineEntity* resolved;
    bool skip;
  } cases[] = {{nullptr, false}, {own, true}, {Entity(1), true}, {Entity(5), false}, {Entity(7), false}};
  for (const Case& c : cases) EXPECT_EQ(filter.ShouldSkip(own, c.resolved, 0), c.skip) << c.resolved;

  OwnedBox(3.0f, Entity(1));  // no flag
  OwnedBox(5.0f, own);        // flagged, but the ray's own
  OwnedBox(7.0f, Entity(7));  // face at x 6.5
  TraceHit hit;
  Physics::TraceLine(hit, m_world, Vec3(0, 0, 0), Vec3(10, 0, 0), &filter, 1, 1);
  EXPECT_EQ(hit.owner, Entity(7));
  EXPECT_NEAR(hit.distance, 6.5f, 1e-4f);
  // Through the query layer, as the weapon effects use it.
  BodyOnlyIgnoreFilter bodies(0x20, &filter);
  QueryHit q;
  RigidObject* first =
      PhysicsWorld::RayTestClosest(&q, m_world.physicsWorld, Vec3(0, 0, 0), Vec3(10, 0, 0), 1, 1, &bodies);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Physics::OwnerOfBody(first), Entity(7));
  // An object without an entity stops it.
  OwnedBox(2.0f, nullptr);
  Physics::TraceLine(hit, m_world, Vec3(0, 0, 0), Vec3(10, 0, 0), &filter, 1, 1);
  EXPECT_NE(hit.body, nullptr);
  EXPECT_EQ(hit.owner, nullptr);
  EXPECT_NEAR(hit.distance, 1.5f, 1e-4f);
}

TEST_F(RayQueriesTest, CountersPublishCallsPerFrameAndDrawingFollowsTheVariable) {
  OwnedBox(5.0f, Entity(1));
  StatGroup* stats = Physics::TraceStats();
  ASSERT_NE(stats, nullptr);
  TraceHit hit;
  // A counter comes into being with its first call. The update after it clears that call away, so
  // the numbers below start from zero.
  Physics::TraceLine(hit, m_world, Vec3(0, 0, 0), Vec3(1, 0, 0), nullptr, 1, 1);  // makes the counter
  stats->Update();                                                                // a fresh frame
  m_lines.colours.clear();
  for (int i = 0; i < 5; ++i) Physics::TraceLine(hit, m_world, Vec3(0, 0, 0), Vec3(10, 0, 0), nullptr, 1, 1);
  for (int i = 0; i < 2; ++i) Physics::TraceLineStepped(hit, m_world, Vec3(0, 0, 0), Vec3(30, 0, 0), nullptr, 1, 1, 10);
  Physics::TraceLineAny(m_world, Vec3(0, 0, 0), Vec3(10, 0, 0), nullptr, 1, 1);
  EXPECT_TRUE(m_lines.colours.empty());  // drawing off
  Physics::EndFrame();                   // the frame's maintenance publishes the counters
  // Gives -1 for a name that is not listed, which keeps a missing counter apart from one that
  // stands at 0.
  auto value = [&](const char* name) {
    for (u32 i = 0; i < stats->ItemCount(); ++i)
      if (std::string(stats->Item(i).name) == name) return stats->CounterValue(i);
    return -1;
  };
  // Five plain and two stepped traces. A stepped trace counts once, although 30 by 10 makes three
  // pieces; the any-hit trace has a counter of its own.
  EXPECT_EQ(value("num traceline"), 7);
  EXPECT_EQ(value("num traceline any"), 1);
  stats->Update();
  EXPECT_EQ(value("num traceline"), 0);

  // The second ray runs at y 5, above the box, and gives the miss colour. The variable is global,
  // so it is set back to 0 before the check and later tests draw nothing.
  Game_VisualizeTraceLines.value.i = 1;
  Physics::TraceLine(hit, m_world, Vec3(0, 0, 0), Vec3(10, 0, 0), nullptr, 1, 1);
  Physics::TraceLine(hit, m_world, Vec3(0, 5, 0), Vec3(10, 5, 0), nullptr, 1, 1);
  Physics::TraceLineAny(m_world, Vec3(0, 0, 0), Vec3(10, 0, 0), nullptr, 1, 1);
  Game_VisualizeTraceLines.value.i = 0;
  EXPECT_EQ(m_lines.colours, (std::vector<u32>{kTraceColourHit, kTraceColourMiss, kTraceColourHit}));
}

}  // namespace
}  // namespace Engine_Physics_RayQueries_test
