/*
 * Reads, writes and checks the table of ranked events, with their leagues, rewards per game module
 * and score coefficients. An event and its scores share one dictionary level, so their keys must
 * not clash. The check runs through every event but reports only one fault, the last it meets,
 * which makes the order of its tests part of its result. Before that walk it indexes event names
 * and missions, so that clashes between events are found without comparing every pair. These
 * indexes use the addresses of interned names as keys and are valid only while the table is
 * unchanged.
 */
#include "GameShared/RankedEvents.h"

#include <algorithm>
#include <utility>

#include "Core/Containers/HashMap.h"
#include "Core/Text/StaticString.h"
#include "GameShared/DataStorage.h"
#include "GameShared/GameDefinitions.h"
#include "GameShared/SettingsEnums.h"
#include "GameShared/SettingsFields.h"
#include "GameShared/SettingsLists.h"

namespace {

// "%s" filled with "" for module 0 and "_<module name>" for the others.
StaticString64_t ModuleKey(const char* base, u32 module) {
  // With the base "rewards_by_league", module 0 uses that key itself and a named module adds "_"
  // and its name. A module without a name falls back to the plain key.
  StaticString64_t key;
  const char* name = module == 0 ? nullptr : SettingsEnumInfo(SettingsEnum::GameModule).NameOf(i32(module));
  if (name)
    key.Format("%s_%s", base, name);
  else
    key.Format("%s", base);
  return key;
}

// A reward is kept as the raw object; its content is examined only later, by CheckReward during
// validation.
void ReadRewards(const Dict& in, const char* key, Vector<RewardDesc>& out) {
  Settings::ReadRecordList(in, key, out, [](RewardDesc& r, const Dict& o) { r.data = o; });
}

void WriteRewards(Dict& out, const char* key, const Vector<RewardDesc>& rewards) {
  if (rewards.Empty()) return;
  Settings::WriteRecordList(out, key, rewards, [](const RewardDesc& r, Dict& o) { o = r.data; });
}

}  // namespace

// Absent keys reset fields to their defaults, so the object can be read into again. Most defaults
// are 0, but the victory coefficient starts at 1 and the four score caps at kNoLimit. WriteToDict
// leaves out the same values, so a default changed here must be changed there too.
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
      // Rows that are not objects are dropped, so row numbers may differ from positions in the
      // input.
      const Dict* row = element.AsDict();
      if (!row) continue;
      RankedEventEloCoef& c = eloCoefs.EmplaceBack();
      // A negative rating wraps to a very large unsigned one and so sorts to the end.
      c.fromRating = u32(Settings::ReadInt(*row, "fromRating"));
      c.coefDefeat = Settings::ReadReal(*row, "coefDefeat");
      c.coefWin = Settings::ReadReal(*row, "coefWin");
    }
  }
  // Rows end up in rising order of fromRating whatever the input order. The sort is stable, so
  // rows with equal ratings keep their input order, and the row numbers in the duplicate message
  // refer to this sorted list.
  std::stable_sort(eloCoefs.begin(), eloCoefs.end(), [](const RankedEventEloCoef& a, const RankedEventEloCoef& b) {
    return a.fromRating < b.fromRating;
  });
}

// Only values that differ from the defaults of ReadFromDict are written, which keeps the event's
// dictionary short and still reads back the same.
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
  // This flag is written as the number 1 while elo_rating below is written as a boolean; both are
  // read through ReadFlag.
  if (assistAsKill) Settings::WriteInt(out, "assist_as_kill", 1);
  if (!scriptCoef.Empty()) Settings::WriteRaw(out, "script_coef", scriptCoef);
  if (eloRating) out.SetBool(SharedStringKey("elo_rating"), true);
  if (!eloCoefs.Empty())
    Settings::WriteRecordList(out, "elo_coefs", eloCoefs, [](const RankedEventEloCoef& c, Dict& o) {
      // Widened from unsigned, so a rating above the signed 32-bit range is still written as a
      // positive number.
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
    // The key is a temporary that lives until the end of the full statement, long enough for the
    // call but not for keeping its c_str().
    ReadRewards(in, ModuleKey("rewards_by_league", m).c_str(), rewardsByLeague[m]);
    ReadRewards(in, ModuleKey("event_end_rewards_by_league", m).c_str(), eventEndRewardsByLeague[m]);
  }
  Settings::ReadIntList(in, "clan_money_reward_by_league", clanMoneyRewardByLeague);
  Settings::ReadIntList(in, "clan_money_limit_inc_by_league", clanMoneyLimitIncByLeague);
  Settings::ReadRealList(in, "mission_resource_reward_coef_by_league", missionResourceRewardCoefByLeague);
  stampAppearanceReward = Settings::ReadName(in, "stamp_appearance_reward");
  needShowDailyRatingChange = Settings::ReadFlag(in, "need_show_daily_rating_change");
  // The scores come from the event's own dictionary, not from a nested one.
  scores.ReadFromDict(in);
}

