// Kills: who destroyed a car and who helped, the counters and ratings they move, the victim's respawn
// and the kill score shared out by the damage each enemy dealt. Server side, main thread.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/Gameplay/Rules/GameEvents.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/KillScoringLoad.h"
#include "Game/Modules/DeployerSkill.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Gameplay/Objectives/StripeList.h"
#include "Game/Gameplay/Objectives/StripeTriggers.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Network/NetworkSystem.h"
#include "GameShared/GameDefinitions.h"
#include "Core/Utils/BitStream/BitStream.h"

using namespace Rules;

// A destroyed car enters at SV_OnCarKilled and a destroyed deployable at SV_OnDeployableKilled.
// The car path works out killer, victim and their groups once, hands them to the stripes and item
// statistics, then splits. A victim without a player index takes the mob and objective branch, a
// nested car pays a part-detach score, and a player's own car goes on through respawn, ratings,
// assists and score to KillFollowUps. The victim's assist tracker tells who hit it and when, and
// its damage collector how much each player dealt, so both must still be on the entity when the
// kill is handled.
CVar sv_debugRankedEventRating("sv_debugRankedEventRating", "0", 0, 1, 0);
CVar sv_debugClanPvpRating("sv_debugClanPvpRating", "0", 0, 1, 0);

namespace kill_scoring {
using namespace killscoringkeys;
const char* ScoreKey(Key k) { return kKeys[k]; }
// One scratch list shared by all callers in this file. CountKillItemStats clears and refills it
// for the victim and again for each attacker, so its contents must be used up before the next fill
// and no reference to them kept.
std::vector<u32>& DesignItems() {
  static std::vector<u32> items;
  return items;
}
// Room for the chassis item plus one item per part, the most CountKillItemStats pushes for one
// car. Reserving it ahead spares the kill itself an allocation.
void ReserveKillScratch() { DesignItems().reserve(Car::kMaxCarParts + 1); }
// The windows are in seconds. The assist and guard windows are compared with hit times on the game
// clock, the revenge window with kill times on the real clock.
constexpr f64 kAssistWindow = 15.0;
constexpr f64 kRevengeWindow = 15.0;
constexpr f64 kGuardWindow = 5.0;
constexpr f64 kDefuserWindow = 5.0;
constexpr u32 kSentenceBombCarrierDown = 19;

// Two clocks run side by side here. Respawn, revenge and item lifetimes use this real time, while
// hit ages, damage expiry and the defuser window use GameClock. A stamp of one must not be
// compared with the other.
f64 Now() { return g_FrameTimer.realTime; }
f64 GameClock() { return g_FrameTimer.gameTime; }

// An out-of-range slot, -1 included, answers false. A "not a bot" test therefore lets -1 through,
// and callers that index by slot need their own range check.
bool IsBotSlot(i32 slot) {
  return slot >= 0 && slot < static_cast<i32>(GameplayRules_Kep::kSlots) && PlayerTable::At(static_cast<u32>(slot)).bot;
}
// Group 0 stands for no valid slot, so the callers can pass -1 without a check.
i32 TeamOf(i32 slot) {
  if (slot < 0 || slot >= static_cast<i32>(GameplayRules_Kep::kSlots)) return 0;
  return PlayerTable::At(static_cast<u32>(slot)).relationshipGroup;
}
// Relationship kind of two groups; an out-of-range group is logged by the table and answers neutral.
u8 Relation(i32 a, i32 b) {
  const RelationshipTable* table = RelationshipTable::Get();
  return table ? table->GetRelationship(a, b) : static_cast<u8>(Game::ERelationshipKind::Neutral);
}
// Friends and Enemies are not opposites: a neutral pair fails both, and so does every pair while
// no relationship table exists. Choose between "not a friend" and "an enemy" by what a neutral
// should get.
bool Friends(i32 a, i32 b) { return Relation(a, b) == static_cast<u8>(Game::ERelationshipKind::Friend); }
bool Enemies(i32 a, i32 b) { return Relation(a, b) == static_cast<u8>(Game::ERelationshipKind::Enemy); }
bool IsCar(const EngineEntity* e) { return e && Gameplay().isCar && Gameplay().isCar(e); }

// An invalid table, a missing key and a NaN or infinite value all give the fallback, so a bad
// definition can't spread into scores or times.
f32 DefFloat(const ScriptTable& def, const char* key, f32 fallback) {
  f32 v = fallback;
  if (!def.IsValid() || !def.GetFloat(key, v) || !std::isfinite(v)) return fallback;
  return v;
}

// The part rating moved by `coef` within ±limit; the change it made.
i32 MovePartRating(i32& part, i32 coef, i32 limit) {
  // The limit's sign is dropped and the sum is done in 64 bits, so neither the negation nor the
  // addition can overflow. With part 95, coef 10 and limit 100 the part stops at 100 and the
  // change is 5. Callers add that change to the total, which keeps the total in step with its
  // parts.
  const i64 lim = std::abs(static_cast<i64>(limit));
  const i64 next = std::clamp<i64>(static_cast<i64>(part) + coef, -lim, lim);
  const i32 change = static_cast<i32>(next - part);
  part = static_cast<i32>(next);
  return change;
}

void LogRanked(i32 player, i32 change, const char* reason) {
  if (sv_debugRankedEventRating.Int() != 0)
    CORE_LOG(LOG_INFO, "RankedEvent rating: playerIdx=%d, rating=%d, reason=%s", player, change, reason);
}
void LogClan(i32 player, i32 coef, const char* reason) {
  if (sv_debugClanPvpRating.Int() != 0)
    CORE_LOG(LOG_INFO, "m_playerStats[%d].clanPvpRating += %d (%s)", player, coef, reason);
}

// The tests run from the most specific to the least, and the first match wins. The attacker
// decides between self, player and bot; the inflictor, if there is one, is what gets matched
// against the area and mine classes.
i32 DeathCauseOf(const EngineEntity* victim, const DamageInfo& damage, u32 suddenDeathDef, u32 stormDef) {
  const EngineEntity* attacker = DamageAttacker(damage);
  const EngineEntity* source = damage.inflictor ? damage.inflictor : attacker;
  if (!source) return DEATH_NO_SOURCE;
  // Must come before the player test, or a player who destroyed himself would be recorded as
  // killed by a player.
  if (attacker == victim) return DEATH_BY_SELF;
  const i32 player = GetEntityPlayerIndex(attacker);
  if (player >= 0) return kill_scoring::IsBotSlot(player) ? DEATH_BY_BOT : DEATH_BY_PLAYER;
  if (IsCar(attacker)) return DEATH_BY_BOT;
  // The area and mine classes belong to the modes and the world entities: known by their class names.
  const char* cls = source->GetClass() ? source->GetClass()->Name() : "";
  // Id 0 means the source has no definition. The name != 0 test below keeps it from matching an
  // area name that is itself 0.
  const u32 name = source->Def() ? source->Def()->nameId : 0;
  if (std::strcmp(cls, "SuddenDeathArea") == 0 || std::strcmp(cls, "RoundSuddenDeathArea") == 0 ||
      (name != 0 && (name == suddenDeathDef || name == stormDef)))
    return DEATH_BY_SUDDEN_DEATH_AREA;
  if (std::strcmp(cls, "Minefield") == 0) return DEATH_BY_MINEFIELD;
  return DEATH_BY_OTHER;
}
}  // namespace kill_scoring

