// A level's "settings.mxml" over arbitrary bytes.
//
// Input: an XML text read as map settings over the defaults. Invariants: no crash or hang; a
// document without a top-level "Settings" element leaves every default.
#include <cstddef>
#include <cstdint>

#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/MapSettings.h"
#include "FuzzSupport.h"
#include "FuzzXml.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  if (!fuzz::LoadXml(doc, data, size)) return 0;
  MapSettings s;
  ReadMapSettings(doc, s);
  if (doc.Root().Child("Settings").IsNull()) {
    const MapSettings d;
    Require(s.farClipPlane == d.farClipPlane && s.clampFloorMap == d.clampFloorMap &&
            s.billboardDistanceScale == d.billboardDistanceScale &&
            s.probeBakingNearClipPlane == d.probeBakingNearClipPlane);
  }
  return 0;
}
