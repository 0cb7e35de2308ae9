/*
 * Converts a list of per-language texts to and from its settings form, with the same three keys on
 * both sides. ReadFrom only finds the nested object and hands it to ReadFromDict.
 */
#include "GameShared/LocalizedMessageSet.h"

#include "GameShared/SettingsFields.h"

bool LocalizedMessageSet::IsValid() const {
  // Header and text must come from the same entry: an "en" entry with only a header and another
  // with only a text do not add up to a valid set.
  for (const LocalizedMessageEntry& e : entries)
    if (e.langcode.View() == StringView("en") && e.header.Length() > 0 && e.text.Length() > 0) return true;
  return false;
}

void LocalizedMessageSet::ReadFrom(const Dict& d, const char* key) { ReadFromDict(Settings::Nested(d, key)); }

void LocalizedMessageSet::ReadFromDict(const Dict& in) {
  Settings::ReadRecordList(in, "localizationEntries", entries, [](LocalizedMessageEntry& e, const Dict& o) {
    e.langcode = Settings::ReadText(o, "langcode");
    e.header = Settings::ReadText(o, "header");
    e.text = Settings::ReadText(o, "text");
  });
}

void LocalizedMessageSet::WriteToDict(Dict& out) const {
  Settings::WriteRecordList(out, "localizationEntries", entries, [](const LocalizedMessageEntry& e, Dict& o) {
    Settings::WriteText(o, "langcode", e.langcode.View());
    Settings::WriteText(o, "header", e.header.View());
    Settings::WriteText(o, "text", e.text.View());
  });
}
