// Small geometric helpers of characters, weapons, projectiles and breakables: spread directions inside
// a cone, bell-shaped points in the unit disc, a spherical turn of one direction toward another, and
// placing an entity at a local position. The random helpers draw from the generator they are given
// (the program passes the shared one, so the order of draws stays part of its behaviour).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Core/Text/Random.h"

class EngineEntity;

struct DiscPoint {
  f32 r1 = 0.0f;
  f32 r2 = 0.0f;
};

// Each coordinate is 0.66 x (u1 + u2 + u3) - 0.99 of three draws, so it lies in [-0.99, 0.99) and
// clusters around 0; pairs outside the unit disc are drawn again.
DiscPoint RandomDiscPoint(LehmerRandom& random);

// A unit direction within `halfAngle` radians of the unit `axis` (within 0.01; anything else is a
// broken invariant). Half-angle 0 gives the axis itself.
Vec3 RandomConeDirection(LehmerRandom& random, const Vec3& axis, f32 halfAngle);

// a turned toward b by the fraction t of the angle between them (both normalised first); nearly
// parallel directions are blended linearly, opposite ones turn about a perpendicular axis.
Vec3 TurnDirectionToward(const Vec3& a, const Vec3& b, f32 t);

// The entity's local transform becomes the position, the identity rotation and unit scale. The
// position must be finite with w = 0 (a broken invariant otherwise: wire values are checked by the
// readers before they get here).
void SetLocalPosition(EngineEntity& entity, const Vec3& position);
