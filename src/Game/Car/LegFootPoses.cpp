// Foot placement and leg poses of a walking car (see LegFootPoses.h).
#include "Game/Car/LegFootPoses.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Text/StaticString.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleSolverSettings.h"
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"
#include "Engine/VehiclePhysics/WalkerController.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarRunningGearHelpers.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/GameEntity/Activities.h"
#include "Game/GameEntity/AnimatedEntity.h"

namespace legfootposes {
const Vec3 kUp(0.0f, 1.0f, 0.0f);
const Vec3 kForward(0.0f, 0.0f, -1.0f);
const Vec3 kSide(1.0f, 0.0f, 0.0f);  // forward x up
constexpr f32 kFourPi = 12.5663706144f;
constexpr f32 kDegToRadHip = 0.017453294f;

f32 Len(const Vec3& v) { return std::sqrt(Dot(v, v)); }
// A vector shorter than about 1e-6 gives the zero vector instead of a division by almost nothing.
// FilterFootNormal relies on that and tests the result for zero length to detect a missing normal.
Vec3 Unit(const Vec3& v) {
  const f32 l2 = Dot(v, v);
  return l2 > 1e-12f ? v * (1.0f / std::sqrt(l2)) : Vec3();
}
// Divides per component without a check, so the divisor must have no zero component.
// UpdateLegPoses tests the leg's scale with ScaleUsable before it gets here.
Vec3 Div(const Vec3& v, const Vec3& s) { return Vec3(v.x / s.x, v.y / s.y, v.z / s.z); }
// v with x negated for a leg part that is not mirrored.
Vec3 Sided(const Vec3& v, bool mirrored) { return mirrored ? v : Vec3(-v.x, v.y, v.z); }
// A triangle over a step share of 0 to 1: 0 at both ends and 0.5 at the middle, so a full-height
// lift needs a factor of 2.
f32 Hat(f32 y) { return y <= 0.5f ? y : 1.0f - y; }
// 2^(-k (x - c)^2 / period), 0 for a period that is not positive.
f32 Bump(f32 k, f32 x, f32 c, f32 period) {
  // The peak is 1 at x = c, and a longer period widens it. With k = 10, a distance of 0.3 from c
  // and a period of 0.5 the exponent is -1.8, which gives about 0.29.
  return period > 0.0f ? std::exp2(-k * (x - c) * (x - c) / period) : 0.0f;
}
// Types 1 and 2 out of their step and planted states: the foot at its start, no offsets.
void NotStepping(LegGait& leg, LegStepResult& r) {
  // The leg's stored offsets are cleared as well as the result, because OnLegStateChange copies
  // them as the start values of the next blend.
  leg.lift = leg.normalOffset = Vec3();
  r.target = leg.footStart;
}
// Types 1 and 2 hand out the offsets the leg keeps and stand the foot on its sink.
LegStepResult Finish(const LegStepInput& in, const LegGait& leg, LegStepResult& r) {
  r.lift = leg.lift;
  r.normalOffset = leg.normalOffset;
  r.target = r.target - kUp * in.footOffset;
  return r;
}
// The share of a step that has run: X unclamped, Y at most 1 (0 without a period).
void StepShares(const LegStepInput& in, f32& x, f32& y) {
  // The unclamped share lets the bumps keep decaying once the period is over, while the clamped
  // one drives blends that must not overshoot their end.
  x = in.period > 0.0f ? in.t / in.period : 0.0f;
  y = std::min(x, 1.0f);
}
}  // namespace legfootposes

using namespace legfootposes;

// The speed limit is applied last and therefore wins: a foot that is far off moves towards the
// pushed-down target over several frames and may be inside the reach meanwhile. All points and
// both limits have to be in one space.
Vec3 ClampFootTarget(const Vec3& target, const LegReach& r) {
  Vec3 out = target;
  // Reach: a target nearer to the attachment than the reach goes down the leg's axis by the shortfall.
  const Vec3 fromAttach = out - r.attach;
  const f32 d2 = Dot(fromAttach, fromAttach);
  // With a reach of 2 and a target 0.5 from the attachment, the target drops by 1.5 along the
  // axis. A target exactly on the attachment works too, as nothing is divided by the distance.
  if (d2 < r.reach * r.reach) out = out - r.up * (r.reach - std::sqrt(d2));
  // Speed: the foot moves at most the larger of its own limit and the floor speed.
  const f32 step = std::max(kLegFootMinSpeed * r.dt, r.moveLimit * r.dt);
  const Vec3 toward = out - r.foot;
  const f32 t2 = Dot(toward, toward);
  // The division cannot meet a zero length, since t2 is above a square here. With dt = 0.02 the
  // minimum speed allows about 0.167 units, and with dt = 0 the foot stays where it is.
  if (t2 > step * step) out = r.foot + toward * (step / std::sqrt(t2));
  return out;
}

