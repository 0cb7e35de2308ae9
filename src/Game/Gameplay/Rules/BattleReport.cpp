// The finalised battle described once for the analytics: "pveGameFinish" for PvE layouts, "gameFinish"
// with the players of every team (present ones, bots included, and those who left) for the others.
#include <algorithm>
#include <cstdio>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/GameIdentity.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Types/Dict.h"
#include "Game/Gameplay/Rules/LevelEnvSelection.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Players/PlayerTable.h"
#include "Net/Analytics.h"

using namespace Rules;

namespace {
// Handed to Analytics::SendEvent by both kinds of report, so PvE and other battles share one
// delivery setting.
constexpr i32 kAnalyticsDelivery = 3;
CVar s_quickMsgAnalytics("Gameplay.QuickMsg.Analytics", CVAR_INT, "0");

// The list comes from an optional service. When the service is unset or returns null, the static
// empty list stands in, so callers can loop without a null check. It has to be static because a
// reference to it is returned.
const std::vector<LeftPlayerRecord>& LeftPlayers() {
  static const std::vector<LeftPlayerRecord> kNone;
  const std::vector<LeftPlayerRecord>* left = RulesExternal().leftPlayers ? RulesExternal().leftPlayers() : nullptr;
  return left ? *left : kNone;
}

// Size of the union of two name lists. They are joined and sorted first because std::unique drops
// only neighbouring equals: {3, 5} and {5, 7} become 3, 5, 5, 7 and count as 3.
u32 CountDistinct(const std::vector<u32>& a, const std::vector<u32>& b) {
  std::vector<u32> all(a);
  all.insert(all.end(), b.begin(), b.end());
  std::sort(all.begin(), all.end());
  return static_cast<u32>(std::unique(all.begin(), all.end()) - all.begin());
}
}  // namespace

void GameplayRules_Kep::AddBrawlStats(Dict& stats) const {
  stats.SetInt("sudden_death_kills", suddenDeathKills);
  stats.SetFloat("sudden_death_damage", suddenDeathDamage);
  // The script's "defs" object becomes a list of its object entries, each naming its former key.
  const Dict* defs = stats.FindDict(SharedStringKey("defs"));
  // Without a "defs" object only the two sudden death values are added.
  if (!defs) return;
  DictArray list;
  for (u32 i = 0; i < defs->Count(); ++i) {
    const Dict* entry = defs->ValueAt(i).AsDict();
    // Values that are not objects are left out, so the list can be shorter than the object was.
    if (!entry) continue;
    // `defs` is a read-only view into `stats`, so the key is added to a copy of the entry.
    Dict copy(*entry);
    copy.SetSharedString("def", defs->KeyAt(i));
    list.Append().SetDictMove(copy);
  }
  // Replaces the object only after the loop: `defs` points into the value stored under this key,
  // so it must not be used from here on.
  stats.GetOrAdd(SharedStringKey("defs")).SetArrayMove(list);
}

// Groups the blueprint counters by team and adds one list per team plus the teams' scores. Nothing
// at all is added when neither team has designs or no blueprint was counted.
void GameplayRules_Kep::AddDesignOverrideStats(Dict& stats) const {
  if ((team1Designs.empty() && team2Designs.empty()) || blueprintStats.empty()) return;
  std::vector<DictArray> teams(kTeamCount);
  for (const BlueprintStat& b : blueprintStats) {
    // The team is used as an index below, so an entry with a team outside 0..kMaxTeam is dropped.
    if (b.team < 0 || b.team > kMaxTeam) continue;
    Dict entry;
    entry.SetString("blueprintName", b.name.View());
    entry.SetInt("spawn", b.picked);
    entry.SetInt("randomSpawn", b.drawn);
    entry.SetInt("kill", b.kills);
    entry.SetInt("death", b.deaths);
    entry.SetInt("capture", b.captures);
    teams[static_cast<u32>(b.team)].Append().SetDictMove(entry);
  }
  Dict scores;
  for (u32 t = 0; t < kTeamCount; ++t) {
    // A team without entries gets neither a list nor a score. With entries for team 1 alone, the
    // keys are "playerDesignOverrideTeam1" and, inside the score object, "team1".
    if (teams[t].Empty()) continue;
    char key[40];
    std::snprintf(key, sizeof key, "playerDesignOverrideTeam%u", t);
    stats.GetOrAdd(SharedStringKey(key)).SetArrayMove(teams[t]);
    std::snprintf(key, sizeof key, "team%u", t);
    scores.SetInt(key, teamScore[t]);
  }
  stats.GetOrAdd(SharedStringKey("playerDesignOverrideScore")).SetDictMove(scores);
  stats.SetInt("playerDesignOverrideOvertimeCount", overtimeCount);
}

