// The results of a finished battle: each player's result, participation, finish-place score,
// resources, item rewards, experience with its faction shares, ratings, statistics line and result
// record (FinalizeGameResult, once per player); the entry of FINALIZATION that finalises everyone and
// hands the results on (ProcessBattleResults); the place factors and the wave of an event score.
//
// What the player table, the missions, the game data, the clans and the items hold comes through the
// rules' services (Services/RulesServices.h); without an answer a value keeps its default (no mission:
// no mission resources and no limits; no game data: its documented defaults).
//
// Sections: [INPUTS] [FINALIZE] [PROCESS] [PLACE AND WAVE]
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "Game/Car/Car.h"
#include "Game/Car/CarHeroStats.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/KepItemComponent.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Console/CVar.h"
#include "Core/Text/StaticString.h"
#include "Core/Time/Clock.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Config/GameModuleVariables.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Network/SessionMessages.h"

using namespace Rules;

namespace Rules {
// The names also serve as mission keys, alone and behind the prefixes leave_ and score_to_. Their
// order has to follow the resource kinds, because FinalizeGameResult finds each amount by index. A
// kind past the end gives an empty string.
const char* ResourceKindName(u32 kind) {
  static constexpr const char* kNames[kResourceKinds] = {
      "Scrap_Common", "Scrap_Rare", "Scrap_Epic",     "Gasoline",        "Platinum",      "Supply",
      "GermanMoney",  "ClanMoney",  "ChinaMoney",     "HalloweenMoney",  "NewYearMoney",  "FirestartersMoney",
      "Accumulators", "Plastic",    "Badge",          "TokenZone1",      "FootballMoney", "DecorationDust",
      "Glory",        "Bearings",   "ContestTickets", "ClassicResource", "ClassicMoney"};
  return kind < kResourceKinds ? kNames[kind] : "";
}
}  // namespace Rules

namespace battle_results {

// ---- [INPUTS] ----

const PlayerTable::Record& Player(u32 slot) { return PlayerTable::At(slot); }
bool InGame(u32 slot) { return Player(slot).state == PlayerTable::PLAYER_ACTIVE; }

// Without the service the player gets default reward info.
PlayerRewardInfo ReadInfo(u32 slot) {
  PlayerRewardInfo info;
  if (RulesExternal().playerRewardInfo) RulesExternal().playerRewardInfo(slot, &info);
  return info;
}

// A mission or game-data number, negatives read as 0.
f64 NonNegative(const Dict* d, const char* key) {
  if (!d) return 0.0;
  const DictValue* v = d->Find(SharedStringKey(key));
  if (!v || !v->IsNumber()) return 0.0;
  const f64 x = v->IsInt() ? static_cast<f64>(v->AsInt()) : static_cast<f64>(v->AsFloat());
  return x > 0.0 ? x : 0.0;
}
// Unlike NonNegative this lets negative values through; the fallback stands in for a missing
// dictionary, a missing key or a value that is not a number.
f64 Number(const Dict* d, const char* key, f64 fallback) {
  if (!d) return fallback;
  const DictValue* v = d->Find(SharedStringKey(key));
  if (!v || !v->IsNumber()) return fallback;
  return v->IsInt() ? static_cast<f64>(v->AsInt()) : static_cast<f64>(v->AsFloat());
}
f64 NumberOf(const DictValue& v, const char* key, f64 fallback) {
  const Dict* d = v.AsDict();
  return d ? Number(d, key, fallback) : fallback;
}
const DictArray* List(const Dict* d, const char* key) { return d ? d->FindArray(SharedStringKey(key)) : nullptr; }

// A positive addition only, truncated toward zero; the sum saturates.
void AddResource(i32& to, f64 amount) {
  // Written as a negation so that NaN is dropped too. An amount of 7.9 adds 7, and 0.9 adds
  // nothing.
  if (!(amount >= 1.0)) return;
  const f64 sum = static_cast<f64>(to) + std::trunc(amount);
  to = sum >= 2147483647.0 ? 2147483647 : static_cast<i32>(sum);
}
void AddResourceCeil(i32& to, f64 amount) {
  // Rounds up, so any positive amount gives at least 1: 0.2 adds 1. The clan money rewards use it.
  if (!(amount > 0.0)) return;
  const f64 sum = static_cast<f64>(to) + std::ceil(amount);
  to = sum >= 2147483647.0 ? 2147483647 : static_cast<i32>(sum);
}

// The first entry whose `key` exceeds `value`, else the last; null for an empty list.
const DictValue* FirstAboveOrLast(const DictArray* list, const char* key, f64 value) {
  // Works as a bracket lookup when the list rises by key, with the last entry open at the top.
  // With caps 100 and 200, a value of 150 finds the second entry, and so does 250. The pointer
  // refers into the list.
  if (!list || list->Empty()) return nullptr;
  for (const DictValue& e : *list)
    if (NumberOf(e, key, 0.0) > value) return &e;
  return &(*list)[list->Count() - 1];
}

u32 Clamp32(f64 v) {
  if (!(v > 0.0)) return 0;
  return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<u32>(v);
}
// Drops the fraction and saturates at the i32 limits; NaN ends as INT32_MIN.
i32 TruncI32(f64 v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  return v >= 2147483647.0 ? INT32_MAX : static_cast<i32>(v);
}

// The Unix ms of a frame time in the past, from the wall clock now (0 for a start never set).
u64 StartUnixMs(f64 frameStart, f64 frameNow) {
  if (frameStart <= 0.0) return 0;
  // Takes the time passed in frames off the wall clock: a start at 440 seconds seen at 500 lies
  // 60000 ms back. A start later than now counts as no time passed.
  const f64 ms = static_cast<f64>(UnixClockMs.load()) - std::max(frameNow - frameStart, 0.0) * 1000.0;
  return ms > 0.0 ? static_cast<u64>(ms) : 0;
}

// The reward factors a finalisation works with.
struct RewardFactors {
  f32 resourceBonus = 0.0f, expBonus = 0.0f;  // weekend B_r, B_e
  f64 u = 1.0;                                // premium, weekend and scale factor of resources
  bool premium = false;
  f64 expScale = 1.0, resourceScale = 1.0, ratingScale = 1.0;  // e_s, r_s, q_s
  // Has no initial values; FinalizeGameResult fills it with 1 before the mission's multipliers are
  // asked for.
  f32 m[kResourceKinds];
  // The weight of the mission's plain resource amounts, from the finish place or from the player's
  // share of the team's score.
  f64 w = 0.0;
  f32 leagueCoef = 1.0f;
  i32 leagueClanMoney = 0, leagueLimitIncrease = 0;
};
}  // namespace battle_results

