/*
 * Adds the PvE layer to the script-driven rules: timed mob spawning, respawn counts, kill scores
 * and their replication. ParseGameplayDef fills the tuning from the gameplay definition and the
 * mission table, then lets override settings replace the respawn limit. On the server side each
 * UpdateMobs first prunes the list of living mobs and hands the count to the spawner, which uses
 * it both as a cap and as an index into the spawn timeouts. Kill score is shared out by tracked
 * damage. The network writer and reader must keep the same field order.
 */
#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Text/Random.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/MobPopulationFigures.h"
#include "Game/Gameplay/Rules/PveScaling.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Modules/Turret.h"
#include "Game/Projectile/LandMine.h"
#include "Game/Gameplay/Rules/GameplayEnums.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Entity/GameplayHooks.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/CarAiTypes.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Players/PlayerTable.h"
#include "GameShared/DataStorage.h"
#include "GameShared/GameplayOverrideSettings.h"
#include "GameShared/MobScaleSettings.h"

using Rules::RulesExternal;

namespace {
constexpr f32 kDefaultSpawnTimeout = 2.0f;
constexpr f32 kMinSpawnTimeout = 1.0f;

f32 ReadTimeout(bool read, f32 value) { return std::max(read ? value : kDefaultSpawnTimeout, kMinSpawnTimeout); }
}  // namespace

void GameplayRules_Pve::ParseGameplayDef() {
  GameplayRules_KepScript::ParseGameplayDef();
  std::fill(std::begin(respawnsUsed), std::end(respawnsUsed), 0);
  std::fill(std::begin(respawnPending), std::end(respawnPending), u8{0});

  const ScriptTable& def = GameplayDefTable();
  def.GetInt("free_respawn", freeRespawns);
  def.GetBool("respawn_near_death", respawnNearDeath);
  const char* scale = nullptr;
  if (def.GetString("personal_mob_scale", scale) && scale) personalMobScale = SharedString(scale);

  const ScriptTable& mission = GetMissionTable();
  ReadMobSpawnTimeouts(mission);
  mission.GetFloat("mob_suicide_distance", mobSuicideDistance);
  mission.GetInt("max_mob_auto_spawn", maxMobAutoSpawn);
  mission.GetInt("total_mob_to_spawn", totalMobsToSpawn);
  mission.GetFloat("init_mob_spawn_timeout", initMobSpawnTimeout);
  // TryAutoSpawn refuses to run when the cap is below 1, so a spawn total without a cap could not
  // be used up; the mismatch is logged.
  if (totalMobsToSpawn >= 1 && maxMobAutoSpawn < 1)
    CORE_LOG(LOG_ERROR, "Gameplay. total_mob_to_spawn == %d. but mob_auto_spawn is disabled", totalMobsToSpawn);
  if (maxMobAutoSpawn >= 1) ReadMobChoices(mission);
  // Runs after "free_respawn" is read, so that a live override setting beats the gameplay
  // definition.
  ApplyFreeRespawnOverrides();
  ReadLeviathans();
}

// Accepts a list or a single number. MobSpawnTimeout indexes the result by living mobs, so {5, 3}
// means 5 seconds with no mob alive and 3 seconds with one or more.
void GameplayRules_Pve::ReadMobSpawnTimeouts(const ScriptTable& mission) {
  mobSpawnTimeoutCount = 0;
  ScriptTable list;
  if (mission.GetFieldType("mob_spawn_timeout") == ScriptValueType::Table && mission.GetTable("mob_spawn_timeout", list)) {
    const i32 n = std::max(list.Length(), 0);
    // The count is kept between 1 and the array size. An empty list still stores one entry, which
    // ReadTimeout turns into the default of 2 seconds.
    const u32 count = std::min<u32>(std::max<u32>(static_cast<u32>(n), 1), Pve::kMaxSpawnTimeouts);
    for (u32 i = 0; i < count; ++i) {
      f32 v = 0.0f;
      const bool read = static_cast<i32>(i) < n && list.GetFloatAt(static_cast<i32>(i), v);
      mobSpawnTimeouts[mobSpawnTimeoutCount++] = ReadTimeout(read, v);
    }
    return;
  }
  f32 v = 0.0f;
  const bool read = mission.GetFloat("mob_spawn_timeout", v);
  mobSpawnTimeouts[mobSpawnTimeoutCount++] = ReadTimeout(read, v);
}

