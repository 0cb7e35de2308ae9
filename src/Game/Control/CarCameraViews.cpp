// The car camera's views of the followed car: the follow view with its pivot, height and distance
// (the dynamic back offset, the framing minimum, the collision pull-in), the camera offset a car's
// parts ask for, the sniper view with its blend and the first-person mount's view with its blend.
//
// [SECTION] vector helpers
// [SECTION] follow view
// [SECTION] camera offset
// [SECTION] sniper view
#include <algorithm>
#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CameraCorrection.h"
#include "Game/Control/CarCamera.h"
#include "Game/Control/CarCameraCommands.h"

using namespace CarCameraMath;

namespace {
// Looks the variable up by name on each call, so a changed value counts at once. A name that isn't
// registered gives the fallback, and a variable of another type than float is read through Int().
f32 Var(const char* name, f32 fallback) {
  const CVar* v = CVar::Find(StringView(name));
  if (!v) return fallback;
  if (v->Type() == CVAR_FLOAT) return v->Float();
  return static_cast<f32>(v->Int());
}
// Any non-zero value counts as on; the fallback decides only when the variable doesn't exist.
bool On(const char* name, bool fallback) { return Var(name, fallback ? 1.0f : 0.0f) != 0.0f; }
Vec3 Abs(const Vec3& v) { return Vec3(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)); }
Vec3 Lerp(const Vec3& a, const Vec3& b, f32 t) { return a + (b - a) * t; }
}  // namespace

// [SECTION] vector helpers

f32 CarCameraMath::WrapAngle(f32 a) {
  // floor rounds towards minus infinity, so negative angles wrap too: -pi/2 first becomes 3pi/2,
  // which is above pi and comes back as -pi/2.
  constexpr f32 kTwoPi = 2.0f * kPi;
  a -= kTwoPi * std::floor(a / kTwoPi);
  return a > kPi ? a - kTwoPi : a;
}
f32 CarCameraMath::ClampPitch(f32 a) { return std::clamp(a, -kMaxPitch, kMaxPitch); }
// The factor 0.625 is 10/16, the height of the reference frame over its width. For 80 degrees: tan
// 40 is 0.839, times 0.625 is 0.524, which gives about 55 degrees (returned in radians).
f32 CarCameraMath::VerticalFov(f32 degrees) { return 2.0f * std::atan(std::tan(degrees * 0.008726647f) * 0.625f); }
f32 CarCameraMath::YawOf(const Vec3& d) { return std::atan2(-d.x, -d.z); }
f32 CarCameraMath::PitchOf(const Vec3& d) { return std::asin(std::clamp(d.y, -1.0f, 1.0f)); }
Vec3 CarCameraMath::UnitOrZero(const Vec3& v) { return v.LengthSq() <= 1e-12f ? Vec3() : v.Normalized(); }
Vec3 CarCameraMath::HorizontalUnit(const Vec3& v) { return UnitOrZero(Vec3(v.x, 0.0f, v.z)); }

// Yaw and pitch only, so the view carries no roll. For a pitch short of vertical, YawOf and
// PitchOf of the rotated (0, 0, -1) give the same angles back.
Quat CarCameraMath::RotationFromAngles(f32 yaw, f32 pitch) {
  const Quat qy = Quat::FromAxisAngle(Vec3(0.0f, 1.0f, 0.0f), yaw);
  const Quat qx = Quat::FromAxisAngle(Vec3(1.0f, 0.0f, 0.0f), pitch);
  return qy * qx;
}

// The side axis points to the viewer's left: back (0, 0, 1) gives side (-1, 0, 0) and up (0, 1,
// 0). With a vertical back the cross product vanishes and side and up become zero, so callers have
// to keep the pitch short of 90 degrees.
CameraBasis CarCameraMath::BasisFromRotation(const Quat& q) {
  CameraBasis b;
  b.back = UnitOrZero(q.Rotate(Vec3(0.0f, 0.0f, 1.0f)));
  b.side = UnitOrZero(Cross(b.back, Vec3(0.0f, 1.0f, 0.0f)));
  b.up = Cross(b.side, b.back);
  return b;
}

// Takes directions that BasisFromRotation can't: near the vertical another reference axis replaces
// the world up, so the cross product keeps its length. A zero forward still gives three zero axes.
CameraBasis CarCameraMath::BasisFromForward(const Vec3& forward) {
  CameraBasis b;
  b.back = -UnitOrZero(forward);
  const Vec3 worldUp = std::fabs(b.back.y) > 0.99f ? Vec3(1.0f, 0.0f, 0.0f) : Vec3(0.0f, 1.0f, 0.0f);
  b.side = UnitOrZero(Cross(b.back, worldUp));
  b.up = Cross(b.side, b.back);
  return b;
}

Quat CarCameraMath::RotationFromBasis(const CameraBasis& b) {
  // Rows of the camera's frame: x = -side (the side axis points left), y = up, z = back.
  return Quat::FromRows(-b.side, b.up, b.back).Normalized();
}

// Slab test in the box's own space. The change of space is affine, so a fraction along the local
// segment is the same fraction along the world segment, and the hit can be taken directly on the
// world ray. The reach is 100 units only for a unit direction.
Vec3 CarCameraMath::RayBoxHit(const Vec3& boxMin, const Vec3& boxMax, const Vec3& position, const Quat& rotation,
                              const Vec3& scale, const Vec3& start, const Vec3& direction) {
  const Vec3 miss = start + direction * 100.0f;
  auto toLocal = [&](const Vec3& p) {
    const Vec3 r = rotation.InverseRotate(p - position);
    // An axis with zero scale collapses to 0 instead of dividing by zero.
    return Vec3(scale.x != 0.0f ? r.x / scale.x : 0.0f, scale.y != 0.0f ? r.y / scale.y : 0.0f,
                scale.z != 0.0f ? r.z / scale.z : 0.0f);
  };
  const Vec3 o = toLocal(start), e = toLocal(miss);
  const Vec3 d = e - o;
  // The entry fraction starts at 0, so a ray that begins inside the box returns its own start.
  f32 t0 = 0.0f, t1 = 1.0f;
  const f32 oc[3] = {o.x, o.y, o.z}, dc[3] = {d.x, d.y, d.z};
  const f32 lo[3] = {boxMin.x, boxMin.y, boxMin.z}, hi[3] = {boxMax.x, boxMax.y, boxMax.z};
  for (u32 i = 0; i < 3; ++i) {
    // Parallel to this pair of faces: the ray either lies between them along its whole length or
    // can't hit at all, and the division below would be by almost zero.
    if (std::fabs(dc[i]) < 1e-12f) {
      if (oc[i] < lo[i] || oc[i] > hi[i]) return miss;
      continue;
    }
    f32 a = (lo[i] - oc[i]) / dc[i], b = (hi[i] - oc[i]) / dc[i];
    // A ray running in the negative direction meets the high face first, so the two fractions are
    // put in order.
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    // The ray has left one pair of faces before entering another, so it passes beside the box.
    if (t0 > t1) return miss;
  }
  return start + (miss - start) * t0;
}

