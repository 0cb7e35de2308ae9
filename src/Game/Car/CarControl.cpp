// The car's side of the driver's controls: the control state a client sends, the fire and headlight
// commands, the queries other car code makes on the controls, and the small state queries and setters
// that go with them.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarPartActivation.h"
#include "Game/Car/CarAbility.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarNotifications.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "GameShared/LeviathanSkillTable.h"

// Takes a driver's control state and commands and turns them into stored car state and calls on
// the car's parts. A received state is cleaned, then kept in m_controlState, which the fire,
// braking and aim methods read afterwards. Fire commands pass a gate (not killed, controls not
// blocked, a vehicle present) before they walk the live parts and reach the weapons through
// optional hooks. Spell slots are filled by a group's fire command and freed by a separate refresh
// once the spell entity is gone. Changes that other machines need are flagged through
// MarkNetDirty, which does nothing for a car without a network id.
CVar Car_RepairPhysics("Car.RepairPhysics", "0", 0, 1);
CVar car_leviathanWeaponGroups("car_leviathanWeaponGroups", CVAR_INT, "0");
CVar car_leviathanLockBehaviour("car_leviathanLockBehaviour", "3", 0, 3);
CVar car_leviathanFocusTime("car_leviathanFocusTime", CVAR_FLOAT, "1.25");
// These speed settings are in km/h; their getters divide by 3.6, so 80 gives about 22.2 m/s before
// the perk scale.
CVar Car_ThresholdSpeed_HeatInc("Car.ThresholdSpeed.HeatInc", CVAR_FLOAT, "80");
CVar Car_ThresholdSpeed_Cooldown("Car.ThresholdSpeed.Cooldown", CVAR_FLOAT, "80");
CVar Car_ThresholdSpeed_FixedSpread("Car.ThresholdSpeed.FixedSpread", CVAR_FLOAT, "60");
CVar Car_ThresholdSpeed_SpearDamage("Car.ThresholdSpeed.SpearDamage", CVAR_FLOAT, "100");
CVar Car_ThresholdSpeed_RotationSpeed("Car.ThresholdSpeed.RotationSpeed", CVAR_FLOAT, "80");
extern CVar Car_ThresholdHealth_WeaponCooldown;
extern CVar Car_MoveOnRepair;
extern CVar car_leviathanPlayerControl;

// Without the hook no slot counts as a bot, so each valid slot is then treated as a human
// player's.
bool IsBotSlot(i32 slot) { return Gameplay().playerIsBot && Gameplay().playerIsBot(slot); }

// One shared table of hooks, built on the first call. A hook may be unset, so callers test its
// pointer before using it.
CarWeaponsService& CarWeapons() {
  static CarWeaponsService service;
  return service;
}

