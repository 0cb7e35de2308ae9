/*
 * Runs a saw mounted on a car as a part. Spawn reads the definition, Think decides each frame
 * whether the saw works, and the embedded saw logic then does the damage tick and the effects.
 * Three modes make that decision: always on, a click that charges, works for a set time and cools
 * down, or a hold that builds up heat. chargeEnd and workEnd are game times with 0 for none,
 * shared by the modes, the sounds and the net state. The stream does not name the mode, so both
 * ends must have read the same definition.
 */
#include "Game/Entity/FamilyTally.h"
#include "Game/Weapons/ChainSaw.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/CarStateQueries.h"
#include "Game/Car/TrackAnimComponent.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/VehiclePhysics/VehicleTypes.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Car/CarModifiers.h"
#include "Game/GameEntity/Activities.h"
#include "Game/Entity/KepItemComponent.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/Weapons/ContactPartParams.h"
#include "Game/Weapons/WeaponTargeting.h"
#include "Game/Weapons/PreDeployComponent.h"
#include "Game/Weapons/Services/WeaponServices.h"

DURN_RTTI_CLASS_RECYCLED(ChainSaw, CarPart, "ChainSaw");

namespace {
constexpr f32 kRadToDeg = 57.295776f;
f64 Now() { return g_FrameTimer.gameTime; }
bool DebugWeapons() {
  const CVar* v = CVar::Find(StringView("cl_debugWeapons"));
  return v && v->Int() != 0;
}
f32 GroundSpeed(Car& car) {
  const Vec3 v = car.GetLinearVelocity();
  return std::sqrt(v.x * v.x + v.z * v.z);
}
// A time sent as the server's game time, on the local clock (0 stays "none").
f64 LocalTime(f32 t, const SnapshotContext& context) {
  // An end sent as 105 at server time 100 is 5 seconds ahead, so at local time 40 it becomes 45.
  return t != 0.0f ? static_cast<f64>(t) - context.serverTime + g_FrameTimer.gameTime : 0.0;
}
bool InHierarchy(const EngineEntity* e, const EngineEntity* root) {
  // The walk starts at the entity itself, so an entity lies within its own hierarchy.
  for (const EngineEntity* p = e; p; p = p->Parent())
    if (p == root) return true;
  return false;
}
}  // namespace

ChainSaw* AsChainSaw(EngineEntity* entity) {
  return entity && entity->IsA(ChainSaw::s_class) ? static_cast<ChainSaw*>(entity) : nullptr;
}

f32 ChainSawSpeedScale(f32 groundSpeed, f32 maxDamageSpeed) {
  // Written as a negation so that NaN lands here too. No maximum speed means full damage at any
  // speed.
  if (!(maxDamageSpeed > 0.0f)) return 1.0f;
  // A speed of 5 against a maximum of 20 gives a quarter; above the maximum it stays at 1.
  return std::clamp(groundSpeed / maxDamageSpeed, 0.0f, 1.0f);
}

ChainSaw::ChainSaw() { SetClass(&s_class); }

void InstallChainSawWheelSpin() {
  // A function already in the slot is kept, which also makes a repeated install harmless.
  if (!CarPresentation().sawWheelSpin)
    CarPresentation().sawWheelSpin = [](CarPart& part, f32 angularSpeed, f32 radius) {
      if (ChainSaw* saw = AsChainSaw(&part)) saw->UpdateWheelSpin(angularSpeed, radius);
    };
}