// Works in two stages: the request is tilted back into the cone in the leg's frame, then the
// previous normal is turned towards it in world space. A request of zero length keeps the previous
// normal.
Vec3 FilterFootNormal(const Vec3& requested, const Vec3& previous, const Quat& legRotation, f32 dt) {
  Vec3 local = Unit(legRotation.InverseRotate(requested));
  if (Dot(local, local) == 0.0f) return previous;
  // At most 17.75 degrees off the leg's axis, either way along it.
  if (std::fabs(local.y) < kLegFootMinUp) {
    // The sign keeps the side of the axis that was asked for. Both directions are valid because
    // UpdateLegPoses passes normals that point into the ground.
    const f32 sign = local.y < 0.0f ? -1.0f : 1.0f;
    const Vec3 across(local.x, 0.0f, local.z);
    const f32 a = Len(across);
    // The sideways length that goes with the minimum axial part, about 0.305, so the rebuilt
    // vector has unit length and keeps its direction around the axis.
    const f32 keep = std::sqrt(1.0f - kLegFootMinUp * kLegFootMinUp);
    local = a > 0.0f ? across * (keep / a) + kUp * (sign * kLegFootMinUp) : kUp * sign;
    local = Unit(local);
  }
  const Vec3 wanted = legRotation.Rotate(local);
  const Vec3 from = Unit(previous);
  if (Dot(from, from) == 0.0f) return wanted;
  const f32 c = std::clamp(Dot(from, wanted), -1.0f, 1.0f);
  // Within a frame's turn (2 pi dt) the foot takes the request at once.
  const f32 turn = 0.5f * kFourPi * dt;
  // From a turn of pi on, at dt = 0.5 or more, any angle is within reach and the cosine would no
  // longer compare correctly. The negated test also sends a NaN dt down this path.
  if (!(turn < 3.14159265f) || c >= std::cos(turn)) return wanted;
  const f32 angle = std::acos(c);
  if (!(angle > 1e-6f)) return wanted;
  // The share of the remaining angle that this frame covers. At dt = 0.02 the turn is about 0.126
  // radians, so an angle of 0.5 gives a share of about 0.25.
  const f32 share = std::clamp((0.5f / angle) * kFourPi * dt, 0.0f, 1.0f);
  const f32 s = std::sin(angle);
  Vec3 out;
  if (s > 1e-4f) {
    // Spherical interpolation, which turns at an even rate in the plane of both normals. It
    // divides by the sine of the angle, hence the separate branch for normals that are nearly
    // opposite.
    out = from * (std::sin((1.0f - share) * angle) / s) + wanted * (std::sin(share * angle) / s);
  } else {
    out = from + (wanted - from) * share;  // opposite normals: no plane to turn in
  }
  out = Unit(out);
  // Blending opposite normals half way cancels them to zero; the request is returned then.
  return Dot(out, out) > 0.0f ? out : wanted;
}

// `max` is what full sideways speed adds to `base`, not a ceiling for the sum. Type 1 at a
// sideways speed of 5 with 15 and 35 gives 15 + 35 * 0.3 = 25.5 degrees. Type 2 needs twice the
// speed for the same share.
f32 LegHipAngle(i32 gaitType, f32 a, f32 base, f32 max) {
  const f32 full = gaitType == 2 ? 33.333336f : 16.666668f;
  const f32 rate = gaitType == 2 ? 0.029999997f : 0.059999995f;
  const f32 g = a <= 0.0f ? 0.0f : a >= full ? 1.0f : rate * a;
  return base + max * g;
}

namespace legfootposes {
// min(a / strafeSpeed, 1), with a speed that is not positive meaning no limit on strafing.
f32 StrafeShare(f32 a, f32 strafeSpeed) {
  // A very large strafe speed, such as the default in LegStepInput, brings the share close to 0,
  // so sideways motion then hardly counts as walking.
  if (!(strafeSpeed > 0.0f)) return a > 0.0f ? 1.0f : 0.0f;
  return std::min(a / strafeSpeed, 1.0f);
}
}  // namespace legfootposes

// Takes no LegGait, so the lift and normal offset stored in the leg's record stay as the last gait
// step left them; the result itself carries none.
LegStepResult StepHold(const LegStepInput& in, const LegReach* reach) {
  LegStepResult r;
  r.hipAngle = kLegHoldHipAngle;
  // The foot closes the share dt of its distance to the mount, so it drifts there over about a
  // second instead of jumping.
  r.target = in.foot + (in.mount - in.foot) * in.dt;
  const Vec3 h = Sided(in.velocity, in.mirrored) * (1.0f / in.scale.y);
  // The foot leads along the velocity, or trails it while the skill runs. A velocity of 10 at
  // scale 1 and dt = 0.02 shifts the target by 0.03.
  r.target = r.target + h * ((in.skillRunning ? -0.15f : 0.15f) * in.dt);
  if (reach) r.target = ClampFootTarget(r.target, *reach);
  return r;
}

