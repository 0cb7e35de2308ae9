/*
 * Turns a weapon's script definition into a tuned record, and a table of pellet entries into shot
 * frames. `Read` on the record first puts down defaults, then takes the keys that are present,
 * then clamps, so the range and spread limits hold whatever the definition says. The clamped
 * pellet count is meant to be handed to the pattern's own `Read`, which refuses a count above its
 * room. `GetPelletTransform` then serves one frame per stored pellet and falls back to the plain
 * shot frame when it has no usable direction.
 */
#include "Game/Durnvale/Character/DvCharacterWeaponParams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Math/Matrix4.h"
#include "Core/Reflection/TypeInfo.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Core/Script/ScriptTable.h"

namespace Durnvale {
namespace {
// Indexed by the enumeration's value, so the order here must follow `EWeaponSlotType`, `Num`
// included.
constexpr const char* kSlotNames[] = {"Primary", "Secondary", "Heavy", "Num"};

// The slot names through the reflected enumeration ("|" joins names); Primary when it does not parse.
i32 ParseSlotType(const char* text) {
  TypeInfo* type = TypeRegistry::Global().FindByName("Durnvale::DvCharacterWeaponParams::EWeaponSlotType");
  i32 value = DvCharacterWeaponParams::Primary;
  if (type && type->Enum()) {
    // Primary is assigned again on failure, so the result does not depend on what `FromString`
    // left in `value`.
    if (!type->Enum()->FromString(StringView(text), &value, "|")) value = DvCharacterWeaponParams::Primary;
    return value;
  }
  // Reached when the enumeration is not registered; this path takes a single exact name and no "|"
  // lists.
  const i32 named = DvCharacterWeaponParams::WeaponSlotTypeFromName(text);
  return named >= 0 ? named : DvCharacterWeaponParams::Primary;
}
}  // namespace

const char* DvCharacterWeaponParams::WeaponSlotTypeName(i32 value) {
  return value >= 0 && value <= Num ? kSlotNames[value] : nullptr;
}

i32 DvCharacterWeaponParams::WeaponSlotTypeFromName(const char* name) {
  // A null name fails the loop condition at once and ends at -1. The comparison is case-sensitive.
  for (i32 i = 0; name && i <= Num; ++i)
    if (std::strcmp(name, kSlotNames[i]) == 0) return i;
  return -1;
}

void DvCharacterWeaponParams::Read(const ScriptTable* def) {
  const bool table = def && def->IsTable();
  const char* slot = nullptr;
  slotType = table && def->GetString("slot_type", slot) && slot ? ParseSlotType(slot) : Primary;
  // These fields go back to their defaults on each read. Others, such as `pelletCount` and
  // `hasAiming`, keep what the record held before unless a key replaces them.
  fireRate = 400.0f;
  optimalRange = 100.0f;
  maxRange = 100.0f;
  projectileSpeed = 100.0f;
  spreadAngle = spreadInc = spreadMax = spreadDec = spreadMoveAngle = spreadMoveMax = 0.0f;
  if (!table) {
    optimalRange = std::clamp(optimalRange, 0.0f, maxRange);
    return;
  }
  def->GetBool("fixed_spread", fixedSpread);
  def->GetFloat("fire_rate", fireRate);
  def->GetFloat("max_range", maxRange);
  // Set between the two reads so that a definition without "optimal_range" is at its best up to
  // its full range: "max_range" 60 alone gives 60 for both.
  optimalRange = maxRange;
  def->GetFloat("optimal_range", optimalRange);
  def->GetFloat("projectile_speed", projectileSpeed);
  // Read signed so that a negative count is seen (and held at the top, as an unsigned read would).
  i64 pellets = 0;
  // Capped before the cast, since 4294967297 would otherwise wrap to 1. With the clamp below, -3
  // gives 8, 0 gives 1 and 20 gives 8.
  if (def->GetInt("pellet_count", pellets)) pelletCount = pellets < 0 ? 8u : u32(std::min<i64>(pellets, 0xFFFFFFFF));
  def->GetFloat("spread_angle", spreadAngle);
  def->GetFloat("spread_inc", spreadInc);
  def->GetFloat("spread_max", spreadMax);
  def->GetFloat("spread_dec", spreadDec);
  def->GetFloat("spread_in_air", spreadInAir);
  def->GetFloat("spread_in_air_max", spreadInAirMax);
  def->GetFloat("spread_move_angle", spreadMoveAngle);
  def->GetFloat("spread_move_max", spreadMoveMax);
  def->GetFloat("spread_moving_max_speed", spreadMovingMaxSpeed);
  def->GetFloat("spread_crouching_mul", spreadCrouchingMul);
  def->GetFloat("spread_crouching_max_mul", spreadCrouchingMaxMul);
  def->GetFloat("spread_aiming_mul", spreadAimingMul);
  def->GetFloat("spread_aiming_max_mul", spreadAimingMaxMul);
  def->GetBool("has_aiming", hasAiming);
  def->GetFloat("aiming_zoom_min", aimingZoomMin);
  def->GetFloat("aiming_zoom_max", aimingZoomMax);
  def->GetFloat("aiming_camera_forward_offset", aimingCameraForwardOffset);
  def->GetFloat("camera_recoil_stiffness", cameraRecoilStiffness);
  def->GetFloat("camera_recoil_damping", cameraRecoilDamping);
  Vec3 v;
  if (def->GetVec3("local_pos", v)) localPosition = v;
  Vec3 ypr;
  // Three zero angles count as no rotation given and leave `localRotation` as it was.
  if (def->GetVec3("local_ypr", ypr) && (ypr.x != 0.0f || ypr.y != 0.0f || ypr.z != 0.0f))
    localRotation = Quat::FromYawPitchRoll(ypr.x, ypr.y, ypr.z);

  // A NaN read fails every comparison; the clamps below hold it at their lower ends.
  auto clamp = [](f32 x, f32 lo, f32 hi) { return x >= lo ? (x <= hi ? x : hi) : lo; };
  // The lower end of 1 also keeps `ShotInterval` from dividing by zero: the interval runs from 0.1
  // s at 600 to 60 s at 1.
  fireRate = clamp(fireRate, 1.0f, 600.0f);
  maxRange = clamp(maxRange, 1.0f, 3.4028235e38f);
  pelletCount = pelletCount <= 1 ? 1u : std::min(pelletCount, 8u);
  projectileSpeed = clamp(projectileSpeed, 0.0f, 3.4028235e38f);
  // Must come after `maxRange` is clamped, because that value is the upper end here.
  optimalRange = clamp(optimalRange, 0.0f, maxRange);
  spreadMoveAngle = clamp(spreadMoveAngle, 0.0f, 45.0f);
  spreadAngle = clamp(spreadAngle, 0.0f, 45.0f);
  spreadInc = clamp(spreadInc, 0.0f, 45.0f);
  spreadMax = clamp(spreadMax, 0.0f, 45.0f);
  spreadDec = clamp(spreadDec, 0.0f, 45.0f);
  spreadMoveMax = clamp(spreadMoveMax, 0.0f, 45.0f);
}
}  // namespace Durnvale