void ChainSaw::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  CarPart::Spawn(transform, d, xmlNode);
  saw.Init(this, d, !IsWheel());
  // A saw without boxes only stops thinking. The rest of Spawn still runs, so the part keeps its
  // parameters.
  if (saw.boxes.Empty()) {
    const StringView n = GetName();
    CORE_LOG(LOG_ERROR, "%.*s: can't init saw logic.", int(n.len), n.ptr);
    SetThinkEnabled(false);
  }
  if (m_renderModel) StartActivity(kActivityIdle, true);
  if (!d || !d->IsTable()) return;
  d->GetFloat("max_damage_speed", maxDamageSpeed);
  // A bad value becomes 0, which Think takes as no scaling by speed.
  maxDamageSpeed = std::isfinite(maxDamageSpeed) ? std::max(maxDamageSpeed, 0.0f) : 0.0f;
  bool click = false, hold = false;
  d->GetBool("activate_click", click);
  d->GetBool("activate_hold", hold);
  // Click wins when the definition sets both.
  activationMode = click ? kClick : hold ? kHold : kAlwaysOn;
  if (activationMode != kAlwaysOn)
    if (WeaponGroupComponent* group = WeaponGroupComponentType::GetOrAdd(this)) group->SetGroup(1);
  f32 shootingCooldown = 0.0f, minCooldown = 0.0f, highSpeed = 0.0f;
  d->GetFloat("shooting_cooldown", shootingCooldown);
  d->GetFloat("min_shooting_cooldown", minCooldown);
  d->GetFloat("self_shooting_cooldown_mul_high_speed", highSpeed);
  cooldown.Setup(shootingCooldown, minCooldown, highSpeed, shootingCooldown);
  d->GetFloat("saw_penetration_threshold", penetrationThreshold);
  // A bad value becomes 1, which switches the penetration test in IsBlocked off.
  penetrationThreshold = std::isfinite(penetrationThreshold) ? std::clamp(penetrationThreshold, 0.0f, 1.0f) : 1.0f;
  // The damage tick would otherwise switch the saw off as soon as it finds nothing to cut, and a
  // click saw has to run out its work time.
  if (activationMode == kClick || saw.Mechanics() == PerkMechanic::CHAINSAW_WHEELS)
    saw.keepWorkingWithoutContacts = true;
  d->GetFloat("saw_acceleration_time", accelerationTime);
  d->GetFloat("saw_rotation_idle", rotationIdle);
  d->GetFloat("saw_rotation_attack", rotationAttack);
  d->GetFloat("saw_wheel_acceleration", wheelAcceleration);
  d->GetFloat("idle_uv_speed", idleAnimSpeed);
  d->GetFloat("attack_uv_speed", attackAnimSpeed);
  // Has to come after activationMode, which decides whether the heat is set up, and before the
  // test of chargingTime below.
  ReadSawParams();
  // The charge shows at its own bone once the part has a charge at all.
  if (chargingTime > 0.0f) {
    const char* bone = nullptr;
    const i32 index = m_renderModel && d->GetString("charge_fx", bone) && bone && bone[0]
                          ? GetBoneIndex(NameTable::Intern(StringView(bone)))
                          : -1;
    // A missing or unknown bone falls back to index 0. The effect is stopped at once and waits for
    // ChargeSounds to restart it.
    if (EffectEntity* fx = CreateEffectFromDefKey("charge_effect", false, index >= 0 ? index : 0)) {
      fx->Stop();
      chargeEffect = fx->Handle();
    }
  }
  // The models come from the key: without it there is nothing to deploy (as for the guns).
  if (!d->IsNil("pre_deploy_model"))
    if (PreDeployComponent* pre = PreDeployComponent::Add(this)) pre->Setup(d);
}