// Unlike the scores, the event's own plain fields are written even when they hold defaults; the
// reward lists are left out when empty.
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

// Clears the table first, so input without a "ranked_events" array leaves it empty. Elements that
// are not objects are skipped.
void RankedEvents::ReadFromDict(const Dict& in) {
  events.Clear();
  const DictValue* v = Settings::Find(in, "ranked_events");
  const DictArray* array = v ? v->AsArray() : nullptr;
  if (!array) return;
  for (const DictValue& element : *array)
    if (const Dict* object = element.AsDict()) events.EmplaceBack().ReadFromDict(*object);
}

void RankedEvents::WriteToDict(Dict& out) const { Settings::WriteRecordList(out, "ranked_events", events); }

namespace {

// The latest failure of the table's check. Failures replace one another, so only the last is formatted,
// once, at the end: a large table costs no text per fault.
class LastFault {
 public:
  // Each overload stores its arguments by type and picks the matching shape. The format's
  // placeholders must agree with the overload chosen, because formatting happens later in
  // AppendTo.
  void Set(const char* format) { Keep(format, kNoArgs); }
  void Set(const char* format, const char* a) {
    Keep(format, kText1);
    m_text[0] = a;
  }
  // The number is stored as i32 and cast back to u32 when formatted, which restores its value for
  // "%u".
  void Set(const char* format, const char* a, u32 n) {
    Keep(format, kText1Number);
    m_text[0] = a;
    m_number[0] = i32(n);
  }
  // A null third text selects the two-text shape, so one overload serves both kinds of message.
  void Set(const char* format, const char* a, const char* b, const char* c = nullptr) {
    Keep(format, c ? kText3 : kText2);
    m_text[0] = a;
    m_text[1] = b;
    m_text[2] = c;
  }
  void Set(const char* format, const char* a, i32 x, i32 y) {
    Keep(format, kText1Numbers2);
    m_text[0] = a;
    m_number[0] = x;
    m_number[1] = y;
  }
  // A reward check's own messages.
  void SetMessages(const String& messages) {
    Keep(nullptr, kMessages);
    m_messages = messages;
  }
  bool Any() const { return m_shape != kNone; }

  // Appends the kept fault, or nothing when there was none. The shape decides which of the stored
  // arguments are used, so leftovers from an earlier fault do no harm.
  void AppendTo(String& out) const {
    switch (m_shape) {
      case kNone: break;
      case kNoArgs: out.Append(m_format); break;
      case kText1: out.AppendFormat(m_format, m_text[0]); break;
      case kText1Number: out.AppendFormat(m_format, m_text[0], u32(m_number[0])); break;
      case kText2: out.AppendFormat(m_format, m_text[0], m_text[1]); break;
      case kText3: out.AppendFormat(m_format, m_text[0], m_text[1], m_text[2]); break;
      case kText1Numbers2: out.AppendFormat(m_format, m_text[0], m_number[0], m_number[1]); break;
      case kMessages: out.Append(m_messages.View()); break;
    }
  }

