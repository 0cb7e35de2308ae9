// The ratings a player's battle ends with: the ranked event's per-minute rating (or its Elo update)
// and the clan PvP rating, from the points the battle gathered.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Network/SessionMessages.h"

using namespace Rules;

extern CVar sv_debugClanPvpRating;

namespace battle_ratings {
// The battle's duration held to the settings' range, never below 1 second (a divisor).
f32 RatedDuration(f32 duration, f32 minimum, f32 maximum) {
  f32 d = duration;
  if (!(d >= minimum)) d = minimum;
  if (maximum > 0.0f && d > maximum) d = maximum;
  return std::max(d, 1.0f);
}
// Halves go up for both signs: 2.5 gives 3 and -2.5 gives -2. Values outside the i32 range
// saturate, and NaN fails the first comparison and gives INT32_MIN.
i32 RoundHalfUp(f64 v) {
  const f64 r = std::floor(v + 0.5);
  if (!(r > -2147483648.0)) return INT32_MIN;
  return r < 2147483647.0 ? static_cast<i32>(r) : INT32_MAX;
}
// The car rating of a player who brought his own designs: his design's without a blueprint pool
// (a pool kind above 8), else the best of his selectable designs (0: none known).
i32 BestCarRating(u32 slot, i32 blueprintPool) {
  const PlayerTable::Record& p = PlayerTable::At(slot);
  if (blueprintPool > 8) return p.designUr;
  std::vector<PlayerBlueprintStat> designs;
  if (!RulesExternal().playerBlueprints || !RulesExternal().playerBlueprints(slot, &designs) || designs.empty())
    return 0;
  i32 best = designs.front().ur;
  for (const PlayerBlueprintStat& d : designs) best = std::max(best, d.ur);
  return best;
}
}  // namespace battle_ratings

// Turns the points gathered in the battle, plus a team's share of the objective reward, into
// points per minute. Returns 0 without a ranked event. ApplyRankedEventValues feeds the result
// into the rolling average.
f32 GameplayRules_Kep::CalcRankedEventRating(u32 slot) const {
  using namespace battle_ratings;
  CORE_CHECK(slot < kSlots);
  bool hasEvent = false;
  const RankedRatingSettings settings = GetRankedRatingSettings(&hasEvent);
  if (!hasEvent) return 0.0f;
  const PlayerStats& stats = m_playerStats[slot];
  i64 bonus = 0;
  if (gameplayType == MODE_TEAM_PVP && settings.team_max_reward > 0) {
    const i64 s1 = GetTeamObjectiveValue(1), s2 = GetTeamObjectiveValue(2);
    // Adding 1 to each side keeps the split defined at 0:0, where both get half. With a reward of
    // 100 and a score of 3:1, team 1 gets 100 * 4 / 6 = 66 and team 2 gets 33, fractions dropped.
    const i64 total = s1 + s2 + 2;
    const i32 team = PlayerTable::At(slot).relationshipGroup;
    if (total > 0 && team == 1) bonus = settings.team_max_reward * (s1 + 1) / total;
    if (total > 0 && team == 2) bonus = settings.team_max_reward * (s2 + 1) / total;
  }
  const f32 d = RatedDuration(GetBattleDuration(), settings.min_game_duration_sec, settings.max_game_duration_sec);
  // A negative sum counts as 0. For example, 50 points in a rated duration of 300 seconds give 10
  // per minute.
  f32 r = static_cast<f32>(std::max<i64>(bonus + stats.rankedEventRating, 0)) * 60.0f / d;
  if (stats.minParticipation && stats.battleResult == RESULT_VICTORY) r *= settings.victory_coef;
  return r;
}

