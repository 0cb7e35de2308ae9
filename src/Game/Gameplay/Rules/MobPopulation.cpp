// The battle's mob population: requests queued by the periodic spawner or the mob fight areas and
// spawned one each half second, the cap on live mobs, the suicide timeout far from the players, the
// spawn announcements and the HUD's live-mob count.
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Gameplay/Rules/GameEvents.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/MobPopulationFigures.h"
#include "Game/Gameplay/Rules/RulesMessages.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/CarAiTypes.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Gameplay/Objectives/CombatLog.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/WorldEntities/SpawnSpot.h"

using namespace Rules;

namespace mob_population {
// Takes mobs from request to removal. Each UpdateMobs pass lets the periodic timer or the fight
// areas append to mobSpawnQueue, spawns from its front when nextMobSpawnTime allows, settles
// expired timeouts and passes the live count to the HUD. OnMobCarSpawned handles a new mob car:
// its record, timeout, announcement and the PvE cap. The lists hold entity ids, not pointers, so
// an entity is looked up again before it is touched. The RulesServices callbacks are optional, and
// each is tested before its call.
constexpr f64 kQueueStep = 0.5;  // s between two spawns of the queue
// Seconds from the spawn until ExpireMobs decides about the mob.
constexpr f64 kAutoSuicideLifetime = 180.0;
constexpr f32 kSpareDistance2 = 40000.0f;  // 200 m: a player this near spares a timed-out mob
// This role and the group below must stay nonzero: ProcessMobSpawnQueue reads zero as unset and
// puts 1 and 2 in their place.
constexpr i32 kPeriodicRole = 10;
constexpr i32 kPeriodicGroup = 33;
constexpr u32 kBossSpawnLine = 11;  // the commander's voice line of a boss's arrival

// One static instance serves every caller, so changes through the reference add up across calls.
Figures& RunFigures() {
  static Figures s_figures;
  return s_figures;
}

f64 Now() { return g_FrameTimer.realTime; }

// Stored ids can outlast their cars. Null covers an id that no longer resolves, an entity that is
// no car, and a car removed or killed.
Car* LiveCar(u32 id) {
  EngineEntity* e = EntityIdTable::Get(static_cast<EntityHandle>(id));
  if (!e || !e->IsA(Car::s_class) || e->IsRemoved()) return nullptr;
  Car* car = static_cast<Car*>(e);
  return car->IsKilled() ? nullptr : car;
}
// Without the hook no car counts as a boss, and bosses then lose their exemption from the timeout
// and the PvE cap.
bool IsBoss(const EngineEntity* car) { return RulesExternal().isBossCar && RulesExternal().isBossCar(car); }
bool IsLeviathan(const EngineEntity* car) { return RulesExternal().isLeviathan && RulesExternal().isLeviathan(car); }

// (c + 1) for c >= 0, 1 / (1 - c) below: a coefficient of -1 halves, +1 doubles.
f32 CoefFactor(f32 c) { return c >= 0.0f ? c + 1.0f : 1.0f / (1.0f - c); }

// An active server with no connected client gives false, which spares OnMobCarSpawned building a
// message for nobody.
bool ServingClients() {
  if (!GNetworkSystem || !GNetworkSystem->IsActive() || !GNetworkSystem->IsServer()) return false;
  for (u32 slot = 0; slot < GameplayRules_Kep::kSlots; ++slot)
    if (GNetworkSystem->IsClientConnected(slot)) return true;
  return false;
}

// The players' car positions (slots holding a car entity).
u32 PlayerCarPositions(Vec3 (&out)[GameplayRules_Kep::kSlots]) {
  // Positions are packed at the front: cars in slots 0 and 5 fill out[0] and out[1] and return 2.
  // Entries from the returned count on are not written.
  u32 n = 0;
  for (u32 slot = 0; slot < GameplayRules_Kep::kSlots; ++slot) {
    const EngineEntity* e = EntityIdTable::Get(PlayerTable::At(slot).entity);
    if (e && e->IsA(Car::s_class) && !e->IsRemoved()) out[n++] = e->GetTransform().position;
  }
  return n;
}

// The name of the player who drives the car (a leviathan's owner), empty for a car of no player.
const char* OwnerName(const EngineEntity& car) {
  // The pointer returned from the loop belongs to the player's record, so use it before that
  // record can change.
  for (u32 slot = 0; slot < GameplayRules_Kep::kSlots; ++slot) {
    const PlayerTable::Record& r = PlayerTable::At(slot);
    if (r.state != PlayerTable::PLAYER_EMPTY && r.entity == car.Handle()) return r.name.c_str();
  }
  return "";
}

// Does nothing unless both the event queue and the script system exist, since the parameters are a
// script table. The event is queued, not run on the spot.
void RaiseTextEvent(const char* name, const char* text) {
  GameEvents* events = GameEvents::Get();
  ScriptSystem* scripts = ScriptSystem::Get();
  if (!events || !scripts) return;
  ScriptTable params = ScriptTable::CreateTable(scripts->State());
  params.SetString("text", text);
  events->QueueEvent(name, params);
}
}  // namespace mob_population

