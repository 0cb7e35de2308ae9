// The staged perk machine's definition (a perk whose "mechanics" is NONE and which lists "perk_stages")
// and the perk table that owns every perk definition with its machine.
//
// Stage and trigger records are read once when the perk table loads and are read in place by the
// perk components afterwards. Enumeration names are exact; a stage or trigger whose type name is not in
// its list is left out with an ERROR naming the perk, and any other unknown name keeps its default. A
// "stage_idx" is 1-based in the file and stored 0-based (-1 absent); "work_effect_progress_idx" likewise.
//
// The perk table gives every perk its 16-bit position (the index that travels on the wire) and finds
// perks by interned name. It is filled at start-up and then only read. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Game/Car/CarPerks.h"

class ScriptTable;

enum class PerkStageType : u8 {
  DAMAGE_DEALT = 0, DAMAGE_TAKEN, PATH_TRAVELED, ACCURATE_HITS, ACCURATE_DAMAGE, WAIT_TIME, WAIT_ACTIVE_PERK_TIME,
  WAIT_ACTIVE_PERK_TIME_DAMAGE_DEALT, CAR_LOST_HEALTH, CAR_LOST_HEALTH_PERCENT, SHOT_COUNTER, RAM_EXPLOSIONS_COUNTER,
  ACCURATE_BURST, WEAPONS_LOST_HEALTH_COEF, STICKY_BOMB_CARRIED, STICKY_BOMB_PERIODIC_DAMAGE_COUNTER, CONTINUOUS_AIMING,
  Count
};
enum class PerkTriggerType : u8 {
  ALWAYS = 0, PROGRESS_DONE, ACTIVATE, ACTIVATE_CAR_SKILL, WAIT_TIME, WAIT_TIME_AFTER_SHOT, TARGET_ENEMIES_AROUND,
  TARGET_CAR_SPEED, TARGET_CAR_VELOCITY, TARGET_CAR_SPEED_LIMIT_PERCENT, LOST_HEALTH, LOST_HEALTH_PERCENT,
  CAR_LOST_HEALTH_PERCENT, TARGET_STACK, EXACT_TARGET_STACK, WEAPON_COOLDOWN, WEAPON_REFILL, WEAPON_MODE,
  TARGET_WEAPON_HEAT, TARGET_AMMO_CLIP, CHECK_DETONATION, CHANGING_STAGE_STACKS, WEAPON_SHOT,
  Count
};
enum class PerkResultType : u8 { JUMP_TO_STAGE = 0, APPLY_MODIFIER };
enum class PerkModType : u8 { multiply = 0, add, coef };
enum class PerkModTarget : u8 { car = 0, self };
enum class PerkModValueType : u8 {
  protection = 0, damage, periodic_damage, cooldown, heat_dec, heat_inc, fire_rate, burst_size, rotation_speed,
  projectile_speed, blast_damage, blast_radius, blast_impulse, recoil_impulse, penetration, penetration_railgun, spread,
  car_skill_cooldown, car_skill_work_time, engine_power, max_speed, revers_speed_limit,
  Count
};
enum class PerkFormula : u8 {
  per_stage_stack = 0, per_trigger_stack, per_stage_value_coef, per_shared_data_stack, per_shared_data_value_coef,
  trigger_distance_enemies_coef, trigger_car_movement_coef, self_heat_coef, None = 8
};
// Durnvale::ESharedDataOperation: flags, applied read, write, reset_stack, reset_value, reset.
namespace PerkSharedData {
constexpr u8 kNone = 0, kRead = 1, kWrite = 2, kReset = 4, kResetStack = 8, kResetValue = 16;
}
// HUD types and states; bar texts (the presentation's).
enum class PerkHudType : u8 { ATTACK = 0, COOLDOWN, BUFF, DEFAULT };
enum class PerkHudText : u8 { NONE = 0, CURRENT_PROGRESS, REMAINING_PROGRESS, CURRENT_STACKS, REMAINING_TIME };

struct PerkTriggerDef {
  PerkTriggerType type = PerkTriggerType::ALWAYS;
  i32 maxStack = 0;
  f32 maxValue = 0.0f, maxParam = 0.0f, maxParam2 = 0.0f;
  bool flag = false;
  PerkResultType resultType = PerkResultType::JUMP_TO_STAGE;
  i32 stageIndex = -1;  // 0-based, -1 none
  PerkModValueType modValueType = PerkModValueType::protection;
  PerkModTarget modTarget = PerkModTarget::car;
  PerkModType modType = PerkModType::multiply;
  PerkFormula formula = PerkFormula::None;
  f32 formulaParam = 0.0f;
  bool perMovementCoef = false;
  f32 modValue = 0.0f;
  u8 operationActive = PerkSharedData::kNone, operationInactive = PerkSharedData::kNone;
};

