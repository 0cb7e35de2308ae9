// The weapon entity: spawn and parameters, the firing cycle's think, the shot and the replicated state.
//
// [SECTION] spawn and parameters
// [SECTION] firing cycle
// [SECTION] shot
// [SECTION] network state and notifications
// [SECTION] remote calls
// [SECTION] car services
#include "Game/Weapons/Weapon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarStructure.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Game/Durnvale/Player/PlayerControl.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/GameModuleRemoteCalls.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Weapons/Services/WeaponServices.h"

DURN_RTTI_CLASS(Weapon, CarPart);

extern CVar car_leviathanWeaponGroups;

WeaponServices& GetWeaponServices() {
  static WeaponServices services;
  return services;
}

namespace {
constexpr u32 kNotifyShot = 0, kNotifyTouch = 1, kNotifyPerkStack = 2, kNotifyHeatCleared = 7;

const char* DefName(const EngineEntity& e) { return e.Def() ? NameTable::GetText(e.Def()->nameId) : ""; }
const ScriptTable* DefTable(const EngineEntity& e) { return e.Def() ? e.Def()->scriptTable : nullptr; }

f32 DefFloat(const ScriptTable* t, const char* key, f32 fallback) {
  f32 v = fallback;
  if (t && t->IsTable()) t->GetFloat(key, v);
  return std::isfinite(v) ? v : fallback;
}
bool DefBool(const ScriptTable* t, const char* key) {
  bool v = false;
  if (t && t->IsTable()) t->GetBool(key, v);
  return v;
}
bool IsLocalCar(const Car* car) {
  const i32 slot = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
  return car && slot >= 0 && GetPlayerCar(slot) == car;
}
f32 Wrap180(f32 a) {
  a = std::fmod(a + 180.0f, 360.0f);
  if (a < 0.0f) a += 360.0f;
  return a - 180.0f;
}
}  // namespace

Weapon* AsWeapon(EngineEntity* entity) {
  return entity && entity->IsA(Weapon::s_class) ? static_cast<Weapon*>(entity) : nullptr;
}

// [SECTION] spawn and parameters

Weapon::Weapon() {
  SetClass(&s_class);
  m_stateFlags |= ENTITY_THINK;
  m_ammo.owner = this;
}

Car* Weapon::OwnerCar() const { return GetOwnerCar(const_cast<Weapon*>(this)->Parent()); }

