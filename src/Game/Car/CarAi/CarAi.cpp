// The bot controller's record, its think step, the goal commands and its installation into the car's
// think and the rules' bot set-up.
#include "Game/Car/CarAi/CarAi.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Memory/RecyclingAllocator.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Core/Base/Assert.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAuraModifiers.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/GameEntity/PathObject.h"
#include "Game/Car/CarScriptState.h"
#include "Game/Car/HelicoptersPropeller.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Car/Services/CarScriptOps.h"

CVar ai_difficulty("ai_difficulty", "1", 0, 1);
CVar CarAi_DisablePropellersTime("CarAi.DisablePropellersTime", "3", 0.0f, FLT_MAX, 0x2000);
CVar CarAi_CanLiftOverturned("CarAi.CanLiftOverturned", "1", 0, 1, 0x2000);

namespace carai {
const char* OwnerName(const void* owner) {
  const CarAi* ai = static_cast<const CarAi*>(owner);
  // Entity names come from the name table, whose texts end in a zero.
  const char* name = ai && ai->car ? ai->car->GetName().data() : nullptr;
  return name ? name : "";
}

bool AiThinkEnabled() {
  static CVar* cvar = nullptr;
  if (!cvar) cvar = CVar::Find("ai_think");
  return !cvar || cvar->Int() != 0;
}

// Copies the AI's control into the car's control state and back.
void ReadControl(const Car& car, CarAiControl& c) {
  const CarControlState& s = car.m_controlState;
  c.aimPoint = Vec4(s.aimOffset, 0.0f);
  c.throttle = s.axes[0];
  c.steer = s.axes[1];
  c.strafe = s.axes[2];
  c.lifting = s.axes[3];
  c.flightPitch = s.pitch;
  c.flightYaw = s.cameraYaw;
  c.wantFire = s.fireMask;
  c.handbreak = s.flags[kControlHandbrake] ? 1 : 0;
}

void HandControl(Car& car, const CarAiControl& c) {
  CarControlState s = car.m_controlState;
  s.aimOffset = c.aimPoint.Xyz();
  s.axes[0] = c.throttle;
  s.axes[1] = c.steer;
  s.axes[2] = c.strafe;
  s.axes[3] = c.lifting;
  s.axes[4] = 0.0f;
  // The drive-control value is how hard the bot drives forward: what a car's blowing decorations follow.
  s.thirdValue = std::clamp(c.throttle, 0.0f, 1.0f);
  s.pitch = std::clamp(c.flightPitch, -90.0f, 90.0f);
  s.cameraYaw = std::clamp(c.flightYaw, -180.0f, 180.0f);
  s.fireMask = c.wantFire;
  s.fireAll = false;
  s.flags[kControlHandbrake] = c.handbreak != 0;
  car.ApplyControlState(s, true);
  if (c.horn) car.m_script.hornUntil = std::max(car.m_script.hornUntil, g_FrameTimer.gameTime + 0.1);
}
}  // namespace carai

using namespace carai;

namespace {
// Cars die and respawn all battle: the route block of a destroyed car serves the next one. A ground
// route across a level passes a few dozen corners; a longer one grows past the block on the heap. As
// many kept as a battle has player slots.
constexpr u32 kRouteRoom = 128;
constinit RecyclingAllocator s_routes(32);
}  // namespace

CarAi::CarAi() {
  stateMachine.SetOwner(this, &OwnerName);
  RegisterStates();
}

void CarAi::OnSpawn(Car& owner) {
  car = &owner;
  targetOwner = &owner;
  spawnTime = g_FrameTimer.gameTime;
  EnemyMemoryType::GetOrAdd(&owner);
  // Routes are driven where the car is simulated, never on a replica.
  if (!owner.IsReplica() && route.Capacity() == 0) route.TakeStorageFrom(&s_routes, kRouteRoom);
}

Vec4 CarAi::Position() const { return car ? Vec4(car->GetTransform().position, 0.0f) : Vec4(); }

Vec4 CarAi::BoxCentre() const {
  if (!car) return Vec4();
  return Vec4(car->GetTransform().TransformPoint((car->m_localBoundsMin + car->m_localBoundsMax) * 0.5f), 0.0f);
}

