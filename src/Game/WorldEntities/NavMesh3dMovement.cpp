// The flying movers' straight-line questions of the 3D mesh: can the segment be flown with a radius,
// a free point at a distance in a direction, a random free point at a distance, and how far the free
// space reaches straight ahead. All walk sector to sector through portals; none allocates.
#include <float.h>

#include <cmath>

#include "Core/Math/SharedRandom.h"
#include "Game/WorldEntities/NavMesh3d.h"

namespace navmesh3d_move {

constexpr f32 kSqrt3 = 1.7320508f;
constexpr u32 kMaxWalk = 1u << 20;  // sectors walked by one segment, far above any level's

inline f32 Axis(const Vec3& v, u32 a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }
// Plain comparisons: the walks never see a NaN (a point that is not finite has no sector), and these
// stay inline where the library's fmin and fmax are calls.
inline f32 Lo(f32 a, f32 b) { return a < b ? a : b; }
inline f32 Hi(f32 a, f32 b) { return a > b ? a : b; }
// floor(v) held to [0, n − 1], without the library's floor call.
inline i32 CellIndex(f32 v, i32 n) { return v < 0.0f ? 0 : (v >= static_cast<f32>(n - 1) ? n - 1 : static_cast<i32>(v)); }
// The nearest whole number of a value at least 0, halves up (as lround), without the library's call:
// the sum is exact in double precision.
inline i32 RoundNonNegative(f32 v) { return static_cast<i32>(static_cast<f64>(v) + 0.5); }

Vec3 ClampTo(const Vec3& p, const Aabb& b) {
  return Vec3(std::fmin(std::fmax(p.x, b.min.x), b.max.x), std::fmin(std::fmax(p.y, b.min.y), b.max.y),
              std::fmin(std::fmax(p.z, b.min.z), b.max.z));
}

f32 DistSqToBox(const Vec3& p, const Aabb& b) { return (p - ClampTo(p, b)).LengthSq(); }

Aabb Widen(const Aabb& b, f32 e) { return Aabb{b.min - Vec3(e, e, e), b.max + Vec3(e, e, e)}; }

// Entry and exit distances of the line p + t·d through the box (per-axis slabs); an axis the line
// runs along without leaving the slab adds no bound.
void Slab(const Vec3& p, const Vec3& d, const Aabb& b, f32& tmin, f32& tmax) {
  tmin = -FLT_MAX;
  tmax = FLT_MAX;
  for (u32 a = 0; a < 3; ++a) {
    const f32 da = Axis(d, a), pa = Axis(p, a);
    if (std::fabs(da) < 1e-12f) {
      if (pa < Axis(b.min, a) || pa > Axis(b.max, a)) {
        tmin = FLT_MAX;
        tmax = -FLT_MAX;
        return;
      }
      continue;
    }
    f32 t0 = (Axis(b.min, a) - pa) / da, t1 = (Axis(b.max, a) - pa) / da;
    if (t0 > t1) std::swap(t0, t1);
    tmin = Hi(tmin, t0);
    tmax = Lo(tmax, t1);
  }
}

// The part of segment s→e inside the box lo–hi (per axis) as parameters [t0, t1] of [0, 1]; false when
// it misses. An axis on which both ends lie within the box's range cannot narrow the part (the
// parameters it gives are at most 0 and at least 1, rounding being monotonic), so it is skipped
// before its divisions.
inline bool ClipSegment(const f32* s, const f32* e, const f32* lo, const f32* hi, f32& t0, f32& t1) {
  t0 = 0.0f;
  t1 = 1.0f;
  for (u32 a = 0; a < 3; ++a) {
    const f32 sa = s[a], ea = e[a];
    if (sa >= lo[a] && sa <= hi[a] && ea >= lo[a] && ea <= hi[a]) continue;
    const f32 da = ea - sa;
    if (std::fabs(da) < 1e-12f) {
      if (sa < lo[a] || sa > hi[a]) return false;
      continue;
    }
    f32 u0 = (lo[a] - sa) / da, u1 = (hi[a] - sa) / da;
    if (u0 > u1) std::swap(u0, u1);
    t0 = Hi(t0, u0);
    t1 = Lo(t1, u1);
    if (t0 > t1) return false;
  }
  return true;
}

// [-1, 1) from one draw of the shared random state.
f32 SignedDraw() { return static_cast<f32>(static_cast<f64>(SharedRandom::NextRaw()) * (1.0 / 2147483648.0) - 1.0); }

// `v` turned about the unit axis `k` by `angle` radians.
Vec3 Turn(const Vec3& v, const Vec3& k, f32 angle) {
  const f32 c = std::cos(angle), s = std::sin(angle);
  return v * c + Cross(k, v) * s + k * (Dot(k, v) * (1.0f - c));
}

}  // namespace navmesh3d_move

