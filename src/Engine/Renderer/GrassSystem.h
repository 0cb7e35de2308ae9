// The grass of a level as the scene drives it: the system made for the level's grass grid, the wind
// it is given, and the per-view record that every view refreshes when its frame begins. Drawing the
// grass (culling, render jobs, draw items) is the renderer's and reads these records.
//
// Game thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Box.h"
#include "Core/Math/Vector.h"

class Scene;
class SceneView;

// Strength in [0, 1]; the (x, z) direction normalised unless it is zero.
struct GrassWind {
  f32 x = 0.0f;
  f32 z = 0.0f;
  f32 strength = 0.0f;
  void Set(f32 dirX, f32 dirZ, f32 amount);
};

class GrassSystem {
 public:
  GrassSystem(Scene& scene, bool newRenderer) : m_scene(&scene), m_newRenderer(newRenderer) {}

  Scene& GetScene() const { return *m_scene; }
  bool UsesNewRenderer() const { return m_newRenderer; }
  void SetBounds(const Aabb& box) { m_bounds = box; }
  const Aabb& Bounds() const { return m_bounds; }
  void SetWind(f32 dirX, f32 dirZ, f32 strength) { m_wind.Set(dirX, dirZ, strength); }
  const GrassWind& Wind() const { return m_wind; }
  // The grid the grass data was laid out on (cells along x and z, cell size).
  void LoadGrassData(u32 gridX, u32 gridZ, f32 cellSize);
  bool HasData() const { return m_gridX != 0 && m_gridZ != 0; }
  u32 GridX() const { return m_gridX; }
  u32 GridZ() const { return m_gridZ; }
  f32 CellSize() const { return m_cellSize; }

 private:
  Scene* m_scene;
  bool m_newRenderer;
  Aabb m_bounds{};
  GrassWind m_wind;
  u32 m_gridX = 0;
  u32 m_gridZ = 0;
  f32 m_cellSize = 0.0f;
};

// A view's grass record for the frame it is recording: where the viewer stands, whether the scene
// has grass data to draw and the wind it is drawn with. The culling of the frame fills the count.
struct GrassViewData {
  u32 refreshes = 0;
  u64 frame = 0;  // the scene's frame number at the last refresh
  bool hasGrass = false;
  Vec3 viewer{0.0f, 0.0f, 0.0f};
  GrassWind wind;
  u32 visibleInstances = 0;

  // Starts the view's frame: the previous frame's results are dropped.
  void Refresh(const SceneView& view, const GrassSystem* system);
};
