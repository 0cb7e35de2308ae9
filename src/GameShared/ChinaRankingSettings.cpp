/*
 * Loads, stores and checks the settings of the monthly ranking, and works out which month or
 * league a time or score falls in. Reading turns the offset from hours into milliseconds and
 * writing divides it back, so the queries deal in milliseconds alone. Those queries subtract the
 * offset from the server time, take the UTC calendar month of the result, and add the offset again
 * when they return an instant. The league lookup depends on the list being in rising order of
 * minScore; nothing here sorts it, but Validate reports a list that is not, so settings should
 * pass Validate before they are used.
 */
#include "GameShared/ChinaRankingSettings.h"

#include "Core/Time/Clock.h"
#include "Core/Utils/DateTimeText/IsoDateTime.h"
#include "GameShared/GameDefinitions.h"
#include "GameShared/SettingsFields.h"
#include "GameShared/SettingsLists.h"

namespace {

constexpr i64 kHourMs = 3600000;
// Far beyond any shift a month clock needs, and small enough that shifted times cannot overflow.
constexpr i64 kMaxOffsetHours = 1000000000;

// Reads through the 64-bit reader so that a count above the signed 32-bit range, such as
// 3000000000, arrives intact; the cast then keeps the low 32 bits.
u32 ReadCount(const Dict& in, const char* key) { return u32(Settings::ReadLong(in, key)); }

}  // namespace

// The owner passes its own dictionary, so these keys sit beside "leaveScore" and the rest, not in
// a nested object. The two score sums are signed, which is why Validate tests them with <= 0
// rather than == 0.
void RankingBattleHistoryLimits::ReadFromDict(const Dict& in) {
  maxBattleHistory = ReadCount(in, "maxBattleHistory");
  lastGamesCount = ReadCount(in, "lastGamesCount");
  lastScoreSum = Settings::ReadInt(in, "lastScoreSum");
  worstGamesCount = ReadCount(in, "worstGamesCount");
  worstScoreSum = Settings::ReadInt(in, "worstScoreSum");
  lastGamesCountForLeave = ReadCount(in, "lastGamesCountForLeave");
  maxLeaveCount = ReadCount(in, "maxLeaveCount");
}

void RankingBattleHistoryLimits::WriteToDict(Dict& out) const {
  Settings::WriteInt(out, "maxBattleHistory", maxBattleHistory);
  Settings::WriteInt(out, "lastGamesCount", lastGamesCount);
  Settings::WriteInt(out, "lastScoreSum", lastScoreSum);
  Settings::WriteInt(out, "worstGamesCount", worstGamesCount);
  Settings::WriteInt(out, "worstScoreSum", worstScoreSum);
  Settings::WriteInt(out, "lastGamesCountForLeave", lastGamesCountForLeave);
  Settings::WriteInt(out, "maxLeaveCount", maxLeaveCount);
}

// Fills one element of the "chinaLeagues" list.
void ChinaRankingLeague::ReadFromDict(const Dict& in) {
  minScore = ReadCount(in, "minScore");
  monthScoreUpdate = ReadCount(in, "monthScoreUpdate");
  scoreProtection = Settings::ReadFlag(in, "scoreProtection");
  leagueProtection = Settings::ReadFlag(in, "leagueProtection");
  SOCodec<RewardDesc>::FromDict(reward, in, "reward");
}

void ChinaRankingLeague::WriteToDict(Dict& out) const {
  Settings::WriteInt(out, "minScore", minScore);
  Settings::WriteInt(out, "monthScoreUpdate", monthScoreUpdate);
  Settings::WriteFlag(out, "scoreProtection", scoreProtection);
  Settings::WriteFlag(out, "leagueProtection", leagueProtection);
  SOCodec<RewardDesc>::ToDict(reward, out, "reward");
}

