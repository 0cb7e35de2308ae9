// The grass of a level as the scene drives it: the system made for the level's grass grid, its
// colour maps, the wind it is given, and the per-view record that every view refreshes when its frame
// begins. Drawing the grass (culling, render jobs, draw items) is the renderer's and reads these
// records.
//
// Threads: the scene's grass task makes the system on a worker and reads the level's files into it
// (bounds, colour maps, grid); from then on it is the game thread's, which alone asks the texture
// manager for the colour maps' textures.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Guid.h"
#include "Core/Math/Box.h"
#include "Core/Math/Vector.h"
#include "Core/Text/FilePath.h"

class Scene;
class SceneView;
struct RenderModel;
class XmlDocument;
struct RenderTexture;

// Strength in [0, 1]; the (x, z) direction normalised unless it is zero.
struct GrassWind {
  f32 x = 0.0f;
  f32 z = 0.0f;
  f32 strength = 0.0f;
  void Set(f32 dirX, f32 dirZ, f32 amount);
};

// A rectangle of the landscape, turned about the vertical axis, whose grass takes the tint of a colour
// texture. The default colour map (null Guid) covers the whole landscape and sorts first.
struct GrassColormap {
  Guid guid;
  Vec4 center{0.0f, 0.0f, 0.0f, 0.0f};
  Vec4 halfExtents{0.0f, 0.0f, 0.0f, 0.0f};
  f32 yawDeg = 0.0f;
  // The level folder + "grasslms/" + the Guid as 32 lower-case hexadecimal digits.
  FilePath texturePath;
  RenderTexture* texture = nullptr;
  bool requested = false;
  // Its texture is missing or could not be read (reported once); the region is drawn untinted.
  bool failed = false;
};

// One layer of the grass: the instances drawn with one model. A layer waits for its instance data
// and, when it names one, for its model's load to end.
struct GrassLayer {
  u32 modelNameId = 0;           // 0: the layer draws without a model
  RenderModel* model = nullptr;  // one reference, held by the layer
  bool hasData = false;
  bool built = false;
};

class GrassSystem {
 public:
  static constexpr u32 kMaxColormaps = 0xFFFF;  // a group's colour map index 0xFFFF means none

  GrassSystem(Scene& scene, bool newRenderer);
  // Gives the colour maps' textures back (game thread).
  ~GrassSystem();
  GrassSystem(const GrassSystem&) = delete;
  GrassSystem& operator=(const GrassSystem&) = delete;

  Scene& GetScene() const { return *m_scene; }
  bool UsesNewRenderer() const { return m_newRenderer; }
  void SetBounds(const Aabb& box) { m_bounds = box; }
  const Aabb& Bounds() const { return m_bounds; }
  void SetWind(f32 dirX, f32 dirZ, f32 strength) { m_wind.Set(dirX, dirZ, strength); }
  const GrassWind& Wind() const { return m_wind; }

  // The colour map of the whole landscape, texture "grasslms/" + 32 zeros of the level folder; a
  // second one is a broken invariant.
  void AddDefaultColormap(StringView levelFolder, const Vec4& center, const Vec4& halfExtents);
  // Reads levelFolder + "colormaps.xml": every top-level "Colormap" element in order, after the
  // default colour map. A missing file leaves the default alone; a file that does not parse, a bad
  // Guid, or a Guid not above the one before it is logged with the file's path and its element (or
  // the whole file) skipped. No texture is asked for here: see RequestColormapTextures.
  void LoadGrassColormaps(StringView levelFolder);
  // The colour maps of an already read "colormaps.xml" document (the file's reader, and fuzzing).
  void ReadGrassColormaps(const XmlDocument& doc, const char* path);
  const Vector<GrassColormap>& Colormaps() const { return m_colormaps; }

  // Game thread: starts loading the texture of every colour map not asked for yet. A texture the
  // manager does not know is an ERROR naming it (the level named a file that is not there), except for
  // the default colour map's, which levels without grass tints lack.
  void RequestColormapTextures();
  // Game thread: true once no colour map's texture is still loading. A texture that failed to load is
  // an ERROR naming it (once), and counts as settled.
  bool PollColormapTextures();

  // Game thread: a layer drawing the model of that name (0: none), asked for from the model manager at
  // once; a model the manager cannot load is logged and the layer draws the manager's default. Its
  // index.
  u32 AddLayer(u32 modelNameId);
  // The layer's instance data has arrived.
  void SetLayerData(u32 layer);
  const Vector<GrassLayer>& Layers() const { return m_layers; }
  // Every layer has its data, and every layer with a model has seen that model's load end.
  bool LayersReady() const;
  // Game thread, once loaded: a layer whose model failed to load draws the manager's default model
  // instead (the failed one is given back), then every layer is built and the system is finished.
  void FinishLoading();
  bool Finished() const { return m_finished; }

  // The grid the grass data was laid out on (cells along x and z, cell size).
  void LoadGrassData(u32 gridX, u32 gridZ, f32 cellSize);
  bool HasData() const { return m_gridX != 0 && m_gridZ != 0; }
  u32 GridX() const { return m_gridX; }
  u32 GridZ() const { return m_gridZ; }
  f32 CellSize() const { return m_cellSize; }

 private:
  // A colour map whose texture is to be asked for later.
  static GrassColormap MakeColormap(const Guid& guid, const Vec4& center, const Vec4& halfExtents, f32 yawDeg,
                                    StringView folder);

  Scene* m_scene;
  bool m_newRenderer;
  Aabb m_bounds{};
  GrassWind m_wind;
  Vector<GrassColormap> m_colormaps;
  Vector<GrassLayer> m_layers;
  bool m_finished = false;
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
