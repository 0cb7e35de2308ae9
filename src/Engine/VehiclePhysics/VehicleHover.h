// One hover part of a car (or a hover platform): up to eight jets that hold the chassis above the
// ground without touching it. Each tick the vehicle moves its frame with the body, lets every jet probe
// the ground (a long ray, a cylinder under a jet with ground, its hovering coefficient), hands it the
// group's traction multipliers and runs its force update (traction added to the body's velocity, the
// jets' heights and support impulses); inside the world step it writes its rows (support and hard stop
// per touching jet, or gliding rows in the air, and a turn row).
//
// Owned by its VehiclePhysics (AddHover / RemoveHover); touched only by the thread of the vehicle's
// pre-update and by the solver inside the step. Speeds in the parameters are already m/s.
#pragma once
#include <LinearMath/btVector3.h>

#include "Core/Containers/Vector.h"
#include "Engine/VehiclePhysics/VehicleGearShared.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"

class btCollisionObject;
class VehiclePhysics;
class VehicleRowWriter;
struct Material;

inline constexpr u32 kMaxHoverJets = 8;

// The hover parameters, in the order of the description block.
struct HoverParams {
  f32 height = 1.0f;
  f32 radius = 0.3f;
  f32 tractionZ = 0.0f;
  f32 tractionX = 0.0f;
  f32 tractionRot = 0.0f;
  f32 tractionOffsetZ = 0.0f;
  f32 tractionOffsetX = 0.0f;
  f32 tractionOffsetRot = 0.0f;
  f32 rotDamping = 0.0f;
  f32 hardHeight = 0.2f;
  f32 criticalAngleCos = 0.8660254f;  // 30 degrees
  f32 fling = 1.0f;
  f32 gliding = 4.0f;
  f32 slopeExponent = 1.0f;
  f32 accelFactorSuspensionGain = 0.0f;
  f32 speedFactorSuspensionGain = 0.0f;
  f32 accelFactorSuspensionSensitivity = 0.0f;
  f32 speedFactorSuspensionSensitivity = 0.0f;
  f32 suspensionClampHigh = 1.3f;
  f32 suspensionClampLow = 0.65f;
  f32 strafeSuspensionMul = 1.0f;
  f32 hoversZoneLengthMod = 0.0f;
  f32 maxBrakingSpeed = 0.0f;
  f32 brakingTractionZ = 0.0f;
  f32 brakingTractionX = 0.0f;
  f32 minSpeedForTurning = 0.0f;
  f32 maxSpeedForTurning = 0.0f;
  f32 criticalSpeedForTurning = 0.0f;
  f32 turnDuringFlightCoef = 1.0f;
  f32 speedFactorWhenMoving = 0.0f;
  f32 handBrakingTractionCoef = 1.0f;
  f32 handBrakingMinSpeed = 0.0f;
  f32 handBrakingTractionBoostZ = 0.0f;
  f32 handBrakingTractionBoostX = 0.0f;
  f32 tractionBoostZMinMass = 0.0f;
  f32 tractionBoostZMaxMass = 0.0f;
  f32 tractionBoostZParam = 0.0f;
};

struct HoverDescBlock {
  u32 jetCount = 0;  // 1..8
  btVector3 jetPoints[kMaxHoverJets];
  HoverParams params;
};

struct HoverDesc {
  HoverDescBlock normal;
  HoverDescBlock perk;  // the car's perk values; the hover reads the normal block
  u8 platform = 0;
};

struct HoverJet {
  btVector3 localPoint{0, 0, 0};
  btVector3 pointInCar{0, 0, 0};
  btVector3 worldPoint{0, 0, 0};
  btVector3 queryCentre{0, 0, 0};
  const btCollisionObject* groundObject = nullptr;
  const Material* groundMaterial = nullptr;
  f32 hitDistance = 3.40282347e38f;
  f32 hardHeightNow = 0.0f;
  f32 curMaxHeight = 0.0f;
  f32 suspensionImpulse = 0.0f;
  f32 previousImpulse = 0.0f;
  f32 speedTerm = 0.0f;
  f32 accelerationTerm = 0.0f;
  f32 hoveringCoef = 1.0f;
};