f32 CarCameraMath::RingAverage(const Vec3* samples, u32 count, u32 component) {
  if (!count) return 0.0f;
  f32 sum = 0.0f;
  for (u32 i = 0; i < count; ++i) sum += component == 0 ? samples[i].x : component == 1 ? samples[i].y : samples[i].z;
  return sum / static_cast<f32>(count);
}

// Entries are taken in table order, not in order of time, and the times serve only to tell filled
// entries from empty ones.
Quat CarCameraMath::AverageRotation(const TimedRotation* table, u32 size) {
  // The running mean: the k-th counted entry blends in by 1/k, so equal entries give themselves.
  Quat result = Quat::Identity();
  u32 count = 0;
  for (u32 i = 0; i < size; ++i) {
    if (table[i].time == 0.0) continue;
    // The first entry has weight 1 and fully replaces the identity, the second has 1/2, the third
    // 1/3. The starting identity therefore has no share once one entry is counted.
    const f32 m = 1.0f / static_cast<f32>(++count);
    Quat q = table[i].rotation;
    const f32 dot = result.x * q.x + result.y * q.y + result.z * q.z + result.w * q.w;
    if (std::fabs(dot) >= 0.94f) {
      // q and -q are the same rotation; without the flip a linear blend of the two would pass
      // close to zero length.
      if (dot < 0.0f) q = -q;
      result = Quat(result.x + (q.x - result.x) * m, result.y + (q.y - result.y) * m, result.z + (q.z - result.z) * m,
                    result.w + (q.w - result.w) * m)
                   .Normalized();
    } else {
      result = Quat::Slerp(result, q, m);
    }
  }
  return result;
}

// Example with a window of 0.1 s and steps of 0.04 s that each moved 4: the two newest count in
// full, the third by (0.1 - 0.08) / 0.04 = 0.5, so the sum is 10. Times 0.04 / 0.1 that is 4
// again, so steady movement passes unchanged. While the history is shorter than the window the
// result is smaller, because the divisor stays the whole window.
Vec2 MouseFilterRing::Filter(f32 step, f32 dx, f32 dy, f32 window) {
  // Stored before the window is tested, so the history stays current while filtering is switched
  // off.
  samples[write] = MouseSample{step, dx, dy};
  write = (write + 1) % kSize;
  if (count < kSize) ++count;
  if (window <= 0.0f) return Vec2(dx, dy);
  f32 sx = 0.0f, sy = 0.0f, time = 0.0f;
  for (u32 i = 0; i < count; ++i) {
    // write already points past the newest sample, so this walks from the newest to the oldest;
    // adding kSize keeps the unsigned index from going below zero.
    const MouseSample& s = samples[(write + kSize - 1 - i) % kSize];
    if (time + s.step > window) {
      const f32 share = s.step > 0.0f ? (window - time) / s.step : 0.0f;
      sx += s.dx * share;
      sy += s.dy * share;
      break;
    }
    sx += s.dx;
    sy += s.dy;
    time += s.step;
  }
  const f32 k = step / window;
  return Vec2(sx * k, sy * k);
}

// [SECTION] follow view

f32& CarCamera::DynamicBackFraction() {
  // One value for the whole program, not one per camera. It is handed out by reference so that
  // ComputeSniperWorkView can save it and put it back around its extra views.
  static f32 fraction = 0.0f;
  return fraction;
}

f32 CarCamera::BaseFov() const { return VerticalFov(m_settings.fovInit); }

// How far the frame lies between the last two fixed steps. Without the hook, or with a value that
// isn't finite, it is 1, which selects the newest step's values.
f32 CarCamera::StepFraction() const {
  const CarCameraEnvironment& env = Environment();
  const f32 f = env.fixedStepFraction ? env.fixedStepFraction() : 1.0f;
  return std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 1.0f;
}

// Blends the two last fixed-step values, so the sway moves smoothly when frames and fixed steps
// don't coincide.
Vec3 CarCamera::FloatOffset() const {
  return Lerp(m_state.floatOffsetPrev, m_state.floatOffsetCur, StepFraction());
}

// The speed and acceleration effects are added in horizontal degrees before the conversion to a
// vertical angle, so their tuning values share the unit of fovInit.
f32 CarCamera::ComputeFov() const {
  if (!Floating() || !On("CarCamera.EnableDynamicFov", true)) return BaseFov();
  const f32 k = StepFraction();
  const f32 vel = m_state.velFovPrev + (m_state.velFovCur - m_state.velFovPrev) * k;
  const f32 accel = m_state.accelFovPrev + (m_state.accelFovCur - m_state.accelFovPrev) * k;
  return VerticalFov(m_settings.fovInit + vel + accel);
}

// The stored angles are radians and the corrections degrees. The clamp comes after the sum, which
// holds the final pitch within 80 degrees and so away from the vertical, where BasisFromRotation
// would lose its side axis.
CameraBasis CarCamera::BasisFromAngles() const {
  const f32 yaw = WrapAngle(m_yaw + m_state.yawOffsetDeg * kDegToRad);
  const f32 pitch = ClampPitch(m_pitch + m_state.pitchOffsetDeg * kDegToRad);
  return BasisFromRotation(RotationFromAngles(yaw, pitch));
}