// The queue is filled before it is served, so a request can spawn in the pass that made it, and
// the count comes last to include that spawn.
void GameplayRules_Kep::UpdateMobs() {
  UpdateMobSpawning();
  ProcessMobSpawnQueue();
  ExpireMobs();
  PublishLiveMobCount();
}

// Removes by moving the last id into the gap, so the order is not kept. The index stays put after
// a removal because the moved id needs its own test: with 7 dead, [7, 8, 9] becomes [9, 8] and 9
// is tested next.
u32 GameplayRules_Kep::PruneSpawnedMobs() {
  for (u32 i = 0; i < spawnedMobs.size();) {
    if (mob_population::LiveCar(spawnedMobs[i])) {
      ++i;
    } else {
      spawnedMobs[i] = spawnedMobs.back();
      spawnedMobs.pop_back();
    }
  }
  return static_cast<u32>(spawnedMobs.size());
}

void GameplayRules_Kep::QueueMob(const MobSpawnRequest& request) { mobSpawnQueue.push_back(request); }

// Fight area logic replaces the periodic wave entirely. Otherwise a wave tops the live mobs up to
// mobMaxCount once per mobSpawnPeriod, and a zero in either setting turns it off.
void GameplayRules_Kep::UpdateMobSpawning() {
  using namespace mob_population;
  if (mobFightAreaLogic) {
    QueueMobsForFightAreas();
    return;
  }
  if (GetTeamLayout() == LAYOUT_PVE || mobMaxCount == 0 || mobSpawnPeriod == 0) return;
  // Pruned before the time test, so spawnedMobs, which PublishLiveMobCount counts, loses dead mobs
  // between waves too.
  const u32 live = PruneSpawnedMobs();
  if (Now() < nextPeriodicMobTime) return;
  const i32 spot = FindMobSpawnSpot(false);
  if (spot >= 0) {
    // Signed 64-bit arithmetic lets a surplus go negative and be clamped: a cap of 10 with 12 live
    // gives -2, so 0.
    const i64 need = std::max<i64>(0, static_cast<i64>(mobMaxCount) - static_cast<i64>(live));
    if (need > 0) {
      ++RunFigures().waves;
      RunFigures().queued += static_cast<u32>(need);
    }
    // The whole wave shares one spot and relies on the queue to space it out: six mobs need at
    // least 2.5 s from first to last.
    for (i64 i = 0; i < need; ++i) {
      MobSpawnRequest r;
      r.def = mobDef;
      r.spot = spot;
      r.aiRole = kPeriodicRole;
      r.group = kPeriodicGroup;
      QueueMob(r);
    }
  } else {
    CORE_LOG(LOG_ERROR, "GameplayRules. Can't find SpawnSpot for mobs.");
  }
  // Set even when no spot was found, so the search and its error message wait a full period
  // instead of repeating each pass.
  nextPeriodicMobTime = Now() + mobSpawnPeriod;
}

