/*
 * Turns a part's item definition into the record the car's power distribution works with, and
 * turns the consumers' records into power demands. The installer puts a full read, a kept read and
 * the demand computation into the CarPowerParts() service. The full read takes the values from the
 * definition's script table and the item subtypes, and asks the part itself for its class and
 * deploy state. The kept read wraps it, storing the answer in the part's PowerComponent and
 * refreshing only the deploy state between full reads.
 */
#include "Game/CarParts/Hooks/CarPowerItemsSetup.h"

#include <cstring>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/CarParts/Hooks/ItemSubtypes.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Modules/DeployerLogic.h"
#include "Game/Modules/DeployerSkill.h"
#include "Game/Entity/SkillTimer.h"
#include "GameShared/GameDefinitions.h"

// Both are read anew on each leviathan computation, so a changed value counts from the next one.
extern CVar leviathan_subtypePowerThreshold;
extern CVar leviathan_subtypeExtraPowerMul;

namespace {
// The keys of a cabin's definition component: an item has one when any of them is given.
const char* const kCabinKeys[] = {
    "tagged_projectile_use_perk_effect", "brake_value", "cabin_welded_health_mul_max",
    "cabin_welded_health_mul_per_hp", "cabin_welded_protection_mul_max", "cabin_welded_protection_mul_per_hp",
    "console_suicide_blast_damage_coef", "critical_mass", "engine_max_speed", "engine_power",
    "engine_power_mass_coef", "recoil_impulse_resist_mul", "shields_work_time_mul", "speed_limit_leg_add",
    "speed_limit_track_add", "spread_mul", "spread_moving_mul", "spread_strafe_mul", "spread_flight_mul",
    "spread_inc_mul", "spread_rot_inc_mul", "suicide_blast_damage", "suicide_blast_radius",
    "tagged_blast_damage_mul", "tagged_blast_impulse", "tagged_damage_mul", "tagged_lock_range_override",
    "tagged_projectile_rnd_aim_offset_mul", "tagged_projectile_rot_radius_mul", "tagged_projectile_speed_mul",
    "tagged_projectile_ttl_mul", "tagged_spread_stat_mul", "tonnage", "torque", "helicopter_move_pitch_offset",
    "repair_speed", "repair_prepair_time", "repair_interrupt_time", "collision_damage"};
// The item categories, 0..6 in this order.
const char* const kCategories[] = {"1_Cabin", "2_Weapons", "3_Hardware", "4_Movement", "5_Structure", "6_Decor",
                                   "7_Dye"};

bool HasCabinComponent(const ScriptTable& t) {
  for (const char* key : kCabinKeys)
    if (t.HasKey(key)) return true;
  return false;
}

// The index of the exact, case-sensitive match in kCategories: "3_Hardware" gives 2. A missing or
// unknown filter gives -1. The loop's bound of 7 has to follow the array's length.
i32 CategoryOf(const ScriptTable& t) {
  const char* filter = nullptr;
  if (!t.GetString("ui_part_filter", filter) || !filter) return -1;
  for (i32 i = 0; i < 7; ++i)
    if (std::strcmp(filter, kCategories[i]) == 0) return i;
  return -1;
}

// The class is looked up by name, so one that is absent or not registered answers false before IsA
// needs its descriptor.
bool IsClass(const EngineEntity& e, const char* name) {
  const ClassDescriptor* cd = ClassRegistry::FindByName(name);
  return cd && cd->IsRegistered() && e.IsA(*cd);
}

// A deployer at work: its work window open or one of its units alive.
bool DeployerAtWork(const DeployerLogic* logic, const SkillTimer* timer) {
  if (timer && g_FrameTimer.gameTime < timer->workEnd) return true;
  if (logic)
    for (u32 i = 0; i < logic->units.Size(); ++i)
      if (logic->GetUnit(i)) return true;
  return false;
}

// A deployer skill answers for itself, while a car is judged by its deployer and that deployer's
// timer; any other entity is never active.
bool DeployActive(const EngineEntity& e) {
  if (e.IsA(DeployerSkill::s_class)) return static_cast<const DeployerSkill&>(e).IsActive();
  if (e.IsA(Car::s_class)) {
    const Car& car = static_cast<const Car&>(e);
    return car.GetDeployer() && DeployerAtWork(car.GetDeployer(), car.m_deployerTimer);
  }
  return false;
}
}  // namespace

