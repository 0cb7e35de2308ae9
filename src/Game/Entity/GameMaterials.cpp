/*
 * Turns the script table "Materials" into game material records and gives them physics records.
 * Load runs the script once and parses its entries; Reload parses known materials again in place.
 * The manager keeps each material's script table beside its record, under the same index, because
 * two later passes read it: Physics::CreateMaterial takes the "phys" subtable from it, and
 * PreloadParticles searches it for effect names. Load therefore has to come before both, and
 * DestroyMaterials undoes CreateMaterial. Names are held as interned ids, with 0 for an absent
 * one.
 */
#include "Game/Entity/GameMaterials.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Colors/Color.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/SurfaceTypes.h"

// The position of a key here is the position of its value in skidEffects: ParseMaterial fills the
// array in this order and NameOf reads it back the same way, so the count and order must match
// whatever indexes the array.
const char* const GameMaterial::kSkidEffectKeys[kSkidEffectCount] = {"wheels_skid_effect",
                                                                     "wheels_slip_effect",
                                                                     "wheels_mush_effect",
                                                                     "wheels_brake_effect",
                                                                     "wheels_deepskid_effect",
                                                                     "wheels_deepspeed_effect",
                                                                     "saw_damage_effect",
                                                                     "saw_undamage_effect",
                                                                     "saw_damage_sound",
                                                                     "ground_blast_cannon_effect",
                                                                     "ground_blast_howitzer_effect",
                                                                     "water_splash_effect",
                                                                     "car_collision_water_fx_flat",
                                                                     "hover_effect",
                                                                     "skidmark"};
// Paired with contactNames in the same manner. "wheels_skid_effect" stands in both tables and is
// read into both arrays; NameOf finds it in the skid table first.
const char* const GameMaterial::kContactNameKeys[kContactNameCount] = {"wheels_effect",
                                                                       "wheels_speed_effect",
                                                                       "wheels_slippage_effect",
                                                                       "wheels_skid_effect",
                                                                       "tracks_speed_effect",
                                                                       "hover_platform_speed_effect",
                                                                       "propeller_smoke_effect",
                                                                       "car_collision_fx",
                                                                       "car_collision_fx_flat",
                                                                       "scratch_fx",
                                                                       "scratch_speed_fx",
                                                                       "leg_step_effect",
                                                                       "leg_smoke_effect",
                                                                       "leg_landing_effect",
                                                                       "hell_spider_step_effect",
                                                                       "giant_spider_step_effect",
                                                                       "collision_sound",
                                                                       "car_collision_sound",
                                                                       "spider_collision_sound",
                                                                       "shell_car_collision_sound",
                                                                       "character_collision_sound",
                                                                       "slip_sound",
                                                                       "lock_sound",
                                                                       "metal_slip_sound",
                                                                       "metal_lock_sound",
                                                                       "track_slip_sound",
                                                                       "track_lock_sound",
                                                                       "scratch_sound",
                                                                       "ship_collision_sound"};

namespace {

StringView Text(const char* s) { return s ? StringView(s, static_cast<u32>(std::strlen(s))) : StringView(); }

// A text key as a name id; absent gives the empty name.
u32 ReadName(const ScriptTable& t, const char* key) {
  const char* text = nullptr;
  if (!t.GetString(key, text) || !text || !*text) return 0;
  return NameTable::Intern(Text(text));
}
f32 ReadFloat(const ScriptTable& t, const char* key, f32 fallback) {
  // The fallback is put in first and stays unless the getter writes a value.
  f32 v = fallback;
  t.GetFloat(key, v);
  return v;
}
bool ReadBool(const ScriptTable& t, const char* key, bool fallback) {
  bool v = fallback;
  t.GetBool(key, v);
  return v;
}

// Gives an address that is the same for all references to one Lua table, so that PreloadParticles
// can tell whether it has met a table before. The push and the pop balance, leaving the Lua stack
// as it was.
const void* TableIdentity(const ScriptTable& t) {
  lua_State* L = t.State();
  t.Push();
  const void* p = lua_topointer(L, -1);
  lua_pop(L, 1);
  return p;
}

}  // namespace

// Searches both key tables by text. The result 0 can mean an unknown key as well as a key the
// material's script leaves out.
u32 GameMaterial::NameOf(const char* key) const {
  for (u32 i = 0; i < kSkidEffectCount; ++i)
    if (std::strcmp(kSkidEffectKeys[i], key) == 0) return skidEffects[i];
  for (u32 i = 0; i < kContactNameCount; ++i)
    if (std::strcmp(kContactNameKeys[i], key) == 0) return contactNames[i];
  return 0;
}

