// Ranked events: season-like competitions between two dates over a fixed list of missions, with
// leagues by rating thresholds and rewards per league while the event runs and when it ends. The
// table holds every event in the order the settings give them.
#pragma once
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOAccountRecords.h"
#include "GameShared/ServerObject/UserRoles.h"

struct RankedEventEloCoef {
  u32 fromRating = 0;  // the row applies from this rating up
  f32 coefDefeat = 0.0f;
  f32 coefWin = 0.0f;
};

// How a battle's kills, assists, captures and deaths turn into the event's ratings. Read from and
// written into the event's own object; only values that differ from the defaults are written.
struct RankedEventScores {
  static constexpr i32 kNoLimit = 2147483647;
  i32 killsCoef = 0;
  i32 assistsCoef = 0;
  i32 captureCoef = 0;
  i32 deathCoef = 0;
  f32 rollingAvgCoef = 0.0f;
  f32 victoryCoef = 1.0f;
  f32 cumulativePart = 0.0f;
  i32 maxAssistScore = kNoLimit;
  i32 maxKillScore = kNoLimit;
  i32 maxCaptureScore = kNoLimit;
  i32 maxDeathScore = kNoLimit;
  i32 droneBattleLeviathanCost = 0;
  i32 initialActualRating = 0;
  i32 maxCumulativeRating = 0;
  f32 minGameDurationSec = 0.0f;
  f32 maxGameDurationSec = 0.0f;
  bool assistAsKill = false;
  Dict scriptCoef;
  bool eloRating = false;
  Vector<RankedEventEloCoef> eloCoefs;  // by fromRating, ascending

  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

struct RankedEvent {
  static constexpr u32 kModules = 3;  // per game module: "", "_classic", "_extraction"
  SharedString name;
  i32 season = 0;
  i64 startTime = 0;  // milliseconds since 1970 UTC
  i64 endTime = 0;
  i64 lbTimeBoundRewardEnd = 0;
  bool needShowDailyRatingChange = false;
  Vector<SharedString> missions;
  Vector<u32> leaguesByRating;  // the minimum rating of each league, league 0 first
  Vector<SharedString> leaguesNames;
  Vector<SharedString> leaguesUiNames;
  Vector<RewardDesc> rewardsByLeague[kModules];
  Vector<RewardDesc> eventEndRewardsByLeague[kModules];
  Vector<i32> clanMoneyRewardByLeague;
  Vector<i32> clanMoneyLimitIncByLeague;
  Vector<f32> missionResourceRewardCoefByLeague;
  u32 bottomPosForTopLeague = 0;  // 0: no position limit
  bool leaderboardOnlyForTopLeague = false;
  RankedEventScores scores;
  i32 teamMaxReward = 0;
  SharedString stampAppearanceReward;

  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

class RankedEvents final : public PersistableData {
 public:
  Vector<RankedEvent> events;

  bool Load() override { return false; }
  // Every rule runs over every event; a failure's message replaces the one before it, so a failed check
  // reports its last failure.
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;

  // The first event of this name; null for none.
  const RankedEvent* Find(const SharedString& name) const;
};

// Whether the live table (the "ranked_events" storage) has an event of this name; false before it is
// made. The leaderboard routes' check asks it.
bool IsRankedEventName(const SharedString& name);