// A stepping foot is blended from where it is towards a point ahead of its mount, with lift and
// tilt on top. A planted foot is held at the step's start and may rise again in the second half of
// the period. Both states write the leg's offsets, which later blends start from.
LegStepResult StepGaitType1(const LegStepInput& in, LegGait& leg) {
  LegStepResult r;
  f32 x = 0.0f, y = 0.0f;
  StepShares(in, x, y);
  const f32 sy = in.scale.y;
  const Vec3& v = in.velocity;
  const Vec3 vs = Sided(v, in.mirrored);
  const f32 a = std::fabs(Dot(kSide, v));
  const f32 b = std::fabs(Dot(kForward, v));
  r.hipAngle = LegHipAngle(1, a, in.hipAngleBase, in.hipAngleMax);
  // The larger of the sideways and forward shares becomes the walking strength m, which moves the
  // step from treading on the spot (0) to a full stride (1).
  const f32 kS = StrafeShare(a, in.strafeSpeed);
  const f32 kF = std::min(0.059999995f * b, 1.0f);
  const f32 m = std::max(kS, kF);
  // Above a speed of about 3.9 (the square root of 15) the smoothed velocity sets the direction;
  // below it this frame's velocity does, which follows a start or stop at once.
  const Vec3 d = Dot(v, v) > 15.0f ? vs : Sided(in.frameVelocity, in.mirrored);
  Vec3 fwdTerm = kForward * (in.forwardOffset * y * Dot(kSide, d));
  if (leg.state == kLegStepping) {
    const f32 A = Bump(10.0f, x, 0.15f, in.period);
    const f32 B = Bump(10.0f, x, 0.55f, in.period);
    // The blend from the start values is complete at half the step: a share of 0.25 gives 0.5, and
    // from 0.5 on it is 1.
    const f32 beta = std::min(2.0f * y, 1.0f);
    // A millipede leg starts at its full step height and comes down with the square of the share,
    // with 0.75 of the height left at half time. Other legs mix a triangle that peaks at 1 when
    // treading on the spot with two bumps for the stride.
    const Vec3 l = in.stepping ? kUp * ((1.0f - y * y) * in.stepHeight)
                               : kUp * (2.0f * (1.0f - m) * Hat(y) + 3.0f * (0.1f * (A + B) * m));
    const Vec3 n = kForward * -((0.05f * A - 0.3f * B) * m);
    // Starting from the lift at the last state change keeps the foot from jumping when a step
    // begins in mid-motion.
    leg.lift = leg.liftStart + (l - leg.liftStart) * beta;
    leg.normalOffset = leg.normalOffsetStart + (n - leg.normalOffsetStart) * beta;
    const Vec3 base = leg.footStart + (in.mount - leg.footStart) * beta;
    Vec3 dir = d, sideTerm;
    // From a speed of 1 on, only the direction counts. Below that the raw vector is kept, so the
    // stride shrinks with the speed, and both sideways corrections are left out.
    if (Dot(d, d) >= 1.0f) {
      dir = d * (1.0f / Len(d));
      sideTerm = kSide * (-kF * in.footSideOffset * y);
    } else {
      fwdTerm = Vec3();
    }
    // The stride factor goes from 1 at m = 0 to the maximum at m = 1; with a maximum of 3.5 and m
    // = 0.5 it is 2.25. It is then divided by the square root of the vertical scale, so a leg
    // scaled by 4 gets half of it.
    f32 k = m <= 0.0f ? 1.0f : m < 1.0f ? 1.0f + (in.maxStepLength - 1.0f) * m : in.maxStepLength;
    if (sy != 1.0f) k /= std::sqrt(sy);
    // The blend starts from the foot's current position and not from the step's start, so the foot
    // is drawn in harder as the share grows and gets the whole target at y = 1.
    r.target = in.foot + (leg.lift + base + dir * (k * y * m) - sideTerm - fwdTerm - in.foot) * y;
  } else if (leg.state == kLegPlanted) {
    Vec3 w = in.localVelocity * (1.0f / sy);
    if (Dot(w, w) >= 1.0f) w = Unit(w);
    // Legs in this scale range only fade out what is left of the last step's offsets, over the
    // first half of the period. The walk-down motion is for scales above 0.7 and up to 1.
    if (sy > 1.0f || sy <= 0.7f) {
      const f32 beta = std::min(2.0f * y, 1.0f);
      leg.lift = leg.liftStart * (1.0f - beta);
      leg.normalOffset = leg.normalOffsetStart * (1.0f - beta);
    } else if (y >= 0.5f && y < 1.0f) {
      // Spreads the second half of the period over 0 to 1: a share of 0.75 gives 0.5.
      const f32 z = 2.0f * (y - 0.5f);
      leg.lift = leg.liftStart + (kUp * (in.walkDownLift * z * m * sy) - leg.liftStart) * z;
      leg.normalOffset = leg.normalOffsetStart + (w * (-in.walkDownNormal * z * m) - leg.normalOffsetStart) * z;
    } else {
      leg.lift = leg.normalOffset = Vec3();
    }
    // stepStart is a world point brought into leg space again each frame, so the foot stays put on
    // the ground while the car moves over it.
    r.target = in.stepStart - fwdTerm;
  } else {
    NotStepping(leg, r);
  }
  return Finish(in, leg, r);
}

