// A map's allowed environment items over arbitrary bytes.
//
// Input: an XML text read as a map's "envsettings.mxml". Invariants: no crash or hang; every
// selection is non-empty exactly when the map has items, and names only ids the map's items hold.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "Core/Xml/XmlDocument.h"
#include "FuzzSupport.h"
#include "FuzzXml.h"
#include "Game/Gameplay/Rules/LevelEnvSelection.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  if (!fuzz::LoadXml(doc, data, size)) return 0;
  const std::vector<MapEnvItem> items = ParseMapEnvItems(doc.Root().Child("EnvSettings"));
  const std::vector<u32> festivalSets[] = {{}, {0}, {1}, {0, 7}, {8}};
  for (const std::vector<u32>& festivals : festivalSets)
    for (u32 flags : {0u, 1u, 2u, 3u}) {
      const std::vector<i32> ids = SelectMapEnvItems(items, StringView("Race"), festivals, flags);
      Require(ids.empty() == items.empty());
      for (i32 id : ids)
        Require(std::any_of(items.begin(), items.end(), [&](const MapEnvItem& i) { return i32(i.id) == id; }));
    }
  return 0;
}
