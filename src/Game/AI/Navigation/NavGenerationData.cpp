/*
 * Prepares the input of a navigation tile build: marked volumes, level bounds, build settings,
 * terrain triangles and the choice of collision bodies. Bounds come first, since the tile counts
 * and each tile's box derive from them, and that box then selects the terrain samples. After the
 * volumes have been marked in the compact heightfield, SpreadAreas widens their area bits by a
 * radius. Tile settings exist in two kinds, and the same kind number picks the modifier bit that
 * can exclude a body.
 */
#include "Game/AI/Navigation/NavGenerationData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Math/Quat.h"
#include "Game/AI/Navigation/NavBuildContext.h"

namespace {
// Heights and radii are in cells: height 24 at 0.2 is 4.8 units, radius 8 at 0.5 is 4 units, and a
// tile of 64 cells spans 32 units. Border, size and bounds stay zero until InitLocalConfig fills
// them.
rcConfig MakeTemplate(i32 walkableHeight, i32 walkableRadius) {
  rcConfig c;
  std::memset(&c, 0, sizeof c);
  c.tileSize = 64;
  c.cs = 0.5f;
  c.ch = 0.2f;
  c.walkableSlopeAngle = 70.0f;
  c.walkableHeight = walkableHeight;
  c.walkableClimb = 5;
  c.walkableRadius = walkableRadius;
  c.maxEdgeLen = 0;
  c.maxSimplificationError = 1.3f;
  c.minRegionArea = 2;
  c.mergeRegionArea = 20;
  c.maxVertsPerPoly = 6;
  c.detailSampleDist = 4.0f;
  c.detailSampleMaxError = 0.5f;
  return c;
}
const rcConfig kTemplates[2] = {MakeTemplate(24, 8), MakeTemplate(32, 12)};

template <class T>
void Release(Vector<T>& v) {
  v.Free();
}
}  // namespace

// The volume lists run in parallel, one entry per volume, with volumeCounts dividing up the shared
// vertices, so they have to be emptied together.
void NavGenerationData::Clear() {
  Release(volumeVertices);
  Release(volumeHeights);
  Release(volumeAreas);
  Release(volumeBounds);
  Release(volumeCounts);
  Release(convexTriangles);
  Release(convexVertices);
  Release(convexParts);
  Release(triangleAreas);
  Release(terrainVertices);
  Release(terrainTriangles);
  landscape = false;
}

// Flattens the outline to one height: points at y 4, 6 and 5 with offset 0.5 and no given top
// store every vertex at 4.5. The bounds keep the points' own heights, here 4 to 6, and take in
// neither offset nor height. Fewer than three points add nothing.
void NavGenerationData::AddConvexVolume(const Vec3* points, u32 count, f32 height, u8 area, f32 top, f32 offset) {
  if (count < 3) return;
  if (top == kTopFromPoints) {
    top = points[0].y;
    for (u32 i = 1; i < count; ++i) top = std::min(top, points[i].y);
  }
  NavVolumeBounds b{points[0], points[0]};
  for (u32 i = 0; i < count; ++i) {
    volumeVertices.PushBack(points[i].x);
    volumeVertices.PushBack(top + offset);
    volumeVertices.PushBack(points[i].z);
    b.min = Vec3(std::min(b.min.x, points[i].x), std::min(b.min.y, points[i].y), std::min(b.min.z, points[i].z));
    b.max = Vec3(std::max(b.max.x, points[i].x), std::max(b.max.y, points[i].y), std::max(b.max.z, points[i].z));
  }
  volumeHeights.PushBack(height);
  volumeAreas.PushBack(area);
  volumeBounds.PushBack(b);
  volumeCounts.PushBack(static_cast<i32>(count));
}

