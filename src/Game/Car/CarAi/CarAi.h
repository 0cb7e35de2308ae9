// `CarAi`: the bot controller embedded in every car. Once per car think (the think pass's AI step) it
// refreshes its view of the car's weapons and drive, remembers the enemies it sees, chooses the enemy
// it fights and runs the behaviour state machine (ROOT picks a working state from the behaviour and
// the situation), keeps a route to its goal on the ground navigation mesh and turns it into throttle,
// steering and strafe with obstacle avoidance, aims and fires its main weapon through the aim model,
// and hands the control input to the car.
//
// Idle while `behavior` is NONE and nothing gave it a goal; `SetBehavior` (the rules' bot set-up,
// scripts) and the goal commands wake it. Not serialised, not replicated; the think runs only on the
// side that simulates the car. Main thread only; every random draw uses the program's shared state.
//
// Sections: record (CarAi.cpp), route and drive (CarAiDrive.cpp), perception, aim and weapons
// (CarAiCombat.cpp), behaviours and states (CarAiStates.cpp).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/AI/Navigation/NavRoute.h"
#include "Game/Car/CarAi/CarAiSteer.h"
#include "Game/Car/CarAi/CarAiTypes.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Entity/GameRpc.h"

class Car;
class CarPart;
class EngineEntity;
class ScriptTable;
struct DamageInfo;

// The control input the AI writes; read back from the car at the start of each think and handed to it
// at the end.
struct CarAiControl {
  Vec4 aimPoint;  // relative to the car's position; zero: none
  f32 throttle = 0.0f, steer = 0.0f, strafe = 0.0f, lifting = 0.0f;
  f32 flightPitch = 0.0f, flightYaw = 0.0f;  // degrees
  u8 wantFire = 0;                           // bit g: fire group g
  u8 horn = 0;
  u8 handbreak = 0;
  u8 ballisticOk = 0;
};

// The aim model's state of one weapon.
struct AiAimState {
  u8 firing = 0;
  Vec4 aimPoint;
  u8 ballisticOk = 0;
  EntityHandle target = kNoEntityHandle;
  f64 nextToggleTime = 0.0;
  f32 heatThreshold = 0.0f;
  Vec4 predictedPoint;
  f32 leadError = 0.0f;
  u32 flags = 0x03;  // 0x01 first-attack reaction pending, 0x02 first burst pending
  f32 errorOffset[2] = {0.0f, 0.0f};
  f32 errorLevel = 0.0f;
  f32 missBias = 0.0f;
  f64 nextMissRoll = 0.0;
};

// The AI settings of a weapon that the aim model reads (the weapon's definition keys).
struct WeaponAiSettings {
  f32 fireRate = 600.0f;  // shots per minute
  bool chargeWeapon = false;
  f32 chargeTime = 0.0f;
  bool instantAim = false;
  bool ignorePitch = false;
  f32 minHorizontalOffset = 0.0f;
  f32 aimDelay[2] = {0.3f, 0.6f};
  f32 firstAttackAimDelay[2] = {0.8f, 1.2f};
  f32 burstTime[2] = {1.0f, 2.0f};
  f32 firstAttackBurstTime[2] = {0.5f, 1.0f};
  f32 extraBurstTime = 0.0f;
  f32 timeBetweenBursts[2] = {0.5f, 1.0f};
  bool heatBasedBursts = false;
  f32 minHeatBurst = 0.2f, maxHeatBurst = 0.9f, heatBurstDeviation = 0.05f;
  bool noAimDirectionRequired = false;
  bool burstWhileAimed = false;
  // The projectile.
  f32 projectileSpeed = 0.0f;  // 0: instant
  bool homing = false;
  bool ballistic = false;      // the shot falls: aim above the point
  f32 gravityFactor = 1.0f;
};

