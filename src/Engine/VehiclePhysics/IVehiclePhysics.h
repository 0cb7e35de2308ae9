// The car's face of its vehicle solver. The car keeps only this pointer (from CreateVehiclePhysics),
// writes its parameters into the members below, registers its running gear and calls the operations;
// the physics library's side of the object (a constraint on the car's body) stays hidden behind it.
//
// Threads: UpdateControls and what it reaches run on the thread that runs the car's pre-update (a
// task-graph worker when the cars are updated in parallel) and touch only this vehicle; everything
// else runs on the main thread outside a world step.
//
// Lifetime: created by CreateVehiclePhysics; RemoveFromWorld takes it out of the world and queues it,
// and the physics module's frame maintenance destroys it. The car must not use the pointer after
// RemoveFromWorld.
#pragma once
#include <LinearMath/btVector3.h>

#include "Core/Containers/Vector.h"
#include "Engine/VehiclePhysics/MovementController.h"
#include "Engine/VehiclePhysics/VehicleLineAllocator.h"
#include "Engine/VehiclePhysics/VehicleTypes.h"

struct RigidObject;
class PhysicsWorld;
class VehicleWheel;
class VehicleTrack;
class VehicleHover;
class VehicleLeg;
struct LegDesc;
class VehicleVerticalLeg;
struct VerticalLegDesc;
class WalkerController;
class VehiclePropeller;
class VehiclePropellerGroup;
struct PropellerDesc;
struct PropellerGroupDesc;
struct HoverDesc;
struct HoverAccelerationLimits;
struct WheelDesc;
struct TrackDesc;
struct Material;
class ConvexHullData;
struct QueryRayCallback;

class IVehiclePhysics {
 public:
  explicit IVehiclePhysics(PhysicsWorld* owner) : world(owner) {}
  IVehiclePhysics(const IVehiclePhysics&) = delete;
  IVehiclePhysics& operator=(const IVehiclePhysics&) = delete;

 protected:
  // Slot 0: the object is destroyed by the pool that frees it, never through this pointer.
  virtual ~IVehiclePhysics() = default;

