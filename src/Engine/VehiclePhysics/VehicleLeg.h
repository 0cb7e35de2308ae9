// One walking leg of a car: a short probe below its mount that carries the car through a support
// constraint of its own (solved by the library between the car body and the ground or the object under
// the foot), three traction rows (forward, turn, side) and a rotary stabiliser on the vehicle's
// constraint, and a foot that steps from one ground point to the next without stepping together with
// its neighbours.
//
// Owned by its VehiclePhysics (AddLeg / RemoveLeg). The probe and the step run on the thread of the
// vehicle's pre-update; a change of the support constraint's second body is only noted there and
// applied by the vehicle on the main thread before the world steps, since the constraint lives in the
// library's world.
#pragma once
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>

#include "Core/Containers/Vector.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"

class btCollisionObject;
class VehiclePhysics;
class VehicleLeg;
class VehicleRowWriter;

struct LegDesc {
  btVector3 mountPoint{0, 0, 0};  // car coordinates
  btVector3 footPoint{0, 0, 0};   // car coordinates; also the step centre
  f32 footRadius = 0.3f;
  f32 height = 1.0f;
  f32 tractionForward = 0.0f;
  f32 tractionSide = 0.0f;
  f32 tractionTurn = 0.0f;
  f32 rotaryStabilizerTraction = 500.0f;
  f32 rotationDamping = 1.0f;
  f32 slopeExponent = 1.0f;
  f32 suspensionLength = 0.5f;
  f32 softMargin = 0.3f;
  f32 cfm = 0.1f;
  f32 erp = 0.2f;
  f32 stepTime = 0.2f;
  f32 footProbeOffset = 0.0f;
  f32 maxSteeringSpeed = 6.0f;
  f32 maxStrafingSpeed = 3.40282347e38f;
  f32 walkableSlopeCos = 0.0f;
  u8 spiderStepMode = 0;
  u8 disableRotaryStabilizer = 0;
  u8 disableCollisionTest = 0;
};

// The foot's sinking into soft ground.
struct LegSinkState {
  f32 depth = 0.0f;
  f32 maxDepth = 0.0f;
  u32 cleared = 0;
  bool updated = false;
  btVector3 point{0, 0, 0};
};

// The support constraint of a leg or vertical leg and the body it holds to: the fixed body or the
// dynamic object under the foot. The probe only names the body it wants; the change is applied on the
// main thread before the step (and at once when the held body is about to be freed).
class LegSupportSlot {
 public:
  using Factory = btTypedConstraint* (*)(void* owner, btRigidBody& car, btRigidBody& second);
  LegSupportSlot(VehiclePhysics* vehicle, void* owner, Factory factory);
  ~LegSupportSlot();
  void Build(btRigidBody& second);
  // True when rebuilt.
  bool Apply();
  void Remove();
  // The probe's wish from the contact object of this tick (only while the vehicle joins legs to
  // dynamic objects and its body is in the world).
  void WantFor(const btCollisionObject* contact);
  btTypedConstraint* Constraint() const { return m_constraint; }
  btRigidBody* Second() const { return m_second; }

 private:
  VehiclePhysics* m_vehicle;
  void* m_owner;
  Factory m_factory;
  btTypedConstraint* m_constraint = nullptr;
  btRigidBody* m_second = nullptr;
  btRigidBody* m_wanted = nullptr;
  bool m_inWorld = false;
};

// The foot sinking shared by legs and vertical legs: `target` is the depth the ratios allow.
void UpdateLegSink(LegSinkState& sink, const VehiclePhysics& vehicle, f32 dt, bool contact, f32 target, f32 footRadius,
                   f32 ratioA, const btVector3& footPoint);

// The support constraint of one leg: one row along the contact normal while the foot has ground.
ATTRIBUTE_ALIGNED16(class) VehicleLegConstraint final : public btTypedConstraint {
 public:
  BT_DECLARE_ALIGNED_ALLOCATOR();
  VehicleLegConstraint(VehicleLeg * leg, btRigidBody & car, btRigidBody & second);
  void getInfo1(btConstraintInfo1 * info) override;
  void getInfo2(btConstraintInfo2 * info) override;
  void setParam(int, btScalar, int) override {}
  btScalar getParam(int, int) const override { return 0.0f; }

 private:
  VehicleLeg* m_leg;
  bool m_row = false;  // what getInfo1 planned
};

class alignas(64) VehicleLeg : public VehicleInternal::LineAllocated {
 public:
  // Step states.
  static constexpr i32 kStart = 0;
  static constexpr i32 kPlanted = 1;
  static constexpr i32 kReady = 2;
  static constexpr i32 kLiftOff = 3;
  static constexpr i32 kSwinging = 4;
  static constexpr i32 kSearching = 5;

  VehicleLeg(VehiclePhysics* vehicle, const LegDesc& desc);
  virtual ~VehicleLeg();

