// The geometry of a water volume: the flat surface mesh that covers its area with square cells (handed
// to the water renderer), the height at which its physics hulls begin, the hull points of one convex
// piece in the entity's local frame, and the sizes of its splash effects.
//
// The renderer's mesh has 16-bit indices, so one surface holds at most 65,536 vertices: an area too
// large for the standard 20-unit cells is covered with larger cells (a warning names the size) instead
// of wrapping its indices.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Box.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"

class AreaShape;

constexpr f32 kWaterCellSize = 20.0f;
constexpr u32 kWaterMaxVertices = 65536;

struct WaterSurfaceGrid {
  f32 height = 0.0f;
  f32 width = 0.0f;
  f32 depth = 0.0f;
  f32 minX = 0.0f, minZ = 0.0f, maxX = 0.0f, maxZ = 0.0f;
};

struct WaterSurfaceMesh {
  Vector<Vec4> vertices;  // (x, height, z, 0) in world space
  Vector<u16> indices;    // three per triangle
  u32 triangleCount = 0;
  u32 vertexCount = 0;
  f32 cellSize = kWaterCellSize;  // the size actually used
};

// Covers the triangles of the area with cells of `cellSize` (doubled while the grid would need more
// than kWaterMaxVertices vertices). False (ERROR, empty mesh) for an area without triangles or with a
// size that is not finite.
bool BuildWaterSurfaceMesh(const AreaShape& area, f32 cellSize, StringView name, WaterSurfaceGrid& grid,
                           WaterSurfaceMesh& mesh);

// The height where the hulls begin: the surface (the area's first vertex, else the entity's height);
// layered water starts below its default depth and a further 0.1.
f32 WaterPhysicsBottomHeight(const AreaShape& area, f32 entityY, bool legacyWater, f32 waterDefaultDepth);

// The hull points of one convex piece: for each vertex (x, z) the point at height h and the one
// `depth` lower along the entity's up axis, both in the entity's local frame. False (ERROR, nothing
// added) when the entity's scale has a zero or non-finite component, which would make the points
// non-finite.
bool BuildWaterHullPoints(const Vector<Vec4>& piece, f32 h, f32 depth, const Transform& entity, StringView name,
                          Vector<Vec3>& out);

// "Water", "Acid" or "WaterRusty" for types 0..2; "" for any other type.
const char* WaterMaterialName(i32 waterType);

// An object's splash strength: a third of its local box diagonal, limited to 0..1.
f32 WaterSplashStrength(const Aabb& localBounds);
// A car splashes when its vertical speed exceeds the threshold, given in km/h.
bool WaterCarSplashes(f32 verticalSpeed, f32 thresholdKmh);
