// The artillery weapon: spawn and range model, the pose, the firing cycle, the local player's sight,
// aiming and the replicated record.
#include "Game/Weapons/ArtilleryWeapon.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarNetState.h"
#include "Game/GameEntity/FrameCommands.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Weapons/ArtilleryComponent.h"
#include "Game/Weapons/Services/WeaponServices.h"

DURN_RTTI_CLASS_RECYCLED(ArtilleryWeapon, Weapon, "ArtilleryWeapon");

namespace {
constexpr i32 kActIdle = 1, kActOpen = 7, kActFire = 16, kActFireSpecial = 18;
constexpr f32 kDegrees = 57.29578f, kRadians = 0.017453292f;
// Slopes flatter than this make the pitch of a distance a division by almost nothing.
constexpr f32 kMinRangeSlope = 1e-3f;

const char* NameOf(const EngineEntity& e) { return e.Def() ? NameTable::GetText(e.Def()->nameId) : ""; }
// A definition value that is not finite gives the fallback, so the clamps in Spawn are not handed
// a NaN from it.
f32 Key(const ScriptTable* d, const char* key, f32 fallback) {
  f32 v = fallback;
  if (d && d->IsTable()) d->GetFloat(key, v);
  return std::isfinite(v) ? v : fallback;
}
bool Flag(const ScriptTable* d, const char* key) {
  bool v = false;
  if (d && d->IsTable()) d->GetBool(key, v);
  return v;
}
}  // namespace

ArtilleryWeapon::ArtilleryWeapon() { SetClass(&s_class); }

void ArtilleryWeapon::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  Weapon::Spawn(transform, d, xmlNode);
  m_cameraCorrection = Flag(d, "need_dynamic_camera_correction_for_sniper_mode");
  m_deployDistance = Key(d, "deploy_distance_before_explosion", 0.0f);
  m_cooldownAnimOffset = std::max(Key(d, "offset_end_cooldown_animation", 0.0f), 0.0f);
  const char* aim = nullptr;
  // 18 marks a weapon without a direct aim type of its own; GetHudAimType then answers with the
  // ordinary aim type.
  m_directAimType = d && d->IsTable() && d->GetString("ui_direct_aim_type", aim) ? WeaponHudAimTypeFromName(aim) : 18;
  m_chargeLimit = std::clamp(Key(d, "direct_fire_mode_charge_limit", 0.0f), 0.0f, 1.0f);
  const WeaponRotationLimits& lim = RotationLimits();
  // Without the key the weapon's own lower limit applies, so the intermediate pitch restricts
  // nothing further.
  m_intermediateMinPitch = std::clamp(Key(d, "intermediate_min_pitch", lim.minPitch), lim.minPitch, lim.maxPitch);
  m_chargingTime = std::max(Key(d, "charging_time", 0.0f), 0.0f);
  m_detachAfterActivation = Flag(d, "detach_after_activation");
  f32 speed = 0.0f, gravity = 0.0f;
  const WeaponServices& s = GetWeaponServices();
  // BuildRangeModel reads the rotation limits and m_params, so both must be filled before this
  // call.
  if (s.projectileBallistics && s.projectileBallistics(*this, &speed, &gravity)) BuildRangeModel(speed, gravity);
  ArtilleryComponent::GetOrAdd(this);
}

