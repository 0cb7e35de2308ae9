// Car design files over arbitrary bytes.
//
// Input: a design file's text. Invariants: no crash or hang (deep nesting is refused, not recursed
// into without bound); a document without a top-level "CarDesign" element reads as no design, and a
// refused read leaves the design empty. The spawn layout read from it holds at most 24 decals, each
// with a finite placement and scale.
#include <cstddef>
#include <cstdint>

#include <cmath>

#include "Core/Xml/XmlDocument.h"
#include "FuzzSupport.h"
#include "Game/Car/CarDesignSpawn.h"
#include "FuzzXml.h"
#include "GameShared/ServerObject/SODesignStandIns.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  if (!fuzz::LoadXml(doc, data, size)) return 0;
  CarDesign design;
  const XmlNode top = doc.Child("CarDesign");
  const bool read = CarDesign::ReadFromXml(design, top, "fuzz.xml");
  if (top.IsNull()) Require(!read);
  if (!read) Require(design.data.Count() == 0);
  CarDesignLayout layout;
  if (read && ReadCarDesignLayout(design.data, layout, "fuzz.xml")) {
    Require(layout.decals.Size() <= CarDesignLayout::kMaxDesignDecals);
    for (const CarDesignDecalEntry& d : layout.decals)
      Require(std::isfinite(d.position.x) && std::isfinite(d.position.y) && std::isfinite(d.position.z) &&
              std::isfinite(d.rotation.x) && std::isfinite(d.rotation.w) && std::isfinite(d.scale));
  }
  return 0;
}
