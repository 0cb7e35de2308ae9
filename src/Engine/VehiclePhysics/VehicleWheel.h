// One wheel of a car: a probe hung under the chassis, not a body of its own. Each tick the vehicle
// moves its frame with the body, lets it find the ground (a ray along the suspension, a water ray and a
// cylinder at its side), runs its tyre update (slip, grip and skid, friction limits, spin) and, inside
// the world step, asks it for its solver rows (suspension, drive, side friction, side contacts) on the
// vehicle's one constraint.
//
// Owned by its VehiclePhysics (created by AddWheel, destroyed by RemoveWheel or with the vehicle).
// Touched only by the thread that runs the vehicle's pre-update and by the solver inside the step.
// Car frame: right +x, up +y, forward -z; "local" points are relative to the centre of mass in body
// axes.
#pragma once
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>

#include "Core/Containers/Vector.h"
#include "Engine/VehiclePhysics/VehicleGearShared.h"
#include "Engine/VehiclePhysics/VehicleTypes.h"

class btCollisionObject;
class VehiclePhysics;
class VehicleRowWriter;
struct Material;

struct SuspensionPreset {
  f32 rollCentreFraction = 1.0f;  // [0, 1] once a wheel stores it
  f32 maxLength = 0.5f;           // m
  f32 restLength = 0.25f;         // m
  f32 softness = 0.1f;            // constraint force mixing
  f32 springRate = 0.2f;
  f32 activeGain = 0.0f;
  f32 activeMax = 0.15f;
  f32 activeMin = -0.55f;
  f32 activeRate = 400.0f;
  f32 springImpulseCoefficient = 20.0f;
  f32 dampingCoefficient = 0.0f;
  f32 staticLoadCoefficient = 1.0f;
  u8 activeSuspension = 0;
  u8 softSuspension = 0;
  u8 useStaticLoad = 0;
};

// The tyre behaviour on one kind of ground, in the order of the "Preset" keys.
struct TyreGripPreset {
  f32 forwardGripFriction = 0.0f;
  f32 sideGripFriction = 0.0f;
  f32 forwardSkidFriction = 0.0f;
  f32 sideSkidFriction = 0.0f;
  f32 gripToSkidForwardDelta = 0.0f;
  f32 gripToSkidSideDelta = 0.0f;
  f32 skidToGripForwardDelta = 0.0f;
  f32 skidToGripSideDelta = 0.0f;
};

// A preset compiled for the tyre update: side values first, then the side-friction curve.
struct TyreGripCurve {
  f32 sideGrip = 0.0f;
  f32 forwardGrip = 0.0f;
  f32 sideSkid = 0.0f;
  f32 forwardSkid = 0.0f;
  f32 gripToSkidForwardDelta = 0.0f;
  f32 gripToSkidSideDelta = 0.0f;
  f32 skidToGripForwardDelta = 0.0f;
  f32 skidToGripSideDelta = 0.0f;
  f32 curveK1 = 0.0f;
  f32 curveK2 = 0.0f;
  f32 curveK3 = 0.0f;

  // With "Car.Physics.SimplifiedPacejkaSideFriction" the hyperbola K1/(x+K2)+K3 through
  // (forward delta, grip) and (100, skid); else the smooth curve K2 x / (1 + (K1 x)^K3) peaking at the
  // side delta. Equal grip and skid give the constant grip (no division by zero).
  static TyreGripCurve Compile(const TyreGripPreset& preset);
  // The preset's values with no curve (K1 = K2 = K3 = 0); the tracks compile their own curve from it.
  static TyreGripCurve FromPreset(const TyreGripPreset& preset);
  // The side friction at x (slip percent for the hyperbola, lateral speed for the smooth curve).
  f32 SideFriction(f32 x, bool simplified) const;
};

struct WheelDesc {
  btVector3 mountPoint{0, 0, 0};   // top of the suspension travel, car frame
  btVector3 centrePoint{0, 0, 0};  // where the soft probe starts, car frame
  f32 radius = 0.5f;
  f32 width = 0.2f;
  i32 ownerPart = -1;  // the entity handle of the part that carries the wheel; -1 for the car body
  u8 front = 0;
  u8 steerable = 0;
  u8 cylinderFriction = 0;
  f32 contactReactionCoefficient = 1.0f;
  SuspensionPreset suspension;
  f32 steeringLock = 0.0f;  // rad
  f32 waterPaddle = 1.0f;
  f32 slopePower = 1.0f;
  const TyreGripPreset* tyrePresets = nullptr;
  u32 tyrePresetCount = 0;
};

// What the car's effects read of a wheel's contact.
struct WheelContactInfo {
  void* object = nullptr;  // the ground's game record
  const Material* material = nullptr;
  btVector3 point{0, 0, 0};
  btVector3 normal{0, 0, 0};
  f32 value = 0.0f;
};