// The acceleration limits of one hover group: the sums and the three factors handed to its hovers.
struct HoverAccelerationLimits {
  f32 x = 0.0f, z = 0.0f, turn = 0.0f;
  f32 xFactor = 1.0f, zFactor = 1.0f, turnFactor = 1.0f;
};

class alignas(64) VehicleHover : public VehicleInternal::LineAllocated {
 public:
  VehicleHover(VehiclePhysics* vehicle, const HoverDesc& desc);
  virtual ~VehicleHover() = default;

  void SetSlopeExponent(f32 e) { m_params.slopeExponent = e; }
  btVector3 GetJetLocalPoint(u32 i) const { return m_jets[i].localPoint; }
  f32 GetContactInfo(u32 i, WheelContactInfo& out) const;
  u32 GetJetCount() const { return m_jetCount; }
  const btVector3& GetDown() const { return m_down; }
  f32 GetJetRadius() const { return m_params.radius; }
  const HoverJet& Jet(u32 i) const { return m_jets[i]; }
  HoverJet& Jet(u32 i) { return m_jets[i]; }
  const HoverParams& Params() const { return m_params; }
  const btVector3& GetLocalVelocity() const { return m_localVelocity; }
  // Eleven values from a parameter record by float index (1 hard height, 2 height, 3 cfm, 4 erp
  // override, 6/7 clamps, 13-17 suspension gains and sensitivities, strafe factor); a record shorter
  // than 18 floats is refused with an ERROR.
  bool ApplyHoverParams(const f32* record, u32 count);
  f32 GetJetFactor(u32 i) const;
  f32 GetMinHitDistance() const;
  void SetJetPoint(u32 i, const btVector3& carPoint);
  void SetScale(const btVector3& scale);
  bool IsPlatform() const { return m_platform != 0; }
  f32 GetTurnOutput() const { return m_turnOutput; }
  const btVector3& GetSupportDirection() const { return m_supportDirection; }

  // ---- the vehicle's per-tick calls ----
  void UpdateFrame();
  void DetectContact();
  void UpdateBounds();
  void SetMultipliers(f32 z, f32 x, f32 rot) {
    m_multiplierZ = z;
    m_multiplierX = x;
    m_multiplierRot = rot;
  }
  void UpdateForces();
  bool HasGroundContact() const;
  void ForgetDestroyedContacts();
  u32 GroundedJets() const;

  void CountRows(u32& count) const;
  void WriteRows(VehicleRowWriter& rows) const;

  btVector3 m_boundsMin{0, 0, 0};
  btVector3 m_boundsMax{0, 0, 0};
  Vector<const btCollisionObject*> m_sideObjects{VehicleInternal::LineAllocator()};
  Vector<btVector3> m_sidePoints{VehicleInternal::LineAllocator()};
  Vector<btVector3> m_sideNormals{VehicleInternal::LineAllocator()};
  Vector<f32> m_sideDepths{VehicleInternal::LineAllocator()};

 private:
  f32 ProbeLength(u32 i) const;
  btVector3 SupportAxis(f32 tilt) const;
  btVector3 HardStopAxis() const;

  VehiclePhysics* m_vehicle;
  HoverJet m_jets[kMaxHoverJets];
  u32 m_jetCount = 0;
  HoverParams m_params;
  u8 m_platform = 0;
  btVector3 m_side{1, 0, 0};
  btVector3 m_down{0, -1, 0};
  btVector3 m_forward{0, 0, -1};
  f32 m_powerFactor = 0.0f;
  f32 m_multiplierZ = 1.0f;
  f32 m_multiplierX = 1.0f;
  f32 m_multiplierRot = 1.0f;
  btVector3 m_localVelocity{0, 0, 0};
  btVector3 m_localVelocityChange{0, 0, 0};
  btVector3 m_previousVelocity{0, 0, 0};
  btVector3 m_supportDirection{0, 1, 0};
  f32 m_lastForwardCommand = 0.0f;
  mutable f32 m_turnOutput = 0.0f;  // the turn command of the last turn row
  f32 m_erpOverride = 0.0f;
  f32 m_cfm = 0.0f;
  bool m_skipLerp = true;
};
