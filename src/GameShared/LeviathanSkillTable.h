// The leviathan's two spells, from the scripts' "KepGameData.LeviathanSkills": per entry the spell it
// casts ("spell_def"), the weapon group whose fire casts it ("weapon_group"), its cooldown in seconds
// ("cooldown") and its HUD icon ("ui_hud_icon"). Entries past the second are ignored with a warning.
// Main thread only; readers use it after the game data load.
#pragma once
#include "Core/Base/Types.h"

class ScriptTable;

struct LeviathanSkill {
  u32 spell = 0;          // interned, 0 none
  i32 weaponGroup = -1;   // -1: no group fires it
  f32 cooldown = 0.0f;    // seconds, never negative
  u32 hudIcon = 0;        // interned, 0 none
};

class LeviathanSkillTable {
 public:
  static constexpr u32 kMaxSkills = 2;
  // Replaces the table by the entries under the global "KepGameData" of `globals`; a missing table
  // leaves it empty.
  static void Load(const ScriptTable& globals);
  static void Clear();
  // True once an entry naming a spell was read.
  static bool Enabled();
  // The entry at `index`; an empty entry outside the table.
  static const LeviathanSkill& At(u32 index);
};