// Replaces the true range curve by the straight line through the ranges at the two pitch limits,
// so GetArtilleryAim can invert it: range = slope x pitch - offset. With limits 45 and 75, speed
// 100, gravity -10 and no slow-down, the ranges are 1000 and 500, the slope -16.67 and the offset
// -1750. A distance of 750 then asks for (750 - 1750) / -16.67 = 60 degrees.
void ArtilleryWeapon::BuildRangeModel(f32 speed, f32 verticalGravity) {
  const WeaponRotationLimits& lim = RotationLimits();
  const f32 slowPitch = m_params.projectileSlowdownPitch, coef = m_params.projectileSlowdownPitchCoef;
  const auto range = [&](f32 pitch) {
    const f32 t = slowPitch > 0.0f ? std::fabs(45.0f - pitch) / slowPitch : 0.0f;
    const f32 k = t <= 0.0f ? 1.0f : t < 1.0f ? (coef - 1.0f) * t + 1.0f : coef;
    const f32 v = speed * k;
    // Flat-ground range of a drag-free shot, v² sin(2 x pitch) / g. The leading minus makes it
    // positive because the vertical gravity is negative.
    return -v * v * std::sin(2.0f * pitch * kRadians) / verticalGravity;
  };
  // Cleared first, so both early returns below leave the weapon on direct aim through
  // UsesDirectAim.
  m_rangeValid = false;
  const f32 span = lim.maxPitch - lim.minPitch;
  if (!(verticalGravity < 0.0f) || !(span > 0.0f) || !std::isfinite(speed)) {
    CORE_LOG(LOG_ERROR, "%s: no artillery range model (gravity %g, pitch span %g); the weapon aims directly",
             NameOf(*this), static_cast<double>(verticalGravity), static_cast<double>(span));
    return;
  }
  const f32 r0 = range(lim.minPitch), r1 = range(lim.maxPitch);
  m_rangeSlope = (r1 - r0) / span;
  m_rangeOffset = (lim.minPitch * r1 - lim.maxPitch * r0) / span;
  // Limits that mirror each other around 45 degrees end up here: without slow-down, 30 and 60 have
  // the same range, so the slope is 0 and no pitch can be found from a distance.
  if (std::fabs(m_rangeSlope) < kMinRangeSlope || !std::isfinite(m_rangeSlope) || !std::isfinite(m_rangeOffset)) {
    CORE_LOG(LOG_ERROR, "%s: the artillery range is the same at both pitch limits (slope %g); the weapon aims directly",
             NameOf(*this), static_cast<double>(m_rangeSlope));
    return;
  }
  m_rangeValid = true;
}

// With a charging time of 2 s and 0.5 s to go the answer is 0.75. Once the charge end has passed
// it is 1, and so it is for a weapon without a charging time.
f32 ArtilleryWeapon::ChargedFraction(f64 now) const {
  return m_chargingTime > 0.0f ? 1.0f - static_cast<f32>(std::max(0.0, m_chargeEnd - now)) / m_chargingTime : 1.0f;
}

// Without a charge limit the aim is direct only when there is no range model. With one it is
// direct until the weapon is raised and charged up to the limit: a limit of 0.25 and a charging
// time of 2 s switch to the arc 0.5 s into the charge.
bool ArtilleryWeapon::UsesDirectAim() const {
  if (!(m_chargeLimit > 0.0f) || !m_rangeValid) return !m_rangeValid;
  return !m_aiming || (m_chargingTime > 0.0f && ChargedFraction(g_FrameTimer.gameTime) < m_chargeLimit);
}

// Differs from UsesDirectAim for a weapon at rest: not raised and not in a direct burst, it
// answers false here.
bool ArtilleryWeapon::UsesDirectLaunchSpeed() const {
  return m_direct ||
         (m_chargeLimit > 0.0f && m_aiming && m_chargingTime > 0.0f && ChargedFraction(g_FrameTimer.gameTime) < m_chargeLimit);
}

u32 ArtilleryWeapon::GetCurrentProjectile() const {
  const u32 n = ProjectileDescriptionCount();
  // The last description is the direct projectile, matching the type FiringStep passes to Fire.
  // The test for n > 0 keeps the unsigned n - 1 from wrapping.
  return m_chargeLimit > 0.0f && n > 0 && UsesDirectAim() ? n - 1 : CurrentProjectileIndex();
}

// Counts down from 1 to 0 over a charge. Without a charging time it answers 1, as ChargedFraction
// does, so the two are not complements in that case.
f32 ArtilleryWeapon::GetRemainingChargeFraction() const {
  return m_chargingTime > 0.0f ? static_cast<f32>(std::max(0.0, m_chargeEnd - g_FrameTimer.gameTime)) / m_chargingTime
                               : 1.0f;
}

i32 ArtilleryWeapon::GetHudAimType() const {
  return UsesDirectAim() && m_directAimType != 18 ? m_directAimType : GetAimType();
}

