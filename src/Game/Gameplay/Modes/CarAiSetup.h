// The bot controller's services that the game application fills (CarAiSetup.cpp): installed by the game
// logic's start-up, removed again only where they are still its own.
#pragma once

void InstallCarAiRules();
void RemoveCarAiRules();
// The weapon, skill and objective answers (CarAiQueries.cpp); part of the two calls above.
void InstallCarAiQueries();
void RemoveCarAiQueries();
// Drops the weapons' AI keys read from the definitions; the definitions were replaced.
void ForgetCarAiWeaponKeys();
