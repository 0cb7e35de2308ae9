// The units of the running-gear kinds other than wheels: tracks and augers, hovers and hover platforms,
// legs and vertical legs, propellers and propeller groups. Each reads its part's definition and model,
// fills the vehicle's description record, has the vehicle make the unit and appends the car's record;
// a bad definition or model is logged and the part gets nothing until the next running-gear pass.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleHover.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "Engine/VehiclePhysics/VehiclePropeller.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarRunningGearHelpers.h"
#include "Game/Car/HelicoptersPropeller.h"
#include "Game/Car/RunningGearParams.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/KepItemComponent.h"

// Builds the non-wheel running gear from part definitions and model bones, then keeps it in step
// with the car. Each Add method checks the part, fills a description in the car frame and asks
// m_vehicle for a unit; it appends a record only once it has that unit, so a failure leaves no
// record behind. The records hold part handles and bone indices, which UpdateRunningGearMounts
// uses later to move the existing units' points. SyncRunningGearModifiers watches the owner's
// modifier set and, when it changes, has RefreshRunningGearParams push the dependent values into
// the live units without rebuilding them.
CVar car_legAnimSpeed("car_legAnimSpeed", CVAR_FLOAT, "10");

using namespace cargear;

namespace cargearunits {
// Definitions give angles in degrees, while the sine and cosine calls below and the stored pole
// vector offset need radians.
constexpr f32 kDegToRad = 3.14159265358979f / 180.0f;

// Gives callers a table reference in every case: an entity without a definition table gets one
// shared empty table. That table is static because the reference outlives the call. Float, Flag
// and NameOf test IsTable() themselves, so they return their fallbacks for it, but a direct Get
// call on the result needs its own IsTable() check first.
const ScriptTable& TableOrNone(const EngineEntity* e) {
  static const ScriptTable kNone;
  const ScriptTable* t = DefTable(e);
  return t ? *t : kNone;
}
// The fallback is loaded into v first and a failed lookup is ignored, so a missing key yields the
// fallback. Callers use this to pass a field's current value as the fallback and so keep it when
// the key is absent.
f32 Float(const ScriptTable& t, const char* key, f32 fallback) {
  f32 v = fallback;
  if (t.IsTable()) t.GetFloat(key, v);
  return v;
}
bool Flag(const ScriptTable& t, const char* key, bool fallback) {
  bool v = fallback;
  if (t.IsTable()) t.GetBool(key, v);
  return v;
}
// Returns 0 for a missing key, a value that is not a string and an empty string alike, so the
// records can treat 0 as "no name".
u32 NameOf(const ScriptTable& t, const char* key) {
  const char* s = nullptr;
  if (!t.IsTable() || !t.GetString(key, s) || !s || !*s) return 0;
  return NameTable::Intern(StringView(s));
}
// The bone helpers work in the engine's Vec3, while the vehicle's descriptions and units take
// Bullet vectors, so points pass through here on their way to the vehicle.
btVector3 Bt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }

// The pose parameter's range on the part's model; false when the model does not blend it.
bool PoseRange(const EngineEntity& e, const char* name, f32& min, f32& max) {
  // A part may have no model yet or at all; that counts as a model without the parameter, and min
  // and max stay as the caller set them.
  if (!e.m_renderModel) return false;
  return e.m_renderModel->FindPoseRange(NameTable::Intern(StringView(name)), min, max);
}

// One numbered bone whose "TrackSuspensionN" range starts at exactly 0 and opens above it; the range's
// maximum goes to `travel`. Logs what is wrong with the definition's name.
bool SuspensionRangeValid(const EngineEntity& e, u32 n, const char* defName, f32& travel) {
  // The number in the parameter follows the bone's number, so wheel_03 is checked against
  // TrackSuspension3 even when an earlier roller was left out.
  char param[32];
  snprintf(param, sizeof(param), "TrackSuspension%u", n);
  f32 lo = 0.0f, hi = 0.0f;
  if (!PoseRange(e, param, lo, hi)) {
    CORE_LOG(LOG_ERROR, "Missing pose param %s for entity def %s!", param, defName);
    return false;
  }
  // The maximum alone is handed back as the travel, which is right only if the range starts at 0:
  // a range of 0.1 to 0.4 would report 0.4 for a real travel of 0.3, so it is refused.
  if (lo != 0.0f) {
    CORE_LOG(LOG_ERROR, "Invalid minimum value of %s for entity def %s!", param, defName);
    return false;
  }
  // Written as a negated comparison so that a NaN maximum is refused along with zero and negative
  // ones.
  if (!(hi > 0.0f)) {
    CORE_LOG(LOG_ERROR, "Invalid maximum value of %s for entity def %s!", param, defName);
    return false;
  }
  // Written only on success; the callers skip the bone on failure and never read the value.
  travel = hi;
  return true;
}

// Mirrored parts carry a negative scale on an axis. Radii, widths and heights multiplied by the
// scale must stay positive, so its sign is dropped here; AddTrack reads the sign of x separately
// for its mirrored flag.
Vec3 AbsScale(const EngineEntity& e) {
  const Vec3& s = e.GetTransform().scale;
  return Vec3(std::fabs(s.x), std::fabs(s.y), std::fabs(s.z));
}

// The leg entity's definition name, the part's when the sub-part has none.
const char* LegName(const CarPart* part, const CarPart* subPart) {
  // The name serves log messages, so both a null and an empty sub-part name fall through to the
  // part's name.
  const char* n = subPart ? DefName(subPart) : "";
  return (n && *n) ? n : DefName(part);
}
const char* ModelName(const EngineEntity& e) { return e.m_renderModel ? NameTable::GetText(e.m_renderModel->name) : ""; }
}  // namespace cargearunits

using namespace cargearunits;

