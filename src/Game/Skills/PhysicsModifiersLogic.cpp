// Physics modifiers and hopping: combined phases, the phase state machine, the ram push, the hop and
// its suspension sets, and their replicated states.
#include "Game/Skills/PhysicsModifiersLogic.h"

#include <algorithm>
#include <cmath>

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Skills/ModuleBodies.h"
#include "Game/Skills/ModuleEffects.h"

namespace physicsmodifiers {
using ModuleBodies::MovementFlagged;
// A table key with the range its value is clamped to. The range bounds one owner's share, not the
// sum over the owners.
struct Key {
  const char* name;
  f32 low, high;
};
// Refresh pairs entry k with Floats()[k], so the order here must follow the floats of
// LegsModifiers. Reordering one side alone would put values into the wrong fields.
const Key kLegsKeys[LegsModifiers::kFloats] = {
    {"legs_suspension", -1, 2},
    {"legs_engine_speed_coef", -1, 10},
    {"legs_linear_constrain_limiter_coef", -1, 10},
    {"legs_angular_constrain_limiter_coef", -1, 10},
    {"legs_steer_engine_speed_coef", -1, 10},
    {"engine_power_coef", -1, 10},
    {"engine_speed_limit_coef", -1, 10},
    {"protection", -1, 10},
    {"contact_impulse_coef", -1, 10},
    {"contact_damage_coef", -1, 10},
};

}  // namespace physicsmodifiers

using namespace physicsmodifiers;

LegsModifiers LegsModifiers::Scaled(f32 t) const {
  LegsModifiers out;
  for (u32 i = 0; i < kFloats; ++i) out.Floats()[i] = Floats()[i] * t;
  // Replaces the linear result of the loop: at t = 0.5 the other floats are halved while the
  // suspension falls to a quarter.
  out.legsSuspension = legsSuspension * t * t;
  return out;
}

// ---- physics modifiers ----

void PhysicsModifiersLogic::Refresh(const PhysicsSkillRefreshArgs& args) {
  PhysicsCarSkillLogic::Refresh(args);
  // The phases are summed over the owners below, so values left from an earlier refresh would be
  // counted again.
  firstPhase = secondPhase = LegsModifiers();
  firstDuration = secondDuration = transitionTime = 0.0f;
  hasSecondPhase = false;
  // Both come from the owners the car has now: a part shot off takes its flags along.
  notUsableInAir = tensionMechanic = false;
  Car* c = ResolveCar();
  for (u32 i = 0; c && i < owners.Size(); ++i) {
    const CarPart* owner = LiveOwner(i);
    ScriptTable t;
    if (!owner || !OwnerTable(*owner, &t)) continue;
    hasOwners = true;
    firstDuration = std::max(firstDuration, ReadValue(*c, *owner, t, "first_phase_duration", 0.0f));
    secondDuration = std::max(secondDuration, ReadValue(*c, *owner, t, "second_phase_duration", 0.0f));
    transitionTime = std::max(transitionTime, ReadValue(*c, *owner, t, "transition_time", 0.0f));
    notUsableInAir |= ReadFlag(*c, *owner, t, "cant_use_in_the_air");
    tensionMechanic = ReadFlag(*c, *owner, t, "tension_mechanic");
    // Adds one owner's phase table to the running sum and returns whether the owner has that
    // table; for the second phase this result decides hasSecondPhase.
    auto addPhase = [&](const char* key, LegsModifiers& phase) {
      ScriptTable m;
      if (!t.GetTable(key, m)) return false;
      for (u32 k = 0; k < LegsModifiers::kFloats; ++k)
        phase.Floats()[k] += std::clamp(ReadValue(*c, *owner, m, kLegsKeys[k].name, 0.0f), kLegsKeys[k].low, kLegsKeys[k].high);
      phase.forcedForward |= ReadFlag(*c, *owner, m, "need_forced_forward_movement");
      return true;
    };
    addPhase("first_phase_modifiers", firstPhase);
    hasSecondPhase |= addPhase("second_phase_modifiers", secondPhase);
  }
  // Guards the division. The sums are spread over the movers: two owners giving 0.5 each on a car
  // with four movers yield 0.25.
  if (args.moverCount == 0) return;
  const f32 movers = static_cast<f32>(args.moverCount);
  for (u32 k = 0; k < LegsModifiers::kFloats; ++k) {
    firstPhase.Floats()[k] /= movers;
    if (hasSecondPhase) secondPhase.Floats()[k] /= movers;
  }
}

// PhysicsStep asks this during the first phase too, so conditions such as overheating or leaving
// the ground with "cant_use_in_the_air" also end a phase that is already running.
bool PhysicsModifiersLogic::CanActivate() {
  Car* c = ResolveCar();
  if (!hasOwners || !c || notEnoughOwners || overheated || g_FrameTimer.gameTime < cooldownEnd) return false;
  if (c->m_airborne && notUsableInAir) return false;
  return !MovementFlagged(*c);
}