// Finds where the car's box surface lies in direction d from a point on its long axis.
// ComputeOffsets calls it with up and down to get the top and bottom points.
Vec3 CarCamera::PivotPoint(const Car& car, const Vec3& d) const {
  const Transform& t = car.GetTransform();
  const Vec3 centre = (m_state.boundsMin + m_state.boundsMax) * 0.5f;
  const f32 l = centre.z - m_state.cameraPoint.z;
  const f32 v = (m_state.boundsMax.z - m_state.boundsMin.z) * 0.5f - 0.1f;
  // Keeps the origin 0.1 inside both ends of the box. With a box from z -2 to 2 and the camera
  // point at 0, the range is -1.9 to 1.9 and a setting of 3 becomes 1.9. The inner max keeps the
  // bounds in order for a box shorter than 0.2, where v is negative.
  const f32 m = std::clamp(m_settings.originOffsetZ, l - v, std::max(l - v, l + v));
  const Vec3 p = t.position + t.rotation.Rotate((m_state.cameraPoint + Vec3(0.0f, 0.0f, m)) * t.scale);
  if (m_settings.offsetSettingsUseBoundSphere)
    return p + d * ((m_state.boundsMax - m_state.boundsMin).Length() * 0.5f) * m_settings.offsetSettingsBoundSphereScale;
  // The ray starts 100 units out and runs back to p, so it meets the outer face first; when it
  // misses the box the result is p itself.
  return RayBoxHit(m_state.boundsMin, m_state.boundsMax, t.position, t.rotation, t.scale, p + d * 100.0f, -d);
}

// Works out the pivot above the car, the target's height over it and the distance behind it. It
// isn't free of side effects: DynamicBackOffset moves its smoothed fraction on each call, so an
// additional call in a frame advances it again unless the caller restores it.
void CarCamera::ComputeOffsets(Car& car, f32 vfov, Vec3& pivot, f32& top, f32& back) {
  const Vec3 up(0.0f, 1.0f, 0.0f);
  const Vec3 T = PivotPoint(car, up), B = PivotPoint(car, -up);
  pivot = T + m_state.pivotOffset;
  const Vec3 s = Abs(car.GetTransform().scale);
  top = s.y * m_settings.topOffset;
  // Movement type 2 takes the walker settings: its own top offset, a fixed vertical shift, and the
  // lift from UpdateWalkerCompensation, which is left out in the sniper view.
  if (car.GetMovementType() == 2) {
    if (m_settings.walkerUseCompensationZone && !m_state.sniperViewActive) pivot = pivot + up * m_state.walkerLift;
    pivot = pivot + up * (m_settings.walkerVerticalOffset * s.y);
    top = s.y * m_settings.walkerTopOffset;
  }
  // The player's lerp between the alternative offsets counts only while they are switched on.
  const f32 u = m_settings.alternativeOffsetSettings ? Var("cam_carUserBackOffsetLerp", 0.0f) : 0.0f;
  back = m_settings.BackDistanceFactor(u) * s.z;
  const f32 k = m_settings.VertSizeCorrection(u);
  const f32 h = (T - B).Length();
  const f32 tanHalf = std::tan(vfov * 0.5f);
  // Lower limit on the distance, so that the car's height and the space above it fit the vertical
  // field of view. With top 1.5, correction 0.5, height 2 and a half-angle tangent of 0.5 it is
  // (1.5 + 2) / 0.5 = 7.
  if (tanHalf > 0.0f) back = std::max(back, (2.0f * top * k + h) / tanHalf);
  // A scale of zero would divide by zero in the next step, so 1 replaces it.
  const f32 sz = s.z > 0.0f ? s.z : 1.0f;
  // The extra distances are given for an unscaled car, so they are added before the scale is
  // multiplied back in. At scale 2, with a distance of 17, a user offset of 2.5 and no dynamic
  // part: 17 / 2 + 2.5 = 11, times 2 is 22. The result is at least one unit times the scale.
  back = std::max(1.0f, DynamicBackOffset(car) + back / sz + Var("cam_carUserBackOffset", 2.5f)) * sz;
}

// Moves the camera further back when the car drives towards it at speed. The early returns give 0
// but leave the smoothed fraction as it was, so it resumes from there later.
f32 CarCamera::DynamicBackOffset(Car& car) {
  if (!On("CarCamera.EnableDynamicBackOffset", true) || !m_settings.DynamicBackOffsetSettingsIsActive) return 0.0f;
  const Vec3 vel = car.GetLinearVelocity();
  if (vel.LengthSq() < 1e-12f) return 0.0f;
  // Uses the pose held by the main view, not the one being computed, because this distance is
  // itself an input to the new pose.
  const Camera& main = m_views[0];
  const Vec3 v = main.position - car.GetTransform().position;
  f32 inCone = 0.0f;
  // With the camera straight above or below the car there is no horizontal direction to measure
  // against, and the effect stays out.
  if (v.x * v.x + v.z * v.z >= 1e-12f) {
    const f32 elevation =
        std::acos(std::clamp(Dot(v.Normalized(), Vec3(v.x, 0.0f, v.z).Normalized()), -1.0f, 1.0f)) * kRadToDeg;
    // The elevation comes from acos and has no sign, so a camera below the car is measured like
    // one above it.
    if (m_settings.DynamicBackOffsetVertAngleMinDeg < elevation && elevation < m_settings.DynamicBackOffsetVertAngleMaxDeg) {
      // Compares the horizontal view direction with the reversed velocity. A car driving straight
      // at the camera gives 180 - 180 = 0 degrees and is inside the cone; one driving straight
      // away gives 180 and is outside.
      const Vec3 view = HorizontalUnit(main.target - main.position), vh = HorizontalUnit(vel);
      if (view.LengthSq() >= 1e-12f && vh.LengthSq() >= 1e-12f &&
          180.0f - std::acos(std::clamp(Dot(view, vh), -1.0f, 1.0f)) * kRadToDeg < m_settings.DynamicBackOffsetHorAngleMaxDeg)
        inCone = 1.0f;
    }
  }
  const f32 kmh = vel.Length() * 3.6f;
  const f32 lo = m_settings.DynamicBackOffsetMinSpeedKmh, hi = m_settings.DynamicBackOffsetMaxSpeedKmh;
  // With limits of 20 and 88 km/h, 54 km/h gives 34 / 68 = 0.5. If the limits are equal or
  // swapped, one of the first two cases applies and the division isn't reached.
  const f32 speedFactor = kmh <= lo ? 0.0f : kmh >= hi ? 1.0f : (kmh - lo) / (hi - lo);
  f32 goal = speedFactor * inCone;
  const bool floating = (On("cam_carFloating", true) || (Environment().rulesForceFloating && Environment().rulesForceFloating())) &&
                        !m_state.focusActive;
  if (floating && m_settings.VelFovZone != 0.0f) {
    // How much of VelFovZone the current widening of the view uses up, 0 to 1. The fields of view
    // are in radians and the zone in degrees, hence the factor.
    const f32 f = std::clamp((main.fov - BaseFov()) * (57.295773f / m_settings.VelFovZone), 0.0f, 1.0f);
    const f32 r = m_settings.DynamicBackOffsetVelFovRatio;
    // The ratio weighs widening against speed: with ratio 0.2, widening 0.5 and speed factor 1 the
    // goal is 0.1 + 0.8 = 0.9.
    goal = (f * r + (1.0f - r) * speedFactor) * inCone;
  }
  f32& fraction = DynamicBackFraction();
  // Moving away and coming back have separate rates. The step is proportional to the remaining
  // gap, so the movement slows as it nears the goal.
  const f32 rate = goal > fraction ? m_settings.DynamicBackOffsetRetreatSpeed : m_settings.DynamicBackOffsetApproachSpeed;
  fraction += g_FrameTimer.gameDelta * rate * (goal - fraction);
  return std::clamp(fraction, 0.0f, 1.0f) * m_settings.DynamicBackOffsetMaxDistance;
}