Vec4 CarAi::Forward() const {
  return car ? Vec4(car->GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f)), 0.0f) : Vec4(0, 0, -1, 0);
}

void* CarAi::FlightAgent() {
  if (!flightAgent && car && CarAiFlight().agent) flightAgent = CarAiFlight().agent(*car);
  return flightAgent;
}

void CarAi::Wake() {
  if (!car) return;
  car->m_script.ai.awake = true;
  car->SetThinkEnabled(true);
  for (EngineEntity* c = car->FirstChild(); c; c = c->NextSibling()) c->SetThinkEnabled(true);
}

bool CarAi::IsFlightGrounded() const {
  if (!car) return false;
  if (forceGround) return true;
  // The car's own flight capability: rotors that give it control.
  return !car->HasPropellerControl() && propellersDisableTime != 0.0 && propellersDisableTime <= g_FrameTimer.gameTime;
}

bool CarAi::IsFlying() const { return car && canFly && !IsFlightGrounded(); }

// ---- goals ----

void CarAi::ApplyGoal(const CarAiGoal& g) {
  if (flightAgent && CarAiFlight().cancel) CarAiFlight().cancel(flightAgent);
  // Another place to go may be found at once; the same one, set again, waits out a failed search.
  // (An entity goal is the same while its entity is; its point follows the entity.)
  const bool samePlace = g.entity != kNoEntityHandle ? g.entity == goal.entity
                                                     : g.position.x == goal.position.x && g.position.y == goal.position.y &&
                                                           g.position.z == goal.position.z;
  if (g.kind != goal.kind || !samePlace) flightSearchRetryTime = 0.0;
  goal = g;
  if (goal.kind == GOAL_PATH) goal.stopAtEnd = 1;
  if (forceIgnoreObstacles) goal.ignoreObstacles = 1;
  aiFlags = static_cast<u8>(aiFlags & ~0x08);
  brakeUntil = 0.0;
}

void CarAi::ClearGoal() {
  route.Clear();
  ApplyGoal(CarAiGoal());
}

void CarAi::SetGoal(const CarAiGoal& g, bool clearRoute) {
  if (clearRoute) route.Clear();
  ApplyGoal(g);
}

void CarAi::PursueEntity(EngineEntity* entity) {
  if (!entity) return;
  CarAiGoal g;
  g.kind = GOAL_PURSUIT_ENTITY;
  g.entity = entity->Handle();
  g.position = Vec4(entity->GetTransform().TransformPoint((entity->m_localBoundsMin + entity->m_localBoundsMax) * 0.5f), 0);
  if (g.entity != goal.entity) route.Clear();
  ApplyGoal(g);
  goal.byScript = 1;
  Wake();
}

void CarAi::FollowEntity(EngineEntity* entity) {
  if (!entity) return;
  route.Clear();
  CarAiGoal g;
  g.kind = GOAL_FOLLOW_ENTITY;
  g.entity = entity->Handle();
  g.position = Vec4(entity->GetTransform().TransformPoint((entity->m_localBoundsMin + entity->m_localBoundsMax) * 0.5f), 0);
  g.byScript = 1;
  ApplyGoal(g);
  Wake();
}

void CarAi::DriveAlongPath(EngineEntity* path, bool cycled, bool ignoreObstacles) {
  if (!path) return;
  route.Clear();
  CarAiGoal g;
  g.kind = cycled ? GOAL_PATH_CYCLED : GOAL_PATH;
  g.entity = path->Handle();
  if (path->IsA(PathObject::s_class)) {
    const EntityPath& p = static_cast<PathObject*>(path)->Path();
    if (p.Count() > 0) g.position = Vec4(p.Points()[p.Count() - 1].world, 0.0f);
  }
  g.ignoreObstacles = ignoreObstacles ? 1 : 0;
  g.byScript = 1;
  ApplyGoal(g);
  Wake();
}

void CarAi::TurnToPoint(const Vec4& point) {
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return;
  CarAiGoal g;
  g.kind = GOAL_TURN_TO_POINT;
  g.position = point;
  g.byScript = 1;
  SetGoal(g, true);
  Wake();
}