bool PhysicsModifiersLogic::Activate() {
  Car* c = ResolveCar();
  if (!hasOwners || !CanActivate() || !c || c->IsReplica() || !c->Vehicle()) return false;
  // From idle the first phase begins. A second activation during the first phase moves on to the
  // second phase, but only for a logic with heat; in every other state nothing changes and the
  // call fails.
  const i32 before = state;
  if (state == 0)
    state = 1;
  else if (state == 2 && hasHeat)
    state = 3;
  if (state == before) return false;
  // Only the fade is timed here; PhysicsStep sets the phase's own end once the fade is over.
  transitionEnd = g_FrameTimer.gameTime + transitionTime;
  return true;
}

f32 PhysicsModifiersLogic::GetRemainingTime() const {
  // An unset or past phaseEnd gives 0, never a negative time.
  return static_cast<f32>(std::max(phaseEnd - g_FrameTimer.gameTime, 0.0));
}

void PhysicsModifiersLogic::PhysicsStep(f32 step) {
  Car* c = ResolveCar();
  const f64 now = g_FrameTimer.gameTime;
  // A running cooldown halts the whole state machine. Replicas do not step it, since ReadNetState
  // hands them the finished values.
  if (!c || c->IsReplica() || !hasOwners || now < cooldownEnd) return;
  pushRearm = std::max(pushRearm - step, 0.0f);
  const f32 remaining = static_cast<f32>(transitionEnd - now);
  // Shared by states 1 and 3, which fade a phase in. State 0 is idle, 2 and 4 hold the first and
  // second phase, and 5 fades out.
  auto entering = [&](const LegsModifiers& phase, f32 duration, i32 next) {
    if (now < transitionEnd) {
      // With a transition of 2 s and 0.5 s left, the phase is applied at 1 - 0.25 = 0.75 of its
      // strength.
      current = phase.Scaled(transitionTime > 0.0f ? 1.0f - remaining / transitionTime : 1.0f);
      return;
    }
    // The fade is over, so the exact phase replaces the scaled one. Its duration counts from here
    // and not from the activation.
    current = phase;
    phaseEnd = now + duration;
    state = next;
    ModuleEffects::Count(ModuleEffects::Effect::ModifiersApplied);
  };
  switch (state) {
    case 1:
      entering(firstPhase, firstDuration, 2);
      break;
    case 2:
      // The step length is the amount, which makes "heat_inc" a rate per second. Each call also
      // moves the start of cooling ahead, and an overheat caused here ends the phase in the same
      // step.
      AddHeat(heatDecreaseTimeout, step);
      // A first phase duration of 0 sets no time limit. With the tension mechanic the phase lasts
      // only while the fire group is held.
      if (overheated || (firstDuration > 0.0f && now >= phaseEnd) || !CanActivate() || (tensionMechanic && !active)) {
        state = hasSecondPhase ? 3 : 5;
        transitionEnd = now + transitionTime;
      }
      break;
    case 3:
      entering(secondPhase, secondDuration, 4);
      break;
    case 4:
      // No heat is added in this state, so what the first phase built up drains in UpdateCounters,
      // and reaching 0 ends the phase.
      if ((hasHeat && heat == 0.0f) || (secondDuration > 0.0f && now >= phaseEnd)) {
        state = 5;
        transitionEnd = now + transitionTime;
      }
      break;
    case 5:
      if (now < transitionEnd && transitionTime > 0.0f) {
        // Fades out the phase that was held last: 0.5 s left of 2 s leaves a quarter of it.
        current = (hasSecondPhase ? secondPhase : firstPhase).Scaled(remaining / transitionTime);
        break;
      }
      current = LegsModifiers();
      state = 0;
      phaseEnd = 0.0;
      // The cooldown counts from the end of the fade-out, so phases and transitions do not use it
      // up.
      if (cooldown > 0.0f) cooldownEnd = now + cooldown;
      ModuleEffects::Count(ModuleEffects::Effect::ModifiersCleared);
      break;
    default:
      break;
  }
}

