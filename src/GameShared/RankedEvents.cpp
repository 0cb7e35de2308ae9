#include "GameShared/RankedEvents.h"

#include <algorithm>

#include "Core/Text/StaticString.h"
#include "GameShared/DataStorage.h"
#include "GameShared/GameDefinitions.h"
#include "GameShared/SettingsEnums.h"
#include "GameShared/SettingsFields.h"
#include "GameShared/SettingsLists.h"

namespace {

// "%s" filled with "" for module 0 and "_<module name>" for the others.
StaticString64_t ModuleKey(const char* base, u32 module) {
  StaticString64_t key;
  const char* name = module == 0 ? nullptr : SettingsEnumInfo(SettingsEnum::GameModule).NameOf(i32(module));
  if (name)
    key.Format("%s_%s", base, name);
  else
    key.Format("%s", base);
  return key;
}

void ReadRewards(const Dict& in, const char* key, Vector<RewardDesc>& out) {
  Settings::ReadRecordList(in, key, out, [](RewardDesc& r, const Dict& o) { r.data = o; });
}

void WriteRewards(Dict& out, const char* key, const Vector<RewardDesc>& rewards) {
  if (rewards.Empty()) return;
  Settings::WriteRecordList(out, key, rewards, [](const RewardDesc& r, Dict& o) { o = r.data; });
}

}  // namespace

void RankedEventScores::ReadFromDict(const Dict& in) {
  killsCoef = Settings::ReadInt(in, "kills_coef");
  assistsCoef = Settings::ReadInt(in, "assists_coef");
  captureCoef = Settings::ReadInt(in, "capture_coef");
  deathCoef = Settings::ReadInt(in, "death_coef");
  rollingAvgCoef = Settings::ReadReal(in, "rolling_avg_coef");
  victoryCoef = Settings::ReadReal(in, "victory_coef", 1.0f);
  cumulativePart = Settings::ReadReal(in, "cumulative_part");
  maxAssistScore = Settings::ReadInt(in, "max_assist_score", kNoLimit);
  maxKillScore = Settings::ReadInt(in, "max_kill_score", kNoLimit);
  maxCaptureScore = Settings::ReadInt(in, "max_capture_score", kNoLimit);
  maxDeathScore = Settings::ReadInt(in, "max_death_score", kNoLimit);
  droneBattleLeviathanCost = Settings::ReadInt(in, "dronebattle_leviathan_cost");
  initialActualRating = Settings::ReadInt(in, "initial_actual_rating");
  maxCumulativeRating = Settings::ReadInt(in, "max_cumulative_rating");
  minGameDurationSec = Settings::ReadReal(in, "min_game_duration_sec");
  maxGameDurationSec = Settings::ReadReal(in, "max_game_duration_sec");
  assistAsKill = Settings::ReadFlag(in, "assist_as_kill");
  Settings::ReadRaw(in, "script_coef", scriptCoef);
  eloRating = Settings::ReadFlag(in, "elo_rating");
  eloCoefs.Clear();
  if (const DictValue* v = Settings::Find(in, "elo_coefs"); v && v->AsArray()) {
    eloCoefs.Reserve(v->AsArray()->Count());
    for (const DictValue& element : *v->AsArray()) {
      const Dict* row = element.AsDict();
      if (!row) continue;
      RankedEventEloCoef& c = eloCoefs.EmplaceBack();
      c.fromRating = u32(Settings::ReadInt(*row, "fromRating"));
      c.coefDefeat = Settings::ReadReal(*row, "coefDefeat");
      c.coefWin = Settings::ReadReal(*row, "coefWin");
    }
  }
  std::stable_sort(eloCoefs.begin(), eloCoefs.end(), [](const RankedEventEloCoef& a, const RankedEventEloCoef& b) {
    return a.fromRating < b.fromRating;
  });
}

