// The bot controller's face to the game application: the rules' bot set-up gives a bot car its
// behaviour, the controller asks the rules for their mode. Installed by the game logic's start-up.
#include "Core/Base/Log.h"
#include "Game/App/GameplayRules.h"
#include "Game/App/Rules/GameplayRules_Kep.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarAiServices.h"

namespace caraisetup {
void SetBotBehavior(EngineEntity* entity, i32 behavior) {
  if (!entity || !entity->IsA(Car::s_class) || entity->IsReplica()) return;
  Car* car = static_cast<Car*>(entity);
  car->m_ai.SetBehavior(behavior >= 0 ? static_cast<u32>(behavior) : 0u, nullptr);
  CORE_LOG(LOG_INFO, "CarAi '%.*s' behavior '%s'", static_cast<int>(car->GetName().size()), car->GetName().data(),
           CarAiBehaviorName(car->m_ai.behavior));
}
i32 ModeNumber() {
  GameplayRules* rules = CurrentGameplayRules();
  if (!rules) return -1;
  if (!rules->IsA(GameplayRules_Kep::s_class)) return 0;
  return static_cast<GameplayRules_Kep*>(rules)->gameplayType;
}
// Before the battle starts only companions, kamikaze companions and caravans think.
bool PreBattle() {
  GameplayRules* rules = CurrentGameplayRules();
  if (!rules || !rules->IsA(GameplayRules_Kep::s_class)) return false;
  const i32 state = static_cast<GameplayRules_Kep*>(rules)->BattleStateId();
  return state >= Rules::BATTLE_READYCHECK && state < Rules::BATTLE_ACTIVE;
}
}  // namespace caraisetup

void InstallCarAiRules() {
  CarAiRules().setBehavior = &caraisetup::SetBotBehavior;
  CarAiServices().modeNumber = &caraisetup::ModeNumber;
  CarAiServices().preBattle = &caraisetup::PreBattle;
}

void RemoveCarAiRules() {
  if (CarAiRules().setBehavior == &caraisetup::SetBotBehavior) CarAiRules().setBehavior = nullptr;
  if (CarAiServices().modeNumber == &caraisetup::ModeNumber) CarAiServices().modeNumber = nullptr;
  if (CarAiServices().preBattle == &caraisetup::PreBattle) CarAiServices().preBattle = nullptr;
}
