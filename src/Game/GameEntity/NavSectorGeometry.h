// The packed geometry of the 3-D navigation mesh's free-space sectors: a sector's box from its cell
// coordinates and level (or its helper point), the crossing point of a portal between two box sectors,
// the 26 neighbours of a lookup-grid cell, the power-of-two rounding of the cube size and the search in
// the child-number stack of the octree walk.
//
// Cell coordinates are 10 bits per axis, so the cube holds at most 1,024 cells per axis at its finest
// level: a cube size that would need more is refused (with an ERROR) instead of letting coordinates
// wrap onto other cells.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Box.h"
#include "Core/Math/Vector.h"

constexpr u32 kNavMaxCellsPerAxis = 1024;
constexpr u32 kNavNoPortal = 0x7FFFFFF;

// Three words: cell x, y, z (10 bits each) or the helper point index; first portal (27 bits), level (4
// bits), point-sector flag; portal count (24 bits) and the door byte.
struct NavSector {
  u32 word0 = 0;
  u32 word1 = kNavNoPortal;
  u32 word2 = 0;

  bool IsPointSector() const { return (word1 >> 31) != 0; }
  u32 Level() const { return (word1 >> 27) & 0xF; }
  u32 CellX() const { return word0 & 0x3FF; }
  u32 CellY() const { return (word0 >> 10) & 0x3FF; }
  u32 CellZ() const { return (word0 >> 20) & 0x3FF; }
  u32 HelperPoint() const { return word0; }
  u32 FirstPortal() const { return word1 & kNavNoPortal; }
  u32 PortalCount() const { return word2 & 0xFFFFFF; }
  bool HasDoor() const { return (word2 >> 24) != 0; }
};

// bits 0-23 the sector left, 24-47 the sector entered, bit 48 a helper-chain portal.
struct NavPortal {
  u64 bits = 0;
  static NavPortal Make(u32 from, u32 to, bool chain) {
    return {static_cast<u64>(from & 0xFFFFFF) | (static_cast<u64>(to & 0xFFFFFF) << 24) | (chain ? 1ull << 48 : 0)};
  }
  u32 From() const { return static_cast<u32>(bits & 0xFFFFFF); }
  u32 To() const { return static_cast<u32>((bits >> 24) & 0xFFFFFF); }
  bool IsChain() const { return (bits >> 48) & 1; }
};

struct NavCube {
  f32 rootHalfSize = 0.0f;
  f32 minHalfSize = 6.0f;
  const Vector<Vec3>* helperPoints = nullptr;  // positions of the helper points, by index
};

// value / unit rounded up to a whole number (at least 1), then to the next power of two, times unit.
f32 RoundUpToPowerOfTwoMultiple(f32 value, f32 unit);

// True when the cube of this half size has at most 1,024 minimum-size cells per axis; else ERROR.
bool NavCubeFits(f32 rootHalfSize, f32 minHalfSize);

// The sector of a cell of half size `halfSize` centred at `centre`. False (ERROR, nothing made) for a
// cell coordinate beyond 10 bits or a level beyond 4 bits.
bool MakeNavBoxSector(const NavCube& cube, const Vec3& centre, f32 halfSize, bool door, NavSector& out);
NavSector MakeNavPointSector(u32 helperPoint, bool door);

// Inline: the 3-D queries decode sector boxes in their inner loops.
inline Aabb NavSectorBox(const NavCube& cube, const NavSector& sector) {
  Vec3 centre;
  f32 h = cube.minHalfSize;
  if (sector.IsPointSector()) {
    const Vector<Vec3>* points = cube.helperPoints;
    if (points && sector.HelperPoint() < points->Size()) centre = (*points)[sector.HelperPoint()];
  } else {
    h = static_cast<f32>(1u << sector.Level()) * cube.minHalfSize;
    const f32 d = 2.0f * h;
    centre = Vec3(d * static_cast<f32>(sector.CellX()) + h - cube.rootHalfSize,
                  d * static_cast<f32>(sector.CellY()) + h - cube.rootHalfSize,
                  d * static_cast<f32>(sector.CellZ()) + h - cube.rootHalfSize);
  }
  const Vec3 e(h, h, h);
  return Aabb{centre - e, centre + e};
}
// The centre of the overlap of the two boxes (a portal between box sectors). Plain comparisons, which
// stay inline: sector boxes are never NaN.
inline Vec3 NavPortalPoint(const Aabb& a, const Aabb& b) {
  const auto lo = [](f32 x, f32 y) { return x < y ? x : y; };
  const auto hi = [](f32 x, f32 y) { return x > y ? x : y; };
  return Vec3((lo(a.max.x, b.max.x) + hi(a.min.x, b.min.x)) * 0.5f, (lo(a.max.y, b.max.y) + hi(a.min.y, b.min.y)) * 0.5f,
              (lo(a.max.z, b.max.z) + hi(a.min.z, b.min.z)) * 0.5f);
}

