/*
 * Lets a car part kill itself on activation: the request ends in CarPartSuicide, which deals the
 * part its own remaining health through its health component. The visible end comes from
 * EmitDeathBlow, which goes through the car part death hooks and marks itself done. The weapon
 * group set at spawn is sent after the base part's state, so writing and reading must keep the
 * same order and channel.
 */
#include "Game/Skills/SquibSkill.h"

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPartDeath.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WeaponGroupComponent.h"

DURN_RTTI_CLASS_RECYCLED(SquibSkill, CarPart, "SquibSkill");

namespace {
constexpr u32 kModuleGroup = 5;
constexpr u32 kSuicideDamageKind = 2561;  // generic, no damage scale, part of a suicide
}  // namespace

SquibSkill* AsSquibSkill(EngineEntity* entity) {
  return entity && entity->IsA(SquibSkill::s_class) ? static_cast<SquibSkill*>(entity) : nullptr;
}

SquibSkill::SquibSkill() {
  SetClass(&s_class);
  m_stateFlags |= ENTITY_THINK;
}

void SquibSkill::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  CarPart::Spawn(transform, defTable, xmlNode);
  if (WeaponGroupComponentType::StorageOf(this)) WeaponGroupComponentType::GetOrAdd(this)->SetGroup(kModuleGroup);
}

void SquibSkill::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  CarPart::WriteNetState(context, stream);
  if (context.channel == 0) stream.WriteU8(static_cast<u8>(WeaponGroupComponent::GetGroup(this)));
}

bool SquibSkill::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!CarPart::ReadNetState(context, stream)) return false;
  if (context.channel != 0) return true;
  // Read before the component is looked up, so the byte is consumed and the stream stays aligned
  // even when this part has no group component.
  const u8 group = stream.ReadU8();
  if (stream.failed) return false;
  if (WeaponGroupComponent* wg = WeaponGroupComponentType::Get(this)) wg->SetGroup(group);
  return true;
}

void SquibSkill::EmitDeathBlow(Car& car, const DamageInfo&) {
  // From here CanEmitDeathBlow answers false, which lets a caller that asks first show the blast
  // once.
  m_deathBlowEmitted = true;
  const CarPartDeathHookTable& hooks = CarPartDeathHooks();
  const Vec3 centre = WorldBoxCentre();
  if (hooks.playEffect) hooks.playEffect(*this, centre);
  if (hooks.playSound) hooks.playSound(*this, centre, hooks.localPlayerCar && hooks.localPlayerCar() == &car);
}

bool SquibSkill::RequestActivation(bool) {
  Suicide();
  return true;
}

void SquibSkill::Suicide() { CarPartSuicide(*this); }

bool CarPartSuicide(CarPart& part) {
  Car* car = part.FindParentCar();
  if ((part.m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) || !car || (car->m_stateFlags & ENTITY_DEAD)) return false;
  HealthComponent* health = HealthComponentType::Get(&part);
  const StringView name = part.Def() ? part.Def()->Name() : StringView("?");
  if (!health || health->resists.cannotDie || !(part.m_setupFlags & kEntityDamageable)) {
    CORE_LOG(LOG_ERROR, "CarPart '%.*s' suicides but undamageable. Ignored.", int(name.len), name.ptr);
    return false;
  }
  // The amount is the health left at this moment, so a part with 40 of 100 points takes 40.
  DamageInfo damage(&part, car, health->Health(), kSuicideDamageKind);
  damage.position = part.WorldBoxCentre();
  health->ApplyDamage(damage);
  // The amount alone proves nothing, since the damage may not take effect; only the dead flag
  // counts as success.
  if (part.m_stateFlags & ENTITY_DEAD) return true;
  CORE_LOG(LOG_WARNING, "CarPart '%.*s' suicides but survives (its damage is switched off)", int(name.len), name.ptr);
  return false;
}
