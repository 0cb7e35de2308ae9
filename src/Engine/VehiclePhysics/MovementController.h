// The vehicle's movement controller as the car's physics skills drive it: a dash window that a dash
// opens and closes, the dash and jet thrust switches, and fly stabilisation that holds the
// orientation the vehicle had when it began. The skills only switch these; how the solver turns them
// into its own forces is the vehicle physics' (until it reads them they change nothing in the drive).
// Main thread only.
#pragma once
#include <LinearMath/btQuaternion.h>

#include "Core/Base/Types.h"

class MovementController {
 public:
  // Opens a dash of `duration` seconds from `now`; ignored while a dash runs or for a duration of 0.
  void StartDash(f32 duration, f64 now) {
    if (duration == 0.0f || DashRunning(now)) return;
    m_dashStart = now;
    m_dashEnd = now + duration;
  }
  void StopDash() { m_dashEnd = 0.0; }
  bool DashRunning(f64 now) const { return now < m_dashEnd; }
  f64 DashStart() const { return m_dashStart; }
  f64 DashEnd() const { return m_dashEnd; }

  void SetDashThrust(bool on) { m_dashThrust = on; }
  void SetJetThrust(bool on) { m_jetThrust = on; }
  bool DashThrust() const { return m_dashThrust; }
  bool JetThrust() const { return m_jetThrust; }

  // Holds `reference`, the vehicle's orientation at the start.
  void StartFlyStabilization(const btQuaternion& reference) {
    m_flyStabilization = true;
    m_reference = reference;
  }
  void StopFlyStabilization() { m_flyStabilization = false; }
  bool FlyStabilization() const { return m_flyStabilization; }
  const btQuaternion& FlyReference() const { return m_reference; }

 private:
  f64 m_dashStart = 0.0;
  f64 m_dashEnd = 0.0;
  btQuaternion m_reference{0, 0, 0, 1};
  bool m_dashThrust = false;
  bool m_jetThrust = false;
  bool m_flyStabilization = false;
};

// The drive factors the physics skills write every physics step (all 1 and false at rest).
struct SkillDriveFactors {
  f32 engineSpeedLimit = 1.0f;
  f32 legsEngineSpeed = 1.0f;
  f32 steeringEngineSpeed = 1.0f;
  f32 suspension = 1.0f;
  f32 legsLinearConstraint = 1.0f;
  f32 legsAngularConstraint = 1.0f;
  f32 enginePower = 1.0f;
  bool forcedForward = false;
};
