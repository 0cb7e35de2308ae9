/*
 * Drives a weapon that pulls a target in, holds it and pushes it away, all from one fire button.
 * GravityGun::Think runs on the authority, gathers the frame's state into GravityGunInputs, lets
 * GravityGunLogic::Step decide, and carries out the returned actions on the magnetic emitter and
 * the cooldown. The logic object touches no entity, so its rules depend only on its inputs and its
 * own charge and cooldown times. Replicas skip the step and take those times and the emitter's
 * state from the snapshot.
 */
#include "Game/Entity/FamilyTally.h"
#include "Game/Weapons/GravityGun.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarNetState.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Skills/MagneticEmitters.h"
#include "Game/Entity/SnapshotContext.h"
#include "Engine/Entity/EntityList.h"

DURN_RTTI_CLASS_RECYCLED(GravityGun, Weapon, "GravityGun");

GravityGun* AsGravityGun(EngineEntity* entity) {
  return entity && entity->IsA(GravityGun::s_class) ? static_cast<GravityGun*>(entity) : nullptr;
}

// Returns the fraction still to go, not the part done: 1 at the start and 0 when full. With a
// charging time of 2 and 0.5 seconds left it is 0.25. A charging time of 0 counts as complete.
f32 GravityGunLogic::ChargeProgress(f64 now, f32 chargingTime) const {
  const f32 t = pushTrappedMode ? trappedChargingTime : chargingTime;
  return t > 0.0f ? static_cast<f32>(std::max(chargeEnd - now, 0.0)) / t : 0.0f;
}

bool GravityGunLogic::PullCoolingDown(const GravityGunInputs& in) const {
  // A gun that cannot push uses the weapon's own cooldown for pulling; one that can push keeps a
  // separate pull cooldown, so it may still push meanwhile.
  if (!in.canPush) return in.cooling;
  return pullCooldownTime > 0.0f && in.now < pullCooldownEnd;
}

// Ending with hold means the target was caught, and no cooldown starts here until the hold is
// lost. Otherwise the cooldown matching PullCoolingDown's choice starts at once.
void GravityGunLogic::EndPulling(bool hold, const GravityGunInputs& in, GravityGunActions& out) {
  pullingHold = hold;
  if (hold) return;
  if (in.canPush)
    pullCooldownEnd = in.now + pullCooldownTime;
  else
    out.startCooldown = true;
}

GravityGunActions GravityGunLogic::Step(const GravityGunInputs& in, bool pullOn) {
  GravityGunActions out;
  // The held target is gone, pushed away or lost, so the cooldown deferred by the hold starts now.
  if (pullingHold && !in.trapped) EndPulling(false, in, out);
  const bool pressed = in.hasCar && in.pressed;
  // A chargeEnd of 0 marks that no charge is running, so holding the button does not restart the
  // timer.
  if (pressed && in.ready && chargeEnd == 0.0) {
    charging = true;
    // Fixed for the whole charge: a target caught midway does not turn a pull charge into a push
    // charge.
    pushTrappedMode = in.trapped;
    chargeEnd = in.now + (in.trapped ? trappedChargingTime : in.chargingTime);
  }
  bool toPull = true;
  if (charging) {
    const f32 r = ChargeProgress(in.now, in.chargingTime);
    const bool released = !in.ready || !pressed || (chargeEnd != 0.0 && chargeEnd <= in.now);
    // True when the target was caught during this charge, which ends the pull successfully.
    const bool pullStart = in.trapped && !pushTrappedMode;
    if (!in.canPush) {
      if (released || pullStart) {
        ResetCharge();
        EndPulling(pullStart, in, out);
      }
    } else if (!in.canPull) {
      if (released) {
        // Push-only guns scale with the time held: releasing after 0.5 of 2 seconds leaves r at
        // 0.75 and pushes with 0.25.
        out.pushStrength = 1.0f - r;
        ResetCharge();
        out.startCooldown = true;
      }
      // The pull phase of a gun that does both. It begins once the remaining fraction falls to
      // startPullFraction: with 0.8 and a 1 second charge, after 0.2 seconds. A release or a catch
      // from then on ends the pull instead of pushing.
      toPull = false;
    } else if (!PullCoolingDown(in) && !pushTrappedMode && (pullStart || released) && r <= startPullFraction) {
      ResetCharge();
      out.startCooldown = true;
      EndPulling(pullStart, in, out);
    } else {
      const bool pullCooling = pullCooldownTime > 0.0f && in.now < pullCooldownEnd;
      // Three cases push. While the pull is cooling down, a press pushes at once; a release before
      // the pull phase pushes; both use full strength. With a target already trapped, the push
      // waits for the release or the full charge and scales with the time held.
      const bool pushNow = (!pushTrappedMode && pullCooling) ||
                           ((pushTrappedMode || !pullCooling) && !(pressed && (!pushTrappedMode || !released)));
      if (pushNow) {
        out.pushStrength = pushTrappedMode ? 1.0f - r : 1.0f;
        out.startCooldown = true;
        ResetCharge();
      }
    }
  } else if (!in.canPull) {
    toPull = false;
  }
  if (toPull && in.chargingTime > 0.0f) {
    // Computed again because the branches above may have ended the charge.
    const f32 r = ChargeProgress(in.now, in.chargingTime);
    if (PullCoolingDown(in) || !charging || (in.canPush && r > startPullFraction))
      out.pullSwitch = 0;
    else if (!pullOn && !in.trapped)
      out.pullSwitch = 1;
  }
  return out;
}

