// What a projectile tells the layers above it: the weapon that fired it hears each first hit, the
// end of a shot that hit nothing and the outcome of each blast; a shield it strikes shows the hit. The
// weapons and the car modules sit above the projectiles, so the application fills these slots at
// start-up; an empty slot does nothing (and a shield test answers "not a shield"). Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

class AuraEntity;
class EngineEntity;
class Projectile;
struct DamageInfo;
struct Matrix4;
struct PerkDef;
struct SpellDef;
struct SweepHit;

// What the shot reads of its launcher's perk: the mechanics number, its damage factor, its second
// value, its range in metres (0 unset) and its flag.
struct ShotPerkRecord {
  i32 kind = 0;
  f32 value = 0.0f;
  f32 second = 0.0f;
  f32 range = 0.0f;
  bool flag = false;
};
// The mechanics numbers the shot rules know.
constexpr i32 kShotPerkLongRange = 7;
constexpr i32 kShotPerkTakeItSlow = 24;
constexpr i32 kShotPerkOmegaOfBurst = 37;
constexpr i32 kShotPerkVoidBlast = 43;

// Who deals a blast that passes a car's decorations: the shot's source (a projectile, or the launcher
// of an instant shot, whose game layer the pass traces in), its owner, weapon and shot tag.
struct DecorPassShot {
  EngineEntity* source = nullptr;
  EntityHandle owner = kNoEntityHandle;
  EntityHandle weapon = kNoEntityHandle;
  i32 shotTag = 0;
};

struct ProjectileFeedback {
  // The weapon `weapon` hears a hit on `target` by `projectile` (null for a blast or an instant
  // shot) `distance` metres into the flight, with the shot's launcher flag, its distance-override
  // entity and distance, and its feedback value.
  void (*weaponHit)(EngineEntity& weapon, EngineEntity* target, EngineEntity* projectile, f32 distance,
                    u8 launcherFlag, EntityHandle overrideEntity, f32 overrideDistance, i32 feedback) = nullptr;
  // The shot of `projectile` ended without a hit.
  void (*weaponMiss)(EngineEntity& weapon, u8 launcherFlag, EngineEntity* projectile) = nullptr;
  // The shot of `weapon` ended in a hit that placed no turret: a shell the weapon waits for is back.
  void (*weaponProjectileHit)(EngineEntity& weapon) = nullptr;
  // A blast credited to `weapon` is over: whether it hit a hostile target, the shot's distance and
  // the blast's two perk flags.
  void (*weaponBlast)(EngineEntity& weapon, bool hostileHit, f32 shotDistance, bool perkFlagA, bool perkFlagB) = nullptr;
  // Whether `owner` is a car whose perk is the fire perk (kind 86): its burning shots blast in the
  // perk's look. Empty: no owner has it.
  bool (*ownerFirePerk)(const EngineEntity& owner) = nullptr;
  // The weapon's perk scale of a shot's damage (stacks or charge of its perk; 1 without one). Empty: 1.
  f32 (*weaponDamageScale)(EngineEntity& weapon) = nullptr;
  // The weapon's victim-tag perk (kind 47) raises the direct damage of a hit on a target carrying one
  // of the perk's tags: perk value + 1, else 1. `whileCounterSet`: only while the perk's first counter
  // is not 0 (the shot left with the clip full). Empty: 1.
  f32 (*weaponVictimTagScale)(const EngineEntity& weapon, const EngineEntity& target, bool whileCounterSet) = nullptr;
  // Whether the weapon's burst perk counters meet: its hits in the burst reached the burst's size. An
  // instant shot whose perk is the burst perk (kind 37) blasts only then. Empty: they never meet.
  bool (*weaponBurstPerkDone)(const EngineEntity& weapon) = nullptr;
  // The heat a hit adds for the weapon's burst perk (kind 37) while the perk holds a charge: the perk's
  // calcination bonus; 0 otherwise. Empty: 0.
  f32 (*weaponBurstPerkHeat)(const EngineEntity& weapon) = nullptr;
  // A blast hurt a part hostile to the weapon: the weapon's parts-hit perk (kind 59) counts one more
  // hit. Empty: nothing counts.
  void (*weaponBlastPartHit)(EngineEntity& weapon) = nullptr;
  // A shot hit `target`: the gameplay rules hear of it, with the shot's owner, its player index and
  // whether a rope was attached, when the target asked for it and rules exist. Empty: nobody hears.
  void (*reportHitToRules)(EngineEntity& target, EntityHandle owner, i32 playerIndex, bool ropeAttached) = nullptr;
  // The shot's own health ran out (it is about to detonate): the rules may score its interception.
  // Empty: nobody scores.
  void (*shotDown)(Projectile& projectile, const DamageInfo& damage) = nullptr;
  // What a weapon that deals damage itself loses per part when its current projectile parameters
  // pierce ("damage_penetration_reduction_piercing"); 0 for anything else. Empty: 0.
  f32 (*weaponPiercingLoss)(const EngineEntity& source) = nullptr;
  // The record of the shot's perk (the launch block's `perk`); false (or empty): no perk rule applies.
  bool (*shotPerk)(const PerkDef& perk, ShotPerkRecord* out) = nullptr;
  // Whether the entity is an energy shield, and its hit reaction at the world point.
  bool (*isShield)(const EngineEntity& entity) = nullptr;
  void (*shieldHit)(EngineEntity& shield, const Vec3& position) = nullptr;
  // The shield a shield projectile carries (the car modules' shield component): made from the
  // projectile definition's "shield_def" and brought up on `projectile`; its entity, radius and scale.
  // False (or empty): no shield, the projectile stays an ordinary one.
  bool (*activateShield)(Projectile& projectile, EntityHandle* shield, f32* radius, f32* scale) = nullptr;
  // What a shield flight's overlap test reads of a shield it meets: "is_deals_damage" and radius x scale.
  bool (*shieldOverlapInfo)(const EngineEntity& shield, bool* dealsDamage, f32* effectiveRadius) = nullptr;
  // What a shield flight tells its own shield (which passes it on to the clients): a part it damaged,
  // and the mask of the player slots whose parts one overlap test damaged.
  void (*shieldPartHit)(EngineEntity& shield, EngineEntity& part) = nullptr;
  void (*shieldPlayersHit)(EngineEntity& shield, u32 playerMask) = nullptr;
  // A wire sphere among the debug shapes that stay on screen a while (the shield flight's tests).
  void (*debugSphere)(const Vec3& centre, f32 radius, u32 argb) = nullptr;
  // A line and a wire sphere among the debug shapes, shown for `seconds` (the instant shots' traces).
  void (*debugTimedLine)(const Vec3& from, const Vec3& to, u32 argb, f32 seconds) = nullptr;
  void (*debugTimedSphere)(const Vec3& centre, f32 radius, u32 argb, f32 seconds) = nullptr;
  // The box [localMin, localMax] placed by `world`, and a world text, shown for `seconds` (the bombs'
  // and areas' debug drawing).
  void (*debugTimedBox)(const Matrix4& world, const Vec3& localMin, const Vec3& localMax, u32 argb, f32 seconds) = nullptr;
  void (*debugTimedText)(const Vec3& at, u32 argb, const char* text, f32 seconds) = nullptr;
  void (*debugTimedArrow)(const Vec3& from, const Vec3& to, u32 argb, f32 seconds) = nullptr;

