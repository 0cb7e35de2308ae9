/*
 * Decides when each leg of a walking car steps, stands or is in the air, and passes that on to the
 * leg poses and the vehicle's physics. UpdateCarLegsAnimation drives it: it gathers one input per
 * leg record, assigns phases if the legs changed, samples the car's motion, sets the mounts, runs
 * the gait clock and then poses the legs. That order matters, as the clock reads the sampled
 * speeds and the mounts, and the poses read the states it sets. Two schemes share the clock:
 * stepping legs lift when the running phase index reaches their own, paired legs alternate in two
 * groups at each period start.
 */
#include "Game/Car/LegsAnimationController.h"
#include "Game/Car/CarPartsTally.h"

#include <algorithm>
#include <cmath>

#include "Core/Time/FrameTimer.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"
#include "Engine/VehiclePhysics/WalkerController.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarRunningGearHelpers.h"

u32 LegsAnimationControllerComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind LegsAnimationControllerComponent::s_kind =
    LegsAnimationControllerComponentType::Describe("LegsAnimationControllerComponent");

namespace {
const Vec3 kUp(0.0f, 1.0f, 0.0f);
const Vec3 kForward(0.0f, 0.0f, -1.0f);

// Gives the zero vector for an input of almost no length, so callers can test the result instead
// of meeting a division by zero.
Vec3 SafeNormal(const Vec3& v) {
  const f32 l2 = Dot(v, v);
  return l2 > 1e-12f ? v * (1.0f / std::sqrt(l2)) : Vec3();
}

// Keeps the index into the inputs with the angle, since sorting breaks the link between position
// and leg.
struct PhaseRecord {
  u32 leg;
  f32 angle;
  bool mirrored;
};
}  // namespace

// Sorts the legs around the car by the angle of their mounts and deals out phases in that order.
// It also sizes the leg table, so it has to run before the clock and the mounts, which do nothing
// on a count mismatch.
void LegsAnimationControllerComponent::AssignGaitPhases(const LegGaitInput* in, u32 count) {
  if (legs.Size() != count) legs.Resize(count);
  PhaseRecord records[64];
  u32 n = 0, mirroredCount = 0, plainCount = 0;
  bool anyStepping = false;
  const Vec3 side = Cross(kForward, kUp);
  for (u32 j = 0; j < count && n < 64; ++j) {
    if (!in[j].present) continue;
    const Vec3 m = SafeNormal(in[j].mountDirection);
    // The angle is 0 straight behind the car and pi straight ahead, positive on the +x side.
    // Sorted downwards, the legs run from front to back on that side and then from back to front
    // on the other.
    f32 angle = std::acos(std::clamp(Dot(m, kForward * -1.0f), -1.0f, 1.0f));
    if (Dot(m, side) < 0.0f) angle = -angle;
    records[n++] = PhaseRecord{j, angle, in[j].mirrored};
    (in[j].mirrored ? mirroredCount : plainCount) += 1;
    anyStepping = anyStepping || in[j].stepping;
  }
  std::stable_sort(records, records + n, [](const PhaseRecord& a, const PhaseRecord& b) { return a.angle > b.angle; });
  if (anyStepping) {
    const u32 legsPerSide = std::max(mirroredCount, plainCount);
    phaseCount = legsPerSide;
    // The number of phase advances in one period, as UpdateGaitClock uses it. With a single leg
    // per side it is 0 and the phase index does not advance.
    phaseStep = legsPerSide / 2;
    if (legsPerSide > 8) {
      // Takes the smallest divisor from 3 up to the square root: 9 and 12 legs per side give 3,
      // while 10 finds none and keeps 5.
      for (u32 k = 3; k * k <= legsPerSide; ++k)
        if (legsPerSide % k == 0) {
          phaseStep = k;
          break;
        }
    }
    // Long rows repeat their pattern in g groups, so several legs of a side share a phase. With 12
    // per side g is 2 and there are 6 phases; with 16 g is also 2 and there are 8; 13 stays one
    // group of 13.
    if (legsPerSide > 11) {
      u32 g;
      if (legsPerSide % 8 == 0) g = std::min(legsPerSide / 8, 8u);
      else if (legsPerSide % 6 == 0) g = std::min(legsPerSide / 6, 6u);
      else if (legsPerSide % 4 == 0) g = std::min(legsPerSide / 4, 4u);
      else if (legsPerSide % 2 == 1) g = 1;
      else g = std::min(legsPerSide / 2, 2u);
      phaseCount = std::max(legsPerSide / g, 1u);
    }
  }
  u32 alternate = 0, plainIndex = 0, mirroredIndex = 0;
  for (u32 r = 0; r < n; ++r) {
    const LegGaitInput& leg = in[records[r].leg];
    u32& phase = legs[records[r].leg].phase;
    if (!leg.stepping) {
      // Alternating round the car pairs the diagonals on four legs: front and back on the +x side
      // get 0 and 1, then back and front on the other side get 0 and 1.
      phase = alternate;
      alternate ^= 1u;
      continue;
    }
    if (!records[r].mirrored) {
      phase = plainIndex++;
    } else {
      const u32 base = mirroredCount != 0 && phaseStep % mirroredCount == 0 ? phaseStep / 2 : phaseStep;
      // The mirrored side counts downwards from an offset, which sets it apart from the plain
      // side. Four mirrored legs with a phaseStep of 2 get 1, 0, 3, 2. Adding the count brings the
      // unsigned subtraction back from below zero before the remainder is taken.
      phase = (base - mirroredIndex - 1u + mirroredCount) % mirroredCount;
      ++mirroredIndex;
    }
    if (phaseCount != 0) phase %= phaseCount;
  }
  needsInit = false;
}