// Each false return comes before the first write to the output, so a refused part leaves the
// caller's record as it was.
bool ReadCarPowerItem(EngineEntity* part, CarPowerItem* out) {
  const EntityDef* def = part ? part->Def() : nullptr;
  const ScriptTable* t = def && def->scriptTable && def->scriptTable->IsTable() ? def->scriptTable : nullptr;
  if (!t || !out) return false;
  // Once the game data's item table has loaded only its items have a definition; data without one
  // reads every entity definition as its own item.
  const StringView name = def->Name();
  // The lookups below take terminated text, while the view carries a length; at most 255 bytes are
  // copied, which leaves room for the terminator.
  char text[256];
  const u32 len = name.len < sizeof(text) - 1 ? static_cast<u32>(name.len) : static_cast<u32>(sizeof(text) - 1);
  std::memcpy(text, name.ptr, len);
  text[len] = '\0';
  if (ItemSubtypes::TableLoaded() && !ItemSubtypes::IsItem(text)) return false;
  *out = CarPowerItem{};
  out->definition = def;
  out->hasCabin = HasCabinComponent(*t);
  // A definition that gives "power" without any cabin key adds nothing here: cabinPower keeps the
  // record's default.
  if (out->hasCabin) t->GetInt("power", out->cabinPower);
  t->GetInt("power_require", out->powerRequire);
  out->subtype = ItemSubtypes::OfItem(text);
  out->category = CategoryOf(*t);
  out->weaponLike = IsClass(*part, "Weapon") || IsClass(*part, "ChainSaw") || IsClass(*part, "SonicEmitter");
  out->deployActive = DeployActive(*part);
  return true;
}

// A null part ends at the isItem test, as its full read answers false, so the dereference after it
// always has a part.
bool ReadCarPowerItemKept(EngineEntity* part, PowerComponent* power, CarPowerItem* out) {
  if (!power) return ReadCarPowerItem(part, out);
  if (!out) return false;
  // The definition's answers hold while the part keeps its definition and the same game data is
  // installed (the item table and the subtypes come from it).
  const EntityDef* def = part ? part->Def() : nullptr;
  const void* data = &GameDefinitions::Get();
  // Definition and game data are compared by address, not by content.
  if (!power->itemRead || power->itemDef != def || power->itemData != data) {
    power->itemRead = true;
    power->itemDef = def;
    power->itemData = data;
    // A refusal is kept too, so a part that is no item does not repeat the table lookups on each
    // call.
    power->isItem = ReadCarPowerItem(part, &power->item);
    power->itemDeploys = part && (part->IsA(DeployerSkill::s_class) || part->IsA(Car::s_class));
  }
  if (!power->isItem) return false;
  *out = power->item;
  // The stored record holds the deploy state of the last full read, so the copy's value must be
  // replaced.
  out->deployActive = power->itemDeploys && DeployActive(*part);
  return true;
}

// Takes at most Car::kMaxPowerParts items; demands past that count are not written. Without the
// leviathan rule each demand is the plain requirement: items needing 3 and 5 give 3 and 5.
void ComputeCarPowerDemands(const CarPowerItem* const* items, u32 count, bool leviathan, i32* demands) {
  SubtypePowerNeed needs[Car::kMaxPowerParts];
  const u32 n = count < Car::kMaxPowerParts ? count : Car::kMaxPowerParts;
  for (u32 i = 0; i < n; ++i) needs[i] = SubtypePowerNeed{items[i]->subtype, items[i]->powerRequire};
  if (leviathan)
    ApplySubtypePowerPenalty(needs, n, static_cast<f32>(leviathan_subtypePowerThreshold.Int()),
                             leviathan_subtypeExtraPowerMul.Float());
  // Demands go back by index, so demands[i] belongs to items[i] only while the penalty leaves the
  // entries in their order.
  for (u32 i = 0; i < n; ++i) demands[i] = needs[i].requirement;
}

// Only empty slots are filled, so answers set earlier stay and a second call changes nothing.
void InstallCarPowerItems() {
  CarPowerPartsService& service = CarPowerParts();
  if (!service.item) service.item = &ReadCarPowerItem;
  if (!service.readItem) service.readItem = &ReadCarPowerItemKept;
  if (!service.computeDemands) service.computeDemands = &ComputeCarPowerDemands;
}