void ChainSaw::ReadSawParams() {
  // The base times and the modified times are separate fields, so reading the parameters again
  // starts from the base and does not pile modifiers up.
  const ScriptTable* d = Def() ? Def()->scriptTable : nullptr;
  // The protection is taken over only when the recomputation reports success.
  if (f32 protection = 0.0f; saw.RecomputeDamage(true, d, SawDamageInputsOf(*this), &protection))
    m_grinderProtection = protection;
  partDamageMul = PartDamageMulParam(*this);
  // The work time takes the perk named by the item's qualifier only.
  f32 workTimeMul = 0.0f;
  const DamageItems::ItemRef& item = GetEntityKepItem(this);
  // A failed lookup may not leave a half-written value behind, so the modifier goes back to 0.
  if (!item.Empty() && CarItems().perkNumber && !CarItems().perkNumber(item, "saw_work_time_mul", &workTimeMul))
    workTimeMul = 0.0f;
  if (!std::isfinite(workTimeMul)) workTimeMul = 0.0f;
  // The car's parts share in the charge duration unless the saw ignores them.
  bool ignoreModules = false;
  if (d && d->IsTable()) d->GetBool("ignore_module_charging_modifier", ignoreModules);
  const f32 chargeTimeMul = ignoreModules ? 0.0f : ModulesChargingTimeMul(*this);
  if (d && d->IsTable()) {
    d->GetFloat("saw_work_time", baseWorkTime);
    d->GetFloat("charging_time", baseChargingTime);
  }
  auto applied = [](f32 base, f32 m) {
    // With a base of 4, +0.5 gives 6, while -1 gives 4 / 2 = 2. Dividing for negative modifiers
    // shortens a time without ever making it zero or negative.
    const f32 v = m >= 0.0f ? (1.0f + m) * base : base / (1.0f - m);
    return std::isfinite(v) ? std::max(v, 0.0f) : 0.0f;
  };
  // The hold mode's heat from the heat keys, with the perks and the car's other parts.
  if (activationMode == kHold) heat.SetupForPart(*this, d, item, FindParentCar());
  workTime = applied(baseWorkTime, workTimeMul);
  chargingTime = applied(baseChargingTime, chargeTimeMul);
}

void ChainSaw::AdvanceAnimationAngle(f32 degrees) {
  // The angle is kept above -180 and up to 180: 170 plus 20 is 190 and becomes -170.
  f32 a = std::fmod(animationAngle + degrees, 360.0f);
  // A bad step leaves the old angle standing; stored once, a NaN would stay for good.
  if (!std::isfinite(a)) return;
  if (a > 180.0f)
    a -= 360.0f;
  else if (a <= -180.0f)
    a += 360.0f;
  animationAngle = a;
  // The part's animation component turns the blade by its phase: a full turn is one unit.
  if (TrackAnimComponent* track = TrackAnimComponentType::Get(this)) {
    // The phase runs from 0 to 1, so -90 degrees is -0.25 and shows as 0.75.
    const f32 phase = a / 360.0f;
    track->phase = phase < 0.0f ? phase + 1.0f : phase;
  }
}

bool ChainSaw::ExcludedFromAutoActivation(const Car& car) const {
  // On a player's car the console variable alone decides; a bot's car lets its AI use only the
  // weapon groups its script hands it.
  for (i32 slot = 0; slot < 32; ++slot)
    if (GetPlayerCar(slot) == &car) return false;
  const u32 group = WeaponGroupComponent::GetGroup(this);
  // The range test comes first and keeps the shift small. A mask of 4 allows group 2 alone.
  return group > 7 || ((car.m_script.ai.weaponGroupMask >> group) & 1u) == 0;
}

bool ChainSaw::IsPowered() const {
  const PowerComponent* power =
      CarPowerParts().component ? CarPowerParts().component(const_cast<ChainSaw*>(this)) : nullptr;
  // A saw without a power component counts as powered.
  return !(power && power->IsDisabled());
}

f32 ChainSaw::GetTimerRemaining() const { return static_cast<f32>(std::max(workEnd - Now(), 0.0)); }

f32 ChainSaw::GetChargeRemainingFraction() const {
  // Guards the division. With a charge of 2 seconds and 0.5 left the fraction is 0.25.
  if (!(chargingTime > 0.0f)) return 0.0f;
  return static_cast<f32>(std::max(chargeEnd - Now(), 0.0)) / chargingTime;
}

void ChainSaw::ResetCooldown() {
  if (activationMode == kClick) cooldown.fraction = 0.0f;
}