void Weapon::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  CarPart::Spawn(transform, defTable, xmlNode);
  const ScriptTable* d = defTable;
  const char* name = DefName(*this);
  m_eyeBone = GetBoneIndex(NameTable::Intern("eye"));
  m_rootBone = GetBoneIndex(NameTable::Intern("root"));
  m_rotLimitsBone = GetBoneIndex(NameTable::Intern("rot_limits"));
  m_innateAi = DefBool(d, "innate_ai");
  // The fire group: 2 for a secondary weapon, 1 otherwise, 6 for a weapon of its own AI.
  if (WeaponGroupComponentType::StorageOf(this))
    WeaponGroupComponentType::GetOrAdd(this)->SetGroup(m_innateAi ? 6u : DefBool(d, "secondary_weapon") ? 2u : 1u);
  i32 count = 0;
  m_deployAmmoKey = d && d->IsTable() && d->GetInt("deploy_ammo", count);
  if (m_deployAmmoKey && d->GetInt("ammo", count))
    CORE_LOG(LOG_ERROR, "Weapon %s has both \"ammo\" and \"deploy_ammo\" fields, \"deploy_ammo\" are used.", name);
  m_fixedBarrel = DefBool(d, "fixed_barrel");
  m_goodPitchCos = std::cos(DefFloat(d, "max_good_pitch", 180.0f) * 0.017453292f);
  m_goodRollCos = std::cos(DefFloat(d, "max_good_roll", 180.0f) * 0.017453292f);
  m_limits = ReadWeaponRotationLimits(d, m_fixedBarrel);
  m_pitch = m_limits.zeroPitch;
  m_checkRestrictionOverlap = DefBool(d, "check_restriction_overlap");
  m_highlightDuration = m_innateAi ? DefFloat(d, "ai_aim_highlight_duration", 0.0f) : 0.0f;
  m_maxDeployed = static_cast<u32>(std::clamp(DefFloat(d, "max_deployed_entities", 0.0f), 0.0f, 4.0f));
  m_reloadOnDestruction = DefBool(d, "reload_on_destruction_deployed_entities");
  m_refundCancelFire = DefBool(d, "ammo_refund_cancel_fire");
  m_emptyCooldownEndSound = DefBool(d, "empty_ammo_cooldown_end_sound_enable");
  m_defCooldown = DefFloat(d, "shooting_cooldown", 0.0f);
  m_refundTime = DefFloat(d, "ammo_refund_time", 0.0f);
  m_refundTimeMul = DefFloat(d, "ammo_refund_time_mul", 0.0f);
  m_refundTimeMax = DefFloat(d, "ammo_refund_time_max", 0.0f);
  ReadPartParams(true);
  m_pelletSpread.Parse(d, m_params.pelletCount, "fixed_pellet_spread", name);
  // The special effects' plan over the "fx_01".."fx_16" bones.
  const char* shape = nullptr;
  const char* update = nullptr;
  const EWeaponSpecialShape specialShape =
      d && d->IsTable() && d->GetString("special_effect_shape", shape) ? WeaponSpecialShapeFromName(shape) : kSpecialNone;
  m_specialUpdate = d && d->IsTable() && d->GetString("special_effect_update", update)
                        ? WeaponSpecialUpdateFromName(update) : kSpecialUpdateNone;
  if (specialShape != kSpecialNone) {
    i32 bones[16];
    char bone[8];
    for (i32 k = 0; k < 16; ++k) {
      std::snprintf(bone, sizeof bone, "fx_%02d", k + 1);
      bones[k] = GetBoneIndex(NameTable::Intern(bone));
    }
    m_specialPlan = PlanWeaponSpecialEffects(bones, specialShape);
    if (!m_specialPlan.anyBone)
      CORE_LOG(LOG_ERROR, "Weapon::Spawn: The 'fx_0\xd0\xa5' bones were not found for the spawning special effects.");
  }
  if (DefBool(d, "control_animated_mock_on_cooldown")) SetEmissionIntensityMechanics(kEmissionCooldown);
}

void Weapon::SetEmissionIntensityMechanics(i32 mechanics) {
  if (m_emissionMechanics != kEmissionNone) {
    CORE_LOG(LOG_ERROR,
             "Weapon.SetEmissionIntensityMechanics(): Can't control animated mock '%s' and '%s', Only one of the "
             "parameters can be 'true'.",
             GetEmissionMechanicsName(m_emissionMechanics), GetEmissionMechanicsName(mechanics));
    return;
  }
  m_emissionMechanics = mechanics;
}

f32 Weapon::CalcEmissionIntensity() {
  switch (m_emissionMechanics) {
    case kEmissionNone:
      break;
    case kEmissionCooldown:
      m_emissionIntensity = !m_ammo.HasAnyAmmo() ? 0.0f : IsCoolingDown() ? 1.0f - m_cooldown.fraction : 1.0f;
      break;
    case kEmissionRefill:
      m_emissionIntensity = IsRefilling() ? 1.0f : 0.0f;
      break;
    case kEmissionHeat:
      m_emissionIntensity = m_heat.heatEnabled && m_heat.heatMax > 0.0f ? m_heat.GetHeat() / m_heat.heatMax : 0.0f;
      break;
    case kEmissionCharge:
      m_emissionIntensity = 0.0f;  // the charged families answer their remaining charge
      break;
    default:
      CORE_LOG(LOG_ERROR, "Weapon.CalcEmissionIntensity(): Unknown emission intensity mechanics.");
      break;
  }
  return m_emissionIntensity;
}

bool Weapon::IsWeaponTiltBad() const {
  const Vec3 up = GetTransform().rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f));
  return up.y < m_goodRollCos;
}