// Returns the player's new Elo rating, not the change; ApplyRankedEventValues derives the change
// from it. Without a ranked event it returns 0, and without a matching bracket the rating he
// started with.
u32 GameplayRules_Kep::CalcEloRating(u32 slot) const {
  using namespace battle_ratings;
  CORE_CHECK(slot < kSlots);
  bool hasEvent = false;
  const RankedRatingSettings settings = GetRankedRatingSettings(&hasEvent);
  if (!hasEvent) return 0;
  const PlayerStats& stats = m_playerStats[slot];
  const PlayerTable::Record& p = PlayerTable::At(slot);
  const i32 a = p.rankedRating;
  // A negative starting rating reads as 0, since the result is unsigned.
  const u32 unchanged = static_cast<u32>(std::max(a, 0));
  // 0 is a victory, 1 a draw and 2 a defeat. A player below the participation minimum gains
  // nothing from a victory, and each other result, a draw included, counts as a defeat for him.
  i32 outcome = 2;
  if (stats.minParticipation) {
    if (stats.battleResult == RESULT_VICTORY) outcome = 0;
    else if (stats.battleResult == RESULT_DRAW) outcome = 1;
  } else if (stats.battleResult == RESULT_VICTORY) {
    return unchanged;
  }
  // The strongest opponent team's best start rating.
  i32 opponent = 0;
  const i32 teams = std::max<i32>(1, static_cast<i32>(GetGameplayTeamCount()));
  for (i32 team = 1; team <= teams && team <= kMaxTeam; ++team)
    if (team != p.relationshipGroup) opponent = std::max(opponent, teamMaxEventRating[team]);
  // The last entry whose fromRating is not above the player's rating applies, so the list has to
  // rise by fromRating for the nearest bracket to be chosen.
  const RankedEloCoef* bracket = nullptr;
  for (const RankedEloCoef& c : settings.elo_coefs)
    if (c.fromRating <= a) bracket = &c;
  if (!bracket) {
    CORE_LOG(LOG_ERROR, "RankedEvent::CalcEloRating - no config for rating='%d'.", a);
    return unchanged;
  }
  // The standard Elo expectation, with 0.0025 as 1/400. Equal ratings give 0.5; a player at 1600
  // against 1200 is expected to score about 0.91.
  const f64 expected = 1.0 / (1.0 + std::pow(10.0, static_cast<f64>(opponent - a) * 0.0025));
  const f64 score = outcome == 0 ? 1.0 : outcome == 1 ? 0.5 : 0.0;
  // A draw uses the defeat coefficient. At 1500 against 1500 with a win coefficient of 32, a
  // victory adds (1 - 0.5) * 32 = 16, and a draw changes nothing.
  const f64 k = outcome == 0 ? bracket->coefWin : bracket->coefDefeat;
  return static_cast<u32>(std::max(RoundHalfUp(std::max(a + (score - expected) * k, 0.0)), 0));
}

// Stores the rating, its change and the cumulative value in the player's stats. It reads
// rewardRatingCoef, which FinalizeGameResult sets for this player just before the call, so the two
// must stay in that order.
void GameplayRules_Kep::ApplyRankedEventValues(u32 slot) {
  using namespace battle_ratings;
  CORE_CHECK(slot < kSlots);
  bool hasEvent = false;
  const RankedRatingSettings settings = GetRankedRatingSettings(&hasEvent);
  if (!hasEvent) return;
  PlayerStats& stats = m_playerStats[slot];
  const PlayerTable::Record& p = PlayerTable::At(slot);
  const i32 a = p.rankedRating, b = p.rankedCumulative;
  // The Elo branch returns early and leaves rankedValue as it was.
  if (settings.elo_rating) {
    stats.rating = static_cast<i32>(std::min<u32>(CalcEloRating(slot), INT32_MAX));
    stats.ratingDelta = static_cast<f32>(stats.rating - a);
    return;
  }
  // An unfinished battle counts as a rating of 0, which still pulls the rolling average down.
  const f64 l = stats.battleResult != RESULT_UNFINISHED
                    ? static_cast<f64>(CalcRankedEventRating(slot)) * rewardRatingCoef
                    : 0.0;
  stats.ratingDelta = static_cast<f32>(l);
  // The first rated battle takes the battle's rating itself; later ones move towards it.
  const f64 r = static_cast<i64>(a) + b == 0 ? l : a + (l - a) * settings.rolling_avg_coef;
  stats.rating = RoundHalfUp(std::max(r, 0.0));
  // Part of the battle's rating is added to the stored cumulative value and held to 0..max. With
  // 950 stored, a rating of 200, a part of 0.5 and a maximum of 1000, the sum of 1050 becomes
  // 1000.
  const f64 cumulative = std::min(std::max(l * settings.cumulative_part + b, 0.0),
                                  static_cast<f64>(settings.max_cumulative_rating));
  stats.rankedValue = RoundHalfUp(cumulative);
}

