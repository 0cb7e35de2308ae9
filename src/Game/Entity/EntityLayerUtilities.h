// Small routines the entity layer gives other modules: the ray cast against a landscape height grid,
// the first-person switch of the car camera, and the wrapped placement on a cell grid used by the car
// editor and the test drive.
//
// Main thread.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"

// A landscape as the ray cast sees it: tiles of 16 × 16 quads centred on the origin (tile columns
// −w/2 .. w/2 in x, rows −h/2 .. h/2 in z), (16w + 1) × (16h + 1) vertex heights row by row along x,
// and each tile's height range.
struct LandscapeGrid {
  static constexpr u32 kQuadsPerTile = 16;
  u32 tilesX = 0, tilesZ = 0;
  f32 quadSize = 1.0f;
  Vector<f32> heights;
  Vector<f32> tileMin, tileMax;  // per tile, row by row

  // Fills the grid from a height function of (x, z) and computes the tile ranges.
  template <class F>
  void Build(u32 w, u32 h, f32 quad, F&& height) {
    tilesX = w, tilesZ = h, quadSize = quad;
    const u32 vx = w * kQuadsPerTile + 1, vz = h * kQuadsPerTile + 1;
    heights.Resize(vx * vz);
    for (u32 z = 0; z < vz; ++z)
      for (u32 x = 0; x < vx; ++x) heights[z * vx + x] = height(VertexX(x), VertexZ(z));
    ComputeTileRanges();
  }
  f32 VertexX(u32 x) const {
    return (static_cast<f32>(x) - static_cast<f32>(tilesX * kQuadsPerTile) * 0.5f) * quadSize;
  }
  f32 VertexZ(u32 z) const {
    return (static_cast<f32>(z) - static_cast<f32>(tilesZ * kQuadsPerTile) * 0.5f) * quadSize;
  }
  void ComputeTileRanges();
};

// The distance along the ray (direction of unit length) to the nearest landscape triangle within
// `length`; 3.4028235e38 without a landscape or a hit.
f32 RaycastLandscape(const LandscapeGrid* landscape, const Vec3& origin, const Vec3& direction, f32 length);

// The car camera's switch into and out of the first-person view when the car tips over. States: 0
// idle, 1 confirming (0.2 s), 2 blending to mode 0, 3 blending to mode 1, 4 and 5 the same blends
// turned back (they end in the old mode).
struct FirstPersonSwitchState {
  i32 mode = 0;
  i32 state = 0;
  f64 confirmTime = 0.0;
  f64 transitionEnd = 0.0;
  f64 transitionStart = 0.0;
};
// One think of the car: `upY` the vertical part of its up axis, `contacts` its contact counter,
// `duration` the blend time (CarCamera.FirstPersonView.InterpolationDuration).
void FirstPersonSwitch(FirstPersonSwitchState& s, f64 now, f32 upY, i32 contacts, f32 duration);

// The wrapped placement: the zero vector without anchors; the position unchanged in modes 14 and 15;
// otherwise the position moved onto the grid through o = first anchor + h × second anchor (h = half
// the cell size, taken on every call), by the shorter of the two wrapped offsets from o and o + h.
struct CellGridContext {
  i32 mode = 0;
  Vector<Vec3> anchors;
};
Vec3 WrapPositionToCell(const CellGridContext& context, const Vec3& position, f32 cellSize);