 public:
  // ---- the operations, in slot order ----
  // Takes the vehicle (and its body) out of the world and queues it for destruction. Nothing when the
  // body is already being destroyed.
  virtual void RemoveFromWorld() = 0;
  // The whole per-tick work before the solver: inputs (clamped to [-1, 1]; a value outside or not a
  // number is a remote-input fault, logged once), smoothing, drive limits, running gear and its contacts,
  // drive state, steering geometry and aids, tyres.
  virtual void UpdateControls(const DriveInputs& inputs, bool brakeInput, f32 steeringTargetInput, f32 auxInputValue,
                              bool inputsSuppressedFlag, bool rawHoverSteeringFlag,
                              const DriveModifiers& modifiers) = 0;
  // After the world step: wheel spin angles.
  virtual void AdvanceSpinAngles() = 0;
  // Blends the previous and current visual state, t in [0, 1].
  virtual void InterpolateVisuals(f32 t) = 0;
  // Forwards a ray query to the world (the query layer's walk, any thread that may query): every
  // object between `from` and `to` that the callback accepts reaches its addSingleResult.
  virtual void QueryWorld(const btVector3& from, const btVector3& to, QueryRayCallback& callback) const = 0;
  virtual btVector3 GetLocalRightAxis() const = 0;
  virtual btVector3 GetLocalUpAxis() const = 0;
  virtual btVector3 GetLocalForwardAxis() const = 0;
  virtual btVector3 GetWorldForwardAxis() const = 0;
  virtual btVector3 GetWorldRightAxis() const = 0;
  virtual btVector3 GetWorldUpAxis() const = 0;
  // The normalised sum of the normals of the wheels in contact; zero when nothing touches.
  virtual btVector3 GetGroundNormal() const = 0;
  virtual void UpdateWeightDistribution() = 0;
  // rad/s, for every wheel; a value that is not finite (it comes with replicated state) is taken as 0.
  virtual void SetWheelSpinSpeed(f32 speed) = 0;
  virtual VehicleWheel* AddWheel(const WheelDesc& desc) = 0;
  // The wheel must be one of this vehicle's (a broken invariant otherwise).
  virtual void RemoveWheel(VehicleWheel* wheel) = 0;
  // A track of 1 to 8 rollers; any other roller count is refused with an ERROR (null).
  virtual VehicleTrack* AddTrack(const TrackDesc& desc) = 0;
  // The track must be one of this vehicle's.
  virtual void RemoveTrack(VehicleTrack* track) = 0;
  // A hover of 1 to 8 jets with a positive jet radius and height; anything else is refused with an
  // ERROR (null).
  virtual VehicleHover* AddHover(const HoverDesc& desc) = 0;
  virtual void RemoveHover(VehicleHover* hover) = 0;
  // A leg with a positive foot radius and height; its support constraint joins the world.
  virtual VehicleLeg* AddLeg(const LegDesc& desc) = 0;
  virtual void RemoveLeg(VehicleLeg* leg) = 0;
  virtual VehiclePropeller* AddPropeller(const PropellerDesc& desc) = 0;
  virtual void RemovePropeller(VehiclePropeller* propeller) = 0;
  virtual VehiclePropellerGroup* AddPropellerGroup(const PropellerGroupDesc& desc) = 0;
  virtual void RemovePropellerGroup(VehiclePropellerGroup* group) = 0;
  // A vertical leg with a positive step radius and height; its support constraint joins the world.
  virtual VehicleVerticalLeg* AddVerticalLeg(const VerticalLegDesc& desc) = 0;
  virtual void RemoveVerticalLeg(VehicleVerticalLeg* leg) = 0;
  virtual void MarkRunningGearChanged() = 0;
  virtual btVector3 GetTurnCentre() const = 0;
  // One child from gathered hull data (centred on its mass moment when it has mass).
  virtual bool AddCollisionPart(ConvexHullData& hull, const Material* material, u32 mode) = 0;
  // A part's hull list placed through `partFrame` (car coordinates), the mass shared among the hulls
  // without a shape; without such hulls the mass becomes a point mass (true only for an empty list).
  // Mode 3 leaves out hulls with the second-body flag.
  virtual bool AddCollisionParts(const btTransform& partFrame, const btVector3& scale, const VehiclePartHull* hulls,
                                 u32 count, f32 mass, const Material* material, i32 partId, i32 subId, u32 mode) = 0;
  virtual void RemoveCollisionPartsById(i32 partId) = 0;
  virtual void RemoveCollisionPartsByIdPair(i32 partId, i32 subId) = 0;
  // The number of point masses left.
  virtual u32 RemovePointMassesById(i32 partId) = 0;
  // Mass, centre of mass and principal frame from the hulls and point masses, the mass times
  // `massScale` (refused with an ERROR when not above 0); then the wheels' static loads.
  virtual bool RecomputeMassProperties(f32 massScale) = 0;
  // The room the box from `startMin` to `startMax`, grown by the hulls placed through `partFrame` (car
  // coordinates), leaves beside the hulls' own boxes and `volume` (body frame); 0 when a hull is not
  // a convex hull.
  virtual f32 ComputePartBoxVolume(const btVector3& startMin, const btVector3& startMax, f32 volume,
                                   const btTransform& partFrame, const VehiclePartHull* hulls, u32 count) const = 0;
  // Gathers a part's hulls into two hull records: mode 3 all but the flagged ones into `first`, mode 1
  // all into `second`, mode 2 the flagged ones into `second` and the rest into `first`.
  virtual bool AssignPartsToBodies(ConvexHullData& first, ConvexHullData& second, const btTransform& partFrame,
                                   const VehiclePartHull* hulls, u32 count, f32 mass, i32 partId, u32 mode) const = 0;
  // Every hull whose box lies within `radius` of the body-frame point, reported by its part id.
  virtual void QueryPartsNearPoint(const btVector3& bodyPoint, f32 radius, PartNearPointFn callback,
                                   void* context) const = 0;
  // Length (z extent) and width (x extent) of the ordinary hovers' jets, then of the platforms'.
  virtual void GetHoverFootprint(f32& length, f32& width) const = 0;
  virtual void GetHoverPlatformFootprint(f32& length, f32& width) const = 0;
  virtual f32 GetHoverStabilization() const = 0;
  virtual void LimitHoverAcceleration(HoverAccelerationLimits& limits) const = 0;
  virtual void LimitHoverPlatformAcceleration(HoverAccelerationLimits& limits) const = 0;
  virtual u32 GetHoverPointCount() const = 0;
  virtual u32 GetHoverPlatformPointCount() const = 0;
  // After mass changes: the propellers' position-offset and inertia factors.
  virtual void UpdatePropellerCompensation() = 0;
  virtual WalkerController* GetWalkerController() = 0;
  // True when the walker counts a vertical leg and one of its legs has the special flag.
  virtual bool WalkerHasSpecialLeg() const = 0;
  virtual bool IsPropellerUnstable() const = 0;
  // Rescales the body, its hulls and point masses and every wheel from `scale` to `newScale`, then the
  // mass properties; a component that is not finite or near 0 is refused with an ERROR.
  virtual bool SetScale(const btVector3& newScale, f32 massScale) = 0;
  // Rescales the body and moves every unit's body-frame points with the car, keeping the mass and the
  // units' own sizes.
  virtual bool SetScaleKeepingMass(const btVector3& newScale) = 0;
  virtual void UpdateRunningGear() = 0;
  virtual f32 GetSmoothingTimeMultiplier() const = 0;
  virtual f32 GetDriveSpeed() const = 0;
  virtual void MeasureAcceleration(f32 speed) = 0;
  virtual void SmoothControls(f32 throttle, f32 steering, f32 strafe, f32 lift) = 0;

