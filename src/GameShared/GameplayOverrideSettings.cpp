/*
 * Converts the per-gameplay overrides between dictionaries and structs, checks their names and
 * finds the entry for a gameplay. The container passes its list to the record helpers, and each
 * entry leaves its two rating objects to their own methods. Readers and writers use the same keys,
 * so a new field needs a line in both. Optional parts carry a flag that keeps an absent part apart
 * from one present with default values.
 */
#include "GameShared/GameplayOverrideSettings.h"

#include "GameShared/DataStorage.h"
#include "GameShared/GameDefinitions.h"
#include "GameShared/SettingsFields.h"

namespace {

// The list under the key; anything but an array reads as empty.
template <class List, class Convert>
void ReadNumbers(const Dict& in, const char* key, List& out, Convert convert) {
  // Cleared before the key is looked up, so reading into a used record drops its old numbers even
  // when the key is missing.
  out.Clear();
  const DictValue* v = Settings::Find(in, key);
  if (const DictArray* a = v ? v->AsArray() : nullptr)
    for (const DictValue& e : *a) out.PushBack(convert(e));
}

template <class List>
void WriteInts(Dict& out, const char* key, const List& list) {
  DictArray& a = Settings::WriteArray(out, key, list.Size());
  for (i32 x : list) a.Append().SetInt(x);
}

}  // namespace

void ClanPvpRatingSettings::ReadFromDict(const Dict& in) {
  killsCoef = Settings::ReadInt(in, "killsCoef");
  assistsCoef = Settings::ReadInt(in, "assistsCoef");
  captureCoef = Settings::ReadInt(in, "captureCoef");
  deathCoef = Settings::ReadInt(in, "deathCoef");
  detachCoef = Settings::ReadInt(in, "detachCoef");
  // These defaults repeat the member initialisers in the header and must stay equal to them: an
  // object without the keys gets its values from here, while an absent object keeps those of a
  // fresh struct.
  victoryCoef = Settings::ReadReal(in, "victoryCoef", 1.0f);
  minGameDurationSec = Settings::ReadReal(in, "minGameDurationSec", 60.0f);
  maxGameDurationSec = Settings::ReadReal(in, "maxGameDurationSec", 1200.0f);
}

void ClanPvpRatingSettings::WriteToDict(Dict& out) const {
  Settings::WriteInt(out, "killsCoef", killsCoef);
  Settings::WriteInt(out, "assistsCoef", assistsCoef);
  Settings::WriteInt(out, "captureCoef", captureCoef);
  Settings::WriteInt(out, "deathCoef", deathCoef);
  Settings::WriteInt(out, "detachCoef", detachCoef);
  Settings::WriteReal(out, "victoryCoef", victoryCoef);
  Settings::WriteReal(out, "minGameDurationSec", minGameDurationSec);
  Settings::WriteReal(out, "maxGameDurationSec", maxGameDurationSec);
}

void ClanPveLeviathanRatingSettings::ReadFromDict(const Dict& in) {
  ReadNumbers(in, "scoreLeviathanKill", scoreLeviathanKill, [](const DictValue& e) { return e.ToInt32(); });
  minGameDurationSec = Settings::ReadReal(in, "minGameDurationSec", 60.0f);
  maxGameDurationSec = Settings::ReadReal(in, "maxGameDurationSec", 1200.0f);
  mainScorePart = Settings::ReadReal(in, "mainScorePart", 0.7f);
}

void ClanPveLeviathanRatingSettings::WriteToDict(Dict& out) const {
  WriteInts(out, "scoreLeviathanKill", scoreLeviathanKill);
  Settings::WriteReal(out, "minGameDurationSec", minGameDurationSec);
  Settings::WriteReal(out, "maxGameDurationSec", maxGameDurationSec);
  Settings::WriteReal(out, "mainScorePart", mainScorePart);
}

