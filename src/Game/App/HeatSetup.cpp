// What the heat record of weapons and modules reads beyond the carrying car: whether its owner is a
// booster (boosters cool by their own modifiers and catch up in a race) and, in a race, the rules' count
// of checkpoints each player slot has passed. The car's heat modifiers and special ability, the game
// data's subtype coefficients and the race catch-up values have no source yet and stay unset (zero
// modifiers, coefficients 1, no catch-up).
#include "Game/App/HeatSetup.h"

#include "Game/App/Rules/GameplayRules_Kep.h"
#include "Game/Car/HeatState.h"
#include "Game/CarModules/BoosterSkill.h"

namespace heatsetup {
bool IsBooster(const EngineEntity& owner) { return owner.IsA(BoosterSkill::s_class); }
// The race counter of a slot; false outside a race (or without rules), which turns the catch-up off.
bool RaceCounter(i32 slot, u8* counter) {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (!rules || rules->gameplayType != Rules::MODE_RACE) return false;
  *counter = slot >= 0 && slot < static_cast<i32>(GameplayRules_Kep::kSlots) ? rules->checkpointsPassed[slot] : 0;
  return true;
}
}  // namespace heatsetup

void InstallHeatServices() {
  HeatServices& s = HeatServicesSlots();
  s.isBooster = &heatsetup::IsBooster;
  s.raceCounter = &heatsetup::RaceCounter;
}

void RemoveHeatServices() {
  HeatServices& s = HeatServicesSlots();
  if (s.isBooster == &heatsetup::IsBooster) s.isBooster = nullptr;
  if (s.raceCounter == &heatsetup::RaceCounter) s.raceCounter = nullptr;
}
