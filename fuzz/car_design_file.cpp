// Car design files over arbitrary bytes.
//
// Input: a design file's text. Invariants: no crash or hang (deep nesting is refused, not recursed
// into without bound); a document without a top-level "CarDesign" element reads as no design, and a
// refused read leaves the design empty.
#include <cstddef>
#include <cstdint>

#include "Core/Xml/XmlDocument.h"
#include "FuzzSupport.h"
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
  return 0;
}