// With no event name or no service the defaults come back and hasEvent is set to false. hasEvent
// may be null when the caller needs just the settings.
RankedRatingSettings GameplayRules_Kep::GetRankedRatingSettings(bool* hasEvent) const {
  RankedRatingSettings settings;
  const bool asked = !rankedEventName.Empty() && RulesExternal().rankedRatingSettings;
  const bool found = asked && RulesExternal().rankedRatingSettings(rankedEventName.c_str(), &settings);
  // A failed answer may have written part of the record: the defaults hold then.
  if (asked && !found) settings = RankedRatingSettings();
  if (hasEvent) *hasEvent = found;
  return settings;
}

f32 GameplayRules_Kep::RatingScoreCoefficient(i32 victimRating, i32 scorerRating) const {
  // A car without a known rating weighs the share by 1.
  if (victimRating <= 0 || scorerRating <= 0) return 1.0f;
  // The ratio is above 1 for a victim rated higher than the scorer. With power 1, a 6000 victim
  // and a 4000 scorer give 1.5, which is then held between the minimum and the maximum. The
  // maximum is applied last, so it wins should the two cross.
  f32 r = std::pow(static_cast<f32>(victimRating) / static_cast<f32>(scorerRating), scoreCoeffByRatingPower);
  if (!std::isfinite(r)) return 1.0f;
  r = std::max(r, scoreCoeffByRatingMin);
  return std::min(r, scoreCoeffByRatingMax);
}

// The tracker's killer comes first, then the damage's attacker, then its inflictor. Once the
// tracker names a killer its player index is final, even when it is -1 for something no player
// controls.
i32 GameplayRules_Kep::GetKillerPlayerIndex(const EngineEntity* victim, const DamageInfo& damage) const {
  if (const AssistTrackingComponent* tracker = AssistTrackingComponentType::Get(victim))
    if (const AssistAttacker* killer = tracker->GetKiller()) return killer->attackerPlayer;
  if (const EngineEntity* attacker = DamageAttacker(damage)) return GetEntityPlayerIndex(attacker);
  return GetEntityPlayerIndex(damage.inflictor);
}

// Rewards a kill that protects a mate: it looks for a car of the killer's friends that the victim
// hit within the last 5 seconds. The killer's own car is left out, so defending himself earns
// nothing extra. One such hit is enough, and more of them do not raise the coefficient.
f32 GameplayRules_Kep::GetGuardCoefficient(const EngineEntity* victim, i32 killerPlayer,
                                           const EngineEntity* killerEntity) const {
  using namespace kill_scoring;
  if (!victim || !killerEntity || killerPlayer == -1 || GetEntityPlayerIndex(victim) == -1) return 1.0f;
  if (!killerEntity->IsA(BaseEntity::s_class)) return 1.0f;
  const i32 killerGroup = static_cast<const BaseEntity*>(killerEntity)->RelationshipGroup();
  for (u32 slot = 0; slot < kSlots; ++slot) {
    // The slot's entity may be gone or be something other than a car, so it is tested before the
    // cast.
    const EngineEntity* mate = EntityIdTable::Get(PlayerTable::At(slot).entity);
    if (!IsCar(mate) || mate == killerEntity || !mate->IsA(BaseEntity::s_class)) continue;
    if (!Friends(static_cast<const BaseEntity*>(mate)->RelationshipGroup(), killerGroup)) continue;
    const AssistTrackingComponent* tracker = AssistTrackingComponentType::Get(mate);
    if (!tracker) continue;
    for (const AssistAttacker& a : tracker->attackers) {
      // Matched by the victim's entity handle and not by player, so hits from an earlier car of
      // the same player do not count.
      if (a.attackerHandle != victim->Handle()) continue;
      for (const AssistHit& hit : a.hits)
        if (hit.lastTime > GameClock() - kGuardWindow)
          return DefFloat(GameplayDefTable(), ScoreKey(kScoreCoeffGuard), 2.0f);
    }
  }
  return 1.0f;
}

// The same checks as in the overload below are made first, so the rating service is not asked for
// a player who gets nothing.
void GameplayRules_Kep::AddAssist(CreditedPlayers& credited, i32 player) {
  if (player < 0 || player >= static_cast<i32>(kSlots) || credited.Contains(player)) return;
  AddAssist(credited, player, GetRankedRatingSettings());
}

// Credits one assist in the totals, the current round and the ratings. The credited list makes it
// happen once per player and kill, whether he qualified by a hit or by a rope, and a full list
// drops further players.
void GameplayRules_Kep::AddAssist(CreditedPlayers& credited, i32 player, const RankedRatingSettings& settings) {
  using namespace kill_scoring;
  if (player < 0 || player >= static_cast<i32>(kSlots) || credited.Contains(player)) return;
  if (credited.count >= kPlayerSlotsForCredit) return;
  credited.players[credited.count++] = player;
  PlayerStats& stats = m_playerStats[player];
  ++stats.assists;
  if (!roundsStats[player].empty()) ++roundsStats[player].back().assists;
  i32 change = 0;
  // With assist_as_kill an assist moves the kill part and shares its limit. A player whose kill
  // part is already at that limit then gains nothing from the assist.
  if (settings.assist_as_kill) {
    change = MovePartRating(stats.rankedEventKillRating, settings.kills_coef, settings.max_kill_score);
    stats.rankedEventRating += change;
    LogRanked(player, change, "kill");
  } else {
    change = MovePartRating(stats.rankedEventAssistRating, settings.assists_coef, settings.max_assist_score);
    stats.rankedEventRating += change;
    LogRanked(player, change, "assist");
  }
  // Unlike the ranked parts, the clan rating takes the full coefficient with no limit.
  stats.clanPvpRating += static_cast<f32>(clanPvpRating.assists);
  LogClan(player, clanPvpRating.assists, "assist");
}

