// The locomotion of a walker (a car on vertical legs): three input trackers, the gait (walk, run,
// turn gait), the dash, the legs' drive and side values, the construction rules that rate the leg
// layout, and the vehicle rows for stabilisation, position hold and height limit. One per vehicle; it
// does nothing while the vehicle has no vertical legs. Runs in the vehicle's pre-update; FillRows in
// the solver.
#pragma once
#include <LinearMath/btVector3.h>

#include "Core/Base/Types.h"

class VehiclePhysics;
class VehicleRowWriter;

struct InputTracker {
  f32 value = 0.0f;
  f32 reference = 0.0f;
  f32 accelerate = 0.0f;
  f32 brake = 0.0f;
  f32 Command() const { return brake > 0.0f ? -brake : accelerate; }
  void SetInput(f32 input, bool braking);
  void Integrate(f32 measured, f32 limit, f32 force, f32 mass);
};

// De Casteljau on `count` two-float points (overwritten); the first point after the reduction.
btVector3 BezierPoint2(btVector3* points, u32 count, f32 t);

// Rule grades.
inline constexpr u32 kRuleBest = 0;
inline constexpr u32 kRuleGood = 1;
inline constexpr u32 kRuleBad = 2;

class WalkerController {
 public:
  explicit WalkerController(VehiclePhysics* owner) : owner(owner) {}
  virtual ~WalkerController() = default;

  virtual f32 GetTractionCoef() const { return tractionCoef; }
  virtual f32 GetRotationSpeedCoef() const { return rotationSpeedCoef; }
  virtual f32 GetStabilityCoef() const { return stabilityCoef; }
  virtual f32 GetRawTractionCoef() const { return rawTractionCoef; }
  virtual f32 GetRawRotationSpeedCoef() const { return rawRotationSpeedCoef; }
  virtual f32 GetRawStabilityCoef() const { return rawStabilityCoef; }
  virtual u32 GetPositionRules() const { return positionRules; }
  virtual u32 GetMassRules() const { return massRules; }
  virtual void StartStop(f32 duration);
  virtual void EndStop();
  virtual void SetExternalFlagA() { externalFlagA = true; }
  virtual void ClearExternalFlagA() { externalFlagA = false; }
  virtual void SetExternalFlagB() { externalFlagB = true; }
  virtual void ClearExternalFlagB() { externalFlagB = false; }
  virtual bool GetExternalFlagB() const { return externalFlagB; }
  virtual void SetHoldPosition();
  virtual void ClearHoldPosition();
  virtual bool IsHoldingPosition() const { return holdingPosition; }
  virtual void StartRecovery() {
    recoveryActive = true;
    recoveryTimer = 1.2f;
  }
  virtual bool IsDashActive() const { return dashPushTime > 0.0f; }
  virtual void ArmDashCooldown();
  virtual bool HasSpecialLeg() const { return hasSpecialLeg; }

  void Update(f32 forward, f32 side, f32 turn);
  void EvaluateConstructionRules();
  u32 CountRows() const;
  void FillRows(VehicleRowWriter& rows);

  // Set by the car's legs animation: the step side that alternates at each period start, and the share
  // of the running step period that has passed.
  bool reversed = false;
  f32 stepProgress = 0.0f;
  i32 walkerCount = 0;
  i32 gaitState = 1;
  i32 gaitCause = 0;
  i32 previousGaitState = 1;
  InputTracker forwardTracker;
  InputTracker sideTracker;
  InputTracker turnTracker;
  f32 turnInput = 0.0f;
  f32 sideLimitFactor = 0.0f;
  btVector3 targetVelocity{0, 0, 0};
  f32 pitchTorque = 0.0f;
  f32 turnTorque = 0.0f;
  f32 heightOffset = 0.0f;
  f32 strideFactor = 0.0f;
  f32 smoothedYawRate = 0.0f;
  f32 smoothedSpeed = 0.0f;
  f32 followedLift = 0.0f;
  f32 stabilityCoef = 0.0f;
  f32 rotationSpeedCoef = 0.0f;
  f32 tractionCoef = 0.0f;
  f32 speedScale = 0.0f;
  f32 rawStabilityCoef = 1.0f;
  f32 rawRotationSpeedCoef = 1.0f;
  f32 rawTractionCoef = 1.0f;
  u32 positionRules = 0;
  u32 massRules = 0;
  f32 blendTimer = 0.0f;
  f32 holdTimer = 0.0f;
  f32 strafeSpeedLimit = 0.0f;
  f32 steerSpeedLimit = 0.0f;
  f32 recoveryTimer = 0.0f;
  f32 stopTimer = 0.0f;
  f32 generalWaggleCoef = 7.7f;
  f32 stepDownWaggleCoef = 0.0f;
  f32 strafeWaggleCoef = 0.0f;
  f32 runSteerWaggleCoef = 1.0f;
  f32 walkSteerWaggleCoef = 1.0f;
  f32 groundedRatio = 1.0f;
  bool turnCheckPending = false;
  bool stopActive = false;
  bool externalFlagA = false;
  bool twoLegStabilizationOff = false;
  bool rotationInAirOff = false;
  bool diagonalMaxingOff = false;
  bool turnGaitBlocked = false;
  bool lastSteadyRun = false;
  bool recoveryActive = false;
  VehiclePhysics* owner;
  f32 runTransitionSpeed = 80.0f;
  f32 walkTransitionSpeed = 70.0f;
  f32 minLegHeight = 0.0f;
  f32 maxLegHeight = 0.0f;
  f32 brakeDip = 0.0f;
  f32 dashCharge = 0.0f;
  f32 dashCooldown = 0.0f;
  f32 dashPushTime = 0.0f;
  f32 holdErrorZ = 0.0f;
  f32 holdErrorX = 0.0f;
  btVector3 smoothedVelocity{0, 0, 0};
  btVector3 holdPosition{0, 0, 0};
  bool externalFlagB = false;
  bool holdingPosition = false;
  bool hasSpecialLeg = false;
  bool previousHoldBrake = false;

 private:
  void UpdateTrackers();
  btVector3 GetTargetVelocity() const;
  void UpdateGaitState();
  bool ShouldEnterTurnGait();
  void UpdateLegDrive();
  void UpdateLegValues();
  void BalanceLegHeight(class VehicleVerticalLeg& leg);
  void UpdateTurnGait();
  void UpdateDash();
  bool StabilisationRowsWanted() const;
  bool DashBusy() const { return dashCharge != 0.0f || IsDashActive(); }
};
