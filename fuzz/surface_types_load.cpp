// The surface types file (gamedata/materials/surface_types.xml) over any bytes.
//
// Input: the file's text. Invariants: one entry per "SurfaceType" child of the first "SurfaceTypes"
// element, in order, named by its "name" attribute (empty when it has none); every entry's name is
// found at its own index or at that of an earlier entry of the same name; a name in no entry is not
// found; a document without the element empties the list.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Containers/NameTable.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Physics/SurfaceTypes.h"
#include "FuzzSupport.h"
#include "FuzzXml.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SurfaceTypes::AddName("asphalt");
  SurfaceTypes::LoadFromDocument(XmlDocument());
  Require(SurfaceTypes::Count() == 0);
  XmlDocument doc;
  if (!fuzz::LoadXml(doc, data, size)) return 0;
  SurfaceTypes::AddName("asphalt");
  SurfaceTypes::LoadFromDocument(doc);
  const XmlNode root = doc.Child("SurfaceTypes");
  u32 i = 0;
  if (!root.IsNull()) {
    for (XmlNode n = root.Child("SurfaceType"); !n.IsNull(); n = n.NextSibling("SurfaceType"), ++i) {
      Require(i < SurfaceTypes::Count());
      const char* name = n.GetAttribute("name");
      const u32 id = SurfaceTypes::NameAt(i);
      const size_t length = std::strlen(name);
      if (length <= NameTable::kMaxLength)
        Require(NameTable::GetLength(id) == length && std::memcmp(NameTable::GetText(id), name, length) == 0);
      const i32 at = SurfaceTypes::IndexOf(id);
      Require(at >= 0 && static_cast<u32>(at) <= i && SurfaceTypes::NameAt(static_cast<u32>(at)) == id);
    }
  }
  Require(SurfaceTypes::Count() == i);
  // An id that names no entry of the list.
  const u32 absent = NameTable::Intern(StringView("surface type of no file \x01"));
  for (u32 k = 0; k < SurfaceTypes::Count(); ++k)
    if (SurfaceTypes::NameAt(k) == absent) return 0;
  Require(SurfaceTypes::IndexOf(absent) == -1);
  return 0;
}
