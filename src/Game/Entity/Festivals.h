// The festival decorations a level can show, by value; the names are those of level requests, level
// files and the level's start line.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

inline constexpr u32 kFestivalCount = 8;
// "Empty", "Halloween", … ; "" for a value outside the table.
const char* FestivalName(u32 festival);
// "Empty" 0 … "ChinaNY2024" 7; any other name kNoFestival.
inline constexpr u32 kNoFestival = kFestivalCount;
u32 FestivalIndexFromName(StringView name);