void ChinaRankingSettings::ReadFromDict(const Dict& in) {
  if (const DictValue* v = Settings::Find(in, "startTime"); v && v->IsString()) {
    // The text is parsed into a local because only a successful parse may replace startTime. A
    // value that is absent or not a string leaves the held time alone as well.
    i64 ms = 0;
    if (ParseIsoDateTime(v->AsStringView(), ms)) startTime = ms;
  }
  // A missing offset falls back to 0 rather than keeping an already scaled value.
  i64 hours = Settings::ReadLong(in, "timeOffsetInHours");
  // Clamped before the multiplication: the largest result is 1000000000 * 3600000 = 3.6e15 ms, far
  // inside the 64-bit range of about 9.2e18.
  hours = hours > kMaxOffsetHours ? kMaxOffsetHours : (hours < -kMaxOffsetHours ? -kMaxOffsetHours : hours);
  timeOffset = hours * kHourMs;
  leaveScore = ReadCount(in, "leaveScore");
  loseScore = ReadCount(in, "loseScore");
  Settings::ReadUIntList(in, "winStreakScore", winStreakScore);
  limits.ReadFromDict(in);
  Settings::ReadRecordList(in, "chinaLeagues", leagues);
}

void ChinaRankingSettings::WriteToDict(Dict& out) const {
  Settings::WriteIsoTime(out, "startTime", startTime);
  // The division is exact for an offset that came from ReadFromDict, for example 28800000 /
  // 3600000 = 8. An offset set directly to part of an hour would lose that part.
  Settings::WriteInt(out, "timeOffsetInHours", timeOffset / kHourMs);
  Settings::WriteInt(out, "leaveScore", leaveScore);
  Settings::WriteInt(out, "loseScore", loseScore);
  Settings::WriteUIntList(out, "winStreakScore", winStreakScore);
  limits.WriteToDict(out);
  Settings::WriteRecordList(out, "chinaLeagues", leagues);
}

bool ChinaRankingSettings::Validate(String& errors) const {
  if (startTime == 0) return true;
  bool ok = true;
  // Records a fault and lets the checks go on, so one call lists all the problems it finds instead
  // of the first.
  auto fault = [&](const char* text) {
    errors.Append(text);
    ok = false;
  };
  if (startTime < 0) fault("Has incorrect 'startTime'.\n");
  if (leaveScore == 0) fault("'leaveScore' must be greater than zero.\n");
  if (loseScore == 0) fault("'loseScore' must be greater than zero.\n");
  if (winStreakScore.Empty()) fault("List 'winStreakScore' is empty.\n");
  // Streak scores may repeat but not fall: 10, 10, 20 passes. Each entry is compared with the
  // highest so far, so 10, 20, 15, 18 reports both 15 and 18.
  u32 largest = 0;
  for (u32 i = 0; i < winStreakScore.Size(); ++i) {
    if (i > 0 && winStreakScore[i] < largest) {
      errors.AppendFormat("winStreakScore[%i] (%i) < winStreakScore[%i] (%i).\n", i32(i), i32(winStreakScore[i]),
                          i32(i - 1), i32(largest));
      ok = false;
    }
    if (i == 0 || winStreakScore[i] > largest) largest = winStreakScore[i];
  }
  // The counts must nest: maxLeaveCount <= lastGamesCountForLeave <= maxBattleHistory, for example
  // 3, 10 and 20. No window may ask for more battles than the history keeps.
  const RankingBattleHistoryLimits& l = limits;
  if (l.maxBattleHistory == 0) fault("'maxBattleHistory' must be greater than zero.\n");
  if (l.lastGamesCount > l.maxBattleHistory) fault("`last_games_count` must be lower or equal `max_battle_history`.\n");
  if (l.lastScoreSum <= 0) fault("'last_score_sum' must be greater than zero.\n");
  if (l.worstGamesCount > l.maxBattleHistory)
    fault("`worst_games_count` must be lower or equal `max_battle_history`.\n");
  if (l.worstScoreSum <= 0) fault("'worst_score_sum' must be greater than zero.\n");
  if (l.lastGamesCountForLeave > l.maxBattleHistory)
    fault("`last_games_count_for_leave` must be lower or equal `max_battle_history`.\n");
  if (l.maxLeaveCount > l.lastGamesCountForLeave)
    fault("`max_leave_count` must be lower or equal `last_games_count_for_leave`.\n");
  if (l.maxLeaveCount == 0) fault("'max_leave_count' must be greater than zero.\n");
  if (leagues.Empty()) fault("List 'chinaLeagues' is empty.\n");
  // Unlike the streak scores, league thresholds must rise strictly, so two leagues with the same
  // minScore are a fault. GetLeagueIndex stops at the first threshold above the score and needs
  // this order.
  u32 highest = 0;
  for (u32 j = 0; j < leagues.Size(); ++j) {
    const ChinaRankingLeague& league = leagues[j];
    if (j > 0 && league.minScore <= highest) {
      errors.AppendFormat("chinaLeagues[%i].min_score (%i) < chinaLeagues[%i].min_score (%i)\n.", i32(j),
                          i32(league.minScore), i32(j - 1), i32(highest));
      ok = false;
    }
    if (j == 0 || league.minScore > highest) highest = league.minScore;
    // Equality passes: with minScore 100, a monthScoreUpdate of 100 is accepted and 101 is
    // reported.
    if (league.minScore < league.monthScoreUpdate) {
      errors.AppendFormat("chinaLeagues[%i].minScore (%i) < chinaLeagues[%i].monthScoreUpdate (%i)\n.", i32(j),
                          i32(league.minScore), i32(j), i32(league.monthScoreUpdate));
      ok = false;
    }
    // Gives CheckReward the position of the league as its context. That call receives errors
    // itself, so only its result is merged here.
    StaticString32_t context;
    context.Format("chinaLeagues[%i].reward", i32(j));
    if (!GameDefinitions::Get().CheckReward(league.reward, context.c_str(), errors)) ok = false;
  }
  return ok;
}

