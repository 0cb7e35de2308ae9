// Small storages that schedule content and experiments: hangar visitors, the faction war's periods,
// matchmaking queue A/B tests, store review requests and the release times of lore pages.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "GameShared/SettingsFields.h"
#include "GameShared/LocalizedMessageSet.h"
#include "GameShared/ServerObject/SOAccountRecords.h"
#include "GameShared/ServerObject/UserRoles.h"
#include "GameShared/SettingsConditions.h"

struct HangarVisitorReward {
  RewardDesc rewardList;
  // A reward starts with weight 1, while the visitor that holds it starts with weight 0.
  i32 weight = 1;
};

struct HangarVisitorData {
  SharedString visitorDef;
  SharedString needCompletedAdventure;
  TimeInterval timeInterval;
  i32 weight = 0;
  Vector<HangarVisitorReward> rewards;
};

class HangarVisitorDataContainer final : public PersistableData {
 public:
  Vector<HangarVisitorData> hangarVisitorsData;

  bool Load() override { return false; }  // the defaults pass reads its file
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};

// The vector in FactionWarConfig is not tied to this number; its type accepts a list of any
// length.
inline constexpr u32 kFactionWarPeriods = 5;

struct FactionWarPeriodDesc {
  i64 startTime = 0;
  i64 endTime = 0;
  // The array has exactly two slots, so only indexes 0 and 1 are valid.
  RewardDesc rewardIfFactionWins[2];
};

class FactionWarConfig final : public PersistableData {
 public:
  Vector<FactionWarPeriodDesc> periods;

  // This leaves periods untouched and reports false; the data comes in through ReadFromDict.
  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};

struct MmQueueAbTest {
  bool isEnabled = false;
  i32 seed = 0;
  Vector<SharedString> queues;
  // A separate flag tells an unset threshold from a real threshold of 0, so test it before using
  // the number below.
  bool hasFrustrationThreshold = false;
  i32 frustrationThreshold = 0;
  // Works like the flag above: a minRegistrationTime of 0 means something only when this is true.
  bool hasMinRegistrationTime = false;
  i64 minRegistrationTime = 0;  // milliseconds
};

class MmQueueAbTestContainer final : public PersistableData {
 public:
  Vector<MmQueueAbTest> tests;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};

struct ReviewRequestCondition {
  // Plain data: neither the conditions nor the count limit is applied by this struct, so the code
  // that uses it has to do both.
  Vector<Condition> conditions;
  i32 maxRequestCount = 0;
};

class ReviewRequestSettings final : public PersistableData {
 public:
  ReviewRequestCondition settings;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};

struct LoreChapterSchedule {
  SharedString name;
  // A page has no number of its own and is known only by its index, so inserting or removing an
  // entry shifts the times of the pages after it.
  Vector<i64> pages;  // start times, milliseconds
};

class LoreScheduleContainer final : public PersistableData {
 public:
  Vector<LoreChapterSchedule> chapters;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
