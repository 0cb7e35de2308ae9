/*
 * Reads a landscape's dimensions from XML, looks up heights in its corner grid and fills surface
 * slots from presets. Loading prefers the "Dimensions" element and falls back to the older
 * attributes, and both routes settle the cell size through SetCellSizeEnum so that enum and size
 * agree. GetHeight derives the grid's extent from those dimensions and needs a grid of exactly
 * that size. For the surfaces, one function reads the preset id of each slot and another copies a
 * preset into a slot.
 */
#include "Engine/Renderer/LandscapeDimensions.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Renderer/RenderStatics.h"
#include "Engine/Renderer/Renderer.h"

namespace {
// Indexed by CellSizeEnum. The ascending order is what makes ClampCellSize settle ties on the
// smaller size.
constexpr f32 kCellSizes[4] = {0.5f, 1.0f, 2.0f, 4.0f};

// The enum of a size within 0.001 of one of the four, else the closest one after the warning (its
// format takes the size).
void TakeCellSize(LandscapeDimensions& d, f32 size, const char* warning) {
  // A size of 1.0005 is taken as 1 without a warning, while 1.3 warns and is then clamped to 1.
  for (u32 e = 0; e < 4; ++e)
    if (std::fabs(size - kCellSizes[e]) <= 0.001f) {
      d.SetCellSizeEnum(e);
      return;
    }
  CORE_LOG(LOG_WARNING, warning, static_cast<double>(size));
  d.ClampCellSize(size);
}
}  // namespace

void LandscapeDimensions::SetCellSizeEnum(u32 value) {
  CellSizeEnum = static_cast<u8>(value);
  // The range test keeps the lookup inside the four-entry table whatever value is passed.
  CellSize = value >= 1 && value <= 3 ? kCellSizes[value] : kCellSizes[0];
}

// The strict comparison keeps the earlier entry on a tie: 3 is 1 away from both 2 and 4 and gives
// 2. A NaN size wins no comparison and ends as 0.5.
void LandscapeDimensions::ClampCellSize(f32 size) {
  u32 best = 0;
  f32 bestDistance = std::fabs(size - kCellSizes[0]);
  for (u32 e = 1; e < 4; ++e) {
    const f32 d = std::fabs(size - kCellSizes[e]);
    if (d < bestDistance) {
      best = e;
      bestDistance = d;
    }
  }
  SetCellSizeEnum(best);
}

void LandscapeDimensions::Load(XmlNode node) {
  const XmlNode dims = node.Child("Dimensions");
  if (dims.IsNull()) {
    Load_Deprecated(node);
    return;
  }
  SectorsX = dims.GetIntAttribute("SectorsX", SectorsX);
  SectorsZ = dims.GetIntAttribute("SectorsZ", SectorsZ);
  // CellSizeEnum takes precedence; a CellSize attribute beside it is ignored.
  if (dims.HasAttribute("CellSizeEnum")) {
    u32 e = dims.GetUIntAttribute("CellSizeEnum", 0);
    if (e >= 4) {
      CORE_LOG(LOG_WARNING, "LandscapeDimensions::Load: invalid CellSizeEnum=%u, fallback to k0p5m.", e);
      e = 0;
    }
    SetCellSizeEnum(e);
  } else {
    // When CellSize is absent too, the current size is passed in, matches its own table entry and
    // is kept without a warning.
    TakeCellSize(*this, dims.GetFloatAttribute("CellSize", CellSize),
                 "LandscapeDimensions::Load: invalid CellSize=%g, clamped to closest enum.");
  }
  SurfaceMapTexelsPerCell = dims.GetUIntAttribute("SurfaceMapTexelsPerCell", SurfaceMapTexelsPerCell);
  MinY = dims.GetFloatAttribute("MinY", MinY);
  MaxY = dims.GetFloatAttribute("MaxY", MaxY);
}

// Values loaded earlier are overwritten even where attributes are absent. A node without sector
// counts ends with zero sectors, for which GetHeight reports an error.
void LandscapeDimensions::Load_Deprecated(XmlNode node) {
  SectorsX = node.GetIntAttribute("NumSectorsX", 0);
  SectorsZ = node.GetIntAttribute("NumSectorsZ", 0);
  TakeCellSize(*this, node.GetFloatAttribute("GridStep", 0.5f),
               "LandscapeDimensions::Load_Deprecated: invalid GridStep=%g, clamped to closest enum.");
  SurfaceMapTexelsPerCell = node.GetUIntAttribute("SurfaceMapTexelsPerCell", 1);
  MinY = node.GetFloatAttribute("MinY", 0.0f);
  MaxY = node.GetFloatAttribute("MaxY", 0.0f);
}

