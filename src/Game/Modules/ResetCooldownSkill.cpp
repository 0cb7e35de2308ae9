/*
 * Makes a car's other weapons and skills ready in one use. RequestActivation asks CanActivate
 * first, then hands the car's parts to ResetPartCooldown one by one and starts its own cooldown
 * last.
 */
#include "Game/Modules/ResetCooldownSkill.h"

#include "Core/Base/Log.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Weapons/Weapon.h"

DURN_RTTI_CLASS_RECYCLED(ResetCooldownSkill, CarSkill, "ResetCooldownSkill");

ResetCooldownSkill* AsResetCooldownSkill(EngineEntity* entity) {
  return entity && entity->IsA(ResetCooldownSkill::s_class) ? static_cast<ResetCooldownSkill*>(entity) : nullptr;
}

// Weapons are tried before skills; a part that is neither gives false.
bool ResetPartCooldown(EngineEntity* part) {
  if (!part || AsResetCooldownSkill(part)) return false;
  if (Weapon* w = AsWeapon(part)) {
    if (!w->IsCoolingDown()) return false;
    w->ResetCooldown();
    return true;
  }
  if (CarSkill* s = AsCarSkill(part)) {
    if (!s->IsCoolingDown()) return false;
    s->ResetCooldown();
    return true;
  }
  return false;
}

bool ResetCooldownSkill::CanActivate() {
  // The cooldown is over at the very moment gameTime equals cooldownEnd.
  if (!FindParentCar() || g_FrameTimer.gameTime < timer.cooldownEnd) return false;
  const PowerComponent* power = CarPowerParts().component ? CarPowerParts().component(this) : nullptr;
  return !(power && power->IsDisabled());
}

bool ResetCooldownSkill::RequestActivation(bool) {
  if (IsReplica()) {
    CORE_LOG(LOG_ERROR, "ResetCooldownSkill::Use: Cannot be called on the client.");
    return false;
  }
  if (!CanActivate()) return false;
  Car* car = FindParentCar();
  // The results are ignored, so a use that found nothing to reset still succeeds and costs the
  // cooldown.
  for (u32 i = 0; i < car->PartCount(); ++i)
    if (CarPart* p = car->PartAt(i); p && p != this) ResetPartCooldown(p);
  StartCooldown();
  return true;
}
