// What the weapons ask of the subsystems above or beside them that are not built yet: the car's part
// sounds (a definition key of the weapon played, looped or stopped through its car) and the shot's
// projectile launch. Each hook is optional; without it the step does nothing. The car's sound code and
// the projectiles install theirs. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class Car;
class EngineEntity;
class Weapon;
struct ProjectileParams;
enum class PerkMechanic : i32;

// The current stage of a part's perk component as the weapon's hit rules read it: its kind, whether
// it ignores blasts flagged by the projectile code, whether it is closed to progress, the threshold a
// blast value must reach, the step a qualifying blast adds and the decrement a miss takes (with the
// stage's own flag).
struct WeaponPerkStage {
  i32 kind = 0;
  bool ignoresFlaggedBlasts = false;
  bool closed = false;
  f32 threshold = 0.0f;
  i32 step = 0;
  f32 decrement = 0.0f;
  i32 flag = 0;
};

struct WeaponServices {
  // The weapon's definition key `key` (an event name) on its car: a one-shot, a loop, a stop.
  void (*playPartSound)(Car& car, Weapon& weapon, const char* key) = nullptr;
  void (*playPartLoop)(Car& car, Weapon& weapon, const char* key) = nullptr;
  // The same loop in its perk variant and with its "heat" parameter (none: the plain loop).
  void (*playVariantLoop)(Car& car, Weapon& weapon, const char* key, bool perkVariant, f32 heat) = nullptr;
  void (*stopPartLoop)(Car& car, Weapon& weapon, const char* key) = nullptr;
  // A parameter of the weapon's running sound under a definition key (an event without the parameter,
  // or no sound running, takes nothing; none: nothing).
  void (*partSoundParam)(Car& car, Weapon& weapon, const char* key, const char* param, f32 value) = nullptr;
  // Launches the shot's projectiles. On the authority it launches `pellets` and fills the shot's
  // list (network id, launch transform) for the notification, returning how many it launched; on a
  // client copy it launches copies of the shot's list with the server's ids. 0 without the projectile
  // code.
  u32 (*launchProjectiles)(Weapon& weapon, u32 pellets, struct WeaponShotRecord& shot) = nullptr;
  // The weapon's launch blocks computed again for the car it sits on (its item, the cabin, the car's
  // other items), at each read of its parameters on a car; none: every shot uses the definition's.
  void (*computeCarBlocks)(Weapon& weapon, Car& car) = nullptr;
  // The launch block the weapon's shots of description `index` use (null: none, or no projectile code).
  const ProjectileParams* (*projectileBlock)(const Weapon& weapon, u32 index) = nullptr;
  // Whether the turret at (yaw, pitch) degrees touches the car's own parts with its barrels or body
  // (the car's part collision tests); without it every direction within the limits is free.
  bool (*barrelBlocked)(Weapon& weapon, f32 yaw, f32 pitch) = nullptr;
  // The turret's "turn_sound" on its car, started (or kept) with its two turning parameters or
  // stopped; `local` picks the own car's variant (none: silence).
  void (*turnSound)(Weapon& weapon, Car* car, bool play, bool local, bool horizontal, bool vertical) = nullptr;

