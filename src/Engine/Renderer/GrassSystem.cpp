/*
 * Holds a level's grass state: colour maps that tint regions, layers that each draw one model, the
 * wind, and the grid of the grass data. Colour maps are read from XML first, and their textures
 * are then asked for and polled until none is still loading. Layers are added, given their data
 * and, once LayersReady holds, closed by FinishLoading. The system owns one reference to each
 * texture and model it keeps and gives them back when destroyed. Each view copies what it needs
 * from the system when it refreshes.
 */
#include "Engine/Renderer/GrassSystem.h"

#include <cmath>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/EnvSettings.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/RenderTextures.h"
#include "Engine/Renderer/Scene.h"

namespace {
// "grasslms/" and the Guid's 32 digits, lower case, without the hyphens.
FilePath ColormapTexturePath(StringView folder, const Guid& guid) {
  // The bound of 32 digits leaves room for the terminator in the 33-byte buffer. A null Guid
  // yields 32 zeros, the default colour map's file name.
  const GuidText text = Guid::ToString(guid);
  char digits[33];
  u32 n = 0;
  for (const char* c = text.c_str(); *c && n < 32; ++c)
    if (*c != '-') digits[n++] = (*c >= 'A' && *c <= 'Z') ? static_cast<char>(*c - 'A' + 'a') : *c;
  digits[n] = '\0';
  FilePath path = PathJoin(folder, StringView("grasslms"));
  path.AppendPath(StringView(digits, n));
  return path;
}
}  // namespace

void GrassWind::Set(f32 dirX, f32 dirZ, f32 amount) {
  strength = amount < 0.0f ? 0.0f : (amount > 1.0f ? 1.0f : amount);
  // A NaN amount fails both comparisons above and comes through unchanged; since NaN differs from
  // itself, it becomes 0 here.
  if (!(strength == strength)) strength = 0.0f;
  const f32 len = std::sqrt(dirX * dirX + dirZ * dirZ);
  // A zero, NaN or infinite length would spoil the division, so such input gives no direction. For
  // example (3, 4) has length 5 and becomes (0.6, 0.8).
  if (len > 0.0f && std::isfinite(len)) {
    x = dirX / len;
    z = dirZ / len;
  } else {
    x = 0.0f;
    z = 0.0f;
  }
}

GrassSystem::GrassSystem(Scene& scene, bool newRenderer) : m_scene(&scene), m_newRenderer(newRenderer) {
  m_colormaps.Reserve(64);
}

// Each reference goes back only while its manager still exists. A texture that failed was already
// released and nulled by PollColormapTextures, so it is not released twice.
GrassSystem::~GrassSystem() {
  TextureManager* textures = TextureManager::Get();
  for (GrassColormap& c : m_colormaps)
    if (c.texture && textures) textures->Release(c.texture);
  ModelManager* models = ModelManager::Get();
  for (GrassLayer& l : m_layers)
    if (l.model && models) models->Release(l.model);
}

// The returned index stays valid because layers are only ever appended. With name id 0 the model
// stays null and the layer waits for its instance data alone.
u32 GrassSystem::AddLayer(u32 modelNameId) {
  GrassLayer layer;
  layer.modelNameId = modelNameId;
  ModelManager* models = ModelManager::Get();
  if (modelNameId != 0 && models) {
    layer.model = models->LoadOrFallback(modelNameId);
  }
  m_layers.PushBack(layer);
  return m_layers.Size() - 1;
}

void GrassSystem::SetLayerData(u32 layer) {
  CORE_CHECK(layer < m_layers.Size());
  m_layers[layer].hasData = true;
}

// Only a model still loading holds a layer back; a failed one counts as ready, and FinishLoading
// replaces it. A system without layers is ready at once.
bool GrassSystem::LayersReady() const {
  for (const GrassLayer& l : m_layers) {
    if (!l.hasData) return false;
    if (l.model && l.model->state == RENDER_MODEL_LOADING) return false;
  }
  return true;
}

void GrassSystem::FinishLoading() {
  CORE_CHECK(LayersReady());
  ModelManager* models = ModelManager::Get();
  for (GrassLayer& l : m_layers) {
    if (l.model && l.model->state != RENDER_MODEL_LOADED && models) {
      RenderModel* fallback = models->Fallback();
      // A layer may already hold the fallback from AddLayer, in which case there is nothing to
      // swap.
      if (fallback && fallback != l.model) {
        CORE_LOG(LOG_ERROR, "GrassSystem: grass model '%s' failed to load; its layer draws the default model",
                 NameTable::GetText(l.modelNameId));
        // The layer takes its own reference to the fallback, because the destructor releases one
        // per layer whichever model it ends up with.
        models->AddRef(fallback);
        models->Release(l.model);
        l.model = fallback;
      }
    }
    l.built = true;
  }
  m_finished = true;
}

// The texture stays null and unrequested, so the next RequestColormapTextures picks this colour
// map up.
GrassColormap GrassSystem::MakeColormap(const Guid& guid, const Vec4& center, const Vec4& halfExtents, f32 yawDeg,
                                        StringView folder) {
  GrassColormap c;
  c.guid = guid;
  c.center = center;
  c.halfExtents = halfExtents;
  c.yawDeg = yawDeg;
  c.texturePath = ColormapTexturePath(folder, guid);
  return c;
}

// Inserting at the front moves colour maps already present up by one position, and the grass data
// names them by position.
void GrassSystem::AddDefaultColormap(StringView levelFolder, const Vec4& center, const Vec4& halfExtents) {
  // The null Guid sorts before every other, so the default goes first.
  CORE_CHECK(m_colormaps.Empty() || !m_colormaps[0].guid.IsNull());
  m_colormaps.Insert(0, MakeColormap(Guid{}, center, halfExtents, 0.0f, levelFolder));
}

