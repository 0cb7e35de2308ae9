// The water material attributes of level-file elements over arbitrary bytes.
//
// Input: an XML text; every element is read as a water volume's node, with layered water available
// or not (alternating). Invariants: no crash or hang; the version after reading is 1 for legacy and 2
// for layered water; the depth is a finite number; saving and reading the saved node again gives the
// same depth, legacy floats and texture slots.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Xml/XmlDocument.h"
#include "FuzzSupport.h"
#include "Game/GameEntity/WaterMaterial.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  if (!doc.LoadBuffer(reinterpret_cast<const char*>(data), size)) return 0;
  u32 k = 0;
  for (XmlNode n = doc.DocumentElement(); n && k < 32; n = n.NextSiblingElement(), ++k) {
    const bool layered = (k & 1) == 0;
    WaterMaterialState s;
    ReadWaterMaterial(nullptr, &n, layered, s);
    Require(s.version == (layered ? 2u : 1u));
    Require(std::isfinite(s.depth));
    XmlDocument out;
    XmlNode saved = out.CreateRoot("Entity");
    SaveWaterMaterial(s, saved);
    WaterMaterialState again;
    ReadWaterMaterial(nullptr, &saved, layered, again);
    Require(std::memcmp(&again.depth, &s.depth, 4) == 0);
    Require(std::memcmp(&again.params.legacy, &s.params.legacy, sizeof(WaterLegacyParams)) == 0);
    Require(std::memcmp(again.params.samplers, s.params.samplers, sizeof(s.params.samplers)) == 0);
    Require(std::memcmp(again.params.legacyTextures, s.params.legacyTextures, sizeof(s.params.legacyTextures)) == 0);
  }
  return 0;
}