void NavGenerationData::AddBoxVolume(const OrientedBox& box, u8 area) {
  const Vec3 h = box.halfExtents;
  // The corners go round the top face in order, so the four vertices form a proper outline.
  const Vec3 corners[4] = {Vec3(-h.x, h.y, -h.z), Vec3(-h.x, h.y, h.z), Vec3(h.x, h.y, h.z), Vec3(h.x, h.y, -h.z)};
  Vec3 placed[4];
  NavVolumeBounds b;
  for (u32 i = 0; i < 4; ++i) {
    placed[i] = box.rotation.Rotate(corners[i]) + box.centre;
    if (i == 0) b = NavVolumeBounds{placed[0], placed[0]};
    b.min = Vec3(std::min(b.min.x, placed[i].x), std::min(b.min.y, placed[i].y), std::min(b.min.z, placed[i].z));
    b.max = Vec3(std::max(b.max.x, placed[i].x), std::max(b.max.y, placed[i].y), std::max(b.max.z, placed[i].z));
  }
  // For a box turned only about the vertical axis this one corner supplies the lower y of the
  // whole bottom face; its x and z repeat those of a top corner.
  const Vec3 bottom = box.rotation.Rotate(Vec3(h.x, -h.y, h.z)) + box.centre;
  b.min = Vec3(std::min(b.min.x, bottom.x), std::min(b.min.y, bottom.y), std::min(b.min.z, bottom.z));
  b.max = Vec3(std::max(b.max.x, bottom.x), std::max(b.max.y, bottom.y), std::max(b.max.z, bottom.z));
  for (const Vec3& p : placed) {
    volumeVertices.PushBack(p.x);
    volumeVertices.PushBack(p.y);
    volumeVertices.PushBack(p.z);
  }
  // Half extents are stored, so a half height of 1.5 gives a volume 3 high.
  volumeHeights.PushBack(2.0f * h.y);
  volumeAreas.PushBack(area);
  volumeBounds.PushBack(b);
  volumeCounts.PushBack(4);
}

// A given ground bound wins over the terrain. Terrain is centred on the origin: 64 sectors at
// spacing 2 are 2048 units wide, from -1024 to 1024.
void ComputeNavigationBounds(const Aabb* groundBound, const NavTerrain* terrain, Vec3& min, Vec3& max) {
  if (groundBound) {
    min = groundBound->min;
    max = groundBound->max;
    return;
  }
  if (terrain && terrain->heights) {
    const f32 w = static_cast<f32>(terrain->sectorsX) * 16.0f * terrain->spacing;
    const f32 d = static_cast<f32>(terrain->sectorsZ) * 16.0f * terrain->spacing;
    const f32 lo = terrain->minHeight;
    min = Vec3(-w * 0.5f, std::clamp(lo, -1024.0f, 1024.0f), -d * 0.5f);
    // The top is 40 above the highest point but capped at 230, and at least 50 above the lowest: a
    // highest point of 100 gives 140, 200 gives 230, and a lowest point of 190 lifts it to 240.
    max = Vec3(w * 0.5f, std::max(std::min(terrain->maxHeight + 40.0f, 230.0f), lo + 50.0f), d * 0.5f);
    return;
  }
  // With no source the box is inside out. Its values are finite, so it is the order test in
  // NavBoundsUsable that turns it down.
  constexpr f32 kBig = 3.4028235e38f;
  min = Vec3(kBig, kBig, kBig);
  max = Vec3(-kBig, -kBig, -kBig);
}

bool NavBoundsUsable(const Vec3& min, const Vec3& max) {
  for (f32 v : {min.x, min.y, min.z, max.x, max.y, max.z}) {
    // Infinite bounds could pass the order test below, so they are refused first. Equal minimum
    // and maximum are accepted.
    if (!std::isfinite(v)) return false;
  }
  return min.x <= max.x && max.y >= min.y && max.z >= min.z;
}

const rcConfig& NavConfigTemplate(i32 kind) {
  CORE_CHECK(kind == 0 || kind == 1);
  return kTemplates[kind];
}

void InitLocalConfig(rcConfig& out, i32 kind, const Vec3& boundsMin, const Vec3& boundsMax) {
  out = NavConfigTemplate(kind);
  // The border takes in geometry beyond the tile so that erosion by the walkable radius does not
  // start at the tile's own edge. Kind 0 gets 8 + 3 = 11 cells and a width of 64 + 22 = 86; kind 1
  // gets 15 and 94.
  out.borderSize = out.walkableRadius + 3;
  out.width = out.height = out.tileSize + 2 * out.borderSize;
  out.bmin[0] = boundsMin.x;
  out.bmin[1] = boundsMin.y;
  out.bmin[2] = boundsMin.z;
  out.bmax[0] = boundsMax.x;
  out.bmax[1] = boundsMax.y;
  out.bmax[2] = boundsMax.z;
}