namespace carcontrol {
constexpr f32 kDegToRad = 0.0174533f;
constexpr f32 kSteerPerRadian = 1.4323944f;  // full lock at 40 degrees
// In steer units: divided by kSteerPerRadian it is a heading error of about 0.63 degrees, below
// which the car is not steered.
constexpr f32 kSteerDeadZone = 0.015625f;

// True when the value was already finite and inside [lo, hi].
bool Clamp(f32& v, f32 lo, f32 hi) {
  // Must come before the clamp: NaN fails both comparisons in std::clamp and would pass through
  // unchanged. An infinite value also becomes 0 here, not the nearer limit.
  if (!std::isfinite(v)) {
    v = 0.0f;
    return false;
  }
  const f32 c = std::clamp(v, lo, hi);
  const bool same = c == v;
  v = c;
  return same;
}
// Zeroes only the bad components and keeps the others; large finite values pass, since no range is
// applied.
bool Finite(Vec3& v) {
  bool ok = true;
  for (f32* c : {&v.x, &v.y, &v.z}) {
    if (!std::isfinite(*c)) {
      *c = 0.0f;
      ok = false;
    }
  }
  return ok;
}

Vec3 GroundForward(const Car& car) {
  const Vec3 f = car.GetTransform().rotation.Rotate(Vec3(0, 0, -1));
  const Vec3 g(f.x, 0.0f, f.z);
  const f32 sq = g.LengthSq();
  // A car pointing straight up or down has no heading on the ground. The zero vector avoids a
  // division by zero and makes the camera helpers neutral: throttle keeps its sign and steer is 0.
  if (sq < 1e-24f) return Vec3();
  return g * (1.0f / std::sqrt(sq));
}
Vec3 CameraDirection(f32 yawDegrees) {
  const f32 r = yawDegrees * kDegToRad;
  // Yaw 0 looks along +Z while an unrotated car faces -Z, so such a car is aligned with the camera
  // at yaw 180, not 0.
  return Vec3(std::sin(r), 0.0f, std::cos(r));
}
// Human players hold an active slot; a bot's car and a car without player do not.
bool HasActivePlayerSlot(const Car& car) {
  const i32 slot = GetEntityPlayerIndex(&car);
  return slot >= 0 && slot <= 31 && !IsBotSlot(slot);
}
bool ValidGroup(i32 group, const char* what) {
  // Eight groups match the eight bits of the fire mask; a group outside them would make the
  // callers' shifts lose the bit or be undefined.
  if (group >= 0 && group <= 7) return true;
  CORE_LOG(LOG_WARNING, "%s: weapon group %d is outside 0..7, ignored", what, group);
  return false;
}
bool CastsLeviathanSpells(const Car& car) {
  return car.m_carClass == 1 && HasActivePlayerSlot(car) && car_leviathanPlayerControl.Int() != 0;
}
// The spell slots travel in the leviathan block of channel 1.
void SyncLeviathanSpellSlots(Car& car) {
  for (u32 i = 0; i < 2; ++i) {
    const Car::LeviathanSpellSlot& slot = car.m_leviathanSpells[i];
    CarLeviathanBlock::Slot& out = car.m_netSetup.leviathan.slots[i];
    const EngineEntity* e = Game::ResolveEntityReference(slot.spell);
    out.flag = slot.used;
    // A spell that no longer resolves, or has no network id yet, is sent as -1.
    out.ref = e && e->NetworkId() != kNoNetworkId ? static_cast<CarNetId>(e->NetworkId()) : -1;
    out.time = static_cast<f32>(slot.readyTime);
  }
  car.MarkNetDirty(1);
}
CarPart* LivePart(const Car& car, u32 i) {
  CarPart* p = car.PartAt(i);
  return p && !p->IsRemoved() ? p : nullptr;
}
}  // namespace carcontrol

using namespace carcontrol;

bool SanitizeControlState(CarControlState& s) {
  // Results are joined with &= because it evaluates its right side even when ok is already false;
  // a short-circuiting && would leave the later fields uncleaned after the first bad one.
  bool ok = Finite(s.aimOffset);
  ok &= Finite(s.secondVector);
  ok &= Finite(s.aimTargetOffset);
  for (f32& a : s.axes) ok &= Clamp(a, -1.0f, 1.0f);
  ok &= Clamp(s.cameraYaw, -180.0f, 180.0f);
  ok &= Clamp(s.driveCameraYaw, -180.0f, 180.0f);
  ok &= Clamp(s.thirdValue, 0.0f, 1.0f);
  ok &= Clamp(s.pitch, -90.0f, 90.0f);
  ok &= Clamp(s.viewPitch, -180.0f, 180.0f);
  return ok;
}

bool Car::IsControlBlocked() const {
  if (m_parkingBrakeForced || m_immobilised || m_partBlock || m_controlHold) return true;
  // Repair states 2 and 3 leave the controls free only when Car.RepairPhysics is 0 and the
  // move-on-repair setting is not 0.
  const bool repairHolds = Car_MoveOnRepair.Int() == 0 || Car_RepairPhysics.Int() != 0;
  return repairHolds && (m_repairState == 2 || m_repairState == 3);
}

void Car::ApplyControlState(const CarControlState& received, bool applyMovement) {
  CarControlState state = received;
  if (!SanitizeControlState(state))
    CORE_LOG(LOG_WARNING, "Car %u: a control state out of range was clamped", static_cast<u32>(Handle()));
  // Taken ahead of the gate below, because repair itself can block the controls and the use input
  // would then never get through.
  if (m_repairState != 0) m_controlState.use = state.use;
  // A refused state leaves the previous one in place; nothing is reset here.
  if (IsKilled() || IsControlBlocked() || !m_vehicle) return;
  // Saved before the whole state is overwritten, so that a caller without movement rights changes
  // aim and fire but not the first three axes.
  const f32 t = m_controlState.axes[0], st = m_controlState.axes[1], sf = m_controlState.axes[2];
  m_controlState = state;
  if (!applyMovement) {
    m_controlState.axes[0] = t;
    m_controlState.axes[1] = st;
    m_controlState.axes[2] = sf;
  }
}