namespace {
using ItemLookup = bool (*)(u32 item, i32* rarity, i32* subtype);
// An item's rarity and subtype from the rules' item table; no item (rarity -1) when nothing answers.
StripeTriggers::StripeItem StripeItemOf(const DamageItems::ItemRef& item, ItemLookup lookup) {
  StripeTriggers::StripeItem out;
  i32 rarity = -1, subtype = -1;
  if (lookup && !item.Empty() && lookup(item.name, &rarity, &subtype)) {
    out.rarity = rarity;
    out.subtype = subtype;
  }
  return out;
}

// The kill's stripes from what the victim's tracker, its deployers, its car flags and the player table
// hold. A companion is a car a skill of another car made.
void AwardKillStripes(EngineEntity* victim, const DamageInfo& damage, i32 V, i32 K, i32 VT, i32 KT,
                      const AssistTrackingComponent* tracker, bool noTimeLimit) {
  constexpr u32 kMaxRecords = 64;
  constexpr u32 kMaxHits = kMaxRecords * AssistAttacker::kMaxHits;
  // The records are built by placement new in raw storage and no destructor is run for them, so
  // both types must stay trivially destructible. Giving either a member that owns memory would
  // leak it.
  static_assert(std::is_trivially_destructible_v<StripeTriggers::StripeAssist> &&
                std::is_trivially_destructible_v<StripeTriggers::StripeHit>);
  // Filled only as far as the tracker goes: a kill must not clear 14 KB of records it never reads.
  alignas(StripeTriggers::StripeAssist) unsigned char recordStore[sizeof(StripeTriggers::StripeAssist) * kMaxRecords];
  // Sized for the largest number of hits on the largest number of records, so the flat hit index
  // needs no check of its own as long as each attacker stays within kMaxHits.
  alignas(StripeTriggers::StripeHit) unsigned char hitStore[sizeof(StripeTriggers::StripeHit) * kMaxHits];
  auto* records = reinterpret_cast<StripeTriggers::StripeAssist*>(recordStore);
  auto* hits = reinterpret_cast<StripeTriggers::StripeHit*>(hitStore);
  StripeTriggers::KillEvent k;
  k.now = g_FrameTimer.gameTime;
  k.victimSlot = V;
  k.victimGroup = VT;
  k.victimPosition = victim->GetTransform().position;
  CarFlags flags;
  // Without the hook, or when it fails, the flags are ignored and the victim counts as neither
  // nested nor a companion.
  const bool hasFlags = Gameplay().carFlags && Gameplay().carFlags(victim, &flags);
  k.victimNested = hasFlags && flags.nestedCar;
  k.victimCompanion = hasFlags && flags.deployedBySkill;
  k.victimCommunityManager = V >= 0 && static_cast<u32>(V) < PlayerTable::kSlots &&
                             PlayerTable::At(static_cast<u32>(V)).communityManager;
  // What the victim's deployers have placed makes its assistants owner killers.
  if (victim->IsA(Car::s_class)) {
    const DeployedUnitKinds owned = DeployedKindsOf(*static_cast<const Car*>(victim));
    k.ownsTurret = owned.turret;
    k.ownsQuadrocopter = owned.quadrocopter;
    k.ownsCompanion = owned.car;
  }
  // A mob car keeps the index of its mob definition: its rarity and faction pick the mob stripes.
  if (victim->IsA(Car::s_class))
    if (const MobDef* mob = MobDefAt(static_cast<const Car*>(victim)->m_mobIndex)) {
      k.isMob = true;
      k.mobRarity = mob->rarity;
      k.mobFaction = mob->faction;
    }
  k.killerSlot = K;
  k.killerTeam = KT;
  k.assistsNeverExpire = noTimeLimit;
  const ItemLookup lookup = RulesExternal().itemRarityAndSubtype;
  k.killingItem = StripeItemOf(damage.source.item, lookup);
  // The hits' weapons count only for the takedown-with-weapon stripes of this battle's list.
  u32 takedownStart = 0, takedownEnd = 0;
  StripeList::TypeRange(STRIPE_TAKEDOWN_WITH_WEAPON, &takedownStart, &takedownEnd);
  // With an empty stripe range the lookup becomes null and StripeItemOf returns "no item" at once.
  // That saves an item table query for each hit when no stripe would use the answer.
  const ItemLookup hitLookup = takedownStart < takedownEnd ? lookup : nullptr;
  if (K >= 0 && static_cast<u32>(K) < PlayerTable::kSlots) {
    k.killerCommunityManager = PlayerTable::At(static_cast<u32>(K)).communityManager;
    // A killer whose car is already gone keeps the event's defaults for car, position and airborne
    // state.
    if (EngineEntity* car = EntityIdTable::Get(PlayerTable::At(static_cast<u32>(K)).entity)) {
      k.killerHasCar = Gameplay().isCar && Gameplay().isCar(car);
      CarFlags killerFlags;
      k.killerCarNested = Gameplay().carFlags && Gameplay().carFlags(car, &killerFlags) && killerFlags.nestedCar;
      k.killerPosition = car->GetTransform().position;
      k.killerAirborne = car->IsA(Car::s_class) && static_cast<const Car*>(car)->m_airborne;
      k.killerCarDesignSlotType = PlayerTable::At(static_cast<u32>(K)).blueprintType;
    }
  }
  if (tracker) {
    k.hasTracker = true;
    k.oneShot = tracker->killedInOneInstant;
    u32 n = 0, h = 0;
    for (const AssistAttacker& a : tracker->attackers) {
      // Attackers past the 64th record are left out, which keeps the stack buffers in bounds.
      if (n == kMaxRecords) break;
      StripeTriggers::StripeAssist* r = new (&records[n++]) StripeTriggers::StripeAssist;
      r->slot = a.attackerPlayer;
      r->group = a.attackerGroup;
      r->designSlotType = a.attackerCarKind;
      // Each record points at its own run in the shared hit array. If the first attacker has 3
      // hits, the second record starts at index 3, and hitCount is the distance h has moved since.
      r->hits = hits + h;
      for (const AssistHit& hit : a.hits) {
        StripeTriggers::StripeHit* out = new (&hits[h++]) StripeTriggers::StripeHit;
        out->weapon = StripeItemOf(hit.source.item, hitLookup);
        out->time = hit.lastTime;
      }
      r->hitCount = static_cast<u32>(hits + h - r->hits);
    }
    // These point into this function's stack, so they are valid until OnCarKilled returns and must
    // not be kept by the stripes.
    k.records = records;
    k.recordCount = n;
  }
  StripeTriggers::OnCarKilled(k);
}
}  // namespace

// Awards stripes for a destroyed deployable and touches no counters, ratings or score. Nothing
// happens without a killer in a valid slot.
void GameplayRules_Kep::SV_OnDeployableKilled(EngineEntity* victim, const DamageInfo& damage, bool quadrocopter,
                                              bool turret) {
  using namespace kill_scoring;
  if (!victim) return;
  const i32 K = GetKillerPlayerIndex(victim, damage);
  if (K < 0 || K >= static_cast<i32>(kSlots)) return;
  const i32 group = victim->IsA(BaseEntity::s_class) ? static_cast<const BaseEntity*>(victim)->RelationshipGroup() : 0;
  const AssistTrackingComponent* tracker = AssistTrackingComponentType::Get(victim);
  const AssistAttacker* record = nullptr;
  // The killer's first record supplies his car kind. He may have none, for example when he was
  // found through the damage alone, and the stripes are then told so and get kind 0.
  if (tracker)
    for (const AssistAttacker& a : tracker->attackers)
      if (a.attackerPlayer == K) {
        record = &a;
        break;
      }
  StripeTriggers::OnDeployableKilled(quadrocopter, turret, group, K, TeamOf(K), record != nullptr,
                                     record ? record->attackerCarKind : 0);
}

