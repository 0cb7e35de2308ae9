// `Quadrocopter`: the small armed drone a deployer or a drone-launching projectile spawns beside a car.
// It climbs out along its launch velocity (a kinematic flight whose contact check destroys it when it
// touches anything solid), then flies on a body moved by a controller toward the target point its
// behaviour writes: over its chief, circling it, near its enemy, exploring or holding a spot. On the
// server it chooses its enemy, aims and fires at the weapon's fire rate with its barrels in turn,
// casts its owner spell, counts its ammunition and destroys itself when it runs out.
//
// Behaviour states (a `StateMachine`): ROOT 0, ATTACK 1, RETURN_TO_CHIEF 2, FOLLOW_CHIEF 3, EXPLORE 4,
// DEFEND 5, CIRCLE_CHIEF 6. The flight controller (`ComputeDroneFlight`) runs every physics step on
// every machine that has the body: hover height h(d) = fly_height x (1 - min(max(d - 7, 0), 18) / 18)
// over the followed entity, gain 2 (10 on a path), the speed limit, and a turn of at most 60 degrees a
// second toward the yaw.
//
// Net state: has body (u8 sticky); position (ShortVec3), rotation (PackQuaternion32), scale (3 f32)
// [and the velocity (ShortVec3ex) without body]; player index; group (u8); zone centre (ShortVec3) and
// radius; [designation end and target]; [start-bonus end]; follow target + 1; primary enemy + 1; target
// point (ShortVec3); yaw (u8: (yaw + 180) / 360 x 255 + 0.5); circle slot (u8); owner + 1; aim point
// (ShortVec3ex); radar mode and revealed bit; stealthed and manual-lock bits; health. Notifications: 0 a
// shot (compact projectile id + 1), 1 the launch finished.
//
// The drones of each world are kept per world. Main thread only.
#pragma once
#include <cmath>

#include "Game/AI/Navigation/NavRoute.h"
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"
#include "Game/Car/CarAi/CarAiTypes.h"
#include "Game/Modules/Turret.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/Weapons/WeaponParams.h"

struct SpellDef;
class SpaceShip;

enum DroneBehaviour : i32 { DRONE_NONE = 0, DRONE_DEFAULT = 1, DRONE_ACTIVE = 2, DRONE_STATIC = 3, DRONE_CIRCLE_OWNER = 4 };
enum DroneState : i32 {
  DRONE_ROOT = 0,
  DRONE_ATTACK = 1,
  DRONE_RETURN_TO_CHIEF = 2,
  DRONE_FOLLOW_CHIEF = 3,
  DRONE_EXPLORE = 4,
  DRONE_DEFEND = 5,
  DRONE_CIRCLE_CHIEF = 6,
};

// "NONE", "default", "active", "static", "circle_owner" (exact case); anything else 1.
i32 ParseDroneBehaviour(const char* text);
// "car" 0, "imporant_part" 1, "weapon" 2, "wheel" 3, anything else 4.
i32 ParseShootTargetPriority(const char* text);
// The hover height over a followed entity d metres away horizontally.
f32 DroneHoverHeight(f32 flyHeight, f32 d);
// The circle slot of a drone at `drone` around `centre` (0 when they are less than 0.001 apart on x and z).
u8 DroneCircleSlot(const Vec3& centre, const Vec3& drone);
// The yaw on the wire and back.
u8 PackDroneYaw(f32 yaw);
f32 UnpackDroneYaw(u8 b);
// The heading (degrees) of an orientation: atan2(-f.x, -f.z) of its forward.
f32 HeadingOf(const Quat& q);

// What the flight controller reads and writes in one step.
struct DroneFlightInput {
  Vec3 position;
  Quat rotation = Quat::Identity();
  Vec3 targetPoint;
  f32 yaw = 0.0f;
  bool hasHover = false;  // a usable follow target
  Vec3 followPosition;
  f32 followYaw = 0.0f;
  bool circling = false;
  u8 circleSlot = 0;
  f32 circleRadius = 3.0f;  // 0.5 x the scaled box diagonal + 3
  f32 flyHeight = 10.0f;
  f32 circleSpeedCoef = 1.0f;
  f32 speedLimit = 0.0f;  // m/s
  bool onPath = false;
  Vec3 axes[3] = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
};
struct DroneFlightOutput {
  Vec3 velocity;  // in the controller's frame
  Quat rotation = Quat::Identity();
  Vec3 targetPoint;
  f32 yaw = 0.0f;
  u8 circleSlot = 0;
  f32 tilt[2] = {0.0f, 0.0f};  // -v.x and -v.z over the speed limit (the pose's "tilt_x", "tilt_z")
};
DroneFlightOutput ComputeDroneFlight(const DroneFlightInput& in, f32 dt);

