// The gameplay rules' answers from the gameplay definitions: the designers' Lua global table
// `GameplayDef`, one sub-table per gameplay. A gameplay's type is its "gamemode" (the rules class and
// whether its loading plays music), its class text is "class", and its loading music is
// "loading_playlist" with "dynamic_play_mode". A missing table or entry answers "no definition".
//
// Installed into `RulesHooks()` when the game starts and removed when it shuts down. Main thread.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

// The game mode of a name (exact, case-sensitive): 1 "Assault" … 23 "MexicanStandoffSandstorm"; 0 for
// any other text.
u32 GameModeFromName(StringView name);

// Fills the three definition hooks that are empty (one already installed stays).
void InstallGameplayDefHooks();
// Empties those of the three that are still this module's.
void RemoveGameplayDefHooks();