// The rate is in shots per minute: 120 gives a period of 0.5 s. A rate that is zero, negative or
// not finite keeps the previous period but is still returned. The result depends on m_direct, so
// call this again whenever that flag changes.
f32 ArtilleryWeapon::UpdateFireInterval() {
  // Only the base rate switches with the direct flag: the weapon's and the car's factors speed both.
  const f32 rate =
      GetFireRateMultiplier() * CarFireRateFactor() * (m_direct ? m_params.directFireRate : m_params.fireRate);
  if (rate > 0.0f && std::isfinite(rate)) m_shotPeriod = 60.0f / rate;
  return rate;
}

i32 ArtilleryWeapon::ArtilleryBurstSize() const {
  i32 size = static_cast<i32>(m_direct ? m_params.directBurstSize : m_params.burstSize);
  // A direct burst size of 0 means none was given, and the normal size is used. Sizes below 2 skip
  // GetBurstSize, so a single shot stays single.
  if (size <= 0) size = static_cast<i32>(m_params.burstSize);
  return size < 2 ? size : GetBurstSize(size);
}

// Returns a bit mask in which 0 means a finished charge can be released now. Bit 8 stands for most
// of the raise cycle, as it covers a weapon not yet raised, one still charging, one already firing
// and a request not yet handled. A lowered weapon that is also cooling down gives 1 | 8 = 9.
u8 ArtilleryWeapon::GetFireBlockReasons() {
  u8 r = 0;
  if (IsCoolingDown()) r |= 1;
  if (!HasAmmo()) r |= 2;
  if (IsFireRestricted()) r |= 4;
  // A charge still under way; the charging flag itself stays set until the release.
  const bool stillCharging = m_charging && g_FrameTimer.gameTime < m_chargeEnd;
  if (m_fireRequested || !m_aiming || stillCharging || m_firing) r |= 8;
  if (IsOverheated()) r |= 16;
  if (!IsAimReachable()) r |= 128;
  return r;
}

bool ArtilleryWeapon::OnTriggerPressed() {
  if (!OwnerCar() || IsAiDriven()) return false;
  if (GetFireBlockReasons() == 0) {
    // Only a request: the next FiringStep that finds the weapon raised releases the shot, even
    // with the trigger still held.
    m_fireRequested = true;
    return true;
  }
  TouchLastNotifiedTime();
  return false;
}

// Degrees by which the weapon's frame rises towards the point: a frame pitched up by 10 has its up
// axis leaning back, Dot(up, h) = -sin 10, and the tilt is +10. For a point straight above or
// below there is no horizontal direction, so -Z stands in.
f32 ArtilleryWeapon::FrameTilt(const Vec3& point) const {
  Vec3 flat = point - GetEyePosition();
  flat.y = 0.0f;
  const f32 fl = flat.Length();
  const Vec3 h = fl > 0.0f ? flat * (1.0f / fl) : Vec3(0.0f, 0.0f, -1.0f);
  const Vec3 up = GetTransform().rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f));
  return std::asin(std::clamp(-Dot(up, h), -1.0f, 1.0f)) * kDegrees;
}

// Returns the pitch input that elevates the arc to the point's distance, the inverse of the player
// branch in ComputeAimAngles. The distance is the straight line from the eye, though the range
// model is for flat ground; distanceSq may be null.
f32 ArtilleryWeapon::GetArtilleryAim(const Vec3& point, f32* distanceSq) const {
  const f32 d = (point - GetEyePosition()).Length();
  // The frame's tilt along the horizontal direction to the point.
  const f32 tilt = FrameTilt(point);
  if (distanceSq) *distanceSq = d * d;
  const WeaponRotationLimits& lim = RotationLimits();
  f32 pitch = m_rangeValid ? std::clamp((d + m_rangeOffset) / m_rangeSlope, -90.0f, 90.0f) : 45.0f;
  // The limits hold in the weapon's frame, so the tilt is added before the clamp and taken out
  // after it. A wanted 60 with tilt 10 and an upper limit of 65 becomes 65, and so 55 against the
  // horizon. The coefficient guard only avoids a division by zero.
  pitch = std::clamp(pitch + tilt, lim.minPitch, lim.maxPitch);
  return (pitch - tilt - lim.zeroPitch) / (lim.pitchCoef != 0.0f ? lim.pitchCoef : 1.0f);
}