void RankedEventScores::WriteToDict(Dict& out) const {
  auto intUnless = [&](const char* key, i32 v, i32 def) {
    if (v != def) Settings::WriteInt(out, key, v);
  };
  auto realUnless = [&](const char* key, f32 v, f32 def) {
    if (v != def) Settings::WriteReal(out, key, v);
  };
  intUnless("kills_coef", killsCoef, 0);
  intUnless("assists_coef", assistsCoef, 0);
  intUnless("capture_coef", captureCoef, 0);
  intUnless("death_coef", deathCoef, 0);
  realUnless("rolling_avg_coef", rollingAvgCoef, 0.0f);
  realUnless("victory_coef", victoryCoef, 1.0f);
  realUnless("cumulative_part", cumulativePart, 0.0f);
  intUnless("max_assist_score", maxAssistScore, kNoLimit);
  intUnless("max_kill_score", maxKillScore, kNoLimit);
  intUnless("max_capture_score", maxCaptureScore, kNoLimit);
  intUnless("max_death_score", maxDeathScore, kNoLimit);
  intUnless("dronebattle_leviathan_cost", droneBattleLeviathanCost, 0);
  intUnless("initial_actual_rating", initialActualRating, 0);
  intUnless("max_cumulative_rating", maxCumulativeRating, 0);
  realUnless("min_game_duration_sec", minGameDurationSec, 0.0f);
  realUnless("max_game_duration_sec", maxGameDurationSec, 0.0f);
  if (assistAsKill) Settings::WriteInt(out, "assist_as_kill", 1);
  if (!scriptCoef.Empty()) Settings::WriteRaw(out, "script_coef", scriptCoef);
  if (eloRating) out.SetBool(SharedStringKey("elo_rating"), true);
  if (!eloCoefs.Empty())
    Settings::WriteRecordList(out, "elo_coefs", eloCoefs, [](const RankedEventEloCoef& c, Dict& o) {
      Settings::WriteInt(o, "fromRating", i64(c.fromRating));
      Settings::WriteReal(o, "coefDefeat", c.coefDefeat);
      Settings::WriteReal(o, "coefWin", c.coefWin);
    });
}

void RankedEvent::ReadFromDict(const Dict& in) {
  name = Settings::ReadName(in, "name");
  season = Settings::ReadInt(in, "season");
  startTime = Settings::ReadIsoTime(in, "start_time");
  endTime = Settings::ReadIsoTime(in, "end_time");
  lbTimeBoundRewardEnd = Settings::ReadIsoTime(in, "lb_time_bound_reward_end");
  teamMaxReward = Settings::ReadInt(in, "team_max_reward");
  bottomPosForTopLeague = u32(Settings::ReadLong(in, "bottom_pos_for_top_league"));
  leaderboardOnlyForTopLeague = Settings::ReadFlag(in, "leaderboard_only_for_top_league");
  Settings::ReadNameTextList(in, "missions", missions);
  Settings::ReadUIntList(in, "leagues_by_rating", leaguesByRating);
  Settings::ReadNameTextList(in, "leagues_names", leaguesNames);
  Settings::ReadNameTextList(in, "leagues_ui_names", leaguesUiNames);
  for (u32 m = 0; m < kModules; ++m) {
    ReadRewards(in, ModuleKey("rewards_by_league", m).c_str(), rewardsByLeague[m]);
    ReadRewards(in, ModuleKey("event_end_rewards_by_league", m).c_str(), eventEndRewardsByLeague[m]);
  }
  Settings::ReadIntList(in, "clan_money_reward_by_league", clanMoneyRewardByLeague);
  Settings::ReadIntList(in, "clan_money_limit_inc_by_league", clanMoneyLimitIncByLeague);
  Settings::ReadRealList(in, "mission_resource_reward_coef_by_league", missionResourceRewardCoefByLeague);
  stampAppearanceReward = Settings::ReadName(in, "stamp_appearance_reward");
  needShowDailyRatingChange = Settings::ReadFlag(in, "need_show_daily_rating_change");
  scores.ReadFromDict(in);
}