void CarAi::DriveToPoint(const Vec4& point, bool byScript) {
  // Script values are outside input: a point that is not finite is refused.
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return;
  CarAiGoal g;
  g.kind = GOAL_POINT;
  g.position = point;
  g.byScript = byScript ? 1 : 0;
  SetGoal(g, true);
  Wake();
}

void CarAi::DriveAway(const RandomDriveRequest& request) {
  if (!car) return;
  ClearGoal();
  Vec4 dir = request.direction;
  const f32 len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
  dir = len > 1e-6f ? dir * (1.0f / len) : Vec4();
  Vec4 point = BoxCentre();
  if (IsFlying()) {
    if (len <= 1e-6f) {
      const f32 a = (SharedRandom::NextFloat() * 2.0f - 1.0f) * 3.14159265f;
      dir = Vec4(std::sin(a), 0.0f, std::cos(a), 0.0f);
    }
    // The point is found on the 3D mesh; without one the car stays where it is.
    const CarAiFlightService& f = CarAiFlight();
    Vec3 found;
    if (FlightAgent() && f.ready && f.ready(*car) && f.findRandomPos &&
        f.findRandomPos(*car, found, point.Xyz(), dir.Xyz(), request.targetLength, request.targetLength))
      point = Vec4(found, 0.0f);
  } else {
    NavigationSystem* nav = NavigationSystem::Get();
    const ENavMeshType type = static_cast<ENavMeshType>(navMeshType);
    bool ok = false;
    if (nav) {
      ok = nav->BuildAnyRoute(type, BoxCentre(), dir, request.minRadius, request.minDeadEndLength, request.targetLength,
                              route, request.trimLength, request.check);
      if (!ok && request.retryWithoutCheck)
        ok = nav->BuildAnyRoute(type, BoxCentre(), dir, request.minRadius, request.minDeadEndLength,
                                request.targetLength, route, request.trimLength, nullptr);
      if (ok) routeNavMeshStamp = nav->Revision(type);
    }
    if (!ok || route.Empty()) {
      route.Clear();
      point = BoxCentre();
      PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
      PhysicsQueryWorld query;
      query.physicsWorld = maker ? maker->World() : nullptr;
      if (query.physicsWorld) {
        const Vec3 from = point.Xyz() + Vec3(0.0f, 100.0f, 0.0f), to = point.Xyz() - Vec3(0.0f, 100.0f, 0.0f);
        TraceHit hit;
        Physics::TraceLine(hit, query, from, to, nullptr, 4, car->m_layerMask);
        if (hit.owner || hit.fraction < 1.0f) point = Vec4(hit.point + Vec3(0.0f, 0.1f, 0.0f), 0.0f);
      }
      route.Add(point, NavRoute::kFlagEnd, 0);
    } else {
      point = route[0].position;
    }
  }
  CarAiGoal g;
  g.kind = GOAL_POINT;
  g.position = point;
  ApplyGoal(g);
}

// ---- the think ----