// The order matters: everything up to the V == -1 branch applies to any victim, that branch
// returns, and the code after it indexes the per-player arrays by V. releasesNestedCar says that
// the victim lets out a car it carried, which changes the spectate choice and the count of cars
// left.
void GameplayRules_Kep::SV_OnCarKilled(EngineEntity* victim, const DamageInfo& damage, bool releasesNestedCar) {
  using namespace kill_scoring;
  if (!victim) return;
  const i32 V = GetEntityPlayerIndex(victim);
  const i32 K = GetKillerPlayerIndex(victim, damage);
  const i32 KT = K == -1 ? 0 : TeamOf(K);
  // The victim's group is read from the entity itself where possible, because a mob has no player
  // slot to look it up by. TeamOf covers the other entity classes.
  const i32 VT = victim->IsA(BaseEntity::s_class) ? static_cast<const BaseEntity*>(victim)->RelationshipGroup()
                                                  : TeamOf(V);
  const f64 now = Now();
  const bool suicide = damage.Has(DMG_SUICIDE);
  EngineEntity* attacker = DamageAttacker(damage);
  const AssistTrackingComponent* tracker = AssistTrackingComponentType::Get(victim);
  const bool noTimeLimit = assistNoTimeLimit;
  AwardKillStripes(victim, damage, V, K, VT, KT, tracker, noTimeLimit);
  // 1-2. The items' statistics of the victim and of the enemies who took part.
  CountKillItemStats(victim, V, VT, tracker);
  // 3. The quest observers.
  if (RulesExternal().questKill) RulesExternal().questKill(victim);
  // 4. The drone battle's leviathans: the fallen one's end and killer, the killer's count.
  NoteLeviathanKill(victim, damage, VT);

  // No player index: a mob, an objective or a deployed car. This branch returns, since it has no
  // slot for deaths, respawn or ratings.
  if (V == -1) {
    // A car deployed by another car's skill pays its own reward.
    CarFlags deployedFlags;
    // This pay comes on top of the mode's own handling below, which still runs for the same
    // victim.
    if (Gameplay().carFlags && Gameplay().carFlags(victim, &deployedFlags) && deployedFlags.deployedBySkill &&
        !deployedFlags.nestedCar)
      DeployedKillScore(victim, damage);
    // A mob or an objective: its reward is shared by the damage of its attackers.
    if (gameplayType == MODE_DRONEPOCALYPSE) {
      for (TeamObjective& objective : teamObjectives)
        if (Game::ResolveEntityReference(objective.entity) == victim) CheckObjectiveDamageReward(objective, &damage);
    } else if (gameplayType == MODE_EXPLORATION) {
      CreditExplorationKill(victim, K, KT);
    } else {
      if (!victim->Def()) return;
      const bool leviathan = RulesExternal().isLeviathan && RulesExternal().isLeviathan(victim);
      // Without the service the lifetime is infinite, so the minimum-lifetime test can't withhold
      // the reward. With a minimum of 30 a leviathan that lived 12 pays nothing.
      const f32 lived = RulesExternal().entityLifetime ? RulesExternal().entityLifetime(victim) : INFINITY;
      const bool tooYoung = leviathan && lived < leviathanMinLifeTimeForReward;
      if (!tooYoung && !(suicide && autoSuicideMobs)) AddMobKillReward(victim, &damage, false, 1);
      NoteLeviathanDeath(victim);
      // The PvE modes' mobs drop by their own chances.
      if (GetTeamLayout() == LAYOUT_PVE && RulesExternal().rollDropPool) {
        // Stands in for a mob whose definition has no script table. DefFloat then returns its
        // fallbacks: no ammo roll, and a scraps roll at chance 1.
        static const ScriptTable kNoTable;
        const ScriptTable& mobDef = victim->Def()->scriptTable ? *victim->Def()->scriptTable : kNoTable;
        const f32 ammo = DefFloat(mobDef, ScoreKey(kRefillAmmoChance), 0.0f);
        if (ammo > 0.0f) RulesExternal().rollDropPool(0, victim, ammo);
        RulesExternal().rollDropPool(1, victim, DefFloat(mobDef, ScoreKey(kScrapsDropChance), 1.0f));
      }
    }
    // A boss's killer hears of it.
    const char* wow = nullptr;
    // The notice goes to the killer alone, and only when the mob's definition holds a text that
    // isn't empty.
    if (K != -1 && victim->Def() && victim->Def()->scriptTable &&
        victim->Def()->scriptTable->GetString(ScoreKey(kKillWowMsg), wow) && wow && wow[0] != '\0')
      SendBossKillNotice(static_cast<u32>(K), wow);
    return;
  }
  // A leviathan that kills a player counts it.
  NoteLeviathanVictory(damage);

  // Respawn.
  f32 T = respawnTimeOverride[V] >= 0.0f ? respawnTimeOverride[V] : respawnTime;
  if (damage.Has(DMG_INTRUDER)) T = DefFloat(GameplayDefTable(), ScoreKey(kIntruderRespawnTime), T);
  RespawnInfo& respawn = respawnInfo[V];
  respawn.pending = true;
  // An absolute time on the real clock, so whoever checks it must compare with real time as well.
  respawn.respawnTime = now + T;
  const Vec3& at = victim->GetTransform().position;
  respawn.deathPosition[0] = at.x;
  respawn.deathPosition[1] = at.y;
  respawn.deathPosition[2] = at.z;
  respawn.deathPosition[3] = 0.0f;

  if (GetTeamLayout() == LAYOUT_FREE_FOR_ALL && !releasesNestedCar) SelectSpectateTarget(static_cast<u32>(V), K);

  // A suicide or a player destroying himself leaves the counter alone. Otherwise it is set rather
  // than added to: 1 for a victim of another numbered team, 0 for one of the same team or of none.
  // The bounds on KT protect the array.
  if (!suicide && DamageAttackerPlayer(damage) != V && KT >= 0 && KT <= kMaxTeam)
    teamFrameCounters[KT] = (VT >= 1 && VT != KT) ? 1 : 0;

  // The team's last car.
  if (gameplayType == MODE_ASSAULT || gameplayType == MODE_CONQUER || gameplayType == MODE_DOMINATION) {
    u32 alive = 0;
    for (u32 slot = 0; slot < kSlots; ++slot)
      if (TeamOf(static_cast<i32>(slot)) == VT && IsPlayerCarAlive(slot)) ++alive;
    // The released car keeps its player in the fight, so it adds one to the count. With one other
    // car left the count becomes 2 and no last-car notice goes out. A count of 0 stays 0, as
    // raising it to 1 would send a false notice.
    if (releasesNestedCar && alive > 0) ++alive;
    if (alive == 1) NotifyTeamLastCar(VT);
  } else if (gameplayType == MODE_BOMB_PLANTING) {
    if (bombCarrierSlot == V) {
      // The carrier's bomb drops where his car was.
      bombCarrierSlot = -1;
      EngineEntity* bomb = RulesExternal().spawnPortableBomb ? RulesExternal().spawnPortableBomb(at) : SpawnPortableBomb(&at);
      // A failed spawn, or a bomb already marked removed, leaves the empty reference instead of
      // one to a dying entity.
      bombEntity = bomb && !bomb->IsRemoved() ? Game::MakeEntityReference(bomb) : Game::EntityReference{0, 0xFFFFFFFFu, -1};
      if (RulesExternal().isRadarRevealed && RulesExternal().isRadarRevealed(victim)) BroadcastSentence(kSentenceBombCarrierDown);
    } else if (V < static_cast<i32>(kSlots) && RulesExternal().bombDefuseTime) {
      f64 defused = 0.0;
      // Counts a victim who defused within the last 5 seconds of game time. A defuse at 100 counts
      // for a death at 104 but not at 106, and a time still ahead of the clock is ignored.
      if (RulesExternal().bombDefuseTime(static_cast<u32>(V), &defused) && defused <= GameClock() &&
          GameClock() - defused <= kDefuserWindow)
        ++defuserDeaths;
    }
  }

  // Read once and used for both the nested car's score and the kill score, so all scorers of this
  // kill get the same position bonus.
  const f32 O = GetPositionCoefficient(victim);
  CarFlags flags;
  const bool nested = Gameplay().carFlags && Gameplay().carFlags(victim, &flags) && flags.nestedCar;
  const DamageCollectorComponent* collector = DamageCollectorComponentType::Get(victim);
  const f64 clock = GameClock();
  // The enemy damage that still counts, in the collector's order.
  struct Share {
    i32 player;
    f32 damage;
  };
  // One place per player slot. The shareCount test in the loop keeps the array in bounds even if
  // the collector holds more entries than that.
  Share shares[kSlots];
  u32 shareCount = 0;
  f32 S = 0.0f;
  if (collector) {
    for (const DamageCollectorComponent::Entry& e : collector->entries) {
      if (e.playerIndex >= kSlots || shareCount >= kSlots) continue;
      // Own and neutral damage is dropped before the sum, so it does not shrink the enemies'
      // shares. If enemies dealt 300 and 100 and a teammate 200, S is 400 and the shares are 3/4
      // and 1/4.
      if (!Enemies(TeamOf(static_cast<i32>(e.playerIndex)), VT)) continue;
      if (!noTimeLimit && !(e.expiry > clock)) continue;
      shares[shareCount++] = Share{static_cast<i32>(e.playerIndex), e.damage};
      S += e.damage;
    }
  }
  const EngineEntity* killerCar = K == -1 ? nullptr : EntityIdTable::Get(PlayerTable::At(static_cast<u32>(K)).entity);

  if (nested) {
    // A carried car's destruction counts as an important part detached, nothing more.
    if (!collector) {
      if (K != -1 && KT != VT)
        AddScore(K, static_cast<i32>(static_cast<f32>(scoreRewardImportantPartDetach) *
                                     GetGuardCoefficient(victim, K, killerCar) * O),
                 SCORE_PART_DETACH);
    } else if (S > 0.0f) {
      // Every sharer gets his own guard coefficient here, while the kill score further down gives
      // it to the killer alone. The cast to i32 cuts off the fraction.
      for (u32 i = 0; i < shareCount; ++i) {
        const EngineEntity* car = EntityIdTable::Get(PlayerTable::At(static_cast<u32>(shares[i].player)).entity);
        AddScore(shares[i].player,
                 static_cast<i32>(static_cast<f32>(scoreRewardImportantPartDetach) * O * shares[i].damage / S *
                                  GetGuardCoefficient(victim, shares[i].player, car)),
                 SCORE_PART_DETACH);
      }
    }
    // Leaves before the deaths, ratings and round records, because the player lost a carried car
    // and not his own. The respawn entry and the item statistics have been handled by now.
    return;
  }

  PlayerStats& victimStats = m_playerStats[V];
  ++victimStats.deaths;
  if (!roundsStats[V].empty()) {
    // The attacker's definition is recorded where there is one, else the inflictor's. Id 0 stands
    // for neither.
    const EngineEntity* src = attacker ? attacker : damage.inflictor;
    roundsStats[V].back().deaths.push_back(
        RoundDeath{DeathCauseOf(victim, damage, roundSuddenDeathAreaName, stormAreaName),
                   src && src->Def() ? src->Def()->nameId : 0});
  }

  if (K != -1) {
    // Overwrites the previous killer, so just the latest death of each slot can lead to a revenge
    // bonus.
    lastKiller[V] = LastKiller{K, now};
    lastKillTime[K] = now;
  }

  // 13. The team designs' kills and deaths.
  if (!team1Designs.empty() || !team2Designs.empty()) {
    if (VT > 0) CountBlueprintStat(VT, static_cast<u32>(V), false);
    if (KT > 0 && K != -1) {
      // The points per kill come from the killer's team entry, and the bound on KT protects both
      // arrays.
      if (KT <= kMaxTeam) teamScore[KT] += teamAddPoints[KT];
      CountBlueprintStat(KT, static_cast<u32>(K), true);
    }
  }

  // Modes that deal designs deal new ones after a death.
  if ((gameplayType == MODE_DRONEPOCALYPSE || gameplayType == MODE_DEATHMATCH_RANDOM_DESIGN || numCarsToPick > 0) &&
      maxBlueprintOwners == 0) {
    // Has to follow the CountBlueprintStat call above, which finds the design through this index.
    // Cleared earlier, the death would not be counted for any design.
    pickedDesignIndex[V] = -1;
    DealCarsToPick(static_cast<u32>(V));
  }

  // Asked once per kill and passed on to each assist, so all the ratings moved by this kill use
  // the same settings.
  const RankedRatingSettings settings = GetRankedRatingSettings();
  if (K != -1) {
    PlayerStats& ks = m_playerStats[K];
    const i32 change = MovePartRating(ks.rankedEventKillRating, settings.kills_coef, settings.max_kill_score);
    // Adds the limited change and not the raw coefficient, so a kill part at its limit leaves the
    // total where it is.
    ks.rankedEventRating += change;
    LogRanked(K, change, "kill");
    ks.clanPvpRating += static_cast<f32>(clanPvpRating.kills);
    LogClan(K, clanPvpRating.kills, "kill");
  }
  {
    const i32 change = MovePartRating(victimStats.rankedEventDeathRating, settings.death_coef, settings.max_death_score);
    victimStats.rankedEventRating += change;
    LogRanked(V, change, "death");
    victimStats.clanPvpRating += static_cast<f32>(clanPvpRating.death);
    LogClan(V, clanPvpRating.death, "death");
  }

  if (isBrawlMBP && damage.inflictor && damage.inflictor->GetClass() &&
      std::strcmp(damage.inflictor->GetClass()->Name(), "RoundSuddenDeathArea") == 0)
    ++suddenDeathKills;

  victimStats.lastDeathTime = now;
  // A kill inside the victim's own group adds nothing to the kill counters. That also covers a
  // player who destroyed himself.
  if (K != -1 && KT != VT) {
    ++m_playerStats[K].kills;
    if (!roundsStats[K].empty()) ++roundsStats[K].back().kills;
  }

  // Assists: every other player who hit the victim lately, once each; the killer is credited already.
  if (tracker) {
    // The killer is entered first, so neither his own hits nor his own rope can earn him an assist
    // on the same kill.
    CreditedPlayers credited;
    if (K != -1) credited.players[credited.count++] = K;
    for (const AssistAttacker& a : tracker->attackers) {
      // Attackers without a player, such as mobs, have no stats to credit. The friend test after
      // it still lets neutral attackers through.
      if (a.attackerPlayer < 0) continue;
      if (Friends(a.attackerGroup, VT)) continue;
      if (!noTimeLimit && !(a.LatestHitTime() > clock - kAssistWindow)) continue;
      AddAssist(credited, a.attackerPlayer, settings);
    }
    // Runs on the same credited list after the hits, so a player who both shot and roped the
    // victim gets one assist.
    AddRopeAssists(victim, credited, settings);
  }

  // Revenge: the victim had killed one of the players lately.
  f32 revenge = 1.0f;
  for (u32 slot = 0; slot < kSlots; ++slot) {
    // Goes through the victims the fallen player made, not just the killer himself: avenging a
    // mate counts as well. A negative time marks a slot with no recorded killer, and the window's
    // end at 15 seconds is included.
    if (lastKiller[slot].slot == V && lastKiller[slot].time >= 0.0 && now - lastKiller[slot].time <= kRevengeWindow) {
      revenge = DefFloat(GameplayDefTable(), ScoreKey(kScoreCoeffRevenge), 2.0f);
      break;
    }
  }
  // The victim's design rating: the car designs' answer, else the one the player table holds for the
  // victim's slot (the rating its current design was entered with), as the scorers' own ratings are.
  const i32 victimRating = RulesExternal().carDesignRating ? RulesExternal().carDesignRating(victim)
                                                           : PlayerTable::At(static_cast<u32>(V)).designUr;
  // Compares the victim's rating with each scorer's own, so two players with equal damage can get
  // different scores.
  const auto ratingFor = [&](i32 player) {
    return RatingScoreCoefficient(victimRating, PlayerTable::At(static_cast<u32>(player)).designUr);
  };
  if (collector) {
    // A collector whose entries all expired or came from non-enemies pays nobody. The killer gets
    // no fallback reward in that case.
    if (S > 0.0f) {
      for (u32 i = 0; i < shareCount; ++i) {
        const i32 P = shares[i].player;
        // With a reward of 100, both coefficients at 1 and 300 of 400 damage, the share is 0.75
        // and the score 75. If that player is also the killer and the guard coefficient is 2, he
        // gets 150. Guard and revenge multiply each other, and a killer without counted damage
        // gets no share at all.
        f32 share = ratingFor(P) * O * shares[i].damage / S;
        if (P == K) share *= GetGuardCoefficient(victim, K, killerCar) * revenge;
        AddScore(P, static_cast<i32>(static_cast<f32>(scoreRewardKill) * share), SCORE_KILL);
      }
    }
  } else if (K != -1 && KT != VT) {
    AddScore(K,
             static_cast<i32>(static_cast<f32>(scoreRewardKill) * GetGuardCoefficient(victim, K, killerCar) * revenge *
                              O * ratingFor(K)),
             SCORE_KILL);
  }
  // Last, so the drops and the heat map follow once all the counters and scores of the kill are
  // settled.
  KillFollowUps(victim, damage, V, K, VT, KT);
}

