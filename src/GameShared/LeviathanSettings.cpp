/*
 * Moves the leviathan reward coefficients between a dictionary and a fixed array of three
 * difficulty entries plus shared bounds, and checks their ranges. Reading starts from the built-in
 * defaults and judges nothing, so validation has to follow before the numbers are used. The
 * settings class only wraps the data under the "data" key and passes on the first fault found.
 */
#include "GameShared/LeviathanSettings.h"

#include "GameShared/SettingsFields.h"

void LeviathanDifficultyParams::ReadFromDict(const Dict& in) {
  killMult = Settings::ReadReal(in, "killMult");
  avgLifeTimeDiv = Settings::ReadReal(in, "avgLifeTimeDiv");
  avgDamageDiv = Settings::ReadReal(in, "avgDamageDiv");
  pointsToReward = Settings::ReadReal(in, "pointsToReward");
  // The fallback repeats the initialiser of battleMult in the header; the two must stay equal, or
  // an entry with a missing key would differ from an entry that is missing altogether.
  battleMult = Settings::ReadReal(in, "battleMult", 0.1f);
}

void LeviathanDifficultyParams::WriteToDict(Dict& out) const {
  Settings::WriteReal(out, "killMult", killMult);
  Settings::WriteReal(out, "avgLifeTimeDiv", avgLifeTimeDiv);
  Settings::WriteReal(out, "avgDamageDiv", avgDamageDiv);
  Settings::WriteReal(out, "pointsToReward", pointsToReward);
  Settings::WriteReal(out, "battleMult", battleMult);
}

void LeviathanSettingsData::ReadFromDict(const Dict& in) {
  const DictValue* v = Settings::Find(in, "difficultyParams");
  const DictArray* array = v ? v->AsArray() : nullptr;
  static const Dict empty;
  for (u32 i = 0; i < kDifficulties; ++i) {
    // Each entry is reset first, so a second read into the same object keeps nothing from the one
    // before. With two elements in the array, the third entry stays at its defaults, and its zero
    // divisors then fail FirstFault. Elements after the third are ignored.
    difficultyParams[i] = LeviathanDifficultyParams();
    if (!array || i >= array->Count()) continue;
    const Dict* object = (*array)[i].AsDict();
    // An element that is not a dictionary is read as an empty one, so it keeps its place and the
    // elements after it do not shift to another difficulty.
    difficultyParams[i].ReadFromDict(object ? *object : empty);
  }
  // A fresh object supplies the fallbacks, so an absent key returns to the built-in value from the
  // header, not to what this object held before.
  const LeviathanSettingsData defaults;
  maxBattleValue = Settings::ReadReal(in, "maxBattleValue", defaults.maxBattleValue);
  maxKillValue = Settings::ReadReal(in, "maxKillValue", defaults.maxKillValue);
  minDamageValue = Settings::ReadReal(in, "minDamageValue", defaults.minDamageValue);
  maxDamageValue = Settings::ReadReal(in, "maxDamageValue", defaults.maxDamageValue);
  minLifeTimeValue = Settings::ReadReal(in, "minLifeTimeValue", defaults.minLifeTimeValue);
  maxLifeTimeValue = Settings::ReadReal(in, "maxLifeTimeValue", defaults.maxLifeTimeValue);
  minWinRateValue = Settings::ReadReal(in, "minWinRateValue", defaults.minWinRateValue);
  valueToPoints = Settings::ReadReal(in, "valueToPoints", defaults.valueToPoints);
}

void LeviathanSettingsData::WriteToDict(Dict& out) const {
  DictArray& array = Settings::WriteArray(out, "difficultyParams", kDifficulties);
  // Entries are written in array order, since the position alone tells the reader which difficulty
  // an element belongs to.
  for (const LeviathanDifficultyParams& p : difficultyParams) p.WriteToDict(array.Append().MakeDict());
  Settings::WriteReal(out, "maxBattleValue", maxBattleValue);
  Settings::WriteReal(out, "maxKillValue", maxKillValue);
  Settings::WriteReal(out, "minDamageValue", minDamageValue);
  Settings::WriteReal(out, "maxDamageValue", maxDamageValue);
  Settings::WriteReal(out, "minLifeTimeValue", minLifeTimeValue);
  Settings::WriteReal(out, "maxLifeTimeValue", maxLifeTimeValue);
  Settings::WriteReal(out, "minWinRateValue", minWinRateValue);
  Settings::WriteReal(out, "valueToPoints", valueToPoints);
}

// The comparisons are written so that a value that is not a number fails them as well.
const char* LeviathanSettingsData::FirstFault() const {
  // The difficulties are checked before the shared bounds, and the message does not say which of
  // the three failed. Divisors must be strictly above zero, while multipliers may be zero: a
  // killMult of 0 passes, an avgDamageDiv of 0 does not.
  for (const LeviathanDifficultyParams& p : difficultyParams) {
    if (!(p.avgDamageDiv > 0.0f)) return "avgDamageDiv must be possitive";
    if (!(p.killMult >= 0.0f)) return "killMult must be non negative";
    if (!(p.battleMult >= 0.0f)) return "battleMult must be non negative";
    if (!(p.avgLifeTimeDiv > 0.0f)) return "avgLifeTimeDiv must be possitive";
    if (!(p.pointsToReward >= 0.0f)) return "rewardConversion must be non negative";
  }
  // The two upper limits for battle and kill values may not fall below 1; the remaining bounds
  // need only be zero or more.
  if (!(maxBattleValue >= 1.0f)) return "maxBattleValue must be not lesser than 1.0";
  if (!(maxKillValue >= 1.0f)) return "maxKillValue must be not lesser than 1.0";
  if (!(minDamageValue >= 0.0f)) return "minDamageValue must be non negative";
  if (!(maxDamageValue >= 0.0f)) return "maxDamageValue must be non negative";
  if (!(minLifeTimeValue >= 0.0f)) return "minLifeTimeValue must be non negative";
  if (!(maxLifeTimeValue >= 0.0f)) return "maxLifeTimeValue must be non negative";
  if (!(minWinRateValue >= 0.0f)) return "minWinRateValue must be non negative";
  if (!(valueToPoints >= 0.0f)) return "valueToPoints must be non negative";
  return nullptr;
}

bool LeviathanSettings::Validate(String& errors) const {
  const char* fault = data.FirstFault();
  // Without a fault the text is left untouched; otherwise the message is appended with no line
  // break.
  if (!fault) return true;
  errors.Append(fault);
  return false;
}

void LeviathanSettings::ReadFromDict(const Dict& in) { data.ReadFromDict(Settings::Nested(in, "data")); }

void LeviathanSettings::WriteToDict(Dict& out) const { data.WriteToDict(Settings::WriteNested(out, "data")); }