class Quadrocopter : public AnimatedEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr i32 kWorkSoundChannel = 4;  // the channel of "work_sound"
  static constexpr u32 kMaxBarrels = 8;
  static constexpr u32 kNotifyShot = 0, kNotifyLaunchFinished = 1;
  static constexpr u32 kContactMask = 0x1010F;
  static constexpr u32 kContactDamageFlags = 0x208;

  Quadrocopter();
  ~Quadrocopter() override;
  // What a drone definition loads with the level: its class chain's assets, the shield and the
  // projectile definitions (through their own classes), the spells "spell" and "spell_for_owner" and
  // the effects "aim_beam_effect", "bonus_damage_effect", "multiple_shot_effect",
  // "laser_designation_effect".
  // It also reads the keys a drone of the definition reads at spawn (ReadDefinition, on a drone that
  // never enters a world): a key's first read makes its string, which a mid-battle first spawn of the
  // kind (a replica's, on a client) would otherwise make.
  static void Precache(struct PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  // Only once the launch has ended (the physics-wanted flag): a dynamic sphere of `physics_radius` (or
  // a third of the box's half extents summed) on the box centre, mass 10 unless the definition's
  // "physics" table says otherwise, with the velocity motor that the flight controller drives.
  void InitPhysics() override;
  void ReleasePhysics() override;
  // The body and its motor go first.
  void Remove() override;
  void OnEntityNotification(u32 number, BitStream& payload) override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool IsStealthed() const override { return m_stealthed; }
  // Whether the drone stops friendly shots (set by what deploys it), and the index of the controller
  // that steers it: shots of a drone pass through the drones of the same controller.
  virtual bool BlocksShots() const { return m_blocksShots; }
  virtual i32 ControllerIndex() const { return m_controllerIndex; }
  bool m_blocksShots = false;
  i32 m_controllerIndex = -1;
  // Whether the stealthed drone is hidden from the player of `slot`: an enemy that is not its owner,
  // without a car or with the car 35 m or more away.
  bool IsHiddenFrom(i32 slot) const;
  // Each frame on every machine: the drone is hidden from the local player while that holds.
  void UpdateStealthHiding();
  bool HiddenByStealth() const { return m_hiddenByStealth; }
  // The record the stealth detectors mark when they see the drone (made when missing).
  struct StealthDetectionTargetComponent* GetOrCreateStealthTarget();
  EntityHandle GetOwnerHandle() const override;
  void SetOwner(EngineEntity* owner);
  void SetChief(EngineEntity* chief) { m_chief = chief ? chief->Handle() : kNoEntityHandle; }
  EntityHandle Chief() const { return m_chief; }
  void SetLaunch(const Vec3& velocity, f64 endTime) {
    m_velocity = velocity;
    m_launchEnd = endTime;
  }
  void SetPrimaryEnemy(EngineEntity* e) { m_primaryEnemy = TurretEntityRef::Of(e); }
  EngineEntity* PrimaryEnemy() const { return m_primaryEnemy.Resolve(); }
  void SetSuicideWithoutTarget(bool on) { m_suicideWithoutTarget = on; }
  // Scripts and tools hide or show the drone at once (its idle delay does the same over time).
  void SetStealthed(bool on) { m_stealthed = on; }
  void SetFiringAllowedFrom(f64 t) { m_firingAllowedFrom = t; }
  // The deployer's factor on how long the drone designates a target before it fires (at least 0).
  void ScaleLaserDesignation(f32 factor) { m_laserDuration = m_laserDuration * (factor > 0.0f ? factor : 0.0f); }
  f32 LaserDesignationDuration() const { return m_laserDuration; }
  f64 StartBonusEnd() const { return m_startBonusEnd; }
  // Whether the start bonus's effect shows: the bonus lasts and the drone is not hidden.
  bool StartBonusShows(f64 now) const { return now < m_startBonusEnd && !m_hiddenByStealth && !IsRemoved(); }
  EntityHandle StartBonusEffect() const { return m_startBonusEffect; }
  void ApplyShotRangeModifier(f32 x);
  void ApplyAimRangeModifier(f32 x);

  // The flight controller's step on the drone's body (the physics pre-update).
  void PhysicsUpdate(f32 dt);
  // A drone with a body of the physics wrapper is listed for the pre-physics pass while the body
  // lives; the pass flies the controller on the body (without the wrapper the think does it).
  void OnPrePhysicsUpdate(f32 dt, u32, u32) override;
  // One shot along the aim from the current barrel; a replica replays with the server's id.
  void Fire(i32 projectileId);
  // A camera within 100 m sees the shots' muzzle flashes.
  bool MuzzleVisualsShown() const;
  // With "shell_def", a shell quality of 2 and a view within 20 m: a case from the barrel's
  // "shells_0N" bone, along its second axis plus the drone's motion.
  void EjectShell(f32 viewDistanceSq);
  // The squared distance to the nearest active view (a huge value without one).
  f32 ViewDistanceSq() const;
  // Whole health as damage 0xA01 (authoritative copy).
  void Suicide();
  // The stealth sound here, then (a networked server, a drone with a network id) the remote call
  // "OnStealthActivate" to every client.
  void SendStealthActivate(bool on);
  // The handler of "OnStealthActivate" on every machine.
  void PlayStealthSound(bool on) { PlayDefSound(0, on ? "stealth_activation_sound" : "stealth_deactivation_sound"); }

  // ---- state ----
  bool HasBody() const { return m_hasBody; }
  // A body in the physics world (the launch may also end without one: the drone then flies by its
  // think).
  bool HasFlightBody() const { return m_flightBody; }
  bool OutlineRefreshed() const { return m_outlineRefreshed; }
  SpaceShip* FlightMotor() const { return m_motor; }
  // 1, or toward 0.2 at 3 a second while the view's camera is within cam_quadrocopterTrancparencyRadius.
  f32 Opacity() const { return m_opacity; }
  EntityHandle AimBeam() const { return m_aimBeam; }
  EntityHandle DesignationBeam() const { return m_designationBeam; }
  i32 Behaviour() const { return m_behaviour; }
  const StateMachine& Machine() const { return m_machine; }
  const Vec3& TargetPoint() const { return m_targetPoint; }
  f32 Yaw() const { return m_yaw; }
  u8 CircleSlot() const { return m_circleSlot; }
  const Vec3& Velocity() const { return m_velocity; }
  f32 SpeedLimit() const { return m_speedLimit; }
  f32 FlyHeight() const { return m_flyHeight; }
  f32 LaunchTime() const { return m_launchTime; }
  f32 CircleSpeedCoef() const { return m_circleSpeedCoef; }
  f32 ImpulseScale() const { return m_impulseScale; }
  f32 DodgeDistance() const { return m_dodgeDist; }
  i32 ShootTargetPriority() const { return m_shootTargetPriority; }
  i32 Ammo() const { return m_ammo; }
  i32 OwnerSpellCharges() const { return m_ownerSpellCharges; }
  u32 BarrelCount() const { return m_barrelCount; }
  u32 CurrentBarrel() const { return m_currentBarrel; }
  f32 FireCooldown() const { return m_fireCooldown; }
  EngineEntity* Enemy() const;
  // The gun's target (the aim state's), held at least 1.5 s after each change.
  EngineEntity* Target() const;
  f64 TargetHoldUntil() const { return m_targetHoldUntil; }
  // The current enemy from the memory: the one seen last within 5 x the aim range (ties within 1 s go
  // to the nearer), none seen in the last 30 s.
  void ChooseEnemyFromMemory();
  // The shots' damage multiplier: the drone's, the owner car's bonus, the start bonus.
  f32 DamageMultiplier() const;
  const ProjectileParams& Projectile() const { return m_projectile; }
  bool IgnoresNonPriorityEnemies() const { return m_ignoreNonPriority; }
  bool SeesThroughEnemies() const { return m_canSeeThrough; }
  bool HighPrecision() const { return m_highPrecision; }
  // The gun's current world direction and the aim model's state of the aim solver.
  Vec3 AimDirection() const { return m_aim.Direction(GetTransform()); }
  AiAimState& AiAim() { return m_aiAim; }
  void SetDamageMultiplier(f32 m) { m_damageMul = m; }
  // The factor of its shots on a leviathan (with the gun's own "leviathan_damage_coef"), at least 0.
  void SetLeviathanDamageMultiplier(f32 m) { m_leviathanDamageMul = std::isfinite(m) && m > 0.0f ? m : 0.0f; }
  f32 LeviathanDamageMultiplier() const { return m_leviathanDamageMul; }
  // A vendetta deploy's factor f on the shots' direct damage (the modifier rule; 0 changes nothing).
  void ApplyVendettaFactor(f32 f) {
    if (std::isfinite(f) && f != 0.0f) m_projectile.damage = ApplyModifier(m_projectile.damage, f);
  }
  // A homing missile the drone launched homes on the primary enemy, else on the gun's target (a car
  // at its part of the definition's tag).
  void SetupLaunchedProjectile(EngineEntity& projectile);
  u64 HomingPartTag() const { return m_homingPartTag; }
  void SetProjectileSpeedMultiplier(f32 m) { m_projectileSpeedMul = m; }
  f32 ProjectileSpeedMultiplier() const { return m_projectileSpeedMul; }
  void SetDamageFlags(u32 flags) { m_damageFlags = flags; }
  void SetCrushStickyBombs(bool on) { m_crushStickyBombs = on; }
  // A deployer's drone: placed by a manual-lock deployer, and a support deployer's drone serves allies.
  void SetManualLock(bool on) { m_manualLock = on; }
  void SetTargetAllies(bool on) { m_targetAllies = on; }
  // The kinds of target the gun's selector takes first (its spawner's enemy-priority mask, 0 none).
  void SetTargetSelectorFlags(u32 flags) { m_targetSelectorFlags = flags; }
  u32 TargetSelectorFlags() const { return m_targetSelectorFlags; }
  bool TargetsAllies() const { return m_targetAllies; }
  bool PlacedByManualLock() const { return m_manualLock; }
  EntityHandle OwnerEffect() const { return m_ownerEffect; }
  f64 LaunchEnd() const { return m_launchEnd; }
  bool CrushesStickyBombs() const { return m_crushStickyBombs; }
  u32 DamageFlags() const { return m_damageFlags; }
  const SpellDef* ShotSpell() const { return m_spell; }
  EngineEntity* FollowTarget() const { return m_followTarget.Resolve(); }
  const WeaponParams& Weapon() const { return m_weapon; }
  Vec3 BoxCentre() const;
  const Vec3& AimPoint() const { return m_aimPoint; }
  bool SolutionReady() const { return m_solutionReady; }
  const Vec3& ExactPoint() const { return m_exactPoint; }

  // The drones of a world (unordered).
  static u32 CountIn(const EntityWorld* world);
  // The room of the world's drone list (0 before it is made).
  static u32 RoomIn(const EntityWorld* world);
  static Quadrocopter* AtIn(const EntityWorld* world, u32 index);

 private:
  friend struct DroneStates;
  void ReadDefKeys(const ScriptTable* def);
  // Everything the spawn reads from the definition's table into the drone: the gun, the launch
  // parameters, the aim limits, ReadDefKeys, the aura flag and the death's quiet flag.
  void ReadDefinition(const ScriptTable* def);
  // The work sound on its own channel starts while a listener is within its reach.
  void UpdateWorkSound();
  void FindBarrels();
  void LaunchStep(f32 dt);
  // The aim beam of a shot from `origin` toward `end` over the shot distance (up to what the trace
  // meets), and the laser designation from the "laser_designator" bone to the designated target; a
  // frame without a shot ends the aim beam, an ended designation its beam.
  void UpdateAimBeam(const Vec3& origin, const Vec3& end);
  void UpdateLaserDesignation();
  // The start bonus's effect plays while the bonus lasts and the drone is not hidden.
  void UpdateStartBonusEffect(f64 now);
  Vec3 TracedBeamEnd(const Vec3& from, const Vec3& toward);
  static void SetBeam(EntityHandle& slot, BaseEntity& owner, const char* key, const Vec3& from, const Vec3& to);
  static void EndBeam(EntityHandle& slot);
  // Nothing solid in the launch box: breakables in it break along the flight, and (with the flag)
  // sticky bombs in it take their whole health.
  void BreakTouchedBreakables();
  void CrushTouchedStickyBombs();
  void UpdateCameraFade(f32 dt);
  // The body at the end of the launch (server) or as the net state says (replica).
  void MakeFlightBody();
  void DropFlightBody();
  void DriveFlightBody(const Vec3& velocity, const Quat& rotation);
  void FinishLaunch();
  bool OwnerGone() const;
  void CombatStep(f32 dt);
  void ChooseEnemy();
  void UpdateFireCadence(f32 dt, EngineEntity* target);
  void DieNow();
  static void KilledListener(EngineEntity* listener, EngineEntity* damaged, const DamageInfo& request, f32 damage);
  static void DamagedListener(EngineEntity* listener, EngineEntity* damaged, const DamageInfo& request, f32 damage);

  TurretEntityRef m_owner;
  EntityHandle m_ownerHandle = kNoEntityHandle;
  EntityHandle m_chief = kNoEntityHandle;
  TurretEntityRef m_followTarget;
  TurretEntityRef m_primaryEnemy;
  EntityHandle m_enemy = kNoEntityHandle;
  EntityHandle m_target = kNoEntityHandle;
  bool m_enemyChanged = false;
  bool m_canSeeThrough = true;
  bool m_ignoreNonPriority = false;
  f32 m_damageMul = 1.0f;
  f32 m_projectileSpeedMul = 1.0f;
  f32 m_leviathanDamageMul = 1.0f;
  u32 m_damageFlags = 0;
  u64 m_homingPartTag = 0;
  bool m_crushStickyBombs = false;  // the item-tag bit of "homing_missiles_target_part_tag"; 0 none
  ProjectileParams m_projectile;
  f64 m_targetHoldUntil = 0.0;
  // Flight and launch.
  f32 m_flyHeight = 10.0f;
  f32 m_speedLimit = 60.0f * 0.2777778f;
  f32 m_rotForce = 300.0f, m_linForce = 300.0f;
  f32 m_circleSpeedCoef = 1.0f;
  u8 m_circleSlot = 0;
  Vec3 m_targetPoint;
  f32 m_yaw = 0.0f;
  Vec3 m_velocity;
  f64 m_launchEnd = 0.0;
  f32 m_launchTime = 0.3f;
  f32 m_physicsRadius = 0.0f;
  f32 m_workSoundRangeSq = 0.0f;  // how far "work_sound" carries, squared (0: none)
  bool m_hasBody = false;
  bool m_physicsWanted = false;
  bool m_flightBody = false;
  SpaceShip* m_motor = nullptr;
  f32 m_opacity = 1.0f;
  EntityHandle m_aimBeam = kNoEntityHandle;
  EntityHandle m_designationBeam = kNoEntityHandle;
  i32 m_designatorBone = 0;
  bool m_firedThisFrame = false;
  bool m_outlineRefreshed = false;  // the one outline refresh of the first think has run
  f64 m_stateTimer = 0.0;
  // The 3D route ATTACK follows while its target is out of sight: destination first, the next point
  // to reach last; re-asked at most once a second.
  NavRoute m_path;
  f64 m_repathTime = 0.0;
  // Behaviour.
  i32 m_behaviour = DRONE_DEFAULT;
  StateMachine m_machine;
  f32 m_dodgeTime = 1.0f, m_dodgeDist = 0.0f, m_dodgeShiftCoef = 0.4f;
  bool m_suicideWithoutTarget = false;
  bool m_ignoreOwnersDeath = false;
  bool m_onlyPrimaryEnemy = false;
  bool m_targetAllies = false;
  u32 m_targetSelectorFlags = 0;
  i32 m_shootTargetPriority = 0;
  // Combat.
  const EntityDef* m_projectileDef = nullptr;
  u32 m_shellDef = 0;  // "shell_def": the cases the barrels eject (NameTable id, 0 none)
  const SpellDef* m_spell = nullptr;
  const SpellDef* m_ownerSpell = nullptr;
  i32 m_ownerSpellCharges = -1;
  WeaponParams m_weapon;
  i32 m_muzzles[kMaxBarrels] = {};
  u32 m_barrelCount = 1;
  u32 m_currentBarrel = 0;
  f32 m_fireCooldown = 0.0f;
  f32 m_impulseScale = 1.0f;
  i32 m_ammo = -1;
  f64 m_firingAllowedFrom = 0.0;
  bool m_launchDown = false;
  // "disable_suicide_effect_at_null_ammo": a suicide with no ammunition left goes without its blow.
  bool m_quietAtNoAmmo = false;
  bool m_notAuraHolder = false;  // "not_aura_holder": the drone holds no auras
  Vec3 m_aimPoint;
  Vec3 m_exactPoint{0.0f, 0.0f, 0.0f};  // the target point itself, for perfect aim; zero: none
  bool m_perfectAim = false;
  bool m_highPrecision = false;
  bool m_solutionReady = false;
  TurretAim m_aim;
  AiAimState m_aiAim;
  // Stealth, zone, bonus.
  f32 m_idleStealthDelay = 0.0f;
  f64 m_stealthStart = 0.0;
  bool m_stealthed = false;
  bool m_hiddenByStealth = false;
  bool m_manualLock = false;
  Vec3 m_zoneCentre;
  f32 m_zoneRadius = 0.0f;
  f32 m_laserDuration = 0.0f;
  f64 m_designationEnd = 0.0;
  TurretEntityRef m_designated;
  f32 m_startBonusCoef = 1.0f;
  f64 m_startBonusEnd = 0.0;
  EntityHandle m_startBonusEffect = kNoEntityHandle;  // "bonus_damage_effect", made stopped at spawn
  EntityHandle m_ownerEffect = kNoEntityHandle;       // shows the owner car's drone perk (ModuleSupport.h)
};

