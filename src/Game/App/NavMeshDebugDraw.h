// The ground navigation mesh in the main view's debug pass: the "Navmesh" window that picks the mesh
// and the layers, the overlay with the colour legend and the layers' statistics, and the mesh drawing
// of the selected layer (polygon edges by their marks, obstacles, off-mesh links, the commands' path
// and start point, the tile-cache cells and the generation input's triangles under the camera, mesh
// and cache tile boxes, convex volumes). Main thread.
//
// The polygons and the input triangles are drawn as their outlines through the view's lines; a cached
// filled geometry waits for the renderer's registered debug geometries.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class DebugDrawView;
class DevWindowUi;
class NavigationSystem;
struct NavGenerationData;

// The developer switch that shows the "Navmesh" window in the debug pass.
constexpr const char* kNavMeshWindowSwitch = "Navmesh";
void DrawNavMeshWindow(DevWindowUi& ui);
void DrawNavMeshOverlay(NavigationSystem& nav, DebugDrawView& view);
// `camera`: the main camera's position, for the layers drawn at its tile (none: those are left out).
void DrawNavMeshLayer(NavigationSystem& nav, i32 kind, DebugDrawView& view, const Vec3* camera = nullptr);
// The generation input's convex volumes as closed outlines.
void DrawNavMeshGenerationData(const NavGenerationData& data, DebugDrawView& view);
// The debug pass's part: window (when `windows`), overlay (mask bit 13) and the selected mesh.
void DrawNavMeshDebug(DebugDrawView& view, DevWindowUi* windows, const Vec3* camera = nullptr);
