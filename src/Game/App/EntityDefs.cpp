#include "Game/Projectile/Tracer.h"
#include "Game/App/EntityDefs.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Game/Control/GamepadRumbleEvents.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Gameplay/Modes/CarAiSetup.h"
#include "Game/App/GameplayDefs.h"
#include "Game/CarParts/Hooks/ItemTags.h"
#include "Game/App/GameplayEntityFilter.h"
#include "Game/Gameplay/Modes/HeatSetup.h"
#include "Game/App/LoadingScreen.h"
#include "Game/App/ShotRoad.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/Car/PerkMachineDef.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Editor/Designs/CarDesignSystems.h"
#include "Game/Combat/CollisionDamage.h"
#include "Game/Entity/OverrideEffects.h"
#include "GameShared/GameDataDefs.h"
#include "GameShared/FuseItemCollectionLootTable.h"
#include "Engine/Entity/EntityDef.h"

namespace {
struct DefState {
  std::vector<EntityDefRecord> records;
  u64 hash = 0;
  StringView scriptPath;
};

DefState& D() {
  static DefState s;
  return s;
}

StringView NameOf(u32 id) { return StringView(NameTable::GetText(id), NameTable::GetLength(id)); }

bool RunDefs(StringView scriptPath) {
  TickLoadingCallback();
  ScriptSystem* scripts = ScriptSystem::Get();
  if (!scripts) return false;
  const StringView path = scriptPath.len ? scriptPath : StringView("gamedata/def/main.lua");
  if (!scripts->ExecFile(path)) return false;
  lua_State* L = scripts->State();
  lua_getglobal(L, "Def");
  ScriptTable def = ScriptTable::FromStack(L);
  lua_pop(L, 1);
  if (!def.IsTable()) {
    CORE_LOG(LOG_ERROR, "GameLogic: Failed to find entity defs table.");
    return false;
  }
  TickLoadingCallback();
  std::vector<EntityDefRecord> records;
  ReadEntityDefs(def, records);
  D().hash = ComputeEntityDefsHash(records);
  // The tags the definitions carry, before any part or projectile reads its mask.
  ItemTags::Rebuild(records);
  bool replaced = true;
  if (EntityDefTable* table = EntityDefTable::Get()) {
    // A table that entities still point into refuses to be cleared (and says so): it keeps what it had.
    replaced = table->Clear();
    if (replaced) {
      table->AddDefinitions(records.data(), static_cast<u32>(records.size()));
      // The weapons' launcher blocks were read from the old definitions.
      ForgetWeaponProjectileBlocks();
      ForgetCarAiWeaponKeys();
    }
  }
  // The item subtypes, the item table and the car heroes (which spawned cars point to): kept, like the
  // definitions, while entities live. The checks report and change nothing.
  if (replaced) {
    // The loot tables' names follow the definitions' naming rule.
    FuseItemCollectionLootTable::SetNameCheck(&CheckDefName);
    LoadGameDataDefs(scripts->Globals());
    CheckGameDataDefs();
  }
  // The default tracer's look, against which pooled tracers are matched.
  Tracer::CacheDefaultDef();
  // The ram damage sets and the parts' shared losses, when the scripts give the game constants.
  ScriptTable kep;
  if (scripts->Globals().GetTable("KepGameData", kep)) {
    RamDamage::Load(kep);
    LoadHeatGameData(kep);
    kep.Release();
  } else {
    RamDamage::Forget();
    ForgetHeatGameData();
  }
  D().records = std::move(records);
  // The perk definitions with their stage machines, from the table "Perk" when the scripts give one.
  lua_getglobal(L, "Perk");
  ScriptTable perks = ScriptTable::FromStack(L);
  lua_pop(L, 1);
  if (perks.IsTable()) PerkDefTable::Get().Load(perks);
  // The gameplays' map-entity filters come with every load of the definitions; data without any
  // gameplay (the tools' and the demo's) has no table to read and no filters.
  ScriptTable gameplays;
  if (scripts->Globals().GetTable("GameplayDef", gameplays))
    GameplayEntityFilter::Rebuild(scripts->Globals());
  else
    GameplayEntityFilter::Clear();
  return true;
}
}  // namespace