void GameplayOverrideSettings::ReadFromDict(const Dict& in) {
  static const Dict empty;
  gameplayName = Settings::ReadName(in, "gameplayName");
  countdownDuration = Settings::ReadReal(in, "countdownDuration", -1.0f);
  pickCarDuration = Settings::ReadReal(in, "pickCarDuration", 0.0f);
  maxFreePveRespawns = Settings::ReadInt(in, "maxFreePveRespawns", -1);
  ReadNumbers(in, "captureTime", captureTime, [](const DictValue& e) { return e.ToFloat(); });
  // A present optional that is no object takes its defaults; null counts as absent.
  const DictValue* pvp = Settings::Find(in, "clanPvpRatingSettings");
  hasClanPvpRatingSettings = pvp && !pvp->IsNull();
  // Reset even when the key is absent, so a record read a second time does not keep earlier values
  // behind a cleared flag.
  clanPvpRatingSettings = ClanPvpRatingSettings();
  if (hasClanPvpRatingSettings) clanPvpRatingSettings.ReadFromDict(pvp->AsDict() ? *pvp->AsDict() : empty);
  const DictValue* pve = Settings::Find(in, "clanPveLeviathanRatingSettings");
  hasClanPveLeviathanRatingSettings = pve && !pve->IsNull();
  clanPveLeviathanRatingSettings = ClanPveLeviathanRatingSettings();
  if (hasClanPveLeviathanRatingSettings)
    clanPveLeviathanRatingSettings.ReadFromDict(pve->AsDict() ? *pve->AsDict() : empty);
  const DictValue* detach = Settings::Find(in, "scoreCoeffPartDetachHelicopter");
  hasScoreCoeffPartDetachHelicopter = detach && !detach->IsNull();
  // Zero can also be a coefficient that was set, so users must test the flag and not the value.
  scoreCoeffPartDetachHelicopter = hasScoreCoeffPartDetachHelicopter ? detach->ToFloat() : 0.0f;
  ReadNumbers(in, "scoreForWave", scoreForWave, [](const DictValue& e) { return e.ToInt32(); });
}

void GameplayOverrideSettings::WriteToDict(Dict& out) const {
  Settings::WriteName(out, "gameplayName", gameplayName);
  Settings::WriteReal(out, "countdownDuration", countdownDuration);
  Settings::WriteReal(out, "pickCarDuration", pickCarDuration);
  Settings::WriteInt(out, "maxFreePveRespawns", maxFreePveRespawns);
  DictArray& capture = Settings::WriteArray(out, "captureTime", captureTime.Size());
  for (f32 t : captureTime) capture.Append().SetFloat(t);
  // Writing an absent part would bring it back on the next read as present with defaults.
  if (hasClanPvpRatingSettings) clanPvpRatingSettings.WriteToDict(Settings::WriteNested(out, "clanPvpRatingSettings"));
  if (hasClanPveLeviathanRatingSettings)
    clanPveLeviathanRatingSettings.WriteToDict(Settings::WriteNested(out, "clanPveLeviathanRatingSettings"));
  if (hasScoreCoeffPartDetachHelicopter)
    Settings::WriteReal(out, "scoreCoeffPartDetachHelicopter", scoreCoeffPartDetachHelicopter);
  WriteInts(out, "scoreForWave", scoreForWave);
}

// The result points into the settings list, so it must not be kept over a new read or another
// change of that list.
const GameplayOverrideSettings* GameplayOverrideSettingsContainer::Find(const SharedString& gameplay) const {
  for (const GameplayOverrideSettings& s : settings)
    if (s.gameplayName == gameplay) return &s;
  return nullptr;
}

const GameplayOverrideSettings* GameplayOverrideSettingsContainer::FindLive(const SharedString& gameplay) {
  const auto* live = LiveStorage<GameplayOverrideSettingsContainer>("gameplay_override_settings");
  return live ? live->Find(gameplay) : nullptr;
}

bool GameplayOverrideSettingsContainer::Validate(String& errors) const {
  // The text may already hold messages from earlier checks, so success means that nothing was
  // added, not that it is empty.
  const u32 before = errors.Length();
  const SharedString allPve(kAllPveGameplay);
  for (u32 i = 0; i < settings.Size(); ++i) {
    const SharedString& name = settings[i].gameplayName;
    // With no definitions installed FindGameplay returns null, so every name but kAllPveGameplay
    // is reported as invalid until they load.
    if (name != allPve && !GameDefinitions::Get().FindGameplay(name))
      errors.AppendFormat("Invalid gameplay name '%s'.\n", name.c_str());
    // Find stops at the first match, so a later duplicate would never be used. Only later entries
    // are compared, which gives one message for each pair: a name at positions 0, 2 and 5 gives
    // two from 0 and one from 2.
    for (u32 k = i + 1; k < settings.Size(); ++k)
      if (settings[k].gameplayName == name) errors.AppendFormat("Duplicate gameplay name '%s'.\n", name.c_str());
  }
  return errors.Length() == before;
}

void GameplayOverrideSettingsContainer::ReadFromDict(const Dict& in) {
  Settings::ReadRecordList(in, "settings", settings);
}

void GameplayOverrideSettingsContainer::WriteToDict(Dict& out) const {
  Settings::WriteRecordList(out, "settings", settings);
}
