// The leviathans' battle statistics: PvE keeps one record per leviathan definition (easy, medium,
// hard), the drone battle one per relationship group for the mob that leads it; the battle report
// reads both.
#include <cstdio>

#include "Core/Time/FrameTimer.h"
#include "Core/Types/Dict.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/Players/DSServices.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/RelationshipTable.h"

using namespace Rules;

namespace {
// Keeps one battle record per leviathan in leviathanRecords and turns the records into report
// entries. The vector has two indexings: by a definition name's position in this table, or, in the
// drone battle, by relationship group. The Note methods update records as deaths, kills and damage
// arrive, and AddLeviathanStats later reads them in the layout of the current mode. A record is
// reported only when its spawnTime is above zero, and a deathTime of zero or below means alive.
// The table's order is the record index, so moving a name moves its record.
constexpr const char* kLeviathanNames[GameplayRules_Kep::kLeviathanRecords] = {"leviathan_easy", "leviathan_medium",
                                                                              "leviathan_hard"};

f64 Now() { return g_FrameTimer.realTime; }

i32 GroupOf(const EngineEntity* e) {
  return e && e->IsA(BaseEntity::s_class) ? static_cast<const BaseEntity*>(e)->RelationshipGroup() : 0;
}
bool Friends(i32 a, i32 b) {
  const RelationshipTable* table = RelationshipTable::Get();
  return table && table->AreGroupsFriends(a, b);
}
bool IsLeviathan(const EngineEntity* car) { return RulesExternal().isLeviathan && RulesExternal().isLeviathan(car); }
Car* AttackerCar(const DamageInfo& damage) {
  EngineEntity* a = DamageAttacker(damage);
  return a && a->IsA(Car::s_class) ? static_cast<Car*>(a) : nullptr;
}

// Counts to the death time, or to the present while the leviathan lives: spawned at 100 and dead
// at 160 gives 60, alive at 130 gives 30. The subtraction is done in f64 and only the small
// difference is narrowed.
f32 Lifetime(const GameplayRules_Kep::LeviathanRecord& r) {
  const f64 end = r.deathTime > 0.0 ? r.deathTime : g_FrameTimer.realTime;
  return static_cast<f32>(end - r.spawnTime);
}
}  // namespace

// The same clock that stamps deathTime; a spawnTime must come from it too, or Lifetime subtracts
// unrelated times.
f64 GameplayRules_Kep::LeviathanClock() { return Now(); }

// Needs an exact name match: "leviathan_medium" gives 1, another mob's name gives -1.
i32 GameplayRules_Kep::LeviathanRecordIndex(StringView mobDefName) {
  for (u32 i = 0; i < kLeviathanRecords; ++i)
    if (mobDefName == StringView(kLeviathanNames[i])) return static_cast<i32>(i);
  return -1;
}

// Accepts null and non-cars with -1, so callers can pass the result of AttackerCar unchecked.
i32 GameplayRules_Kep::LeviathanIndexOf(const EngineEntity* car) {
  if (!car || !car->IsA(Car::s_class)) return -1;
  const MobDef* def = MobDefAt(static_cast<const Car*>(car)->m_mobIndex);
  return def ? LeviathanRecordIndex(def->name.View()) : -1;
}

// The first access creates the whole set, so later calls do not resize and move the records. It
// also leaves records without a spawn time, which AddLeviathanStats has to skip.
GameplayRules_Kep::LeviathanRecord& GameplayRules_Kep::LeviathanRecordAt(u32 index) {
  CORE_CHECK(index < kLeviathanRecords);
  if (leviathanRecords.size() < kLeviathanRecords) leviathanRecords.resize(kLeviathanRecords);
  return leviathanRecords[index];
}

// Merges by name, so 30 and then 20 from the same name leave one source of 50. Attackers that
// share a name share an entry.
void GameplayRules_Kep::AddLeviathanDamageSource(LeviathanRecord& record, StringView attacker, f32 amount) {
  for (LeviathanRecord::DamageSource& s : record.damageSources) {
    if (s.attacker.View() == attacker) {
      s.total += amount;
      return;
    }
  }
  LeviathanRecord::DamageSource& added = record.damageSources.emplace_back();
  added.attacker = attacker;
  added.total = amount;
}

// Drone battle only, with records found by group. A kill between friendly groups changes nothing,
// while a death without an attacking car is still stamped, with an empty killedBy. The size tests
// stand in for LeviathanRecordAt, so no record is created here.
void GameplayRules_Kep::NoteLeviathanKill(EngineEntity* victim, const DamageInfo& damage, i32 victimGroup) {
  if (gameplayType != MODE_DRONEPOCALYPSE) return;
  Car* attacker = AttackerCar(damage);
  if (attacker && Friends(GroupOf(attacker), victimGroup)) return;
  if (IsLeviathan(victim) && victimGroup >= 0 && static_cast<u32>(victimGroup) < leviathanRecords.size()) {
    LeviathanRecord& r = leviathanRecords[static_cast<u32>(victimGroup)];
    r.deathTime = Now();
    r.killedBy = attacker ? attacker->GetName() : StringView();
  }
  // GroupOf gives 0 for null, so the attacker test below is what keeps a kill without a car from
  // being credited to group 0.
  const i32 team = GroupOf(attacker);
  if (attacker && IsLeviathan(attacker) && team >= 0 && static_cast<u32>(team) < leviathanRecords.size())
    ++leviathanRecords[static_cast<u32>(team)].kills;
}

