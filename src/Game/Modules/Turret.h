// `Turret`: the stationary, self-aiming gun of the battle. A deployer places it, a projectile that
// carries one spawns it, or a map places it for its scripts to drive. It has its own health, weapon and
// projectile blocks, up to four muzzles ("fire_01".."fire_04", bone 0 without them), ammunition (-1
// unlimited; the last shot makes it destroy itself), an air-shooting mode, an airstrike mode (its shots
// fall from the sky around it) and a harpoon mode (its projectile carries a rope).
//
// Its think pass: the acting gate, the target choice (through the AI's target chooser; the air-shooting
// and harpoon choices are its own), the aim, the shot cadence (overshoot carried, at most one shot per
// frame) with barrels in turn, and the rope damage ticks. Shots replay on clients through notification
// 0 (the launch frame quantised as the wire carries it). Scripts drive it through the methods of the
// `Turret` script class (TurretScript.cpp).
//
// Net state, after the base entity's: health; target id + 1; priority target id + 1; [radar mode (3
// bits) and revealed flag]; player index; relationship group (u8); ropes attached, shooting, manual
// lock, rope scales applied (bits); owner id + 1; HUD flag; component mask (u8 sticky: bit 0 the
// dye, bit 1 the usable record when the receiving client may use it, bit 2 the calcination, bit 3 the
// countdown), then per set bit its state (the dye's definition index + 1; the countdown's duration and
// end time); rope damage; rope count (u8 sticky) and ids + 1; airstrike radius.
//
// The authoritative copy lives on the server; a replica (entity flag 0x04) runs only the presentation.
// The turrets of each world, and the switches of the collective groups, are kept per world. Main thread
// only.
#pragma once
#include <cmath>

#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"
#include "Game/Car/CarAi/CarAi.h"
#include "Game/Skills/ModuleSupport.h"
#include "Game/Skills/ShieldSkill.h"
#include "Game/Entity/GameRpc.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/Projectile/ProjectileParams.h"
#include "Game/Weapons/WeaponParams.h"

class BitStream;
class EntityWorld;
struct DamageInfo;
struct SpellDef;
struct EntityDef;

// The entity references of turrets and drones: the game's reference (a network id with the level
// serial, or a handle for an entity without one) with the net-state and rope bookkeeping they need.
struct TurretEntityRef {
  Game::EntityReference ref = Game::kNoEntityReference;
  bool scaled = false;  // a rope's break limits took the spawner's scales
  static TurretEntityRef Of(const EngineEntity* e) { return TurretEntityRef{Game::MakeEntityReference(e), false}; }
  static TurretEntityRef FromNetworkId(u32 networkId);
  EngineEntity* Resolve() const { return Game::ResolveEntityReference(ref); }
  // Network id + 1 as the snapshots carry it; 0 for none or a handle reference.
  u32 NetworkIdPlusOne() const { return ref.kind == 0 && ref.index >= 0 ? static_cast<u32>(ref.index) + 1 : 0; }
  bool IsSet() const { return ref.index != -1; }
};

// The aim controller: yaw and pitch (degrees, relative to the turret's frame) turned toward the aim
// point at the rotation speed, held to the limits.
struct TurretAim {
  f32 yaw = 0.0f, pitch = 0.0f;
  f32 yawMin = -180.0f, yawMax = 180.0f, pitchMin = -89.0f, pitchMax = 89.0f;
  // One frame toward the point; a point at the origin (or not finite) leaves the angles.
  void Turn(const Transform& frame, const Vec3& origin, const Vec3& point, f32 degreesPerSecond, f32 dt);
  // The world direction of the current angles.
  Vec3 Direction(const Transform& frame) const;
  // "max_yaw", "min_yaw" (within ±180) and "max_pitch", "min_pitch" (within ±89) of the definition; a
  // missing key keeps its default, a value that is no number is refused, and a minimum above its
  // maximum is swapped with it (logged with `defName`).
  void LoadLimits(const ScriptTable* def, const char* defName);
};

// One harpoon path check: whether the line from the muzzle to the target was clear.
struct TurretPathCheck {
  EntityHandle target = kNoEntityHandle;
  bool clear = false;
  f64 lastCheck = 0.0;
};

struct TurretAimResult {
  bool wantFire = false;
  Vec3 aimPoint{0.0f, 0.0f, 0.0f};
};

