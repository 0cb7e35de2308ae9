/*
 * Computes a weapon's heat parameters in stages and stores them in its heat state. Setup reads the
 * definition's keys, applies the game mode, folds in the weapon's own multipliers, then sums those
 * of the car, its parts and the hero before clamping the results. SetupForPart gathers these
 * contributors from a car and hands them to Setup, while the character hook runs Setup with none.
 * The order of the stages matters, because multipliers add up within a stage but compound between
 * stages.
 */
#include "Game/Weapons/WeaponHeat.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Car/Car.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Weapons/AmmoStore.h"

namespace {
// NaN becomes 0 and positive infinity becomes the largest float. Negative values pass through, so
// callers apply their lower bound first.
f32 Cap(f32 v) { return std::isnan(v) ? 0.0f : std::min(v, FLT_MAX); }

f32 Float(const ScriptTable* t, const char* key, f32 fallback, bool* present = nullptr) {
  f32 v = fallback;
  const bool got = t && t->IsTable() && t->GetFloat(key, v) && std::isfinite(v);
  // The flag is only ever raised, so one bool can be passed through several reads to learn whether
  // at least one key was there.
  if (present) *present = *present || got;
  return got ? v : fallback;
}

// A perk key over the perk that the definition names, then over the item's own perk.
void AddPerkKey(const ScriptTable* def, const DamageItems::ItemRef& item, const char* key, f32& to) {
  f32 v = 0.0f;
  if (DefinitionPerkNumber(def, key, &v)) to += v;
  v = 0.0f;
  if (!item.Empty() && CarItems().perkNumber && CarItems().perkNumber(item, key, &v) && std::isfinite(v)) to += v;
}

bool ListsSubtype(const ScriptTable* def, i32 subtype) {
  ScriptTable list;
  if (!def || !def->IsTable() || !def->GetTable("subtypes_with_extra_bonus", list)) return false;
  for (i32 i = 0; i < list.Length(); ++i) {
    i32 v = 0;
    if (list.GetIntAt(i, v) && v == subtype) return true;
  }
  return false;
}
}  // namespace

f32 HeatAccumulator::Value() const {
  const f32 v = base + add;
  // A negative multiplier divides instead of subtracting, so the divisor stays above 1 and a
  // reduction can't reach zero or change the sign. For a value of 10, mul 0.5 gives 15, mul -0.5
  // gives about 6.67 and mul -1 gives 5.
  return mul >= 0.0f ? (1.0f + mul) * v : v / (1.0f - mul);
}

