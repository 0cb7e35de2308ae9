// The lookups the definition loaders and checks make in the game data definitions (the item table and
// the item subtypes, `GameDataDefs`): the stripe filters' rarity and subtype names, and the speech
// check's item and subtype names. Installed when the game starts, before the first definition load.
#pragma once
#include "Game/Cinematics/SpeechDefs.h"

// Fills the stripe loader's lookups from the game data definitions.
void InstallDefinitionLookups();
// The speech check's lookups over the loaded game data definitions; while none are loaded (data without
// items or subtypes) every name passes.
SpeechDef::Lookups SpeechDefLookups();