void Weapon::ReadPartParams(bool initial) {
  const ScriptTable* d = DefTable(*this);
  const DamageItems::ItemRef& item = GetEntityKepItem(this);
  m_params.Build(d, item, DefName(*this));
  m_cooldown.Setup(m_defCooldown, DefFloat(d, "min_shooting_cooldown", 0.0f),
                   DefFloat(d, "self_shooting_cooldown_mul_high_speed", 0.0f), m_defCooldown);
  Car* car = OwnerCar();
  AmmoSetupSource source{d, DefName(*this), item};
  m_ammo.Setup(source, GetAmmoKey(), initial, car, nullptr, 0.0f, m_cooldown.durationRatio, nullptr);
  // The heat contributors: the car, then every other part of it.
  WeaponHeatPart carRecord;
  WeaponHeatPart parts[Car::kMaxCarParts];
  u32 n = 0;
  if (car) {
    carRecord = {car, DefTable(*car), GetEntityKepItem(car)};
    for (u32 i = 0; i < car->PartCount() && n < Car::kMaxCarParts; ++i)
      if (CarPart* p = car->PartAt(i); p && p != this) parts[n++] = {p, DefTable(*p), GetEntityKepItem(p)};
  }
  m_heat.Setup(d, item, 0, 0.0f, 0.0f, car ? &carRecord : nullptr, parts, n, car);
  UpdateFireInterval();
}

f32 Weapon::GetFireRateMultiplier() const {
  // The perk component's fire-rate modifier joins when the perks land; without one the sum is 0.
  const f32 s = 0.0f;
  return s >= 0.0f ? s + 1.0f : 1.0f / (1.0f - s);
}

f32 Weapon::UpdateFireInterval() {
  const Car* car = OwnerCar();
  const f32 carFactor = car ? 1.0f : 1.0f;
  const f32 rate = GetFireRateMultiplier() * carFactor * m_params.fireRate;
  // A car coefficient of 0 or less would give no period at all: the weapon keeps its last one.
  if (rate > 0.0f && std::isfinite(rate)) m_shotPeriod = 60.0f / rate;
  return rate;
}

i32 Weapon::GetBurstSize(i32 requested) const {
  const i32 r = requested <= 0 ? static_cast<i32>(m_params.burstSize) : requested;
  if (r < 2) return r;
  // The burst-add perks join with the perk state; without one nothing is added.
  return r;
}

bool Weapon::IsAiDriven() const {
  if (m_innateAi) return true;
  const i32 mode = sv_weaponAi.Int();
  if (mode == 0) return false;
  if (mode == 2) return true;
  const Car* car = OwnerCar();
  if (!car) return false;
  if (car_leviathanWeaponGroups.Int() == 0) return car->m_carClass == 1;
  const u32 group = WeaponGroupComponent::GetGroup(this);
  return car->m_carClass == 1 && group <= 7 &&
         (((car->m_autonomousMask | car->m_semiAutonomousMask) >> group) & 1u) != 0;
}

bool Weapon::IsReadyToFire() const {
  // The power and fire-restriction tests join with the part's power state and the aim code.
  return HasAmmo() && !IsAiDriven();
}

void Weapon::ReduceCooldown(f32 amount) {
  if (!std::isfinite(amount)) return;
  m_cooldown.fraction = std::clamp(m_cooldown.fraction - amount, 0.0f, 1.0f);
}

f32 Weapon::GetCooldownTimes() const { return m_cooldown.CurrentDuration(0.0f); }

u64 Weapon::GetIndicatorMask(u32 n, bool showCooldown) const {
  n = std::min(n, 64u);
  const auto bitsFrom = [n](u32 from) -> u64 {
    u64 m = 0;
    for (u32 i = from; i < n; ++i) m |= u64(1) << i;
    return m;
  };
  u64 result = 0;
  const u32 cap = m_ammo.clipCapacity;
  if (cap != 0) {
    if (cap == n) {
      // 64-bit and saturated: a clip of 64 spent shots sets every bit.
      const u32 spent = cap - std::min(m_ammo.clip, cap);
      result = spent >= 64 ? ~u64(0) : (u64(1) << spent) - 1;
    }
  } else if (HasLimitedAmmo()) {
    i32 g = GetAmmo();
    if (m_params.pelletCount >= 2)
      g = HasAmmo() ? static_cast<i32>(n) : 0;
    else if (m_params.burstSize >= 2 && (HasAmmo() || m_firing))
      g = static_cast<i32>(n);
    if (g < static_cast<i32>(n)) result |= bitsFrom(static_cast<u32>(std::max(g, 0)));
  }
  if (showCooldown && IsCoolingDown() && n > 0) result |= m_params.pelletCount < 2 ? (u64(1) << (n - 1)) : bitsFrom(0);
  return result;
}