bool ArtilleryWeapon::ComputeAimAngles(const Vec3& point, f32* yaw, f32* pitch) {
  if (!Weapon::ComputeAimAngles(point, yaw, pitch)) return false;
  // Weapons without a charge limit, and those still aiming directly, keep the base class's angles.
  if (!(m_chargeLimit > 0.0f) || UsesDirectAim()) return true;
  // The artillery aim keeps the yaw. An AI elevates along the direction to the point; a player sets the
  // elevation with the pitch input, measured from the frame's tilt.
  const WeaponRotationLimits& lim = RotationLimits();
  const Vec3 v = point - GetEyePosition();
  const f32 len = v.Length();
  const Car* car = OwnerCar();
  f32 elevation = 0.0f;
  if (IsAiDriven() || (car && car->m_aiActive) || !car) {
    elevation = len > 0.0f ? std::asin(std::clamp(v.y / len, -1.0f, 1.0f)) * kDegrees : 0.0f;
  } else {
    const f32 tilt = FrameTilt(point);
    // The input is clamped as an angle in the weapon's frame, then the tilt comes off to make it
    // an elevation against the horizon.
    elevation = std::clamp(tilt + car->m_controlState.pitch * lim.pitchCoef + lim.zeroPitch, m_intermediateMinPitch,
                           lim.maxPitch) - tilt;
  }
  *pitch = std::clamp(elevation, m_intermediateMinPitch, lim.maxPitch);
  return true;
}

i32 ArtilleryWeapon::ArtilleryModeQuery(i32 kind) const {
  const ArtilleryComponent* sight = ArtilleryComponentType::Get(this);
  // The turret has not yet climbed into the arc range. LocalCarStep applies the same test before
  // it enables the sight.
  const bool belowIntermediate = m_chargeLimit > 0.0f && m_intermediateMinPitch > TurretPitch();
  if (kind == 1) {
    if (m_cameraCorrection || m_chargeLimit > 0.0f) return 2;
    return sight && sight->sightMode == 1 ? 0 : 1;
  }
  if (kind != 0) return 0;
  if (sight && sight->sightMode == 1) {
    if (!(m_aiming || m_shotsLeft > 0)) return 0;
    // The same test as HasImpactMarker makes in air-sight mode; change the two together.
    const bool marker = sight->enabled && sight->launchPoint.y - sight->impactPoint.y >= sight->minSightHeight;
    const Car* car = GetOwnerCar(const_cast<ArtilleryWeapon*>(this));
    const WeaponServices& services = GetWeaponServices();
    return marker && car && services.anyMovementPartFlagged && services.anyMovementPartFlagged(*car) ? 2 : 0;
  }
  if ((!m_aiming && m_shotsLeft <= 0) || UsesDirectAim() || belowIntermediate) return 0;
  return 2;
}

