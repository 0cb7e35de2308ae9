// A part's fighting values from its item, perks, the car's hero and the other parts, and the part's say
// in the damage aimed at it.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarWelds.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Car/PerkExplodeComponent.h"
#include "Game/Entity/DamageAbsorption.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/WeaponGroupComponent.h"

extern CVar car_applyConsoleModifiers;
extern CVar Car_WheelsPerks_CoefficientPower;
f32 ApplyPerkMultiplier(f32 base, f32 m);

namespace carpartparams {
constexpr f32 kMaxDeathBlastRadius = 10.0f;
constexpr u32 kMechanicsShield = 116;  // FUNC_SPOT_DAMAGE_ABSORPTION

// The item's definition table: the part's own when the item is its definition, else the definition of
// that name; null when the item names none.
const ScriptTable* ItemTable(const CarPart& part, const DamageItems::ItemRef& item) {
  if (item.Empty()) return nullptr;
  const EntityDef* def = part.Def() && part.Def()->nameId == item.name ? part.Def() : nullptr;
  if (!def)
    if (const EntityDefTable* defs = EntityDefTable::Get()) def = defs->Find(item.name);
  return def && def->scriptTable && def->scriptTable->IsTable() ? def->scriptTable : nullptr;
}

f32 Key(const ScriptTable* t, const char* key, f32 fallback = 0.0f) {
  f32 v = fallback;
  if (!t || !t->GetFloat(key, v) || !std::isfinite(v)) return fallback;
  return v;
}
bool Text(const ScriptTable* t, const char* key, const char* expected) {
  const char* v = nullptr;
  return t && t->GetString(key, v) && v && std::strcmp(v, expected) == 0;
}
// The interned name under the key, 0 when absent or empty.
u32 NameKey(const ScriptTable* t, const char* key) {
  const char* v = nullptr;
  return t && t->GetString(key, v) && v && v[0] ? NameTable::Intern(StringView(v)) : 0u;
}

// A number of the perk of that name (0 when the perk or the key is missing).
bool PerkNumber(u32 perkName, const char* key, f32* out) {
  if (!perkName || !CarItems().perkNumber) return false;
  DamageItems::ItemRef perk;
  perk.name = perkName;
  perk.qualifier = perkName;
  f32 v = 0.0f;
  if (!CarItems().perkNumber(perk, key, &v) || !std::isfinite(v)) return false;
  *out = v;
  return true;
}
f32 PerkValue(u32 perkName, const char* key) {
  f32 v = 0.0f;
  return PerkNumber(perkName, key, &v) ? v : 0.0f;
}

f32 HeroValue(const Car* car, const DamageItems::ItemRef& item, const char* key) {
  f32 v = 0.0f;
  if (!car || !CarItems().heroNumber || !CarItems().heroNumber(*car, item, key, &v) || !std::isfinite(v)) return 0.0f;
  return v;
}

// A powered part that is switched off counts for nothing.
bool PoweredOff(const CarPart& view, const ScriptTable* table) {
  return Key(table, "power_require") >= 1.0f && view.IsSwitchedOff();
}

bool IsPropellerKind(u32 kind) { return kind == kWheelPropeller || kind == kWheelTailPropeller; }

bool Suppressed(const Car* car, const EngineEntity& part) {
  if (!car || part.NetworkId() == kNoNetworkId) return false;
  for (CarNetId id : car->m_netSetup.suspendedWheels)
    if (id == static_cast<CarNetId>(part.NetworkId())) return true;
  return false;
}

bool AnyMovementPartFlagged(Car* car) {
  if (!car) return false;
  return car->AnyMovementPartFlagged();
}

const char* ItemText(const DamageItems::ItemRef& item) {
  const char* text = item.name ? NameTable::GetText(item.name) : nullptr;
  return text ? text : "";
}

bool IsOfClass(const EngineEntity* e, const char* name) {
  const ClassDescriptor* c = e ? ClassRegistry::FindByName(name) : nullptr;
  return c && e->IsA(*c);
}
}  // namespace carpartparams

using namespace carpartparams;

const ScriptTable* PartItemTable(const CarPart& part) { return ItemTable(part, GetEntityKepItem(&part)); }

bool ItemUpgradeTables(const CarPart& part, const ScriptTable* tables[2]) {
  const DamageItems::ItemRef& item = GetEntityKepItem(&part);
  tables[0] = ItemTable(part, item);
  tables[1] = nullptr;
  if (!tables[0]) return false;
  if (item.qualifier && item.qualifier != item.name) {
    DamageItems::ItemRef second;
    second.name = item.qualifier;
    tables[1] = ItemTable(part, second);
  }
  return true;
}

