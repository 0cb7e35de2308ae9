// The single-shot family: requests, charges and tension, bursts, the record and the notifications.
#include "Game/Weapons/SingleShotWeapon.h"
#include "Game/Car/PerkComponent.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Sound/SoundSystem.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/LightEntities.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Car/Car.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Car/CarModifiers.h"
#include "Game/Car/CarNetState.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/PointLightSpawn.h"
#include "Game/Entity/RelationshipTable.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/EntityAnimation.h"
#include "Game/GameEntity/FrameCommands.h"
#include "Game/Projectile/Calcination.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/WeaponTally.h"

DURN_RTTI_CLASS_RECYCLED(SingleShotWeapon, Weapon, "SingleShotWeapon");

namespace {
// These numbers travel between machines, so both ends must agree on them; OnEntityNotification
// hands every other number to Weapon.
constexpr u32 kNotifyOverheat = 4, kNotifyAlarm = 5, kNotifyCharge = 6;
// The last two are the first of three consecutive values: UpdateRefundDrum adds the chamber, 0 to
// 2, to reach 51 to 53 for the ejection and 54 to 56 for the single refill.
constexpr EActivity kIdle = 1, kActive = 2, kClose = 8, kFire = 16, kFireSpecial = 18, kOpen = 7, kTension = 15, kFireLast = 17, kNoAmmo = 19, kBurst = 20,
                    kBurstLast = 21, kCooldown = 37, kForceRefill = 38, kShellEjection1 = 51, kSingleRefill1 = 54;
// The fallback covers a missing table, a missing key and a non-finite value, so callers need to
// clamp only the range.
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
const char* NameOf(const EngineEntity& e) { return e.Def() ? NameTable::GetText(e.Def()->nameId) : ""; }

// What sets a barrel charge off: a body of an enemy of the car, never one of the weapon's own.
class EnemyOfCar final : public EntityQueryFilter {
 public:
  EnemyOfCar(const EngineEntity* weapon, const EngineEntity* car) : m_weapon(weapon), m_car(car) {}
  // Returning true leaves the body out of the overlap. Anything that is not an enemy of the car is
  // left out, so allies and neutral bodies do not set the charge off.
  bool Reject(EngineEntity*, EngineEntity* hit, u32) override {
    if (!hit || hit == m_weapon) return true;
    return GetEntitiesRelationship(m_car, hit) != static_cast<u8>(Game::ERelationshipKind::Enemy);
  }

 private:
  const EngineEntity* m_weapon;
  const EngineEntity* m_car;
};
constexpr u32 kDetonationQuery = 0x10103u;
bool Gone(const EngineEntity* e) { return (e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) != 0; }
}  // namespace

SingleShotWeapon::SingleShotWeapon() {
  SetClass(&s_class);
  m_digits.owner = this;
}

// Most charge settings hang on the charging time. When it is 0, holding, tension and the handbrake
// rule stay off whatever their keys say, and the values that belong to tension are forced to 0 as
// well.
void SingleShotWeapon::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  Weapon::Spawn(transform, d, xmlNode);
  m_chargingTime = std::max(Key(d, "charging_time", 0.0f), 0.0f);
  const bool charged = m_chargingTime != 0.0f;
  m_holdToCharge = charged && Flag(d, "charging_need_hold");
  m_tension = charged && Flag(d, "tension_mechanic");
  m_pullTime = m_tension ? std::max(Key(d, "pull_trigger_time", 0.0f), 0.0f) : 0.0f;
  m_alarmTime = m_tension ? Key(d, "overheat_alarm_time", 0.0f) : 0.0f;
  // Held in 0 to 1 because ChargeStep compares it with the charged share, which has the same
  // range.
  m_minCharge = m_tension ? std::clamp(Key(d, "tension_min_charge", 0.0f), 0.0f, 1.0f) : 0.0f;
  m_floatingBurst = m_tension ? std::max(static_cast<i32>(Key(d, "floating_burst_size", 0.0f)), 0) : 0;
  m_pullCoolOff = std::max(Key(d, "pull_trigger_cool_off_time", 0.0f), 0.0f);
  m_noBlankShot = Flag(d, "no_blank_shot_if_charge_fails");
  m_burstResetBarrel = Flag(d, "burst_reset_barrel");
  m_detonationRadius = Key(d, "barrel_detonation_radius", 0.0f);
  m_detonationBone = 0;
  // A model without the bone gives a negative index, which becomes bone 0, so the detonation
  // centre falls back to the root.
  if (m_renderModel) m_detonationBone = std::max(GetBoneIndex(NameTable::Intern("fire_01")), 0);
  m_emissionDelay = std::max(Key(d, "emission_delay", 0.0f), 0.0f);
  m_singleCooldownAnim = Flag(d, "single_shot_cooldown_anim");
  m_cooldownSoundAdjust = true;
  // Read directly and not through Flag, because this setting is on unless the definition turns it
  // off.
  if (d && d->IsTable()) d->GetBool("cooldown_sound_adjust", m_cooldownSoundAdjust);
  m_loopedCooldownSound = Flag(d, "has_looped_cooldown_sound");
  m_loopedTransitionSound = Flag(d, "has_looped_transition_cooldown_sound");
  m_shotWaitingTime = Key(d, "shot_waiting_time", 0.0f);
  m_forcedSelfExplode = m_tension && Flag(d, "forced_launch_self_explode");
  m_forcedDamageMul = Key(d, "forced_launch_damage_mul", 0.0f);
  m_forcedImpulseMul = Key(d, "forced_launch_blast_impulse_mul", 0.0f);
  m_handbrakeOnCharge = charged && Flag(d, "owner_handbrake_on_charge");
  m_detachAfterActivation = Flag(d, "detach_after_activation");
  m_specialPerkActivity = Flag(d, "has_special_perk_activity");
  // One mechanic drives the animated mock: the first key set keeps it and the setter reports a clash.
  if (Flag(d, "control_animated_mock_on_fire")) SetEmissionIntensityMechanics(kEmissionFire);
  if (Flag(d, "control_animated_mock_on_refill")) SetEmissionIntensityMechanics(kEmissionRefill);
  if (Flag(d, "control_animated_mock_on_charge")) SetEmissionIntensityMechanics(kEmissionCharge);
  // With one of these mechanics the glow is built up by CalcEmissionIntensity, so it has to start
  // dark.
  if (m_emissionMechanics == kEmissionRefill || m_emissionMechanics == kEmissionFire ||
      m_emissionMechanics == kEmissionCharge)
    m_emissionIntensity = 0.0f;
  const char* endSound = nullptr;
  m_hasChargeEndSound = d && d->IsTable() && d->GetString("charge_end_sound", endSound) && endSound && *endSound;
}

// Only a shortening counts: -0.1 with a stack of 3 gives -0.3, while a positive multiplier gives
// 0.
f32 SingleShotWeapon::GetChargeTimeModifier() const {
  if (GetPerkMechanic() != PerkMechanic::NAILED_IT || perk.stack <= 0 || !perk.def) return 0.0f;
  const f32 mul = perk.def->charge_time_mul;
  return mul < 0.0f ? mul * static_cast<f32>(perk.stack) : 0.0f;
}

// Zero means the weapon may fire. The reasons are separate bits because ConsumeRequest lets a
// tension weapon start charging when the fire restriction, 4, is the only one set.
u8 SingleShotWeapon::GetFireBlockReasons() {
  u8 r = 0;
  if (IsCoolingDown()) r |= 1;
  if (!HasAmmo()) r |= 2;
  if (IsFireRestricted()) r |= 4;
  if (m_fireRequested || m_charging || m_pullStarted || m_firing) r |= 8;
  if (IsOverheated()) r |= 16;
  if (IsPartBlocked()) r |= 32;
  if (!IsAimReachable()) r |= 128;
  return r;
}

// Differs from BeginBurstTest in two ways: it wants ammunition, and it ignores the fire
// restriction, so a restricted weapon can hold its charge but not release it as a shot.
bool SingleShotWeapon::CanKeepCharging() {
  return OwnerCar() && HasAmmo() && !IsCoolingDown() && !IsOverheated() && !IsPartBlocked();
}

// Ammunition is left out on purpose. BurstStep repeats this test during the burst, when BeginBurst
// has already spent the load, and asking for ammunition would cut the last burst short.
bool SingleShotWeapon::BeginBurstTest() {
  return OwnerCar() && !IsCoolingDown() && !IsOverheated() && !IsPartBlocked() && !IsFireRestricted();
}

// Serves weapons that fire on the press. Hold and tension weapons are started by ConsumeRequest
// from the trigger's state, and AI-driven ones through AiFireRequest.
bool SingleShotWeapon::OnTriggerPressed() {
  if (m_holdToCharge || HasTensionMechanic() || !OwnerCar() || IsAiDriven()) return false;
  if (GetFireBlockReasons() == 0) {
    m_fireRequested = true;
    return true;
  }
  TouchLastNotifiedTime();
  return false;
}

void SingleShotWeapon::AiFireStep() {
  Weapon::AiFireStep();
  // The think runs the AI step only where this machine drives the weapon (the authority).
  if (IsReplica() || IsAiSuppressed() || !OwnerCar()) {
    // Dropping the pending flag keeps an old sweep from firing once the AI takes over again.
    m_aiHighlightPending = false;
    return;
  }
  AiFireRequest(EntityIdTable::Get(m_aiTarget));
}

