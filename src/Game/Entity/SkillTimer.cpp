#include "Game/Entity/SkillTimer.h"

#include <algorithm>

#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/GameplayHooks.h"

void SkillTimer::Compute(const SkillTimingInputs& in) {
  cooldown = 1.0f;
  workTime = 10.0f;
  if (!in.itemKnown) return;
  f32 c = 1.0f, w = 10.0f;
  if (in.timing) {
    fixedCooldown = in.timing->fixedCooldown != 0;
    fixedWorkTime = in.timing->fixedWorkTime != 0;
    noWorkBonus = in.timing->noWorkBonus != 0;
    c = in.timing->cooldown;
    w = in.timing->workTime;
  } else {
    fixedCooldown = fixedWorkTime = noWorkBonus = false;
  }
  f32 s = 0.0f, t = 0.0f;
  if (!(fixedCooldown && fixedWorkTime)) {
    s = in.cooldownBonus + in.extra[2];
    t = in.workTimeBonus + in.extra[0];
  }
  if (!fixedCooldown) cooldown = (c + in.extra[3]) * BonusFactor(s);
  if (!fixedWorkTime) workTime = (w + in.extra[1]) * BonusFactor(t);
}

f64 SkillTimer::StartCooldown(f32 length) {
  f32 x = length;
  if (!fixedCooldown && owner) {
    f32 a = 0.0f;
    const GameplayHooks& hooks = Gameplay();
    for (const EngineEntity* e = owner; e; e = e->Parent())
      if (hooks.isCar && hooks.isCar(e)) {
        a = hooks.carCooldownBonus ? hooks.carCooldownBonus(e) : 0.0f;
        break;
      }
    f32 d = 0.0f, factor = 1.0f;
    if (skill) {
      a += skill->cooldownBonus;
      d = skill->oneShotCooldownBonus;
      factor = skill->oneShotCooldownFactor;
      skill->oneShotCooldownBonus = 0.0f;
      skill->oneShotCooldownFactor = 1.0f;
      skill->oneShotWorkBonus = 0.0f;
    }
    x = x / BonusFactor(a) * BonusFactor(d) * factor;
  }
  cooldownEnd = g_FrameTimer.gameTime + x;
  lastCooldown = std::max(x, 0.0f);
  workEnd = 0.0;
  return cooldownEnd;
}

void SkillTimer::StartWork(f32 length, f32 minimum) {
  f32 x = length;
  if (!fixedWorkTime && !noWorkBonus && skill) x *= BonusFactor(skill->oneShotWorkBonus);
  lastWork = std::max(x, minimum);
  workEnd = g_FrameTimer.gameTime + x;
}

void SkillTimer::WriteNetState(BitStreamDelta& stream) const {
  stream.WriteFloat(static_cast<f32>(workEnd));
  stream.WriteFloat(static_cast<f32>(cooldownEnd));
  stream.WriteFloat(lastCooldown);
  stream.WriteFloat(lastWork);
}

bool SkillTimer::ReadNetState(BitStreamDelta& stream, f64 latestServerTime, f64 localTime) {
  const f32 work = stream.ReadFloat();
  const f32 cool = stream.ReadFloat();
  const f32 lastCool = stream.ReadFloat();
  const f32 lastW = stream.ReadFloat();
  if (stream.failed) return false;
  auto local = [&](f32 v) { return v != 0.0f ? static_cast<f64>(v) - latestServerTime + localTime : 0.0; };
  workEnd = local(work);
  cooldownEnd = local(cool);
  lastCooldown = lastCool;
  lastWork = lastW;
  return true;
}
