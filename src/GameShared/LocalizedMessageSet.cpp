#include "GameShared/LocalizedMessageSet.h"

#include "GameShared/SettingsFields.h"

void LocalizedMessageEntry::ReadFromDict(const Dict& in) {
  langcode = Settings::ReadText(in, "langcode");
  header = Settings::ReadText(in, "header");
  text = Settings::ReadText(in, "text");
}

void LocalizedMessageEntry::WriteToDict(Dict& out) const {
  Settings::WriteText(out, "langcode", langcode.View());
  Settings::WriteText(out, "header", header.View());
  Settings::WriteText(out, "text", text.View());
}

void LocalizedMessageSet::ReadFromDict(const Dict& in) {
  Settings::ReadRecordList(in, "localizationEntries", localizationEntries);
}

void LocalizedMessageSet::WriteToDict(Dict& out) const {
  Settings::WriteRecordList(out, "localizationEntries", localizationEntries);
}

void ReadLocalizedSet(const Dict& item, LocalizedMessageSet& out) {
  out.ReadFromDict(Settings::Nested(item, "localizedSet"));
}

void WriteLocalizedSet(Dict& item, const LocalizedMessageSet& set) {
  set.WriteToDict(Settings::WriteNested(item, "localizedSet"));
}

bool HasEnglishTexts(const LocalizedMessageSet& set) {
  for (const LocalizedMessageEntry& e : set.localizationEntries)
    if (e.langcode.View() == StringView("en") && e.header.Length() && e.text.Length()) return true;
  return false;
}