f32 GetHeight(const LandscapeDimensions& d, const Vector<f32>& grid, f32 x, f32 z) {
  const u64 columns = d.GridColumns();
  const u64 rows = d.GridRows();
  // One sector each way needs 17 x 17 = 289 heights. The negated comparison also rejects a NaN
  // cell size, which would otherwise reach the divisions below.
  if (columns < 2 || rows < 2 || grid.Size() != columns * rows || !(d.CellSize > 0.0f)) {
    CORE_LOG(LOG_ERROR, "LandscapeDimensions::GetHeight: no height grid for %d x %d sectors (%u heights held); 0 used",
             d.SectorsX, d.SectorsZ, grid.Size());
    return 0.0f;
  }
  const u32 nx = static_cast<u32>(columns - 1);
  const u32 nz = static_cast<u32>(rows - 1);
  const f32 cell = d.CellSize;
  // The landscape is centred on the origin: 16 cells of 0.5 m give a half extent of 4, so x from
  // -4 to 4 maps to fx from 0 to 16.
  const f32 halfX = static_cast<f32>(nx) * cell * 0.5f;
  const f32 halfZ = static_cast<f32>(nz) * cell * 0.5f;
  // NaN lands on the low edge rather than indexing with garbage.
  x = x > halfX ? halfX : (x >= -halfX ? x : -halfX);
  z = z > halfZ ? halfZ : (z >= -halfZ ? z : -halfZ);
  const f32 fx = (x + halfX) / cell;
  const f32 fz = (z + halfZ) / cell;
  u32 i = static_cast<u32>(std::floor(fx));
  u32 j = static_cast<u32>(std::floor(fz));
  // On the far edge fx equals nx, which would start a cell beyond the grid. Stepping back to the
  // last cell gives u = 1 there, and i + 1 remains a valid column.
  if (i > nx - 1) i = nx - 1;
  if (j > nz - 1) j = nz - 1;
  const f32 u = fx - static_cast<f32>(i);
  const f32 v = fz - static_cast<f32>(j);
  auto h = [&](u32 a, u32 b) { return grid[static_cast<u32>(static_cast<u64>(b) * columns + a)]; };
  const f32 h10 = h(i + 1, j);
  const f32 h01 = h(i, j + 1);
  f32 h00, h11;
  // Above 1 the point lies in the triangle with corner (i + 1, j + 1), otherwise in the one with
  // (i, j). The fourth corner is not read but extrapolated from the triangle's plane: h10 = 2, h01
  // = 4 and h11 = 10 give h00 = -4.
  if (u + v > 1.0f) {
    h11 = h(i + 1, j + 1);
    h00 = h01 + h10 - h11;
  } else {
    h00 = h(i, j);
    h11 = h01 + h10 - h00;
  }
  // Since h00 + h11 equals h01 + h10, both edges have the same slope along u, and this bilinear
  // blend is exactly the triangle's plane.
  const f32 a = h00 + (h10 - h00) * u;
  const f32 b = h01 + (h11 - h01) * u;
  return a + (b - a) * v;
}

LayerTextures::LayerTextures()
    : albedo(RenderStatics::WhiteTextureName()),
      normal(RenderStatics::FlatNormalTextureName()),
      specular(RenderStatics::BlackTextureName()) {}

LandscapeSurface::LandscapeSurface() : name(NameTable::Intern(StringView("Default"))) {
  layers.PushBack(SurfaceLayer{});
}

void SetLayerCount(Vector<SurfaceLayer>& layers, u32 n) {
  layers.Truncate(n);
  while (layers.Size() < n) layers.PushBack(SurfaceLayer{});
}

// The vector is cleared before copying, so the range must not point into the vector itself.
void AssignLayers(Vector<SurfaceLayer>& layers, const SurfaceLayer* first, const SurfaceLayer* last) {
  CORE_CHECK(first <= last);
  layers.Clear();
  for (const SurfaceLayer* l = first; l != last; ++l) layers.PushBack(*l);
}

void LoadSurfaceSlots(XmlNode node, i32 presetIds[LandscapeSurface::kSlots]) {
  const XmlNode surfaces = node.Child("Surfaces");
  if (surfaces.IsNull()) return;
  for (XmlNode s = surfaces.Child("Surface"); !s.IsNull(); s = s.NextSibling("Surface")) {
    // A Surface without an Index goes to slot 0, and when two name the same slot the later one
    // wins. Slots not mentioned keep what the caller put in the array.
    const u32 index = s.GetUIntAttribute("Index", 0);
    if (index >= LandscapeSurface::kSlots) continue;
    if (s.HasAttribute("PresetId")) presetIds[index] = static_cast<i32>(s.GetUIntAttribute("PresetId", 0));
  }
}

void FillSurfaceFromPreset(LandscapeSurface& slot, const LandscapeSurfacePreset& preset) {
  static constexpr u32 kOrientationCodes[8] = {0, 9, 45, 39, 27, 18, 54, 60};
  slot.presetId = preset.id;
  slot.name = preset.name;
  for (u32 i = 0; i < 6; ++i) slot.values[i] = preset.values[i];
  SetLayerCount(slot.layers, preset.layers.Size());
  // Layers kept from an earlier preset have every field overwritten below, so nothing of the old
  // preset remains.
  for (u32 i = 0; i < preset.layers.Size(); ++i) {
    const LandscapeSurfacePresetLayer& from = preset.layers[i];
    SurfaceLayer& to = slot.layers[i];
    to.textures = from.textures;
    for (u32 k = 0; k < 3; ++k) to.values[k] = from.values[k];
    const u32 r = from.orientation;
    // Checked before the table lookup, which has entries for 0-3 only. Textures and values are
    // already copied, so the layer loses just its turn.
    if (r > 3) {
      CORE_LOG(LOG_ERROR,
               "FillSurfaceFromPreset: surface preset %d, layer %u: orientation %u is not 0-3; the layer is not turned",
               preset.id, i, from.orientation);
      to.orientation = 0;
      continue;
    }
    // Each quarter turn has two neighbouring codes, unflipped then flipped: one turn without a
    // flip reads entry 2, which is 45, and two turns with a flip read entry 5, which is 18.
    to.orientation = kOrientationCodes[2 * r + (from.flip ? 1 : 0)];
  }
}

void OnLandscapeLoaded() {
  if (Renderer* r = Renderer::Get()) r->RequestTechniqueRebuild();
}
