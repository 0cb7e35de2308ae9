// The battle's events for the game event listeners of the scripts, each with its small argument
// table: a car killed, a world entity's death, a player's stopped cinematic. All are queued and go out
// with the listeners' queue processing; nothing is queued without the event system or the scripts.
// The car's death reaches here through the car death services, which this module installs with the
// kill event and the death's presentation (CarDeathPresentation.h) filled. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Engine/Entity/EntityIdTable.h"

class EngineEntity;
struct DamageInfo;

namespace BattleScriptEvents {
// "SV_OnCarKilled" {victimId, killerEntityId, victimPlayerIdx, killerPlayerIdx}.
void QueueCarKilled(EntityHandle victim, EntityHandle killer, i32 victimPlayer, i32 killerPlayer);
// "SV_OnEntityDeath" {victimId, killerEntityId, killerPlayerIdx}.
void QueueEntityDeath(EntityHandle victim, EntityHandle killer, i32 killerPlayer);
// A world entity's death (a land mine's): "SV_OnEntityDeath" with the killer its attacker records
// select, else the damage's attacker and that attacker's player.
void OnEntityDeath(EngineEntity* victim, const DamageInfo& damage);
// A player's cinematic stopped: the rules hear of every stop, the listeners get "SV_OnCinematicStop"
// {playerIdx, cinematicName} only when the stop asks to be reported. The cinematic manager's stop
// reports it here once it keeps per-player stops.
void QueueCinematicStop(i32 player, const char* cinematicName, bool report);
// Installs the car death services with the kill event and the death's presentation, and the world
// entities' death event (start-up; the other answers stay neutral until their owners fill them in the
// same services).
void Install();
// Lets go of the design assets the death services hold (the world's end, before its designs are
// collected).
void ReleaseHeldDesigns();
}  // namespace BattleScriptEvents