// Loss is tracked in the classic module alone, without team designs and with a blueprintPool of at
// least 9. A missing service answers no.
bool GameplayRules_Kep::IsItemLossTracked() const {
  const RulesServices& s = RulesExternal();
  if (!s.gameplayGameModule || s.gameplayGameModule(GameplayName().c_str()) != kClassicGameModule) return false;
  if (!team1Designs.empty() || !team2Designs.empty() || blueprintPool < 9) return false;
  // A PvE battle in play where a fallen player neither respawns nor comes back by himself loses nothing.
  return !(BattleStateId() == BATTLE_ACTIVE && !forbidRespawn && !IsAutoRespawnEnabled() &&
           GetTeamLayout() == LAYOUT_PVE);
}

// Adds one lost item to the slot's list, or silently nothing when the slot, the id, the list's
// size or the definition rules it out. The definitions must be loaded before they are asked.
void GameplayRules_Kep::AddLostItem(u32 slot, u32 item) {
  if (slot >= kSlots || item == 0 || playerItems[slot].size() >= kMaxLostItems || !GameDefinitions::IsLoaded())
    return;
  const char* text = NameTable::GetText(item);
  if (!text || !*text) return;
  const ItemDefInfo* def = GameDefinitions::Get().FindItem(SharedString(text));
  // A plain counted item: a major car part (item type 1) that is its own base, no variant of another.
  if (!def || def->itemType != 1 || def->baseDef != def->name) return;
  // Equal items are not merged: a design with two of the same part gives two stacks of count 1,
  // and each takes a place under kMaxLostItems.
  ItemStack lost;
  lost.item.name = item;
  lost.count = 1;
  playerItems[slot].push_back(lost);
}

