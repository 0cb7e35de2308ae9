/*
 * Collects the numbers that perks, item sets and modules add to the contact weapons, and passes
 * each weapon on to its own parameter read. The small readers turn a missing table, key, perk or
 * non-finite number into a neutral value, so the sums above them need no checks. The saw and
 * shredder sums end up in a SawDamageInputs, which keeps the share of the car's item apart from
 * the part's own share, so that one item's perks are not counted twice.
 */
#include "Game/Weapons/ContactPartParams.h"

#include <cmath>

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Car/PerkMachineDef.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Weapons/ChainSaw.h"
#include "Game/Weapons/ExplodingSpear.h"
#include "Game/Weapons/SawWeaponLogic.h"
#include "Game/Weapons/ShredderGun.h"

namespace {
const ScriptTable* DefTableOf(const CarPart& part) {
  const ScriptTable* t = part.Def() ? part.Def()->scriptTable : nullptr;
  return t && t->IsTable() ? t : nullptr;
}
// Gives 0 for a null table, a missing key or an empty text; the callers read 0 as "no name" and
// skip the lookup.
u32 NamedKey(const ScriptTable* t, const char* key) {
  const char* v = nullptr;
  return t && t->GetString(key, v) && v && v[0] ? NameTable::Intern(StringView(v)) : 0u;
}
// The item service is a hook that may be unset, and then perks add 0. A non-finite number also
// becomes 0, because one NaN would spoil the whole sum it is added to.
f32 PerkNumberOf(u32 perkName, const char* key) {
  if (!perkName || !CarItems().perkNumber) return 0.0f;
  // The item services read the perk named by a reference's qualifier.
  DamageItems::ItemRef perk;
  perk.name = perk.qualifier = perkName;
  f32 v = 0.0f;
  return CarItems().perkNumber(perk, key, &v) && std::isfinite(v) ? v : 0.0f;
}
f32 FloatKey(const ScriptTable* t, const char* key, f32 fallback = 0.0f) {
  f32 v = fallback;
  if (!t || !t->GetFloat(key, v) || !std::isfinite(v)) return fallback;
  return v;
}
}  // namespace

// The two perks are read separately, so a perk named in both places adds its number twice.
f32 PartPerkKeySum(const CarPart& part, const char* key) {
  const u32 innate = NamedKey(DefTableOf(part), "perk");
  const u32 qualifier = GetEntityKepItem(&part).qualifier;
  return PerkNumberOf(innate, key) + PerkNumberOf(qualifier, key);
}

namespace {
// Takes the set's name instead of a part, so the cabin saw can pass the set from the car's own
// definition.
f32 CarItemSetKeySum(Car* car, u32 set, const char* key) {
  if (!car || !set) return 0.0f;
  f32 sum = 0.0f;
  for (u32 i = 0; i < car->PartCount(); ++i) {
    const CarPart* p = car->PartAt(i);
    const ScriptTable* t = p && !p->IsRemoved() ? DefTableOf(*p) : nullptr;
    if (!t || NamedKey(t, "item_set") != set) continue;
    // A switched-off part drops out only when it needs at least 1 power; a passive set part keeps
    // counting.
    if (FloatKey(t, "power_require") >= 1.0f && p->IsSwitchedOff()) continue;
    sum += FloatKey(t, key);
  }
  return sum;
}
}  // namespace

f32 PartItemSetKeySum(const CarPart& part, const char* key) {
  const u32 set = NamedKey(DefTableOf(part), "item_set");
  return set ? CarItemSetKeySum(part.FindParentCar(), set, key) : 0.0f;
}

// The modifier is a bonus on top of 1: 0.25 gives 1.25, and a part without the component gives
// exactly 1.
f32 PartPerkDamageMultiplier(const CarPart& part) {
  const PerkComponent* c = PerkComponent::Find(&part);
  const f32 bonus = c ? c->GetModifiers(PerkModValueType::damage).multiply : 0.0f;
  return std::isfinite(bonus) ? 1.0f + bonus : 1.0f;
}

