// The vehicle solver object of one car: a constraint of the physics library between the car's body
// and the library's fixed body, whose rows carry all of the car's running gear, and the car's
// IVehiclePhysics. It also stands in its world's vehicle list, so that the world's step runs its
// pre-step cleanup, its spin angles after every sub-step and its visual blend after the step.
//
// Sections of the implementation:
//   VehiclePhysics.cpp   lists, axes, ground normal, lifecycle (removal from the world)
//   VehicleCreation.cpp  CreateVehiclePhysics, the registry of live vehicles, the pool's pending list
//   DriveControls.cpp    UpdateControls, smoothing, drive limits, drive state, legs engine
//   SteeringAids.cpp     steering reference points, wheel drive factors, load shares, spin cap
//   RunningGear.cpp      pre-step cleanup, running-gear update, contact candidates, spin angles
//   VehicleRows.cpp      getInfo1 / getInfo2 and the vehicle's own rows
//
// Allocated from the pool "Physics/Car" (16-byte aligned); threads as IVehiclePhysics says.
#pragma once
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>

#include "Engine/Physics/CarPhysicsSettings.h"
#include "Engine/Physics/VehicleWorldEntry.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleRayCallback.h"
#include "Engine/VehiclePhysics/WalkerController.h"

class btCollisionObject;
class btRigidBody;
class VehicleHover;
class VehiclePropeller;
class VehicleLeg;
class VehicleVerticalLeg;
class VehiclePropellerGroup;
struct HoverDesc;
struct HoverAccelerationLimits;

// The hovers of one kind (ordinary or platform): how many, their jets and the box of the jets (car
// coordinates).
struct HoverGroup {
  u32 count = 0;
  u32 points = 0;
  btVector3 min{0, 0, 0};
  btVector3 max{0, 0, 0};
  btVector3 centre{0, 0, 0};
};

// Bullet's constraint type number of the vehicle.
inline constexpr int kVehicleConstraintType = 13;
// RigidObject flag of a car body that a vehicle solver drives.
inline constexpr u32 kObjectVehicleBody = 0x1000;