// Without a highlight the weapon fires as soon as it is aimed. With one it works in three phases
// over several thinks: start a sweep from the target's place to its predicted place, move the aim
// point along it, then fire when the time is up.
void SingleShotWeapon::AiFireRequest(EngineEntity* target) {
  const Transform bone = GetFireBoneTransform(0);
  const auto aimed = [&] {
    const Vec3 to = m_aiAimPoint - bone.position;
    const f32 len = to.Length();
    if (!(len > 0.0f) || !std::isfinite(len)) return false;
    // The barrel points along -Z, and a cosine of 0.99 accepts about 8 degrees of error. The
    // length test above also turns away a zero or non-finite distance before the division.
    return Dot(bone.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f)), to * (1.0f / len)) > 0.99f;
  };
  if (!(m_highlightDuration > 0.0f)) {
    if (GetFireBlockReasons() == 0 && aimed()) m_fireRequested = true;
    return;
  }
  const f64 now = g_FrameTimer.gameTime;
  if (now < m_highlightTime) {
    // The sweep runs from the start point to the end point.
    const f32 f = static_cast<f32>((m_highlightTime - now) / m_highlightDuration);
    // The fraction is the time left, so it runs from 1 to 0: with 0.5 s left of 2 s it is 0.25,
    // and the aim point is three quarters of the way to the end.
    m_aiAimPoint = m_highlightEnd + (m_highlightStart - m_highlightEnd) * std::clamp(f, 0.0f, 1.0f);
    return;
  }
  if (m_aiHighlightPending) {
    // Cleared before the block test, so a blocked weapon loses this shot and needs a new sweep.
    // The aim is not tested again here.
    m_aiHighlightPending = false;
    m_aiAimPoint = m_highlightEnd;
    if (GetFireBlockReasons() == 0) m_fireRequested = true;
    return;
  }
  if (!target || GetFireBlockReasons() != 0 || !aimed()) return;
  const Vec3 start = target->GetTransform().position;
  const Vec3 velocity = target->GetLinearVelocity();
  Vec3 end = start + velocity * m_highlightDuration;
  WeaponAiSettings shot;
  if (CarAiWeapons().aiSettings) CarAiWeapons().aiSettings(*this, shot);
  // Only a straight, unguided shot gets extra lead. A target at 20 m/s with a highlight of 1 s is
  // led by 20 m; a flight of 50 m at 100 m/s adds 0.5 s and so another 10 m.
  if (!shot.ballistic && !shot.homing && shot.projectileSpeed > 0.0f) {
    // The shot's flight to the end point moves the target on further.
    const f32 flight = (end - bone.position).Length() / shot.projectileSpeed;
    if (std::isfinite(flight)) end = end + velocity * flight;
  }
  if (!std::isfinite(end.x) || !std::isfinite(end.y) || !std::isfinite(end.z)) return;
  SetAimHighlight(start, end, now + m_highlightDuration);
  m_aiHighlightPending = true;
  m_aiAimPoint = start;
}

// The size runs from the floating size at no charge to the base size at full charge, rounded
// toward the floating size. With 2 and 6, a remaining share of 1 gives 2, 0.5 gives 4 and 0 gives
// 6.
i32 SingleShotWeapon::FloatingBurstSize(f32 remaining) const {
  const i32 base = GetBurstSize(0);
  if (m_floatingBurst <= 0) return base;
  return m_floatingBurst + static_cast<i32>(static_cast<f32>(base - m_floatingBurst) * (1.0f - remaining));
}

// The perk changes the rate only for weapons with more than one shot in a burst. The rate is in
// shots per minute, so 600 makes a shot period of 0.1 s; a result that is not a positive finite
// number keeps the base's rate and period.
f32 SingleShotWeapon::UpdateFireInterval() {
  const f32 rate = Weapon::UpdateFireInterval();
  const Car* car = OwnerCar();
  const auto lookup = CarItems().perkParameter;
  f32 m = 0.0f;
  if (m_params.burstSize <= 1 || !car || !lookup || !lookup(*car, GetEntityKepItem(this), "fire_rate_mul", &m) ||
      !std::isfinite(m) || m == 0.0f)
    return rate;
  const f32 burstRate = rate * ShotCooldownFactor(m);
  if (!(burstRate > 0.0f) || !std::isfinite(burstRate)) return rate;
  m_shotPeriod = 60.0f / burstRate;
  return burstRate;
}

// Bonuses are added first and the weak cap comes after them, so no perk lifts a tilted weapon over
// its wrecked size: 4 + 1 + 2 = 7 becomes 3 with a wrecked size of 3.
i32 SingleShotWeapon::BurstSizeRule() const {
  i32 size = FloatingBurstSize(m_tensionValue);
  if (GetPerkMechanic() == PerkMechanic::CLEAN_IT_FIRST && perk.def && perk.stack >= perk.def->max_stack) ++size;
  if (GetPerkMechanic() == PerkMechanic::SHOOT_FROM_ALL_BARRELS_PER_STACK && perk.def && perk.stack > 0 &&
      std::isfinite(perk.def->perk_max_value))
    size += static_cast<i32>(std::clamp(perk.def->perk_max_value, 0.0f, 127.0f));
  // The perk stage machine's burst bonus adds its whole shots.
  if (const PerkComponent* stage = PerkComponent::Find(this)) {
    const f32 bonus = stage->GetModifiers(PerkModValueType::burst_size).add;
    // Clamped before the cast, because converting a float that does not fit an integer is
    // undefined. The fraction is cut off, so a bonus of 2.7 adds two shots.
    if (std::isfinite(bonus)) size += static_cast<i32>(std::clamp(bonus, -127.0f, 127.0f));
  }
  if (m_weak) size = std::min(size, static_cast<i32>(m_params.wreckedBurstSize));
  // Bursts travel in a signed byte.
  return std::clamp(size, 0, 127);
}

// Spends one load and sets up the burst; the shots themselves come from BurstStep. Callers test
// the block reasons or BeginBurstTest beforehand, since only ammunition is checked here.
bool SingleShotWeapon::BeginBurst() {
  CORE_CHECK(!IsReplica());
  // Comes before every change of state, so a refusal leaves the weapon as it was.
  if (!m_ammo.Consume()) return false;
  m_firing = true;
  ++m_burstsBegun;
  // A whole-clip revolver stays armed, and AutoFireStep begins the following bursts without
  // another press. Each burst also moves the waiting deadline forward.
  m_autoFireArmed = m_params.revolver && m_autoFireEntireClip;
  if (m_autoFireArmed && m_shotWaitingTime > 0.0f) m_autoFireDeadline = g_FrameTimer.gameTime + m_shotWaitingTime;
  if (m_burstResetBarrel) m_barrel = 0;
  switch (GetPerkMechanic()) {
    case PerkMechanic::SHOOT_FROM_ALL_BARRELS_PER_STACK:
      if (perk.stack > 0) m_allBarrelsArmed = true;
      break;
    case PerkMechanic::SWARM_HARASS:
      // The collected value becomes the stack for this burst and starts again from 0. The upper
      // limit keeps the cast within the integer's range.
      perk.stack = std::isfinite(perk.value) ? static_cast<i32>(std::clamp(perk.value, 0.0f, 1.0e9f)) : 0;
      perk.value = 0.0f;
      break;
    case PerkMechanic::WAITING_BOOST_CHARGING:
      m_perkActive = true;
      perk.stack = std::max(perk.stack - 1, 0);
      break;
    default: break;
  }
  m_burstRandom = SharedRandom::NextSigned();
  // Computed after the perk switch because the rule reads the stack that may have just changed.
  // StepCycle leaves the size alone while the weapon fires, so it stays fixed for the whole burst.
  m_burstSize = m_shotsLeft = BurstSizeRule();
  return true;
}

// Counts down: 1 is an idle weapon, 0 a full charge. With 0.5 s left of 2 s it gives 0.25. During
// a tension weapon's burst it returns the value captured at the release, and a weapon without
// charging time gives 0.
f32 SingleShotWeapon::GetRemainingChargeFraction() const {
  if (m_chargingTime == 0.0f) return 0.0f;
  if (m_charging)
    return m_chargeTime > 0.0f ? static_cast<f32>(std::max(0.0, m_chargeEnd - g_FrameTimer.gameTime)) / m_chargeTime : 0.0f;
  if (m_firing) return HasTensionMechanic() ? m_tensionValue : 0.0f;
  return 1.0f;
}

// Has a meaning only after the pull has started, since before that the end time is left over from
// an earlier pull.
f32 SingleShotWeapon::GetRemainingTensionFraction() const {
  if (!HasTensionMechanic() || m_pullTime == 0.0f) return 1.0f;
  const f32 left = static_cast<f32>(std::max(0.0, m_fullTension - g_FrameTimer.gameTime));
  if (GetPerkMechanic() == PerkMechanic::SHOOTING_TO_THE_BEAT && perk.def) {
    const f32 c = perk.def->perk_duration;
    // Turns away a share of 1 or more, which would make the divisor below zero or negative. With a
    // pull of 2 s and a share of 0.25 the divisor is 1.5 s, so the result stays at 1 for the first
    // 0.5 s, the length of the beat's window.
    if (!(m_pullTime > m_pullTime * c)) return 1.0f;
    return std::clamp(left / (m_pullTime * (1.0f - c)), 0.0f, 1.0f);
  }
  return left / m_pullTime;
}

// m_chargingTime is the configured time, m_chargeTime the one for this charge after its perks. The
// second is sent with the notification, so clients run the same length without working the perks
// out again.
void SingleShotWeapon::StartCharge() {
  f32 m = GetChargeTimeModifier();
  if (GetPerkMechanic() == PerkMechanic::WAITING_BOOST_CHARGING && perk.stack > 0 && perk.def &&
      std::isfinite(perk.def->perk_param))
    m += perk.def->perk_param;
  m_chargeTime = WeaponPercent(m_chargingTime, m);
  m_charging = true;
  m_chargeEnd = g_FrameTimer.gameTime + m_chargeTime;
  if (!IsReplica()) ++WeaponActionTally().charges;
  PlayChargeEffects();
  if (!IsReplica() && NetworkId() != kNoNetworkId) {
    BitStream payload;
    payload.WriteFloat(m_chargeTime);
    SendNotification(kNotifyCharge, &payload);
  }
}

// Think calls this every frame. It returns until the model has loaded, then does its work once, so
// a model without the bones is not searched again and again.
void SingleShotWeapon::MakeChargeEffects() {
  if (m_chargeEffectsMade || IsModelLoading() || !m_renderModel) return;
  m_chargeEffectsMade = true;
  for (const char* suffix : {"", "_2", "_3", "_4", "_5", "_6"}) {
    char name[24];
    std::snprintf(name, sizeof(name), "charge_fx%s", suffix);
    const i32 bone = m_renderModel->FindBone(NameTable::Intern(StringView(name)));
    // The bones are optional: each suffix that the model lacks is skipped, and the weapon gets an
    // effect for those it has.
    if (bone < 0) continue;
    if (EffectEntity* e = CreateEffectFromDefKey("charge_effect", false, bone)) {
      // Created stopped and kept by handle; PlayChargeEffects starts it when a charge begins.
      e->Stop();
      m_chargeEffects.PushBack(e->Handle());
    }
  }
  const i32 ready = m_renderModel->FindBone(NameTable::Intern(StringView("fire_ready_fx_01")));
  if (EffectEntity* e = CreateEffectFromDefKey("fire_ready_effect", false, ready < 0 ? 0 : ready)) {
    e->Stop();
    m_fireReadyEffect = e->Handle();
  }
  MakePerkLights();
}