  // ---- further operations of this build ----
  // A convex hull of a part (points in car coordinates) with its mass; the body's mass follows at the
  // next RecomputeMassProperties. False, with an ERROR, for no points or a mass that is negative or not
  // finite.
  virtual bool AddCollisionHull(const btVector3* points, u32 count, f32 mass, i32 partId, i32 subId,
                                const Material* material) = 0;
  // A part with mass but no hull, at a point in car coordinates; a mass not above 0 is refused.
  virtual void AddPointMass(const btVector3& carPoint, f32 mass, i32 partId) = 0;
  // Every wheel and every track roller (a solid cylinder of its radius and width about its axle at its
  // current suspension length) within `radius` of the world point (0.005 when not positive).
  virtual void QueryMoversNear(const btVector3& point, f32 radius, MoverHitCollector& collector) const = 0;
  virtual u32 WheelCount() const = 0;
  virtual VehicleWheel* Wheel(u32 index) const = 0;
  virtual u32 TrackCount() const = 0;
  virtual VehicleTrack* Track(u32 index) const = 0;
  virtual u32 HoverCount() const = 0;
  virtual VehicleHover* Hover(u32 index) const = 0;
  virtual u32 LegCount() const = 0;
  virtual VehicleLeg* Leg(u32 index) const = 0;
  virtual u32 VerticalLegCount() const = 0;
  virtual VehicleVerticalLeg* VerticalLeg(u32 index) const = 0;
  virtual u32 PropellerCount() const = 0;
  virtual VehiclePropeller* Propeller(u32 index) const = 0;
  virtual u32 PropellerGroupCount() const = 0;
  virtual VehiclePropellerGroup* PropellerGroup(u32 index) const = 0;

