// The named-colour table ("ui/colors.xml") over any bytes.
//
// Input: the file's text. Invariants: a text that does not load leaves the table as it was; one that
// loads gives entries in strictly increasing name order (without regard to case, the shorter name
// first where one is the start of the other), no more than the file's colour elements, each named by
// a text that begins with a letter and is its name id's text, its float colour the packed one over
// 255, and found by its name in any case; the text form of an entry with a one-word name reads back
// as its colour, and so does the numeric form of a colour that is not the entry's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/Colors/NamedColorTable.h"
#include "Core/Containers/NameTable.h"
#include "Core/Text/String.h"
#include "Core/Xml/XmlDocument.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

const char kBefore[] = "<Colors><c name='Ember' value='255 128 0'/><c name='slate' color='#405060'/></Colors>";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Negative, zero or positive as a is ordered before, with or after b.
int Order(StringView a, StringView b) {
  const u32 n = a.len < b.len ? a.len : b.len;
  for (u32 i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(Lower(a.ptr[i]));
    const unsigned char y = static_cast<unsigned char>(Lower(b.ptr[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.len == b.len ? 0 : (a.len < b.len ? -1 : 1);
}

struct Snapshot {
  std::vector<std::string> names;
  std::vector<u32> colors;
  static Snapshot Take() {
    Snapshot s;
    for (u32 i = 0; i < NamedColorTable::Count(); ++i) {
      const NamedColorEntry& e = NamedColorTable::Entries()[i];
      s.names.emplace_back(e.name, e.nameLength);
      s.colors.push_back(e.color);
    }
    return s;
  }
  bool operator==(const Snapshot& o) const { return names == o.names && colors == o.colors; }
};

}  // namespace

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Require(NamedColorTable::LoadFromText(kBefore, sizeof kBefore - 1, "before.xml"));
  const Snapshot before = Snapshot::Take();
  Require(before.names.size() == 2);

  const bool loaded = NamedColorTable::LoadFromText(reinterpret_cast<const char*>(data), size, "fuzz.xml");
  if (!loaded) {
    Require(Snapshot::Take() == before);
    return 0;
  }
  u32 elements = 0;
  XmlDocument doc;
  if (doc.LoadBuffer(reinterpret_cast<const char*>(data), size))
    for (XmlNode n = doc.Child("Colors").FirstChildElement(); !n.IsNull(); n = n.NextSiblingElement()) ++elements;
  Require(NamedColorTable::Count() <= elements);

  const NamedColorEntry* entries = NamedColorTable::Entries();
  for (u32 i = 0; i < NamedColorTable::Count(); ++i) {
    const NamedColorEntry& e = entries[i];
    const StringView name(e.name, e.nameLength);
    Require(name.len > 0 && Lower(name.ptr[0]) >= 'a' && Lower(name.ptr[0]) <= 'z');
    Require(NameTable::GetLength(e.nameId) == name.len && NameTable::GetText(e.nameId) == e.name);
    if (i > 0) Require(Order(StringView(entries[i - 1].name, entries[i - 1].nameLength), name) < 0);
    Require(e.colorF == Color4f::FromPacked(e.color));
    Require(NamedColorTable::FindExact(name) == &e && NamedColor::Find(name) == &e);
    std::string other(name.ptr, name.len);
    for (char& c : other) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : Lower(c);
    Require(NamedColor::Find(StringView(other.data(), static_cast<u32>(other.size()))) == &e);

    // A name with a blank in it is kept and found by lookup, but the text form reads words: only
    // one-word names come back from it.
    bool oneWord = true;
    for (u32 k = 0; k < name.len; ++k)
      oneWord &= name.ptr[k] != ' ' && name.ptr[k] != '\t' && name.ptr[k] != '\n' && name.ptr[k] != '\r';
    String text;
    NamedColor back;
    if (oneWord) {
      NamedColor{e.color, e.nameId}.ToText(text);
      Require(NamedColor::FromText(back, text.View()) && back.color == e.color);
    }
    const NamedColor plain{e.color ^ 0x00010101u, 0};
    text.Clear();
    plain.ToText(text);
    Require(NamedColor::FromText(back, text.View()) && back.color == plain.color);
  }
  return 0;
}
