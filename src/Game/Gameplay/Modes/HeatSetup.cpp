// What the heat record of weapons and modules reads beyond the carrying car: whether its owner is a
// booster (boosters cool by their own modifiers and catch up in a race), in a race the rules' count of
// checkpoints each player slot has passed and the game data's catch-up values, and the car's special
// ability record, which is its cabin perk (its mechanics and the time its effect lasts until), and the
// game data's per-subtype factors of the perk heat outputs. The car's own heat and cooling modifiers
// have no source yet and stay unset (zero).
#include "Game/Gameplay/Modes/HeatSetup.h"

#include <cmath>

#include "Core/Script/ScriptTable.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/HeatState.h"
#include "Game/Modules/BoosterSkill.h"
#include "GameShared/ItemSubtypeSettings.h"

namespace heatsetup {
// "booster_heat_dec_mul_race" and "max_booster_heat_dec_mul_race" with their defaults.
constexpr f32 kRacePerCounter = 0.0f, kRaceMaximum = 1.0f;
f32 s_racePerCounter = kRacePerCounter, s_raceMaximum = kRaceMaximum;

bool IsBooster(const EngineEntity& owner) { return owner.IsA(BoosterSkill::s_class); }
// The race counter of a slot; false outside a race (or without rules), which turns the catch-up off.
bool RaceCounter(i32 slot, u8* counter) {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (!rules || rules->gameplayType != Rules::MODE_RACE) return false;
  *counter = slot >= 0 && slot < static_cast<i32>(GameplayRules_Kep::kSlots) ? rules->checkpointsPassed[slot] : 0;
  return true;
}
void BoosterRaceCooling(f32* perCounter, f32* maximum) {
  *perCounter = s_racePerCounter;
  *maximum = s_raceMaximum;
}
// The cabin perk stands for the car's special ability: its mechanics as the kind, its timer as the
// time its effect lasts until.
bool SpecialAbility(const Car& car, i32* kind, f64* activeUntil) {
  if (!car.perk.def) return false;
  *kind = static_cast<i32>(car.perk.def->mechanics);
  *activeUntil = car.perk.timer;
  return true;
}
void SubtypeCoefficients(i32 subtype, f32* incCoef, f32* decCoef) {
  ItemSubtypeSettings::HeatCoefficients(subtype, incCoef, decCoef);
}
}  // namespace heatsetup

void LoadHeatGameData(const ScriptTable& gameData) {
  using namespace heatsetup;
  // A value that is missing or not finite keeps its default.
  const auto read = [&](const char* key, f32 fallback) {
    f32 v = fallback;
    return gameData.GetFloat(key, v) && std::isfinite(v) ? v : fallback;
  };
  s_racePerCounter = read("booster_heat_dec_mul_race", kRacePerCounter);
  s_raceMaximum = read("max_booster_heat_dec_mul_race", kRaceMaximum);
}

void ForgetHeatGameData() {
  heatsetup::s_racePerCounter = heatsetup::kRacePerCounter;
  heatsetup::s_raceMaximum = heatsetup::kRaceMaximum;
}

void InstallHeatServices() {
  HeatServices& s = HeatServicesSlots();
  s.isBooster = &heatsetup::IsBooster;
  s.raceCounter = &heatsetup::RaceCounter;
  s.boosterRaceCooling = &heatsetup::BoosterRaceCooling;
  s.specialAbility = &heatsetup::SpecialAbility;
  s.subtypeCoefficients = &heatsetup::SubtypeCoefficients;
}

void RemoveHeatServices() {
  HeatServices& s = HeatServicesSlots();
  if (s.isBooster == &heatsetup::IsBooster) s.isBooster = nullptr;
  if (s.raceCounter == &heatsetup::RaceCounter) s.raceCounter = nullptr;
  if (s.boosterRaceCooling == &heatsetup::BoosterRaceCooling) s.boosterRaceCooling = nullptr;
  if (s.specialAbility == &heatsetup::SpecialAbility) s.specialAbility = nullptr;
  if (s.subtypeCoefficients == &heatsetup::SubtypeCoefficients) s.subtypeCoefficients = nullptr;
}
