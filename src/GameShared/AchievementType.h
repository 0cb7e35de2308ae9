// Achievement types: what achievement progress is counted by, and the names scripts, cheat commands
// and definition files give them. The names are exact (case and length); the value after the last
// type, `ACHIEVEMENT_TYPE_COUNT`, also stands for a text that names no type.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

enum AchievementType : u32 {
  ACHIEVEMENT_PVE_ALL = 0,
  ACHIEVEMENT_PVP_KILLS = 20,
  ACHIEVEMENT_CRAFT_LEGENDARY_CONSOLE = 80,
  ACHIEVEMENT_TYPE_COUNT = 81,
};

// The type the text names, or ACHIEVEMENT_TYPE_COUNT.
AchievementType AchievementType_FromString(StringView text);
// The name of a type; null for ACHIEVEMENT_TYPE_COUNT and above.
const char* AchievementType_ToString(u32 type);