void SingleShotWeapon::MakePerkLights() {
  m_rotationLight = 0.0f;
  const ScriptTable* d = Def() ? Def()->scriptTable : nullptr;
  const char* const keys[2] = {"perk_light_1", "perk_light_2"};
  const char* const bones[2] = {"barrels_1_move", "barrels_2_move"};
  for (u32 i = 0; i < 2; ++i) {
    // A light that still lives is kept, so calling this again only fills in the missing ones.
    if (EntityIdTable::Get(m_perkLights[i])) continue;
    m_perkLights[i] = kNoEntityHandle;
    const char* name = nullptr;
    if (IsRemoved() || !World() || !d || !d->IsTable() || !d->GetString(keys[i], name) || !name || !*name) continue;
    EngineEntity* light = CreatePointLightEntity(NameTable::Intern(StringView(name)), *World(), m_layerMask,
                                                 Transform::Identity());
    if (!light || light->IsRemoved()) continue;
    const i32 bone = m_renderModel ? m_renderModel->FindBone(NameTable::Intern(StringView(bones[i]))) : -1;
    // A missing bone attaches the light to bone 0. It starts at level 0, because
    // UpdateRotatingDrum raises it later.
    AttachChild(light, bone < 0 ? 0 : bone);
    SetPerkLightLevel(light->Handle(), 0.0f);
    m_perkLights[i] = light->Handle();
  }
}

// Looks the handle up on each call, so a light that has gone, or an entity of another class, is
// passed over.
void SingleShotWeapon::SetPerkLightLevel(EntityHandle handle, f32 level) {
  EngineEntity* e = EntityIdTable::Get(handle);
  if (!e || !e->IsA(PointLight::s_class)) return;
  auto* light = static_cast<PointLight*>(e);
  light->m_intensityScale = std::clamp(level, 0.0f, 1.0f);
  light->UpdateSceneLight();
}

// An effect that is already playing is left running, so a repeated start does not make it jump
// back to its beginning.
void SingleShotWeapon::PlayChargeEffects() {
  for (EntityHandle h : m_chargeEffects)
    if (EffectEntity* e = EffectEntity::FromHandle(h); e && !e->IsPlaying()) e->Restart(false);
}

// Runs every frame and acts only when the effect's state differs from the refill state, so it is
// neither restarted nor stopped repeatedly.
void SingleShotWeapon::UpdateFireReadyEffect() {
  EffectEntity* e = EffectEntity::FromHandle(m_fireReadyEffect);
  if (!e) return;
  if (!IsRefilling() && !e->IsPlaying())
    e->Restart(false);
  else if (IsRefilling() && e->IsPlaying())
    e->Stop();
}

void SingleShotWeapon::MakeDigitDisplay() {
  if (m_digitsMade || IsModelLoading() || !m_renderModel) return;
  m_digitsMade = true;
  const ScriptTable* d = Def() ? Def()->scriptTable : nullptr;
  const char* digitDef = nullptr;
  if (d && d->IsTable() && d->GetString("digit_def", digitDef) && digitDef && *digitDef) m_digits.Build(StringView(""));
}

// Cooling or blocked shows 0, and an idle counter at 0 is set to the size of the next burst.
// During a burst the value is left alone, because PlayShotAnimation counts it down shot by shot.
void SingleShotWeapon::UpdateDigitDisplay() {
  if (m_digits.digits.Empty()) return;
  const bool blocked = IsPartBlocked();
  u32 value = m_digits.value;
  if (IsCoolingDown() || blocked)
    value = 0;
  else if (!m_firing && value == 0)
    value = HasAmmo() ? static_cast<u32>(std::max(m_burstSize, 0)) : 0u;
  if (value != m_digits.value) {
    m_digits.value = value;
    m_digits.Show();
  }
  // A blocked gun with a counter goes dark as a whole, whatever its glow would show.
  if (m_renderModel && !IsModelLoading()) SetModelEmission(blocked ? 0.0f : 1.0f);
}

// Ends a charge that did not become a burst. Closing the beat window also makes the beat perk lose
// its stack at the next check.
void SingleShotWeapon::FailedCharge() {
  if (!IsReplica()) ++WeaponActionTally().failedCharges;
  if (!m_noBlankShot)
    m_cooldown.Start();  // a blank shot: the cooldown is paid without firing
  else
    m_failedLatch = true;
  CloseBeatWindow();
}

void SingleShotWeapon::PlayProjectileTypeSwitch() {
  Car* car = OwnerCar();
  Scene* scene = GetScene();
  // 2500 is a squared distance, so the switch is shown only within 50 units of an active view.
  if (!car || !scene || !(scene->GetMinDistanceSqToActiveViews(car->GetTransform().position) < 2500.0f)) return;
  const i32 bone = m_renderModel ? m_renderModel->FindBone(NameTable::Intern(StringView("projectile_type_fx"))) : -1;
  CreateEffectFromDefKey("projectile_type_switching_effect", true, bone < 0 ? 0 : bone);
  if (GetWeaponServices().playPartSound)
    GetWeaponServices().playPartSound(*car, *this, "projectile_type_switching_sound");
}

void SingleShotWeapon::CloseBeatWindow() {
  // A time of 0 lies in the past, so BurstStep no longer sees a shot on the beat and the next idle
  // step clears the stack.
  if (GetPerkMechanic() == PerkMechanic::SHOOTING_TO_THE_BEAT) m_perkTimer = 0.0;
}

// Returns true only when the perk takes the place of the shot; ChargeStep then begins no burst.
// The sacrificial perk adds its costs and returns false, so its burst still goes.
bool SingleShotWeapon::OverPullPerk(bool can) {
  const PerkMechanic m = GetPerkMechanic();
  if (!perk.def) return false;
  Car* car = OwnerCar();
  // Applies whether or not a burst was possible, unlike the sacrificial perk below, which charges
  // its price only for a burst that can be fired.
  if (m == PerkMechanic::TENSION_OVERHEAT) {
    // The pull burns the gun instead of firing it.
    ApplyCalcination(car ? car->Handle() : kNoEntityHandle, this, perk.def->perk_param);
    OverheatFeedback(false);
    return true;
  }
  if (m == PerkMechanic::SACRIFICIAL_SHOOTING && can) {
    perk.stack = 1;
    // The sacrifice's burst costs a longer cooldown: the computed one plus the perk's duration.
    m_cooldown.heldDuration = 0.0f;
    // The held duration was cleared just above, so the sum starts from the computed cooldown: 4 s
    // with a perk duration of 2 s holds 6 s. A sum that is not positive and finite leaves it
    // cleared.
    const f32 full = m_cooldown.CurrentDuration(0.0f) + perk.def->perk_duration;
    if (std::isfinite(full) && full > 0.0f) m_cooldown.heldDuration = full;
    const f32 x = perk.def->perk_param;
    if (HealthComponentType::Get(this) && std::isfinite(x) && x > 0.0f) {
      DamageInfo request(this, this, x, 2u);
      request.source = DamageSource{};
      HealthComponent::ApplyDamageToEntity(this, request);
    }
    OverheatFeedback(false);
  }
  return false;
}

void SingleShotWeapon::OverheatFeedback(bool alarm) {
  // Clients come here from the notification, so only the authority may send it; otherwise a
  // replica would answer the message with another one.
  if (!IsReplica() && NetworkId() != kNoNetworkId) SendNotification(alarm ? kNotifyAlarm : kNotifyOverheat, nullptr);
  if (!alarm) CreateEffectFromDefKey("overheat_effect", true, -1);
  Car* car = OwnerCar();
  const WeaponServices& s = GetWeaponServices();
  if (car && s.playPartSound) s.playPartSound(*car, *this, alarm ? "overheat_alarm_sound" : "overheat_sound");
}

void SingleShotWeapon::ConsumeRequest() {
  // While a charge, a pull, a burst or a whole-clip run is under way, nothing new starts and the
  // request is left untouched.
  if (m_charging || m_pullStarted || m_firing || m_autoFireArmed) return;
  if (m_holdToCharge || HasTensionMechanic()) {
    m_fireRequested = false;
    if (!OwnerCar()) return;
    const u8 reasons = GetFireBlockReasons();
    // A tension weapon may draw under the fire restriction, because BeginBurstTest checks that
    // again at the release. After a failed charge without a blank shot the latch stops it from
    // redrawing under the same held trigger.
    const bool start = reasons == 0 || (HasTensionMechanic() && reasons == 4 && !m_failedLatch);
    // The latch goes when nothing blocks the weapon any more or when the trigger is let go.
    if (reasons == 0 || !m_trigger) m_failedLatch = false;
    if (start && m_trigger) StartCharge();
    if (GetPerkMechanic() == PerkMechanic::SHOOTING_TO_THE_BEAT && g_FrameTimer.gameTime >= m_perkTimer) perk.stack = 0;
    return;
  }
  if (!m_fireRequested) return;
  m_fireRequested = false;
  // Tested again although the press was tested, because the request may also come from the AI and
  // the state can change in between.
  if (!OwnerCar() || GetFireBlockReasons() != 0) {
    TouchLastNotifiedTime();
    return;
  }
  // A request that meets a positive AI delay is dropped, not queued.
  if (m_aiFireDelay > 0.0f) return;
  // The restriction holds for the weapon's own AI and for a car its AI drives.
  const Car* car = OwnerCar();
  // A restriction of 30 bursts per minute adds 2 s. It is added and not assigned, because
  // StepCycle has already taken this step's time off the delay: an overshoot of 0.006 s leaves
  // 1.994 s, which keeps the average rate. The burst begins in any case; only the delay is limited
  // to AI driving.
  if (BeginBurst() && m_params.aiFireRateRestriction > 0.0f && (IsAiDriven() || (car && car->m_aiActive)))
    m_aiFireDelay += 60.0f / m_params.aiFireRateRestriction;
}

