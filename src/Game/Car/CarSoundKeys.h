// The keys of a car definition that name its sound cues: one list, indexed where the cues are played
// and read whole by the car's precache. An absent key's first read makes its string, so a cue first
// heard mid-battle would take the heap; read at precache, every later read finds it.
#pragma once
#include "Core/Base/Types.h"

class ScriptTable;

namespace carsoundkeys {
// The engine's cues; a car in a cinematic plays each one's "_cinematic" variant where it has one.
enum MotorCue : u8 {
  kBlowoff,
  kBackfire,
  kRevsLow,
  kRevsHigh,
  kVerticalLegsRevsLow,
  kVerticalLegsRevsHigh,
  kMotorOffload,
  kWhine,
  kMotor,
  kLegsMotor,
  kVerticalLegsMotor,
  kHoverMotor,
  kHoverMotorOff,
  kPropellerMotor,
  kBraking,
  kBrakeLoop,
  kMotorCueCount
};
struct MotorCueKey {
  const char* plain;
  const char* cinematic;
};
inline constexpr MotorCueKey kMotorCues[kMotorCueCount] = {
    {"blowoff_sound", "blowoff_sound_cinematic"},
    {"backfire_sound", "backfire_sound_cinematic"},
    {"revs_sound_low", "revs_sound_low_cinematic"},
    {"revs_sound_high", "revs_sound_high_cinematic"},
    {"vertical_legs_revs_sound_low", "vertical_legs_revs_sound_low_cinematic"},
    {"vertical_legs_revs_sound_high", "vertical_legs_revs_sound_high_cinematic"},
    {"motor_offload_sound", "motor_offload_sound_cinematic"},
    {"whine_sound", "whine_sound_cinematic"},
    {"motor_sound", "motor_sound_cinematic"},
    {"legs_motor_sound", "legs_motor_sound_cinematic"},
    {"vertical_legs_motor_sound", "vertical_legs_motor_sound_cinematic"},
    {"hover_motor_sound", "hover_motor_sound_cinematic"},
    {"hover_motor_sound_off", "hover_motor_sound_off_cinematic"},
    {"propeller_motor_sound", "propeller_motor_sound_cinematic"},
    {"braking_sound", "braking_sound_cinematic"},
    {"brake_loop_sound", "brake_loop_sound_cinematic"},
};

// The other cues the car's own definition names.
enum DefSoundKey : u8 {
  kTrackSuspensionHit,
  kSuspensionHit,
  kAimingNotify,
  kStealthDetector,
  kHover,
  kHoverPlatform,
  kLandingOnHoverPlatform,
  kCountdownBeep,
  kCountdownFinalBeep,
  kAcidImpact,
  kElectroImpact,
  kFrostImpact,
  kBurningImpact,
  kHoverPlatformTire,
  kTrackTire,
  kWheelTire,
  kHoverPlatformSlip,
  kTrackSlip,
  kWheelSlip,
  kVerticalLegSlipping,
  kLandingOnLegs,
  kVerticalLegJets,
  kDefSoundCount
};
inline constexpr const char* kDefSounds[kDefSoundCount] = {
    "track_susp_hit_snd",
    "susp_hit_snd",
    "aiming_notify_sound",
    "stealth_detector_sound",
    "hover_sound",
    "hover_platform_sound",
    "landing_on_hover_platform_sound",
    "suicide_countdown_beep",
    "suicide_countdown_final_beep",
    "acid_impact_sound",
    "electro_impact_sound",
    "frost_impact_sound",
    "burning_impact_sound",
    "hover_platform_tire_sound",
    "track_tire_sound",
    "wheel_tire_sound",
    "hover_platform_slip_sound",
    "track_slip_sound",
    "wheel_slip_sound",
    "vertical_leg_slipping_sound",
    "landing_on_legs_sound",
    "vertical_leg_jets_sound",
};
}  // namespace carsoundkeys

// Reads every key of both lists (each motor cue plain and cinematic) from a car definition.
void ReadCarSoundKeys(const ScriptTable& carDef);
