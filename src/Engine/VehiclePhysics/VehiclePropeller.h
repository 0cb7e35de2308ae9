// Propellers of a flying car and the propeller groups around their common centres. A propeller pushes
// the body along the world vertical with a thrust from the car's drive force, adds forward and side
// forces from the driver's commands, brakes near its speed limits and writes stabilisation rows (roll,
// pitch, yaw, hover-mode levelling and braking, side and vertical damping, a spin row under control
// loss, and one row per ground contact). A group is only a contact probe; its contacts lower its
// stability, which with the propellers' decides whether the car has lost control.
//
// Owned by their VehiclePhysics (AddPropeller / AddPropellerGroup); touched only by the thread of the
// vehicle's pre-update and by the solver inside the step.
#pragma once
#include <LinearMath/btVector3.h>

#include "Core/Containers/Vector.h"
#include "Engine/VehiclePhysics/VehicleGearShared.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"

class btCollisionObject;
class VehiclePhysics;
class VehicleRowWriter;

// The car part's body torques and force multipliers.
struct BodyTorques {
  f32 roll = 0.0f;
  f32 pitch = 0.0f;
  f32 yaw = 0.0f;
  f32 forwardForceMul = 1.0f;
  f32 sideForceMul = 1.0f;
  f32 upForceMul = 1.0f;

  // The six values by index in the order above (the order the car's definitions list them).
  f32& operator[](u32 i) { return *Field(this, i); }
  f32 operator[](u32 i) const { return *Field(const_cast<BodyTorques*>(this), i); }

 private:
  static f32* Field(BodyTorques* t, u32 i) {
    switch (i) {
      case 0: return &t->roll;
      case 1: return &t->pitch;
      case 2: return &t->yaw;
      case 3: return &t->forwardForceMul;
      case 4: return &t->sideForceMul;
      default: return &t->upForceMul;
    }
  }
};

struct PropellerDesc {
  btVector3 centre{0, 0, 0};  // car coordinates
  f32 radius = 1.0f;
  f32 halfHeight = 0.2f;
  f32 totalTractionMinMul = 0.5f;
  f32 rollStabilizationAngle = 10.0f;  // degrees
  f32 hoverModeBrakingTraction = 0.0f;
  f32 hoverModeStabilizationAngle = 10.0f;  // degrees
  f32 sideVelocityDampingForce = 0.0f;
  f32 upVelocityDampingForce = 0.0f;
  f32 rollStabilizationTorque = 0.0f;
  f32 yawDamping = 0.5f;
  f32 linearDamping = 0.2f;
  f32 maxUpSpeedMod = 1.0f;
  f32 maxFlightSpeed = 30.0f;  // m/s
  f32 upForceLimiter = 2.0f;
  u8 coaxial = 0;
  u8 spaceShipMode = 0;
  u8 rollStabilizationDisabled = 0;
  BodyTorques torques;
};

struct PropellerGroupDesc {
  btVector3 centre{0, 0, 0};  // car coordinates
  f32 radius = 0.0f;
  f32 height = 0.0f;
  f32 bonusRange = 0.0f;
  f32 coaxialYawTorqueMul = 0.0f;
  f32 classicYawTorqueMul = 0.0f;
};

// The contacts of a propeller's or group's probe, filled together.
struct PropellerContacts {
  Vector<const btCollisionObject*> objects{VehicleInternal::LineAllocator()};
  Vector<btVector3> points{VehicleInternal::LineAllocator()};
  Vector<btVector3> normals{VehicleInternal::LineAllocator()};
  Vector<f32> depths{VehicleInternal::LineAllocator()};
  void Clear();
  u32 Size() const { return objects.Size(); }
  void AppendPoints(Vector<btVector3>& out) const;
  // All zero for an index out of range or an object without a game record; else the record, the
  // point, the negated normal and the distance from `from`.
  f32 Info(u32 index, const btVector3& from, WheelContactInfo& out) const;
};

class alignas(64) VehiclePropeller : public VehicleInternal::LineAllocated {
 public:
  VehiclePropeller(VehiclePhysics* vehicle, const PropellerDesc& desc);
  virtual ~VehiclePropeller() = default;

  void SetBodyTorques(const BodyTorques& t);
  const btVector3& GetUpForce() const { return m_upForce; }
  const btVector3& GetSideForce() const { return m_sideForce; }
  const btVector3& GetForwardForce() const { return m_forwardForce; }
  const btVector3& GetTotalForce() const { return m_totalForce; }
  const btVector3& GetLocalPosition() const { return m_localPosition; }
  const btVector3& GetThrustAxis() const { return m_thrustAxis; }
  const btVector3& GetSideAxis() const { return m_sideAxis; }
  const btVector3& GetForwardAxis() const { return m_forwardAxis; }
  const btVector3& GetTiltAxis() const { return m_tiltAxis; }
  void SetThrustShare(f32 share) { m_thrustShare = ClampRange(share, 0.0f, 1.0f); }
  f32 GetThrustShare() const { return m_thrustShare; }
  f32 GetStability() const { return m_stability; }
  f32 GetTiltStability() const { return m_tiltStability; }
  void AppendContactPoints(Vector<btVector3>& out) const { m_contacts.AppendPoints(out); }
  f32 GetContactInfo(u32 index, WheelContactInfo& out) const { return m_contacts.Info(index, m_worldPosition, out); }
  u32 GetContactCount() const { return m_contacts.Size(); }
  f32 GetRadius() const { return m_radius; }
  f32 GetHalfHeight() const { return m_halfHeight; }
  void CountHit() { ++m_hitCount; }
  void SetMarkFlag(bool on) { m_mark = on; }
  void SetMountPoint(const btVector3& carPoint);
  void SetScale(const btVector3& scale);
  bool IsCoaxial() const { return m_coaxial != 0; }
  f32 GetThrust() const { return m_thrust; }
  f32 GetLinearDamping() const { return m_linearDamping; }
  const btVector3& GetPointInCar() const { return m_pointInCar; }