// Moves the pose out of obstacles in two stages: it first frees the pivot, then sweeps a sphere
// from there to the eye. The pivot is passed by value because the correction serves this test
// only.
void CarCamera::ApplyCollision(Vec3 pivot, CameraPose& pose) const {
  const CarCameraEnvironment& env = Environment();
  const Camera& main = m_views[0];
  const f32 t = std::tan(pose.fov * 0.5f);
  // The distance from the eye to a corner of the near plane. A sphere of this radius around the
  // eye encloses the near rectangle, so a free sphere means nothing cuts into the picture.
  const f32 h = (Vec3(t * main.aspect, t, 1.0f) * main.nearDistance).Length();
  const Vec3 up(0.0f, 1.0f, 0.0f);
  // When the pivot itself is blocked, a line from 10 units above finds the surface over it, and
  // the pivot is set at least one radius above that surface. A sweep that began inside an obstacle
  // would have no free starting point.
  if (env.overlapSphere && env.traceLine && env.overlapSphere(pivot, h, 0x8000u)) {
    Vec3 q;
    EntityHandle entity = kNoEntityHandle;
    const Vec3 bottom = pivot - up * h;
    if (env.traceLine(pivot + up * 10.0f, bottom, 0x8000u, kNoEntityHandle, q, entity))
      pivot = q + up * std::max((q - bottom).Length(), h);
  }
  // Starts from the pivot without the offset the car's parts asked for, so the way along that
  // offset is tested too.
  const Vec3 start = pivot - m_state.pivotOffset;
  const Vec3 sweep = pose.position - start;
  f32 fraction = 1.0f;
  if (sweep.LengthSq() > h * h && env.sweepSphere && env.sweepSphere(start, sweep, h, 0x1810Fu, fraction)) {
    // Eye and target move by the same amount, so the view direction and the distance between them
    // stay as they were.
    const Vec3 moved = start + sweep * fraction;
    pose.target = pose.target + (moved - pose.position);
    pose.position = moved;
  }
}

// Run after the eye has been placed: a look-at needs a target apart from the eye and an up vector
// that isn't parallel to the view.
void CarCamera::FixDegenerateView(const Car& car, CameraPose& pose) const {
  const Vec3 d = pose.target - pose.position;
  if (std::fabs(d.x) < 0.001f && std::fabs(d.y) < 0.001f && std::fabs(d.z) < 0.001f)
    pose.target = pose.position + BasisFromAngles().Forward();
  // Looking almost straight up, the view direction nearly coincides with the world up, so the
  // car's own up axis is mixed in.
  if (UnitOrZero(pose.target - pose.position).y > 0.99f)
    pose.up = UnitOrZero(car.GetTransform().rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f)) + pose.up);
}

// The field of view comes first because ComputeOffsets needs it for the framing minimum. A given
// basis replaces the one from the stored angles.
void CarCamera::ComputeFollowView(Car& car, const CameraBasis* given, CameraPose& out) {
  out.fov = ComputeFov();
  Vec3 pivot;
  f32 top = 0.0f, back = 0.0f;
  ComputeOffsets(car, out.fov, pivot, top, back);
  const CameraBasis basis = given ? *given : BasisFromAngles();
  const CarCameraEnvironment& env = Environment();
  const bool floating =
      (On("cam_carFloating", true) || (env.rulesForceFloating && env.rulesForceFloating())) && !m_state.focusActive;
  Vec3 off;
  if (floating) {
    off = FloatOffset();
    if (car.GetMovementType() == 2 && m_settings.walkerUseCompensationZone) {
      // Only the part of the vertical sway beyond the zone stays.
      const f32 limit = std::fabs(car.GetTransform().scale.y) * m_settings.walkerCompensationZone;
      // With a limit of 0.5, a sway of 0.7 leaves 0.2 and a sway of 0.3 leaves nothing. The shake
      // is added afterwards, so the zone doesn't swallow it.
      off.y -= std::clamp(off.y, -limit, limit);
    }
    off = off + m_state.shakeOffset;
  }
  out.target = pivot + off + Vec3(0.0f, top, 0.0f);
  out.position = out.target + basis.back * back;
  out.up = basis.up;
  // A sniper state holding a live remote target is not kept by the sniper mode yet: the pull-in always runs.
  if (On("cam_carCollide", true)) ApplyCollision(pivot, out);
  FixDegenerateView(car, out);
}

