// Damage on the battle server: the first damage's reward, the damage statistics by kind and target,
// heals received, and the rewards of destroyed deployables.
#include <algorithm>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Car/Car.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Gameplay/Objectives/StripeTriggers.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Gameplay/Objectives/StripeCredit.h"
#include "Game/Skills/ProjectileShield.h"

using namespace Rules;

namespace damage_scoring {
bool ValidPlayer(i32 p) { return p >= 0 && p < static_cast<i32>(GameplayRules_Kep::kSlots); }
// Falls back to group 0 for an invalid player, the same value GroupOf gives for an entity that is
// not a BaseEntity.
i32 TeamOf(i32 p) { return ValidPlayer(p) ? PlayerTable::At(static_cast<u32>(p)).relationshipGroup : 0; }
bool IsBot(i32 p) { return ValidPlayer(p) && PlayerTable::At(static_cast<u32>(p)).bot; }
// Without a relationship table everything is Neutral, so Friends and Enemies are both false. Code
// that tests !Friends therefore still counts the damage, while code that asks for Enemies pays
// nothing.
u8 Relation(i32 a, i32 b) {
  const RelationshipTable* table = RelationshipTable::Get();
  return table ? table->GetRelationship(a, b) : static_cast<u8>(Game::ERelationshipKind::Neutral);
}
bool Friends(i32 a, i32 b) { return Relation(a, b) == static_cast<u8>(Game::ERelationshipKind::Friend); }
bool Enemies(i32 a, i32 b) { return Relation(a, b) == static_cast<u8>(Game::ERelationshipKind::Enemy); }
i32 GroupOf(const EngineEntity* e) {
  return e && e->IsA(BaseEntity::s_class) ? static_cast<const BaseEntity*>(e)->RelationshipGroup() : 0;
}
bool IsRoundSuddenDeathArea(const EngineEntity* e) {
  return e && e->GetClass() && std::strcmp(e->GetClass()->Name(), "RoundSuddenDeathArea") == 0;
}
// Matches the exact class name, so a class derived from either zone is not recognised by its
// parent's name.
bool IsSuddenDeathArea(const EngineEntity* e) {
  if (!e || !e->GetClass()) return false;
  const char* name = e->GetClass()->Name();
  return std::strcmp(name, "SuddenDeathArea") == 0 || std::strcmp(name, "RoundSuddenDeathArea") == 0;
}

// The damage's stripe checks: damage dealt from the air by the attacker's car, and the victim's
// damaged mark with the sudden-death zones' count.
void CarDamageStripes(EngineEntity* victim, const DamageInfo& damage, i32 V, i32 A) {
  // Runs for every damage with a victim, friendly or not. The attacker's car fields are filled
  // only when the attacker is a valid player whose entity is a car; otherwise they keep the
  // event's defaults.
  StripeTriggers::DamageEvent e;
  e.now = g_FrameTimer.gameTime;
  e.attackerSlot = A;
  if (ValidPlayer(A)) {
    EngineEntity* car = EntityIdTable::Get(PlayerTable::At(static_cast<u32>(A)).entity);
    if (car && Gameplay().isCar && Gameplay().isCar(car)) {
      e.attackerHasCar = true;
      e.attackerCarGroup = GroupOf(car);
      // The IsA test must come before the cast, because the isCar hook alone does not prove that
      // the object is a Car.
      e.attackerAirborne = car->IsA(Car::s_class) && static_cast<const Car*>(car)->m_airborne;
      e.attackerDesignSlotType = PlayerTable::At(static_cast<u32>(A)).blueprintType;
      // The movement parts' activity flag comes with the parts' own state.
    }
  }
  e.victimIsEntity = true;
  e.victimGroup = GroupOf(victim);
  // A victim that is not a car is passed as slot -1, even if it belongs to a player.
  e.victimSlot = Gameplay().isCar && Gameplay().isCar(victim) ? V : -1;
  e.fromSuddenDeathArea = IsSuddenDeathArea(damage.inflictor);
  StripeTriggers::OnCarDamaged(e);
}
}  // namespace damage_scoring