// Carries a charge to its end. Without tension a full charge fires by itself. With tension the
// full charge is followed by a pull, and the shot comes at the release or when the pull runs out.
void SingleShotWeapon::ChargeStep() {
  if (!(m_charging || m_pullStarted) || m_firing) return;
  const f64 now = g_FrameTimer.gameTime;
  if (!HasTensionMechanic()) {
    // Giving up an ordinary charge costs nothing: no ammunition is spent and no cooldown starts.
    if (!CanKeepCharging() || (m_holdToCharge && !m_trigger)) {
      m_charging = false;
      return;
    }
    if (now >= m_chargeEnd) {
      m_charging = false;
      if (!(BeginBurstTest() && BeginBurst())) FailedCharge();
    }
    return;
  }
  const bool beat = GetPerkMechanic() == PerkMechanic::SHOOTING_TO_THE_BEAT && perk.def;
  if (beat && now >= m_perkTimer) perk.stack = 0;
  // Starts the second phase once. A weapon without a pull time skips it, so its full charge can be
  // held until the trigger is released.
  if (now >= m_chargeEnd && !m_pullStarted && m_pullTime != 0.0f) {
    m_fullTension = now + m_pullTime;
    m_alarmAt = now + m_alarmTime;
    m_pullStarted = true;
    if (!IsReplica()) ++WeaponActionTally().tensionPulls;
    if (beat) {
      // The beat's window: a release before it ends fires the beat shot.
      m_perkTimer = now + m_pullTime * perk.def->perk_duration;
      perk.value = 1.0f;
    }
  }
  const auto release = [&] {
    // The value has to be read before the flags are cleared, because an idle weapon reports 1,
    // which would turn every release into an uncharged one.
    m_tensionValue = std::clamp(GetRemainingChargeFraction(), 0.0f, 1.0f);
    m_charging = m_pullStarted = false;
    m_coolOffEnd = now + m_pullCoolOff;
  };
  // The weapon-test bot lets go at the full tension instead of over-pulling.
  const Car* car = OwnerCar();
  const bool testBot =
      car && car->m_ai.behavior == BEHAVIOR_WEAPON_TEST && now >= m_chargeEnd && now >= m_fullTension;
  // Losing the ammunition, overheating, a cooldown or a block counts as a release too, and the
  // burst test then decides whether a shot follows.
  if (testBot || !m_trigger || !CanKeepCharging()) {
    release();
    // One minus the remaining share is the charged share. With a minimum of 0.3, a release at 0.8
    // remaining has charged only 0.2 and is dropped without a shot or a cooldown.
    if (1.0f - m_tensionValue >= m_minCharge) {
      if (BeginBurstTest() && BeginBurst()) {
        if (!IsReplica()) ++WeaponActionTally().tensionShots;
      } else {
        FailedCharge();
      }
    }
    return;
  }
  if (m_pullStarted && now < m_fullTension) {
    if (m_alarmAt != 0.0 && now >= m_alarmAt) {
      // Zero marks the alarm as given, so it sounds once in each pull.
      m_alarmAt = 0.0;
      OverheatFeedback(true);
    }
  } else if (m_pullStarted) {
    // Held past the full tension: the burst goes by itself, or the charge blows up in the barrel
    // (the burst's ammunition spent, no burst begun).
    release();
    if (!IsReplica()) ++WeaponActionTally().overPulls;
    // Taken before the perk acts, because the perk may overheat or damage this very weapon and so
    // change the answer.
    const bool can = BeginBurstTest();
    const bool burnt = OverPullPerk(can);
    if (can) {
      if (!m_forcedSelfExplode) {
        // A burst that begins leaves here. Every other outcome, the burnt pull and the explosion
        // in the barrel included, goes on to FailedCharge below.
        if (!burnt && BeginBurst()) return;
      } else if (m_ammo.Consume()) {
        const WeaponServices& s = GetWeaponServices();
        // The definition's values are additions to 1, so 0.5 means one and a half times the damage
        // or the impulse.
        if (s.detonateAtWeapon) s.detonateAtWeapon(*this, m_forcedDamageMul + 1.0f, m_forcedImpulseMul + 1.0f);
        if (!IsReplica()) ++WeaponActionTally().barrelBursts;
      }
    }
    FailedCharge();
  }
}

// Keeps a whole-clip revolver firing after its first burst. The run ends when the part is blocked
// or the waiting time is over, which forces a refill, or when the clip is empty.
void SingleShotWeapon::AutoFireStep() {
  if (!m_autoFireArmed || m_charging || m_pullStarted || m_firing) return;
  const bool blocked = IsPartBlocked();
  if (blocked || (m_shotWaitingTime > 0.0f && g_FrameTimer.gameTime >= m_autoFireDeadline)) {
    ForceRefill(0);
    m_autoFireArmed = false;
  } else if (!m_ammo.IsLoaded()) {
    // The clip is spent: the store's own refill follows.
    m_autoFireArmed = false;
  } else if (BeginBurstTest()) {
    // BeginBurst arms the run again and sets the next deadline; while the test fails, the old
    // deadline keeps running.
    BeginBurst();
  }
}

// Fires at most one shot per call and closes the burst when its shots are gone or the weapon may
// no longer fire.
void SingleShotWeapon::BurstStep(f32 dt) {
  m_shotTimer -= dt;
  if (!m_firing) {
    m_shotTimer = std::max(m_shotTimer, 0.0f);
    return;
  }
  // Without a definition the mechanic counts as none, which is what allows the perk branches below
  // to use perk.def without testing it.
  const PerkMechanic mechanic = perk.def ? GetPerkMechanic() : PerkMechanic::NONE;
  u8 flags = m_weak ? 1 : 0;
  if (m_shotsLeft == m_burstSize && mechanic == PerkMechanic::CLEAN_IT_FIRST) {
    if (perk.stack >= perk.def->max_stack) flags |= 2;
    perk.stack = 0;
  }
  // Taken before the shot, so a burst that this shot makes impossible to continue is closed on the
  // next step.
  const bool test = BeginBurstTest();
  if (m_shotTimer <= 0.0f && test && m_shotsLeft > 0) {
    const f64 now = g_FrameTimer.gameTime;
    if (mechanic == PerkMechanic::SHOOTING_TO_THE_BEAT && m_tensionValue == 0.0f && now < m_perkTimer) {
      // Released on the beat: a perk shot, and the next beat's window opens after the cooldown.
      perk.stack = std::min(perk.stack + 1, perk.def->max_stack);
      flags |= 2;
      m_perkTimer = now + GetCooldownTimes() + m_chargingTime + perk.def->perk_time;
      perk.value = 0.0f;
    }
    bool special = false;
    switch (mechanic) {
      case PerkMechanic::SHOOT_FROM_ALL_BARRELS_PER_STACK: special = perk.stack >= 1 && m_allBarrelsArmed; break;
      case PerkMechanic::SHOOT_FROM_ALL_BARRELS_AFTER_CHARGE:
      case PerkMechanic::SHOOT_FROM_ALL_BARRELS_AFTER_DAMAGE: special = m_perkActive; break;
      case PerkMechanic::BURST_SPECIAL_PROJECTILE_TYPE:
        // Without the active perk each shot of this mechanic starts from the first barrel; with it
        // the barrels take turns.
        if (!m_perkActive) m_barrel = 0;
        break;
      default: break;
    }
    --m_shotsLeft;
    // Adding the period keeps the overshoot: a timer of -0.012 s with a period of 0.1 s becomes
    // 0.088 s, so the rate does not depend on the frame length. The clamp at the end drops what
    // one shot per step cannot catch up.
    m_shotTimer += m_shotPeriod;
    if (m_params.launchFromAllBarrels || special) {
      m_fireBone = WeaponShotEffects::kAllBarrels;
    } else {
      m_fireBone = static_cast<u8>(m_barrel);
      // Four barrels go 0, 1, 2, 3 and back to 0. The test keeps a weapon without fire bones from
      // dividing by zero.
      if (!m_fireBones.Empty()) m_barrel = (m_barrel + 1) % m_fireBones.Size();
    }
    // The shot was already counted off, so the first of three gives 3 - 2 - 1 = 0 as its index.
    Fire(flags, m_burstSize - m_shotsLeft - 1, m_burstSize);
  }
  if (m_shotsLeft < 1 || !test) {
    // A single-shot weapon waits for its cooldown alone, so what is left of the shot period is
    // dropped.
    if (m_params.burstSize < 2) m_shotTimer = 0.0f;
    m_firing = false;
    m_cooldown.Start();
    // A burst cut short: an accurate-burst stage counts the shots it never fired.
    const WeaponServices& s = GetWeaponServices();
    if (m_shotsLeft > 0 && s.perkComponentStage && s.perkStageUnfiredShots)
      if (const WeaponPerkStage* stage = s.perkComponentStage(*this); stage && stage->kind == 12)
        s.perkStageUnfiredShots(*this, static_cast<u32>(m_shotsLeft));
    if (m_detachAfterActivation && GetWeaponServices().detachFromCar) GetWeaponServices().detachFromCar(*this);
    // The stack is paid when the burst ends and not with each shot, so all shots of an armed burst
    // leave from every barrel for one stack.
    if (mechanic == PerkMechanic::SHOOT_FROM_ALL_BARRELS_PER_STACK && perk.stack > 0 && m_allBarrelsArmed) {
      m_allBarrelsArmed = false;
      --perk.stack;
    }
  }
  m_shotTimer = std::max(m_shotTimer, 0.0f);
}

// Sets a loaded charge off when an enemy comes within the radius of the fire bone, with no trigger
// involved. It spends a load and starts the cooldown like a shot, but begins no burst.
bool SingleShotWeapon::BarrelDetonationStep() {
  Car* car = OwnerCar();
  if (!car || Gone(car) || Gone(this) || !(m_detonationRadius > 0.0f) || m_detonationBone < 0 || IsCoolingDown() ||
      !HasAmmo())
    return false;
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  const PhysicsWorld* physics = maker ? maker->World() : nullptr;
  if (!physics) return false;
  const Vec3 centre = BoneWorldMatrix(m_detonationBone).Translation();
  EnemyOfCar enemies(this, car);
  if (!OverlapSphereAny(physics, QuerySphere{centre, m_detonationRadius}, true, kDetonationQuery, &enemies))
    return false;
  // Spent only after an enemy was found, so a search that finds nothing costs no ammunition.
  if (!m_ammo.Consume()) return false;
  m_cooldown.Start();
  const WeaponServices& s = GetWeaponServices();
  if (s.detonateAtWeapon) s.detonateAtWeapon(*this, 1.0f, 1.0f);
  return true;
}