void CarPart::ReadPartParams(const PartParamsArgs& args) {
  // 1. The item and its definition; nothing changes without one.
  const DamageItems::ItemRef& item = GetEntityKepItem(this);
  const ScriptTable* stats = ItemTable(*this, item);
  if (!stats) return;
  // 2.
  Car* car = FindParentCar();
  const bool carFlag = AnyMovementPartFlagged(car);
  // 3. Health from the item, through the gameplay modifiers and the console coefficient.
  // An item without a health of its own leaves the part's health as it is.
  f32 h = 0.0f;
  HealthComponent* health = stats->GetFloat("health", h) && std::isfinite(h) ? HealthComponentType::Get(this) : nullptr;
  if (health && args.initial) m_itemHealth = h;
  if (args.modifiers && !args.modifiers->Empty() && args.modifierClass >= 0 && args.modifierClass < 3 &&
      CarItems().itemDefinition) {
    CarModifierTarget target;
    target.movementType = args.modifierClass;
    if (CarItems().itemDefinition(item, &target.itemDef, &target.itemSubtype))
      args.modifiers->Apply(h, StringView("health"), target);
  }
  if (car_applyConsoleModifiers.Int() != 0 && Key(stats, "console_health_coef") > 0.0f)
    h *= Key(stats, "console_health_coef");
  // 4. Every read starts again from the item.
  m_selfProtection = 0.0f;
  m_spotBoost = 0.0f;
  m_spotProtection = 0.0f;
  m_wheelPerkCoef = 0.0f;
  static CVar* defaultImpulse = CVar::Find("breakable_defaultBlastImpulse");
  m_deathBlastImpulse = defaultImpulse ? defaultImpulse->Float() : 0.0f;
  m_deathBlastCarImpulse = 0.0f;
  const f32 damageBase = Key(stats, "death_blast_damage");
  const f32 radiusBase = Key(stats, "death_blast_radius");
  const f32 collisionBase = Key(stats, "collision_damage");
  m_deathBlastImpulse = Key(stats, "death_blast_impulse_to_breakable", m_deathBlastImpulse);
  m_deathBlastCarImpulse = Key(stats, "death_blast_impulse_to_self");
  // 5. The innate perk, then the item's qualifier.
  f32 healthSum = 0.0f, damageSum = 0.0f, radiusSum = 0.0f, collisionSum = 0.0f;
  const u32 innate = NameKey(stats, "perk");
  for (u32 perk : {innate, item.qualifier}) {
    if (!perk) continue;
    healthSum += PerkValue(perk, "health_mul");
    damageSum += PerkValue(perk, "death_blast_damage_mul");
    radiusSum += PerkValue(perk, "death_blast_radius_mul");
    collisionSum += PerkValue(perk, "collision_damage_mul");
    m_selfProtection += PerkValue(perk, "self_protection_mul");
  }
  // 6. The hero's values, as its restrictions let them apply to this item.
  if (args.heroCar && args.heroCar->m_hero.def) {
    healthSum += HeroValue(args.heroCar, item, "health_mul");
    damageSum += HeroValue(args.heroCar, item, "death_blast_damage_mul");
    // The hero's threshold-speed bonus counts for this part unless its restriction leaves the item's
    // subtype out.
    const u64 mask = args.heroCar->m_hero.def->RestrictionMask("threshold_speed_and_odometer_mul");
    i32 subtype = -1;
    u32 defName = 0;
    if (mask != 0 && CarItems().itemDefinition) CarItems().itemDefinition(item, &defName, &subtype);
    m_useThresholdSpeedMul = mask == 0 || (subtype >= 0 && subtype < 64 && (mask & (u64{1} << subtype)) != 0);
  }
  // 7.
  m_deathBlastDamage = ApplyPerkMultiplier(damageBase, damageSum);
  m_deathBlastRadius = ApplyPerkMultiplier(radiusBase, radiusSum);
  if (m_deathBlastRadius > kMaxDeathBlastRadius) {
    CORE_LOG(LOG_ERROR,
             "'%s' has too large 'death_blast_radius' = %0.1f. current algorithm not desired for this. (max allowed "
             "'death_blast_radius' = 10.0)",
             ItemText(item), static_cast<double>(m_deathBlastRadius));
    m_deathBlastRadius = kMaxDeathBlastRadius;
  }
  // 8. Structure parts take the car's structure bonuses (health and collision damage).
  if (car && Text(stats, "ui_part_filter", "5_Structure")) {
    healthSum += car->Params().fortifier[0];
    collisionSum += car->Params().fortifier[1];
  }
  // 9.
  m_collisionDamageFactor = std::clamp(ApplyPerkMultiplier(collisionBase, collisionSum) + 1.0f, 0.0f, FLT_MAX);
  // 10. The perks are installed once, by the initial reads.
  if (args.initial) InstallPartItemPerks(*this);
  // 12. Parts of the same item set.
  const u32 itemSet = NameKey(stats, "item_set");
  auto forEachView = [&](auto&& f) {
    if (args.cabin) f(*args.cabin);
    for (u32 i = 0; i < args.partCount; ++i)
      if (const CarPart* view = args.parts[i]) f(*view);
  };
  if (itemSet) {
    forEachView([&](const CarPart& view) {
      const ScriptTable* t = ItemTable(view, GetEntityKepItem(&view));
      if (t && NameKey(t, "item_set") == itemSet && !PoweredOff(view, t)) healthSum += Key(t, "item_set_health_mul");
    });
  }
  // 13. Movement parts: the running gear of the same kind and the innate perks it shares.
  if (kind != kWheelNone) {
    const bool matching = !Suppressed(car, *this) && IsPropellerKind(kind) == carFlag;
    const f32 t = Key(stats, "track_set_health_mul");
    const f32 tmax = Key(stats, "track_set_health_max");
    f32 trackSum = 0.0f;
    u32 sameKind = 0, samePerk = 0;
    for (u32 i = 0; i < args.partCount; ++i) {
      const CarPart* view = args.parts[i];
      if (!view) continue;
      const DamageItems::ItemRef& viewItem = GetEntityKepItem(view);
      const ScriptTable* vt = ItemTable(*view, viewItem);
      if (PoweredOff(*view, vt)) continue;
      const char* typeName = nullptr;
      const u32 v = static_cast<u32>(vt && vt->GetString("type", typeName) && typeName
                                         ? WheelTypeFromName(StringView(typeName))
                                         : kWheelNone);
      if (v != kWheelNone && !matching) continue;
      if (vt) healthSum += Key(vt, "wheels_health_mul");
      if (t != 0.0f && v != kWheelNone && IsPropellerKind(v) == carFlag) trackSum += Key(vt, "track_set_health_mul");
      if (v != kWheelNone && IsPropellerKind(v) == IsPropellerKind(kind)) ++sameKind;
      if (innate && NameKey(vt, "perk") == innate) ++samePerk;
    }
    healthSum += std::min(std::max(trackSum - t, 0.0f), tmax);
    if (sameKind && samePerk)
      m_wheelPerkCoef = std::pow(static_cast<f32>(samePerk) / static_cast<f32>(sameKind),
                                 Car_WheelsPerks_CoefficientPower.Float()) /
                        static_cast<f32>(samePerk);
  }
  // 14. Parts welded to this one that lend it health.
  if (const WeldGraphComponent* weld = WeldGraphComponentType::Get(this); weld && !carFlag) {
    for (u32 i = 0; i < args.partCount; ++i) {
      const CarPart* view = args.parts[i];
      if (!view || view == this || view->IsRemoved() || (view->m_stateFlags & ENTITY_DEAD)) continue;
      const f32 lent = Key(ItemTable(*view, GetEntityKepItem(view)), "child_part_health_mul");
      if (lent != 0.0f && !Suppressed(car, *view) && weld->IsWeldedTo(view->Handle())) healthSum += lent;
    }
  }
  // 15. The maximum; a later read keeps the health ratio, the initial one fills the part up.
  if (health) {
    const f32 maximum = ApplyPerkMultiplier(h, healthSum) * std::max(args.healthScale, 0.001f);
    const f32 old = health->resists.maxHealth;
    if (std::isfinite(maximum) && (args.initial || maximum != old)) {
      const f32 current = std::min(health->resists.health, old);
      const f32 ratio = old > 0.0f ? current / old : 1.0f;
      health->resists.maxHealth = maximum;
      health->resists.health = args.initial ? maximum : std::min(maximum * ratio, maximum);
    }
  }
  // 16. The perk explosion with the same modifiers (the shield and the stealth detector follow through the
  // car modules' parameter read); the absorbing parts are listed again from scratch by their perks.
  if (DamageAbsorptionComponent* absorption = DamageAbsorptionComponent::Get(this)) absorption->absorbers.Clear();
  if (PerkExplodeComponent* explode = PerkExplodeComponent::Find(this); explode && Def() && Def()->scriptTable) {
    CarModifierTarget target;
    target.movementType = args.modifierClass;
    if (CarItems().itemDefinition) CarItems().itemDefinition(item, &target.itemDef, &target.itemSubtype);
    explode->ApplyModifiers(*Def()->scriptTable, args.modifiers, &target);
  }
  // 17. Parts bound together in the editor fire as one group: the last bound part's group is taken.
  if (const f32 bind = Key(stats, "editor_bind_group"); bind != 0.0f) {
    if (WeaponGroupComponent* own = WeaponGroupComponentType::Get(this)) {
      const WeaponGroupComponent* source = nullptr;
      for (u32 i = 0; i < args.partCount; ++i) {
        const CarPart* view = args.parts[i];
        if (!view || Key(ItemTable(*view, GetEntityKepItem(view)), "editor_bind_group") != bind) continue;
        if (const WeaponGroupComponent* g = WeaponGroupComponentType::Get(view)) source = g;
      }
      if (source) own->SetGroup(source->group);
    }
  }
  // The sockets are refreshed by the car's recomputation (Car::RecalcParams), after every part's read.
}

