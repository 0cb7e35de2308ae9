// A level's "colormaps.xml" over arbitrary bytes.
//
// Input: an XML text read as grass colour maps after the default one. Invariants: no crash or hang;
// the default stays first and the list stays in strictly ascending Guid order.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/GrassSystem.h"
#include "Engine/Renderer/Scene.h"
#include "FuzzSupport.h"
#include "FuzzXml.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  if (!fuzz::LoadXml(doc, data, size)) return 0;
  static Scene scene(StringView("fuzz"), {});
  GrassSystem grass(scene, false);
  grass.AddDefaultColormap(StringView("levels/fuzz/"), Vec4(0, 0, 0, 0), Vec4(1, 1, 1, 0));
  grass.ReadGrassColormaps(doc, "levels/fuzz/colormaps.xml");
  const Vector<GrassColormap>& maps = grass.Colormaps();
  Require(!maps.Empty() && maps[0].guid.IsNull());
  for (u32 i = 1; i < maps.Size(); ++i) Require(std::memcmp(maps[i - 1].guid.bytes, maps[i].guid.bytes, 16) < 0);
  return 0;
}
