// One leg of a walker: it probes the ground below its mount, sinks into soft ground, carries the car
// through a support constraint of its own and adds turn and traction rows to the vehicle's constraint.
// It has no step of its own: the vehicle's WalkerController writes its drive and side values.
//
// Owned by its VehiclePhysics (AddVerticalLeg / RemoveVerticalLeg); probe on the thread of the
// vehicle's pre-update, constraint changes on the main thread before the step (LegSupportSlot).
#pragma once
#include "Engine/VehiclePhysics/VehicleLeg.h"

// Holds the tuning of one leg. The leg keeps its own copy and changes it through its setters and
// SetScale, and the probe, the support row and the traction rows read their lengths, speed caps
// and strengths from that copy.
struct VerticalLegDesc {
  btVector3 mountPoint{0, 0, 0};  // car coordinates
  btVector3 footPoint{0, 0, 0};
  f32 stepRadius = 0.3f;
  // Subtracted from the probed length, so the suspension distance counts from the foot.
  f32 height = 1.0f;
  f32 suspensionLength = 0.5f;
  // Applied to a value between 0 and 1: 0 removes the uphill effect, and larger exponents weaken
  // climbing more.
  f32 slopeExponent = 1.0f;
  // Lengthens the ray only; the distance reported without a contact stays the suspension length.
  f32 additionalProbeLength = 0.0f;
  // Used as a symmetric clamp on the turn reference, so it must not be negative.
  f32 maxSteeringSpeed = 2.0f;
  f32 maxStrafingSpeed = 5.0f;
  f32 speedLimit = 20.0f;
  f32 runTransitionSpeed = 22.222223f;   // m/s
  f32 walkTransitionSpeed = 19.444445f;  // m/s
  f32 stabilityBonus = 0.0f;
  f32 rotSpeedBonus = 0.0f;
  f32 tractionBonus = 0.0f;
  f32 generalWaggleCoef = 0.0f;
  f32 individualWaggleCoef = 0.0f;
  f32 generalStepDownWaggleCoef = 0.0f;
  f32 individualStepDownWaggleCoef = 0.0f;
  f32 strafeWaggleCoef = 0.0f;
  f32 runSteerWaggleCoef = 1.0f;
  f32 walkSteerWaggleCoef = 1.0f;
  f32 walkStepTime = 0.5f;
  f32 runStepTime = 0.4f;
  f32 strafeStepTime = 0.5f;
  // The three tractions scale the row limits, so the leg neither drives nor steers while they are
  // 0.
  f32 tractionForward = 0.0f;
  f32 tractionSide = 0.0f;
  f32 tractionTurn = 0.0f;
  u8 axisFlag = 0;
  u8 disableTwoLegStabilization = 0;
  u8 disableRotationInAir = 0;
  u8 disableDiagonalVelMaxing = 0;
  u8 ignoreCarConstruction = 0;
  u8 ignoreCarLegCount = 0;
  u8 disablePressingContactImpact = 0;
  // Makes the sinking use the step radius instead of a fixed 0.25.
  u8 verticalLeg = 0;
  // Grants the full brake share and, above the speed limit, lets the current motion choose the
  // row's limits.
  u8 needForwardBrake = 0;
  u8 needSideBrake = 0;
  f32 forwardBrakeFactor = 1.0f;
  f32 sideBrakeFactor = 1.0f;
};

// Holds a plain pointer to its leg and reads the leg's state during the solve, so the leg must
// outlive it.
ATTRIBUTE_ALIGNED16(class) VehicleVerticalLegConstraint final : public btTypedConstraint {
 public:
  BT_DECLARE_ALIGNED_ALLOCATOR();
  VehicleVerticalLegConstraint(class VehicleVerticalLeg * leg, btRigidBody & car, btRigidBody & second);
  void getInfo1(btConstraintInfo1 * info) override;
  void getInfo2(btConstraintInfo2 * info) override;
  void setParam(int, btScalar, int) override {}
  btScalar getParam(int, int) const override { return 0.0f; }

 private:
  VehicleVerticalLeg* m_leg;
  bool m_row = false;
};

// Each tick UpdateFrame comes first, then DetectContact, and ApplyPendingConstraint follows before
// the world step. The constraint and WriteRows then read the contact found by that probe.
class alignas(64) VehicleVerticalLeg : public VehicleInternal::LineAllocated {
 public:
  VehicleVerticalLeg(VehiclePhysics* vehicle, const VerticalLegDesc& desc);
  virtual ~VehicleVerticalLeg() = default;

