// Contests to which players submit tickets: each runs in stages, and a prize table gives each stage its
// prize places and the coins per prize.
#pragma once
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "GameShared/LeaderboardsSettings.h"
#include "GameShared/ServerObject/UserRoles.h"

// Stage lists keep this many entries inside the record; the check refuses lists that reach it.
inline constexpr u32 kContestStageCapacity = 8;

struct ContestStageDesc {
  u32 stage = 0;
  i64 startTime = 0;  // milliseconds since 1970 UTC
};

struct ContestDesc {
  SharedString name;
  SharedString rewardName;
  SharedString uiName;
  i64 startTime = 0;
  i64 finishTime = 0;
  InlineVector<ContestStageDesc, kContestStageCapacity> stages;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

struct ContestStageReward {
  u32 stage = 0;
  u32 prizePlaces = 0;
  i64 prizeCoins = 0;
};

struct ContestReward {
  SharedString name;
  InlineVector<ContestStageReward, kContestStageCapacity> stages;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

class ContestSettings final : public PersistableData {
 public:
  Vector<ContestDesc> contests;
  Vector<ContestReward> rewards;

  const ContestReward* FindReward(const SharedString& name) const;
  // One player leaderboard per stage of every contest, in settings order, named "Contest.<name>.<stage>"
  // and visible from the stage's start to the contest's finish; a paid stage gets one band over every
  // place paying its coins. Each is checked, and one that fails is logged and kept.
  void BuildLeaderboards(Vector<LeaderboardDesc>& out) const;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
