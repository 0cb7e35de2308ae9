// How much of each resource a battle of a mission yields, as a rate per mission and resource type; a
// mission without an entry, and a resource an entry does not name, use 1.0.
#pragma once
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/UserRoles.h"

class MissionDropRate final : public PersistableData {
 public:
  static constexpr u32 kResourceTypes = 23;  // "Scrap_Common" 0 .. "ClassicMoney" 22

  struct Entry {
    SharedString mission;
    f32 rate[kResourceTypes];
    Entry() {
      for (f32& r : rate) r = 1.0f;
    }
  };
  Vector<Entry> entries;

  bool Load() override { return false; }
  // Unknown missions (the mission table must be loaded), rates that are negative or not numbers, and a
  // mission given more than once.
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;

  // The rate of the resource type in a battle of the mission: the first entry's, else 1.0.
  f32 Rate(const SharedString& mission, u32 resourceType) const;
};