// Fills in three things: the victim's lost items, the time his car served and the takedowns of his
// attackers' items. Bots are left out of all three. Without a tracker the first two are still
// done.
void GameplayRules_Kep::CountKillItemStats(EngineEntity* victim, i32 V, i32 VT, const AssistTrackingComponent* tracker) {
  using namespace kill_scoring;
  const f64 now = Now();
  // A fallen player of a module that burns lost items loses his design's: the list is made afresh.
  if (V >= 0 && V < static_cast<i32>(kSlots) && !kill_scoring::IsBotSlot(V)) {
    CarFlags flags;
    const bool nested = victim && Gameplay().carFlags && Gameplay().carFlags(victim, &flags) && flags.nestedCar;
    // A nested car's loss leaves the list alone, as the player's own design is still in play.
    if (!nested && IsItemLossTracked()) {
      playerItems[V].clear();
      std::vector<u32>& items = DesignItems();
      items.clear();
      if (RulesExternal().selectedDesignItems) RulesExternal().selectedDesignItems(static_cast<u32>(V), &items);
      for (const u32 item : items) AddLostItem(static_cast<u32>(V), item);
    }
  }
  // The victim's own item served from its car's spawn until now.
  if (V >= 0 && V < static_cast<i32>(kSlots) && !kill_scoring::IsBotSlot(V) && !roundsStats[V].empty()) {
    const DamageItems::ItemRef& item = GetEntityKepItem(victim);
    // Adds to what earlier cars earned in the same round. The floor at 0 keeps a spawn time later
    // than now from taking time away.
    if (!item.Empty())
      FindOrAddPartStats(roundsStats[V].back().partStats, item.name).lifeTime +=
          static_cast<f32>(std::max(0.0, now - carSpawnTime[V]));
  }
  if (!tracker) return;
  const f64 clock = GameClock();
  // Made with its room at the definition's load; every attacker fills it afresh.
  std::vector<u32>& designItems = DesignItems();
  for (const AssistAttacker& a : tracker->attackers) {
    const i32 P = a.attackerPlayer;
    // The victim's own damage to himself gives no takedown, and the bounds protect roundsStats.
    if (P < 0 || P >= static_cast<i32>(kSlots) || P == V || kill_scoring::IsBotSlot(P)) continue;
    if (!assistNoTimeLimit && !(a.LatestHitTime() > clock - kAssistWindow)) continue;
    if (Friends(a.attackerGroup, VT) || roundsStats[P].empty()) continue;
    std::vector<PartStatsRecord>& records = roundsStats[P].back().partStats;
    // Counted per hit record: if an attacker has two recent hits with the same item, that item
    // gets 2 takedowns.
    if (isBrawlMBP) {
      // A brawl counts the item of every recent hit.
      for (const AssistHit& hit : a.hits)
        if ((assistNoTimeLimit || hit.lastTime > clock - kAssistWindow) && !hit.source.item.Empty())
          ++FindOrAddPartStats(records, hit.source.item.name).takedowns;
      continue;
    }
    // Otherwise each item of the attacker's design once: his car's, else his selected design's.
    designItems.clear();
    // The handle may no longer lead to an entity, because the attacker's car can be gone before
    // its victim falls. His selected design then answers, which is why he still gets his
    // takedowns.
    const EngineEntity* attackerEntity = EntityIdTable::Get(a.attackerHandle);
    if (attackerEntity && attackerEntity->IsA(Car::s_class)) {
      const Car* car = static_cast<const Car*>(attackerEntity);
      if (const u32 chassis = GetEntityKepItem(car).name) designItems.push_back(chassis);
      // Counts the parts still listed on the car now. Empty places and parts without an item are
      // skipped.
      for (u32 i = 0; i < car->PartCount(); ++i)
        if (const CarPart* part = car->PartAt(i))
          if (const u32 item = GetEntityKepItem(part).name) designItems.push_back(item);
    } else if (RulesExternal().selectedDesignItems) {
      RulesExternal().selectedDesignItems(static_cast<u32>(P), &designItems);
    }
    for (const u32 item : designItems)
      if (item != 0) ++FindOrAddPartStats(records, item).takedowns;
  }
}