struct ActionEventSpawner;
struct PropertyTable;

class Turret : public AnimatedEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr u32 kMaxBarrels = 4;
  static constexpr u32 kMaxPathChecks = 16;
  static constexpr u32 kMaxCollectiveGroup = 8;
  static constexpr u32 kNotifyShot = 0;
  static constexpr u32 kAuraNoActing = 32;  // an aura of this type stops the turret
  static constexpr f64 kPathCheckPeriod = 0.2;
  static constexpr u32 kPathMask = 0x20008007u;
  static constexpr u32 kSuicideFlags = 0xA01u;
  static constexpr u32 kNoKillBlastFlag = 1u << 17;
  static constexpr u32 kSuicideFlag = 1u << 11;
  static constexpr u32 kRopeDamageFlags = 0x420u;

  Turret();
  ~Turret() override;

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  // A model that arrives after the spawn (still loading then) brings its fire bones.
  void OnRenderModelChanged() override;
  void Remove() override;
  // The body of the definition, which takes part in the world's pair filtering; a model with collision
  // data gets its hit objects, and the body then moves from collision layer 1 to 3 (a body in another
  // layer, or none, is an ERROR and stays as it is).
  void InitPhysics() override;
  // What a turret definition loads with the level: its class chain's assets, its projectile's (through
  // that definition's class) and the effects "shot_effect", "multiple_shot_effect" and
  // "airstrike_work_effect".
  static void Precache(struct PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
  // The level's wiring: the "OnDeath" event output, fired with the killer as activator.
  static const PropertyTable s_properties;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  ActionEventSpawner* m_deadEvent = nullptr;
  void OnEntityNotification(u32 number, BitStream& payload) override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  EntityHandle GetOwnerHandle() const override;
  void SetOwner(EngineEntity* owner);
  // True for kinds 0 and 1.
  static bool AnswersKind(u32 kind) { return kind <= 1; }

  // ---- what spawners and rules set ----
  // The health multiplier relative to the last one applied; the health keeps its share of the maximum.
  void SetHealthScale(f32 scale);
  void ApplyMaxRangeMultiplier(f32 m);
  void ApplyOptimalRangeMultiplier(f32 m);
  void SetWeaponDamageScale(f32 scale) { m_weaponDamageScale = scale > 0.0f ? scale : 0.0f; }
  void SetActiveFrom(f64 gameTime) { m_activeFrom = gameTime; }
  void SetAirstrikeRadius(f32 radius) { m_airstrikeRadius = radius; }
  EntityHandle AirstrikeWorkEffect() const { return m_airstrikeWorkEffect; }
  // The effect that shows the owner car's drone perk working on the turret (ModuleSupport.h).
  EntityHandle WorkEffect() const { return m_workEffect; }
  // A shot that places the turret scales the def's harpoon suicide delay and air-shooting distance
  // and time by its modifiers (m + 1 for m >= 0, 1 / (1 - m) below).
  void ApplyDeployModifiers(f32 suicideAfterHarpoonMul, f32 airShootEnemyDistanceMul, f32 airShootTimeMul);
  // The death blast of a turret placed by a shot: the shot's deploy blast; a non-lethal shot
  // (`damage_flags` bit 0x10000000) leaves a turret whose blast is non-lethal too.
  void SetDeployBlast(const ProjectileParams& shot);
  f32 SuicideAfterHarpoon() const { return m_suicideAfterHarpoon; }
  f32 AirShootEnemyDistance() const { return m_airShootEnemyDistance; }
  f32 AirShootTime() const { return m_airShootTime; }
  void SetPriorityTarget(EngineEntity* target) { m_priorityTarget = TurretEntityRef::Of(target); }
  void SetManualLock(bool on) { m_manualLock = on; }
  void SetLeviathanDamageMultiplier(f32 m) { m_leviathanDamageMul = m; }
  f32 LeviathanDamageMultiplier() const { return m_leviathanDamageMul; }
  // A vendetta deploy's factor f on the shots' direct damage (the modifier rule; 0 changes nothing).
  void ApplyVendettaFactor(f32 f) {
    if (std::isfinite(f) && f != 0.0f) m_projectile.damage = ApplyModifier(m_projectile.damage, f);
  }
  void SetRopeScales(f32 breakLimit, f32 delayedBreakLimit, f64 startTime) {
    m_ropeBreakScale = breakLimit;
    m_ropeDelayedBreakScale = delayedBreakLimit;
    m_ropeScaleStart = startTime;
  }
  void SetRopeDamage(f32 damage, f32 interval) {
    m_ropeDamage = damage;
    m_ropeDamageInterval = interval;
  }

  // ---- firing ----
  // One shot from a barrel. On the server `projectileId` is -1 and `frame` null; a replica replays the
  // server's frame. A barrel outside the turret's fires nothing.
  void Fire(i32 projectileId, u32 barrel, const Transform* frame);
  // Server only: the turret's whole health as damage 0xA01 (with bit 17 when `noKillBlast`).
  void Suicide(bool noKillBlast);
  // The damage multiplier of shots and rope ticks: the weapon damage scale x (1 + the owner car's
  // deployable bonus, installed by the car).
  f32 ShotDamageMultiplier() const;
  // The shots per minute the cadence uses: the fire rate, or for an airstrike of radius r
  // clamp(r^2 x rate x 0.003141593, 1, 600).
  f32 CadenceRate() const;
  bool CanAct() const;

  // ---- harpoon ----
  // Server: a rope this turret fired hooked something.
  void OnRopeAttached(EngineEntity& rope);
  // Authority, harpoon: every rope let go and the list emptied (an aura that stops turrets landed).
  void DropRopes();
  // The cached path check of a target; between checks (0.2 s) the answer is blocked.
  bool CheckHarpoonPath(EngineEntity& target);

  // ---- collective switching ----
  // Using a turret of group g toggles the world's bit g - 1 and sets the active flag of every turret
  // of that group (and their children) to it.
  void CollectiveSwitch();
  static u8 CollectiveSwitches(const EntityWorld* world);

  // ---- script control ----
  void ForceAimToPoint(const Vec3& point, f32 w);
  void ForceWantFire(bool on) {
    m_scriptWantFire = on;
    m_scriptControl = true;
  }
  void CancelScriptShooting() {
    m_scriptControl = false;
    m_scriptWantFire = false;
    m_scriptAimPoint = Vec3(0.0f, 0.0f, 0.0f);
  }
  void SetDeathDamageToParent(f32 amount) { m_deathDamageToParent = amount; }

  // ---- state read by tests, the HUD and the deployer ----
  u32 BarrelCount() const { return m_barrelCount; }
  u32 ShotDamageFlags() const { return m_shotDamageFlags; }
  // Bits its shots carry besides their own (a shot that placed it hands some on).
  void AddShotDamageFlags(u32 bits) { m_shotDamageFlags |= bits; }
  bool ManualLock() const { return m_manualLock; }
  EngineEntity* PriorityTarget() const { return m_priorityTarget.Resolve(); }
  u32 CurrentBarrel() const { return m_currentBarrel; }
  i32 Ammo() const { return m_ammo; }
  f32 ShotCooldown() const { return m_shotCooldown; }
  bool IsShooting() const { return m_shooting; }
  bool IsHarpoon() const { return m_isHarpoon; }
  // "is_radar_detectable" (cleared when a harpoon hooks an enemy).
  bool IsRadarDetectable() const { return m_radarDetectable; }
  bool HasExploded() const { return m_exploded; }
  u32 CollectiveGroup() const { return m_collectiveGroup; }
  f32 WeaponDamageScale() const { return m_weaponDamageScale; }
  f32 HealthScale() const { return m_healthScale; }
  EngineEntity* CurrentTarget() const;
  const TurretAimResult& AimResult() const { return m_aim; }
  EntityHandle ShotEffect(u32 barrel) const { return barrel < kMaxBarrels ? m_shotEffects[barrel] : kNoEntityHandle; }
  // Whether a shot shows its muzzle visuals: the turret stands and a camera is within 100 units.
  bool MuzzleVisualsShown() const;
  const TurretAim& Aim() const { return m_aimController; }
  bool ScriptControl() const { return m_scriptControl; }
  const Vec3& ScriptAimPoint() const { return m_scriptAimPoint; }
  const WeaponParams& Weapon() const { return m_weapon; }
  const ProjectileParams& Projectile() const { return m_projectile; }
  bool HighPrecision() const { return m_highPrecision; }
  // The aim model's state of the aim solver (reaction, lead error, bursts); main thread only.
  AiAimState& AiAim() { return m_aiAim; }
  u32 RopeCount() const { return m_ropes.Size(); }
  i32 VisionType() const { return m_visionType; }
  f64 NextRopeTick() const { return m_nextRopeTick; }
  // The world position of a barrel's muzzle.
  Vec3 MuzzlePoint(u32 barrel) const;
  // The centre of the world bounding box.
  Vec3 BoxCentre() const;
  // The cached sight to its targets (one trace every 0.2 s at most; the default sight service).
  LineOfSightCache& Sight() { return m_sight; }
  // The launch frame of a server shot from `barrel` (airstrike or spread around the aim).
  Transform LaunchFrame(u32 barrel) const;

  // The turrets of a world (unordered).
  static u32 CountIn(const EntityWorld* world);
  static Turret* AtIn(const EntityWorld* world, u32 index);

  // The turret's own shield (its definition's "shield_def"), which a deployer scales.
  ShieldComponentRecord& ShieldRecord() { return m_shield; }

 private:
  friend struct TurretAccess;
  void ReadDefKeys(const ScriptTable& def);
  // The records every turret carries: its navigation obstacle ("static_obstacle", else "obstacle",
  // default on), the aggro, calcination and damage records of a damageable one, the health effects,
  // the assist tracking and the item tags.
  void AddSpawnComponents(const ScriptTable* def);
  void FindFireBones();
  // The "shot_effect" at every fire bone that has none yet, stopped; the airstrike work effect.
  void MakeShotEffects();
  // An airstrike turret's work effect (parameter 0 its radius / 100 within [0, 1], 1 whether it
  // shoots) and its looping work sound on channel 4 with its "shooting" parameter.
  void UpdateAirstrikeVisuals();
  void ChooseTarget(bool acting);
  EngineEntity* ChooseAirTarget() const;
  EngineEntity* ChooseHarpoonTarget();
  void PruneRopes();
  void ComputeAim();
  void RunCadence(f32 dt);
  void TickRopeDamage();
  // Where the local player plays: each rope that holds the player's entity (or a game entity the
  // player's entity sits above) sends the "being_damaged_by_vib" haptic event while ropes hurt.
  void RunHarpoonHaptics();
  void ApplyRopeScales(f64 now);
  void OnDamaged(const DamageInfo& request, f32 damage);
  void OnKilled(const DamageInfo& request);
  void Explode();
  static void DamagedListener(EngineEntity* listener, EngineEntity* damaged, const DamageInfo& request, f32 damage);
  static void KilledListener(EngineEntity* listener, EngineEntity* damaged, const DamageInfo& request, f32 damage);

  TurretEntityRef m_owner;
  EntityHandle m_ownerHandle = kNoEntityHandle;
  WeaponParams m_weapon;
  ProjectileParams m_projectile;
  u32 m_collectiveGroup = 0;
  i32 m_ammo = -1;
  i32 m_fireBones[kMaxBarrels] = {0, 0, 0, 0};
  u32 m_barrelCount = 1;
  f32 m_shotCooldown = 0.0f;
  u32 m_currentBarrel = 0;
  f32 m_deathDamageToParent = 0.0f;
  f32 m_weaponDamageScale = 1.0f;
  f32 m_healthScale = 1.0f;
  f32 m_suicideAfterHarpoon = 0.0f;
  f32 m_leviathanDamageMul = 1.0f;
  u32 m_shotDamageFlags = 0;
  EntityHandle m_currentTarget = kNoEntityHandle;
  bool m_shotEffectsMade = false;
  EntityHandle m_shotEffects[kMaxBarrels] = {kNoEntityHandle, kNoEntityHandle, kNoEntityHandle, kNoEntityHandle};
  TurretEntityRef m_priorityTarget;
  bool m_shieldStarted = false;
  bool m_noRopeToLeviathans = false;
  bool m_ropesAttached = false;
  bool m_ropeScalesApplied = false;
  bool m_manualLock = false;
  f32 m_ropeDamage = 0.0f;
  f32 m_ropeDamageInterval = 1.0f;
  f64 m_nextRopeTick = 0.0;
  u32 m_maxRopes = 0;
  f32 m_ropeBreakScale = 1.0f, m_ropeDelayedBreakScale = 1.0f;
  f64 m_ropeScaleStart = 0.0;
  InlineVector<TurretEntityRef, 8> m_ropes;
  bool m_scriptControl = false;
  bool m_scriptWantFire = false;
  Vec3 m_scriptAimPoint{0.0f, 0.0f, 0.0f};
  TurretAimResult m_aim;
  AiAimState m_aiAim;
  i32 m_visionType = 6;
  TurretAim m_aimController;
  f64 m_activeFrom = 0.0;
  const EntityDef* m_projectileDef = nullptr;
  bool m_isHarpoon = false;
  bool m_highPrecision = false;
  bool m_radarDetectable = false;
  bool m_airShooting = false;
  f32 m_airShootTime = 0.0f;
  f32 m_airShootEnemyDistance = 0.0f;
  f64 m_airShootDeadline = 0.0;
  f32 m_airstrikeRadius = 0.0f;
  bool m_hasShotGrainSound = false;
  bool m_hasAirstrikeSound = false;                   // "airstrike_work_sound" is named
  EntityHandle m_airstrikeWorkEffect = kNoEntityHandle;  // "airstrike_work_effect" at "airstrike_work_fx"
  EntityHandle m_workEffect = kNoEntityHandle;
  u32 m_damagedHaptic = 0;  // "being_damaged_by_vib", interned
  bool m_shooting = false;
  bool m_exploded = false;
  bool m_explodeOnKilled = false;
  bool m_explodeOnSuicide = false;
  bool m_firstThinkDone = false;
  const SpellDef* m_ropeSpell = nullptr;
  const SpellDef* m_spell = nullptr;
  ShieldComponentRecord m_shield;
  InlineVector<TurretPathCheck, kMaxPathChecks> m_pathChecks;
  f64 m_nextPathCheck = 0.0;
  LineOfSightCache m_sight;
};

