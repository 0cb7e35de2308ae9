/*
 * Maps festival values to names and back through one table, where a name's position is its value,
 * so reordering the entries would change what stored values and names mean.
 */
#include "Game/Entity/Festivals.h"

namespace {
constexpr const char* kFestivalNames[kFestivalCount] = {"Empty",  "Halloween",   "NewYear",       "Football",
                                                        "Easter", "Anniversary", "ChinaMonPromo", "ChinaNY2024"};
}  // namespace

const char* FestivalName(u32 festival) { return festival < kFestivalCount ? kFestivalNames[festival] : ""; }

u32 FestivalIndexFromName(StringView name) {
  for (u32 i = 0; i < kFestivalCount; ++i)
    if (name == StringView(kFestivalNames[i])) return i;
  return kNoFestival;
}
