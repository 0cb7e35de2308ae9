// What a hit on a surface shows and sounds like: the impact table under the impact type in a game
// material's script table names particle effects for a plain hit, a ricochet and a penetration, a
// sound and a decal. Effects play only where a view can see them (or a camera is near); the sound and
// the decal go to their owners through installed players, which the sound and decal modules set.
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityIdTable.h"

class EffectEntity;
class EngineEntity;
class EntityWorld;
class GameMaterialManager;

// The rotation whose up axis is the unit normal `n`.
Quat HitFrameFromNormal(const Vec3& n);
// The frame of the direction `d` mirrored at the surface of normal `n` (the normal for a zero `d`).
Quat HitFrameFromReflection(const Vec3& n, const Vec3& d);
// The rotation whose up axis is the unit direction `d`.
Quat HitFrameFromDirection(const Vec3& d);

struct MaterialHit {
  EntityWorld* world = nullptr;
  u32 layer = 3;
  Vec3 position;
  Vec3 normal{0.0f, 1.0f, 0.0f};
  Vec3 direction;
  bool perk = false;
  Vec4 colour{1.0f, 1.0f, 1.0f, 1.0f};
  EngineEntity* entity = nullptr;  // may be null
  i32 bone = -1;                   // -1 for none
};

// A hit sound for the sound module: a cue to start at the position, or, with `combine`, to hand to
// the combined-sound list. `entity` is kNoEntityHandle without an entity.
struct MaterialSound {
  EntityWorld* world;
  u32 layer;
  u32 cue;
  Vec3 position;
  bool combine;
  EntityHandle entity;
};

// A decal for the impact decal manager: a world decal without an entity, else one on the entity.
struct MaterialDecal {
  EntityWorld* world;
  u32 layer;
  const ScriptTable* decal;
  Vec3 position;
  Vec3 normal;
  EngineEntity* entity;
};

namespace MaterialEffects {

enum HitKind : u32 { kHit = 0, kRicochet = 1, kPenetration = 2 };

using SoundPlayer = void (*)(const MaterialSound& sound);
// True when a decal was put.
using DecalPlacer = bool (*)(const MaterialDecal& decal);
// Installed by the owners of sound and decals; none: nothing is played or put.
void SetSoundPlayer(SoundPlayer player);
void SetDecalPlacer(DecalPlacer placer);

// The impact table of `impactType` in the material's table, its effects colour as effects colour.
// A material without that table is logged at ERROR and nothing plays.
void Play(const GameMaterialManager& materials, u32 materialIndex, const MaterialHit& hit, const char* impactType);
void PlayImpact(const MaterialHit& hit, const ScriptTable& impact, const Vec4& effectsColour);
// The effect entity made for that kind; null when the kind shows nothing.
EffectEntity* PlayHitKind(HitKind kind, const MaterialHit& hit, const ScriptTable& impact, const Vec4& effectsColour);
void PlayDecal(const MaterialHit& hit, const ScriptTable& impact);
// The impact table's single "particle_effect", turned to the unit normal and the velocity along the
// surface; for "wheel_rocket_hit" its parameters are the effects colour, else parameter 1 is the speed
// over 80 m/s clamped to [0, 1]. Null when nothing is shown.
EffectEntity* PlayParticle(const GameMaterialManager& materials, u32 materialIndex, EntityWorld& world, u32 layer,
                           const Vec3& position, const Vec3& normal, const Vec3& velocity, const char* impactType);

// A view sees a sphere of radius 5 around the point or a camera is nearer than 30 m; false for a
// world without a scene.
bool HitInSight(const EntityWorld& world, const Vec3& point);

}  // namespace MaterialEffects