GameMaterialManager::~GameMaterialManager() = default;

u32 GameMaterialManager::AddMaterial(u32 nameId) {
  GameMaterial& m = m_materials.EmplaceBack();
  m.name = nameId;
  // Grows together with m_materials, so one index serves both arrays.
  m_tables.EmplaceBack();
  const u32 index = m_materials.Size() - 1;
  // When a name is added twice, lookups keep giving the first index.
  if (!m_byName.Contains(nameId)) m_byName.Set(nameId, index);
  return index;
}

// Serves both the first load and a reload, so it writes into a record that may already hold
// values. It leaves the physics record and the wheel shake values alone; those belong to
// CreateMaterial.
void GameMaterialManager::ParseMaterial(u32 index, const ScriptTable& t) {
  m_tables[index] = t;
  GameMaterial& m = m_materials[index];
  const char* text = nullptr;
  m.dbg_color = 0xFFFFFFFFu;
  // White is put back after a failed parse too, whatever the parser left in the field.
  if (t.GetString("dbg_color", text) && text && !ParseColor(Text(text), m.dbg_color)) m.dbg_color = 0xFFFFFFFFu;
  text = nullptr;
  // A missing text and one that does not parse both end with all channels at 1.
  if (!(t.GetString("effects_color", text) && text) || !ParseColorFloat4(m.effects_color, Text(text)))
    for (f32& c : m.effects_color) c = 1.0f;

  for (u32 i = 0; i < GameMaterial::kContactNameCount; ++i)
    m.contactNames[i] = ReadName(t, GameMaterial::kContactNameKeys[i]);
  for (u32 i = 0; i < GameMaterial::kSkidEffectCount; ++i)
    m.skidEffects[i] = ReadName(t, GameMaterial::kSkidEffectKeys[i]);

  m.decal = -1;
  m.ttl = 20.0f;
  ScriptTable skid;
  if (t.GetTable("skidmark_desc", skid)) {
    skid.GetInt("decal", m.decal);
    skid.GetInt("leg_decal", m.leg_decal);
    skid.GetFloat("ttl", m.ttl);
  }
  ScriptTable shake;
  if (t.GetTable("vehicle_cam_shake", shake)) {
    shake.GetFloat("duration", m.duration);
    shake.GetFloat("amplitude_pitch", m.amplitude_pitch);
    shake.GetFloat("amplitude_yaw", m.amplitude_yaw);
    shake.GetFloat("amplitude_roll", m.amplitude_roll);
  }
  m.vehicle_collision_sound = ReadName(t, "vehicle_collision_sound");
  m.vehicle_rumble_force = ReadFloat(t, "vehicle_rumble_force", 0.0f);
  m.vehicle_wheel_oscillation = ReadBool(t, "vehicle_wheel_oscillation", false);
  // Type 10 stands when the script gives none.
  u32 tire = 10;
  t.GetUInt("tire_sound_type", tire);
  m.tire_sound_type = tire;
  m.landscape_collision_offset = ReadFloat(t, "landscape_collision_offset", 0.0f);
  m.landscape_collision_offset_for_skidmarks = ReadBool(t, "landscape_collision_offset_for_skidmarks", false);
  m.wheel_max_relative_sinkage = ReadFloat(t, "wheel_max_relative_sinkage", 0.0f);
  m.is_metal = ReadBool(t, "is_metal", false);
}

// Parsing an empty table gives the record the same defaults as a script entry without keys. Having
// no "phys" subtable, such a material is skipped by CreateMaterial.
void GameMaterialManager::CreateDefaultMaterial() {
  const u32 index = AddMaterial(NameTable::Intern(StringView("Default")));
  ParseMaterial(index, ScriptTable::CreateTable(ScriptSystem::GetState()));
  m_defaultIndex = static_cast<i32>(index);
}

// Runs the script and hands out its global "Materials" table. It returns false when the script
// fails or leaves something other than a table there; the second case is logged here.
bool GameMaterialManager::RunScript(StringView scriptPath, ScriptTable& out) {
  ScriptSystem* sys = ScriptSystem::Get();
  CORE_CHECK(sys);
  lua_State* L = sys->State();
  // The table must come from this run of the script, not linger from an earlier one.
  lua_pushnil(L);
  lua_setglobal(L, "Materials");
  if (!sys->ExecFile(scriptPath)) return false;
  lua_getglobal(L, "Materials");
  out = ScriptTable::FromStack(L);
  lua_pop(L, 1);
  if (!out.IsTable()) {
    CORE_LOG(LOG_ERROR, "Game materials: could not find global script table 'Materials'");
    return false;
  }
  return true;
}

