// The bot controller's face to the game application: the rules' bot set-up gives a bot car its
// behaviour, the controller asks the rules for their mode. Installed by the game logic's start-up.
#include <cmath>
#include <vector>

#include "Game/Gameplay/Modes/CarAiSetup.h"
#include "Core/Base/Log.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Cinematics/CarMovementManager.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Weapons/Weapon.h"
#include "Game/WorldEntities/Nav3dManager.h"
#include "Game/WorldEntities/SoftWalls.h"
#include "Game/WorldEntities/NavMesh3d.h"
#include "Game/WorldEntities/NavigationMarkers.h"
#include "Game/WorldEntities/WarningVolume.h"

namespace caraisetup {
void SetBotBehavior(EngineEntity* entity, i32 behavior) {
  if (!entity || !entity->IsA(Car::s_class) || entity->IsReplica()) return;
  Car* car = static_cast<Car*>(entity);
  car->m_ai.SetBehavior(behavior >= 0 ? static_cast<u32>(behavior) : 0u, nullptr);
  // A bot's slot is driven by its controller: the slot's car control neither reads input for it nor
  // lays the slot's (empty) control state over the controller's.
  const i32 slot = GetEntityPlayerIndex(car);
  if (slot >= 0 && IsBotSlot(slot) && !PlayerControl::IsAiControlled(static_cast<u32>(slot)))
    PlayerControl::SV_SetAiControlForPlayer(static_cast<u32>(slot), true);
  const StringView name = car->GetName();
  CORE_LOG(LOG_INFO, "CarAi '%.*s' behavior '%s'", static_cast<int>(name.size()), name.data() ? name.data() : "",
           CarAiBehaviorName(car->m_ai.behavior));
}
i32 ModeNumber() {
  GameplayRules* rules = CurrentGameplayRules();
  if (!rules) return -1;
  if (!rules->IsA(GameplayRules_Kep::s_class)) return 0;
  return static_cast<GameplayRules_Kep*>(rules)->gameplayType;
}
// The mode's definition turns the bots' base defence off.
bool CaptureOnly() {
  GameplayRules* rules = CurrentGameplayRules();
  return rules && rules->IsA(GameplayRules_Kep::s_class) && static_cast<GameplayRules_Kep*>(rules)->disableAiDefenderBase;
}
// Before the battle starts only companions, kamikaze companions and caravans think.
bool PreBattle() {
  GameplayRules* rules = CurrentGameplayRules();
  if (!rules || !rules->IsA(GameplayRules_Kep::s_class)) return false;
  const i32 state = static_cast<GameplayRules_Kep*>(rules)->BattleStateId();
  return state >= Rules::BATTLE_READYCHECK && state < Rules::BATTLE_ACTIVE;
}
// The rules' bot fire rules as the bots' accuracy curve (kept sorted by health by their reader); the
// buffer keeps its room, so a think allocates nothing once it has grown.
bool AccuracyCurve(const CarAiMercyPoint** points, u32* count) {
  GameplayRules* rules = CurrentGameplayRules();
  if (!rules || !rules->IsA(GameplayRules_Kep::s_class)) return false;
  static std::vector<CarAiMercyPoint> s_curve;
  const auto& fire = static_cast<GameplayRules_Kep*>(rules)->botFireRules;
  s_curve.resize(fire.size());
  for (size_t i = 0; i < fire.size(); ++i) s_curve[i] = {fire[i].playerHealth, fire[i].hitChance, fire[i].timeToShoot};
  *points = s_curve.data();
  *count = static_cast<u32>(s_curve.size());
  return true;
}
// The rules' lift-teammates switch and their lift radius; no rules: no radius either (-1).
bool LiftTeammates(f32* radius) {
  GameplayRules* rules = CurrentGameplayRules();
  if (!rules) {
    *radius = -1.0f;
    return false;
  }
  if (!rules->IsA(GameplayRules_Kep::s_class)) {
    *radius = 0.0f;
    return false;
  }
  const GameplayRules_Kep& kep = *static_cast<GameplayRules_Kep*>(rules);
  *radius = kep.aiHelpOverturnedLogicSpotRadius;
  return kep.aiHelpOverturnedLogic;
}
// A scripted bot's route is done: the mission script hears of it with the car.
void ScriptedRouteDone(EntityHandle handle) {
  GameplayRules* rules = CurrentGameplayRules();
  EngineEntity* car = EntityIdTable::Get(handle);
  if (!rules || !car || !rules->IsA(GameplayRules_KepScript::s_class)) return;
  static_cast<GameplayRules_KepScript*>(rules)->OnCarNavigationComplete(car);
}
// Near the mouth of a ground link a bot drives on without probing the mesh edges.
bool NearLinkMouth(const Vec3& point, f32 radius) {
  for (const NavigationHelper* link : NavigationHelper::List::All()) {
    const f32 reach = link->HalfWidth() + radius;
    if ((link->StartPoint() - point).LengthSq() <= reach * reach) return true;
  }
  return false;
}
EntityHandle ForbiddenAreaAt(const Vec3& point) {
  const ForbiddenArea* area = ForbiddenArea::FindAt(point);
  return area ? area->Handle() : kNoEntityHandle;
}

// The way out of the warning volume that warned the car: through the nearest side face of the
// volume's placed box (its local x or z faces), as far as that face.
bool WarningVolumeExit(const Car& car, Vec3* direction, f32* distance) {
  const WarningVolumeSystem* system = WarningVolumeSystem::Of(car.World());
  const WarningVolume* volume = system ? system->FindWarningVolume(&car) : nullptr;
  if (!volume) return false;
  const Transform& t = volume->GetTransform();
  const Vec3 lo = volume->m_localBoundsMin * t.scale, hi = volume->m_localBoundsMax * t.scale;
  const Vec3 local = t.rotation.InverseRotate(car.GetTransform().position - t.position);
  const struct {
    f32 gap;
    Vec3 axis;
  } faces[4] = {{hi.x - local.x, Vec3(1, 0, 0)}, {local.x - lo.x, Vec3(-1, 0, 0)},
                {hi.z - local.z, Vec3(0, 0, 1)}, {local.z - lo.z, Vec3(0, 0, -1)}};
  u32 best = 0;
  for (u32 i = 1; i < 4; ++i)
    if (faces[i].gap < faces[best].gap) best = i;
  *direction = t.rotation.Rotate(faces[best].axis);
  *distance = faces[best].gap > 0.0f ? faces[best].gap : 0.0f;
  return true;
}

// ---- what the bot reads of a weapon part ----
const Weapon* WeaponOf(const CarPart& part) { return AsWeapon(const_cast<CarPart*>(&part)); }
// Heat over maximum heat; a weapon without heat (maximum 0) reads 0.
f32 WeaponHeatRatio(const CarPart& part) {
  const Weapon* w = WeaponOf(part);
  if (!w) return 0.0f;
  const f32 maximum = w->GetMaxHeat();
  return maximum > 0.0f ? w->GetHeat() / maximum : 0.0f;
}
// A fixed barrel does not turn: the car turns to aim it.
bool WeaponFixedMount(const CarPart& part) {
  const Weapon* w = WeaponOf(part);
  return w && w->FixedBarrel();
}
// Shots leave from the weapon's eye.
bool WeaponEye(const CarPart& part, Vec3* out) {
  const Weapon* w = WeaponOf(part);
  if (!w) return false;
  *out = w->GetEyePosition();
  return true;
}
// The weapon's reach grid: the directions its barrels turn to without meeting the car's own parts.
bool WeaponFiresTowards(const CarPart& part, const Vec3& point) {
  const Weapon* w = WeaponOf(part);
  if (!w) return true;
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return false;
  return w->IsPointReachable(point);
}
// The point the weapon's shots go to now; none before the weapon has taken one.
bool WeaponCurrentAim(const CarPart& part, Vec3* out) {
  const Weapon* w = WeaponOf(part);
  if (!w) return false;
  const Vec3 p = w->GetAimPoint();
  const bool finite = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
  if (!finite || (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f)) return false;
  *out = p;
  return true;
}
// A refill of the clip, else the shot cooldown, with the seconds left.
bool WeaponRecharging(const CarPart& part, f32* timeLeft) {
  const Weapon* w = WeaponOf(part);
  if (!w) return false;
  if (w->IsRefilling()) {
    // The refill's length at its present speed; before its first update that is its own time.
    const AmmoStore& a = w->Ammo();
    const f32 length = a.currentRefillDuration > 0.0f ? a.currentRefillDuration : a.effectiveRefillTime;
    *timeLeft = a.refillProgress * length;
    return true;
  }
  if (!w->IsCoolingDown()) return false;
  *timeLeft = w->GetCooldownRemaining();
  return true;
}

// ---- the flying bots' 3D mesh and route manager ----
const NavMesh3d* MeshOf(const Car& car) { return NavMesh3d::Of(car.World()); }
void* Agent(Car& car) {
  Nav3dManager* manager = Nav3dManager::Of(car.World());
  if (!manager) return nullptr;
  if (Nav3dComponent* c = manager->Component(car.Handle())) return c;
  return manager->AddComponent(&car);
}
void ReleaseAgent(Car& car) {
  if (Nav3dManager* manager = Nav3dManager::Of(car.World()); manager && manager->Component(car.Handle()))
    manager->RemoveComponent(car.Handle());
  car.m_ai.flightAgent = nullptr;
}
void Cancel(void* agent) { static_cast<Nav3dComponent*>(agent)->Cancel(); }
bool HasLiveRequest(void* agent) {
  const Nav3dComponent& c = *static_cast<Nav3dComponent*>(agent);
  if (c.targetKind == Nav3dComponent::kTargetPosition) return true;
  return c.targetKind == Nav3dComponent::kTargetEntity && EntityIdTable::Get(c.targetEntity) != nullptr;
}
bool SearchNow(void* agent, const Vec3& finish, NavRoute& out) {
  return static_cast<Nav3dComponent*>(agent)->SearchNow(finish, out);
}
bool Ready(const Car& car) {
  const NavMesh3d* m = MeshOf(car);
  return m && m->IsReady();
}
bool Inside(const Car& car, const Vec3& p) { return MeshOf(car) && MeshOf(car)->IsPointInside(p); }
bool Raycast(const Car& car, const Vec3& a, const Vec3& b, f32 r) { return !MeshOf(car) || MeshOf(car)->Raycast(a, b, r, 0); }
bool RandomPos(const Car& car, Vec3& out, const Vec3& origin, const Vec3& dir, f32 lo, f32 hi) {
  return MeshOf(car) && MeshOf(car)->FindRandomPos(out, origin, dir, lo, hi);
}
bool ClosestPoint(const Car& car, const Vec3& p, Vec3& out) {
  return MeshOf(car) && MeshOf(car)->FindClosestPoint(p, 3.4028235e38f, out);
}
bool SameSector(const Car& car, const Vec3& centre, const Vec3& goal) {
  const NavMesh3d* m = MeshOf(car);
  if (!m) return false;
  const i32 mine = m->WorldToSector(centre);
  return mine >= 0 && mine == m->WorldToSector(goal);
}
f32 MinHalfSize(const Car& car) { return MeshOf(car) ? MeshOf(car)->MinSectorHalfSize() : 0.0f; }
f32 FreeDistance(const Car& car, const Vec3& from, const Vec3& direction) {
  return MeshOf(car) ? MeshOf(car)->TraceFreeDistance(from, direction) : 0.0f;
}
// The car movement manager's playback of the car (none without a manager).
i32 MovementPlaybackIndex(const Car& car) {
  const CarMovementManager* manager = CarMovementManager::Get();
  return manager ? manager->FindPlayback(&car) : -1;
}
}  // namespace caraisetup