void GameplayRules_Pve::ReadMobChoices(const ScriptTable& mission) {
  ScriptTable list;
  if (mission.GetFieldType("mob_defs") != ScriptValueType::Table || !mission.GetTable("mob_defs", list)) return;
  // Cleared only once a table is found, so a mission without "mob_defs" leaves the present choices
  // alone.
  mobChoices.Clear();
  const i32 n = list.Length();
  for (i32 i = 0; i < n; ++i) {
    Pve::MobChoice choice;
    const char* name = nullptr;
    ScriptTable entry;
    // An entry is either a table with its own weights or a plain name, which keeps the default
    // weights of MobChoice.
    if (list.GetTableAt(i, entry)) {
      entry.GetString("def", name);
      entry.GetInt("weight", choice.weight);
      entry.GetInt("weight_add", choice.weightAdd);
      // The floor of 1 keeps a table entry pickable: a weight of 0 or -5 becomes 1.
      choice.weight = std::clamp(choice.weight, 1, 100000);
      choice.weightAdd = std::clamp(choice.weightAdd, 0, 100000);
    } else {
      list.GetStringAt(i, name);
    }
    choice.def = SharedString(name ? name : "");
    // Unknown definitions are dropped here, so PickMobChoice works only with names that were
    // found.
    if (!FindMobDef(choice.def)) {
      CORE_LOG(LOG_ERROR, "GameplayMission. cannot find MobDef '%s'", choice.def.c_str());
      continue;
    }
    choice.currentWeight = choice.weight;
    mobChoices.PushBack(std::move(choice));
  }
}

void GameplayRules_Pve::ApplyFreeRespawnOverrides() {
  // The shared PvE entry first, so that the gameplay's own entry wins.
  const GameplayOverrideSettings* shared =
      GameplayOverrideSettingsContainer::FindLive(SharedString(GameplayOverrideSettingsContainer::kAllPveGameplay));
  // A negative limit means the setting is not given; 0 is a real value and replaces the current
  // one.
  if (shared && shared->maxFreePveRespawns >= 0) freeRespawns = shared->maxFreePveRespawns;
  const GameplayOverrideSettings* own = GameplayOverrideSettingsContainer::FindLive(GameplayName());
  if (own && own->maxFreePveRespawns >= 0) freeRespawns = own->maxFreePveRespawns;
}

void GameplayRules_Pve::SV_OnGameEntitiesActivated() {
  GameplayRules_KepScript::SV_OnGameEntitiesActivated();
  // Holds back the first automatic spawn: activated at time 100 with a timeout of 15, TryAutoSpawn
  // refuses until 115.
  nextMobSpawnTime = g_FrameTimer.gameTime + initMobSpawnTimeout;
  if (!IsClientSide()) ApplyDeployableScales();
}

namespace {
// The level's own units of a class take the damage and health scales of their own group.
template <class T>
void ScaleEachByItsGroup(EntityWorld& world, void (*scalesOf)(i32 group, f32& damage, f32& health)) {
  const Vector<EngineEntity*>* all = world.Container().GetEntitiesOfClass(T::s_class);
  if (!all) return;
  for (EngineEntity* e : *all) {
    if (e->IsRemoved() || e->IsReplica()) continue;
    T& unit = *static_cast<T*>(e);
    f32 damage = 1.0f, health = 1.0f;
    scalesOf(unit.RelationshipGroup(), damage, health);
    // The two scales treat a non-finite value differently: damage falls back to 1.0, while health
    // is left as the unit has it.
    unit.SetWeaponDamageScale(std::isfinite(damage) ? damage : 1.0f);
    if (std::isfinite(health)) unit.SetHealthScale(health);
  }
}
}  // namespace

// The scales of group 2 serve only the early exit and the log line; the units themselves are
// scaled by the lookup for their own group.
void GameplayRules_Pve::ApplyDeployableScales() {
  constexpr i32 kMobGroup = 2;
  f32 turretDamage = 1.0f, turretHealth = 1.0f, mineDamage = 1.0f, mineHealth = 1.0f;
  GetTurretScales(kMobGroup, turretDamage, turretHealth);
  GetLandMineScales(kMobGroup, mineDamage, mineHealth);
  if (turretDamage == 1.0f && turretHealth == 1.0f && mineDamage == 1.0f && mineHealth == 1.0f) return;
  CORE_LOG(LOG_INFO,
           "Pve. Apply DamageHealth scale, damageScaleTurret: %0.2f, healthScaleTurret: %0.2f, damageScaleLandMine: "
           "%0.2f, healthScaleLandMine: %0.2f",
           static_cast<f64>(turretDamage), static_cast<f64>(turretHealth), static_cast<f64>(mineDamage),
           static_cast<f64>(mineHealth));
  EntityWorld* world = GameLogic::MainWorld();
  if (!world || !world->HasContainer()) return;
  // Each by its own group, as one spawned into the running battle is: a friendly one keeps the mobs'
  // scale off. The scales are absolute, so a second pass changes nothing.
  ScaleEachByItsGroup<Turret>(*world, &GetTurretScales);
  ScaleEachByItsGroup<LandMine>(*world, &GetLandMineScales);
}