// Finds the enemies whose ropes hold the victim and credits each with an assist. It works in two
// steps: the walk over the ropes collects players in Visit, and the credits follow after it.
void GameplayRules_Kep::AddRopeAssists(EngineEntity* victim, CreditedPlayers& credited,
                                       const RankedRatingSettings& settings) {
  using namespace kill_scoring;
  if (!victim || !Gameplay().forEachRope) return;
  struct Visit {
    // The callback can't capture, since it is given its state through the context pointer. This
    // struct carries the victim in and the players out.
    EngineEntity* victim;
    i32 players[kPlayerSlotsForCredit];
    u32 count;
  } visit{victim, {}, 0};
  // A rope holds the victim when its attached end is the victim, carries it or is carried by it. Its
  // holder: the first entity with a player index up the owner end's parent chain (a chain end stops the
  // walk), an enemy of the victim.
  Gameplay().forEachRope(
      victim->World(),
      [](EngineEntity* owner, EngineEntity* attached, void* context) {
        Visit& v = *static_cast<Visit*>(context);
        if (!owner || !attached || v.count >= kPlayerSlotsForCredit) return true;
        bool holds = false;
        // Walks up from the roped entity to see whether the victim carries it; the next line walks
        // up from the victim for the opposite case. A rope on one of the victim's parts thus holds
        // the victim too.
        for (const EngineEntity* e = attached; e && !holds; e = e->Parent()) holds = e == v.victim;
        for (const EngineEntity* e = v.victim; e && !holds; e = e->Parent()) holds = e == attached;
        if (!holds) return true;
        const EngineEntity* holder = nullptr;
        for (const EngineEntity* e = owner; e; e = e->Parent()) {
          if (e->HasComponent(PlayerIndexComponent::s_typeId) && PlayerIndexComponentType::Get(e)) {
            holder = e;
            break;
          }
          // Tested after the player index, so an independent entity that has an index itself still
          // counts as the holder. Its parents are no longer asked.
          if (e->m_setupFlags & ENTITY_SETUP_INDEPENDENT) break;
        }
        if (!holder) return true;
        const i32 player = PlayerIndexComponentType::Get(holder)->playerIndex;
        if (player == -1 || !holder->IsA(BaseEntity::s_class) || !v.victim->IsA(BaseEntity::s_class)) return true;
        if (!Enemies(static_cast<const BaseEntity*>(holder)->RelationshipGroup(),
                     static_cast<const BaseEntity*>(v.victim)->RelationshipGroup()))
          return true;
        // One player with two ropes is stored twice here. AddAssist drops the second through the
        // credited list.
        v.players[v.count++] = player;
        // True keeps the walk going, so one rope that does not count does not hide the next.
        return true;
      },
      &visit);
  // Credited after the walk, so no counters change while the ropes are still being visited.
  for (u32 i = 0; i < visit.count; ++i) AddAssist(credited, visit.players[i], settings);
}

// A slot without a picked design has no record, and the count is then dropped.
void GameplayRules_Kep::CountBlueprintStat(i32 team, u32 slot, bool kill) {
  if (BlueprintStat* stat = FindBlueprintStat(team, slot)) ++(kill ? stat->kills : stat->deaths);
}

// Finds the record of the design the slot has picked, making it on first use. The key is team and
// file name, so players of one team with the same design share a record. The pointer leads into a
// vector that may grow on the next call, so use it at once and don't keep it.
GameplayRules_Kep::BlueprintStat* GameplayRules_Kep::FindBlueprintStat(i32 team, u32 slot) {
  if (team <= 0 || team > kMaxTeam || slot >= kSlots) return nullptr;
  const std::vector<const TeamDesign*> designs = CollectTeamDesigns(team, slot);
  const i32 picked = pickedDesignIndex[slot];
  // The index refers to the list collected just now. It is -1 with no pick, and may lie past the
  // end if the list has become shorter.
  if (picked < 0 || static_cast<size_t>(picked) >= designs.size()) return nullptr;
  const char* name = designs[static_cast<size_t>(picked)]->file.c_str();
  if (name[0] == '\0') return nullptr;
  auto it = std::find_if(blueprintStats.begin(), blueprintStats.end(), [&](const BlueprintStat& b) {
    return b.team == team && std::strcmp(b.name.c_str(), name) == 0;
  });
  if (it == blueprintStats.end()) {
    blueprintStats.push_back(BlueprintStat{team, String(name)});
    it = blueprintStats.end() - 1;
  }
  return &*it;
}

// Runs for a player's own car, when V is a valid slot; mobs and nested cars have returned before
// this. Each step depends on its service being set and is skipped without it.
void GameplayRules_Kep::KillFollowUps(EngineEntity* victim, const DamageInfo& damage, i32 V, i32 K, i32 VT, i32 KT) {
  using namespace kill_scoring;
  const RulesServices& s = RulesExternal();
  // 21. The crash record of a human's car.
  if (!kill_scoring::IsBotSlot(V) && s.crashDesignsEnabled && s.crashDesignsEnabled() && s.finalizeCrashCarState)
    s.finalizeCrashCarState(static_cast<u32>(V), victim);
  // 22. The drops.
  if (s.rollDropPool) {
    // The ammo pool is rolled only for a chance above 0, and its default is 0. The scraps pool is
    // rolled each time, at chance 1 by default.
    const f32 ammo = DefFloat(GameplayDefTable(), ScoreKey(kRefillAmmoChance), 0.0f);
    if (ammo > 0.0f) s.rollDropPool(0, victim, ammo);
    s.rollDropPool(1, victim, DefFloat(GameplayDefTable(), ScoreKey(kScrapsDropChance), 1.0f));
  }
  // 23. The heat map: positions at half a metre, held to 16 bits.
  if (!s.heatmapEvent) return;
  // Halves are cut towards zero: 12.3 metres gives 24.6 and then 24. A value out of range is held
  // at the end, so 20000 metres gives 32767. The first test is written negated so that NaN fails
  // it and gives -32768, as casting NaN to an integer is undefined.
  const auto half = [](f32 metres) {
    const f32 v = metres * 2.0f;
    if (!(v > -32768.0f)) return static_cast<i16>(-32768);
    return v >= 32767.0f ? static_cast<i16>(32767) : static_cast<i16>(v);
  };
  if (!kill_scoring::IsBotSlot(V)) {
    const Vec3& p = victim->GetTransform().position;
    // The fallen player's event has no item and goes out for humans only. The killer's event below
    // is tested separately, so a human who destroys a bot still leaves his own.
    s.heatmapEvent(3, half(p.x), half(p.z), PlayerTable::At(static_cast<u32>(V)).designUr, "", VT, false);
  }
  if (K != -1 && !kill_scoring::IsBotSlot(K)) {
    EngineEntity* killerCar = EntityIdTable::Get(PlayerTable::At(static_cast<u32>(K)).entity);
    if (IsCar(killerCar)) {
      // Holds 64 characters and the closing zero. A longer name is cut short by snprintf, and a
      // source without a name leaves the text empty.
      char item[65] = {};
      if (damage.source.sourceName != 0)
        std::snprintf(item, sizeof item, "%s", NameTable::GetText(damage.source.sourceName));
      const Vec3& p = killerCar->GetTransform().position;
      s.heatmapEvent(2, half(p.x), half(p.z), PlayerTable::At(static_cast<u32>(K)).designUr, item, KT, kill_scoring::IsBotSlot(V));
    }
  }
}

// ---- the boss kill notice: named remote call "NotifyBossKill" with one text ----

namespace kill_scoring {
// The receiving end on a client. SendBossKillNotice calls the same OnBossKillNotice directly for
// the local player, so both ways give the same result.
void ReadBossKill(const RpcCall& call) { GameplayRules_Kep::OnBossKillNotice(call.strings[0].c_str()); }
RpcHandlerCell s_bossKillCell{&ReadBossKill, 0};
GameRpcRegistration s_bossKillCall("NotifyBossKill", RpcSide::ToClient, "S", nullptr, &s_bossKillCell);
constexpr u32 kBossKillFlags = 0;  // bit 0 reliable, bit 1 no local run
}  // namespace kill_scoring