void LegsAnimationControllerComponent::SampleCarMotion(const Vec3& linear, const Vec3& angular, const Quat& rotation,
                                                       f32 dt, bool flagged) {
  velocity = linear;
  angularVelocity = angular;
  speed = linear.Length();
  angularSpeed = angular.Length();
  // A fixed share per call, whatever dt is, so this is meant to be called once a frame.
  smoothedVelocity = smoothedVelocity + (velocity - smoothedVelocity) * kSmoothing;
  smoothedAngularVelocity = smoothedAngularVelocity + (angularVelocity - smoothedAngularVelocity) * kSmoothing;
  const Vec3 up = rotation.Rotate(kUp);
  const Vec3 forward = rotation.Rotate(kForward);
  const Vec3 side = Cross(forward, up);
  const f32 yawRate = Dot(up, smoothedAngularVelocity);
  Vec3 direction;
  if (speed < 3.0f) {
    direction = SafeNormal(forward - up * Dot(forward, up));
  } else {
    const f32 c = Dot(forward, smoothedVelocity);
    if (std::fabs(c) < 1.0f) {
      // Travel that is almost purely sideways says little about facing. Only the sign of c
      // survives the normalising below, and c = 0 leaves a zero direction.
      direction = forward * c;
    } else {
      direction = SafeNormal(smoothedVelocity - up * Dot(smoothedVelocity, up));
      if (c < -1.0f) direction = direction * -1.0f;  // backwards still faces forward
    }
  }
  direction = SafeNormal(direction);
  // Holds the direction within a cone around the car's forward axis, on the side it leans to. With
  // no lean either way the sign is 0 and the forward axis is left.
  if (Dot(direction, forward) < std::cos(kHeadingCone)) {
    const f32 s = Dot(direction, side);
    const f32 sign = s > 0.0f ? 1.0f : s < 0.0f ? -1.0f : 0.0f;
    direction = forward * std::cos(kHeadingCone) + side * (std::sin(kHeadingCone) * sign);
  }
  if (resetHeading || flagged) {
    heading = forward;
    resetHeading = false;
    return;
  }
  if (Dot(direction, direction) > 0.0f && !standingStill) {
    // Leads the heading into the turn: a positive yaw rate turns the car towards -side. With the
    // direction straight ahead, 1 radian per second shifts it by about 27 degrees.
    Vec3 target = SafeNormal(SafeNormal(direction) - side * (0.5f * yawRate));
    const f32 t = std::clamp(kHeadingRate * dt, 0.0f, 1.0f);
    heading = heading + (target - heading) * t;
  }
}