void CharacterPelletSpread::Read(const ScriptTable* def, u32 pelletCount, const char* defName) {
  if (pelletCount > kMaxPellets) {
    // The record's clamp keeps the count within room; a caller past it gets no pattern.
    CORE_LOG(LOG_ERROR, "%s: %u pellets asked of a pattern with room for %u", defName && defName[0] ? defName : "unknown",
             pelletCount, kMaxPellets);
    // An empty list makes `Count` zero, and `GetPelletTransform` then returns the shot frame for
    // whatever index it gets.
    spread.pellets.Clear();
    spread.widestAngle = 0.0f;
    return;
  }
  spread.Parse(def, pelletCount, "fixed_pellet_spread", defName, 45.0f, 0.017453294f);
}

Transform CharacterPelletSpread::GetPelletTransform(u32 index, const Transform& shotFrame, f32 spreadScale) const {
  Transform out;
  out.position = shotFrame.position;
  out.rotation = shotFrame.rotation;
  if (index >= spread.pellets.Size()) return out;
  // The limit is 45 degrees in radians, 45 * 0.017453294, the same bound that `Read` hands to the
  // parser in degrees.
  const Vec3 d = spread.GetShotDirection(index, shotFrame.rotation, spreadScale, 0.7853982f);
  // A direction of almost no length cannot be turned into a rotation, so the frame's own rotation
  // stays.
  if (d.LengthSq() < 1e-12f) return out;
  const Quat q = Quat::FromMatrix(Matrix4::FromDirection(d)).Normalized();
  if (std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w)) out.rotation = q;
  return out;
}