// The notice service is told in any battle state, with an empty text in place of null. The script
// event has stricter conditions and may be left out without affecting it.
void GameplayRules_Kep::OnBossKillNotice(const char* text) {
  const char* name = text ? text : "";
  if (RulesExternal().bossKillNotice) RulesExternal().bossKillNotice(name);
  // The scripts hear of it only while a battle runs.
  GameplayRules* rules = CurrentGameplayRules();
  if (!rules || rules->StateMachine().Current() != BATTLE_ACTIVE) return;
  GameEvents* events = GameEvents::Get();
  ScriptSystem* scripts = ScriptSystem::Get();
  if (!events || !scripts) return;
  ScriptTable params = ScriptTable::CreateTable(scripts->State());
  params.SetString("name", name);
  events->QueueEvent("BossKill", params);
}

// player is a slot, or kSlots for everyone. With local slot 3, sending to 3 runs here and stops,
// sending to 5 just goes over the network, and kSlots does both. text must not be null, because
// its length is measured for the message.
void GameplayRules_Kep::SendBossKillNotice(u32 player, const char* text) {
  using namespace kill_scoring;
  // The local player (or everyone) sees it here; the local player alone ends there.
  const i32 local = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
  if ((static_cast<i32>(player) == local || player == kSlots) && (kBossKillFlags & 2u) == 0) OnBossKillNotice(text);
  if (static_cast<i32>(player) == local) return;
  if (!NamedCallSend::ServerSends()) return;
  BitStream message;
  // The reader takes the fields in this order: the message id in 8 bits, the hash that names the
  // call, then its text. Changing the order or a width here breaks the clients' reading.
  message.WriteUIntBits(NamedCallSend::kMessageId, 8);
  message.WriteUInt32(s_bossKillCall.node.hash);
  message.WriteCString(text, static_cast<u32>(std::strlen(text)));
  NamedCallSend::ToClients(message, player, (kBossKillFlags & 1u) != 0);
}

// Score multiplier for where the victim fell, using the mode's objective points. Each point
// answers 2 for on, 1 for near or 0 for neither, and the mode picks the matching key. It gives 1
// without points, out of reach of all of them and in modes not listed.
f32 GameplayRules_Kep::GetPositionCoefficient(const EngineEntity* victim) const {
  using namespace kill_scoring;
  const ObjectivePointLists* points = RulesExternal().objectivePoints ? RulesExternal().objectivePoints() : nullptr;
  if (!victim || !points) return 1.0f;
  const ScriptTable& def = GameplayDefTable();
  // The victim's box centre in the world.
  const Transform& at = victim->GetTransform();
  const Vec3 lo = victim->LocalBoundsMin(), hi = victim->LocalBoundsMax();
  // The local box centre is scaled, then rotated, then moved. In another order an unevenly scaled
  // or turned entity would be measured from the wrong place.
  const Vec3 half((lo.x + hi.x) * 0.5f * at.scale.x, (lo.y + hi.y) * 0.5f * at.scale.y, (lo.z + hi.z) * 0.5f * at.scale.z);
  const Vec3 c = at.rotation.Rotate(half) + at.position;
  const auto dist2 = [&](const ObjectivePoint& p) {
    const f32 dx = c.x - p.centre.x, dy = c.y - p.centre.y, dz = c.z - p.centre.z;
    return dx * dx + dy * dy + dz * dz;
  };
  // The whole-number near distance is squared in 32 bits unsigned, as the modes always did.
  i32 nearInt = 300;
  if (def.IsValid()) def.GetInt(ScoreKey(kMaxDistToBeNear), nearInt);
  // Unsigned multiplication wraps on overflow where signed would be undefined. The default of 300
  // gives 90000.
  const u32 nearU = static_cast<u32>(nearInt);
  const f32 near2 = static_cast<f32>(nearU * nearU);
  // 0: neither, 1: near, 2: on.
  const auto where = [&](const ObjectivePoint& p, f32 nearSq) {
    // Squared distances are compared, so no root is needed. With radius 20 and near distance 300,
    // a car 15 away is on the point, one 250 away is near it and one 301 away is neither. Both are
    // measured from the centre, so a radius above the near distance leaves no near ring.
    const f32 d2 = dist2(p);
    if (d2 <= p.radius * p.radius) return 2;
    return d2 <= nearSq ? 1 : 0;
  };
  const i32 team = victim->IsA(BaseEntity::s_class) ? static_cast<const BaseEntity*>(victim)->RelationshipGroup() : 0;
  const auto onOrNear = [&](i32 w, const char* onKey, const char* nearKey) {
    return w == 2 ? DefFloat(def, onKey, 2.0f) : DefFloat(def, nearKey, 1.3f);
  };
  // While the tiebreaker runs its own points alone count, whatever the mode. The first one in
  // reach decides.
  if (tiebreakerRunning) {
    for (const ObjectivePoint& p : points->conquerPoints) {
      if (!p.tiebreaker) continue;
      if (const i32 w = where(p, near2)) return onOrNear(w, ScoreKey(kOnBase), ScoreKey(kNearBase));
    }
    return 1.0f;
  }
  switch (gameplayType) {
    case MODE_ASSAULT:
      // The first point in reach decides, so with overlapping reaches the list's order matters.
      for (const ObjectivePoint& p : points->controlPoints) {
        const i32 w = where(p, near2);
        if (!w) continue;
        // Named from the scorer's side: a victim at its own base stands at the killer's enemy base.
        return p.team == team ? onOrNear(w, ScoreKey(kOnEnemyBase), ScoreKey(kNearEnemyBase))
                              : onOrNear(w, ScoreKey(kOnAlliedBase), ScoreKey(kNearAlliedBase));
      }
      return 1.0f;
    case MODE_CONQUER: {
      // Two passes: the first ordinary point in reach sets a result, and a rivalry point in reach
      // then replaces it, even with a lower value.
      f32 result = 1.0f;
      for (const ObjectivePoint& p : points->conquerPoints) {
        if (p.tiebreaker) continue;
        if (const i32 w = where(p, near2)) {
          result = onOrNear(w, ScoreKey(kOnBase), ScoreKey(kNearBase));
          break;
        }
      }
      for (const ObjectivePoint& p : points->rivalryPoints)
        if (const i32 w = where(p, near2)) return onOrNear(w, ScoreKey(kOnBase), ScoreKey(kNearBase));
      return result;
    }
    case MODE_DOMINATION: {
      // Read as a float here, so a fractional distance keeps its fraction, unlike in the modes
      // that use near2.
      const f32 nearF = DefFloat(def, ScoreKey(kMaxDistToBeNear), 300.0f);
      f32 best = 1.0f;
      for (const ObjectivePoint& p : points->dominationPoints) {
        const i32 w = where(p, nearF * nearF);
        if (!w) continue;
        f32 v;
        // Team -1 marks a point nobody holds. For the others the key follows the point's relation
        // to the victim's group, and a point that is not a friend's counts as an enemy base.
        if (p.team == -1)
          v = onOrNear(w, ScoreKey(kOnNeutralBase), ScoreKey(kNearNeutralBase));
        else if (Friends(p.team, team))
          v = onOrNear(w, ScoreKey(kOnAlliedBase), ScoreKey(kNearAlliedBase));
        else
          v = onOrNear(w, ScoreKey(kOnEnemyBase), ScoreKey(kNearEnemyBase));
        // All points are looked at and the highest coefficient wins, so the list's order has no
        // effect. Starting from 1 keeps a smaller configured value from lowering the score.
        best = std::max(best, v);
      }
      return best;
    }
    default:
      return 1.0f;
  }
}
