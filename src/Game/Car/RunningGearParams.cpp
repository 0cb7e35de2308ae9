/*
 * Fills a running gear record from a script table and derives suspension settings from such a
 * record. Two constant tables pair each script key with the member it fills, and Read walks both,
 * so a new plain parameter needs only a member and a row. GetSuspensionPreset regroups the
 * suspension members under the preset's names and scales the lengths. It uses the record as it
 * stands, so Read has to come first if script values are to count.
 */
#include "Game/Car/RunningGearParams.h"

#include <cmath>

#include "Core/Script/ScriptTable.h"

namespace {
// The pointer to member names a field without naming an object; Read applies it to its own record
// with this->*.
struct FloatKey {
  const char* key;
  f32 RunningGearParams::* field;
};
// Keys must match the script exactly, including the mixed case of "softMargin". No field appears
// twice, so the order of the rows does not affect the result.
constexpr FloatKey kFloatKeys[] = {
    {"flight_engine_power_mul", &RunningGearParams::flightEnginePowerMul},
    {"flight_speed_limit", &RunningGearParams::flightSpeedLimit},
    {"flight_forward_input_add", &RunningGearParams::flightForwardInputAdd},
    {"flight_tonnage_add", &RunningGearParams::flightTonnageAdd},
    {"health_percent_engine_power_mul", &RunningGearParams::healthPercentEnginePowerMul},
    {"health_percent_increase_speed_limits", &RunningGearParams::healthPercentIncreaseSpeedLimits},
    {"impulse_resistance_mul", &RunningGearParams::impulseResistanceMul},
    {"odometer_mul", &RunningGearParams::odometerMul},
    {"side_speed_limit_coef", &RunningGearParams::sideSpeedLimitCoef},
    {"spread_based_on_threshold_speed_mul", &RunningGearParams::spreadBasedOnThresholdSpeedMul},
    {"spread_dec_wheel_mul", &RunningGearParams::spreadDecWheelMul},
    {"spread_target_threshold_speed", &RunningGearParams::spreadTargetThresholdSpeed},
    {"threshold_speed_mul", &RunningGearParams::thresholdSpeedMul},
    {"tonnage_add", &RunningGearParams::tonnageAdd},
    {"track_set_health_max", &RunningGearParams::trackSetHealthMax},
    {"track_set_health_mul", &RunningGearParams::trackSetHealthMul},
    {"weapon_rotation_speed_mul", &RunningGearParams::weaponRotationSpeedMul},
    {"traction_x", &RunningGearParams::tractionX},
    {"traction_z", &RunningGearParams::tractionZ},
    {"traction_rot", &RunningGearParams::tractionRot},
    {"reduced_traction_rot_coef", &RunningGearParams::reducedTractionRotCoef},
    {"antiflip_coef", &RunningGearParams::antiflipCoef},
    {"susp_length", &RunningGearParams::suspLength},
    {"softMargin", &RunningGearParams::softMargin},
    {"cfm", &RunningGearParams::cfm},
    {"erp", &RunningGearParams::erp},
    {"suspension_sensitivity", &RunningGearParams::suspensionSensitivity},
    {"suspension_clamp_high", &RunningGearParams::suspensionClampHigh},
    {"suspension_clamp_low", &RunningGearParams::suspensionClampLow},
    {"suspension_inertia", &RunningGearParams::suspensionInertia},
    {"suspension_stiffness", &RunningGearParams::suspensionStiffness},
    {"waggle_damping", &RunningGearParams::waggleDamping},
    {"normal_reaction_coef", &RunningGearParams::normalReactionCoef},
};
struct FlagKey {
  const char* key;
  u8 RunningGearParams::* field;
};
constexpr FlagKey kFlagKeys[] = {
    {"experimental_suspension", &RunningGearParams::experimentalSuspension},
    {"fake_suspension_waggle", &RunningGearParams::fakeSuspensionWaggle},
    {"calc_normal_reaction", &RunningGearParams::calcNormalReaction},
};
}  // namespace

void RunningGearParams::Read(const ScriptTable& table) {
  // Leaves the whole record alone, the special list included, since the clearing at the end is not
  // reached.
  if (!table.IsTable()) return;
  for (const FloatKey& k : kFloatKeys) {
    f32 v = 0.0f;
    // Only a key that was read overwrites its field, so a table holding just "cfm" changes that
    // one number and the rest keep their earlier values.
    if (table.GetFloat(k.key, v)) this->*k.field = v;
  }
  for (const FlagKey& k : kFlagKeys) {
    bool v = false;
    if (table.GetBool(k.key, v)) this->*k.field = v ? 1 : 0;
  }
  // The special list's entries are the definitions' reader's to fill; a fresh read starts empty.
  specialParams.Clear();
}

SuspensionPreset GetSuspensionPreset(const RunningGearParams& p, f32 scaleY) {
  // A mirrored part can have a negative scale, but lengths must not turn negative: a suspLength of
  // 0.5 with scaleY -2 gives a maxLength of 1.
  const f32 s = std::fabs(scaleY);
  SuspensionPreset out;
  out.rollCentreFraction = p.antiflipCoef;
  out.maxLength = p.suspLength * s;
  out.restLength = p.softMargin * s;
  // From here on the values are copied unscaled; only the two lengths above follow the size of the
  // part.
  out.softness = p.cfm;
  out.springRate = p.erp;
  out.activeGain = p.suspensionSensitivity;
  out.activeMax = p.suspensionClampHigh;
  out.activeMin = p.suspensionClampLow;
  out.activeRate = p.suspensionInertia;
  out.springImpulseCoefficient = p.suspensionStiffness;
  out.dampingCoefficient = p.waggleDamping;
  out.staticLoadCoefficient = p.normalReactionCoef;
  out.activeSuspension = p.fakeSuspensionWaggle;
  out.softSuspension = p.experimentalSuspension;
  out.useStaticLoad = p.calcNormalReaction;
  return out;
}