bool PhysicsModifiersLogic::OnRam(EngineEntity& other, const Vec3& point, const Vec3& normal, f32 relativeSpeed) {
  const f32 coef = current.contactImpulse;
  // Only the fully entered first phase pushes. The negated comparison also turns away a NaN
  // coefficient.
  if (state != 2 || !(coef > 0.0f) || pushRearm > 0.0f) return false;
  Car* c = ResolveCar();
  IVehiclePhysics* v = VehicleOf(c);
  if (!c || !v || !v->body || !v->body->body || v->body->body->getInvMass() <= 0.0f) return false;
  const Vec3 up(0, 1, 0);
  // Drops the vertical part without normalising the rest, so steep contacts push less: a normal of
  // (0.6, 0.8, 0) keeps a length of 0.6. A purely vertical one leaves zero, which PushAndSend
  // refuses.
  const Vec3 n = normal - up * Dot(normal, up);
  const f32 mass = 1.0f / v->body->body->getInvMass();
  // The impulse points against the flattened normal and grows with this car's own mass:
  // coefficient 0.5, mass 1000, speed 10 and scale 1 give 5000 for a horizontal unit normal.
  const Vec3 impulse = n * (-coef * mass * relativeSpeed * v->skillImpulseScale);
  // Nothing for an entity without an active dynamic body.
  if (!PushAndSend(other, impulse, point, 1, true)) return false;
  // Set only after a push that took effect, so a refused one does not block the next contact.
  // PhysicsStep counts it down, and contacts within this 0.1 s give no further push.
  pushRearm = 0.1f;
  return true;
}

// ReadNetState must read the same fields in the same order. Times go out as absolute server times
// and are moved to the local clock by the reader.
void PhysicsModifiersLogic::WriteNetState(BitStreamDelta& s) const {
  for (u32 k = 0; k < LegsModifiers::kFloats; ++k) s.WriteFloat(current.Floats()[k]);
  s.WriteBool(current.forcedForward);
  s.WriteFloat(static_cast<f32>(cooldownEnd));
  s.WriteFloat(static_cast<f32>(transitionEnd));
  s.WriteFloat(static_cast<f32>(phaseEnd));
  s.WriteU8(static_cast<u8>(state));
  s.WriteFloat(heat);
  s.WriteBool(overheated);
}

bool PhysicsModifiersLogic::ReadNetState(BitStreamDelta& s, f64 serverTime, f64 localTime) {
  // Everything is read into locals and taken over only after the check below, so a refused record
  // leaves the held state whole.
  LegsModifiers record;
  bool finite = true;
  for (u32 k = 0; k < LegsModifiers::kFloats; ++k) {
    record.Floats()[k] = s.ReadFloat();
    finite &= std::isfinite(record.Floats()[k]);
  }
  record.forcedForward = s.ReadBool();
  const f32 cd = s.ReadFloat();
  const f32 te = s.ReadFloat();
  const f32 pe = s.ReadFloat();
  const u8 st = s.ReadU8();
  const f32 h = s.ReadFloat();
  const bool over = s.ReadBool();
  // States run from 0 to 5; a higher one would match no case in PhysicsStep.
  if (s.failed || !finite || !std::isfinite(cd) || !std::isfinite(te) || !std::isfinite(pe) || !std::isfinite(h) || st > 5)
    return false;
  current = record;
  cooldownEnd = PhysicsSkillLocalTime(cd, serverTime, localTime);
  transitionEnd = PhysicsSkillLocalTime(te, serverTime, localTime);
  phaseEnd = PhysicsSkillLocalTime(pe, serverTime, localTime);
  state = st;
  heat = h;
  overheated = over;
  return true;
}

// ---- hopping ----

void HoppingLogic::Refresh(const PhysicsSkillRefreshArgs& args) {
  PhysicsCarSkillLogic::Refresh(args);
  Car* c = ResolveCar();
  // The values are those of the owners the car has now, each the largest of theirs (a single owner's
  // negative clamp stays negative).
  hoppingDuration = enginePowerMul = 0.0f;
  // Two sets are kept: base comes from the root of the owner's definition, hopping from its
  // "physics_hopping" table. ApplySuspension picks one of them by state.
  base = hopping = HoppingSuspension();
  bool first = true;
  for (u32 i = 0; c && i < owners.Size(); ++i) {
    const CarPart* owner = LiveOwner(i);
    ScriptTable t;
    if (!owner || !OwnerTable(*owner, &t) || !owner->Def()->scriptTable) continue;
    hasOwners = true;
    hoppingDuration = std::max(hoppingDuration, ReadValue(*c, *owner, t, "hopping_duration", 0.0f));
    enginePowerMul = std::max(enginePowerMul, ReadValue(*c, *owner, t, "hopping_engine_power_mul", 0.0f));
    auto readSet = [&](const ScriptTable& table, HoppingSuspension& set) {
      static const char* const kKeys[11] = {"cfm", "erp", "height", "hard_height", "suspension_clamp_high",
                                            "suspension_clamp_low", "speed_factor_suspension_gain",
                                            "speed_factor_suspension_sensitivity", "accel_factor_suspension_gain",
                                            "accel_factor_suspension_sensitivity", "strafe_suspension_mul"};
      // Walks the set as an array starting at cfm, so HoppingSuspension must keep these eleven
      // floats adjacent and in the order of kKeys.
      f32* values = &set.cfm;
      for (u32 k = 0; k < 11; ++k) {
        f32 v = 0.0f;
        // The last five pass through the gameplay modifiers.
        if (k >= 6)
          v = ReadValue(*c, *owner, table, kKeys[k], 0.0f);
        else
          table.GetFloat(kKeys[k], v);
        // The first owner assigns instead of comparing with the preset, since a maximum against 0
        // would lose a clamp of -0.3. With a second owner at -0.1 the result is -0.1.
        values[k] = first ? v : std::max(values[k], v);
      }
    };
    readSet(*owner->Def()->scriptTable, base);
    readSet(t, hopping);
    first = false;
  }
  if (args.reset) ApplySuspension();
}

