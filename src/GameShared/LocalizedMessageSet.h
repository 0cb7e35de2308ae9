// Texts of a notice in several languages.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"

struct LocalizedMessageEntry {
  String langcode;
  String header;
  String text;
};

// {"localizationEntries": [{"langcode", "header", "text"}]}.
struct LocalizedMessageSet {
  Vector<LocalizedMessageEntry> entries;

  // An English entry with both a header and a text: every notice must at least read in English.
  bool IsValid() const;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
  // The set under the key; a missing or non-object value reads as an empty set.
  void ReadFrom(const Dict& d, const char* key);
};
