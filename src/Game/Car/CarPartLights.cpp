/*
 * Turns the lights below a car part on or off by walking its whole subtree, with the part's power
 * state overruling a request for on.
 */
#include "Game/Car/CarPartLights.h"

#include "Engine/Entity/LightEntities.h"
#include "Game/Car/Services/CarPower.h"

namespace {
void Switch(EngineEntity& entity, bool on) {
  for (EngineEntity* child = entity.FirstChild(); child; child = child->NextSibling()) {
    if (child->IsA(LightEntity::s_class)) static_cast<LightEntity*>(child)->SetTurnedOn(on, false);
    Switch(*child, on);
  }
}
}  // namespace

bool PartLightsDisabled(const EngineEntity& part) {
  const PowerComponent* power = CarPowerParts().component ? CarPowerParts().component(const_cast<EngineEntity*>(&part)) : nullptr;
  return power && power->IsDisabled();
}

// With the power disabled, a request for on is carried out as off.
void SetPartLightsOn(EngineEntity& part, bool on) { Switch(part, on && !PartLightsDisabled(part)); }