void GameplayRules_Kep::NoteLeviathanDeath(const EngineEntity* victim) {
  const i32 i = LeviathanIndexOf(victim);
  if (i >= 0) LeviathanRecordAt(static_cast<u32>(i)).deathTime = Now();
}

// Credits the attacker's definition; an attacker that is no car, or has another definition, ends
// as index -1 and is ignored.
void GameplayRules_Kep::NoteLeviathanVictory(const DamageInfo& damage) {
  const i32 i = LeviathanIndexOf(AttackerCar(damage));
  if (i >= 0) ++LeviathanRecordAt(static_cast<u32>(i)).kills;
}

// One hit can reach three places: damageDone of the attacker's definition, damageTaken of the
// victim's, and, in the drone battle, the source list of the victim's group. The first two are not
// limited by mode.
void GameplayRules_Kep::NoteLeviathanDamage(const EngineEntity* victim, const DamageInfo& damage, f32 amount) {
  EngineEntity* attackerEntity = DamageAttacker(damage);
  const i32 done = LeviathanIndexOf(AttackerCar(damage));
  if (done >= 0) LeviathanRecordAt(static_cast<u32>(done)).damageDone += amount;
  const i32 taken = LeviathanIndexOf(victim);
  if (taken >= 0) LeviathanRecordAt(static_cast<u32>(taken)).damageTaken += amount;
  const i32 team = GroupOf(victim);
  if (gameplayType != MODE_DRONEPOCALYPSE || !attackerEntity || !IsLeviathan(victim) || team < 0 ||
      static_cast<u32>(team) >= leviathanRecords.size())
    return;
  // Damage is listed under the owning car when there is one, otherwise under the attacking entity
  // itself.
  const Car* owner = GetOwnerCar(attackerEntity);
  AddLeviathanDamageSource(leviathanRecords[static_cast<u32>(team)],
                           owner ? owner->GetName() : attackerEntity->GetName(), amount);
}

// PvE entries are keyed by definition name, drone battle entries by spawn number; other modes add
// nothing.
void GameplayRules_Kep::AddLeviathanStats(Dict& stats) const {
  if (GetTeamLayout() == LAYOUT_PVE) {
    if (leviathanRecords.empty()) return;
    const Dict* pve = GameplayParams().FindDict(SharedStringKey("leviathanPve"));
    stats.SetInt("players_ur", pve ? pve->GetInt(SharedStringKey("initialUsersRating"), 0) : 0);
    const DSServices* services = DSServices::Get();
    const i64 gsid = services ? static_cast<i64>(services->GameServerId()) : 0;
    for (u32 i = 0; i < leviathanRecords.size() && i < kLeviathanRecords; ++i) {
      const LeviathanRecord& r = leviathanRecords[i];
      if (r.spawnTime <= 0.0) continue;
      Dict entry;
      entry.SetInt64("gsid", gsid);
      entry.SetInt("spawnIdx", r.spawnIndex);
      entry.SetInt64("ownerUid", static_cast<i64>(r.ownerUid));
      entry.SetInt("ur", r.ur);
      entry.SetFloat("maxHealth", r.maxHealth);
      entry.SetInt("weaponRating", r.weaponRating);
      entry.SetInt("killed", r.deathTime > 0.0 ? 1 : 0);
      entry.SetFloat("damageDone", r.damageDone);
      entry.SetFloat("damageTaken", r.damageTaken);
      entry.SetInt("kills", r.kills);
      entry.SetFloat("lifetime", Lifetime(r));
      Dict items;
      for (const LeviathanRecord::UsedItem& item : r.usedItems) items.SetInt(SharedStringKey(item.item.View()), item.count);
      entry.GetOrAdd(SharedStringKey("usedItems")).SetDictMove(items);
      stats.GetOrAdd(SharedStringKey(kLeviathanNames[i])).SetDictMove(entry);
    }
    return;
  }
  if (gameplayType != MODE_DRONEPOCALYPSE) return;
  for (const LeviathanRecord& r : leviathanRecords) {
    if (r.spawnTime <= 0.0) continue;
    Dict entry;
    entry.SetInt("spawnIdx", r.spawnIndex);
    entry.SetSharedString("mobDefName", r.mobDefName);
    const bool alive = r.deathTime <= 0.0;
    // Wraps the group into 0 to kTeams - 1 before it indexes teamObjectives.
    const u32 team = static_cast<u32>(r.group) % kTeams;
    // Turns the fraction into a percentage, 0.45 into 45; a dead leviathan reports 0 whatever the
    // fraction still holds.
    entry.SetFloat("healthPercent", alive ? teamObjectives[team].fractionA * 100.0f : 0.0f);
    entry.SetInt("kills", r.kills);
    entry.SetString("killedBy", r.killedBy.View());
    entry.SetFloat("lifetime", Lifetime(r));
    DictArray sources;
    for (const LeviathanRecord::DamageSource& s : r.damageSources) {
      Dict source;
      source.SetString("attackerBlueprintName", s.attacker.View());
      source.SetFloat("totalDamage", s.total);
      sources.Append().SetDictMove(source);
    }
    entry.GetOrAdd(SharedStringKey("damageSources")).SetArrayMove(sources);
    char key[32];
    // The running spawn number makes the key, "leviathan3" for the third spawn, so records of
    // different groups do not overwrite each other.
    std::snprintf(key, sizeof key, "leviathan%d", r.spawnIndex);
    stats.GetOrAdd(SharedStringKey(key)).SetDictMove(entry);
  }
}