void ChainSaw::StartCooldown() {
  if (activationMode != kClick) return;
  cooldown.Start();
}

bool ChainSaw::OnTriggerPressed() {
  // Noted before the mode is tested, because the hold mode works from this flag alone.
  triggerHeld = true;
  if (activationMode != kClick) return false;
  if (IsCoolingDown() || !IsPowered() || saw.working || IsBlocked(true)) return false;
  // Only a request: the next RunClickMode takes it up and checks the state again.
  activationRequested = true;
  return true;
}

namespace {
// The penetration line passes over every root entity (a car, a prop) and stops at the level (a body
// without an entity) or at anything hanging below a root, the saw's own car's parts among them.
class RootSkipFilter final : public TraceFilter {
 public:
  bool ShouldSkip(EngineEntity* body, EngineEntity* hit, u32) override {
    EngineEntity* e = hit ? hit : body;
    return e && !e->Parent();
  }
};
// The terrain's tiles (and a level's ground plane) are bodies of group 2; the hit-box bit would meet the
// saw's own car.
constexpr u32 kLandscapeQuery = 1u << 2;
constexpr u32 kPenetrationQueryType = 14u;
}  // namespace

bool ChainSaw::IsBlocked(bool cachedOnly) {
  // The full test below runs physics queries for each box. The cached answer is the one
  // ChargeSounds last stored.
  if (cachedOnly) return blockedCached;
  Car* car = FindParentCar();
  // With a threshold of 1 a saw that is no burner has nothing to test.
  if (!car || (!saw.isBurner && penetrationThreshold >= 1.0f)) return false;
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  PhysicsWorld* physics = maker ? maker->World() : nullptr;
  PhysicsQueryWorld* queries = WeaponTargeting::LevelQueries();
  for (u32 i = 0; i < saw.boxes.Size(); ++i) {
    // One blocked box blocks the whole saw.
    const SawWorldBox w = saw.GetBoxWorldBox(i);
    if (saw.isBurner && physics) {
      // A burner may not burn into the ground.
      OverlapQuery landscape(w.center, w.halfExtents, w.rotation);
      if (landscape.Test(physics, kLandscapeQuery, nullptr)) return true;
    }
    if (penetrationThreshold < 1.0f && queries) {
      // Over the first (1 - threshold) of the box length along its Y axis.
      const Vec3 axis = w.rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f));
      const Vec3 from = w.center - axis * w.halfExtents.y;
      // With a threshold of 0.25 and a half length of 2 the line runs from -2 to +1, three of the
      // four units. At 0 it covers the whole box.
      const Vec3 to = w.center + axis * ((1.0f - 2.0f * penetrationThreshold) * w.halfExtents.y);
      RootSkipFilter filter;
      if (Physics::TraceLineAny(*queries, from, to, &filter, kPenetrationQueryType, m_layerMask)) return true;
    }
  }
  return false;
}

void ChainSaw::RunClickMode(Car& car, bool ai, f64 now) {
  const bool request = ai ? aiWantsActivation : activationRequested;
  // Used up whether or not it can start anything, so a press during the cooldown is not saved for
  // later.
  activationRequested = false;
  const bool powered = IsPowered();
  // Both times at 0 means neither charging nor working. Without a charging time chargeEnd is now,
  // and the saw starts further down in the same call.
  if (request && chargeEnd == 0.0 && workEnd == 0.0 && !IsCoolingDown() && powered) chargeEnd = now + chargingTime;
  // For the AI one flag stands for both the press and the hold.
  const bool holding = ai ? aiWantsActivation : triggerHeld;
  const bool blocked = IsBlocked(true);
  // Letting go, losing power or being blocked drops the charge, and no cooldown starts.
  if (chargeEnd != 0.0 && now < chargeEnd && (!holding || !powered || blocked)) chargeEnd = 0.0;
  // Once the charge is full the trigger no longer matters. If the saw is blocked at this moment
  // the charge is lost without any work.
  if (chargeEnd != 0.0 && now >= chargeEnd) {
    if (!blocked) {
      saw.working = true;
      workEnd = now + workTime;
      const WeaponServices& s = GetWeaponServices();
      if (s.carWeaponUsed) s.carWeaponUsed(car);
    }
    chargeEnd = 0.0;
  }
  // Work that ends early through lost power or a block costs the same cooldown as work that ran
  // its full time.
  if (saw.working && !(now < workEnd && powered && !blocked)) {
    workEnd = 0.0;
    StartCooldown();
    saw.working = false;
  }
}