// Works in two passes: the first finds the extent of the rollers along the axis, the second picks
// the roller nearest its middle for each orientation. It needs rollerCount and unit set
// beforehand, as the unit says which rollers are inverted. Centres and axis must share one frame.
// Without rollers or a unit both references end at -1, and an orientation that has no roller keeps
// -1 too.
void CarTrackRecord::PickReferenceRollers(const Vec3* centres, const Vec3& axis) {
  uprightReference = -1;
  invertedReference = -1;
  if (rollerCount == 0 || !unit) return;
  f32 lo = FLT_MAX, hi = -FLT_MAX;
  for (u32 i = 0; i < rollerCount; ++i) {
    const f32 d = Dot(centres[i], axis);
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  // The middle is halfway between the two outermost rollers, not the mean of all. Projections of
  // 0, 1, 2 and 6 give 3, so the roller at 2 wins with a distance of 1, however closely the others
  // crowd at one end.
  const f32 middle = 0.5f * (lo + hi);
  f32 bestUp = FLT_MAX, bestDown = FLT_MAX;
  for (u32 i = 0; i < rollerCount; ++i) {
    const f32 off = std::fabs(Dot(centres[i], axis) - middle);
    if (unit->IsInverted(i)) {
      if (off < bestDown) bestDown = off, invertedReference = static_cast<i32>(i);
    } else if (off < bestUp) {
      bestUp = off, uprightReference = static_cast<i32>(i);
    }
  }
}

// Collects the usable rollers from numbered bones, derives the track's lengths from their shared
// travel and radii, then makes the unit. The radius may be one number for all rollers or a table
// with one entry per accepted roller. Returns false without a record on a bad radius, width or
// model, or when the vehicle makes no unit.
bool Car::AddTrack(CarPart* part) {
  const char* name = DefName(part);
  const ScriptTable& def = TableOrNone(part);
  const f32 radius = Float(def, "radius", 0.0f);
  const f32 width = Float(def, "width", 0.0f);
  const f32 softMarginCap = Float(def, "softMargin", 0.1f);
  ScriptTable radii;
  const bool radiusTable = def.IsTable() && def.GetTable("radius", radii);
  const i32 radiusCount = radiusTable ? radii.Length() : 0;
  // A radius table zeroes the single number, so the check below passes on either a positive number
  // or a table with at least one element.
  const f32 radiusNumber = radiusTable ? 0.0f : radius;
  if (!(radiusNumber > 0.0f) && radiusCount <= 0) {
    CORE_LOG(LOG_ERROR, "Invalid wheel radius for entity def %s!", name);
    return false;
  }
  if (!(width > 0.0f)) {
    CORE_LOG(LOG_ERROR, "Invalid wheel width for entity def %s!", name);
    return false;
  }
  const Vec3 s = AbsScale(*part);
  TrackDesc desc;
  CarTrackRecord record;
  Vec3 centres[kMaxTrackRollers];
  u32 count = 0;
  // Starts at the largest float so that the first accepted roller's travel replaces it. It is used
  // only after the check that at least one roller was accepted.
  f32 travel = FLT_MAX;
  const RenderModel* model = part->m_renderModel;
  char bone[32];
  for (u32 n = 1; n <= kMaxTrackRollers && model && model->BoneCount() > 0; ++n) {
    snprintf(bone, sizeof(bone), "wheel_0%u", n);
    const i32 wheelBone = FindBone(*part, bone);
    // The first missing wheel bone ends the search: with wheel_01, wheel_02 and wheel_04 the last
    // is never looked at. A roller that has its wheel bone but lacks a centre bone or a valid
    // suspension range is only skipped, and the search goes on.
    if (wheelBone < 0) break;
    snprintf(bone, sizeof(bone), "wheel_center_0%u", n);
    const i32 centreBone = FindBone(*part, bone);
    if (centreBone < 0) {
      CORE_LOG(LOG_ERROR, "Invalid model for %s wheel: missing wheel_center_0%u bone!", name, n);
      continue;
    }
    f32 hi = 0.0f;
    if (!SuspensionRangeValid(*part, n, name, hi)) continue;
    // Accepted rollers are packed without gaps, so i can differ from n - 1: if wheel_02 is
    // skipped, wheel_03 becomes roller 1. The description, the record, the centres and the radius
    // table are all indexed by i, and the unit's points are later addressed the same way.
    const u32 i = count++;
    // The whole track shares one travel, the shortest of its rollers: 0.4, 0.3 and 0.5 give 0.3,
    // so no roller is asked to move beyond its own range.
    travel = std::min(travel, hi);
    f32 r = radiusNumber;
    if (radiusTable && !radii.GetFloatAt(static_cast<i32>(i), r)) r = radiusNumber;  // the table's i-th element
    desc.rollerPoints[i] = Bt(BoneInCarFrame(*this, *part, wheelBone));
    // A roller whose bone hangs upside down in the car frame is an upper return roller.
    const Matrix4 bind = Matrix4::Inverse(model->inverseBind[static_cast<u32>(wheelBone)]);
    // Inverting the inverse bind matrix gives the bone's rest placement in the model, so the
    // result depends on how the model was built and not on its current pose.
    const Vec3 upInPart = bind.TransformVector(Vec3(0, 1, 0));
    // The part's transform takes the direction into the world and the car's inverse rotation takes
    // it back into the car. A car lying on its roof therefore classes its rollers just as an
    // upright one does.
    const Vec3 upInCar = GetTransform().rotation.InverseRotate(part->GetTransform().TransformDirection(upInPart));
    desc.inverted[i] = upInCar.y < 0.0f ? 1 : 0;
    desc.radii[i] = r * s.y;
    record.rollers[i].centreBone = centreBone;
    record.rollers[i].wheelBone = wheelBone;
    // These centres stay in world space, unlike the roller points above, because
    // PickReferenceRollers compares them along the car's world forward.
    centres[i] = part->GetTransform().TransformPoint(BoneModelPosition(*model, centreBone));
  }
  // Rollers skipped above count against the table: four radii with only three accepted rollers
  // fail here. Without this check the radii would shift onto the wrong rollers, since the table is
  // read by packed index.
  if (radiusTable && radiusCount != static_cast<i32>(count)) {
    CORE_LOG(LOG_ERROR, "Invalid radius table for %s def, it should have exactly %i elements", name, static_cast<i32>(count));
    return false;
  }
  if (count == 0) {
    CORE_LOG(LOG_ERROR, "Invalid track model for def %s!", name);
    return false;
  }
  desc.sideFlag = part->placementSideFlag;
  desc.mirrored = part->GetTransform().scale.x < 0.0f ? 1 : 0;
  desc.rollerCount = count;
  desc.width = width * s.x;
  f32 meanRadius = 0.0f;
  for (u32 i = 0; i < count; ++i) meanRadius += desc.radii[i];
  // The count was checked to be non-zero above. The mean only serves the default length, the
  // circumference of an average roller: radii of 0.5 and 0.7 average 0.6 and give about 3.77.
  meanRadius /= static_cast<f32>(count);
  f32 length = Float(def, "length", 2.0f * 3.14159265358979f * meanRadius);
  // Keeps the length at 0.1 or more, whatever the definition holds; the comparison also turns a
  // NaN into 0.1.
  desc.length = length > 0.1f ? length : 0.1f;
  desc.trackShoeSpeed = std::max(Float(def, "track_shoe_speed", 66.66667f), 0.0f);
  // The full travel limits the suspension, while the rest length is capped by softMargin. With a
  // travel of 0.3, the default cap of 0.1 and a y scale of 2, maxLength is 0.6 and restLength 0.2;
  // a travel below the cap makes the two equal.
  desc.maxLength = travel * s.y;
  desc.restLength = std::min(travel, softMarginCap) * s.y;
  desc.cfm = Float(def, "cfm", 0.1f);
  desc.erp = Float(def, "erp", 0.2f);
  desc.activeSensitivity = Float(def, "suspension_sensitivity", 0.8f);
  desc.activeClampHigh = Float(def, "suspension_clamp_high", 1.3f);
  desc.activeClampLow = Float(def, "suspension_clamp_low", 0.65f);
  desc.activeInertia = Float(def, "suspension_inertia", 400.0f);
  desc.maxAngularSpeed = Float(def, "max_angular_speed", 4.5f);
  // Held between 0.01 and 100, so a zero or negative coefficient in the definition becomes 0.01.
  desc.steerRadiusCoefficient = std::min(std::max(Float(def, "steer_radius_coef", 2.0f), 0.01f), 100.0f);
  desc.tyre = ReadTyreGripPreset(def, GetEntityKepItem(part));
  // Only the sine of the angle is passed on: the default of 90 degrees gives 1, and 30 degrees
  // gives 0.5.
  desc.spiralSine = std::sin(Float(def, "shnek_spiral_angle", 90.0f) * kDegToRad);
  desc.clampSpeed = Float(def, "clamp_max_angular_speed", 100.0f);
  desc.turnFrictionMin = Float(def, "rotation_on_go_friction_coef_min", 0.4f);
  desc.turnFrictionMax = Float(def, "rotation_on_go_friction_coef_max", 0.8f);
  desc.auger = Flag(def, "shnek", false) ? 1 : 0;
  // The sphere flag counts only on an auger; a definition that sets "sphere" without "shnek" stays
  // a plain track.
  desc.sphere = desc.auger && Flag(def, "sphere", false) ? 1 : 0;

  record.rollerCount = count;
  record.part = part->Handle();
  record.rimWidth = width * 1.8f;
  record.workSound = NameOf(def, "track_work_sound");
  desc.ownerPart = static_cast<i32>(part->Handle());
  record.unit = m_vehicle->AddTrack(desc);
  // The vehicle can refuse the track; returning before the PushBack keeps m_tracks free of a
  // record without a unit.
  if (!record.unit) return false;
  record.wheelSounds = Flag(def, "wheel_sounds", false);
  // Metal sounds are a variant of the wheel sounds, so the flag is ignored when those are off.
  record.metalSounds = record.wheelSounds && Flag(def, "metal_sounds", false);
  record.auger = desc.auger != 0;
  record.sphere = desc.sphere != 0;
  if (record.sphere) {
    for (u32 i = 0; i < count; ++i) {
      snprintf(bone, sizeof(bone), "sphere_rotation_0%u", i + 1);
      // A missing sphere bone is logged but does not reject the track; its slot holds the negative
      // index, which readers have to check.
      record.sphereBones[i] = FindBone(*part, bone);
      if (record.sphereBones[i] < 0)
        CORE_LOG(LOG_ERROR, "Invalid model for %s wheel: missing sphere_rotation_0%u bone!", name, i + 1);
    }
  }
  // The car's forward is its local -Z, turned into the world to match the world-space centres. The
  // reference rollers can only be picked once record.unit and rollerCount are set.
  const Vec3 forward = GetTransform().rotation.Rotate(Vec3(0, 0, -1));
  record.PickReferenceRollers(centres, forward);
  m_tracks.PushBack(record);
  return true;
}

// Fills one hover block from one table, for the normal definition and again for the perk's. The
// first group of fields is overwritten even when a key is missing, while those in kKept hold their
// previous value, so the block has to come from HoverStart. A perk table inherits nothing from the
// normal one: leave out its height and the perk height is 0. Bad values are logged here, not
// refused.
void Car::ReadHoverParams(HoverParams& p, const ScriptTable& t, const Vec3& s, CarPart* part) const {
  const DamageItems::ItemRef& item = GetEntityKepItem(part);
  const f32 perk = PerkTractionFactor(item);
  // The car's cap applies to the unscaled height, before the part's scale: a cap of 2, a
  // definition of 3 and a y scale of 1.5 give 3. The hard height below is treated the same way
  // with its own cap.
  p.height = std::min(m_hoverMaxHeight, Float(t, "height", 0.0f)) * s.y;
  p.radius = Float(t, "radius", 0.0f) * s.y;
  p.tractionZ = Float(t, "traction_z", 0.0f) * perk;
  p.tractionX = Float(t, "traction_x", 0.0f) * perk;
  p.tractionRot = Float(t, "traction_rot", 0.0f) * perk;
  p.tractionOffsetZ = Float(t, "traction_offset_z", 0.0f);
  p.tractionOffsetX = Float(t, "traction_offset_x", 0.0f);
  p.tractionOffsetRot = Float(t, "traction_offset_rot", 0.0f);
  p.rotDamping = Float(t, "rot_damping", 0.0f);
  p.hardHeight = std::min(m_hoverMaxHardHeight, Float(t, "hard_height", 0.0f)) * s.y;
  // Stored as a cosine, which falls as the angle grows: 30 degrees gives about 0.866 and 60
  // degrees 0.5. The checks at the end therefore read a value near 1 as too small an angle and one
  // at or below 0 as too big.
  p.criticalAngleCos = std::cos(Float(t, "critical_angle", 30.0f) * kDegToRad);
  p.fling = Float(t, "fling", 0.0f);
  p.gliding = Float(t, "gliding", 0.0f);
  p.slopeExponent = GetBarrierNonlinearityCoef(t, item);
  struct Kept {
    const char* key;
    f32 HoverParams::* field;
  };
  static constexpr Kept kKept[] = {
      {"accel_factor_suspension_gain", &HoverParams::accelFactorSuspensionGain},
      {"speed_factor_suspension_gain", &HoverParams::speedFactorSuspensionGain},
      {"accel_factor_suspension_sensitivity", &HoverParams::accelFactorSuspensionSensitivity},
      {"speed_factor_suspension_sensitivity", &HoverParams::speedFactorSuspensionSensitivity},
      {"suspension_clamp_high", &HoverParams::suspensionClampHigh},
      {"suspension_clamp_low", &HoverParams::suspensionClampLow},
      {"strafe_suspension_mul", &HoverParams::strafeSuspensionMul},
      {"hovers_zone_length_mod", &HoverParams::hoversZoneLengthMod},
      {"max_braking_speed", &HoverParams::maxBrakingSpeed},
      {"braking_traction_z", &HoverParams::brakingTractionZ},
      {"braking_traction_x", &HoverParams::brakingTractionX},
      {"min_speed_for_turning", &HoverParams::minSpeedForTurning},
      {"max_speed_for_turning", &HoverParams::maxSpeedForTurning},
      {"critical_speed_for_turning", &HoverParams::criticalSpeedForTurning},
      {"turn_during_flight_coef", &HoverParams::turnDuringFlightCoef},
      {"speed_factor_when_moving", &HoverParams::speedFactorWhenMoving},
      {"hand_braking_traction_coef", &HoverParams::handBrakingTractionCoef},
      {"hand_braking_min_speed", &HoverParams::handBrakingMinSpeed},
      {"hand_braking_traction_boost_z", &HoverParams::handBrakingTractionBoostZ},
      {"hand_braking_traction_boost_x", &HoverParams::handBrakingTractionBoostX},
      {"traction_boost_z_min_mass", &HoverParams::tractionBoostZMinMass},
      {"traction_boost_z_max_mass", &HoverParams::tractionBoostZMaxMass},
      {"traction_boost_z_param", &HoverParams::tractionBoostZParam},
  };
  // Each key is read into its field through a member pointer, with the field's present value as
  // the fallback. A new optional parameter needs a row in kKept and a starting value in
  // HoverStart.
  for (const Kept& k : kKept) p.*k.field = Float(t, k.key, p.*k.field);
  p.turnDuringFlightCoef = std::max(p.turnDuringFlightCoef, 0.0f);
  p.handBrakingTractionCoef = std::max(p.handBrakingTractionCoef, 0.0f);
  // Keeps the mass range from running backwards: a minimum of 20 with a maximum of 10 becomes 20
  // to 20.
  p.tractionBoostZMaxMass = std::max(p.tractionBoostZMinMass, p.tractionBoostZMaxMass);
  const char* name = DefName(part);
  if (p.criticalAngleCos > 0.99999988f)
    CORE_LOG(LOG_ERROR, "Invalid hover param: critical_angle is too small for def %s!", name);
  else if (!(p.criticalAngleCos > 0.0f))
    CORE_LOG(LOG_ERROR, "Invalid hover param: critical_angle is too big for def %s!", name);
  else if (!(p.radius > 0.0f) || !(p.height > 0.0f))
    CORE_LOG(LOG_ERROR, "Invalid hover params for def %s!", name);
}

namespace cargearunits {
// The starting values of a hover's parameter block before its definition is read.
HoverParams HoverStart() {
  // These values remain wherever a table lacks the matching key in kKept, so they act as the
  // defaults of the optional hover parameters. The normal and the perk block each start from a
  // fresh copy.
  HoverParams p;
  p.accelFactorSuspensionGain = p.speedFactorSuspensionGain = 0.0f;
  p.accelFactorSuspensionSensitivity = p.speedFactorSuspensionSensitivity = 0.0f;
  p.suspensionClampHigh = 1.0f;
  p.suspensionClampLow = 1.0f;
  p.strafeSuspensionMul = 1.0f;
  p.hoversZoneLengthMod = 0.0f;
  p.maxBrakingSpeed = p.brakingTractionZ = p.brakingTractionX = 0.0f;
  p.minSpeedForTurning = p.maxSpeedForTurning = p.criticalSpeedForTurning = 0.0f;
  p.turnDuringFlightCoef = 0.0f;
  p.speedFactorWhenMoving = 0.0f;
  p.handBrakingTractionCoef = 1.0f;
  p.handBrakingMinSpeed = p.handBrakingTractionBoostZ = p.handBrakingTractionBoostX = 0.0f;
  p.tractionBoostZMinMass = p.tractionBoostZMaxMass = 0.0f;
  p.tractionBoostZParam = 1.0f;
  return p;
}
}  // namespace cargearunits

// Finds the jets first, from a single "wheel" bone or numbered ones, then reads the normal and
// perk parameters and makes the unit. A part without a usable jet, or whose normal radius or
// height is not positive, gets no unit and no record.
bool Car::AddHover(CarPart* part) {
  const char* name = DefName(part);
  const ScriptTable& def = TableOrNone(part);
  const bool platform = part->kind == kWheelHoverPlatform;
  const Vec3 s = AbsScale(*part);
  HoverDesc desc;
  desc.normal.params = HoverStart();
  desc.perk.params = HoverStart();
  desc.platform = platform ? 1 : 0;
  CarHoverRecord record;
  // A hover's jets sit half its scaled height above their bones; a platform's on them.
  const f32 lift = platform ? 0.0f : 0.5f * s.y;
  const Vec3 up = GetTransform().rotation.InverseRotate(Vec3(0, lift, 0));
  // A bone named plainly "wheel" means a one-jet hover. It takes precedence over numbered bones,
  // which are then not looked at, and needs no suspension range.
  const i32 single = FindBone(*part, "wheel");
  if (single >= 0) {
    desc.normal.jetPoints[0] = Bt(BoneInCarFrame(*this, *part, single) + up);
    record.jetBones[0] = single;
    desc.normal.jetCount = 1;
  } else {
    char bone[32];
    for (u32 n = 1; n <= kMaxHoverJets; ++n) {
      snprintf(bone, sizeof(bone), "wheel_0%u", n);
      const i32 b = FindBone(*part, bone);
      // As with track rollers, the first gap in the numbering ends the search, while a bone with a
      // bad suspension range is only skipped.
      if (b < 0) break;
      f32 hi = 0.0f;
      if (!SuspensionRangeValid(*part, n, name, hi)) continue;
      // The jet count doubles as the next free slot, so jet points and jetBones stay packed and
      // share one index: when wheel_01 is skipped, wheel_02 becomes jet 0.
      const u32 i = desc.normal.jetCount++;
      desc.normal.jetPoints[i] = Bt(BoneInCarFrame(*this, *part, b) + up);
      record.jetBones[i] = b;
    }
  }
  if (desc.normal.jetCount == 0) {
    CORE_LOG(LOG_ERROR, "Invalid hover model for def %s!", name);
    return false;
  }
  ReadHoverParams(desc.normal.params, def, s, part);
  ScriptTable perkTable;
  if (def.IsTable() && def.GetTable("perk_hover_def", perkTable)) ReadHoverParams(desc.perk.params, perkTable, s, part);
  // A hover that cannot lift stays out: its rows would divide by its height and radius.
  if (!(desc.normal.params.radius > 0.0f) || !(desc.normal.params.height > 0.0f)) return false;
  record.platform = platform;
  record.jetCount = desc.normal.jetCount;
  record.part = part->Handle();
  record.workEffect = NameOf(def, "work_effect");
  record.perkWorkEffect = NameOf(def, "perk_work_effect");
  record.perkWorkEffectActivationTime = Float(def, "perk_work_effect_activation_time", 0.0f);
  record.unit = m_vehicle->AddHover(desc);
  if (!record.unit) return false;
  m_hovers.PushBack(record);
  return true;
}

// Takes bones and pose ranges from the leg entity, the sub-part when there is one, but the
// definition, item and scale from the main part, so all legs of a multi-part share one set of
// values. Checks the bones, then reach and height, and makes the unit only after both.
bool Car::AddLeg(CarPart* part, CarPart* subPart, i32 subPartIndex) {
  CarPart* leg = subPart ? subPart : part;
  const char* name = LegName(part, subPart);
  const char* what = subPart ? "subpart" : "entity";
  const ScriptTable& def = TableOrNone(part);
  const DamageItems::ItemRef& item = GetEntityKepItem(part);
  // "wheel_leg" is preferred and "wheel" is the fallback, so the error is logged only when both
  // are missing.
  i32 mountBone = FindBone(*leg, "wheel_leg");
  if (mountBone < 0) mountBone = FindBone(*leg, "wheel");
  if (mountBone < 0) {
    CORE_LOG(LOG_ERROR, "Missing bone 'wheel' for %s model '%s' in def %s!", what, ModelName(*leg), name);
    return false;
  }
  const i32 footBone = FindBone(*leg, "foot");
  if (footBone < 0) {
    CORE_LOG(LOG_ERROR, "Missing bone 'foot' for %s model '%s' in def %s!", what, ModelName(*leg), name);
    return false;
  }
  const Vec3 s = AbsScale(*part);
  LegDesc desc;
  desc.mountPoint = Bt(BoneInCarFrame(*this, *leg, mountBone));
  // The foot is taken from the current pose, whereas the mount comes from the model's own bone
  // position.
  desc.footPoint = Bt(PosedBoneInCarFrame(*this, *leg, footBone));
  f32 reach = 0.0f;
  f32 lo = 0.0f, hi = 0.0f;
  bool ranged = false;
  f32 nearest = FLT_MAX;
  for (const char* param : {"LegX", "LegZ"}) {
    lo = hi = 0.0f;
    if (PoseRange(*leg, param, lo, hi)) ranged = true;
    // Finds how far the foot can move both ways on both axes, that is the smallest distance from 0
    // to any end of the two ranges. LegX of -2 to 1.5 and LegZ of -1 to 3 leave 1.5 and 1, so the
    // reach is 1 before scaling. A model with neither parameter gets a reach of 0 and is refused
    // below.
    nearest = std::min(nearest, std::min(std::fabs(lo), std::fabs(hi)));
  }
  reach = ranged ? nearest * s.y : 0.0f;
  desc.footRadius = reach;
  desc.height = Float(def, "height", 0.0f) * s.y;
  f32 suspension = 0.0f;
  // Without its own suspension length a leg uses its height, which is already scaled at this point
  // and must not be scaled again.
  desc.suspensionLength = def.IsTable() && def.GetFloat("suspension_length", suspension) ? suspension * s.y : desc.height;
  const f32 perk = PerkTractionFactor(item);
  // The definition's value goes through the modifiers first and is then multiplied by the perk
  // factor, here and for the two tractions below.
  desc.tractionSide = ModifiedValue(Float(def, "traction_x", 0.0f), "traction_x", item) * perk;
  desc.tractionForward = ModifiedValue(Float(def, "traction_z", 0.0f), "traction_z", item) * perk;
  desc.tractionTurn = ModifiedValue(Float(def, "traction_rot", 0.0f), "traction_rot", item) * perk;
  desc.spiderStepMode = Flag(def, "spider_step_mode", false) ? 1 : 0;
  desc.rotationDamping = Float(def, "rot_damping", 1.0f);
  desc.slopeExponent = GetBarrierNonlinearityCoef(def, item);
  desc.rotaryStabilizerTraction = Float(def, "rotary_stabilizer_traction", 500.0f);
  desc.softMargin = Float(def, "softMargin", 0.0f) * s.y;
  desc.cfm = Float(def, "cfm", 0.1f);
  desc.erp = Float(def, "erp", 0.2f);
  desc.stepTime = Float(def, "step_time", 0.2f) * s.y;
  desc.footProbeOffset = Float(def, "foot_contact_test_ray_offset", 0.0f);
  desc.maxSteeringSpeed = ModifiedValue(Float(def, "max_steering_speed", 6.0f), "max_steering_speed", item);
  // A missing key leaves the largest float as the speed, which in practice means no strafing
  // limit.
  desc.maxStrafingSpeed = ModifiedValue(Float(def, "max_strafing_speed", FLT_MAX), "max_strafing_speed", item);
  desc.disableRotaryStabilizer = Flag(def, "disable_rotary_stabilizer", false) ? 1 : 0;
  desc.disableCollisionTest = Flag(def, "disable_collision_test", false) ? 1 : 0;
  f32 slope = 0.0f;
  // Without the key the cosine is 0, that of a 90 degree slope; a walkable angle of 45 degrees
  // gives about 0.707.
  desc.walkableSlopeCos = def.IsTable() && def.GetFloat("walkable_slope_angle", slope) ? std::cos(slope * kDegToRad) : 0.0f;
  if (!(reach > 0.0f) || !(desc.height > 0.0f)) {
    CORE_LOG(LOG_ERROR, "Invalid leg params for %s def %s!", what, name);
    return false;
  }
  CarLegRecord record;
  record.owner.part = part->Handle();
  record.owner.hasSubPart = subPart != nullptr;
  record.owner.subPart = subPart ? subPart->Handle() : kNoEntityHandle;
  record.owner.subPartIndex = subPartIndex;
  record.unit = m_vehicle->AddLeg(desc);
  if (!record.unit) return false;
  record.footBone = footBone;
  record.spiderStepMode = desc.spiderStepMode != 0;
  record.stepSound = NameOf(def, "leg_step_sound");
  const char* effect = nullptr;
  if (def.IsTable() && def.GetString("alternative_leg_step_effect", effect) && effect) {
    static const char* const kEffects[] = {"leg_step_effect", "hell_spider_step_effect", "giant_spider_step_effect"};
    // The position in kEffects is the stored kind, so the array's order must match the numbering
    // of stepEffectKind. A name not in the list keeps 0, the same as "leg_step_effect".
    for (u32 k = 0; k < 3; ++k)
      if (std::strcmp(effect, kEffects[k]) == 0) record.stepEffectKind = k;
  }
  // The console variable is read only now, as the fallback, and its value is copied into the
  // record; changing it later affects only legs made after that.
  record.poseAnimSpeed = Float(def, "pose_params_anim_speed", car_legAnimSpeed.Float());
  // Flag returns true only for a real table, so the GetTable calls inside need no IsTable() check.
  // Jump and entrenchment are switched on by the mere presence of their tables.
  if (Flag(def, "has_physics_skill", false)) {
    ScriptTable skill;
    record.physicsJump = def.GetTable("physics_jump", skill);
    record.physicsEntrenchment = def.GetTable("physics_entrenchment", skill);
    // A dash table that does not mention air use limits the dash to the ground; without a dash
    // table the flag stays false.
    if (def.GetTable("physics_dash", skill)) record.dashOnGroundOnly = !Flag(skill, "can_use_in_the_air", false);
  }
  record.soundVolumeDecrease = Float(def, "sound_volume_decrease", 0.075f);
  record.soundVolumeThreshold = Float(def, "sound_volume_threshold", 0.05f);
  record.mountBone = mountBone;
  record.cameraQuakeImpulse = Float(def, "camera_quake_impulse", 0.0f);
  record.cameraQuakeMaxDistance = Float(def, "camera_quake_max_distance", 0.0f);
  record.cameraQuakeDuration = Float(def, "camera_quake_duration", 0.0f);
  m_legs.PushBack(record);
  return true;
}

// Like AddLeg, takes bones from the leg entity and values from the main part, but the tractions
// arrive ready read in params. All checks on the definition and model come before the vehicle
// call, so a refused leg leaves no unit behind.
bool Car::AddVerticalLeg(const RunningGearParams& params, CarPart* part, CarPart* subPart, i32 subPartIndex) {
  CarPart* leg = subPart ? subPart : part;
  const char* name = LegName(part, subPart);
  const char* what = subPart ? "subpart" : "entity";
  const ScriptTable& def = TableOrNone(part);
  i32 mountBone = FindBone(*leg, "wheel_leg");
  if (mountBone < 0) mountBone = FindBone(*leg, "wheel");
  if (mountBone < 0) {
    CORE_LOG(LOG_ERROR, "[Car::AddVerticalLeg]: Missing bone 'wheel' for %s model '%s' in def %s!", what, ModelName(*leg), name);
    return false;
  }
  const i32 footBone = FindBone(*leg, "foot");
  if (footBone < 0) {
    CORE_LOG(LOG_ERROR, "[Car::AddVerticalLeg]: Missing bone 'foot' for %s model '%s' in def %s!", what, ModelName(*leg), name);
    return false;
  }
  // The foot placement works in the leg's own space: a scale it cannot divide by has no leg.
  const Vec3& legScale = leg->GetTransform().scale;
  // Both signs pass, since a mirrored leg can still be divided by its scale; zero, infinite and
  // NaN components do not.
  if (!std::isfinite(legScale.x) || !std::isfinite(legScale.y) || !std::isfinite(legScale.z) || legScale.x == 0.0f ||
      legScale.y == 0.0f || legScale.z == 0.0f) {
    CORE_LOG(LOG_ERROR, "[Car::AddVerticalLeg]: %s scale (%f, %f, %f) in def %s cannot carry a leg!", what,
             static_cast<double>(legScale.x), static_cast<double>(legScale.y), static_cast<double>(legScale.z), name);
    return false;
  }
  const DamageItems::ItemRef& item = GetEntityKepItem(part);
  const Vec3 s = AbsScale(*part);
  VerticalLegDesc d;
  d.mountPoint = Bt(BoneInCarFrame(*this, *leg, mountBone));
  d.footPoint = Bt(PosedBoneInCarFrame(*this, *leg, footBone));
  d.stepRadius = Float(def, "step_radius", 0.0f) * s.y;
  d.height = Float(def, "height", 0.0f) * s.y;
  d.slopeExponent = GetBarrierNonlinearityCoef(def, item);
  d.suspensionLength = Float(def, "suspension_length", 0.0f) * s.y;
  d.additionalProbeLength = Float(def, "additional_susp_raycast_length", 0.0f);
  // The part's tractions: its running-gear values through the modifiers and its perk.
  const f32 perk = PerkTractionFactor(item);
  d.tractionSide = ModifiedValue(params.tractionX, "traction_x", item) * perk;
  d.tractionForward = ModifiedValue(params.tractionZ, "traction_z", item) * perk;
  d.tractionTurn = ModifiedValue(params.tractionRot, "traction_rot", item) * perk;
  d.maxSteeringSpeed = ModifiedValue(Float(def, "max_steering_speed", 6.0f), "max_steering_speed", item);
  d.maxStrafingSpeed = ModifiedValue(Float(def, "max_strafing_speed", FLT_MAX), "max_strafing_speed", item);
  d.speedLimit = Float(def, "speed_limit", 36.11111f);
  // The transition speeds are given in km/h; the walker compares them with its speed in m/s.
  d.runTransitionSpeed = Float(def, "speed_of_transition_to_run", 80.0f) * kKmhToMs;
  // With the defaults, walking resumes below 70 km/h, about 19.4 m/s, and running starts at 80
  // km/h, about 22.2 m/s. The check further down compares the converted values.
  d.walkTransitionSpeed = Float(def, "speed_of_transition_to_walk", 70.0f) * kKmhToMs;
  d.stabilityBonus = Float(def, "stability_bonus", 0.0f);
  d.rotSpeedBonus = Float(def, "rot_speed_bonus", 0.0f);
  d.tractionBonus = Float(def, "traction_bonus", 0.0f);
  d.generalWaggleCoef = Float(def, "general_suspension_waggle_coef", 7.7f);
  d.individualWaggleCoef = Float(def, "individual_suspension_waggle_coef", 1.0f);
  d.generalStepDownWaggleCoef = Float(def, "general_suspension_step_down_waggle_coef", 0.0f);
  d.individualStepDownWaggleCoef = Float(def, "individual_suspension_step_down_waggle_coef", 0.0f);
  d.strafeWaggleCoef = Float(def, "strafe_waggle_coef", 0.0f);
  // The run and walk waggle and slippage switches belong to the behaviour's leg animation, which reads
  // them from the definition itself.
  d.ignoreCarConstruction = Flag(def, "walkers_ignore_car_construction", false) ? 1 : 0;
  d.ignoreCarLegCount = Flag(def, "walkers_ignore_car_leg_count", false) ? 1 : 0;
  d.disableTwoLegStabilization = Flag(def, "disable_two_leg_stabilization", false) ? 1 : 0;
  d.walkStepTime = Float(def, "default_walk_step_time", 0.45f);
  d.runStepTime = Float(def, "default_run_step_time", 0.42f);
  d.strafeStepTime = Float(def, "default_strafe_step_time", 0.45f);
  d.runSteerWaggleCoef = Float(def, "run_steer_waggle_coef", 1.0f);
  d.walkSteerWaggleCoef = Float(def, "walk_steer_waggle_coef", 1.0f);
  // Unlike the other switches here this one is on by default, so a definition has to turn it off
  // explicitly.
  d.verticalLeg = Flag(def, "vertical_leg", true) ? 1 : 0;
  d.needForwardBrake = Flag(def, "need_forward_brake", false) ? 1 : 0;
  d.needSideBrake = Flag(def, "need_side_brake", false) ? 1 : 0;
  d.forwardBrakeFactor = Float(def, "forward_brake_factor", 1.0f);
  d.sideBrakeFactor = Float(def, "side_brake_factor", 1.0f);
  d.disablePressingContactImpact = Flag(def, "disable_pressing_contact_impact", false) ? 1 : 0;
  // Lets modifiers act on a yes/no value: the flag becomes 1 or 0, passes through ModifiedValue
  // like any number and is on again if the result differs from 0 by more than float epsilon. A
  // modifier that raises 0 to 1 thus switches on something the definition leaves off, and a result
  // of -1 counts as on too.
  auto folded = [&](const char* key) {
    const f32 v = ModifiedValue(Flag(def, key, false) ? 1.0f : 0.0f, key, item);
    return std::fabs(v) > 1.1920929e-7f ? u8(1) : u8(0);
  };
  d.disableRotationInAir = folded("disable_rotation_in_air");
  d.disableDiagonalVelMaxing = folded("disable_diagonal_vel_maxing");
  d.axisFlag = part->placementAxisFlag;
  // The walk speed has to lie strictly below the run speed, so equal values are refused as well.
  // The gap keeps a walker near one speed from flipping between the two gaits.
  if (!(d.walkTransitionSpeed < d.runTransitionSpeed)) {
    CORE_LOG(LOG_ERROR, "[Car::AddVerticalLeg]: 'speed_of_transition_to_walk' must be less then 'speed_of_transition_to_run'!");
    return false;
  }
  CarVerticalLegRecord r;
  r.owner.part = part->Handle();
  r.owner.hasSubPart = subPart != nullptr;
  r.owner.subPart = subPart ? subPart->Handle() : kNoEntityHandle;
  r.owner.subPartIndex = subPartIndex;
  r.unit = m_vehicle->AddVerticalLeg(d);
  if (!r.unit) return false;
  // A negative width becomes 0 before scaling. The default of 1 at scale 1 gives 1.8, the same
  // factor that AddTrack applies to its rim width.
  r.footWidth = std::max(Float(def, "foot_width", 1.0f), 0.0f) * s.x * 1.8f;
  r.footBone = footBone;
  // The fallback here and in many of the lines below is the record's own initial value, so those
  // defaults are set in the struct's declaration and changed there.
  r.maxHipAngleLimit = Float(def, "max_hip_angle_limit", r.maxHipAngleLimit);
  r.defaultHipAngleLimit = Float(def, "default_hip_angle_limit", r.defaultHipAngleLimit);
  r.maxFootSideOffset = Float(def, "max_foot_side_offset", r.maxFootSideOffset);
  // The definition gives degrees and the record keeps radians; the fallback is therefore 5, not
  // the field's initial value, which is already converted.
  r.poleVectorAngleOffset = Float(def, "pole_vector_angle_offset", 5.0f) * kDegToRad;
  r.walkDownUpOffsetCoef = Float(def, "walk_down_up_offset_coef", r.walkDownUpOffsetCoef);
  r.walkDownFootNormalOffsetCoef = Float(def, "walk_down_foot_normal_offset_coef", r.walkDownFootNormalOffsetCoef);
  r.maxStepLength = Float(def, "max_step_len", r.maxStepLength);
  r.pointDiffLimitMul = Float(def, "point_diff_limit_mul", r.pointDiffLimitMul);
  r.forwardOffsetCoef = Float(def, "forward_offset_coef", r.forwardOffsetCoef);
  // Read directly because there is no integer counterpart to Float, hence the explicit table
  // check. Without the key the hip bone index stays at 1.
  if (def.IsTable()) def.GetInt("IK_chain_hip_bone_index", r.ikChainHipBoneIndex);
  r.poseParamsAnim = Flag(def, "pose_params_anim", false);
  r.poseParamsAnimSpeed = Float(def, "pose_params_anim_speed", r.poseParamsAnimSpeed);
  r.millipedeAnim = Flag(def, "millipede_anim", false);
  r.millipedeWalkUpOffsetCoef = Float(def, "millipede_walk_up_offset_coef", r.millipedeWalkUpOffsetCoef);
  if (def.IsTable()) def.GetVec3("step_decal_scale", r.stepDecalScale);
  r.stepEffectScale = std::max(Float(def, "step_effect_scale", 1.0f), 0.0f);
  r.fxFootBone = footBone;
  r.mountBone = mountBone;
  r.stepSound = NameOf(def, "leg_step_sound");
  r.disableContactSweepPoint = Flag(def, "disable_contact_sweep_point", false);
  r.reducedTractionRotCoef = Float(def, "reduced_traction_rot_coef", 0.0f);
  r.soundVolumeDecrease = Float(def, "sound_volume_decrease", 0.075f);
  r.soundVolumeThreshold = Float(def, "sound_volume_threshold", 0.05f);
  // Copied from the description, so the record holds the strafing limit after the modifiers and
  // not the raw definition value.
  r.maxStrafingSpeed = d.maxStrafingSpeed;
  r.cameraQuakeImpulse = Float(def, "camera_quake_impulse", 0.0f);
  r.cameraQuakeMaxDistance = Float(def, "camera_quake_max_distance", 0.0f);
  r.cameraQuakeDuration = Float(def, "camera_quake_duration", 0.0f);
  // The jets sit on the leg entity (the sub-part of a multi-part), named by the part's definition.
  LegJetEffects::CreateEffect(r.jetEffects, NameOf(def, "jet_effect"), "m", leg);
  // The jet effects are created just above, after the last exit that can fail, so a refused leg
  // does not leave effect entities behind.
  m_verticalLegs.PushBack(r);
  return true;
}

namespace cargearunits {
// Never fails: a model without the averaged centre bone is logged and uses bone 0, the root, so
// the propeller is still made but centred there.
i32 PropellerCentreBone(const CarPart& part) {
  const i32 b = FindBone(part, "propellers_average_center");
  if (b >= 0) return b;
  CORE_LOG(LOG_ERROR, "Missing bone 'propellers_average_center' for entity def %s! Used 'root' bone.", DefName(&part));
  return 0;
}
}  // namespace cargearunits

bool Car::AddPropeller(CarPart* part) {
  const char* name = DefName(part);
  const ScriptTable& def = TableOrNone(part);
  const DamageItems::ItemRef& item = GetEntityKepItem(part);
  const i32 centreBone = PropellerCentreBone(*part);
  const Vec3& scale = part->GetTransform().scale;
  PropellerDesc d;
  d.centre = Bt(BoneInCarFrame(*this, *part, centreBone));
  d.radius = Float(def, "radius", 0.0f) * scale.x;
  // The definition gives the full height and the unit takes half of it: a height of 2 at scale 1
  // gives 1.
  d.halfHeight = Float(def, "height", 0.0f) * scale.y * 0.5f;
  d.totalTractionMinMul = Float(def, "total_traction_min_mul", 0.0f);
  d.rollStabilizationAngle = Float(def, "roll_stabilization_angle", 0.0f);
  d.hoverModeBrakingTraction = Float(def, "hover_mode_braking_traction", 0.0f);
  d.hoverModeStabilizationAngle = Float(def, "hover_mode_stabilization_angle", 0.0f);
  d.sideVelocityDampingForce = Float(def, "side_velocity_damping_force", 0.0f);
  d.upVelocityDampingForce = Float(def, "up_velocity_damping_force", 0.0f);
  d.rollStabilizationTorque = Float(def, "roll_stabilization_torque", 0.0f);
  d.yawDamping = Float(def, "yaw_damping", 0.0f);
  d.linearDamping = Float(def, "linear_damping", 0.2f);
  d.maxUpSpeedMod = Float(def, "max_up_speed_mod", 1.0f);
  // Both the definition's value and the car's own flight speed, used as the fallback, are
  // multiplied by the km/h factor: 180 km/h becomes 50 m/s.
  d.maxFlightSpeed = Float(def, "max_flight_speed", m_params.flightMaxSpeed) * kKmhToMs;
  d.upForceLimiter = Float(def, "up_force_limiter", 0.75f);
  d.coaxial = Flag(def, "is_coaxis_propeller", false) ? 1 : 0;
  d.spaceShipMode = Flag(def, "space_ship_mode", false) ? 1 : 0;
  d.rollStabilizationDisabled = Flag(def, "roll_stabilization_disabled", false) ? 1 : 0;
  d.torques = ReadBodyTorques(def, item);
  // Asks whether the angle lies inside the range and negates that, so a NaN is refused too. It
  // runs before the vehicle call, so a bad definition makes no unit.
  if (!(d.rollStabilizationAngle >= 0.0f && d.rollStabilizationAngle <= 90.0f)) {
    CORE_LOG(LOG_ERROR,
             "Invalid propeller param: roll_stabilization_angle should be limited to the range [0.0, 90.0] for def %s!", name);
    return false;
  }
  if (!(d.hoverModeStabilizationAngle >= 0.0f && d.hoverModeStabilizationAngle <= 90.0f)) {
    CORE_LOG(LOG_ERROR,
             "Invalid propeller param: gravity_stabilization_critical_angle should be limited to the range [0.0, 90.0] "
             "for def %s!",
             name);
    return false;
  }
  // Only a rotor part is listed by its handle: any other class is dropped and made again next pass.
  CarPropellerRecord r;
  r.part = AsHelicoptersPropeller(part) ? part->Handle() : kNoEntityHandle;
  r.unit = m_vehicle->AddPropeller(d);
  if (!r.unit) return false;
  r.flightTonnageAdd = Float(def, "flight_tonnage_add", 0.0f);
  r.centreBone = centreBone;
  m_propellers.PushBack(r);
  return true;
}

bool Car::AddPropellerGroup(CarPart* part) {
  const ScriptTable& def = TableOrNone(part);
  const i32 centreBone = PropellerCentreBone(*part);
  PropellerGroupDesc d;
  d.centre = Bt(BoneInCarFrame(*this, *part, centreBone));
  d.radius = Float(def, "radius", 0.0f);
  // Half the definition's height, although the field is named plainly height here.
  d.height = Float(def, "height", 0.0f) * 0.5f;
  d.bonusRange = Float(def, "max_bonus_range", 0.0f);
  d.coaxialYawTorqueMul = Float(def, "coaxis_yaw_torque_mul", 0.0f);
  d.classicYawTorqueMul = Float(def, "classic_yaw_torque_mul", 0.0f);
  CarPropellerGroupRecord r;
  r.part = AsHelicoptersPropeller(part) ? part->Handle() : kNoEntityHandle;
  r.unit = m_vehicle->AddPropellerGroup(d);
  if (!r.unit) return false;
  r.centreBone = centreBone;
  m_propellerGroups.PushBack(r);
  return true;
}

// Pushes values that depend on the item or modifiers into units that already exist: tyre presets,
// slope exponents and body torques. Other description values keep what they had when the unit was
// made. Parts are looked up by handle each time, and a record whose part is gone or whose unit is
// null is skipped.
void Car::RefreshRunningGearParams() {
  Vector<TyreGripPreset> tyres;
  for (const CarWheelRecord& r : m_wheels) {
    CarPart* p = AsCarPart(EntityIdTable::Get(r.part));
    if (!p || !r.unit) continue;
    // One list serves all wheels to save allocations; it has to be emptied for each, or a wheel
    // would also receive the presets of those before it.
    tyres.Clear();
    LoadTyreBehaviourPresets(TableOrNone(p), GetEntityKepItem(p), tyres);
    r.unit->SetTyrePresets(tyres.Data(), tyres.Size());
  }
  for (const CarTrackRecord& r : m_tracks) {
    CarPart* p = AsCarPart(EntityIdTable::Get(r.part));
    if (p && r.unit) r.unit->SetTyrePreset(ReadTyreGripPreset(TableOrNone(p), GetEntityKepItem(p)));
  }
  for (const CarHoverRecord& r : m_hovers) {
    CarPart* p = AsCarPart(EntityIdTable::Get(r.part));
    if (p && r.unit) r.unit->SetSlopeExponent(GetBarrierNonlinearityCoef(TableOrNone(p), GetEntityKepItem(p)));
  }
  // A leg's values come from its leg entity: the sub-part when it has one.
  auto legEntity = [](const CarLegOwner& o) -> CarPart* {
    return AsCarPart(EntityIdTable::Get(o.hasSubPart ? o.subPart : o.part));
  };
  for (const CarLegRecord& r : m_legs)
    if (CarPart* e = legEntity(r.owner); e && r.unit)
      r.unit->SetSlopeExponent(GetBarrierNonlinearityCoef(TableOrNone(e), GetEntityKepItem(e)));
  for (const CarVerticalLegRecord& r : m_verticalLegs)
    if (CarPart* e = legEntity(r.owner); e && r.unit)
      r.unit->SetSlopeExponent(GetBarrierNonlinearityCoef(TableOrNone(e), GetEntityKepItem(e)));
  for (const CarPropellerRecord& r : m_propellers) {
    CarPart* p = AsCarPart(EntityIdTable::Get(r.part));
    if (p && r.unit) r.unit->SetBodyTorques(ReadBodyTorques(TableOrNone(p), GetEntityKepItem(p)));
  }
}

// Recomputes the attachment points of existing units from the parts' present placement on the car,
// without rebuilding the units. It relies on the bone indices and the packed roller order stored
// when each unit was made.
void Car::UpdateRunningGearMounts() {
  auto live = [](EntityHandle h) -> CarPart* {
    CarPart* p = AsCarPart(EntityIdTable::Get(h));
    // A removed part can still be found by its handle, so it is filtered out here and its unit
    // keeps its last points.
    return p && !p->IsRemoved() ? p : nullptr;
  };
  for (const CarWheelRecord& r : m_wheels) {
    CarPart* p = live(r.part);
    if (!p || !r.unit || !p->m_renderModel) continue;
    r.unit->SetMountPoint(Bt(BoneInCarFrame(*this, *p, r.wheelBone)));
    Vec3 offset;
    if (const ScriptTable* t = DefTable(p)) t->GetVec3("root_pos_offset", offset);
    const Matrix4 m = RelativeToCar(*this, *p).ToMatrixWithScale();
    const Vec3 root = BoneInCarFrame(*this, *p, 0);
    // For a part not rotated against the car, the two diagonal entries are its x and z scale
    // relative to the car. An offset of 0.2 on x thus becomes -0.2 on a part mirrored with a scale
    // of -1, and lands on the opposite side. The y offset is added as it is.
    r.unit->SetCentrePoint(btVector3(root.x + offset.x * m.m[0][0], root.y + offset.y, root.z + offset.z * m.m[2][2]));
  }
  for (const CarTrackRecord& r : m_tracks) {
    CarPart* p = live(r.part);
    if (!p || !r.unit) continue;
    // The index must be the packed one that the description used, which the record's rollers
    // share.
    for (u32 i = 0; i < r.rollerCount; ++i) r.unit->SetPointPosition(i, Bt(BoneInCarFrame(*this, *p, r.rollers[i].wheelBone)));
  }
  const Vec3 lift = GetTransform().rotation.InverseRotate(Vec3(0, 0.5f * GetTransform().scale.y, 0));
  for (const CarHoverRecord& r : m_hovers) {
    CarPart* p = live(r.part);
    if (!p || !r.unit) continue;
    for (u32 i = 0; i < r.jetCount; ++i) r.unit->SetJetPoint(i, Bt(BoneInCarFrame(*this, *p, r.jetBones[i]) + lift));
  }
  bool legs = false;
  for (const CarLegRecord& r : m_legs) {
    CarPart* e = live(r.owner.hasSubPart ? r.owner.subPart : r.owner.part);
    if (!e || !r.unit) continue;
    r.unit->SetMountPoint(Bt(BoneInCarFrame(*this, *e, r.mountBone)));
    legs = true;
  }
  // Runs once, after the plain legs have their new mount points, and is skipped when none was
  // updated. Vertical legs do not trigger it.
  if (legs) RefreshLegsZeroStepOffset();
  for (const CarVerticalLegRecord& r : m_verticalLegs) {
    CarPart* e = live(r.owner.hasSubPart ? r.owner.subPart : r.owner.part);
    if (!e || !r.unit) continue;
    r.unit->SetMountPoint(Bt(BoneInCarFrame(*this, *e, r.mountBone)));
    r.unit->SetFootPoint(Bt(BoneInCarFrame(*this, *e, r.footBone)));
  }
}

// Eases a leg back to its neutral pose by at most one step per call, so it is meant to be called
// every frame while reset holds. It does nothing for an entity that is not animated or whose pose
// parameter mode is not 1.
void Car::ResetLegPose(EngineEntity* entity, bool reset, f32 speed) const {
  AnimatedEntity* leg = entity && entity->IsA(AnimatedEntity::s_class) ? static_cast<AnimatedEntity*>(entity) : nullptr;
  if (!leg || !reset || leg->PoseParameterMode() != 1) return;
  const f32 step = speed * g_FrameTimer.gameDelta;
  struct Target {
    const char* name;
    bool middle;  // toward the middle of the range, else its minimum
  };
  for (const Target& t : {Target{"LegX", false}, Target{"LegY", false}, Target{"LegZ", true}}) {
    f32 lo = 0.0f, hi = 0.0f;
    // A parameter missing from the model gets the range 0 to 0, so its goal is 0.
    if (!PoseRange(*leg, t.name, lo, hi)) lo = hi = 0.0f;
    const u32 id = NameTable::Intern(StringView(t.name));
    const f32 now = leg->GetPoseParameter(id);
    // A LegZ range of -30 to 50 gives a goal of 10, while LegX and LegY go to the low end of
    // theirs.
    const f32 goal = t.middle ? 0.5f * (lo + hi) : lo;
    // Limits the change to one step and lands exactly on the goal when it is closer than that:
    // with a step of 0.2, going from 1 to 1.5 gives 1.2, and from 1.4 it gives 1.5. The absolute
    // value keeps the clamp's bounds in order for a negative speed, which std::clamp requires.
    leg->SetPoseParameter(id, now + std::clamp(goal - now, -std::fabs(step), std::fabs(step)));
  }
}

namespace cargearunits {
// The car whose gear was last reported for each player slot.
EntityHandle s_gearReported[32] = {};
// The array starts as zeros, which need not equal kNoEntityHandle, so the first sync fills it with
// that value and sets this flag.
bool s_gearReportedInit = false;
}  // namespace cargearunits

// Logs the car's gear type when its owner's slot last reported another car, then takes over the
// owner's modifiers if they changed. Cheap to call repeatedly, as both parts stop early when
// nothing is new.
void Car::SyncRunningGearModifiers() {
  // Which gear a player's car moves on, once per car and owner, for the battle's summary.
  if (!s_gearReportedInit) {
    for (EntityHandle& h : s_gearReported) h = kNoEntityHandle;
    s_gearReportedInit = true;
  }
  // The range test comes before the array is indexed, so a car without an owner or with an owner
  // outside the 32 slots is not reported. Replicas are left out as well.
  if (m_ownerPlayer >= 0 && m_ownerPlayer < 32 && !IsReplica() && s_gearReported[m_ownerPlayer] != Handle()) {
    s_gearReported[m_ownerPlayer] = Handle();
    // The first kind present in this order names the gear, so a car with both tracks and hovers is
    // logged as "tracks". "wheels" is what remains, even for a car with no gear at all; the counts
    // in the message show the full mix.
    const char* gear = !m_propellers.Empty()                        ? "rotors"
                       : !m_tracks.Empty()                          ? "tracks"
                       : !m_legs.Empty() || !m_verticalLegs.Empty() ? "legs"
                       : !m_hovers.Empty()                          ? "hovers"
                                                                    : "wheels";
    CORE_LOG(LOG_INFO, "running gear: player %d moves on %s (wheels %u tracks %u legs %u hovers %u rotors %u)",
             m_ownerPlayer, gear, m_wheels.Size(), m_tracks.Size(), m_legs.Size() + m_verticalLegs.Size(),
             m_hovers.Size(), m_propellers.Size());
  }
  const CarModifierSet* set = Gameplay().playerCarModifiers ? Gameplay().playerCarModifiers(m_ownerPlayer) : nullptr;
  // Both pointer and version have to match to skip the work: a different set may carry the same
  // version number, and the same set may have changed its contents. With no set, the modifiers
  // taken last stay in force.
  if (!set || (set == m_modifierSource && set->Version() == m_modifierVersion)) return;
  m_modifierSource = set;
  m_modifierVersion = set->Version();
  // The car keeps its own copy and replaces it before the refresh, so anything the refresh reads
  // from m_modifiers is already the new set.
  m_modifiers = *set;
  RefreshRunningGearParams();
  // The parts' values (health, ammunition, heat, ...) pass through the mode's modifiers too: the
  // think's parts refresh reads them again.
  m_stateChanged = true;
}
