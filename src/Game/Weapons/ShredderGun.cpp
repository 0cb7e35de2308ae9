/*
 * Runs a single-shot gun whose loaded blade works as a saw until it is fired. Spawn reads the
 * fixed settings and ReadSawParams the perk-dependent ones; Think then gives each newly loaded
 * blade full health, drives the saw and lets SelfDamage wear the blade down. The blade's health is
 * the shared state: it feeds the HUD fraction, the health of launched blades, the ram coefficient
 * and one byte of the snapshot. When it reaches 0 the detach effect runs locally and, through a
 * named call, on the clients, which need InstallShredderGunRemoteCall to have run first.
 */
#include "Game/Weapons/ShredderGun.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Entity/GameModuleRemoteCalls.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Network/NetworkSystem.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Entity/HealthComponent.h"
#include "Core/Math/Matrix4.h"
#include "Engine/Entity/EffectEntity.h"
#include "Game/GameEntity/Activities.h"
#include "Game/Weapons/PreDeployComponent.h"
#include "Game/Weapons/ContactPartParams.h"
#include "Game/Weapons/Services/WeaponServices.h"

DURN_RTTI_CLASS_RECYCLED(ShredderGun, SingleShotWeapon, "ShredderGun");

namespace {
// This text is both the key of the handler cell and the input of the hash that SelfDamage sends,
// so changing it on one side alone breaks the call.
constexpr const char* kDetachCall = "ShredderGunEmitPredeployProjectileDetachEffect";
f64 Now() { return g_FrameTimer.gameTime; }
// Turns a summed perk bonus into a factor that stays positive: +0.5 gives 1.5, while -0.5 gives 1
// / 1.5 = 0.667 and -1 gives 0.5, so stacked reductions shrink the value without reaching 0.
f32 PerkMul(f32 m) { return m >= 0.0f ? 1.0f + m : 1.0f / (1.0f - m); }
// A missing, negative or non-finite value ends up as 0, and 0 in either pre-deploy key switches
// the blade's health rules off through PreDeployHealthConfigured.
f32 NonNegative(const ScriptTable& d, const char* key) {
  f32 v = 0.0f;
  d.GetFloat(key, v);
  return std::isfinite(v) ? std::max(v, 0.0f) : 0.0f;
}
void ReceiveDetach(const RpcCall& call) {
  // The invoker resolved the target by class, or logged the unknown id and dropped the call.
  if (ShredderGun* gun = AsShredderGun(call.target)) gun->EmitDetachEffect();
}
}  // namespace

// The class is tested before the cast because static_cast checks nothing itself; a null entity or
// one of another class gives null.
ShredderGun* AsShredderGun(EngineEntity* entity) {
  return entity && entity->IsA(ShredderGun::s_class) ? static_cast<ShredderGun*>(entity) : nullptr;
}

// When the table has no cell for the name, nothing is installed and nothing is reported.
void InstallShredderGunRemoteCall() {
  if (RpcHandlerCell* cell = GameModuleRemoteCalls::Cell(StringView(kDetachCall))) cell->handler = &ReceiveDetach;
}

// The base constructor has already set SingleShotWeapon's class, so this call has to come after it
// and replace it.
ShredderGun::ShredderGun() { SetClass(&s_class); }

