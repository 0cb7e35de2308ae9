// The car camera's per-frame behaviour: the records it keeps between frames and the vector helpers its
// views share. The camera object (CarCamera.h) owns one `CarCameraViewState`; the frame
// (CarCameraFrame.cpp) decides each frame what the main view shows (the follow view behind the viewed
// car, the sniper view, the spectator's point of view, the start scene), and the views
// (CarCameraViews.cpp) compute a pose from the followed car.
//
// Conventions: y is up, a camera looks along -Z of its basis; yaw = atan2(-x, -z) and pitch = asin(y)
// of a view direction; horizontal fields of view are given for a 16:10 frame. Directions of squared
// length at most 1e-12 count as zero. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

// A camera pose: eye, target, up, the vertical field of view (radians) and the projection offset.
struct CameraPose {
  Vec3 position;
  Vec3 target{0.0f, 0.0f, -1.0f};
  Vec3 up{0.0f, 1.0f, 0.0f};
  f32 fov = 0.78539816f;
  Vec2 offset{0.0f, 0.0f};
};

// Rows of a camera basis: side X, up Y, back Z (the camera looks along -Z).
struct CameraBasis {
  Vec3 side{1.0f, 0.0f, 0.0f};
  Vec3 up{0.0f, 1.0f, 0.0f};
  Vec3 back{0.0f, 0.0f, 1.0f};
  Vec3 Forward() const { return -back; }
};

// A screen rectangle in pixels.
struct PixelRect {
  f32 x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
  bool Contains(f32 px, f32 py) const { return px >= x && px <= x + width && py >= y && py <= y + height; }
};

namespace CarCameraMath {
constexpr f32 kPi = 3.14159265f;
constexpr f32 kMaxPitch = 1.3962635f;     // 80 degrees
constexpr f32 kDegToRad = 0.017453294f;
constexpr f32 kRadToDeg = 57.295776f;
constexpr f32 kAngleShrink = 0.99999994f;  // keeps an angle taken from a direction off the wrap point
// Into [0, 2pi) and then (-pi, pi].
f32 WrapAngle(f32 radians);
f32 ClampPitch(f32 radians);
// 2 atan(tan(fov × pi/360) × 0.625): a horizontal 16:10 angle in degrees as the vertical one.
f32 VerticalFov(f32 horizontalDegrees);
f32 YawOf(const Vec3& direction);    // atan2(-x, -z)
f32 PitchOf(const Vec3& direction);  // asin(clamp(y, -1, 1)) of the unit direction
Vec3 UnitOrZero(const Vec3& v);
// The horizontal part (x, z) normalised, zero when it has no length.
Vec3 HorizontalUnit(const Vec3& v);
// The rotation for (yaw, pitch): yaw about y followed by pitch about x.
Quat RotationFromAngles(f32 yaw, f32 pitch);
// back = rotation·(0, 0, 1), side = normalise(back × up), up = side × back.
CameraBasis BasisFromRotation(const Quat& rotation);
// A basis whose forward is `forward` with its up rebuilt from the world up ((1, 0, 0) when forward lies
// within 0.01 of vertical).
CameraBasis BasisFromForward(const Vec3& forward);
Quat RotationFromBasis(const CameraBasis& basis);
// The first hit of the 100-unit ray from `start` along `direction` with the box (local min, max) under
// position, rotation and scale; start + 100 × direction when it misses.
Vec3 RayBoxHit(const Vec3& boxMin, const Vec3& boxMax, const Vec3& position, const Quat& rotation, const Vec3& scale,
               const Vec3& start, const Vec3& direction);
}  // namespace CarCameraMath

// A timed rotation of the point-of-view ring (time 0: empty).
struct TimedRotation {
  Quat rotation = Quat::Identity();
  f64 time = 0.0;
};
namespace CarCameraMath {
// The mean of one component (0 x, 1 y, 2 z) over the samples; 0 for none.
f32 RingAverage(const Vec3* samples, u32 count, u32 component);
// The running mean of the entries with a time (the k-th blends in by 1/k): normalised linear within
// |dot| ≥ 0.94 (the entry's sign flipped when the dot is negative), else spherical; the identity for none.
Quat AverageRotation(const TimedRotation* table, u32 size);
}  // namespace CarCameraMath

// One mouse-history sample: the real frame step and the movement in it.
struct MouseSample {
  f32 step = 0.0f, dx = 0.0f, dy = 0.0f;
};
// The 64-sample ring of mouse movement and its window filter: the sums over the last `window` seconds
// (the sample that crosses the window counts by its share) scaled by this step / window; a window of 0
// or less gives the raw movement.
struct MouseFilterRing {
  static constexpr u32 kSize = 64;
  MouseSample samples[kSize];
  u32 write = 0, count = 0;
  void Clear() { write = count = 0; }
  Vec2 Filter(f32 step, f32 dx, f32 dy, f32 window);
};