namespace {
// What both schemes share: a new leg plants or falls, a planted one without contact and one in the air
// follow the contact. True when the state was one of those.
bool SharedLegTransition(LegGait& leg, const LegGaitInput& in, f64 now, u32& next) {
  // The result goes into `next` and is valid only when this returns true; a planted leg with
  // contact and a stepping leg are left to the caller's scheme.
  const f64 timeout = now + LegsAnimationControllerComponent::kAirTimeout;
  switch (leg.state) {
    case kLegNew:
      leg.airTimeout = timeout;
      next = leg.groundHit ? kLegPlanted : kLegAirborne;
      return true;
    case kLegPlanted:
      if (in.contact) return false;
      leg.airTimeout = timeout;
      next = kLegAirborne;
      return true;
    case kLegStepping:
      return false;
    default:
      if (in.contact) leg.airTimeout = timeout;
      next = in.contact ? kLegPlanted : kLegAirborne;
      return true;
  }
}

// A step ends: the leg lands, or is in the air when it has no contact.
u32 EndStep(LegGait& leg, const LegGaitInput& in, f64 now) {
  // Set at the end of a step whether or not there is contact, and cleared at the start of the next
  // UpdateGaitClock.
  leg.justLanded = true;
  if (in.contact) return kLegPlanted;
  leg.airTimeout = now + LegsAnimationControllerComponent::kAirTimeout;
  return kLegAirborne;
}
}  // namespace

u32 LegsAnimationControllerComponent::UpdateSteppingLeg(LegGait& leg, const LegGaitInput& in,
                                                        const LegGaitFrame& frame) const {
  const bool turnGait = frame.gaitType == 3;
  // The exact comparison holds because the clock caps elapsed at the period. Clearing the end time
  // ends a running step at once and lets a planted leg lift as soon as its phase comes up again.
  if (standing && elapsed == period) leg.stepEndTime = 0.0;
  u32 next = leg.state;
  if (SharedLegTransition(leg, in, frame.now, next)) return next;
  if (leg.state == kLegPlanted) {
    if (!turnGait && phaseIndex == static_cast<i32>(leg.phase) && frame.now >= leg.stepEndTime && !standing) {
      leg.stepEndTime = frame.now + period;
      return kLegStepping;
    }
    return kLegPlanted;
  }
  if (leg.stepEndTime <= frame.now || !in.contact || turnGait) {
    next = EndStep(leg, in, frame.now);
    // After landing, the same field serves as the earliest time of the next lift, so the leg
    // stands for at least one period.
    if (next == kLegPlanted) leg.stepEndTime = frame.now + period;
    return next;
  }
  return kLegStepping;
}

u32 LegsAnimationControllerComponent::UpdatePairedLeg(LegGait& leg, const LegGaitInput& in,
                                                      const LegGaitFrame& frame) const {
  const bool turnGait = frame.gaitType == 3;
  u32 next = leg.state;
  if (SharedLegTransition(leg, in, frame.now, next)) return next;
  // elapsed is set to 0 in the frame a period starts, and that is when a group may lift. The group
  // is phase 0 while groupToggle is set and phase 1 otherwise, so a leg whose phase is above 1
  // would not lift here.
  if (leg.state == kLegPlanted)
    return !turnGait && leg.phase == (groupToggle ? 0u : 1u) && elapsed == 0.0f && !standing ? kLegStepping
                                                                                               : kLegPlanted;
  // The next period start ends the step, so a paired leg is in the air for one period and its
  // group then stands for the next.
  if (elapsed == 0.0f || standing || !in.contact || turnGait) return EndStep(leg, in, frame.now);
  return kLegStepping;
}