void ArtilleryWeapon::UpdatePose() {
  if (!m_renderModel) return;
  const RenderModel& model = *m_renderModel;
  const EActivity current = CurrentActivity();
  const bool done = current == static_cast<EActivity>(0) || IsActivityFinished();
  // A model without the open activity has only the idle pose, and none of the mode sounds below
  // are played or stopped for it.
  if (!ModelHasActivity(model, kActOpen)) {
    if (done) StartActivity(static_cast<EActivity>(kActIdle), true);
    return;
  }
  i32 pose = kActIdle;
  bool restart = false;
  if (m_chargeLimit > 0.0f) {
    // With a charge limit the pose follows the aim mode. After the special fire activity the
    // weapon passes through open on its way back to idle, and an open pose is cut short once the
    // aim is direct.
    if (UsesDirectAim()) {
      pose = current == static_cast<EActivity>(kActFireSpecial) ? kActOpen : kActIdle;
      restart = current == static_cast<EActivity>(kActOpen);
    } else {
      pose = kActOpen;
      restart = current == static_cast<EActivity>(kActFire) || current == static_cast<EActivity>(kActIdle);
    }
  } else {
    const bool deployed = m_maxDeployed > 0 && (DeployedCount() > 0 || PendingDeployReloads() > 0);
    // The weapon stays open until the remaining cooldown falls to the offset: with an offset of
    // 1.5 it begins to close 1.5 s before the cooldown ends.
    pose = m_aiming || deployed || GetCooldownRemaining() > m_cooldownAnimOffset ? kActOpen : kActIdle;
    // A running fire activity is left to finish; any other activity that is not the wanted pose is
    // interrupted.
    restart = current != static_cast<EActivity>(kActFire) && current != static_cast<EActivity>(pose);
  }
  // Keeps the current activity and leaves the sounds alone on frames where the pose neither ended
  // nor has to change.
  if (!done && !restart) return;
  StartActivity(static_cast<EActivity>(pose), true);
  Car* car = OwnerCar();
  WeaponServices& s = GetWeaponServices();
  if (!car) return;
  const auto play = [&](const char* key) { if (s.playPartSound) s.playPartSound(*car, *this, key); };
  const auto stop = [&](const char* key) { if (s.stopPartLoop) s.stopPartLoop(*car, *this, key); };
  if (pose == kActOpen && m_aiming) {
    play("activate_artillery_mode_sound");
    stop("deactivate_artillery_mode_sound");
  } else {
    stop("activate_artillery_mode_sound");
    if (pose == kActIdle && IsCoolingDown())
      play("deactivate_artillery_mode_sound");
    else
      stop("deactivate_artillery_mode_sound");
  }
}