void GameMaterialManager::Load(StringView scriptPath) {
  // A manager loads once, and the flag is set before the script runs, so a failed load counts as
  // well; later changes go through Reload.
  CORE_CHECK(!m_loaded);
  m_loaded = true;
  ScriptTable materials;
  // Even without a script there is one material, so the default index is valid after Load.
  if (!RunScript(scriptPath, materials)) {
    CreateDefaultMaterial();
    return;
  }
  ScriptTableIterator it(materials);
  for (bool more = it.Begin(); more; more = it.Next()) {
    const char* key = nullptr;
    // Entries with another kind of key or a value that is not a table are no materials and are
    // passed over.
    if (!it.GetKeyString(key) || it.GetValueLuaType() != LUA_TTABLE) continue;
    const u32 index = AddMaterial(NameTable::Intern(Text(key)));
    ParseMaterial(index, it.GetValueTable());
    if (m_defaultIndex == -1 && std::strcmp(key, "Default") == 0) m_defaultIndex = static_cast<i32>(index);
  }
  it.End();
  if (m_defaultIndex == -1) {
    CORE_LOG(LOG_ERROR, "GameMaterialManager::Load: Missing 'Default' material.");
    CreateDefaultMaterial();
  }
}

// Updates materials in place and neither adds nor removes any, so indices held elsewhere, such as
// gameMaterialIndex in the physics records, stay right. Physics records keep the friction and
// other values copied by CreateMaterial, since this does not run it again.
bool GameMaterialManager::Reload(StringView scriptPath) {
  ScriptTable materials;
  // A script that fails leaves the present materials as they were.
  if (!RunScript(scriptPath, materials)) return false;
  Vector<u8> seen;
  // Sized once, which is enough because the loop below adds no materials.
  seen.Resize(m_materials.Size());
  for (u8& s : seen) s = 0;
  ScriptTableIterator it(materials);
  for (bool more = it.Begin(); more; more = it.Next()) {
    const char* key = nullptr;
    if (!it.GetKeyString(key) || it.GetValueLuaType() != LUA_TTABLE) continue;
    const i32 index = FindByName(Text(key));
    if (index < 0) {
      CORE_LOG(LOG_WARNING, "Cannot load new GameMaterial '%s' on reload. Need to relaunch application", key);
      continue;
    }
    ParseMaterial(static_cast<u32>(index), it.GetValueTable());
    seen[static_cast<u32>(index)] = 1;
  }
  it.End();
  for (u32 i = 0; i < m_materials.Size(); ++i)
    if (!seen[i])
      CORE_LOG(LOG_WARNING, "Cannot delete GameMaterial '%s' on reload. Need to relaunch application",
               NameTable::GetText(m_materials[i].name));
  return true;
}

// Compares interned ids instead of text. An empty or unknown name gives -1. The cast only lets a
// const method call FindValue; the map is not changed here.
i32 GameMaterialManager::FindByName(StringView name) const {
  if (name.len == 0) return -1;
  const u32 id = NameTable::Intern(name);
  const u32* index = const_cast<RobinHoodMap<u32, u32>&>(m_byName).FindValue(id);
  return index ? static_cast<i32>(*index) : -1;
}

// Collects the ids of the particle effects named anywhere in the materials' tables, at any depth,
// into m_effects; it starts no loading itself. The walk uses its own stack of tables instead of
// recursion, and an effect named by several materials is listed once.
void GameMaterialManager::PreloadParticles() {
  m_effects.Clear();
  Vector<ScriptTable> stack;
  stack.Reserve(256);
  // Tables already walked: a table may hold itself or be shared by several materials.
  RobinHoodMap<const void*, u8> visited;
  RobinHoodMap<u32, u8> names;
  // A table is marked when it is pushed, not when it is popped, so it cannot be on the stack
  // twice, and a table that contains itself ends the walk there.
  for (const ScriptTable& t : m_tables)
    if (t.IsTable() && visited.FindOrInsert(TableIdentity(t)).Inserted()) stack.PushBack(t);
  while (!stack.Empty()) {
    // Taken out of the stack before its entries are read, because pushing children may move the
    // stack's storage.
    ScriptTable table = static_cast<ScriptTable&&>(stack.Back());
    stack.PopBack();
    ScriptTableIterator it(table);
    for (bool more = it.Begin(); more; more = it.Next()) {
      const int type = it.GetValueLuaType();
      if (type == LUA_TTABLE) {
        ScriptTable child = it.GetValueTable();
        if (visited.FindOrInsert(TableIdentity(child)).Inserted()) stack.PushBack(static_cast<ScriptTable&&>(child));
      } else if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        const char* text = nullptr;
        // The prefix has 10 characters, so shorter texts are dropped before the comparison.
        if (it.GetValueString(text) && text && std::strlen(text) > 9 && std::strncmp(text, "particles/", 10) == 0) {
          const u32 id = NameTable::Intern(Text(text));
          if (names.FindOrInsert(id).Inserted()) m_effects.PushBack(id);
        }
      }
    }
  }
}