struct CarCameraViewState {
  // ---- the frame (what is viewed and how) ----
  i32 lastViewedSlot = -1;
  Vec3 boundsMin{-1.0f, -1.0f, -1.0f}, boundsMax{1.0f, 1.0f, 1.0f};  // of the followed car, smoothed
  Vec3 cameraPoint;                                                    // the car's camera point / scale
  f32 yawOffsetDeg = 0.0f, pitchOffsetDeg = 0.0f;                      // the corrected rotation
  f32 yawOffsetTarget = 0.0f, pitchOffsetTarget = 0.0f;
  bool povActive = false, missileControlled = false;
  bool reverseVision = false, reverseVisionReset = false;
  bool focusActive = false, focusRequested = false;
  EntityHandle lastFocusTarget = kNoEntityHandle;  // a new target named by the rules requests the focus
  bool sniperViewActive = false, firstPersonViewActive = false;
  f32 fpvRoll = 0.0f;  // the first-person view's roll, radians
  f64 transitionStart = 0.0, transitionEnd = 0.0;  // game time
  CameraPose saved;                                // the view a transition starts from
  Vec3 savedForward{0.0f, 0.0f, -1.0f};
  f64 lastCameraMoveTime = 0.0;                  // real time the input last turned the camera
  f64 povBlendStart = 0.0, povBlendEnd = 0.0;    // real time
  // The point-of-view blend's start view.
  Quat povSavedRotation = Quat::Identity();
  f32 povSavedDistanceSq = 0.0f;
  Vec3 povSavedOffset;
  f32 povSavedFov = 0.0f;
  Quat povSmoothRotation = Quat::Identity();
  static constexpr u32 kPovRingSize = 128;
  TimedRotation povRing[kPovRingSize];
  u32 povRingWrite = 0;
  bool povRingPaused = false;
  Vec3 viewDirection{0.0f, 0.0f, -1.0f};
  Vec3 cursorRay;
  // ---- the work cameras of the blended views ----
  CameraPose thirdPerson, sniper, firstPerson;
  // ---- the pivot ----
  Vec3 pivotOffset;
  f32 walkerLift = 0.0f;
  f32 offsetGoal[3] = {}, offsetCurrent[3] = {}, offsetVelocity[3] = {};  // side, up, back
  Vec3 floatOffsetPrev, floatOffsetCur, shakeOffset;
  // ---- input ----
  Vec2 stick{0.0f, 0.0f};
  f64 joyAccelStart = 0.0, joyAccelFull = 0.0;
  MouseFilterRing mouse;
  f32 followStrength = 0.0f, followTargetYaw = 0.0f, followTargetPitch = 0.0f;
  i32 lastDriveSign = 0;  // the followed car's last non-zero drive direction (+1 forward, -1 back)
  // ---- aim ----
  Vec3 aimTracedPoint, aimRayPoint;
  f32 aimMaxDistance = 10000.0f;
  EntityHandle lockTarget = kNoEntityHandle;
  f64 lockTime = 0.0;
  bool lockAcquiring = false, lockLosing = false;
  Vec3 lockPoint;
  PixelRect lockRect, crosshairTargetRect;
  EntityHandle crosshairTarget = kNoEntityHandle;
  struct Visibility {
    EntityHandle entity = kNoEntityHandle;
    bool visible = false;
  };
  static constexpr u32 kVisibilitySize = 8;
  Visibility visibility[kVisibilitySize];
  u32 visibilityCount = 0;
  // ---- floating and shake (fixed-step histories, springs, impulses) ----
  f32 velFovPrev = 0.0f, velFovCur = 0.0f, accelFovPrev = 0.0f, accelFovCur = 0.0f;
  struct Spring {
    Vec3 position, velocity, acceleration;
  };
  Spring springs[2];
  struct ShakeImpulse {
    Vec3 decaying, constant;
    f32 duration = 0.0f;
    f64 start = 0.0;
  };
  static constexpr u32 kMaxImpulses = 32;
  ShakeImpulse impulses[kMaxImpulses];
  u32 impulseCount = 0;
  // ---- free observer and kill camera ----
  Vec3 observerPos;
  f32 observerYawDeg = 0.0f, observerPitchDeg = 0.0f;
  MouseFilterRing observerMouse;
  Vec3 deathPlace;  // the kill camera's first look (its phase, end time and killer are the camera's)
  // ---- the on-foot camera's recoil spring (radians, radians a second) ----
  Vec2 kickOffset{0.0f, 0.0f}, kickVelocity{0.0f, 0.0f};
  // ---- gamepad aim assist ----
  EntityHandle assistTarget = kNoEntityHandle;
  f64 assistTargetHoldUntil = 0.0, assistSuspendedUntil = 0.0;
  bool frictionActive = false;
  // The intelligent target switch's records of the candidates under consideration, in the order they
  // were first seen; the stick pushed towards one raises its score.
  struct TrackedCandidate {
    EntityHandle entity = kNoEntityHandle;
    PixelRect rect;
    f32 distanceSq = 0.0f;  // pixels² from the crosshair
    f32 score = 0.0f;       // 0..20
    bool selected = false, seen = false;
    f64 cooldownEnd = 0.0;
  };
  static constexpr u32 kMaxTracked = 16;
  TrackedCandidate tracked[kMaxTracked];
  u32 trackedCount = 0;
  // ---- the start scene ----
  bool startSceneActive = false;
  Vec3 sceneTarget, sceneDir{0.0f, 0.0f, 1.0f};
  f32 sceneDistance = 0.0f, sceneYawDeg = 0.0f, scenePitchDeg = 0.0f;
  f32 parallaxX = 0.5f, parallaxY = 0.5f;  // the cursor over the screen, 0..1
};
