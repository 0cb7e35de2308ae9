// The ground navigation mesh's developer state: which mesh the debug view and the developer commands
// work on (0 none, 1 "Medium", 2 "Large"), the draw mask of the debug view (one bit per layer), the
// commands' stored start point ((0, 0, 0): none) and the last path they built. Process-wide; main
// thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Game/AI/Navigation/NavRoute.h"

enum NavDebugDrawBits : u32 {
  NAV_DRAW_REACHABLE = 1u << 0,
  NAV_DRAW_UNREACHABLE = 1u << 1,
  NAV_DRAW_OBSTACLES = 1u << 2,
  NAV_DRAW_OFF_MESH_LINKS = 1u << 3,
  NAV_DRAW_PATH = 1u << 4,
  NAV_DRAW_PATH_DIRECTIONS = 1u << 5,  // nothing is drawn for it
  NAV_DRAW_PATH_COSTS = 1u << 6,       // nothing is drawn for it
  NAV_DRAW_TILE_CACHE = 1u << 7,
  NAV_DRAW_MESH_TILE_BOUNDS = 1u << 8,
  NAV_DRAW_CACHE_TILE_BOUNDS = 1u << 9,
  NAV_DRAW_LANDSCAPE_TRIANGLES = 1u << 10,
  NAV_DRAW_CONVEX_VOLUMES = 1u << 12,
  NAV_DRAW_INFO = 1u << 13,
};

struct NavMeshDebugState {
  static constexpr u32 kDefaultMask = NAV_DRAW_REACHABLE | NAV_DRAW_OBSTACLES | NAV_DRAW_OFF_MESH_LINKS;

  u32 debugMesh = 0;  // the ENavMeshType + 1
  u32 drawMask = 0;
  Vec4 startPoint;
  NavRoute path;

  bool HasStart() const { return startPoint.x != 0.0f || startPoint.y != 0.0f || startPoint.z != 0.0f; }
  // The mesh the commands use: the debug mesh's kind, "Medium" while it is none.
  i32 CommandKind() const { return debugMesh == 0 ? 0 : static_cast<i32>(debugMesh) - 1; }
};
NavMeshDebugState& NavMeshDebug();

// The debug colour of a ground polygon by its flags: green without marks, else the per-channel mean
// of the marks' colours (water cyan, high cost black, forbidden crimson, no-spawn indigo); alpha 95,
// or 32 for an unreachable polygon while both reachable and unreachable polygons are drawn.
u32 NavPolyDebugColour(u16 flags, bool reachableOn, bool unreachableOn);
// The layer's name ("Medium", "Large", else "INVALID").
const char* NavMeshKindName(i32 kind);