  void SetSlopeExponent(f32 e) { m_desc.slopeExponent = e; }
  const btVector3& GetLocalMount() const { return m_localMount; }
  const btVector3& GetMountInCar() const { return m_desc.mountPoint; }
  const btVector3& GetFootInCar() const { return m_desc.footPoint; }
  void SetSuspensionLength(f32 l) { m_desc.suspensionLength = l; }
  // Takes only the maximum length from the preset.
  void ApplySuspensionPreset(const SuspensionPreset& p) { m_desc.suspensionLength = p.maxLength; }
  void SetSinkRatioB(f32 r) { m_sinkRatioB = std::fabs(r); }
  void SetSinkRatioA(f32 r) { m_sinkRatioA = std::fabs(r); }
  f32 GetContactInfo(WheelContactInfo& out) const;
  f32 GetStepRadius() const { return m_desc.stepRadius; }
  f32 GetHeight() const { return m_desc.height; }
  f32 GetStepTime() const { return m_stepTime; }
  void SetStepTime(f32 t) { m_stepTime = t; }
  const btVector3& GetWorldDown() const { return m_down; }
  f32 GetSuspensionLength() const { return m_desc.suspensionLength; }
  f32 GetRenderDistance() const { return m_renderDistance; }
  f32 GetSinkDepth() const { return VehicleWheel::SoftGround() ? m_sink.depth : 0.0f; }
  btVector3 GetContactImpulse() const;
  // Lasts until the next probe that finds ground, which overwrites it with the leg's own contact
  // point.
  void SetSecondContactPoint(const btVector3& p) { m_secondContactPoint = p; }
  i32 GetWalkState() const { return m_walkState; }
  // Two values matter to the rows: 3 removes turning and traction when there is one walker, and 4
  // leaves out the walker's turn and pitch bias.
  void SetWalkState(i32 s) { m_walkState = s; }
  void SetMountPoint(const btVector3& carPoint);
  void SetFootPoint(const btVector3& carPoint);
  void SetScale(const btVector3& scale);
  // (side, forward, turn).
  void SetTraction(const btVector3& t) {
    m_desc.tractionSide = t.x();
    m_desc.tractionForward = t.y();
    m_desc.tractionTurn = t.z();
  }
  const VerticalLegDesc& Desc() const { return m_desc; }
  const btCollisionObject* GetContactObject() const { return m_contact; }
  f32 GetDistance() const { return m_distance; }
  const btVector3& GetWorldFoot() const { return m_worldFoot; }
  // True for a mount on the positive x side; exactly 0 counts as the other side.
  bool SideFlag() const { return m_desc.mountPoint.x() > 0.0f; }
  // The cast holds because the slot builds its constraint through MakeVerticalLegConstraint, which
  // creates just this type.
  VehicleVerticalLegConstraint* Constraint() const {
    return static_cast<VehicleVerticalLegConstraint*>(m_support.Constraint());
  }

  // Written by the walker controller.
  f32 driveValue = 0.0f;
  f32 sideValue = 0.0f;
  // Copied by the vehicle from the walker's trackers every tick.
  f32 forwardCommand = 0.0f;
  f32 turnCommand = 0.0f;
  // Only its sign matters to the side row, where it tells whether the strafe goes uphill.
  f32 sideCommand = 0.0f;

  // ---- the vehicle's calls ----
  void UpdateFrame();
  void UpdateBounds();
  void DetectContact();
  void ForgetDestroyedContacts();
  bool ApplyPendingConstraint() { return m_support.Apply(); }
  void RemoveConstraintFromWorld() { m_support.Remove(); }
  // Blends the last two probed distances: 0 gives the previous one and 1 the current one.
  void Interpolate(f32 t) { m_renderDistance = m_previousDistance + (m_distance - m_previousDistance) * t; }
  bool TractionRowsWanted() const;
  void WriteRows(VehicleRowWriter& rows) const;

  // In the body frame, so moving the car does not make the box stale.
  btVector3 m_boundsMin{0, 0, 0};
  btVector3 m_boundsMax{0, 0, 0};

 private:
  friend class VehicleVerticalLegConstraint;
  VehiclePhysics* m_vehicle;
  VerticalLegDesc m_desc;
  LegSupportSlot m_support;
  // Not owned. It is found anew by each probe and must be dropped through ForgetDestroyedContacts
  // once the object is destroyed.
  const btCollisionObject* m_contact = nullptr;
  i32 m_partIndex = -1;
  // Keeps its last value while the leg is in the air, so read it only together with a contact.
  btVector3 m_normal{0, 1, 0};
  btVector3 m_contactPoint{0, 0, 0};
  btVector3 m_previousContactPoint{0, 0, 0};
  btVector3 m_left{-1, 0, 0};
  btVector3 m_down{0, -1, 0};
  btVector3 m_forward{0, 0, -1};
  btVector3 m_localFoot{0, 0, 0};
  // Relative to the centre of mass at the time of SetMountPoint, which must be called again if
  // that centre moves.
  btVector3 m_localMount{0, 0, 0};
  btVector3 m_worldMount{0, 0, 0};
  btVector3 m_worldFoot{0, 0, 0};
  btVector3 m_secondContactPoint{0, 0, 0};
  f32 m_stepTime = 0.5f;
  // Ground distance below the foot, or the suspension length without a contact. It can be negative
  // when the leg is compressed.
  f32 m_distance = 0.0f;
  f32 m_previousDistance = 0.0f;
  f32 m_renderDistance = 0.0f;
  f32 m_sinkRatioA = 0.0f;
  f32 m_sinkRatioB = 0.0f;
  LegSinkState m_sink;
  i32 m_walkState = 0;
};