bool Car::IsGroupFiring(i32 group) const {
  // The range test comes first so that the shift below stays valid.
  if (group < 0 || group > 7 || IsKilled() || IsControlBlocked() || !m_vehicle) return false;
  // With fireAll set, each group from 0 to 7 reports firing, whatever its own bit says.
  return (m_controlState.fireMask & (1u << group)) != 0 || m_controlState.fireAll;
}

f32 Car::CameraRelativeThrottle(f32 yawDegrees, f32 value) const {
  // A dot product of -0.7 is an angle of about 134 degrees. A camera further round than that flips
  // the sign, so throttle 1 becomes -1; at 90 degrees it stays 1.
  return Dot(GroundForward(*this), CameraDirection(yawDegrees)) <= -0.7f ? -value : value;
}

f32 Car::CameraHeadingAngle(f32 yawDegrees) const {
  const f32 s = Cross(GroundForward(*this), CameraDirection(yawDegrees)).y;
  // The cross product's height is the sine of the angle, and rounding can push it just past 1,
  // where asin gives NaN. The result stays within 90 degrees either way, so a camera 170 degrees
  // off reads as 10.
  return std::asin(std::clamp(s, -1.0f, 1.0f));
}

f32 Car::CameraSteer(f32 yawDegrees) const {
  // A heading error of 20 degrees gives a steer of 0.5, while 60 degrees would give 1.5 and is
  // held at 1.
  const f32 steer = std::clamp(CameraHeadingAngle(yawDegrees) * kSteerPerRadian, -1.0f, 1.0f);
  return std::fabs(steer) < kSteerDeadZone ? 0.0f : steer;
}

// A car without wheels reports 0 even while it moves, so in IsBraking its throttle can never count
// as opposing the motion.
f32 Car::GetDriveSpeed() const { return m_vehicle && !m_wheels.Empty() ? m_vehicle->GetDriveSpeed() : 0.0f; }

f32 Car::GetHorizontalSpeed() {
  const Vec3 v = GetLinearVelocity();
  return std::sqrt(v.x * v.x + v.z * v.z);
}

bool Car::IsBraking() const {
  f32 a = m_controlState.axes[0];
  // The camera-relative throttle counts only while the direct one is exactly zero, the same input
  // being turned by the camera before its sign is used.
  if (a == 0.0f && m_controlState.axes[4] > 0.0f)
    a = CameraRelativeThrottle(m_controlState.driveCameraYaw, m_controlState.axes[4]);
  // A negative product means throttle and motion oppose each other: -1 at 12 m/s gives -12. At
  // standstill the product is 0 and only the handbrake and brake inputs count.
  return a * GetDriveSpeed() < 0.0f || m_controlState.flags[kControlHandbrake] || m_brakeInput || PartWantsHandbrake();
}

bool Car::PartWantsHandbrake() const {
  for (EntityHandle h : m_parts)
    if (const CarPart* part = AsCarPart(EntityIdTable::Get(h)); part && part->WantsOwnerHandbrake()) return true;
  return false;
}

Vec3 Car::GetAimPoint(bool useTarget) const {
  if (useTarget) {
    const EngineEntity* t = EntityIdTable::Get(m_controlState.aimTarget);
    // A target that is gone, removed or dead is passed over, and the free aim offset below is used
    // instead.
    if (t && !t->IsRemoved() && !(t->m_stateFlags & ENTITY_DEAD)) {
      const Vec3 centre = t->GetTransform().TransformPoint((t->m_localBoundsMin + t->m_localBoundsMax) * 0.5f);
      // The offset is added along world axes, so it does not turn with the target.
      return centre + m_controlState.aimTargetOffset;
    }
  }
  const Vec3& o = m_controlState.aimOffset;
  // A zero offset means there is no aim point. The zero vector returned is that signal, not a
  // position to aim at.
  if (o.x == 0.0f && o.y == 0.0f && o.z == 0.0f) return Vec3();
  return GetTransform().position + o;
}