// One octree cell of the mesh's generation: whether it is finished (nothing to add, or dropped at the
// minimum size), must be subdivided, or becomes a sector.
enum class NavCellResult { Done, Subdivide, Sector };
struct NavCellSettings {
  Aabb bound;              // sectors must lie inside it
  f32 maxHalfSize = 0.0f;  // cells this large are always subdivided
  bool inflate = false;    // the exclusion test grows the cell by the minimum half size
};
struct NavCellQueries {
  // Whether something keeps sectors out of the (slightly grown) test box: soft walls, warning volumes,
  // forbidden areas, blocking bodies (null: nothing does).
  bool (*excluded)(const Aabb& testBox, void* context) = nullptr;
  // Whether the cell's exact box meets a door (null: never).
  bool (*door)(const Aabb& box, void* context) = nullptr;
  void* context = nullptr;
};
// The cell of half size `halfSize` centred at `centre`: outside the bound, done; too large or crossing
// the bound, or excluded, subdivided (dropped at the minimum size); a door in a cell above the minimum
// size, subdivided (doors end up in minimum cells); else a sector (`out`, its door byte set).
NavCellResult NavClassifyCell(const NavCube& cube, const NavCellSettings& settings, const Vec3& centre, f32 halfSize,
                              const NavCellQueries& queries, NavSector& out);

// The crossing of a helper-chain portal from `from` (the chain's point, or the centre of the box sector
// it leaves) into the box `to`: where the segment from `from` to the centre of `to` enters the box. A
// point already inside the box crosses where it stands.
Vec3 NavChainPortalPoint(const Vec3& from, const Aabb& to);

// The points of the navigation helper paths as sectors: each helper point names its sector and stands
// at the centre of its box (or, for a point sector, at its own place); a chain is one helper path's
// run of points.
struct NavHelperPoint {
  u32 sector = 0;
  Vec3 position;
};
struct NavHelperChain {
  u32 first = 0;
  u32 count = 0;
};
struct NavHelperInput {
  const Vector<Vec3>* const* paths = nullptr;  // world points of each helper path (null: skipped)
  u32 pathCount = 0;
  // The box sector holding a point, -1 for none.
  i32 (*worldToSector)(const Vec3& point, void* context) = nullptr;
  // Whether a box meets a door (null: never).
  bool (*doorIn)(const Aabb& box, void* context) = nullptr;
  void* context = nullptr;
};
// Rebuilds `points` and `chains` from the helper paths, in order, recording a sector once for a run of
// consecutive points in it. A point in no box sector takes the first recorded helper point whose
// sector's box holds it, else becomes a new point sector appended to `sectors` (its box is the minimum
// cell around it). Returns the number of point sectors made.
u32 NavAddHelperSectors(const NavCube& cube, const NavHelperInput& input, Vector<NavSector>& sectors,
                        Vector<NavHelperPoint>& points, Vector<NavHelperChain>& chains);

// Cell c of an N^3 grid (index (i N + j) N + k): the 26 neighbours in lexicographic offset order from
// (-1, -1, -1) to (1, 1, 1), -1 for those outside the grid.
void NavNeighbourGridCells(u32 gridDimension, u32 cell, i32 out[26]);

// From `start` down to 0, the first position whose byte has (byte & mask) != 0 unlike `wanted`; -1
// when none (or start < 0). Positions beyond the stack are not read.
i32 NavFindLastDiffering(const u8* stack, u32 stackSize, i32 start, u8 mask, bool wanted);
