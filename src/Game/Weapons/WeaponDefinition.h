// What a weapon reads once from its definition at spawn, as pure steps the spawn runs in order: the
// turret's rotation limits, the fixed pellet spread, the special effects' beam and sphere plan on the
// "fx_01".."fx_16" bones, the emission intensity mechanics, and the named switches. Definition errors
// are logged at ERROR with the definition's name; the spawn goes on with the default. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Transform.h"

class ScriptTable;

// Degrees. With a fixed barrel all four limits are 0.
struct WeaponRotationLimits {
  f32 minYaw = -180.0f, maxYaw = 180.0f;
  f32 zeroPitch = 0.0f, minPitch = -40.0f, maxPitch = 80.0f;
  f32 pitchCoef = 1.0f;
};
WeaponRotationLimits ReadWeaponRotationLimits(const ScriptTable* def, bool fixedBarrel);

// One pellet: a unit direction (x, y) in the muzzle's plane and its deviation from the axis, radians.
struct FixedPellet {
  f32 x = 0.0f, y = 0.0f, angle = 0.0f;
};
struct FixedPelletSpread {
  Vector<FixedPellet> pellets;
  f32 widestAngle = 0.0f;

  // Reads n entries of Vec2 degrees under `key`; a missing or bad entry logs "%s: invalid %s[%d]."
  // and leaves the spread empty.
  void Parse(const ScriptTable* def, u32 n, const char* key, const char* defName);
  // The world direction of pellet i (below the count) from the muzzle rotation, its deviation scaled
  // by a and held within 70 degrees.
  Vec3 GetShotDirection(u32 i, const Quat& muzzle, f32 a) const;
};

enum EWeaponSpecialShape : u8 { kSpecialCircular = 0, kSpecialStar = 1, kSpecialNone = 2 };
enum EWeaponSpecialUpdate : u8 { kSpecialWork = 0, kSpecialCooldown = 1, kSpecialMinigun = 2, kSpecialUpdateNone = 3 };
EWeaponSpecialShape WeaponSpecialShapeFromName(const char* text);
EWeaponSpecialUpdate WeaponSpecialUpdateFromName(const char* text);

// The beams and spheres of the special effects over the bone indices of "fx_01".."fx_16" (-1 missing).
struct WeaponSpecialPlan {
  struct Beam {
    i32 slot = -1;  // beam slot 0..15
    i32 from = -1, to = -1;
  };
  Beam beams[16];
  u32 beamCount = 0;
  i32 spheres[16] = {};
  u32 sphereCount = 0;
  bool anyBone = false;
};
WeaponSpecialPlan PlanWeaponSpecialEffects(const i32 bones[16], EWeaponSpecialShape shape);

enum EEmissionIntensityMechanics : i32 {
  kEmissionNone = 0,
  kEmissionCooldown = 1,
  kEmissionRefill = 2,
  kEmissionFire = 3,
  kEmissionHeat = 4,
  kEmissionCharge = 5,
};
const char* GetEmissionMechanicsName(i32 value);
