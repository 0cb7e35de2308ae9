// The running-gear values of a part's definition, read into scratch storage when the car's set-up
// makes the part's unit, and the suspension preset made from them. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"

class ScriptTable;

struct RunningGearSpecialParam {
  u32 name = 0;  // NameTable id of the key
  f32 value = 0.0f;
};

struct RunningGearParams {
  f32 flightEnginePowerMul = 0.0f;          // "flight_engine_power_mul"
  f32 flightSpeedLimit = 0.0f;              // "flight_speed_limit"
  f32 flightForwardInputAdd = 0.0f;         // "flight_forward_input_add"
  f32 flightTonnageAdd = 0.0f;              // "flight_tonnage_add"
  f32 healthPercentEnginePowerMul = 0.0f;   // "health_percent_engine_power_mul"
  f32 healthPercentIncreaseSpeedLimits = 0.0f;  // "health_percent_increase_speed_limits"
  f32 impulseResistanceMul = 0.0f;          // "impulse_resistance_mul"
  f32 odometerMul = 0.0f;                   // "odometer_mul"
  f32 sideSpeedLimitCoef = 1.0f;            // "side_speed_limit_coef"
  f32 spreadBasedOnThresholdSpeedMul = 0.0f;
  f32 spreadDecWheelMul = 0.0f;
  f32 spreadTargetThresholdSpeed = 0.0f;
  f32 thresholdSpeedMul = 0.0f;
  f32 tonnageAdd = 0.0f;
  f32 trackSetHealthMax = 0.0f;
  f32 trackSetHealthMul = 0.0f;
  f32 weaponRotationSpeedMul = 0.0f;
  f32 tractionX = 0.0f;
  f32 tractionZ = 0.0f;
  f32 tractionRot = 0.0f;
  f32 reducedTractionRotCoef = 0.0f;
  f32 antiflipCoef = 1.0f;            // "antiflip_coef"
  f32 suspLength = 0.5f;              // "susp_length"
  f32 softMargin = 0.25f;             // "softMargin"
  f32 cfm = 0.1f;                     // "cfm"
  f32 erp = 0.2f;                     // "erp"
  f32 suspensionSensitivity = 0.0f;   // "suspension_sensitivity"
  f32 suspensionClampHigh = 0.15f;    // "suspension_clamp_high"
  f32 suspensionClampLow = -0.55f;    // "suspension_clamp_low"
  f32 suspensionInertia = 400.0f;     // "suspension_inertia"
  f32 suspensionStiffness = 20.0f;    // "suspension_stiffness"
  f32 waggleDamping = 0.0f;           // "waggle_damping"
  f32 normalReactionCoef = 1.0f;      // "normal_reaction_coef"
  u8 experimentalSuspension = 0;      // "experimental_suspension"
  u8 fakeSuspensionWaggle = 1;        // "fake_suspension_waggle"
  u8 calcNormalReaction = 0;          // "calc_normal_reaction"
  Vector<RunningGearSpecialParam> specialParams;  // "special_params", filled by the definitions' reader

  // Every key present in a valid table replaces its default; an invalid table leaves the defaults.
  void Read(const ScriptTable& table);
};

// The part's suspension from the record: lengths scaled by |scale y| (a mirrored part gets the same
// sizes), the flags in the order fake waggle, experimental, normal reaction.
SuspensionPreset GetSuspensionPreset(const RunningGearParams& params, f32 scaleY);
