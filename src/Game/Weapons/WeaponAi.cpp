// The weapon's own AI, for the weapons that aim and fire by themselves (the AI-driven test of the
// firing cycle): it keeps a target for a while, picks a new one among the enemies in range that the
// turret can reach, spreading the car's weapons over them, and hands it to the bots' aim model, which
// sets the point the turret turns to and whether the weapon fires. Main thread only.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Core/Console/CVar.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/Weapons/ArtilleryComponent.h"
#include "Game/Weapons/ArtilleryWeapon.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Weapons/WeaponComponents.h"
#include "Game/Weapons/WeaponTargeting.h"
#include "Game/Weapons/WeaponTally.h"

extern CVar car_leviathanWeaponGroups;

namespace {
bool Hidden(const EngineEntity& e) { return (e.m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0; }
// Alive, shown and on a layer the weapon shares.
bool Usable(const EngineEntity* e, u32 layerMask) { return WeaponTargeting::IsCandidate(e, layerMask) && !Hidden(*e); }
f32 Diagonal(const EngineEntity& e) {
  const Vec3 s = e.GetTransform().scale, d = e.m_localBoundsMax - e.m_localBoundsMin;
  const f32 l = Vec3(d.x * s.x, d.y * s.y, d.z * s.z).Length();
  return std::isfinite(l) && l > 0.0f ? l : 1.0f;
}
bool HasPlayerSlot(const Car& car) {
  for (i32 slot = 0; slot < 32; ++slot)
    if (GetPlayerCar(slot) == &car) return true;
  return false;
}
const CVar* AiThinkVar() {
  static const CVar* v = CVar::Find(StringView("ai_think"));
  return v;
}
}  // namespace

f64 WeaponAiRetargetDelay(u32 x) { return 0.8 + static_cast<f64>(x - 1u) * 1.8626452e-10; }

void Weapon::SetAiTarget(EngineEntity* target) {
  m_aiTarget = target && !target->IsRemoved() ? target->Handle() : kNoEntityHandle;
  m_aiRetargetTime = g_FrameTimer.gameTime + WeaponAiRetargetDelay(1u);
}

bool Weapon::IsAiSuppressed() const {
  const CVar* think = AiThinkVar();
  if (think && think->Int() == 0) return true;
  if (!(m_stateFlags & kEntityStateAiThink)) return true;
  const Car* car = OwnerCar();
  if (!car || car->IsRemoved() || (car->m_stateFlags & ENTITY_DEAD)) return true;
  // Before the battle starts the weapons wait with their car's controller: only the cars that keep
  // driving then (companions, caravans) may fire, or a bot kills a frozen car in the countdown.
  if (CarAiServices().preBattle && CarAiServices().preBattle()) {
    const u32 behavior = car->m_ai.behavior;
    if (behavior != BEHAVIOR_COMPANION && behavior != BEHAVIOR_KAMIKAZE_COMPANION && behavior != BEHAVIOR_CARAVAN)
      return true;
  }
  if (!HasPlayerSlot(*car)) {
    const u32 group = WeaponGroupComponent::GetGroup(this);
    if (group > 7 || !((car->m_script.ai.weaponGroupMask >> group) & 1u)) return true;
  }
  return false;
}

void Weapon::ResetAi() {
  m_ai = AiAimState();
  m_ai.flags = 0;
  m_aiTarget = kNoEntityHandle;
  m_aiAimPoint = Vec3();
  m_aiRetargetTime = 0.0;
  m_aiStateValue = 3;
  if (m_aiTrigger) m_trigger = false;
  m_aiTrigger = false;
}

EngineEntity* Weapon::FindAiTarget(Car& car) {
  f32 range = m_params.aiOptimalDist;
  if (car.m_carClass == 1) range = std::max(0.75f * m_params.maxRange, range);
  if (!(range > 0.0f) || !std::isfinite(range)) return nullptr;
  const Vec3 centre = WeaponTargeting::BoundsCentre(car);
  // A player's leviathan turns its AI weapons on the enemy its own bot mind has chosen, while that one
  // is in range, in sight and reachable.
  if (car.IsLeviathanPlayerControlled()) {
    const u32 group = WeaponGroupComponent::GetGroup(this);
    if (car_leviathanWeaponGroups.Int() == 0 || (group <= 7 && ((car.m_semiAutonomousMask >> group) & 1u))) {
      EngineEntity* chosen = car.GetBotTarget();
      if (chosen && Usable(chosen, m_layerMask)) {
        const Vec3 p = WeaponTargeting::BoundsCentre(*chosen);
        if ((p - centre).LengthSq() <= range * range && WeaponTargeting::IsSeen(car, *chosen) && IsPointReachable(p))
          return chosen;
      }
    }
  }
  const bool wide = GetRotationSpeed() >= 90.0f;
  const GunOrchestratorComponent* orchestrator = GunOrchestratorComponentType::Get(&car);
  // A falling shot that cannot reach a candidate at its launch speed leaves it out.
  f32 speed = 0.0f, gravity = 0.0f;
  const WeaponServices& services = GetWeaponServices();
  const bool ballistic = IsA(ArtilleryWeapon::s_class) && services.projectileBallistics &&
                         services.projectileBallistics(*this, &speed, &gravity) && speed > 0.0f && gravity != 0.0f;
  const f32 g = std::fabs(gravity);
  const Vec3 eye = GetEyePosition();
  const Vec3 aim = GetFireBoneTransform(0).rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f));
  EngineEntity* best = nullptr;
  u32 bestLoad = std::numeric_limits<u32>::max();
  f32 bestDistSq = range * range, bestAlign = -1.0f;
  const u32 n = WeaponTargeting::Count(car);
  for (u32 i = 0; i < n; ++i) {
    EngineEntity* c = WeaponTargeting::At(car, i);
    if (!Usable(c, m_layerMask) || !WeaponTargeting::AreEnemies(&car, c)) continue;
    if (m_params.aiCheckRadarVision && !IsVisibleToCar(c, car)) continue;
    const Vec3 p = WeaponTargeting::BoundsCentre(*c);
    const f32 distSq = (p - centre).LengthSq();
    if (!(distSq <= range * range) || !IsPointReachable(p)) continue;
    if (ballistic) {
      const Vec3 d = p - eye;
      const f32 dx2 = d.x * d.x + d.z * d.z, v2 = speed * speed;
      if (v2 * v2 < (2.0f * d.y * v2 + g * dx2) * g) continue;
    }
    u32 load = 0;
    if (orchestrator && !orchestrator->IsGranted(this, c)) {
      for (u64 claim : orchestrator->claims)
        if (static_cast<u32>(claim >> 32) == c->Handle() && static_cast<u32>(claim) != Handle()) ++load;
    }
    const Vec3 to = (p - eye).Normalized();
    const f32 align = aim.x * to.x + aim.y * to.y + aim.z * to.z;
    bool beats = load < bestLoad;
    if (!beats && load == bestLoad)
      beats = (wide ? distSq < bestDistSq : align > bestAlign) || (c->IsA(Car::s_class) && !(best && best->IsA(Car::s_class)));
    if (!beats || !WeaponTargeting::IsSeen(car, *c)) continue;
    best = c;
    bestLoad = load;
    bestDistSq = distSq;
    bestAlign = align;
  }
  return best;
}