 private:
  enum Shape : u8 { kNone, kNoArgs, kText1, kText1Number, kText2, kText3, kText1Numbers2, kMessages };
  // Replaces the previous fault. Old texts and numbers are not cleared, as the new shape tells
  // which of them count.
  void Keep(const char* format, Shape shape) {
    m_format = format;
    m_shape = shape;
  }
  const char* m_format = nullptr;
  Shape m_shape = kNone;
  // Borrowed pointers, not copies: the texts must live until AppendTo. Names held by the event
  // table do; a text built on the spot has to go through SetMessages, which copies it.
  const char* m_text[3] = {};
  i32 m_number[2] = {};
  String m_messages;
};

// Interned names compare by identity, so their texts' addresses key the counts.
using NameCounts = HashMap<const char*, u32>;

// A name listed twice gets one entry with count 2, so the result serves both as a set and as a
// duplicate test.
NameCounts CountNames(const Vector<SharedString>& names) {
  NameCounts counts;
  for (const SharedString& n : names) ++counts[n.c_str()];
  return counts;
}

// Both ends belong to the event: 10 to 20 and 20 to 30 overlap, 10 to 20 and 21 to 30 do not.
bool Overlap(const RankedEvent& a, const RankedEvent& b) {
  return !(b.endTime < a.startTime || b.startTime > a.endTime);
}

// The last pair (j, k), in the order of a walk over j then k, of rows with the same fromRating; false
// when all differ. Equal rows sort together, so the pair is the largest row index of a run and the next
// largest of the same run.
bool LastDuplicateElo(const Vector<RankedEventEloCoef>& rows, i32& j, i32& k) {
  // For ratings 0, 100, 0, 100, 0 the sorted pairs are (0,0) (0,2) (0,4) (100,1) (100,3). The run
  // of 0 ends with rows 4 and 2, the run of 100 with rows 3 and 1, and the higher first row wins:
  // j is 4 and k is 2.
  Vector<std::pair<u32, u32>> order;  // fromRating, row
  order.Reserve(rows.Size());
  for (u32 i = 0; i < rows.Size(); ++i) order.PushBack({rows[i].fromRating, i});
  std::sort(order.begin(), order.end());
  bool found = false;
  for (u32 i = 1; i < order.Size(); ++i) {
    if (order[i].first != order[i - 1].first) continue;
    // Only the end of a run matters, since rows within it are sorted by index and the last two are
    // the largest.
    const bool lastOfRun = i + 1 == order.Size() || order[i + 1].first != order[i].first;
    if (lastOfRun && (!found || i32(order[i].second) > j)) {
      j = i32(order[i].second);
      k = i32(order[i - 1].second);
      found = true;
    }
  }
  return found;
}

}  // namespace