// Puts the eye on the line from the focus point through the point above the car, on the far side,
// so that both lie along the view. The base field of view is used, without speed effects.
void CarCamera::ComputeFocusView(Car& car, const Vec3& focusPoint, CameraPose& out) {
  out.fov = BaseFov();
  Vec3 pivot;
  f32 top = 0.0f, back = 0.0f;
  ComputeOffsets(car, out.fov, pivot, top, back);
  const Vec3 e = pivot + Vec3(0.0f, top, 0.0f);
  Vec3 d = focusPoint - e;
  // A focus point exactly at the target gives no direction, so the car's up axis is used.
  if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) d = car.GetTransform().rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f));
  const Vec3 m = UnitOrZero(d);
  out.target = e;
  out.position = e - m * back;
  out.up = BasisFromForward(m).up;
  if (On("cam_carCollide", true)) ApplyCollision(pivot, out);
  FixDegenerateView(car, out);
}

void CarCamera::ComputeThirdPersonView(Car& car, const CameraBasis* basis, CameraPose& out) {
  // If no target is supplied while the focus is on, the follow view is used.
  EngineEntity* focus = m_state.focusActive && Environment().focusTarget ? Environment().focusTarget() : nullptr;
  if (focus) {
    const Transform& t = focus->GetTransform();
    ComputeFocusView(car, t.position + t.rotation.Rotate((focus->LocalBoundsMin() + focus->LocalBoundsMax()) * 0.5f * t.scale),
                     out);
  } else {
    ComputeFollowView(car, basis, out);
  }
}

// Turns the view from the saved direction to the focus direction during the transition. The target
// stays where it is and the eye swings around it at an unchanged distance, so the car stays in the
// picture.
void CarCamera::ApplyFocusTransition(Car& car, CameraPose& pose) {
  const f64 now = g_FrameTimer.gameTime;
  if (!m_state.focusActive || !(now < m_state.transitionEnd)) return;
  const f64 span = m_state.transitionEnd - m_state.transitionStart;
  const f32 t = span > 0.0 ? std::clamp(static_cast<f32>((now - m_state.transitionStart) / span), 0.0f, 1.0f) : 1.0f;
  const Vec3 toTarget = pose.target - pose.position;
  // Opposite directions can cancel out midway; the pose is then left as it was for that frame.
  const Vec3 dir = UnitOrZero(Lerp(m_state.savedForward, UnitOrZero(toTarget), t));
  if (dir.LengthSq() == 0.0f) return;
  pose.position = pose.target - dir * toTarget.Length();
  pose.up = BasisFromForward(dir).up;
  // The eye has been moved since the last collision test, so the pull-in runs again. Only the
  // pivot from ComputeOffsets is used here.
  if (On("cam_carCollide", true)) {
    Vec3 pivot;
    f32 top = 0.0f, back = 0.0f;
    ComputeOffsets(car, pose.fov, pivot, top, back);
    ApplyCollision(pivot, pose);
    FixDegenerateView(car, pose);
  }
}

void CarCamera::SmoothCarBounds(const Car& car) {
  const Transform& t = car.GetTransform();
  const f32 dt = g_FrameTimer.gameDelta;
  // Eases a value towards its goal, so a car whose box changes suddenly doesn't make the camera
  // jump. Gaps shorter than 0.001 are left as they are.
  auto approach = [dt](Vec3& current, const Vec3& goal) {
    const Vec3 d = goal - current;
    const f32 m2 = d.LengthSq();
    if (m2 < 1e-6f) return;
    const f32 m = std::sqrt(m2);
    // Units per second by distance: 0.2 up to a gap of 0.2, 8 beyond 4, and a straight line
    // between. A gap of 2.1 gives 0.2 + 1.9 x 2.0526 = 4.1.
    const f32 speed = m < 0.2f ? 0.2f : m > 4.0f ? 8.0f : 0.2f + (m - 0.2f) * 2.0526316f;
    // The share is capped at 1, so a long frame lands on the goal and not past it.
    current = current + d * std::min(speed / m * dt, 1.0f);
  };
  approach(m_state.boundsMax, car.LocalBoundsMax());
  approach(m_state.boundsMin, car.LocalBoundsMin());
  (void)t;
  // The car keeps no camera point of its own yet: its origin stands in (see CarFrame's retarget).
  approach(m_state.cameraPoint, Vec3());
}

// [SECTION] camera offset

