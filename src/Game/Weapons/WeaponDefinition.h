// What a weapon reads once from its definition at spawn, as pure steps the spawn runs in order: the
// turret's rotation limits, the fixed pellet spread, the special effects' beam and sphere plan on the
// "fx_01".."fx_16" bones, the emission intensity mechanics, and the named switches. Definition errors
// are logged at ERROR with the definition's name; the spawn goes on with the default. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Transform.h"
#include "Game/GameEntity/PelletSpread.h"

class ScriptTable;

// Degrees. With a fixed barrel all four limits are 0.
struct WeaponRotationLimits {
  f32 minYaw = -180.0f, maxYaw = 180.0f;
  f32 zeroPitch = 0.0f, minPitch = -40.0f, maxPitch = 80.0f;
  f32 pitchCoef = 1.0f;
};
WeaponRotationLimits ReadWeaponRotationLimits(const ScriptTable* def, bool fixedBarrel);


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

// A muzzle flash light, from the entity def a weapon's "muzzleflash" (or "perk_muzzleflash") names:
// "color" (a named colour or byte values; -1 when neither parses), "rad", "time" (at least 0.01),
// "flicker" (at most 64 characters), "power", "offset". A name that is empty or names no def gives
// the defaults with `def` 0.
struct WeaponMuzzleFlash {
  u32 def = 0;  // name id of the def, 0 none
  u32 color = 0xFFFFFFFFu;
  f32 radius = 0.0f, time = 0.2f, power = 0.0f;
  Vec3 offset{0.0f, 0.0f, 0.0f};  // from the owner, in its frame
  char flicker[65] = "za";
};
WeaponMuzzleFlash ReadWeaponMuzzleFlash(const char* defName);

// The presentation keys the shot effects, shells, aim beam, sounds and HUD read; the spawn fills it.
struct WeaponPresentationKeys {
  WeaponMuzzleFlash flash, perkFlash;
  bool hasPerkFlash = false;
  u32 shellDef = 0, specialShellDef = 0;  // name ids of existing defs, 0 none
  f32 shellImpulse = 1.0f;
  bool hasAimBeam = false;  // a tracer projectile, one barrel and an "aim_beam_effect"
  bool hasTurnSound = false, flamethrower = false, loopedReloadSound = false;
  bool hasCooldownIndicator = false, smoothCooldown = false, hasAfterShot = false;
  bool hudDrawPrediction = false, uiFixedSpread = false, showVulnerabilityCounter = false;
  bool showStickyBombAuraProgress = true, visualizeOverchargePerk = false;
  bool reloadSoundAdjust = true;
};