void Weapon::OnCarAmmoChanged(f32 value, EngineEntity* other) {
  Car* car = OwnerCar();
  if (!car) return;
  AmmoSetupSource source{DefTable(*this), DefName(*this), GetEntityKepItem(this)};
  m_ammo.Setup(source, GetAmmoKey(), false, car, nullptr, value, m_cooldown.durationRatio, other);
}

void Weapon::OnOwnerCarKill(i32 count, bool perkMatches, i32 maxStack, f32 perkParam) {
  // The refund perk's counter lives in the perk state; here the grant once a stack completes.
  if (!perkMatches || maxStack <= 0 || count <= 0) return;
  static_cast<void>(count);
  const i32 r = std::max(1, static_cast<i32>(perkParam));
  if (IsRefilling()) return;
  if (m_params.revolver) {
    if (m_ammo.kind == kCarAmmoOwn) m_ammo.clip = std::min(m_ammo.clip + static_cast<u32>(r), m_ammo.clipCapacity);
  } else if (!m_ammo.IsUnlimited() && m_ammo.maximum >= 0) {
    // "-1 means unlimited": an unlimited store takes no refund.
    m_ammo.Add(r);
  }
}

// [SECTION] firing cycle

void Weapon::Think() {
  CarPart::Think();
  const f32 dt = g_FrameTimer.gameDelta;
  const f64 now = g_FrameTimer.gameTime;
  UpdateFireInterval();
  m_cooldown.Update(dt, 0.0f);
  bool wasOverheated = false;
  if (m_heat.Update(dt, false, now, &wasOverheated) && !IsReplica()) OnHeatCleared(wasOverheated);
  if (!IsReplica()) {
    if (m_params.revolver && !m_ammo.refilling) m_refillBonus = 0.0f;
    const f32 m = m_cooldown.rateRatio;
    const f32 r = m_refillBonus >= 0.0f ? m * (1.0f + m_refillBonus) : m / (1.0f - m_refillBonus);
    m_ammo.UpdateRefill(m_firing, r, dt);
    UpdateAmmoRefund(r, dt);
  }
  if (Car* car = OwnerCar()) CycleSounds(*car);
  CalcEmissionIntensity();
}

void Weapon::UpdateAmmoRefund(f32 rate, f32 dt) {
  if (!HasAmmo() || IsRefilling()) {
    m_refundDuration = m_refundProgress = 0.0f;
    m_refundCount = 0;
    return;
  }
  if (m_refundCancelFire && m_firing) m_refundDuration = m_refundProgress = 0.0f;
  if (m_refundDuration == 0.0f && m_refundProgress == 0.0f &&
      (m_ammo.clipCapacity == 0 || m_ammo.clip != m_ammo.clipCapacity)) {
    f32 d = m_cooldown.durationRatio * m_refundTime;
    if (m_refundCount > 0) d *= std::pow(m_refundTimeMul + 1.0f, static_cast<f32>(m_refundCount));
    d = std::min(m_refundTimeMax, d);
    if (d > 0.0f && std::isfinite(d)) {
      m_refundDuration = d;
      m_refundProgress = 1.0f;
    }
  }
  if (m_refundDuration > 0.0f && m_refundProgress > 0.0f && rate > 0.0f) {
    m_refundSpeed = m_refundDuration / rate;
    m_refundProgress = std::clamp(m_refundProgress - rate / m_refundDuration * dt, 0.0f, 1.0f);
    if (m_refundProgress == 0.0f) {
      if (m_ammo.kind == kCarAmmoOwn) {
        if (m_params.revolver)
          m_ammo.clip = std::min(m_ammo.clip + 1, m_ammo.clipCapacity);
        else if (m_ammo.count >= 0 && m_ammo.maximum >= 0)  // an unlimited store has nothing to refund
          m_ammo.count = std::min(m_ammo.count + 1, m_ammo.maximum);
      }
      ++m_refundCount;
      m_refundDuration = m_refundProgress = 0.0f;
    }
  }
}

