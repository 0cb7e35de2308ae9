/*
 * Measures splines by cutting them into straight pieces and handing each piece to a visitor.
 * WalkPieces produces the pieces in order and stops when the visitor returns false; the visitor
 * keeps its running state behind the context's input and output pointers, which the caller must
 * set up first. Length and ClosestPoint are such walks over the whole curve. Curved segments are
 * sampled through the point evaluators, which take their four control points from
 * SegmentControlPoints, as the tangent functions do.
 */
#include "Core/Utils/Curves/SplinePieces.h"

#include <cmath>

#include "Core/Base/Assert.h"

namespace {

f32 Dot3(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
f32 Length3(const Vec4& v) { return std::sqrt(Dot3(v, v)); }

// A derivative direction made unit; a vanishing one gives +z.
void UnitTangent(Vec4& out, Vec4 d) {
  // Cleared before scaling so that w, which the length ignores, does not end up in the tangent.
  d.w = 0.0f;
  const f32 sq = Dot3(d, d);
  if (sq > 1e-12f)
    d = d * (1.0f / std::sqrt(sq));
  else
    d = Vec4();
  // A unit vector has a component of at least 0.577, so this test catches only the vanished
  // direction.
  if (std::fabs(d.x) < 0.001f && std::fabs(d.y) < 0.001f && std::fabs(d.z) < 0.001f) d = Vec4(0, 0, 1, 0);
  out = d;
}

}  // namespace

bool SplineVisitLength(const SplinePiece& piece, void* input, void*) {
  *static_cast<f32*>(input) += Length3(piece.p1 - piece.p0);
  return true;
}

// Whole pieces are subtracted until the distance falls inside one. With lengths 3 and 4 and
// distance 5, the first leaves 2 and the second stops halfway through its parameter range. A
// distance equal to the length moves on, so a zero-length piece is passed over before the
// division. If the pieces run out first, output is never written.
bool SplineVisitParamAtDistance(const SplinePiece& piece, void* input, void* output) {
  f32& d = *static_cast<f32*>(input);
  const f32 len = Length3(piece.p1 - piece.p0);
  if (d >= len) {
    d -= len;
    return true;
  }
  const f32 f = d / len;
  *static_cast<f32*>(output) = piece.t0 + (f < 1.0f ? f : 1.0f) * (piece.t1 - piece.t0);
  return false;
}

// Adds whole pieces, then the matching fraction of the last. The segment is not compared, so the
// walk should cover just the segment the parameter belongs to. A target of 1 lies in no half-open
// range and yields the full length.
bool SplineVisitDistanceToParam(const SplinePiece& piece, void* input, void* output) {
  const f32 t = *static_cast<const f32*>(input);
  f32& acc = *static_cast<f32*>(output);
  const f32 len = Length3(piece.p1 - piece.p0);
  if (piece.t0 <= t && t < piece.t1) {
    const f32 f = (t - piece.t0) / (piece.t1 - piece.t0);
    acc += (f < 1.0f ? f : 1.0f) * len;
    return false;
  }
  acc += len;
  return true;
}

bool SplineVisitClosestPoint(const SplinePiece& piece, void* input, void* output) {
  SplineClosestQuery& q = *static_cast<SplineClosestQuery*>(input);
  const Vec4 d = piece.p1 - piece.p0;
  f32 u = Dot3(q.point - piece.p0, d) / Dot3(d, d);
  // Past the far end, the start of the next piece is the same point and gets measured there.
  if (!(u >= 0.0f && u < 1.0f)) u = 0.0f;  // beyond either end, or a zero-length piece (NaN)
  const Vec4 c = piece.p0 + d * u;
  const Vec4 e = c - q.point;
  const f32 distSq = Dot3(e, e);
  // The strict comparison keeps the earliest location on a tie.
  if (distSq < q.bestDistanceSq) {
    q.bestDistanceSq = distSq;
    *static_cast<SplineLocation*>(output) = SplineLocation::Make(piece.segment, piece.t0 + u * (piece.t1 - piece.t0));
  }
  return true;
}

// The quadratic functions read only out[0], out[1] and out[3], so in-tangents do not affect
// quadratic curves.
void BezierSpline::SegmentControlPoints(Vec4 out[4], u32 segment) const {
  const u32 n = points.Size();
  CORE_CHECK((type == SPLINE_QUADRATIC || type == SPLINE_CUBIC) && n >= 2 && segment < n);
  const SplineControlPoint& a = points[segment];
  const SplineControlPoint& b = points[segment + 1 < n ? segment + 1 : 0];
  out[0] = a.position;
  out[1] = a.position + a.outTangent;
  out[2] = b.position + b.inTangent;
  out[3] = b.position;
}

// The range must stay within the point count, since points[s] is read directly for linear splines.
// A false from the visitor ends the whole walk, not just the current segment.
void BezierSpline::WalkPieces(u32 first, u32 end, SplineVisitContext& context) const {
  const u32 n = points.Size();
  if (n < 2) return;
  for (u32 s = first; s < end; ++s) {
    SplinePiece piece;
    piece.segment = s;
    if (type == SPLINE_LINEAR) {
      piece.t0 = 0.0f;
      piece.t1 = 1.0f;
      piece.p0 = points[s].position;
      piece.p1 = points[s + 1 < n ? s + 1 : 0].position;
      if (!context.visit(piece, context.input, context.output)) return;
      continue;
    }
    // Zero counts as one piece, which keeps the divisions by count valid.
    const u32 count = piecesPerSegment ? piecesPerSegment : 1;
    auto eval = type == SPLINE_CUBIC ? &SplineEvalCubicPoint : &SplineEvalQuadraticPoint;
    Vec4 prev;
    // Each end point is carried over as the next start, so pieces join exactly and no point within
    // a segment is evaluated twice.
    eval(prev, SplineLocation::Make(s, 0.0f), *this);
    for (u32 i = 0; i < count; ++i) {
      piece.t0 = static_cast<f32>(i) / static_cast<f32>(count);
      piece.t1 = i + 1 == count ? 1.0f : static_cast<f32>(i + 1) / static_cast<f32>(count);
      piece.p0 = prev;
      eval(piece.p1, SplineLocation::Make(s, piece.t1), *this);
      prev = piece.p1;
      if (!context.visit(piece, context.input, context.output)) return;
    }
  }
}

// The weights are the cubic derivative without its factor 3, which normalising makes irrelevant.
// They sum to zero: at t = 0.5 they are -0.25, -0.25, 0.25 and 0.25.
void BezierSpline::CubicTangent(Vec4& out, SplineLocation at) const {
  Vec4 p[4];
  SegmentControlPoints(p, at.Segment());
  const f32 t = at.T(), s = 1.0f - t;
  UnitTangent(out, p[0] * (-s * s) + p[1] * (s * (1.0f - 3.0f * t)) + p[2] * (t * (2.0f - 3.0f * t)) + p[3] * (t * t));
}

void BezierSpline::QuadraticTangent(Vec4& out, SplineLocation at) const {
  Vec4 p[4];
  SegmentControlPoints(p, at.Segment());
  const f32 t = at.T();
  UnitTangent(out, p[0] * (-2.0f * (1.0f - t)) + p[1] * (2.0f - 4.0f * t) + p[3] * (2.0f * t));
}

// A sum of chords, so a curved spline measures no longer than its true arc, and more pieces bring
// it closer.
f32 BezierSpline::Length(bool closed) const {
  f32 length = 0.0f;
  SplineVisitContext ctx{&length, nullptr, &SplineVisitLength};
  WalkPieces(0, SegmentCount(closed), ctx);
  return length;
}

SplineLocation BezierSpline::ClosestPoint(const Vec4& q, bool closed, f32* outDistanceSq) const {
  SplineClosestQuery query;
  query.point = q;
  SplineLocation best;
  const u32 segments = SegmentCount(closed);
  SplineVisitContext ctx{&query, &best, &SplineVisitClosestPoint};
  WalkPieces(0, segments, ctx);
  // No piece starts at the end of an open curve, so its last point is tested here.
  if (segments && !closed) {
    const Vec4 e = points[points.Size() - 1].position - q;
    const f32 distSq = Dot3(e, e);
    if (distSq < query.bestDistanceSq) {
      query.bestDistanceSq = distSq;
      best = SplineLocation::Make(segments - 1, 1.0f);
    }
  }
  // With fewer than two points nothing was visited: the distance is still the largest float and
  // the location is segment 0 at t = 0.
  if (outDistanceSq) *outDistanceSq = query.bestDistanceSq;
  return best;
}

void SplineEvalCubicPoint(Vec4& out, SplineLocation at, const BezierSpline& spline) {
  Vec4 p[4];
  spline.SegmentControlPoints(p, at.Segment());
  const f32 t = at.T(), s = 1.0f - t;
  out = p[0] * (s * s * s) + p[1] * (3.0f * t * s * s) + p[2] * (3.0f * t * t * s) + p[3] * (t * t * t);
}

// The weights sum to 1: at t = 0.5 they are 0.25, 0.5 and 0.25.
void SplineEvalQuadraticPoint(Vec4& out, SplineLocation at, const BezierSpline& spline) {
  Vec4 p[4];
  spline.SegmentControlPoints(p, at.Segment());
  const f32 t = at.T(), s = 1.0f - t;
  out = p[0] * (s * s) + p[1] * (2.0f * t * s) + p[3] * (t * t);
}

// Has the same signature as the point evaluators, so either kind fits one function pointer type.
void SplineEvalCubicTangent(Vec4& out, SplineLocation at, const BezierSpline& spline) { spline.CubicTangent(out, at); }

void SplineEvalQuadraticTangent(Vec4& out, SplineLocation at, const BezierSpline& spline) {
  spline.QuadraticTangent(out, at);
}