// A first pass over the legs collects what the clock needs, the clock then advances, and a second
// pass moves each leg's state on with the new values. Merging the passes would let early legs see
// a stale period or phase.
bool LegsAnimationControllerComponent::UpdateGaitClock(const LegGaitFrame& frame, const LegGaitInput* in, u32 count,
                                                       bool& periodToggle) {
  if (legs.Size() != count) return false;  // the phases are assigned first
  const Vec3 up = frame.carRotation.Rotate(kUp);
  const Vec3 forward = frame.carRotation.Rotate(kForward);
  const bool driving = std::fabs(frame.inputs[0]) > 0.05f || frame.inputs[1] != 0.0f || frame.inputs[2] != 0.0f;
  const bool moving = angularSpeed > 0.3f || speed > 3.0f;
  bool straying = false;
  bool allAirborne = true;
  u32 live = 0;
  f32 stepTimes = 0.0f;
  i32 front = -1;
  f32 frontDistance = 0.0f;
  for (u32 j = 0; j < count; ++j) {
    if (!in[j].present) continue;
    LegGait& leg = legs[j];
    leg.justLanded = false;
    ++live;
    allAirborne = allAirborne && leg.state == kLegAirborne;
    stepTimes += in[j].stepTime;
    const f32 along = Dot(in[j].foot - frame.carPosition, forward);
    if (front < 0 || along > frontDistance) {
      front = static_cast<i32>(j);
      frontDistance = along;
    }
    // A foot left away from its mount on a car that is almost still keeps the clock running until
    // it has been brought back. At a vertical scale of 1 this starts at about 1.22 units of
    // distance across the up axis.
    if (leg.state == kLegStepping && speed < 1.0f && angularSpeed < 1.0f) {
      Vec3 d = in[j].foot - in[j].mount;
      d = d - up * Dot(d, up);
      if (Dot(d, d) > 1.5f * in[j].verticalScale) straying = true;
    }
  }
  if (live == 0) allAirborne = false;
  const f32 averageStep = count ? stepTimes / static_cast<f32>(count) : 0.0f;
  elapsed = std::min(elapsed + frame.dt, period);
  bool periodStarted = false;
  if ((!driving && !moving && !straying) || allAirborne || frame.gaitType == 3) {
    // The car comes to stand only once the running period is complete, so steps under way can
    // finish. The phase index of -1 makes the next advance start at phase 0.
    if (!standing && elapsed >= period) {
      standing = true;
      phaseIndex = -1;
      nextPhaseTime = 0.0;
    }
  } else {
    if (elapsed >= period) {
      // Makes the front leg's group go first after turning in place. If its phase is 0 the toggle
      // is set to false here, the flip below makes it true, and phase 0 lifts; a front leg in
      // phase 1 works the other way round.
      if (lastGaitType == 3 && front >= 0) groupToggle = legs[static_cast<u32>(front)].phase != 0;
      // The caller gets the value from before the flip.
      periodToggle = groupToggle;
      periodStarted = true;
      period = averageStep;
      standing = false;
      groupToggle = !groupToggle;
      elapsed = 0.0f;
    }
    if (phaseCount != 0 && phaseStep > 0 && nextPhaseTime <= frame.now) {
      phaseIndex = static_cast<i32>((static_cast<u32>(phaseIndex + 1)) % phaseCount);
      // With a period of 0.6 and a phaseStep of 3 the phase moves on each 0.2 seconds.
      nextPhaseTime = frame.now + period / static_cast<f32>(phaseStep);
    }
  }
  for (u32 j = 0; j < count; ++j) {
    if (!in[j].present) continue;
    LegGait& leg = legs[j];
    const u32 next = in[j].stepping ? UpdateSteppingLeg(leg, in[j], frame) : UpdatePairedLeg(leg, in[j], frame);
    // A change of gait takes new start values even when the state stays the same, since the new
    // gait computes its offsets differently. A leg that stays in the air is left out.
    const bool gaitChanged = frame.gaitType != lastGaitType && !(leg.state == kLegAirborne && next == kLegAirborne);
    if (next != leg.state || gaitChanged) {
      OnLegStateChange(leg, in[j], lastGaitType == 3 && frame.gaitType != 3);
      leg.state = next;
      stateChangeTime = frame.now + 1.0;
    }
  }
  lastGaitType = frame.gaitType;
  standingStill = standing && frame.gaitType != 3 && !allAirborne;
  return periodStarted;
}

void LegsAnimationControllerComponent::OnLegStateChange(LegGait& leg, const LegGaitInput& in,
                                                        bool leavingTurnGait) const {
  leg.stepStart = in.foot;
  const Vec3& s = in.leg.scale;
  // With a zero in the scale the conversion would divide by it, so the leg keeps its earlier
  // footStart.
  if (s.x != 0.0f && s.y != 0.0f && s.z != 0.0f) leg.footStart = in.leg.InverseTransformPoint(in.foot);
  leg.liftStart = leavingTurnGait ? Vec3() : leg.lift;
  leg.normalOffsetStart = leavingTurnGait ? Vec3() : leg.normalOffset;
}