// Differs from type 1 mainly in the planted state: a foot that has been dragged away from its step
// start slides instead of being pinned. LegGait::footStart has two uses here, the step's origin
// while stepping and the end of the slide while planted.
LegStepResult StepGaitType2(const LegStepInput& in, LegGait& leg) {
  LegStepResult r;
  f32 x = 0.0f, y = 0.0f;
  StepShares(in, x, y);
  const f32 sy = in.scale.y;
  const Vec3 vs = Sided(in.velocity, in.mirrored);
  const f32 a = std::fabs(Dot(kSide, in.velocity));
  const f32 kS = StrafeShare(a, in.strafeSpeed);
  // The forward share is measured against the vehicle's top speed; without one only sideways
  // motion makes a stride.
  const f32 kF = in.maxSpeed > 0.0f ? std::min(std::fabs(Dot(kForward, vs)) / in.maxSpeed, 1.0f) : 0.0f;
  const f32 m = std::max(kS, kF);
  r.hipAngle = LegHipAngle(2, a, in.hipAngleBase, in.hipAngleMax);
  if (leg.state == kLegStepping) {
    const f32 A = Bump(40.0f, x, 0.25f, in.period);
    const f32 B = 0.2f * Bump(25.0f, x, 0.75f, in.period);
    leg.lift = leg.liftStart + (kUp * (Hat(y) * sy + B) - leg.liftStart) * y;
    leg.normalOffset = leg.normalOffsetStart + (kForward * (-0.45000002f * A + 3.0f * B) - leg.normalOffsetStart) * y;
    const Vec3 base = leg.footStart + (in.mount - leg.footStart) * y;
    const Vec3 dir = Dot(vs, vs) > 1e-12f ? vs * (1.0f / Len(vs)) : Vec3();
    const Vec3 sideTerm = kSide * (-kF * in.footSideOffset * y * sy);
    const Vec3 fwdTerm = kForward * (0.12f * a * y * sy);
    r.target = in.foot + (dir * (in.maxStepLength * m * y) + leg.lift + base - sideTerm - fwdTerm - in.foot) * y;
    // Clearing the latch during the step lets the following planted phase decide anew whether it
    // slides.
    leg.slideLatched = false;
  } else if (leg.state == kLegPlanted) {
    Vec3 base = in.stepStart;
    if (!leg.slideLatched) {
      const Vec3 off = in.foot - in.stepStart;
      // The slide starts only in the second half of the period and beyond a squared distance of
      // 0.5 times the vertical scale, about 0.71 units at scale 1. The foot's place is stored
      // once, so the end of the slide stays fixed afterwards.
      if (Dot(off, off) <= 0.5f * sy || y < 0.5f) {
        leg.footStart = Vec3();
      } else {
        leg.footStart = in.foot;
        leg.slideLatched = true;
      }
    } else {
      // The base moves from the step's start at half the period to the latched place at its end;
      // at a share of 0.75 it is half way.
      base = in.stepStart + (leg.footStart - in.stepStart) * (2.0f * (y - 0.5f));
    }
    const f32 y3 = y * y * y;
    // The cube keeps the offsets near their start values early on. The blend is complete when the
    // cubed share reaches 0.4, at a share of about 0.74.
    const f32 gamma = std::min(2.5f * y3, 1.0f);
    leg.lift = leg.liftStart + (kUp * (1.5f * sy * y3) - leg.liftStart) * gamma;
    leg.normalOffset = leg.normalOffsetStart + (kForward * ((y - 0.2f) * -1.5625f) - leg.normalOffsetStart) * gamma;
    r.target = base + leg.lift;
  } else {
    NotStepping(leg, r);
  }
  return Finish(in, leg, r);
}