using namespace battle_results;

// ---- [FINALIZE] ----

void GameplayRules_Kep::FinalizeGameResult(bool finished, bool disbanded, bool transferred, u32 slot,
                                           const PlayerRewardInfo* startInfos) {
  CORE_CHECK(slot < kSlots);
  PlayerStats& stats = m_playerStats[slot];
  // A second call for the same player does nothing, so rewards and ratings are not worked out
  // twice. ProcessBattleResults relies on this flag to keep the record of a player finalised
  // earlier.
  if (stats.resultFinalised) return;
  const RulesServices& services = RulesExternal();
  const PlayerTable::Record& p = Player(slot);
  // ProcessBattleResults passes infos it read once for all active slots; with a null pointer the
  // player's info is read here.
  const PlayerRewardInfo info = startInfos ? startInfos[slot] : ReadInfo(slot);
  const f64 now = g_FrameTimer.realTime;
  const i32 layout = GetTeamLayout();
  const i32 team = p.relationshipGroup;
  // The team number indexes per-team arrays in the rating code, so it has to be in range before
  // going on.
  CORE_CHECK(team >= 0 && team <= kMaxTeam);
  const Dict* mission =
      info.mission.Empty() || !services.missionDef ? nullptr : services.missionDef(info.mission.c_str());
  const Dict* gameData = services.gameData ? services.gameData() : nullptr;
  const bool gameplayDesigns = !team1Designs.empty() || !team2Designs.empty();
  const bool autoRespawn = IsAutoRespawnEnabled();
  PlayerInfoRecord& pinfo = playerInfo[slot];
  pinfo = PlayerInfoRecord();
  pinfo.missionName = info.mission;

  // 1. Time in the battle; T ends at the last death.
  stats.timeInBattle =
      stats.startTime > 0.0 && BattleStateId() >= BATTLE_ACTIVE ? static_cast<f32>(now - stats.startTime) : 0.0f;
  // How long the player lasted: started at 100, last died at 160 and finalised at 400, he has 60
  // seconds here but 300 in timeInBattle. The free-for-all participation and experience rules use
  // this shorter time.
  const f64 elapsed =
      stats.startTime == 0.0 ? 0.0 : (stats.lastDeathTime > 0.0 ? stats.lastDeathTime : now) - stats.startTime;
  // 2.
  if (layout == LAYOUT_FREE_FOR_ALL && stats.finishPlace == 0)
    CORE_LOG(
        LOG_WARNING,
        "Gameplay:FinalizeGameResult. finalize game results for player %d.%s, but his finishPlace is still unknown",
        slot, p.name.c_str());
  // 3.
  stats.battleResult = BattleResultFor(slot, finished, disbanded, transferred);
  // Needs a finished battle, so a player who leaves early does not count as a winner even if his
  // team's number matches.
  const bool won = finished && team == winnerTeam;
  // The round's items served until now: the car's own since its spawn, each part since it was attached.
  if (!p.bot && !roundsStats[slot].empty() && IsPlayerCarAlive(slot)) {
    const EngineEntity* e = EntityIdTable::Get(p.entity);
    if (e && e->IsA(Car::s_class)) {
      const Car* car = static_cast<const Car*>(e);
      std::vector<PartStatsRecord>& records = roundsStats[slot].back().partStats;
      // The car's spawn time is measured against real time, while the parts below are measured
      // against game time. Each start must be subtracted from its own clock.
      if (const u32 item = GetEntityKepItem(car).name)
        FindOrAddPartStats(records, item).lifeTime += static_cast<f32>(std::max(0.0, now - carSpawnTime[slot]));
      for (u32 i = 0; i < car->PartCount(); ++i)
        if (const CarPart* part = car->PartAt(i))
          if (const u32 item = GetEntityKepItem(part).name)
            FindOrAddPartStats(records, item).lifeTime +=
                static_cast<f32>(std::max(0.0, g_FrameTimer.gameTime - part->attachTime));
    }
  }
  if (won && mission) {
    pinfo.battlePassName = mission->GetString(SharedStringKey("battle_pass_progress"), "");
    pinfo.battlePassExp = Clamp32(Number(mission, "battle_pass_progress_exp_reward", 0.0));
  }

  // 4. Participation, once set kept.
  const i32 minScore = gameData ? gameData->GetInt(SharedStringKey("min_score_for_reward"), 0) : 0;
  // The later rules replace this test rather than add to it: a free-for-all without automatic
  // respawn asks for survival time, and a race for at least 4 passes and a finish place.
  bool met = stats.score >= minScore;
  if (layout == LAYOUT_FREE_FOR_ALL && !autoRespawn) met = elapsed >= noRewardTime;
  if (gameplayType == MODE_RACE) met = checkpointsPassed[slot] >= 4 && stats.finishPlace >= 1;
  // The flag is raised here but not lowered, so participation granted earlier in the battle stays.
  if (met) stats.minParticipation = true;
  // Custom games of kind 1 give neither resources nor experience, even to a player who took part
  // enough.
  const bool eligible = stats.minParticipation && customGameKind != 1;

  // 5. Factors.
  RewardFactors f;
  // The weekend schedule is in Unix ms; the player's start is frame time, taken back from the clock.
  if (services.weekendBonuses)
    services.weekendBonuses(StartUnixMs(stats.startTime, now), &f.resourceBonus, &f.expBonus);
  // The factors multiply: a weekend bonus of 0.5 with premium gives 1.5 * 1.5 = 2.25, and a
  // resource scale of 0.8 then brings it to 1.8.
  f.u = f.resourceBonus > 0.0f ? 1.0 + f.resourceBonus : 1.0;
  const i32 module = services.gameplayGameModule ? services.gameplayGameModule(GameplayName().c_str()) : 0;
  // The classic game module gives no premium factor, and f.premium stays false for the experience
  // and the limits too.
  if (info.premium && module != kClassicGameModule) {
    f.u *= 1.5;
    f.premium = true;
  }
  // The first entry whose max_rating exceeds the player's rating applies, so the list has to rise.
  // A rating above all entries keeps the factors at 1, as does a battle with the gameplay's own
  // designs.
  if (!gameplayDesigns)
    if (const DictArray* scales = List(mission, "reward_scales"))
      for (const DictValue& e : *scales)
        if (NumberOf(e, "max_rating", 0.0) > info.rating) {
          f.expScale = NumberOf(e, "exp_coef", 1.0);
          f.resourceScale = NumberOf(e, "resources_coef", 1.0);
          f.ratingScale = NumberOf(e, "rating_coef", 1.0);
          break;
        }
  f.u *= f.resourceScale;
  std::fill(std::begin(f.m), std::end(f.m), 1.0f);
  if (mission && services.missionResourceMultipliers) services.missionResourceMultipliers(info.mission.c_str(), &f.m);
  // When the league lookup fails, the coefficient is put back to 1, so nothing the service may
  // have written to it scales the rewards.
  if (!rankedEventName.Empty() && info.league >= 0 && services.leagueRewards)
    if (!services.leagueRewards(rankedEventName.c_str(), info.league, &f.leagueCoef, &f.leagueClanMoney,
                                &f.leagueLimitIncrease))
      f.leagueCoef = 1.0f;

  // 6. The finish-place score.
  if (layout == LAYOUT_FREE_FOR_ALL && stats.minParticipation && stats.finishPlace >= 1 &&
      GameplayDefTable().IsValid()) {
    // A place beyond the end of this table earns no score, whereas GetPlaceRewardCoef uses the
    // last entry for such places. The score is added before resources and experience are computed
    // from it.
    ScriptTable places;
    i32 amount = 0;
    if (GameplayDefTable().GetTable("score_reward_finish_place", places) && stats.finishPlace <= places.Length() &&
        places.GetIntAt(stats.finishPlace - 1, amount) && amount > 0)
      AddScore(static_cast<i32>(slot), amount, SCORE_FINISH_PLACE);
  }

  // 7. Resources.
  std::fill(std::begin(stats.resources), std::end(stats.resources), 0);
  if (eligible) {
    // Without game data, half of the weight is fixed and a victory or defeat shifts it by 0.3.
    const f64 b = Number(gameData, "resource_base_reward_portion", 0.5);
    const f64 c = Number(gameData, "resource_result_reward_portion", 0.3);
    if (layout == LAYOUT_FREE_FOR_ALL) {
      // A free-for-all takes the weight straight from the place table; a player without a place
      // keeps 0 and gets no amounts through it.
      if (stats.finishPlace >= 1) f.w = GetPlaceRewardCoef(0, stats.finishPlace);
    } else if (layout != LAYOUT_PVE && finished) {
      i64 sum = 0;
      i32 count = 0;
      // The player's own slot counts even when it is no longer active, so he is part of the team's
      // mean.
      for (u32 s = 0; s < kSlots; ++s)
        if (s == slot || (InGame(s) && Player(s).relationshipGroup == team)) {
          sum += m_playerStats[s].score;
          ++count;
        }
      const f64 mean = count > 0 ? static_cast<f64>(sum) / count : 0.0;
      // A mean of 0 gives a share of 0 instead of a division by zero.
      const f64 r = mean != 0.0 ? stats.score / mean : 0.0;
      // The square root dampens large differences in score. With the defaults, a score of 400
      // against a mean of 100 gives 2 * 0.5 + 0.5 = 1.5, plus 0.3 for a victory or minus 0.3 for a
      // defeat. A score of 0 in a lost battle still gives 0.2.
      f.w = std::sqrt(std::max(r, 0.0)) * (1.0 - b) + b + (won ? c : -c);
    }
    if (f.w > 0.0 && mission) {
      // From here on w includes the league and bonus factors, and the statistics line prints it in
      // that form. A mission amount of 40 at a final weight of 1.8 adds 72.
      f.w *= f.leagueCoef * f.u;
      for (u32 k = 0; k < kResourceKinds; ++k)
        AddResource(stats.resources[k], NonNegative(mission, ResourceKindName(k)) * f.w * f.m[k]);
    }
    StaticString<64> key;
    // A player finalised before the end gets the mission's leave_ amounts. They carry the bonus
    // factor and the multiplier but not the weight, which depends on the result.
    if (!finished && layout != LAYOUT_PVE) {
      for (u32 k = 0; k < kResourceKinds; ++k) {
        key.Format("leave_%s", ResourceKindName(k));
        AddResource(stats.resources[k], NonNegative(mission, key.c_str()) * f.u * f.m[k]);
      }
    }
    if (finished) {
      for (u32 k = 0; k < kResourceKinds; ++k) {
        key.Format("score_to_%s", ResourceKindName(k));
        // The score needed for one unit. A value below 1 switches the conversion off and so also
        // avoids a zero divisor. With 100 per unit, a score of 950 gives 9 units before the
        // factors.
        const f64 per = std::trunc(NonNegative(mission, key.c_str()));
        if (per >= 1.0 && stats.score > 0)
          AddResource(stats.resources[k], std::floor(stats.score / per) * f.u * f.m[k]);
      }
      if (gameplayType == MODE_PVE_LEVIATHAN)
        if (const DictArray* table = List(gameData, "LeviathanRatingToPlatinum")) {
          // The last entry whose minimum lies below the score wins, which needs a rising list. A
          // score that exceeds no minimum leaves this null and gives no platinum.
          const DictValue* chosen = nullptr;
          for (const DictValue& e : *table)
            if (NumberOf(e, "min_score_reward", 0.0) < stats.score) chosen = &e;
          const DictArray* rewards = chosen && chosen->AsDict() ? List(chosen->AsDict(), "reward") : nullptr;
          // Within the chosen score entry, the player's rating picks the reward bracket.
          if (const DictValue* r = FirstAboveOrLast(rewards, "rating", info.rating))
            AddResource(stats.resources[RES_PLATINUM], NumberOf(*r, "platinum", 0.0) * f.u * f.m[RES_PLATINUM]);
        }
    }
    if (won) {
      // An empty supply list gives nothing (there is no last entry).
      if (const DictValue* e = FirstAboveOrLast(List(mission, "supply_reward"), "rating", info.slotRating))
        AddResource(stats.resources[RES_SUPPLY], NumberOf(*e, "supply", 0.0) * f.m[RES_SUPPLY]);
    }
    // Kept outside the victory test because the limits below also use the league's increase.
    const ClanWarLeague* clanLeague = nullptr;
    if (isClanWars && !disableClanWarsRewards && services.clanWarLeagues && services.teamClanRating) {
      // The last league whose threshold the clan's rating reaches applies, so the leagues have to
      // rise by threshold.
      const i32 clanRating = services.teamClanRating(team);
      if (const std::vector<ClanWarLeague>* leagues = services.clanWarLeagues())
        for (const ClanWarLeague& l : *leagues)
          if (l.threshold <= clanRating) clanLeague = &l;
      if (won && clanLeague) AddResourceCeil(stats.resources[RES_CLAN_MONEY], clanLeague->clanMoney * f.u);
    }
    if (won && !rankedEventName.Empty()) AddResourceCeil(stats.resources[RES_CLAN_MONEY], f.leagueClanMoney * f.u);
    // The period's limits, in 64 bits.
    const char* limitName = mission ? mission->GetString(SharedStringKey("reward_limit"), "") : "";
    i32 limits[kResourceKinds];
    // A name that is not empty can come only from a mission, so the mission may be read without
    // another null test inside.
    if (limitName[0] != 0 && services.rewardLimit && services.rewardLimit(limitName, &limits)) {
      for (u32 k = 0; k < kResourceKinds; ++k) {
        if (limits[k] == kUnlimitedReward) continue;
        i64 limit = limits[k];
        if (k == RES_CLAN_MONEY) {
          // The clan league raises the limit only when the mission asks for it; the ranked event's
          // league increase applies either way.
          if (clanLeague && mission->GetBool(SharedStringKey("inc_clan_money_limit_for_clan_league"), false))
            limit += clanLeague->limitIncrease;
          limit += f.leagueLimitIncrease;
        }
        // Premium lifts the limit by half, after the league increases. A limit of 1000 with 200
        // added becomes 1800; with 1500 already earned, 300 more fit.
        if (f.premium) limit += limit / 2;
        // A player already past the limit has room 0, not a negative amount that would be taken
        // from him.
        const i64 room = std::max<i64>(limit - info.earned[k], 0);
        stats.resources[k] = static_cast<i32>(std::min<i64>(std::max(stats.resources[k], 0), room));
      }
    }
    if (info.excludeGlory) stats.resources[RES_GLORY] = 0;
  }

  // 8. Item rewards of the car, each item once.
  if (won && layout != LAYOUT_PVE && !gameplayDesigns &&
      !(mission && mission->GetBool(SharedStringKey("ignore_car_item_reward"), false)) && services.carRewardItems) {
    std::vector<String> items;
    services.carRewardItems(slot, &items);
    for (size_t i = 0; i < items.size(); ++i) {
      // Searches only the items before this one, so the first of several equal names is kept and
      // the order stays.
      if (items[i].Empty() || std::find(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(i), items[i]) !=
                                  items.begin() + static_cast<std::ptrdiff_t>(i))
        continue;
      // Without the service that tells rewardable items, no item is handed out.
      if (!services.isRewardableItem || !services.isRewardableItem(items[i].c_str())) continue;
      LootItemRef loot;
      loot.mask = 1;
      loot.firstName = items[i];
      pinfo.loot.push_back(std::move(loot));
    }
  }

  // 9. The experience base.
  const bool objectiveMode =
      gameplayType == MODE_ASSAULT || gameplayType == MODE_CONQUER || gameplayType == MODE_DOMINATION;
  f64 base = 0.0;
  const bool noExp = mission && mission->GetBool(SharedStringKey("no_exp_reward"), false);
  // All four cases need an eligible player. Objective modes, a placed free-for-all player and an
  // eliminated one earn experience even before the battle is over; everybody else needs a finished
  // battle.
  if (!noExp && ((eligible && objectiveMode) || (eligible && layout == LAYOUT_FREE_FOR_ALL && stats.finishPlace >= 1) ||
                 (eligible && eliminated[slot]) || (finished && eligible))) {
    if (layout == LAYOUT_FREE_FOR_ALL && autoRespawn) {
      base =
          stats.minParticipation ? NonNegative(mission, "exp_reward") * GetPlaceRewardCoef(1, stats.finishPlace) : 0.0;
    } else if (layout == LAYOUT_FREE_FOR_ALL) {
      // Only time beyond noRewardTime pays. With 60 seconds of it, 200 seconds survived, 2 per
      // second and a place factor of 1.5, the base is 140 * 2 * 1.5 = 420.
      const f64 t = elapsed - noRewardTime;
      base = t >= 0.0 ? NonNegative(mission, "exp_per_second") * t * GetPlaceRewardCoef(1, stats.finishPlace) : 0.0;
    } else {
      // Team and PvE battles use the score itself.
      base = layout == LAYOUT_PVE && !stats.minParticipation ? 0.0 : static_cast<f64>(stats.score);
    }
    const f64 cap = NonNegative(mission, "exp_cap");
    // Above the cap the base grows logarithmically instead of stopping. With a cap of 1000 and a
    // curvature of 25, a base of 1500 becomes 1000 + 25 * ln(21), about 1076. A cap below 1 means
    // no cap.
    if (cap >= 1.0 && base > cap) {
      const f64 k = Number(gameData, "score_to_exp_curvature", 25.0);
      // A curvature of 0 or less makes the cap a hard one and avoids the division.
      base = k <= 0.0 ? cap : cap + std::log((base - cap) / k + 1.0) * k;
    }
  }
  // 10. The daily coefficient.
  f64 daily = 0.0;
  // The lookup falls back to the last entry, so its cap is tested again below: a player whose
  // progress has passed the last cap gets no daily bonus.
  if (const DictValue* e = FirstAboveOrLast(List(gameData, "DailyBonusExp"), "cap", info.dailyBonusProgress))
    if (NumberOf(*e, "cap", 0.0) > info.dailyBonusProgress) daily = NumberOf(*e, "coef", 0.0);
  // 11. Experience and the faction shares.
  const f64 expCoef =
      mission ? (mission->Contains(SharedStringKey("exp_coef")) ? NonNegative(mission, "exp_coef") : 1.0) : 1.0;
  // The equipment bonus in percent, held between 0 and the player's cap; the gameplay's own
  // designs give none.
  const f64 x =
      gameplayDesigns ? 0.0 : std::clamp<f64>(info.equipmentBonus, 0.0, std::max(info.equipmentBonusCap, 0.0f));
  // An equipment bonus of 20 percent gives a factor of 0.01 * 20 + 1 = 1.2, and with premium 0.015
  // * 20 + 1.5 = 1.8. The weekend, daily, mission and scale factors multiply on top.
  stats.exp = TruncI32(((f.premium ? 0.015 : 0.01) * x + (f.premium ? 1.5 : 1.0)) * (f.expBonus + 1.0) *
                       ((daily + 1.0) * base) * expCoef * f.expScale);
  // w and v are the player's own base and faction bonus, u and s the best ones among his active
  // team mates, all in percent.
  i32 w = 0, u = 0, v = 0, s = 0;
  // An index outside the faction table falls back to 0 so that the bonus arrays are read in range.
  const i32 faction =
      info.activeFaction >= 0 && info.activeFaction < static_cast<i32>(kFactions) ? info.activeFaction : 0;
  if (customGameKind == 0 && !gameplayDesigns && ((eligible && objectiveMode) || finished)) {
    w = static_cast<i32>(info.baseFactionBonus);
    v = static_cast<i32>(info.factionBonus[faction]);
    for (u32 o = 0; o < kSlots; ++o) {
      if (o == slot || !InGame(o) || Player(o).relationshipGroup != team) continue;
      const PlayerRewardInfo mate = startInfos ? startInfos[o] : ReadInfo(o);
      // The highest mate bonus counts, not the sum: mates with 5, 10 and 15 give 15.
      u = std::max(u, static_cast<i32>(mate.baseFactionBonus));
      s = std::max(s, static_cast<i32>(mate.factionBonus[faction]));
    }
  }
  // Multiplied in 64 bits because experience times the percentage can exceed an i32. With 1000
  // experience, an own bonus of 10 and a mate's bonus of 15, the result is 1250.
  stats.expWithBonus = static_cast<i32>(static_cast<i64>(stats.exp) * (w + u + 100) / 100);
  stats.expFactionTotal = static_cast<i32>(static_cast<i64>(stats.exp) * (v + s + 100) / 100);
  stats.hasExpBonus = !gameplayDesigns && u + w > 0;
  stats.expBonusFaction = !gameplayDesigns && s + v >= 1 ? faction : 0;

  // 12. Ratings, with the reward scale's rating factor.
  if (!rankedEventName.Empty()) {
    // Has to be stored before the next call, which multiplies the battle's rating by it.
    rewardRatingCoef = static_cast<f32>(f.ratingScale);
    ApplyRankedEventValues(slot);
  }
  // Clears the gathered points after the ranked values are computed, so that
  // CalcClanPvpRatingValue, called later for the reward record, finds no points for an unfinished
  // battle.
  if (stats.battleResult == RESULT_UNFINISHED) {
    stats.rankedEventRating = 0;
    stats.clanPvpRating = 0.0f;
  }

  // 13. The statistics line.
  if (IsLocalGame() || sv_logGameplayStatistic.Int() != 0) {
    StaticString<512> line;
    char uid[24];
    std::snprintf(uid, sizeof uid, "%" PRIu64, p.uid);
    line.Format(
        "Gameplay stats: Player %2d. %s.%-16s, team %d, place %2d, kill %2d, assist %2d, capture %0.2f, "
        "partsDetached %2d, liftingJack %d, score %4d, expEquipBonus %2d%%, exp %3d, money %d, resCoefs "
        "(%0.2f, %0.2f, %0.2f), mPiG:%d",
        slot, uid, p.name.c_str(), team, stats.finishPlace, stats.kills, stats.assists, static_cast<f64>(stats.capture),
        stats.partsDetached, stats.liftingJack, stats.score, static_cast<i32>(x), stats.exp, stats.money, f.u, f.w,
        static_cast<f64>(f.leagueCoef), stats.minParticipation ? 1 : 0);
    // Kinds with an amount of 0 are left out of the line.
    for (u32 k = 0; k < kResourceKinds; ++k)
      if (stats.resources[k] != 0) line.AppendFormat(", %s %3d", ResourceKindName(k), stats.resources[k]);
    line.Append(StringView(". loot:"));
    for (const LootItemRef& l : pinfo.loot) line.AppendFormat("%s;", l.firstName.c_str());
    CORE_LOG(LOG_INFO, "%s", line.c_str());
  }
  // 14.
  if (services.questBattleEnd)
    services.questBattleEnd(slot, finished, won, stats.finishPlace, stats.deaths, stats.score, stats.expWithBonus,
                            stats.expFactionTotal);

  // 15. The record.
  BattleResultRecord& r = playerBattleRecord[slot];
  r = BattleResultRecord();
  // Runs on a fresh record and before the assignments below, which set their fields over whatever
  // it filled in.
  FillResultRecord(slot);
  r.battleResult = static_cast<u32>(stats.battleResult);
  r.timeInBattle = stats.timeInBattle;
  r.expBase = Clamp32(base);
  r.expDailyMul = static_cast<f32>(daily);
  r.hasPremium = f.premium;
  // The mission coefficient as a rounded percentage: 1.25 gives 25 and 0.8 gives -20. The negative
  // case is why it passes through i32 below, since converting a negative floating-point value
  // directly to u32 is undefined in C++.
  const f64 missionBonus = std::floor((expCoef - 1.0) * 100.0 + 0.5);
  // The order here is the layout of the record's exp array; ReportLocalResult reads entry 0 as the
  // total experience.
  const u32 exps[9] = {static_cast<u32>(stats.exp),
                       static_cast<u32>(stats.expWithBonus),
                       static_cast<u32>(stats.expFactionTotal),
                       static_cast<u32>(x),
                       static_cast<u32>(w),
                       static_cast<u32>(u),
                       static_cast<u32>(v),
                       static_cast<u32>(s),
                       static_cast<u32>(static_cast<i32>(missionBonus))};
  std::copy(std::begin(exps), std::end(exps), r.exp);
  r.mission = info.mission;
  r.spawnedCarDesign = playerCarDesign[slot];
  std::copy(std::begin(info.startExpInfo), std::end(info.startExpInfo), r.startExpInfo);
  for (u32 k = 0; k < kResourceKinds; ++k) r.resource[k] = static_cast<u32>(stats.resources[k]);
  r.moneyTotal = static_cast<u32>(stats.money);
  r.eventName = rankedEventName;
  r.rankedEventRating[0] = static_cast<u32>(p.rankedRating);
  r.rankedEventRating[1] = static_cast<u32>(p.rankedCumulative);
  r.rankedEventRating[2] = static_cast<u32>(stats.rating);
  r.rankedEventRating[3] = static_cast<u32>(stats.rankedValue);
  r.nonEmptyClanPvpRatingSettings = clanPvpRating.kills != 0 || clanPvpRating.assists != 0 ||
                                    clanPvpRating.capture != 0 || clanPvpRating.death != 0 || clanPvpRating.detach != 0;
  // ReportLocalResult reads the finish place back from this entry.
  r.tail[3] = static_cast<u32>(stats.finishPlace);
  // 16. The wave of the mode's event score (stored even out of range).
  i32 eventScore = 0;
  // The wave entry is written only when the mode has an event score for the player.
  if (GetEventScore(slot, eventScore)) {
    const i32 wave = UnpackNYWave(eventScore);
    r.tail[4] = static_cast<u32>(wave);
  }
  r.tail[5] = static_cast<u32>(GetTeamObjectiveValue(1));
  r.tail[6] = static_cast<u32>(GetTeamObjectiveValue(2));
  r.tail[7] = teamRoundWins[1];
  r.tail[8] = teamRoundWins[2];
  r.minParticipation = stats.minParticipation;
  // 17.
  stats.resultFinalised = true;
  // Comes last, when the stats, the record and the finalised flag are all in place.
  SendPendingPlayerReports(slot);
}