void UpdateCarLegsAnimation(Car& car, f32 dt) {
  IVehiclePhysics* vehicle = car.Vehicle();
  const Vector<CarVerticalLegRecord>& records = car.VerticalLegs();
  if (!vehicle || records.Empty() || !LegsAnimationControllerComponentType::StorageOf(&car)) {
    if (LegsAnimationControllerComponentType::Get(&car)) LegsAnimationControllerComponentType::Remove(&car);
    return;
  }
  // Tested before GetOrAdd, after which the component would exist and the first use could no
  // longer be told apart.
  if (!LegsAnimationControllerComponentType::Get(&car) && !car.IsReplica())
    CarPartsTally::MarkCarried(CarPartsTally::Kind::Legs);
  LegsAnimationControllerComponent* legs = LegsAnimationControllerComponentType::GetOrAdd(&car);
  // Warm-up: the inputs' table only grows.
  static Vector<LegGaitInput> s_inputs;
  const u32 count = records.Size();
  if (s_inputs.Size() < count) s_inputs.Resize(count);
  const Transform& t = car.GetTransform();
  for (u32 j = 0; j < count; ++j) {
    const CarVerticalLegRecord& r = records[j];
    LegGaitInput& in = s_inputs[j];
    in = LegGaitInput();
    EngineEntity* shown = EntityIdTable::Get(r.owner.hasSubPart ? r.owner.subPart : r.owner.part);
    if (!r.unit || !shown || shown->IsRemoved()) continue;
    in.present = true;
    in.stepping = r.millipedeAnim;
    in.mirrored = shown->GetLocalTransform().scale.x < 0.0f;
    in.contact = r.unit->GetContactObject() != nullptr;
    in.stepTime = r.unit->GetStepTime();
    const btVector3& mount = r.unit->GetMountInCar();
    in.mountDirection = Vec3(mount.x(), mount.y(), mount.z());
    in.mount = t.TransformPoint(in.mountDirection);
    // The foot bone as the leg's pose holds it.
    in.foot = cargear::PosedBoneWorld(*shown, r.footBone);
    in.verticalScale = shown->GetTransform().scale.y;
    in.leg = shown->GetTransform();
  }
  if (legs->needsInit || legs->legs.Size() != count) {
    if (legs->period == 0.0f) {
      f32 sum = 0.0f;
      for (u32 j = 0; j < count; ++j) sum += s_inputs[j].stepTime;
      // Starting with elapsed equal to the period lets the first frame of motion begin a step
      // period at once. `count` is above 0, as an empty record list returned earlier.
      legs->period = legs->elapsed = sum / static_cast<f32>(count);
    }
    legs->AssignGaitPhases(s_inputs.Data(), count);
  }
  // After AssignGaitPhases, which may resize the legs, and before the clock, where a new leg uses
  // the flag to choose between planted and airborne.
  for (u32 j = 0; j < count; ++j) legs->legs[j].groundHit = s_inputs[j].contact;
  legs->SampleCarMotion(car.GetLinearVelocity(), car.GetAngularVelocity(), t.rotation, dt, car.m_movementPartFlag);
  legs->UpdateLegMounts(car, s_inputs.Data(), count);
  WalkerController* walker = vehicle->GetWalkerController();
  LegGaitFrame frame;
  frame.gaitType = walker ? walker->gaitState : 1;
  if (walker) {
    frame.inputs[0] = walker->forwardTracker.value;
    frame.inputs[1] = walker->sideTracker.value;
    frame.inputs[2] = walker->turnInput;
  }
  frame.now = g_FrameTimer.gameTime;
  frame.dt = dt;
  frame.carPosition = t.position;
  frame.carRotation = t.rotation;
  bool toggle = false;
  // The legs that lift into a step this frame, for the battle's tally.
  u32 wasStepping = 0;
  // The states from before the clock, one bit per leg, so that only fresh lifts are counted below.
  // The mask has room for the first 32 legs.
  for (u32 j = 0; j < count && j < 32; ++j)
    if (legs->legs[j].state == kLegStepping) wasStepping |= 1u << j;
  const bool periodStarted = legs->UpdateGaitClock(frame, s_inputs.Data(), count, toggle);
  if (!car.IsReplica())
    for (u32 j = 0; j < count && j < 32; ++j)
      if (legs->legs[j].state == kLegStepping && !(wasStepping & (1u << j))) CarPartsTally::CountAct(CarPartsTally::Kind::Legs);
  legs->UpdateLegPoses(car, frame, s_inputs.Data(), count);
  // The vehicle's legs take their gait states (planted 1, stepping 3, airborne 4), which their rows and
  // the walker's stabilisation test; the walker takes the step side at each period start and the
  // share of the period that has run.
  for (u32 j = 0; j < count; ++j)
    if (s_inputs[j].present) records[j].unit->SetWalkState(static_cast<i32>(legs->legs[j].state));
  if (!walker) return;
  if (periodStarted) walker->reversed = toggle;
  // Without a period the progress is 0, which avoids a division by zero.
  walker->stepProgress = legs->period > 0.0f ? std::clamp(legs->elapsed / legs->period, 0.0f, 1.0f) : 0.0f;
}