// The order matters. The detonation goes first, so that a load it spends cannot also be fired; the
// request, the charge and the burst follow one another, so a completed charge can fire its first
// shot in the same step.
void SingleShotWeapon::StepCycle(f32 dt) {
  BarrelDetonationStep();
  // Compares with the previous step so that a held trigger counts as one press.
  if (m_trigger && !m_prevTrigger) OnTriggerPressed();
  m_prevTrigger = m_trigger;
  // Between bursts this holds the size the next one would have, which is what the digit display
  // and the snapshot show.
  m_burstSize = m_firing ? m_burstSize : BurstSizeRule();
  m_aiFireDelay -= dt;
  ConsumeRequest();
  ChargeStep();
  AutoFireStep();
  BurstStep(dt);
  m_aiFireDelay = std::max(m_aiFireDelay, 0.0f);
}

void SingleShotWeapon::Think() {
  Weapon::Think();
  // Settled before the cycle, because the burst size and the shot flags of this frame depend on
  // it.
  m_weak = IsFireBoneTiltBad() || IsWeaponTiltBad();
  // Only the authority runs the cycle; a replica gets the same fields from ReadNetState and the
  // notifications. Everything after this is presentation and runs on both.
  if (!IsReplica()) StepCycle(g_FrameTimer.gameDelta);
  MakeChargeEffects();
  MakeDigitDisplay();
  UpdateAnimation();
  UpdateFireReadyEffect();
  UpdateDigitDisplay();
  // Again after this frame's cycle: a shot may have spent a charge whose model must hide now.
  UpdatePreDeployModels();
  UpdateChargeSounds();
  UpdateReloadSound();
  UpdateCooldownSounds();
  m_wasCharging = m_charging;
}

// The reader takes the fields in exactly this order, so a change here needs the same change in
// ReadNetState.
void SingleShotWeapon::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  Weapon::WriteNetState(context, stream);
  stream.WriteBool(m_firing);
  stream.WriteUInt32(static_cast<u32>(std::max(m_burstSize, 0)));
  stream.WriteBool(m_charging);
  // End times go out in this machine's game time, and the reader moves them to its own clock.
  stream.WriteFloat(static_cast<f32>(m_chargeEnd));
  stream.WriteFloat(m_chargeTime);
  stream.WriteFloat(static_cast<f32>(m_fullTension));
  stream.WriteBool(m_pullStarted);
  stream.WriteFloat(static_cast<f32>(m_coolOffEnd));
  // A tension outside [0, 1] is a broken invariant; it is held there when set.
  if (m_tension) stream.WriteU8(static_cast<u8>(std::floor(std::clamp(m_tensionValue, 0.0f, 1.0f) * 255.0f + 0.5f)));
  // Sent only for a whole-clip revolver. The tension byte has a condition too, and both ends must
  // come to the same answer from their definitions.
  if (m_params.revolver && m_autoFireEntireClip) stream.WriteBool(m_autoFireArmed);
  stream.WriteBool(m_tensionSuppressed);
}

// Everything is read into locals and checked first, then stored together, so a bad record leaves
// the weapon's state untouched.
bool SingleShotWeapon::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!Weapon::ReadNetState(context, stream)) return false;
  const bool firing = stream.ReadBool();
  const u32 burst = stream.ReadUInt32();
  const bool charging = stream.ReadBool();
  const f32 chargeEnd = stream.ReadFloat(), chargeTime = stream.ReadFloat(), fullTension = stream.ReadFloat();
  const bool pull = stream.ReadBool();
  const f32 coolOff = stream.ReadFloat();
  const u8 tension = m_tension ? stream.ReadU8() : 0;
  const bool autoFire = m_params.revolver && m_autoFireEntireClip ? stream.ReadBool() : false;
  const bool suppressed = stream.ReadBool();
  if (stream.failed || burst > 127u || !std::isfinite(chargeEnd) || !std::isfinite(chargeTime) || chargeTime < 0.0f ||
      !std::isfinite(fullTension) || !std::isfinite(coolOff)) {
    if (!stream.failed)
      CORE_LOG(LOG_WARNING, "SingleShotWeapon '%s': a record with a burst of %u or a bad time; dropped", NameOf(*this), burst);
    // Marks the whole stream as failed, so a caller that tests only the stream also stops reading.
    stream.failed = true;
    return false;
  }
  const f64 now = g_FrameTimer.gameTime;
  m_firing = firing;
  m_burstSize = static_cast<i32>(burst);
  m_charging = charging;
  // End times are converted from the server's clock, since the fraction getters compare them with
  // this machine's game time.
  m_chargeEnd = CarNet::LocalTime(chargeEnd, context.serverTime, now);
  m_chargeTime = chargeTime;
  m_fullTension = CarNet::LocalTime(fullTension, context.serverTime, now);
  m_pullStarted = pull;
  m_coolOffEnd = CarNet::LocalTime(coolOff, context.serverTime, now);
  // The factor is 1/255, the inverse of the writer's scaling: a byte of 128 gives about 0.502.
  if (m_tension) m_tensionValue = static_cast<f32>(tension) * 0.003921569f;
  m_tensionSuppressed = suppressed;
  m_autoFireArmed = autoFire;
  return true;
}

void SingleShotWeapon::OnEntityNotification(u32 number, BitStream& payload) {
  switch (number) {
    case kNotifyOverheat: OverheatFeedback(false); return;
    case kNotifyAlarm: OverheatFeedback(true); return;
    case kNotifyCharge: {
      const f32 t = payload.ReadFloat();
      // A message that is too short, or a time that is negative or not finite, is dropped before
      // any field changes.
      if (!payload.m_allReadOk || !std::isfinite(t) || t < 0.0f) {
        CORE_LOG(LOG_WARNING, "SingleShotWeapon '%s': a charge notification that does not read; dropped", NameOf(*this));
        return;
      }
      m_chargeTime = t;
      m_charging = true;
      m_wasCharging = false;
      // The end is counted from the arrival by this machine's clock; the next snapshot replaces it
      // with the server's converted time.
      m_chargeEnd = g_FrameTimer.gameTime + t;
      PlayChargeEffects();
      return;
    }
    default: Weapon::OnEntityNotification(number, payload); return;
  }
}

void SingleShotWeapon::OnDestroyed(const DamageInfo& killingDamage) {
  // All the cycle's flags go down together, so no charge, pull or automatic run is left half done
  // on a destroyed weapon.
  m_firing = m_charging = m_pullStarted = m_autoFireArmed = false;
  m_shotTimer = 0.0f;
  for (EntityHandle h : m_chargeEffects)
    if (EffectEntity* e = EffectEntity::FromHandle(h)) e->Stop();
  if (Car* car = OwnerCar(); car && GetWeaponServices().stopPartLoop)
    for (const char* key : {"charge_start_sound", "charge_cancel_sound", "charge_end_sound", "charge_loop_sound",
                            "charge_loop_sound_2", "weak_shot_warning", "cooldown_sound", "transition_cooldown_sound",
                            "shot_loop_sound", "single_shot_weapon_rotating_loop"})
      GetWeaponServices().stopPartLoop(*car, *this, key);
  Weapon::OnDestroyed(killingDamage);
}

// Maps the hatch position to the shell of the chamber that fired, numbered from 1 to c. With three
// chambers, positions 0, 1 and 2 give shells 2, 1 and 3. Adding c before subtracting keeps the
// unsigned sums from wrapping.
u32 SingleShotShellIndex(u32 c, u32 h) {
  if (c == 0) return 1;
  return c - (c + (c + h - 1) % c - 1) % c;
}

// Visits every chamber once: with c = 3 the steps 0, 1 and 2 give shells 1, 3 and 2. An empty
// capacity gives 1.
u32 SingleShotShellsIndex(u32 c, u32 i) { return c == 0 ? 1 : c - (c + i - 1) % c; }

// Compares the charge with that of the previous call and starts or stops the sounds only at the
// change. The helpers below do nothing without a car or the matching service.
void SingleShotWeapon::UpdateChargeSounds() {
  Car* car = OwnerCar();
  const WeaponServices& s = GetWeaponServices();
  const bool charging = IsCharging();
  const auto play = [&](const char* key) { if (car && s.playPartSound) s.playPartSound(*car, *this, key); };
  const auto loop = [&](const char* key) { if (car && s.playPartLoop) s.playPartLoop(*car, *this, key); };
  const auto stop = [&](const char* key) { if (car && s.stopPartLoop) s.stopPartLoop(*car, *this, key); };
  // The charge effects brighten with the charge and stop when it ends.
  for (EntityHandle h : m_chargeEffects) {
    EffectEntity* e = EffectEntity::FromHandle(h);
    if (!e) continue;
    // The parameter reaches 1 at full charge and is 0 with 0.8 of the charge remaining, so it is
    // below 0 during the first fifth.
    if (charging)
      e->SetUserParam(0, (0.8f - GetRemainingChargeFraction()) * 1.25f);
    else if (e->IsPlaying())
      e->Stop();
  }
  if (car && IsLocalPlayerCar(car) && charging && !m_firing && m_weak)
    loop("weak_shot_warning");
  else
    stop("weak_shot_warning");
  // Plays the closing sound once, at the moment the charge is full, and silences the start sound
  // and the loop under it.
  if (m_chargeEndPending && charging && GetRemainingChargeFraction() == 0.0f) {
    stop("charge_start_sound");
    stop("charge_end_sound");
    stop("charge_loop_sound");
    play("charge_end_sound");
    m_chargeEndPending = false;
  }
  // The beat perk's second loop starts once the pull has begun to count down.
  if (GetPerkMechanic() == PerkMechanic::SHOOTING_TO_THE_BEAT && ProjectileDescriptionCount() > 1 &&
      m_secondLoopPending && m_pullStarted && GetRemainingTensionFraction() < 1.0f) {
    loop("charge_loop_sound_2");
    m_secondLoopPending = false;
  }
  if (charging && !m_soundWasCharging) {
    // Leftovers of an earlier charge are stopped first, so a quick second charge does not play
    // over them.
    for (const char* key : {"charge_start_sound", "charge_cancel_sound", "charge_end_sound", "charge_loop_sound",
                            "charge_loop_sound_2"})
      stop(key);
    loop("charge_loop_sound");
    play("charge_start_sound");
    // Set only if the definition names an end sound; otherwise the loop simply runs on through a
    // full charge.
    m_chargeEndPending = m_hasChargeEndSound;
    m_secondLoopPending = true;
  } else if (!charging && m_soundWasCharging) {
    // A burst of one shot begins and ends within the frame its charge completes.
    const bool fired = m_firing || m_burstsBegun != m_soundBursts;
    if (!fired) {
      // Cancelled: the charge did not fire.
      stop("charge_start_sound");
      stop("charge_cancel_sound");
    }
    stop("charge_loop_sound");
    stop("charge_loop_sound_2");
    if (!fired) play("charge_cancel_sound");
    m_chargeEndPending = false;
  }
  // Stored last, because the comparisons above need the values of the previous call.
  m_soundWasCharging = charging;
  m_soundBursts = m_burstsBegun;
}

