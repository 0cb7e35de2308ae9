#include "Game/Car/CarEffectsSettings.h"

#include "Game/Car/Car.h"

void Car::LoadEffectsSettings() {
  if (!CarEffectsSettings::Exists()) CarEffectsSettings::Create();
}