void Car::StartFireGroup(i32 group) {
  if (IsRemoved() || !ValidGroup(group, "StartFireGroup")) return;
  // The controlled entity of that group fires on its own request.
  if (EngineEntity* controlled = Game::ResolveEntityReference(m_controlState.controlEntity);
      controlled && m_controlledEntityMode == 0 && WeaponGroupComponent::GetGroup(controlled) == static_cast<u32>(group) &&
      CarWeapons().requestFire)
    CarWeapons().requestFire(*controlled);
  // Tested after the request above, so the controlled entity is asked to fire even while the car's
  // own controls are blocked.
  if (IsKilled() || IsControlBlocked() || !m_vehicle) return;
  const u8 bit = static_cast<u8>(1u << group);
  // A repeated command from a player has no effect; a bot's car starts again.
  if (HasActivePlayerSlot(*this) && ((m_controlState.fireMask & bit) || m_controlState.fireAll)) return;
  // Set even if no part belongs to the group: the mask records the command, not a shot.
  m_controlState.fireMask |= bit;
  const CarWeaponsService& weapons = CarWeapons();
  for (u32 i = 0; i < PartCount(); ++i) {
    CarPart* p = LivePart(*this, i);
    if (!p || WeaponGroupComponent::GetGroup(p) != static_cast<u32>(group)) continue;
    if (weapons.isFiringPart && weapons.startFire && weapons.isFiringPart(*p)) weapons.startFire(*this, *p);
  }
  // A fire trigger asks for the delayed suicide with all its checks (rules, repair, delay).
  if (m_fireTriggersSuicide && (group == 1 || group == 2) && !IsReplica()) RequestDelayedSuicide();
  // Leviathan focus through a semi-autonomous group.
  const bool leviathanGroups = m_carClass == 1 && GetEntityPlayerIndex(this) >= 0 && m_leviathanControl;
  // The focus logic needs a player's leviathan, the setting switched on and a semi-autonomous
  // group; otherwise no net update is requested here.
  if (!leviathanGroups || car_leviathanWeaponGroups.Int() == 0 || !(m_semiAutonomousMask & bit)) return;
  const f64 now = g_FrameTimer.gameTime;
  // An absolute game time: at 100 s with the default setting the focus ends at 101.25.
  const f64 end = now + car_leviathanFocusTime.Float();
  const bool target = Game::ResolveEntityReference(m_focusTarget) != nullptr;
  switch (car_leviathanLockBehaviour.Int()) {
    // Modes 0 and 1 only ever set the lock; the focus starts, or its time is renewed, when a
    // target exists.
    case 0:
    case 1:
      m_focusLock = true;
      if (target) {
        m_focusActive = true;
        m_focusEndTime = end;
      }
      break;
    // Mode 2 goes by steps: the first command locks, and the next starts the focus if there is a
    // target or drops the lock if there is none.
    case 2:
      if (!m_focusLock) {
        m_focusLock = true;
      } else if (target) {
        m_focusActive = true;
        m_focusEndTime = end;
      } else {
        m_focusLock = false;
      }
      break;
    // Mode 3 flips lock and focus together on each command, with or without a target; only the end
    // time depends on one.
    case 3: {
      const bool on = !m_focusLock;
      m_focusLock = m_focusActive = on;
      if (target) m_focusEndTime = end;
      break;
    }
    default:
      return;
  }
  MarkNetDirty(1);
}

// Gives the group's parts one fire call each and leaves fireMask alone, unlike StartFireGroup.
void Car::FireGroupParts(i32 group, bool flag) {
  if (IsRemoved() || !ValidGroup(group, "FireGroupParts")) return;
  if (IsKilled() || IsControlBlocked() || !m_vehicle) return;
  const CarWeaponsService& weapons = CarWeapons();
  const CarPartActivation* activation = CarPartActivation::Get();
  for (u32 i = 0; i < PartCount(); ++i) {
    CarPart* p = LivePart(*this, i);
    if (!p || WeaponGroupComponent::GetGroup(p) != static_cast<u32>(group)) continue;
    // The group's decorations go through the car's part activation, which counts a decoration's use.
    const CarPartClass kind = activation ? activation->ClassOf(*p) : CarPartClass::Other;
    if (kind == CarPartClass::ActiveDecor || kind == CarPartClass::FireworkDevice)
      OnPartActivated(*p, flag ? 1u : 0u, 1);
    else if (weapons.fire)
      weapons.fire(*this, *p, flag);
  }
  CastLeviathanGroupSpells(group);
  // The car's own group is its activation key.
  if (WeaponGroupComponentType::Get(this) && WeaponGroupComponent::GetGroup(this) == static_cast<u32>(group)) ActivateCabinPerk();
}

