// A map's "mapbounds.xml" over arbitrary bytes, read for the HUD map picture of a map that is not
// loaded.
//
// Input: the file's text. Invariants: no crash or hang; the answer is the same with and without a
// filter that accepts nothing; a chosen path lies under "levels/maps/<map>/hudmaps/" and never climbs
// out of it; no path is given on failure.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Xml/XmlDocument.h"
#include "FuzzSupport.h"
#include "Game/GameEntity/MapBounds.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
bool AcceptsNothing(const XmlNode&, const void*) { return false; }
bool AcceptsOdd(const XmlNode& child, const void*) { return std::strlen(child.Name()) % 2 == 1; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  String plain, none, odd;
  const bool a = ChooseMapHudPicture("fuzzmap", text, size, nullptr, nullptr, plain);
  const bool b = ChooseMapHudPicture("fuzzmap", text, size, AcceptsNothing, nullptr, none);
  Require(a == b);
  Require(!a || std::strcmp(plain.Data(), none.Data()) == 0);
  const bool c = ChooseMapHudPicture("fuzzmap", text, size, AcceptsOdd, nullptr, odd);
  for (const String* s : {&plain, &odd}) {
    if (s->Empty()) continue;
    static const char kPrefix[] = "levels/maps/fuzzmap/hudmaps/";
    Require(std::strncmp(s->Data(), kPrefix, sizeof(kPrefix) - 1) == 0);
    Require(IsRelativePathPart(StringView(s->Data() + sizeof(kPrefix) - 1)));
  }
  Require(a || plain.Empty());
  Require(c || odd.Empty());
  return 0;
}
