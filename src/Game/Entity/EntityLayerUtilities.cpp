/*
 * Answers three unrelated questions from plain values: how far a ray travels before it meets a
 * height grid, which camera mode a tipping car should be in, and where a position lands on a
 * wrapped cell grid. The ray cast works from coarse to fine, from tiles to quads to triangles, and
 * relies on the tile height ranges being computed after the heights were filled. The camera switch
 * keeps its progress in the state passed in, so it has to be called again and again with a clock
 * that moves forward.
 */
#include "Game/Entity/EntityLayerUtilities.h"

#include <cmath>
#include <utility>

#include "Core/Utils/Geometry/GeometryTests.h"

namespace {
// The largest finite float, so a miss loses every fmin against a real distance and no separate hit
// flag is needed.
constexpr f32 kNoHit = 3.4028235e38f;
// Widens the ray's range so that rounding on a shared border can't drop a neighbour. With two
// tiles of 16 unit quads, a vertical ray at x = 0 spans -0.01 to 0.01 and so visits both tile 0
// and tile 1.
constexpr f32 kPad = 0.01f;

f32 RayTriangle(const Vec3& o, const Vec3& d, const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 triangle[3] = {a, b, c};
  f32 distance = kNoHit;
  return RayTriangleIntersect(o, d, triangle, distance) ? distance : kNoHit;
}

// Slab test; the entry and exit parameters within [0, length].
bool SlabClip(const Vec3& o, const Vec3& d, const Vec3& lo, const Vec3& hi, f32 length, f32& t0, f32& t1) {
  // Starts with the whole ray and lets each axis narrow it. From x = 0 along +x with length 4, a
  // slab from 2 to 5 leaves t0 = 2 and t1 = 4.
  t0 = 0.0f, t1 = length;
  const f32 os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z}, los[3] = {lo.x, lo.y, lo.z}, his[3] = {hi.x, hi.y, hi.z};
  for (u32 i = 0; i < 3; ++i) {
    // A ray parallel to the slab can't be divided by its direction; it is inside for its whole
    // length or not at all.
    if (std::fabs(ds[i]) < 1e-12f) {
      if (os[i] < los[i] || os[i] > his[i]) return false;
      continue;
    }
    const f32 inv = 1.0f / ds[i];
    f32 a = (los[i] - os[i]) * inv, b = (his[i] - os[i]) * inv;
    // A negative direction meets the high face first.
    if (a > b) std::swap(a, b);
    t0 = std::fmax(t0, a);
    t1 = std::fmin(t1, b);
    if (t0 > t1) return false;
  }
  return true;
}

i32 Clamp(i32 v, i32 lo, i32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// An up part of 0.65 is a lean of about 49 degrees; a single contact is enough to rule tilting
// out.
bool Tilted(f32 upY, i32 contacts) { return upY <= 0.65f && contacts < 1; }
}  // namespace

void LandscapeGrid::ComputeTileRanges() {
  const u32 vx = tilesX * kQuadsPerTile + 1;
  tileMin.Resize(tilesX * tilesZ);
  tileMax.Resize(tilesX * tilesZ);
  for (u32 tz = 0; tz < tilesZ; ++tz)
    for (u32 tx = 0; tx < tilesX; ++tx) {
      // Both loops include the far border, because neighbouring tiles share those vertices: with
      // two tiles in x, column 16 counts for tile 0 and for tile 1.
      f32 lo = kNoHit, hi = -kNoHit;
      for (u32 z = tz * kQuadsPerTile; z <= (tz + 1) * kQuadsPerTile; ++z)
        for (u32 x = tx * kQuadsPerTile; x <= (tx + 1) * kQuadsPerTile; ++x) {
          lo = std::fmin(lo, heights[z * vx + x]);
          hi = std::fmax(hi, heights[z * vx + x]);
        }
      tileMin[tz * tilesX + tx] = lo;
      tileMax[tz * tilesX + tx] = hi;
    }
}

