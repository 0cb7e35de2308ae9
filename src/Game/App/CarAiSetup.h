// The bot controller's services that the game application fills (CarAiSetup.cpp): installed by the game
// logic's start-up, removed again only where they are still its own.
#pragma once

void InstallCarAiRules();
void RemoveCarAiRules();
