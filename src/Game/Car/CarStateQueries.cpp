// The car's outgoing damage multiplier and protection sum, and the small state queries weapons, the
// HUD and the rules ask: the car's scales and bonuses, its cabin perk's mechanic, its hero and the
// shield, each folded in by the perk formula F(m) = 1 + m (m >= 0) or 1 / (1 - m).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <btBulletDynamicsCommon.h>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Math/Box.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Renderer/SceneRecordContainers.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPartDetach.h"
#include "Game/Car/CarStateQueries.h"
#include "Game/Car/Services/CarDamageQueries.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/WeaponGroupComponent.h"

// Builds the outgoing multiplier in stages: aura and script scales chosen by damage flags, then
// the general bonus, then the cabin perk, and last the hero and shield share passed through F.
// Protection is a plain sum instead, so its terms neither scale one another nor pass through F.
// The other methods read or write the same car records: mass, ownership, AI target, scene item and
// freeze state. Answers owned by other systems arrive through function pointers that may be null,
// and every use tests the pointer first and falls back to a neutral result.
extern CVar car_leviathanWeaponGroups;

// The static is built on first use, so start-up code can fill the hooks through the returned
// reference whatever the initialisation order.
CarDamageQueryHooks& CarDamageQueries() {
  static CarDamageQueryHooks hooks;
  return hooks;
}