void InstallCarAiRules() {
  CarAiRules().setBehavior = &caraisetup::SetBotBehavior;
  if (!Rules::RulesExternal().setCarAiControl) Rules::RulesExternal().setCarAiControl = &PlayerControl::SV_SetAiControlForPlayer;
  CarAiServices().modeNumber = &caraisetup::ModeNumber;
  CarAiServices().preBattle = &caraisetup::PreBattle;
  CarAiServices().movementPlaybackIndex = &caraisetup::MovementPlaybackIndex;
  CarAiServices().captureOnly = &caraisetup::CaptureOnly;
  CarAiServices().accuracyCurve = &caraisetup::AccuracyCurve;
  CarAiServices().forbiddenAreaAt = &caraisetup::ForbiddenAreaAt;
  CarAiServices().warningVolumeExit = &caraisetup::WarningVolumeExit;
  CarAiServices().liftTeammates = &caraisetup::LiftTeammates;
  CarAiServices().scriptedRouteDone = &caraisetup::ScriptedRouteDone;
  CarAiServices().nearLinkMouth = &caraisetup::NearLinkMouth;
  CarAiWeapons().heatRatio = &caraisetup::WeaponHeatRatio;
  CarAiWeapons().recharging = &caraisetup::WeaponRecharging;
  CarAiWeapons().isDirectional = &caraisetup::WeaponFixedMount;
  CarAiWeapons().currentAimPoint = &caraisetup::WeaponCurrentAim;
  CarAiWeapons().aimOrigin = &caraisetup::WeaponEye;
  CarAiWeapons().firesTowards = &caraisetup::WeaponFiresTowards;
  CarAiFlightService& f = CarAiFlight();
  f.agent = &caraisetup::Agent;
  f.releaseAgent = &caraisetup::ReleaseAgent;
  f.cancel = &caraisetup::Cancel;
  f.hasLiveRequest = &caraisetup::HasLiveRequest;
  f.searchNow = &caraisetup::SearchNow;
  f.ready = &caraisetup::Ready;
  f.isPointInside = &caraisetup::Inside;
  f.raycast = &caraisetup::Raycast;
  f.findRandomPos = &caraisetup::RandomPos;
  f.findClosestPoint = &caraisetup::ClosestPoint;
  f.sameSector = &caraisetup::SameSector;
  f.minSectorHalfSize = &caraisetup::MinHalfSize;
  f.traceFreeDistance = &caraisetup::FreeDistance;
  InstallCarAiQueries();
}