class alignas(64) VehicleWheel : public VehicleInternal::LineAllocated {
 public:
  // Contact kinds.
  static constexpr i32 kNoContact = 0;
  static constexpr i32 kContact = 1;
  static constexpr i32 kBottomedOut = 2;

  VehicleWheel(VehiclePhysics* vehicle, const WheelDesc& desc);
  virtual ~VehicleWheel() = default;

  f32 GetBuoyancyGripFactor() const { return m_buoyancyGripFactor; }
  // An index past the curve list is refused (the curve in use stays).
  void SetTyrePresetIndex(i32 index);
  void SetMaxLength(f32 length) { m_maxLength = length; }
  void SetRestLength(f32 length) { m_restLength = length; }
  void ApplySuspensionPreset(const SuspensionPreset& preset);
  void SetTyrePresets(const TyreGripPreset* presets, u32 count);
  void SetSinkRatioA(f32 ratio);
  void SetSinkRatioB(f32 ratio);
  f32 GetSinkRatioA() const { return m_sinkRatioA; }
  f32 GetSinkRatioB() const { return m_sinkRatioB; }
  // The depth while the soft-ground switch is on, else 0.
  f32 GetSinkDepth() const;
  // The process-wide soft-ground switch (on from start).
  static void SetSoftGround(bool on);
  static bool SoftGround();
  const btVector3& GetLocalMount() const { return m_localMount; }
  btVector3 GetBottomPoint() const { return m_worldMount + (m_length + m_radius) * m_worldDown; }
  f32 GetContactInfo(WheelContactInfo& out);
  f32 GetRadius() const { return m_radius; }
  f32 GetWidth() const { return 2.0f * m_halfWidth; }
  f32 GetVisualAngle() const { return m_visualAngle; }
  f32 GetAngularSpeed() const { return m_angularSpeed; }
  // The suspension hit of the last contact detection: the chassis up axis (world) times the speed at
  // which the suspension compressed over the step (m/s, 0 while extending or without ground).
  const btVector3& GetSuspensionHit() const { return m_suspensionHit; }
  bool IsSteerable() const { return m_steerable > 0; }
  bool IsFront() const { return m_front != 0; }
  f32 GetMaxLength() const { return m_maxLength; }
  f32 GetRestLength() const { return m_restLength; }
  bool IsSkidding() const { return m_skidding != 0; }
  bool IsSideSliding() const;
  f32 GetSteerLock() const { return m_steeringLock; }
  f32 GetLongitudinalLimit() const { return m_longitudinalLimit; }
  f32 GetSideLimit() const { return m_sideLimit; }
  const btVector3& GetWorldForward() const { return m_worldForward; }
  const btVector3& GetWorldAxle() const { return m_worldAxle; }
  i32 GetTyrePresetIndex() const { return m_presetIndex; }
  f32 GetSlipSpeed() const { return m_slipSpeed; }
  f32 GetLateralSpeed() const { return m_lateralSpeed; }
  f32 GetDriveFactor() const { return m_driveFactor; }
  f32 GetSteerLimitNegative() const { return m_steerLimitNegative; }
  f32 GetSteerLimitPositive() const { return m_steerLimitPositive; }
  bool IsHandbrakeEngaged() const { return m_brakeHoldEngaged != 0; }
  void SetMountPoint(const btVector3& point);
  void SetCentrePoint(const btVector3& point);
  void SetScale(const btVector3& scale);

  // ---- the vehicle's per-tick calls ----
  void UpdateFrame();
  void DetectContact();
  void UpdateBounds();
  void UpdateSteerLimits(const btVector3& rightPoint, const btVector3& leftPoint);
  f32 GetSteerAngle() const;
  btVector3 GetContactPoint(bool lifted) const;
  btVector3 RollCentreOffset(const btVector3& point) const;
  void UpdateTyreForces();
  void UpdateActiveSuspension();
  f32 GetDriveReserve(bool alongRolling) const;
  // The ground contact is forgotten when its object is about to be freed.
  void ForgetDestroyedContacts();

  // ---- solver rows (inside the step) ----
  void CountRows(u32& count) const;
  // Writes the rows CountRows counted through the writer.
  void WriteRows(VehicleRowWriter& rows) const;