void RankedEvent::WriteToDict(Dict& out) const {
  Settings::WriteName(out, "name", name);
  Settings::WriteInt(out, "season", season);
  Settings::WriteIsoTime(out, "start_time", startTime);
  Settings::WriteIsoTime(out, "end_time", endTime);
  Settings::WriteIsoTime(out, "lb_time_bound_reward_end", lbTimeBoundRewardEnd);
  Settings::WriteInt(out, "team_max_reward", teamMaxReward);
  Settings::WriteName(out, "stamp_appearance_reward", stampAppearanceReward);
  Settings::WriteInt(out, "bottom_pos_for_top_league", i64(bottomPosForTopLeague));
  out.SetBool(SharedStringKey("leaderboard_only_for_top_league"), leaderboardOnlyForTopLeague);
  out.SetBool(SharedStringKey("need_show_daily_rating_change"), needShowDailyRatingChange);
  Settings::WriteNameList(out, "missions", missions);
  Settings::WriteUIntList(out, "leagues_by_rating", leaguesByRating);
  Settings::WriteNameList(out, "leagues_names", leaguesNames);
  Settings::WriteNameList(out, "leagues_ui_names", leaguesUiNames);
  for (u32 m = 0; m < kModules; ++m) {
    WriteRewards(out, ModuleKey("rewards_by_league", m).c_str(), rewardsByLeague[m]);
    WriteRewards(out, ModuleKey("event_end_rewards_by_league", m).c_str(), eventEndRewardsByLeague[m]);
  }
  Settings::WriteIntList(out, "clan_money_reward_by_league", clanMoneyRewardByLeague);
  Settings::WriteIntList(out, "clan_money_limit_inc_by_league", clanMoneyLimitIncByLeague);
  Settings::WriteRealList(out, "mission_resource_reward_coef_by_league", missionResourceRewardCoefByLeague);
  scores.WriteToDict(out);
}

void RankedEvents::ReadFromDict(const Dict& in) {
  events.Clear();
  const DictValue* v = Settings::Find(in, "ranked_events");
  const DictArray* array = v ? v->AsArray() : nullptr;
  if (!array) return;
  for (const DictValue& element : *array)
    if (const Dict* object = element.AsDict()) events.EmplaceBack().ReadFromDict(*object);
}

void RankedEvents::WriteToDict(Dict& out) const { Settings::WriteRecordList(out, "ranked_events", events); }