namespace carqueries {
using M = PerkMechanic;
using H = CarHeroMechanics;

// Equal bonuses and penalties cancel: 0.5 gives 1.5 and -0.5 gives 1 / 1.5 = 0.667. A penalty
// therefore shrinks the result towards zero without reaching it or turning it negative.
f32 F(f32 m) { return m >= 0.0f ? 1.0f + m : 1.0f / (1.0f - m); }

// The ENEMIES_AROUND_DAMAGER charge: rising over the active phase (stack 1), falling over the cooling
// one; the two hand their shares over when the phase changes.
f32 EnemiesAroundProgress(const CarPerkState& p, const PerkDef& d, f64 now) {
  // Subtracted in double before narrowing, because a long game time held in a float would lose the
  // fraction of a second.
  const f64 left = p.timer - now;
  // The timer is the end of the phase: with perk_time 10 and 4 seconds left the charge is 1 - 0.4
  // = 0.6. A phase without a duration counts as fully charged here and as empty in the cooling
  // branch.
  if (p.stack >= 1) return d.perk_time > 0.0f ? std::clamp(1.0f - static_cast<f32>(left / d.perk_time), 0.0f, 1.0f) : 1.0f;
  return d.perk_param > 0.0f ? std::clamp(static_cast<f32>(left / d.perk_param), 0.0f, 1.0f) : 0.0f;
}

// Step 3: the cabin perk's factor on b.
f32 CabinPerkFactor(const Car& car, f32 b, const Car::DamageMulOptions& o, f64 now) {
  const CarPerkState& p = car.perk;
  // The result is b already multiplied, not the factor alone, so a missing or inactive perk hands
  // b back unchanged.
  if (!p.def) return b;
  const PerkDef& d = *p.def;
  const f32 S = static_cast<f32>(p.stack), V = p.value, A = p.aux;
  switch (d.mechanics) {
    case M::ENERGY_SHIFTING:
    case M::SCARLET_SPEEDSTER: return V > 0.0f ? b * (V + 1.0f) : b;
    // The one case that goes through F, so a negative perk_damage_mul divides. V = 5 of max_stack
    // 10 with a mul of 0.4 gives F(0.2) = 1.2; the share is capped at 1 and a max_stack of 0
    // yields no bonus.
    case M::ENRAGE: {
      const f32 share = d.max_stack != 0 ? V / static_cast<f32>(d.max_stack) : 0.0f;
      return share > 0.0f ? b * F(d.perk_damage_mul * std::min(share, 1.0f)) : b;
    }
    // Tests for non-zero rather than positive: a negative V is let through and lowers the damage.
    case M::AMBUSHER:
    case M::SCRIPT_PERK_VALUE_PARAM_BUFF: return V != 0.0f ? b * (d.perk_damage_mul * V + 1.0f) : b;
    case M::FENDER_BENDER:
      if (!(d.perk_time > 0.0f)) return b;
      // The bonus fades linearly as the timer runs out: 2 of 8 seconds left with a mul of 0.4
      // gives 0.25 * 0.4 + 1 = 1.1.
      return b * (std::clamp(static_cast<f32>((p.timer - now) / d.perk_time), 0.0f, 1.0f) * d.perk_damage_mul + 1.0f);
    case M::ENEMIES_AROUND_DAMAGER: return b * (d.perk_damage_mul * EnemiesAroundProgress(p, d, now) + 1.0f);
    case M::WILD_DRIFT: return !o.noStance && p.timer > now ? b * (d.perk_damage_mul + 1.0f) : b;
    case M::WILDER_DRIFT:
      // Runs in a straight line from perk_damage_mul near V = 0 to perk_max_score at V = 1: with
      // 0.1 and 0.3, V = 0.5 gives a factor of 1.2. V is not clamped here.
      return !o.noStance && V > 0.0f ? b * ((d.perk_max_score - d.perk_damage_mul) * V + d.perk_damage_mul + 1.0f) : b;
    case M::UNICORN_RIDE:
    case M::SCRIPT_PERK_STACK_PARAM_BUFF: return S > 0.0f ? b * (d.perk_damage_mul * S + 1.0f) : b;
    case M::MONSTER_CAR: {
      // The late bonus needs at least one stack and an expired timer. It adds to the stack bonus,
      // while perk_param multiplies the whole and applies even at stack 0.
      const f32 late = S > 0.0f && now >= p.timer ? d.perk_score : 0.0f;
      return (d.perk_param + 1.0f) * b * (S * d.perk_damage_mul + 1.0f + late);
    }
    case M::UNSHAKEN:
      // This perk counts only when the caller says the target is shaken; after that it shares the
      // stack 2 rule below.
      if (!o.shaken) return b;
      [[fallthrough]];
    case M::OVERCALCINATION: return p.stack == 2 ? b * (d.perk_damage_mul + 1.0f) : b;
    case M::SPEED_VS_DAMAGE: return p.stack == 1 ? b * (d.perk_param * A + d.perk_damage_mul + 1.0f) : b;
    default: return b;
  }
}

// Step 4: the hero's share e.
f32 HeroBonus(const Car& car, const Car::DamageMulOptions& o) {
  const CarHeroState& h = car.m_hero;
  if (!h.def) return 0.0f;
  const f32 value = h.def->hero_damage_mul;
  switch (h.def->mechanics) {
    // The caller can switch this bonus off with noStance, as it can for the two drift perks.
    case H::Agressor: return h.active && !o.noStance ? value : 0.0f;
    // A started unit of energy counts whole: 2.1 energy at a value of 0.1 gives 0.3. Egoist below
    // rounds to the nearest unit instead.
    case H::Sniper: return h.active ? std::ceil(h.energy) * value : 0.0f;
    case H::Rogue:
    case H::Ninja: return h.active ? value : 0.0f;
    case H::Bomber: {
      // The bonus also holds before activation, once the energy has reached the threshold and no
      // penalty is set.
      if (!h.active && (h.def->activation_threshold > h.energy || h.penalty)) return 0.0f;
      const auto test = CarDamageQueries().bomberTargetOk;
      // With no target test installed the bonus is granted.
      return !test || test(car) ? value : 0.0f;
    }
    case H::Egoist: return h.active ? std::floor(h.energy + 0.5f) * value : 0.0f;
    default: return 0.0f;
  }
}
}  // namespace carqueries

using namespace carqueries;

// Flags are not exclusive: a hit carrying several of them is multiplied by the scale of each.
f32 Car::GetDamageMul(u32 flags, const DamageMulOptions& o) const {
  const f64 now = g_FrameTimer.gameTime;
  const f32* k = m_script.damageScales;
  f32 a = m_auraModifiers.weaponDamageMul * m_script.weaponDamageScale;
  if (o.extra) a *= m_damageFactors.extraMul;
  if (flags & DMG_DIRECT) a *= k[kScaleDirect];
  if (flags & DMG_BLAST) a *= k[kScaleBlast];
  if (flags & DMG_COLLISION) a *= k[kScaleCollision];
  if (flags & DMG_ENERGY) a *= k[kScaleEnergy] * (1.0f + m_damageFactors.energyBonus);
  if (flags & DMG_SAW) a *= k[kScaleSaw];
  if (flags & DMG_FLAME) {
    a *= k[kScaleFlame];
    if (perk.def && perk.def->mechanics == M::FIRE_GOD && perk.timer > now) a *= 1.0f + perk.def->perk_damage_mul;
    if (m_hero.def && m_hero.def->mechanics == H::GreenFlame && m_hero.active) a *= 1.0f + m_hero.def->hero_damage_mul;
  }
  // Separate from DMG_SAW: the option and the flag are tested independently, so both scales can
  // apply to one query.
  if (o.saw) a *= m_auraModifiers.chainsawDamageMul;
  const f32 b = (1.0f + m_damageFactors.generalBonus) * a;
  const f32 c = CabinPerkFactor(*this, b, o, now);
  f32 e = HeroBonus(*this, o);
  // Joins the hero's share before F, so the two add up: 0.2 and 0.3 give 1.5, not 1.2 * 1.3 =
  // 1.56.
  if (CarDamageQueries().shieldDamageBonus) e += CarDamageQueries().shieldDamageBonus(*this);
  return c * F(e);
}

