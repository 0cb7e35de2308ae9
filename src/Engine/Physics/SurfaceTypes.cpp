/*
 * Keeps one shared list of interned names in which a name's position is its index. Load goes
 * through LoadFrom to LoadFromDocument, which appends entries with AddName, so indices follow the
 * file's order and may change with a reload.
 */
#include "Engine/Physics/SurfaceTypes.h"

#include "Core/Containers/NameTable.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/TempMemory.h"
#include "Core/Xml/XmlDocument.h"

namespace {

Vector<u32>& List() {
  static Vector<u32> s_list;
  return s_list;
}

}  // namespace

namespace SurfaceTypes {

void Load() { LoadFrom(StringView(kFilePath)); }

void LoadFrom(StringView path) {
  // Cleared before parsing, so a failed load does not leave the previous list in place.
  List().Clear();
  // Declared before the document, which allocates from it, so that it is destroyed after it.
  TempMemoryScope scope;
  XmlDocument doc;
  if (doc.LoadFile(path, kXmlParseDefault, TempMemoryScope::Allocator())) LoadFromDocument(doc);
}

void LoadFromDocument(const XmlDocument& doc) {
  Vector<u32>& list = List();
  list.Clear();
  XmlNode root = doc.Child("SurfaceTypes");
  if (root.IsNull()) return;
  list.Reserve(root.CountChildrenNamed("SurfaceType"));
  for (XmlNode n = root.Child("SurfaceType"); !n.IsNull(); n = n.NextSibling("SurfaceType"))
    AddName(n.GetAttribute("name"));
}

i32 IndexOf(u32 nameId) {
  const Vector<u32>& list = List();
  for (u32 i = 0; i < list.Size(); ++i) {
    if (list[i] == nameId) return static_cast<i32>(i);
  }
  return -1;
}

void AddName(const char* text) { List().PushBack(NameTable::Intern(StringView(text ? text : ""))); }

u32 Count() { return List().Size(); }
u32 NameAt(u32 index) { return List()[index]; }

}  // namespace SurfaceTypes