using namespace navmesh3d_move;

i32 NavMesh3d::FindNeighbourContaining(u32 sector, i32 excludeA, i32 excludeB, const Vec3& point, f32 maxDistanceSq,
                                       u8 excludeFlags, u32 depth) const {
  u32 count = 0;
  const NavPortal* portals = SectorPortals(sector, count);
  auto skip = [&](u32 t) {
    return static_cast<i32>(t) == excludeA || static_cast<i32>(t) == excludeB ||
           ((m_sectors[t].word2 >> 24) & excludeFlags) != 0;
  };
  for (u32 i = 0; i < count; ++i) {
    const u32 t = portals[i].To();
    if (skip(t)) continue;
    if (GetSectorBox(t).Contains(point)) return static_cast<i32>(t);
  }
  if (depth >= 3 || count == 0) return -1;
  for (u32 i = 0; i < count; ++i) {
    const u32 t = portals[i].To();
    if (skip(t)) continue;
    if (!(DistSqToBox(point, GetSectorBox(t)) < maxDistanceSq)) continue;
    const i32 found = FindNeighbourContaining(t, excludeA, excludeB == -1 ? static_cast<i32>(t) : excludeB, point,
                                              maxDistanceSq, excludeFlags, depth + 1);
    if (found != -1) return found;
  }
  return -1;
}

NavMesh3d::NavPortalWall NavMesh3d::ComputePortalWall(u32 from, u32 to, bool chain) const {
  NavPortalWall w;
  if (chain) return w;
  const Aabb box = NavSectorBox(m_cube, m_sectors[from]);
  const Aabb nb = NavSectorBox(m_cube, m_sectors[to]);
  const Vec3 off = NavPortalPoint(box, nb) - box.Centre();
  u32 axis = 0;
  f32 largest = std::fabs(off.x);
  if (std::fabs(off.y) > largest) { axis = 1; largest = std::fabs(off.y); }
  if (std::fabs(off.z) > largest) axis = 2;
  w.face = static_cast<i16>(axis * 2 + (Axis(off, axis) > 0.0f ? 0 : 1));
  const f32 cell = 2.0f * m_cube.minHalfSize;
  const f32 edge = box.max.x - box.min.x;
  const u32 b = (axis + 1) % 3, c = (axis + 2) % 3;
  w.m = static_cast<i16>(std::max(1, RoundNonNegative(Lo(nb.max.x - nb.min.x, edge) / cell)));
  w.j0 = static_cast<i16>(RoundNonNegative((Hi(Axis(nb.min, b), Axis(box.min, b)) - Axis(box.min, b)) / cell));
  w.k0 = static_cast<i16>(RoundNonNegative((Hi(Axis(nb.min, c), Axis(box.min, c)) - Axis(box.min, c)) / cell));
  return w;
}

