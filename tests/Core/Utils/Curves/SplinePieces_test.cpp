/*
 * Checks the walk that cuts a spline into straight pieces and the visitors that measure along
 * them. WalkPieces hands each piece to a callback together with two untyped pointers from
 * SplineVisitContext, and goes on while the callback returns true. The visitors keep their running
 * state behind those pointers, so the first tests can call them directly with hand-made pieces.
 * Later tests run whole BezierSpline objects and compare length, closest point and parameter
 * lookups with dense sampling or with each other.
 */
#include "Core/Utils/Curves/SplinePieces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Core_Utils_Curves_SplinePieces_test {
namespace {

// A chord from a to b standing for the parameters t0 to t1 of one segment; by default it covers
// all of segment 0.
SplinePiece Piece(Vec4 a, Vec4 b, f32 t0 = 0.0f, f32 t1 = 1.0f, u32 segment = 0) { return {segment, t0, t1, a, b}; }

// Leaves out w, as the visitors under test do.
f32 Dist(const Vec4& a, const Vec4& b) {
  const Vec4 d = a - b;
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

TEST(SplineVisitors, ParamAtDistance) {
  const SplinePiece p = Piece({0, 0, 0, 0}, {3, 4, 0, 99});  // the fourth component is ignored
  // d goes in as the distance still to travel. The piece is 5 long, so 2.5 ends inside it at t =
  // 0.5 and the walk stops.
  f32 d = 2.5f, t = -1.0f;
  EXPECT_FALSE(SplineVisitParamAtDistance(p, &d, &t));
  EXPECT_FLOAT_EQ(t, 0.5f);
  // 6 runs past the piece: its length is taken off d, leaving 1 for the next one, and t stays
  // unwritten.
  d = 6.0f;
  t = -1.0f;
  EXPECT_TRUE(SplineVisitParamAtDistance(p, &d, &t));
  EXPECT_FLOAT_EQ(d, 1.0f);
  EXPECT_EQ(t, -1.0f);
  // Exactly the length goes on to the next piece.
  d = 5.0f;
  EXPECT_TRUE(SplineVisitParamAtDistance(p, &d, &t));
  EXPECT_EQ(d, 0.0f);
  // Within a piece covering part of a segment.
  d = 1.0f;
  // Halfway along the chord is halfway through its own range: 0.25 + 0.5 * (0.75 - 0.25) = 0.5.
  EXPECT_FALSE(SplineVisitParamAtDistance(Piece({0, 0, 0, 0}, {2, 0, 0, 0}, 0.25f, 0.75f), &d, &t));
  EXPECT_FLOAT_EQ(t, 0.5f);
  // A zero-length piece never stops the walk.
  for (f32 start : {0.0f, 0.5f, 100.0f}) {
    d = start;
    EXPECT_TRUE(SplineVisitParamAtDistance(Piece({1, 1, 1, 0}, {1, 1, 1, 0}), &d, &t));
    EXPECT_EQ(d, start);
  }
}

TEST(SplineVisitors, DistanceToParam) {
  const SplinePiece p = Piece({0, 0, 0, 0}, {3, 4, 0, 0});
  f32 t = 1.0f, acc = 2.0f;
  // The piece does not contain t, so its whole length is added to the 2 already gathered and the
  // walk goes on.
  EXPECT_TRUE(SplineVisitDistanceToParam(p, &t, &acc));  // t1 is outside [t0, t1)
  EXPECT_FLOAT_EQ(acc, 7.0f);
  t = 0.4f, acc = 0.0f;
  EXPECT_FALSE(SplineVisitDistanceToParam(p, &t, &acc));
  EXPECT_FLOAT_EQ(acc, 2.0f);
  t = 0.0f, acc = 0.0f;
  EXPECT_FALSE(SplineVisitDistanceToParam(p, &t, &acc));
  EXPECT_EQ(acc, 0.0f);
  t = 0.6f, acc = 0.0f;
  // 0.6 lies (0.6 - 0.5) / 0.25 = 0.4 of the way through the piece, and 0.4 * 8 = 3.2.
  EXPECT_FALSE(SplineVisitDistanceToParam(Piece({0, 0, 0, 0}, {0, 0, 8, 0}, 0.5f, 0.75f), &t, &acc));
  EXPECT_FLOAT_EQ(acc, 3.2f);
}

TEST(SplineVisitors, ClosestPointAndLength) {
  SplineClosestQuery q;
  q.point = {10, 0, 0, 0};
  // A placeholder location the first visit has to replace, which requires a fresh query to start
  // with a best squared distance above 100.
  SplineLocation best = SplineLocation::Make(7, 0.9f);
  EXPECT_TRUE(SplineVisitClosestPoint(Piece({0, 0, 0, 0}, {1, 0, 0, 0}, 0.25f, 0.5f, 3), &q, &best));
  EXPECT_EQ(best.Segment(), 3u);
  EXPECT_EQ(best.T(), 0.25f);  // beyond the end: measured at the start
  // 10 squared from the piece's first point, not the 81 its last point would give. In a chain the
  // following piece begins at that last point.
  EXPECT_FLOAT_EQ(q.bestDistanceSq, 100.0f);

  q.point = {0.5f, 2, 0, 0};
  // The query still holds the 100 from the previous visit. The point projects onto the middle of
  // the piece, 2 away from it, so 4 wins.
  EXPECT_TRUE(SplineVisitClosestPoint(Piece({0, 0, 0, 0}, {1, 0, 0, 0}, 0.0f, 1.0f, 4), &q, &best));
  EXPECT_EQ(best.Segment(), 4u);
  EXPECT_FLOAT_EQ(best.T(), 0.5f);
  EXPECT_FLOAT_EQ(q.bestDistanceSq, 4.0f);
  // A farther piece keeps the best; a zero-length one is measured at its point.
  EXPECT_TRUE(SplineVisitClosestPoint(Piece({5, 5, 5, 0}, {5, 5, 5, 0}, 0.0f, 1.0f, 9), &q, &best));
  EXPECT_EQ(best.Segment(), 4u);
  // Moving the point does not reset the best distance of 4; the degenerate piece wins because it
  // is 1 away.
  q.point = {5, 5, 6, 0};
  EXPECT_TRUE(SplineVisitClosestPoint(Piece({5, 5, 5, 0}, {5, 5, 5, 0}, 0.0f, 1.0f, 9), &q, &best));
  EXPECT_EQ(best.Segment(), 9u);
  EXPECT_EQ(best.T(), 0.0f);
  EXPECT_FLOAT_EQ(q.bestDistanceSq, 1.0f);

  f32 len = 1.0f;
  // Length needs one running sum, so the second pointer may be null. The w values differ by 10 yet
  // add nothing: 1 + 5 = 6.
  EXPECT_TRUE(SplineVisitLength(Piece({0, 0, 0, 5}, {3, 4, 0, -5}), &len, nullptr));
  EXPECT_FLOAT_EQ(len, 6.0f);
}

TEST(SplineLocation, Packing) {
  const SplineLocation l = SplineLocation::Make(0xABCDu, 0.75f);
  // The segment number fills the low 32 bits of the packed value.
  EXPECT_EQ(l.packed & 0xFFFFFFFFu, 0xABCDu);
  EXPECT_EQ(l.Segment(), 0xABCDu);
  EXPECT_EQ(l.T(), 0.75f);
}

BezierSpline MakeSpline(SplineType type, std::vector<SplineControlPoint> pts) {
  BezierSpline s;
  s.type = type;
  for (const auto& p : pts) s.points.PushBack(p);
  return s;
}

// Three points, each a position followed by its incoming and outgoing handle. Handles are offsets
// from the position: segment 1 has its second control point at (4,1,2) + (1,-1,0) = (5,0,2).
BezierSpline Curve(SplineType type) {
  return MakeSpline(type, {{{0, 0, 0, 0}, {0, 0, -1, 0}, {2, 0, 1, 0}},
                           {{4, 1, 2, 0}, {-1, 1, 0, 0}, {1, -1, 0, 0}},
                           {{6, -2, 0, 0}, {0, 2, 0, 0}, {0, -2, 1, 0}}});
}

TEST(BezierSpline, EvaluatorsAtTheEnds) {
  const BezierSpline c = Curve(SPLINE_CUBIC);
  Vec4 p[4], out;
  c.SegmentControlPoints(p, 1);
  EXPECT_EQ(p[0], Vec4(4, 1, 2, 0));
  EXPECT_EQ(p[1], Vec4(5, 0, 2, 0));
  EXPECT_EQ(p[2], Vec4(6, 0, 0, 0));
  EXPECT_EQ(p[3], Vec4(6, -2, 0, 0));
  SplineEvalCubicPoint(out, SplineLocation::Make(1, 0.0f), c);
  EXPECT_EQ(out, p[0]);
  SplineEvalCubicPoint(out, SplineLocation::Make(1, 1.0f), c);
  EXPECT_EQ(out, p[3]);
  // The last segment wraps to point 0.
  c.SegmentControlPoints(p, 2);
  EXPECT_EQ(p[3], Vec4(0, 0, 0, 0));
  EXPECT_EQ(p[2], Vec4(0, 0, -1, 0));

  const BezierSpline q = Curve(SPLINE_QUADRATIC);
  q.SegmentControlPoints(p, 0);
  SplineEvalQuadraticPoint(out, SplineLocation::Make(0, 0.5f), q);
  // The quadratic form takes p[0], p[1] and p[3] and skips p[2], the handle arriving at the end
  // point. At t = 0.5 the weights are 1/4, 1/2 and 1/4.
  const Vec4 expect = p[0] * 0.25f + p[1] * 0.5f + p[3] * 0.25f;
  EXPECT_FLOAT_EQ(out.x, expect.x);
  EXPECT_FLOAT_EQ(out.y, expect.y);
  EXPECT_FLOAT_EQ(out.z, expect.z);
}

TEST(BezierSpline, Tangents) {
  // A straight cubic along x: the tangent is +x everywhere.
  BezierSpline s = MakeSpline(SPLINE_CUBIC, {{{0, 0, 0, 0}, {}, {1, 0, 0, 0}}, {{3, 0, 0, 0}, {-1, 0, 0, 0}, {}}});
  Vec4 t;
  // The control points sit at x = 0, 1, 2 and 3, which makes the raw derivative 3. Expecting 1
  // shows that the tangent is normalized.
  for (f32 u : {0.0f, 0.3f, 1.0f}) {
    SplineEvalCubicTangent(t, SplineLocation::Make(0, u), s);
    EXPECT_NEAR(t.x, 1.0f, 1e-6f);
    EXPECT_NEAR(t.y, 0.0f, 1e-6f);
  }
  s.type = SPLINE_QUADRATIC;
  SplineEvalQuadraticTangent(t, SplineLocation::Make(0, 0.5f), s);
  EXPECT_NEAR(t.x, 1.0f, 1e-6f);
  // A segment collapsed to one point has no direction: +z.
  BezierSpline dot = MakeSpline(SPLINE_CUBIC, {{{1, 1, 1, 0}, {}, {}}, {{1, 1, 1, 0}, {}, {}}});
  SplineEvalCubicTangent(t, SplineLocation::Make(0, 0.5f), dot);
  EXPECT_EQ(t, Vec4(0, 0, 1, 0));
}

// Brute force: the curve's points at many parameters.
std::vector<Vec4> Samples(const BezierSpline& s, u32 segments, u32 perSegment) {
  std::vector<Vec4> out;
  // Both ends of a segment are included, so each one yields perSegment + 1 points and neighbours
  // repeat the point they share.
  for (u32 seg = 0; seg < segments; ++seg)
    for (u32 i = 0; i <= perSegment; ++i) {
      Vec4 p;
      const SplineLocation l = SplineLocation::Make(seg, static_cast<f32>(i) / perSegment);
      if (s.type == SPLINE_CUBIC)
        SplineEvalCubicPoint(p, l, s);
      else
        SplineEvalQuadraticPoint(p, l, s);
      out.push_back(p);
    }
  return out;
}

TEST(BezierSpline, LengthAgainstDenseSampling) {
  for (SplineType type : {SPLINE_QUADRATIC, SPLINE_CUBIC}) {
    for (bool closed : {false, true}) {
      BezierSpline s = Curve(type);
      const u32 segments = s.SegmentCount(closed);
      const std::vector<Vec4> dense = Samples(s, segments, 4000);
      // Summed in double because thousands of tiny steps would lose digits in a float.
      double brute = 0;
      // Each segment supplies 4001 points, so an index divisible by 4001 starts a new segment and
      // its pair would span the joint.
      for (size_t i = 1; i < dense.size(); ++i)
        if (i % 4001 != 0) brute += Dist(dense[i], dense[i - 1]);
      s.piecesPerSegment = 8;
      const f32 coarse = s.Length(closed);
      s.piecesPerSegment = 512;
      const f32 fine = s.Length(closed);
      EXPECT_LE(coarse, fine + 1e-4f);  // chords never exceed the arc
      EXPECT_NEAR(fine, brute, brute * 1e-4) << type << " closed " << closed;
    }
  }
  // Polyline: the sum of the segments, closing back to point 0 when closed.
  const BezierSpline line =
      MakeSpline(SPLINE_LINEAR, {{{0, 0, 0, 0}, {}, {}}, {{3, 4, 0, 0}, {}, {}}, {{3, 4, 12, 0}, {}, {}}});
  // 5 + 12; closing adds the way back from (3,4,12), which is 13 long.
  EXPECT_FLOAT_EQ(line.Length(false), 17.0f);
  EXPECT_FLOAT_EQ(line.Length(true), 17.0f + 13.0f);
}

TEST(BezierSpline, ClosestPointAgainstBruteForce) {
  for (SplineType type : {SPLINE_LINEAR, SPLINE_CUBIC}) {
    BezierSpline s = Curve(type);
    s.piecesPerSegment = 32;
    // The chain of pieces, sampled finely.
    std::vector<Vec4> chain;
    // The context takes a plain function pointer, so the vector to fill travels through the first
    // untyped pointer.
    struct Collect {
      static bool Visit(const SplinePiece& p, void* in, void*) {
        auto* v = static_cast<std::vector<Vec4>*>(in);
        for (int i = 0; i <= 200; ++i) v->push_back(p.p0 + (p.p1 - p.p0) * (i / 200.0f));
        return true;
      }
    };
    SplineVisitContext ctx{&chain, nullptr, &Collect::Visit};
    s.WalkPieces(0, s.SegmentCount(false), ctx);
    const Vec4 queries[] = {{1, 1, 1, 0},   {5, 3, 0, 0},    {7, -3, 0, 0},
                            {-2, 0, -1, 0}, {3, 0.5f, 1, 0}, {6.5f, -2.5f, 0.2f, 0}};
    for (const Vec4& q : queries) {
      f32 bestSq = 0;
      const SplineLocation loc = s.ClosestPoint(q, false, &bestSq);
      f32 brute = 3.4e38f;
      for (const Vec4& p : chain) brute = std::fmin(brute, Dist(p, q));
      // Sampling can miss the nearest spot but cannot beat it. The result may therefore undercut
      // the brute-force distance slightly, while the next check allows it almost no excess.
      EXPECT_NEAR(std::sqrt(bestSq), brute, 2e-3f) << type;
      EXPECT_LE(std::sqrt(bestSq), brute + 1e-5f) << type;
      // Fatal on failure because the segment number indexes the control points below, including
      // the one after it.
      ASSERT_LT(loc.Segment(), s.SegmentCount(false));
      if (type == SPLINE_LINEAR) {
        const Vec4 a = s.points[loc.Segment()].position, b = s.points[loc.Segment() + 1].position;
        EXPECT_NEAR(Dist(a + (b - a) * loc.T(), q), std::sqrt(bestSq), 1e-4f);
      }
    }
    // Beyond the end of the open curve: the last control point, reported at t = 1.
    const SplineLocation end = s.ClosestPoint({9, -2, 0, 0}, false);
    EXPECT_EQ(end.Segment(), 1u);
    EXPECT_EQ(end.T(), 1.0f);
  }
}

TEST(BezierSpline, ParamAndDistanceWalksAgree) {
  BezierSpline s = Curve(SPLINE_CUBIC);
  s.piecesPerSegment = 64;
  f32 segLength = 0;
  // Measures segment 1 alone: the range passed to WalkPieces excludes its end.
  SplineVisitContext len{&segLength, nullptr, &SplineVisitLength};
  s.WalkPieces(1, 2, len);
  for (f32 fraction : {0.1f, 0.5f, 0.9f}) {
    // The walk uses d up as it goes, which is why the comparison at the end works out the distance
    // again. A t still at -1 would mean that no piece contained it.
    f32 d = segLength * fraction, t = -1;
    SplineVisitContext at{&d, &t, &SplineVisitParamAtDistance};
    s.WalkPieces(1, 2, at);
    ASSERT_GT(t, 0.0f);
    ASSERT_LT(t, 1.0f);
    f32 back = 0;
    SplineVisitContext to{&t, &back, &SplineVisitDistanceToParam};
    s.WalkPieces(1, 2, to);
    EXPECT_NEAR(back, segLength * fraction, segLength * 1e-4f);
  }
  // The walk stops when the visitor says so.
  u32 visits = 0;
  struct Count {
    // Returns false on the fifth call, long before the pieces of three segments run out.
    static bool Visit(const SplinePiece&, void* in, void*) { return ++*static_cast<u32*>(in) < 5; }
  };
  SplineVisitContext stop{&visits, nullptr, &Count::Visit};
  s.WalkPieces(0, 3, stop);
  EXPECT_EQ(visits, 5u);
}

// A polyline has no handles to build control points from, and a lone point spans no segment.
TEST(BezierSplineDeathTest, ControlPointsOfAPolylineTrap) {
  const BezierSpline line = MakeSpline(SPLINE_LINEAR, {{{0, 0, 0, 0}, {}, {}}, {{1, 0, 0, 0}, {}, {}}});
  Vec4 p[4];
  EXPECT_DEATH(line.SegmentControlPoints(p, 0), "");
  const BezierSpline single = MakeSpline(SPLINE_CUBIC, {{{0, 0, 0, 0}, {}, {}}});
  EXPECT_DEATH(single.SegmentControlPoints(p, 0), "");
}

}  // namespace
}  // namespace Core_Utils_Curves_SplinePieces_test