void GameplayRules_Pve::ResetPlayerSlot(u32 slot) {
  GameplayRules_KepScript::ResetPlayerSlot(slot);
  if (slot >= kSlots) return;
  // The base call takes the slot unchecked; the arrays here are touched only after the range test.
  respawnsUsed[slot] = 0;
  // A new user of the slot must not wait for the previous user's repair kit.
  respawnPending[slot] = 0;
  respawnPendingUid[slot] = 0;
}

void GameplayRules_Pve::SV_OnEntityUsed(EngineEntity* entity, const DamageInfo& damage) {
  GameplayRules_KepScript::SV_OnEntityUsed(entity, damage);
  if (!IsClientSide()) AddKillScore(entity, damage);
}

// Splits the victim's reward by each player's weighted share of the tracked damage, or gives it
// whole to the killer when there is no tracker. Shares are cut to whole points: a reward of 100
// for damages of 30 and 60 gives 33 and 66, and the last point goes to nobody.
void GameplayRules_Pve::AddKillScore(EngineEntity* victim, const DamageInfo& damage) {
  if (!victim || !victim->Def()) return;
  i32 score = 0;
  if (const ScriptTable* table = victim->Def()->scriptTable; table && table->IsValid())
    table->GetInt("score_reward_kill", score);
  if (score < 1) return;
  const AssistTrackingComponent* tracker = AssistTrackingComponentType::Get(victim);
  if (!tracker) {
    const i32 killer = GetKillerPlayerIndex(victim, damage);
    if (killer >= 0 && killer < static_cast<i32>(kSlots)) AddScore(killer, score, Rules::SCORE_KILL);
    return;
  }
  struct Share {
    i32 player;
    f64 damage;
  } shares[kSlots];
  u32 n = 0;
  f64 total = 0.0;
  for (const AssistAttacker& a : tracker->attackers) {
    // Damage from attackers without a player slot is left out of the total too, so the players
    // divide the full reward among themselves.
    if (a.attackerPlayer < 0 || a.attackerPlayer >= static_cast<i32>(kSlots)) continue;
    f64 weighted = 0.0;
    for (const AssistHit& h : a.hits) weighted += static_cast<f64>(h.damage) * ItemScoreCoef(h.source.item);
    u32 i = 0;
    while (i < n && shares[i].player != a.attackerPlayer) ++i;
    // One player can appear in several attacker records; these are merged into a single share, so
    // each player gets one AddScore call.
    if (i == n) {
      if (n == kSlots) continue;
      shares[n++] = Share{a.attackerPlayer, 0.0};
    }
    shares[i].damage += weighted;
    total += weighted;
  }
  // Guards the division below, for instance when the item coefficients reduce all the damage to
  // zero.
  if (total <= 0.0) return;
  for (u32 i = 0; i < n; ++i)
    AddScore(shares[i].player, static_cast<i32>(score * (shares[i].damage / total)), Rules::SCORE_KILL);
}

namespace {
// The distance suicide is off at this distance and below.
constexpr f32 kMobSuicideMinDistance = 10.0f;
}  // namespace

bool GameplayRules_Pve::OnTimerExpired() {
  SetWinner(2, Rules::WIN_OBJECTIVE_FAILED);
  return true;
}

// PruneMobs runs as an argument of TryAutoSpawn, so the spawner sees the count after dead mobs are
// dropped. With mobFightAreaLogic set neither runs, which also turns off the distance suicide.
void GameplayRules_Pve::UpdateMobs() {
  GameplayRules_KepScript::UpdateMobs();
  if (IsClientSide()) return;
  // The mission's own requests are served by the base rules' mob queue, whatever spawns the rest.
  if (!mobFightAreaLogic) TryAutoSpawn(g_FrameTimer.gameTime, PruneMobs());
}

// The table is indexed by the number of active players, starting at one, and its last entry serves
// larger groups: with 3 entries, 5 players use the third. Without players or data the coefficient
// is 1.
f32 GameplayRules_Pve::GetRefillAmmoCoef() const {
  u32 players = 0;
  for (u32 slot = 0; slot < kSlots; ++slot) players += PlayerTable::At(slot).state == PlayerTable::PLAYER_ACTIVE;
  const PveMobScale* scale = LiveStorage<PveMobScale>(StringView("pve_mob_scale"));
  if (players == 0 || !scale || scale->ammoRefill.Empty()) return 1.0f;
  return scale->ammoRefill[std::min(players, scale->ammoRefill.Size()) - 1];
}

