#include "Game/App/WeaponHooks.h"

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Game/App/WorldSystems.h"
#include "Game/App/GameLogic.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPerks.h"
#include "Game/CarParts/Garage/PartTraceFilters.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Weapons/Services/WeaponServices.h"

namespace {
bool IsMetalMaterial(i32 material) {
  const GameMaterialManager* materials = GameLogic::GameMaterials();
  if (!materials || material < 0 || static_cast<u32>(material) >= materials->Count()) return false;
  return materials->At(static_cast<u32>(material)).is_metal;
}
// A material's impact sub-table of the impact type's name; false when the material or it is missing.
bool ImpactTable(i32 material, u32 impactType, ScriptTable& sub) {
  const GameMaterialManager* materials = GameLogic::GameMaterials();
  if (!materials || material < 0 || static_cast<u32>(material) >= materials->Count() || !impactType) return false;
  return materials->TableAt(static_cast<u32>(material)).GetTable(NameTable::GetText(impactType), sub);
}
u32 ImpactLoopSound(i32 material, u32 impactType) {
  ScriptTable sub;
  const char* sound = nullptr;
  if (!ImpactTable(material, impactType, sub) || !sub.GetString("loop_sound", sound) || !sound || !*sound) return 0;
  return NameTable::Intern(sound);
}
u32 ImpactLoopEffect(i32 material, u32 impactType, bool* ricochet) {
  ScriptTable sub;
  const char* effect = nullptr;
  if (!ImpactTable(material, impactType, sub) || !sub.GetString("loop_particle_effect", effect) || !effect ||
      !*effect)
    return 0;
  bool r = false;
  if (ricochet) *ricochet = sub.GetBool("ricochet", r) && r;
  return NameTable::Intern(effect);
}
bool MeleeContactSkip(EngineEntity& blade, EngineEntity* body, EngineEntity* hit, u32 flags) {
  CuttingBladeTraceFilter filter(&blade);
  return filter.ShouldSkip(body, hit, flags);
}
Car* LocalPlayerCar() { return GetPlayerCar(GameLogic::LocalPlayerSlot()); }
// A saw's work sounds are its car's part loops; the parameter is the cue's first one.
void SawSound(Car& car, EngineEntity& owner, const char* key, bool play, f32 param) {
  if (play)
    car.StartPartLoop(&owner, key, param > 0.5f, 0.0f, 0);
  else
    car.StopPartLoop(&owner, key);
}
// The car's outgoing damage multiplier for a kind; a cutting weapon saw takes the chainsaw aura too.
f32 CarDamageFactor(const Car& car, u32 kind) { return car.GetDamageMul(kind, Car::DamageMulOptions{}); }
f32 SawDamageFactor(const Car& car, u32 kind, bool cuttingWeapon, bool /*leviathanTarget*/) {
  Car::DamageMulOptions options;
  options.saw = cuttingWeapon;
  return car.GetDamageMul(kind, options);
}
// The script table of a perk definition ("Perk"[name]); the saw reads its own box from it at once, so one
// table held here serves every ask (main thread only).
const ScriptTable* PerkTable(const PerkDef& perk) {
  static ScriptTable s_entry;
  const ScriptSystem* scripts = ScriptSystem::Get();
  const char* name = perk.name ? NameTable::GetText(perk.name) : nullptr;
  ScriptTable perks;
  if (!scripts || !name || !name[0] || !scripts->Globals().GetTable("Perk", perks) || !perks.GetTable(name, s_entry))
    return nullptr;
  return &s_entry;
}
// A weapon use counts on the authority only (stealth, the perks that count uses).
void CarWeaponUsed(Car& car) {
  if (!car.IsReplica()) car.OnPartUsed(nullptr, 0.0f, 0.0f, 0.0f);
}
}  // namespace

void InstallWeaponHooks() {
  // A slot filled earlier (a tool's, a test's) stays.
  WeaponServices& w = GetWeaponServices();
  if (!w.isMetalMaterial) w.isMetalMaterial = &IsMetalMaterial;
  if (!w.impactLoopSound) w.impactLoopSound = &ImpactLoopSound;
  if (!w.impactLoopEffect) w.impactLoopEffect = &ImpactLoopEffect;
  if (!w.meleeContactSkip) w.meleeContactSkip = &MeleeContactSkip;
  if (!w.localPlayerCar) w.localPlayerCar = &LocalPlayerCar;
  if (!w.sawSound) w.sawSound = &SawSound;
  if (!w.carDamageFactor) w.carDamageFactor = &CarDamageFactor;
  if (!w.sawDamageFactor) w.sawDamageFactor = &SawDamageFactor;
  if (!w.carWeaponUsed) w.carWeaponUsed = &CarWeaponUsed;
  if (!w.perkTable) w.perkTable = &PerkTable;
  InstallGuidedWeaponHooks();
}
