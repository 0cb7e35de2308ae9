/*
 * Fires rays that gather several hits and checks which hits are kept, in what order, and where a
 * piercing ray ends. Boxes from OwnedBox are found as bodies and entries of m_hits.items as hit
 * boxes at their x, with the mask bits choosing between the two. The fake hit world counts its
 * queries in allCalls and m_lines records the colours drawn, so a test can also see how a result
 * was reached. Entries and counts last through a test body, so some tests clear or reuse them
 * between traces.
 */
#include "Engine/Physics/MultiHitRays.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "FakeHitWorld.h"
#include "PhysicsTestLog.h"
#include "PhysicsTestSupport.h"

namespace Engine_Physics_MultiHitRays_test {
using namespace physics_test;

namespace {

class MultiHitRaysTest : public RayWorldFixture {};

TEST_F(MultiHitRaysTest, AllKeepsTheNearestHitOfEachEntity) {
  // Entity 1 has three boxes on the line; entity 2 one box between them.
  OwnedBox(12.5f, Entity(1));
  // Near faces lie at 12, 4, 8 and 16. Entity 1's nearest box is created second of its three, so
  // keeping simply the first or the last one created would fail.
  OwnedBox(4.5f, Entity(1));
  OwnedBox(8.5f, Entity(2));
  OwnedBox(16.5f, Entity(1));
  m_hits.items.push_back({2.0f, Entity(3), Entity(4), 0});
  Vector<TraceHit> hits;
  hits.PushBack(TraceHit{});  // emptied first
  Physics::TraceLineAll(hits, m_world, Vec3(0, 0, 0), Vec3(20, 0, 0), nullptr, kHitWorldMaskBit | 1, 1, 0);
  ASSERT_EQ(hits.Size(), 3u);
  // Unsorted: the physics world's hits first, then the hit box (whose entity is the resolved part).
  EXPECT_EQ(hits[2].owner, Entity(4));
  EXPECT_NEAR(hits[2].distance, 2.0f, 1e-4f);
  for (u32 i = 0; i < 2; ++i) {
    if (hits[i].owner == Entity(1)) {
      EXPECT_NEAR(hits[i].distance, 4.0f, 1e-4f);
    } else {
      EXPECT_EQ(hits[i].owner, Entity(2));
      EXPECT_NEAR(hits[i].distance, 8.0f, 1e-4f);
    }
  }
  // The last argument now asks for sorting, which brings the hit box at 2 from the end to the
  // front. A size of 3 rather than 6 shows that the earlier hits were dropped.
  Physics::TraceLineAll(hits, m_world, Vec3(0, 0, 0), Vec3(20, 0, 0), nullptr, kHitWorldMaskBit | 1, 1, 1);
  ASSERT_EQ(hits.Size(), 3u);
  EXPECT_EQ(hits[0].owner, Entity(4));
  EXPECT_EQ(hits[1].owner, Entity(1));
  EXPECT_EQ(hits[2].owner, Entity(2));
  EXPECT_NEAR(hits[1].fraction, 0.2f, 1e-5f);
  EXPECT_EQ(m_lines.colours.size(), 0u);  // not drawn unless asked
}

TEST_F(MultiHitRaysTest, TraceAllKeepsTheNearestOfMoreEntitiesThanItHolds) {
  // More entities on the line than the query holds, laid out far to near.
  const u32 count = Physics::kTraceAllMaxHits + 6;
  // Box i has its near face at 2i - 0.5, so the six farthest entities are the ones that must be
  // missing.
  for (u32 i = count; i > 0; --i) OwnedBox(2.0f * static_cast<f32>(i), Entity(static_cast<int>(i)));
  Vector<TraceHit> hits;
  Physics::TraceAll(hits, m_world, Vec3(0, 0, 0), Vec3(200, 0, 0), nullptr, 1, 1);
  ASSERT_EQ(hits.Size(), Physics::kTraceAllMaxHits);
  for (u32 i = 0; i < hits.Size(); ++i) {
    EXPECT_EQ(hits[i].owner, Entity(static_cast<int>(i + 1)));
    EXPECT_NEAR(hits[i].distance, 2.0f * static_cast<f32>(i + 1) - 0.5f, 0.02f);
  }
}

TEST_F(MultiHitRaysTest, AllSkipsHitBoxesTheFilterRefusesOnceResolved) {
  m_hits.items.push_back({2.0f, Entity(3), Entity(4), 0});
  m_hits.items.push_back({5.0f, Entity(5), Entity(6), 0});
  // Matches the resolved entity alone: the entry's own Entity(3) would not be refused, so the
  // filter must be asked after resolving.
  struct SkipPart final : TraceFilter {
    bool ShouldSkip(EngineEntity*, EngineEntity* resolved, u32) override { return resolved == Entity(4); }
  } filter;
  Vector<TraceHit> hits;
  Physics::TraceLineAll(hits, m_world, Vec3(0, 0, 0), Vec3(20, 0, 0), &filter, kHitWorldMaskBit, 1, 1);
  ASSERT_EQ(hits.Size(), 1u);
  EXPECT_EQ(hits[0].owner, Entity(6));
  EXPECT_EQ(hits[0].objectFlags, 77u);
}

// Stops the ray at the listed objects, compared by address, so hit boxes and bodies can share one
// list. An empty list stops nothing.
struct StopAt final : TraceStopTest {
  std::vector<const void*> stoppers;
  bool Stops(const void* o) const {
    for (const void* s : stoppers) {
      if (s == o) return true;
    }
    return false;
  }
  bool StopsAtHitBox(CollisionObject* o) override { return Stops(o); }
  bool StopsAtBody(RigidObject* b) override { return Stops(b); }
};

struct PieceCase {
  f32 length;
  f32 stopAt;  // x of a stopping hit box, or a negative value for none
  // One query for each piece walked. In these cases the piece count is length / 200 without the
  // remainder, at least one: 650 gives 3 pieces of about 216.7. A stop at 300 lies in the second,
  // so the third is not asked.
  int queries;
};

TEST_F(MultiHitRaysTest, PierceWalksPiecesOf200AndEndsAfterTheStoppingPiece) {
  const PieceCase cases[] = {
      {150, -1, 1}, {450, -1, 2}, {650, -1, 3}, {450, 100, 1}, {650, 300, 2}, {650, 500, 3}, {450, 300, 2},
  };
  for (const PieceCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " stop at " << c.stopAt);
    m_hits.items.clear();
    m_hits.allCalls = 0;
    StopAt stop;
    if (c.stopAt >= 0) {
      m_hits.items.push_back({c.stopAt, Entity(1), Entity(2), 0});
      // The address is taken after the push, since a growing list may move its entries.
      stop.stoppers.push_back(&m_hits.items[0]);
    }
    TracePierceResult r;
    Physics::TraceLinePierce(r, m_world, Vec3(0, 0, 0), Vec3(c.length, 0, 0), &stop, kHitWorldMaskBit, nullptr, 1);
    EXPECT_EQ(m_hits.allCalls, c.queries);
    if (c.stopAt >= 0) {
      EXPECT_EQ(r.stop.owner, Entity(2));
      EXPECT_NEAR(r.stop.distance, c.stopAt, 1e-3f);
      // The fraction is of the whole segment, not of the piece: 300 on 650 is about 0.46, while
      // within the second piece it would be about 0.38.
      EXPECT_NEAR(r.stop.fraction, c.stopAt / c.length, 1e-5f);
    } else {
      EXPECT_EQ(r.stop.owner, nullptr);
      EXPECT_EQ(r.stop.distance, c.length);
    }
  }
}

TEST_F(MultiHitRaysTest, PassListKeepsTheNearestAndTheStopCutsItBehind) {
  StopAt stop;
  // With room for two, the entry at 30 must give way to the nearer ones, and those kept come out
  // nearest first.
  for (f32 x : {30.0f, 10.0f, 20.0f}) m_hits.items.push_back({x, Entity(static_cast<int>(x)), Entity(1), 0});
  TraceHit pass[2];
  TracePierceResult r;
  r.pass = pass;
  r.passCapacity = 2;
  Physics::TraceLinePierce(r, m_world, Vec3(0, 0, 0), Vec3(100, 0, 0), &stop, kHitWorldMaskBit, nullptr, 1);
  ASSERT_EQ(r.passCount, 2u);
  EXPECT_NEAR(pass[0].fraction, 0.1f, 1e-6f);
  EXPECT_NEAR(pass[1].fraction, 0.2f, 1e-6f);
  EXPECT_EQ(r.stop.owner, nullptr);

  // A stop at 0.5 keeps a pass-through hit at exactly 0.5 and drops those behind it.
  m_hits.items.clear();
  for (f32 x : {60.0f, 50.0f, 90.0f, 50.0f}) m_hits.items.push_back({x, Entity(1), Entity(2), 0});
  // The last entry stops the ray, while the other one at 50 is an ordinary hit at the same
  // fraction. Those at 60 and 90 lie behind the stop, which leaves one.
  stop.stoppers = {&m_hits.items[3]};
  TraceHit many[8];
  TracePierceResult s;
  s.pass = many;
  s.passCapacity = 8;
  Physics::TraceLinePierce(s, m_world, Vec3(0, 0, 0), Vec3(100, 0, 0), &stop, kHitWorldMaskBit, nullptr, 1);
  EXPECT_NEAR(s.stop.fraction, 0.5f, 1e-6f);
  ASSERT_EQ(s.passCount, 1u);
  EXPECT_NEAR(many[0].fraction, 0.5f, 1e-6f);
}

TEST_F(MultiHitRaysTest, PierceOverBodiesAndItsColours) {
  Game_VisualizeTraceLines.value.i = 1;
  RigidObject* wall = OwnedBox(250.5f, Entity(1));
  OwnedBox(100.5f, Entity(2));
  StopAt stop;
  stop.stoppers = {wall};
  TraceHit pass[4];
  TracePierceResult r;
  r.pass = pass;
  r.passCapacity = 4;
  Physics::TraceLinePierce(r, m_world, Vec3(0, 0, 0), Vec3(500, 0, 0), &stop, 1, nullptr, 1);
  EXPECT_EQ(r.stop.owner, Entity(1));
  EXPECT_NEAR(r.stop.distance, 250.0f, 0.02f);
  ASSERT_EQ(r.passCount, 1u);
  EXPECT_NEAR(pass[0].distance, 100.0f, 0.02f);
  TracePierceResult none;
  Physics::TraceLinePierce(none, m_world, Vec3(0, 5, 0), Vec3(500, 5, 0), &stop, 1, nullptr, 1);
  // Ends at 200, between the two boxes: a pass-through hit without a stop gets a colour of its
  // own.
  TracePierceResult passOnly;
  passOnly.pass = pass;
  passOnly.passCapacity = 4;
  Physics::TraceLinePierce(passOnly, m_world, Vec3(0, 0, 0), Vec3(200, 0, 0), &stop, 1, nullptr, 1);
  Vector<TraceHit> all;
  Physics::TraceLineAll(all, m_world, Vec3(0, 0, 0), Vec3(10, 0, 0), nullptr, 1, 1, 0);
  EXPECT_EQ(m_lines.colours,
            (std::vector<u32>{kTraceColourHit, kTraceColourMiss, kTraceColourPassOnly, kTraceColourMiss}));
  // The setting is global, so it is put back for tests that expect no lines to be drawn.
  Game_VisualizeTraceLines.value.i = 0;
}

TEST_F(MultiHitRaysTest, BadAndExtremeSegments) {
  test::PhysicsLog log;
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  // Lies right at the origin. The zero query count below shows that a bad segment is refused
  // before the hit world is asked.
  m_hits.items.push_back({0.0f, Entity(1), Entity(2), 0});
  TracePierceResult r;
  Physics::TraceLinePierce(r, m_world, Vec3(0, 0, 0), Vec3(nan, 0, 0), nullptr, kHitWorldMaskBit, nullptr, 1);
  EXPECT_EQ(r.stop.owner, nullptr);
  Vector<TraceHit> all;
  Physics::TraceLineAll(all, m_world, Vec3(nan, 0, 0), Vec3(1, 0, 0), nullptr, kHitWorldMaskBit, 1, 1);
  EXPECT_TRUE(all.Empty());
  EXPECT_EQ(log.Errors("is not finite"), 2);
  EXPECT_EQ(m_hits.allCalls, 0);

  // A segment of 300 000 units would be 1 500 pieces: it gets 1 024 longer ones and still finds the end.
  m_hits.items[0].x = 299999.0f;
  // Pieces are about 293 units long and the entry lies in the last, so all 1024 are asked. The
  // count needs no clearing, as the refused segments added nothing.
  Physics::TraceLinePierce(r, m_world, Vec3(0, 0, 0), Vec3(300000, 0, 0), nullptr, kHitWorldMaskBit, nullptr, 1);
  EXPECT_EQ(m_hits.allCalls, 1024);
  EXPECT_EQ(r.stop.owner, Entity(2));
  EXPECT_NEAR(r.stop.distance, 299999.0f, 1.0f);

  // A segment shorter than the tiny limit is one piece whose fractions stand as they are.
  m_hits.items[0].x = 0.0f;
  Physics::TraceLinePierce(r, m_world, Vec3(0, 0, 0), Vec3(1e-5f, 0, 0), nullptr, kHitWorldMaskBit, nullptr, 1);
  EXPECT_EQ(r.stop.owner, Entity(2));
  EXPECT_EQ(r.stop.fraction, 0.0f);
}

}  // namespace
}  // namespace Engine_Physics_MultiHitRays_test
