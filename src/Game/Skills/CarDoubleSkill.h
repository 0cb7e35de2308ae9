// A module with two states ("first_state", "second_state"), such as an energy core that switches the
// car's energy-burst weapons between an attack setting and a cooldown or buff setting. Each state holds
// up to two parameter modifiers for those weapons and a HUD type. Pressing the group starts a switch;
// after the change time (perks: "change_time_mul") the module flips to the other state, playing the
// change activity and sound meanwhile. It uses neither the work period nor the cooldown of the timer.
//
// Network state after the skill's: bit state 1, then the switch's end (f32 server clock, 0 none).
// Authoritative copy flips the state; main thread only.
#pragma once
#include "Game/Skills/CarSkill.h"

// A modifier's parameter kind (0 none).
enum : i32 {
  kDoubleSkillChargingTime = 1,  // "energy_burst_charging_time_mul"
  kDoubleSkillProjectileSpeed = 2,  // "energy_burst_projectile_speed_mul"
  kDoubleSkillProjectileRange = 3,  // "energy_burst_projectile_range_mul"
};

struct DoubleSkillState {
  struct Modifier {
    f32 baseValue = 0.0f;
    i32 kind = 0;
    f32 value = 0.0f;
  } modifiers[2];
  i32 hudType = 0;  // 0 attack, 1 cooldown, 2 buff
};

class CarDoubleSkill : public CarSkill {
 public:
  static ClassDescriptor s_class;
  CarDoubleSkill();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  void ReadPartParams(const SkillTimingArgs& args) override;
  // Starts one switch; refused while one runs or when the module is switched off.
  bool RequestActivation(bool pressed) override;

  // A state table's modifiers (at most two, in kind order; a third is logged and left out) and HUD type.
  static DoubleSkillState ParseState(const ScriptTable& table, const char* defName);
  // The switch still to run as a share of the change time (0 without a switch).
  f32 SwitchProgressLeft() const;

  // The state change reaches the player view's focus switch (the local player's car) and, for a switch
  // to the second state by a human player, the battle statistics.
  void AnnounceFocusSwitch(Car& car);

  DoubleSkillState states[2];
  u8 state = 0;
  u8 appliedState = 0;
  f64 nextChange = 0.0;  // game time the running switch completes; 0 none
  f32 changeTime = 0.0f;
  f32 baseChangeTime = 0.0f;  // "change_time"
  bool switchFocus = false;   // "need_to_switch_gameplay_focus_entity"
  bool changing = false;
};

CarDoubleSkill* AsCarDoubleSkill(EngineEntity* entity);