  // ---- hits (the car parts' perk components, the game UI, the projectiles) ----
  // The perk component of `owner` (the weapon, or its car) hears a hit or a miss: the enemy flag, the
  // hit distance and the flag byte (none: nothing).
  void (*perkComponentHit)(EngineEntity& owner, bool enemy, f32 distance, u8 flag) = nullptr;
  // The weapon's perk-component stage (none or null: no stage), its progress moved by `delta` with
  // `flag`, a stage left, and a kind-12 stage's shot counted down (leaving it when the shots run out).
  WeaponPerkStage* (*perkComponentStage)(Weapon& weapon) = nullptr;
  void (*perkStageAddProgress)(Weapon& weapon, f32 delta, i32 flag) = nullptr;
  void (*perkStageLeave)(Weapon& weapon) = nullptr;
  void (*perkStageCountShot)(Weapon& weapon) = nullptr;
  // A burst ended with `count` shots unfired: a kind-12 stage counts them off (none: nothing).
  void (*perkStageUnfiredShots)(Weapon& weapon, u32 count) = nullptr;
  // The part's stack effect (none: nothing shows).
  void (*playStackEffect)(Weapon& weapon) = nullptr;
  // The game UI hears the perk-stack event (none: nothing).
  void (*perkStackEvent)(Weapon& weapon, PerkMechanic mechanic) = nullptr;
  // Whether the projectile is a ball lightning that no merge removed (none: it is not one).
  bool (*ballLightningUnmerged)(EngineEntity& projectile) = nullptr;
  // Stops a projectile in flight (none: it flies on).
  void (*stopProjectile)(EngineEntity& projectile) = nullptr;
  // The weapon's shot projectile detonated at its "fire_01" bone as a blast owned by its car, its
  // damage and blast impulses multiplied as given (the projectiles' blast damage; none: no blast).
  void (*detonateAtWeapon)(Weapon& weapon, f32 damageMul, f32 impulseMul) = nullptr;
  // The car's shot-boost window is running (none: never).
  bool (*shotBoostWindow)(const Car& car) = nullptr;
  // The entity highlight (the content code's outline): mode 1 or 2 for `seconds`, with its colour,
  // intensity and border width; it reaches the clients when the entity is replicated (none: nothing).
  void (*highlightEntity)(EngineEntity& entity, i32 mode, f32 seconds, const Vec4& colour, u16 intensity,
                          f32 borderWidth) = nullptr;
  // ---- shot presentation (the car's presentation, its lights, the pad, the shells' pools) ----
  // Whether the car's presentation is suppressed (none: never).
  bool (*presentationSuppressed)(const Car& car) = nullptr;
  // The muzzle-flash light restarted at the firing bone's frame, moved 0.2 x its radius forward (none: no light).
  void (*muzzleFlash)(Weapon& weapon, const struct WeaponMuzzleFlash& flash, const struct Matrix4& frame) = nullptr;
  // The weapon's "gamepad_rumble" for the local player's car (none: no rumble).
  void (*rumble)(Weapon& weapon) = nullptr;
  // A spent case of the definition at the transform with the velocity (none: no shells).
  void (*spawnShell)(Weapon& weapon, u32 shellDef, const struct Transform& transform, const Vec3& velocity,
                     bool fromLocalPlayer) = nullptr;
  // ---- the ballistic sight (the shot road, the projectiles) ----
  // The launch of the weapon's current projectile from its aimed fire frame: position, velocity
  // (the frame's forward axis times the description's speed, turned by its launch angle, plus the
  // car's motion when the description inherits it), the launch pitch in degrees and the world's
  // gravity times the description's factor (none or false: no prediction).
  bool (*artilleryLaunch)(Weapon& weapon, Vec3* position, Vec3* velocity, f32* pitchDeg, Vec3* gravity) = nullptr;
  // The trajectory predictor with the car left out and the weapon as the shooter: impact point and
  // normal, flight time and the further value; the answer is its hit flag (none: no prediction).
  bool (*predictTrajectory)(Weapon& weapon, const Vec3& position, const Vec3& velocity, const Vec3& gravity,
                            Vec3* impact, Vec3* normal, f32* flightTime, f32* extra) = nullptr;
  // The projectiles' spawner for a merged ball lightning: the averaged payload, the owner and shooter
  // values, the transform and the server's network id (none on the server); null when none was made.
  EngineEntity* (*spawnMergedProjectile)(EngineEntity& ball, const struct BallLightningPayload& payload,
                                         u32 ownerHandle, i32 shooterValue, const struct Transform& at,
                                         u32 networkId) = nullptr;
  // The current projectile's launch speed (m/s) and vertical gravity (the world's G times its
  // multiplier, negative downward) for the artillery range model (none or false: no model).
  bool (*projectileBallistics)(Weapon& weapon, f32* speed, f32* verticalGravity) = nullptr;
  // A live movement part of the car has its activity flag set (none: none has).
  bool (*anyMovementPartFlagged)(const Car& car) = nullptr;
  // The weapon leaves its car ("detach_after_activation"; none: it stays).
  void (*detachFromCar)(Weapon& weapon) = nullptr;
  // ---- the rope a harpoon leaves (the car modules' rope) ----
  // Releases the rope with its two flags (sent to the clients; none: nothing).
  void (*releaseRope)(EngineEntity& rope, bool a, bool b) = nullptr;
  // What the rope holds and where: the held entity (null none), the hook point, its expiry game time
  // (0 none), whether it is anchored to the world or a static body, and the kept damage-flag bits 6 and
  // 12 of the harpoon hit (none: false).
  bool (*ropeState)(EngineEntity& rope, EngineEntity** held, Vec3* hookPoint, f64* expiry, bool* anchored,
                    u32* keptFlags) = nullptr;
  // ---- the exploding spear (the projectiles' explosion events, the pad) ----
  // Hears that the blast went off at the tip, after its damage and its explosion event (none: nobody
  // listens).
  void (*spearExploded)(class ExplodingSpear& spear, Car& car, const Vec3& tip, const Vec3& backward) = nullptr;
  // Hears "UpdateCooldownSound" run on this machine, after the spear played its sound (none: nobody).
  void (*spearCooldownEnded)(class ExplodingSpear& spear) = nullptr;
  // A client heard the server's blast feedback: the local player's haptic event (none: nothing).
  void (*spearBlastFeedback)(class ExplodingSpear& spear) = nullptr;
  // The car's damage factor for a damage kind (none: 1).
  f32 (*carDamageFactor)(const Car& car, u32 kind) = nullptr;
  // ---- targets of the guided and self-aiming families (the car's sight, its control records) ----
  // Whether the car detects `target` and sees it, directly or through the visibility cache with
  // tolerance 0.5 and none of the bits 0xF1 (none: seen).
  bool (*targetSeen)(const Car& car, EngineEntity& target) = nullptr;
  // The projectile the car's player steers (none: none) and the car's steering input in [-1, 1].
  EngineEntity* (*controlledProjectile)(const Car& car) = nullptr;
  f32 (*steeringInput)(const Car& car) = nullptr;
  // The 64-bit bit of an item tag name (none or 0: the name has no bit).
  u64 (*itemTagBit)(const char* name) = nullptr;
  // The car holds its aim (the aim hold control) and looks around (its look-around control flag);
  // none: neither.
  bool (*aimHeld)(const Car& car) = nullptr;
  bool (*lookingAround)(const Car& car) = nullptr;
  // ---- the lightning gun (the physics' cone query, the game materials, the item tables) ----
  // The entities a cone with its apex at `origin` opening along `direction` touches, at most `max`
  // (none: the physics world's cone contacts).
  u32 (*coneContacts)(Weapon& weapon, const Vec3& origin, const Vec3& direction, f32 height, f32 radius,
                      struct LightningContact* out, u32 max) = nullptr;
  // Whether a game material is a metal ("is_metal"), and the default material of an entity (none:
  // no metal, -1).
  bool (*isMetalMaterial)(i32 material) = nullptr;
  // The "loop_sound" of a game material's impact sub-table named by `impactType` (interned names; 0
  // when the material, the sub-table or the key is missing; none: 0).
  u32 (*impactLoopSound)(i32 material, u32 impactType) = nullptr;
  // Its "loop_particle_effect" likewise, and whether the sub-table sets "ricochet" (none: 0).
  u32 (*impactLoopEffect)(i32 material, u32 impactType, bool* ricochet) = nullptr;
  // The ground effect a shot raises on a surface material, kind 1 cannon or 2 howitzer, with the
  // material's three effect values in x, y, z; 0 when the material names none.
  u32 (*groundShotEffect)(i32 material, u32 kind, Vec4* values) = nullptr;
  i32 (*defaultMaterial)(const EngineEntity& entity) = nullptr;
  // A float key of the weapon's item definition (perk false) or of its item's perk (true); false when
  // missing (none: the keys are read from the weapon's own definition).
  bool (*itemKey)(const Weapon& weapon, bool perk, const char* key, f32* out) = nullptr;
  // The heat share ("calcination_inc") of the weapon's current projectile description (none: 0).
  f32 (*currentCalcination)(const Weapon& weapon) = nullptr;
  // The farthest swarm-strike aim the car allows, metres (none: the weapon's range).
  f32 (*swarmAimDistance)(const Car& car) = nullptr;
  // The car's player now steers `projectile` (its controlled-projectile reference; none: nothing).
  void (*setControlledProjectile)(Car& car, EngineEntity& projectile) = nullptr;
  // ---- contact saws (the car's sounds, the effects, the pad, the perk table, the car's combat rules) ----
  // Whether a blade (a saw, a shredder, a car's cabin saw) passes over an overlap hit: the level,
  // removed, dead or undamageable things, shields and breakables, friends, its own car and what hangs
  // below it (the car parts' cutting-blade rules; none: nothing is cut).
  bool (*meleeContactSkip)(EngineEntity& blade, EngineEntity* body, EngineEntity* hit, u32 flags) = nullptr;
  // The rumble event of a name (-1 when none has it; none: no rumble).
  i32 (*rumbleEventIndex)(const char* name) = nullptr;
  // The definition table a perk definition was read from (none or null: no perk box).
  const class ScriptTable* (*perkTable)(const struct PerkDef& perk) = nullptr;
  // Hears what a saw box's effects were told now (play or stop, parameters, the burn point), after the
  // saw drove its own effect entities; the default state stops them all (none: nobody listens).
  void (*sawBoxEffects)(EngineEntity& owner, u32 slot, const struct SawBoxEffectState& state) = nullptr;
  // The thin slab swept from `from` to `to` with the melee contact rules: the first hit point and its
  // fraction of the way; false without a hit (none: no hit).
  bool (*sawSweep)(EngineEntity& owner, const Vec3& halfExtents, const struct Quat& rotation, const Vec3& from,
                   const Vec3& to, Vec3* point, f32* fraction) = nullptr;
  // A work sound of the owner (its definition key) looped or stopped on the car. `paramName` null: a
  // `param` of 0 or more is the cue's first parameter ("perk_active", 0 or 1); else the cue parameter of
  // that name takes `param` as it is (the wheel saw's "rpm") (none: silence).
  void (*sawSound)(Car& car, EngineEntity& owner, const char* key, bool play, const char* paramName,
                   f32 param) = nullptr;
  // A sound of the owner (its definition key) played once on the car (none: silence).
  void (*sawSoundOnce)(Car& car, EngineEntity& owner, const char* key) = nullptr;
  void (*stopSawSoundOnce)(Car& car, EngineEntity& owner, const char* key) = nullptr;
  // The car's two sound-suppression flags, its out-of-action flag, a boost state and a cabin ability
  // of a kind switched on (none: none of them).
  bool (*sawSoundsSuppressed)(const Car& car) = nullptr;
  bool (*carOutOfAction)(const Car& car) = nullptr;
  bool (*carInBoostState)(const Car& car, i32 state) = nullptr;
  bool (*cabinAbilityOn)(const Car& car, i32 kind) = nullptr;
  // The local player's car (none: none).
  Car* (*localPlayerCar)() = nullptr;
  // The rumble event on the victim's pad (with its haptic event) or on the owner's side.
  void (*sawRumble)(Car& car, EngineEntity& owner, i32 event, bool victimSide) = nullptr;
  // The car's damage multiplier for a weapon's damage kind, told whether it is a weapon saw that does
  // not burn (false for the beam and column weapons, which ask it too) and whether the target is a
  // leviathan (none: 1).
  f32 (*sawDamageFactor)(const Car& car, u32 kind, bool cuttingWeapon, bool leviathanTarget) = nullptr;
  // The car's "combo_saw_damage_mul" while its own cabin saw has boxes, works and is not `saw`, else 0
  // (none: 0).
  f32 (*comboSawDamageMul)(const Car& car, const class SawWeaponLogic& saw) = nullptr;
  // The speed-threshold multiplier of the saw's speed band, with the car's
  // "threshold_speed_and_odometer_mul" when the owner is flagged for it (none: the car's threshold
  // speed multiplier).
  f32 (*sawSpeedThresholdMul)(const Car& car, const EngineEntity& owner) = nullptr;
  // The car used a weapon: its stealth ends and the weapon-use perks count it (none: nothing).
  void (*carWeaponUsed)(Car& car) = nullptr;
  // Hears that a shredder's blade broke off here, after the gun played its detach effect and sound and
  // hid its pre-deployed models (the effect's interned name; none: nobody listens).
  void (*shredderDetachEffect)(class Weapon& gun, u32 effectName) = nullptr;
};
WeaponServices& GetWeaponServices();