void CarPart::PrepareIncomingDamage(const DamageInfo& request, DamageInfo& result) {
  // 1.
  Car* car = FindParentCar();
  // 2. A no-damage phase takes nothing and passes nothing on.
  if (!m_damageAllowed) {
    result.amount = result.restDamage = 0.0f;
    return;
  }
  // 3. A dead part passes everything on.
  if (m_stateFlags & (ENTITY_DEAD | ENTITY_REMOVED)) {
    result.amount = 0.0f;
    result.restDamage = request.amount;
    return;
  }
  // 4. A part on a decoration anchor is scenery.
  if (IsOfClass(Parent(), "DecorationAnchor")) {
    result.amount = result.restDamage = 0.0f;
    return;
  }
  // 5.
  if (!car) {
    result.restDamage = request.amount;
    return;
  }
  const ScriptTable* stats = ItemTable(*this, GetEntityKepItem(this));
  // 6. The attacker's Dynamo hero and the car's structure bonuses.
  if (!request.Has(DMG_IGNORE_DAMAGE_SCALE)) {
    f32 amount = request.amount;
    EngineEntity* attacker = EntityIdTable::Get(request.attackerHandle);
    const Car* attackerCar = attacker ? GetOwnerCar(attacker) : nullptr;
    const CarHeroDef* hero = attackerCar ? attackerCar->m_hero.def : nullptr;
    if (hero && hero->mechanics == CarHeroMechanics::Dynamo && request.Has(DMG_ENERGY)) {
      const bool inEffect = attackerCar->m_hero.active ||
                            (attackerCar->m_hero.energy >= hero->activation_threshold && !hero->manual_trigger);
      EngineEntity* source = request.inflictor;
      const Car* sourceCar = AsCar(source);
      const bool excluded = IsOfClass(source, "Turret") || IsOfClass(source, "Quadrocopter") ||
                            (sourceCar && sourceCar->IsDeployedBySkill());
      if (inEffect && !excluded)
        amount = ApplyPerkMultiplier(amount, m_important ? hero->hero_damage_mul : -hero->hero_damage_mul);
    }
    result.amount = amount;
    if (Text(stats, "ui_part_filter", "5_Structure")) {
      // Damage transmission, then the resistance of the kind.
      result.transmissionBonus = car->Params().fortifier[2];
      static constexpr u32 kKinds[7] = {DMG_BLAST, DMG_COLLISION, DMG_DIRECT, DMG_ENERGY, DMG_FLAME, DMG_FROST, DMG_SAW};
      for (u32 i = 0; i < 7; ++i)
        if ((result.flags & 0xFFu) == kKinds[i]) result.resistBonus = car->Params().fortifier[3 + i];
    }
  }
  // 8. The shield perk absorbs up to its value while it has no stacks.
  if (!result.Has(DMG_SUICIDE) && m_perkMechanics == kMechanicsShield && result.Has(DMG_NO_AURA_BONUS) &&
      perk.stack == 0) {
    const f32 d = perk.value - result.amount;
    result.amount = d >= 0.0f ? 0.0f : -d;
  }
  // 10. A part that cannot be damaged hands the damage to its car.
  if (!(m_setupFlags & kEntityDamageable)) {
    result.redirectTarget = car;
    return;
  }
  // 11. A weak point that matters, or a part with a death blow to come, is worth the HUD's notice.
  bool important = request.Has(DMG_WEAK_POINT);
  if (important && Def() && Def()->scriptTable && Def()->scriptTable->IsTable()) {
    bool v = true;
    Def()->scriptTable->GetBool("is_weak_point_important", v);
    important = v;
  }
  if (!car->IsDeployedBySkill() && (CanEmitDeathBlow() || important)) result.flags |= DMG_HUD_IMPORTANT;
}