// Turning in place has no stepping or planted branch: the foot is blended to its mount by the time
// since the last state change, with a shuffle from the sideways motion and yaw rate added.
LegStepResult StepGaitType3(const LegStepInput& in, LegGait& leg) {
  LegStepResult r;
  const f32 sy = in.scale.y, sz = in.scale.z;
  const Vec3 u3 = kUp * (1.0f / sy);
  const Vec3 f3 = kForward * (1.0f / sz);
  const Vec3 s3 = Cross(f3, u3);
  // UpdateGaitClock sets stateChangeTime one second ahead at a state change, so w goes from 0 to 1
  // over that second. The time is shared by the car's legs, so a change on one of them restarts
  // the blend for the others.
  const f32 w = 1.0f - std::max(in.untilStateChange, 0.0f);
  const f32 side = Dot(s3, in.localVelocity);
  const f32 sigma = side > 0.0f ? 3.0f : side < 0.0f ? -3.0f : 0.0f;
  const f32 q = Dot(u3, in.angularVelocity);
  const Vec3 n = in.velocity * -0.05f;
  Vec3 shuffle = s3 * (sigma * (0.2f * std::fabs(q) + 0.5f * n.x) * sy);
  // Motion towards +x with little yaw gets a tenth of the shuffle.
  if (n.x < 0.0f && std::fabs(q) < 0.4f) shuffle = shuffle * 0.1f;
  const Vec3 push = f3 * (0.2f * (n.z * (in.mirrored ? 1.0f : -1.0f) + 0.5f) * (q + 0.25f));
  r.target = in.foot + ((push + shuffle) * (sy * sy) + leg.footStart + (in.mount - leg.footStart) * w - in.foot) * w;
  r.target = r.target - u3 * in.footOffset;
  // Start values and offsets are cleared together, so the gait that follows does not blend from a
  // lift made before the turn.
  leg.liftStart = leg.normalOffsetStart = Vec3();
  leg.lift = leg.normalOffset = Vec3();
  r.hipAngle = kLegTurnHipAngle;
  return r;
}

// ---- the car's frame ----

namespace legfootposes {
// The sub-part is the entity when the record has one, otherwise the part. The class test comes
// before the cast, and callers skip the leg on null.
AnimatedEntity* LegEntity(const CarVerticalLegRecord& r) {
  EngineEntity* e = EntityIdTable::Get(r.owner.hasSubPart ? r.owner.subPart : r.owner.part);
  if (!e || e->IsRemoved() || !e->IsA(AnimatedEntity::s_class)) return nullptr;
  return static_cast<AnimatedEntity*>(e);
}

// Converting into leg space divides by the scale, so a zero or non-finite component would spread
// through the pose. A negative x is accepted, as mirrored legs have it.
bool ScaleUsable(const Vec3& s) {
  return std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z) && s.x != 0.0f && s.y != 0.0f &&
         s.z != 0.0f;
}

Vec3 ToWorld(const Car& car, const Vec3& carPoint) {
  const Transform& t = car.GetTransform();
  return t.rotation.Rotate(carPoint) + t.position;
}
Vec3 Bt(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }

// A bone of the leg in the world as the leg's pose holds it (the model's bind pose without one).
Vec3 FootWorld(const Car&, const EngineEntity& leg, i32 bone) { return cargear::PosedBoneWorld(leg, bone); }

// The car and everything hanging below it, and entities on their way out, are not ground.
class LegGroundFilter final : public TraceFilter {
 public:
  explicit LegGroundFilter(const Car& car) : m_car(&car) {}
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32) override {
    // The resolved entity decides when there is one. A hit without either entity counts as ground,
    // and the walk up the parents also drops parts attached through other parts.
    EngineEntity* e = resolved ? resolved : owner;
    if (!e) return false;
    if (e->IsRemoved()) return true;
    for (const EngineEntity* p = e; p; p = p->Parent())
      if (p == m_car) return true;
    return false;
  }

 private:
  const Car* m_car;
};

PhysicsQueryWorld* GroundQueries() {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  PhysicsWorld* physics = maker ? maker->World() : nullptr;
  return physics ? static_cast<PhysicsQueryWorld*>(physics->UserPointer()) : nullptr;
}

bool PoseRangeOf(const EngineEntity& e, u32 name, f32& lo, f32& hi) {
  lo = hi = 0.0f;
  return e.m_renderModel && e.m_renderModel->FindPoseRange(name, lo, hi);
}

// Moves a pose parameter towards `goal` (clamped into its range) by at most `step`.
void MovePose(AnimatedEntity& e, u32 name, f32 goal, f32 step) {
  // The result of the range lookup is not needed: a parameter without a range leaves both ends at
  // 0, and the value then moves towards 0.
  f32 lo = 0.0f, hi = 0.0f;
  PoseRangeOf(e, name, lo, hi);
  goal = std::clamp(goal, lo, hi);
  const f32 now = e.GetPoseParameter(name);
  step = std::fabs(step);
  e.SetPoseParameter(name, now + std::clamp(goal - now, -step, step));
}

struct PoseNames {
  u32 legX, legY, legZ, suspension;
};
const PoseNames& Names() {
  static const PoseNames names{NameTable::Intern("LegX"), NameTable::Intern("LegY"), NameTable::Intern("LegZ"),
                               NameTable::Intern("WheelSuspension")};
  return names;
}

// The time into the running step: a stepping leg counts from its step's start, a paired leg by the
// clock's elapsed time.
f32 StepTime(const LegsAnimationControllerComponent& legs, const LegGait& leg, bool stepping, f64 now) {
  if (!stepping) return legs.elapsed;
  // stepEndTime is one period after the start, so a period of 0.6 with 0.2 left gives 0.4. An end
  // time already past gives exactly the period.
  return legs.period - static_cast<f32>(std::max(leg.stepEndTime - now, 0.0));
}

