// The game modes' names, by the number the rules, the quest conditions and the script API share:
// 1 "Assault" … 23 "MexicanStandoffSandstorm"; 0 is no mode (its name is empty).
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

inline constexpr const char* kGameModeNames[] = {"",
                                                 "Assault",
                                                 "Conquer",
                                                 "Domination",
                                                 "Pve",
                                                 "Pve_Leviathan",
                                                 "FreePlay",
                                                 "Pve_TowerDefense",
                                                 "Mission_Script",
                                                 "Race",
                                                 "TeamPvp",
                                                 "FreeForAll",
                                                 "Exploration",
                                                 "Hangar_Visit",
                                                 "FieldBattle",
                                                 "Dronepocalypse",
                                                 "DeathmatchRandomDesign",
                                                 "BomberAssault",
                                                 "TeamDeathmatch",
                                                 "BombPlanting",
                                                 "TeamChange",
                                                 "PvpArena",
                                                 "MexicanStandoff",
                                                 "MexicanStandoffSandstorm"};
inline constexpr u32 kGameModeCount = sizeof kGameModeNames / sizeof kGameModeNames[0];
static_assert(kGameModeCount == 24, "the rules classes cover 24 types");

// The mode of a name (exact, case-sensitive); 0 for any other text, the empty one included.
inline u32 GameModeNumber(StringView name) {
  if (name.len == 0) return 0;
  for (u32 i = 1; i < kGameModeCount; ++i)
    if (name == StringView(kGameModeNames[i])) return i;
  return 0;
}