  void SetSlopeExponent(f32 e) { m_desc.slopeExponent = e; }
  void SetSuspensionLength(f32 l) { m_desc.suspensionLength = l; }
  void SetSoftMargin(f32 m) { m_desc.softMargin = m; }
  void ApplySuspensionPreset(const SuspensionPreset& p);
  void SetSinkRatioA(f32 r) { m_sinkRatioA = std::fabs(r); }
  void SetSinkRatioB(f32 r) { m_sinkRatioB = std::fabs(r); }
  f32 GetContactInfo(WheelContactInfo& out) const;
  const btVector3& GetLocalMount() const { return m_localMount; }
  const btVector3& GetFootPoint() const { return m_current; }
  const btVector3& GetStepStart() const { return m_start; }
  const btVector3& GetStepTarget() const { return m_target; }
  const btVector3& GetLocalFoot() const { return m_localFoot; }
  bool IsSwinging() const { return m_state == kSwinging; }
  bool IsSearching() const { return m_state == kSearching; }
  f32 GetFootRadius() const { return m_desc.footRadius; }
  f32 GetHeight() const { return m_desc.height; }
  f32 GetStepTime() const { return m_desc.stepTime; }
  const btVector3& GetWorldDown() const { return m_down; }
  f32 GetSuspensionLength() const { return m_desc.suspensionLength; }
  f32 GetSoftMargin() const { return m_desc.softMargin; }
  f32 GetSinkDepth() const;
  btVector3 GetContactImpulse() const;
  const btVector3& GetLocalStepCentre() const { return m_localStepCentre; }
  void SetStepCentre(const btVector3& carPoint);
  void SetFootPoint(const btVector3& carPoint);
  i32 GetStepState() const { return m_state; }
  // The foot was put down (planted after a swing, a search or the start) since the last call; the
  // flag is cleared by the call, so several physics steps in one frame still give one step.
  bool TakeStepped() {
    const bool stepped = m_stepped;
    m_stepped = false;
    return stepped;
  }
  void SetStepState(i32 state) { m_state = state; }
  void SetMountPoint(const btVector3& carPoint);
  void SetScale(const btVector3& scale);
  const btVector3& GetMountInCar() const { return m_mountInCar; }
  const btVector3& GetFootInCar() const { return m_desc.footPoint; }
  const btVector3& GetStepCentreInCar() const { return m_stepCentreInCar; }
  const btVector3& GetWorldFoot() const { return m_worldFoot; }
  const btCollisionObject* GetContactObject() const { return m_contact; }
  f32 GetDistance() const { return m_distance; }
  const btVector3& GetContactNormal() const { return m_normal; }
  Vector<u32>& Neighbours() { return m_neighbours; }
  const Vector<u32>& Neighbours() const { return m_neighbours; }
  VehicleLegConstraint* Constraint() const { return static_cast<VehicleLegConstraint*>(m_support.Constraint()); }
  bool RowsWanted() const;
  u32 RowCount() const;
  f32 Cfm() const { return m_desc.cfm; }
  f32 Erp() const { return m_desc.erp; }
  VehiclePhysics* Vehicle() const { return m_vehicle; }

  // ---- the vehicle's calls ----
  void UpdateFrame();
  void UpdateBounds();
  void DetectContact();
  void UpdateStep();
  bool FindFootPlacement(const btVector3& point, btVector3& out);
  void ForgetDestroyedContacts();
  // Main thread, outside the step: builds the support constraint anew when its wanted second body
  // changed (or its current one is being destroyed) and puts it in the world. True when rebuilt.
  bool ApplyPendingConstraint();
  void RemoveConstraintFromWorld();
  void WriteRows(VehicleRowWriter& rows) const;

  btVector3 m_boundsMin{0, 0, 0};
  btVector3 m_boundsMax{0, 0, 0};

 private:
  friend class VehicleLegConstraint;
  void PlacePoint(const btVector3& carPoint, btVector3& local) const;
  void ProbeInto(const btVector3& from, f32 reach);

  VehiclePhysics* m_vehicle;
  LegDesc m_desc;
  LegSupportSlot m_support;
  btVector3 m_localMount{0, 0, 0};
  btVector3 m_localFoot{0, 0, 0};
  btVector3 m_localStepCentre{0, 0, 0};
  btVector3 m_mountInCar{0, 0, 0};
  btVector3 m_stepCentreInCar{0, 0, 0};
  btVector3 m_forward{0, 0, -1};
  btVector3 m_left{-1, 0, 0};
  btVector3 m_down{0, -1, 0};
  btVector3 m_worldMount{0, 0, 0};
  btVector3 m_worldFoot{0, 0, 0};
  btVector3 m_worldStepCentre{0, 0, 0};
  const btCollisionObject* m_contact = nullptr;
  i32 m_partIndex = -1;
  btVector3 m_normal{0, 1, 0};
  f32 m_distance = 0.0f;
  LegSinkState m_sink;
  f32 m_sinkRatioA = 0.0f;
  f32 m_sinkRatioB = 0.0f;
  i32 m_state = kStart;
  bool m_stepped = false;
  f32 m_timer = 0.0f;
  btVector3 m_current{0, 0, 0};
  btVector3 m_start{0, 0, 0};
  btVector3 m_target{0, 0, 0};
  f32 m_fallFactor = 0.0f;
  f32 m_forwardCommand = 0.0f;
  f32 m_turnCommand = 0.0f;
  f32 m_strafeCommand = 0.0f;
  btVector3 m_previousVelocity{0, 0, 0};
  Vector<u32> m_neighbours{VehicleInternal::LineAllocator()};
};
