// One human player's battle described for the analytics: result, rounds, counters, resources,
// ratings, matchmaking and the client's performance.
#include <cmath>
#include <cstdio>

#include "Core/Containers/NameTable.h"
#include "Core/GameIdentity.h"
#include "Core/Types/Dict.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Network/SessionMessages.h"
#include "GameShared/ServerObject/SOLeaderboardMessages.h"
#include "Net/Analytics.h"

using namespace Rules;

namespace {
constexpr i32 kAnalyticsDelivery = 3;
// Disconnect codes above this, and negative ones, leave dcReason out of the report.
constexpr u32 kLastDisconnectReason = 34;

// The position in the table is the cause number, so the order must not change. A cause outside it
// gives an empty string.
const char* DeathReasonName(i32 cause) {
  static const char* const kNames[7] = {"Player",  "Bot",         "SuddenDeathArea", "Minefield",
                                        "Suicide", "Environment", "Unspecified"};
  return cause >= 0 && cause < 7 ? kNames[cause] : "";
}

// The result is never null, so callers can hand it straight to the dictionaries.
const char* NameOf(u32 id) {
  const char* text = id ? NameTable::GetText(id) : nullptr;
  return text ? text : "";
}

// The first bucket at which the running sum of value x count reaches total x fraction.
bool FrameBucket(const PlayerClientReport& c, f32 fraction, i32& value) {
  // With buckets 10 x 5 and 20 x 5 and a total of 150, a fraction of 0.5 gives a threshold of 75.
  // The sum is 50 after the first bucket and 150 after the second, so the value is 20.
  const f32 threshold = static_cast<f32>(c.frameTotal) * fraction;
  u32 sum = 0;
  for (const auto& [v, count] : c.frameBuckets) {
    sum += static_cast<u32>(v) * static_cast<u32>(count);
    if (static_cast<f32>(sum) >= threshold) {
      value = v;
      return true;
    }
  }
  // Reached when there are no buckets or their sum stays below the threshold; value is then
  // untouched.
  return false;
}
}  // namespace

