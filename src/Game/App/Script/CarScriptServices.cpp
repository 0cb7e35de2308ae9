// The car services the script functions reach, over the car entity: the perk state of cars and car
// parts and the deployed flag. Installed with the world's entity services.
#include "Game/App/Script/GameScriptCallbacks.h"
#include "Game/Car/Car.h"
#include "Game/CarParts/CarPerks.h"

namespace {

CarPerkState* PerkStateOf(EngineEntity& entity) {
  if (Car* car = AsCar(&entity)) return &car->perk;
  if (CarPart* part = AsCarPart(&entity)) return &part->perk;
  return nullptr;
}

class GameCarPerks final : public CarPerks {
 public:
  // Only the definition's upper limit holds: a stack or value below zero is kept as given.
  bool SetPerkStack(EngineEntity& entity, i32 stack) override {
    CarPerkState* perk = PerkStateOf(entity);
    if (!perk) return false;
    perk->stack = perk->hasDef && stack > perk->maxStack ? perk->maxStack : stack;
    return true;
  }
  bool SetPerkValue(EngineEntity& entity, f32 value) override {
    CarPerkState* perk = PerkStateOf(entity);
    if (!perk) return false;
    perk->value = perk->hasDef && value > perk->maxValue ? perk->maxValue : value;
    return true;
  }
  // A car placed by another car. Drones and turrets count too once their classes exist.
  bool IsDeployed(const EngineEntity& entity) const override {
    const Car* car = AsCar(const_cast<EngineEntity*>(&entity));
    return car && car->IsDeployedBySkill();
  }
};

GameCarPerks s_carPerks;
}  // namespace

namespace GameScript {
void InstallCarServices() {
  if (!CarPerks::Get()) CarPerks::Install(&s_carPerks);
}
void RemoveCarServices() {
  if (CarPerks::Get() == &s_carPerks) CarPerks::Install(nullptr);
}
}  // namespace GameScript
