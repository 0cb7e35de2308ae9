// The staged perk machine's definition records, their loader and the perk table.
#include "Game/Car/PerkMachineDef.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"

namespace perkmachine {
// Each name's position is the value of its enumerator, because ReadStage casts the found index
// straight to PerkStageType. "WAIT_TIME" sits at position 5 and PerkStageType::WAIT_TIME is 5, so
// a new type must go at the same place in both lists.
const char* const kStageNames[] = {
    "DAMAGE_DEALT", "DAMAGE_TAKEN", "PATH_TRAVELED", "ACCURATE_HITS", "ACCURATE_DAMAGE", "WAIT_TIME",
    "WAIT_ACTIVE_PERK_TIME", "WAIT_ACTIVE_PERK_TIME_DAMAGE_DEALT", "CAR_LOST_HEALTH", "CAR_LOST_HEALTH_PERCENT",
    "SHOT_COUNTER", "RAM_EXPLOSIONS_COUNTER", "ACCURATE_BURST", "WEAPONS_LOST_HEALTH_COEF", "STICKY_BOMB_CARRIED",
    "STICKY_BOMB_PERIODIC_DAMAGE_COUNTER", "CONTINUOUS_AIMING"};
// Catches a name added or removed on one side only. It compares counts, so two swapped names would
// still compile and load as each other's type.
static_assert(sizeof(kStageNames) / sizeof(kStageNames[0]) == static_cast<size_t>(PerkStageType::Count));
// This list has its own numbering, although some words also occur among the stages: "WAIT_TIME" is
// 4 here and 5 there.
const char* const kTriggerNames[] = {
    "ALWAYS", "PROGRESS_DONE", "ACTIVATE", "ACTIVATE_CAR_SKILL", "WAIT_TIME", "WAIT_TIME_AFTER_SHOT",
    "TARGET_ENEMIES_AROUND", "TARGET_CAR_SPEED", "TARGET_CAR_VELOCITY", "TARGET_CAR_SPEED_LIMIT_PERCENT",
    "LOST_HEALTH", "LOST_HEALTH_PERCENT", "CAR_LOST_HEALTH_PERCENT", "TARGET_STACK", "EXACT_TARGET_STACK",
    "WEAPON_COOLDOWN", "WEAPON_REFILL", "WEAPON_MODE", "TARGET_WEAPON_HEAT", "TARGET_AMMO_CLIP", "CHECK_DETONATION",
    "CHANGING_STAGE_STACKS", "WEAPON_SHOT"};
static_assert(sizeof(kTriggerNames) / sizeof(kTriggerNames[0]) == static_cast<size_t>(PerkTriggerType::Count));
// PerkResultType and the other enumerations without a Count have no size assertion, so these lists
// must be kept in step with them by hand.
const char* const kResultNames[] = {"JUMP_TO_STAGE", "APPLY_MODIFIER"};
const char* const kModTypeNames[] = {"multiply", "add", "coef"};
const char* const kTargetNames[] = {"car", "self"};
const char* const kValueTypeNames[] = {
    "protection", "damage", "periodic_damage", "cooldown", "heat_dec", "heat_inc", "fire_rate", "burst_size",
    "rotation_speed", "projectile_speed", "blast_damage", "blast_radius", "blast_impulse", "recoil_impulse",
    "penetration", "penetration_railgun", "spread", "car_skill_cooldown", "car_skill_work_time", "engine_power",
    "max_speed", "revers_speed_limit"};
static_assert(sizeof(kValueTypeNames) / sizeof(kValueTypeNames[0]) == static_cast<size_t>(PerkModValueType::Count));
// PerkFormula::None has no text here. Its value 8 is one past the last of these eight names, so a
// ninth formula has to move None as well.
const char* const kFormulaNames[] = {"per_stage_stack", "per_trigger_stack", "per_stage_value_coef",
                                     "per_shared_data_stack", "per_shared_data_value_coef",
                                     "trigger_distance_enemies_coef", "trigger_car_movement_coef", "self_heat_coef"};
const char* const kHudTypeNames[] = {"ATTACK", "COOLDOWN", "BUFF", "DEFAULT"};
const char* const kHudTextNames[] = {"NONE", "CURRENT_PROGRESS", "REMAINING_PROGRESS", "CURRENT_STACKS",
                                     "REMAINING_TIME"};

// The position of `text` in `names`, -1 when absent.
template <size_t N>
i32 IndexOfName(const char* const (&names)[N], const char* text) {
  // An absent text is simply not found; strcmp must not be given a null pointer.
  if (!text) return -1;
  for (size_t i = 0; i < N; ++i)
    if (std::strcmp(names[i], text) == 0) return static_cast<i32>(i);
  return -1;
}
// An enumeration key: `fallback` when absent; an unknown name is an ERROR and keeps `fallback`.
template <class E, size_t N>
E ReadEnum(const ScriptTable& t, const char* key, const char* const (&names)[N], E fallback, const char* perk) {
  const char* text = nullptr;
  // An absent key is normal and stays silent. Only a text that is present but unknown reaches the
  // log below.
  if (!t.GetString(key, text) || !text) return fallback;
  const i32 i = IndexOfName(names, text);
  if (i < 0) {
    CORE_LOG(LOG_ERROR, "PerkDef '%s': unknown %s '%s'", perk, key, text);
    return fallback;
  }
  return static_cast<E>(i);
}
// A finite float key (a non-finite number keeps `out` at its default).
void ReadFloat(const ScriptTable& t, const char* key, f32& out) {
  f32 v = out;
  // NaN has to be stopped here, because the later clamps of the form "x < 0.0f" are false for it
  // and would let it through.
  if (t.GetFloat(key, v) && std::isfinite(v)) out = v;
}
u32 ReadName(const ScriptTable& t, const char* key) {
  const char* text = nullptr;
  // Id 0 means no name, so an absent key and an empty text give the same result and nothing is
  // interned for them.
  return t.GetString(key, text) && text && *text ? NameTable::Intern(StringView(text)) : 0;
}
u8 ReadOperation(const ScriptTable& t, const char* key) {
  const char* text = nullptr;
  return t.GetString(key, text) && text ? ParsePerkSharedDataOperation(StringView(text)) : PerkSharedData::kNone;
}
// A 1-based index key stored 0-based; -1 (or `fallback`) when absent or not positive.
i32 ReadIndex(const ScriptTable& t, const char* key, i32 fallback) {
  i32 v = 0;
  // A file value of 1 becomes 0 and 3 becomes 2, while 0 or a negative number gives the fallback.
  // Testing v >= 1 first also keeps the subtraction from overflowing.
  return t.GetInt(key, v) && v >= 1 ? v - 1 : fallback;
}

bool ReadTrigger(const ScriptTable& t, const char* perk, PerkTriggerDef& out) {
  const char* type = nullptr;
  // The type is settled before anything is written to `out`, so a refused trigger leaves it
  // untouched. `type` may still be null in the message below, which is why "" is printed instead.
  const i32 kind = t.GetString("trigger_type", type) ? IndexOfName(kTriggerNames, type) : -1;
  if (kind < 0) {
    CORE_LOG(LOG_ERROR, "PerkDef '%s': unknown trigger_type '%s'; the trigger is left out", perk, type ? type : "");
    return false;
  }
  out.type = static_cast<PerkTriggerType>(kind);
  t.GetInt("max_stack", out.maxStack);
  ReadFloat(t, "max_value", out.maxValue);
  ReadFloat(t, "max_param", out.maxParam);
  ReadFloat(t, "max_param2", out.maxParam2);
  t.GetBool("flag", out.flag);
  out.resultType = ReadEnum(t, "result_type", kResultNames, PerkResultType::JUMP_TO_STAGE, perk);
  out.stageIndex = ReadIndex(t, "stage_idx", -1);
  out.modValueType = ReadEnum(t, "mod_value_type", kValueTypeNames, PerkModValueType::protection, perk);
  out.modTarget = ReadEnum(t, "mod_target", kTargetNames, PerkModTarget::car, perk);
  out.modType = ReadEnum(t, "mod_type", kModTypeNames, PerkModType::multiply, perk);
  // None is the fallback, so a misspelt formula is logged and the trigger then carries no formula.
  out.formula = ReadEnum(t, "mod_formula", kFormulaNames, PerkFormula::None, perk);
  ReadFloat(t, "mod_formula_param", out.formulaParam);
  t.GetBool("mod_per_movement_modifier_coef", out.perMovementCoef);
  ReadFloat(t, "mod_value", out.modValue);
  out.operationActive = ReadOperation(t, "shared_data_operation_on_trigger_active");
  out.operationInactive = ReadOperation(t, "shared_data_operation_on_trigger_inactive");
  return true;
}

// Four flags as a list of booleans or numbers (0 clear).
void ReadFlags(const ScriptTable& t, const char* key, bool (&out)[PerkStageDef::kPerkEntities]) {
  ScriptTable list;
  if (!t.GetTable(key, list)) return;
  lua_State* L = list.State();
  // From here to the last pop the list stays on the Lua stack. Each pass pushes one value and pops
  // it, so -1 is the list again whenever lua_rawgeti runs.
  list.Push();
  for (u32 i = 0; i < PerkStageDef::kPerkEntities; ++i) {
    lua_rawgeti(L, -1, static_cast<int>(i + 1));
    // Booleans are tested first because lua_toboolean is true for every number, even 0. The list
    // {true, 0, 1} gives true, false, true, and the fourth flag keeps its value because nil
    // matches neither branch.
    if (lua_isboolean(L, -1))
      out[i] = lua_toboolean(L, -1) != 0;
    else if (lua_isnumber(L, -1))
      out[i] = lua_tonumber(L, -1) != 0.0;
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

void ReadBars(const ScriptTable& t, PerkStageDef& out) {
  ScriptTable bars;
  if (!t.GetTable("ui_hud_progress_bars", bars)) return;
  const i32 n = bars.Length();
  // Slots are counted apart from list positions: an entry that is not a table is skipped without
  // using up one of the kMaxBars slots, and further entries are ignored once the slots are full.
  for (i32 i = 0; i < n && out.barCount < PerkStageDef::kMaxBars; ++i) {
    ScriptTable b;
    if (!bars.GetTableAt(i, b)) continue;
    PerkHudBarDef& bar = out.bars[out.barCount++];
    // The key is matched exactly as spelled here; written any other way in the data, it would
    // leave the index at -1.
    bar.triggerIndex = ReadIndex(b, "ui_hud_override_tigger_idx", -1);
    b.GetBool("ui_hud_invert_charge_progress", bar.invert);
    b.GetBool("ui_hud_shared_data_stack_progress", bar.sharedStackProgress);
    b.GetBool("ui_hud_discrete_charge_progress", bar.discrete);
    ReadFloat(b, "ui_hud_charge_progress_smooth_limit", bar.smoothLimit);
    ReadFloat(b, "ui_hud_charge_progress_value", bar.fixedValue);
  }
}

bool ReadStage(const ScriptTable& t, const char* perk, PerkStageDef& out) {
  const char* type = nullptr;
  // As with triggers, a type that is not found ends the read before `out` changes;
  // LoadPerkMachineDef then removes the record it had added.
  const i32 kind = t.GetString("stage_type", type) ? IndexOfName(kStageNames, type) : -1;
  if (kind < 0) {
    CORE_LOG(LOG_ERROR, "PerkDef '%s': unknown stage_type '%s'; the stage is left out", perk, type ? type : "");
    return false;
  }
  out.type = static_cast<PerkStageType>(kind);
  t.GetInt("max_stack", out.maxStack);
  ReadFloat(t, "max_value", out.maxValue);
  ReadFloat(t, "max_param", out.maxParam);
  ReadFloat(t, "max_param2", out.maxParam2);
  ReadFloat(t, "max_param3", out.maxParam3);
  ReadFloat(t, "max_value_for_leviathan", out.leviathanMaxValue);
  t.GetBool("flag", out.flag);
  t.GetBool("infinite_progress", out.infiniteProgress);
  t.GetBool("ignore_perk_shot", out.ignorePerkShot);
  t.GetBool("check_suspended_wheel", out.checkSuspendedWheel);
  t.GetInt("projectile_params_idx", out.projectileParamsIndex);
  out.operationEnter = ReadOperation(t, "shared_data_operation_on_enter");
  out.operationUpdate = ReadOperation(t, "shared_data_operation_on_update");
  out.operationExit = ReadOperation(t, "shared_data_operation_on_exit");
  t.GetBool("need_perk_effect", out.needPerkEffect);
  out.hudType = ReadEnum(t, "ui_hud_type", kHudTypeNames, PerkHudType::DEFAULT, perk);
  out.hudProgressType = ReadEnum(t, "ui_hud_progress_type", kHudTypeNames, PerkHudType::DEFAULT, perk);
  out.hudText = ReadEnum(t, "ui_hud_text", kHudTextNames, PerkHudText::NONE, perk);
  out.hudIcon = ReadName(t, "ui_hud_icon");
  ReadBars(t, out);
  t.GetBool("has_work_effect", out.hasWorkEffect);
  t.GetBool("has_work_sound", out.hasWorkSound);
  t.GetBool("has_emission_intensity_progress", out.hasEmissionIntensityProgress);
  // The fallback is 0 rather than -1, so a stage without the key uses the first position, just as
  // if the file said 1.
  out.workEffectProgressIndex = ReadIndex(t, "work_effect_progress_idx", 0);
  out.fxName = ReadName(t, "fx_name");
  out.soundName = ReadName(t, "sound_name");
  out.stackIncFx = ReadName(t, "stack_inc_fx_name");
  out.stackDecFx = ReadName(t, "stack_dec_fx_name");
  out.stackIncSound = ReadName(t, "stack_inc_sound_name");
  out.stackDecSound = ReadName(t, "stack_dec_sound_name");
  ReadFlags(t, "anim_entities", out.animEntities);
  ReadFlags(t, "light_entities", out.lightEntities);
  t.GetBool("use_dissolve_effect", out.useDissolveEffect);
  ScriptTable glow;
  if (t.GetTable("light_entity_glow_values", glow))
    for (u32 i = 0; i < PerkStageDef::kPerkEntities; ++i) {
      // Positions are passed from 0 here, whereas ReadFlags hands Lua i + 1. An absent or
      // non-finite entry leaves the stored glow value alone.
      f32 v = 0.0f;
      if (glow.GetFloatAt(static_cast<i32>(i), v) && std::isfinite(v)) out.lightGlowValues[i] = v;
    }
  ReadFloat(t, "glow_transition_time", out.glowTransitionTime);
  if (out.glowTransitionTime < 0.0f) out.glowTransitionTime = 0.0f;
  ScriptTable triggers;
  if (t.GetTable("triggers", triggers)) {
    const i32 n = triggers.Length();
    for (i32 i = 0; i < n; ++i) {
      ScriptTable e;
      // Declared inside the loop so that every trigger starts from the defaults; keys absent from
      // one entry cannot inherit values from the entry before.
      PerkTriggerDef trigger;
      if (!triggers.GetTableAt(i, e) || !ReadTrigger(e, perk, trigger)) continue;
      // Derived from the triggers that were kept, not read from a key. LoadPerkMachineDef raises
      // it further into the machine's buttonActivated.
      if (trigger.type == PerkTriggerType::ACTIVATE) out.activated = true;
      out.triggers.PushBack(trigger);
    }
  }
  return true;
}
}  // namespace perkmachine

using namespace perkmachine;

namespace perkmachine {
// A stored enumeration value outside its table is a broken invariant: the loader stores only names
// it found.
template <size_t N>
const char* NameAt(const char* const (&names)[N], u32 value) {
  CORE_CHECK(value < N);
  return names[value];
}
}  // namespace perkmachine

const char* PerkStageTypeName(PerkStageType v) { return perkmachine::NameAt(perkmachine::kStageNames, static_cast<u32>(v)); }
const char* PerkTriggerTypeName(PerkTriggerType v) {
  return perkmachine::NameAt(perkmachine::kTriggerNames, static_cast<u32>(v));
}
const char* PerkResultTypeName(PerkResultType v) { return perkmachine::NameAt(perkmachine::kResultNames, static_cast<u32>(v)); }
const char* PerkModTypeName(PerkModType v) { return perkmachine::NameAt(perkmachine::kModTypeNames, static_cast<u32>(v)); }
const char* PerkModTargetName(PerkModTarget v) { return perkmachine::NameAt(perkmachine::kTargetNames, static_cast<u32>(v)); }
const char* PerkModValueTypeName(PerkModValueType v) {
  return perkmachine::NameAt(perkmachine::kValueTypeNames, static_cast<u32>(v));
}
const char* PerkFormulaName(PerkFormula v) {
  // None must be handled before NameAt, whose range check would fail on 8 with eight names.
  return v == PerkFormula::None ? "none" : perkmachine::NameAt(perkmachine::kFormulaNames, static_cast<u32>(v));
}

// Writes the names in table order, in words that ParsePerkSharedDataOperation reads back. Flags 5
// (read and reset) give "read reset" and return 10.
u32 PerkSharedDataOperationText(u8 flags, char* out, u32 capacity) {
  static const struct {
    const char* name;
    u8 flag;
  } kFlags[] = {{"read", PerkSharedData::kRead},
                {"write", PerkSharedData::kWrite},
                {"reset", PerkSharedData::kReset},
                {"reset_stack", PerkSharedData::kResetStack},
                {"reset_value", PerkSharedData::kResetValue}};
  // Without room for even the terminator nothing is written, so the buffer must not be read after
  // a zero capacity.
  if (!out || capacity == 0) return 0;
  u32 n = 0;
  out[0] = 0;
  for (const auto& f : kFlags) {
    if (!(flags & f.flag)) continue;
    const int w = std::snprintf(out + n, capacity - n, n ? " %s" : "%s", f.name);
    // snprintf returns the length it needed, so a result that does not fit ends the loop. With
    // flags 5 and a capacity of 6, "read" leaves 2 bytes, " reset" needs 6, and 4 is returned.
    // Since n stays below the capacity, capacity - n cannot wrap.
    if (w < 0 || static_cast<u32>(w) >= capacity - n) break;
    n += static_cast<u32>(w);
  }
  return n;
}

u8 ParsePerkSharedDataOperation(StringView text) {
  static const struct {
    const char* name;
    u8 flag;
  } kWords[] = {{"none", PerkSharedData::kNone},        {"read", PerkSharedData::kRead},
                {"write", PerkSharedData::kWrite},      {"reset", PerkSharedData::kReset},
                {"reset_stack", PerkSharedData::kResetStack}, {"reset_value", PerkSharedData::kResetValue}};
  u8 flags = 0;
  u32 i = 0;
  // Each pass skips separators and then takes one run of other characters, so "read | write" gives
  // 1 | 2 = 3. Trailing separators yield an empty word, which matches no entry, and the loop ends.
  while (i < text.len) {
    while (i < text.len && (text.ptr[i] == ' ' || text.ptr[i] == '\t' || text.ptr[i] == '|')) ++i;
    const u32 start = i;
    while (i < text.len && text.ptr[i] != ' ' && text.ptr[i] != '\t' && text.ptr[i] != '|') ++i;
    const StringView word(text.ptr + start, i - start);
    // Whole words are compared, so "reset_stack" does not also set the plain reset flag. "none"
    // adds 0 and therefore does not cancel other words beside it.
    for (const auto& w : kWords)
      if (word == StringView(w.name)) flags |= w.flag;
  }
  return flags;
}

bool LoadPerkMachineDef(const ScriptTable* perk, const char* perkName, PerkMachineDef& out) {
  // PerkDefTable::Add passes the same record again when a perk is replaced; without this reset the
  // new stages would be appended to the old ones.
  out = PerkMachineDef{};
  if (!perk || !perk->IsTable()) return false;
  const char* name = perkName ? perkName : "";
  out.workFx = ReadName(*perk, "perk_work_fx_name");
  out.workSound = ReadName(*perk, "perk_work_sound_name");
  ReadFloat(*perk, "perk_delay_inc_progress_stack", out.stackDelay);
  if (out.stackDelay < 0.0f) out.stackDelay = 0.0f;
  ScriptTable stages;
  // A perk without stages is still a successful load: the effect names and delay are kept and the
  // stage list is empty.
  if (!perk->GetTable("perk_stages", stages)) return true;
  const i32 n = stages.Length();
  for (i32 i = 0; i < n; ++i) {
    ScriptTable e;
    if (!stages.GetTableAt(i, e)) continue;
    // The stage is added first and filled in place, which spares a copy of its trigger list. It
    // must be popped again if its type is unknown.
    out.stages.PushBack(PerkStageDef{});
    if (!ReadStage(e, name, out.stages.Back())) {
      out.stages.PopBack();
      continue;
    }
    const PerkStageDef& stage = out.stages.Back();
    // These three summaries cover kept stages only. One stage with emission progress lowers the
    // resting intensity of the whole perk from 1 to 0, and trigger lists of 2, 5 and 3 give
    // maxTriggers 5.
    if (stage.activated) out.buttonActivated = true;
    if (stage.hasEmissionIntensityProgress) out.restingEmissionIntensity = 0.0f;
    if (stage.triggers.Size() > out.maxTriggers) out.maxTriggers = stage.triggers.Size();
  }
  return true;
}

// ---- the perk table ----
PerkDefTable& PerkDefTable::Get() {
  static PerkDefTable table;
  return table;
}

// Entries are allocated one by one, so growing the arrays moves only pointers and definitions
// handed out earlier stay where they are. Both arrays are appended together, which keeps a
// position meaning the same perk in each.
const PerkDef* PerkDefTable::Add(const ScriptTable* entry, const char* name) {
  const u32 nameId = name ? NameTable::Intern(StringView(name)) : 0;
  Entry* held = nullptr;
  for (Entry* e : m_entries)
    if (e->def.name == nameId) held = e;
  if (!held) {
    // Checked for new names only, so a full table still accepts replacements. With 65535 entries
    // the last position is 65534, which fits in 16 bits.
    if (m_entries.Size() >= kMaxPerks) {
      CORE_LOG(LOG_ERROR, "PerkDefTable: more than %u perks; '%s' is left out", kMaxPerks, name ? name : "");
      return nullptr;
    }
    held = new Entry();
    m_entries.PushBack(held);
    m_defs.PushBack(&held->def);
  }
  // Nothing in this function stores nameId, so Find and the next Add of the same name depend on
  // LoadPerkDef setting def.name.
  LoadPerkDef(entry, name, held->def);
  LoadPerkMachineDef(entry, name, held->machine);
  // Set after both loads, so the definition ends up pointing at the machine in its own entry
  // whatever LoadPerkDef left there.
  held->def.machine = &held->machine;
  return &held->def;
}

u32 PerkDefTable::Load(const ScriptTable& perks) {
  if (!perks.IsTable()) return 0;
  u32 count = 0;
  lua_State* L = perks.State();
  perks.Push();
  // A nil key starts the lua_next traversal; every later step continues from the key left on the
  // stack.
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    // key at -2, value at -1
    if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
      // The key is known to be a real string here. That matters because lua_tostring converts a
      // numeric key in place, which would confuse the next lua_next.
      const char* name = lua_tostring(L, -2);
      ScriptTable entry = ScriptTable::FromStack(L, -1);
      if (Add(&entry, name)) ++count;
    }
    // Removes the value and leaves the key, which lua_next needs to find the following entry.
    lua_pop(L, 1);
  }
  // lua_next has already removed the last key when it returns 0, so only the perk table itself is
  // left to pop.
  lua_pop(L, 1);
  return count;
}

void PerkDefTable::Clear() {
  // m_defs points into these entries, so both arrays are emptied together. Every PerkDef pointer
  // obtained earlier is invalid after this.
  for (Entry* e : m_entries) delete e;
  m_entries.Clear();
  m_defs.Clear();
}

const PerkDef* PerkDefTable::Find(u32 nameId) const {
  // Id 0 stands for no name and must not match an entry that was added without one.
  if (!nameId) return nullptr;
  for (const PerkDef* d : m_defs)
    if (d->name == nameId) return d;
  return nullptr;
}

// Compares addresses, not contents: a copy of a held definition gives -1, and so does null.
i32 PerkDefTable::IndexOf(const PerkDef* def) const {
  for (u32 i = 0; i < m_defs.Size(); ++i)
    if (m_defs[i] == def) return static_cast<i32>(i);
  return -1;
}