Turret* AsTurret(EngineEntity* entity);
// A direction drawn from the shared generator within `degrees` of the unit `axis` (uniform over the
// cone's cap); the axis itself for no spread.
Vec3 UnitSpreadDirection(const Vec3& axis, f32 degrees);
// With car_applyConsoleModifiers set, a positive "console_health_coef" of a turret's or a drone's
// definition multiplies its maximum health; the health keeps its share (a maximum of 0 counts as all).
void ApplyConsoleHealthCoef(EngineEntity& unit, const ScriptTable* def);

// The script methods' steps that tests and other callers reach without a script.
namespace TurretScript {
// On: the damageable flag, and the aggro and calcination records when missing; off: the flag cleared.
void SetDamageable(Turret& turret, bool on);
// Authoritative copy only: adds (once) or removes the HUD record.
void ShowInHud(Turret& turret, bool on);
// Radar mode "vision_always" while on, the turret's own vision type when off; logged without a radar
// record.
void SetRadarVisionAlways(Turret& turret, bool on);
}  // namespace TurretScript

// What the turret asks of the AI and of the projectiles, filled at start-up by their owners (each
// optional; the answer without it beside it). The car modules install the projectile launch.
struct TurretServices {
  // The AI's target chooser given the turret, its game layer, the weapon range, the current and the
  // priority target (none: no target).
  EngineEntity* (*chooseTarget)(Turret& turret, u32 gameLayer, f32 range, EngineEntity* current,
                                EngineEntity* priority) = nullptr;
  // The AI's refresh of the turret's memory from what it sees within `seeRadius`, forgetting what lies
  // beyond `forgetRadius` (none: the memory holds what hits and the owner told it). It runs before the
  // owner's memory is merged in, so the owner's far knowledge survives the forgetting.
  void (*scanMemory)(Turret& turret, f32 seeRadius, f32 forgetRadius) = nullptr;
  // The aim solver: fills the aim point and whether to fire at the target from `origin` (none: aim at
  // the target's box centre and fire).
  bool (*solveAim)(Turret& turret, EngineEntity& target, const Vec3& origin, TurretAimResult* out) = nullptr;
  // Spawns one projectile of the definition at the frame and launches it with the turret's block;
  // returns its network id (-1 without one) or kLaunchFailed.
  i32 (*launch)(Turret& turret, const EntityDef& projectileDef, const Transform& frame, i32 projectileId) = nullptr;
  // A clear line from the muzzle to the target under the mask, ignoring the turret (none: clear).
  bool (*traceLineClear)(Turret& turret, const Vec3& from, const Vec3& to, u32 mask) = nullptr;
  // Sight from the turret to the target (none: visible; the car modules install the cached sight,
  // `TurretCachedSight`).
  bool (*visible)(Turret& turret, EngineEntity& target) = nullptr;
  // The owner car's deployable damage bonus b in 1 + b (none: 0).
  f32 (*ownerDamageBonus)(Turret& turret, EngineEntity& owner) = nullptr;
  // Whether the rules have deployables die with their owner (none: false), and whether the rules' game
  // mode lets units act (none: a rules' game mode acts only in the running stage, 5).
  bool (*deployablesDieWithOwner)() = nullptr;
  bool (*rulesLetAct)() = nullptr;
  // The hooked entity of a rope and the rope's detach (none: no rope resolves to a hooked entity).
  EngineEntity* (*ropeHooked)(EngineEntity& rope) = nullptr;
  void (*detachRope)(EngineEntity& rope) = nullptr;
  // Multiplies the rope's "limit_for_break" and "limit_for_break_delay" (none: nothing).
  void (*scaleRopeLimits)(EngineEntity& rope, f32 breakScale, f32 delayedBreakScale) = nullptr;
  // The part of a hooked car part's weld group that a rope tick damages (none: the hooked entity).
  EngineEntity* (*ropeDamageTarget)(EngineEntity& hooked) = nullptr;
  // Whether the car is a leviathan (none: no car is).
  bool (*isLeviathan)(EngineEntity& car) = nullptr;
  // The top of the level's bounds plus its sky offset (none: 4096).
  f32 (*levelTop)(const EntityWorld* world) = nullptr;
  // The rules' turret scales of a relationship group while they run (their state 5); false otherwise
  // (none: both 1).
  bool (*scalesFor)(i32 relationshipGroup, f32* damageScale, f32* healthScale) = nullptr;
  static constexpr i32 kLaunchFailed = -2;
};
TurretServices& GetTurretServices();
// The airstrike work effect's two parameters for a radius and the shooting state.
void AirstrikeEffectParams(f32 radius, bool shooting, f32 out[2]);
// The program's harpoon answers, installed at start-up where none is: a rope's hooked entity and its
// detach, the break-limit scales (once per rope), the leviathan test (car class 1), the rope tick's
// part (the most health among the hooked part and its weld neighbours, those passing no damage on
// first) and the muzzle-to-target path trace.
void InstallTurretRopeServices();
// The aim solver: the shared aim and fire model of the AI from `origin` at the target's targeting
// point, with the turret's fire rate and projectile (lead, drop, homing) and its "high_precision";
// it fires in bursts once its reaction time has passed, and not while the target is hidden.
bool TurretAimModel(Turret& turret, EngineEntity& target, const Vec3& origin, TurretAimResult* out);
// The aim model's settings for a placed unit's gun: its fire rate and its shot's flight (lead, drop,
// homing); a tracer counts as instant.
WeaponAiSettings UnitShotAimSettings(const ProjectileParams& shot, f32 fireRate);

// The default launch: the projectile definition spawned at the frame in the turret's world, its owner
// the turret's owner, launched with the turret's projectile block.
i32 SpawnTurretProjectile(Turret& turret, const EntityDef& projectileDef, const Transform& frame, i32 projectileId);
// The terms a turret's shot launches with: its damage flags and multiplier, and the leviathan
// coefficient (the turret's leviathan multiplier x its weapon block's).
struct ShotModifiers TurretShotModifiers(const Turret& turret);
// The launch of turrets and drones: the definition spawned at the frame in the shooter's world and
// layer, credited to `owner` (the shooter without one), launched with the block under the shot's
// modifiers; the network id (-1 without one) or kLaunchFailed.
struct ShotModifiers;
i32 SpawnUnitProjectile(EngineEntity& shooter, EntityHandle owner, const EntityDef& projectileDef, const Transform& frame,
                        i32 projectileId, const ProjectileParams& block, const ShotModifiers& shot, i32 burstSize,
                        EngineEntity** spawned = nullptr);
// The default sight: the world's shared sight answer for the pair (reused up to 0.5 s), seen when no
// obstruction bit but concealment is set; a replica, or a world without the game's services, sees
// nothing.
bool TurretCachedSight(Turret& turret, EngineEntity& target);