// Only events with a name count towards the limit. The count rises and the result is true even
// when no sender is installed.
bool GameplayRules_Pve::SendTutorialUserEvent(const char* name) {
  if (IsLocalGame() || tutorialEventsSent >= kMaxTutorialEvents) return false;
  if (!name || !name[0]) {
    CORE_LOG(LOG_ERROR, "SendTutorialUserEvent: name is empty");
    return false;
  }
  ++tutorialEventsSent;
  if (RulesExternal().sendTutorialEvent) RulesExternal().sendTutorialEvent(name);
  return true;
}

u32 GameplayRules_Pve::PruneMobs() {
  const auto live = [](u32 handle) -> Car* {
    EngineEntity* e = EntityIdTable::Get(static_cast<EntityHandle>(handle));
    if (!e || !e->IsA(Car::s_class) || e->IsRemoved()) return nullptr;
    Car* car = static_cast<Car*>(e);
    return car->IsKilled() ? nullptr : car;
  };
  // Mobs are measured against the nearest player car. With no player car found, n stays 0 and the
  // loop is skipped, so an empty battle does not kill its mobs.
  if (mobSuicideDistance > kMobSuicideMinDistance) {
    Vec3 players[kSlots];
    u32 n = 0;
    const GameplayHooks& hooks = Gameplay();
    for (u32 slot = 0; slot < kSlots && hooks.playerEntity; ++slot) {
      const EngineEntity* e = hooks.playerEntity(static_cast<i32>(slot));
      if (e && e->IsA(Car::s_class)) players[n++] = e->GetTransform().position;
    }
    // Distances are compared squared: a limit of 200 becomes 40000, and a mob 250 away gives 62500
    // and is killed. The root is taken only for the log.
    const f32 limit2 = mobSuicideDistance * mobSuicideDistance;
    for (u32 i = 0; n > 0 && i < mobCars.Size(); ++i) {
      Car* mob = live(mobCars[i]);
      if (!mob || mob->m_ai.behavior == BEHAVIOR_LEVIATHAN || mob->m_ai.behavior == BEHAVIOR_CARAVAN) continue;
      f32 nearest2 = INFINITY;
      for (u32 p = 0; p < n; ++p) nearest2 = std::min(nearest2, (mob->GetTransform().position - players[p]).LengthSq());
      if (!(nearest2 > limit2)) continue;
      const StringView name = mob->GetName();
      CORE_LOG(LOG_INFO, "CarAi '%.*s' suicide because of too far from gamplay (dist %0.1f)", static_cast<int>(name.len),
               name.ptr, static_cast<f64>(std::sqrt(nearest2)));
      mob->Suicide(false, false, false);
      ++mob_population::RunFigures().pveSuicides;
    }
  }
  // A dead entry is overwritten by the last one, so the index stays put to test the handle just
  // moved in. The order of mobCars is not kept.
  for (u32 i = 0; i < mobCars.Size();) {
    if (live(mobCars[i])) {
      ++i;
    } else {
      ++mob_population::RunFigures().pveGone;
      mobCars[i] = mobCars.Back();
      mobCars.PopBack();
    }
  }
  return mobCars.Size();
}

// Spawns at most one mob per call. A negative totalMobsToSpawn means no limit, since only positive
// values are counted down and only 0 stops the spawning.
bool GameplayRules_Pve::TryAutoSpawn(f64 now, u32 livingMobs) {
  if (now < nextMobSpawnTime || mobChoices.Empty() || maxMobAutoSpawn < 1 ||
      livingMobs >= static_cast<u32>(maxMobAutoSpawn) || totalMobsToSpawn == 0)
    return false;
  // A last spawn time ahead of the clock counts as no time passed, so the full timeout still has
  // to run.
  if (!(std::max(0.0, now - lastMobSpawnTime) > MobSpawnTimeout(livingMobs))) return false;
  Transform at = Transform::Identity();
  // Without a free spot neither the timers nor the total change, so the next update may try again
  // at once.
  if (!RulesExternal().findMobSpawnTransform || !RulesExternal().findMobSpawnTransform(&at)) {
    ++mob_population::RunFigures().pveNoSpot;
    return false;
  }
  // From here the attempt is paid for: the timers and the total move before the mob is made, so a
  // spawn that yields no car still uses up its turn.
  lastMobSpawnTime = now;
  nextMobSpawnTime = now + 0.5;
  if (totalMobsToSpawn > 0) --totalMobsToSpawn;
  const i32 picked = PickMobChoice();
  if (picked < 0) return false;
  EngineEntity* car =
      RulesExternal().spawnAutoMob ? RulesExternal().spawnAutoMob(mobChoices[static_cast<u32>(picked)].def.c_str(), at)
                                   : nullptr;
  if (car && !car->IsRemoved()) {
    mobCars.PushBack(static_cast<u32>(car->Handle()));
    ++mob_population::RunFigures().pveSpawned;
  }
  return true;
}

