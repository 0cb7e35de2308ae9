// What a replay's snapshots carry beyond the entities' own state: the components each entity holds
// (the snapshot manager's replicated component types, the same data a battle's snapshots carry) and
// the entity each player slot controls. Installed once the game starts, on every side: a recording
// server writes them, a playback reads them back.
//
// Main thread only.
#pragma once

void InstallReplayHooks();
void RemoveReplayHooks();
