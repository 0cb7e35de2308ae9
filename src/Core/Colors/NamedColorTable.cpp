/*
 * Loads named colours from XML and answers lookups by name or by name id. A loader parses the
 * document, then BuildFrom collects the usable entries in a local vector, sorts them, drops
 * duplicates and hands the result to the shared storage in one step. Until that step the old table
 * stays in place, so a document that can't be parsed or lacks its root changes nothing. Lookups
 * bisect the storage and rely on the order made here.
 */
#include "Core/Colors/NamedColorTable.h"

#include <algorithm>
#include <new>

#include "Core/Base/Log.h"
#include "Core/Colors/ColorTable.h"
#include "Core/Containers/NameTable.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/StaticString.h"
#include "Core/Xml/XmlDocument.h"

// The entries live in the shared colour storage (ColorTable.h), which keeps them in name order.

namespace {

int Compare(StringView a, StringView b) { return NamedColours::CompareNames(a, b); }

StringView NameOf(const NamedColorEntry& e) { return StringView(e.name, e.nameLength); }

// Assign copies the records as bytes and does not sort, so the vector must be in order and free of
// duplicates; it may be destroyed afterwards.
void ReplaceEntries(Vector<NamedColorEntry>& sorted) { NamedColours::Assign(sorted.Data(), sorted.Size()); }

const NamedColorEntry* Search(StringView name) {
  NamedColorEntry* r = NamedColours::Find(name);
  // Turns the storage's end pointer into null, the "not found" value that callers test for.
  return r == NamedColours::End() ? nullptr : r;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Bad children are skipped one by one and do not fail the load. A root without a usable child
// therefore returns true and leaves the table empty.
bool BuildFrom(const XmlDocument& doc, const char* fileName) {
  const XmlNode root = doc.Child("Colors");
  if (root.IsNull()) {
    CORE_LOG(LOG_ERROR, "Load '%s': Root node <Colors> not found.", fileName);
    return false;
  }
  Vector<NamedColorEntry> entries("Core/NamedColours");
  for (XmlNode n = root.FirstChildElement(); !n.IsNull(); n = n.NextSiblingElement()) {
    const StringView name(n.GetAttribute("name"));
    // "color" is read only when "value" is absent; a "value" that is present but bad gets the
    // child skipped even if "color" is good.
    const char* valueText = n.HasAttribute("value") ? n.GetAttribute("value") : n.GetAttribute("color");
    u32 color = 0;
    // The length test guards ptr[0]. Only literal forms are accepted, so an entry can't refer to
    // another colour by name and the result doesn't depend on the table being replaced.
    if (name.len == 0 || !IsLetter(name.ptr[0]) || !ParseColorBytes(StringView(valueText), color)) {
      CORE_LOG(LOG_WARNING, "Load '%s': colour '%s' skipped: bad name or value '%s'.", fileName, name.ptr, valueText);
      continue;
    }
    NamedColorEntry e;
    e.nameId = NameTable::Intern(name);
    // Name and length come from the name table, not from the document, because the entries outlive
    // the document, which is local to the loader.
    e.name = NameTable::GetText(e.nameId);
    e.nameLength = NameTable::GetLength(e.nameId);
    e.color = color;
    e.colorF = Color4f::FromPacked(color);
    e.listed = n.GetBoolAttribute("listed", false) ? 1 : 0;
    entries.PushBack(e);
  }
  // Sorted with the file order kept among equal names, so the last of them is the one to keep.
  std::stable_sort(entries.begin(), entries.end(), [](const NamedColorEntry& a, const NamedColorEntry& b) {
    return Compare(NameOf(a), NameOf(b)) < 0;
  });
  // Compacts in place; `out` never passes i, so no unread entry is overwritten. Blue, RED, red:
  // the first two are kept, red then replaces RED, and the size becomes 2.
  u32 out = 0;
  for (u32 i = 0; i < entries.Size(); ++i) {
    if (out > 0 && Compare(NameOf(entries[out - 1]), NameOf(entries[i])) == 0)
      entries[out - 1] = entries[i];
    else
      entries[out++] = entries[i];
  }
  entries.Resize(out);
  ReplaceEntries(entries);
  return true;
}

}  // namespace

namespace NamedColorTable {

bool Load() { return LoadFile(StringView(kFileName)); }

bool LoadFile(StringView path) {
  // A terminated copy for the "%s" messages, as a StringView need not end in NUL; the file itself
  // is opened by `path`.
  const StaticString<260> name(path);
  XmlDocument doc;
  if (!doc.LoadFile(path)) {
    CORE_LOG(LOG_ERROR, "Parse XML file '%s' failed.", name.c_str());
    return false;
  }
  return BuildFrom(doc, name.c_str());
}

bool LoadFromText(const char* text, size_t length, const char* name) {
  XmlDocument doc;
  if (!doc.LoadBuffer(text, length)) {
    CORE_LOG(LOG_ERROR, "Parse XML file '%s' failed.", name);
    return false;
  }
  return BuildFrom(doc, name);
}

const NamedColorEntry* Entries() { return NamedColours::Begin(); }
u32 Count() { return NamedColours::Count(); }

const NamedColorEntry* FindExact(StringView name) {
  if (!name.ptr || name.len == 0) return nullptr;
  return Search(name);
}

const NamedColorEntry* FindById(u32 nameId) {
  // The empty id marks a direct colour, which has no name to look up.
  if (nameId == NameTable::kEmptyId) return nullptr;
  // By the id's text: an id of the same name in another letter case finds the entry too.
  return Search(StringView(NameTable::GetText(nameId), NameTable::GetLength(nameId)));
}

// Frees the records, so entry pointers obtained earlier must not be used after this.
void Clear() { NamedColours::Clear(); }

}  // namespace NamedColorTable
