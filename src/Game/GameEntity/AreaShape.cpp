/*
 * Validates an area outline in the x-z plane, cuts it into triangles and convex pieces, and
 * answers point queries on it. Build comes first: it copies the points, refuses bad outlines, then
 * sets convexity and winding, which Triangulate and ConvexPartition both read to tell a convex
 * corner from a reflex one. Triangulate fills the triangle list and the total area that
 * RandomPoint later uses as weights. ConvexPartition works on copies and leaves the shape
 * unchanged. The free functions at the end run the same crossing count over plain point arrays and
 * entity paths.
 */
#include "Game/GameEntity/AreaShape.h"

#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/GameEntity/EntityPath.h"
#include "Game/GameEntity/PathOutline.h"

namespace {

// Positive when the second vector lies counter-clockwise of the first with x to the right and z
// up: (1, 0) and (0, 1) give 1, swapped they give -1.
f32 Cross2(f32 ax, f32 az, f32 bx, f32 bz) { return ax * bz - az * bx; }

// The turn at b on the way a -> b -> c.
f32 Turn(const Vec4& a, const Vec4& b, const Vec4& c) { return Cross2(b.x - a.x, b.z - a.z, c.x - b.x, c.z - b.z); }

// Which side of the edge a -> b the point p lies on, in the x-z plane.
f32 Side(const Vec4& a, const Vec4& b, const Vec4& p) { return Cross2(b.x - a.x, b.z - a.z, p.x - a.x, p.z - a.z); }

// Height counts here, unlike in the turn and side tests, so a sloping area gets its true surface
// size.
f32 Length3(const Vec4& a, const Vec4& b) {
  const f32 dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The ear's edge function: both signs away from zero on all three edges means strictly inside.
f32 EdgeFunction(const Vec4& a, const Vec4& b, const Vec4& k) {
  // The three values of one triangle add up to twice its signed area, so for a flat ear they
  // cannot all share a sign.
  return (k.x - a.x) * (b.z - a.z) + (k.z - a.z) * (a.x - b.x);
}

// The ear may wind either way, so all positive and all negative both mean inside. A vertex exactly
// on an edge gives a zero and does not block.
bool BlocksEar(const Vec4& a, const Vec4& b, const Vec4& c, const Vec4& k) {
  const f32 h0 = EdgeFunction(a, b, k), h1 = EdgeFunction(b, c, k), h2 = EdgeFunction(c, a, k);
  return (h0 > 0.0f && h1 > 0.0f && h2 > 0.0f) || (h0 < 0.0f && h1 < 0.0f && h2 < 0.0f);
}

// The corners are only rotated, never mirrored, to bring the longest edge to the front;
// RandomPoint relies on that edge. The indices stay in the order given and so need not line up
// with the corners.
AreaTriangle MakeTriangle(const Vec4& t0, const Vec4& t1, const Vec4& t2, i32 i0, i32 i1, i32 i2) {
  AreaTriangle t;
  const f32 a = Length3(t1, t0), b = Length3(t2, t1), c = Length3(t0, t2);
  if (a >= b && a >= c) {
    t.corners[0] = t0, t.corners[1] = t1, t.corners[2] = t2;
  } else if (b >= a && b >= c) {
    t.corners[0] = t1, t.corners[1] = t2, t.corners[2] = t0;
  } else {
    t.corners[0] = t2, t.corners[1] = t0, t.corners[2] = t1;
  }
  // Heron's formula: edges 3, 4 and 5 give p = 6 and h = 6 * 3 * 2 * 1 = 36, so the area is 6.
  const f32 p = (a + b + c) * 0.5f;
  const f32 h = p * (p - a) * (p - b) * (p - c);
  t.area = h > 0.0f ? std::sqrt(h) : 0.0f;  // rounding may push a flat ear below zero
  t.indices[0] = i0, t.indices[1] = i1, t.indices[2] = i2;
  return t;
}

// Needed before any geometry: comparisons with NaN are false, so such a point would slip through
// the length and crossing tests in Build.
bool AllFinite(const Vec4* points, u32 count) {
  for (u32 i = 0; i < count; ++i)
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || !std::isfinite(points[i].z)) return false;
  return true;
}

// Does any vertex of w from `from` around to `to` (exclusive) lie inside the piece?
bool AnyInside(const Vector<Vec4>& w, u32 from, u32 to, const Vector<Vec4>& piece) {
  // Both ends are taken modulo n, so a caller may pass i2 + 1 even when that is one past the last
  // vertex. Equal ends mean an empty range.
  const u32 n = w.Size();
  for (u32 k = from % n; k != to % n; k = (k + 1) % n)
    if (PolygonContainsPoint(piece.Data(), piece.Size(), w[k])) return true;
  return false;
}

}  // namespace