void Car::CastLeviathanGroupSpells(i32 group) {
  if (IsReplica() || !CastsLeviathanSpells(*this)) return;
  const f64 now = g_FrameTimer.gameTime;
  bool cast = false;
  for (u32 i = 0; i < 2; ++i) {
    // Setting and slot are paired by index, so both loops over the two slots must use the same
    // order.
    const LeviathanSkill& setting = LeviathanSkillTable::At(i);
    LeviathanSpellSlot& slot = m_leviathanSpells[i];
    // A slot is busy from the cast until RefreshLeviathanSpells frees it, then waits for
    // readyTime.
    if (!setting.spell || setting.weaponGroup != group || slot.used || now < slot.readyTime) continue;
    EntityHandle made = kNoEntityHandle;
    const auto castSpell = CarSkills().castLeviathanSpell;
    if (!castSpell || !castSpell(*this, setting.spell, &made)) {
      CORE_LOG(LOG_ERROR, "Failed to cast spell: %s.", NameTable::GetText(setting.spell));
      // The slot stays unused, so the group's next fire command tries the cast again.
      continue;
    }
    slot.used = true;
    slot.spell = Game::MakeEntityReference(EntityIdTable::Get(made));
    cast = true;
  }
  if (cast) SyncLeviathanSpellSlots(*this);
}

void Car::RefreshLeviathanSpells() {
  // A wreck is let through even if it no longer passes the casting test, so its used slots can
  // still be freed.
  if (IsReplica() || !(m_wreck || CastsLeviathanSpells(*this))) return;
  const f64 now = g_FrameTimer.gameTime;
  bool changed = false;
  for (u32 i = 0; i < 2; ++i) {
    LeviathanSpellSlot& slot = m_leviathanSpells[i];
    if (!slot.used || Game::ResolveEntityReference(slot.spell)) continue;
    // The spell ran out: the slot cools down from now.
    slot.used = false;
    slot.spell = Game::kNoEntityReference;
    // Counted from the refresh that finds the spell gone, not from the cast: cast at 10 s, gone at
    // 25 s with a cooldown of 20 gives 45 s.
    slot.readyTime = now + LeviathanSkillTable::At(i).cooldown;
    changed = true;
  }
  if (changed) SyncLeviathanSpellSlots(*this);
}

void Car::DoubleTapGroupParts(i32 group) {
  if (IsRemoved() || !ValidGroup(group, "DoubleTapGroupParts")) return;
  // Unlike the fire commands, a hidden car is refused here, and hidden parts are skipped below.
  if ((m_sceneFlags & ENTITY_SCENE_HIDDEN) || IsKilled() || IsControlBlocked() || !m_vehicle) return;
  const CarWeaponsService& weapons = CarWeapons();
  if (!weapons.doubleTap) return;
  for (u32 i = 0; i < PartCount(); ++i) {
    CarPart* p = LivePart(*this, i);
    if (p && !(p->m_sceneFlags & ENTITY_SCENE_HIDDEN) && WeaponGroupComponent::GetGroup(p) == static_cast<u32>(group))
      weapons.doubleTap(*this, *p);
  }
}

void Car::StartFireAll(bool flag) {
  if (IsRemoved() || IsKilled() || IsControlBlocked() || !m_vehicle) return;
  // Already firing all: groups 1..7 are running; otherwise the groups already fired by their own command.
  const u32 mask = m_controlState.fireAll ? 0xFEu : m_controlState.fireMask;
  // Must follow the mask above, which depends on the old value. With fireMask 0x04, group 2 is
  // skipped as already running; on a repeated command only group 0 is left to start.
  m_controlState.fireAll = true;
  const CarWeaponsService& weapons = CarWeapons();
  for (u32 i = 0; i < PartCount(); ++i) {
    CarPart* p = LivePart(*this, i);
    if (!p) continue;
    const WeaponGroupComponent* wg = WeaponGroupComponentType::Get(p);
    // The range test protects the shift from a group above 7. Skipped groups also miss the single
    // fire call below.
    if (!wg || wg->group > 7 || (mask & (1u << wg->group))) continue;
    if (weapons.isFiringPart && weapons.startFire && weapons.isFiringPart(*p)) weapons.startFire(*this, *p);
    if (flag && weapons.fire) weapons.fire(*this, *p, flag);
  }
  if (flag) ActivateCabinPerk();
}

