// The festival decorations a level can show, by value; the names are those of level requests, level
// files and the level's start line.
#pragma once
#include "Core/Base/Types.h"

inline constexpr u32 kFestivalCount = 8;
// "Empty", "Halloween", … ; "" for a value outside the table.
const char* FestivalName(u32 festival);
