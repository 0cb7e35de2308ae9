/*
 * Turns raw keys of a part's definition into the small numbers the HUD works with. Each reader
 * takes the script table, falls back to a fixed value when a key is absent, and keeps no state.
 * Aim type names go through one case-insensitive parser, whose unknown result the definition
 * reader turns into 0.
 */
#include "Game/Car/CarPartStateQueries.h"

#include <cctype>
#include <cstring>

#include "Core/Script/ScriptTable.h"

namespace CarPartStateQueries {
namespace {
// The position in this table is the returned number, so reordering entries changes every stored
// type.
constexpr const char* kAimTypes[kUnknownUiAimType] = {
    "NONE",  "LIGHT", "SHOTGUN",     "TANK",        "ROCKET",               "CROSSBOW",
    "TEMPO_CROSSBOW", "MORTAR",      "SIGHT",       "SIGHT_EXPLOSIVE",      "SCOPE",
    "TARGET_LOCK",    "TARGET_UNSTABLE_LOCK",       "HARPOON",              "ROCKET_BURST",
    "ROCKET_SWARM",   "REVOLVER",    "GRAVITYGUN",
};

f32 FloatOr0(const ScriptTable& def, const char* key) {
  f32 v = 0.0f;
  return def.GetFloat(key, v) ? v : 0.0f;
}
}  // namespace

i32 ReadBuffIndicatorKind(const ScriptTable& def) {
  i32 kind = 0;
  const f32 maxSpeed = FloatOr0(def, "max_speed_for_buff");
  if (FloatOr0(def, "rot_speed_high_speed_mul") != 0.0f || (maxSpeed > 0.0f && maxSpeed > FloatOr0(def, "min_speed_for_buff")) ||
      (FloatOr0(def, "perk_engine_power_divider") != 0.0f && FloatOr0(def, "perk_engine_power_degree") != 0.0f))
    kind = 1;
  // Tested last so that it overrides kind 1.
  if (FloatOr0(def, "shooting_cooldown_mul_weapons_health") != 0.0f) kind = 2;
  return kind;
}

i32 ParseUiAimType(const char* name) {
  if (!name) return kUnknownUiAimType;
  char upper[32];
  const size_t n = std::strlen(name);
  if (n >= sizeof upper) return kUnknownUiAimType;  // longer than any name
  // Copies the terminator too, which strcmp needs.
  for (size_t i = 0; i <= n; ++i) upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  for (i32 i = 0; i < kUnknownUiAimType; ++i)
    if (std::strcmp(upper, kAimTypes[i]) == 0) return i;
  return kUnknownUiAimType;
}

i32 ReadUiAimType(const ScriptTable& def) {
  const char* name = nullptr;
  if (!def.GetString("ui_aim_type", name) || !name || !*name) return 0;
  const i32 kind = ParseUiAimType(name);
  return kind == kUnknownUiAimType ? 0 : kind;
}

i32 ReadUiAimPerkType(const ScriptTable& def) {
  const char* name = nullptr;
  if (!def.GetString("ui_aim_perk_type", name) || !name) return 1;
  const char* kProgress = "progress";
  for (size_t i = 0;; ++i) {
    // The terminators are compared as well, so "prog" and "progressive" both give 1, and reading
    // stops at the first difference.
    if (std::tolower(static_cast<unsigned char>(name[i])) != kProgress[i]) return 1;
    if (!name[i]) return 0;
  }
}
}  // namespace CarPartStateQueries
