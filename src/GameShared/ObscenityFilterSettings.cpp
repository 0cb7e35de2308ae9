/*
 * Loads and stores the two extra word lists and checks the stop list by folding each entry and
 * requiring the result to equal the entry itself.
 */
#include "GameShared/ObscenityFilterSettings.h"

#include "Core/TextFold/TextFold.h"
#include "GameShared/SettingsFields.h"

void ObscenityFilterSettings::ReadFromDict(const Dict& in) {
  Settings::ReadTextList(in, "additionalStopList", additionalStopList);
  Settings::ReadTextList(in, "additionalWhiteList", additionalWhiteList);
}

void ObscenityFilterSettings::WriteToDict(Dict& out) const {
  Settings::WriteTextList(out, "additionalStopList", additionalStopList);
  Settings::WriteTextList(out, "additionalWhiteList", additionalWhiteList);
}

bool ObscenityFilterSettings::Validate(String& errors) const {
  // Apply works from this table, so it is set up before the loop.
  TextFold::InitTable();
  bool ok = true;
  Vector<char> folded;
  for (const String& entry : additionalStopList) {
    // Leaves three output bytes for each input byte: an entry of 10 bytes gets 30 plus the
    // reserve.
    folded.Resize(entry.Length() * 3 + TextFoldTable::kOutputReserve);
    const u32 n = TextFold::Apply(entry.c_str(), entry.Length(), folded.Data(), folded.Size());
    if (StringView(folded.Data(), n) != entry.View()) {
      const String lower(StringView(folded.Data(), n));
      errors.AppendFormat("'%s' is not lowercased (try '%s')\n", entry.c_str(), lower.c_str());
      ok = false;
    }
  }
  return ok;
}