  // ---- the vehicle's per-tick calls ----
  void UpdateFrame();
  void UpdateBounds();
  void DetectContacts();
  void Update();
  void CountRows(u32& count) const;
  void WriteRows(VehicleRowWriter& rows) const;

  btVector3 m_boundsMin{0, 0, 0};
  btVector3 m_boundsMax{0, 0, 0};
  f32 m_positionOffsetMultiplier = 1.0f;
  f32 m_pitchInertiaFactor = 1.0f;
  f32 m_yawInertiaFactor = 1.0f;

 private:
  f32 SpeedCap() const;
  f32 RowStability() const { return m_coaxial ? 1.0f : m_stability; }
  bool RollRowWanted() const;
  void WriteStrafeRoll(VehicleRowWriter& rows, f32 target, f32 d, f32 s) const;

  VehiclePhysics* m_vehicle;
  btVector3 m_localPosition{0, 0, 0};
  btVector3 m_pointInCar{0, 0, 0};
  btVector3 m_worldPosition{0, 0, 0};
  btVector3 m_totalForce{0, 0, 0};
  btVector3 m_upForce{0, 0, 0};
  btVector3 m_forwardForce{0, 0, 0};
  btVector3 m_sideForce{0, 0, 0};
  btVector3 m_sideAxis{1, 0, 0};
  btVector3 m_forwardAxis{0, 0, -1};
  btVector3 m_thrustAxis{0, 1, 0};
  btVector3 m_tiltAxis{0, 1, 0};
  f32 m_radius = 1.0f;
  f32 m_halfHeight = 0.2f;
  BodyTorques m_torques;
  f32 m_totalTractionMinMul = 0.5f;
  f32 m_rollStabilizationAngle = 10.0f;
  f32 m_hoverModeBrakingTraction = 0.0f;
  f32 m_rollStabilizationTorque = 0.0f;
  f32 m_hoverModeStabilizationAngle = 10.0f;
  f32 m_yawDamping = 0.5f;
  f32 m_linearDamping = 0.2f;
  f32 m_maxUpSpeedMod = 1.0f;
  f32 m_maxFlightSpeed = 30.0f;
  f32 m_sideVelocityDampingForce = 0.0f;
  f32 m_upVelocityDampingForce = 0.0f;
  f32 m_upForceLimiter = 2.0f;
  f32 m_thrustShare = 0.0f;
  f32 m_thrust = 0.0f;
  f32 m_stability = 1.0f;
  f32 m_tiltStability = 1.0f;
  f32 m_forwardCommand = 0.0f;
  f32 m_loadFactor = 0.0f;
  u8 m_coaxial = 0;
  u8 m_spaceShipMode = 0;
  u8 m_rollStabilizationDisabled = 0;
  bool m_mark = false;
  f32 m_controlLossTime = 0.0f;
  PropellerContacts m_contacts;
  u32 m_hitCount = 0;
};

class alignas(64) VehiclePropellerGroup : public VehicleInternal::LineAllocated {
 public:
  VehiclePropellerGroup(VehiclePhysics* vehicle, const PropellerGroupDesc& desc);
  virtual ~VehiclePropellerGroup() = default;

  const btVector3& GetLocalCentre() const { return m_localCentre; }
  f32 GetStability() const { return m_stability; }
  void SetStability(f32 s) { m_stability = s; }
  void AppendContactPoints(Vector<btVector3>& out) const { m_contacts.AppendPoints(out); }
  f32 GetContactInfo(u32 index, WheelContactInfo& out) const { return m_contacts.Info(index, m_worldCentre, out); }
  u32 GetContactCount() const { return m_contacts.Size(); }
  f32 GetRadius() const { return m_radius; }
  f32 GetHeight() const { return m_height; }
  void SetCentre(const btVector3& carPoint);
  void SetScale(const btVector3& scale);
  f32 BonusRange() const { return m_bonusRange; }
  f32 CoaxialYawTorqueMul() const { return m_coaxialYawTorqueMul; }
  f32 ClassicYawTorqueMul() const { return m_classicYawTorqueMul; }
  const btVector3& GetCentreInCar() const { return m_centreInCar; }

  void UpdateFrame();
  void UpdateBounds();
  void DetectContacts();

  btVector3 m_boundsMin{0, 0, 0};
  btVector3 m_boundsMax{0, 0, 0};

 private:
  VehiclePhysics* m_vehicle;
  btVector3 m_localCentre{0, 0, 0};
  btVector3 m_centreInCar{0, 0, 0};
  btVector3 m_worldCentre{0, 0, 0};
  f32 m_radius = 0.0f;
  f32 m_height = 0.0f;
  f32 m_bonusRange = 0.0f;
  f32 m_coaxialYawTorqueMul = 0.0f;
  f32 m_classicYawTorqueMul = 0.0f;
  f32 m_stability = 1.0f;
  PropellerContacts m_contacts;
};