// Nothing is sent unless this is a server program and the slot holds a human with a uid. The
// report is built in one dictionary and sent as a single event at the end. A negative
// disconnectReason means there is none to report.
void GameplayRules_Kep::SendPlayerBattleReport(u32 slot, i32 disconnectReason) {
  CORE_CHECK(slot < kSlots);
  if (!IsServerProgramKind(CurrentProgramKind())) return;
  const PlayerTable::Record& p = PlayerTable::At(slot);
  if (p.bot || p.uid == 0) return;
  const PlayerStats& s = m_playerStats[slot];
  // Without the service the client's figures keep their initial values, and the report is still
  // sent.
  PlayerClientReport client;
  if (RulesExternal().playerClientReport) RulesExternal().playerClientReport(slot, &client);
  const Dict& params = GameplayParams();
  const i32 layout = GetTeamLayout();

  Dict r;
  r.SetString("mission", playerInfo[slot].missionName.c_str());
  DictArray items;
  for (const LootItemRef& item : playerInfo[slot].loot) items.Append().SetString(item.firstName.c_str());
  r.SetArray("items", items);
  r.SetString("result", BattleResultName(s.battleResult));
  if (!roundsStats[slot].empty()) {
    DictArray rounds;
    for (const RoundStats& round : roundsStats[slot]) {
      Dict o;
      AddRoundBasics(round, o);
      o.SetFloat("capture", round.capture);
      o.SetFloat("liveTime", round.liveTime);
      o.SetFloat("carHealth", round.carHealth);
      o.SetFloat("carMass", round.carMass);
      o.SetInt("carPartsCount", round.carPartsCount);
      o.SetFloat("partsTotalHealth", round.partsTotalHealth);
      o.SetInt("constructRating", round.constructRating);
      o.SetInt("modulesRating", round.modulesRating);
      o.SetInt("weaponsRating", round.weaponsRating);
      o.SetInt("wheelsRating", round.wheelsRating);
      o.SetInt("ur", round.ur);
      // The same limit of the pool decides in ChooseSpawnDesign whether the player's own list is
      // used, which is where the id is recorded.
      if (blueprintPool < 9) o.SetInt("id_blueprint", round.blueprintId);
      if (round.carDesignDef != 0) o.SetString("carDesignDef", NameOf(round.carDesignDef));
      if (round.carHero != 0) {
        o.SetString("carHero", NameOf(round.carHero));
        o.SetInt("carHeroActivationCount", round.carHeroActivationCount);
        o.SetFloat("carHeroTotalEnergy", round.carHeroTotalEnergy);
      }
      Dict parts;
      PartStatsToDict(round.partStats, parts);
      o.GetOrAdd(SharedStringKey("partStats")).SetDictMove(parts);
      DictArray deaths;
      for (const RoundDeath& d : round.deaths) {
        Dict death;
        death.SetString("reason", DeathReasonName(d.cause));
        death.SetString("attacker", NameOf(d.source));
        deaths.Append().SetDictMove(death);
      }
      o.SetArray("death_reason", deaths);
      DictArray killed;
      // One entry per destroyed entity, so a name can appear more than once.
      for (u32 name : round.destroyedEntities) killed.Append().SetString(NameOf(name));
      o.SetArray("killed_objects", killed);
      o.SetFloat("max_speed", round.maxSpeed);
      o.SetFloat("avg_speed", round.averageSpeed);
      rounds.Append().SetDictMove(o);
    }
    Dict durations;
    for (u32 i = 0; i < roundDurations.Size(); ++i) {
      char key[32];
      // Indexes are turned into numbers from 1, so the first duration is round_1_duration. The
      // longest possible key takes 26 bytes with its terminator and fits.
      std::snprintf(key, sizeof key, "round_%u_duration", i + 1);
      durations.SetFloat(key, roundDurations[i]);
    }
    // The last element of roundsStats is therefore not a round but the table of durations. Whoever
    // reads the array must treat it apart.
    rounds.Append().SetDictMove(durations);
    r.SetArray("roundsStats", rounds);
  }
  Dict resources;
  // Zero amounts are left out, but the dres object itself is written even when empty.
  for (u32 t = 0; t < kResourceKinds; ++t)
    if (s.resources[t] != 0) resources.SetInt(ResourceKindName(t), s.resources[t]);
  r.GetOrAdd(SharedStringKey("dres")).SetDictMove(resources);
  r.SetInt("exp", s.exp);
  r.SetInt("score", s.score);
  // Mob kills are not included; the PvE branch near the end adds them under a key of their own.
  r.SetInt("kills", s.kills);
  r.SetInt("assists", s.assists);
  r.SetFloat("capture", s.capture);
  r.SetInt("partsDetached", s.partsDetached);
  r.SetFloat("damage", s.damageToMobs + s.damageByType[0]);
  r.SetInt("liftingJack", s.liftingJack);
  r.SetFloat("healTaken", s.healTaken);
  r.SetFloat("liveTime", s.liveTime);
  r.SetInt("finishPlace", s.finishPlace);
  r.SetInt("ur", p.designUr);
  r.SetInt("mmValue", p.mmr);
  r.SetInt("deathCount", s.deaths);
  const char* region = RulesExternal().regionName ? RulesExternal().regionName() : nullptr;
  r.SetString("region", region ? region : "");
  r.SetString("mapName", LoadedMapName().c_str());
  r.SetInt64("partyId", static_cast<i64>(p.partyId));
  r.SetString("queueTag", params.GetString("queueTag", ""));
  // Kind 1 sets only a flag and kind 2 sends the brawl's id. Any other kind writes neither key.
  if (customGameKind == 1) r.SetInt("customGame", 1);
  if (customGameKind == 2) r.SetInt64("brawl_id", customGameParams.brawlId);
  r.SetInt("gamepadLayout", client.gamepadLayout);
  r.SetInt("helicopterGamepadLayout", client.helicopterGamepadLayout);
  r.SetInt("cross_play", client.crossPlay ? 1 : 0);
  if (const char* type = EBlueprintTypeInfo().NameOf(p.blueprintType)) r.SetString("blueprintType", type);
  r.SetInt("userLevel", p.userLevel);
  r.SetInt("mmHelpNeeded", client.mmHelpNeeded ? 1 : 0);
  r.SetInt("frustrationMeter", client.frustrationMeter);
  Dict detached;
  for (const auto& [name, count] : s.detachedPartStats) detached.SetInt(NameOf(name), count);
  // This total shares the object with the part names, so it looks like one more part to the
  // reader.
  detached.SetInt("not_important", s.partsDetachedNotImportant);
  r.GetOrAdd(SharedStringKey("detachedPartStats")).SetDictMove(detached);
  // The ranked event's figures, only for an event that the event list still holds.
  if (!rankedEventName.Empty() && RulesExternal().rankedEventExists &&
      RulesExternal().rankedEventExists(rankedEventName.c_str())) {
    r.SetInt("rankedEventInitialRating", p.rankedRating + p.rankedCumulative);
    // Adding a half and taking the floor rounds halves upward: 2.5 becomes 3 and -2.5 becomes -2.
    r.SetInt("rankedEventGameplayRating", static_cast<i32>(std::floor(s.ratingDelta + 0.5f)));
    r.SetInt("rankedEventActualRating", s.rating);
    r.SetInt("rankedEventCumulativeRating", s.rankedValue);
    r.SetInt("rankedEventKillRating", s.rankedEventKillRating);
    r.SetInt("rankedEventAssistRating", s.rankedEventAssistRating);
    r.SetInt("rankedEventCaptureRating", s.rankedEventCaptureRating);
    r.SetInt("rankedEventDeathRating", s.rankedEventDeathRating);
    r.SetInt("rankedEventKillMobRating", s.rankedEventLeviathanRating);
    r.SetInt64("rankedEventLastGsid", client.rankedEventLastGsid);
  }
  if (gameplayType == MODE_RACE) r.SetFloat("finishTime", s.raceFinishTime);
  const i32 state = BattleStateId();
  const bool over = state == BATTLE_FINISH || state == BATTLE_FINALIZATION || state == BATTLE_FINALIZED;
  // While the battle goes on the current round counts too: roundNumber 2 is reported as 3. In the
  // three closing states the number is taken as it is.
  r.SetInt("matchesPlayed", roundNumber + (over ? 0 : 1));
  r.SetInt("requireWins", roundsToWin);
  if (client.avgFrameTime != 0.0f) r.SetFloat("avgFps", 1.0f / client.avgFrameTime);
  // Frame times turn around when inverted: the shortest frame gives the highest rate, so 0.01
  // becomes 100 under maxFps. The tests against zero prevent a division by zero.
  if (client.minFrameTime != 0.0f) r.SetFloat("maxFps", 1.0f / client.minFrameTime);
  if (client.maxFrameTime != 0.0f) r.SetFloat("minFps", 1.0f / client.maxFrameTime);
  // Six points of the distribution are written, from frameTime5 to frameTime95. One that finds no
  // bucket, or a bucket of value 0, is left out.
  for (f32 fraction : {0.05f, 0.25f, 0.5f, 0.75f, 0.85f, 0.95f}) {
    i32 value = 0;
    if (!FrameBucket(client, fraction, value) || value == 0) continue;
    char key[24];
    // The cast cuts off decimals, so the added half protects against a product such as 0.95 x 100
    // landing just below the whole number.
    std::snprintf(key, sizeof key, "frameTime%d", static_cast<i32>(fraction * 100.0f + 0.5f));
    r.SetInt(key, value);
  }
  r.SetFloat("avgPing", client.avgPing);
  // The maximum counts only once a sample was taken; otherwise 0 is sent. The loss below follows
  // the same rule.
  r.SetFloat("maxPing", client.pingSamples != 0 ? client.maxPing : 0.0f);
  r.SetFloat("avgLoss", client.avgLoss);
  r.SetFloat("maxLoss", client.lossSamples != 0 ? client.maxLoss : 0.0f);
  if (client.loadingTime != 0.0f) r.SetFloat("loadingTime", client.loadingTime);
  // A start earlier than the round's start is left out rather than sent as a negative time.
  if (s.startTime >= roundStartTime) r.SetFloat("startTime", static_cast<f32>(s.startTime - roundStartTime));
  r.SetInt("useAim", s.useAim);
  r.SetInt("useCameraFocusEntity", s.useCameraFocusEntity);
  r.SetFloat("duration", GetTotalGameDuration());
  if (const char* botlist = params.GetString("botlist", ""); botlist && botlist[0]) r.SetString("botlist", botlist);
  r.SetString("gameMode", GameplayName().c_str());
  if (singleSlotSettings != 0) r.SetString("singleslot_mode_settings", NameOf(singleSlotSettings));
  if (isClanWars) {
    BattleReportContext context;
    if (RulesExternal().battleReportContext) RulesExternal().battleReportContext(&context);
    const i32 team = p.relationshipGroup;
    // The two ratings are indexed from 0, so team 1 reads entry 0. Any other team gets 0 instead
    // of reading outside them.
    r.SetInt("clanWarRating", team == 1 || team == 2 ? context.clanWarRating[team - 1] : 0);
    r.SetInt("leviathanCar", p.blueprintType == 1 ? 1 : 0);
  }
  // The sign is tested before the cast, since a negative value would turn into a huge unsigned
  // one.
  if (disconnectReason >= 0 && static_cast<u32>(disconnectReason) <= kLastDisconnectReason)
    r.SetString("dcReason", DisconnectReasonName(static_cast<u32>(disconnectReason)));
  AddServerIdentity(r);
  r.SetInt("team", p.relationshipGroup);
  // The dump is written before the PvE fields are added, so those two appear in the event but not
  // in the log.
  r.LogDump(2);
  if (layout == LAYOUT_PVE) {
    r.SetInt("ressurects", GetResurrectCount(slot));
    r.SetInt("kills_mob", s.mobKills);
  }
  Analytics::SendUserEvent(p.uid, p.sessionId, layout == LAYOUT_PVE ? "pveBattleResult" : "battleResult", r,
                           kAnalyticsDelivery);
}
