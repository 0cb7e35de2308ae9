// `CruiseMissile`: a slow missile that hugs the ground. It keeps a set height above the terrain by
// pitching and climbing, turns by a steering value (the player's, when it is the car's controlled
// projectile, or an automatic one toward the nearest reachable enemy when an AI fired it), may switch
// to a second phase after a delay or on the fire button, and detonates on the fire button once its
// restricted time has passed. It moves in fixed steps of 1/120 s, interpolated for display, so the
// server and the clients fly it alike from a few replicated values. Main thread only.
#pragma once
#include "Game/Entity/GameRpc.h"
#include "Game/Projectile/Projectile.h"

class Car;

class CruiseMissile : public Projectile {
 public:
  static ClassDescriptor s_class;
  static constexpr f32 kStep = 1.0f / 120.0f;
  CruiseMissile();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void Remove() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  void Launch(const ProjectileParams& launcher, const ShotModifiers& shot, bool laterShot, i32 burstSize) override;
  // The transform the fixed steps reached this frame (computed by `Think`).
  Transform PredictTransform(f32 dt) const override;
  // A client copy's correction is applied by its own fixed steps, not to a body.
  void ApplyPhysicsCorrection(f32 dt) override;

  // The fixed-step movement of one frame: steps of 1/120 s, then the display transform between the
  // last two states.
  Transform GetNextTransform(f32 dt);
  // One step of height keeping, yaw and travel.
  Transform StepAlongGround(const Transform& state, f32 h);
  // The engine's exhaust and start flash at the "exhaust" bone.
  void StartExhaustEffects();
  // The exhaust's parameters: 0 once 4 m are flown, 1 and 2 while steering to the right or left.
  void UpdateExhaustParams();
  // The automatic steering's choice among the targetable enemies: -1, 0 or +1 (0 without one).
  f32 AutoSteerTarget() const;
  // The steering value of the frame (the player's, the automatic one or 0).
  void UpdateSteerTarget();
  // The fire button on the authority: dropped while restricted, starts a pending phase 2 when that is
  // asked for, else detonates.
  void HandleDetonateRequest();
  // The owner car's fire press for the missile's weapon group (a camera-following missile only) makes
  // the detonate request; a press held since the launch does not count.
  void ReadGroupFirePress();
  void StartPhase2();
  Car* OwnerCar() const;
  // The transform changed from outside: the simulation states follow it.
  void ResetSimulationStates();

  f32 stepAccumulator = 0.0f;
  Transform previousState, currentState;
  bool statesSet = false;
  f32 dodgeLinVelocity = 0.0f, dodgeDistance = 3.0f;
  f32 terrainPitchRateLimit = 0.0f, terrainPitchRate = 0.0f;
  f32 dodgeAngularAcceleration = -1.0f;
  f32 yawRate = 0.0f;
  f32 steerTarget = 0.0f, steer = 0.0f;
  f32 animSteer = 0.0f;  // the model's steering pose ("WheelSteer"), following steerTarget at 4 per second
  f32 linearAcceleration = 0.0f;
  bool phase2Pending = false, phase2Started = false, phase2OnFire = false;
  f64 phase2StartTime = 0.0;
  f32 phase2Delay = 0.0f;
  f64 fireRestrictedUntil = 0.0;
  f64 phase2StartedAt = 0.0;
  bool returnControl = false;
  f64 effectsStartTime = 0.0;
  EntityHandle exhaustEffect = kNoEntityHandle;
  bool exhaustLit = false;  // parameter 0 set
  i32 weaponGroup = 0;
  bool detonateRequest = false;
  bool groupBound = false;      // launched following the camera: the group's fire press is its own
  bool groupFireWas = false;    // the group's fire state of the previous frame
  bool autoSteer = false;
  bool notControlled = false, followingCamera = false;
  f64 launchTime = 0.0;  // game time of the launch; the car camera's missile view animates from it
  Game::EntityReference owner = Game::kNoEntityReference;

 private:
  Transform m_frameTransform;
  bool m_frameReady = false;
  const ScriptTable* Def() const;
};

CruiseMissile* AsCruiseMissile(EngineEntity* entity);
