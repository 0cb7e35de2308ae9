// The bot controller's arithmetic that needs no world: the speed cap, the ground steering with its
// stuck detector and turning around, the 32-sector clearance map of the obstacle avoidance, and the
// drive-capability classification of a car's running gear. The controller (CarAi.cpp) feeds these
// from the car and the world; tests feed them directly. Pure functions; any thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"

// The controls the drive layer writes, and the drive state it keeps between thinks.
struct CarAiDriveControls {
  f32 throttle = 0.0f;
  f32 steer = 0.0f;
  f32 strafe = 0.0f;
  f32 lifting = 0.0f;
};

// Drive flag bits (`driveFlags`).
constexpr u8 kDriveHadMovers = 0x01;
constexpr u8 kDriveHasMovers = 0x02;
constexpr u8 kDriveKindZeroOnly = 0x04;
constexpr u8 kDriveUniform = 0x08;
constexpr u8 kDriveNonWheel = 0x10;
constexpr u8 kDriveHadWeapon = 0x20;
constexpr u8 kDriveHasWeapon = 0x40;
constexpr u8 kDriveLongRange = 0x80;
// Weapon flag bits (`weaponFlags`).
constexpr u8 kWeaponDirectional = 0x01;
constexpr u8 kWeaponSniper = 0x02;
constexpr u8 kWeaponDeployer = 0x04;
constexpr u8 kWeaponSpear = 0x08;
constexpr u8 kWeaponSaw = 0x10;
constexpr u8 kWeaponArmed = 0x20;