Quadrocopter* AsQuadrocopter(EngineEntity* entity);
// Fills the behaviour table in its order: ROOT, FOLLOW_CHIEF, ATTACK, RETURN_TO_CHIEF, EXPLORE, DEFEND,
// CIRCLE_CHIEF.
void DroneStatesFill(StateMachine& machine);
// Room for `count` drones alive at once in the route blocks they fly by (kept for the next drones),
// made when launchers are made (shotroom::SetDroneRoom); asking for no more than before makes nothing.
void KeepDroneRouteRoom(u32 count);
// The shell a drone of the definition fires ("projectile", "Projectile" when absent); null when no
// definition has that name.
const EntityDef* DroneShellOf(const ScriptTable& def);
// A drone kind's gun seen as a launcher: the shell it fires, its launch parameters and one drone's
// shots a second, read as a spawned drone reads them; false without a definition table or a shell.
struct DroneGun {
  const EntityDef* shell = nullptr;
  ProjectileParams launch;
  f32 shotsPerSecond = 0.0f;
};
bool DroneGunOf(const EntityDef& drone, DroneGun& out);
// Room in the world for what the launchers alive bound (shotroom::CountedShells and CountedDrones):
// the drones' and shells' class lists, and the physics records beside those the world holds now; and
// for what each drone adds at its spawn: its countdown, HUD mark and radar vision records, its effects,
// its flight motor and its launch and contact tests' hit lists. Only capacity; never less than before.
void KeepLaunchedEntityRoom(EntityWorld& world);
// The smaller room of the drones' two hit lists.
u32 DroneHitListRoom();