void GameplayRules_Kep::QueueMobsForFightAreas() {
  const RulesServices& s = RulesExternal();
  const u32 live = PruneSpawnedMobs();
  if (s.updateMobFightAreas) s.updateMobFightAreas();
  // Mobs held by unfinished areas do not count against the cap.
  const u32 held = s.mobFightAreaHeldMobs ? s.mobFightAreaHeldMobs() : 0;
  // Queued requests count as live, or each pass would order the same mobs again. With a cap of 10,
  // 6 live, 2 queued and 3 held, the need is 10 - 8 + 3 = 5.
  i64 need = static_cast<i64>(maxMobCars) - (static_cast<i64>(live) + static_cast<i64>(mobSpawnQueue.size())) +
             static_cast<i64>(held);
  if (need <= 0 || !s.mobFightAreas) return;
  std::vector<u32> areas;
  s.mobFightAreas(&areas);
  for (u32 area : areas) {
    if (need <= 0) break;
    if (s.mobFightAreaCanSpawn && !s.mobFightAreaCanSpawn(area)) continue;
    bool queued = false;
    // Keeps one waiting request per area, so a pass adds at most one mob for each area even when
    // the need is larger.
    for (const MobSpawnRequest& r : mobSpawnQueue) queued |= r.area == static_cast<i32>(area);
    if (queued) continue;
    // Only the area is filled in: the spawn goes through mobFightAreaSpawn, which gets just the
    // id, so definition and spot are not used.
    MobSpawnRequest r;
    r.area = static_cast<i32>(area);
    QueueMob(r);
    --need;
  }
}

// Serves requests in order of arrival. An attempt pushes nextMobSpawnTime ahead and so ends the
// loop; a request dropped for a closed area does not, and the next one is tried in the same pass.
void GameplayRules_Kep::ProcessMobSpawnQueue() {
  using namespace mob_population;
  const RulesServices& s = RulesExternal();
  while (!mobSpawnQueue.empty() && Now() >= nextMobSpawnTime) {
    // A copy, because the erase below destroys the front element while the request is still
    // needed.
    const MobSpawnRequest r = mobSpawnQueue.front();
    mobSpawnQueue.erase(mobSpawnQueue.begin());
    EngineEntity* spawned = nullptr;
    bool attempted = true;
    if (r.area >= 0) {
      // An area that cannot take a mob now loses its request without using the queue's time.
      if (s.mobFightAreaCanSpawn && !s.mobFightAreaCanSpawn(static_cast<u32>(r.area))) continue;
      spawned = s.mobFightAreaSpawn ? s.mobFightAreaSpawn(static_cast<u32>(r.area)) : nullptr;
    } else {
      Transform at = Transform::Identity();
      bool placed = false;
      // A request with a spot keeps the one chosen when it was queued. A negative spot means one
      // is searched for now, against the players' present positions.
      if (r.spot >= 0) {
        EngineEntity* e = EntityIdTable::Get(static_cast<EntityHandle>(r.spot));
        if (e && e->IsA(SpawnSpot::s_class) && !e->IsRemoved()) {
          const SpawnSpot* spot = static_cast<const SpawnSpot*>(e);
          if (spot->IsSpawnArea()) {
            placed = spot->GetAreaSpawnTransform(at, true);
          } else {
            at = spot->GetSpawnTransform();
            placed = true;
          }
          at.position.y += 1.0f;
        }
      } else {
        placed = GetMobSpawnTransform(at, false);
      }
      CarSpawning* cars = CarSpawning::Get();
      // Group 0 means unset and becomes 2. Without a placement spawned stays null and the failure
      // is logged below.
      if (placed && cars) spawned = cars->SpawnMob(r.def.View(), at, r.group != 0 ? r.group : 2, true);
      attempted = true;
    }
    if (!spawned && attempted) {
      if (r.area >= 0) {
        const EngineEntity* area = EntityIdTable::Get(static_cast<EntityHandle>(r.area));
        const StringView name = area ? area->GetName() : StringView("");
        CORE_LOG(LOG_ERROR, "Gameplay. Failed to spawn mob for MobFightArea '%.*s'.", static_cast<int>(name.len),
                 name.ptr);
      } else {
        CORE_LOG(LOG_ERROR, "Gameplay. Failed to spawn mob from def '%s'.", r.def.c_str());
      }
    }
    if (spawned) {
      ++RunFigures().spawned;
      spawnedMobs.push_back(static_cast<u32>(spawned->Handle()));
      if (spawned->IsA(Car::s_class)) {
        Car* car = static_cast<Car*>(spawned);
        // Zero leaves the damage scale alone. From a scale of 1, a coefficient of 0.5 gives 1.5
        // and -1 gives 0.5.
        if (r.damageCoef != 0.0f)
          car->m_mobDamageScale = std::max(0.0f, car->m_mobDamageScale * CoefFactor(r.damageCoef));
        // The coefficient scales what the spawn gave the car, it does not replace it.
        if (r.healthCoef != 0.0f) car->SetHealthScale(car->m_healthScale * CoefFactor(r.healthCoef));
        // Setting the role starts the mob's state machine; the bare field left the mob standing where it came.
        if (car->m_ai.behavior == BEHAVIOR_NONE) car->m_ai.SetBehavior(static_cast<u32>(r.aiRole != 0 ? r.aiRole : 1), nullptr);
      }
    }
    // Also set after a failed attempt, so a request that cannot spawn costs its half second and is
    // not retried.
    nextMobSpawnTime = Now() + kQueueStep;
  }
}