namespace Physics {

// Gives each game material with a "phys" table a physics record and links the two. Surface types
// are loaded first because the surface names below are looked up among them. A material that is
// skipped gets no record from this pass, and the created flag is set even then.
void CreateMaterial(GameMaterialManager& materials, bool loadSurfaceTypes) {
  if (loadSurfaceTypes) SurfaceTypes::Load();
  for (u32 i = 0; i < materials.Count(); ++i) {
    GameMaterial& gm = materials.At(i);
    const char* name = NameTable::GetText(gm.name);
    ScriptTable phys;
    if (!materials.TableAt(i).GetTable("phys", phys)) {
      CORE_LOG(LOG_ERROR, "Can't find physics material description ('phys' field) for material '%s', Skip it", name);
      continue;
    }
    // "Default" fills the physics module's own default record instead of taking a new one, which
    // is why DestroyMaterials must not free it.
    Material* m = std::strcmp(name, "Default") == 0 ? DefaultMaterial() : AllocMaterial();
    if (!m) {
      CORE_LOG(LOG_ERROR, "Failed to create material! Too many materials!");
      CORE_LOG(LOG_ERROR, "Can't create physics material for game material '%s'. Skip it", name);
      // Goes on instead of stopping, since a later "Default" does not need a newly allocated
      // record.
      continue;
    }
    m->friction = ReadFloat(phys, "friction", 0.0f);
    // Read after friction, which is its fallback: a friction of 0.6 with no static value gives 0.6
    // for both.
    m->staticFriction = ReadFloat(phys, "static_friction", m->friction);
    m->restitution = ReadFloat(phys, "restitution", 0.0f);
    m->rollingFriction = ReadFloat(phys, "rolling_friction", 0.0f);
    m->surfaceType = 0;
    // Without loaded surface types the script's number is used as it stands; with them the value
    // must be a string naming one of them. Anything else gives -1, is logged and leaves type 0.
    if (SurfaceTypes::Count() == 0) {
      i32 surface = 0;
      phys.GetInt("surfaceType", surface);
      m->surfaceType = surface;
    } else if (phys.HasKey("surfaceType")) {
      const char* text = nullptr;
      const i32 index =
          phys.GetFieldType("surfaceType") == ScriptValueType::String && phys.GetString("surfaceType", text)
              ? SurfaceTypes::IndexOf(NameTable::Intern(Text(text)))
              : -1;
      if (index < 0)
        CORE_LOG(LOG_ERROR, "Physics::CreateMaterial: invalid surfaceType in '%s'.", name);
      else
        m->surfaceType = index;
    }
    gm.wheelShakeInterval = ReadFloat(phys, "wheelShakeInterval", 2.0f);
    gm.wheelShakeHeight = ReadFloat(phys, "wheelShakeHeight", 0.0f);
    // The way back from a physics record to its game material; the next line sets the opposite
    // link, which PhysicsMaterialOf reads.
    m->gameMaterialIndex = static_cast<i32>(i);
    gm.physicsMaterial = m;
  }
  materials.SetPhysicsMaterialsCreated(true);
}

// Clears the links as well as freeing the records, so no game material points at a freed one and
// CreateMaterial can run again. Materials that were skipped have a null link and are passed over.
void DestroyMaterials(GameMaterialManager& materials) {
  for (u32 i = 0; i < materials.Count(); ++i) {
    GameMaterial& gm = materials.At(i);
    if (gm.physicsMaterial && gm.physicsMaterial != DefaultMaterial()) FreeMaterial(gm.physicsMaterial);
    gm.physicsMaterial = nullptr;
  }
  materials.SetPhysicsMaterialsCreated(false);
}

}  // namespace Physics