bool CarAi::Think() {
  meansToMove = 0;
  if (!car) return false;
  // The car's think asks only for a car that lives (RunCarAiThink): a dying one here is a broken caller.
  CORE_CHECK(!car->IsKilled() && !car->IsRemoved());
  // Gates.
  // A drone under a drone-disabling aura stands still (its control goes neutral).
  if (car->IsDeployedBySkill() &&
      AuraHolderComponent::HasAura(AuraHolderComponent::Get(car), static_cast<u32>(SpellAuraType::DISABLE_DRONES)))
    return false;
  if (car->m_controlHold || !car->m_script.ai.awake) return false;
  if (CarAiServices().movementPlaybackIndex && CarAiServices().movementPlaybackIndex(*car) >= 0) return false;
  if (CarAiServices().preBattle && CarAiServices().preBattle() && behavior != BEHAVIOR_COMPANION &&
      behavior != BEHAVIOR_KAMIKAZE_COMPANION && behavior != BEHAVIOR_CARAVAN)
    return false;
  if (!AiThinkEnabled()) return false;
  if (!car->Vehicle()) return false;
  const f64 now = g_FrameTimer.gameTime;
  // Speed along the heading.
  const Vec3 v = car->GetLinearVelocity();
  speed = Dot(v, Forward().Xyz());
  if (std::fabs(speed) < 0.03f) speed = 0.0f;
  // Weapon refresh.
  if (weaponsDirty || WeaponRefreshNeeded()) RefreshWeapons();
  ReadControl(*car, control);
  canFly = car->CountActivePropellers() > 0 ? 1 : 0;
  // Running rotors that give no control ground the bot after a while.
  if (canFly && !car->HasPropellerControl() && propellersDisableTime == 0.0)
    propellersDisableTime = now + CarAi_DisablePropellersTime.Float();
  UpdateEnemyMemory(500.0f, 550.0f, true, true);
  UpdateBehavior();
  // A retreat that ended removed the car.
  if (car->IsRemoved()) return false;
  DriveUpdate();
  if (behavior != BEHAVIOR_WEAPON_TEST) {
    // Only a car in a bot's slot switches its lift parts; mobs and script-driven cars keep theirs.
    const bool botSpawned = CarAiServices().spawnKind && CarAiServices().spawnKind(*car) == 2;
    if (botSpawned && IsFlightGrounded() == (canFly != 0)) SwitchPropellers();
    UpdateWeapons();
  } else {
    control.aimPoint = Forward() * 100.0f + Vec4(0.0f, 2.0f, 0.0f, 0.0f);
    control.wantFire = 0xFE;
    // Every group is pressed and activated, so skills and lift parts are tried along with the guns.
    for (i32 g = 0; g < 8; ++g) {
      car->StartFireGroup(g);
      car->FireGroupParts(g, false);
    }
  }
  if (behavior != BEHAVIOR_NONE && behavior != BEHAVIOR_WEAPON_TEST) {
    UpdateSkills();
    UpdateSaws();
  }
  // What scripts and the rules asked of the car: it blows itself up.
  const bool companion = behavior == BEHAVIOR_COMPANION || behavior == BEHAVIOR_KAMIKAZE_COMPANION;
  const bool requestLive = !companion && Game::ResolveEntityReference(suicideControl.request) != nullptr;
  const bool allBots = CarAiServices().suicideAllBots && CarAiServices().suicideAllBots();
  if (ScriptedSuicideDue(suicideControl, behavior, !car->m_damage.suicideControlDisabled, requestLive, allBots, now)) {
    ++suicideControl.attempts;
    car->Suicide(true, false, false);
  }
  if (behavior != BEHAVIOR_NONE && !car->IsKilled() && !car->IsRemoved()) ApplySuicideRules();
  // A car that blew up or left hands no control on.
  if (car->IsKilled() || car->IsRemoved()) return false;
  // The idle headlight toggle, never in the car's first 2 s.
  if (now >= nextLightsToggleTime && now - spawnTime > 2.0) {
    const u32 percent = SharedRandom::NextIndex(100);
    if (percent < (car->m_headlightsOn ? 30u : 20u) && car->m_hasHeadlights) car->ToggleHeadlights();
    nextLightsToggleTime = now + 5.0 + 2.0 * static_cast<f64>(SharedRandom::NextFloat());
  }
  HandControl(*car, control);
  return true;
}

// ---- the car's AI step and the installation ----

namespace carai {
void (*s_otherStep)(Car&, CarThinkStep, const CarThinkFrame&) = nullptr;
void (*s_otherSetBehavior)(EngineEntity*, i32) = nullptr;
bool s_installed = false;

void AiThinkStep(Car& car, CarThinkStep step, const CarThinkFrame& frame) {
  if (step == CarThinkStep::AiActivity) RunCarAiThink(car);
  // Parts joined, left or broke: the controller's view of the car is rebuilt.
  if (step == CarThinkStep::PartChanges && !car.IsReplica()) car.m_ai.RefreshStructure();
  if (s_otherStep) s_otherStep(car, step, frame);
}
}  // namespace carai

bool ScriptedSuicideDue(const CarAiSuicideControl& c, u32 behavior, bool enabled, bool requestLive, bool allBots,
                        f64 now) {
  const bool companion = behavior == BEHAVIOR_COMPANION || behavior == BEHAVIOR_KAMIKAZE_COMPANION;
  if (!companion && requestLive) return true;
  if (!enabled) return false;
  return c.now || allBots || now >= c.deadline ||
         (now < c.graceDeadline && c.attempts < CarAiSuicideControl::kGraceAttempts);
}