// Weighted draw in which passed-over choices grow and the picked one falls back to its base
// weight. With weights 10 (add 5) and 30, r = 12 leaves 2 after the first, which grows to 15; the
// second takes r below zero and is picked.
i32 GameplayRules_Pve::PickMobChoice() {
  i64 sum = 0;
  for (const Pve::MobChoice& c : mobChoices) sum += c.currentWeight;
  if (sum <= 0) return -1;
  // Taking one off lets a draw of 1 give r = 0, so r covers 0 to sum - 1.
  i64 r = (static_cast<i64>(LehmerRandom::Global().Next()) - 1) % sum;
  i32 picked = -1;
  for (u32 i = 0; i < mobChoices.Size(); ++i) {
    Pve::MobChoice& c = mobChoices[i];
    // The test on picked comes first, so after a hit r is no longer reduced and the remaining
    // choices all take the growth branch.
    if (picked < 0 && (r -= c.currentWeight) < 0) {
      picked = static_cast<i32>(i);
      c.currentWeight = c.weight;
    } else {
      // Added in 64 bits and capped before the cast, so the growth cannot overflow the 32-bit
      // weight.
      c.currentWeight = static_cast<i32>(std::min<i64>(static_cast<i64>(c.currentWeight) + c.weightAdd, Pve::kMaxMobWeight));
    }
  }
  return picked;
}

f32 GameplayRules_Pve::MobSpawnTimeout(u32 livingMobs) const {
  // Also protects the index below, as the unsigned count minus one would wrap at zero.
  if (mobSpawnTimeoutCount == 0) return kDefaultSpawnTimeout;
  return mobSpawnTimeouts[std::min(livingMobs, mobSpawnTimeoutCount - 1)];
}

void GameplayRules_Pve::WriteNetState(u32 clientSlot, BitStreamDelta& out) {
  GameplayRules_KepScript::WriteNetState(clientSlot, out);
  WritePveState(out);
}

void GameplayRules_Pve::ReadNetState(BitStreamDelta& in, f64 serverClock, f64 localNow) {
  const GameplayHooks& hooks = Gameplay();
  const i32 local = hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
  // The PvE fields follow the base and script parts in the stream, so a failed base read must stop
  // here instead of reading them from the wrong place.
  if (!ReadNetStateFor(local, in, serverClock, localNow)) return;
  ReadScriptState(local, in, serverClock, localNow);
  ReadPveState(in);
}

void GameplayRules_Pve::WritePveState(BitStreamDelta& out) const {
  // The stage travels as a signed byte: -1 is sent as 255 and the reader's i8 cast restores it.
  out.WriteU8(static_cast<u8>(static_cast<i8>(pveStageIdx)));
  for (u32 slot = 0; slot < kSlots; ++slot) {
    // Only the low eight bits are sent, so 300 kills arrive as 44.
    out.WriteU8(static_cast<u8>(m_playerStats[slot].mobKills & 0xff));
    out.WriteU8(static_cast<u8>(respawnsUsed[slot] & 0xff));
  }
  // This flag is in the stream only in exploration mode. Both sides must agree on gameplayType by
  // now, or the respawn limit after it is read out of step.
  if (gameplayType == Rules::MODE_EXPLORATION) out.WriteBool(explorationAdventureActive);
  out.WriteUInt32(static_cast<u32>(freeRespawns));
}

// Mirrors WritePveState field by field; a change to one needs the same change in the other.
void GameplayRules_Pve::ReadPveState(BitStreamDelta& in) {
  pveStageIdx = static_cast<i8>(in.ReadU8());
  for (u32 slot = 0; slot < kSlots; ++slot) {
    m_playerStats[slot].mobKills = in.ReadU8();
    respawnsUsed[slot] = in.ReadU8();
  }
  if (gameplayType == Rules::MODE_EXPLORATION) explorationAdventureActive = in.ReadBool();
  // The cast back to signed restores a negative limit that was sent as unsigned.
  freeRespawns = static_cast<i32>(in.ReadUInt32());
}
