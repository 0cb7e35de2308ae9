// Texts that settings documents carry in several languages: {"localizationEntries": [{"langcode",
// "header", "text"}, ...]}, kept under an item's "localizedSet" key. Admin messages and giveaways
// require an English entry with both texts.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"

struct LocalizedMessageEntry {
  String langcode;
  String header;
  String text;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

struct LocalizedMessageSet {
  Vector<LocalizedMessageEntry> localizationEntries;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

// The set under the item's "localizedSet"; no entries when the key holds no object.
void ReadLocalizedSet(const Dict& item, LocalizedMessageSet& out);
void WriteLocalizedSet(Dict& item, const LocalizedMessageSet& set);
// Some entry has the language code "en" exactly and a non-empty header and text.
bool HasEnglishTexts(const LocalizedMessageSet& set);