bool Weapon::AiTargetResolves() const {
  return m_aiTarget != kNoEntityHandle && EntityIdTable::Get(m_aiTarget) != nullptr;
}

void Weapon::AiFireStep() {
  Car* car = OwnerCar();
  if (IsAiSuppressed() || !car) {
    ResetAi();
    return;
  }
  const f64 now = g_FrameTimer.gameTime;
  m_aiStateValue = 0;
  // The target stays while it is usable and either the weapon keeps it while busy or its time runs.
  EngineEntity* target = EntityIdTable::Get(m_aiTarget);
  const bool busy = (m_aiKeepWhileCharging && GetRemainingChargeFraction() > 0.0f) || (m_aiKeepWhileFiring && m_firing);
  if (!(target && Usable(target, m_layerMask) && (busy || now < m_aiRetargetTime))) {
    target = FindAiTarget(*car);
    const EntityHandle taken = target ? target->Handle() : kNoEntityHandle;
    if (taken != kNoEntityHandle && taken != m_aiTarget) ++WeaponActionTally().aiTargets;
    m_aiTarget = taken;
    if (GunOrchestratorComponent* orchestrator = GunOrchestratorComponentType::Get(car))
      orchestrator->Report(this, target);
    m_aiRetargetTime = now + WeaponAiRetargetDelay(SharedRandom::Step());
  }
  AiAimStep(*car, target);
}

void Weapon::AiAimStep(Car& car, EngineEntity* target) {
  const f64 now = g_FrameTimer.gameTime;
  // The bots' aim model with this weapon's settings sets the aim point and the fire flag.
  WeaponAiSettings settings;
  if (CarAiWeapons().aiSettings) CarAiWeapons().aiSettings(*this, settings);
  AimInputs in;
  in.now = now;
  in.dt = g_FrameTimer.gameDelta;
  in.hasTarget = target != nullptr;
  in.flags = car.m_carClass == 1 ? 0x03u : 0u;
  in.eye = Vec4(GetEyePosition(), 0.0f);
  in.weaponAimPoint = Vec4(m_aimPoint, 0.0f);
  in.weaponNeedsAim = !m_fixedBarrel;
  // A weapon whose trigger is held to charge keeps it held until the charge is done. A charge that is
  // still running is not done even past its end time: the cycle takes the completed charge after this
  // step, and a trigger let go first would drop it.
  in.charging = IsChargingShot();
  const f32 remaining = GetRemainingChargeFraction();
  in.charge = in.charging ? std::max(remaining, 1e-6f) : remaining;
  const f32 maxHeat = GetMaxHeat();
  in.heatRatio = maxHeat > 0.0f ? std::clamp(GetHeat() / maxHeat, 0.0f, 1.0f) : 0.0f;
  if (target) {
    in.target = target->Handle();
    in.targetVisible = WeaponTargeting::IsSeen(car, *target);
    in.basePoint = Vec4(WeaponTargeting::BoundsCentre(*target), 0.0f);
    in.targetVelocity = Vec4(target->GetLinearVelocity(), 0.0f);
    in.targetDiagonal = Diagonal(*target);
  }
  UpdateAim(m_ai, settings, in);
  UpdateOwnFireRequest();
  const Vec3 p = m_ai.aimPoint.Xyz();
  m_aiAimPoint = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) ? p : Vec3();
  // An AI-driven weapon's trigger is its AI's fire flag.
  if (IsAiDriven()) {
    m_trigger = m_ai.firing != 0;
    m_aiTrigger = true;
  }
}
