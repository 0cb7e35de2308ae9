// What a sticking shot leaves where it hits: a saw lying on (or stuck into) the ground, and a sticky
// bomb, which sticks to what it hits or explodes at once where it cannot stick (a shield, a practice target, a blast-through
// body). Served to the projectiles' stick handling through their event slots; the authority's work.
// Main thread only.
#pragma once
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

class Projectile;
class StickyBomb;
struct SweepHit;

namespace StickingShots {
// True when a saw of `sawDef` was made at the hit.
bool SpawnSaw(Projectile& projectile, const char* sawDef, const SweepHit& hit, const Transform& transform);
// The bomb of `bombDef` at the hit along the (not necessarily unit) shot direction.
void SpawnStickyBomb(Projectile& projectile, const char* bombDef, const SweepHit& hit, const Vec3& direction);
// The same, true when a bomb was stuck or blasted at once (false: unknown def or nowhere to stick).
bool PlaceStickyBomb(Projectile& projectile, const char* bombDef, const SweepHit& hit, const Vec3& direction);
// Saw placement on its own: the orientation and position of a saw of depth `depth` and sink
// coefficient `pen` at hit point `o` with surface normal `n`, for a projectile of rotation `q`.
// `stuck` follows the shot line (tilted by the angle keys), else the saw lies on the surface.
Transform PlaceSaw(const Quat& q, const Vec3& o, const Vec3& n, f32 pen, f32 depth, bool stuck, f32 angleCoefDeg,
                   f32 referenceAngleDeg);
// A stuck saw whose placement would cut into other geometry: looking along the shot, sunk along it.
Transform PlaceSawAlongShot(const Quat& q, const Vec3& o, f32 pen, f32 depth);

// A just-stuck bomb's launcher, when it follows its bombs' auras, takes the longest-lasting live aura
// the bomb keeps up (none when no aura lives).
void TrackBombAura(const StickyBomb& bomb);

// The cooldown a defused bomb gives back to its launching weapon.
void RefundDefusedBomb(EntityHandle launcher);

void Install();
void Remove();
}  // namespace StickingShots
