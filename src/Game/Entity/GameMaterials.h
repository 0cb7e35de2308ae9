// Game materials: how a surface behaves and what it looks and sounds like on contact, read from the
// script table `Materials` of gamedata/materials/main.lua.
//
// `GameMaterialManager` keeps them in an array addressed by index (stable for the whole run: a reload
// re-reads known materials in place and neither adds nor removes any) and by name, holds each
// material's script table, and collects every "particles/" effect the materials name for preloading.
// A missing script, table or "Default" entry still leaves a usable "Default" material. The physics
// part of each material is made by Physics::CreateMaterial. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/RobinHoodMap.h"
#include "Core/Containers/Vector.h"
#include "Core/Script/ScriptTable.h"

struct Material;

struct GameMaterial {
  static constexpr u32 kSkidEffectCount = 15;
  static constexpr u32 kContactNameCount = 29;

  u32 name = 0;
  u32 dbg_color = 0xFFFFFFFFu;
  f32 effects_color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  Material* physicsMaterial = nullptr;
  f32 duration = 0.0f, amplitude_pitch = 0.0f, amplitude_yaw = 0.0f, amplitude_roll = 0.0f;
  u32 vehicle_collision_sound = 0;
  f32 vehicle_rumble_force = 0.0f;
  bool vehicle_wheel_oscillation = false;
  // wheels_skid_effect … skidmark, in the order of kSkidEffectKeys.
  u32 skidEffects[kSkidEffectCount] = {};
  i32 decal = -1;
  i32 leg_decal = 0;
  f32 ttl = 0.0f;
  // wheels_effect … ship_collision_sound, in the order of kContactNameKeys.
  u32 contactNames[kContactNameCount] = {};
  u32 tire_sound_type = 10;
  f32 landscape_collision_offset = 0.0f;
  bool landscape_collision_offset_for_skidmarks = false;
  f32 wheel_max_relative_sinkage = 0.0f;
  bool is_metal = false;
  // The physics values the physics material record has no room for.
  f32 wheelShakeInterval = 2.0f;
  f32 wheelShakeHeight = 0.0f;

  static const char* const kSkidEffectKeys[kSkidEffectCount];
  static const char* const kContactNameKeys[kContactNameCount];
  // The name id of a text key of either list ("" when the key is in neither).
  u32 NameOf(const char* key) const;
};

class GameMaterialManager {
 public:
  static constexpr const char* kScriptPath = "gamedata/materials/main.lua";

  GameMaterialManager() = default;
  virtual ~GameMaterialManager();
  GameMaterialManager(const GameMaterialManager&) = delete;
  GameMaterialManager& operator=(const GameMaterialManager&) = delete;

  // Once per run (a second call is a broken invariant). The script system must exist.
  void Load(StringView scriptPath = StringView(kScriptPath));
  // Re-reads known materials in place; false when the script or its table is missing.
  bool Reload(StringView scriptPath = StringView(kScriptPath));

  i32 FindByName(StringView name) const;
  u32 Count() const { return m_materials.Size(); }
  const GameMaterial& At(u32 index) const { return m_materials[index]; }
  GameMaterial& At(u32 index) { return m_materials[index]; }
  const ScriptTable& TableAt(u32 index) const { return m_tables[index]; }
  i32 DefaultIndex() const { return m_defaultIndex; }
  bool IsLoaded() const { return m_loaded; }
  bool PhysicsMaterialsCreated() const { return m_physicsCreated; }
  void SetPhysicsMaterialsCreated(bool created) { m_physicsCreated = created; }

  // Collects every "particles/" text anywhere in the materials' tables (nested tables included, each
  // table walked once) into the preload list, replacing the previous one.
  void PreloadParticles();
  // The effect names of the last preload, each once.
  const Vector<u32>& PreloadedEffects() const { return m_effects; }

 private:
  u32 AddMaterial(u32 nameId);
  void ParseMaterial(u32 index, const ScriptTable& table);
  void CreateDefaultMaterial();
  // The global table `Materials` after running the script; false (logged) when either is missing.
  bool RunScript(StringView scriptPath, ScriptTable& out);

  Vector<GameMaterial> m_materials;
  Vector<ScriptTable> m_tables;
  RobinHoodMap<u32, u32> m_byName;
  Vector<u32> m_effects;
  bool m_loaded = false;
  bool m_physicsCreated = false;
  i32 m_defaultIndex = -1;
};

namespace Physics {
// Gives every game material with a `phys` table its physics material ("Default" writes into the
// module's shared default material). With `loadSurfaceTypes` the surface-type list is read first.
void CreateMaterial(GameMaterialManager& materials, bool loadSurfaceTypes = true);
// Returns the pooled physics materials (never the shared default one) and clears the pointers.
void DestroyMaterials(GameMaterialManager& materials);
}  // namespace Physics