void ShredderGun::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  SingleShotWeapon::Spawn(transform, d, xmlNode);
  saw.Init(this, d, kind == kWheelNone);
  // A gun without saw boxes still spawns, but Think switches itself off on its first call, before
  // the base's firing cycle, and the snapshot leaves the saw out.
  if (saw.boxes.Empty()) {
    const StringView n = GetName();
    CORE_LOG(LOG_ERROR, "ShredderGun::Spawn: %.*s: could't initialize saw logic.", int(n.len), n.ptr);
  }
  // Without a table the header's defaults stand: the saw is never active, the health rules are off
  // and both perk multipliers are 1.
  if (!d || !d->IsTable()) return;
  bool autoOn = false, fireReady = false;
  d->GetBool("saw_activate_auto", autoOn);
  d->GetBool("saw_activate_fire_ready", fireReady);
  // Automatic activation wins when both flags are set.
  sawActivation = autoOn ? kSawAuto : fireReady ? kSawFireReady : kSawNever;
  if (m_renderModel) StartActivity(kActivityIdle, true);
  // A gun that spawns loaded counts its blade as already carried, so Think does not treat it as a
  // newly loaded one.
  preDeployed = FireReady();
  preDeployMaxHealth = NonNegative(*d, "pre_deploy_max_health");
  preDeploySelfDamage = NonNegative(*d, "pre_deploy_self_damage");
  // A missing key leaves 0, and a multiplier of 0 means that ramming damage does not depend on the
  // blade's health at all.
  d->GetFloat("pre_deploy_health_coef_ram_damage_mul", ramDamageHealthMul);
  d->GetFloat("pre_deploy_health_coef_ram_damage_min", ramDamageMin);
  const char* effect = nullptr;
  // An absent or empty name leaves the id at 0, which EmitDetachEffect reads as no effect to
  // spawn.
  if (d->GetString("pre_deploy_detach_effect", effect) && effect && *effect)
    detachEffect = NameTable::Intern(StringView(effect));
  preDeployHealth = preDeployMaxHealth;
  selfDamageInterval = 0.5f;
  healthFraction = preDeployMaxHealth > 0.0f ? 1.0f : 0.0f;
  ReadSawParams();
}

void ShredderGun::ReadSawParams() {
  const ScriptTable* d = Def() ? Def()->scriptTable : nullptr;
  // The grinder protection is replaced only when the recomputation succeeds; otherwise the earlier
  // value stays.
  if (f32 protection = 0.0f; saw.RecomputeDamage(false, d, SawDamageInputsOf(*this), &protection))
    m_grinderProtection = protection;
  partDamageMul = PartDamageMulParam(*this);
  SetPerkMultipliers(PartPerkKeySum(*this, "pre_deploy_self_damage_mul"),
                     PartPerkKeySum(*this, "pre_deploy_launched_health_mul"));
}

// Only the authority sets health here. Each projectile of the shot is handled on its own, so one
// without a network id, entity or health component is skipped and the others still get theirs.
void ShredderGun::OnProjectilesLaunched(const WeaponShotRecord& shot) {
  SingleShotWeapon::OnProjectilesLaunched(shot);
  if (!PreDeployHealthConfigured() || IsReplica()) return;
  for (u32 i = 0; i < shot.count; ++i) {
    const i32 id = shot.projectiles[i].networkId;
    EngineEntity* blade = id >= 0 ? EntityList::GetByNetworkId(static_cast<u32>(id)) : nullptr;
    if (!blade || !HealthComponentType::Get(blade)) continue;
    f32 maximum = 0.0f, health = 0.0f;
    LaunchedBladeHealth(HealthComponent::GetMaxHealth(blade), &maximum, &health);
    if (!std::isfinite(maximum) || !std::isfinite(health)) continue;
    // The maximum goes first, so the new health is not set while the old, possibly lower maximum
    // is still in force.
    HealthComponent::SetMaxHealth(blade, maximum);
    HealthComponent::SetHealth(blade, health);
  }
}

void ShredderGun::SetPerkMultipliers(f32 selfDamageSum, f32 launchedHealthSum) {
  selfDamageMul = PerkMul(selfDamageSum);
  launchedHealthMul = PerkMul(launchedHealthSum);
}

f32 ShredderGun::GetTimerRemaining() const {
  // The power service may be absent and the gun may have no power component; both count as
  // powered.
  const PowerComponent* power =
      CarPowerParts().component ? CarPowerParts().component(const_cast<ShredderGun*>(this)) : nullptr;
  if (!HasAmmo() || IsCoolingDown() || (power && power->IsDisabled())) return 0.0f;
  return healthFraction >= 1.0f ? 0.0f : healthFraction;
}