// Books one damage on both sides: first the attacker's quests, score and statistics, then what the
// victim received, then the stripes. V or A is -1 when no player stands behind that side, so each
// array access is guarded by ValidPlayer.
void GameplayRules_Kep::SV_OnDamage(EngineEntity* victim, EngineEntity* hitPart, const DamageInfo& damage, f32 amount) {
  using namespace damage_scoring;
  if (!victim) return;
  const i32 V = GetEntityPlayerIndex(victim);
  const i32 A = DamageAttackerPlayer(damage);
  // Compares the victim's group with the group stored in the damage, so it also works when the
  // attacker is no player.
  const bool friends = Friends(GroupOf(victim), DamageAttackerGroup(damage));

  // 1. The attacker's damage quests.
  if (ValidPlayer(A) && !friends && Current() == this && RulesExternal().questDamage)
    RulesExternal().questDamage(static_cast<u32>(A), victim, damage.source.item, amount, victim->Def() != nullptr);
  // The flag is set together with the reward, so a player gets it once for as long as these
  // statistics last. Friendly damage neither pays nor uses it up.
  if (ValidPlayer(A) && !friends && !m_playerStats[A].firstDamageDone) {
    AddScore(A, scoreRewardFirstDamage, SCORE_FIRST_DAMAGE);
    m_playerStats[A].firstDamageDone = true;
  }
  // The leviathans' enemy damage, whoever dealt it.
  if (!friends) NoteLeviathanDamage(victim, damage, amount);

  if (!friends || !ValidPlayer(A)) {
    // The item's coefficient weighs only the clan value: with 0.5, a damage of 80 adds 40 to
    // clanPvpDamage but the full 80 to the plain counters.
    const f32 w = ItemScoreCoef(damage.source.item);
    if (V == -1) {
      if (ValidPlayer(A) && !friends) {
        m_playerStats[A].damageToMobs += amount;
        if (!disableClanPvpActivity) m_playerStats[A].clanPvpDamage += w * amount;
      }
    } else if (ValidPlayer(A) && !Friends(TeamOf(A), TeamOf(V))) {
      PlayerStats& s = m_playerStats[A];
      // Entry 0 takes every damage, entries 1 to 5 one kind each. The flags are tested
      // independently: 40 damage with DMG_BLAST and DMG_FLAME adds 40 to entries 0, 3 and 4, so
      // the kinds can sum to more than the total, or to less when no listed flag is set.
      s.damageByType[0] += amount;
      if (!disableClanPvpActivity) s.clanPvpDamage += w * amount;
      const struct {
        u32 bit;
        u32 entry;
      } kinds[] = {{DMG_COLLISION, 1}, {DMG_DIRECT, 2}, {DMG_BLAST, 3}, {DMG_FLAME, 4}, {DMG_ENERGY, 5}};
      for (const auto& k : kinds)
        if (damage.flags & k.bit) s.damageByType[k.entry] += amount;
    }
  }

  // The damage by the item that dealt it, by whom it hit and where.
  if (!friends && ValidPlayer(A) && !IsBot(A) && !roundsStats[A].empty() && !damage.source.item.Empty()) {
    // The emptiness test above is what makes back() valid here; the last element is the player's
    // current round.
    PartStatsRecord& r = FindOrAddPartStats(roundsStats[A].back().partStats, damage.source.item.name);
    if (V == -1) {
      r.dmgOther += amount;
    } else if (IsBot(V)) {
      r.dmgBots += amount;
    } else {
      // Damage to a player goes into this sum and into exactly one of the four counters below. No
      // hit part means the cabin, and a part that is neither a Weapon nor a CarSkill lands in the
      // wheels counter.
      r.dmgPlayers += amount;
      if (!hitPart)
        r.dmgPlayerCabins += amount;
      else if (hitPart->IsA(Weapon::s_class))
        r.dmgPlayerWeapons += amount;
      else if (hitPart->IsA(CarSkill::s_class))
        r.dmgPlayerSkills += amount;
      else
        r.dmgPlayerWheels += amount;
    }
  }

  // The victim's side has no friend test: friendly and ownerless damage count as received too.
  if (ValidPlayer(V)) m_playerStats[V].damageReceived += amount;
  // The damage the victim's item took (the car's own item when no part was hit).
  if (ValidPlayer(V) && !IsBot(V) && !roundsStats[V].empty()) {
    const DamageItems::ItemRef& taken = GetEntityKepItem(hitPart ? hitPart : victim);
    if (!taken.Empty()) FindOrAddPartStats(roundsStats[V].back().partStats, taken.name).dmgTaken += amount;
  }
  if (isBrawlMBP && IsRoundSuddenDeathArea(damage.inflictor)) suddenDeathDamage += amount;
  CarDamageStripes(victim, damage, V, A);
}

// Pays only when the projectile's group is an enemy of the shooter's team; a neutral projectile
// gives nothing.
void GameplayRules_Kep::SV_OnProjectileShotDown(EngineEntity* projectile, const DamageInfo& damage) {
  using namespace damage_scoring;
  if (!projectile) return;
  const i32 player = GetKillerPlayerIndex(projectile, damage);
  if (!ValidPlayer(player) || !Enemies(TeamOf(player), GroupOf(projectile))) return;
  AddScore(player, scoreRewardProjectileIntercept, SCORE_INTERCEPT);
}

