// What the HUD reads off a part's definition: the kind of buff indicator it shows and its aim
// reticle type. Stateless.
#pragma once
#include "Core/Base/Types.h"

class ScriptTable;

namespace CarPartStateQueries {
// 0 none; 1 a speed-dependent buff ("rot_speed_high_speed_mul" non-zero, a "max_speed_for_buff" above
// 0 and above "min_speed_for_buff", or both perk engine power keys non-zero); 2 when
// "shooting_cooldown_mul_weapons_health" is non-zero (wins over 1).
i32 ReadBuffIndicatorKind(const ScriptTable& def);
// The number of an aim type name in any case: "NONE" 0 .. "GRAVITYGUN" 17; 18 for anything else.
i32 ParseUiAimType(const char* name);
constexpr i32 kUnknownUiAimType = 18;
// The definition's "ui_aim_type" as a part stores it: absent, empty and unknown names give 0.
i32 ReadUiAimType(const ScriptTable& def);
// The definition's "ui_aim_perk_type": 0 for "progress" in any case, 1 for anything else or none.
i32 ReadUiAimPerkType(const ScriptTable& def);
}  // namespace CarPartStateQueries
