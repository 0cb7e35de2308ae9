// A decal spline's pattern settings over arbitrary bytes.
//
// Input: an XML element read as the entity's level node. Invariants: no crash or hang; what is read
// writes out and reads back to the same settings.
#include <cstddef>
#include <cstdint>

#include "Core/Xml/XmlDocument.h"
#include "FuzzSupport.h"
#include "FuzzXml.h"
#include "Game/GameEntity/DecalSplinePattern.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  if (!fuzz::LoadXml(doc, data, size)) return 0;
  const XmlNode top = doc.DocumentElement();
  if (top.IsNull()) return 0;
  DecalSplinePatternSettings s;
  s.Read(top, "fuzz");
  XmlDocument out;
  const char* empty = "<Entity/>";
  out.LoadBuffer(empty, 9);
  XmlNode node = out.DocumentElement();
  s.Write(node);
  DecalSplinePatternSettings back;
  back.Read(node, "fuzz");
  Require(back.variants.Size() == s.variants.Size());
  for (u32 i = 0; i < s.variants.Size(); ++i) Require(back.variants[i] == s.variants[i]);
  Require(back.spacingPeriod == s.spacingPeriod && back.spacingForPattern == s.spacingForPattern);
  Require(back.pattern == s.pattern);
  return 0;
}