// Adds the amount to the healing total of the car's player; bots and entities that are not cars
// are ignored.
void GameplayRules_Kep::SV_OnDamageTaken(EngineEntity* car, f32 amount) {
  using namespace damage_scoring;
  if (!car || !(Gameplay().isCar && Gameplay().isCar(car))) return;
  const i32 p = GetEntityPlayerIndex(car);
  if (ValidPlayer(p) && !IsBot(p)) m_playerStats[p].healTaken += amount;
}

// Shares the reward for a destroyed deployable among the enemies who damaged it, in proportion to
// their damage. With a reward of 50 and damages of 30 and 10, the shares are 37.5 and 12.5, paid
// as 37 and 12 because the cast drops the fraction.
void GameplayRules_Kep::DeployedKillScore(EngineEntity* victim, const DamageInfo& damage) {
  using namespace damage_scoring;
  f32 itemReward = 0.0f;
  if (!victim || !RulesExternal().deployedKillReward || !RulesExternal().deployedKillReward(victim, &itemReward)) return;
  const f32 reward = itemReward * scoreRewardCoeffKillDeployed;
  // The negated form also rejects NaN. The coefficient is tested on its own because two negative
  // factors would give a positive product.
  if (!(reward > 0.0f) || !(scoreRewardCoeffKillDeployed > 0.0f)) return;
  const i32 K = GetKillerPlayerIndex(victim, damage);
  const i32 team = GroupOf(victim);
  // Without a valid enemy killer nobody is paid, not even players who did damage earlier.
  if (!ValidPlayer(K) || !Enemies(TeamOf(K), team)) return;
  const DamageCollectorComponent* collector = DamageCollectorComponentType::Get(victim);
  // With no damage record to share by, the killer takes the whole reward.
  if (!collector) {
    AddScore(K, static_cast<i32>(reward), SCORE_KILL);
    return;
  }
  const f64 clock = g_FrameTimer.gameTime;
  f32 total = 0.0f;
  for (const DamageCollectorComponent::Entry& e : collector->entries)
    if (e.playerIndex < kSlots && Enemies(TeamOf(static_cast<i32>(e.playerIndex)), team) &&
        (assistNoTimeLimit || e.expiry > clock))
      total += e.damage;
  // Guards the division below; when no entry qualifies, the killer gets nothing either.
  if (!(total > 0.0f)) return;
  // The filter must stay identical to the one in the summing loop, or the shares no longer add up
  // to the reward.
  for (const DamageCollectorComponent::Entry& e : collector->entries)
    if (e.playerIndex < kSlots && Enemies(TeamOf(static_cast<i32>(e.playerIndex)), team) &&
        (assistNoTimeLimit || e.expiry > clock))
      AddScore(static_cast<i32>(e.playerIndex), static_cast<i32>(e.damage / total * reward), SCORE_KILL);
}

RoundStats RoundStats::Open(i32 round) {
  RoundStats r{round, RESULT_UNFINISHED};
  // The reserved sizes only save reallocations during the round; they are not limits.
  r.destroyedEntities.reserve(64);
  r.deaths.reserve(8);
  r.partStats.reserve(32);  // a car's worth of items
  return r;
}

void GameplayRules_Kep::SV_OnEntityUsed(EngineEntity* entity, const DamageInfo& damage) {
  using namespace damage_scoring;
  if (!entity) return;
  // Comes before the name test, so a deployable without a name still pays its reward.
  if (RulesExternal().isDeployable && RulesExternal().isDeployable(entity)) DeployedKillScore(entity, damage);
  const StringView name = entity->GetName();
  if (name.len == 0) return;
  const i32 K = GetKillerPlayerIndex(entity, damage);
  if (!ValidPlayer(K) || roundsStats[K].empty()) return;
  // Appended without a duplicate check: two destroyed entities of the same name give two entries.
  roundsStats[K].back().destroyedEntities.push_back(NameTable::Intern(name));
}

// The slot is checked before it indexes roundsStats, and item 0 means no item.
void GameplayRules_Kep::CountShotFired(i32 slot, u32 item) {
  if (slot < 0 || slot >= static_cast<i32>(kSlots) || roundsStats[slot].empty() || item == 0) return;
  // Only an item the round already keeps a record of is counted.
  for (Rules::PartStatsRecord& r : roundsStats[slot].back().partStats)
    if (r.item == item) {
      ++r.shotCount;
      return;
    }
}