u8 NavMesh3d::ComputeOpenFaces(u32 sector) const {
  const NavSector& own = m_sectors[sector];
  u32 portalCount = 0;
  SectorPortals(sector, portalCount);
  if (own.IsPointSector() || portalCount == 0) return 0;
  const NavPortalWall* walls = m_portalWalls.Data() + own.FirstPortal();
  const Aabb box = NavSectorBox(m_cube, own);
  const i32 n = std::max(1, RoundNonNegative((box.max.x - box.min.x) / (2.0f * m_cube.minHalfSize)));
  // Rows of cells as bits, for a face of at most kMaxRow cells a side; a larger face counts as open
  // only when one square covers it.
  constexpr i32 kMaxRow = 128;
  u64 rows[kMaxRow][kMaxRow / 64];
  u8 open = 0;
  for (i32 f = 0; f < 6; ++f) {
    bool whole = false;
    for (u32 i = 0; i < portalCount && !whole; ++i)
      whole = walls[i].face == f && walls[i].j0 <= 0 && walls[i].k0 <= 0 && walls[i].j0 + walls[i].m >= n &&
              walls[i].k0 + walls[i].m >= n;
    if (!whole && n <= kMaxRow) {
      const i32 words = (n + 63) / 64;
      for (i32 j = 0; j < n; ++j)
        for (i32 w = 0; w < words; ++w) rows[j][w] = 0;
      for (u32 i = 0; i < portalCount; ++i) {
        const NavPortalWall& w = walls[i];
        if (w.face != f) continue;
        const i32 k0 = std::max<i32>(w.k0, 0), k1 = std::min<i32>(w.k0 + w.m, n);
        for (i32 j = std::max<i32>(w.j0, 0); j < std::min<i32>(w.j0 + w.m, n); ++j)
          for (i32 k = k0; k < k1; ++k) rows[j][k / 64] |= 1ull << (k % 64);
      }
      whole = true;
      for (i32 j = 0; j < n && whole; ++j)
        for (i32 k = 0; k < n && whole; ++k) whole = (rows[j][k / 64] >> (k % 64)) & 1;
    }
    if (whole) open = static_cast<u8>(open | (1u << f));
  }
  return open;
}

