// Ram damage: when two bodies meet hard, each side gets an impact cylinder sized by the impact speed and
// its mass, the other side's damage is computed from speed and mass, and it is handed to the struck
// parts one after another, each letting a reduced remainder through. The authority's work, inside the
// contact processing of the game-logic update.
//
// The two parameter sets ("car", "projectile") come from `KepGameData.RamDamageParams`; a set holds
// 1 in every field until the first load, and every load starts it from 0, so a missing key reads 0.
// Divisors (the normalising mass and the damage divisor) of 0 or less, and values that are not
// numbers, are refused at load with an ERROR and keep 0; a set without a damage divisor above 0 deals
// no ram damage. An
// immovable body counts as 10^6 kg, and a damage that still is not finite becomes 0 with an ERROR.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

class EngineEntity;
class ScriptTable;
struct ContactEvent;

struct RamDamageParams {
  f32 maxHeight = 1.0f, minHeight = 1.0f, speedHeight = 1.0f, speedDegree = 1.0f;
  f32 maxRadius = 1.0f, normalizedMass = 1.0f, massRadius = 1.0f, massDegree = 1.0f, massOffset = 1.0f;
  f32 minDamage = 1.0f, coef = 1.0f, speedPower = 1.0f, massPower = 1.0f;
  // Every field 0: what a load starts from.
  static RamDamageParams Zero() { return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }
};

namespace RamDamage {
constexpr f32 kMaxMass = 1.0e6f;  // kg: what an immovable body weighs in the formulas
RamDamageParams& Car();
RamDamageParams& Projectile();
// The remainder loss between struck parts ("damage_penetration_reduction").
f32& PenetrationReduction();
// Reads "car" and "projectile" of the table's "RamDamageParams", "damage_penetration_reduction" and
// "damage_penetration_reduction_piercing" (the shared per-part losses of shots).
void Load(const ScriptTable& kepGameData);
// Whether a "RamDamageParams" table was read: until then no ram damage is dealt, since the starting
// ones would make every bump deal speed times mass.
bool Loaded();
// Back to the starting values, unread (definitions loaded without the game constants).
void Forget();
// Reads one set into `out`, refusing what the notes above refuse.
void ReadSet(const ScriptTable& table, const char* setName, RamDamageParams& out);
}  // namespace RamDamage

// The cylinder of one side.
f32 RamImpactHeight(const RamDamageParams& p, f32 relativeSpeedKmh);
f32 RamImpactRadius(const RamDamageParams& p, f32 massKg);

// What the car hooks answer about an attacking car (each null answers 1, or 0 for the modifier).
struct CollisionDamageHookTable {
  f32 (*perkFactor)(EngineEntity* car, EngineEntity* inflictor) = nullptr;
  f32 (*collisionModifier)(EngineEntity* car) = nullptr;  // m: (1 + m) or 1 / (1 - m)
  f32 (*componentBonus)(EngineEntity* car) = nullptr;     // the car's collision component, 0 none
  f32 (*carDamageMultiplier)(EngineEntity* car) = nullptr;
  // The inflictor's collision damage factor (a part's or a car's multiplier); null: 1.
  f32 (*inflictorFactor)(EngineEntity* inflictor) = nullptr;
  void (*notifyRam)(EngineEntity* car, EngineEntity* part, f32 speedKmh) = nullptr;
};
CollisionDamageHookTable& CollisionDamageHooks();

f32 ComputeCollisionDamage(f32 speedKmh, f32 massKg, EngineEntity* inflictor, EngineEntity* target,
                           EngineEntity* attackerCar, const RamDamageParams& params);
// The damage the target did not absorb (0 without a health component or for nothing to deal).
f32 ApplyCollisionDamageToPart(EngineEntity* inflictor, EntityHandle attacker, EngineEntity* target,
                               const Vec3& position, const Vec3& direction, u32 collisionFlags, f32 amount);
// Walks the struck parts with the damage, each passing on its rest less the penetration reduction.
struct StruckPart {
  EngineEntity* part = nullptr;
  Vec3 position;
  u32 collisionFlags = 0;
};
void ApplyRamDamageToParts(EngineEntity* inflictor, EntityHandle attacker, const StruckPart* parts, u32 count,
                           const Vec3& direction, f32 damage);

// One contact as the physics layer reports it, per body: the entity, its velocity before and after the
// contact, and the contact position on it.
struct CollisionContactSide {
  EntityHandle entity = kNoEntityHandle;
  Vec3 velocityBefore, velocityAfter, position;
};
struct CollisionContact {
  CollisionContactSide bodies[2];
};

struct CollisionSide {
  EngineEntity* entity = nullptr;
  EntityHandle attackerHandle = kNoEntityHandle;
  f32 height = 0.0f, radius = 0.0f;  // metres
  f32 mass = 0.0f;                   // kg
  f32 speed = 0.0f;                  // km/h
  Vec3 position, attackDirection;
};
struct CollisionSides {
  bool valid = false;
  bool isProjectileCollision = false;
  const RamDamageParams* params = nullptr;
  CollisionSide a, b;
  Vec3 relativeVelocity;
};
CollisionSides ComputeCollisionSides(const CollisionContact& contact, u32 indexA, u32 indexB);
// Sides, cylinders, the struck parts of each car, both damages, the rams told to the cars, then the
// walks through the struck parts (or the side's entity itself).
void ResolveCollisionDamage(const CollisionContact& contact, u32 indexA, u32 indexB);
// A contact as the entities' handlers hear it, in the terms above: each side's velocity now is its
// velocity after the contact, and the one before adds back that side's share (by inverse mass) of the
// solver's closing-speed change along its normal. `side` is body A's index. Nothing before a load.
CollisionContact ContactOfEvent(const ContactEvent& event);
void ResolveContactDamage(const ContactEvent& event, u32 side, u32 point);
