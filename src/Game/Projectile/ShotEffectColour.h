// The colour of a shot's effects (its trail, hits and blasts) as the local player sees it: the flame
// type's tint, in the friendly variant for a friend of the local player. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class ScriptTable;

// "burning_area_def" or, failing it, "frost_area_def" is a non-empty text.
bool HasAreaDef(const ScriptTable& def);
// Friendly when the shot's group is a friend of the local player's, except for the local player's own
// area shots (`areaFlag`) and for a local player who is nobody's friend.
Vec4 EffectColour(i32 playerIndex, u32 relationshipGroup, u8 flameEffectType, bool perk, bool areaFlag);
