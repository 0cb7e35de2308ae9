#include "Game/Car/Services/CarActionRules.h"

#include "Core/Console/CVar.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/CarAiTypes.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/WeaponGroupComponent.h"

CarActionRuleHooks& CarActionRules() {
  static CarActionRuleHooks hooks;
  return hooks;
}

namespace {
const CVar* AiThinkVar() {
  static const CVar* v = CVar::Find(StringView("ai_think"));
  return v;
}
// The player slot whose car this is, -1 for none.
i32 PlayerSlotOf(const Car& car) {
  for (i32 slot = 0; slot < 32; ++slot)
    if (GetPlayerCar(slot) == &car) return slot;
  return -1;
}
}  // namespace

bool CarPart::IsActionBlocked() const {
  const CVar* think = AiThinkVar();
  if (think && think->Int() == 0) return true;
  const Car* car = FindParentCar();
  if (!car || car->m_parkingBrakeForced) return true;
  const i32 slot = PlayerSlotOf(*car);
  if (slot < 0 && WeaponGroupComponentType::Get(this)) {
    // An AI car uses only the groups its mask gives it; a group of 8 or more never.
    const u32 group = WeaponGroupComponent::GetGroup(this);
    if (group >= 8 || !((car->m_script.ai.weaponGroupMask >> group) & 1u)) return true;
  }
  const CarActionRuleHooks& rules = CarActionRules();
  if (!rules.aiActionsRestricted || !rules.aiActionsRestricted()) return false;
  const GameplayHooks& hooks = Gameplay();
  if (slot >= 0 && !(hooks.playerIsBot && hooks.playerIsBot(slot))) return false;  // a human player's car
  const u32 behavior = car->m_ai.behavior;
  return behavior != BEHAVIOR_COMPANION && behavior != BEHAVIOR_CARAVAN && behavior != BEHAVIOR_KAMIKAZE_COMPANION;
}