void ReadEntityDefs(const ScriptTable& defTable, std::vector<EntityDefRecord>& out) {
  out.clear();
  out.reserve(static_cast<size_t>(defTable.CountEntries()));
  ScriptTableIterator it(defTable);
  for (bool more = it.Begin(); more; more = it.Next()) {
    if (it.GetValueLuaType() != LUA_TTABLE) continue;
    if (lua_type(defTable.State(), -1) != LUA_TSTRING) continue;  // the key copy
    const char* key = nullptr;
    if (!it.GetKeyString(key) || !CheckDefName(StringView(key), "EntityDef")) continue;
    EntityDefRecord record;
    record.table = it.GetValueTable();
    const char* className = "EngineEntity";
    record.table.GetString("class", className);
    const ClassDescriptor* cls = ClassRegistry::FindByName(StringView(className));
    if (!cls) {
      CORE_LOG(LOG_ERROR, "Class '%s' for entityDef '%s' does not exist!", className, key);
      cls = &EngineEntity::s_class;
    } else if (!EngineEntity::s_class.IsRegistered() || !cls->IsA(EngineEntity::s_class)) {
      CORE_LOG(LOG_ERROR, "Object of class '%s' for entityDef '%s' is not kind of EngineEntity", className, key);
      cls = &EngineEntity::s_class;
    }
    record.classRecord = cls;
    record.nameId = NameTable::Intern(StringView(key));
    out.push_back(std::move(record));
  }
  std::sort(out.begin(), out.end(), [](const EntityDefRecord& a, const EntityDefRecord& b) {
    const StringView x = NameOf(a.nameId), y = NameOf(b.nameId);
    const int c = std::memcmp(x.ptr, y.ptr, x.len < y.len ? x.len : y.len);
    return c != 0 ? c < 0 : x.len < y.len;
  });
}

u64 ComputeEntityDefsHash(const std::vector<EntityDefRecord>& records) {
  XXH3_state_t* state = XXH3_createState();
  CORE_CHECK(state != nullptr);
  XXH3_64bits_reset(state);
  for (const EntityDefRecord& r : records) {
    const StringView name = NameOf(r.nameId);
    XXH3_64bits_update(state, name.ptr, name.len);
  }
  const u64 hash = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  return hash;
}

bool GameLogic::LoadEntityDefs(StringView scriptPath) {
  D().scriptPath = scriptPath;
  if (!RunDefs(scriptPath)) return false;
  // The rumble events' tables come with the definitions, before any definition names one.
  GamepadRumbleEvents::Load();
  // The blueprint cache (with the gate its requests wait on) lives from the first load of the
  // definitions to the release of their caches; a reload keeps it.
  if (!UserBlueprintCache::Exists()) UserBlueprintCache::Create();
  return true;
}

bool GameLogic::ReloadEntityDefs() {
  D().records.clear();
  if (!RunDefs(D().scriptPath)) return false;
  GamepadRumbleEvents::Load();
  return true;
}

void GameLogic::ReleaseDefCaches() {
  UserBlueprintCache::Destroy();
  GamepadRumbleEvents::Unload();
  ClearMobDefs();
  GameplayEntityFilter::Clear();
  D().records.clear();
  D().hash = 0;
}

void GameLogic::FinishDefsDigest() {
  XXH3_state_t* state = XXH3_createState();
  CORE_CHECK(state != nullptr);
  XXH3_64bits_reset(state);
  for (const EntityDefRecord& r : D().records) {
    const StringView name = NameOf(r.nameId);
    XXH3_64bits_update(state, name.ptr, name.len);
  }
  GameplayDefs::AddNamesToDigest(state);
  D().hash = XXH3_64bits_digest(state);
  XXH3_freeState(state);
}

u64 GameLogic::EntityDefsHash() { return D().hash; }
const std::vector<EntityDefRecord>& GameLogic::EntityDefRecords() { return D().records; }