void CarCamera::UpdateCameraOffset(const Car& car) {
  // Without a correction record the goal is zero and the offset returns to the plain pivot. Of
  // several records only the first counts.
  Vec3 goal;
  if (CameraCorrections().find)
    if (const CameraCorrectionComponent* c = CameraCorrections().find(car); c && c->count > 0) goal = c->records[0].offset;
  const f32 goals[3] = {goal.x, goal.y, goal.z};
  const f32 dt = g_FrameTimer.gameDelta;
  const f32 a = m_settings.artilleryWeaponAcceleraion;
  const f64 now = g_FrameTimer.gameTime;
  const SniperMode& sniper = car.m_sniperMode;
  // True while the switch out of the sniper mode runs and no zoom change is under way; a component
  // that has to come down then snaps to its goal.
  const bool sniperLeaving = sniper.WindowOpen(sniper.switchTime, now) && !sniper.IsOnNow() &&
                             !sniper.WindowOpen(sniper.zoomStartTime, now);
  auto approach = [&](u32 i) {
    f32& c = m_state.offsetCurrent[i];
    f32& v = m_state.offsetVelocity[i];
    const f32 g = goals[i];
    const f32 d = g - c;
    if (d == 0.0f) return;
    if (sniperLeaving && d < 0.0f) {
      c = g;
      return;
    }
    // The launch speed that an acceleration of size a brings to rest after the distance d: with a
    // = -20 and d = 0.4 it is sqrt(2 x 20 x 0.4) = 4. A downward move starts from rest instead.
    if (d > 0.0f && v <= 0.0f) v = std::sqrt(std::fabs(a) * 2.0f * d);
    if (d < 0.0f && v >= 0.0f) v = 0.0f;
    c += (dt + a * dt * dt * 0.5f) * v;
    v = std::clamp(v + dt * a, -16.0f, 16.0f);
    // A minimum speed of 2 towards the goal, so that a component slowing down still arrives.
    if (std::fabs(v) < 2.0f) v = d > 0.0f ? 2.0f : -2.0f;
    // Reached or passed: it settles exactly on the goal and the speed is cleared for the next
    // move.
    if ((g - c) * (d > 0.0f ? 1.0f : -1.0f) <= 0.0f) c = g, v = 0.0f;
  };
  const f32 side = Var("CarCamera.WalkerSideOffset", 3.0f);
  // Normally the side offset follows the records like the other two. In switch mode it slides
  // between -side and +side, covering the full width in walkerViewChangeTime seconds: with side 3
  // and 0.5 s that is 12 units a second. A time of zero changes sides in one frame.
  if (!On("CarCamera.AlwaysUseSwitchViewMode", false)) {
    approach(0);
  } else if (side > 0.0f) {
    f32 step = 2.0f * side;
    if (m_settings.walkerViewChangeTime > 0.0f) step = 2.0f * side * dt / m_settings.walkerViewChangeTime;
    if (!On("CarCamera.WalkerSwitchViewMode", false)) step = -step;
    m_state.offsetCurrent[0] = std::clamp(m_state.offsetCurrent[0] + step, -side, side);
  }
  approach(1);
  approach(2);
  const f32* c = m_state.offsetCurrent;
  if (c[0] == 0.0f && c[1] == 0.0f && c[2] == 0.0f) {
    m_state.pivotOffset = Vec3();
    return;
  }
  // The axes are built from the yaw alone, so looking up or down doesn't tilt the offset.
  const Vec3 right(std::cos(m_yaw), 0.0f, -std::sin(m_yaw)), backAxis(std::sin(m_yaw), 0.0f, std::cos(m_yaw));
  m_state.pivotOffset = right * c[0] + Vec3(0.0f, c[1], 0.0f) + backAxis * c[2];
}

// Measures how far the ground lies above or below the bottom of the walker's box, so that
// ComputeOffsets can shift the pivot by it and the camera need not follow each hop.
void CarCamera::UpdateWalkerCompensation(Car& car) {
  const Transform& t = car.GetTransform();
  const Vec3& lo = m_state.boundsMin;
  const Vec3& hi = m_state.boundsMax;
  const Vec3& c = m_state.cameraPoint;
  const f32 h = (hi.z - lo.z) * 0.5f - 0.1f;
  const f32 m = (hi.z + lo.z) * 0.5f - c.z;
  const Vec3 P(c.x, c.y, std::clamp(m_settings.originOffsetZ, m - h, std::max(m - h, m + h)) + c.z);
  const Vec3 W = t.position + t.rotation.Rotate(P);
  // B is the top of the box above the origin point, A lies one box height below it, and E reaches
  // further down by the jump height, where the search for ground ends.
  const Vec3 B = RayBoxHit(lo, hi, t.position, t.rotation, t.scale, W + Vec3(0.0f, 100.0f, 0.0f), Vec3(0.0f, -1.0f, 0.0f));
  const f32 H = hi.y - lo.y;
  const Vec3 A = B - Vec3(0.0f, H, 0.0f);
  const Vec3 E = B - Vec3(0.0f, m_settings.walkerJumpHeight * t.scale.y + H, 0.0f);
  const CarCameraEnvironment& env = Environment();
  Vec3 hit;
  EntityHandle hitEntity = kNoEntityHandle;
  // Ground 0.5 below the box bottom gives -0.5 and lowers the pivot, ground above the bottom gives
  // a positive lift, and no ground within reach gives 0.
  f32 lift = env.traceLine && env.traceLine(B, E, 14u, car.Handle(), hit, hitEntity) ? hit.y - A.y : 0.0f;
  const f32 diff = lift - m_previousWalkerLift;
  const bool big = std::fabs(diff) > m_settings.walkerMaxVehOffsetDelta * t.scale.y;
  const bool fast = car.GetLinearVelocity().Length() * 3.6f >= m_settings.walkerMinSpeed;
  // A sudden change, or a walker below the minimum speed, is eased in: from 0 to 0.4 with a limit
  // of 0.3 and a coefficient of 0.05 the lift becomes 0.02. Small changes at speed are taken over
  // at once.
  if (big || !fast) lift = m_previousWalkerLift + diff * m_settings.walkerLerpCoef;
  m_state.walkerLift = lift;
  // The eased value is kept, so the next call measures its change from what was shown and not from
  // the raw ground height.
  m_previousWalkerLift = lift;
  if (On("CarCamera.DrawWalkerViewDebug", false)) {
    const u32 colour = big ? 0xFF800080u : !fast ? 0xFF0000FFu : lift < 0.0f ? 0xFFFF0000u : 0xFF008000u;
    DebugDrawQueue& debug = DebugDrawQueue::ForScene(car.GetScene());
    const f64 now = g_FrameTimer.gameTime;
    debug.Add(DebugDrawQueue::Sphere(A + Vec3(0.0f, lift, 0.0f), 0.1f, colour), now);
    debug.Add(DebugDrawQueue::Line(B, A, 0xFFFF0000u), now);
    debug.Add(DebugDrawQueue::Line(A, E, 0xFF008000u), now);
  }
}

// [SECTION] sniper view

SniperMode* CarCamera::FollowedSniperState() const {
  const CarCameraEnvironment& env = Environment();
  EngineEntity* e = EntityIdTable::Get(m_followedVehicle);
  Car* car = e && e->IsA(Car::s_class) ? static_cast<Car*>(e) : nullptr;
  if (!car) return nullptr;
  const i32 viewed = env.viewedPlayerIndex ? env.viewedPlayerIndex() : -1;
  const i32 local = env.localPlayerIndex ? env.localPlayerIndex() : -1;
  // The viewer's own car may show its sniper view. For another player's car that holds only during
  // a replay, with the point-of-view option on and the car being the viewed slot's entity.
  if (viewed == local) return &car->m_sniperMode;
  const bool replay = env.replayPlaying && env.replayPlaying();
  EngineEntity* viewedEntity = env.slotEntity ? env.slotEntity(viewed) : nullptr;
  if (replay && viewedEntity == car && On("cam_carSpectatePov", true)) return &car->m_sniperMode;
  return nullptr;
}

