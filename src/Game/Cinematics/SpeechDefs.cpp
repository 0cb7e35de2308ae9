/*
 * Fills one process-wide table with speech records from an XML document and checks the result for
 * data mistakes. Load empties the table, reads the file and passes the document to OnFileLoaded,
 * which only appends, so parsing twice without Clear keeps the earlier records as well. Subtypes
 * and sound paths are stored as interned ids, condition names as strings. CheckData walks the
 * finished table with lookups supplied by its caller and changes nothing in it.
 */
#include "Game/Cinematics/SpeechDefs.h"

#include <algorithm>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Text/Tokenizer.h"
#include "Core/Xml/XmlDocument.h"

namespace {

constexpr const char* kPath = "gamedata/speeches.xml";
constexpr CharSet kDelimiters(", \t\n\r");

// Built on first use and never destroyed, so a call made during static destruction still finds it.
Vector<SpeechDef>& Table() {
  static Vector<SpeechDef>* table = new Vector<SpeechDef>();
  return *table;
}

using ListTokenizer = SizedTokenizer<SpeechDef::kMaxListBytes, SpeechDef::kMaxTokens>;

// The `name` attribute of the first child of that name, split; nothing without the child.
template <typename Add>
void ReadList(const XmlNode& speech, const char* child, Add add) {
  const XmlNode node = speech.Child(child);
  if (!node) return;
  const char* text = node.GetAttribute("name");
  // One token buffer per thread serves all calls, so `add` must not call ReadList itself: the
  // inner Split would replace the tokens this loop is walking.
  static thread_local ListTokenizer tokens;
  tokens.Split(StringView(text), kDelimiters);
  for (const TokenView& t : tokens) add(t.text);
}

// Names kept sorted by text so that a repeat is found by binary search.
bool InsertSorted(Vector<const char*>& set, const char* text) {
  auto less = [](const char* a, const char* b) { return std::strcmp(a, b) < 0; };
  const u32 at = static_cast<u32>(std::lower_bound(set.begin(), set.end(), text, less) - set.begin());
  if (at < set.Size() && std::strcmp(set[at], text) == 0) return false;
  set.PushBack(text);
  // The new entry sits at the end and is turned into place: with {a, c} and "b", `at` is 1, the
  // push gives {a, c, b} and the rotate {a, b, c}.
  std::rotate(set.begin() + at, set.end() - 1, set.end());
  return true;
}

}  // namespace

void SpeechDef::Load() {
  Clear();
  XmlDocument document;
  const bool ok = document.LoadFile(StringView(kPath));
  if (!ok) CORE_LOG(LOG_WARNING, "SpeechDef: cannot read '%s'", kPath);
  OnFileLoaded(ok, document);
}

void SpeechDef::OnFileLoaded(bool success, const XmlDocument& document) {
  if (!success) return;
  const XmlNode root = document.Child("Speeches");
  if (!root) {
    CORE_LOG(LOG_WARNING, "SpeechDef. Failed to find 'Speeches' node in XML.");
    return;
  }
  Vector<SpeechDef>& table = Table();
  // Nameless nodes are counted too, so this is an upper bound and the pushes below stay within it.
  table.Reserve(table.Size() + root.CountChildrenNamed("Speech"));
  for (XmlNode s = root.Child("Speech"); s; s = s.NextSibling("Speech")) {
    const char* name = s.GetAttribute("name");
    if (!name || !*name) continue;
    table.PushBack(SpeechDef());
    SpeechDef& d = table.Back();
    d.name = SharedString(name);
    ReadList(s, "Defs", [&](StringView t) { d.conditions.PushBack(SharedString(t)); });
    if (const XmlNode sub = s.Child("SubType"); sub && sub.HasAttribute("name"))
      d.subtype = NameTable::Intern(StringView(sub.GetAttribute("name")));
    ReadList(s, "sounds_ru", [&](StringView t) { d.soundsRu.PushBack(NameTable::Intern(t)); });
    ReadList(s, "sounds_en", [&](StringView t) { d.soundsEn.PushBack(NameTable::Intern(t)); });
  }
}

void SpeechDef::Clear() { Table().Clear(); }
u32 SpeechDef::Count() { return Table().Size(); }
// The pointer goes straight into the table, so Clear or a further parse can invalidate it.
const SpeechDef* SpeechDef::At(u32 index) { return index < Table().Size() ? &Table()[index] : nullptr; }

u32 SpeechDef::CheckData(const Lookups& lookups) {
  u32 messages = 0;
  // Both sets borrow their text from the table and the name table and span all records, so a
  // condition repeated in two records, or twice in one, is reported.
  Vector<const char*> subtypes;
  Vector<const char*> conditions;
  const Vector<SpeechDef>& table = Table();
  for (u32 i = 0; i < table.Size(); ++i) {
    const SpeechDef& d = table[i];
    const char* name = d.name.c_str();
    const bool bare = d.conditions.Empty() && d.subtype == 0;
    if (i == 0 && !bare) {
      CORE_LOG(LOG_ERROR, "SpeechDef::CheckData: There are Condition Defs or SubType in Default Def: '%s'.", name);
      ++messages;
    } else if (i > 0 && bare) {
      CORE_LOG(LOG_ERROR, "SpeechDef::CheckData: There are empty Condition Defs and SubType in Def: '%s'.", name);
      ++messages;
    }
    if (d.subtype != 0) {
      const char* sub = NameTable::GetText(d.subtype);
      if (!InsertSorted(subtypes, sub)) {
        CORE_LOG(LOG_ERROR, "SpeechDef::CheckData: There is duplicate subtype '%s'.", sub);
        ++messages;
      }
      if (lookups.findSubtype && lookups.findSubtype(d.subtype) <= 0) {
        CORE_LOG(LOG_ERROR, "SpeechDef::CheckData:'%s'. Unknown subtype '%s'.", name, sub);
        ++messages;
      }
    }
    for (const SharedString& c : d.conditions) {
      if (!InsertSorted(conditions, c.c_str())) {
        CORE_LOG(LOG_ERROR, "SpeechDef::CheckData: There is duplicate conditionDef '%s'.", c.c_str());
        ++messages;
      }
      if (lookups.itemDefExists && !lookups.itemDefExists(c)) {
        CORE_LOG(LOG_ERROR, "SpeechDef::CheckData:'%s'. Unknown KepItemDef '%s'.", name, c.c_str());
        ++messages;
      }
    }
    // One language is enough: a record with only Russian or only English sounds passes.
    if (d.soundsRu.Empty() && d.soundsEn.Empty()) {
      CORE_LOG(LOG_ERROR, "SpeechDef::CheckData:'%s'. Has no sound paths.", name);
      ++messages;
    }
  }
  return messages;
}
