// A landscape's dimensions and surface slots over arbitrary bytes, and height lookups over a grid of
// the dimensions read.
//
// Input: an XML text whose document element is read as the landscape's root node. Invariants: no
// crash or hang; the cell size is always one of 0.5, 1, 2 and 4 and the one the enum names (0.5 for
// enums outside 1-3); heights over a flat grid are its height,
// and 0 when the grid is too large to be made here.
#include <cstddef>
#include <cstdint>

#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/LandscapeDimensions.h"
#include "FuzzSupport.h"
#include "FuzzXml.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  if (!fuzz::LoadXml(doc, data, size)) return 0;
  const XmlNode root = doc.DocumentElement();
  LandscapeDimensions d;
  d.Load(root);
  const f32 sizes[4] = {0.5f, 1.0f, 2.0f, 4.0f};
  Require(d.CellSize == (d.CellSizeEnum >= 1 && d.CellSizeEnum <= 3 ? sizes[d.CellSizeEnum] : 0.5f));

  i32 ids[LandscapeSurface::kSlots];
  for (i32& id : ids) id = -7;
  LoadSurfaceSlots(root, ids);

  // Only a modest grid is made; anything the file claims beyond it is looked up without one.
  Vector<f32> grid;
  const u64 corners = d.GridColumns() * d.GridRows();
  if (d.SectorsX > 0 && d.SectorsZ > 0 && corners <= 4096)
    for (u64 i = 0; i < corners; ++i) grid.PushBack(2.5f);
  const f32 probe[3] = {0.0f, 1e9f, -3.25f};
  for (f32 x : probe)
    for (f32 z : probe) {
      const f32 h = GetHeight(d, grid, x, z);
      Require(grid.Empty() ? h == 0.0f : h == 2.5f);
    }
  return 0;
}