// Maps a stretch of 0.5 to 0 and one of 2 to 1, in a straight line between them: 1 gives about
// 0.33 and 1.25 gives 0.5.
f32 SingleShotCooldownSpeedParam(f32 stretch) {
  if (stretch <= 0.5f) return 0.0f;
  if (stretch >= 2.0f) return 1.0f;
  return (stretch - 0.5f) * 0.6666667f;
}

// Starts the sounds that PlayShotEffects marked as pending, ends loops that have outlived their
// reason and, where allowed, fits the transition clip to the time the cooldown still has.
void SingleShotWeapon::UpdateCooldownSounds() {
  if (!(GetCooldownTimes() > 0.0f)) return;
  Car* car = OwnerCar();
  SoundSystem* sound = SoundSystem::Get();
  Game::EntityAnimationComponent* ctl = AnimationModel() ? Controller() : nullptr;
  const AnimSequence* clip = ctl ? ctl->Current() : nullptr;
  const bool transitionClip = clip && clip->activity == kTransitionActivity;
  const EActivity cur = CurrentActivity();
  const bool restPose = cur == kIdle || cur == kCooldown;
  const auto start = [&](const char* key, bool looped) -> i32 {
    if (!car) return -1;
    return looped ? car->StartPartLoop(this, key, false, 0.0f, 0) : car->PlayPartSound(this, key, nullptr, false);
  };
  // The transition sound belongs to the clip that leads into a single cooldown animation, so it
  // waits until that clip really runs.
  if (m_transitionSoundPending && restPose && m_singleCooldownAnim && transitionClip) {
    m_transitionCue = start("transition_cooldown_sound", m_loopedTransitionSound);
    m_transitionSoundPending = false;
  }
  // With a single cooldown animation the main sound waits for the transition clip to end, so the
  // two follow one another.
  if (m_cooldownSoundPending && restPose && !(m_singleCooldownAnim && transitionClip)) {
    m_cooldownCue = start("cooldown_sound", m_loopedCooldownSound);
    m_cooldownSoundPending = false;
  }
  const bool blocked = IsPartBlocked();
  const bool cooling = IsCoolingDown();
  // Without a car the cue itself is stopped, which needs the sound system; both callers test it
  // before they come here.
  const auto stopLoop = [&](i32& cue, const char* key) {
    if (car)
      car->StopPartLoop(this, key);
    else
      sound->Stop(cue);
    cue = -1;
  };
  if (m_loopedCooldownSound && sound && m_cooldownCue >= 0 && sound->IsEventValid(m_cooldownCue) &&
      (!cooling || blocked))
    stopLoop(m_cooldownCue, "cooldown_sound");
  if (m_loopedTransitionSound && sound && m_transitionCue >= 0 && sound->IsEventValid(m_transitionCue) &&
      (blocked || (cooling && !transitionClip)))
    stopLoop(m_transitionCue, "transition_cooldown_sound");
  if (!sound) return;
  const u32 speedName = NameTable::Intern("cooldown_speed"), ammoName = NameTable::Intern("has_ammo");
  for (i32 cue : {m_cooldownCue, m_transitionCue}) {
    // A cue that was not started or has already ended takes no parameters.
    if (cue < 0 || !sound->IsLive(cue)) continue;
    const bool refilling = IsRefilling();
    if (m_cooldownSoundAdjust && ((cooling && !refilling) || (m_params.revolver && refilling && !cooling)) &&
        transitionClip) {
      // The transition clip is stretched to end with the cooldown (or a revolver's refill).
      const f32 rate = ctl->Rate();
      // The clip's time runs from 0 to 1, so this is the number of seconds it still needs at its
      // present rate.
      const f32 d = rate > 0.0f ? (1.0f - ctl->Time()) * clip->duration / rate : 0.0f;
      const f32 e = GetCooldownRemaining();
      const f32 f = m_params.revolver && refilling ? m_ammo.refillProgress * m_ammo.currentRefillDuration : 0.0f;
      f32 b = std::max(f, e);
      // The cooldown animation follows the transition, so its length is taken off the time that
      // the transition may fill.
      if (m_singleCooldownAnim) b = std::max(0.0f, b - AnimationModel()->LongestSequenceForActivity(kCooldown));
      if (d > 0.0f && rate > 0.0f && b > 0.0f) {
        // Compares the time available with the time the clip needs at rate 1. Half of a 2 s clip
        // needs 1 s; with 1.25 s available the stretch is 1.25, the rate 0.8 and the sound
        // parameter 0.5.
        b = b / (d * rate);
        CORE_CHECK(1.0f / b >= 0.0f);
        ctl->SetRate(1.0f / b);
      } else {
        b = 1.0f;
        ctl->SetRate(1.0f);
      }
      sound->SetParamValue(cue, speedName, SingleShotCooldownSpeedParam(b));
    }
    sound->SetParamValue(cue, ammoName, HasAmmo() ? 1.0f : 0.0f);
  }
}

void SingleShotWeapon::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  Weapon::Precache(set, def, element);
  const ScriptTable* t = def.scriptTable;
  if (!t || !t->IsTable()) return;
  // These keys name the effects that the charge, ready and projectile switch code creates later
  // through CreateEffectFromDefKey.
  for (const char* key : {"charge_effect", "fire_ready_effect", "projectile_type_switching_effect"}) {
    const char* name = nullptr;
    if (t->GetString(key, name) && name && *name) set.AddEffect(NameTable::Intern(StringView(name)));
  }
  const EntityDefTable* defs = EntityDefTable::Get();
  for (const char* key : {"perk_light_1", "perk_light_2"}) {
    const char* name = nullptr;
    if (!defs || !t->GetString(key, name) || !name || !*name) continue;
    // A light is an entity with its own definition, so its assets are gathered by the precache
    // handlers and not added as an effect.
    if (const EntityDef* light = defs->Find(NameTable::Intern(StringView(name))))
      PrecacheHandlerTable::Precache(set, *light, nullptr);
  }
}

// Adds the burst's opening and closing sounds to the base's shot effects and prepares the cooldown
// sounds.
void SingleShotWeapon::PlayShotEffects(const WeaponShotEffects& d) {
  Weapon::PlayShotEffects(d);
  Car* car = OwnerCar();
  const WeaponServices& s = GetWeaponServices();
  if (car && s.playPartSound && d.Has(kShotFirstOfBurst)) s.playPartSound(*car, *this, "burst_sound");
  if (car && d.Has(kShotLastOfBurst)) {
    // The closing sound tells an omega burst's plain end from one that ends on its special shot.
    const i32 cue = car->PlayPartSound(this, "burst_last_sound", nullptr, false);
    SoundSystem* sound = SoundSystem::Get();
    const bool plainOmegaEnd = GetPerkMechanic() == PerkMechanic::OMEGA_OF_BURST && !d.Has(kShotSpecial);
    if (sound && cue >= 0 && sound->IsLive(cue))
      sound->SetParamValue(cue, NameTable::Intern("burst_shot"), plainOmegaEnd ? 0.0f : 1.0f);
  }
  // Only marks them; UpdateCooldownSounds plays each one when the animation has reached the pose
  // it belongs to.
  m_cooldownSoundPending = m_transitionSoundPending = true;
  // A shot ends the charge wherever its effects are played.
  m_charging = false;
}

void SingleShotWeapon::OnAnimFrameCommand(const FrameCommand& command, f32 secondsSince) {
  if (command.kind != EFrameCommand::EjectShell && command.kind != EFrameCommand::EjectShells)
    return Weapon::OnAnimFrameCommand(command, secondsSince);
  const u32 c = m_ammo.clipCapacity;
  char name[24];
  if (command.kind == EFrameCommand::EjectShell) {
    // A name given in the animation wins over the one computed from the drum.
    if (command.parameters && *command.parameters) return EjectShell(command.parameters);
    // A drum's shot throws the shell of the chamber it fired from.
    if (c > 0 && ActivityCarriesCommand(CurrentActivity(), EFrameCommand::AttackStart)) {
      std::snprintf(name, sizeof name, "shells_0%u", SingleShotShellIndex(c, static_cast<u32>(std::max(0.0f, m_hatch))));
      return EjectShell(name);
    }
    EjectShell("shells_01");
    return;
  }
  // Throws every shell of the clip in drum order; a capacity of 0 throws none.
  for (u32 i = 0; i < c; ++i) {
    std::snprintf(name, sizeof name, "shells_0%u", SingleShotShellsIndex(c, i));
    EjectShell(name);
  }
}