// What the aim model needs of the shooter and the target this think.
struct AimInputs {
  f64 now = 0.0;
  f32 dt = 0.0f;
  bool hasTarget = false;
  EntityHandle target = kNoEntityHandle;
  bool targetVisible = true;
  Vec4 eye;               // the shooter's eye
  Vec4 basePoint;         // the target's aim point
  Vec4 targetVelocity;
  f32 targetDiagonal = 1.0f;
  Vec4 weaponAimPoint;    // where the weapon points now
  bool weaponNeedsAim = true;
  f32 angularSpeedDeg = 0.0f;
  f32 steerInput = 0.0f;  // car shooters turning faster than 1 rad/s
  bool carShooter = true;
  f32 hitChance = 1.0f, lag = 0.0f;
  f32 heatRatio = 0.0f;
  bool charging = false;
  f32 charge = 0.0f;
  f32 projectileSpeedMul = 1.0f;
  u32 flags = 0;          // bit 0 precise, bit 1 short pauses
  bool stopWhenHidden = true;
};
// The hit chance and lag of an accuracy curve at health fraction `r`: the first point with x > r,
// interpolated from the one before (the first point as is; beyond the last, the last). An empty
// curve gives 1 and 0.
void MercyAt(const CarAiMercyPoint* points, u32 count, f32 r, f32* hitChance, f32* lag);
// One think of the aim and fire model (see the record's fields).
void UpdateAim(AiAimState& state, const WeaponAiSettings& settings, const AimInputs& in);

// What scripts and the rules set on a car to make it blow itself up; the bot's think runs the blow-up
// (the player's suicide hold reads `now` too: its countdown then ends at once). Whether the car's
// suicide control is on is the car's own switch (its damage state), not kept here.
struct CarAiSuicideControl {
  static constexpr u32 kGraceAttempts = 3;
  static constexpr f64 kNever = 1.0e300;
  bool now = false;           // blow up at the next think
  f64 deadline = kNever;      // blow up once game time reaches it
  f64 graceDeadline = 0.0;    // until then the blow-up is tried, while fewer than kGraceAttempts were made
  u32 attempts = 0;           // blow-ups tried (a car kept alive by a hook stays)
  Game::EntityReference request = Game::kNoEntityReference;  // while it names a live entity, blow up
};
// The think's suicide-control step, world-free: whether the car blows up now. `enabled`: the car's
// suicide control is on; `requestLive`: the request names a live entity; `allBots`: the rules make
// every bot blow up. Companions (and kamikaze companions) never follow a request.
bool ScriptedSuicideDue(const CarAiSuicideControl& control, u32 behavior, bool enabled, bool requestLive,
                        bool allBots, f64 now);

class CarAi {
 public:
  static constexpr u32 kMaxWeapons = 12;
  static constexpr u32 kMaxSkills = 8;
  static constexpr u32 kMaxSaws = 8;
  static constexpr u32 kMaxPropellers = 8;

  CarAi();
  ~CarAi() = default;
  CarAi(const CarAi&) = delete;
  CarAi& operator=(const CarAi&) = delete;

  // ---- set-up and the think (CarAi.cpp) ----
  void OnSpawn(Car& owner);
  // Whether the AI drove the car this think.
  bool Think();

  // ---- goals (CarAi.cpp) ----
  void SetGoal(const CarAiGoal& goal, bool clearRoute);
  void PursueEntity(EngineEntity* entity);
  void FollowEntity(EngineEntity* entity);
  void DriveAway(const RandomDriveRequest& request);
  void DriveToPoint(const Vec4& point, bool byScript);
  void DriveAlongPath(EngineEntity* path, bool cycled, bool ignoreObstacles);
  void TurnToPoint(const Vec4& point);
  bool IsFlying() const;
  bool IsFlightGrounded() const;
  // Marks the car awake so that it thinks from the next frame on.
  void Wake();

