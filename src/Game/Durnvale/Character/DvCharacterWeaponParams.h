// The on-foot character weapon's tuning, read from its definition at spawn, and its fixed pellet
// pattern (the car weapons' entry format, with the angles held within 45 degrees).
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Transform.h"
#include "Game/GameEntity/PelletSpread.h"

class ScriptTable;

namespace Durnvale {
struct DvCharacterWeaponParams {
  enum EWeaponSlotType : i32 {
    Primary = 0,
    Secondary = 1,
    Heavy = 2,
    Num = 3,
  };
  // "Primary", "Secondary", "Heavy", "Num"; null for any other value.
  static const char* WeaponSlotTypeName(i32 value);
  // The value of a name above; -1 for none.
  static i32 WeaponSlotTypeFromName(const char* name);

  i32 slotType = Primary;
  bool fixedSpread = false;
  f32 fireRate = 400.0f;  // shots per minute
  f32 optimalRange = 100.0f, maxRange = 100.0f;  // m
  f32 projectileSpeed = 100.0f;                  // m/s
  u32 pelletCount = 1;
  f32 aimingZoomMin = 1.0f, aimingZoomMax = 1.0f;
  f32 aimingCameraForwardOffset = 0.0f;
  bool hasAiming = false;
  f32 cameraRecoilStiffness = 100.0f, cameraRecoilDamping = 8.0f;
  f32 spreadAngle = 0.0f, spreadInc = 0.0f, spreadMax = 0.0f, spreadDec = 0.0f;  // degrees
  f32 spreadInAir = 0.0f, spreadInAirMax = 0.0f;
  f32 spreadMoveAngle = 0.0f, spreadMoveMax = 0.0f;  // degrees
  f32 spreadMovingMaxSpeed = 10.0f;
  f32 spreadCrouchingMul = 0.0f, spreadCrouchingMaxMul = 0.0f;
  f32 spreadAimingMul = 0.0f, spreadAimingMaxMul = 0.0f;
  Quat localRotation = Quat::Identity();
  Vec3 localPosition;

  // Fills the record from the definition with its read defaults and clamps; a key of the wrong type
  // leaves its field.
  void Read(const ScriptTable* def);
  f32 ShotInterval() const { return 60.0f / fireRate; }
};
}  // namespace Durnvale

struct CharacterPelletSpread {
  static constexpr u32 kMaxPellets = 8;
  FixedPelletSpread spread;

  // `pelletCount` entries of "fixed_pellet_spread" (at most kMaxPellets; more is refused with an
  // ERROR); without the table, or after a bad entry ("%s: invalid %s[%d]."), none.
  void Read(const ScriptTable* def, u32 pelletCount, const char* defName);
  u32 Count() const { return spread.pellets.Size(); }
  // The shot frame of pellet `index` (below Count): the frame's position, looking along the pellet's
  // direction (its angle scaled and held within 45 degrees), unit scale. Outside the list: the frame.
  Transform GetPelletTransform(u32 index, const Transform& shotFrame, f32 spreadScale) const;
};