// Clan PvP points per minute, raised by the victory factor for a winner. A player below the
// participation minimum, without a clan, excluded, or in a custom game of kind 1 or 2 gets 0.
i64 GameplayRules_Kep::CalcClanPvpRatingValue(u32 slot) const {
  using namespace battle_ratings;
  CORE_CHECK(slot < kSlots);
  const PlayerStats& stats = m_playerStats[slot];
  const PlayerTable::Record& p = PlayerTable::At(slot);
  if (!stats.minParticipation || customGameKind == 1 || customGameKind == 2 || p.clanId == 0 || p.clanExcluded)
    return 0;
  const f32 points = std::max(stats.clanPvpRating, 0.0f);
  const f32 d = RatedDuration(GetBattleDuration(), clanPvpRating.minGameDuration, clanPvpRating.maxGameDuration);
  const bool win = stats.battleResult == RESULT_VICTORY;
  // For example, 300 points in a rated 600 seconds are 30 per minute, and a victory factor of 1.5
  // makes them 45.
  const f32 perMinute = points * 60.0f / d;
  const f32 r = win ? perMinute * clanPvpRating.victory : perMinute;
  // In the log r1 is the points, r2 the rate per minute and r3 the rate with the victory factor.
  if (sv_debugClanPvpRating.Int() != 0)
    CORE_LOG(LOG_INFO, "CalcClanPvpRating(%d): duration=%f, win=%d, r1=%f, r2=%f, r3=%f", slot, d, win ? 1 : 0,
             points, perMinute, r);
  return RoundHalfUp(std::max(r, 0.0f));
}

// The three listed reasons are the player's or his party's own choice to leave; any other reason
// counts as not on purpose.
bool GameplayRules_Kep::NotQuitOnPurpose(u32 reason) {
  return reason != CLIENT_QUIT && reason != PARTY_QUIT && reason != MANUALLY_RETURN_TO_MATCHMACKER;
}

void BattleRewardStats::ToDict(Dict& out) const {
  out.Clear();
  out.SetString("queueTag", queueTag.View());
  out.SetString("map", mapName.View());
  out.SetString("gameplay", gameplay.View());
  out.SetString("botlist", botlist.View());
  out.SetInt("difficulty", difficulty);
  out.SetBool("customGame", customGame);
  out.SetInt("bestCarRating", bestCarRating);
  out.SetInt("battleResult", battleResult);
  out.SetInt("winReason", winReason);
  out.SetInt("finishPlace", finishPlace);
  out.SetFloat("timeInBattle", timeInBattle);
  out.SetFloat("staminaSpent", staminaSpent);
  out.SetInt("exp", exp);
  out.SetInt("money", money);
  out.SetInt("expWithBonus", expWithBonus);
  out.SetInt("expFactionTotal", expFactionTotal);
  // The amounts are written without names: a position in the array is the resource kind, so
  // readers depend on the order of the kinds.
  DictArray& res = out.GetOrAddArray("resources");
  for (i32 r : resources) res.Append().SetInt(r);
  out.SetInt("takedowns", takedowns);
  out.SetInt("mobTakedowns", mobTakedowns);
  out.SetFloat("damage", damageDealt);
  out.SetFloat("clanPvpDamage", clanPvpDamage);
  out.SetInt("deaths", deaths);
  out.SetInt64("clanPvpRating", clanPvpRating);
  out.SetInt("clanWarRatingChange", clanWarRatingChange);
  out.SetInt("modeValue", modeValue);
  out.SetBool("minParticipation", minParticipation);
  out.SetBool("teamOrFreeLayout", teamOrFreeLayout);
  out.SetBool("notQuitOnPurpose", notQuitOnPurpose);
  DictArray& questList = out.GetOrAddArray("questProgress");
  for (const QuestProgressEntry& q : questProgress) {
    Dict& entry = questList.Append().MakeDict();
    entry.SetInt("gameModule", q.gameModule);
    entry.SetObject(SharedStringKey("quests"), q.quests);
  }
}