LehmerRandom& AreaRandom() {
  static LehmerRandom random;
  return random;
}

// The fourth power is the smaller bound up to 8 vertices (4096 against 5184); from 9 on the
// quadratic cap takes over (6400 against 6561). The 64-bit copy matters, since 1024 to the fourth
// power does not fit 32 bits.
u64 AreaPartitionBudget(u32 n) {
  const u64 m = n;
  const u64 full = m * m * m * m;
  // Each step advances, removes a vertex or grows a piece: a polygon that partitions at all does so
  // well within 64 (n + 1)^2 steps.
  const u64 cap = 64 * (m + 1) * (m + 1);
  return full < cap ? full : cap;
}

// Zero turns are ignored, so points along a straight edge do no harm, but a fully straight outline
// is not convex. Only signs are compared, so an outline circling itself twice would also pass;
// Build rules out crossing edges before it asks.
bool AreaShape::IsConvex(const Vec4* points, u32 count) {
  bool negative = false, positive = false;
  for (u32 k = 0; k < count; ++k) {
    const f32 t = Turn(points[k], points[(k + 1) % count], points[(k + 2) % count]);
    negative |= t < 0.0f;
    positive |= t > 0.0f;
  }
  return (positive || negative) && !(positive && negative);
}

void AreaShape::Build(const Vec4* points, u32 count, StringView name) {
  // Invalid is the starting state, so each early return below leaves the shape refused without
  // further work.
  m_convexity = kAreaInvalid;
  m_vertices.Clear();
  m_triangles.Clear();
  m_totalArea = 0.0f;
  if (count < 3) return;
  if (count > kMaxVertices) {
    CORE_LOG(LOG_ERROR, "AreaShape::Build. '%.*s' has %u points, more than %u. ignore the area", name.size(),
             name.data(), count, kMaxVertices);
    m_winding = kAreaInvalid;
    return;
  }
  if (!AllFinite(points, count)) {
    CORE_LOG(LOG_ERROR, "AreaShape::Build. '%.*s' has a point that is not a finite number. ignore the area",
             name.size(), name.data());
    m_winding = kAreaInvalid;
    return;
  }
  // From here on the vertices stay stored even if the outline is refused, so RandomPoint can still
  // answer with one of them.
  for (u32 i = 0; i < count; ++i) m_vertices.PushBack(Vec4(points[i].x, points[i].y, points[i].z, 0.0f));
  const u32 n = count;
  const Vec4* v = m_vertices.Data();
  for (u32 k = 0; k < n; ++k) {
    const Vec4& a = v[k];
    const Vec4& b = v[(k + 1) % n];
    const f32 dx = b.x - a.x, dz = b.z - a.z;
    // Neighbours closer than about 1e-6 in the plane count as one point. Height is left out, so
    // two points straight above each other are refused as well.
    if (dx * dx + dz * dz < 1e-12f) {
      m_winding = kAreaInvalid;
      return;
    }
  }
  // Compares each pair of edges that share no vertex, hence the start at i + 2.
  for (u32 i = 0; i < n; ++i) {
    for (u32 j = i + 2; j < n; ++j) {
      if (i == 0 && j == n - 1) continue;  // the first and the last edge share vertex 0
      const Vec4 &a = v[i], &b = v[(i + 1) % n], &c = v[j], &d = v[(j + 1) % n];
      // Two edges cross when the ends of each lie strictly on opposite sides of the other. A mere
      // touch gives a product of zero and passes here.
      if (Side(c, d, a) * Side(c, d, b) < 0.0f && Side(a, b, c) * Side(a, b, d) < 0.0f) {
        m_winding = kAreaInvalid;
        return;
      }
    }
  }
  m_convexity = IsConvex(v, n) ? kAreaConvex : kAreaConcave;
  // No part of the outline lies further left than this vertex, so it cannot be a reflex corner and
  // its turn shows the direction of the whole outline.
  u32 left = 0;
  for (u32 k = 1; k < n; ++k)
    if (v[k].x < v[left].x) left = k;
  m_winding = Turn(v[(left + n - 1) % n], v[left], v[(left + 1) % n]) >= 0.0f ? 1 : 0;
  // Must come last: it reads the convexity and winding set above and may turn both back to
  // invalid.
  Triangulate(name);
}