// A null hitPart leaves out the part-specific terms and brings in ownProtection instead. The sum
// is returned unclamped, so callers must cope with values below 0 or above 1.
f32 Car::GetGlobalProtection(const EngineEntity* hitPart, u32 flags) const {
  f32 sum = m_damageFactors.baseProtection + m_perkOutputs.protection + m_auraModifiers.protection +
            m_spotPerks.protection;
  if (!hitPart) sum += m_damageFactors.ownProtection;
  if (m_hero.def && m_hero.def->mechanics == H::Armor && m_hero.active) sum += m_hero.def->hero_damage_mul;
  if (perk.def) {
    if (perk.def->mechanics == M::SCRIPT_PERK_VALUE_PARAM_BUFF && perk.value > 0.0f)
      sum += perk.value * perk.def->perk_protection;
    else if (perk.def->mechanics == M::SCRIPT_PERK_STACK_PARAM_BUFF && perk.stack > 0)
      sum += static_cast<f32>(perk.stack) * perk.def->perk_protection;
  }
  if (flags & DMG_FLAME) sum += m_auraModifiers.flameProtection;
  if (flags & DMG_ENERGY) sum += m_auraModifiers.energyProtection;
  if (flags & DMG_BLAST) sum += m_auraModifiers.blastProtection;
  const CarDamageQueryHooks& hooks = CarDamageQueries();
  if (hitPart) {
    if (hooks.isStructurePart && hooks.isStructurePart(*hitPart)) sum += m_perkOutputs.structureProtection;
    const CarPart* part = AsCarPart(const_cast<EngineEntity*>(hitPart));
    // An installed hook replaces the wheel-kind test entirely. Without one, an entity that is not
    // a car part never counts as a wheel hit.
    const bool wheelHit = hooks.takesWheelHitProtection ? hooks.takesWheelHitProtection(*hitPart)
                                                        : part && part->kind != kWheelNone;
    if (wheelHit) sum += m_perkOutputs.wheelHitProtection;
  }
  if (hooks.physicsSkillProtection) sum += hooks.physicsSkillProtection(*this);
  return sum;
}

f32 Car::GetUnshakenMul() const {
  return perk.def && perk.def->mechanics == M::UNSHAKEN && perk.stack == 2 ? F(m_damageFactors.unshakenModifier) : 1.0f;
}

f32 Car::GetBlastRadiusBonus() const {
  if (!perk.def || perk.def->mechanics != M::BLAST_RADIUS_INFINITY_AMMO) return 0.0f;
  // perk_param comes on top only until the timer is reached; afterwards perk_score alone remains.
  return g_FrameTimer.gameTime >= perk.timer ? perk.def->perk_score : perk.def->perk_score + perk.def->perk_param;
}

f32 Car::GetAimSpeedMul() const { return m_auraModifiers.aimSpeedMul * F(m_damageFactors.aimModifier); }

bool Car::HasMovementParts() const {
  return !m_wheels.Empty() || !m_legs.Empty() || !m_tracks.Empty() || !m_hovers.Empty() || !m_verticalLegs.Empty();
}

bool Car::HasNonWheelMovers() const { return !m_hovers.Empty() || !m_legs.Empty() || !m_verticalLegs.Empty(); }

f32 Car::GetMass() const {
  if (m_vehicle) {
    const btRigidBody* body = m_vehicle->body ? btRigidBody::upcast(m_vehicle->body->CollisionObject()) : nullptr;
    // Bullet gives static bodies an inverse mass of 0, so they, like a vehicle without a rigid
    // body, report FLT_MAX instead of dividing by zero.
    return body && body->getInvMass() > 0.0f ? 1.0f / body->getInvMass() : FLT_MAX;
  }
  // Without a vehicle the mass is summed from the car's own share and its parts that are not
  // removed.
  f32 mass = GetPartMass(this);
  for (u32 i = 0; i < PartCount(); ++i)
    if (const CarPart* p = PartAt(i); p && !p->IsRemoved()) mass += GetPartMass(p);
  return mass;
}

