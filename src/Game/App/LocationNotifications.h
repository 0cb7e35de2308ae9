// What the game hears when something enters a location: a car or an on-foot character entering one
// where the level is not a client's reaches the rules object's notification and the script event
// "SV_OnCarEnterTrigger" or "SV_OnCharacterEnterTrigger" ({triggerId, triggerName, carId or
// characterId, playerIdx}), queued for the next game-logic update. Other entities, and every entity
// on a client level (whose server tells its own scripts), are left to the location's "OnEnter".
//
// Main thread only.
#pragma once

class EngineEntity;
class GameEvents;
class GameplayRules;
class Location;

namespace GameLogic {
// `rules` and `events` may be null (nothing is told to the missing one).
void NotifyLocationEntered(Location& location, EngineEntity& entity, GameplayRules* rules, GameEvents* events,
                           bool clientLevel);
// Every location's entries go to the current rules and game events, with the level's client role.
void InstallLocationNotifications();
void RemoveLocationNotifications();
}  // namespace GameLogic