// ---- [PROCESS] ----

void GameplayRules_Kep::ProcessBattleResults() {
  // Finalises the active players first, then builds the shared table, then sends the reports. The
  // later steps read what the earlier ones stored, so the order has to stay.
  const RulesServices& services = RulesExternal();
  // 1. The start infos of the slots in the game, read once for all.
  std::vector<PlayerRewardInfo> infos(kSlots);
  // Read before any player is finalised, because each finalisation also looks at the infos of the
  // player's team mates. Slots out of the game keep default infos.
  for (u32 slot = 0; slot < kSlots; ++slot)
    if (InGame(slot)) infos[slot] = ReadInfo(slot);
  std::fill(std::begin(teamParticipants), std::end(teamParticipants), u8{0});
  // 2. Every slot: the players in the game finalised (a disbanded battle as a disband), the others only
  // the outcome. A player finalised before (a leaver) keeps his record and gets the outcome.
  const bool disbanded = finishReason == FINISH_NO_CLIENTS;
  for (u32 slot = 0; slot < kSlots; ++slot) {
    PlayerStats& stats = m_playerStats[slot];
    BattleResultRecord& r = playerBattleRecord[slot];
    if (InGame(slot) && !stats.resultFinalised) {
      FinalizeGameResult(true, disbanded, false, slot, infos.data());
    } else {
      // Clears the record of a slot that was not finalised, so nothing old is left beside the
      // outcome written next.
      if (!stats.resultFinalised) r = BattleResultRecord();
      r.winReason = static_cast<u32>(winReason);
      r.winnerTeam = static_cast<u32>(winnerTeam);
    }
    const i32 team = Player(slot).relationshipGroup;
    // Read after the finalisation above, which decides participation. A team counts as taking part
    // as soon as one of its players does.
    if (stats.minParticipation && team >= 0 && team <= kMaxTeam) teamParticipants[team] = 1;
  }
  // 3. The result table.
  BuildDebriefingTable(debriefingTable);
  m_debriefingTableBuilt = true;
  // 4. Crash designs of the human players whose cars stand.
  if (services.crashDesignsEnabled && services.crashDesignsEnabled() && services.finalizeCrashCarState)
    for (u32 slot = 0; slot < kSlots; ++slot) {
      if (!InGame(slot) || Player(slot).bot) continue;
      EngineEntity* car = EntityIdTable::Get(Player(slot).entity);
      // A missing car and a dead one are both passed over; the death test applies only to entities
      // of the base class it is cast to.
      if (!car || (car->IsA(DvBaseEntity::s_class) && static_cast<DvBaseEntity*>(car)->IsDead())) continue;
      services.finalizeCrashCarState(slot, car);
    }
  // 5.
  ReportPsnMatch();
  const GameplayHooks& hooks = Gameplay();
  const bool dedicated = hooks.dedicatedServer && hooks.dedicatedServer();
  // Needs an active network system in the server role; together with the dedicated flag it decides
  // which of the two report paths below runs.
  const bool serving = GNetworkSystem && GNetworkSystem->IsActive() && GNetworkSystem->IsServer();
  // 6. The reports and batches go from the results' listener.
  if (services.processBattleResults) services.processBattleResults(GetTotalGameDuration());
  if (dedicated && serving) {
    SendAllAchievementEvents();
    CORE_LOG(LOG_INFO, "GameplayRules: statistics queued to be sent");
    OnBattleStatisticsSent();
    SendBattleReport();
    // The players' reports above carry the hero figures: the store closes after them.
    CarHeroStats::Deactivate();
  }
  // 7. A local battle reports its player's result to his user objects.
  const i32 local = hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
  if (IsLocalGame() && local >= 0 && local < static_cast<i32>(kSlots) && services.callLocalUser)
    ReportLocalResult(static_cast<u32>(local));
  if (!dedicated && local >= 0 && local < static_cast<i32>(kSlots)) SendPlayerAchievementEvents(true, static_cast<u32>(local));
  // Without a dedicated server the battle's report follows the local result.
  if (!(dedicated && serving)) SendBattleReport();
}