namespace {
f32 KeyFloat(const ScriptTable* d, const char* key, f32 fallback) {
  f32 v = fallback;
  if (d && d->IsTable()) d->GetFloat(key, v);
  // A non-finite value in the definition is replaced by the fallback, so the clamps in Spawn get
  // ordinary numbers.
  return std::isfinite(v) ? v : fallback;
}
}  // namespace

void GravityGun::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  Weapon::Spawn(transform, d, xmlNode);
  m_logic.startPullFraction = std::clamp(KeyFloat(d, "charging_progress_for_start_pulling", 0.0f), 0.0f, 1.0f);
  m_logic.trappedChargingTime = std::max(KeyFloat(d, "charging_time_for_push_trapped_target", 0.0f), 0.0f);
  m_logic.pullCooldownTime = KeyFloat(d, "pulling_cooldown_time", 0.0f);
  m_chargingTime = std::max(KeyFloat(d, "charging_time", 0.0f), 0.0f);
  if (d && d->IsTable()) MagneticEmitterComponent::InitFromDef(*d, this);
}

bool GravityGun::CanPush() const {
  const MagneticEmitterComponent* e = Magnets::GetEmitter(this);
  return e && (e->minPush > 0.0f || e->maxPush > 0.0f || e->minPushTrapped > 0.0f || e->maxPushTrapped > 0.0f);
}

// Gives a fraction of the trap time, not seconds: 1 second left of 4 returns 0.25.
f32 GravityGun::GetTrappedTimeLeft() const {
  const MagneticEmitterComponent* e = Magnets::GetEmitter(this);
  if (!e || !(e->trappedTime > 0.0f)) return 0.0f;
  return static_cast<f32>(std::max(e->trapEnd - g_FrameTimer.gameTime, 0.0)) / e->trappedTime;
}

f32 GravityGun::GetRemainingChargeFraction() const {
  return m_logic.ChargeProgress(g_FrameTimer.gameTime, m_chargingTime);
}

