/*
 * Loads a character's tuning values from a script table over the defaults already in the struct.
 * Two lists pair each script key with a pointer to a member, so a plain new parameter needs a
 * field with a default and one row here. Values that depend on the keys are worked out after the
 * lists have been read, and the nested body part tables come last.
 */
#include "Game/Durnvale/Character/DvCharacterParams.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"

namespace {

// A float key; a value that is not finite keeps the default, with an ERROR.
void ReadFinite(const ScriptTable& table, const char* key, f32& out) {
  // out changes only when the key was read and its value is finite; otherwise it keeps what it
  // held, which is the default only on a struct that has not been read into before.
  f32 v = out;
  if (!table.GetFloat(key, v)) return;
  if (!std::isfinite(v)) {
    CORE_LOG(LOG_ERROR, "DvCharacterParams: %s is not a finite number; the default %g stays", key, double(out));
    return;
  }
  out = v;
}

struct FloatKey {
  const char* key;
  f32 DvCharacterParams::*field;
};
struct BoolKey {
  const char* key;
  bool DvCharacterParams::*field;
};
constexpr FloatKey kFloatKeys[] = {
    {"capsule_radius", &DvCharacterParams::capsuleRadius},
    {"capsule_height", &DvCharacterParams::capsuleHeight},
    {"step_tangent_mag", &DvCharacterParams::stepTangentMag},
    {"step_normal_mag", &DvCharacterParams::stepNormalMag},
    {"max_slope", &DvCharacterParams::maxSlope},
    {"gravity", &DvCharacterParams::gravity},
    {"run_max_speed", &DvCharacterParams::runMaxSpeed},
    {"aim_walk_max_speed", &DvCharacterParams::aimWalkMaxSpeed},
    {"sprint_max_speed", &DvCharacterParams::sprintMaxSpeed},
    {"crouching_max_speed", &DvCharacterParams::crouchingMaxSpeed},
    {"aim_crouching_max_speed", &DvCharacterParams::aimCrouchingMaxSpeed},
    {"acceleration", &DvCharacterParams::acceleration},
    {"turn_around_time", &DvCharacterParams::turnAroundTime},
    {"jump_force_coef", &DvCharacterParams::jumpForceCoef},
    {"health_regen", &DvCharacterParams::healthRegen},
    {"health_regen_timeout", &DvCharacterParams::healthRegenTimeout},
    {"flame_damage_to_warming_coef", &DvCharacterParams::flameDamageToWarmingCoef},
    {"frost_damage_to_warming_coef", &DvCharacterParams::frostDamageToWarmingCoef},
    {"warming_decay", &DvCharacterParams::warmingDecay},
    {"cooling_decay", &DvCharacterParams::coolingDecay},
    {"jump_up_speed", &DvCharacterParams::jumpUpSpeed},
    {"max_jump_xz_speed", &DvCharacterParams::maxJumpXzSpeed},
    {"air_movement_accel", &DvCharacterParams::airMovementAccel},
    {"linear_damping", &DvCharacterParams::linearDamping},
    {"max_stamina", &DvCharacterParams::maxStamina},
    {"stamina_recovery_per_sec", &DvCharacterParams::staminaRecoveryPerSec},
    {"stamina_recovery_on_moving_per_sec", &DvCharacterParams::staminaRecoveryOnMovingPerSec},
    {"sprint_stamina_cost_per_sec", &DvCharacterParams::sprintStaminaCostPerSec},
    {"jump_stamina_cost", &DvCharacterParams::jumpStaminaCost},
};
constexpr BoolKey kBoolKeys[] = {
    {"disable_contact_processing", &DvCharacterParams::disableContactProcessing},
    {"dont_affect_other_bodies", &DvCharacterParams::dontAffectOtherBodies},
    {"can_jump", &DvCharacterParams::canJump},
    {"air_movement_enable", &DvCharacterParams::airMovementEnable},
    {"air_movement_braking_only", &DvCharacterParams::airMovementBrakingOnly},
    {"jump_apply_current_velocity", &DvCharacterParams::jumpApplyCurrentVelocity},
    {"player_character_anim", &DvCharacterParams::playerCharacterAnim},
};

// Element i of the script list fills part i, so the order in the script carries meaning: the sixth
// element becomes kHeadPart. Parts beyond the end of the list are left as they were.
void ReadBodyParts(const ScriptTable& definition, DvCharacterParams::BodyPart* parts) {
  ScriptTable list;
  if (!definition.GetTable("dismemberment_settings", list)) return;
  const i32 count = list.Length();
  for (i32 i = 0; i < count; ++i) {
    // Tested inside the loop so that the leading parts still count: a list of eight stores
    // elements 0 to 5, then logs once at index 6 and returns.
    if (i >= static_cast<i32>(DvCharacterParams::kBodyPartCount)) {
      CORE_LOG(LOG_ERROR, "DvCharacterParams: Character can have less or equal %d parts!",
               static_cast<int>(DvCharacterParams::kBodyPartCount));
      return;
    }
    ScriptTable element;
    if (!list.GetTableAt(i, element)) continue;
    DvCharacterParams::BodyPart& part = parts[i];
    ScriptTable bones;
    if (element.GetTable("bones", bones)) {
      const i32 boneCount = bones.Length();
      for (i32 b = 0; b < boneCount; ++b) {
        i32 bone = 0;
        if (!bones.GetIntAt(b, bone)) continue;
        if (bone < 0) {
          CORE_LOG(LOG_ERROR, "DvCharacterParams: body part %d: negative bone index %d skipped", i, bone);
          continue;
        }
        // Bone indices fold into 64 bits, so bone 70 sets bit 6 and cannot be told from bone 6.
        // Negative indices must be gone by now, since their remainder could be a negative shift,
        // and the 1 must be 64 bits wide for shifts of 32 and more.
        part.bones |= u64{1} << (bone % 64);
      }
    }
    // Reset first, so that a missing or non-finite coefficient falls back to 1 and not to a value
    // from an earlier read.
    part.damageCoef = 1.0f;
    ReadFinite(element, "damage_coef", part.damageCoef);
  }
}

}  // namespace

void DvCharacterParams::Read(const ScriptTable& definition) {
  if (!definition.IsValid()) return;
  const ScriptTable& t = definition;
  for (const FloatKey& k : kFloatKeys) ReadFinite(t, k.key, this->*k.field);
  for (const BoolKey& k : kBoolKeys) t.GetBool(k.key, this->*k.field);
  t.GetInt("impulse_resistence_level", impulseResistenceLevel);

  // Must follow the key lists, since it uses both capsule values. The capsule height leaves out
  // the two round ends: the defaults give 2 * 0.4 + 1.0 = 1.8. An invalid table returns earlier
  // and leaves the field's own initial value.
  fullHeight = 2.0f * capsuleRadius + capsuleHeight;
  // A negative entry becomes 0, for example -3 for runMaxSpeed. ReadFinite has to keep NaN out
  // beforehand, because std::max with these arguments would hand it back unchanged.
  for (f32* v : {&runMaxSpeed, &sprintMaxSpeed, &aimWalkMaxSpeed, &turnAroundTime, &acceleration, &healthRegenTimeout,
                 &healthRegen, &jumpForceCoef}) {
    *v = std::max(*v, 0.0f);
  }
  ReadBodyParts(t, bodyParts);
}
