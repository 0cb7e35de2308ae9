/*
 * Keeps resource rates per mission, read from an object whose keys are the mission names. Rates
 * equal to the neutral 1.0 are filled in on reading and left out on writing, so both directions
 * agree. Validate reports unknown missions, bad rates and repeated missions, while Rate simply
 * takes the first match.
 */
#include "GameShared/MissionDropRate.h"

#include "Core/Containers/HashMap.h"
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
    // The mission's object is made even if no rate differs from 1.0, so the entry itself is not
    // lost.
    Dict& object = out.GetOrAddByKey(entry.mission).MakeDict();
    // Only NaN differs from itself, so the second comparison leaves NaN out. A resource left out
    // reads back as 1.0.
    for (u32 t = 0; t < kResourceTypes; ++t)
      if (entry.rate[t] != 1.0f && entry.rate[t] == entry.rate[t])
        Settings::WriteReal(object, ResourceTypeName(t), entry.rate[t]);
  }
}

bool MissionDropRate::Validate(String& errors) const {
  bool ok = true;
  // Entries still to come per mission (interned names compare by identity): each earlier entry
  // reports each later one without a walk over the rest. The report keeps 512 characters, so text
  // stops once that much is written; the result still counts every fault.
  HashMap<const char*, u32> remaining;
  for (const Entry& entry : entries) ++remaining[entry.mission.c_str()];
  auto room = [&]() { return errors.Length() <= 512; };
  for (const Entry& entry : entries) {
    const char* mission = entry.mission.c_str();
    bool enabled = false;
    if (!GameDefinitions::Get().FindMission(entry.mission, enabled)) {
      ok = false;
      if (room()) errors.AppendFormat("MissionDropRate: Unknown mission '%s'.\n", mission);
    }
    // The negated comparison also catches NaN, which a plain rate < 0 would let through.
    for (u32 t = 0; t < kResourceTypes; ++t)
      if (!(entry.rate[t] >= 0.0f)) {
        ok = false;
        if (room())
          errors.AppendFormat("MissionDropRate: Negative resource %s rate %f in mission '%s'.\n", ResourceTypeName(t),
                              double(entry.rate[t]), mission);
      }
    // The lookup cannot fail, since the map was filled from these same entries. For a mission
    // given three times the count left goes 2, 1, 0, which yields three duplicate lines, one for
    // each pair.
    u32& left = *remaining.FindValue(mission);
    --left;
    if (left > 0) ok = false;
    for (u32 k = 0; k < left && room(); ++k)
      errors.AppendFormat("MissionDropRate: Duplicate mission '%s' settings.\n", mission);
  }
  return ok;
}

f32 MissionDropRate::Rate(const SharedString& mission, u32 resourceType) const {
  // An unknown resource type gets the neutral rate instead of reading past the array.
  if (resourceType >= kResourceTypes) return 1.0f;
  for (const Entry& entry : entries)
    if (entry.mission == mission) return entry.rate[resourceType];
  return 1.0f;
}