f32 ModulesChargingTimeMul(const CarPart& saw) {
  auto term = [](const CarPart& p) {
    const f32 u = FloatKey(DefTableOf(p), "charging_time_mul");
    if (u == 0.0f) return 0.0f;
    const f32 q = PartPerkKeySum(p, "charging_time_mul_mul");
    // A negative q divides, so the result shrinks toward 0 without changing sign. With u = 0.2, q
    // = 0.5 gives 0.3 and q = -0.5 gives 0.2 / 1.5 = 0.133.
    return q >= 0.0f ? (1.0f + q) * u : u / (1.0f - q);
  };
  f32 m = term(saw);
  if (Car* car = saw.FindParentCar()) {
    const bool flagged = car->AnyMovementPartFlagged();
    for (u32 i = 0; i < car->PartCount(); ++i) {
      const CarPart* p = car->PartAt(i);
      // The saw was already added before the loop, even if it is switched off; skipping it here
      // keeps it from counting twice.
      if (!p || p == &saw || p->IsRemoved() || p->IsSwitchedOff()) continue;
      const bool propeller = p->kind == kWheelPropeller || p->kind == kWheelTailPropeller;
      const bool counts = p->kind == kWheelNone || (propeller ? flagged : !flagged);
      if (counts) m += term(*p);
    }
  }
  return std::isfinite(m) ? m : 0.0f;
}

f32 PartDamageMulParam(const CarPart& part) {
  const f32 p = PartPerkKeySum(part, "damage_mul");
  return std::isfinite(p) ? p : 0.0f;
}

f32 ApplyPartDamageMul(f32 x, f32 p) {
  if (p == 0.0f) return x;
  // With x = 100, a p of 0.5 gives 150 and a p of -0.5 gives 100 / 1.5 = 66.7; the divisor stays
  // above 1, so it cannot reach zero.
  return p > 0.0f ? (1.0f + p) * x : x / (1.0f - p);
}

SawDamageInputs SawDamageInputsOf(CarPart& part) {
  SawDamageInputs in;
  Car* car = part.FindParentCar();
  const DamageItems::ItemRef source = car ? GetEntityKepItem(car) : DamageItems::ItemRef{};
  const DamageItems::ItemRef& own = GetEntityKepItem(&part);
  // Without a car or a car item the source share keeps its default, and the part's own perks carry
  // the sum.
  if (!source.Empty()) {
    const ScriptTable* carDef = car->Def() && car->Def()->scriptTable && car->Def()->scriptTable->IsTable()
                                    ? car->Def()->scriptTable
                                    : nullptr;
    in.sourcePerkMul = PerkNumberOf(NamedKey(carDef, "perk"), "saw_damage_mul") +
                       PerkNumberOf(source.qualifier, "saw_damage_mul");
  }
  // With no source item the part's own perks still count, once.
  in.ownPerksJoin = source.Empty() || !(source == own);
  // Filled in even when ownPerksJoin is false; the flag tells the reader whether this share is to
  // be added.
  in.ownPerkMul = PartPerkKeySum(part, "saw_damage_mul");
  const PerkDefTable& perks = PerkDefTable::Get();
  const u32 innate = NamedKey(DefTableOf(part), "perk");
  in.ownPerks[0] = innate ? perks.Find(innate) : nullptr;
  in.ownPerks[1] = own.qualifier ? perks.Find(own.qualifier) : nullptr;
  in.grinderCar = car && !car->AnyMovementPartFlagged();
  in.listedPart = car && carpartmechanics::ListedPart(*car, part);
  in.itemSetMul = PartItemSetKeySum(part, "item_set_saw_damage_mul");
  return in;
}

SawDamageInputs CabinSawDamageInputs(Car& car) {
  SawDamageInputs in;
  const ScriptTable* d = car.Def() && car.Def()->scriptTable && car.Def()->scriptTable->IsTable()
                             ? car.Def()->scriptTable
                             : nullptr;
  // The car reads its own saw for its own item: the item's perks count once, as the source's.
  const DamageItems::ItemRef& item = GetEntityKepItem(&car);
  const f32 perks =
      PerkNumberOf(NamedKey(d, "perk"), "saw_damage_mul") + PerkNumberOf(item.qualifier, "saw_damage_mul");
  // The same sum goes into just one of the two slots: the own share when the car has no item,
  // otherwise the source share with joining switched off.
  in.ownPerksJoin = item.Empty();
  (in.ownPerksJoin ? in.ownPerkMul : in.sourcePerkMul) = perks;
  in.itemSetMul = CarItemSetKeySum(&car, NamedKey(d, "item_set"), "item_set_saw_damage_mul");
  return in;
}

void ReadContactPartParams(CarPart& part) {
  if (ChainSaw* saw = AsChainSaw(&part))
    saw->ReadSawParams();
  else if (ShredderGun* gun = AsShredderGun(&part))
    gun->ReadSawParams();
  else if (part.IsA(ExplodingSpear::s_class))
    static_cast<ExplodingSpear&>(part).ReadBlastParams();
}