bool AreaShape::Triangulate(StringView name) {
  m_triangles.Clear();
  m_totalArea = 0.0f;
  if (m_convexity == kAreaInvalid || m_winding == kAreaInvalid || m_vertices.Size() < 3) return false;
  // Makes the corner test independent of the winding: after multiplying by s, a reflex corner is
  // positive and a convex one negative.
  const f32 s = m_winding == 1 ? -1.0f : 1.0f;
  // Ears are cut from this copy. The index list is shortened in step with it, so each triangle can
  // still name its vertices in the original outline.
  Vector<Vec4> w = m_vertices;
  Vector<i32> index;
  for (u32 i = 0; i < w.Size(); ++i) index.PushBack(static_cast<i32>(i));

  auto emit = [&](u32 a, u32 b, u32 c) {
    AreaTriangle t = MakeTriangle(w[a], w[b], w[c], index[a], index[b], index[c]);
    if (t.area > 0.0f) {
      m_totalArea += t.area;
      m_triangles.PushBack(t);
    } else {
      CORE_LOG(LOG_WARNING, "AreaShape::Triangulate. '%.*s' has zero triangle near pointIdx %d. ignore it", name.size(),
               name.data(), index[b]);
    }
  };

  const u64 n = w.Size();
  // One round over m corners is enough to find an ear, and the rounds for n down to 4 vertices add
  // up to less than this: for n = 10 they make 49 steps against a budget of 121.
  u64 budget = (n + 1) * (n + 1);
  u32 l = 0;
  while (w.Size() > 3) {
    if (budget == 0) {
      // A valid outline always finishes; this one touches itself or winds against its leftmost turn.
      CORE_LOG(LOG_ERROR,
               "AreaShape::Triangulate. '%.*s' could not be cut into triangles (touching edges?). the area is ignored",
               name.size(), name.data());
      m_triangles.Clear();
      m_totalArea = 0.0f;
      m_convexity = kAreaInvalid;
      m_winding = kAreaInvalid;
      return false;
    }
    --budget;
    const u32 m = w.Size();
    const u32 i0 = l % m, i1 = (l + 1) % m, i2 = (l + 2) % m;
    // A reflex corner cannot be an ear. A straight one goes on as an ear, so that it leaves the
    // outline, and emit drops its triangle if it has no area.
    if (Turn(w[i0], w[i1], w[i2]) * s > 0.0f) {
      l = (l + 1) % m;
      continue;
    }
    bool blocked = false;
    // Walks the vertices after the ear round to its first corner, thus leaving out the ear's own
    // three.
    for (u32 k = (i2 + 1) % m; k != i0; k = (k + 1) % m) {
      if (BlocksEar(w[i0], w[i1], w[i2], w[k])) {
        blocked = true;
        break;
      }
    }
    if (blocked) {
      l = (l + 1) % m;
      continue;
    }
    // Emit before erasing, because it reads the tip through i1. The start l stays put, so the
    // corner newly formed there is tried next; the modulo above catches an l left past the
    // shortened end.
    emit(i0, i1, i2);
    w.EraseAt(i1);
    index.EraseAt(i1);
  }
  // The last three vertices form the final triangle untested; an outline of three points comes
  // straight here.
  emit(0, 1, 2);
  return true;
}