// Fills the whole reward record of a player, not just the clan rating. It copies results,
// experience and resources from his stats, so those figures are final once FinalizeGameResult has
// run for the slot.
void GameplayRules_Kep::CalcClanPvpRating(BattleRewardStats& stats, u32 slot, u32 leaveReason) const {
  CORE_CHECK(slot < kSlots);
  const PlayerStats& st = m_playerStats[slot];
  const PlayerTable::Record& p = PlayerTable::At(slot);
  // 1.
  stats = BattleRewardStats();
  stats.queueTag = GetQueueTag();
  stats.mapName = MapParams().GetString("map", "");
  stats.gameplay = GameplayName().c_str();
  stats.botlist = GetBotlist();
  stats.difficulty = GameplayParams().GetInt("difficulty", -1);
  stats.customGame = customGameKind != 0;
  // The car rating only counts where the player brought his own design: a battle of the gameplay's
  // designs gives none. Without a blueprint pool it is the rating of the design he drove; in a pool
  // battle the best of the designs he could choose between.
  const bool ownDesigns = team1Designs.empty() && team2Designs.empty();
  stats.bestCarRating = ownDesigns ? battle_ratings::BestCarRating(slot, blueprintPool) : 0;
  stats.battleResult = st.battleResult;
  stats.winReason = winReason;
  stats.finishPlace = st.finishPlace;
  stats.timeInBattle = st.timeInBattle;
  stats.staminaSpent = st.staminaSpent;
  stats.exp = st.exp;
  stats.money = st.money;
  stats.expWithBonus = st.expWithBonus;
  stats.expFactionTotal = st.expFactionTotal;
  stats.takedowns = st.kills + st.assists;
  stats.mobTakedowns = st.mobKills + st.mobAssists;
  stats.damageDealt = st.damageByType[0] + st.damageToMobs;
  stats.clanPvpDamage = st.clanPvpDamage;
  stats.deaths = st.deaths;
  stats.minParticipation = st.minParticipation;
  const i32 layout = GetTeamLayout();
  stats.teamOrFreeLayout = layout == LAYOUT_TEAMS || layout == LAYOUT_FREE_FOR_ALL;
  // 2.-3.
  stats.clanPvpRating = CalcClanPvpRatingValue(slot);
  stats.modeValue = GetRewardModeValue(slot);
  // 4. The clan-war rating change, at the battle's end only.
  if (leaveReason == GAME_FINISHED && isClanWars && !disableClanWarsRewards && RulesExternal().teamClanRating &&
      RulesExternal().clanRatingUpdate) {
    const i32 team = p.relationshipGroup;
    const i32 own = RulesExternal().teamClanRating(team);
    // Team 2 is set against team 1, and any other team against team 2.
    const i32 opposing = RulesExternal().teamClanRating(team == 2 ? 1 : 2);
    // The service returns a new rating, so the own rating is subtracted to leave the change: 1015
    // from 1000 gives 15.
    stats.clanWarRatingChange =
        RulesExternal().clanRatingUpdate(own, opposing, st.battleResult == RESULT_VICTORY) - own;
  }
  // 5.-6.
  stats.notQuitOnPurpose = leaveReason == GAME_FINISHED || NotQuitOnPurpose(leaveReason);
  std::copy(std::begin(st.resources), std::end(st.resources), stats.resources);
  // 7. The base game's quest progress, counted when the player took part enough.
  if (RulesExternal().questResults) {
    QuestProgressEntry base;
    // The participation flag goes along as the service's counted argument; without the service the
    // list stays empty.
    RulesExternal().questResults(slot, 0, st.minParticipation, &base.quests);
    stats.questProgress.push_back(std::move(base));
  }
}