void GravityGun::Think() {
  Weapon::Think();
  MagneticEmitterComponent* e = Magnets::GetEmitter(this);
  if (IsReplica() || !e) return;
  GravityGunInputs in;
  in.now = g_FrameTimer.gameTime;
  in.hasCar = OwnerCar() != nullptr;
  in.pressed = FireRequested();
  in.canPush = CanPush();
  in.canPull = e->minPull > 0.0f || e->maxPull > 0.0f;
  in.trapped = Game::ResolveEntityReference(e->trapped) != nullptr;
  in.cooling = IsCoolingDown();
  in.chargingTime = m_chargingTime;
  // A gun that can only pull is not ready while it holds a target, so it cannot start a second
  // pull.
  in.ready = !in.cooling && HasAmmo() && !IsOverheated() && !IsPartBlocked() && !IsFireRestricted() &&
             (in.canPush || (in.canPull && !in.trapped));
  const GravityGunActions a = m_logic.Step(in, e->pulling);
  // A negative strength means no push; 0 is a valid push at the weakest charge.
  if (a.pushStrength >= 0.0f) Magnets::ForcePush(this, a.pushStrength);
  // The battle's tally and the weapon's own count take each push and each pull the gun starts as its shot.
  if (a.pushStrength >= 0.0f || (a.pullSwitch == 1 && !e->pulling)) {
    FamilyTally::CountShot(TallyFamily());
    ++m_shotsFired;
  }
  if (a.startCooldown) m_cooldown.Start();
  // Written last because the shot count above compares with the old value to spot a pull that
  // starts this frame. A negative switch leaves the pull as it is.
  if (a.pullSwitch >= 0) e->pulling = a.pullSwitch == 1;
}

void GravityGun::Remove() {
  if (MagneticEmitterComponent* e = Magnets::GetEmitter(this)) {
    // The hold is released before the base removal, while the emitter can still be reached through
    // this entity.
    e->trapped = Game::kNoEntityReference;
    Magnets::ReleaseHold(*e);
  }
  Weapon::Remove();
}

void GravityGun::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  Weapon::WriteNetState(context, s);
  s.WriteBool(m_logic.pushTrappedMode);
  s.WriteBool(m_logic.charging);
  s.WriteFloat(static_cast<f32>(m_logic.chargeEnd));
  s.WriteFloat(static_cast<f32>(m_logic.pullCooldownEnd));
  if (const MagneticEmitterComponent* e = Magnets::GetEmitter(this)) {
    s.WriteBool(e->pulling);
    const EngineEntity* t = Game::ResolveEntityReference(e->trapped);
    // The id is shifted by one so that 0 can mean no target: id 7 travels as 8.
    s.WriteVarUInt32(t && t->NetworkId() != kNoNetworkId ? t->NetworkId() + 1u : 0u);
    s.WriteFloat(static_cast<f32>(e->trapEnd));
  }
}

bool GravityGun::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!Weapon::ReadNetState(context, s)) return false;
  // The initialisers of one declaration run left to right, so these reads follow the order of the
  // writes.
  const bool pushTrapped = s.ReadBool(), charging = s.ReadBool();
  const f32 chargeEnd = s.ReadFloat(), pullEnd = s.ReadFloat();
  MagneticEmitterComponent* e = Magnets::GetEmitter(this);
  bool pulling = false;
  u32 trapped = 0;
  f32 trapEnd = 0.0f;
  // These three fields are in the stream only if the sender has an emitter, so both sides must
  // agree on that or later reads shift.
  if (e) {
    pulling = s.ReadBool();
    trapped = s.ReadVarUInt32();
    trapEnd = s.ReadFloat();
  }
  if (s.failed) return false;
  // Everything is read into locals and checked first, so a refused state changes none of the gun's
  // charge or emitter fields.
  if (!std::isfinite(chargeEnd) || !std::isfinite(pullEnd) || !std::isfinite(trapEnd)) {
    CORE_LOG(LOG_WARNING, "GravityGun: net state with a non-finite time refused.");
    s.failed = true;
    return false;
  }
  const f64 now = g_FrameTimer.gameTime;
  m_logic.pushTrappedMode = pushTrapped;
  m_logic.charging = charging;
  m_logic.chargeEnd = CarNet::LocalTime(chargeEnd, context.serverTime, now);
  m_logic.pullCooldownEnd = CarNet::LocalTime(pullEnd, context.serverTime, now);
  if (e) {
    e->pulling = pulling;
    e->trapped = trapped == 0 ? Game::kNoEntityReference : Game::EntityReference{0, EntityList::LevelSerial(), static_cast<i32>(trapped - 1u)};
    e->trapEnd = CarNet::LocalTime(trapEnd, context.serverTime, now);
  }
  return true;
}