  // What the shot leaves behind where it ends (the authority only): on a terminal hit the drone,
  // turret, jump pad, areas, concealment zone and rope of its def, true when a turret was placed
  // (`ropeAttached` tells of the rope); on a detonation the areas, concealment zone and jump pad.
  bool (*spawnDeployablesOnHit)(Projectile& projectile, const Vec3& position, const Vec3& normal, f32 speed,
                                const SweepHit& hit, bool importantHit, bool* ropeAttached) = nullptr;
  void (*spawnDetonationDeployables)(Projectile& projectile, const Vec3& position, const Vec3& normal,
                                     bool importantHit) = nullptr;
  // The drone of the def, let out near the shot (authority only; nothing without "quadrocopter_def").
  void (*spawnQuadrocopter)(Projectile& projectile) = nullptr;

  // Casts `spell` with the shot's caster (the projectile, or the launcher of an instant shot), credited
  // to `credited`, on `target` (may be null) at `position` with the shot's spell strength (the car
  // modules cast; empty: no spell is cast).
  // Returns the aura the cast made (null when it made none or only stacked one).
  AuraEntity* (*castHitSpell)(EngineEntity& caster, EntityHandle credited, const SpellDef& spell, EngineEntity* target,
                              const Vec3& position, f32 strength) = nullptr;
  // The spell a definition names (null: none, or no spell data), and what a sticky bomb's checks read
  // of it: whether it makes an aura, the aura's duration (0 or less: until removed) and whether the aura
  // is kept on more than one target.
  const SpellDef* (*findSpell)(const char* name) = nullptr;
  bool (*spellAura)(const SpellDef& spell, f32* duration, bool* manyTargets) = nullptr;
  // The blast of a terminal hit on a car's decoration part goes on behind it: the part hit and the
  // decorations behind it along `direction` take the blast damage, and the blast moves to the first
  // part that is no decoration. Returns that point (`entry` when the part hit is no decoration) and
  // lists the decorations damaged in `damaged` (at most `capacity`). Empty: the blast stays at `entry`.
  Vec3 (*passThroughDecorParts)(const DecorPassShot& shot, const Vec3& entry, const Vec3& direction, f32 blastRadius,
                                f32 blastDamage, u32 damageType, EngineEntity* partHit, EngineEntity** damaged,
                                u32 capacity, u32* count) = nullptr;
  // The heat a first hit gave a target reached the owner car's heat perk (kind 7) threshold: the perk
  // state of the car that owns `owner` hears of it with the level before and after the hit. The car
  // perks install it; empty: no perk hears.
  void (*calcinationPerkHit)(EntityHandle owner, EngineEntity& target, f32 levelBefore, f32 levelAfter) = nullptr;

  bool IsShield(const EngineEntity* e) const { return e && isShield && isShield(*e); }
};
ProjectileFeedback& GetProjectileFeedback();