void GameplayRules_Kep::InstallShotCounting() {
  // The hooks capture nothing and look up the current rules at each call, so they do nothing while
  // no rules are active.
  Gameplay().countShotFired = [](i32 slot, const DamageItems::ItemRef& item) {
    if (GameplayRules_Kep* rules = Current()) rules->CountShotFired(slot, item.name);
  };
  // A hit counts, as a shot does, only in a record the player's current round already keeps.
  Gameplay().countShotHit = [](i32 slot, const DamageItems::ItemRef& item) {
    GameplayRules_Kep* rules = Current();
    if (!rules || slot < 0 || slot >= static_cast<i32>(kSlots) || rules->roundsStats[slot].empty() || item.name == 0)
      return;
    for (Rules::PartStatsRecord& r : rules->roundsStats[slot].back().partStats)
      if (r.item == item.name) {
        ++r.hitCount;
        return;
      }
  };
}

namespace shield_scoring {
i32 Reward() {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  return rules ? rules->scoreRewardDamageAbsorptionByShield : 0;
}
f32 AbsorptionValue() {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  return rules ? rules->shieldDamageAbsorptionValue : 100.0f;
}
// Points into the current rules' own storage, so the caller must not keep it beyond their
// lifetime; null without rules or for an invalid player.
f32* AbsorbedOf(i32 player) {
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  return rules && damage_scoring::ValidPlayer(player) ? &rules->shieldAbsorbed[player] : nullptr;
}
void AddShieldScore(i32 player, i32 points, i32 kind) {
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (rules && damage_scoring::ValidPlayer(player)) rules->AddScore(player, points, kind);
}
// The shields' progress event is the stripe type it counts toward (UNDER_THE_DOME).
static_assert(kShieldProgressEvent == STRIPE_UNDER_THE_DOME && kShieldScoreKind == SCORE_SHIELD);
void ReportShieldProgress(i32 player, u32 event, u32 count) {
  if (!damage_scoring::ValidPlayer(player) || count == 0) return;
  StripeCredit::IncStripesOfType(static_cast<u32>(player), static_cast<i32>(event), static_cast<i32>(count));
}
}  // namespace shield_scoring

// The shield code reaches the rules through these plain functions. Each one looks up Current()
// itself where it needs the rules, so no rules pointer is stored here.
void GameplayRules_Kep::InstallShieldScoring() {
  ProjectileShieldRules& r = GetProjectileShieldRules();
  r.reward = &shield_scoring::Reward;
  r.absorptionValue = &shield_scoring::AbsorptionValue;
  r.absorbedOf = &shield_scoring::AbsorbedOf;
  r.addScore = &shield_scoring::AddShieldScore;
  r.reportProgress = &shield_scoring::ReportShieldProgress;
}

// Assigning a fresh object resets every hook to its default at once, so a hook added to the
// install needs no line here.
void GameplayRules_Kep::RemoveShieldScoring() { GetProjectileShieldRules() = ProjectileShieldRules(); }

// Covers only victims without a player index, hit by a human player, and writes to the item's
// record alone; score and player totals stay untouched.
void GameplayRules_Kep::SV_OnAttackerDamage(EngineEntity* victim, const DamageInfo& damage, f32 amount) {
  using namespace damage_scoring;
  if (!victim) return;
  const i32 A = DamageAttackerPlayer(damage);
  if (!ValidPlayer(A) || IsBot(A) || GetEntityPlayerIndex(victim) != -1) return;
  if (Friends(GroupOf(victim), DamageAttackerGroup(damage)) || roundsStats[A].empty()) return;
  if (damage.source.item.Empty()) return;
  FindOrAddPartStats(roundsStats[A].back().partStats, damage.source.item.name).dmgOther += amount;
}

void GameplayRules_Kep::RecordPartEquipped(EngineEntity* part, EngineEntity* car) {
  using namespace damage_scoring;
  if (!part || !car || !(Gameplay().isCar && Gameplay().isCar(car))) return;
  const i32 slot = GetEntityPlayerIndex(car);
  if (!ValidPlayer(slot) || IsBot(slot) || roundsStats[slot].empty()) return;
  const ScriptTable* def = part->Def() ? part->Def()->scriptTable : nullptr;
  bool counted = false;
  if (def) {
    bool flag = false;
    // Either flag is enough, but it must be both found and true; a false "important" still lets
    // "count_stats" decide.
    counted = (def->GetBool("important", flag) && flag) || (def->GetBool("count_stats", flag) && flag);
  }
  if (!counted) return;
  const DamageItems::ItemRef& item = GetEntityKepItem(part);
  if (item.Empty()) return;
  // Adds the item's record if it is new. Shots and hits are counted only for items that have one,
  // so equipping a part here is what lets its shots count from the start.
  ++FindOrAddPartStats(roundsStats[slot].back().partStats, item.name).count;
}