  // Fields the vehicle writes or reads directly.
  btVector3 m_localCentre{0, 0, 0};
  btVector3 m_centreInCar{0, 0, 0};
  btVector3 m_localMount{0, 0, 0};
  btVector3 m_mountInCar{0, 0, 0};
  i32 m_ownerPart = -1;
  u32 m_front = 0;
  u32 m_steerable = 0;
  f32 m_driveFactor = 0.0f;
  f32 m_radius = 0.5f;
  f32 m_halfWidth = 0.1f;
  f32 m_sampleTimer = 0.0f;
  f32 m_maxLength = 0.5f;
  f32 m_restLength = 0.25f;
  f32 m_rollCentreFraction = 1.0f;
  f32 m_softness = 0.1f;
  f32 m_springRate = 0.2f;
  f32 m_activeOffset = 0.0f;
  f32 m_loadShare = 1.0f;
  f32 m_slopePower = 1.0f;
  f32 m_steeringLock = 0.0f;
  f32 m_angularSpeed = 0.0f;
  btVector3 m_suspensionHit{0, 0, 0};
  f32 m_visualAngle = 0.0f;
  f32 m_previousAngle = 0.0f;
  f32 m_angle = 0.0f;
  f32 m_visualAngularSpeed = 0.0f;
  const btCollisionObject* m_groundObject = nullptr;
  const Material* m_groundMaterial = nullptr;
  btVector3 m_lateralDirection{0, 0, 0};
  btVector3 m_groundNormal{0, 1, 0};
  btVector3 m_rollingDirection{0, 0, 0};
  btVector3 m_worldCentre{0, 0, 0};
  btVector3 m_worldMount{0, 0, 0};
  btVector3 m_worldDown{0, -1, 0};
  btVector3 m_worldForward{0, 0, -1};
  btVector3 m_worldAxle{1, 0, 0};
  btVector3 m_velocitySample{0, 0, 0};
  btVector3 m_previousContactVelocity{0, 0, 0};
  f32 m_length = 0.0f;
  f32 m_previousLength = 0.0f;
  f32 m_lengthSpeed = 0.0f;
  f32 m_sinkDepth = 0.0f;
  f32 m_allowedSinkDepth = 0.0f;
  f32 m_sinkRatioA = 0.0f;
  f32 m_sinkRatioB = 0.0f;
  u8 m_sinkSimulated = 0;
  btVector3 m_sinkPoint{0, 0, 0};
  f32 m_renderLength = 0.0f;
  i32 m_contactKind = kNoContact;
  f32 m_activeGain = 0.0f;
  f32 m_activeMax = 0.15f;
  f32 m_activeMin = -0.55f;
  f32 m_activeRate = 400.0f;
  f32 m_springImpulseCoefficient = 20.0f;
  f32 m_dampingCoefficient = 0.0f;
  u8 m_activeSuspension = 0;
  u8 m_softSuspension = 0;
  u8 m_cylinderFriction = 0;
  u8 m_useStaticLoad = 0;
  f32 m_staticLoad = 0.0f;
  f32 m_staticLoadCoefficient = 1.0f;
  f32 m_contactReactionCoefficient = 1.0f;
  f32 m_buoyancyGripFactor = 1.0f;
  i32 m_skidding = 0;
  f32 m_steerLimitNegative = 1.0f;
  f32 m_steerLimitPositive = 1.0f;
  f32 m_longitudinalLimit = 0.0f;
  f32 m_sideLimit = 0.0f;
  f32 m_slipSpeed = 0.0f;
  f32 m_lateralSpeed = 0.0f;
  Vector<TyreGripCurve> m_curves{VehicleInternal::LineAllocator()};
  f32 m_waterPaddle = 1.0f;
  i32 m_presetIndex = 0;
  Vector<const btCollisionObject*> m_sideObjects{VehicleInternal::LineAllocator()};
  Vector<btVector3> m_sidePoints{VehicleInternal::LineAllocator()};
  Vector<btVector3> m_sideNormals{VehicleInternal::LineAllocator()};
  Vector<f32> m_sideDepths{VehicleInternal::LineAllocator()};
  btVector3 m_boundsMin{0, 0, 0};
  btVector3 m_boundsMax{0, 0, 0};
  Vector<btVector3> m_slidePoints{VehicleInternal::LineAllocator()};
  Vector<btVector3> m_slideTangents{VehicleInternal::LineAllocator()};
  i32 m_index = 0;
  u8 m_brakeHoldEngaged = 0;
  VehiclePhysics* m_vehicle = nullptr;

 private:
  const TyreGripCurve& Curve() const;
  // A car-coordinates point in the body frame and in the world.
  void PlaceCarPoint(const btVector3& carPoint, btVector3& local, btVector3& world) const;
  void ProbeGround(bool upsideDown);
  void ProbeWater();
  void QuerySideContacts();
  void CollectSlidePoints();
  void SetContactFrame(const btVector3& up);
  bool GroundPassesFilter() const;
  bool DriveRowWanted() const;
  void IntegrateSinking(f32 dt, bool ground);
  void WriteContactRows(VehicleRowWriter& rows) const;
  void WriteSoftContactRows(VehicleRowWriter& rows) const;
  void WriteSuspensionRow(VehicleRowWriter& rows) const;
  void WriteSoftSuspensionRows(VehicleRowWriter& rows) const;
  void WriteDriveRows(VehicleRowWriter& rows) const;
  void WriteSideFrictionRow(VehicleRowWriter& rows) const;
  void WriteSoftSideFrictionRow(VehicleRowWriter& rows) const;
};
