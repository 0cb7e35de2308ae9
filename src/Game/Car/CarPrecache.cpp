// What a car definition needs loaded before play, in the order the level's precache takes it.
#include "Game/Car/CarPrecache.h"

#include <cstdio>

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarSoundKeys.h"
#include "Game/Car/PartsEffectsLogicComponent.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Car/ScriptItemText.h"
#include "Game/Car/SubEntitiesComponent.h"
#include "Game/Entity/BlowEffects.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthEffectComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Projectile/Projectile.h"

// Gathers what a car definition refers to into the preserved asset set by reading the keys of its
// script table. The car routine runs the animated-entity handler first, then goes through the
// table's keys; a text key that is absent or empty adds nothing. Definitions named by a key go
// back through the handler table, so each is handled by the routine of its own class. Work owned
// by other modules goes through the function pointers in the one static record returned here, each
// tested before use, so a step takes part only in precaches that run after it is installed.
CarPrecacheSteps& CarPrecacheHooks() {
  static CarPrecacheSteps steps;
  return steps;
}

namespace {
// Absent and empty values both come back as null, so callers need a single pointer test.
const char* Text(const ScriptTable& t, const char* key) {
  const char* v = nullptr;
  return t.GetString(key, v) && v && *v ? v : nullptr;
}

// A definition named under the key, through its own class's routine (never the car's own again).
void PrecacheNamedDef(PreservedAssetSet& set, const char* name, const EntityDef& self) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* named = name && defs ? defs->Find(NameTable::Intern(StringView(name))) : nullptr;
  // A definition that names itself would otherwise re-enter this routine with the same arguments
  // and never finish.
  if (named && named != &self) PrecacheHandlerTable::Precache(set, *named, nullptr);
}
}  // namespace

void Car::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The lookup may yield this very routine, and calling it would recurse without end. The base
  // runs ahead of the table check, so a definition without a script table still gets its base
  // assets.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&AnimatedEntity::s_class); base && base != &Car::Precache)
    base(set, def, element);
  const ScriptTable* table = def.scriptTable && def.scriptTable->IsTable() ? def.scriptTable : nullptr;
  if (!table) return;
  const ScriptTable& t = *table;
  const CarPrecacheSteps& steps = CarPrecacheHooks();
  BlowEffects::Precache(set, t);
  ReadCarSoundKeys(t);
  HealthEffectComponent::Precache(set, def);
  PrecacheNamedDef(set, Text(t, "shield_def"), def);
  // A nested car's design only once its asset has loaded (the step starts the load otherwise).
  if (const char* nested = Text(t, "nested_car"); nested && ScriptPrecacheHooks().carDesign)
    ScriptPrecacheHooks().carDesign(set, StringView(nested));
  if (steps.deployer) steps.deployer(set, t);
  if (steps.rulesKeys) steps.rulesKeys(def);
  SubEntitiesComponent::PrecacheModels(set, t);
  ScriptTable explode;
  if (t.GetTable("perk_explode_params", explode) && explode.IsValid()) Projectile::PrecacheTable(set, explode, &def);
  if (const char* fx = Text(t, "physics_skill_work_fx")) set.AddEffect(NameTable::Intern(StringView(fx)));
  PrecacheLightEffects(set, t);
  if (steps.spell)
    for (const char* key : {"spell_def", "spell_def_2"})
      if (const char* spell = Text(t, key)) steps.spell(set, spell);
  for (i32 i = 1; i <= 2; ++i) {
    char key[16];
    // Gives perk_light_1 and perk_light_2; 12 characters and the terminator take 13 of the 16
    // bytes.
    std::snprintf(key, sizeof(key), "perk_light_%d", i);
    PrecacheNamedDef(set, Text(t, key), def);
  }
  for (const char* key : {"activate_effect", "final_blast_effect", "part_detach_effect", "repair_flare_effect",
                          "shield_emitter_fx", "suicide_burn_effect", "suicide_flare_effect", "vulnerability_effect"})
    if (const char* fx = Text(t, key)) set.AddEffect(NameTable::Intern(StringView(fx)));
  if (const char* perk = Text(t, "perk")) PrecachePerkEffects(set, NameTable::Intern(StringView(perk)));
  // The definition's own name read as an item: its qualifier names a perk too.
  DamageItems::ItemRef item;
  // This comes on top of the "perk" key, so one definition can add effects for two perks; a zero
  // qualifier adds none.
  const StringView name = def.Name();
  if (name.len && GameScript::ParseScriptItemText(name, item) && item.qualifier) PrecachePerkEffects(set, item.qualifier);
}

void RegisterCarPrecache() {
  // Before the car class is registered this does nothing and does not try again, so the class must
  // come first.
  if (Car::s_class.IsRegistered()) PrecacheHandlerTable::Register(Car::s_class, &Car::Precache);
}