// Keeps the spots near enough to some player, sorts hidden ones first and nearer ones next, and
// draws one of the first three at random. Returns -1 when none qualifies; avoidVisible drops
// visible spots altogether instead of only ranking them last.
i32 GameplayRules_Kep::FindMobSpawnSpot(bool avoidVisible) const {
  if (mobSpotIds.empty()) return -1;
  Vec3 players[kSlots];
  const u32 n = mob_population::PlayerCarPositions(players);
  struct Kept {
    u32 id;
    bool visible;
    f32 d2;
  };
  std::vector<Kept> kept;
  // A tenth is taken off the spawn distance: 200 gives a reach of 180, compared as squares.
  const f32 reach = 0.9f * mobSpawnDistance;
  for (u32 id : mobSpotIds) {
    const EngineEntity* e = EntityIdTable::Get(static_cast<EntityHandle>(id));
    if (!e || !e->IsA(SpawnSpot::s_class) || e->IsRemoved()) continue;
    const bool visible = static_cast<const SpawnSpot*>(e)->IsVisibleForPlayers();
    if (visible && avoidVisible) continue;
    // Distance to the nearest player car. With no player cars it stays at FLT_MAX, every spot
    // fails the reach test and nothing is chosen.
    f32 d2 = FLT_MAX;
    for (u32 p = 0; p < n; ++p) d2 = std::min(d2, (e->GetTransform().position - players[p]).LengthSq());
    if (d2 < reach * reach) kept.push_back(Kept{id, visible, d2});
  }
  if (kept.empty()) return -1;
  // Visibility outranks distance: a hidden spot 150 m away comes before a visible one at 50 m.
  // Equal spots keep their order from mobSpotIds.
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    if (a.visible != b.visible) return !a.visible;
    return a.d2 < b.d2;
  });
  // With fewer than three spots the draw shrinks to match. A visible spot can still be drawn when
  // fewer than three hidden ones were kept.
  const u32 choices = std::min<u32>(3, static_cast<u32>(kept.size()));
  return static_cast<i32>(kept[SharedRandom::NextIndex(choices)].id);
}

// Use out only when the result is true. The id needs no second check, as FindMobSpawnSpot has just
// verified that it is a SpawnSpot.
bool GameplayRules_Kep::GetMobSpawnTransform(Transform& out, bool avoidVisible) const {
  const i32 id = FindMobSpawnSpot(avoidVisible);
  if (id < 0) return false;
  const SpawnSpot* spot = static_cast<const SpawnSpot*>(EntityIdTable::Get(static_cast<EntityHandle>(id)));
  if (spot->IsSpawnArea()) return spot->GetAreaSpawnTransform(out, true);
  // The spot's occupancy sphere (8 m, 4 m up, destroyed cars aside) must be clear.
  if (spot->IsBusy()) return false;
  out = spot->GetSpawnTransform();
  return true;
}