void Weapon::CycleSounds(Car& car) {
  WeaponServices& s = GetWeaponServices();
  const bool local = IsLocalCar(&car);
  const auto play = [&](const char* key) {
    if (s.playPartSound) s.playPartSound(car, *this, key);
  };
  if (m_cooldown.fraction > 0.0f) {
    m_coolingLatch = true;
  } else if (m_coolingLatch) {
    m_coolingLatch = false;
    if (local && (HasAmmo() || m_emptyCooldownEndSound)) play("cooldown_end_sound");
  }
  if (m_ammo.refilling && m_ammo.currentRefillDuration * m_ammo.refillProgress > 0.0f) {
    m_refillLatch = true;
  } else if (m_refillLatch) {
    m_refillLatch = false;
    if (local && HasAmmo()) play("refill_end_sound");
  }
  const bool over = IsOverheated();
  if (over != m_overheatLatch) {
    m_overheatLatch = over;
    if (over) {
      CreateEffectFromDefKey("overheat_effect", true, -1);
      play("overheat_sound");
    } else if (local) {
      play("overheat_end_sound");
    }
  }
  const bool falling = local && GetHeat() > 0.0f && m_heat.CanDecrease(g_FrameTimer.gameTime);
  if (falling) {
    if (s.playPartLoop) s.playPartLoop(car, *this, "decrease_heat_sound");
  } else if (s.stopPartLoop) {
    s.stopPartLoop(car, *this, "decrease_heat_sound");
  }
  if (IsRefilling()) {
    m_ammoRefillLatch = true;
  } else if (m_ammoRefillLatch) {
    m_ammoRefillLatch = false;
    if (local && s.playPartLoop) s.playPartLoop(car, *this, "ammo_refill_end_sound");
  }
}

bool AutomaticFireTimerStep(f32& timer, bool firing, f32 dt, f32 period) {
  timer -= dt;
  bool due = false;
  if (firing && timer <= 0.0f) {
    due = true;
    timer += period;
  }
  if (timer < 0.0f) timer = 0.0f;
  return due;
}

bool Weapon::AutomaticFireStep(f32 dt) {
  m_firing = m_trigger && OwnerCar() && HasAmmo() && !IsOverheated();
  if (!AutomaticFireTimerStep(m_fireTimer, m_firing, dt, m_shotPeriod)) return false;
  return m_ammo.Consume() && Fire(0, 0, 1);
}

void Weapon::OnOverheated() {
  // The calcination and overheat-buff perks join with the perk state.
}

void Weapon::OnHeatCleared(bool wasOverheated) {
  Car* car = OwnerCar();
  if (car && IsLocalCar(car) && GetWeaponServices().playPartSound)
    GetWeaponServices().playPartSound(*car, *this, "heat_cleared_sound");
  if (!IsReplica() && NetworkId() != kNoNetworkId) {
    BitStream payload;
    payload.WriteBool(wasOverheated);
    SendNotification(kNotifyHeatCleared, &payload);
  }
}

// [SECTION] shot

bool Weapon::Fire(u8 flags, i32 shotIndex, i32 burstSize) {
  const f64 now = g_FrameTimer.gameTime;
  if (m_defCooldown > 0.0f) m_cooldown.Start();
  if (m_heat.AddHeat(m_shotPeriod, 1.0f, false, now)) OnOverheated();
  m_nextShotTime = now + m_shotPeriod;
  m_spread = std::min(m_spread + m_params.spreadInc, std::max(m_params.spreadStatMax, m_params.spreadStat));
  ++m_shotsFired;
  WeaponShotRecord shot;
  shot.flags = flags;
  shot.shotIndex = static_cast<i8>(std::clamp(shotIndex, -128, 127));
  shot.burstSize = static_cast<i8>(std::clamp(burstSize, -128, 127));
  shot.projectileIndex = m_projectileIndex;
  shot.period = m_shotPeriod;
  shot.fireBone = m_fireBone;
  shot.overcharge = m_overcharge;
  if (GetWeaponServices().launchProjectiles) GetWeaponServices().launchProjectiles(*this, m_params.pelletCount);
  if (!IsReplica() && NetworkId() != kNoNetworkId) {
    BitStream payload;
    WriteWeaponShotRecord(shot, m_params.recoilImpulse != 0.0f, payload);
    SendNotification(kNotifyShot, &payload);
  }
  m_overcharge = false;
  return true;
}

// [SECTION] network state and notifications

