// The regional ranking: a monthly league ranking of the queues that are marked for it. When it starts,
// the shift of its month clock, the scores of a leave, a loss and win streaks, the limits of the battle
// history its score is computed from, and the leagues with their thresholds and rewards.
#pragma once
#include "GameShared/ServerObject/SOAccountRecords.h"
#include "GameShared/ServerObject/UserRoles.h"

struct RankingBattleHistoryLimits {
  u32 maxBattleHistory = 0;
  u32 lastGamesCount = 0;
  i32 lastScoreSum = 0;
  u32 worstGamesCount = 0;
  i32 worstScoreSum = 0;
  u32 lastGamesCountForLeave = 0;
  u32 maxLeaveCount = 0;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

struct ChinaRankingLeague {
  u32 minScore = 0;
  u32 monthScoreUpdate = 0;
  bool scoreProtection = false;
  bool leagueProtection = false;
  RewardDesc reward;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

class ChinaRankingSettings final : public PersistableData {
 public:
  i64 startTime = 0;   // milliseconds since 1970 UTC; 0: the ranking is off
  i64 timeOffset = 0;  // milliseconds the month clock is shifted by
  u32 leaveScore = 0;
  u32 loseScore = 0;
  Vector<u32> winStreakScore;
  RankingBattleHistoryLimits limits;
  Vector<ChinaRankingLeague> leagues;  // by minScore

  bool Load() override { return false; }
  // Nothing is checked while the ranking is off.
  bool Validate(String& errors) const override;
  // A start time that does not parse keeps the one held; a missing offset gives 0.
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;

  // The month of the ranking at server time, the start month being 1; 0 while it is off or not begun.
  u32 GetSeasonMonth() const;
  // The first instant of the next month of the shifted clock (shift included).
  i64 GetNextMonthStart() const;
  const ChinaRankingLeague* GetLeague(u32 index) const { return index < leagues.Size() ? &leagues[index] : nullptr; }
  // The number of leading leagues whose minScore is at most the score, minus 1.
  i32 GetLeagueIndex(u32 score) const;

  // The same at a given server time (milliseconds).
  u32 SeasonMonthAt(i64 nowMs) const;
  i64 NextMonthStartAt(i64 nowMs) const;
};