// Builds the reward, a message for the game module and the battle notification, and hands them to
// the local user in that order. It uses callLocalUser without a test, so the caller has to make
// sure the service is there, as ProcessBattleResults does.
void GameplayRules_Kep::ReportLocalResult(u32 slot) {
  const RulesServices& services = RulesExternal();
  const PlayerStats& stats = m_playerStats[slot];
  Dict identity;
  AddServerIdentity(identity);
  const i64 gsid = identity.GetInt64(SharedStringKey("gsid"), 0);
  BattleRewardStats rewardRecord;
  // Reported as a finished battle, so the clan-war change can be worked out and the player counts
  // as not having quit on purpose.
  CalcClanPvpRating(rewardRecord, slot, GAME_FINISHED);
  Dict rewardStats;
  rewardRecord.ToDict(rewardStats);
  Dict missionResult;
  missionResult.SetString("mission", playerInfo[slot].missionName.View());
  missionResult.SetString("battlePassProgress", playerInfo[slot].battlePassName.View());
  missionResult.SetInt("battlePassExp", static_cast<i32>(playerInfo[slot].battlePassExp));
  DictArray& loot = missionResult.GetOrAddArray("loot");
  for (const LootItemRef& l : playerInfo[slot].loot) loot.Append().SetString(l.firstName.View());
  Dict reward;
  reward.SetInt64("gsid", gsid);
  reward.SetObject("stats", rewardStats);
  reward.SetObject("missionResult", missionResult);
  reward.SetBool("instanceTransfer", false);
  services.callLocalUser("ProcessBattleReward", reward);
  const i32 module = services.gameplayGameModule ? services.gameplayGameModule(GameplayName().c_str()) : 0;
  if (module == kClassicGameModule) {
    // The classic user gets the whole reward again, with the burned items added under
    // classicStats.
    Dict classic = reward;
    // The items the player lost in the battle burn with it.
    DictArray& burned = classic.GetOrAddDict("classicStats").GetOrAddArray("burnedItems");
    for (const ItemStack& lost : playerItems[slot]) {
      Dict& item = burned.Append().MakeDict();
      item.SetString("def", NameTable::GetText(lost.item.name));
      item.SetInt("count", static_cast<i32>(lost.count));
    }
    services.callLocalUser("ClassicUser.ProcessBattleReward", classic);
  } else if (module == kGameModuleExtraction) {
    // The extraction user gets just the session id and the result, without the reward stats.
    Dict extraction;
    extraction.SetInt64("gsid", gsid);
    extraction.GetOrAddDict("battleResult").SetInt("battleResult", stats.battleResult);
    services.callLocalUser("ExtractionUser.ProcessExtractionReward", extraction);
  }
  // The debriefing figures come from the record that FinalizeGameResult filled, while the
  // takedowns further down come from the live stats.
  const BattleResultRecord& r = playerBattleRecord[slot];
  Dict notify;
  Dict& debrief = notify.GetOrAddDict("debriefData");
  debrief.SetInt("battleResult", static_cast<i32>(r.battleResult));
  debrief.SetInt("winReason", static_cast<i32>(r.winReason));
  debrief.SetInt("winnerTeam", static_cast<i32>(r.winnerTeam));
  debrief.SetInt("totalScore", static_cast<i32>(r.totalScore));
  debrief.SetInt("expTotal", static_cast<i32>(r.exp[0]));
  debrief.SetInt("place", static_cast<i32>(r.tail[3]));
  DictArray& resources = debrief.GetOrAddArray("resource");
  // As in the reward stats, the position in the array is the resource kind.
  for (u32 k = 0; k < kResourceKinds; ++k) resources.Append().SetInt(static_cast<i64>(r.resource[k]));
  notify.SetObject("missionResult", missionResult);
  notify.SetString("gameplay", GameplayName().c_str());
  // Enemies and mobs are added together here, while the reward stats carry them as two numbers.
  notify.SetInt("takedowns", stats.kills + stats.assists + stats.mobKills + stats.mobAssists);
  notify.SetBool("customGame", false);
  services.callLocalUser("NotifyBattleResult", notify);
}