// What the drone asks of the physics wrapper, the AI and the projectiles, filled by their owners (each
// optional; the answer without it beside it).
struct QuadrocopterServices {
  // The sphere body and its controller (none: the drone flies without a body, kinematically).
  bool (*createBody)(Quadrocopter& drone, f32 radius) = nullptr;
  void (*releaseBody)(Quadrocopter& drone) = nullptr;
  // The desired linear velocity handed to the controller, and the body's new orientation.
  void (*driveBody)(Quadrocopter& drone, const Vec3& velocity, const Quat& rotation) = nullptr;
  // The first entity the launch contact box (a cube of edge 1 at the box centre) overlaps under the
  // mask, the owner, other drones and the drone's own hierarchy ignored (none: nothing).
  EngineEntity* (*contact)(Quadrocopter& drone, u32 mask) = nullptr;
  // The car AI's refresh of the drone's memory from what it sees within the aim range, forgetting
  // what lies beyond 1.3 x that range (none: the memory holds what hits and the owner told it).
  void (*refreshMemory)(Quadrocopter& drone, f32 aimRange, bool seeThrough) = nullptr;
  // The car AI's target selector for the gun: the preferred target (held), the primary enemy, the
  // entity to stay near (none: the current enemy).
  EngineEntity* (*chooseTarget)(Quadrocopter& drone, EngineEntity* preferred, EngineEntity* primary,
                                EngineEntity* stayNear) = nullptr;
  // The aim solver: the aim point and whether the solution is ready (none: the box centre, ready).
  // `exactPoint` takes the target point itself, which a perfect-aim shot goes to.
  bool (*solveAim)(Quadrocopter& drone, EngineEntity& target, Vec3* aimPoint, Vec3* exactPoint) = nullptr;
  // Launches one projectile; its network id or -1 (none: no projectile).
  i32 (*launch)(Quadrocopter& drone, const EntityDef& projectileDef, const Transform& frame, i32 projectileId) = nullptr;
  // A trace from `from` to `to` under the mask; true with the hit point (none: no hit).
  bool (*trace)(Quadrocopter& drone, const Vec3& from, const Vec3& to, u32 mask, Vec3* hit) = nullptr;
  // The position of the camera the view draws from, when that is the game's camera and the local
  // player has a car (none: no camera fades drones).
  bool (*fadeCamera)(Vec3* position) = nullptr;
  // Whether the car has made its final blast (none: never).
  bool (*carWrecked)(EngineEntity& car) = nullptr;
  // A 3D route from `from` to `to` into `path` (destination first); false when the level has no 3D
  // navigation (none: no navigation, the drone steers straight).
  bool (*findPath)(Quadrocopter& drone, const Vec3& from, const Vec3& to, const Vec3& velocity, NavRoute& path) = nullptr;
  // Ejects a spent case of the definition (NameTable id) at the transform (none: no cases).
  void (*spawnShell)(Quadrocopter& drone, u32 shellDef, const Transform& at, const Vec3& velocity) = nullptr;
};
QuadrocopterServices& GetQuadrocopterServices();

