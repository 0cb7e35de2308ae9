// The weapons' answers to the part perks (see WeaponPerkAnswers.h).
#include "Game/Weapons/WeaponPerkAnswers.h"

#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Weapons/Weapon.h"

// Stops at the first match; parts that aren't weapons come back null and are skipped.
bool CarHasLimitedAmmo(const Car& car) {
  for (u32 i = 0; i < car.PartCount(); ++i) {
    const Weapon* w = AsWeapon(car.PartAt(i));
    if (w && !w->IsRemoved() && w->HasLimitedAmmo()) return true;
  }
  return false;
}

// Stores a plain function pointer, so calling it again changes nothing.
void InstallWeaponPerkAnswers() { CarPartPerkMechanics().limitedAmmo = &CarHasLimitedAmmo; }
