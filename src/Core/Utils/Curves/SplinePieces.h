// Level splines measured as chains of straight pieces: the piece record, the four piece visitors
// (length, parameter at a distance, distance up to a parameter, closest point), the point and tangent
// evaluators of the two curve types, and the spline record they walk.
//
// A polyline spline gives one piece per segment; a curved one gives `piecesPerSegment` pieces per
// segment sampled with the evaluator of its type. Segment i runs from point i to point i + 1, the last
// one back to point 0. Distances read x, y and z only. A spline is a plain value owned by its user;
// the walk and the visitors only read it.
#pragma once
#include <cstring>

#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"

enum SplineType : u32 {
  SPLINE_LINEAR = 0,
  SPLINE_QUADRATIC = 1,
  SPLINE_CUBIC = 2,
};

struct SplinePiece {
  u32 segment;
  f32 t0, t1;  // 0 <= t0 < t1 <= 1
  Vec4 p0, p1;
};

// Segment index in the low half, the parameter's bits in the high half.
struct SplineLocation {
  u64 packed = 0;

  static SplineLocation Make(u32 segment, f32 t) {
    u32 bits;
    std::memcpy(&bits, &t, 4);
    return SplineLocation{static_cast<u64>(bits) << 32 | segment};
  }
  u32 Segment() const { return static_cast<u32>(packed); }
  f32 T() const {
    const u32 bits = static_cast<u32>(packed >> 32);
    f32 t;
    std::memcpy(&t, &bits, 4);
    return t;
  }
};

// Returns true to go on with the next piece.
using SplinePieceVisitor = bool (*)(const SplinePiece& piece, void* input, void* output);
struct SplineVisitContext {
  void* input;
  void* output;
  SplinePieceVisitor visit;
};

// Adds |p1 - p0| to the float at input; always goes on.
bool SplineVisitLength(const SplinePiece& piece, void* input, void* output);
// Input: the remaining distance (float, reduced piece by piece); output: the parameter (float) where it
// runs out, after which the walk stops.
bool SplineVisitParamAtDistance(const SplinePiece& piece, void* input, void* output);
// Input: the target parameter (float); output: the length (float) accumulated up to it. Stops at the
// piece whose range [t0, t1) holds the target.
bool SplineVisitDistanceToParam(const SplinePiece& piece, void* input, void* output);
// Input: `SplineClosestQuery`; output: the best `SplineLocation`. A projection outside a piece is
// measured at its start point. Always goes on.
struct SplineClosestQuery {
  Vec4 point;
  f32 bestDistanceSq = 3.4028235e38f;
};
bool SplineVisitClosestPoint(const SplinePiece& piece, void* input, void* output);

struct SplineControlPoint {
  Vec4 position;
  Vec4 inTangent;  // offsets from the position
  Vec4 outTangent;
};

class BezierSpline {
 public:
  SplineType type = SPLINE_LINEAR;
  Vector<SplineControlPoint> points;
  u32 piecesPerSegment = 16;

  u32 SegmentCount(bool closed) const {
    const u32 n = points.Size();
    return n < 2 ? 0 : (closed ? n : n - 1);
  }

  // P0 = point i, P1 = P0 + its out-tangent, P2 = point i + 1 + its in-tangent, P3 = point i + 1 (the
  // last wraps to point 0). Curved splines with two points or more only; anything else traps.
  void SegmentControlPoints(Vec4 out[4], u32 segment) const;
  // Visits the pieces of segments [first, end) in order until the visitor returns false.
  void WalkPieces(u32 first, u32 end, SplineVisitContext& context) const;
  // Unit derivative directions of a segment at the location's t; (0, 0, 1, 0) when it vanishes.
  void CubicTangent(Vec4& out, SplineLocation at) const;
  void QuadraticTangent(Vec4& out, SplineLocation at) const;

  // Whole-curve queries over segments [0, SegmentCount(closed)).
  f32 Length(bool closed) const;
  // The point of the curve nearest to q (the last control point of an open spline included).
  SplineLocation ClosestPoint(const Vec4& q, bool closed, f32* outDistanceSq = nullptr) const;
};

// (1-t)^3 P0 + 3t(1-t)^2 P1 + 3t^2(1-t) P2 + t^3 P3 of the location's segment.
void SplineEvalCubicPoint(Vec4& out, SplineLocation at, const BezierSpline& spline);
// (1-t)^2 P0 + 2t(1-t) P1 + t^2 P3; P2 is not used.
void SplineEvalQuadraticPoint(Vec4& out, SplineLocation at, const BezierSpline& spline);
void SplineEvalCubicTangent(Vec4& out, SplineLocation at, const BezierSpline& spline);
void SplineEvalQuadraticTangent(Vec4& out, SplineLocation at, const BezierSpline& spline);
