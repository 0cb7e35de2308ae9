// The heat record's answers that the game application fills (HeatSetup.cpp): installed by the game
// logic's start-up beside the bot services, removed again only where they are still its own.
#pragma once

class ScriptTable;

void InstallHeatServices();
void RemoveHeatServices();

// The game data's heat values (the race boosters' catch-up cooling), read with every load of the
// definitions from "KepGameData"; Forget restores their defaults (no catch-up).
void LoadHeatGameData(const ScriptTable& gameData);
void ForgetHeatGameData();