void ChainSaw::RunHoldMode(f64 now) {
  if (triggerHeld) {
    // Set only at the start of the work: a short tap still works for the minimum time, while after
    // a long hold the saw stops on release.
    if (!saw.working) workEnd = now + kHoldMinimumWork;
    saw.working = true;
  } else if (saw.working && now >= workEnd) {
    saw.working = false;
  }
  if (heat.enabled) {
    // Heat is added before the update, so the overheated state Think reads next already includes
    // this frame.
    if (saw.working) heat.AddHeat(0.0f, g_FrameTimer.gameDelta, now);
    bool was = false;
    heat.Update(g_FrameTimer.gameDelta, now, &was);
  }
}

void ChainSaw::ChargeSounds(Car& car, f64 now) {
  const WeaponServices& s = GetWeaponServices();
  const bool charging = now < chargeEnd;
  // The queries are kept to a burner on the local player's car, four times a second and whenever
  // charging starts or ends.
  if (saw.isBurner && s.localPlayerCar && s.localPlayerCar() == &car &&
      (now >= nextBlockedCheck || charging != wasCharging)) {
    blockedCached = IsBlocked(false);
    nextBlockedCheck = now + 0.25;
  }
  if (EffectEntity* fx = EffectEntity::FromHandle(chargeEffect)) {
    // Restarted on the change only; doing it on each call would hold the effect at its first
    // frame.
    if (charging && !wasCharging)
      fx->Restart(false);
    else if (!charging && fx->IsPlaying())
      fx->Stop();
  }
  if (!s.sawSound) return;
  if (saw.Mechanics() == PerkMechanic::CHAINSAW_WHEELS) {
    // wheelSpin is in degrees per second, so a wheel turning slower than 1 is silent.
    const bool spinning = std::fabs(wheelSpin) >= 1.0f;
    s.sawSound(car, *this, "saw_wheel_work_sound", spinning, "rpm", spinning ? WheelSoundRpm() : -1.0f);
  }
  if (!charging && wasCharging) {
    s.sawSound(car, *this, "charge_loop_sound", false, nullptr, -1.0f);
    // The cancel is a one-shot, never a loop.
    if (!saw.working && s.sawSoundOnce) s.sawSoundOnce(car, *this, "charge_cancel_sound");
  } else if (charging && !wasCharging) {
    // The cancel sound of the previous attempt may still be playing when a new charge starts.
    if (s.stopSawSoundOnce) s.stopSawSoundOnce(car, *this, "charge_cancel_sound");
    s.sawSound(car, *this, "charge_loop_sound", true, nullptr, -1.0f);
  }
}

