// The PvE leviathans: the battle's leviathan records come from the back end through the launch
// parameters ("leviathanPve" -> "leviathans", one record per element, index 0 easy, 1 medium, 2 hard).
// A mob of a leviathan definition takes its record's design, or, for a record without one, the
// definition's blueprint whose universal rating lies nearest the record's rating range; its spawn
// names the car after the record and opens the index's statistics record for the battle report. The
// level's preload takes the records' designs and the automatic spawns' blueprints.
//
// Main thread only, server side.
#include <algorithm>

#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Editor/Designs/CarDesignAssetManager.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Gameplay/Rules/GameplayEnums.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Game/Editor/Designs/CarDesignRatings.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "GameShared/ServerObject/SOLeviathanChatMessages.h"

struct GameplayRules_Pve::Leviathans {
  std::vector<LeviathanDescription> records;
};

namespace pve_leviathans {
// The blueprint's universal rating; false when its design does not load.
bool BlueprintRating(const SharedString& blueprint, i32& rating) {
  CarDesignAssetRef asset = CarDesignAssetManager::Acquire(blueprint, false);
  CarDesignLayout layout;
  if (!asset || !asset->Loaded() || !ReadCarDesignLayout(asset->Design().data, layout, blueprint.c_str())) return false;
  rating = CarDesignRatings::CalcUniversalRating(layout);
  return true;
}

i64 DistanceToRange(i64 rating, i64 lower, i64 upper) { return std::max({rating - upper, lower - rating, i64{0}}); }
}  // namespace pve_leviathans

const LeviathanDescription* GameplayRules_Pve::Leviathan(u32 index) const {
  return m_leviathans && index < m_leviathans->records.size() ? &m_leviathans->records[index] : nullptr;
}

u32 GameplayRules_Pve::LeviathanCount() const {
  return m_leviathans ? static_cast<u32>(m_leviathans->records.size()) : 0u;
}

void GameplayRules_Pve::ReadLeviathans() {
  m_leviathans = std::make_shared<Leviathans>();
  const Dict* pve = GameplayParams().FindDict(SharedStringKey("leviathanPve"));
  const DictArray* list = pve ? pve->FindArray(SharedStringKey("leviathans")) : nullptr;
  if (!list) return;
  // The elements are already held by the parameters: one record each, defaults for a non-object.
  m_leviathans->records.resize(list->Size());
  for (u32 i = 0; i < list->Size(); ++i)
    if (const Dict* element = (*list)[i].AsDict())
      SOReadFieldsFromDict(LeviathanDescription::Fields(), &m_leviathans->records[i], *element);
}

void GameplayRules_Pve::Precache(PreservedAssetSet& collector) {
  GameplayRules_KepScript::Precache(collector);
  const auto blueprints = [&collector](const MobDef* def) {
    if (def && ScriptPrecacheHooks().carDesign)
      for (u32 i = 0; i < def->BlueprintCount(); ++i) ScriptPrecacheHooks().carDesign(collector, def->Blueprint(i).View());
  };
  for (const Pve::MobChoice& choice : mobChoices) blueprints(FindMobDef(choice.def));
  // The mission's convoy truck, and the ammo pick-ups a team against the environment always drops.
  const char* convoy = nullptr;
  if (GetMissionTable().GetString("convoy_truck", convoy) && convoy && convoy[0])
    blueprints(FindMobDef(SharedString(convoy)));
  if (GetTeamLayout() == Rules::LAYOUT_PVE)
    if (const EntityDefTable* defs = EntityDefTable::Get())
      if (const EntityDef* ammo = defs->Find(NameTable::Intern(StringView("Gameplay_RefillAmmo"))))
        PrecacheHandlerTable::Precache(collector, *ammo, nullptr);
  if (!m_leviathans || !Rules::RulesExternal().precacheDesignRecord) return;
  for (const LeviathanDescription& record : m_leviathans->records)
    if (!record.design.data.Empty()) Rules::RulesExternal().precacheDesignRecord(collector, record.design.data);
}

bool GameplayRules_Pve::ChooseMobDesign(const MobDef& def, MobDesignChoice& out) {
  const i32 index = LeviathanRecordIndex(def.name.View());
  const LeviathanDescription* record = index >= 0 ? Leviathan(static_cast<u32>(index)) : nullptr;
  if (!record) return false;
  if (!record->design.data.Empty()) {
    out.design = &record->design;
    return true;
  }
  // A blueprint that does not load cannot be spawned, so it is not a candidate.
  i32 best = -1;
  i64 bestDistance = 0;
  for (u32 i = 0; i < def.BlueprintCount(); ++i) {
    i32 rating = 0;
    if (!pve_leviathans::BlueprintRating(def.Blueprint(i), rating)) continue;
    const i64 d = pve_leviathans::DistanceToRange(rating, record->minUsersRating, record->maxUsersRating);
    if (best < 0 || d < bestDistance) {
      best = static_cast<i32>(i);
      bestDistance = d;
    }
  }
  if (best < 0) return false;
  out.blueprint = best;
  return true;
}

void GameplayRules_Pve::OnMobCarSpawned(Car& car, const CarDesignLayout* design) {
  GameplayRules_KepScript::OnMobCarSpawned(car, design);
  if (IsClientSide()) return;
  const i32 index = LeviathanIndexOf(&car);
  if (index < 0) return;
  // The car carries the record's name when the record gave its design.
  LeviathanDescription* record =
      m_leviathans && static_cast<u32>(index) < m_leviathans->records.size() ? &m_leviathans->records[index] : nullptr;
  if (record && !record->design.data.Empty()) {
    EntityWorld* world = car.World();
    if (world && world->HasContainer() && !record->ownerName.Empty()) {
      const String name = world->Container().MakeUniqueName(record->ownerName.View());
      world->Container().RenameEntity(&car, NameTable::Intern(name.View()));
    }
    ++record->spawnCounter;
  }
  // A statistics record whatever the design came from.
  LeviathanRecord& stats = LeviathanRecordAt(static_cast<u32>(index));
  stats = LeviathanRecord();
  stats.spawnIndex = ++leviathanSpawnCount;
  if (car.m_script.mobDefName) stats.mobDefName = SharedString(NameTable::GetText(car.m_script.mobDefName));
  stats.ownerUid = record ? static_cast<u64>(record->userUid) : 0u;
  stats.maxHealth = HealthComponent::GetMaxHealth(&car);
  stats.spawnTime = LeviathanClock();
  stats.deathTime = -1.0;
  if (design) {
    stats.ur = CarDesignRatings::CalcUniversalRating(*design);
    Vector<CarDesignRatings::DesignItemStack> stacks;
    CarDesignRatings::DesignItemStacks(*design, stacks);
    stats.weaponRating = CarDesignRatings::WeaponsRating(stacks);
    for (const CarDesignRatings::DesignItemStack& s : stacks)
      stats.usedItems.push_back(LeviathanRecord::UsedItem{String(NameTable::GetText(s.item)), s.count});
  }
}
