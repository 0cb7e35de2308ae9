// The car's engine heard through a small simulated gearbox: revs that climb, fall and shift in a state
// machine fed by the vehicle's drive state, a smoothed copy (the rpm) and an offload value, which the
// car's looping and one-shot sound events take as parameters. Main thread, once per frame.
#pragma once
#include "Core/Base/Types.h"

class ScriptTable;

enum class EngineSoundState : u8 { Gear = 0, LowGear = 1, Reverse = 2, SwitchUp = 3, SwitchDown = 4, Idle = 5, TurnOnSpot = 6 };

// The definition's tuning keys, with their defaults.
struct EngineSoundTuning {
  f32 revsLowRpm = 0.05f;          // "revs_sound_low_rpm"
  f32 revsHighRpm = 0.3f;          // "revs_sound_high_rpm"
  f32 backfireRpm = 0.6f;          // "backfire_sound_rpm"
  f32 backfireProbability = 1.0f;  // "backfire_probability"
  f32 postAccelerationRatio = 0.4f;
  f32 accelerationRatio = 0.18f;
  f32 lowGearRatio = 0.15f;
  f32 fadeRatio = 0.2f;
  f32 switchUpRatio = 1.0f;
  f32 switchDownRatio = 0.7f;
  f32 switchDownStartPoint = 0.15f;
  f32 switchUpStartPoint = 0.9f;
  f32 switchUpEndPoint = 0.4f;
  f32 switchDownEndPoint = 0.1f;
  f32 lowGearMinPoint = 0.6f;
  f32 hoverMotorSoundOffMinTime = 0.0f;
  bool revsSoundStoppable = false;  // "revs_sound_stoppable"
  // Absent keys keep their defaults.
  void Read(const ScriptTable* table);
};

// What one frame of the gearbox is fed.
struct EngineGearboxInput {
  f32 dt = 0.0f;
  f32 speed = 0.0f;         // the larger group speed (drive state)
  f32 motionSpeed = 0.0f;   // body velocity along the forward axis, or |along the right axis|
  f32 demand = 0.0f;        // 0..1
  f32 load = 0.0f;          // 0..1
  f32 target = 0.0f;        // signed follower target
  f32 acceleration = 0.0f;  // the larger group acceleration
  i32 forwardSign = 0;
  i32 lateralSign = 0;
  f32 bodyMass = 0.0f;
  f32 wheelSteering = 0.0f;
  bool hasTracks = false;
  f32 trackSpin = 0.0f;  // the first track's spin speed times its speed factor
  f32 reverseSpeedRatio = 1.0f;
  bool groundContact = true;
  f32 smoothTime = 0.2f;  // Car.Physics.SmoothControl.Time
};

struct CarEngineSound {
  f32 previousDemand = 0.0f;
  f32 follower = 0.0f;
  f32 revs = 0.0f;
  f32 rpm = 0.0f;
  f32 offload = 0.0f;
  bool engaged = true;
  f32 savedFollower = 0.0f;
  f32 savedRevs = 0.0f;
  EngineSoundState state = EngineSoundState::Idle;
  f32 shiftFactor = 1.0f;
  f32 upShiftPoint = 0.9f;
  // Tuning multipliers: up end, up start, down start, the two switch ratios, the acceleration ratios.
  f32 upEndMul = 1.0f, upStartMul = 1.0f, downStartMul = 1.0f, switchRatioMul = 1.0f, accelerationMul = 1.0f;
  bool pressActive = false;
  bool revsLowPlayed = false;
  f32 previousIntensity = 0.0f;
  f32 hoverTimer = 0.0f;
  f64 propellerKeepAlive = 0.0;
  f32 wobbleFrom = 0.0f, wobbleTo = 0.0f;
  f64 wobbleStart = 0.0, wobbleEnd = 0.0;
  bool brakeArmed = false;
  EngineSoundTuning tuning;

  // Steps 4 to 11 of a frame: follower, state entry, the state's revs and offload, the random
  // up-shift point on a change, and the smoothing. True when the state changed into SwitchUp.
  bool Step(const EngineGearboxInput& in);
  // Back at rest: no vehicle object.
  void Reset();
};

// The load term of the drive: the larger of forward drive × reserve and |lateral drive| × reserve,
// clamped to 0..range and divided by it (0 for a range not above 0).
f32 EngineLoadTerm(f32 forwardDrive, f32 forwardReserve, f32 lateralDrive, f32 lateralReserve, f32 range);