  // ---- behaviours (CarAiStates.cpp) ----
  void SetBehavior(u32 kind, const ScriptTable* params);
  void UpdateBehavior();
  void OnDamaged(const DamageInfo& damage);
  EntityHandle UpdateCurrentEnemy();
  // A sniper bot holds a sniper spot: its designated one when that is free and of its group, else the
  // one it holds while that lives, else the nearest free one of its group within 1000 m. A bot without
  // a sniper weapon gives its spot back.
  void UpdateSniperSpot();
  bool KeepCurrentEnemy();
  bool CanChaseTarget(EngineEntity* target) const;
  Vec4 GetGuardPosition() const;
  Car* FindNearestEnemyCaravan() const;
  // The nearest friendly overturned car within the rules' lift radius (null without rules or none).
  Car* FindNearestOverturnedTeammate() const;
  // The index of the first domination point whose box centre is the bot's area centre; -1 none.
  i32 FindHomeDominationPoint() const;
  // A domination or pvp bot's zone (`areaCentre`, `areaRadius`) from the world's domination points:
  // a random one at first, the least crowded point not held by its group once its own is held.
  void UpdateDominationArea();
  bool CanLiftTeammates() const;
  bool IsLiftTargetInRange() const;
  // Some zone of the kind (CarAiZoneKind) holds the entity: same layer, enabled, not of an enemy group,
  // within its radius (3D); a flying car is in none.
  static bool IsInZone(const EngineEntity& entity, u32 zoneKind);
  // The first enabled control point of an enemy group on the car's layers; false when none.
  bool FindEnemyControlPoint(Vec4& position, f32& radius) const;
  // The damaging area the bot stands in, and its reach.
  bool IsInsideDamagingArea() const;
  f32 GetDamagingAreaRadius() const;

  // ---- area escape, retreat and suicide rules (CarAiMoveStates.cpp) ----
  // Some player's entity sees the car through the visibility cache.
  bool IsSeenByPlayer() const;
  // Every think of a bot with a behaviour: out of the map, lost weapons, stuck.
  void ApplySuicideRules();

  // ---- route and drive (CarAiDrive.cpp) ----
  void DriveUpdate();
  void UpdateGoalPosition(bool& needRebuild);
  void UpdateRoute();
  void UpdateRoute3d();
  // The agent, taken from the manager on first use; null without one.
  void* FlightAgent();
  f32 HeadingAngleTo(const Vec4& point) const;
  // The signed side step (+25 or -25 m, drawn; the other side when the first is blocked; 0 when both
  // are) from `point` along the car's horizontal side axis, tested on the 3D mesh while flying, else on
  // the ground mesh (0 without one).
  f32 ChooseSideStep(const Vec4& point);
  // The unit direction to head in towards the waypoint, round the world's obstacles (and, on the
  // ground, off the mesh edges); `friendAhead` is set when a friend blocks a convoy car's way.
  Vec4 ComputeGroundAvoidance(const Vec4& waypoint, f32 distance, u8& friendAhead);
  Vec4 ComputeFlightAvoidance(const Vec4& waypoint, f32 distance);
  bool IsSolidObstacle(EngineEntity* entity) const;
  // Whether the ground mesh ends behind the car within its reach when backing round (false while the
  // car neither backs round nor is about to, or without a ground mesh). A car whose centre has left the
  // mesh is blocked unless its rear points back onto it.
  bool RearBlocked(f32 headingAngle) const;
  // Whether the ground mesh ends within `reach` metres of the car's centre along the horizontal unit
  // `dir` (false without a ground mesh). A centre off the mesh measures from the mesh's nearest point,
  // and a direction leading further off counts as blocked.
  bool MeshEndsAlong(const Vec3& dir, f32 reach) const;
  // The free way along the car's horizontal travel on the ground mesh, up to `reach` metres (`reach`
  // when nothing blocks it or there is no mesh).
  f32 FreeWayAlongTravel(f32 reach) const;
  // Whether the car's centre lies off the ground mesh and its horizontal travel takes it further from
  // the mesh's nearest point (false without a ground mesh, or with none within a few metres).
  bool TravelLeavesMesh() const;
  // Whether the ground goes on (or a wall stands) just past where the mesh ends at `meshEnd` along the
  // horizontal unit `along`, rather than falling away.
  bool GroundGoesOnPast(const Vec3& meshEnd, const Vec3& along) const;

  // ---- perception, aim and weapons (CarAiCombat.cpp) ----
  void UpdateEnemyMemory(f32 seeRadius, f32 forgetRadius, bool useRadar, bool acceptPassThrough);
  EngineEntity* FindTarget(f32 range, EntityHandle current, EntityHandle scriptTarget, bool needLineOfSight,
                           bool acceptPassThrough);
  // With a `weapon` whose reach counts, a ballistic projectile must be able to reach the candidate.
  bool IsValidTarget(EngineEntity* candidate, f32 rangeSq, bool needLineOfSight, bool acceptPassThrough,
                     const CarPart* weapon = nullptr) const;
  void UpdateWeapons();
  f32 GetShotDistance() const;
  // False only while the main weapon is an artillery piece (true without a main weapon).
  bool IsPrimaryNotArtillery() const;
  f32 GetMinShotDistance() const;
  bool CanAnyWeaponHitEnemy() const;
  bool CanEngage(EngineEntity* target) const;
  void RefreshStructure();
  void RefreshWeapons();