const MobDef* Car::GetMobDef() const {
  // The sign is tested before the cast, since a negative index would turn into a huge unsigned
  // one.
  return m_mobIndex >= 0 && static_cast<u32>(m_mobIndex) < MobDefCount() ? MobDefAt(m_mobIndex) : nullptr;
}
const char* Car::GetMobDefName() const {
  const MobDef* mob = GetMobDef();
  return mob && mob->name.c_str() ? mob->name.c_str() : "";
}

void Car::MarkDeployedBySkill() {
  m_deployedBySkill = true;
  MarkNetDirty();
}

f32 Car::GetModuleDamageShare() const {
  if (!CarPartDetachHooks().hasModuleTag) return 0.0f;
  f32 total = 0.0f;
  const f32 w = WeightedPartHealth(CarPartDetachHooks().hasModuleTag, total);
  // A total of 0 means no weight to measure against and reports no damage, not full damage. A
  // weighted health of 0.75 gives a share of 0.25.
  return total > 0.0f ? 1.0f - std::clamp(w, 0.0f, 1.0f) : 0.0f;
}

// The variable at 0 turns the groups on for every car; otherwise the car needs m_leviathanControl.
bool Car::UsesLeviathanWeaponGroups() const { return car_leviathanWeaponGroups.Int() == 0 || m_leviathanControl; }

void Car::SetOwner(EntityHandle owner) {
  // An unchanged owner returns early, which saves a needless network update.
  if (owner == m_ownerCar) return;
  m_ownerCar = owner;
  MarkNetDirty(1);
}

bool Car::Owns(const EngineEntity& e) const {
  // The type check must stay ahead of the static_cast below, which is valid only for a BaseEntity.
  if (&e == this || !e.IsA(BaseEntity::s_class)) return false;
  const Car* pet = AsCar(const_cast<EngineEntity*>(&e));
  // Ownership has two independent links, the entity's owner handle and, for cars, m_ownerCar;
  // either one suffices.
  return static_cast<const BaseEntity&>(e).GetOwnerHandle() == Handle() || (pet && pet->m_ownerCar == Handle());
}

bool Car::SetRelationshipGroup(i32 group) {
  // Read before the base call, which may overwrite it; the comparison below needs the old group.
  const i32 before = RelationshipGroup();
  if (!BaseEntity::SetRelationshipGroup(group)) return false;
  // Stopping on an unchanged group also ends the recursion when cars own each other in a circle. A
  // replica changes only itself and does not pass the group on.
  if (group == before || IsReplica()) return true;
  // What the car deployed or owns fights on its side (each owned car passes it on to its own).
  for (u32 i = 0, slots = EntityIdTable::SlotCount(); i < slots; ++i) {
    EngineEntity* e = EntityIdTable::EntityAt(i);
    if (!e || e->IsRemoved() || !Owns(*e)) continue;
    if (Car* pet = AsCar(e))
      pet->SetRelationshipGroup(group);
    else
      static_cast<BaseEntity*>(e)->SetRelationshipGroup(group);
  }
  return true;
}

EngineEntity* Car::GetLinkedEntity(u32 which) const {
  return which == 0 && m_linkedEntity != kNoEntityHandle ? EntityIdTable::Get(m_linkedEntity) : nullptr;
}

EngineEntity* Car::GetAiTarget() const {
  EngineEntity* target = EntityIdTable::Get(m_ai.scriptedEnemy);
  return target && !target->IsRemoved() ? target : nullptr;
}

void Car::SetAiTarget(EngineEntity* entity) {
  const Car* car = AsCar(entity);
  // An entity that is removed, dead or a killed car clears the target just as null does.
  const bool live = entity && !entity->IsRemoved() && !(entity->m_stateFlags & ENTITY_DEAD) && !(car && car->IsKilled());
  m_ai.scriptedEnemy = live ? entity->Handle() : kNoEntityHandle;
  // The script record marks "no enemy" with -1, not with kNoEntityHandle, so both fields must be
  // written together.
  m_script.ai.forcedEnemy = live ? static_cast<i32>(entity->Handle()) : -1;
  m_ai.targetChanged = true;
  MarkNetDirty();
}