WeaponNetLayout Weapon::NetLayout() const {
  WeaponNetLayout layout;
  layout.highlight = m_highlightDuration > 0.0f;
  layout.reloadOnDestruction = m_reloadOnDestruction;
  layout.ownStore = m_ammo.kind == kCarAmmoOwn;
  layout.clipCapacity = m_ammo.clipCapacity;
  return layout;
}

u8 Weapon::NetGroupFlags(i32 clientSlot, f32 viewDistanceSq) const {
  bool owner = clientSlot < 0 || clientSlot >= 32;
  if (!owner) {
    EngineEntity* player = PlayerControl::GetPlayerEntity(static_cast<u32>(clientSlot));
    for (EngineEntity* e = const_cast<Weapon*>(this); player && e && !owner; e = e->Parent()) owner = e == player;
    for (EngineEntity* e = player; e && !owner; e = e->Parent()) owner = e == this;
  }
  u8 flags = owner ? kWeaponGroupOwner : 0;
  if (!m_fixedBarrel) {
    const f32 rot = GetRotationSpeed();
    const f32 d2 = clientSlot < 0 || clientSlot >= 32 ? 0.0f : viewDistanceSq;
    if (rot > 0.0f && rot < 150.0f && (owner || d2 < 40000.0f)) flags |= kWeaponGroupTurret;
    if (IsAiDriven()) flags |= kWeaponGroupAiAim;
  }
  return flags;
}

void Weapon::FillNetRecord(WeaponNetRecord& r) const {
  r.projectileIndex = m_projectileIndex;
  r.group = static_cast<u8>(WeaponGroupComponent::GetGroup(this));
  r.ammoCount = m_ammo.count;
  r.clip = m_ammo.clip;
  r.refilling = m_ammo.refilling;
  r.refillProgress = m_ammo.refillProgress;
  r.refillDuration = m_ammo.currentRefillDuration;
  r.cooldown = m_cooldown.fraction;
  r.activeBonus = m_cooldown.activeBonus;
  r.pendingBonus = m_cooldown.pendingBonus;
  r.reloadDuration = m_refundDuration;
  r.reloadProgress = m_refundProgress;
  r.spread = m_spread;
  r.heat = m_heat.heat;
  r.overheated = m_heat.overheated;
  r.fireBone = m_fireBone;
  r.aiAimPoint = m_aiAimPoint;
  r.yaw = m_yaw;
  r.pitch = m_pitch;
}

void Weapon::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  CarPart::WriteNetState(context, stream);
  WeaponNetRecord record;
  FillNetRecord(record);
  f32 d2 = 0.0f;
  if (context.clientSlot >= 0 && context.clientSlot < 32) {
    // The client's view is taken at its player entity until the client records carry the view.
    d2 = 1.0e30f;
    if (EngineEntity* viewer = PlayerControl::GetPlayerEntity(static_cast<u32>(context.clientSlot))) {
      const Vec3 a = GetTransform().position, b = viewer->GetTransform().position;
      d2 = (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
    }
  }
  record.groupFlags = NetGroupFlags(context.clientSlot, d2);
  WriteWeaponNetRecord(record, NetLayout(), stream, DefName(*this));
}

bool Weapon::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!CarPart::ReadNetState(context, stream)) return false;
  WeaponNetRecord record;
  FillNetRecord(record);
  const bool ok = ReadWeaponNetRecord(record, NetLayout(), stream);
  if (!ok) return false;
  m_projectileIndex = record.projectileIndex;
  if (WeaponGroupComponent* group = WeaponGroupComponentType::Get(this)) group->SetGroup(record.group);
  if (m_ammo.kind == kCarAmmoOwn) {
    m_ammo.count = record.ammoCount;
    m_ammo.clip = record.clip;
    m_ammo.refilling = record.refilling;
    m_ammo.refillProgress = record.refillProgress;
    m_ammo.currentRefillDuration = record.refillDuration;
  }
  m_cooldown.fraction = record.cooldown;
  m_cooldown.activeBonus = record.activeBonus;
  m_cooldown.pendingBonus = record.pendingBonus;
  m_refundDuration = record.reloadDuration;
  m_refundProgress = record.reloadProgress;
  if (record.groupFlags & kWeaponGroupOwner) {
    m_spread = record.spread;
    m_heat.heat = record.heat;
    m_heat.overheated = record.overheated;
    m_fireBone = record.fireBone;
  }
  if (record.groupFlags & kWeaponGroupAiAim) m_aiAimPoint = record.aiAimPoint;
  if (record.groupFlags & kWeaponGroupTurret) {
    const Car* car = OwnerCar();
    const bool lookAround = false;  // the car's look-around flag joins with the player control
    static_cast<void>(car);
    const f32 limit = GetRotationSpeed() / 6.0f + 10.0f;
    if (std::fabs(Wrap180(record.yaw - m_yaw)) > limit || std::fabs(Wrap180(record.pitch - m_pitch)) > limit || lookAround) {
      m_yaw = record.yaw;
      m_pitch = record.pitch;
    }
  }
  return true;
}