void RunCarAiThink(Car& car) {
  if (EnemyMemory* memory = EnemyMemory::Get(&car)) memory->Prune();
  const i32 slot = GetEntityPlayerIndex(&car);
  // A bot car a player's deployer placed carries the player's index and is driven by its controller.
  const bool human = slot >= 0 && slot <= 31 && !IsBotSlot(slot) && !car.IsDeployedBySkill();
  if (human) return;
  const bool wasActive = car.m_aiActive;
  // A car that died or left earlier in this think (its delayed suicide comes due just before this
  // step) drives no more: answered as a think that did not drive.
  const bool dying = car.IsKilled() || car.IsRemoved();
  const bool active = !dying && car.m_ai.Think();
  if (!active && wasActive) {
    CarControlState neutral;
    car.ApplyControlState(neutral, true);
  }
  if (active != wasActive) {
    car.m_aiActive = active;
    car.MarkNetDirty(0);
  }
}

namespace carai {
void OpDriveAlongPath(Car& car, EngineEntity* path, bool cycled) { car.m_ai.DriveAlongPath(path, cycled, false); }
void OpPursue(Car& car, EngineEntity* target) { car.m_ai.PursueEntity(target); }
void OpFollow(Car& car, EngineEntity* target) { car.m_ai.FollowEntity(target); }
void OpSetBehavior(Car& car, i32 behavior, const ScriptTable* params) {
  car.m_ai.SetBehavior(behavior >= 0 ? static_cast<u32>(behavior) : 0u, params);
}
void OpRandomDrive(Car& car, const CarAiRandomDrive& r, bool) {
  // "Ai_DriveRandom" with distance D: dead ends of min(D / 4, 200), radius min(D / 4, 20).
  RandomDriveRequest request;
  request.minDeadEndLength = r.step;
  request.targetLength = r.radius;
  request.minRadius = r.shortest;
  request.trimLength = r.spare;
  request.direction = Vec4(r.centre, 0.0f);
  car.m_ai.DriveAway(request);
  car.m_ai.goal.byScript = 1;
  car.m_ai.Wake();
}
// A single rotor flies the car once it runs at full speed.
bool RotorFlies(const EngineEntity& part) {
  const HelicoptersPropeller* rotor = AsHelicoptersPropeller(const_cast<EngineEntity*>(&part));
  return rotor && rotor->GetState() == HelicoptersPropeller::kWorking;
}
// Hovers and legs move the car sideways; wheels and tracks do not.
bool CanStrafe(const Car& car) { return car.HasMovers(); }
}  // namespace carai

void InstallCarAi() {
  if (s_installed) return;
  s_installed = true;
  s_otherStep = CarThink().step;
  CarThink().step = &AiThinkStep;
  CarScriptOpsTable& ops = CarScriptOps();
  ops.driveAlongPath = &OpDriveAlongPath;
  ops.pursuitEntity = &OpPursue;
  ops.followEntity = &OpFollow;
  ops.setBehavior = &OpSetBehavior;
  ops.planRandomDrive = &OpRandomDrive;
  CarAiServices().canStrafe = &CanStrafe;
  if (!CarPropellerStates().flightQuery) CarPropellerStates().flightQuery = &RotorFlies;
}

void RemoveCarAi() {
  if (!s_installed) return;
  CarScriptOpsTable& ops = CarScriptOps();
  if (ops.driveAlongPath == &OpDriveAlongPath) ops.driveAlongPath = nullptr;
  if (ops.pursuitEntity == &OpPursue) ops.pursuitEntity = nullptr;
  if (ops.followEntity == &OpFollow) ops.followEntity = nullptr;
  if (ops.setBehavior == &OpSetBehavior) ops.setBehavior = nullptr;
  if (ops.planRandomDrive == &OpRandomDrive) ops.planRandomDrive = nullptr;
  if (CarAiServices().canStrafe == &CanStrafe) CarAiServices().canStrafe = nullptr;
  if (CarPropellerStates().flightQuery == &RotorFlies) CarPropellerStates().flightQuery = nullptr;
  if (CarThink().step == &AiThinkStep) CarThink().step = s_otherStep;
  s_otherStep = nullptr;
  s_installed = false;
}