namespace CarAiSteer {
constexpr f32 kSpeed35Kmh = 9.722222f;
constexpr f32 kSpeed20Kmh = 5.555556f;
constexpr f32 kSpeed21Kmh = 5.8333335f;
constexpr f32 kSpeed30Kmh = 8.333334f;
constexpr f32 kSpeed1Kmh = 0.2777778f;
constexpr f32 kHeadingSpeedCap = 13.888889f;
constexpr f32 kStuckRestart = 3.0f;
constexpr f32 kStuckBackOut = 2.0f;

// Whether the ground avoidance's new direction, `turnDot` its dot product with the previous one,
// restarts the stuck watch (`stuckTimer` = kStuckRestart): a turn of more than 90 degrees does, so the
// watch does not fire while the car turns round, but only while the car is not backing out and at most
// once per kAvoidRestartGap seconds (`lastRestart`, the game time of the last one, is kept by the
// caller), longer than the watch takes to fire. A car pinned at a gate or between two posts, whose
// chosen side flips every think, had its watch held off for as long as it stood there and never
// backed out.
constexpr f64 kAvoidRestartGap = 2.0 * kStuckRestart;
bool AvoidanceRestartsWatch(bool stuck, f32 turnDot, f64 now, f64& lastRestart);

// Caps the throttle magnitude by the headroom between `limit` and the wheel speed; a throttle that
// already brakes (opposite to the wheel speed) is left alone.
void CapSpeed(f32& throttle, f32 wheelSpeed, f32 limit);

struct GroundSteerInput {
  f32 localX = 0.0f, localZ = 0.0f;  // horizontal unit offset to the target in the car's frame
  f32 headingAngle = 0.0f;           // degrees, signed (HeadingAngleTo)
  f32 speed = 0.0f;                  // forward speed, signed
  f32 sideSpeed = 0.0f;              // speed along the car's side axis (+x in its frame), signed
  f32 dt = 0.0f;
  bool groundContact = true;
  u8 driveFlags = 0;
  bool reverseWithoutSteering = false;
  bool bothWays = false;             // moveDirAllowed and not canTurnBack
  bool moveForward = true;
  // The ground mesh ends within the car's reach behind it: no room to back round.
  bool rearBlocked = false;
  // Read only when a back-out begins: the ground mesh ends within a short way ahead of the car, and
  // behind it. A back-out does not drive towards a blocked end while the other way is open.
  bool endAhead = false, endBehind = false;
  f32 x = 0.0f, z = 0.0f;            // where the car stands (world, horizontal)
};
// How far a car must get from where the stuck watch last restarted before its speed restarts the
// watch again: a car rocked against a wall or another car swings forward faster than asked now and
// then while it stays where it is.
constexpr f32 kStuckProgress = 0.5f;
// Below this speed (m/s, forward and sideways) a car stands, and the stuck watch counts it even in a
// think whose drive gave it no throttle.
constexpr f32 kStuckStandingSpeed = 0.1f;
struct GroundSteerState {
  bool stuck = false;
  f32 stuckTimer = 1.0f;
  i32 turnBack = 0;
  // The back-outs begun in a row without the car moving as asked in between; from the second on the
  // escape alternates its direction and turns the wheels fully, first to one side, then the other.
  u8 escapes = 0;
  // Where the watch last restarted for the car's progress (GroundSteerInput x, z); unset until then.
  bool anchored = false;
  f32 anchorX = 0.0f, anchorZ = 0.0f;
  // The throttle summed over the time the watch counted since it last restarted (throttle x seconds):
  // which way the car pushed while it stood.
  f32 push = 0.0f;
  // The way the current back-out drives a car on wheels or tracks, +1 forwards or -1 backwards, fixed
  // when it begins; 0 while the car is not backing out.
  i8 backOut = 0;
};
// The way a back-out that begins now drives: against the way the car pushed while it stood (with
// nothing counted, forwards while it backs round, else backwards), unless the mesh ends that way and
// not the other.
i8 BackOutWay(const GroundSteerInput& in, const GroundSteerState& state);
// One think of the ground steering towards a target; `c` holds the controls before (for the stuck
// detector) and after.
void GroundSteer(const GroundSteerInput& in, GroundSteerState& state, CarAiDriveControls& c);

// The counter-throttle that stops a car short of where the ground mesh ends along its travel:
// `travelSpeed` is its horizontal speed, `forwardSpeed` the signed part along its heading, `freeWay` the
// metres of mesh ahead along its travel, `reach` the way it needs to stop (EdgeStoppingReach). Below
// kEdgeBrakeMinSpeed, or with room to stop, the throttle stays as it is.
constexpr f32 kEdgeBrakeMinSpeed = 2.0f;
constexpr f32 kEdgeBrakeDeceleration = 4.0f;  // m/s^2 a counter-throttling car surely reaches
// The seconds a counter-throttle given now costs before the car brakes in full: the think and the
// frame before the car takes it (two frames), then the drive's smoothed throttle, which passes zero
// only after `drive` (its value along the travel, 1 at full throttle) times `smoothing` seconds and then
// ramps the brake up over another `smoothing` seconds, half of which counts as lost.
f32 EdgeBrakeReaction(f32 drive, f32 smoothing, f32 frame);
// The way a car needs to stop: its half diagonal `halfLength`, the way it rolls on over `reaction`
// seconds and its braking way at kEdgeBrakeDeceleration.
f32 EdgeStoppingReach(f32 travelSpeed, f32 halfLength, f32 reaction);
f32 EdgeBrake(f32 throttle, f32 forwardSpeed, f32 travelSpeed, f32 freeWay, f32 reach);
// The drive that stops a car rolling towards where the mesh ends: counter-throttle against the way its
// wheels roll, and no drive at all for one sliding sideways.
f32 CounterThrottle(f32 forwardSpeed);
// Below the edge brake's speed only a car whose centre has already left the mesh (the last metres
// before a floor's edge or a wall lie off it) and whose travel takes it further off is held; a creep
// slower than this is no travel.
constexpr f32 kEdgeCreepMinSpeed = 0.2f;
// The metres of mesh behind a car, beyond what stops a back-round, that it needs to begin one.
constexpr f32 kBackRoundRoom = 3.0f;
// For a car whose centre has left the mesh, a direction leads further off it (or back onto it) only
// with a cosine above this against the way out; a flatter one runs along the mesh's end.
constexpr f32 kOffMeshCos = 0.2f;

// The avoidance's clearance map: 32 sectors around the waypoint direction, sector 16 straight at it.
struct ClearanceMap {
  static constexpr u32 kSectors = 32;
  static constexpr f32 kSectorsPerRadian = 5.09295797f;
  static constexpr f32 kSectorDegrees = 11.25f;
  f32 sector[kSectors];
  ClearanceMap();
  // An obstacle at `dist` spanning the signed angles [lo, hi] (radians) from the waypoint direction: the
  // sectors floor(16 + 5.093 lo) .. ceil(16 + 5.093 hi) - 1 (modulo 32) take min(value, dist); a range
  // starting below sector 0 is not entered.
  void AddObstacle(f32 lo, f32 hi, f32 dist);
  // A blocked edge ray of sector s at distance t x r, spread over 7 sectors on each side.
  void AddEdgeHit(u32 s, f32 t, f32 r);
  // The rotation in sectors (-15..15) of the chosen free direction; 0 keeps the waypoint direction.
  // `strict`: free means above x (flight), else at least x. Ties between the two sides go to the one
  // whose direction has the larger dot product with `previous` (the negative side on equal ones).
  i32 Choose(f32 x, bool strict, const Vec3& waypointDir, const Vec3& previous, bool* found) const;
};
// An obstacle's oriented box (centre, half extents, rotation) seen from `carPos` with `c` the horizontal
// waypoint direction: its corners' angular range enters the map at the distance of its centre, unless
// the whole box lies more than 12 m above or below the car. False when it did not enter.
bool EnterObstacleBox(ClearanceMap& map, const Vec3& carPos, const Vec3& c, const Vec3& centre, const Vec3& half,
                      const Quat& rotation);
// The signed angle of horizontal unit `d` against `ref` (radians).
f32 SignedAngle(const Vec3& d, const Vec3& ref);
// `v` turned by `degrees` about +Y.
Vec3 RotateY(const Vec3& v, f32 degrees);

// What the structure scan counts over a car's parts.
struct DriveCounts {
  u32 wheels = 0;   // plain wheels (kind 2 without "shnek")
  u32 augers = 0;   // kind 2 with "shnek"
  bool kindZero = false;
  bool legs = false;
  bool unsupported = false;
  bool kindNine = false;
  u32 propellers = 0;
};
// Drive flags 0x01..0x10 from the counts and the previous flags (0x20..0x80 kept).
u8 ClassifyDrive(const DriveCounts& n, u8 previous);
}  // namespace CarAiSteer