// Runs the raise, charge and release while no burst is on, then pays out the burst's shots on
// m_shotTimer, then closes the burst. A release and its first shot can fall in the same frame,
// because the release comes first and an idle timer rests at 0.
void ArtilleryWeapon::FiringStep(f32 dt) {
  const f64 now = g_FrameTimer.gameTime;
  Car* car = OwnerCar();
  const bool limit = m_maxDeployed > 0;
  const bool deployedOut = limit && (DeployedCount() > 0 || PendingDeployReloads() > 0);
  const bool blocked = !car || IsOverheated() || IsPartBlocked() || IsCoolingDown();
  const bool ammoFree = !blocked && HasAmmo() && !deployedOut;
  // Deployed projectiles block a new burst but not one in progress, whose own shots may be the
  // deployed ones.
  const bool canFire = !blocked && !IsFireRestricted() && IsAimReachable() && !(m_shotsLeft < 1 && deployedOut);
  const f32 L = m_chargeLimit;
  if (!m_firing) {
    const bool trigger = TriggerHeld();
    const bool full = canFire && ammoFree;
    // With a charge limit, time alone is not enough: the turret must also have reached the
    // intermediate pitch.
    const bool complete = canFire && m_charging && now >= m_chargeEnd && !(L > 0.0f && TurretPitch() < m_intermediateMinPitch);
    // Between the limit and the full charge neither `early` nor `complete` holds. With a limit of
    // 0.25 and a charging time of 2 s, letting go at 0.3 s fires directly, at 1 s an unforced
    // release only lowers the weapon, and at 2 s it fires the arc.
    const bool early = canFire && L > 0.0f && m_aiming && m_chargingTime > 0.0f && ChargedFraction(now) < L;
    if (GetPerkMechanic() == PerkMechanic::TURRET_VENDETTA && ammoFree) perk.stack = 0;
    // Forced direct shots: the perk below its limit, an AI (the weapon's own or the car's), or a player
    // looking around who lets go early. Looking around while raised past the limit drops the raise (m).
    bool forced = false, dropRaise = false;
    // A complete charge is left out, so it is not turned into a direct shot by the perk, an AI or
    // looking around.
    if (L > 0.0f && !complete) {
      const bool stackBelow = GetPerkMechanic() == PerkMechanic::ACCURATE_DIRECT_FIRE && perk.def &&
                              perk.stack < perk.def->max_stack;
      const bool lookAround = car && car->m_controlState.lookAround;
      forced = canFire && (stackBelow || IsAiDriven() || (car && car->m_aiActive) ||
                           (lookAround && early && !m_latch && trigger));
      dropRaise = m_aiming && !early && lookAround;
    }
    if (full) {
      // m_latch keeps a still-held trigger from raising the weapon again; letting go clears it
      // here or in the branch below.
      if (!trigger) m_latch = false;
      else if (!m_latch) m_aiming = true;
    } else if (!trigger) {
      m_latch = false;
    }
    // The raise ends when firing becomes impossible, the trigger is let go, a request is pending
    // or a direct shot is forced. Whether a shot follows is decided by the test inside.
    if ((m_aiming && (!full || !trigger || m_fireRequested || forced)) || dropRaise) {
      if ((complete || early || forced) && HasAmmo()) {
        // Set before the two calls that depend on it: UpdateFireInterval and ArtilleryBurstSize
        // both choose between direct and normal values by this flag.
        m_direct = forced || early;
        UpdateFireInterval();
        // One unit of ammunition pays for the whole burst, not for each shot.
        m_ammo.Consume();
        m_firing = true;
        m_burstWeak = IsFireBoneTiltBad();
        // A badly tilted fire bone cuts the burst to one weak shot, fixed at the release even if
        // the weapon levels out before it leaves.
        m_shotsLeft = m_burstWeak ? 1 : ArtilleryBurstSize();
        if (limit && m_shotsLeft > 0) SetPendingDeployReloads(m_shotsLeft);
      }
      m_aiming = m_charging = m_fireRequested = false;
      // A dropped raise stays down until the trigger is let go.
      m_latch = dropRaise;
    }
    if (m_aiming && !m_charging && ammoFree && !m_latch) {
      m_charging = true;
      // `complete` was worked out earlier in this frame, so even a charging time of 0 gives an
      // unforced release on the next frame at the earliest.
      m_chargeEnd = now + m_chargingTime;
    }
  }
  m_shotTimer -= dt;
  if (m_firing && m_shotTimer <= 0.0f && canFire && m_shotsLeft > 0) {
    // Counted down before the shot, so the index passed to Fire runs upwards: in a burst of 3 the
    // values left are 2, 1, 0 and the indices 0, 1, 2.
    --m_shotsLeft;
    if (GetPerkMechanic() == PerkMechanic::ACCURATE_DIRECT_FIRE && !m_direct && perk.def && perk.stack >= perk.def->max_stack)
      m_perkActive = true;
    // With a charge limit an arced burst fires the first projectile and a direct one the last.
    const i32 type = !(L > 0.0f) ? -1 : m_direct ? static_cast<i32>(ProjectileDescriptionCount()) - 1 : 0;
    const bool firstWeak = m_burstWeak && m_shotsLeft == 0;
    const i32 count = firstWeak ? static_cast<i32>(m_params.wreckedBurstSize) : ArtilleryBurstSize();
    const bool allBarrels = m_params.launchFromAllBarrels && !firstWeak;
    m_fireBone = allBarrels ? WeaponShotEffects::kAllBarrels : static_cast<u8>(m_barrel);
    // Moves on only after m_fireBone took the current barrel, so two barrels fire 0, 1, 0 and so
    // on. The emptiness test prevents a modulo by zero.
    if (!allBarrels && !m_fireBones.Empty()) m_barrel = (m_barrel + 1) % m_fireBones.Size();
    Fire(firstWeak ? 1 : 0, count - m_shotsLeft - 1, count, type);
    // Added, not assigned: a timer at -0.01 with a period of 0.5 becomes 0.49, which keeps the
    // average rate independent of the frame time. At most one shot leaves per frame.
    m_shotTimer += m_shotPeriod;
  }
  // Also ends a burst cut short, for instance by overheating or by losing the car; its unfired
  // shots are dropped.
  if (m_firing && (m_shotsLeft < 1 || !canFire)) {
    if (m_params.burstSize <= 1) m_shotTimer = 0.0f;
    // Gives back the reloads reserved at the release for shots that never left: with 3 pending and
    // 2 unfired, 1 remains.
    if (limit && m_shotsLeft > 0) SetPendingDeployReloads(std::max(PendingDeployReloads() - m_shotsLeft, 0));
    // Saved because m_direct is cleared before the perk below asks whether the burst was an arced
    // one.
    const bool wasDirect = m_direct;
    m_shotsLeft = 0;
    m_firing = false;
    m_direct = false;
    if (!limit) m_cooldown.Start();
    // Comes after the cooldown's start, so the reduction acts on the new cooldown. Direct bursts
    // earn none.
    if (!wasDirect && GetPerkMechanic() == PerkMechanic::ACCURATE_DIRECT_FIRE && perk.def && perk.def->perk_param != 0.0f)
      ReduceCooldown(perk.def->perk_param);
    if (m_detachAfterActivation && GetWeaponServices().detachFromCar) GetWeaponServices().detachFromCar(*this);
  }
  // Time spent idle is not saved up, which would otherwise let the next burst fire a shot on every
  // frame until the debt was paid.
  m_shotTimer = std::max(m_shotTimer, 0.0f);
}