f32 RaycastLandscape(const LandscapeGrid* g, const Vec3& o, const Vec3& d, f32 length) {
  // Written as a negated comparison so that a NaN length is turned away too.
  if (!g || g->tilesX == 0 || g->tilesZ == 0 || !(length > 0.0f)) return kNoHit;
  const u32 q = LandscapeGrid::kQuadsPerTile;
  const u32 vx = g->tilesX * q + 1;
  const f32 tileSize = g->quadSize * static_cast<f32>(q);
  const Vec3 e = o + d * length;
  const f32 minX = std::fmin(o.x, e.x) - kPad, maxX = std::fmax(o.x, e.x) + kPad;
  const f32 minZ = std::fmin(o.z, e.z) - kPad, maxZ = std::fmax(o.z, e.z) + kPad;
  const f32 originX = g->VertexX(0), originZ = g->VertexZ(0);
  // A range beyond the grid is clamped onto the edge tiles, and the slab test then discards those
  // the ray doesn't cross.
  const i32 tx0 = Clamp(static_cast<i32>(std::floor((minX - originX) / tileSize)), 0, static_cast<i32>(g->tilesX) - 1);
  const i32 tx1 = Clamp(static_cast<i32>(std::floor((maxX - originX) / tileSize)), 0, static_cast<i32>(g->tilesX) - 1);
  const i32 tz0 = Clamp(static_cast<i32>(std::floor((minZ - originZ) / tileSize)), 0, static_cast<i32>(g->tilesZ) - 1);
  const i32 tz1 = Clamp(static_cast<i32>(std::floor((maxZ - originZ) / tileSize)), 0, static_cast<i32>(g->tilesZ) - 1);
  f32 best = kNoHit;
  for (i32 tz = tz0; tz <= tz1; ++tz)
    for (i32 tx = tx0; tx <= tx1; ++tx) {
      const u32 tile = static_cast<u32>(tz) * g->tilesX + static_cast<u32>(tx);
      // A flat tile gives a box without height, which still passes because SlabClip refuses only
      // t0 > t1.
      const Vec3 lo(originX + static_cast<f32>(tx) * tileSize, g->tileMin[tile],
                    originZ + static_cast<f32>(tz) * tileSize);
      const Vec3 hi(lo.x + tileSize, g->tileMax[tile], lo.z + tileSize);
      f32 t0, t1;
      if (!SlabClip(o, d, lo, hi, length, t0, t1)) continue;
      const Vec3 a = o + d * t0, b = o + d * t1;
      const i32 base = static_cast<i32>(q);
      const i32 qx0 =
          Clamp(static_cast<i32>(std::floor((std::fmin(a.x, b.x) - kPad - lo.x) / g->quadSize)), 0, base - 1);
      const i32 qx1 =
          Clamp(static_cast<i32>(std::floor((std::fmax(a.x, b.x) + kPad - lo.x) / g->quadSize)), 0, base - 1);
      const i32 qz0 =
          Clamp(static_cast<i32>(std::floor((std::fmin(a.z, b.z) - kPad - lo.z) / g->quadSize)), 0, base - 1);
      const i32 qz1 =
          Clamp(static_cast<i32>(std::floor((std::fmax(a.z, b.z) + kPad - lo.z) / g->quadSize)), 0, base - 1);
      for (i32 qz = qz0; qz <= qz1; ++qz)
        for (i32 qx = qx0; qx <= qx1; ++qx) {
          const u32 x = static_cast<u32>(tx) * q + static_cast<u32>(qx),
                    z = static_cast<u32>(tz) * q + static_cast<u32>(qz);
          const Vec3 p00(g->VertexX(x), g->heights[z * vx + x], g->VertexZ(z));
          const Vec3 p10(g->VertexX(x + 1), g->heights[z * vx + x + 1], g->VertexZ(z));
          const Vec3 p01(g->VertexX(x), g->heights[(z + 1) * vx + x], g->VertexZ(z + 1));
          const Vec3 p11(g->VertexX(x + 1), g->heights[(z + 1) * vx + x + 1], g->VertexZ(z + 1));
          // Both triangles share the diagonal from p00 to p11. Tiles are visited in grid order,
          // not along the ray, so the search can't stop at the first hit.
          best = std::fmin(best, RayTriangle(o, d, p00, p10, p11));
          best = std::fmin(best, RayTriangle(o, d, p00, p11, p01));
        }
    }
  // The triangle test isn't told the length, so a hit beyond it is dropped here.
  return best <= length ? best : kNoHit;
}

void FirstPersonSwitch(FirstPersonSwitchState& s, f64 now, f32 upY, i32 contacts, f32 duration) {
  const bool tilted = Tilted(upY, contacts);
  const bool wanted = (s.mode == 0 && tilted) || (s.mode == 1 && !tilted);
  switch (s.state) {
    case 0:
      if (wanted && now >= s.confirmTime) {
        s.state = 1;
        s.confirmTime = now + 0.2;
      }
      break;
    case 1:
      // Only the wish at the end of the 0.2 s counts; what the car does in between isn't looked
      // at.
      if (now < s.confirmTime) break;
      if (!wanted) {
        s.state = 0;
      } else if (now >= s.transitionEnd) {
        s.state = s.mode == 1 ? 2 : 3;
        s.transitionStart = now;
        s.transitionEnd = now + duration;
      }
      break;
    case 2:
    case 3:
      if (now >= s.transitionEnd) {
        // The mode changes only when a blend completes, so a blend that is turned back has no mode
        // to restore.
        s.mode = s.state == 2 ? 0 : 1;
        s.state = 0;
      } else if (!wanted) {
        // Turned back: as long to return as it had run; nothing run, nothing to undo.
        const f64 run = now - s.transitionStart;
        if (run <= 0.0) {
          s.state = 0;
        } else {
          // Maps 2 to 4 and 3 to 5. A blend begun at 10.0 and turned back at 10.3 ends its return
          // at 10.6.
          s.state += 2;
          s.transitionEnd = now + run;
        }
      }
      break;
    default:  // 4, 5: returning to the old mode
      if (now >= s.transitionEnd) s.state = 0;
      break;
  }
}

Vec3 WrapPositionToCell(const CellGridContext& c, const Vec3& p, f32 cellSize) {
  if (c.anchors.Empty()) return Vec3();
  // Also keeps a zero cell size away from fmod, which would give NaN.
  if (c.mode == 14 || c.mode == 15 || !(cellSize > 0.0f)) return p;
  const f32 h = cellSize * 0.5f;
  const Vec3 second = c.anchors.Size() > 1 ? c.anchors[1] : Vec3();
  const Vec3 o = c.anchors[0] + second * h;
  auto wrapped = [&](const Vec3& from) {
    const Vec3 d = from - p;
    // fmod keeps the sign of the offset, so each part lies strictly between -cellSize and
    // cellSize.
    return Vec3(std::fmod(d.x, cellSize), std::fmod(d.y, cellSize), std::fmod(d.z, cellSize));
  };
  // One choice serves all three axes. With cell size 32, o at zero and p = (20, 20, 20), the
  // offsets are -20 and -4 per axis, so p moves to (16, 16, 16); a tie goes to o.
  const Vec3 a = wrapped(o), b = wrapped(o + Vec3(h, h, h));
  return p + (a.LengthSq() <= b.LengthSq() ? a : b);
}