bool RankedEvents::Validate(String& errors) const {
  String last;  // the latest failure's message
  bool ok = true;
  auto fail = [&](const char* format, auto... args) {
    last.Clear();
    last.AppendFormat(format, args...);
    ok = false;
  };
  for (const RankedEvent& e : events) {
    const char* n = e.name.c_str();
    const u32 leagues = e.leaguesByRating.Size();
    if (e.name.Length() == 0) fail("%s", "RankedEvent has empty name");
    if (!(e.startTime > 0)) fail("RankedEvent '%s' has incorrect start_time", n);
    if (!(e.endTime > 0 && e.endTime > e.startTime)) fail("RankedEvent '%s' has incorrect end_time", n);
    if (e.missions.Empty()) fail("Empty missions list for RankedEvent '%s'", n);
    if (leagues == 0)
      fail("incorrect leagues_by_rating is empty '%s'", n);
    else if (e.leaguesByRating[0] != 0)
      fail("incorrect leagues_by_rating[0] is not zero '%s'", n);
    for (u32 i = 1; i < leagues; ++i) {
      const u32 previous = i == 1 ? 0u : e.leaguesByRating[i - 1];
      if (!(e.leaguesByRating[i] > previous))
        fail("incorrect leagues_by_rating table in RankedEvent '%s' for league '%u'", n, i);
    }
    if (e.leaguesNames.Size() != leagues) fail("leagues_names size != leagues_by_rating size for RankedEvent '%s'", n);
    if (e.leaguesUiNames.Size() != leagues)
      fail("leagues_ui_names size != leagues_by_rating size for RankedEvent '%s'", n);
    for (u32 m = 0; m < RankedEvent::kModules; ++m) {
      const Vector<RewardDesc>& rewards = e.rewardsByLeague[m];
      if (!rewards.Empty()) {
        if (rewards.Size() < leagues) fail("rewards_by_league size < leagues_by_rating size for RankedEvent '%s'", n);
        if (e.bottomPosForTopLeague != 0 && !rewards[rewards.Size() - 1].IsEmpty())
          fail("rewards_by_league isn`t used for top league '%s'", n);
        for (u32 j = 0; j < rewards.Size(); ++j) {
          StaticString256_t context;
          context.Format("RankedEvent.%s.League[%d]", n, i32(j));
          String messages;
          if (!GameDefinitions::Get().CheckReward(rewards[j], context.c_str(), messages)) {
            last = messages;
            ok = false;
          }
        }
      }
      const Vector<RewardDesc>& endRewards = e.eventEndRewardsByLeague[m];
      if (!endRewards.Empty()) {
        if (endRewards.Size() < leagues)
          fail("event_end_rewards_by_league size < leagues_by_rating size for RankedEvent '%s'", n);
        if (e.bottomPosForTopLeague != 0 && !endRewards[endRewards.Size() - 1].IsEmpty())
          fail("event_end_rewards_by_league isn`t used for top league '%s'", n);
      }
    }
    if (!e.clanMoneyRewardByLeague.Empty() && e.clanMoneyRewardByLeague.Size() != leagues)
      fail("clan_money_reward_by_league size != leagues_by_rating size for RankedEvent '%s'", n);
    if (!e.clanMoneyLimitIncByLeague.Empty() && e.clanMoneyLimitIncByLeague.Size() != leagues)
      fail("clan_money_limit_inc_by_league size != leagues_by_rating size for RankedEvent '%s'", n);
    const Vector<f32>& coefs = e.missionResourceRewardCoefByLeague;
    if (!coefs.Empty() && coefs.Size() != leagues)
      fail("mission_resource_reward_coef_by_league size != leagues_by_rating size for RankedEvent '%s'", n);
    if (e.bottomPosForTopLeague != 0 && coefs.Size() >= 2 && coefs[coefs.Size() - 1] != coefs[coefs.Size() - 2])
      fail("mission_resource_reward_coef_by_league for top != mission_resource_reward_coef_by_league for preTop '%s'",
           n);
    for (const RankedEvent& other : events)
      if (&other != &e && other.name == e.name) {
        fail("Multiple time definition for RankedEvent '%s'", n);
        break;
      }
    for (u32 i = 0; i < e.missions.Size(); ++i)
      for (u32 k = 0; k < e.missions.Size(); ++k)
        if (k != i && e.missions[k] == e.missions[i]) {
          fail("Multiple time definition for mission '%s' in RankedEvent '%s'", e.missions[i].c_str(), n);
          break;
        }
    for (const RankedEvent& other : events) {
      if (other.name == e.name || other.endTime < e.startTime || other.startTime > e.endTime) continue;
      for (const SharedString& mission : e.missions)
        if (Settings::Contains(other.missions, mission))
          fail("Have same mission '%s' for time collisioned RankedEvent's '%s' and '%s'", mission.c_str(), n,
               other.name.c_str());
    }
    if (e.stampAppearanceReward.Length() != 0) {
      const SharedString& stamp = e.stampAppearanceReward;
      if (!GameDefinitions::Get().HasDef(DefKind::Stamp, stamp)) {
        fail("Unknown stamp_appearance_reward '%s' in RankedEvent '%s'.", stamp.c_str(), n);
      } else {
        const SharedString owner = GameDefinitions::Get().StampRankedEvent(stamp);
        if (!(owner == e.name))
          fail("Stamp '%s' has different RankedEvent '%s', but it setted in RankedEvent '%s'.", stamp.c_str(),
               owner.c_str(), n);
      }
    }
    const Vector<RankedEventEloCoef>& elo = e.scores.eloCoefs;
    if (!elo.Empty()) {
      bool fromZero = false;
      for (u32 j = 0; j < elo.Size(); ++j) {
        fromZero = fromZero || elo[j].fromRating == 0;
        for (u32 k = 0; k < elo.Size(); ++k)
          if (k != j && elo[k].fromRating == elo[j].fromRating)
            fail("RankedEvent '%s': elo_coefs error. Duplicate fromRating in %d and %d.", n, i32(j), i32(k));
      }
      if (!fromZero) fail("RankedEvent '%s': elo_coefs error. Expected coef with fromRating = 0.", n);
    }
  }
  errors.Append(last.View());
  return ok;
}

const RankedEvent* RankedEvents::Find(const SharedString& name) const {
  for (const RankedEvent& e : events)
    if (e.name == name) return &e;
  return nullptr;
}

bool IsRankedEventName(const SharedString& name) {
  const RankedEvents* table = LiveStorage<RankedEvents>("ranked_events");
  return table && table->Find(name) != nullptr;
}