// The hip joint's limit, once said when the definition names no joint of the chain.
void SetHipLimit(IKChain& chain, const CarVerticalLegRecord& r, LegGait& leg, const EngineEntity& e, f32 degrees) {
  const i32 joint = r.ikChainHipBoneIndex;
  if (!SetLegHipLimit(chain, joint, degrees)) {
    if (!leg.hipJointRefused) {
      leg.hipJointRefused = true;
      StaticString512_t text;
      CORE_LOG(LOG_ERROR, "LegsAnimationControllerComponent: 'IK_chain_hip_bone_index' %d of '%s' is not a joint of its "
               "IK chain (%u joints); the hip keeps its limits", joint, e.Describe(text), chain.links.Size());
    }
  }
}
}  // namespace legfootposes

bool SetLegHipLimit(IKChain& chain, i32 joint, f32 degrees) {
  // The sign is tested before the cast, since a negative index would turn into a huge unsigned
  // one.
  if (joint < 0 || static_cast<u32>(joint) >= chain.links.Size()) return false;
  IKConstraint& c = chain.links[static_cast<u32>(joint)].constraints[0];
  if (c.type == EIKConstraintType::BallAndSocket) {
    c.coneAngle = std::fabs(degrees) * kDegToRadHip;
  } else if (c.type == EIKConstraintType::Hinge) {
    const f32 h = degrees * kDegToRadHip;
    // The two directions lie in the joint's YZ plane on either side of +Y: 30 degrees gives (0,
    // 0.87, -0.5) and (0, 0.87, 0.5).
    c.lowTwistDirection = Vec3(0.0f, std::cos(-h), std::sin(-h));
    c.highTwistDirection = Vec3(0.0f, std::cos(h), std::sin(h));
  }
  return true;
}

// The line starts above the point, so ground higher than the foot is found as well. With a
// vertical scale of 2 it runs from 6 units above to 6 below along the leg's axis.
bool TraceLegGround(const Car& car, const AnimatedEntity& leg, bool poseLeg, const Vec3& point,
                    LegGait::Ground& out) {
  const Transform& t = leg.GetTransform();
  f32 factor = kLegTraceFactor;
  f32 lo = 0.0f, hi = 0.0f;
  if (poseLeg && PoseRangeOf(leg, Names().legY, lo, hi)) factor = hi;
  const f32 len = t.scale.y * factor;
  const Vec3 up = t.rotation.Rotate(kUp);
  // Cleared before the early returns, so a failed trace leaves no ground from an earlier frame in
  // the leg's record.
  out = LegGait::Ground{};
  PhysicsQueryWorld* world = GroundQueries();
  if (!world || !(len > 0.0f) || !std::isfinite(len)) return false;
  LegGroundFilter filter(car);
  TraceHit hit;
  Physics::TraceLine(hit, *world, point + up * len, point - up * len, &filter,
                     VehicleSolverSettings::Global().supportMask, car.m_layerMask);
  if (hit.fraction >= 1.0f || !hit.point.IsValid() || !hit.normal.IsValid()) return false;
  out.point = hit.point;
  out.normal = hit.normal;
  out.surface = hit.materialIndex;
  out.entity = hit.owner;
  out.hit = true;
  return true;
}

// Has to run before UpdateGaitClock, which measures how far feet stray from the mount written
// here, and before UpdateLegPoses, which steps towards mountLocal.
void LegsAnimationControllerComponent::UpdateLegMounts(Car& car, LegGaitInput* in, u32 count) {
  const Vector<CarVerticalLegRecord>& records = car.VerticalLegs();
  if (legs.Size() != count || records.Size() < count) return;
  const Vec3 carUp = car.GetTransform().rotation.Rotate(kUp);
  for (u32 j = 0; j < count; ++j) {
    const CarVerticalLegRecord& r = records[j];
    AnimatedEntity* e = LegEntity(r);
    if (!in[j].present || !r.unit || !e || !ScaleUsable(e->GetTransform().scale)) continue;
    LegGait& leg = legs[j];
    WheelContactInfo contact;
    r.unit->GetContactInfo(contact);
    Vec3 point;
    if (!r.disableContactSweepPoint && r.unit->GetContactObject()) {
      point = Bt(contact.point);
      if (count == 2) {
        // Two legs stand under their hips, at the contact's distance from the hip.
        const Vec3 hip = FootWorld(car, *e, r.mountBone);
        // Only the distance to the contact is kept: a contact 3 to the side and 4 below the hip
        // puts the mount 5 straight below it.
        point = hip - carUp * Len(point - hip);
      }
    } else {
      point = FootWorld(car, *e, r.footBone);
    }
    leg.mountPoint = point;
    leg.mountLocal = e->GetTransform().InverseTransformPoint(point);
    in[j].mount = point;
  }
}

