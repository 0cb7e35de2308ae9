// Blasts: the push of physical bodies around a point and the blast damage dealt around it. The
// projectiles own both; until their blast code is in, what a blast asks goes to the services installed
// here (none: nothing is pushed or damaged). Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class EngineEntity;
class EntityWorld;

// The console's defaults for a blast's shape ("BlastOriginOffset", "BlastCoefFalloffDistance",
// "BlastCoefAtMaxDist"); a record starts with them and the blast reads what the record holds, so a
// definition's 0 stays 0.
f32 DefaultBlastOriginOffset();
f32 DefaultBlastFalloffDistance();
f32 DefaultBlastCoefAtMaxDist();

// One blast's damage as the projectiles deal it around `position`.
struct BlastDamageParams {
  BlastDamageParams() = default;
  BlastDamageParams(EngineEntity* sourceEntity, const Vec3& at, f32 blastRadius, f32 blastDamage, f32 breakableImpulse)
      : source(sourceEntity), position(at), radius(blastRadius), damage(blastDamage), impulseToBreakable(breakableImpulse) {}

  EngineEntity* source = nullptr;
  Vec3 position{0.0f, 0.0f, 0.0f};
  f32 radius = 0.0f;
  f32 damage = 0.0f;
  f32 impulseToBreakable = 0.0f;
  f32 damageScale = 1.0f;
  bool fromWreck = false;       // the source car has turned into a wreck
  // The group a wrecked source car had before its wreck reset it (-1: the source is no wreck); its
  // friends by that group are spared, as they were while it lived.
  i32 wreckGroup = -1;
  bool ignoreRelation = false;  // friends of the source are hit too
  u32 shrapnelCount = 10;
  // The shape of the damage falloff (the console's defaults until the caller sets them) and whom the
  // damage is credited to: the entity that dealt the killing blow, and the owner it is attributed to
  // (0xFFFFFFFF: none, the source).
  f32 originOffset = DefaultBlastOriginOffset();
  f32 falloffDistance = DefaultBlastFalloffDistance();
  f32 coefAtMaxDist = DefaultBlastCoefAtMaxDist();
  u32 creditedSource = 0xFFFFFFFFu;
  u32 owner = 0xFFFFFFFFu;
  // The blast's direction (the centre lies originOffset behind the position along it; may be zero),
  // the weapon and shot credited, the damage type bits (blast 4), and the shaping of the damage.
  Vec3 direction{0.0f, 0.0f, 0.0f};
  u32 weaponHandle = 0xFFFFFFFFu;
  i32 shotTag = 0;
  u32 damageType = 4;
  f32 calcinationIncrement = 0.0f;
  f32 ownerVulnerability = 1.0f;  // damage factor for the owner's own tree
  bool ignoreDistanceCoef = false;
  bool ignoreOwner = false;  // the owner's tree is never touched
  f32 shotDistance = 0.0f;
  // Handed unchanged to the credited weapon when the blast is over (the shot's flag, and whether its
  // first target counted).
  bool perkFlagA = false;
  bool perkFlagB = false;
  EngineEntity* const* ignoreList = nullptr;
  u32 ignoreCount = 0;
  i32 type = 0;  // BlastType: high explosive 0, shrapnel 1, cumulative 2
  // Shrapnel blasts: the inner zone's reach and the coefficient at its edge.
  f32 shrapnelDistance = 0.0f;
  f32 shrapnelDistanceCoef = 1.0f;
  // Cumulative blasts: the cone's base radius and depth, and how the jet's share falls per target.
  f32 cumulativeRadius = 0.0f;
  f32 cumulativeDepth = 0.0f;
  f32 cumulativeInitialReduceCoef = 1.0f;
  f32 cumulativeReduceAddModifier = 0.0f;
  // Damage factor for leviathan cars and their parts (what passes through them is not scaled).
  f32 leviathanCoef = 1.0f;
};

// The push of one blast: strength and radius (nothing is pushed unless both are above 0), the owner
// whose relations count, the entity left out, and the push given to characters.
struct BlastImpulseParams {
  EntityWorld* world = nullptr;
  u32 layerMask = 0;
  f32 strength = 0.0f;
  f32 radius = 0.0f;
  Vec3 point{0.0f, 0.0f, 0.0f};
  EngineEntity* owner = nullptr;
  i32 relationshipGroup = 0;
  EngineEntity* excluded = nullptr;
  bool ignoreRelations = false;
  f32 characterImpulse = 0.0f;
  i32 characterImpulseLevel = -1;
};

struct ContactEvent;

class BlastServices {
 public:
  virtual void ApplyBlastImpulse(const BlastImpulseParams& params) = 0;
  virtual void DoBlastDamage(const BlastDamageParams& params) = 0;
  // The shared contact damage between the two sides of a contact: `side` is the damaging side's index
  // (0 when two cars meet), `point` the contact point's index (none by default).
  virtual void DoContactDamage(const ContactEvent& /*contact*/, u32 /*side*/, u32 /*point*/) {}

  static BlastServices* Get();
  static void Set(BlastServices* services);

 protected:
  ~BlastServices() = default;
};

// What the level's services hand contact damage to (the ram damage of the game's rules); none: none.
using ContactDamageHandler = void (*)(const ContactEvent& contact, u32 side, u32 point);
void SetContactDamageHandler(ContactDamageHandler handler);
ContactDamageHandler GetContactDamageHandler();

// The push as its callers name it; without services nothing is pushed.
void ApplyBlastImpulse(const BlastImpulseParams& params);

// The damage operations are the projectile class's own (`Projectile::DoBlastDamage`,
// `Projectile::DoContactDamage`); callers of this header reach them through it.
#include "Game/Projectile/Projectile.h"
