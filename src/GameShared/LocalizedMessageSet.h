// Texts of a notice in several languages, and the interval of time records that settings give as two
// ISO 8601 texts.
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

// {"start", "end"} as ISO 8601 date-time texts (an integer counts as milliseconds); 0 when absent.
struct TimeIntervalIso {
  i64 start = 0;
  i64 end = 0;
  // A real window: start before end, and not both unset.
  bool IsWindow() const { return start < end && !(start == 0 && end == 0); }
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};
