/*
 * Fills six hooks of the rules' services with small adapters over the live list of mob fight
 * areas. The rules hold an area only as a number: Areas hands out the entity handles, and CanSpawn
 * and Spawn turn one back into an area on each call. Remove undoes Install hook by hook.
 */
#include "Game/Gameplay/Modes/MobFightAreaLink.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Core/Console/CVar.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Gameplay/Modes/MobFightArea.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"

extern CVar sv_mobFightAreaEnemyChance;

namespace {
// Resolved afresh on each call, so a handle whose entity is gone, removed or of another class
// gives null, and the callers answer false or null.
MobFightArea* AreaOf(u32 id) {
  EngineEntity* e = EntityIdTable::Get(static_cast<EntityHandle>(id));
  return e && !e->IsRemoved() && e->IsA(MobFightArea::s_class) ? static_cast<MobFightArea*>(e) : nullptr;
}

void UpdateAreas() {
  for (MobFightArea* area : MobFightArea::All()) area->Update();
}

void Areas(std::vector<u32>* ids) {
  for (const MobFightArea* area : MobFightArea::All()) ids->push_back(static_cast<u32>(area->Handle()));
}

bool CanSpawn(u32 id) {
  const MobFightArea* area = AreaOf(id);
  return area && area->CanSpawnMob();
}

EngineEntity* Spawn(u32 id) {
  MobFightArea* area = AreaOf(id);
  return area ? area->SpawnAreaMob(sv_mobFightAreaEnemyChance.Float()) : nullptr;
}

// An area still spawning holds its mobs apart from the cap; a disabled one has finished.
u32 HeldMobs() {
  u32 held = 0;
  for (const MobFightArea* area : MobFightArea::All())
    if (!area->IsDisabled()) held += area->LivingMobCount();
  return held;
}

void RemoveMobs(u32 count) {
  // The count is cut to the signed range before the cast: 3000000000 becomes 2147483647 instead of
  // a negative number.
  MobFightArea::RemoveMobsFromEmptyAreas(static_cast<i32>(std::min<u32>(count, INT32_MAX)));
}
}  // namespace

namespace MobFightAreaLink {
void Install() {
  Rules::RulesServices& s = Rules::RulesExternal();
  s.updateMobFightAreas = &UpdateAreas;
  s.mobFightAreas = &Areas;
  s.mobFightAreaCanSpawn = &CanSpawn;
  s.mobFightAreaSpawn = &Spawn;
  s.mobFightAreaHeldMobs = &HeldMobs;
  s.removeFightAreaMobs = &RemoveMobs;
}

void Remove() {
  Rules::RulesServices& s = Rules::RulesExternal();
  // A hook is cleared only while it still holds this code's function, so one replaced after
  // Install keeps its new owner.
  if (s.updateMobFightAreas == &UpdateAreas) s.updateMobFightAreas = nullptr;
  if (s.mobFightAreas == &Areas) s.mobFightAreas = nullptr;
  if (s.mobFightAreaCanSpawn == &CanSpawn) s.mobFightAreaCanSpawn = nullptr;
  if (s.mobFightAreaSpawn == &Spawn) s.mobFightAreaSpawn = nullptr;
  if (s.mobFightAreaHeldMobs == &HeldMobs) s.mobFightAreaHeldMobs = nullptr;
  if (s.removeFightAreaMobs == &RemoveMobs) s.removeFightAreaMobs = nullptr;
}
}  // namespace MobFightAreaLink