void Weapon::OnEntityNotification(u32 number, BitStream& payload) {
  switch (number) {
    case kNotifyShot: {
      WeaponShotRecord shot;
      if (!ReadWeaponShotRecord(payload, m_params.recoilImpulse != 0.0f, shot)) {
        CORE_LOG(LOG_WARNING, "Weapon '%s': a shot notification that does not read; dropped", DefName(*this));
        return;
      }
      const f64 now = g_FrameTimer.gameTime;
      m_shotPeriod = shot.period;
      m_nextShotTime = now + shot.period;
      m_fireBone = shot.fireBone;
      m_overcharge = shot.overcharge;
      m_heat.AddHeat(shot.period, 1.0f, false, now);
      m_spread = std::min(m_spread + m_params.spreadInc, std::max(m_params.spreadStatMax, m_params.spreadStat));
      ++m_shotsFired;
      if (GetWeaponServices().launchProjectiles) GetWeaponServices().launchProjectiles(*this, shot.count);
      return;
    }
    case kNotifyTouch:
    case kNotifyPerkStack:
      return;
    case kNotifyHeatCleared: {
      const bool was = payload.ReadBool();
      if (payload.m_allReadOk) OnHeatCleared(was);
      return;
    }
    default:
      return;  // an unknown number reads nothing and changes nothing
  }
}

// [SECTION] remote calls

namespace {
constexpr i32 kActivityForceRefill = 38;

void ReceiveSetForceRefillActivity(const RpcCall& call) {
  // The invoker resolved the target as a weapon, or logged and dropped the call.
  if (Weapon* w = AsWeapon(call.target)) w->OnForceRefillActivity(call.u32s[0]);
}
}  // namespace

void Weapon::OnForceRefillActivity(u32 value) {
  m_forceRefillValue = value;
  if (m_renderModel && ModelHasActivity(*m_renderModel, kActivityForceRefill))
    StartActivity(static_cast<EActivity>(kActivityForceRefill), false);
}

bool Weapon::ForceRefill(u32 value) {
  if (IsReplica() || !m_ammo.ForceRefill()) return false;
  OnForceRefillActivity(value);
  if (NetworkId() != kNoNetworkId && NamedCallSend::ServerSends()) {
    BitStream message;
    message.WriteU8(NamedCallSend::kMessageId);
    message.WriteUInt32(GameRpcManager::RpcHash(StringView("SetForceRefillActivity")));
    message.WriteUInt32(NetworkId());
    message.WriteUInt32(value);
    NamedCallSend::ToClients(message, 32, true);
  }
  return true;
}

// [SECTION] car services

void InstallWeaponServices() {
  CarWeaponsService& s = CarWeapons();
  s.isFiringPart = [](const CarPart& part) { return part.IsA(Weapon::s_class); };
  s.startFire = [](Car&, CarPart& part) {
    if (Weapon* w = AsWeapon(&part)) w->SetTrigger(true);
  };
  s.fire = [](Car&, CarPart& part, bool flag) {
    if (Weapon* w = AsWeapon(&part)) w->SetTrigger(flag);
  };
  CarRefresh().isWeapon = [](const EngineEntity& part) { return part.IsA(Weapon::s_class); };
}

void RegisterWeaponClasses() {
  Rtti::RegisterClass(&Weapon::s_class);
  InstallWeaponServices();
  if (RpcHandlerCell* cell = GameModuleRemoteCalls::Cell(StringView("SetForceRefillActivity")))
    cell->handler = &ReceiveSetForceRefillActivity;
}

namespace {
// The weapons' services are there before any level loads.
const bool s_installed = (InstallWeaponServices(), true);
}  // namespace