// Runs for replicas too, so it relies on state that the net record carries (m_aiming, m_charging,
// m_shotsLeft, m_chargeEnd) and not on m_firing, which is not sent.
void ArtilleryWeapon::LocalCarStep() {
  Car* car = OwnerCar();
  if (!car || !IsLocalPlayerCar(car)) return;
  WeaponServices& s = GetWeaponServices();
  if (m_aiming && IsFireBoneTiltBad()) {
    if (s.playPartLoop) s.playPartLoop(*car, *this, "weak_shot_warning");
  } else if (s.stopPartLoop) {
    s.stopPartLoop(*car, *this, "weak_shot_warning");
  }
  // This flag switches ArtilleryComponent's prediction and drawing on. It stays set through a
  // burst, while m_shotsLeft is at least 1, although the release has already cleared m_aiming.
  if (ArtilleryComponent* sight = ArtilleryComponentType::Get(this))
    sight->enabled = (m_aiming || m_shotsLeft >= 1) && !UsesDirectAim() &&
                     !(m_chargeLimit > 0.0f && m_intermediateMinPitch > TurretPitch());
  if (m_chargingTime > 0.0f && m_charging) {
    if (g_FrameTimer.gameTime < m_chargeEnd) {
      // Armed while the charge runs and cleared when it ends, so the sound plays once although
      // m_charging stays set until the release.
      m_chargeEndPending = true;
    } else if (m_chargeEndPending) {
      m_chargeEndPending = false;
      if (s.playPartSound) s.playPartSound(*car, *this, "charge_end_sound");
    }
  }
}

void ArtilleryWeapon::Think() {
  UpdatePose();
  Weapon::Think();
  m_weak = IsFireBoneTiltBad() || IsWeaponTiltBad();
  // Only the authoritative copy fires; a replica takes its firing state from ReadNetState.
  // LocalCarStep and UpdateRaise follow so that they see this frame's result.
  if (!IsReplica()) FiringStep(g_FrameTimer.gameDelta);
  LocalCarStep();
  UpdateRaise(g_FrameTimer.gameDelta);
  // Again after this frame's firing: a shot may have spent a charge whose model must hide now.
  UpdatePreDeployModels();
}

void ArtilleryWeapon::AiFireStep() {
  Weapon::AiFireStep();
  if (IsReplica() || IsAiSuppressed()) return;
  if (!EntityIdTable::Get(AiTarget())) return;
  AiReleaseStep(AiAim().predictedPoint.Xyz());
}