// Builds the statistics and events common to both reports, then branches on the layout: PvE gets
// one flat player list and returns, the other layouts get one list per team. Each branch also
// sends the personal report of the present humans while it walks the slots, so a second call would
// send those again.
void GameplayRules_Kep::SendBattleReport() {
  if (!IsServerProgramKind(CurrentProgramKind())) return;
  BattleReportContext context;
  // The preset and its name are filled in before the service receives the context, which can then
  // add to them or replace them.
  context.envSettings = EnvSettingPreset();
  if (const char* name = FindMapEnvSettingName(SharedString(LoadedMapName().c_str()), context.envSettings))
    context.envSettingsName = name;
  if (RulesExternal().battleReportContext) RulesExternal().battleReportContext(&context);
  const char* region = RulesExternal().regionName ? RulesExternal().regionName() : nullptr;
  const bool quickMsg = s_quickMsgAnalytics.Int() != 0;
  const Dict& params = GameplayParams();
  const std::vector<LeftPlayerRecord>& left = LeftPlayers();
  u32 observers = 0;
  for (u32 slot = 0; slot < kSlots; ++slot)
    if (RulesExternal().isObserver && RulesExternal().isObserver(slot)) ++observers;
  // Shared by both branches. Kind 1 marks a custom game and gives the observer count, kind 2 gives
  // the brawl's id, and other kinds add no key.
  const auto customKeys = [&](Dict& report) {
    if (customGameKind == 1) {
      report.SetInt("customGame", 1);
      report.SetInt("observerNum", static_cast<i32>(observers));
    } else if (customGameKind == 2) {
      report.SetInt64("brawl_id", customGameParams.brawlId);
    }
  };
  // A part used by humans and bots counts once in the first number, so that number can be below
  // the sum of the other two. Those two are plain list sizes and rely on each list holding a name
  // once.
  const auto partCounts = [&](Dict& report) {
    report.SetInt("uniqPartsCount", static_cast<i32>(CountDistinct(humanPartNames, botPartNames)));
    report.SetInt("uniqPlayersPartsCount", static_cast<i32>(humanPartNames.size()));
    report.SetInt("uniqBotsPartsCount", static_cast<i32>(botPartNames.size()));
  };
  Dict stats;
  GetIngameStats(stats);
  // PvE reports carry neither the brawl figures nor the design override figures.
  if (GetTeamLayout() != LAYOUT_PVE) {
    if (isBrawlMBP) AddBrawlStats(stats);
    AddDesignOverrideStats(stats);
  }
  // The order of bombRoundEnds is fixed by these four keys: exploded, defused, attackers out of
  // cars, defenders out of cars.
  if (gameplayType == MODE_BOMB_PLANTING) {
    Dict reasons;
    reasons.SetInt("bombExploded", bombRoundEnds[0]);
    reasons.SetInt("bombDefused", bombRoundEnds[1]);
    reasons.SetInt("attackerLessCar", bombRoundEnds[2]);
    reasons.SetInt("defenderLessCar", bombRoundEnds[3]);
    stats.GetOrAdd(SharedStringKey("bombPlantingWinReason")).SetDictMove(reasons);
    DictArray times;
    for (f32 t : bombTimesToCharged) times.Append().SetFloat(t);
    stats.SetArray("bombPlantingTimeToCharged", times);
    stats.SetInt("defuserDeathsAmount", defuserDeaths);
  }
  AddLeviathanStats(stats);

  Dict scriptEvents;
  GetIngameEvents(scriptEvents);
  DictArray events;
  CollectIngameEvents(scriptEvents, events);

  Dict report;
  if (GetTeamLayout() == LAYOUT_PVE) {
    DictArray players;
    std::vector<std::pair<u64, i32>> parties;  // party id, present humans
    i64 urSum = 0;
    i32 count = 0;
    for (u32 slot = 0; slot < kSlots; ++slot) {
      const PlayerTable::Record& r = PlayerTable::At(slot);
      // The PvE list holds humans with an account only. Bots, slots that are not active and a zero
      // uid are skipped and stay out of the count and the mean.
      if (r.bot || r.state != PlayerTable::PLAYER_ACTIVE || r.uid == 0) continue;
      Dict entry;
      entry.SetInt64("uid", static_cast<i64>(r.uid));
      entry.SetInt("ur", r.designUr);
      entry.SetInt("party", r.partyId != 0 ? 1 : 0);
      entry.SetBool("cross_play", context.crossPlay[slot]);
      SendPlayerBattleReport(slot, -1);
      if (r.partyId != 0) {
        // Counts the present members of each party. Three humans with one party id give a single
        // pair with 3, and "partyStatus" later sends just these sizes, without the ids.
        auto it = std::find_if(parties.begin(), parties.end(), [&](const auto& p) { return p.first == r.partyId; });
        if (it == parties.end()) {
          parties.emplace_back(r.partyId, 1);
        } else {
          ++it->second;
        }
      }
      ++count;
      urSum += r.designUr;
      if (quickMsg) AddQuickMessageUsage(entry, m_playerStats[slot]);
      players.Append().SetDictMove(entry);
    }
    // Those who left count in "playersTotal" and "meanUR" but not in the party sizes. Their
    // cross-play flag is sent only when the record has its detail.
    for (const LeftPlayerRecord& l : left) {
      if (l.uid == 0) continue;
      Dict entry;
      entry.SetInt64("uid", static_cast<i64>(l.uid));
      entry.SetInt("ur", l.ur);
      entry.SetInt("party", l.partyId != 0 ? 1 : 0);
      if (l.hasDetail) entry.SetBool("cross_play", l.crossPlay);
      ++count;
      urSum += l.ur;
      players.Append().SetDictMove(entry);
    }
    report.SetString("finishReason", FinishReasonName(finishReason));
    report.SetFloat("duration", GetTotalGameDuration());
    report.SetString("mapName", LoadedMapName().c_str());
    report.SetString("gameMode", GameplayName().c_str());
    report.SetString("queueTag", params.GetString("queueTag", ""));
    report.SetInt("difficulty", params.GetInt("difficulty", 0));
    report.SetString("botlist", params.GetString("botlist", ""));
    report.SetInt("playersTotal", count);
    // The sum is 64 bits wide and the division drops the fraction: 10001 over 4 players gives
    // 2500. An empty battle gives 0 instead of dividing by zero.
    report.SetInt("meanUR", count > 0 ? static_cast<i32>(urSum / count) : 0);
    report.SetArray("players", players);
    report.SetInt("matchesPlayed", roundNumber);
    report.SetInt("requireWins", roundsToWin);
    customKeys(report);
    report.SetInt("envSettings", context.envSettings);
    report.SetString("envSettingsName", context.envSettingsName.c_str());
    // The statistics are moved out, so `stats` must not be read after this. Here the key is
    // written even when they are empty, unlike in the team report.
    report.GetOrAdd(SharedStringKey("inGameStats")).SetDictMove(stats);
    if (!events.Empty()) report.SetArray("inGameEvents", events);
    partCounts(report);
    if (!parties.empty()) {
      DictArray status;
      for (const auto& p : parties) status.Append().SetInt(p.second);
      report.SetArray("partyStatus", status);
    }
    report.SetString("region", region ? region : "");
    AddServerIdentity(report);
    if (RulesExternal().heatmapBattleReport) RulesExternal().heatmapBattleReport(report);
    Analytics::SendEvent("pveGameFinish", report, kAnalyticsDelivery);
    // Ends the PvE path, so "gameFinish" is not sent for the same battle.
    return;
  }

  std::vector<DictArray> teams(kTeamCount);
  i64 urSum = 0, mmrSum = 0;
  f64 scoreSum = 0.0;
  i32 count = 0;
  for (u32 slot = 0; slot < kSlots; ++slot) {
    const PlayerTable::Record& r = PlayerTable::At(slot);
    // Active bots stay in this list and in the means. The personal report below is for humans with
    // an account.
    if (r.state != PlayerTable::PLAYER_ACTIVE) continue;
    if (!r.bot && r.uid != 0) SendPlayerBattleReport(slot, -1);
    const PlayerStats& s = m_playerStats[slot];
    urSum += r.designUr;
    mmrSum += r.mmr;
    scoreSum += static_cast<f64>(s.score);
    ++count;
    Dict entry;
    entry.SetInt("bot", r.bot ? 1 : 0);
    entry.SetInt64("uid", static_cast<i64>(r.uid));
    entry.SetInt("ur", r.designUr);
    entry.SetInt("mmr", r.mmr);
    entry.SetInt("party", r.partyId != 0 ? 1 : 0);
    entry.SetInt("leave", 0);
    // Tells whether the player died at least once in the battle, not whether he was dead at its
    // end.
    entry.SetInt("dead", s.deaths > 0 ? 1 : 0);
    entry.SetInt("score", s.score);
    entry.SetInt("waitTime", context.waitTime[slot]);
    if (!r.bot) entry.SetBool("cross_play", context.crossPlay[slot]);
    if (quickMsg) AddQuickMessageUsage(entry, s);
    const i32 team = r.relationshipGroup;
    // Checked before the cast, since a negative team would turn into a huge index.
    CORE_CHECK(team >= 0 && team <= kMaxTeam);
    teams[static_cast<u32>(team)].Append().SetDictMove(entry);
  }
  // Leavers join the list of the team they had, marked as left and dead. Rating, waiting time and
  // cross-play exist only in records with detail, so those keys can be absent.
  for (const LeftPlayerRecord& l : left) {
    if (l.uid == 0) continue;
    urSum += l.ur;
    scoreSum += static_cast<f64>(l.score);
    ++count;
    Dict entry;
    entry.SetInt("bot", 0);
    entry.SetInt64("uid", static_cast<i64>(l.uid));
    entry.SetInt("ur", l.ur);
    entry.SetInt("party", l.partyId != 0 ? 1 : 0);
    entry.SetInt("leave", 1);
    entry.SetInt("dead", 1);
    entry.SetInt("score", l.score);
    if (l.hasDetail) {
      mmrSum += l.mmr;
      entry.SetInt("mmr", l.mmr);
      entry.SetInt("waitTime", l.waitTime);
      entry.SetBool("cross_play", l.crossPlay);
    }
    CORE_CHECK(l.team >= 0 && l.team <= kMaxTeam);
    teams[static_cast<u32>(l.team)].Append().SetDictMove(entry);
  }
  report.SetInt("gameMode", gameplayType);
  report.SetString("gameplay", GameplayName().c_str());
  report.SetInt("winnerTeam", winnerTeam);
  report.SetString("finishReason", FinishReasonName(finishReason));
  report.SetFloat("duration", GetTotalGameDuration());
  report.SetString("mapName", LoadedMapName().c_str());
  report.SetFloat("avgScore", count > 0 ? static_cast<f32>(scoreSum / count) : 0.0f);
  report.SetString("region", region ? region : "");
  report.SetInt("meanUR", count > 0 ? static_cast<i32>(urSum / count) : 0);
  report.SetInt("meanMMR", count > 0 ? static_cast<i32>(mmrSum / count) : 0);
  report.SetInt("matchesPlayed", roundNumber);
  report.SetInt("requireWins", roundsToWin);
  report.SetString("queueTag", params.GetString("queueTag", ""));
  customKeys(report);
  // Zero means no single-slot settings, and the key is then omitted. A name that cannot be looked
  // up is sent as an empty text.
  if (singleSlotSettings != 0) {
    const char* name = NameTable::GetText(singleSlotSettings);
    report.SetString("singleslot_mode_settings", name ? name : "");
  }
  report.SetInt("envSettings", context.envSettings);
  report.SetString("envSettingsName", context.envSettingsName.c_str());
  for (u32 t = 0; t < kTeamCount; ++t) {
    // A team without players gets none of the three keys below.
    if (teams[t].Empty()) continue;
    char key[32];
    std::snprintf(key, sizeof key, "team%u", t);
    report.GetOrAdd(SharedStringKey(key)).SetArrayMove(teams[t]);
    std::snprintf(key, sizeof key, "clan%u", t);
    // The context keeps clan data for teams 1 and 2 only, at index team - 1, so team 2 reads
    // clanId[1]. Other teams send 0, as they do for the rating.
    report.SetInt64(key, t == 1 || t == 2 ? context.clanId[t - 1] : 0);
    std::snprintf(key, sizeof key, "clanWarRating%u", t);
    report.SetInt(key, t == 1 || t == 2 ? context.clanWarRating[t - 1] : 0);
  }
  DictArray rounds;
  // One text per counted round in playing order. Reason 0 is written as "unknown" here and does
  // not go through FinishReasonName.
  for (i32 reason : roundFinishReasons) rounds.Append().SetString(reason == 0 ? "unknown" : FinishReasonName(reason));
  report.SetArray("finishReasonForRound", rounds);
  if (!stats.Empty()) report.GetOrAdd(SharedStringKey("inGameStats")).SetDictMove(stats);
  if (!events.Empty()) report.SetArray("inGameEvents", events);
  partCounts(report);
  AddServerIdentity(report);
  if (RulesExternal().heatmapBattleReport) RulesExternal().heatmapBattleReport(report);
  Analytics::SendEvent("gameFinish", report, kAnalyticsDelivery);
}
