// The heat record's answers that the game application fills (HeatSetup.cpp): installed by the game
// logic's start-up beside the bot services, removed again only where they are still its own.
#pragma once

void InstallHeatServices();
void RemoveHeatServices();