// Looks along the basis from the car's origin or its mount, with a roll that follows the car
// slowly. The roll is kept in m_state.fpvRoll between calls, so each call moves it on by one
// frame.
void CarCamera::ComputeFirstPersonView(Car& car, const SniperMode* sniper, const CameraBasis* given, CameraPose& out) {
  const CameraBasis basis = given ? *given : BasisFromAngles();
  const Vec3 F = basis.Forward();
  const Transform& t = car.GetTransform();
  const Vec3 carUp = t.rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f));
  const f32 nearDistance = m_views[0].nearDistance;
  const Car::FirstPersonMount& mount = car.m_firstPersonMount;
  Vec3 target = t.position;
  Vec3 position = t.position - F * nearDistance;
  // A mount that is on but has no offset of its own borrows the sniper view's eye; the call also
  // refreshes m_state.sniper.
  if (sniper && mount.on && mount.offset.LengthSq() == 0.0f) {
    CameraPose scope;
    ComputeSniperView(car, *sniper, &basis, scope);
    position = scope.position;
    target = scope.target;
  }
  out.fov = BaseFov();
  if (mount.on) {
    const Vec3 o = t.rotation.Rotate(mount.offset);
    target = target + o;
    position = position + o;
  }
  // The roll follows the car's up axis about the view direction, at most rollRate a second, within the limit.
  const Vec3 pu = UnitOrZero(carUp - F * Dot(carUp, F));
  const Vec3 worldUp(0.0f, 1.0f, 0.0f);
  const Vec3 wu = UnitOrZero(worldUp - F * Dot(worldUp, F));
  const Vec3 up = UnitOrZero(Quat::FromAxisAngle(-F, m_state.fpvRoll).Rotate(wu));
  // The angle has no sign, so the side is found by comparing both up vectors along c, the
  // direction in which a growing roll turns the view's up.
  const f32 angle = std::acos(std::clamp(Dot(pu, up), -1.0f, 1.0f));
  const Vec3 c = Cross(wu, F);
  const f32 sign = Dot(pu, c) < Dot(up, c) ? -1.0f : 1.0f;
  const f32 rate = mount.on ? mount.rollRate : 0.2f, limit = mount.on ? mount.rollLimit : 0.3f;
  // The step is at most the remaining angle, so the roll doesn't swing past the car's. At 0.2 a
  // second and a frame of 0.05 s it moves by up to 0.01 radians; the change shows from the next
  // call, as up was computed before it.
  m_state.fpvRoll = std::clamp(m_state.fpvRoll + sign * std::min(angle, rate * g_FrameTimer.gameDelta), -limit, limit);
  out.position = position;
  out.target = target;
  // Looking straight up or down leaves no projected world up, so the basis supplies the up vector.
  out.up = up.LengthSq() > 0.0f ? up : basis.up;
  if (On("CarCamera.DrawFirstPersonViewDebug", false)) {
    DebugDrawQueue& debug = DebugDrawQueue::ForScene(car.GetScene());
    const f64 now = g_FrameTimer.gameTime;
    debug.Add(DebugDrawQueue::Line(position, position - F * 4.0f, 0xFFADFF2Fu), now);
    debug.Add(DebugDrawQueue::Line(position, position + pu * 4.0f, 0xFF0000FFu), now);
    debug.Add(DebugDrawQueue::Line(position, position + up * 4.0f, 0xFFFF8C00u), now);
  }
}

// Mixes the pose with the stored third-person view, so m_state.firstPerson, thirdPerson and sniper
// have to be computed beforehand.
void CarCamera::BlendFirstPerson(const Car& car, const SniperMode* sniper, CameraPose& pose) const {
  const f64 now = g_FrameTimer.gameTime;
  const CameraPose& first = m_state.firstPerson;
  if (sniper && (sniper->WindowOpen(sniper->switchTime, now) || sniper->WindowOpen(sniper->zoomStartTime, now)))
    pose.fov = first.fov + (m_state.sniper.fov - first.fov) * sniper->SwitchProgress(now);
  const Car::FirstPersonMount& mount = car.m_firstPersonMount;
  const i32 mode = mount.view.state;
  if (mode == 0 || mode == 1) return;
  const f32 duration = Var("CarCamera.FirstPersonView.InterpolationDuration", 1.0f);
  const f32 ahead = static_cast<f32>(std::max(mount.view.transitionEnd - now, 0.0));
  // w is the share of the third-person view. With a duration of 1 s and 0.25 s left, state 2 gives
  // 0.25 and falls to 0, while state 3 gives 0.75 and rises to 1.
  f32 w = 0.0f;
  if (!mount.on)
    w = 0.0f;
  else if (mode == 2)
    w = duration > 0.0f ? std::clamp(ahead / duration, 0.0f, 1.0f) : 0.0f;
  else if (mode == 3)
    w = duration > 0.0f ? std::clamp(1.0f - ahead / duration, 0.0f, 1.0f) : 1.0f;
  else
    w = mount.view.mode != 0 ? 1.0f : 0.0f;
  const CameraPose& third = m_state.thirdPerson;
  pose.fov = pose.fov + (third.fov - pose.fov) * w;
  pose.position = Lerp(pose.position, third.position, w);
  pose.target = Lerp(pose.target, third.target, w);
  pose.up = UnitOrZero(Lerp(pose.up, third.up, w));
  const Vec3 d = pose.target - pose.position;
  // Eye and target have met in the blend; a small step along -Z gives the view a direction again.
  if (std::fabs(d.x) < 0.001f && std::fabs(d.y) < 0.001f && std::fabs(d.z) < 0.001f)
    pose.target = pose.target + Vec3(0.0f, 0.0f, -0.01f);
}

SniperMode* CarCamera::ActiveSniperState() const {
  SniperMode* s = FollowedSniperState();
  return s && s->IsActive(g_FrameTimer.gameTime) ? s : nullptr;
}