// The car's mob index must resolve to a definition; without one only the fight area trimming in
// step 1 happens.
void GameplayRules_Kep::OnMobCarSpawned(Car& car, const CarDesignLayout* design) {
  (void)design;
  using namespace mob_population;
  const RulesServices& s = RulesExternal();
  // 1. The fight areas give up mobs for which no room is left.
  if (mobFightAreaLogic) {
    // Live and queued mobs together are held to the cap: 8 live and 4 queued against 10 give up 2.
    // The signed type keeps free room negative instead of wrapping.
    const i64 over = static_cast<i64>(PruneSpawnedMobs()) + static_cast<i64>(mobSpawnQueue.size()) - maxMobCars;
    if (over > 0 && s.removeFightAreaMobs) s.removeFightAreaMobs(static_cast<u32>(over));
  }
  // 2. The combat line.
  const MobDef* def = MobDefAt(car.m_mobIndex);
  if (!def) return;
  const StringView carName = car.GetName();
  char line[512];
  std::snprintf(line, sizeof line, "Spawn mob. def '%s', netyId %d, name '%.*s'", def->name.c_str(),
                static_cast<i32>(car.NetworkId()), static_cast<int>(carName.len), carName.ptr);
  CombatLog::EmitLine(COMBAT_LINE_COMBAT, line);
  // 3. The drone battle (re)opens the record of the mob's group for the battle report.
  const i32 group = car.RelationshipGroup();
  // The group itself is the record index here, so only groups below kLeviathanRecords get a
  // record.
  if (gameplayType == MODE_DRONEPOCALYPSE && group >= 0 && static_cast<u32>(group) < kLeviathanRecords) {
    LeviathanRecord& record = LeviathanRecordAt(static_cast<u32>(group));
    // Incremented first, so the first spawn is number 1 and is reported as "leviathan1".
    record.spawnIndex = ++leviathanSpawnCount;
    record.maxHealth = HealthComponent::GetMaxHealth(&car);
    record.spawnTime = Now();
    // Not above zero, which AddLeviathanStats and Lifetime read as alive; a respawn thus clears
    // the earlier death.
    record.deathTime = -1.0;
    record.mobDefName = def->name;
    record.group = group;
    record.damageSources.clear();
  }
  // 4. The auto-suicide gameplays time out their ordinary mobs.
  if (autoSuicideMobs && !IsLeviathan(&car) && !IsBoss(&car))
    mobTimeouts.push_back(MobTimeout{static_cast<u32>(car.Handle()), Now() + kAutoSuicideLifetime});
  // 5-6. The announcement, here and on the clients.
  const char* owner = OwnerName(car);
  const Vec3 position = car.GetTransform().position;
  AnnounceMobSpawn(def->index, owner, position);
  if (car.NetworkId() != kNoNetworkId && ServingClients()) {
    // A reader must take the fields in this order: two 8-bit message ids, the definition index,
    // the owner's name, the packed position. The definition goes as an index, not as a name.
    BitStream message;
    message.WriteUIntBits(kRulesMessage, 8);
    message.WriteUIntBits(MSG_MOB_SPAWN, 8);
    message.WriteVarUInt32(static_cast<u32>(def->index));
    message.WriteCString(owner, static_cast<u32>(std::strlen(owner)));
    message.Write64(ShortVec3::Pack(Vec3(position.x, position.y, position.z, 0.0f)));
    GNetworkSystem->Broadcast(kNetNoClient, message, 0, kReliable, true);
  }
  // 7. PvE caps its live mobs: the oldest ids go (caravans, leviathans and bosses never count).
  if (GetTeamLayout() != LAYOUT_PVE) return;
  EntityWorld* world = car.World();
  if (!world || !world->HasContainer()) return;
  // Collected first and ended after the walk, so that no suicide can disturb the container during
  // ForEachLive.
  std::vector<Car*> mobs;
  world->Container().ForEachLive([&](EngineEntity* e) {
    if (!e->IsA(Car::s_class) || e->IsRemoved()) return;
    Car* c = static_cast<Car*>(e);
    if (c->IsKilled() || c->m_mobIndex < 0 || c->m_ai.behavior == BEHAVIOR_CARAVAN ||
        c->m_ai.behavior == BEHAVIOR_LEVIATHAN || IsBoss(c))
      return;
    mobs.push_back(c);
  });
  // A negative cap is raised to 0 before the cast, which would otherwise turn it into a huge
  // unsigned number and disable the limit.
  if (mobs.size() <= static_cast<size_t>(std::max(0, maxMobCars))) return;
  std::sort(mobs.begin(), mobs.end(),
            [](const Car* a, const Car* b) { return static_cast<u32>(a->Handle()) < static_cast<u32>(b->Handle()); });
  // With 12 counted mobs and a cap of 10, the two with the lowest handles go.
  const size_t excess = mobs.size() - static_cast<size_t>(std::max(0, maxMobCars));
  for (size_t i = 0; i < excess; ++i) {
    const StringView name = mobs[i]->GetName();
    CORE_LOG(LOG_INFO, "Car '%.*s' suicide because of too many mob Cars spawned", static_cast<int>(name.len), name.ptr);
    // A mob still at three quarters of its health (or without a health record) goes as a healthy one.
    mobs[i]->Suicide(false, HealthComponent::GetHealthFraction(mobs[i]) >= 0.75f, false);
  }
}

