#include "Game/Weapons/WeaponAiKeys.h"

#include <algorithm>
#include <cmath>

#include "Core/Script/ScriptTable.h"

namespace weaponaikeys {
// A float key, the default when it is missing or not finite.
f32 Float(const ScriptTable& def, const char* key, f32 fallback) {
  f32 v = fallback;
  return def.GetFloat(key, v) && std::isfinite(v) ? v : fallback;
}
bool Bool(const ScriptTable& def, const char* key) {
  bool v = false;
  return def.GetBool(key, v) && v;
}
// A min and max pair: the min at least 0, the max at least the min.
void Pair(f32 out[2], f32 lo, f32 hi) {
  out[0] = std::max(lo, 0.0f);
  out[1] = std::max(hi, out[0]);
}
}  // namespace weaponaikeys

void ReadWeaponAiKeys(const ScriptTable* def, WeaponAiKeys& out) {
  using namespace weaponaikeys;
  out = WeaponAiKeys();
  WeaponAiSettings& s = out.settings;
  // The definition's own defaults, which also stand when the timed bursts are not read.
  s.aimDelay[0] = s.firstAttackAimDelay[0] = 1.0f;
  s.aimDelay[1] = s.firstAttackAimDelay[1] = 2.0f;
  s.burstTime[0] = s.firstAttackBurstTime[0] = 0.7f;
  s.burstTime[1] = s.firstAttackBurstTime[1] = 1.7f;
  s.timeBetweenBursts[0] = 0.7f;
  s.timeBetweenBursts[1] = 1.5f;
  s.minHeatBurst = 0.0f;
  s.maxHeatBurst = 1.0f;
  s.heatBurstDeviation = 0.0f;
  if (!def || !def->IsTable()) return;
  const ScriptTable& d = *def;
  s.instantAim = Bool(d, "ai_aiming_instant");
  s.ignorePitch = Bool(d, "ai_ignore_pitch");
  s.noAimDirectionRequired = Bool(d, "ai_no_aim_direction_required");
  Pair(s.aimDelay, Float(d, "ai_aiming_delay_min", 1.0f), Float(d, "ai_aiming_delay_max", 2.0f));
  s.firstAttackAimDelay[0] = Float(d, "ai_aiming_delay_first_attack_min", 1.0f);
  s.firstAttackAimDelay[1] = Float(d, "ai_aiming_delay_first_attack_max", 2.0f);
  s.heatBasedBursts = Bool(d, "ai_heat_based_bursts");
  if (s.heatBasedBursts) {
    s.minHeatBurst = Float(d, "ai_min_heat_based_burst", 0.0f);
    s.maxHeatBurst = Float(d, "ai_max_heat_based_burst", 1.0f);
    s.heatBurstDeviation = Float(d, "ai_deviation_heat_based_burst", 0.0f);
  } else {
    Pair(s.burstTime, Float(d, "ai_min_rapid_burst_time", 0.7f), Float(d, "ai_max_rapid_burst_time", 1.7f));
    Pair(s.timeBetweenBursts, Float(d, "ai_min_time_between_rapid_bursts", 0.7f),
         Float(d, "ai_max_time_between_rapid_bursts", 1.5f));
    // A first-attack burst of 0 takes the plain burst's value.
    const f32 lo = Float(d, "ai_min_rapid_burst_time_first_attack", 0.7f);
    const f32 hi = Float(d, "ai_max_rapid_burst_time_first_attack", 1.7f);
    Pair(s.firstAttackBurstTime, lo == 0.0f ? s.burstTime[0] : lo, hi == 0.0f ? s.burstTime[1] : hi);
  }
  // A weapon charged by holding its trigger (a hold-to-charge or a tension weapon with a charge time).
  s.chargeTime = std::max(Float(d, "charging_time", 0.0f), 0.0f);
  s.chargeWeapon = s.chargeTime != 0.0f && (Bool(d, "charging_need_hold") || Bool(d, "tension_mechanic"));
  out.minDistance = Float(d, "ai_min_dist", 0.0f);
  bool sniper = false;
  if (d.GetBool("sniper_weapon", sniper)) {
    out.sniperWeapon = sniper;
    out.notSniper = !sniper;
  }
}