void ChainSaw::Think() {
  if (saw.boxes.Empty()) {
    SetThinkEnabled(false);
    return;
  }
  CarPart::Think();
  // The base think can remove the part, after which nothing below may run.
  if (IsRemoved()) return;
  const f64 now = Now();
  Car* car = FindParentCar();
  f32 scale = 1.0f;
  if (IsWheel() && maxDamageSpeed != 0.0f && car) {
    scale = ChainSawSpeedScale(GroundSpeed(*car), maxDamageSpeed);
    // A plain wheel held by the car's brake or immobilisation does not roll into what it cuts.
    if (kind == kWheelRegular && CarDriveHeld(*car)) scale = 0.0f;
  }
  // A dead saw skips modes and damage, but while it is on a car its effects and sounds are still
  // updated so that they can end.
  const bool destroyed = (m_stateFlags & ENTITY_DEAD) != 0;
  if (!destroyed) {
    const f32 dt = g_FrameTimer.gameDelta;
    // The battle's tally counts each start of the saw's work as its shot, once the damage tick has
    // kept it working: an always-on saw is switched on every think and off again by a tick that finds
    // nothing to cut, which is no shot.
    const bool wasWorking = saw.working;
    const auto countStart = [&] {
      if (!wasWorking && saw.working && !IsReplica()) FamilyTally::CountShot(FamilyTally::FamilyOf(this));
    };
    if (activationMode == kClick) cooldown.Update(dt, 0.0f);
    const i32 aiMode = sv_weaponAi.Int();
    // Mode 2 hands the saw of any car to the AI, mode 1 only that of a car of class 1.
    const bool ai = car && (aiMode == 2 || (aiMode == 1 && car->m_carClass == 1));
    if (ai) {
      // Cleared first, so a wish from an earlier think cannot outlive the conditions that raised
      // it.
      aiWantsActivation = false;
      if (activationMode == kClick && !ExcludedFromAutoActivation(*car))
        aiWantsActivation = !IsActive() && !IsCoolingDown() && !blockedCached && IsPowered() && saw.CanReachTarget(car);
    }
    if (!car) {
      saw.Reset();
    } else if (!IsWheel() || scale != 0.0f) {
      if (activationMode == kClick)
        RunClickMode(*car, ai, now);
      else if (activationMode == kHold)
        RunHoldMode(now);
      else
        saw.working = true;
      // Read after the modes have run, so a cooldown or an overheating that began in this very
      // think already stops the tick.
      const bool stop = !IsPowered() || IsCoolingDown() || IsOverheated();
      // A weapon saw takes the part's damage multiplier parameter too; a saw wheel does not.
      const f32 multiplier = PartPerkDamageMultiplier(*this);
      saw.Update(car, stop, scale, saw.weaponMode ? ApplyPartDamageMul(multiplier, partDamageMul) : multiplier);
      countStart();
      if (saw.Mechanics() == PerkMechanic::EVISCERATOR) saw.UpdateEvisceratorStacks(perk);
    } else {
      // A wheel with scale 0 stands still or is held, so it is reset and gets no damage tick.
      saw.Reset();
    }
  }
  if (car || !destroyed) {
    if (DebugWeapons()) saw.DebugDraw(car);
    const f32 speedFraction = car ? std::clamp(GroundSpeed(*car) * 0.06f, 0.0f, 1.0f) : 0.0f;
    const f32 perkValue = saw.Mechanics() == PerkMechanic::CHAINSAW_WHEELS ? perk.value : 0.0f;
    saw.UpdateEffects(car, speedFraction, perkValue);
    if (car) ChargeSounds(*car, now);
  }
  UpdateBladeActivity(car);
  // Has to come last: ChargeSounds compares with the previous think to find the start and end of a
  // charge.
  wasCharging = now < chargeEnd;
}