// For each leg it sets up the animation, brings the inputs into leg space, runs one gait step and
// then lets a ground trace correct the result. The IK solve comes last because it uses the pole
// and hip limit set on the chain before it.
void LegsAnimationControllerComponent::UpdateLegPoses(Car& car, const LegGaitFrame& frame, const LegGaitInput* in,
                                                      u32 count) {
  const Vector<CarVerticalLegRecord>& records = car.VerticalLegs();
  IVehiclePhysics* vehicle = car.Vehicle();
  if (!vehicle || legs.Size() != count || records.Size() < count) return;
  const f32 maxSpeed = vehicle->maxSpeed;
  const CarWheelHeightHooks& hooks = CarWheelHeights();
  const bool skill = hooks.physicsSkillActive && hooks.physicsSkillActive(car);
  const PoseNames& names = Names();
  const Transform& ct = car.GetTransform();
  for (u32 j = 0; j < count; ++j) {
    // 1.
    const CarVerticalLegRecord& r = records[j];
    AnimatedEntity* e = LegEntity(r);
    if (!in[j].present || !r.unit || !e) continue;
    const Transform lt = e->GetTransform();
    if (!ScaleUsable(lt.scale)) continue;  // refused at set-up; a scale changed since is left alone
    LegGait& leg = legs[j];
    const bool ik = !r.poseParamsAnim;
    const bool idle = e->HasSequenceForActivity(kActivityIdle);
    const f32 t = StepTime(*this, leg, in[j].stepping, frame.now);
    // 2. An IK leg plays its idle with the suspension drive, its first chain on.
    if (ik) {
      if (idle) {
        if (e->CurrentActivity() != kActivityIdle) e->StartActivity(kActivityIdle, true);
        WheelContactInfo contact;
        f32 s = r.unit->GetContactInfo(contact);
        if (period > 0.0f) {
          // A stepping leg's suspension value falls by up to 0.25 towards the end of the step. A
          // planted one starts 0.5 lower and recovers by the period's end; the absolute value
          // keeps the root valid when the time runs past the period.
          const f32 share = t / period;
          if (leg.state == kLegStepping) s += -0.25f * share * share;
          else if (leg.state == kLegPlanted) s += -0.5f * std::sqrt(std::fabs(1.0f - share));
        }
        MovePose(*e, names.suspension, s, kLegSuspensionSpeed * frame.dt);
      }
      e->ApplyIKChainContinuously(0, idle);
    } else {
      // A pose-parameter leg plays its idle posed by "LegX", "LegY" and "LegZ".
      e->SetPoseParameterMode(1);
      if (idle && e->CurrentActivity() != kActivityIdle) e->StartActivity(kActivityIdle, true);
    }
    // 3. The step's inputs in the leg's space.
    const Vec3 footWorld = FootWorld(car, *e, r.footBone);
    LegStepInput s;
    s.foot = lt.InverseTransformPoint(footWorld);
    s.mount = leg.mountLocal;
    s.stepStart = lt.InverseTransformPoint(leg.stepStart);
    // Velocities are only rotated, so they keep world units; localVelocity alone is divided by the
    // scale as well.
    s.velocity = lt.rotation.InverseRotate(smoothedVelocity);
    s.frameVelocity = lt.rotation.InverseRotate(velocity);
    s.localVelocity = Div(s.velocity, lt.scale);
    s.angularVelocity = lt.rotation.InverseRotate(smoothedAngularVelocity);
    s.scale = lt.scale;
    s.t = t;
    s.period = period;
    s.dt = frame.dt;
    // Subtracted in double precision first, so a large game time does not cost the small
    // difference its accuracy.
    s.untilStateChange = static_cast<f32>(stateChangeTime - frame.now);
    s.footOffset = r.unit->GetSinkDepth();
    s.state = leg.state;
    s.stepping = in[j].stepping;
    s.mirrored = in[j].mirrored;
    s.skillRunning = skill;
    s.hipAngleBase = r.defaultHipAngleLimit;
    s.hipAngleMax = r.maxHipAngleLimit;
    s.footSideOffset = r.maxFootSideOffset;
    s.walkDownLift = r.walkDownUpOffsetCoef;
    s.walkDownNormal = r.walkDownFootNormalOffsetCoef;
    s.maxStepLength = r.maxStepLength;
    s.forwardOffset = r.forwardOffsetCoef;
    s.stepHeight = r.millipedeWalkUpOffsetCoef;
    s.strafeSpeed = r.maxStrafingSpeed;
    s.maxSpeed = maxSpeed;
    // The reach limits in the leg's space (relative) and in the world.
    const Vec3 attach = ToWorld(car, Bt(r.unit->GetMountInCar()));
    const f32 reach = kLegReachShare * r.unit->GetHeight();
    // Two sets of the same limits: the step's target is clamped in leg space, the traced ground
    // point in the world. Only the reach is divided by the vertical scale.
    LegReach local{lt.InverseTransformPoint(attach), kUp, s.foot, reach / lt.scale.y,
                   r.pointDiffLimitMul * speed, frame.dt};
    const Vec3 legUp = lt.rotation.Rotate(kUp);
    LegReach world{attach, legUp, footWorld, reach, r.pointDiffLimitMul * speed, frame.dt};
    LegStepResult step;
    // Being airborne or under the skill overrides the gait, so such a leg holds whatever the gait
    // type is.
    if (leg.state == kLegAirborne || skill) step = StepHold(s, &local);
    else if (frame.gaitType == 3) step = StepGaitType3(s, leg);
    else if (frame.gaitType == 2) step = StepGaitType2(s, leg);
    else step = StepGaitType1(s, leg);
    // 4, 5. The chain's pole from the heading and the hip's limit.
    IKChain* chain = ik ? e->EditableIKChain(0) : nullptr;
    if (chain) {
      const f32 pole = in[j].mirrored ? r.poleVectorAngleOffset : -r.poleVectorAngleOffset;
      // A rotation by the pole angle, in radians, about the Y axis. The heading is taken into the
      // car's frame and back around it, so the turn is about the car's own up axis even on a
      // slope.
      const Quat turn(0.0f, std::sin(0.5f * pole), 0.0f, std::cos(0.5f * pole));
      const Vec3 dir = ct.rotation.Rotate(turn.Rotate(ct.rotation.InverseRotate(heading)));
      chain->poleVector = Div(lt.rotation.InverseRotate(dir), lt.scale);
      SetHipLimit(*chain, r, leg, *e, step.hipAngle);
    }
    // 6. The foot's normal: the leg's axis less the step's normal offset, pointing into the ground.
    const Vec3 offset = lt.rotation.Rotate(step.normalOffset * lt.scale);
    Vec3 normal = Unit(legUp - offset) * -1.0f;
    normal = FilterFootNormal(normal, leg.footNormal, lt.rotation, frame.dt);
    Vec3 targetWorld = footWorld;
    f32 rate = 1.0f;
    if (ik) {
      // 7.
      const Vec3 target = ClampFootTarget(step.target, local);
      // An IK leg's controller runs at the car's share of its top speed, but at no less than a
      // tenth. Standing legs with ground contact keep the full rate.
      if (!standingStill || leg.state == kLegAirborne)
        rate = maxSpeed > 0.0f ? std::clamp(speed / maxSpeed, 0.1f, 1.0f) : 1.0f;
      targetWorld = lt.TransformPoint(target);
      leg.footNormal = normal;
    } else if (idle) {
      // 8. The pose parameters towards the target (the lower ends and the middle while in the air).
      const f32 limit = r.poseParamsAnimSpeed * frame.dt;
      f32 lo = 0.0f, hi = 0.0f;
      if (leg.state == kLegAirborne) {
        PoseRangeOf(*e, names.legX, lo, hi);
        MovePose(*e, names.legX, lo, limit);
        PoseRangeOf(*e, names.legY, lo, hi);
        MovePose(*e, names.legY, lo, limit);
        PoseRangeOf(*e, names.legZ, lo, hi);
        MovePose(*e, names.legZ, 0.5f * (lo + hi), limit);
      } else {
        // "LegX" and "LegZ" hold the foot's distance back from the mount to its target, so a
        // target on the mount means 0.
        MovePose(*e, names.legX, leg.mountLocal.x - step.target.x, limit);
        MovePose(*e, names.legY, -step.lift.y, limit);
        MovePose(*e, names.legZ, leg.mountLocal.z - step.target.z, limit);
      }
    }
    // 9, 10. The ground under the foot.
    if (TraceLegGround(car, *e, !ik, footWorld, leg.ground)) {
      Vec3 onGround = footWorld;
      // Only the height comes from the trace; x and z stay those of the foot bone. The lift goes
      // on top, so a foot in mid-step is carried above the ground and not pressed onto it.
      onGround.y = leg.ground.point.y + step.lift.y * lt.scale.y - s.footOffset;
      Vec3 groundNormal = Unit(leg.ground.normal - offset) * -1.0f;
      onGround = ClampFootTarget(onGround, world);
      groundNormal = FilterFootNormal(groundNormal, leg.footNormal, lt.rotation, frame.dt);
      if (ik) {
        targetWorld = onGround;
        normal = groundNormal;
        rate = 1.0f;
      } else if (leg.state != kLegAirborne) {
        // The height goes back into leg space, as "LegY" measures down from the mount. The lift
        // and the sink are taken out of it again.
        const f32 footHeight = lt.InverseTransformPoint(onGround).y;
        MovePose(*e, names.legY, leg.mountLocal.y - footHeight - step.lift.y + s.footOffset,
                 r.poseParamsAnimSpeed * frame.dt);
      }
      leg.footNormal = groundNormal;
    }
    if (chain) {
      if (Game::EntityAnimationComponent* controller = e->Controller()) controller->SetRate(rate);
      e->SolveIKImmediately(targetWorld, normal, 0, true);
    }
  }
}