// The event and the voice line depend only on the definition's "spawn_wow_msg", the combat line
// only on the side that runs this. An unknown definition index is ignored.
void GameplayRules_Kep::AnnounceMobSpawn(i32 mobDefIndex, const char* ownerName, const Vec3& position) const {
  using namespace mob_population;
  const MobDef* def = MobDefAt(mobDefIndex);
  if (!def) return;
  const char* wow = nullptr;
  if (def->table.IsValid()) def->table.GetString("spawn_wow_msg", wow);
  if (wow && wow[0] != '\0') {
    RaiseTextEvent("BossSpawn", wow);
    if (RulesExternal().playCommanderSentenceKind) RulesExternal().playCommanderSentenceKind(kBossSpawnLine);
  }
  // A side that is neither client nor replay stops here; its combat line comes from
  // OnMobCarSpawned.
  if (!IsClientSide() && !GameLogic::IsReplay()) return;
  char line[512];
  if (!ownerName || ownerName[0] == '\0')
    std::snprintf(line, sizeof line, "Spawn mob. def '%s'", def->name.c_str());
  else
    std::snprintf(line, sizeof line, "Spawn mob. def '%s', leviathanOwner '%s', pos %0.1f %0.1f %0.1f",
                  def->name.c_str(), ownerName, static_cast<f64>(position.x), static_cast<f64>(position.y),
                  static_cast<f64>(position.z));
  CombatLog::EmitLine(COMBAT_LINE_COMBAT, line);
}

// An entry waits while its car lives and its time has not come. After that it is decided once: the
// entry goes, and the mob either dies or is spared.
void GameplayRules_Kep::ExpireMobs() {
  using namespace mob_population;
  for (u32 i = 0; i < mobTimeouts.size();) {
    Car* car = LiveCar(mobTimeouts[i].car);
    if (car && Now() < mobTimeouts[i].expiry) {
      ++i;
      continue;
    }
    // The last entry takes this place and i does not advance, so the moved entry is examined next.
    mobTimeouts[i] = mobTimeouts.back();
    mobTimeouts.pop_back();
    if (!car || IsBoss(car)) continue;
    // One player's entity within 200 m is enough, and it need not be a car: at 150 m the square is
    // 22500, below 40000, and the mob is spared; at 220 m it is 48400.
    bool near = false;
    const Vec3 at = car->GetTransform().position;
    for (u32 slot = 0; slot < kSlots && !near; ++slot) {
      const EngineEntity* e = EntityIdTable::Get(PlayerTable::At(slot).entity);
      near = e && !e->IsRemoved() && (e->GetTransform().position - at).LengthSq() < kSpareDistance2;
    }
    if (near) {
      // Spared for good: the entry is gone, and its marker shows again.
      if (HudComponent* hud = HudComponentType::Get(car)) hud->SetVisibility(StringView("none"));
      continue;
    }
    const StringView name = car->GetName();
    CORE_LOG(LOG_INFO, "Car '%.*s' suicide because of suicide timeout.", static_cast<int>(name.len), name.ptr);
    car->Suicide(false, false, false);
  }
}

