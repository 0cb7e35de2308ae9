/*
 * Moves the brawl refresh slots and exhibition limits between a Dict and plain structs, and checks
 * them once loaded. BrawlServiceSettings keeps its values under "data"; from there each struct
 * handles its own keys and passes a nested dictionary to the struct it contains. Reads and writes
 * use the same keys, so written settings can be read back. Validate looks only at the structs, so
 * it has to run after reading.
 */
#include "GameShared/BrawlServiceSettings.h"

#include <cmath>

#include "GameShared/SettingsFields.h"

void ActiveBrawlParams::ReadFromDict(const Dict& in) {
  age = Settings::ReadLong(in, "age");
  samplesCount = Settings::ReadInt(in, "samplesCount");
}

void ActiveBrawlParams::WriteToDict(Dict& out) const {
  Settings::WriteInt(out, "age", age);
  Settings::WriteInt(out, "samplesCount", samplesCount);
}

void BrawlServiceRefreshSettingsData::ReadFromDict(const Dict& in) {
  firstActiveBrawlRefreshTime = Settings::ReadTimestamp(in, "firstActiveBrawlRefreshTime");
  activeBrawlRefreshInterval = Settings::ReadInt(in, "activeBrawlRefreshInterval");
  params = ActiveBrawlParams();
  params.ReadFromDict(Settings::Nested(in, "params"));
}

void BrawlServiceRefreshSettingsData::WriteToDict(Dict& out) const {
  Settings::WriteTimestamp(out, "firstActiveBrawlRefreshTime", firstActiveBrawlRefreshTime);
  Settings::WriteInt(out, "activeBrawlRefreshInterval", activeBrawlRefreshInterval);
  params.WriteToDict(Settings::WriteNested(out, "params"));
}

void BrawlServiceSettingsData::ReadFromDict(const Dict& in) {
  const DictValue* v = Settings::Find(in, "refreshParams");
  const DictArray* array = v ? v->AsArray() : nullptr;
  // Static, so the reference passed on stays valid. An element that is not a dictionary is read as
  // if it had no keys.
  static const Dict empty;
  for (u32 slot = 0; slot < kSlots; ++slot) {
    refreshParams[slot] = BrawlServiceRefreshSettingsData();
    // With two elements, slots 0 and 1 are read and slot 2 keeps the reset above; elements past
    // kSlots are ignored.
    if (!array || slot >= array->Count()) continue;
    const Dict* object = (*array)[slot].AsDict();
    refreshParams[slot].ReadFromDict(object ? *object : empty);
  }
  maxBrawlsExhibited = Settings::ReadInt(in, "maxBrawlsExhibited");
  analyticsAdditionalSampleCount = Settings::ReadInt(in, "analyticsAdditionalSampleCount");
  popularityDecay = Settings::ReadReal(in, "popularityDecay");
}

void BrawlServiceSettingsData::WriteToDict(Dict& out) const {
  DictArray& array = Settings::WriteArray(out, "refreshParams", kSlots);
  // Unused slots are written too, because a slot is identified on reading only by its position in
  // the array.
  for (const BrawlServiceRefreshSettingsData& slot : refreshParams) slot.WriteToDict(array.Append().MakeDict());
  Settings::WriteInt(out, "maxBrawlsExhibited", maxBrawlsExhibited);
  Settings::WriteInt(out, "analyticsAdditionalSampleCount", analyticsAdditionalSampleCount);
  Settings::WriteReal(out, "popularityDecay", popularityDecay);
}

bool BrawlServiceSettings::Validate(String& errors) const {
  // The caller's text may already hold messages, so success means that its length did not grow,
  // not that it is empty.
  const u32 before = errors.Length();
  for (u32 slot = 0; slot < BrawlServiceSettingsData::kSlots; ++slot) {
    const BrawlServiceRefreshSettingsData& s = data.refreshParams[slot];
    // A slot that picks no samples may leave its interval at zero.
    if (s.params.samplesCount != 0 && s.activeBrawlRefreshInterval == 0)
      errors.AppendFormat(
          "BrawlServiceSettings: Error in brawl slot '%d'. activeBrawlRefreshInterval equals zero, service will be "
          "refreshed every frame.\n",
          i32(slot));
  }
  // The cast turns a negative count into a huge one (-1 becomes 4294967295), so one comparison
  // rejects both ends; 0 and 1000 pass.
  if (u32(data.maxBrawlsExhibited) > 1000)
    errors.AppendFormat("BrawlServiceSettings: maxBrawlsExhibited must be not more than 1000.\n");
  // NaN needs its own test because both range comparisons are false for it.
  if (std::isnan(data.popularityDecay) || data.popularityDecay < 0.0f || data.popularityDecay > 1.0f)
    errors.AppendFormat("BrawlServiceSettings: popularityDecay value must belong to [0, 1] interval.");
  return errors.Length() == before;
}

void BrawlServiceSettings::ReadFromDict(const Dict& in) { data.ReadFromDict(Settings::Nested(in, "data")); }

void BrawlServiceSettings::WriteToDict(Dict& out) const { data.WriteToDict(Settings::WriteNested(out, "data")); }