void Car::ToggleHeadlights() {
  if (IsRemoved() || m_headlightsLocked) return;
  if (!IsReplica() && NetworkId() != kNoNetworkId && Gameplay().sendEntityNotification)
    Gameplay().sendEntityNotification(this, kCarNoteHeadlights, nullptr);
  m_headlightsOn = !m_headlightsOn;
  // The switch clicks for the driver of a car that has lights.
  const i32 local = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
  if (m_hasHeadlights && local >= 0 && GetEntityPlayerIndex(this) == local && CarPresentation().playSoundAt) {
    const char* sound = nullptr;
    // A missing or empty sound name keeps the switch silent, but the lights still change.
    if (Def() && Def()->scriptTable && Def()->scriptTable->GetString("headlights_sound", sound) && sound && sound[0])
      CarPresentation().playSoundAt(sound, true, GetTransform().position);
  }
  MarkNetDirty(1);
}

void Car::ForceHeadlights(bool on, bool lock) {
  if (m_headlightsOn != on) {
    // ToggleHeadlights ignores a locked car, so an earlier lock has to be lifted first and the
    // wanted lock is stored only after the switch.
    m_headlightsLocked = false;
    ToggleHeadlights();
  }
  m_headlightsLocked = lock;
}

// ---- state queries and small setters ----

namespace carcontrol {
// Maps a modifier to a factor that stays above zero: 0.25 gives 1.25, -0.25 gives 1 / 1.25 = 0.8,
// and 0 gives 1.
f32 PerkScale(f32 m) { return m >= 0.0f ? 1.0f + m : 1.0f / (1.0f - m); }
}  // namespace carcontrol

f32 Car::GetThresholdSpeedMul(bool heroBonus) const {
  // The modifiers are summed before scaling, so opposite ones cancel exactly.
  return PerkScale(m_thresholdSpeedModifier + (heroBonus ? m_heroThresholdSpeedModifier : 0.0f));
}
f32 Car::GetThresholdSpeedHeatInc(bool h) const { return Car_ThresholdSpeed_HeatInc.Float() * GetThresholdSpeedMul(h) / 3.6f; }
f32 Car::GetThresholdSpeedCooldown(bool h) const { return Car_ThresholdSpeed_Cooldown.Float() * GetThresholdSpeedMul(h) / 3.6f; }

// Averages health fractions weighted by m_itemHealth: weights 100 and 300 at half and full health
// give 350 / 400 = 0.875. A result of 0 can also mean that nothing was counted, so callers must
// look at total.
f32 Car::WeightedPartHealth(bool (*pick)(const CarPart& part), f32& total) const {
  f32 weighted = 0.0f;
  total = 0.0f;
  for (u32 i = 0; i < PartCount(); ++i) {
    const CarPart* p = PartAt(i);
    if (!p || p->IsRemoved() || !pick(*p)) continue;
    const f32 weight = std::isfinite(p->m_itemHealth) ? std::max(p->m_itemHealth, 0.0f) : 0.0f;
    const f32 maximum = HealthComponent::GetMaxHealth(p);
    if (maximum > 0.0f) weighted += std::clamp(HealthComponent::GetHealth(p) / maximum, 0.0f, 1.0f) * weight;
    // Added even when the part's maximum health is 0, so such a part pulls the average down as if
    // destroyed.
    total += weight;
  }
  return total > 0.0f ? weighted / total : 0.0f;
}