void WeaponHeat::Setup(const ScriptTable* weaponDef, const DamageItems::ItemRef& weaponItem, i32 subtype,
                       f32 altHeatIncMul, f32 altHeatDecMul, const WeaponHeatPart* car, const WeaponHeatPart* parts,
                       u32 partCount, const Car* heroCar, const GameModeModifiers* modifiers) {
  bool any = false;
  f32 inc0 = Float(weaponDef, "heat_inc", 0.0f, &any);
  f32 max0 = Float(weaponDef, "heat_max", 100.0f, &any);
  f32 dec0 = Float(weaponDef, "heat_dec", 1.0f, &any);
  // With none of the three keys present only the enabled flag is written. One key is enough to
  // enable heat, and the others then take 0, 100 and 1.
  if (!any) {
    enabled = 0;
    return;
  }
  enabled = 1;
  ApplyGameModeModifiers(modifiers, weaponItem, "heat_inc", inc0);
  ApplyGameModeModifiers(modifiers, weaponItem, "heat_max", max0);
  ApplyGameModeModifiers(modifiers, weaponItem, "heat_dec", dec0);
  // Keeps the decrease after the game mode but before alternate mode, perks and parts.
  heatDecRaw = dec0;
  HeatAccumulator inc{inc0, 0, altHeatIncMul}, max{max0, 0, 0}, dec{dec0, 0, altHeatDecMul};
  AddPerkKey(weaponDef, weaponItem, "heat_inc_mul", inc.mul);
  AddPerkKey(weaponDef, weaponItem, "heat_max_mul", max.mul);
  AddPerkKey(weaponDef, weaponItem, "heat_dec_mul", dec.mul);
  const f32 inc1 = inc.Value(), max1 = max.Value(), dec1 = dec.Value();
  // The first stage becomes the new base, so later multipliers compound with it. An increase of 10
  // with a weapon perk of 0.2 and parts of 0.5 gives 12 and then 18, not the 17 of a single sum.
  inc = {inc1, 0, 0};
  max = {max1, 0, 0};
  dec = {dec1, 0, 0};
  HeatAccumulator hs{inc1, 0, Float(weaponDef, "heat_inc_high_speed_self", 0.0f)}, ls{dec1, 0, 0};

  const auto addPart = [&](const WeaponHeatPart& p) {
    if (!p.def || !p.def->IsTable()) return;
    i32 require = 0;
    p.def->GetInt("power_require", require);
    if (require > 0 && p.entity && p.entity->IsA(CarPart::s_class) && CarPowerParts().component) {
      const PowerComponent* power = CarPowerParts().component(p.entity);
      // A part that requires power and is switched off contributes nothing. One without a power
      // component still counts.
      if (power && !power->on) return;
    }
    // Here the part's multiplier is itself the base, and its perks scale it: 0.2 with a perk of
    // 0.5 contributes 0.3.
    HeatAccumulator xi{Float(p.def, "heat_inc_mul", 0.0f), 0, 0};
    HeatAccumulator xm{Float(p.def, "heat_max_mul", 0.0f), 0, 0};
    HeatAccumulator xd{Float(p.def, "heat_dec_mul", 0.0f), 0, 0};
    if (ListsSubtype(p.def, subtype)) {
      xi.add = Float(p.def, "subtypes_heat_inc_mul", 0.0f);
      xd.add = Float(p.def, "subtypes_heat_dec_mul", 0.0f);
    }
    AddPerkKey(p.def, p.item, "heat_inc_mul_mul", xi.mul);
    AddPerkKey(p.def, p.item, "heat_max_mul_mul", xm.mul);
    AddPerkKey(p.def, p.item, "heat_dec_mul_mul", xd.mul);
    inc.mul += xi.Value();
    max.mul += xm.Value();
    dec.mul += xd.Value();
    // The high-speed increase and low-speed decrease receive the same part multipliers as the
    // plain rates, plus a speed-specific share.
    hs.mul += xi.Value() + Float(p.def, "heat_inc_high_speed", 0.0f);
    ls.mul += xd.Value() + Float(p.def, "heat_dec_low_speed", 0.0f);
  };
  if (car && !car->item.Empty()) addPart(*car);
  for (u32 i = 0; parts && i < partCount; ++i) addPart(parts[i]);
  if (heroCar && CarItems().heroNumber) {
    f32 g = 0.0f;
    if (CarItems().heroNumber(*heroCar, weaponItem, "heat_inc_mul", &g) && std::isfinite(g)) inc.mul += g;
  }
  maxHeat = Cap(std::max(max.Value(), 0.1f));
  heatIncStill = Cap(std::max(inc.Value(), 0.0f));
  // The minimum and maximum keep the rates ordered: the fast increase never exceeds the still one,
  // and standing still never cools more slowly than moving. A fast increase of 8 against a still
  // one of 6 is stored as 6.
  heatIncFast = std::min(Cap(std::max(hs.Value(), 0.0f)), heatIncStill);
  coolFast = Cap(std::max(dec.Value(), 0.0f));
  coolStill = Cap(std::max(coolFast, ls.Value()));
  itemSubtype = subtype;
}

// Bounds only the value returned; the stored heat stays as it is.
f32 WeaponHeat::GetHeat() const { return std::clamp(heat, 0.0f, maxHeat); }

void WeaponHeat::SetupForPart(EngineEntity& part, const ScriptTable* def, const DamageItems::ItemRef& item, Car* car,
                              f32 altHeatIncMul, f32 altHeatDecMul) {
  auto table = [](const EngineEntity& e) { return e.Def() ? e.Def()->scriptTable : nullptr; };
  WeaponHeatPart carRecord;
  WeaponHeatPart parts[Car::kMaxCarParts];
  u32 n = 0;
  if (car) {
    carRecord = {car, table(*car), GetEntityKepItem(car)};
    // The weapon itself is skipped because its keys already enter through `def`, and counting it
    // again would apply its multipliers twice. Empty slots are skipped too.
    for (u32 i = 0; i < car->PartCount() && n < Car::kMaxCarParts; ++i)
      if (CarPart* p = car->PartAt(i); p && p != &part) parts[n++] = {p, table(*p), GetEntityKepItem(p)};
  }
  i32 subtype = 0;
  u32 itemDef = 0;
  // A failed lookup may have written to the subtype, so it is put back to 0.
  if (CarItems().itemDefinition && !CarItems().itemDefinition(item, &itemDef, &subtype)) subtype = 0;
  const GameModeModifiers modifiers = CarGameModeModifiers(car);
  Setup(def, item, subtype, altHeatIncMul, altHeatDecMul, car ? &carRecord : nullptr, parts, n, car, &modifiers);
  owner = &part;
}

void InstallCharacterWeaponHeat() {
  DvCharacterWeapon::SetHeatSetup([](HeatState& heat, const ScriptTable* def, const DamageItems::ItemRef& item) {
    WeaponHeat setup;
    setup.Setup(def, item, 0, 0.0f, 0.0f, nullptr, nullptr, 0, nullptr);
    // Copies the entire base state, so the character weapon's running heat is replaced along with
    // its parameters.
    heat = static_cast<const HeatState&>(setup);
  });
}

void RemoveCharacterWeaponHeat() { DvCharacterWeapon::SetHeatSetup(nullptr); }