// ---- [PLACE AND WAVE] ----

f32 GameplayRules_Kep::GetPlaceRewardCoef(i32 kind, i32 place) const {
  // Kind 0 is the resource factor and kind 1 the experience factor. Any other kind, or a player
  // without a place, gives 0, so the reward multiplied by it vanishes.
  if (place <= 0 || (kind != 0 && kind != 1)) return 0.0f;
  // These strings are looked up in the gameplay definition, so they must match its keys letter for
  // letter.
  const char* name = kind == 0 ? "PlaceToResoureRewardCoef" : "PlaceToExpRewardCoef";
  ScriptTable table;
  if (!GameplayDefTable().IsValid() || !GameplayDefTable().GetTable(name, table)) {
    CORE_LOG(LOG_ERROR, "Cannot acquire script table '%s' for gameplay '%s'.", name, GameplayName().c_str());
    return 0.0f;
  }
  const i32 n = table.Length();
  // A missing table gives 0 and an error, while a table that is there but empty leaves the reward
  // unchanged.
  if (n <= 0) return 1.0f;
  f32 coef = 1.0f;
  // Places beyond the table use its last entry: with 2.0, 1.5 and 1.0, place 7 reads index 2 and
  // gets 1.0.
  if (!table.GetFloatAt(std::min(place, n) - 1, coef)) return 1.0f;
  return coef;
}

// The wave is what lies above the last five decimal digits of the score: 1234567 holds wave 12. A
// wave above 99 is logged but still returned, and the caller stores it.
i32 GameplayRules_Kep::UnpackNYWave(i32 packedScore) {
  const i32 wave = packedScore / 100000;
  if (wave > 99) CORE_LOG(LOG_ERROR, "Leaderboard_UnpackNYScore: Wave '%d' is out of range(0-99)!", wave);
  return wave;
}