void ChainSaw::UpdateWheelSpin(f32 angularSpeed, f32 radius) {
  // A NaN let in here would stay in wheelSpin, which is built from its own last value.
  if (saw.Mechanics() != PerkMechanic::CHAINSAW_WHEELS || !std::isfinite(angularSpeed) || !std::isfinite(radius)) return;
  wheelRadius = radius;
  const f32 target = angularSpeed * kRadToDeg;
  // The most the spin may change this frame: an acceleration of 720 over 0.05 seconds allows 36
  // degrees per second. Without an acceleration the step is the whole gap and the spin jumps to
  // the target.
  const f32 step = wheelAcceleration > 0.0f ? wheelAcceleration * g_FrameTimer.gameDelta : std::fabs(target - wheelSpin);
  wheelSpin = wheelSpin < target ? std::min(wheelSpin + step, target) : std::max(wheelSpin - step, target);
  AdvanceAnimationAngle(wheelSpin * g_FrameTimer.gameDelta);
  if (m_renderModel && CurrentActivity() == kActivityNone) StartActivity(kActivityIdle, true);
  // The blade models it carries scroll with the spin (half a turn per unit).
  if (PreDeployComponent* pre = PreDeployComponentType::Get(this)) {
    // At 900 degrees per second a frame of 0.1 seconds turns 90 degrees and scrolls by 0.5.
    const f32 scroll = wheelSpin * g_FrameTimer.gameDelta / 180.0f;
    for (u32 i = 0; i < pre->models.Size(); ++i)
      if (EngineEntity* model = pre->ModelAt(i))
        if (TrackAnimComponent* track = TrackAnimComponentType::GetOrAdd(model)) {
          const f32 phase = track->phase + scroll;
          // Only whole units are dropped and the sign stays: 1.25 becomes 0.25 and -1.25 becomes
          // -0.25.
          if (std::isfinite(phase)) track->phase = phase - std::trunc(phase);
        }
  }
}

f32 ChainSaw::WheelSoundRpm() const {
  const PerkDef* p = perk.def;
  // The spin at the perk's top speed: 36 km/h is 10 m/s, which on a radius of 0.5 is 20 radians or
  // about 1146 degrees per second. A spin of 573 then gives 0.5, so the sound receives a fraction
  // and not a rate. Without a perk or a radius it gets 0.
  const f32 top = p && wheelRadius > 0.0f ? p->perk_max_value * kKmhToMs / wheelRadius * kRadToDeg : 0.0f;
  return top > 0.0f ? std::clamp(std::fabs(wheelSpin) / top, 0.0f, 1.0f) : 0.0f;
}

void ChainSaw::UpdateBladeActivity(Car* car) {
  // A wheel's activity is started by UpdateWheelSpin instead.
  if (IsWheel() || !m_renderModel) return;
  const WeaponServices& s = GetWeaponServices();
  EActivity want = kActivityIdle;
  if (!IsPowered()) {
    want = kActivityNone;
  } else if (saw.Mechanics() == PerkMechanic::BACKSTAB) {
    // The backstab blade shows its attack while the perk holds, and spins up towards the attack rate
    // while working (down to the idle rate otherwise) over the acceleration time.
    want = saw.IsPerkActive() ? kChainSawActivityAttack : kActivityIdle;
    const f32 target = saw.working ? rotationAttack : rotationIdle;
    // An idle rate of 1, an attack rate of 5 and 2 seconds give a change of 2 per second.
    const f32 rate = accelerationTime > 0.0f ? std::fabs(rotationAttack - rotationIdle) / accelerationTime : 0.0f;
    const f32 step = rate > 0.0f ? rate * g_FrameTimer.gameDelta : std::fabs(target - bladeSpin);
    bladeSpin = bladeSpin < target ? std::min(bladeSpin + step, target) : std::max(bladeSpin - step, target);
    // bladeSpin counts turns per second, hence the 360.
    AdvanceAnimationAngle(bladeSpin * g_FrameTimer.gameDelta * 360.0f);
  } else if (saw.working || (car && s.carInBoostState && s.carInBoostState(*car, 6))) {
    want = kChainSawActivityAttack;
  }
  SetActivityIfChanged(want, true);
  // The part's animation speed follows: none unpowered, the attack speed while it cuts, else idle.
  if (saw.Mechanics() != PerkMechanic::BACKSTAB)
    if (TrackAnimComponent* track = TrackAnimComponentType::Get(this))
      track->SetSpeed(want == kActivityNone ? 0.0f : want == kChainSawActivityAttack ? attackAnimSpeed : idleAnimSpeed);
}

