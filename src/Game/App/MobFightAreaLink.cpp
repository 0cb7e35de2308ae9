/*
 * Connects the rules' mob service to the fight areas through a function pointer. Each UpdateMobs
 * call checks that the step applies, counts the living mobs afresh and passes the limit, the count
 * and the spawn chance to MobFightAreas::Update.
 */
#include "Game/App/MobFightAreaLink.h"

#include "Core/Console/CVar.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/App/GameLogic.h"
#include "Game/App/GameplayRules.h"
#include "Game/App/Rules/GameplayRules_Kep.h"
#include "Game/App/Rules/Services/RulesServices.h"
#include "Game/Car/Car.h"
#include "Game/App/MobFightArea.h"
#include "Game/Entity/PlayerIndexComponents.h"

extern CVar sv_mobFightAreaEnemyChance;

namespace MobFightAreaLink {
u32 LivingMobCount() {
  EntityWorld* world = GameLogic::MainWorld();
  if (!world || !world->HasContainer()) return 0;
  u32 n = 0;
  world->Container().ForEachLive([&](EngineEntity* e) {
    // Replicas and removed entities are left out, so neither takes up room under the mob limit.
    if (!e->IsA(Car::s_class) || e->IsRemoved() || e->IsReplica()) return;
    // A player index of 0 or more is a player's slot; a negative one marks the car as a mob.
    if (static_cast<const Car*>(e)->IsKilled() || GetEntityPlayerIndex(e) >= 0) return;
    ++n;
  });
  return n;
}

void UpdateMobs() {
  GameplayRules* rules = CurrentGameplayRules();
  // The class check is what makes the static_cast below valid; other rules classes get no mob
  // step.
  if (!rules || !rules->IsA(GameplayRules_Kep::s_class)) return;
  const GameplayRules_Kep& kep = *static_cast<const GameplayRules_Kep*>(rules);
  if (kep.IsClientSide() || !kep.mobFightAreaLogic || MobFightArea::All().Empty()) return;
  MobFightAreas::Update(kep.maxMobCars, LivingMobCount(), sv_mobFightAreaEnemyChance.Float());
}

void Install() { Rules::RulesExternal().updateMobs = &UpdateMobs; }
void Remove() {
  // Clears the hook only if it is still this function, so a replacement installed later survives.
  if (Rules::RulesExternal().updateMobs == &UpdateMobs) Rules::RulesExternal().updateMobs = nullptr;
}
}  // namespace MobFightAreaLink