// Returns the glow from 0 to 1 and remembers it, because the next frame's value is built on it.
// Mechanics other than fire and charge are left to the base.
f32 SingleShotWeapon::CalcEmissionIntensity() {
  const f32 dt = g_FrameTimer.gameDelta;
  const f64 now = g_FrameTimer.gameTime;
  if (m_emissionMechanics == kEmissionFire) {
    f32& v = m_emissionIntensity;
    if (m_chargingTime != 0.0f) {
      // The glow follows the charged share at no more than 2 per second, so a full swing takes at
      // least half a second.
      const f32 target = m_charging ? 1.0f - GetRemainingChargeFraction() : m_firing ? 1.0f : 0.0f;
      const f32 step = 2.0f * dt;
      v = v < target ? std::min(target, v + step) : std::max(target, v - step);
    } else if (m_firing && m_burstSize > 0) {
      // Rises over the length of the burst: 5 shots at 0.1 s take 0.5 s. The smaller of the two
      // steps also covers a shot period of 0, where the division gives infinity.
      v += std::min(2.0f * dt, dt / (static_cast<f32>(m_burstSize) * m_shotPeriod));
    } else {
      // At 2.5 per second a full glow fades in 0.4 s.
      v = std::max(0.0f, v - 2.5f * dt);
    }
    v = std::clamp(v, 0.0f, 1.0f);
    return v;
  }
  if (m_emissionMechanics == kEmissionCharge) {
    f32 v = 0.0f;
    if (IsCharging()) {
      const f32 t = m_chargeTime, p = m_pullTime, e = m_emissionDelay;
      const f32 elapsedCharge = t - static_cast<f32>(std::max(0.0, m_chargeEnd - now));
      const f32 elapsedPull = m_pullStarted ? p - static_cast<f32>(std::max(0.0, m_fullTension - now)) : 0.0f;
      // Charge and pull count as one stretch of time, less the delay. With 1 s, 2 s and a delay of
      // 0.5 s, one second into the pull gives 1.5 / 2.5 = 0.6. Before the delay is over the value
      // is negative and the clamp holds it at 0.
      v = t + p - e > 0.0f ? (elapsedCharge + elapsedPull - e) / (t + p - e) : 0.0f;
    } else if (now < m_coolOffEnd && m_pullCoolOff > 0.0f) {
      // Falls by 1 over the cool-off time, starting from the last glow, and goes to 0 when that
      // time is over.
      v = m_emissionIntensity - dt / m_pullCoolOff;
    }
    m_emissionIntensity = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    return m_emissionIntensity;
  }
  return Weapon::CalcEmissionIntensity();
}

// Chooses the pose from what the weapon is and which activities its model has: perk idle, refund
// drum, plain drum, burst, tension, hatches or the ordinary set. The first branch that fits is the
// only one that runs.
void SingleShotWeapon::UpdateAnimation() {
  // The rotating drum's spin counts on the authority with or without a model to show it.
  if (!m_specialPerkActivity && m_params.revolver && m_autoFireEntireClip &&
      GetPerkMechanic() == PerkMechanic::BURST_SPECIAL_PROJECTILE_TYPE)
    return UpdateRotatingDrum(g_FrameTimer.gameDelta);
  if (!AnimationModel() || !Controller()) return;
  Game::EntityAnimationComponent& ctl = *Controller();
  const AnimModel& model = *AnimationModel();
  const auto has = [&](EActivity a) { return HasSequenceForActivity(a); };
  const auto length = [&](EActivity a) { return model.LongestSequenceForActivity(a); };
  const EActivity cur = CurrentActivity();
  const bool finished = IsActivityFinished();
  const bool playing = cur != kActivityNone && !finished;
  const bool charging = IsCharging();
  const auto start = [&](EActivity a, bool loop) {
    // The rate is put back to 1 because a stretched opening or reload may have left another speed
    // behind.
    ctl.SetRate(1.0f);
    StartActivity(a, loop);
  };
  // Unlike start, this leaves a running activity alone and reports whether it changed, so callers
  // stretch a pose only once, as it begins.
  const auto switchTo = [&](EActivity a, bool loop) {
    if (cur != a) ctl.SetRate(1.0f);
    return SetActivityIfChanged(a, loop);
  };
  // A playback speed that makes the activity last `seconds`; a negative one is a broken invariant.
  const auto stretch = [&](EActivity a, f32 seconds) {
    // A length of zero seconds keeps the normal speed and avoids the division. Otherwise a clip of
    // 2 s that has to last 0.5 s plays at 4.
    if (seconds <= 0.0f) return;
    const f32 speed = length(a) / seconds;
    CORE_CHECK(speed >= 0.0f);
    ctl.SetRate(speed);
  };
  if (m_specialPerkActivity) {
    // The perk's own idle pose replaces every other pose of the cycle, while the part's perk
    // component shows its perk at work.
    const PerkComponent* stage = PerkComponent::Find(this);
    const EActivity idle = stage && stage->IsPerkEffectActive() && has(kActive) ? kActive : kIdle;
    // The two fire poses are allowed to run out before the perk's idle pose returns.
    if (playing && (cur == kFire || cur == kFireSpecial || cur == idle)) return;
    start(idle, true);
    return;
  }
  if (m_params.revolver && !m_autoFireEntireClip && m_autoRefundableClip) {
    UpdateRefundDrum();
  } else if (m_params.revolver) {
    // A whole-clip revolver without the drum's perk keeps the plain drum.
    if (HasTensionMechanic() && has(kTension) && charging && cur == kIdle) {
      start(kTension, false);
      // One pose covers both phases, so it is stretched over the charge and the pull together.
      stretch(kTension, m_pullTime + m_chargingTime);
    } else if (cur == kActivityNone) {
      start(kIdle, true);
    } else if (finished) {
      if (cur == kFireLast || cur == kForceRefill) {
        // These two poses end with an empty drum, so all its shells go at once.
        EjectAllShells();
      } else if (cur == kFire && ActivityCarriesCommand(kFire, EFrameCommand::AttackStart)) {
        // The drum turns one chamber, back to the first after the last.
        const f32 last = static_cast<f32>(m_ammo.clipCapacity) - 1.0f;
        // With a clip of 6 the position runs from 0 to 5 and then returns to 0. OnAnimFrameCommand
        // uses it to find the shell to throw.
        m_hatch = m_hatch >= last ? 0.0f : m_hatch + 1.0f;
      }
      start(kIdle, true);
    }
  } else if (has(kBurst)) {
    if (m_firing) {
      // The closing pose of a burst is left to play, even if the weapon still counts as firing.
      if (cur == kBurstLast) {
      } else if (cur == kBurst) {
        KeepActivityPlaying();
      } else {
        start(kBurst, false);
      }
    } else if (g_FrameTimer.gameTime < m_burstAnimEnd && playing) {
    } else if (has(kBurstLast) && cur == kBurst) {
      switchTo(kBurstLast, false);
    } else if (charging && has(kOpen)) {
      // Opens only on the frame in which the charge begins, so an opening that has ended is not
      // started again while the trigger is held.
      if (!m_animWasCharging) switchTo(kOpen, false);
    } else if (cur != kBurstLast) {
      switchTo(kIdle, true);
    }
  } else if (has(kTension)) {
    const ProjectileAlternation& alt = m_shotKeys.alternation;
    if (!charging) {
      if (cur == kActivityNone || finished || cur == kOpen || cur == kTension) start(kIdle, true);
    } else if (alt.byTension && alt.switchingLimit > 0.0f && (cur == kIdle || cur == kOpen || cur == kTension)) {
      // Past the limit the charge changes the projectile: the opening gives way to the drawn pose.
      const bool crossed = 1.0f - GetRemainingChargeFraction() > alt.switchingLimit;
      if (crossed && cur == kOpen) PlayProjectileTypeSwitch();
      if (has(kOpen) && !crossed) {
        if (switchTo(kOpen, true)) stretch(kOpen, m_chargingTime);
      } else {
        switchTo(kTension, true);
      }
    } else if (cur == kActivityNone || finished) {
      if (g_FrameTimer.gameTime < m_chargeEnd && has(kOpen)) {
        // Only a new opening is stretched, to the configured charging time; once the charge is
        // over, the drawn pose takes its place.
        if (switchTo(kOpen, false)) stretch(kOpen, m_chargingTime);
      } else {
        switchTo(kTension, true);
      }
    } else if (cur == kIdle) {
      // The opening lasts exactly the charge.
      if (has(kOpen) && switchTo(kOpen, false)) stretch(kOpen, m_chargingTime);
    }
  } else if (m_floatingBurst > 0 && ActivityCarriesCommand(kIdle, EFrameCommand::AttackStart) &&
             ActivityCarriesCommand(kOpen, EFrameCommand::AttackStart)) {
    if (charging && has(kOpen)) {
      if (!m_animWasCharging) switchTo(kOpen, false);
    } else if (cur == kActivityNone || finished || cur == kOpen) {
      start(kIdle, true);
    }
    // The hatches move every frame, whichever pose was chosen above.
    UpdateHatches(g_FrameTimer.gameDelta);
  } else {
    const EActivity idle = !m_ammo.IsLoaded() && has(kNoAmmo) ? kNoAmmo : kIdle;
    if (charging && has(kOpen)) {
      // An opening that has run out is held at its end while the charge lasts.
      if (cur == kOpen && finished)
        SetActivityPose(kOpen, 2);
      else if (cur != kOpen)
        switchTo(kOpen, false);
    } else if (IsCoolingDown() && (cur == kActivityNone || finished) && has(kCooldown) && cur != kCooldown) {
      // Loops through the cooldown unless the definition asks for a single run.
      start(kCooldown, !m_singleCooldownAnim);
    } else if ((cur == kCooldown && !IsCoolingDown()) || cur == kActivityNone || finished || cur == kOpen ||
               (cur == kNoAmmo && m_ammo.IsLoaded())) {
      if (!(cur == idle && !finished)) start(idle, true);
    }
  }
  // Stored after the branches, which need the previous frame's value to see a charge begin.
  m_animWasCharging = charging;
}