bool HoppingLogic::CanActivate() {
  Car* c = ResolveCar();
  // Requiring state 0 means that a hop in progress cannot be restarted or extended.
  return hasOwners && g_FrameTimer.gameTime >= cooldownEnd && c && !physicsmodifiers::MovementFlagged(*c) && state == 0;
}

bool HoppingLogic::Activate() {
  if (!CanActivate()) return false;
  // Must be set before ApplySuspension, which chooses the hopping set by it.
  state = 1;
  hoppingEnd = g_FrameTimer.gameTime + hoppingDuration;
  ApplySuspension();
  // A replica can start a hop through this method as well; only the count is limited to the
  // authoritative copy.
  if (Car* c = ResolveCar(); c && !c->IsReplica()) ModuleEffects::Count(ModuleEffects::Effect::HopsStarted);
  return true;
}

void HoppingLogic::Update() {
  UpdateCounters();
  Car* c = ResolveCar();
  // A replica does not end a hop by its own clock; it waits for ReadNetState to report the change.
  if (!c || c->IsReplica()) return;
  const f64 now = g_FrameTimer.gameTime;
  if (state == 1 && now >= hoppingEnd) {
    // State goes back first so that ApplySuspension restores the base set. The cooldown counts
    // from the end of the hop, not from its start.
    state = 0;
    cooldownEnd = now + cooldown;
    hoppingEnd = 0.0;
    ApplySuspension();
    ModuleEffects::Count(ModuleEffects::Effect::HopsEnded);
  }
}

f32 HoppingLogic::GetRemainingTime() const {
  return static_cast<f32>(std::max(hoppingEnd - g_FrameTimer.gameTime, 0.0));
}

// Sends the set for the current state to the suspension of each live owner and returns the sum of
// what the car reports for them. Owners that are gone or flagged dead are skipped.
u32 HoppingLogic::ApplySuspension() {
  Car* c = ResolveCar();
  if (!c) return 0;
  const HoppingSuspension& set = state == 1 ? hopping : base;
  // The record's order: 1.0, hard height, height, cfm, erp, 0, clamp high, clamp low, 400, 20, 0, 1.0,
  // flags; the speed, acceleration and strafe terms that follow are the vehicle's to take once its
  // wheel record carries them.
  SuspensionPreset record;
  record.rollCentreFraction = 1.0f;
  record.maxLength = set.hardHeight;
  record.restLength = set.height;
  record.softness = set.cfm;
  record.springRate = set.erp;
  record.activeGain = 0.0f;
  record.activeMax = set.clampHigh;
  record.activeMin = set.clampLow;
  record.activeRate = 400.0f;
  record.springImpulseCoefficient = 20.0f;
  record.dampingCoefficient = 0.0f;
  record.staticLoadCoefficient = 1.0f;
  u32 applied = 0;
  for (u32 i = 0; i < owners.Size(); ++i) {
    CarPart* owner = LiveOwner(i);
    if (!owner || (owner->m_stateFlags & ENTITY_DEAD)) continue;
    applied += c->SetSuspensionTarget(owner, record);
  }
  return applied;
}

void HoppingLogic::WriteNetState(BitStreamDelta& s) const {
  s.WriteFloat(static_cast<f32>(cooldownEnd));
  s.WriteFloat(static_cast<f32>(hoppingEnd));
  // State is only ever 0 or 1 here, so one bit carries it.
  s.WriteBool(state == 1);
}

bool HoppingLogic::ReadNetState(BitStreamDelta& s, f64 serverTime, f64 localTime) {
  const f32 cd = s.ReadFloat();
  const f32 he = s.ReadFloat();
  const bool hoppingNow = s.ReadBool();
  if (s.failed || !std::isfinite(cd) || !std::isfinite(he)) return false;
  cooldownEnd = PhysicsSkillLocalTime(cd, serverTime, localTime);
  hoppingEnd = PhysicsSkillLocalTime(he, serverTime, localTime);
  const i32 next = hoppingNow ? 1 : 0;
  // The suspension is set again only when the state differs, so repeated updates of the same hop
  // change just the times. State is stored first because ApplySuspension reads it.
  if (next != state) {
    state = next;
    ApplySuspension();
  }
  return true;
}