void ChainSaw::Remove() {
  // The burn effects are let go while the part is still whole, before the base class removes it.
  saw.ReleaseBurnEffects();
  CarPart::Remove();
}

void ChainSaw::OnDestroyed(const DamageInfo& killingDamage) {
  Car* car = FindParentCar();
  const WeaponServices& s = GetWeaponServices();
  if (car && s.sawSound) {
    // A dying saw ends its charge loop silently, so a cancel sound still playing is stopped as
    // well.
    if (s.stopSawSoundOnce) s.stopSawSoundOnce(*car, *this, "charge_cancel_sound");
    s.sawSound(*car, *this, "charge_loop_sound", false, nullptr, -1.0f);
  }
  if (EffectEntity* fx = EffectEntity::FromHandle(chargeEffect)) fx->Stop();
  // Stopped with the car found above, before the base class handles the destruction.
  saw.Stop(car);
  CarPart::OnDestroyed(killingDamage);
}

void ChainSaw::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  CarPart::WriteNetState(context, stream);
  // The group takes 8 bits and comes before the saw's own block; ReadNetState relies on this
  // order.
  stream.WriteBits(WeaponGroupComponent::GetGroup(this) & 0xFFu, 8);
  saw.WriteNetState(context, stream);
  if (activationMode == kClick) {
    // A slot outside 0..31 belongs to no player and receives the full state.
    bool own = context.clientSlot < 0 || context.clientSlot >= 32;
    if (!own) {
      Car* player = GetPlayerCar(context.clientSlot);
      Car* car = FindParentCar();
      // The owner is the player whose car is this saw's car or hangs below it.
      own = player && car && (player == car || InHierarchy(player, car));
    }
    // Sent so that the reader knows whether work time and cooldown follow.
    stream.WriteBool(own);
    if (own) {
      stream.WriteFloat(static_cast<f32>(workEnd));
      cooldown.Write(stream);
    }
    // Goes to every client, so others see the charge too. The test is on the modified time, which
    // therefore has to be positive on both ends or on neither.
    if (chargingTime > 0.0f) stream.WriteFloat(static_cast<f32>(chargeEnd));
  }
  if (activationMode == kHold) {
    stream.WriteFloat(heat.heat);
    stream.WriteBool(heat.overheated != 0);
  }
}

bool ChainSaw::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!CarPart::ReadNetState(context, stream)) return false;
  const u32 group = stream.ReadBits(8);
  // The group is held back until the saw's block has been read, so a broken record does not change
  // it.
  if (stream.failed || !saw.ReadNetState(stream)) return false;
  if (WeaponGroupComponent* g = WeaponGroupComponentType::GetOrAdd(this)) g->SetGroup(group);
  if (activationMode == kClick) {
    const bool own = stream.ReadBool();
    if (own) {
      const f32 end = stream.ReadFloat();
      // A time that is not finite marks the whole stream as failed, since it would poison each
      // later comparison with the clock.
      if (stream.failed || !std::isfinite(end) || !cooldown.Read(stream)) {
        stream.failed = true;
        return false;
      }
      // For a saw that is not the client's own, workEnd and the cooldown are left as they were.
      workEnd = LocalTime(end, context);
    }
    if (chargingTime > 0.0f) {
      const f32 charge = stream.ReadFloat();
      if (stream.failed || !std::isfinite(charge)) {
        stream.failed = true;
        return false;
      }
      chargeEnd = LocalTime(charge, context);
    }
  }
  if (activationMode == kHold) {
    const f32 h = stream.ReadFloat();
    const bool over = stream.ReadBool();
    if (stream.failed || !std::isfinite(h)) {
      stream.failed = true;
      return false;
    }
    // Clamped to the maximum this side worked out from its own definition and modifiers.
    heat.heat = std::clamp(h, 0.0f, heat.maxHeat);
    heat.overheated = over ? 1 : 0;
  }
  return !stream.failed;
}
