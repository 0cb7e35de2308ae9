// The "Relationship" attribute of a level file's entity element, from file bytes parsed as XML.
//
// A value read back is the default for an absent or empty attribute, or the decimal text exactly; a
// text that is no 32-bit decimal is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Core/Xml/XmlDocument.h"
#include "FuzzSupport.h"
#include "Game/GameEntity/GameEntitySpawn.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  if (!doc.LoadBuffer(reinterpret_cast<const char*>(data), size)) return 0;
  XmlNode element = doc.DocumentElement();
  if (!element) return 0;
  i32 group = 0;
  const bool ok = ReadPlacementRelationship(&element, 17, group, "fuzz entity");
  XmlAttribute first;
  for (XmlAttribute a = element.FirstAttribute(); a; a = a.Next()) {
    if (std::strcmp(a.Name(), "Relationship") == 0) {
      first = a;
      break;
    }
  }
  if (!first || first.Value()[0] == '\0') {
    Require(ok && group == 17);
  } else if (ok) {
    char* end = nullptr;
    const long long v = std::strtoll(first.Value(), &end, 10);
    Require(*end == '\0' && v == group);
  } else {
    Require(group == 17);
  }
  return 0;
}