// Walks the outline with the cursor v and grows a piece over successive convex corners. `piece`
// holds the points and `p` their positions in the working outline w. When a piece can grow no
// further, close() stores it and cuts it from w, until the rest is convex.
Vector<Vector<Vec4>> AreaShape::ConvexPartition(StringView name) const {
  Vector<Vector<Vec4>> pieces;
  if (m_convexity == kAreaInvalid || m_winding == kAreaInvalid) return pieces;
  if (m_convexity == kAreaConvex) {
    pieces.PushBack(m_vertices);
    return pieces;
  }
  const f32 s = m_winding == 1 ? -1.0f : 1.0f;
  Vector<Vec4> w = m_vertices;
  Vector<Vec4> piece;
  Vector<u32> p;
  u64 budget = AreaPartitionBudget(w.Size());
  u32 v = 0;

  // Cuts the piece off along the diagonal between its first and last vertex; true when what is left
  // is convex and became the last piece.
  auto close = [&]() -> bool {
    pieces.PushBack(piece);
    // The first and last vertex stay in w, since they also bound what is left; the ones between
    // go. A piece at 6, 7, 0, 1 of eight vertices loses 7 and then 0.
    Vector<u32> inner;
    for (u32 k = 1; k + 1 < p.Size(); ++k) inner.PushBack(p[k]);
    // Largest first, so that each removal leaves the smaller indices in place.
    for (u32 a = 0; a < inner.Size(); ++a)
      for (u32 b = a + 1; b < inner.Size(); ++b)
        if (inner[b] > inner[a]) std::swap(inner[a], inner[b]);
    for (u32 k = 0; k < inner.Size(); ++k)
      if (inner[k] < w.Size() && (k == 0 || inner[k] != inner[k - 1])) w.EraseAt(inner[k]);
    piece.Clear();
    p.Clear();
    if (w.Size() < 3 || IsConvex(w.Data(), w.Size())) {
      if (w.Size() >= 3) pieces.PushBack(w);
      return true;
    }
    // The modulo keeps the cursor inside the outline that has just become shorter.
    v = (v + 1) % w.Size();
    return false;
  };

  while (true) {
    if (budget == 0) {
      CORE_LOG(LOG_ERROR,
               "AreaShape::ConvexPartition. '%.*s' could not be split into convex pieces within its step budget; %u "
               "pieces kept",
               name.size(), name.data(), pieces.Size());
      break;
    }
    --budget;
    const u32 m = w.Size();
    if (m < 3) break;
    const u32 i0 = v % m, i1 = (v + 1) % m, i2 = (v + 2) % m;
    const f32 g = Turn(w[i0], w[i1], w[i2]) * s;
    // A reflex corner ends the piece being grown; with none open, the cursor just moves past it.
    if (g > 0.0f) {
      if (piece.Empty()) {
        v = (v + 1) % m;
      } else if (close()) {
        break;
      }
    } else if (g < 0.0f) {
      if (piece.Empty()) {
        piece.PushBack(w[i0]);
        piece.PushBack(w[i1]);
        piece.PushBack(w[i2]);
        p.PushBack(i0);
        p.PushBack(i1);
        p.PushBack(i2);
        // A triangle with another outline vertex inside cannot be cut off, so it is dropped and
        // the search goes on from the next corner.
        if (AnyInside(w, i2 + 1, i0, piece)) {
          piece.Clear();
          p.Clear();
        }
        v = (v + 1) % m;
      } else {
        // The cursor has moved on since the piece began, so i1 is its last vertex and i2 the one
        // to try. It is added first because both tests need the finished candidate.
        piece.PushBack(w[i2]);
        if (IsConvex(piece.Data(), piece.Size()) && !AnyInside(w, i2 + 1, i0, piece)) {
          // The piece has taken in the whole remaining outline, so nothing is left to cut.
          if (piece.Size() == m) {
            pieces.PushBack(piece);
            break;
          }
          p.PushBack(i2);
          v = (v + 1) % m;
        } else {
          // Takes the failed vertex off again and closes the piece as it was before.
          piece.PopBack();
          if (close()) break;
        }
      }
    } else {
      CORE_LOG(LOG_WARNING,
               "AreaShape::ConvexPartition. '%.*s' has points in one position, or point %u lie on edge. Ignore it",
               name.size(), name.data(), i1);
      // The turn is exactly zero, so the middle point adds no corner. Stored positions behind it
      // move down by one to match, and the cursor stays to test the same start with the next
      // vertex.
      w.EraseAt(i1);
      for (u32& e : p)
        if (e > i1) --e;
    }
  }
  return pieces;
}

// Counts the edges crossed on the way from q towards larger x and returns true at once when q lies
// on an edge. Height plays no part.
bool AreaShape::ContainsPoint(const Vec4& q) const {
  const u32 n = m_vertices.Size();
  if (n == 0) return false;
  bool inside = false;
  for (u32 k = 0; k < n; ++k) {
    const Vec4& a = m_vertices[k];
    const Vec4& b = m_vertices[(k + 1) % n];
    const f32 g = Side(a, b, q);
    if (g > 0.0f) {
      // The half-open range counts a shared vertex once: for edges running z 0 to 1 and 1 to 2 and
      // q.z = 1, the first counts and the second does not.
      if (a.z < q.z && q.z <= b.z) inside = !inside;
    } else if (g < 0.0f) {
      if (b.z < q.z && q.z <= a.z) inside = !inside;
    } else {
      // q is on the line through the edge; it is on the edge itself if it points the same way from
      // a and is no further away than b. For an edge from 0 to 4 along x, x = 3 passes and x = 5
      // does not.
      const f32 ex = b.x - a.x, ez = b.z - a.z, qx = q.x - a.x, qz = q.z - a.z;
      if (ex * qx >= 0.0f && ez * qz >= 0.0f && ex * ex + ez * ez >= qx * qx + qz * qz) return true;
    }
  }
  return inside;
}