void NavTileCounts(const rcConfig& config, const Vec3& boundsMin, const Vec3& boundsMax, i32& tilesX, i32& tilesZ) {
  const i32 ts = config.tileSize;
  // The extent is rounded to the nearest cell, then up to whole tiles: 100 units at 0.5 are 200
  // cells, and (200 + 63) / 64 gives 4 tiles.
  const i32 gw = static_cast<i32>(std::floor((boundsMax.x - boundsMin.x) / config.cs + 0.5f));
  const i32 gh = static_cast<i32>(std::floor((boundsMax.z - boundsMin.z) / config.cs + 0.5f));
  tilesX = (gw + ts - 1) / ts;
  tilesZ = (gh + ts - 1) / ts;
}

// Neighbouring boxes overlap by two borders. With 32-unit tiles, a border of 5.5 units and bounds
// starting at x 0, tile 1 reaches from 26.5 to 69.5. Vertically each tile takes the full bounds.
void ComputeTileBox(const Vec3& boundsMin, const Vec3& boundsMax, f32 cellSize, i32 tileSize, i32 border, i32 tx, i32 tz,
                    f32* bmin, f32* bmax) {
  const f32 t = static_cast<f32>(tileSize) * cellSize;
  const f32 b = static_cast<f32>(border) * cellSize;
  bmin[0] = static_cast<f32>(tx) * t + boundsMin.x - b;
  bmin[1] = boundsMin.y;
  bmin[2] = static_cast<f32>(tz) * t + boundsMin.z - b;
  bmax[0] = static_cast<f32>(tx + 1) * t + boundsMin.x + b;
  bmax[1] = boundsMax.y;
  bmax[2] = static_cast<f32>(tz + 1) * t + boundsMin.z + b;
}

void CollectTerrainTriangles(const NavTerrain* terrain, const f32* bmin, const f32* bmax, Vector<f32>& vertices,
                             Vector<i32>& triangles) {
  // Cleared before any check, so an early return leaves no triangles of an earlier tile behind.
  vertices.Clear();
  triangles.Clear();
  if (!terrain || !terrain->heights || terrain->sectorsX <= 0 || terrain->sectorsZ <= 0 || !(terrain->spacing > 0.0f))
    return;
  const f32 s = terrain->spacing;
  const i32 nx = 16 * terrain->sectorsX, nz = 16 * terrain->sectorsZ;
  const f32 x0 = -static_cast<f32>(nx) * s * 0.5f, z0 = -static_cast<f32>(nz) * s * 0.5f;
  // Clamping before the cast keeps a box far off the terrain within integer range; such a box ends
  // with an empty range and no output.
  const i32 c0 = static_cast<i32>(std::floor(std::clamp((bmin[0] - x0) / s, 0.0f, static_cast<f32>(nx))));
  // The end is exclusive, hence the extra 1. With one sector at spacing 2 the grid starts at -16,
  // so a box from -6 to 3 takes columns 5 to 10, and column 10 lies at x 4, past the box.
  const i32 c1 = static_cast<i32>(std::ceil(std::clamp((bmax[0] - x0) / s + 1.0f, 0.0f, static_cast<f32>(nx))));
  const i32 r0 = static_cast<i32>(std::floor(std::clamp((bmin[2] - z0) / s, 0.0f, static_cast<f32>(nz))));
  const i32 r1 = static_cast<i32>(std::ceil(std::clamp((bmax[2] - z0) / s + 1.0f, 0.0f, static_cast<f32>(nz))));
  if (c1 <= c0 || r1 <= r0) return;
  // A row of n cells has n + 1 height samples.
  const i32 stride = nx + 1;
  for (i32 r = r0; r < r1; ++r) {
    for (i32 c = c0; c < c1; ++c) {
      vertices.PushBack(static_cast<f32>(c) * s + x0);
      vertices.PushBack(terrain->heights[r * stride + c]);
      vertices.PushBack(static_cast<f32>(r) * s + z0);
    }
  }
  const i32 w = c1 - c0;
  for (i32 i = 0; i + 1 < r1 - r0; ++i) {
    for (i32 j = 0; j + 1 < w; ++j) {
      const i32 a = i * w + j;
      // Indices count within the copied window, so the row step is w and not the terrain's stride:
      // with w = 3 the first cell gives 0, 4, 1 and 0, 3, 4. Both triangles wind so that their
      // normals point up, which Recast's slope test needs to call them walkable.
      for (i32 v : {a, a + w + 1, a + 1, a, a + w, a + w + 1}) triangles.PushBack(v);
    }
  }
}

