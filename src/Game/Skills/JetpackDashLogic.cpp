// Jetpack and dash: their combined values, activation rules, force laws and replicated states.
#include "Game/Skills/JetpackDashLogic.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Core/Base/Assert.h"
#include "Core/Console/CVar.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Skills/ModuleBodies.h"
#include "Game/Entity/FamilyTally.h"

// Turns the numbers of a car's owner parts into the forces of two skills, a held jetpack thrust
// and a timed dash. Refresh folds those numbers into one set of values, which the other methods
// read. Update then advances charge and state on the game frame and launches charged jumps and
// dashes, while PhysicsStep applies the resulting force to the Bullet body. The step relies on
// what was stored earlier: the box centre from Update for the jetpack, the direction and end time
// from StartDash or a snapshot for the dash. WriteNetState and ReadNetState must keep the same
// field order.
CVar Car_PhysicsCarSkillMassMult("Car.PhysicsCarSkillMassMult", "9500", 1.0f, 50000.0f);

namespace jetpackdash {
using ModuleBodies::MovementFlagged;
// Compared with a squared length, so vectors up to about 1e-6 long count as zero.
constexpr f32 kTiny = 1e-12f;
const Vec3 kWorldUp(0, 1, 0);

Vec3 FromBt(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
btVector3 ToBt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool NonZero(const Vec3& v) { return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f; }
Vec3 NormalisedOrZero(const Vec3& v) {
  const f32 sq = Dot(v, v);
  return sq <= kTiny ? Vec3() : v * (1.0f / std::sqrt(sq));
}

btRigidBody* BodyOf(IVehiclePhysics* v) { return v && v->body ? v->body->body : nullptr; }
// Infinite without a dynamic body.
f32 MassOf(const btRigidBody* body) {
  // An infinite mass makes the forces built from it infinite or NaN, and the Finite tests before
  // they are applied then drop them.
  if (!body || body->isStaticOrKinematicObject() || body->getInvMass() <= 0.0f) return std::numeric_limits<f32>::infinity();
  return 1.0f / body->getInvMass();
}


// The centre of the car's camera box in the car's frame. A stale box is rebuilt from the parts'
// definitions (their script tables): main thread only.
Vec3 LocalBoundsCentre(Car& car) {
  Vec3 lo, hi;
  car.GetCameraBounds(lo, hi);
  return (lo + hi) * 0.5f;
}
Vec3 WorldPoint(const Car& car, const Vec3& local) {
  const Transform& t = car.GetTransform();
  // Scale comes first, then rotation, then translation, because the scale is along the car's own
  // axes.
  return t.rotation.Rotate(Vec3(local.x * t.scale.x, local.y * t.scale.y, local.z * t.scale.z)) + t.position;
}
Vec3 BoundsCentre(Car& car) { return WorldPoint(car, LocalBoundsCentre(car)); }

}  // namespace jetpackdash

using namespace jetpackdash;

// Worked example: 4 owners, 2 movers, both exponents 1 and a minimum of 2 give a ratio of 2. The
// owner factor is 1/4 with the plain count, or 1/ln 4, about 0.72, with the logarithm.
WalkerScale ComputeWalkerScale(u32 count, u32 movers, f32 moverExponent, f32 ownerExponent, i32 walkerMinimum,
                               bool logOwnerCount, bool allIgnore) {
  WalkerScale s;
  // Both factors stay 1 here, so the caller ends up with the plain average of its owners.
  if (count == 0 || allIgnore) return s;
  // A mover count of 0 gives an infinite gain, which no force passes.
  s.ratio = std::pow(static_cast<f32>(count) / static_cast<f32>(movers), moverExponent);
  // The comparison is strict: a count equal to the minimum is not reduced yet.
  if (static_cast<i32>(count) > walkerMinimum) {
    const f32 base = logOwnerCount ? std::log(static_cast<f32>(count)) : static_cast<f32>(count);
    s.owner = std::pow(base, -ownerExponent);
  }
  return s;
}

// The peak of 1 lies at elapsed == offset. With sharpness 4 and offset 0.5 a dash starts at 2^-1 =
// 0.5 of its force, reaches 1 after half a second and falls off symmetrically.
f32 DashBell(f32 sharpness, f32 elapsed, f32 offset) {
  const f32 t = elapsed - offset;
  return std::exp2(-sharpness * t * t);
}

f32 DashSpeedFactor(f32 speedKmh, f32 target, f32 max, f32 degree) {
  // Equal limits would divide by zero below, so they mean no fade at all.
  if (speedKmh <= target || max == target) return 1.0f;
  // With target 100, max 200 and degree 2, a speed of 150 gives (50 / 100)^2 = 0.25. From the
  // maximum on the base is 0, which stops the force for a positive degree; degree 0 keeps it at 1.
  return std::pow((max - std::min(max, speedKmh)) / (max - target), degree);
}

u8 PackDashCrouch(f32 crouch) {
  // Callers must clamp first, as WriteNetState does; a NaN fails this test too.
  CORE_CHECK(crouch >= -1.0f && crouch <= 2.0f);
  // A crouch of 0 becomes 85.5, cut to 85, and unpacks to exactly 0, so a car at rest gets no
  // residual crouch from the rounding. The ends -1 and 2 map to 0 and 255.
  return static_cast<u8>(static_cast<i32>(std::max((crouch + 1.0f) / 3.0f, 0.0f) * 255.0f + 0.5f));
}
f32 UnpackDashCrouch(u8 b) { return static_cast<f32>(b) * 3.0f / 255.0f - 1.0f; }

// ---- jetpack ----

void JetpackLogic::Refresh(const PhysicsSkillRefreshArgs& args) {
  PhysicsCarSkillLogic::Refresh(args);
  Car* c = ResolveCar();
  if (args.reset && c && args.cabinDef) {
    // The current value is handed in as the fallback. These exponents are read on a reset alone,
    // so they outlive the ordinary refreshes that rebuild everything below.
    walkerMoverExponent = ReadValueFor(*c, 0, *args.cabinDef, "walkers_jetpack_from_other_movers_mod_power", walkerMoverExponent);
    walkerOwnerExponent = ReadValueFor(*c, 0, *args.cabinDef, "walkers_jetpack_from_perk_owners_mod_power", walkerOwnerExponent);
    walkerMinimum = static_cast<i32>(
        ReadValueFor(*c, 0, *args.cabinDef, "walkers_jetpack_min_owners_for_modifier", static_cast<f32>(walkerMinimum)));
  }
  // The loop accumulates into these members, so they must go back to their starting values first;
  // otherwise a second refresh would add the same owners again.
  axisCoef[0] = axisCoef[1] = axisCoef[2] = 1.0f;
  // Combined by minimum, so 120 is also the upper bound: owners with 90 and 150 give 90.
  maxSpeed = 120.0f;
  maxJumpHeight = forceGain = duration = legsSuspension = jumpForceCoef = 0.0f;
  flyStabilizationCoef[0] = flyStabilizationCoef[1] = 1.0f;
  heightHeatCoef = 1.0f;
  heightTolerance = chargeTime = 0.0f;
  heatOverspending = tensionMechanic = jumpAfterTension = brakeOnTension = flyStabilization = usableInAir =
      usableOverturned = false;
  u32 count = 0;
  bool allIgnore = true;
  for (u32 i = 0; c && i < owners.Size(); ++i) {
    const CarPart* owner = LiveOwner(i);
    ScriptTable t;
    // Owners that are gone or have no table are left out of the count as well, so they do not
    // dilute the averages.
    if (!owner || !OwnerTable(*owner, &t)) continue;
    hasOwners = true;
    ++count;
    auto value = [&](const char* key, f32 fallback) { return ReadValue(*c, *owner, t, key, fallback); };
    auto flag = [&](const char* key) { return ReadFlag(*c, *owner, t, key); };
    forceGain += value("force_gain", 0.0f);
    jumpForceCoef += value("jump_after_tension_force_coef", 0.0f);
    // The axis coefficients are not summed. The last owner wins, and one without the key falls
    // back to the value of the owner before it.
    axisCoef[0] = value("axis_coef_x", axisCoef[0]);
    axisCoef[1] = value("axis_coef_y", axisCoef[1]);
    axisCoef[2] = value("axis_coef_z", axisCoef[2]);
    // Here the fallback is a constant, so unlike the axis coefficients an earlier owner's value is
    // not carried over.
    flyStabilizationCoef[0] = value("fly_stabilization_force_coef", 1.0f);
    flyStabilizationCoef[1] = value("fly_stabilization_vertical_coef", 1.0f);
    heightHeatCoef = value("max_jump_height_heat_inc_coef", 0.0f);
    heightTolerance = value("max_jump_height_tolerance", 0.0f);
    duration = std::max(duration, value("duration", 0.0f));
    chargeTime = std::max(chargeTime, value("charge_time", 0.0f));
    maxJumpHeight = std::max(maxJumpHeight, value("max_jump_height", 0.0f));
    // An owner without a limit removes it.
    maxSpeed = std::min(maxSpeed, value("max_speed", 0.0f));
    // The minimum starts from 0, so the result is never positive.
    legsSuspension = std::min(legsSuspension, value("legs_suspension", 0.0f));
    heatOverspending |= flag("need_heat_overspending");
    tensionMechanic |= flag("tension_mechanic");
    jumpAfterTension |= flag("jump_after_tension");
    brakeOnTension |= flag("need_brake_lin_vel_on_tension");
    flyStabilization |= flag("need_fly_stabilization");
    usableInAir |= flag("can_use_in_the_air");
    usableOverturned |= flag("can_use_on_overturned");
    // One owner that respects the dependencies is enough to bring the walker scale back for all of
    // them.
    allIgnore &= flag("ignore_dependencies");
  }
  // Leaves the neutral values in place and avoids dividing by a zero count.
  if (count == 0) return;
  const WalkerScale w =
      ComputeWalkerScale(count, args.moverCount, walkerMoverExponent, walkerOwnerExponent, walkerMinimum, false, allIgnore);
  // Gains of 10 and 20 with one mover, exponents of 1 and a minimum of 2 give 2 × 30 × 1 / 2 = 30;
  // if both owners ignore dependencies the result is the average, 15.
  forceGain = w.ratio * forceGain * w.owner / static_cast<f32>(count);
  jumpForceCoef = w.ratio * jumpForceCoef * w.owner / static_cast<f32>(count);
}

bool JetpackLogic::CanActivate() {
  Car* c = ResolveCar();
  if (!hasOwners || !c) return false;
  bool ok = !hasHeat || heatMax > heat;
  // The air and tilt rules hold for take-off alone. Once the jump has fired (state 1) the car is
  // expected to be airborne, and testing them would cut its own thrust.
  if (!usableInAir && state == 0) ok = ok && !c->m_airborne;
  // An up component of 0.65 allows a tilt of about 49 degrees.
  if (!usableOverturned && state == 0) ok = ok && c->GetTransform().rotation.Rotate(kWorldUp).y > 0.65f;
  return ok && !notEnoughOwners && !MovementFlagged(*c);
}

bool JetpackLogic::IsWorking() const {
  // The cast is needed because CanActivate is not const; the jetpack's version changes no member
  // itself.
  return state == 1 && active && const_cast<JetpackLogic*>(this)->CanActivate();
}

// The subtraction is done in f64 and narrowed afterwards, so a large game time does not eat the
// precision of a short remainder.
f32 JetpackLogic::GetRemainingTime() const { return static_cast<f32>(std::max(workEnd - g_FrameTimer.gameTime, 0.0)); }

void JetpackLogic::Update() {
  UpdateCounters();
  Car* c = ResolveCar();
  IVehiclePhysics* v = VehicleOf(c);
  if (!c || !v) return;
  // The thrust's step runs on the physics job, beside the main thread's script work: it takes the box
  // centre found here.
  if (hasOwners) boundsCentre = LocalBoundsCentre(*c);
  // Losing the owners or being movement-flagged ends the flight state at once, so the next jump
  // has to be charged again.
  if (notEnoughOwners || MovementFlagged(*c)) state = 0;
  if (!c->IsReplica()) {
    const bool now = hasOwners && active && CanActivate();
    // Counts on the change from idle to thrusting, so holding the skill for many frames is one
    // activation. It must run before thrusting is overwritten.
    if (now && !thrusting) FamilyTally::CountActivationOf(LiveOwner(0));
    thrusting = now;
  }
  // Without the mechanic state never becomes 1, so the take-off rules in CanActivate keep applying
  // throughout the thrust.
  if (!tensionMechanic) return;
  const f32 dt = g_FrameTimer.gameDelta;
  btRigidBody* body = BodyOf(v);
  const bool charging = active && heatMax > heat && CanActivate();
  if (charging) {
    chargeElapsed += dt;
    if (chargeTime > 0.0f && brakeOnTension && body) {
      // The factor falls from 1 to 0 over the charge: 0.25 s into a 1 s charge it is 0.75. It
      // multiplies the already braked velocity at each update, so the slowdown compounds. The
      // vertical part is kept, leaving falling and gravity untouched.
      const f32 k = std::max((chargeTime - chargeElapsed) / chargeTime, 0.0f);
      const Vec3 vel = FromBt(body->getLinearVelocity());
      const Vec3 vertical = kWorldUp * Dot(vel, kWorldUp);
      body->setLinearVelocity(ToBt((vel - vertical) * k + vertical));
    }
    // The state test makes the jump fire once per flight although the charge keeps counting while
    // held. A charge time of 0 fires on the first update that passes.
    if (chargeElapsed >= chargeTime && state != 1) {
      state = 1;
      chargeElapsed = 0.0f;
      // ComputeThrust measures the height fade from this point, so it has to be set before state 1
      // lets the physics step produce thrust.
      takeOffPoint = BoundsCentre(*c);
      // Multiplying by the mass gives light and heavy cars the same jump for the same coefficient.
      const Vec3 impulse = kWorldUp * (MassOf(body) * jumpForceCoef * v->skillImpulseScale);
      // The replica gets the jump from the call.
      if (!c->IsReplica() && Finite(impulse) && NonZero(impulse)) PushAndSend(*c, impulse, Vec3(), 1, false);
      // Hands over the orientation at take-off.
      if (flyStabilization && body) v->movementController.StartFlyStabilization(body->getOrientation());
    }
    // While held, the charge must not drain and the landing test below must not end the flight.
    return;
  }
  // Letting go drains the charge at the rate it was built instead of clearing it: 0.6 s held and
  // 0.2 s released leave 0.4 s.
  chargeElapsed = std::max(chargeElapsed - dt, 0.0f);
  // Landing ends the flight once the skill is released; overheating ends it in the air as well.
  if ((!c->m_airborne && state == 1 && !active) || overheated) {
    v->movementController.SetJetThrust(false);
    v->movementController.StopFlyStabilization();
    state = 0;
  }
}

JetpackLogic::Thrust JetpackLogic::ComputeThrust(const Vec3& vel, f32 m, const Vec3& gravity, const Vec3& forward,
                                                 const Vec3& lateral, f32 throttle, f32 steering, f32 impulseScale,
                                                 f32 referenceSpeed, const Vec3& boundsCentre) const {
  Thrust out;
  // The force that holds the body against gravity, added to the lift below so that the gain acts
  // on top of hovering.
  const f32 weight = (gravity * m).Length();
  // Falling strengthens the drive: at 10 down with a reference speed of 20 it is 1.5. Rising
  // leaves it at 1.
  const f32 vertical = referenceSpeed > 0.0f ? 1.0f + std::max(-Dot(vel, kWorldUp), 0.0f) / referenceSpeed : 1.0f;
  f32 speedFactor = 1.0f;
  if (maxSpeed > 0.0f) {
    // Downward speed does not count towards the limit, so a falling car keeps its thrust.
    const f32 up = std::max(vel.y, 0.0f);
    // Quadratic fade: half the maximum speed leaves 0.75 of the drive, the maximum or more leaves
    // 0.
    speedFactor = 1.0f - std::clamp((vel.x * vel.x + up * up + vel.z * vel.z) / (maxSpeed * maxSpeed), 0.0f, 1.0f);
  }
  out.drive = speedFactor * vertical;
  // A straight distance in all three axes, so flying sideways away from the take-off point uses up
  // the jump height too.
  out.distance = (boundsCentre - takeOffPoint).Length();
  // With a limit of 10, a distance of 5 leaves 1 - 25 / 100 = 0.75 of the lift. Without a limit
  // the factor stays 1.
  if (maxJumpHeight > 0.0f && out.distance > 0.0f)
    out.heightFactor =
        out.distance >= maxJumpHeight ? 0.0f : 1.0f - out.distance * out.distance / (maxJumpHeight * maxJumpHeight);
  // With stabilisation on, throttle and steering add no force here; the lift remains.
  const f32 stabilisation = flyStabilization ? 0.0f : 1.0f;
  const Vec3 horizontal = forward * (throttle * axisCoef[2] * m) - lateral * (steering * axisCoef[0] * m);
  // The height fade touches the lift alone, and the weight term lies outside both fades. At the
  // speed or height limit the car therefore stops gaining lift but is still carried.
  out.force = (horizontal * (forceGain * out.drive * stabilisation) +
               kWorldUp * (out.drive * out.heightFactor * m * forceGain * axisCoef[1] + weight)) *
              impulseScale;
  return out;
}

void JetpackLogic::PhysicsStep(f32 step) {
  Car* c = ResolveCar();
  IVehiclePhysics* v = VehicleOf(c);
  if (!hasOwners || !c || !v) return;
  // Cleared before the tests, so the legs straighten in the first step after release even while
  // the stored charge is still draining.
  crouch = 0.0f;
  if (!CanActivate() || !active) return;
  if (tensionMechanic && state != 1) {
    // Legs follow the charge: a suspension of -0.5 at half charge gives -0.25. Testing for a
    // started charge first avoids 0 / 0 when the charge time is 0.
    crouch = chargeElapsed > 0.0f ? legsSuspension * std::min(chargeElapsed / chargeTime, 1.0f) : 0.0f;
    return;
  }
  v->movementController.SetJetThrust(true);
  btRigidBody* body = BodyOf(v);
  if (!body) return;
  const Thrust t = ComputeThrust(FromBt(body->getLinearVelocity()), MassOf(body), FromBt(body->getGravity()),
                                 FromBt(v->GetWorldForwardAxis()), FromBt(v->GetWorldRightAxis()), v->throttleInput,
                                 v->steeringInput, v->skillImpulseScale, v->skillReferenceSpeed, WorldPoint(*c, boundsCentre));
  if (Finite(t.force) && NonZero(t.force)) {
    // Bullet does not move a sleeping body by an applied force, so it is woken first.
    body->activate(true);
    body->applyCentralForce(ToBt(t.force));
  }
  // A replica applies the thrust for smooth motion, but its heat comes from ReadNetState; adding
  // it here would count it twice.
  if (c->IsReplica()) return;
  // Equals the larger of drive and 1: a drive of 1.5 costs 1.5 times the heat, one of 0.4 still
  // costs the full rate.
  const f32 overspend = heatOverspending ? std::max(t.drive - 1.0f, 0.0f) + 1.0f : 1.0f;
  // With a height of 10 and a tolerance of 2, the height coefficient applies beyond a distance of
  // 8.
  const f32 heightCoef =
      maxJumpHeight > 0.0f && t.distance > std::max(maxJumpHeight - heightTolerance, 0.0f) ? heightHeatCoef : 1.0f;
  AddHeat(heatDecreaseTimeout, step * overspend * heightCoef);
}

void JetpackLogic::WriteNetState(BitStreamDelta& s) const {
  s.WriteFloat(static_cast<f32>(cooldownEnd));
  s.WriteFloat(static_cast<f32>(workEnd));
  s.WriteFloat(heat);
}

bool JetpackLogic::ReadNetState(BitStreamDelta& s, f64 serverTime, f64 localTime) {
  const f32 cd = s.ReadFloat();
  const f32 we = s.ReadFloat();
  const f32 h = s.ReadFloat();
  // Tested before anything is stored, so a broken record leaves the previous state whole.
  if (s.failed || !std::isfinite(cd) || !std::isfinite(we) || !std::isfinite(h)) return false;
  // The times arrive on the server's clock and are converted to the local one that CanActivate
  // compares with.
  cooldownEnd = PhysicsSkillLocalTime(cd, serverTime, localTime);
  workEnd = PhysicsSkillLocalTime(we, serverTime, localTime);
  heat = h;
  return true;
}

// ---- dash ----

void DashLogic::Refresh(const PhysicsSkillRefreshArgs& args) {
  PhysicsCarSkillLogic::Refresh(args);
  Car* c = ResolveCar();
  if (args.reset && c && args.cabinDef) {
    walkerMoverExponent = ReadValueFor(*c, 0, *args.cabinDef, "walkers_dash_from_other_movers_mod_power", walkerMoverExponent);
    walkerOwnerExponent = ReadValueFor(*c, 0, *args.cabinDef, "walkers_dash_from_perk_owners_mod_power", walkerOwnerExponent);
    walkerMinimum = static_cast<i32>(
        ReadValueFor(*c, 0, *args.cabinDef, "walkers_dash_min_owners_for_modifier", static_cast<f32>(walkerMinimum)));
  }
  forceGain = sharpness = timeOffset = duration = stopForceCoef = 0.0f;
  usableInAir = false;
  targetSpeed = maxSpeed = 0.0f;
  forceDegree = 1.0f;
  contactDamageCoef = 0.0f;
  tensionMechanic = false;
  legsSuspension = chargeTime = 0.0f;
  u32 count = 0;
  bool allIgnore = true;
  // Starts at infinity so the first owner's degree always wins the minimum. It is kept in a local
  // so that a car without owners keeps degree 1.
  f32 degree = std::numeric_limits<f32>::infinity();
  for (u32 i = 0; c && i < owners.Size(); ++i) {
    const CarPart* owner = LiveOwner(i);
    ScriptTable t;
    if (!owner || !OwnerTable(*owner, &t)) continue;
    hasOwners = true;
    ++count;
    auto value = [&](const char* key, f32 fallback) { return ReadValue(*c, *owner, t, key, fallback); };
    forceGain += value("force_gain", 0.0f);
    sharpness += value("sharpness", 0.0f);
    timeOffset += value("dt_offset", 0.0f);
    duration = std::max(duration, std::max(value("duration", 0.0f), 0.0f));
    stopForceCoef += value("stop_force_coef", 0.0f);
    usableInAir |= ReadFlag(*c, *owner, t, "can_use_in_the_air");
    targetSpeed += std::max(value("target_speed", 0.0f), 0.0f);
    // The floor of 235 applies per owner before averaging: owners with 200 and 265 give (235 +
    // 265) / 2 = 250.
    maxSpeed += std::max(value("max_speed", 0.0f), 235.0f);
    degree = std::min(degree, std::max(value("force_value_degree", 1.0f), 0.0f));
    contactDamageCoef += value("contact_damage_coef", 0.0f);
    tensionMechanic |= ReadFlag(*c, *owner, t, "tension_mechanic");
    // Clamping per owner keeps the average inside the range the crouch byte can hold.
    legsSuspension += std::clamp(value("legs_suspension", 0.0f), -1.0f, 2.0f);
    chargeTime = std::max(chargeTime, value("charge_time", 0.0f));
    allIgnore &= ReadFlag(*c, *owner, t, "ignore_dependencies");
  }
  if (count == 0) return;
  forceDegree = degree;
  const f32 n = static_cast<f32>(count);
  const WalkerScale w =
      ComputeWalkerScale(count, args.moverCount, walkerMoverExponent, walkerOwnerExponent, walkerMinimum, true, allIgnore);
  // The dash uses the logarithmic owner factor: three owners of gain 6, three movers, exponents of
  // 1 and a minimum of 2 give 6 / ln 3, about 5.46.
  forceGain = w.ratio * forceGain * w.owner / n;
  sharpness /= n;
  timeOffset /= n;
  stopForceCoef /= n;
  legsSuspension /= n;
  targetSpeed /= n;
  maxSpeed /= n;
  contactDamageCoef /= n;
  // DashSpeedFactor needs target <= max. A target of 300 against the floor of 235 becomes target
  // 235, max 300.
  if (targetSpeed > maxSpeed) std::swap(targetSpeed, maxSpeed);
}

bool DashLogic::CanActivate() {
  Car* c = ResolveCar();
  IVehiclePhysics* v = VehicleOf(c);
  if (!hasOwners || !c || !v) return false;
  const f64 now = g_FrameTimer.gameTime;
  if (notEnoughOwners || now < cooldownEnd) return false;
  if (ammoRefillTime > 0.0f && now < refillEnd) return false;
  // With a clip the loaded charges alone decide, whatever ammo is left. Without one, just an ammo
  // count of exactly 0 blocks.
  if (clipCapacity > 0 ? clip <= 0 : ammo == 0) return false;
  // Any tilt below 90 degrees passes, a looser rule than the jetpack's.
  if (v->GetWorldUpAxis().dot(btVector3(0, 1, 0)) <= 0.0f) return false;
  if (c->m_airborne && !usableInAir) return false;
  return !MovementFlagged(*c);
}

// Judged by time alone, so a replica answers correctly from the replicated end time.
bool DashLogic::IsWorking() const { return g_FrameTimer.gameTime < dashEnd; }

void DashLogic::StartDash(Car& c, IVehiclePhysics& v) {
  const f32 s = v.steeringInput;
  const f32 t = v.throttleInput;
  // With no input the dash goes straight ahead. Steering alone leaves the forward share at 0 and
  // gives a purely sideways dash; reverse throttle gives a backward one.
  const f32 amount = (s == 0.0f && t == 0.0f) ? 1.0f : t;
  direction = FromBt(v.GetWorldForwardAxis()) * amount - FromBt(v.GetWorldRightAxis()) * s;
  const btRigidBody* body = BodyOf(&v);
  // Remembered so that the stop force takes away the speed gained since here and not what the car
  // already had.
  startSpeed = body ? body->getLinearVelocity().length() : 0.0f;
  stopForcePending = stopForceCoef != 0.0f;
  const f64 now = g_FrameTimer.gameTime;
  // The cooldown runs from the start of the dash, so the pause after it is shorter by the
  // duration.
  cooldownEnd = now + cooldown;
  dashEnd = now + duration;
  v.movementController.StartDash(1.1f * duration, now);
  ConsumeCharge();
  (void)c;
}

// A dash with the tension mechanic is refused here because Update launches it once charged.
bool DashLogic::Activate() {
  Car* c = ResolveCar();
  IVehiclePhysics* v = VehicleOf(c);
  if (!hasOwners || !c || !v || c->IsReplica() || tensionMechanic || !CanActivate()) return false;
  StartDash(*c, *v);
  return true;
}

void DashLogic::Update() {
  UpdateCounters();
  Car* c = ResolveCar();
  IVehiclePhysics* v = VehicleOf(c);
  // Replicas take crouch and times from snapshots, so they must not charge or launch on their own.
  if (!c || !v || c->IsReplica()) return;
  const f32 dt = g_FrameTimer.gameDelta;
  if (tensionMechanic) {
    if (active && CanActivate()) {
      chargeElapsed += dt;
      // The charge is spent in full at launch; a charge time of 0 launches on the first update
      // allowed.
      if (chargeTime <= chargeElapsed) {
        StartDash(*c, *v);
        chargeElapsed = 0.0f;
      }
    } else {
      chargeElapsed = std::max(chargeElapsed - dt, 0.0f);
    }
  }
  if (chargeTime > 0.0f) crouch = std::clamp(chargeElapsed / chargeTime * legsSuspension, -1.0f, 2.0f);
}

void DashLogic::PhysicsStep(f32) {
  Car* c = ResolveCar();
  IVehiclePhysics* v = VehicleOf(c);
  if (!c || !v) return;
  // A blocking vector longer than about 0.71 ends the dash. Setting the end time to 0 lets this
  // same step fall through to the braking below.
  if (v->blockingVector.length2() > 0.5f || notEnoughOwners || MovementFlagged(*c)) dashEnd = 0.0;
  const f64 now = g_FrameTimer.gameTime;
  btRigidBody* body = BodyOf(v);
  if (now < dashEnd) {
    v->movementController.SetDashThrust(true);
    // Rebuilt from the end time, which is replicated, so a replica follows the same force curve
    // without knowing the start.
    const f32 elapsed = duration - static_cast<f32>(std::max(dashEnd - now, 0.0));
    // At the bell's peak a body of mass 9500 under the default setting gets 1000 × forceGain; the
    // mass factor makes the acceleration the same for other masses.
    const f32 magnitude = DashBell(sharpness, elapsed, timeOffset) * 1000.0f * MassOf(body) * forceGain /
                          Car_PhysicsCarSkillMassMult.Float();
    const Vec3 vel = body ? FromBt(body->getLinearVelocity()) : Vec3();
    // The body's velocity is in m/s and the limits are in km/h, hence 3.6.
    const f32 speedFactor = DashSpeedFactor(vel.Length() * 3.6f, targetSpeed, maxSpeed, forceDegree);
    const Vec3 blocking = FromBt(v->blockingVector);
    // A blocking vector against the axis weakens the force: a dot product of -0.4 gives 0.6, never
    // less than minAxisFactor. No blocking gives 1.
    const f32 forwardFactor = std::clamp(1.0f + Dot(blocking, FromBt(v->GetWorldForwardAxis())), v->minAxisFactor, 1.0f);
    const f32 lateralFactor = std::clamp(1.0f + Dot(blocking, FromBt(v->GetWorldRightAxis())), v->minAxisFactor, 1.0f);
    Vec3 force = NormalisedOrZero(direction) * (magnitude * speedFactor * v->skillImpulseScale);
    force.x *= lateralFactor;
    force.z *= forwardFactor;
    if (body && Finite(force) && NonZero(force)) {
      body->activate(true);
      body->applyCentralForce(ToBt(force));
    }
    // The limit is the dash's number taken in the body's velocity units.
    if (body && maxSpeed > 0.0f) {
      const btVector3 lv = body->getLinearVelocity();
      // Scales the whole vector, so the cap changes the speed but not the heading.
      if (lv.length() > maxSpeed) body->setLinearVelocity(lv * (maxSpeed / lv.length()));
    }
    return;
  }
  if (!stopForcePending) return;
  v->movementController.SetDashThrust(false);
  if (!c->IsReplica() && body) {
    const Vec3 vel = FromBt(body->getLinearVelocity());
    const f32 speed = vel.Length();
    const Vec3 n = NormalisedOrZero(direction);
    const Vec3 u = NormalisedOrZero(vel);
    // Without a reference speed the stop force is not scaled down.
    const f32 share = v->skillReferenceSpeed > 0.0f ? std::min(speed / v->skillReferenceSpeed, 1.0f) : 1.0f;
    // With speed 30, start speed 10, reference 20, coefficient 0.5, scale 1 and motion along the
    // dash, the change is -0.5 × 20 = -10 along the direction. Motion at right angles to the dash
    // is not braked, and a car no faster than at the start gets nothing.
    const Vec3 change =
        n * (-share * Dot(u, n) * stopForceCoef * std::max(speed - startSpeed, 0.0f) * v->skillImpulseScale);
    if (Finite(change) && NonZero(change)) PushAndSend(*c, change, Vec3(), 2, false);
  }
  // Cleared after use so the braking happens once per dash; its replicated fall also tells
  // replicas that the dash is over.
  stopForcePending = false;
  v->movementController.StopDash();
}

void DashLogic::WriteNetState(BitStreamDelta& s) const {
  s.WriteUInt32(PackDirectionSpherical(NormalisedOrZero(direction)));
  // The clamp satisfies the range check in PackDashCrouch.
  s.WriteU8(PackDashCrouch(std::clamp(crouch, -1.0f, 2.0f)));
  s.WriteFloat(static_cast<f32>(cooldownEnd));
  s.WriteFloat(static_cast<f32>(dashEnd));
  s.WriteBool(stopForcePending);
}

bool DashLogic::ReadNetState(BitStreamDelta& s, f64 serverTime, f64 localTime) {
  const u32 dir = s.ReadUInt32();
  const u8 cr = s.ReadU8();
  const f32 cd = s.ReadFloat();
  const f32 de = s.ReadFloat();
  const bool pending = s.ReadBool();
  if (s.failed || !std::isfinite(cd) || !std::isfinite(de)) return false;
  direction = UnpackDirectionSpherical(dir);
  crouch = UnpackDashCrouch(cr);
  cooldownEnd = PhysicsSkillLocalTime(cd, serverTime, localTime);
  dashEnd = PhysicsSkillLocalTime(de, serverTime, localTime);
  // Must compare with the old flag before it is overwritten below. The change from pending to not
  // pending is the replica's signal to stop the dash in its movement controller.
  if (stopForcePending && !pending) {
    if (IVehiclePhysics* v = VehicleOf(ResolveCar())) {
      v->movementController.SetDashThrust(false);
      v->movementController.StopDash();
    }
  }
  stopForcePending = pending;
  return true;
}