void GrassSystem::LoadGrassColormaps(StringView levelFolder) {
  const FilePath path = PathJoin(levelFolder, StringView("colormaps.xml"));
  // Levels without tinted grass have no such file.
  if (!FileSystem::Exists(path.View())) return;
  XmlDocument doc;
  if (!doc.LoadFile(path.View())) {
    CORE_LOG(LOG_ERROR,
             "GrassSystem::LoadGrassColormaps: '%s' is not readable XML (%s at offset %lld); only the default "
             "colour map is used",
             path.c_str(), doc.StatusDescription(), static_cast<long long>(doc.ErrorOffset()));
    return;
  }
  ReadGrassColormaps(doc, path.c_str());
}

void GrassSystem::ReadGrassColormaps(const XmlDocument& doc, const char* path) {
  // The texture paths lie beside the file.
  const char* slash = std::strrchr(path, '/');
  // The slash stays in the folder: "levels/a/colormaps.xml" gives "levels/a/". A path without a
  // slash gives an empty folder.
  const StringView folder(path, slash ? static_cast<u32>(slash - path + 1) : 0u);
  u32 element = 0;
  for (XmlNode n = doc.Root().FirstChildElement(); !n.IsNull(); n = n.NextSiblingElement()) {
    if (std::strcmp(n.Name(), "Colormap") != 0) continue;
    // Counts skipped elements too, so the number in the log is the element's place among the
    // file's Colormap elements, from 1.
    ++element;
    const Guid guid = Guid::FromString(StringView(n.GetAttribute("Guid")));
    if (guid.IsNull()) {
      CORE_LOG(LOG_ERROR, "GrassSystem::LoadGrassColormaps: Invalid attribute Guid %s", path);
      continue;
    }
    // Colour maps stay in ascending Guid order: the grass data names them by position.
    if (!m_colormaps.Empty() && std::memcmp(guid.bytes, m_colormaps.Back().guid.bytes, 16) <= 0) {
      // An equal Guid is refused as well. The comparison is with the last accepted colour map, so
      // in the order 5, 3, 7 the 3 is skipped and 7 is still accepted after 5.
      CORE_LOG(LOG_ERROR,
               "GrassSystem::LoadGrassColormaps: Guid %s of colour map %u is not above the one before it; "
               "skipped [%s]",
               n.GetAttribute("Guid"), element, path);
      continue;
    }
    // The default colour map counts towards the limit. The highest position is therefore 0xFFFE,
    // which keeps 0xFFFF free to mean none.
    if (m_colormaps.Size() >= kMaxColormaps) {
      CORE_LOG(LOG_ERROR, "GrassSystem::LoadGrassColormaps: more than %u colour maps; the rest is skipped [%s]",
               kMaxColormaps, path);
      return;
    }
    f32 yaw[1] = {};
    ReadHexFloats(n.GetAttribute("YawDeg"), yaw, 1);
    m_colormaps.PushBack(MakeColormap(guid, ReadHexVec4(n, "Center"), ReadHexVec4(n, "HalfExtents"), yaw[0], folder));
  }
}

void GrassSystem::RequestColormapTextures() {
  TextureManager* textures = TextureManager::Get();
  if (!textures) return;
  for (GrassColormap& c : m_colormaps) {
    if (c.requested) continue;
    // Marked before the outcome is known, so a missing texture is asked for and reported once.
    // Without a manager the loop is not reached, and a later call can still make the request.
    c.requested = true;
    c.texture = textures->Request(NameTable::Intern(c.texturePath.View()));
    if (c.texture || c.guid.IsNull()) continue;
    c.failed = true;
    CORE_LOG(LOG_ERROR, "GrassSystem::LoadGrassColormaps: colour map texture '%s' not found; its grass is not tinted",
             c.texturePath.c_str());
  }
}

// A colour map without a texture counts as settled, including one never asked for, so
// RequestColormapTextures has to run first.
bool GrassSystem::PollColormapTextures() {
  TextureManager* textures = TextureManager::Get();
  if (!textures) return true;
  bool settled = true;
  for (GrassColormap& c : m_colormaps) {
    if (!c.texture || textures->IsLoaded(c.texture)) continue;
    if (!textures->HasFailed(c.texture)) {
      // The loop goes on after finding a texture still loading, so failures further along are
      // handled in the same call.
      settled = false;
      continue;
    }
    CORE_LOG(LOG_ERROR, "GrassSystem: colour map texture '%s' could not be loaded; its grass is not tinted",
             c.texturePath.c_str());
    textures->Release(c.texture);
    // With the pointer cleared, later polls pass over this colour map and the error is not
    // repeated.
    c.texture = nullptr;
    c.failed = true;
  }
  return settled;
}

// HasData follows from these counts: if either is zero, views report no grass.
void GrassSystem::LoadGrassData(u32 gridX, u32 gridZ, f32 cellSize) {
  m_gridX = gridX;
  m_gridZ = gridZ;
  m_cellSize = cellSize;
}

// The system and the camera are optional, but the view must have a scene. The wind is copied, so a
// change made after this call reaches the view at its next refresh.
void GrassViewData::Refresh(const SceneView& view, const GrassSystem* system) {
  ++refreshes;
  frame = view.GetScene()->FrameNumber();
  hasGrass = system != nullptr && system->HasData();
  viewer = view.HasCamera() ? view.CameraPosition() : Vec3(0.0f, 0.0f, 0.0f);
  wind = system ? system->Wind() : GrassWind{};
  visibleInstances = 0;
}