f32 Car::GetWeaponCooldownHealthFactor() const {
  if (!CarRefresh().isWeapon) return 0.0f;
  f32 total = 0.0f;
  const f32 w = WeightedPartHealth([](const CarPart& p) { return CarRefresh().isWeapon(p); }, total);
  // Without this, a car with no weapons would look like one whose weapons are all destroyed and
  // get the highest factor.
  if (!(total > 0.0f)) return 0.0f;
  const f32 threshold = Car_ThresholdHealth_WeaponCooldown.Float();
  // With a threshold of 0.5, a weapon health of 0.75 gives 0.25 / 0.5 = 0.5, and anything at or
  // below 0.5 gives 1.
  return std::min((1.0f - std::clamp(w, 0.0f, 1.0f)) / threshold, 1.0f);  // the setting is at least 0.01
}
f32 Car::GetThresholdSpeedFixedSpread(bool h) const {
  return Car_ThresholdSpeed_FixedSpread.Float() * GetThresholdSpeedMul(h) / 3.6f;
}
f32 Car::GetThresholdSpeedSpearDamage(bool h) const {
  return Car_ThresholdSpeed_SpearDamage.Float() * GetThresholdSpeedMul(h) / 3.6f;
}
f32 Car::GetThresholdSpeedRotationSpeed(bool h) const {
  return Car_ThresholdSpeed_RotationSpeed.Float() * GetThresholdSpeedMul(h) / 3.6f;
}

Vec3 Car::GetWorldCenter() const {
  const Transform& t = GetTransform();
  // Scale is applied before the rotation because it acts along the car's own axes.
  const Vec3 o(m_centreOffset.x * t.scale.x, m_centreOffset.y * t.scale.y, m_centreOffset.z * t.scale.z);
  return t.rotation.Rotate(o) + t.position;
}

Vec3 Car::GetFiringDirection() const {
  const Quat& q = GetTransform().rotation;
  const Vec3 forward = q.Rotate(Vec3(0, 0, -1));
  // Bit 1 is tested first and wins when both are set. The two bits give opposite sides of the car.
  if (m_weaponsFacing & 1u) return Cross(forward, q.Rotate(Vec3(0, 1, 0)));
  if (m_weaponsFacing & 2u) return Cross(forward, q.Rotate(Vec3(0, 1, 0))) * -1.0f;
  return forward;
}

bool Car::IsMovingForward() {
  if (!m_vehicle) return false;
  return Dot(GetLinearVelocity(), GetTransform().rotation.Rotate(Vec3(0, 0, -1))) > 0.0f;
}

void Car::ForceParkingBrake(bool on) {
  // From here IsControlBlocked holds and ApplyControlState refuses new states, so any input left
  // in place would stay held until release.
  m_parkingBrakeForced = on;
  if (on) {
    // Every control input back to rest; the aim and the control entity stay.
    CarControlState rest;
    rest.aimOffset = m_controlState.aimOffset;
    rest.aimTarget = m_controlState.aimTarget;
    rest.aimTargetOffset = m_controlState.aimTargetOffset;
    rest.controlEntity = m_controlState.controlEntity;
    m_controlState = rest;
    // A suicide already counting down is dropped; releasing the brake does not bring it back.
    m_suicidePending = false;
  }
  MarkNetDirty();
}

bool Car::SetContinuousVelocity(const Vec3& velocity, f32 duration) {
  // A bad value refuses the whole call, and a velocity already being held keeps its value and end
  // time.
  if (!std::isfinite(velocity.x) || !std::isfinite(velocity.y) || !std::isfinite(velocity.z) || !std::isfinite(duration)) {
    CORE_LOG(LOG_WARNING, "Car %u: a held velocity that is not finite was refused", static_cast<u32>(Handle()));
    return false;
  }
  m_heldVelocity = velocity;
  // A negative duration counts as zero, so the hold never ends before the current game time.
  m_heldVelocityEnd = g_FrameTimer.gameTime + std::max(duration, 0.0f);
  return true;
}

void Car::SetHealthScale(f32 scale) {
  // The floor keeps the scale above zero; a value that is not finite falls back to 1.
  m_healthScale = std::isfinite(scale) ? std::max(scale, 0.0001f) : 1.0f;
  // The scaled health value the parts refresh hands to the car's and its parts' health.
  m_healthMultiplier = m_healthScale * m_baseHealthFactor;
  // Must come after the multiplier is set, since the refresh passes that value on.
  RefreshParts(false);
  MarkNetDirty();
}

void Car::MarkNetDirty(i32 channel) {
  if (NetworkId() == kNoNetworkId) return;
  // A negative channel marks both channels (bits 0 and 1, so 3); channel 0 gives 1 and channel 1
  // gives 2.
  RequestNetSync(channel < 0 ? 3u : (1u << (channel & 1)));
}