  // ---- skills, saws, perk and cabin ability (CarAiSkills.cpp) ----
  // Whether the condition holds for this bot; `skill` is the skill entity (the car for its cabin).
  bool CheckActivationCondition(const EngineEntity& skill, i32 kind, f32 range, i32 count);
  // True once per delay period while the skill's condition holds; `timer` is the skill's delay timer.
  bool ShouldActivate(const EngineEntity& skill, const CarAiSkillInfo& info, f64& timer);
  void UpdateSkills();
  void UpdateBooster(EngineEntity& skill, const CarAiSkillInfo& info);
  void UpdateSaws();
  void UpdatePerk();
  void UpdateCabinAbility();
  // A bot's lift parts follow the travel it wants: switched on while it may fly and they are off,
  // off while it is grounded and they run; each through its fire group (when enabled), and the route
  // is emptied.
  void SwitchPropellers();
  // The main weapon reports itself unusable.
  bool WeaponRefreshNeeded() const;

  // ---- ownership and identity ----
  Car* car = nullptr;
  Car* targetOwner = nullptr;
  // The target others hand the AI (scripts, deployables: `Car::SetAiTarget`); a change raises
  // `targetChanged`, and the aim picks its target again at its next step.
  EntityHandle scriptedEnemy = kNoEntityHandle;
  bool targetChanged = false;
  // The mark `Car::MarkAiEntityTree` leaves on the controller (16 bytes) and whether one was left.
  u8 entityTreeMark[16] = {};
  bool entityTreeMarked = false;
  u32 behavior = BEHAVIOR_NONE;
  EntityHandle currentEnemy = kNoEntityHandle;
  EntityHandle primaryTarget = kNoEntityHandle;
  u8 ignoreNonPrimaryEnemies = 0;
  EntityHandle chief = kNoEntityHandle;
  Vec4 areaCentre;
  f32 areaRadius = 0.0f;

  // ---- weapons and parts (structure scan) ----
  InlineVector<EntityHandle, kMaxWeapons> weaponParts;
  InlineVector<EntityHandle, kMaxSkills> skillParts;
  InlineVector<EntityHandle, kMaxSaws> sawParts;
  InlineVector<EntityHandle, kMaxPropellers> propellerParts;
  EntityHandle primaryWeapon = kNoEntityHandle;
  EntityHandle deployerSkill = kNoEntityHandle;
  EntityHandle frontSaw = kNoEntityHandle;
  f32 mainWeaponYaw = 0.0f;
  u8 weaponsDirty = 1;
  u8 driveFlags = 0;
  u8 weaponFlags = 0;