void SingleShotWeapon::UpdateRotatingDrum(f32 dt) {
  // The drum's spin is the perk value: the authority winds it up while charging or auto-firing.
  f32& spin = perk.value;
  if (!IsReplica()) {
    const f32 up = m_params.speedupTime, down = m_params.slowdownTime;
    // With a speed-up time of 2 s the spin gains 0.5 per second. A time of 0 or less jumps
    // straight to full speed or to rest, which also avoids dividing by it.
    if (IsCharging() || m_autoFireArmed)
      spin = up <= 0.0f ? 1.0f : std::min(1.0f, spin + dt / up);
    else
      spin = down <= 0.0f ? 0.0f : std::max(0.0f, spin - dt / down);
  }
  // Replicas read the spin and the perk state without changing the spin, and the rest of the
  // method only shows them.
  const bool active = m_perkActive;
  Car* car = OwnerCar();
  const WeaponServices& s = GetWeaponServices();
  if (car) {
    if (spin > 0.0f)
      car->StartPartLoop(this, "single_shot_weapon_rotating_loop", active, 0.0f, 0);
    else
      car->StopPartLoop(this, "single_shot_weapon_rotating_loop");
  }
  const bool loopOn = m_autoFireArmed && !IsFireRestricted();
  if (car && loopOn && s.playPartLoop)
    s.playPartLoop(*car, *this, "shot_loop_sound");
  else if (car && !loopOn && s.stopPartLoop)
    s.stopPartLoop(*car, *this, "shot_loop_sound");
  const f32 before = m_rotationLight;
  // Half a unit per second, so the light takes 2 s to rise or to fade.
  m_rotationLight = loopOn ? std::min(1.0f, m_rotationLight + 0.5f * dt) : std::max(0.0f, m_rotationLight - 0.5f * dt);
  if (m_rotationLight != before) {
    SetPerkLightLevel(m_perkLights[0], m_rotationLight);
    // The second light joins the rise and goes dark with the first, or once the perk's progress is full.
    const f32 limit = active ? 1.0f : 2.0f;
    // While the light falls but has not reached 0, neither branch applies and the second light
    // keeps its level.
    if (m_rotationLight == 0.0f || m_perkProgress >= limit)
      SetPerkLightLevel(m_perkLights[1], 0.0f);
    else if (m_rotationLight > before)
      SetPerkLightLevel(m_perkLights[1], m_rotationLight);
  }

  if (!AnimationModel() || !Controller()) return;
  const EActivity cur = CurrentActivity();
  const bool finished = IsActivityFinished();
  const bool playing = cur != kActivityNone && !finished;
  const auto has = [&](EActivity a) { return HasSequenceForActivity(a); };
  // The perk's (de)activation sound and effect at "perk_fx" as the drum opens or closes on it.
  const auto feedback = [&](bool on) {
    const CarPartPerkPresentationServices& p = CarPartPerkPresentation();
    if (!perk.def) return;
    if (car && p.carSound) p.carSound(*car, *this, on ? perk.def->activateSound : perk.def->deactivateSound);
    if (p.spawnEffect) p.spawnEffect(*this, on ? perk.def->activateEffect : perk.def->deactivateEffect, true);
  };
  // An empty choice means that the current pose goes on; only a real choice restarts the animation
  // below.
  EActivity next = kActivityNone;
  // While the drum spins, a fire pose runs and is repeated when it ends; the special one is used
  // if the perk is active and the model has it.
  if (spin > 0.0f) {
    if (cur != kFire && cur != kFireSpecial)
      next = active && has(kFireSpecial) ? kFireSpecial : has(kFire) ? kFire : kActivityNone;
    else if (finished)
      next = cur;
  } else if (!playing) {
    // A loaded drum, or one that has just finished opening or closing, goes to idle. The other
    // branches play the change between plain and special fire once, with the perk's sound and
    // effect.
    if ((!IsRefilling() && HasAmmo()) || cur == kOpen || cur == kClose) {
      next = kIdle;
    } else if (has(kClose) && cur == kFireSpecial && !active) {
      feedback(false);
      next = kClose;
    } else if (has(kOpen) && cur == kFire && active) {
      feedback(true);
      next = kOpen;
    } else {
      next = kIdle;
    }
  }
  if (next == kActivityNone) return;
  Controller()->SetRate(1.0f);
  StartActivity(next, false);
  // For poses that carry the attack command, the hatch position tells the special drum, 1, from
  // the plain one, 0.
  if (ActivityCarriesCommand(next, EFrameCommand::AttackStart)) m_hatch = active ? 1.0f : 0.0f;
}

// Turns the drum as its activities end, then plays the reload pose of the chamber so that it
// finishes with the refund. UpdateAnimation has already made sure of the model and the controller.
void SingleShotWeapon::UpdateRefundDrum() {
  Game::EntityAnimationComponent& ctl = *Controller();
  const AnimModel& model = *AnimationModel();
  const i32 capacity = static_cast<i32>(m_ammo.clipCapacity);
  // Three chambers have their own shell-ejection and single-refill poses; any other place counts as the first.
  i32 d = m_hatch >= 0.0f && m_hatch < 3.0f ? static_cast<i32>(m_hatch) : 0;
  const EActivity cur = CurrentActivity();
  if (cur == kActivityNone || IsActivityFinished()) {
    const i32 old = d;
    // A shot moves the drum one chamber on: with three chambers, 2 becomes (2 + 3 + 1) % 3 = 0.
    if (capacity > 0 && (cur == kFire || cur == kFireLast)) d = (d + capacity + 1) % capacity;
    // A finished reload adds two, which with three chambers is one step back: 1 becomes 0. The old
    // place is compared because it names the reload pose that was playing.
    if (capacity > 0 && cur == kSingleRefill1 + old) d = (d + 2) % capacity;
    m_hatch = static_cast<f32>(d);
    const EActivity eject = kShellEjection1 + d;
    ctl.SetRate(1.0f);
    // Only an ordinary shot throws its shell here; after the last shot's pose the drum goes to
    // idle.
    if (cur == kFire && d < 3 && HasSequenceForActivity(eject))
      StartActivity(eject, false);
    else
      StartActivity(kIdle, true);
  }
  const EActivity refill = d < 3 ? kSingleRefill1 + d : kActivityNone;
  if (IsCoolingDown() || !IsRefunding() || refill == kActivityNone || !HasSequenceForActivity(refill)) return;
  // The chamber's reload pose ends together with the refund.
  const f32 duration = std::max(0.0f, GetRefundDuration());
  const f32 progress = std::clamp(GetRefundProgress(), 0.0f, 1.0f);
  const f32 length = model.LongestSequenceForActivity(refill);
  const EActivity now = CurrentActivity();
  // Waits until the time left is no more than the pose's length. A refund of 3 s with a pose of 1
  // s starts it after 2 s; a pose that already runs is not started again.
  if (progress * duration < duration - length || now == refill || now == kForceRefill) return;
  StartActivity(refill, false);
  // If the refund is shorter than the pose, the pose is sped up: 1 s of animation in a 0.5 s
  // refund plays at 2.
  const f32 span = std::min(duration, length);
  if (span > 0.0f) {
    const f32 speed = length / span;
    CORE_CHECK(speed >= 0.0f);
    ctl.SetRate(speed);
  }
  Car* car = OwnerCar();
  const WeaponServices& s = GetWeaponServices();
  if (car && s.playPartSound) s.playPartSound(*car, *this, "refund_sound");
}

// The hatch value is the number of open hatches, with a fraction for the one in motion. It moves
// toward a target at a rate per second; a rate of 0 or less means a jump.
void SingleShotWeapon::UpdateHatches(f32 dt) {
  const f32 barrels = static_cast<f32>(m_fireBones.Size());
  const bool charging = IsCharging();
  const i32 burst = FloatingBurstSize(charging ? GetRemainingChargeFraction() : m_tensionValue);
  // There cannot be more open hatches than barrels, whatever the burst size says.
  const f32 n = std::min(barrels, static_cast<f32>(std::max(burst, 0)));
  f32 target = 0.0f, rate = 0.0f;
  bool jump = false;
  if (charging) {
    target = n;
    // Twice the barrels per charge, so even a full opening is done in half the charge time.
    rate = m_chargeTime > 0.0f ? 2.0f * barrels / m_chargeTime : 1.0f;
  } else if (m_firing) {
    target = n;
    // With four shots and a period of 0.1 s this is 2 / 0.1 * 3 = 60 per second. A single shot has
    // no interval to spread the motion over, so its hatch jumps.
    rate = n < 2.0f || !(m_shotPeriod > 0.0f) ? 0.0f : 2.0f / m_shotPeriod * (n - 1.0f);
  } else {
    const f32 full = GetCooldownTimes();
    // A cooldown shorter than 0.2 s leaves nothing here, so the hatches stay open through all of
    // it.
    const f32 rest = full - std::min(full, 0.2f);
    if (GetCooldownRemaining() > rest) {
      // The hatches stay open for the first 0.2 s of the cooldown.
      target = n;
      jump = true;
    } else if (IsCoolingDown()) {
      // Closes all barrels within a quarter of what is left after the first 0.2 s.
      rate = rest > 0.0f ? 4.0f * barrels / rest : 0.0f;
    } else {
      rate = m_chargingTime > 0.0f ? 4.0f * barrels / m_chargingTime : 1.0f;
    }
  }
  const f32 before = m_hatch;
  if (jump || rate <= 0.0f)
    m_hatch = target;
  else
    m_hatch = m_hatch < target ? std::min(target, m_hatch + rate * dt) : std::max(target, m_hatch - rate * dt);
  // Rounding up counts a hatch as open as soon as it moves: 1.0 to 1.2 goes from 1 to 2 and sounds
  // at once, while closing from 2.0 sounds only when 1.0 is reached.
  const i32 c = static_cast<i32>(std::ceil(before)), next = static_cast<i32>(std::ceil(m_hatch));
  Car* car = OwnerCar();
  const WeaponServices& s = GetWeaponServices();
  if (next == c || !car || !s.playPartSound) return;
  if (next > c)
    s.playPartSound(*car, *this, next == static_cast<i32>(m_params.burstSize) ? "hatch_open_last_sound" : "hatch_open_sound");
  else
    s.playPartSound(*car, *this, "hatch_close_sound");
}

void SingleShotWeapon::PlayShotAnimation(const WeaponShotEffects& d) {
  // UpdateRotatingDrum takes the fire pose from the spin, so single shots of a whole-clip revolver
  // must not restart it.
  if (m_params.revolver && m_autoFireEntireClip) return;
  if (!AnimationModel() || !HasSequenceForActivity(kBurst)) {
    Weapon::PlayShotAnimation(d);
    // The counter is unsigned, so it is tested before it is lowered; going below 0 would wrap to a
    // huge number.
    if (m_digits.value > 0) {
      --m_digits.value;
      m_digits.Show();
    }
    return;
  }
  // A shot keeps the burst's pose playing where it is; only a new pose starts from its beginning.
  const auto restart = [&](EActivity a) {
    if (CurrentActivity() == a)
      KeepActivityPlaying();
    else
      StartActivity(a, false);
  };
  if (d.Has(kShotLastOfBurst)) {
    if (HasSequenceForActivity(kBurstLast)) restart(kBurstLast);
    // A model without a closing pose simply keeps the burst pose it has.
    return;
  }
  // UpdateAnimation leaves the burst pose alone until this time, one shot period after the latest
  // shot, so it does not drop to idle between two shots.
  m_burstAnimEnd = g_FrameTimer.gameTime + m_shotPeriod;
  restart(kBurst);
}