// The order of the tests decides: the two accepting flags beat the rejecting one, and both come
// before the mask. A body with a mask is judged by the mask alone, whatever its shape; mask 2
// keeps it out of kind 1 but not kind 0 while modifiers are respected.
bool AcceptBodyForTile(u32 bodyFlags, bool solidShape, const u8* modifierMask, bool respectModifiers, i32 kind) {
  if (bodyFlags & (0x80u | 0x100u)) return true;
  if (bodyFlags & 0x10u) return false;
  if (!modifierMask) return solidShape;
  return !respectModifiers || !(*modifierMask & (1u << kind));
}

namespace navspread {
// The neighbour of span `i` at (x, z) in direction `dir`, or -1 across a missing connection.
inline i32 Neighbour(const rcCompactHeightfield& chf, const rcCompactSpan& s, i32 x, i32 z, i32 dir) {
  const i32 con = rcGetCon(s, dir);
  if (con == RC_NOT_CONNECTED) return -1;
  // The connection is a position within the neighbouring cell's own spans, so that cell's first
  // index is added.
  return static_cast<i32>(chf.cells[(x + rcGetDirOffsetX(dir)) + (z + rcGetDirOffsetY(dir)) * chf.width].index) + con;
}

template <i32 L>
inline void Relax(u8* d, const u8* from, i32 cost) {
  // Capped before narrowing: 254 + 3 would otherwise wrap round to 1 and read as very near.
  for (i32 l = 0; l < L; ++l) d[l] = static_cast<u8>(std::min<i32>(d[l], std::min<i32>(from[l] + cost, 255)));
}

// Both chamfer sweeps for L bit sets at once, L distance bytes per span side by side. The seeds are
// taken while the forward sweep reaches each span (they read areas only, and the sweep reads the
// distances of spans it has already passed), and the areas change while the backward sweep leaves
// each span (its distances are final then, and no sweep reads areas any more).
template <i32 L>
void Spread(i32 radius, const u8* bits, rcCompactHeightfield& chf, u8* distance) {
  const i32 w = chf.width, h = chf.height;
  const u8 ground = NAV_AREA_GROUND;
  u8 all = 0;
  for (i32 l = 0; l < L; ++l) all |= bits[l];
  // The marks of a span that can seed: plain walkable ground carries every bit and seeds nothing.
  auto marks = [&](i32 i) -> u8 { return chf.areas[i] != ground ? static_cast<u8>(chf.areas[i] & all) : 0; };
  // A span gains only at a distance below 2 x radius, fewer than `radius` steps from a seed, and a seed
  // lies at most one cell from a marked span: both sweeps keep to the marked spans' cells grown by
  // radius + 2, and every span outside reads as far away. A tile's volumes usually cover a small part
  // of it, so this is most of the saving over sweeping every span.
  i32 x0 = w, z0 = h, x1 = -1, z1 = -1;
  for (i32 z = 0; z < h; ++z) {
    for (i32 x = 0; x < w; ++x) {
      const rcCompactCell& c = chf.cells[x + z * w];
      for (i32 i = static_cast<i32>(c.index), ni = static_cast<i32>(c.index + c.count); i < ni; ++i) {
        if (!marks(i)) continue;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        z0 = std::min(z0, z);
        z1 = std::max(z1, z);
      }
    }
  }
  // Nothing is marked, so the areas stay as they are and the distance buffer is not written.
  if (x1 < 0) return;
  const i32 grow = std::max(radius, 0) + 2;
  x0 = std::max(0, x0 - grow);
  z0 = std::max(0, z0 - grow);
  x1 = std::min(w - 1, x1 + grow);
  z1 = std::min(h - 1, z1 + grow);
  // The whole buffer is filled, not just the window, because spans on the window's edge read
  // neighbours outside it.
  std::memset(distance, 0xff, static_cast<size_t>(chf.spanCount) * L);
  for (i32 z = z0; z <= z1; ++z) {
    for (i32 x = x0; x <= x1; ++x) {
      const rcCompactCell& c = chf.cells[x + z * w];
      for (i32 i = static_cast<i32>(c.index), ni = static_cast<i32>(c.index + c.count); i < ni; ++i) {
        const rcCompactSpan& s = chf.spans[i];
        i32 around[4];
        // A span seeds a set when it or one of its four direct neighbours carries that set's bit.
        u8 near = marks(i);
        for (i32 dir = 0; dir < 4; ++dir) {
          around[dir] = Neighbour(chf, s, x, z, dir);
          if (around[dir] >= 0) near |= marks(around[dir]);
        }
        u8* d = &distance[i * L];
        for (i32 l = 0; l < L; ++l) d[l] = (near & bits[l]) ? 0 : 255;
        // A straight step costs 2 and a diagonal one 3, reached through two connections. This
        // sweep pulls from the four neighbours already visited: the one before in this row and
        // three in the row before.
        if (around[0] >= 0) {
          Relax<L>(d, &distance[around[0] * L], 2);
          const i32 b = Neighbour(chf, chf.spans[around[0]], x - 1, z, 3);
          if (b >= 0) Relax<L>(d, &distance[b * L], 3);
        }
        if (around[3] >= 0) {
          Relax<L>(d, &distance[around[3] * L], 2);
          const i32 b = Neighbour(chf, chf.spans[around[3]], x, z - 1, 2);
          if (b >= 0) Relax<L>(d, &distance[b * L], 3);
        }
      }
    }
  }
  // With radius 8 the limit is 16. The direct neighbour of a marked span is at 0 and each further
  // cell adds 2, so the eighth cell out has 14 and gains the bit, while the ninth has 16 and does
  // not.
  const i32 limit = radius * 2;
  for (i32 z = z1; z >= z0; --z) {
    for (i32 x = x1; x >= x0; --x) {
      const rcCompactCell& c = chf.cells[x + z * w];
      for (i32 i = static_cast<i32>(c.index), ni = static_cast<i32>(c.index + c.count); i < ni; ++i) {
        const rcCompactSpan& s = chf.spans[i];
        u8* d = &distance[i * L];
        // The mirror image of the forward sweep: going backwards, the remaining four neighbours
        // are the ones already final.
        const i32 a2 = Neighbour(chf, s, x, z, 2);
        if (a2 >= 0) {
          Relax<L>(d, &distance[a2 * L], 2);
          const i32 b = Neighbour(chf, chf.spans[a2], x + 1, z, 1);
          if (b >= 0) Relax<L>(d, &distance[b * L], 3);
        }
        const i32 a1 = Neighbour(chf, s, x, z, 1);
        if (a1 >= 0) {
          Relax<L>(d, &distance[a1 * L], 2);
          const i32 b = Neighbour(chf, chf.spans[a1], x, z + 1, 0);
          if (b >= 0) Relax<L>(d, &distance[b * L], 3);
        }
        // Tested only after the distances are updated, so an unwalkable span still passes distance
        // on but gains no area itself.
        if (chf.areas[i] == NAV_AREA_NULL) continue;
        u8 gained = 0;
        for (i32 l = 0; l < L; ++l) gained |= d[l] < limit ? bits[l] : 0;
        if (!gained) continue;
        // Ground already carries every bit, so it is emptied first; otherwise the or would change
        // nothing and the mark would be lost. Spans with other areas keep their bits and add the
        // new ones.
        if (chf.areas[i] == ground) chf.areas[i] = 0;
        chf.areas[i] |= gained;
      }
    }
  }
}
}  // namespace navspread

// All sets share one radius and one pair of sweeps. The distance buffer needs count bytes for each
// span, so three sets over 1000 spans take 3000 bytes.
bool SpreadAreas(NavBuildContext* context, i32 radius, const u8* bits, i32 count, rcCompactHeightfield& chf,
                 u8* distance) {
  CORE_CHECK(context && distance && bits && count >= 1 && count <= 3);
  context->Start(NAV_TIMER_ERODE_AREA);
  // The set count is a template argument, so each allowed value has its own instance.
  if (count == 1) navspread::Spread<1>(radius, bits, chf, distance);
  if (count == 2) navspread::Spread<2>(radius, bits, chf, distance);
  if (count == 3) navspread::Spread<3>(radius, bits, chf, distance);
  context->Stop(NAV_TIMER_ERODE_AREA);
  return true;
}

bool SpreadArea(NavBuildContext* context, i32 radius, u8 bits, rcCompactHeightfield& chf, u8* distance) {
  return SpreadAreas(context, radius, &bits, 1, chf, distance);
}
