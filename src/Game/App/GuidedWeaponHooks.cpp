// The guided families' questions to the car and the missiles, answered from the car's own records
// (its control state, its controlled entity, its damage sums, what it sees) and from the homing
// missiles' registry. Installed by `InstallWeaponHooks` at start-up; a slot filled earlier stays.
#include <cmath>

#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Game/App/ShotRoad.h"
#include "Game/App/WeaponHooks.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Projectile/HomingMissile.h"
#include "Game/Projectile/ProjectileParams.h"
#include "Game/Weapons/CruiseMissile.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/Weapon.h"

namespace guidedhooks {
EngineEntity* ControlledProjectile(const Car& car) { return car.GetControlledEntity(); }
void SetControlledProjectile(Car& car, EngineEntity& projectile) {
  car.m_controlledEntity = Game::MakeEntityReference(&projectile);
}
f32 SteeringInput(const Car& car) { return car.m_controlState.axes[1]; }
bool LookingAround(const Car& car) { return car.m_controlState.lookAround; }
// Detectable by the car (stealth, radar) and in its sight through the world's visibility cache.
bool TargetSeen(const Car& car, EngineEntity& target) {
  if (!IsVisibleToCar(&target, car)) return false;
  GameEntityServices* services = FindGameEntityServices(car.World());
  if (!services) return true;
  return (services->visibility.CheckVisible(car.Handle(), target.Handle(), 0.5f, g_FrameTimer.gameTime) & 0xF1u) == 0;
}
// A cruise missile in its second phase hands the control back at once.
bool ReturnsControl(const EngineEntity& entity) {
  const CruiseMissile* m = entity.IsA(CruiseMissile::s_class) ? static_cast<const CruiseMissile*>(&entity) : nullptr;
  return m && m->returnControl;
}
f32 CurrentCalcination(const Weapon& weapon) {
  const ProjectileParams* block =
      weapon.Def() ? WeaponProjectileBlock(weapon, weapon.CurrentProjectileIndex()) : nullptr;
  return block ? block->calcination_inc : 0.0f;
}
// The car holds its aim while its player looks around.
bool AimHeld(const Car& car) { return car.m_controlState.lookAround; }
// A number of the weapon's item definition, or of the perk its item names.
bool ItemKey(const Weapon& weapon, bool perk, const char* key, f32* out) {
  f32 v = 0.0f;
  if (perk) {
    const CarItemServices& items = CarItems();
    if (!items.perkNumber || !items.perkNumber(GetEntityKepItem(&weapon), key, &v)) return false;
  } else {
    const ScriptTable* table = PartItemTable(weapon);
    if (!table || !table->GetFloat(key, v)) return false;
  }
  if (!std::isfinite(v)) return false;
  *out = v;
  return true;
}
bool LockedMissileDistance(const Car& car, f32* distance) {
  return HomingMissile::FindNearestHomingOn(const_cast<Car*>(&car), distance);
}
}  // namespace guidedhooks

void InstallGuidedWeaponHooks() {
  using namespace guidedhooks;
  WeaponServices& w = GetWeaponServices();
  if (!w.controlledProjectile) w.controlledProjectile = &ControlledProjectile;
  if (!w.setControlledProjectile) w.setControlledProjectile = &SetControlledProjectile;
  if (!w.steeringInput) w.steeringInput = &SteeringInput;
  if (!w.lookingAround) w.lookingAround = &LookingAround;
  if (!w.targetSeen) w.targetSeen = &TargetSeen;
  if (!w.currentCalcination) w.currentCalcination = &CurrentCalcination;
  if (!w.aimHeld) w.aimHeld = &AimHeld;
  if (!w.itemKey) w.itemKey = &ItemKey;
  if (!CarBehaviour().returnsControl) CarBehaviour().returnsControl = &ReturnsControl;
  if (!CarPresentation().lockedMissileDistance) CarPresentation().lockedMissileDistance = &LockedMissileDistance;
}