bool NavMesh3d::WallTest(u32 sector, const Vec3& start, const Vec3& end, f32 radius, i32 firstA, i32 firstB) const {
  if (radius <= 0.0f) return true;
  const NavSector& own = m_sectors[sector];
  if (own.IsPointSector()) return true;
  // Faces wholly covered by the neighbours' squares have no wall.
  const u8 openFaces = sector < m_openFaces.Size() ? m_openFaces[sector] : 0;
  if (openFaces == 0x3F) return true;
  u32 portalCount = 0;
  const NavPortal* portals = SectorPortals(sector, portalCount);
  // Each portal's face and square of cells, worked out when the sectors were linked.
  const NavPortalWall* walls = portalCount ? m_portalWalls.Data() + own.FirstPortal() : nullptr;
  const Aabb box = NavSectorBox(m_cube, own);
  const f32 cell = 2.0f * m_cube.minHalfSize;
  const f32 edge = box.max.x - box.min.x;
  const i32 n = std::max(1, RoundNonNegative(edge / cell));
  // Per axis, so that a face's axes index them.
  const f32 lo[3] = {box.min.x, box.min.y, box.min.z}, hi[3] = {box.max.x, box.max.y, box.max.z};
  const f32 s[3] = {start.x, start.y, start.z}, e[3] = {end.x, end.y, end.z};

  // Faces 0–5: +x, −x, +y, −y, +z, −z; on face f the cells run along axes b and c.
  struct Face {
    u32 axis, b, c;
    bool positive;
    f32 plane;
    f32 slabLo[3], slabHi[3];  // the minimum-size cubes against the face
    f32 ps[3], pe[3];          // the segment's part in the slab
    bool crossed;
    bool overflow;  // more cells than the list holds: portals are walked per cell
    u32 count;
  };
  constexpr u32 kMaxCells = 64;
  struct FaceCell {
    i32 j, k;
    bool open;
  };
  Face faces[6];
  FaceCell cells[6][kMaxCells];

  // The cells of a face the segment's part in its slab passes: strips along b, then the c range in
  // each; `visit` returning true stops the walk.
  auto eachCell = [&](const Face& f, auto&& visit) {
    const u32 b = f.b, c = f.c;
    const i32 jFrom = CellIndex((Lo(f.ps[b], f.pe[b]) - lo[b]) / cell, n);
    const i32 jTo = CellIndex((Hi(f.ps[b], f.pe[b]) - lo[b]) / cell, n);
    f32 stripLo[3] = {f.slabLo[0], f.slabLo[1], f.slabLo[2]}, stripHi[3] = {f.slabHi[0], f.slabHi[1], f.slabHi[2]};
    for (i32 j = jFrom; j <= jTo; ++j) {
      stripLo[b] = lo[b] + j * cell;
      stripHi[b] = lo[b] + (j + 1) * cell;
      f32 q0, q1;
      if (!ClipSegment(f.ps, f.pe, stripLo, stripHi, q0, q1)) continue;
      const f32 qs = f.ps[c] + (f.pe[c] - f.ps[c]) * q0, qe = f.ps[c] + (f.pe[c] - f.ps[c]) * q1;
      const i32 kFrom = CellIndex((Lo(qs, qe) - lo[c]) / cell, n);
      const i32 kTo = CellIndex((Hi(qs, qe) - lo[c]) / cell, n);
      for (i32 k = kFrom; k <= kTo; ++k)
        if (visit(j, k)) return true;
    }
    return false;
  };

  bool anyCell = false;
  u32 listed = 0;  // listed cells not yet opened
  for (u32 fi = 0; fi < 6; ++fi) {
    Face& f = faces[fi];
    f.crossed = false;
    f.overflow = false;
    f.count = 0;
    f.axis = fi / 2;
    f.b = (f.axis + 1) % 3;
    f.c = (f.axis + 2) % 3;
    f.positive = (fi % 2) == 0;
    if ((openFaces >> fi) & 1) continue;
    // The segment's distance inward from the face plane changes linearly along it: when both ends
    // keep the radius, no part of it can come nearer, and the face has nothing to test.
    const u32 a = f.axis;
    f.plane = f.positive ? hi[a] : lo[a];
    const f32 inStart = f.positive ? f.plane - s[a] : s[a] - f.plane;
    const f32 inEnd = f.positive ? f.plane - e[a] : e[a] - f.plane;
    if (inStart >= radius && inEnd >= radius) continue;
    for (u32 q = 0; q < 3; ++q) {
      f.slabLo[q] = lo[q];
      f.slabHi[q] = hi[q];
    }
    if (f.positive) f.slabLo[a] = hi[a] - cell;
    else f.slabHi[a] = lo[a] + cell;
    f32 s0, s1;
    if (!ClipSegment(s, e, f.slabLo, f.slabHi, s0, s1)) continue;
    f.crossed = true;
    for (u32 q = 0; q < 3; ++q) {
      f.ps[q] = s[q] + (e[q] - s[q]) * s0;
      f.pe[q] = s[q] + (e[q] - s[q]) * s1;
    }
    f.overflow = eachCell(f, [&](i32 j, i32 k) {
      if (f.count == kMaxCells) return true;
      cells[fi][f.count++] = FaceCell{j, k, false};
      return false;
    });
    anyCell |= f.count > 0 || f.overflow;
    listed += f.overflow ? 0 : f.count;
  }
  if (!anyCell) return true;

  auto inSquare = [](i32 j, i32 k, const NavPortalWall& w) {
    return j >= w.j0 && j < w.j0 + w.m && k >= w.k0 && k < w.k0 + w.m;
  };

  // Whether the segment, where it passes the minimum cube inside the sector against cell (j, k), comes
  // nearer the face than the radius (measured at its ends in the cube).
  auto wallHit = [&](const Face& f, i32 j, i32 k) {
    f32 cubeLo[3] = {f.slabLo[0], f.slabLo[1], f.slabLo[2]}, cubeHi[3] = {f.slabHi[0], f.slabHi[1], f.slabHi[2]};
    cubeLo[f.b] = lo[f.b] + j * cell;
    cubeHi[f.b] = lo[f.b] + (j + 1) * cell;
    cubeLo[f.c] = lo[f.c] + k * cell;
    cubeHi[f.c] = lo[f.c] + (k + 1) * cell;
    f32 t0, t1;
    if (!ClipSegment(s, e, cubeLo, cubeHi, t0, t1)) return false;
    const u32 a = f.axis;
    for (const f32 t : {t0, t1}) {
      const f32 p = s[a] + (e[a] - s[a]) * t;
      const f32 inward = f.positive ? f.plane - p : p - f.plane;
      if (inward < radius) return true;
    }
    return false;
  };
  // The listed cells the portal `i` opens.
  auto openBy = [&](u32 i) {
    const NavPortalWall& w = walls[i];
    const i32 fi = w.face;
    if (fi < 0 || faces[fi].count == 0 || faces[fi].overflow) return;
    for (u32 q = 0; q < faces[fi].count; ++q) {
      FaceCell& fc = cells[fi][q];
      if (fc.open || !inSquare(fc.j, fc.k, w)) continue;
      fc.open = true;
      --listed;
    }
  };
  // The portals to the two sectors named first (found by number alone, in one walk), then, for what is
  // left, one walk over all of them; it ends once every listed cell is open. A listed cell still shut
  // at the end is a wall the segment comes too near.
  if (firstA >= 0 || firstB >= 0) {
    const u32 a = static_cast<u32>(firstA), b = static_cast<u32>(firstB);  // -1: no sector's number
    for (u32 i = 0; i < portalCount && listed > 0; ++i) {
      const u32 t = portals[i].To();
      if (t == a || t == b) openBy(i);
    }
  }
  // A cell the segment does not come too near needs no portal: as good as open.
  for (u32 fi = 0; fi < 6 && listed > 0; ++fi) {
    if (faces[fi].overflow) continue;
    for (u32 q = 0; q < faces[fi].count; ++q) {
      FaceCell& fc = cells[fi][q];
      if (fc.open || wallHit(faces[fi], fc.j, fc.k)) continue;
      fc.open = true;
      --listed;
    }
  }
  for (u32 i = 0; i < portalCount && listed > 0; ++i) openBy(i);

  for (u32 fi = 0; fi < 6; ++fi) {
    const Face& f = faces[fi];
    if (!f.crossed) continue;
    if (!f.overflow) {
      for (u32 q = 0; q < f.count; ++q)
        if (!cells[fi][q].open) return false;
      continue;
    }
    const bool hit = eachCell(f, [&](i32 j, i32 k) {
      if (!wallHit(f, j, k)) return false;
      for (u32 i = 0; i < portalCount; ++i)
        if (walls[i].face == static_cast<i32>(fi) && inSquare(j, k, walls[i])) return false;
      return true;
    });
    if (hit) return false;
  }
  return true;
}