void Car::MarkAiEntityTree(const u8 (&value)[16]) {
  // The controller lives in the car: the car is its entity.
  struct Mark {
    static void Tree(EngineEntity& e) {
      e.m_stateFlags = static_cast<u8>(e.m_stateFlags | kEntityStateAiThink);
      for (EngineEntity* c = e.FirstChild(); c; c = c->NextSibling()) Tree(*c);
    }
  };
  Mark::Tree(*this);
  // The parameter is a reference to an array, so sizeof gives the full 16 bytes; a plain pointer
  // parameter would give the pointer's size.
  std::memcpy(m_ai.entityTreeMark, value, sizeof(value));
  m_ai.entityTreeMarked = true;
}

void Car::SetGroupTarget(EngineEntity* target, i32 group) {
  const auto setTarget = CarWeapons().setTarget;
  if (!setTarget) return;
  for (u32 i = 0; i < PartCount(); ++i) {
    CarPart* p = PartAt(i);
    if (!p || p->IsRemoved()) continue;
    // A negative group addresses every remaining part. The test comes first, so the cast to
    // unsigned only sees valid numbers.
    if (group < 0 || WeaponGroupComponent::GetGroup(p) == static_cast<u32>(group)) setTarget(*p, target);
  }
}

void Car::SetFrozen(bool frozen) {
  // Stored even when there is no body yet, because CarIsOutOfAction reads this flag rather than
  // the physics object.
  m_frozen = frozen;
  if (m_vehicle && m_vehicle->body) m_vehicle->body->SetFrozen(frozen);
}

void Car::SetEditorFlag(u8 value) {
  m_editorFlag = value;
  struct Walk {
    static void Parts(EngineEntity& e, u8 v) {
      for (EngineEntity* c = e.FirstChild(); c; c = c->NextSibling()) {
        if (CarPart* part = AsCarPart(c)) part->m_editorFlag = v;
        // Descends through children that are not car parts too, so parts nested beneath them are
        // still reached.
        Parts(*c, v);
      }
    }
  };
  Walk::Parts(*this, value);
}

bool Car::SetTextField(u32 which, const char* text) {
  if (which > 1) {
    CORE_LOG(LOG_WARNING, "Car %u: text field %u does not exist", static_cast<u32>(Handle()), which);
    return false;
  }
  (which == 0 ? m_script.uiName : m_script.designName) = text ? text : "";
  MarkNetDirty(1);
  return true;
}

void Car::UpdateSceneBounds() {
  Scene* scene = GetScene();
  if (!scene || !scene->IsItemHandleValid(m_sceneItem)) return;
  SceneContainer& items = scene->Container(SceneItemKind(m_sceneItem));
  const Aabb box = PlaceBox(GetTransform().ToMatrixWithScale(), m_localBoundsMin, m_localBoundsMax);
  // The dense index is looked up only after the handle has proved valid, and is used at once
  // rather than stored.
  const u32 dense = items.Resolve(m_sceneItem);
  items.SetBounds(dense, box.min, box.max);
  const u32 mask = m_extraLayerMask | m_layerMask;
  // Writes the flags only on a change. This setter takes the item handle, while the reads and
  // SetBounds take the dense index.
  if (items.UserFlags(dense) != mask) items.SetUserFlags(m_sceneItem, mask);
}

void Car::SetDisplayFlag(u8 value) {
  m_forcedHide[1] = value != 0;
  UpdateVisibility(false);
}

// ---- the car's state as its weapons ask it (CarStateQueries.h) ----

CarStateHooks& CarStates() {
  static CarStateHooks hooks;
  return hooks;
}

bool CarIsInBoostState(const Car& car, i32 state) {
  if (state != kCarBoostStateBoosting || !CarStates().partBoosting) return false;
  for (u32 i = 0; i < car.PartCount(); ++i) {
    const CarPart* part = car.PartAt(i);
    // Removed parts are skipped before the hook is asked, and the first boosting part settles the
    // answer.
    if (part && !part->IsRemoved() && CarStates().partBoosting(*part)) return true;
  }
  return false;
}

bool CarCabinAbilityOn(const Car& car, i32 kind) {
  return kind == kCarCabinAbilityWorking && car.IsAbilityWorking();
}

bool CarIsOutOfAction(const Car& car) { return car.IsKilled() || car.m_stunned || car.m_frozen; }

bool CarSoundsSuppressed(const Car& car) { return car.m_hiddenFromView || car.IsStealthHiddenFromViewer(); }

bool CarDriveHeld(const Car& car) { return car.m_parkingBrakeForced || car.m_immobilised; }