// The program's answers, installed at start-up where none is: the launch contact box (a cube of edge
// 1 turned with the drone; the owner, other drones and the drone's tree left out), traces leaving out
// the drone's and the owner's trees, the projectile launch with the drone's damage multiplier, spell,
// speed and flags, the car AI's memory refresh and target selector.
EngineEntity* DroneLaunchContact(Quadrocopter& drone, u32 mask);
bool DroneTrace(Quadrocopter& drone, const Vec3& from, const Vec3& to, u32 mask, Vec3* hitPoint);
i32 SpawnDroneProjectile(Quadrocopter& drone, const EntityDef& projectileDef, const Transform& frame, i32 projectileId);
// The terms a drone's shot launches with: its damage flags, shot spell, damage and speed multipliers,
// and the leviathan coefficient (the drone's leviathan multiplier x its weapon's).
struct ShotModifiers DroneShotModifiers(const Quadrocopter& drone);
void DroneRefreshMemory(Quadrocopter& drone, f32 aimRange, bool seeThrough);
EngineEntity* DroneChooseTarget(Quadrocopter& drone, EngineEntity* preferred, EngineEntity* primary,
                                EngineEntity* stayNear);
// The aim solver: the AI's shared aim and fire model from the drone's targeting point 1 m along its
// gun at the target's targeting point, or its priority part's (also the exact point), with the drone's fire rate, projectile
// and "high_precision"; ready in bursts once its reaction has passed, not while the target is hidden.
bool DroneAimModel(Quadrocopter& drone, EngineEntity& target, Vec3* aimPoint, Vec3* exactPoint);
// The part of a target car that "shoot_target_priority" aims at, nearest to `eye`: 1 an important
// part, 2 a weapon, 3 running gear; none for other priorities, other targets or no such part.
EngineEntity* DronePriorityPart(const Quadrocopter& drone, EngineEntity& target, const Vec3& eye);
void InstallDroneServices();