  // ---- members (defaults as the car finds them after creation) ----
  RigidObject* body = nullptr;  // the car's rigid object, not owned
  // What the hits on the car add up (unit push directions, and pushes crossed with their arm from the
  // centre of mass), for the solver's use.
  btVector3 accumulatedHitDirection{0, 0, 0};
  btVector3 accumulatedHitTorque{0, 0, 0};
  bool differentialSteering = false;
  bool refreshEngineLimits = true;
  bool driveDisabled = false;
  f32 maxSpeed = 0.0f;  // m/s
  f32 steeringInput = 0.0f;
  f32 strafeInput = 0.0f;
  f32 throttleInput = 0.0f;
  f32 smoothedStrafe = 0.0f;
  f32 smoothedThrottle = 0.0f;
  f32 auxInput = 0.0f;
  f32 wheelSteering = 0.0f;
  f32 interpolatedWheelSteering = 0.0f;
  f32 previousWheelSteering = 0.0f;
  f32 trackSteering = 0.0f;
  f32 legsSteering = 0.0f;
  f32 smoothedLift = 0.0f;
  f32 propellerSteering = 0.0f;
  f32 steeringTarget = 0.0f;
  bool brake = false;
  bool reverseSteeringAllowed = false;
  bool rawHoverSteering = false;
  EngineLimits engineLimits;
  f32 walkerHeightLimit = 0.0f;
  // Walker and dash parameters the car sets (read by the walker controller and its rules).
  bool walkerSupportFlag = false;
  i32 walkerLegCountLow = 0;
  i32 walkerLegCountHigh = 0;
  f32 walkerRotationExponentHigh = 0.0f;
  f32 walkerRotationExponent = 0.0f;
  f32 walkerTractionExponentHigh = 0.0f;
  f32 walkerTractionExponent = 0.0f;
  bool dashEnabled = false;
  f32 dashChargeTime = 0.0f;
  f32 dashCooldownTime = 0.0f;
  f32 dashChargeSlowdown = 0.0f;
  f32 dashImpulseScale = 0.0f;
  f32 dashLiftGain = 0.0f;
  f32 dashPushDuration = 0.0f;
  f32 dashForwardGain = 0.0f;
  f32 dashSideGain = 0.0f;
  f32 dashPushForwardGain = 0.0f;
  f32 dashPushSideGain = 0.0f;
  f32 walkerHoldDamping = 1.0f;
  f32 walkerHeightGain = 1.0f;
  bool walkerRulesDisabled = false;
  f32 walkerYawScale = 1.0f;
  f32 walkerStabilityScale = 1.0f;
  btVector3 walkerBalanceVector{0, 0, 0};
  // Vertical-leg parameters the car sets.
  f32 verticalLegExtension = 1.0f;
  f32 verticalLegTraction = 1.0f;
  bool verticalLegBias = false;
  btVector3 verticalLegPressing{0, 0, 0};
  btVector3 verticalLegSupportAxis{0, 0, 0};
  btVector3 centreOfMassShift{0, 0, 0};
  f32 driveForce = 0.0f;
  f32 auxDriveForce = 0.0f;
  f32 forwardSpeedLimit = 0.0f;
  f32 totalSpeedLimit = 0.0f;
  f32 secondarySpeedLimit = 0.0f;
  f32 secondarySpeedCap = 0.0f;
  f32 reverseSpeedRatio = 1.0f;
  f32 predictedAccelerationTime = 0.0f;
  f32 measuredAccelerationTime = 0.0f;
  i32 accelerationStartTick = 0;
  DriveState driveState;
  LegsEngine legsEngine;
  bool staticLoadsEnabled = false;
  bool runningGearChanged = true;
  bool suppressedBrake = false;
  bool holdBrake = false;
  bool hasGroundContact = true;
  f32 maxRimSpeed = 0.0f;
  f32 maxAugerSpinSpeed = 0.0f;
  u32 contactCount = 0;
  u32 gearPointCount = 0;
  f32 meanPropellerThrust = 0.0f;
  bool propellerCompensation = false;
  bool propellerUnstable = false;
  bool inputsSuppressed = false;
  f32 speedCap = 1.0f;
  f32 speedFactor = 1.0f;
  f32 powerScale = 1.0f;
  bool forceFullThrottle = false;
  // Propeller inputs the car sets each tick.
  f32 propellerSideInput = 0.0f;
  bool propellerRollStabilizationOff = false;
  f32 propellerLiftBias = 0.0f;
  bool propellerAltControl = false;
  f32 propellerHoverHold = 0.0f;
  f32 gravityScale = 1.0f;
  bool anchorMode = false;
  f32 engineValue = 0.0f;
  f32 wheelSpinSpeed = 0.0f;
  Vector<VehiclePartMass> partMasses{VehicleInternal::LineAllocator()};
  // The load the car carries beyond its own mass (contacts and cargo add to it), the mass limit of the
  // load rule and the car's critical mass (kg), as the overload rule reads them.
  f32 additionalMass = 0.0f;
  f32 massLimit = 0.0f;
  f32 criticalMass = 0.0f;
  btVector3 scale{1, 1, 1};
  // What the car's physics skills read and write: the scale of every skill force and push, the speed
  // (m/s) that normalises the jetpack's fall factor and the dash's stop force (0: none), the smallest
  // share of a dash force along a blocked axis, the world-space blocking vector (squared length above
  // 0.5: blocked), the controller's switches and the drive factors of the step.
  f32 skillImpulseScale = 1.0f;
  f32 skillReferenceSpeed = 0.0f;
  f32 minAxisFactor = 0.0f;
  btVector3 blockingVector{0, 0, 0};
  MovementController movementController;
  SkillDriveFactors skillDrive;
  PhysicsWorld* world = nullptr;
};
