// A faction war in consecutive periods, each with the reward of either war faction if it wins the
// period. The war has exactly five periods, each starting when the one before ends.
#pragma once
#include "Core/Containers/Vector.h"
#include "GameShared/Durnvale/RewardDesc.h"
#include "GameShared/ServerObject/UserRoles.h"

struct FactionWarPeriodDesc {
  i64 startTime = 0;  // ms since 1970 UTC
  i64 endTime = 0;
  RewardDesc rewardIfFactionWins[2];  // the first and the second war faction
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

class FactionWarConfig final : public PersistableData {
 public:
  static constexpr u32 kPeriodCount = 5;
  Vector<FactionWarPeriodDesc> periods;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
