// The small records the vehicle solver and the car exchange each tick: the driver's inputs and the
// car's drive modifiers, the engine limits refreshed from the mass, the drive-direction state of the
// forward, lateral and turn motion and the engine of legged running gear. Plain data, no thread rules
// of its own: each vehicle's records are touched only by the thread running that vehicle's pre-update.
//
// Units: metres, seconds, kilograms, radians; speeds in m/s. Vectors are Bullet's four-float vectors
// whose fourth lane is kept 0.
#pragma once
#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include "Core/Base/Types.h"

// Speed conversions of the car's definitions and console values.
inline constexpr f32 kKmhToMs = 0.2777778f;
// 130 km/h and 240 km/h in m/s.
inline constexpr f32 kSpeed130Kmh = 36.11111f;
inline constexpr f32 kSpeed240Kmh = 66.66667f;
// Squared lengths at or below this count as zero directions.
inline constexpr f32 kVehicleTinyLengthSq = 1.4210855e-14f;
inline constexpr f32 kVehicleEpsilon = 1.1920929e-7f;

// The driver's four inputs of one tick, each in [-1, 1].
struct DriveInputs {
  f32 throttle = 0.0f;
  f32 steering = 0.0f;
  f32 strafe = 0.0f;
  f32 lift = 0.0f;
};

// The car's per-tick scaling of the drive (from its perks, modes and state).
struct DriveModifiers {
  f32 speedMultiplier = 1.0f;
  f32 reverseSpeedRatio = 1.0f;
  f32 powerAddend = 0.0f;
  f32 powerMultiplier = 1.0f;
  f32 limitInput = 0.0f;
};

// (startMass, endMass, mass, allowance) -> a power factor in [0.2, 1]. Game data installs it at start-up;
// without one the factor is 1.
using PowerCurveFn = f32 (*)(f32 startMass, f32 endMass, f32 mass, f32 allowance);

// Engine and speed limits refreshed from the vehicle mass. Seventeen floats; the indices are the ones
// the drive formulas name.
struct EngineLimits {
  f32 v[17] = {1.0f,         1.0f, 100.0f, 100.0f, 200.0f, 200.0f, 0.0f, kSpeed130Kmh, kSpeed130Kmh,
               kSpeed130Kmh, 1.0f, 1.0f,   0.3f,   0.0f,   0.0f,   0.0f, 0.0f};

  // Names of the terms the drive reads.
  static constexpr u32 kDrivePower = 0;
  static constexpr u32 kReversePower = 1;
  static constexpr u32 kDriveStartMass = 2;
  static constexpr u32 kReverseStartMass = 3;
  static constexpr u32 kEndMass = 4;
  static constexpr u32 kSuspensionCap = 5;
  static constexpr u32 kForce = 6;
  static constexpr u32 kSpeed = 7;
  static constexpr u32 kTotalSpeed = 8;
  static constexpr u32 kSecondarySpeed = 9;
  static constexpr u32 kCapFactor = 10;
  static constexpr u32 kFactorCap = 11;
  static constexpr u32 kBrake = 12;
  static constexpr u32 kSecondForce = 13;
  static constexpr u32 kSecondaryCap = 14;

  // The power factors follow the mass along the installed power curve; the force terms keep their
  // ratio to the factors.
  void Refresh(f32 mass, f32 engineValue, f32 limitInput);

  static void SetPowerCurve(PowerCurveFn curve);
  static PowerCurveFn GetPowerCurve();
};

// One group of the drive-direction state: forward (throttle), lateral (strafe of augers), turn.
struct DriveGroup {
  f32 target = 0.0f;
  f32 previousSpeed = 0.0f;
  f32 speed = 0.0f;
  i32 sign = 0;
  f32 signedSpeed = 0.0f;
  f32 reserve = 0.0f;
  f32 drive = 0.0f;
  f32 brake = 0.0f;
  f32 acceleration = 0.0f;
  f32 driveSign = 0.0f;
  bool lateral = false;
};

struct DriveState {
  btVector3 direction{0, 0, 0};  // (lateral, turn, forward) drive amounts, normalised
  f32 overallSpeed = 0.0f;
  btVector3 augerDirection{0, 0, 0};
  DriveGroup lateral;
  DriveGroup turn;
  DriveGroup forward;
  f32 turnLimit = 0.0f;
};

struct LegsEngineAxis {
  f32 speed = 0.0f;
  f32 direction = 0.0f;
  f32 drive = 0.0f;
  f32 brake = 0.0f;
  // The stored direction becomes the target, or the speed clamped to 130 km/h when their signs differ.
  void ClampToTarget(f32 target);
};

struct LegsEngine {
  LegsEngineAxis forward;
  LegsEngineAxis lateral;
  LegsEngineAxis turn;
  f32 turnCommand = 0.0f;
  f32 driveForce = 0.0f;
  btVector3 filtered{0, 0, 0};  // (lateral, turn, forward)
  // The legs' velocity vector along the filtered commands.
  btVector3 GetTargetVelocity() const;
};

// One child of the compound body with its share of the mass (the shape is the compound's).
struct VehiclePartMass {
  f32 massShare = 0.0f;  // kg
  const class btCollisionShape* childShape = nullptr;
  i32 partId = -1;
  i32 subId = -2;  // -2: none
};

// A part with mass but no hull, at a point of the body frame.
struct VehiclePointMass {
  btVector3 position{0, 0, 0};
  f32 mass = 0.0f;  // kg
  i32 partId = -1;
};

// One entry of a part's hull list: a shape record of its collision model (a convex hull when its type
// is 3), the list's flag word (bit 2: the hull belongs to the second body, or is left out, by mode) and
// the shape the entry already has (entries with a shape are skipped).
struct VehiclePartHull {
  const struct CollisionShapeRecord* record = nullptr;
  u32 flags = 0;
  const class btCollisionShape* shape = nullptr;
};
inline constexpr u32 kPartHullSecondBody = 0x4u;

// Called for every part near a point: (context, part id, world point, world normal, distance).
using PartNearPointFn = void (*)(void* context, i32 partId, const btVector3& point, const btVector3& normal,
                                 f32 distance);

// Told of every wheel or track shape near a point: the handle of the part that owns the shape (-1 for
// the car body), the closest point on the shape and on the probe (world), and the signed distance
// (negative inside the shape).
class MoverHitCollector {
 public:
  virtual ~MoverHitCollector() = default;
  virtual void OnHit(i32 ownerPart, const btVector3& onMover, const btVector3& onProbe, f32 distance) = 0;
};

// Sums in single precision, eight lanes at a time while eight remain, then one at a time.
f32 SumFloats(const f32* begin, const f32* end);
// 0 at or below lo, 1 at or above hi, linear between.
f32 LinearStep(f32 x, f32 lo, f32 hi);
// +1, -1 or 0.
inline i32 SignOf(f32 x) { return x > 0.0f ? 1 : (x < 0.0f ? -1 : 0); }
// x held to [lo, hi] (lo first: a value that is not a number gives lo).
inline f32 ClampRange(f32 x, f32 lo, f32 hi) { return x < lo || x != x ? lo : (x > hi ? hi : x); }