  // ---- movement ----
  f32 speed = 0.0f;
  CarAiControl control;
  f64 brakeUntil = 0.0;
  CarAiGoal goal;
  NavRoute route;
  u32 navMeshType = 0;
  u32 routeNavMeshStamp = 0;
  // The goal routes asked of the ground mesh, and those that failed although both ends lie on it.
  u32 routeQueries = 0;
  u32 routeFailures = 0;
  f64 goalRefreshTime = 0.0;
  f64 routeRebuildTime = 0.0;
  Vec4 steerTarget;
  f32 stuckTimer = 1.0f;
  Vec4 avoidDirection;
  // When the ground avoidance last restarted the stuck watch for a sharp turn (AvoidanceRestartsWatch).
  f64 avoidRestartTime = -1.0e9;
  u8 stuck = 0;
  // The back-outs in a row that did not free the car (GroundSteer).
  u8 stuckEscapes = 0;
  // Where the stuck watch last restarted for the car's progress (x, z; w 1 once set).
  Vec4 stuckAnchor;
  // The throttle the stuck watch counted since it last restarted, and the way the current back-out
  // drives (+1 forwards, -1 backwards, 0 none; GroundSteer).
  f32 stuckPush = 0.0f;
  i8 stuckBackOut = 0;
  u8 goalOffMesh = 0;
  i32 turnBack = 0;
  f32 speedLimit = -1.0f;
  // The last think gave the car a goal to travel to and let it drive (not held, not stopped, not turning
  // or holding in place): a car that then makes no way is stuck, any other stands on purpose.
  u8 meansToMove = 0;
  u8 canFly = 0;
  u8 forceGround = 0;
  u8 forceIgnoreObstacles = 0;
  u8 moveDirAllowed = 0;
  u8 canTurnBack = 1;
  u8 wantForward = 1;
  f64 moveDirChangeTime = 0.0;
  u8 reverseWithoutSteering = 0;
  u8 enemiesAreNoObstacles = 0;
  f64 propellersDisableTime = 0.0;
  void* flightAgent = nullptr;  // the car's agent in the 3D route manager (CarAiFlight)
  // After a flying search that found nothing, the next one waits until then (another goal clears it).
  static constexpr f64 kFlightSearchRetrySeconds = 2.0;
  f64 flightSearchRetryTime = 0.0;
  f64 nextLightsToggleTime = 0.0;
  f64 spawnTime = 0.0;  // game time of the car's spawn: the headlight toggle waits 2 s after it

  // ---- area and rule state ----
  EntityHandle leaveAreaTarget = kNoEntityHandle;
  EntityHandle damagingArea = kNoEntityHandle;
  u8 inWarningVolume = 0;
  EntityHandle liftTarget = kNoEntityHandle;
  u8 aiFlags = 0;
  u8 aiFlags2 = 0;  // 0x04: moveForward
  f32 suicideTimer = 0.0f;
  CarAiSuicideControl suicideControl;
  f32 unarmedTimer = 0.0f;  // seconds without usable weapons (caravan hunters); never reset
  f64 repairActivationTime = 0.0;
  u8 sidestepUsed = 0;      // one side step per recharge of the sniper weapon
  f64 skillTimers[kMaxSkills] = {};  // each skill's activation delay timer, by its place in skillParts

  // ---- behaviour parameters ----
  f32 evadeRadius = 0.0f;
  f32 chiefGuardRadius = 0.0f;
  f32 kamikazeCriticalHealth = 0.0f;
  EntityHandle fightZone = kNoEntityHandle;
  EntityHandle caravanPath = kNoEntityHandle;
  u8 findLowHpEnemy = 0;
  u8 outgoingRamBot = 0;
  u8 retreatForever = 0;
  f64 retreatEndTime = 0.0;
  EntityHandle designatedSniperSpot = kNoEntityHandle;
  EntityHandle sniperSpot = kNoEntityHandle;
  f64 enemyChoiceTime = 0.0;
  u8 aggressive = 1;
  f64 stateTimer = 0.0;

  // ---- weapons and aim ----
  AiAimState aimState;
  f64 retargetTime = 0.0;
  f64 fireStartTime = 0.0;
  u8 scriptShooting = 0;
  Vec4 scriptAimPoint;
  u8 scriptFireMask = 0;
  u8 scriptFireRestart = 0;

  StateMachine stateMachine;

  bool MoveForward() const { return (aiFlags2 & 0x04) != 0; }
  void SetMoveForward(bool on) { aiFlags2 = static_cast<u8>(on ? (aiFlags2 | 0x04) : (aiFlags2 & ~0x04)); }

  // The goal bookkeeping every goal change does.
  void ApplyGoal(const CarAiGoal& g);
  void ClearGoal();
  // The car's measures used by the route and drive code.
  Vec4 Position() const;
  Vec4 BoxCentre() const;
  Vec4 Forward() const;

 private:
  void RegisterStates();
};

// The AI step of a car's think: prunes the enemy memory, runs the AI unless a human drives the car,
// resets the control when the AI does not drive, and records the AI-active state. Installed into the
// car's think hooks by `InstallCarAi`.
void RunCarAiThink(Car& car);
// Installs the AI step into the car think and the behaviour set-up hook of the rules; once.
void InstallCarAi();
void RemoveCarAi();
