// The small pieces of a level's landscape that the scene code reads: its dimensions (with the older
// attribute set of earlier levels), the height lookup over its height grid, and its 16 surface slots
// with their texture layers, filled from the surface presets. The landscape loader owns the objects
// and calls these on the thread that loads or queries the landscape.
//
// A landscape is a grid of sectors of 16 x 16 cells, centred on the origin.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Xml/XmlDocument.h"

struct LandscapeDimensions {
  static constexpr u32 kCellsPerSector = 16;
  i32 SectorsX = 0;
  i32 SectorsZ = 0;
  f32 MinY = 0.0f;
  f32 MaxY = 0.0f;
  u32 SurfaceMapTexelsPerCell = 1;
  u8 CellSizeEnum = 0;  // 0: 0.5 m, 1: 1 m, 2: 2 m, 3: 4 m
  f32 CellSize = 0.5f;  // always the size CellSizeEnum names

  // The child element "Dimensions" of `node`; without one, the older attributes of the node itself.
  // Absent attributes keep the current values.
  void Load(XmlNode node);
  // Absent attributes take the defaults.
  void Load_Deprecated(XmlNode node);
  // Values other than 1-3 give 0.5 m (the enum keeps the value).
  void SetCellSizeEnum(u32 value);
  // The enum whose size is closest (ties to the smaller one).
  void ClampCellSize(f32 size);
  // Corners along x and z of the height grid.
  u64 GridColumns() const { return static_cast<u64>(SectorsX > 0 ? SectorsX : 0) * kCellsPerSector + 1; }
  u64 GridRows() const { return static_cast<u64>(SectorsZ > 0 ? SectorsZ : 0) * kCellsPerSector + 1; }
};

// The height at a world position over a grid of corner heights, row-major along x; outside the
// landscape, the height at the nearest edge. Each cell is split along its diagonal from (i + 1, j) to
// (i, j + 1) and is planar on both triangles. A landscape without sectors, or a grid that is not the
// dimensions' size, gives 0 with an ERROR.
f32 GetHeight(const LandscapeDimensions& d, const Vector<f32>& grid, f32 x, f32 z);

// The three texture names (name ids) of a surface layer.
struct LayerTextures {
  u32 albedo;
  u32 normal;
  u32 specular;
  LayerTextures();  // "textures/white", "textures/nm", "textures/black"
};

struct SurfaceLayer {
  LayerTextures textures;
  f32 values[3] = {1.0f, 0.5f, 0.0f};
  u32 orientation = 0;
};

// A landscape surface preset's layer and the preset as the surface slots take them.
struct LandscapeSurfacePresetLayer {
  LayerTextures textures;
  f32 values[3] = {1.0f, 0.5f, 0.0f};
  u32 orientation = 0;  // a quarter-turn count, 0-3 (held without a sign)
  bool flip = false;
};
struct LandscapeSurfacePreset {
  i32 id = -1;
  u32 name = 0;
  f32 values[6] = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
  Vector<LandscapeSurfacePresetLayer> layers;
};

struct LandscapeSurface {
  static constexpr u32 kSlots = 16;
  i32 presetId = -1;
  u32 name;  // "Default"
  f32 values[6] = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};
  Vector<SurfaceLayer> layers;
  LandscapeSurface();  // one default layer
};

// Grows with default layers or shrinks.
void SetLayerCount(Vector<SurfaceLayer>& layers, u32 n);
// The vector becomes a copy of [first, last).
void AssignLayers(Vector<SurfaceLayer>& layers, const SurfaceLayer* first, const SurfaceLayer* last);
// "Surfaces"/"Surface" under `node`: each Surface's PresetId goes to slot Index; an index above 15 is
// skipped, a missing PresetId leaves the slot as it was.
void LoadSurfaceSlots(XmlNode node, i32 presetIds[LandscapeSurface::kSlots]);
// Copies the preset into the slot. A layer's orientation above 3 has no code: that layer keeps
// orientation 0 and the preset is named in an ERROR.
void FillSurfaceFromPreset(LandscapeSurface& slot, const LandscapeSurfacePreset& preset);

// The completion of an asynchronous landscape load: the renderer rebuilds the techniques the new
// landscape changed (nothing without a renderer). Headless the rendering thread's queued tasks have
// already run on their caller, so there is nothing to drain first.
void OnLandscapeLoaded();
