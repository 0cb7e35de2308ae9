/*
 * Copies up to two entries of a script table into a fixed array that game code then reads by
 * index. Load starts from a cleared array and falls back to a neutral value for a field that is
 * missing or unusable, so readers never meet a half-filled slot. Enabled and At only look at what
 * the last Load or Clear left behind.
 */
#include "GameShared/LeviathanSkillTable.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"

namespace {
LeviathanSkill s_skills[LeviathanSkillTable::kMaxSkills];
bool s_enabled = false;

// A missing, non-text or empty value all end as 0, the "none" id, so an empty text is never
// interned.
u32 ReadName(const ScriptTable& t, const char* key) {
  const char* text = nullptr;
  return t.GetString(key, text) && text && *text ? NameTable::Intern(StringView(text)) : 0;
}
}  // namespace

void LeviathanSkillTable::Clear() {
  for (LeviathanSkill& s : s_skills) s = LeviathanSkill{};
  s_enabled = false;
}

void LeviathanSkillTable::Load(const ScriptTable& globals) {
  Clear();
  ScriptTable kep, list;
  if (!globals.GetTable("KepGameData", kep) || !kep.GetTable("LeviathanSkills", list)) return;
  const i32 n = list.Length();
  if (n > static_cast<i32>(kMaxSkills))
    CORE_LOG(LOG_WARNING, "KepGameData.LeviathanSkills: %d entries, the first %u are used", n, kMaxSkills);
  // Slot i belongs to list entry i. An entry that is not a table is skipped without shifting the
  // later ones, so its slot stays at the cleared defaults.
  for (i32 i = 0; i < n && i < static_cast<i32>(kMaxSkills); ++i) {
    ScriptTable entry;
    if (!list.GetTableAt(i, entry)) continue;
    LeviathanSkill& s = s_skills[i];
    s.spell = ReadName(entry, "spell_def");
    s.hudIcon = ReadName(entry, "ui_hud_icon");
    if (!entry.GetInt("weapon_group", s.weaponGroup)) s.weaponGroup = -1;
    if (s.weaponGroup < -1 || s.weaponGroup > 7) {
      CORE_LOG(LOG_ERROR, "KepGameData.LeviathanSkills[%d]: weapon_group %d is outside 0..7, no group casts it", i + 1,
               s.weaponGroup);
      s.weaponGroup = -1;
    }
    // The finite test is needed besides the sign test: NaN < 0 is false, so NaN would otherwise
    // pass as a cooldown.
    if (!entry.GetFloat("cooldown", s.cooldown) || !std::isfinite(s.cooldown) || s.cooldown < 0.0f) s.cooldown = 0.0f;
    if (s.spell) s_enabled = true;
  }
}

bool LeviathanSkillTable::Enabled() { return s_enabled; }

const LeviathanSkill& LeviathanSkillTable::At(u32 index) {
  // Static, because the function returns a reference that must outlive the call.
  static const LeviathanSkill kNone;
  return index < kMaxSkills ? s_skills[index] : kNone;
}