// Releases an AI's shot once the aim point agrees with the predicted target place in heading and
// in arc elevation.
void ArtilleryWeapon::AiReleaseStep(const Vec3& predicted) {
  const Vec3 eye = GetEyePosition();
  const auto flat = [&](const Vec3& p) {
    Vec3 d = p - eye;
    d.y = 0.0f;
    const f32 len = d.Length();
    return len > 0.0f && std::isfinite(len) ? d * (1.0f / len) : Vec3();
  };
  const f32 c = Dot(flat(predicted), flat(m_aiAimPoint));
  const f32 distance = (predicted - eye).Length();
  if (!(distance > 0.0f) || !std::isfinite(distance)) return;
  // Both elevations are the arc's: the one the predicted place asks of the weapon and the one its aim
  // point asks. The straight line's elevation to a target on level ground is some 50 degrees below any
  // arc, and against it a held trigger was let go only when the aim model dropped its fire flag by chance.
  const f32 a = GetArtilleryAim(predicted, nullptr);
  const f32 b = GetArtilleryAim(m_aiAimPoint, nullptr);
  // A cosine above 0.95 allows about 18 degrees of heading error. The limit of 8 applies to pitch
  // inputs, which equal degrees when the pitch coefficient is 1. Written as negations, both tests
  // also reject NaN.
  if (!(c > 0.95f) || !(std::fabs(a - b) < 8.0f)) return;
  // While the weapon is still rising or charging the block reasons are not 0, so no request is
  // left behind; the trigger below is set regardless.
  if (GetFireBlockReasons() == 0) m_fireRequested = true;
  SetOwnFireRequest(1);
  if (IsAiDriven()) m_trigger = true;
}

// Moves m_raise towards 1 while charging and back to 0 otherwise, both at the pace of the charging
// time: 2 s and a frame of 0.1 s give steps of 0.05. Without a charging time the full way takes
// 0.2 s. The min and max stop it at the target.
void ArtilleryWeapon::UpdateRaise(f32 dt) {
  if (!ActivityCarriesCommand(static_cast<EActivity>(kActIdle), EFrameCommand::AttackStart)) return;
  if (!(dt > 0.0f) || !std::isfinite(dt)) return;
  const f32 step = m_chargingTime > 0.0f ? dt / m_chargingTime : 5.0f * dt;
  const f32 target = m_charging ? 1.0f : 0.0f;
  m_raise = m_raise < target ? std::min(target, m_raise + step) : std::max(target, m_raise - step);
}

// ReadNetState must read the same fields in the same order. The charge end goes out as a time on
// the sender's clock, which the reader converts to its own.
void ArtilleryWeapon::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  Weapon::WriteNetState(context, stream);
  stream.WriteBool(m_aiming);
  stream.WriteBool(m_charging);
  stream.WriteBool(m_direct);
  stream.WriteUInt32(static_cast<u32>(std::max(m_shotsLeft, 0)));
  stream.WriteFloat(static_cast<f32>(m_chargeEnd));
}

bool ArtilleryWeapon::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!Weapon::ReadNetState(context, stream)) return false;
  // Everything is read into locals first, so a rejected record leaves this class's fields as they
  // were, although the base part has already been read.
  const bool aiming = stream.ReadBool(), charging = stream.ReadBool(), direct = stream.ReadBool();
  const u32 shots = stream.ReadUInt32();
  const f32 chargeEnd = stream.ReadFloat();
  // A burst is at most 127 shots; a time that is not finite is no time.
  if (stream.failed || shots > 127u || !std::isfinite(chargeEnd)) {
    if (!stream.failed) CORE_LOG(LOG_WARNING, "ArtilleryWeapon '%s': a record with %u shots left or a bad time; dropped", NameOf(*this), shots);
    stream.failed = true;
    return false;
  }
  m_aiming = aiming, m_charging = charging, m_direct = direct;
  m_shotsLeft = static_cast<i32>(shots);
  m_chargeEnd = CarNet::LocalTime(chargeEnd, context.serverTime, g_FrameTimer.gameTime);
  // m_direct may have changed with the record, and the shot period depends on it.
  UpdateFireInterval();
  return true;
}

// Ends the raise, the charge and the burst, then stops the loop sounds. These are addressed
// through the owner car, so they are stopped before the base class handles the destruction;
// without a car this step is skipped.
void ArtilleryWeapon::OnDestroyed(const DamageInfo& killingDamage) {
  m_aiming = m_charging = m_firing = false;
  m_shotTimer = 0.0f;
  if (Car* car = OwnerCar()) {
    WeaponServices& s = GetWeaponServices();
    if (s.stopPartLoop)
      for (const char* key : {"weak_shot_warning", "activate_artillery_mode_sound", "deactivate_artillery_mode_sound"})
        s.stopPartLoop(*car, *this, key);
  }
  Weapon::OnDestroyed(killingDamage);
}