ATTRIBUTE_ALIGNED16(class)
VehiclePhysics final : public btTypedConstraint, public IVehiclePhysics, public VehicleWorldEntry {
 public:
  BT_DECLARE_ALIGNED_ALLOCATOR();

  VehiclePhysics(PhysicsWorld * owner, RigidObject * object);
  ~VehiclePhysics() override;

  // ---- btTypedConstraint ----
  void getInfo1(btConstraintInfo1 * info) override;
  void getInfo2(btConstraintInfo2 * info) override;
  void setParam(int, btScalar, int) override {}
  btScalar getParam(int, int) const override { return 0.0f; }

  // ---- IVehiclePhysics ----
  void RemoveFromWorld() override;
  void UpdateControls(const DriveInputs& inputs, bool brakeInput, f32 steeringTargetInput, f32 auxInputValue,
                      bool inputsSuppressedFlag, bool rawHoverSteeringFlag, const DriveModifiers& modifiers) override;
  void AdvanceSpinAngles() override;
  void InterpolateVisuals(f32 t) override;
  void QueryWorld(const btVector3& from, const btVector3& to, QueryRayCallback& callback) const override;
  btVector3 GetLocalRightAxis() const override { return m_localRight; }
  btVector3 GetLocalUpAxis() const override { return m_localUp; }
  btVector3 GetLocalForwardAxis() const override { return m_localForward; }
  btVector3 GetWorldForwardAxis() const override;
  btVector3 GetWorldRightAxis() const override;
  btVector3 GetWorldUpAxis() const override;
  btVector3 GetGroundNormal() const override;
  void UpdateWeightDistribution() override;
  void SetWheelSpinSpeed(f32 speed) override;
  VehicleWheel* AddWheel(const WheelDesc& desc) override;
  void RemoveWheel(VehicleWheel * wheel) override;
  VehicleTrack* AddTrack(const TrackDesc& desc) override;
  VehicleHover* AddHover(const HoverDesc& desc) override;
  void RemoveHover(VehicleHover * hover) override;
  void GetHoverFootprint(f32 & length, f32 & width) const override;
  void GetHoverPlatformFootprint(f32 & length, f32 & width) const override;
  f32 GetHoverStabilization() const override { return m_hoverStabilization; }
  void LimitHoverAcceleration(HoverAccelerationLimits & limits) const override;
  void LimitHoverPlatformAcceleration(HoverAccelerationLimits & limits) const override;
  u32 GetHoverPointCount() const override { return m_hoverGroups[0].points; }
  u32 GetHoverPlatformPointCount() const override { return m_hoverGroups[1].points; }
  VehicleLeg* AddLeg(const LegDesc& desc) override;
  void RemoveLeg(VehicleLeg * leg) override;
  u32 LegCount() const override { return m_legs.Size(); }
  VehicleLeg* Leg(u32 index) const override { return m_legs[index]; }
  // Every leg's neighbour list anew (after a leg joins or leaves).
  void RebuildLegNeighbours();
  VehicleVerticalLeg* AddVerticalLeg(const VerticalLegDesc& desc) override;
  void RemoveVerticalLeg(VehicleVerticalLeg * leg) override;
  WalkerController* GetWalkerController() override { return &m_walker; }
  const WalkerController& Walker() const { return m_walker; }
  bool WalkerHasSpecialLeg() const override { return m_walker.walkerCount > 0 && m_walker.HasSpecialLeg(); }
  u32 VerticalLegCount() const override { return m_verticalLegs.Size(); }
  VehicleVerticalLeg* VerticalLeg(u32 index) const override { return m_verticalLegs[index]; }
  VehiclePropeller* AddPropeller(const PropellerDesc& desc) override;
  void RemovePropeller(VehiclePropeller * propeller) override;
  VehiclePropellerGroup* AddPropellerGroup(const PropellerGroupDesc& desc) override;
  void RemovePropellerGroup(VehiclePropellerGroup * group) override;
  void UpdatePropellerCompensation() override;
  bool IsPropellerUnstable() const override { return propellerUnstable; }
  u32 PropellerCount() const override { return m_propellers.Size(); }
  VehiclePropeller* Propeller(u32 index) const override { return m_propellers[index]; }
  u32 PropellerGroupCount() const override { return m_propellerGroups.Size(); }
  VehiclePropellerGroup* PropellerGroup(u32 index) const override { return m_propellerGroups[index]; }
  u32 HoverCount() const override { return m_hovers.Size(); }
  VehicleHover* Hover(u32 index) const override { return m_hovers[index]; }
  void RemoveTrack(VehicleTrack * track) override;
  void MarkRunningGearChanged() override { runningGearChanged = true; }
  btVector3 GetTurnCentre() const override { return m_turnCentre; }
  void UpdateRunningGear() override;
  f32 GetSmoothingTimeMultiplier() const override;
  f32 GetDriveSpeed() const override;
  void MeasureAcceleration(f32 speed) override;
  void SmoothControls(f32 throttle, f32 steering, f32 strafe, f32 lift) override;
  bool AddCollisionHull(const btVector3* points, u32 count, f32 mass, i32 partId, i32 subId, const Material* material)
      override;
  void AddPointMass(const btVector3& carPoint, f32 mass, i32 partId) override;
  void RemoveCollisionPartsById(i32 partId) override;
  void RemoveCollisionPartsByIdPair(i32 partId, i32 subId) override;
  bool AddCollisionPart(ConvexHullData & hull, const Material* material, u32 mode) override;
  bool AddCollisionParts(const btTransform& partFrame, const btVector3& scale, const VehiclePartHull* hulls, u32 count,
                         f32 mass, const Material* material, i32 partId, i32 subId, u32 mode) override;
  bool AssignPartsToBodies(ConvexHullData & first, ConvexHullData & second, const btTransform& partFrame,
                           const VehiclePartHull* hulls, u32 count, f32 mass, i32 partId, u32 mode) const override;
  f32 ComputePartBoxVolume(const btVector3& startMin, const btVector3& startMax, f32 volume,
                           const btTransform& partFrame, const VehiclePartHull* hulls, u32 count) const override;
  void QueryPartsNearPoint(const btVector3& bodyPoint, f32 radius, PartNearPointFn callback, void* context)
      const override;
  bool SetScaleKeepingMass(const btVector3& newScale) override;
  u32 RemovePointMassesById(i32 partId) override;
  bool RecomputeMassProperties(f32 massScale) override;
  bool SetScale(const btVector3& newScale, f32 massScale) override;
  // The wheels' static loads: the least-norm support reactions (singular layouts: mass x g x share).
  void UpdateStaticLoads();
  const Vector<VehiclePointMass>& PointMasses() const { return m_pointMasses; }
  void QueryMoversNear(const btVector3& point, f32 radius, MoverHitCollector& collector) const override;
  u32 WheelCount() const override { return m_wheels.Size(); }
  VehicleWheel* Wheel(u32 index) const override { return m_wheels[index]; }
  u32 TrackCount() const override { return m_tracks.Size(); }
  VehicleTrack* Track(u32 index) const override { return m_tracks[index]; }
  i32 AugerCount() const { return m_augerCount; }
  const btVector3& RawTurnCentre() const { return m_rawTurnCentre; }

  // ---- VehicleWorldEntry ----
  void PreStep(u32 subStepCounter) override;
  void PostStep(u32 subStepCounter) override;
  void Interpolate(f32 factor) override {
    if (!m_bodyGone) InterpolateVisuals(factor);
  }
  // When the vehicle's own body is about to be freed before the car removed the vehicle, the
  // vehicle's constraint leaves the library's world and the vehicle stops touching the body (the car's
  // RemoveFromWorld still unregisters and queues it).
  void DropDestroyedReferences() override;

  // Contacts with objects being destroyed are forgotten; the world's step runs it before stepping and
  // the frame's maintenance before it frees objects.
  void PreStepCleanup();
  // The drive-direction state machine, run by UpdateControls.
  void UpdateDriveState(f32 throttle, f32 strafe, f32 trackSteer, bool brakeFlag, bool suppressed);
  void UpdateLegsEngine(f32 throttle, f32 strafe, f32 legsSteer);

  // ---- what the running gear reads ----
  btRigidBody* RigidBody() const { return m_rigidBody; }
  f32 StepTime() const;
  // 1 / inverse mass, or the largest float when the body is not dynamic.
  f32 Mass() const;
  bool BodyDynamic() const;
  btVector3 VelocityAt(const btVector3& worldPoint) const;
  const btVector3& CentreOfMass() const;
  btVector3 BodyToWorldVector(const btVector3& v) const;
  btVector3 GravityVector() const;
  // The body's centre-of-mass frame in car coordinates (the rigid object's offset).
  btTransform CentreOfMassFrame() const;
  bool HasRearWheel() const;
  bool HasFixedWheel() const;
  // True when the running gear may count contacts on this ground object this tick.
  bool GroundAllowed(const btCollisionObject* object) const;
  VehicleRayCallback& RayCallback() { return m_rayCallback; }
  const Vector<const btCollisionObject*>& GearCandidates() const { return m_gearCandidates; }
  const Vector<const btCollisionObject*>& WheelCandidates() const { return m_wheelCandidates; }
  const Vector<const btCollisionObject*>& HoverCandidates() const { return m_hoverCandidates; }
  const Vector<const btCollisionObject*>& PropellerCandidates() const { return m_propellerCandidates; }
  const HoverGroup& HoverGroupOf(bool platform) const { return m_hoverGroups[platform ? 1 : 0]; }
  bool HoverStabilizationEnabled() const { return m_hoverStabilizationEnabled; }
  const btVector3& GearBoxMin() const { return m_gearBoxMin; }
  const btVector3& GearBoxMax() const { return m_gearBoxMax; }
  const btVector3& GearBoxCentre() const { return m_gearBoxCentre; }
  const btVector3& RightSteeringPoint() const { return m_rightSteeringPoint; }
  const btVector3& LeftSteeringPoint() const { return m_leftSteeringPoint; }
  const btVector3& AnchorPoint() const { return m_anchorPoint; }
  const btCollisionObject* AnchorObject() const { return m_anchorObject; }
  u32 GearElementCount() const { return m_gearElementCount; }
  u32 RowsPlanned() const { return m_rowsPlanned; }
  u32 RowsWritten() const { return m_rowsWritten; }

  // The vehicle's place in the registry of live vehicles (VehicleCreation.cpp).
  u32 m_registryIndex = 0;

 private:
  friend IVehiclePhysics* CreateVehiclePhysicsImpl(PhysicsWorld*, RigidObject*);
  f32 Smooth(f32 target, f32 current, const CarPhysicsSettings::SteerSmoothing& s, f32 dt, f32 mass, f32 speed) const;
  void DistributeDrive();
  void CapTotalSpeed();
  void WriteAnchorRows(class VehicleRowWriter & rows) const;
  void RemoveCollisionChild(u32 index);
  // Steps shared by both rescales: the body's offset, the compound's scaling, the point masses.
  bool ScaleBody(const btVector3& newScale, const char* who);
  // A part's hull entry from its record frame into the body frame.
  btTransform EntryToBody(const btTransform& partFrame, const VehiclePartHull& hull) const;
  void AddChild(btCollisionShape * shape, const btTransform& child, f32 mass, i32 partId, i32 subId,
                const Material* material);
  void GatherContactCandidates();
  void ProbeAnchor();
  void UpdateTurnCentreInputs();
  void UpdateGearBox();
  void CapAngularSpeed();
  u32 CountRows() const;
  void UpdateTrackTurnCentre();
  void UpdateTrackRollerSpeedScales();
  void UpdateTrackSweepDirections();
  void UpdateTracks();
  void UpdateHoverGroups();
  void UpdateHovers();
  void UpdatePropellerStability();
  void UpdateVerticalLegCommands();
  u32 VerticalLegRows() const;
  bool HoverStabilizationRowWanted() const;
  void WriteHoverStabilizationRow(class VehicleRowWriter & rows);
  void LimitGroupAcceleration(bool platform, HoverAccelerationLimits& limits) const;
  void AdvanceTrackSpin(f32 dt);
  bool TurnCentreMoved() const;

  Vector<VehicleWheel*> m_wheels{VehicleInternal::LineAllocator()};
  Vector<VehicleTrack*> m_tracks{VehicleInternal::LineAllocator()};
  Vector<VehicleHover*> m_hovers{VehicleInternal::LineAllocator()};
  Vector<VehicleLeg*> m_legs{VehicleInternal::LineAllocator()};
  Vector<VehiclePropeller*> m_propellers{VehicleInternal::LineAllocator()};
  Vector<VehicleVerticalLeg*> m_verticalLegs{VehicleInternal::LineAllocator()};
  bool m_walkerControllerDirty = false;
  WalkerController m_walker{this};
  Vector<VehiclePropellerGroup*> m_propellerGroups{VehicleInternal::LineAllocator()};
  f32 m_hoverStabilization = 0.0f;
  bool m_hoverStabilizationEnabled = true;
  HoverGroup m_hoverGroups[2];  // ordinary, platform
  Vector<VehiclePointMass> m_pointMasses{VehicleInternal::LineAllocator()};
  bool m_weightDistributionDirty = false;
  btVector3 m_rightSteeringPoint{0, 0, 0};
  btVector3 m_leftSteeringPoint{0, 0, 0};
  btVector3 m_gearBoxMin{0, 0, 0};
  btVector3 m_gearBoxMax{0, 0, 0};
  btVector3 m_gearBoxCentre{0, 0, 0};
  btVector3 m_rawTurnCentre{0, 0, 0};
  btVector3 m_turnCentre{0, 0, 0};
  btVector3 m_previousLinearVelocity{0, 0, 0};
  btRigidBody* m_rigidBody = nullptr;
  VehicleRayCallback m_rayCallback;
  btVector3 m_localRight{1, 0, 0};
  btVector3 m_localUp{0, 1, 0};
  btVector3 m_localForward{0, 0, -1};
  u32 m_gearElementCount = 0;
  btVector3 m_anchorPoint{0, 0, 0};
  const btCollisionObject* m_anchorObject = nullptr;
  Vector<const btCollisionObject*> m_gearCandidates{VehicleInternal::LineAllocator()};
  Vector<const btCollisionObject*> m_wheelCandidates{VehicleInternal::LineAllocator()};
  Vector<const btCollisionObject*> m_hoverCandidates{VehicleInternal::LineAllocator()};
  Vector<const btCollisionObject*> m_propellerCandidates{VehicleInternal::LineAllocator()};
  btAlignedObjectArray<const struct btDbvtNode*> m_treeStack;
  f32 m_trackSteerRampTime = 0.0f;
  i32 m_augerCount = 0;  // tracks with the auger flag
  u32 m_rowsPlanned = 0;
  u32 m_rowsWritten = 0;
  bool m_bodyGone = false;  // the body was freed: its constraint is out of the library's world
};

// The least-norm reactions of supports at `points` (x, z, height) carrying `mass` × `gravity` with its
// centre at `centreOfMass` (car coordinates); `reactions` is left untouched when the supports are
// singular (fewer than three, or in a line).
void ComputeReactions(const Vector<btVector3>& points, const btVector3& centreOfMass, f32 mass, f32 gravity,
                      Vector<f32>& reactions);

// The spin of a screw from its speed along the screw `a`, its side speed `b`, the screw's pitch (the
// sine of its spiral angle) and its mix rule.
f32 AugerSpeedMix(f32 a, f32 b, f32 pitch, bool flag);

namespace VehicleInternal {
// Wraps an angle into [-pi, pi] by remainder (any finite angle, however large).
f32 WrapAngle(f32 angle);
}  // namespace VehicleInternal
