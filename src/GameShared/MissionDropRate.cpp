#include "GameShared/MissionDropRate.h"

#include "GameShared/GameDefinitions.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"
#include "GameShared/SettingsFields.h"

void MissionDropRate::ReadFromDict(const Dict& in) {
  entries.Clear();
  for (const auto& e : in) {
    const Dict* object = e.value.AsDict();
    if (!object) continue;
    Entry& entry = entries.EmplaceBack();
    entry.mission = e.key;
    for (u32 t = 0; t < kResourceTypes; ++t) entry.rate[t] = Settings::ReadReal(*object, ResourceTypeName(t), 1.0f);
  }
}

void MissionDropRate::WriteToDict(Dict& out) const {
  for (const Entry& entry : entries) {
    Dict& object = out.GetOrAddByKey(entry.mission).MakeDict();
    for (u32 t = 0; t < kResourceTypes; ++t)
      if (entry.rate[t] != 1.0f && entry.rate[t] == entry.rate[t])
        Settings::WriteReal(object, ResourceTypeName(t), entry.rate[t]);
  }
}

bool MissionDropRate::Validate(String& errors) const {
  const u32 before = errors.Length();
  for (u32 i = 0; i < entries.Size(); ++i) {
    const Entry& entry = entries[i];
    bool enabled = false;
    if (!GameDefinitions::Get().FindMission(entry.mission, enabled))
      errors.AppendFormat("MissionDropRate: Unknown mission '%s'.\n", entry.mission.c_str());
    for (u32 t = 0; t < kResourceTypes; ++t)
      if (!(entry.rate[t] >= 0.0f))
        errors.AppendFormat("MissionDropRate: Negative resource %s rate %f in mission '%s'.\n", ResourceTypeName(t),
                            double(entry.rate[t]), entry.mission.c_str());
    for (u32 k = i + 1; k < entries.Size(); ++k)
      if (entries[k].mission == entry.mission)
        errors.AppendFormat("MissionDropRate: Duplicate mission '%s' settings.\n", entry.mission.c_str());
  }
  return errors.Length() == before;
}

f32 MissionDropRate::Rate(const SharedString& mission, u32 resourceType) const {
  if (resourceType >= kResourceTypes) return 1.0f;
  for (const Entry& entry : entries)
    if (entry.mission == mission) return entry.rate[resourceType];
  return 1.0f;
}
