// The cooldown and work time of a car module or skill: computed from its item's timing and every bonus
// that applies, started at game times and replicated to clients. A bonus b acts as the factor
// 1 + b (b >= 0) or 1 / (1 - b) (b < 0).
#pragma once
#include "Core/Base/Types.h"

class BitStreamDelta;
class EngineEntity;

// The timing extension of an item definition.
struct SkillTimingDef {
  u8 fixedCooldown = 0;
  u8 fixedWorkTime = 0;
  u8 noWorkBonus = 0;
  f32 cooldown = 1.0f;
  f32 workTime = 10.0f;
};

// What the owner gathered for Compute: its item's timing (null: the item has none), whether the item
// is in the item table at all, the summed cooldown and work-time bonuses of statistics, equipment,
// perks, the skill script and the modifier, and the four extra values.
struct SkillTimingInputs {
  bool itemKnown = false;
  const SkillTimingDef* timing = nullptr;
  f32 cooldownBonus = 0.0f;  // S without the extras
  f32 workTimeBonus = 0.0f;  // T without the extras
  f32 extra[4] = {};         // T += e0, w += e1, S += e2, c += e3
};

// The one-shot bonuses of a skill, which a started cooldown consumes.
struct SkillBonuses {
  f32 cooldownBonus = 0.0f;  // persistent
  f32 oneShotCooldownBonus = 0.0f;
  f32 oneShotCooldownFactor = 1.0f;
  f32 oneShotWorkBonus = 0.0f;
};

struct SkillTimer {
  EngineEntity* owner = nullptr;
  SkillBonuses* skill = nullptr;  // set when the owner is a skill
  f64 cooldownEnd = 0.0;
  f64 workEnd = 0.0;
  f32 lastCooldown = 0.0f;
  f32 cooldown = 1.0f;
  f32 workTime = 10.0f;
  f32 lastWork = 0.0f;
  bool fixedCooldown = false;
  bool fixedWorkTime = false;
  bool noWorkBonus = false;

  void Compute(const SkillTimingInputs& inputs);
  f64 StartCooldown(f32 length);
  void StartWork(f32 length, f32 minimum);
  // workEnd, cooldownEnd, lastCooldown, lastWork as delta-coded floats.
  void WriteNetState(BitStreamDelta& stream) const;
  // The end times move from the server's clock to the local one; a failed read changes nothing.
  bool ReadNetState(BitStreamDelta& stream, f64 latestServerTime, f64 localTime);
};
