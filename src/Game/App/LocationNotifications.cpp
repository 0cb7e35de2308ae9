/*
 * Routes one location-entry callback to two listeners: the rules object is called directly and at
 * once, while scripts get a queued event. The installed listener supplies the current rules, event
 * queue and client role, and NotifyLocationEntered picks the car or character branch from the
 * entity's type. An entity that is neither falls through both branches and nothing is sent.
 */
#include "Game/App/LocationNotifications.h"

#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/String.h"
#include "Game/Gameplay/Rules/GameEvents.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Car/Car.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/GameEntity/TriggerBase.h"

namespace GameLogic {

namespace {
void QueueEntered(GameEvents* events, const char* event, const char* idKey, Location& location, EngineEntity& entity) {
  ScriptSystem* scripts = ScriptSystem::Get();
  if (!events || !scripts) return;
  const ScriptTable params = ScriptTable::CreateTable(scripts->State());
  // Location and entity go into the table as handles, not pointers, because the event runs later,
  // when either may be gone.
  params.SetNumber("triggerId", static_cast<double>(location.Handle()));
  const String name(location.GetName());
  params.SetString("triggerName", name.c_str());
  params.SetNumber(idKey, static_cast<double>(entity.Handle()));
  params.SetNumber("playerIdx", static_cast<double>(GetEntityPlayerIndex(&entity)));
  events->QueueEvent(event, params);
}

void OnLocationEntered(Location& location, EngineEntity& entity) {
  // Rules, events and client role are looked up on each entry, so the listener stays installed
  // across level changes.
  NotifyLocationEntered(location, entity, CurrentGameplayRules(), GameEvents::Get(), IsClient());
}
}  // namespace

void NotifyLocationEntered(Location& location, EngineEntity& entity, GameplayRules* rules, GameEvents* events,
                           bool clientLevel) {
  if (clientLevel) return;
  if (Car* car = AsCar(&entity)) {
    if (rules) rules->OnCarEnterTrigger(location, *car);
    QueueEntered(events, "SV_OnCarEnterTrigger", "carId", location, entity);
  } else if (DvCharacter* character = AsCharacter(&entity)) {
    if (rules) rules->OnCharacterEnterTrigger(location, *character);
    QueueEntered(events, "SV_OnCharacterEnterTrigger", "characterId", location, entity);
  }
}

void InstallLocationNotifications() { Location::SetEnterListener(&OnLocationEntered); }

void RemoveLocationNotifications() {
  // Clears the slot only while it still holds this listener; one installed by other code since
  // then stays in place.
  if (Location::GetEnterListener() == &OnLocationEntered) Location::SetEnterListener(nullptr);
}

}  // namespace GameLogic