// Counts calendar months and ignores the day, so the number steps up on the first of a month
// whatever day the ranking began. From 15 November 2023 to 1 February 2024: (2024 - 2023) * 12 +
// (2 - 11) = 3, plus 1 gives month 4.
u32 ChinaRankingSettings::SeasonMonthAt(i64 nowMs) const {
  // startTime is compared with the shifted clock, so the ranking begins when server time reaches
  // startTime + timeOffset.
  const i64 shifted = nowMs - timeOffset;
  if (startTime == 0 || shifted < startTime) return 0;
  BrokenDownTime now;
  BrokenDownTime start;
  if (!UnixMsToUtcTime(shifted, &now) || !UnixMsToUtcTime(startTime, &start)) return 0;
  const i32 months = (now.year - start.year) * 12 + (now.month - start.month);
  return u32(months + 1);
}

// Finds the month on the shifted clock, then adds the shift back to return server time in
// milliseconds. With an offset of 8 hours, 04:00 UTC on 1 February still counts as 31 January, and
// the result is 08:00 UTC that same day. startTime plays no part; 0 means the time could not be
// converted.
i64 ChinaRankingSettings::NextMonthStartAt(i64 nowMs) const {
  BrokenDownTime now;
  if (!UnixMsToUtcTime(nowMs - timeOffset, &now)) return 0;
  // Month 13 carries into January of the next year.
  return UtcCalendarToUnixSeconds(now.year, now.month + 1, 1, 0, 0, 0) * 1000 + timeOffset;
}

// The server clock is read once and passed on, so the whole calculation uses one instant.
u32 ChinaRankingSettings::GetSeasonMonth() const { return SeasonMonthAt(ServerTimeMs.load()); }

i64 ChinaRankingSettings::GetNextMonthStart() const { return NextMonthStartAt(ServerTimeMs.load()); }

// With thresholds 100, 200 and 500, a score of 250 passes two leagues and gives 1. A score of 50,
// or an empty list, gives -1; passed to GetLeague that becomes a huge unsigned index, for which it
// returns null.
i32 ChinaRankingSettings::GetLeagueIndex(u32 score) const {
  i32 count = 0;
  for (const ChinaRankingLeague& league : leagues) {
    if (league.minScore > score) break;
    ++count;
  }
  return count - 1;
}