namespace {
// The crossing count over any point storage: `at(i)` gives the i-th point (x and z are read).
template <class At>
bool EvenOddContains(u32 count, const At& at, f32 qx, f32 qz) {
  bool inside = false;
  for (u32 i = 0; i < count; ++i) {
    const auto& pi = at(i);
    const auto& pj = at(i == 0 ? count - 1 : i - 1);
    // The first half holds only when the two z values differ, so the division cannot be by zero.
    if ((qz < pi.z) != (qz < pj.z) && qx < (pj.x - pi.x) * (qz - pi.z) / (pj.z - pi.z) + pi.x) inside = !inside;
  }
  return inside;
}
}  // namespace

bool PolygonContainsPoint(const Vec4* points, u32 count, const Vec4& q) {
  return EvenOddContains(count, [points](u32 i) -> const Vec4& { return points[i]; }, q.x, q.z);
}

// Reads the world positions in place, without building an AreaShape. A path without points
// contains nothing.
bool PathOutlineContains(const EntityPath& path, const Vec3& q) {
  const Vector<PathPoint>& points = path.Points();
  return EvenOddContains(points.Size(), [&points](u32 i) -> const Vec3& { return points[i].world; }, q.x, q.z);
}

// Picks a triangle by its share of the area, then one of the two right triangles its height splits
// it into, then a point in that. This takes four draws in a fixed order; changing their number or
// order shifts the later area points.
Vec4 AreaShape::RandomPoint() const {
  const u32 n = m_vertices.Size();
  if (n == 0) return Vec4();
  LehmerRandom& random = AreaRandom();
  const u32 r = random.Next() - 1;
  if (m_triangles.Empty()) return m_vertices[r % n];
  // The factor is 2 to the power -32, which turns the draw into a share of the total area. The
  // product is formed in f64 to keep the draw's low bits.
  f32 a = static_cast<f32>(static_cast<f64>(r) * m_totalArea * 2.3283064365386963e-10);
  // The first triangle stands in case rounding leaves a remainder after the last one. With areas 3
  // and 1, a target of 3.5 falls to 0.5 and then to -0.5, which picks the second.
  const AreaTriangle* chosen = &m_triangles[0];
  for (const AreaTriangle& t : m_triangles) {
    a -= t.area;
    if (a <= 0.0f) {
      chosen = &t;
      break;
    }
  }
  const Vec4 &t0 = chosen->corners[0], &t1 = chosen->corners[1], &t2 = chosen->corners[2];
  const Vec3 base = (t1 - t0).Xyz();
  const f32 baseLength = base.Length();
  const Vec3 e = base.Normalized();
  f32 f = Dot((t2 - t0).Xyz(), e);
  // T0-T1 is the longest edge, so the foot lies on it; only rounding can put it a hair outside.
  f = f < 0.0f ? 0.0f : f > baseLength ? baseLength : f;
  const Vec4 foot = t0 + Vec4(e, 0.0f) * f;
  f32 u = static_cast<f32>(random.Next() - 1) * 2.3282994e-10f;
  f32 t = static_cast<f32>(random.Next() - 1) * 2.3282994e-10f + 1e-6f;
  // Folds the unit square onto the triangle: 0.7 and 0.6 become about 0.3 and 0.4. The small
  // offsets keep both weights above zero.
  if (u + t >= 0.999998f) {
    u = 0.999998f - u;
    t = 0.999999f - t;
  } else {
    u += 1e-6f;
  }
  const u32 r3 = random.Next() - 1;
  // Chooses the half in proportion to its base: with a base of 10 and the foot at 3, the t1 side
  // is taken for about 7 draws in 10.
  const Vec4& corner = f <= static_cast<f32>(static_cast<f64>(r3) * baseLength * 2.3283064365386963e-10) ? t1 : t0;
  Vec4 result = foot + (corner - foot) * u + (t2 - foot) * t;
  result.w = 0.0f;
  return result;
}

// Edges shared by two triangles are drawn twice: a square gives 4 outline lines and 6 triangle
// lines.
void AreaShape::DebugDraw(DebugDrawView& view) const {
  if (!IsValid() || m_triangles.Empty()) return;
  const u32 n = m_vertices.Size();
  for (u32 i = 0; i < n; ++i) view.AddLine(m_vertices[i].Xyz(), m_vertices[(i + 1) % n].Xyz(), kDebugColour);
  for (const AreaTriangle& t : m_triangles)
    for (u32 k = 0; k < 3; ++k) view.AddLine(t.corners[k].Xyz(), t.corners[(k + 1) % 3].Xyz(), kDebugColour);
}
