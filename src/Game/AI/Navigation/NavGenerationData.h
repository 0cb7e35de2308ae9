// What generation, loading and the run-time tile rebuilds of the ground mesh share: the navigation
// bounds, whether a landscape stands in for the terrain, the level's area volumes (water, costly,
// forbidden, no-spawn and blocked ground as vertical prisms) and the rasteriser's reused scratch; plus
// the pure steps over them: the per-kind build configuration, tile boxes, terrain triangles and the
// spreading of marked areas by the agent radius. Main thread.
#pragma once
#include <Recast.h>

#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Box.h"
#include "Core/Math/Vector.h"

class NavBuildContext;

// Area ids written into the heightfield.
enum ENavArea : u8 {
  NAV_AREA_NULL = 0,
  NAV_AREA_WATER = 2,
  NAV_AREA_HIGH_COST = 4,
  NAV_AREA_FORBIDDEN = 8,
  NAV_AREA_NO_SPAWN = 16,
  NAV_AREA_GROUND = 63,
};

// Polygon flags of the navigation mesh.
enum ENavPolyFlags : u16 {
  NAV_POLY_WALK = 0x01,
  NAV_POLY_REACHABLE = 0x02,
  NAV_POLY_LINK_FORWARD = 0x04,
  NAV_POLY_LINK_RETURN = 0x08,
  NAV_POLY_WATER = 0x10,
  NAV_POLY_HIGH_COST = 0x20,
  NAV_POLY_FORBIDDEN = 0x40,
  NAV_POLY_NO_SPAWN = 0x80,
};

// A height-field terrain: (16 * sectorsX + 1) x (16 * sectorsZ + 1) heights row by row in z, centred
// on the world origin.
struct NavTerrain {
  i32 sectorsX = 0;
  i32 sectorsZ = 0;
  f32 spacing = 1.0f;
  f32 minHeight = 0.0f;
  f32 maxHeight = 0.0f;
  const f32* heights = nullptr;
};

struct NavVolumeBounds {
  Vec3 min;
  Vec3 max;
};

struct NavTriangleSpan {
  u32 indexCount = 0;
  u32 vertexCount = 0;
};

struct NavGenerationData {
  static constexpr f32 kTopFromPoints = 3.4028235e38f;

  // Volumes, parallel: volume i has counts[i] vertices after those of volumes 0..i-1.
  Vector<f32> volumeVertices;
  Vector<f32> volumeHeights;
  Vector<u8> volumeAreas;
  Vector<NavVolumeBounds> volumeBounds;
  Vector<i32> volumeCounts;
  // Scratch of one tile's bodies.
  Vector<u32> convexTriangles;
  Vector<Vec3> convexVertices;
  Vector<NavTriangleSpan> convexParts;
  Vector<u8> triangleAreas;
  // Scratch of one tile's terrain.
  Vector<f32> terrainVertices;
  Vector<i32> terrainTriangles;

  bool landscape = false;  // a landscape stands in for the terrain (its footprint is not rasterised)
  Vec3 boundsMin;
  Vec3 boundsMax;

  // Empties every vector, returning its storage.
  void Clear();
  // The outline at `top + offset` (top = the lowest point's y when kTopFromPoints), reaching `height`
  // down. An outline under 3 points adds nothing.
  void AddConvexVolume(const Vec3* points, u32 count, f32 height, u8 area, f32 top, f32 offset);
  // The four top corners of the box, its height 2 * hy.
  void AddBoxVolume(const OrientedBox& box, u8 area);
  u32 VolumeCount() const { return volumeAreas.Size(); }
};

// The navigation bounds from a ground bound (taken as it is) or else a terrain (heights adjusted);
// neither: the empty box (min above max).
void ComputeNavigationBounds(const Aabb* groundBound, const NavTerrain* terrain, Vec3& min, Vec3& max);
// True when the box is usable: finite, min <= max on every axis.
bool NavBoundsUsable(const Vec3& min, const Vec3& max);

// The kind's template with the level's border, size and bounds filled in.
const rcConfig& NavConfigTemplate(i32 kind);
void InitLocalConfig(rcConfig& out, i32 kind, const Vec3& boundsMin, const Vec3& boundsMax);
// (floor(extent / cell + 0.5) + tile - 1) / tile along x and z.
void NavTileCounts(const rcConfig& config, const Vec3& boundsMin, const Vec3& boundsMax, i32& tilesX, i32& tilesZ);
void ComputeTileBox(const Vec3& boundsMin, const Vec3& boundsMax, f32 cellSize, i32 tileSize, i32 border, i32 tx, i32 tz,
                    f32* bmin, f32* bmax);
// The terrain's triangles under the tile box (x and z); empty without a terrain or outside it.
void CollectTerrainTriangles(const NavTerrain* terrain, const f32* bmin, const f32* bmax, Vector<f32>& vertices,
                             Vector<i32>& triangles);
// Whether a tile takes a static body: flags 0x80 or 0x100 always, 0x10 never; otherwise a body without
// a navigation modifier when its shape is solid, one with a modifier unless the modifiers are honoured
// and its kind mask holds `kind`.
bool AcceptBodyForTile(u32 bodyFlags, bool solidShape, const u8* modifierMask, bool respectModifiers, i32 kind);
// Spreads the areas sharing `bits` over the walkable spans within 2 x radius distance units (a
// chamfer distance: 2 per straight step, 3 per diagonal), OR-ing the bits into them.
bool SpreadArea(NavBuildContext* context, i32 radius, u8 bits, rcCompactHeightfield& chf, u8* distance);
// One to three bit sets in one pass, with `count` distance bytes per span: the areas end as after one
// SpreadArea per set, in any order (a set's seeds never carry another set's gains).
bool SpreadAreas(NavBuildContext* context, i32 radius, const u8* bits, i32 count, rcCompactHeightfield& chf,
                 u8* distance);