// A HUD bar entry of a stage ("ui_hud_progress_bars", at most two).
struct PerkHudBarDef {
  i32 triggerIndex = -1;  // 0-based, -1 none
  bool invert = false, sharedStackProgress = false, discrete = false;
  f32 smoothLimit = 0.0f;   // per second, 0 none
  f32 fixedValue = -1.0f;   // used when not negative
};

struct PerkStageDef {
  static constexpr u32 kMaxBars = 2;
  static constexpr u32 kPerkEntities = 4;
  PerkStageType type = PerkStageType::DAMAGE_DEALT;
  i32 maxStack = 0;
  f32 maxValue = 0.0f, maxParam = 0.0f, maxParam2 = 0.0f, maxParam3 = 0.0f, leviathanMaxValue = 0.0f;
  bool flag = false;
  bool activated = false;  // has an ACTIVATE trigger
  bool infiniteProgress = false, ignorePerkShot = false, checkSuspendedWheel = false;
  i32 projectileParamsIndex = -1;
  Vector<PerkTriggerDef> triggers;
  u8 operationEnter = 0, operationUpdate = 0, operationExit = 0;
  bool needPerkEffect = false;
  // Presentation.
  PerkHudType hudType = PerkHudType::DEFAULT, hudProgressType = PerkHudType::DEFAULT;
  PerkHudText hudText = PerkHudText::NONE;
  u32 hudIcon = 0;
  PerkHudBarDef bars[kMaxBars];
  u32 barCount = 0;
  bool hasWorkEffect = false, hasWorkSound = false, hasEmissionIntensityProgress = false;
  i32 workEffectProgressIndex = 0;  // 0-based
  u32 fxName = 0, soundName = 0, stackIncFx = 0, stackDecFx = 0, stackIncSound = 0, stackDecSound = 0;
  bool animEntities[kPerkEntities] = {}, lightEntities[kPerkEntities] = {};
  bool useDissolveEffect = false;
  f32 lightGlowValues[kPerkEntities] = {};
  f32 glowTransitionTime = 0.0f;
};

struct PerkMachineDef {
  Vector<PerkStageDef> stages;
  u32 workFx = 0;     // "perk_work_fx_name", interned
  u32 workSound = 0;  // "perk_work_sound_name", interned
  f32 stackDelay = 0.0f;  // "perk_delay_inc_progress_stack", seconds, not negative
  bool buttonActivated = false;
  f32 restingEmissionIntensity = 1.0f;
  u32 maxTriggers = 0;  // the longest trigger list
};

// Reads "perk_stages" and the machine keys of a perk table entry; false (and `out` empty) without a
// table. An unknown type name leaves that stage or trigger out with an ERROR.
bool LoadPerkMachineDef(const ScriptTable* perk, const char* perkName, PerkMachineDef& out);
// The flags of a shared-data operation text ("read write", space separated); unknown words are ignored.
u8 ParsePerkSharedDataOperation(StringView text);
// The flags as their names with " " between them ("" for none); returns the length written.
u32 PerkSharedDataOperationText(u8 flags, char* out, u32 capacity);
// The file names of the stored enumeration values ("none" for the formula None).
const char* PerkStageTypeName(PerkStageType v);
const char* PerkTriggerTypeName(PerkTriggerType v);
const char* PerkResultTypeName(PerkResultType v);
const char* PerkModTypeName(PerkModType v);
const char* PerkModTargetName(PerkModTarget v);
const char* PerkModValueTypeName(PerkModValueType v);
const char* PerkFormulaName(PerkFormula v);

// Every perk definition with its machine, in load order.
class PerkDefTable {
 public:
  static constexpr u32 kMaxPerks = 0xFFFF;  // positions travel as 16 bits
  static PerkDefTable& Get();
  ~PerkDefTable() { Clear(); }

  // Reads every named entry of a perk table (a table of tables); entries already held by name are
  // replaced in place (their positions stay, so components keep valid definitions). No script
  // reference is kept. Returns how many entries were read.
  u32 Load(const ScriptTable& perks);
  // One entry; null when the table is full.
  const PerkDef* Add(const ScriptTable* entry, const char* name);
  void Clear();

  const PerkDef* Find(u32 nameId) const;
  const PerkDef* At(u32 index) const { return index < m_defs.Size() ? m_defs[index] : nullptr; }
  u32 Count() const { return m_defs.Size(); }
  // The wire position of a held definition; -1 for one the table does not hold.
  i32 IndexOf(const PerkDef* def) const;

 private:
  struct Entry {
    PerkDef def;
    PerkMachineDef machine;
  };
  Vector<PerkDef*> m_defs;
  Vector<Entry*> m_entries;
};