void GameplayRules_Kep::PublishLiveMobCount() {
  const RulesServices& s = RulesExternal();
  if (mobMaxCount == 0 || mobSpawnPeriod == 0) return;
  // An empty list resets the task instead of showing a zero.
  if (spawnedMobs.empty()) {
    if (s.hudTaskReset) s.hudTaskReset(mobHudTaskId);
    return;
  }
  const bool networked = GNetworkSystem && GNetworkSystem->IsActive();
  // The mode filter applies only on an active network; a game without one shows the count in every
  // mode.
  if (networked) {
    switch (gameplayType) {
      case MODE_PVE:
      case MODE_EXPLORATION:
      case MODE_PVE_LEVIATHAN:
      case MODE_PVE_TOWER_DEFENSE:
      case MODE_TEAM_PVP:
      case MODE_FREE_FOR_ALL:
      case MODE_TEAM_CHANGE:
      case MODE_FREE_PLAY: break;
      default: return;
    }
  }
  const i32 live = static_cast<i32>(spawnedMobs.size());
  for (u32 slot = 0; slot < kSlots; ++slot) {
    if (PlayerTable::At(slot).state != PlayerTable::PLAYER_ACTIVE) continue;
    // A slot without the task receives it now and its number in a later pass, once the task is
    // reported as held.
    if (s.hudTaskHeld && s.hudTaskHeld(mobHudTaskId, slot)) {
      if (s.hudTaskSetValue) s.hudTaskSetValue(mobHudTaskId, live);
    } else if (s.hudTaskAdd) {
      s.hudTaskAdd(mobHudTaskId, mobHudTaskTitle.c_str(), mobHudTaskText.c_str(), mobHudTaskIcon.c_str(), slot);
    }
  }
}

// The victim's damage records decide who is credited. killerSlot and killerGroup matter only for a
// victim without a damage collector.
void GameplayRules_Kep::CreditExplorationKill(EngineEntity* victim, i32 killerSlot, i32 killerGroup) const {
  const RulesServices& s = RulesExternal();
  if (!victim || !s.addExplorationScoreKill) return;
  if (const DamageCollectorComponent* records = DamageCollectorComponentType::Get(victim)) {
    const bool forever = Gameplay().unlimitedAssistTime && Gameplay().unlimitedAssistTime();
    const f64 now = g_FrameTimer.gameTime;
    f32 total = 0.0f;
    u32 players[kSlots];
    u32 n = 0;
    for (const DamageCollectorComponent::Entry& e : records->entries) {
      // Entries of no player are skipped, and so are expired ones unless assist time is unlimited.
      // Expiry is compared with game time, not with the real time used by the spawn timers.
      if (e.playerIndex == DamageCollectorComponent::kNoPlayer || (!forever && !(e.expiry > now))) continue;
      total += e.damage;
      if (e.playerIndex < kSlots && n < kSlots) players[n++] = e.playerIndex;
    }
    // The credit is not split: players with 90 and 10 damage get one kill each. A total of zero
    // credits nobody.
    if (total > 0.0f)
      for (u32 i = 0; i < n; ++i) s.addExplorationScoreKill(players[i]);
    // Leaves even when no entry counted, so the killer is not credited as a fallback.
    return;
  }
  const i32 victimGroup =
      victim->IsA(BaseEntity::s_class) ? static_cast<const BaseEntity*>(victim)->RelationshipGroup() : 0;
  const RelationshipTable* relations = RelationshipTable::Get();
  // The fallback needs a valid player slot and enemy groups, so a kill on a friendly or neutral
  // victim earns nothing here.
  if (killerSlot >= 0 && killerSlot < static_cast<i32>(kSlots) && relations &&
      relations->AreGroupsEnemies(killerGroup, victimGroup))
    s.addExplorationScoreKill(static_cast<u32>(killerSlot));
}

// A remote client only sends the request and leaves its own flag alone; the server or a local game
// does the switch.
void GameplayRules_Kep::ToggleHangarVisitors() {
  if (gameplayType != MODE_HANGAR_VISIT) return;
  if (IsClientSide() && !IsLocalGame()) {
    if (GNetworkSystem && GNetworkSystem->IsActive()) {
      BitStream message;
      message.WriteUIntBits(kRulesMessage, 8);
      message.WriteUIntBits(MSG_HANGAR_VISITORS, 8);
      GNetworkSystem->SendToServer(message, 0, kReliable);
    }
    return;
  }
  if (!hangarVisitorsHidden) {
    hangarVisitorsHidden = true;
  } else {
    hangarVisitorsHidden = false;
    // Showing the visitors again first removes the mobs spawned so far, then clears the list so
    // that it keeps no ids of removed entities.
    for (u32 id : spawnedMobs)
      if (EngineEntity* e = EntityIdTable::Get(static_cast<EntityHandle>(id)); e && !e->IsRemoved()) e->Remove();
    spawnedMobs.clear();
  }
  // Called after the switch, so the service receives the new state.
  if (RulesExternal().setHangarVisitorsHidden) RulesExternal().setHangarVisitorsHidden(hangarVisitorsHidden);
}
