// The task and function nodes of squads' behaviour trees (the squad controller "EntitiesSquad"). The
// behaviour switch of squads is the character's "Set Behavior" node, which serves both controllers.
#pragma once

// Registers the squad nodes (and the squad controller type) in the behaviour registries; the game
// logic calls it at start-up. Later calls do nothing.
void RegisterEntitiesSquadBehaviorNodes();
