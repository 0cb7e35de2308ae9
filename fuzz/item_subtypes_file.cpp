// The item subtype file over arbitrary bytes.
//
// Input: an XML text parsed as "gamedata/item_subtypes.xml" into the subtype table.
// Invariants: no crash or hang; whatever the text, the table is loaded, entry 0 is "NONE", every name
// is at most 64 characters, the entry a name finds has that name, and an index past the end reads
// as "NONE".
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Base/StringView.h"
#include "FuzzSupport.h"
#include "FuzzXml.h"
#include "GameShared/ItemSubtype.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  const bool ok = fuzz::LoadXml(doc, data, size);
  ItemSubtype table;
  table.ParseDocument(ok, doc);
  Require(table.IsLoaded());
  Require(table.Count() >= 1);
  Require(std::strcmp(table.GetByIndex(0), "NONE") == 0);
  for (u32 i = 0; i < table.Count(); ++i) {
    const char* name = table.GetByIndex(static_cast<i32>(i));
    const size_t length = std::strlen(name);
    Require(length <= ItemSubtype::kMaxNameLength);
    const i32 found = table.FindByName(StringView(name, static_cast<u32>(length)));
    if (found >= 0) Require(std::strcmp(table.GetByIndex(found), name) == 0);
  }
  Require(std::strcmp(table.GetByIndex(static_cast<i32>(table.Count())), "NONE") == 0);
  table.CheckData();
  return 0;
}