bool NavMesh3d::Raycast(const Vec3& from, const Vec3& to, f32 radius, u32 excludeFlags) const {
  const i32 a = FindContainingSector(from), b = FindContainingSector(to);
  if (a < 0 || b < 0) return true;
  if (((m_sectors[static_cast<u32>(a)].word2 >> 24) & excludeFlags) != 0 ||
      ((m_sectors[static_cast<u32>(b)].word2 >> 24) & excludeFlags) != 0)
    return true;
  const f32 eps = m_cube.rootHalfSize * 0.00001f;
  const f32 r = std::fmin(m_cube.minHalfSize, radius);
  const Aabb boxA = Widen(GetSectorBox(static_cast<u32>(a)), eps);
  if (!boxA.Contains(from)) return true;
  if (a == b) return !boxA.Contains(to);
  if (!Widen(GetSectorBox(static_cast<u32>(b)), eps).Contains(to)) return true;
  const Vec3 u = to - from;
  f32 w = u.Length();
  if (w < 0.00001f) return false;
  const Vec3 d = u * (1.0f / w);
  Vec3 point = from;
  Vec3 wallStart = from;
  u32 sector = static_cast<u32>(a);
  i32 previous = -1;
  const u8 exclude = static_cast<u8>(excludeFlags & 0xFF);
  for (u32 walked = 0; walked < kMaxWalk; ++walked) {
    const Aabb own = GetSectorBox(sector);
    const Aabb box = Widen(own, eps);
    f32 tmin, tmax;
    Slab(point, d, box, tmin, tmax);
    if (tmin > tmax) return false;
    f32 step;
    if (tmin >= 0.0f) step = tmin;
    else if (tmax >= 0.0f) step = tmax;
    else return false;
    if (step >= w) return false;
    point = point + d * step;
    w -= step;
    // The wall test keeps to the sector's own box: the step scaled by its edge over the widened edge.
    const f32 ratio = (own.max.x - own.min.x) / (box.max.x - box.min.x);
    const Vec3 wallEnd = wallStart + d * (Distance(wallStart, point) * ratio);
    // The next sector first: either missing it or a wall blocks, and the wall test opens the faces
    // towards the sector left and the one entered before it walks the other portals.
    const i32 next = FindNeighbourContaining(sector, static_cast<i32>(sector), -1, point, 4.0f * eps * eps, exclude, 1);
    if (next < 0) return true;
    if (!WallTest(sector, wallStart, wallEnd, r, previous, next)) return true;
    wallStart = wallEnd;
    previous = static_cast<i32>(sector);
    sector = static_cast<u32>(next);
  }
  return true;
}