void RemoveCarAiRules() {
  if (CarAiRules().setBehavior == &caraisetup::SetBotBehavior) CarAiRules().setBehavior = nullptr;
  if (Rules::RulesExternal().setCarAiControl == &PlayerControl::SV_SetAiControlForPlayer)
    Rules::RulesExternal().setCarAiControl = nullptr;
  if (CarAiServices().modeNumber == &caraisetup::ModeNumber) CarAiServices().modeNumber = nullptr;
  if (CarAiServices().preBattle == &caraisetup::PreBattle) CarAiServices().preBattle = nullptr;
  if (CarAiServices().movementPlaybackIndex == &caraisetup::MovementPlaybackIndex)
    CarAiServices().movementPlaybackIndex = nullptr;
  if (CarAiServices().captureOnly == &caraisetup::CaptureOnly) CarAiServices().captureOnly = nullptr;
  if (CarAiServices().accuracyCurve == &caraisetup::AccuracyCurve) CarAiServices().accuracyCurve = nullptr;
  if (CarAiServices().forbiddenAreaAt == &caraisetup::ForbiddenAreaAt) CarAiServices().forbiddenAreaAt = nullptr;
  if (CarAiServices().warningVolumeExit == &caraisetup::WarningVolumeExit) CarAiServices().warningVolumeExit = nullptr;
  if (CarAiServices().liftTeammates == &caraisetup::LiftTeammates) CarAiServices().liftTeammates = nullptr;
  if (CarAiServices().scriptedRouteDone == &caraisetup::ScriptedRouteDone) CarAiServices().scriptedRouteDone = nullptr;
  if (CarAiServices().nearLinkMouth == &caraisetup::NearLinkMouth) CarAiServices().nearLinkMouth = nullptr;
  if (CarAiWeapons().heatRatio == &caraisetup::WeaponHeatRatio) CarAiWeapons().heatRatio = nullptr;
  if (CarAiWeapons().recharging == &caraisetup::WeaponRecharging) CarAiWeapons().recharging = nullptr;
  if (CarAiWeapons().isDirectional == &caraisetup::WeaponFixedMount) CarAiWeapons().isDirectional = nullptr;
  if (CarAiWeapons().currentAimPoint == &caraisetup::WeaponCurrentAim) CarAiWeapons().currentAimPoint = nullptr;
  if (CarAiWeapons().aimOrigin == &caraisetup::WeaponEye) CarAiWeapons().aimOrigin = nullptr;
  if (CarAiWeapons().firesTowards == &caraisetup::WeaponFiresTowards) CarAiWeapons().firesTowards = nullptr;
  if (CarAiFlight().agent == &caraisetup::Agent) CarAiFlight() = CarAiFlightService();
  RemoveCarAiQueries();
}