// Returns false when any fault was met, but adds only the message of the last one. Moving a test
// changes which message a table with several faults produces.
bool RankedEvents::Validate(String& errors) const {
  LastFault last;
  NameCounts nameCounts;
  for (const RankedEvent& e : events) ++nameCounts[e.name.c_str()];
  // Per event its missions with their counts, and per mission the events that list it, in table order.
  Vector<NameCounts> missionSets;
  missionSets.Reserve(events.Size());
  // Events are added in table order, so each list holds rising indexes; the collision search below
  // depends on that. A mission repeated within one event adds that event once, because the loop
  // runs over the distinct names.
  HashMap<const char*, Vector<u32>> eventsOfMission;
  for (u32 i = 0; i < events.Size(); ++i) {
    missionSets.PushBack(CountNames(events[i].missions));
    for (const auto& m : missionSets[i]) eventsOfMission[m.key].PushBack(i);
  }

  for (u32 ei = 0; ei < events.Size(); ++ei) {
    const RankedEvent& e = events[ei];
    const char* n = e.name.c_str();
    const u32 leagues = e.leaguesByRating.Size();
    if (e.name.Length() == 0) last.Set("RankedEvent has empty name");
    if (!(e.startTime > 0)) last.Set("RankedEvent '%s' has incorrect start_time", n);
    // The end must lie strictly after the start, so an event of zero length is refused.
    if (!(e.endTime > 0 && e.endTime > e.startTime)) last.Set("RankedEvent '%s' has incorrect end_time", n);
    if (e.missions.Empty()) last.Set("Empty missions list for RankedEvent '%s'", n);
    if (leagues == 0)
      last.Set("incorrect leagues_by_rating is empty '%s'", n);
    else if (e.leaguesByRating[0] != 0)
      last.Set("incorrect leagues_by_rating[0] is not zero '%s'", n);
    // Thresholds must strictly rise: 0, 1000, 1000 is reported for league 2. Row 1 is compared
    // with 0 instead of row 0, whose own fault is reported above, so 5, 3 gives only that message.
    for (u32 i = 1; i < leagues; ++i) {
      const u32 previous = i == 1 ? 0u : e.leaguesByRating[i - 1];
      if (!(e.leaguesByRating[i] > previous))
        last.Set("incorrect leagues_by_rating table in RankedEvent '%s' for league '%u'", n, i);
    }
    // The name lists run parallel to the thresholds, one entry per league, so their sizes must
    // match exactly.
    if (e.leaguesNames.Size() != leagues)
      last.Set("leagues_names size != leagues_by_rating size for RankedEvent '%s'", n);
    if (e.leaguesUiNames.Size() != leagues)
      last.Set("leagues_ui_names size != leagues_by_rating size for RankedEvent '%s'", n);
    for (u32 m = 0; m < RankedEvent::kModules; ++m) {
      const Vector<RewardDesc>& rewards = e.rewardsByLeague[m];
      // A module without rewards is fine. A list that exists needs an entry for every league,
      // though it may be longer.
      if (!rewards.Empty()) {
        if (rewards.Size() < leagues)
          last.Set("rewards_by_league size < leagues_by_rating size for RankedEvent '%s'", n);
        // With a top league set by position, the last entry of the list must be an empty reward.
        if (e.bottomPosForTopLeague != 0 && !rewards[rewards.Size() - 1].IsEmpty())
          last.Set("rewards_by_league isn`t used for top league '%s'", n);
        for (u32 j = 0; j < rewards.Size(); ++j) {
          // Tells the reward check where the reward sits, for example "RankedEvent.X.League[2]"
          // for the third entry of event X.
          StaticString256_t context;
          context.Format("RankedEvent.%s.League[%d]", n, i32(j));
          String messages;
          if (!GameDefinitions::Get().CheckReward(rewards[j], context.c_str(), messages)) last.SetMessages(messages);
        }
      }
      const Vector<RewardDesc>& endRewards = e.eventEndRewardsByLeague[m];
      if (!endRewards.Empty()) {
        if (endRewards.Size() < leagues)
          last.Set("event_end_rewards_by_league size < leagues_by_rating size for RankedEvent '%s'", n);
        if (e.bottomPosForTopLeague != 0 && !endRewards[endRewards.Size() - 1].IsEmpty())
          last.Set("event_end_rewards_by_league isn`t used for top league '%s'", n);
      }
    }
    // These per-league lists are optional: empty passes, and otherwise the size must equal the
    // number of leagues.
    if (!e.clanMoneyRewardByLeague.Empty() && e.clanMoneyRewardByLeague.Size() != leagues)
      last.Set("clan_money_reward_by_league size != leagues_by_rating size for RankedEvent '%s'", n);
    if (!e.clanMoneyLimitIncByLeague.Empty() && e.clanMoneyLimitIncByLeague.Size() != leagues)
      last.Set("clan_money_limit_inc_by_league size != leagues_by_rating size for RankedEvent '%s'", n);
    const Vector<f32>& coefs = e.missionResourceRewardCoefByLeague;
    if (!coefs.Empty() && coefs.Size() != leagues)
      last.Set("mission_resource_reward_coef_by_league size != leagues_by_rating size for RankedEvent '%s'", n);
    // With a top league set by position, the last coefficient must equal the one before it. Fewer
    // than two entries leave nothing to compare.
    if (e.bottomPosForTopLeague != 0 && coefs.Size() >= 2 && coefs[coefs.Size() - 1] != coefs[coefs.Size() - 2])
      last.Set(
          "mission_resource_reward_coef_by_league for top != mission_resource_reward_coef_by_league for preTop '%s'",
          n);
    // The counts were built from these same events, so the lookup finds an entry. A repeated name
    // is met once for each event that has it.
    if (*nameCounts.FindValue(n) > 1) last.Set("Multiple time definition for RankedEvent '%s'", n);
    for (const SharedString& mission : e.missions)
      if (*missionSets[ei].FindValue(mission.c_str()) > 1)
        last.Set("Multiple time definition for mission '%s' in RankedEvent '%s'", mission.c_str(), n);
    // Of the other events that meet this one in time and share a mission, the last in table order
    // reports last, with the last of this event's missions that it lists.
    i32 collision = -1;
    // The search keeps the highest index, so the order in which the hash map yields the missions
    // does not affect the result.
    for (const auto& m : missionSets[ei]) {
      const Vector<u32>& others = *eventsOfMission.FindValue(m.key);
      // Walking from the end, a list can stop at the first index no higher than the best so far.
      // After event 4 collides through one mission, a second list holding 2 and 3 is not walked at
      // all.
      for (u32 k = others.Size(); k-- > 0 && i32(others[k]) > collision;) {
        const RankedEvent& o = events[others[k]];
        // The name test skips the event itself, which is in its own missions' lists, and also
        // others of the same name, already reported as multiple definitions.
        if (!(o.name == e.name) && Overlap(e, o)) collision = i32(others[k]);
      }
    }
    if (collision >= 0) {
      const RankedEvent& o = events[u32(collision)];
      // The collision was found through a shared mission, so this walk finds one. Going backwards
      // yields the last in this event's order.
      for (u32 k = e.missions.Size(); k-- > 0;)
        if (missionSets[u32(collision)].Contains(e.missions[k].c_str())) {
          last.Set("Have same mission '%s' for time collisioned RankedEvent's '%s' and '%s'", e.missions[k].c_str(), n,
                   o.name.c_str());
          break;
        }
    }
    if (e.stampAppearanceReward.Length() != 0) {
      const SharedString& stamp = e.stampAppearanceReward;
      // The owner is asked for only when the stamp exists, so an unknown stamp gives its own
      // message and not one about a wrong owner.
      if (!GameDefinitions::Get().HasDef(DefKind::Stamp, stamp)) {
        last.Set("Unknown stamp_appearance_reward '%s' in RankedEvent '%s'.", stamp.c_str(), n);
      } else {
        // The owner's name is a copy that ends here: the message is made now.
        const SharedString owner = GameDefinitions::Get().StampRankedEvent(stamp);
        if (!(owner == e.name)) {
          String text;
          text.AppendFormat("Stamp '%s' has different RankedEvent '%s', but it setted in RankedEvent '%s'.",
                            stamp.c_str(), owner.c_str(), n);
          // Stored as a finished text, which LastFault copies, so neither the owner's name nor
          // this string has to outlive the block.
          last.SetMessages(text);
        }
      }
    }
    const Vector<RankedEventEloCoef>& elo = e.scores.eloCoefs;
    if (!elo.Empty()) {
      i32 j = 0, k = 0;
      // The numbers are row indexes, and the larger one is named first.
      if (LastDuplicateElo(elo, j, k))
        last.Set("RankedEvent '%s': elo_coefs error. Duplicate fromRating in %d and %d.", n, j, k);
      // Some row has to start at rating 0. The whole list is searched, so the test does not depend
      // on the rows being sorted.
      bool fromZero = false;
      for (const RankedEventEloCoef& row : elo) fromZero = fromZero || row.fromRating == 0;
      if (!fromZero) last.Set("RankedEvent '%s': elo_coefs error. Expected coef with fromRating = 0.", n);
    }
  }
  last.AppendTo(errors);
  // Rests on whether a fault was recorded, not on added text, so a failed reward check without
  // messages still makes the table invalid.
  return !last.Any();
}

// Returns the first event of that name, as a pointer into the table that must not be kept across
// ReadFromDict.
const RankedEvent* RankedEvents::Find(const SharedString& name) const {
  for (const RankedEvent& e : events)
    if (e.name == name) return &e;
  return nullptr;
}

// Answers from the live table. While none is loaded, no name counts as a ranked event.
bool IsRankedEventName(const SharedString& name) {
  const RankedEvents* table = LiveStorage<RankedEvents>("ranked_events");
  return table && table->Find(name) != nullptr;
}
