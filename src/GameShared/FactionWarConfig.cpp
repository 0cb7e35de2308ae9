/*
 * Reads, writes and checks the faction war settings. Reading takes the list of periods as it
 * comes; Validate then asks for the fixed number of periods and that each ends at the very
 * millisecond the next one starts.
 */
#include "GameShared/FactionWarConfig.h"

#include "GameShared/SettingsFields.h"

void FactionWarPeriodDesc::ReadFromDict(const Dict& in) {
  startTime = Settings::ReadTimestamp(in, "startTime");
  endTime = Settings::ReadTimestamp(in, "endTime");
  const DictValue* v = Settings::Find(in, "rewardIfFactionWins");
  const DictArray* array = v ? v->AsArray() : nullptr;
  static const Dict empty;
  // Both slots are overwritten on each read: a missing or short array, or an element that is no
  // object, gives an empty reward.
  for (u32 i = 0; i < 2; ++i) {
    const Dict* object = array && i < array->Count() ? (*array)[i].AsDict() : nullptr;
    rewardIfFactionWins[i].ReadFromDict(object ? *object : empty);
  }
}

void FactionWarPeriodDesc::WriteToDict(Dict& out) const {
  Settings::WriteTimestamp(out, "startTime", startTime);
  Settings::WriteTimestamp(out, "endTime", endTime);
  DictArray& rewards = Settings::WriteArray(out, "rewardIfFactionWins", 2);
  for (const RewardDesc& reward : rewardIfFactionWins) reward.WriteToDict(rewards.Append().MakeDict());
}

void FactionWarConfig::ReadFromDict(const Dict& in) { Settings::ReadRecordList(in, "periods", periods); }

void FactionWarConfig::WriteToDict(Dict& out) const { Settings::WriteRecordList(out, "periods", periods); }

bool FactionWarConfig::Validate(String& errors) const {
  // Returning here protects the loop below, which indexes the list by kPeriodCount and not by its
  // size.
  if (periods.Size() != kPeriodCount) {
    errors.AppendFormat("should be %u periods", kPeriodCount);
    return false;
  }
  bool ok = true;
  // Five periods give four neighbouring pairs, k = 0 to 3, and each mismatch gets its own message.
  for (u32 k = 0; k + 1 < kPeriodCount; ++k)
    if (periods[k].endTime != periods[k + 1].startTime) {
      errors.AppendFormat("period[%u].endTime != period[%u].startTime (%lld != %lld)\n", k, k + 1,
                          static_cast<long long>(periods[k].endTime), static_cast<long long>(periods[k + 1].startTime));
      ok = false;
    }
  return ok;
}