void CarCamera::ComputeSniperView(Car& car, const SniperMode& sniper, const CameraBasis* given, CameraPose& out) {
  const CameraBasis basis = given ? *given : BasisFromAngles();
  // The sniper mode keeps no remote target yet, so the view is always taken from the car's sight.
  const Vec3 saved = m_state.pivotOffset;
  Vec3 pivot;
  f32 top = 0.0f, back = 0.0f;
  // Only the pivot is used: the sniper eye sits at the car and not behind it, so the top and back
  // distances are dropped.
  ComputeOffsets(car, BaseFov(), pivot, top, back);
  m_state.pivotOffset = saved;
  out.target = pivot + Vec3(0.0f, 0.3f * std::fabs(car.GetTransform().scale.y), 0.0f) + m_state.shakeOffset;
  // The eye is just one near-plane distance behind the target, which puts the near plane at the
  // sight point.
  out.position = out.target - basis.Forward() * m_views[0].nearDistance;
  out.up = basis.up;
  const f32 zoom = sniper.currentZoom != 0.0f ? sniper.currentZoom : 1.0f;
  // Dividing the tangent narrows the view: a base of about 55 degrees has a tangent of 1.45, and
  // zoom 4 brings it to about 20 degrees. Zoom 1 gives the base back, and a stored zoom of 0
  // counts as 1.
  out.fov = std::fabs(std::atan(std::tan(BaseFov()) / zoom));
  if (On("cam_carCollide", true)) ApplyCollision(pivot, out);
  FixDegenerateView(car, out);
  // Kept for BlendSniper and BlendFirstPerson, whichever pose the caller passed in.
  m_state.sniper = out;
}

// Computes the sniper view and, while a focus target exists, turns the stored yaw and pitch so
// that the sight points at what the focus view's line hits.
void CarCamera::ComputeSniperWorkView(Car& car, const SniperMode& sniper, const CameraBasis* basis) {
  ComputeSniperView(car, sniper, basis, m_state.sniper);
  const CarCameraEnvironment& env = Environment();
  EngineEntity* focus = m_state.focusActive && env.focusTarget ? env.focusTarget() : nullptr;
  if (!focus) return;
  // The two extra views leave the dynamic back offset's smoothing as the frame's own views move it.
  const f32 fraction = DynamicBackFraction();
  const Transform& t = focus->GetTransform();
  CameraPose line;
  ComputeFocusView(car, t.position + t.rotation.Rotate((focus->LocalBoundsMin() + focus->LocalBoundsMax()) * 0.5f * t.scale),
                   line);
  DynamicBackFraction() = fraction;
  // Along the focus view's line from its eye, as far as the aim reaches, in 200-unit pieces up to the
  // first hit.
  const Vec3 p = line.position, dir = UnitOrZero(line.target - line.position);
  if (dir.LengthSq() == 0.0f) return;
  // Until something is hit, the aim point is the far end of the line.
  Vec3 P = p + dir * m_state.aimMaxDistance;
  if (env.traceLine) {
    constexpr f32 kPiece = 200.0f;
    // A reach of 500 is traced as 0 to 200, 200 to 400 and 400 to 500. The first piece that
    // reports a hit ends the search, and a hit that isn't finite leaves the far end in place.
    for (f32 done = 0.0f; done < m_state.aimMaxDistance; done += kPiece) {
      const Vec3 from = p + dir * done, to = p + dir * std::min(done + kPiece, m_state.aimMaxDistance);
      Vec3 hit;
      EntityHandle hitEntity = kNoEntityHandle;
      if (env.traceLine(from, to, 0x20000007u, car.Handle(), hit, hitEntity)) {
        if (std::isfinite(hit.x) && std::isfinite(hit.y) && std::isfinite(hit.z)) P = hit;
        break;
      }
    }
  }
  const CameraPose& scope = m_state.sniper;
  const Vec3 look = UnitOrZero(P - scope.target), view = UnitOrZero(scope.target - scope.position);
  if (look.LengthSq() == 0.0f || view.LengthSq() == 0.0f) return;
  // Adds the difference between wanted and present direction instead of setting the angles,
  // because the present view also contains the correction offsets that BasisFromAngles adds.
  m_yaw = WrapAngle(m_yaw + YawOf(look) - YawOf(view));
  m_pitch = ClampPitch(m_pitch + PitchOf(look) - PitchOf(view));
  // The angles have just changed, so the basis handed in is out of date; the null makes the view
  // use the new ones.
  ComputeSniperView(car, sniper, nullptr, m_state.sniper);
  DynamicBackFraction() = fraction;
}

// Replaces the pose with a mix of the stored third-person and sniper views while a switch runs;
// outside that window the pose stays untouched. Both stored views have to be computed first.
void CarCamera::BlendSniper(const SniperMode* sniper, CameraPose& pose) const {
  if (!sniper) return;
  const f64 now = g_FrameTimer.gameTime;
  if (!sniper->WindowOpen(sniper->switchTime, now)) return;
  f32 w;
  // A duration of zero would divide by zero below; the switch is then immediate.
  if (sniper->transitionDuration == 0.0f) {
    w = sniper->on ? 1.0f : 0.0f;
  } else {
    // 0.1 s into a switch of 0.4 s, t is 0.25: switching on shows a quarter of the sniper view,
    // switching off still shows three quarters.
    const f32 t = static_cast<f32>((now - sniper->switchTime) / sniper->transitionDuration);
    w = std::clamp(sniper->on ? t : 1.0f - t, 0.0f, 1.0f);
  }
  const CameraPose& third = m_state.thirdPerson;
  const CameraPose& scope = m_state.sniper;
  pose.fov = third.fov + (scope.fov - third.fov) * w;
  pose.position = Lerp(third.position, scope.position, w);
  pose.target = Lerp(third.target, scope.target, w);
  pose.up = Lerp(third.up, scope.up, w);
  const Vec3 d = pose.target - pose.position;
  if (std::fabs(d.x) < 0.001f && std::fabs(d.y) < 0.001f && std::fabs(d.z) < 0.001f)
    pose.target = pose.target + Vec3(0.0f, 0.0f, -0.01f);
}