// With a multiplier of 0.8 and a minimum of 0.5, a full blade gives 0.8 and a half-worn one
// max(0.5, 0.4) = 0.5.
f32 ShredderGun::RamCoefficient() const {
  const f32 fraction = preDeployMaxHealth > 0.0f ? std::clamp(preDeployHealth / preDeployMaxHealth, 0.0f, 1.0f) : 0.0f;
  return std::max(ramDamageMin, fraction * ramDamageHealthMul);
}

// The ram coefficient is left out when its multiplier is 0, since it would then fall to the
// minimum alone and could wipe out the base damage.
f32 ShredderGun::GetProjectileCollisionDamageMul() const {
  const f32 base = SingleShotWeapon::GetProjectileCollisionDamageMul();
  return PreDeployHealthConfigured() && ramDamageHealthMul != 0.0f ? base * RamCoefficient() : base;
}

// The perk factor scales the maximum and the worn share scales the rest: a projectile maximum of
// 200 with a factor of 1.5 gives 300, and a blade at 40 of 100 starts with 120. Without a
// pre-deploy maximum the blade starts full.
void ShredderGun::LaunchedBladeHealth(f32 projectileMaxHealth, f32* maxHealth, f32* health) const {
  const f32 m = projectileMaxHealth * launchedHealthMul;
  *maxHealth = m;
  *health = preDeployMaxHealth > 0.0f ? std::min(m * preDeployHealth / preDeployMaxHealth, m) : m;
}

u64 ShredderGun::GetIndicatorMask(u32 n, bool showCooldown) const {
  if (!PreDeployHealthConfigured()) return 0;
  constexpr EActivity kPreDeploy = 16, kCooldown = 37;
  // While the blade is being put on, and while the cooldown is still turning into its own animation,
  // no shot is shown as ready.
  const EActivity current = CurrentActivity();
  const bool hiding =
      (current == kPreDeploy && !IsActivityFinished()) || (current == kCooldown && IsActivityInTransition());
  if (!hiding && HasAmmo()) return SingleShotWeapon::GetIndicatorMask(n, showCooldown);
  const u32 cap = Ammo().clipCapacity;
  // A clip capacity of 0 sets no limit. With n = 5 and a clip of 3, three indicators count and the
  // mask is binary 111.
  const u32 shown = std::min(cap != 0 ? std::min(n, cap) : n, 64u);
  // Shifting a 64-bit value by 64 is undefined, so the full mask is a case of its own.
  return shown >= 64 ? ~u64(0) : (u64(1) << shown) - 1;
}

// Clearing the flag makes Think treat the next loaded shot as a new blade with full health; a
// refused burst leaves the present blade as it is.
bool ShredderGun::BeginBurst() {
  const bool began = SingleShotWeapon::BeginBurst();
  if (began) preDeployed = false;
  return began;
}

// The fire-ready mode adds its own condition and then falls through, so it must also pass the
// automatic mode's tests of cooldown, power and overheating.
bool ShredderGun::SawActive() {
  const PowerComponent* power = CarPowerParts().component ? CarPowerParts().component(this) : nullptr;
  switch (sawActivation) {
    case kSawFireReady:
      if (!FireReady()) return false;
      [[fallthrough]];
    case kSawAuto: return !IsCoolingDown() && !(power && power->IsDisabled()) && !IsOverheated();
    default: return false;
  }
}

bool ShredderGun::CurrentShotHasAttachedObject() const {
  const PreDeployComponent* pre = PreDeployComponentType::Get(const_cast<ShredderGun*>(this));
  return pre && !pre->models.Empty();
}

