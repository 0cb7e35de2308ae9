/*
 * Reads and writes one giveaway record under the same keys in both directions, leaving the
 * interval, the reward, the messages and the conditions to their own readers and writers.
 */
#include "GameShared/Giveaway.h"

#include "GameShared/SettingsEnums.h"

void Giveaway::ReadFromDict(const Dict& in) {
  timeInterval.ReadFromDict(Settings::Nested(in, "timeInterval"));
  // The fallback is kGameModuleNum and not 0, so a missing or misspelt name is not taken for the
  // module with index 0.
  gameModule = Settings::ReadEnum(in, "gameModule", SettingsEnumInfo(SettingsEnum::GameModule), kGameModuleNum);
  attachments.ReadFromDict(Settings::Nested(in, "attachments"));
  ReadLocalizedSet(in, localizedSet);
  ReadConditions(in, "conditions", conditions);
  giveMissing = Settings::ReadFlag(in, "giveMissing");
  showInRewardWnd = Settings::ReadFlag(in, "showInRewardWnd");
}

void Giveaway::WriteToDict(Dict& out) const {
  timeInterval.WriteToDict(Settings::WriteNested(out, "timeInterval"));
  Settings::WriteEnum(out, "gameModule", SettingsEnumInfo(SettingsEnum::GameModule), gameModule);
  attachments.WriteToDict(Settings::WriteNested(out, "attachments"));
  WriteLocalizedSet(out, localizedSet);
  WriteConditions(out, "conditions", conditions);
  Settings::WriteFlag(out, "giveMissing", giveMissing);
  Settings::WriteFlag(out, "showInRewardWnd", showInRewardWnd);
}