bool NavMesh3d::FindPosInDirection(Vec3& out, const Vec3& origin, const Vec3& direction, f32 distance) const {
  // A direction that is not of unit length is taken as its unit direction; none finds nothing.
  const Vec3 d = std::fabs(direction.LengthSq() - 1.0f) <= 0.01f ? direction : direction.Normalized();
  if (d.LengthSq() == 0.0f || !std::isfinite(distance)) return false;
  const f32 reach = std::fmax(0.0f, distance - m_cube.minHalfSize * kSqrt3);
  const Vec3 mid = (m_bounds.min + m_bounds.max) * 0.5f;
  const f32 h = m_cube.rootHalfSize * 0.999f;
  const Vec3 target = ClampTo(origin + d * reach, Aabb{mid - Vec3(h, h, h), mid + Vec3(h, h, h)});
  const i32 s = FindNearestSector(target, &origin, reach, 0);
  if (s < 0) return false;
  const Aabb box = GetSectorBox(static_cast<u32>(s));
  const f32 k = std::fmax((box.max.x - box.min.x) * 0.5f - m_cube.minHalfSize, 0.01f);
  const Vec3 c = box.Centre();
  out = ClampTo(target, Aabb{c - Vec3(k, k, k), c + Vec3(k, k, k)});
  return true;
}

bool NavMesh3d::FindRandomPos(Vec3& out, const Vec3& origin, const Vec3& direction, f32 minDistance,
                              f32 maxDistance) const {
  const bool given = !(direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f);
  Vec3 d;
  if (!given) {
    const f32 z = SignedDraw();
    const f32 y = SignedDraw();
    const f32 x = SignedDraw();
    d = Vec3(x, y, z).Normalized();
  } else {
    d = std::fabs(direction.LengthSq() - 1.0f) <= 0.01f ? direction : direction.Normalized();
  }
  auto distance = [&] { return minDistance + SharedRandom::NextFloat() * (maxDistance - minDistance); };
  if (FindPosInDirection(out, origin, d, distance())) return true;
  if (d.LengthSq() == 0.0f) return false;
  const Vec3 up = std::fabs(d.y) >= 0.99f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
  const Vec3 side = Cross(d, up).Normalized();
  constexpr f32 kDeg = 3.14159265358979f / 180.0f;
  Vec3 candidates[13];
  u32 count = 0;
  auto shuffle = [&](Vec3* list, u32 last) {
    for (u32 i = 1; i <= last; ++i) std::swap(list[i], list[SharedRandom::NextRaw() % (i + 1)]);
  };
  for (u32 ring = 1; ring <= 3; ++ring) {
    const f32 offset = SharedRandom::NextFloat() * 90.0f;
    Vec3* first = candidates + count;
    for (u32 q = 0; q < 4; ++q) {
      const f32 tilt = (static_cast<f32>(ring) * 45.0f + SignedDraw() * 9.0f) * kDeg;
      const Vec3 tilted = Turn(d, side, tilt);
      candidates[count++] = Turn(tilted, d, (static_cast<f32>(q) * 90.0f + offset) * kDeg).Normalized();
    }
    if (given) shuffle(first, 3);
  }
  candidates[count++] = d * -1.0f;
  if (!given) shuffle(candidates, 12);
  for (u32 i = 0; i < count; ++i) {
    if (FindPosInDirection(out, origin, candidates[i], distance())) return true;
  }
  return false;
}

f32 NavMesh3d::TraceFreeDistance(const Vec3& point, const Vec3& direction) const {
  const Vec3 d = std::fabs(direction.LengthSq() - 1.0f) <= 0.01f ? direction : direction.Normalized();
  i32 s = FindContainingSector(point);
  if (s < 0 || d.LengthSq() == 0.0f) return 0.0f;
  const f32 eps = m_cube.rootHalfSize * 0.00001f;
  f32 sum = 0.0f;
  Vec3 p = point;
  for (u32 walked = 0; walked < kMaxWalk; ++walked) {
    f32 tmin, tmax;
    Slab(p, d, Widen(GetSectorBox(static_cast<u32>(s)), eps), tmin, tmax);
    if (tmin > tmax) return sum;
    const f32 step = tmin >= 0.0f ? tmin : tmax;
    if (step < 0.0f || step >= FLT_MAX) return sum;
    sum += step;
    p = p + d * step;
    s = FindNeighbourContaining(static_cast<u32>(s), s, -1, p, 4.0f * eps * eps, 0, 1);
    if (s < 0) return sum;
  }
  return sum;
}