// Takes one bite per interval, the first at once because a new blade resets the time to 0. With
// 100 health, 10 damage and a factor of 1, the tenth bite, 4.5 s after the first under steady
// contact, breaks the blade.
void ShredderGun::SelfDamage(f64 now) {
  if (now < nextSelfDamage) return;
  // Counted from now and not from the planned time, so bites missed while the saw had no contact
  // are not made up.
  nextSelfDamage = now + selfDamageInterval;
  preDeployHealth = std::max(preDeployHealth - selfDamageMul * preDeploySelfDamage, 0.0f);
  if (preDeployHealth > 0.0f) return;
  preDeployed = false;
  // The broken blade costs the shot it would have been, and the gun its cooldown.
  for (i32 i = 0, n = std::max(GetBurstSize(0), 1); i < n; ++i) Ammo().Consume();
  Cooldown().Start();
  EmitDetachEffect();
  // Only a server sends the call, and only for a networked gun, since the id in the message is how
  // the receiver finds its target.
  if (NetworkId() != kNoNetworkId && NamedCallSend::ServerSends()) {
    BitStream message;
    message.WriteU8(NamedCallSend::kMessageId);
    message.WriteUInt32(GameRpcManager::RpcHash(StringView(kDetachCall)));
    message.WriteUInt32(NetworkId());
    NamedCallSend::ToClients(message, 32, true);
  }
}

void ShredderGun::Think() {
  if (saw.boxes.Empty()) {
    SetThinkEnabled(false);
    return;
  }
  SingleShotWeapon::Think();
  // The base think has just run a whole firing cycle, so the gun's removal is tested before
  // anything else touches it.
  if (IsRemoved()) return;
  Car* car = FindParentCar();
  if (!car) {
    saw.Reset();
    return;
  }
  const f64 now = Now();
  // A dead gun skips the blade and saw logic but still gets its activity and effects updated
  // below.
  if ((m_stateFlags & ENTITY_DEAD) == 0) {
    // The blade is carried while the shot it will be has its attached object: the blade model the
    // gun shows. Without one there is no blade to wear down.
    if (PreDeployHealthConfigured()) {
      if (CurrentShotHasAttachedObject()) {
        // A blade is new when the flag was cleared by a shot, a break or a missing model and the
        // gun is ready again.
        if (!preDeployed && FireReady()) {
          preDeployHealth = preDeployMaxHealth;
          preDeployed = true;
          nextSelfDamage = 0.0;
        }
        healthFraction = std::clamp(preDeployHealth / preDeployMaxHealth, 0.0f, 1.0f);
      } else {
        preDeployed = false;
        preDeployHealth = 0.0f;
        nextSelfDamage = 0.0;
      }
    }
    const bool active = SawActive();
    // Set before the update and read again after it, because the saw's update comes between this
    // value and the test that wears the blade.
    saw.working = active;
    const f32 multiplier = PartPerkDamageMultiplier(*this);
    saw.Update(car, !active, 1.0f, saw.weaponMode ? ApplyPartDamageMul(multiplier, partDamageMul) : multiplier);
    if (active && PreDeployHealthConfigured() && saw.working && saw.CanReachTarget(car)) SelfDamage(now);
  }
  UpdateActivity(*car);
  saw.UpdateEffects(car, 1.0f, 1.0f);
}

void ShredderGun::UpdateActivity(Car& car) {
  if (!m_renderModel) return;
  PickActivity(car);
  // The "no ammo" activity holds still while it is in its transition; once another activity runs the
  // playback has its pace back, so nothing after it plays frozen.
  const bool hold = CurrentActivity() == 19 && IsActivityInTransition();
  // The flag follows only a rate change that succeeded, so a refused one is tried again on the
  // next think.
  if (hold != m_noAmmoHeld && SetPlaybackRate(hold ? 0.0f : 1.0f)) m_noAmmoHeld = hold;
}

// Picks by priority. A running pre-deploy skips the power and ammunition tests but gives way to
// the attack; otherwise it plays out, and cooling, idle and the rest come after it.
void ShredderGun::PickActivity(Car& car) {
  constexpr EActivity kPreDeploy = 16, kNoAmmo = 19, kAttack = 14, kCooldown = 37;
  const EActivity current = CurrentActivity();
  const bool busy = current == kPreDeploy && !IsActivityFinished();
  if (!busy) {
    const PowerComponent* power = CarPowerParts().component ? CarPowerParts().component(this) : nullptr;
    if (power && power->IsDisabled()) {
      SetActivityIfChanged(kActivityNone, true);
      return;
    }
    if (!HasAmmo()) {
      SetActivityIfChanged(kNoAmmo, false);
      return;
    }
  }
  const WeaponServices& s = GetWeaponServices();
  if (saw.working || (s.carInBoostState && s.carInBoostState(car, 6))) {
    SetActivityIfChanged(kAttack, true);
  } else if (busy) {
    return;
  } else if (IsCoolingDown()) {
    SetActivityIfChanged(kCooldown, false);
  } else if ((current == kPreDeploy || current == kCooldown) && !IsActivityFinished()) {
    return;
  } else {
    SetActivityIfChanged(kActivityIdle, true);
  }
}

void ShredderGun::Remove() {
  saw.ReleaseBurnEffects();
  SingleShotWeapon::Remove();
}

// Without a car nothing happens, not even the hiding of the blade's models.
void ShredderGun::EmitDetachEffect() {
  Car* car = FindParentCar();
  if (!car) return;
  PreDeployComponent* pre = PreDeployComponentType::Get(this);
  if (detachEffect != 0 && World()) {
    // Where the blade was: the first pre-deployed model, else the middle of the gun.
    EngineEntity* blade = pre && !pre->models.Empty() ? pre->ModelAt(0) : nullptr;
    Transform at = Transform::Identity();
    at.position = blade ? blade->GetTransform().position : WorldBoxCentre();
    EffectEntity::SpawnWithParams(detachEffect, *World(), m_layerMask, at.ToMatrix(), Vec4(0, 0, 0, 0), Vec4(1, 1, 1, 1),
                                  1.0f, 1.0f, 1.0f, 1.0f, m_fadeGroup ? m_fadeGroup : m_defaultFadeGroup);
  }
  car->PlayPartSound(this, "pre_deploy_detach_sound", nullptr, false);
  // The broken blade is no longer shown on the gun.
  if (pre)
    for (u32 i = 0; i < pre->models.Size(); ++i) pre->SetModelHidden(i, true);
  const WeaponServices& s = GetWeaponServices();
  if (s.shredderDetachEffect) s.shredderDetachEffect(*this, detachEffect);
}

// The saw is stopped with the parent car looked up first, before the base handles the destruction.
void ShredderGun::OnDestroyed(const DamageInfo& killingDamage) {
  saw.Stop(FindParentCar());
  SingleShotWeapon::OnDestroyed(killingDamage);
}

// No flag tells the reader which parts follow, so both ends must agree on the saw boxes and on the
// health settings. The fraction travels as a rounded byte: 0.5 becomes 128 and reads back as about
// 0.502.
void ShredderGun::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  SingleShotWeapon::WriteNetState(context, stream);
  if (!saw.boxes.Empty()) saw.WriteNetState(context, stream);
  if (PreDeployHealthConfigured()) {
    const f32 f = std::isfinite(healthFraction) ? std::clamp(healthFraction, 0.0f, 1.0f) : 0.0f;
    stream.WriteU8(static_cast<u8>(f * 255.0f + 0.5f));
  }
}

bool ShredderGun::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!SingleShotWeapon::ReadNetState(context, stream)) return false;
  if (!saw.boxes.Empty() && !saw.ReadNetState(stream)) return false;
  if (PreDeployHealthConfigured()) {
    const u8 b = stream.ReadU8();
    // Tested before the byte is used, so a record that ends early leaves the old blade health in
    // place.
    if (stream.failed) return false;
    healthFraction = static_cast<f32>(b) / 255.0f;
    // The health is rebuilt from the fraction, so the ram coefficient on this machine follows the
    // received state.
    preDeployHealth = preDeployMaxHealth * healthFraction;
  }
  return !stream.failed;
}
