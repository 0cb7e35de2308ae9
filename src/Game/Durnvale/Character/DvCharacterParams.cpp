#include "Game/Durnvale/Character/DvCharacterParams.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"

namespace {

// A float key; a value that is not finite keeps the default, with an ERROR.
void ReadFinite(const ScriptTable& table, const char* key, f32& out) {
  f32 v = out;
  if (!table.GetFloat(key, v)) return;
  if (!std::isfinite(v)) {
    CORE_LOG(LOG_ERROR, "DvCharacterParams: %s is not a finite number; the default %g stays", key, double(out));
    return;
  }
  out = v;
}

void ReadBodyParts(const ScriptTable& definition, DvCharacterParams::BodyPart* parts) {
  ScriptTable list;
  if (!definition.GetTable("dismemberment_settings", list)) return;
  const i32 count = list.Length();
  for (i32 i = 0; i < count; ++i) {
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
        part.bones |= u64{1} << (bone % 64);
      }
    }
    part.damageCoef = 1.0f;
    ReadFinite(element, "damage_coef", part.damageCoef);
  }
}

}  // namespace

void DvCharacterParams::Read(const ScriptTable& definition) {
  if (!definition.IsValid()) return;
  const ScriptTable& t = definition;
  ReadFinite(t, "capsule_radius", capsuleRadius);
  ReadFinite(t, "capsule_height", capsuleHeight);
  ReadFinite(t, "step_tangent_mag", stepTangentMag);
  ReadFinite(t, "step_normal_mag", stepNormalMag);
  ReadFinite(t, "max_slope", maxSlope);
  ReadFinite(t, "gravity", gravity);
  ReadFinite(t, "run_max_speed", runMaxSpeed);
  ReadFinite(t, "aim_walk_max_speed", aimWalkMaxSpeed);
  ReadFinite(t, "sprint_max_speed", sprintMaxSpeed);
  ReadFinite(t, "crouching_max_speed", crouchingMaxSpeed);
  ReadFinite(t, "aim_crouching_max_speed", aimCrouchingMaxSpeed);
  ReadFinite(t, "acceleration", acceleration);
  ReadFinite(t, "turn_around_time", turnAroundTime);
  ReadFinite(t, "jump_force_coef", jumpForceCoef);
  ReadFinite(t, "health_regen", healthRegen);
  ReadFinite(t, "health_regen_timeout", healthRegenTimeout);
  t.GetBool("disable_contact_processing", disableContactProcessing);
  t.GetBool("dont_affect_other_bodies", dontAffectOtherBodies);
  t.GetBool("can_jump", canJump);
  ReadFinite(t, "flame_damage_to_warming_coef", flameDamageToWarmingCoef);
  ReadFinite(t, "frost_damage_to_warming_coef", frostDamageToWarmingCoef);
  ReadFinite(t, "warming_decay", warmingDecay);
  ReadFinite(t, "cooling_decay", coolingDecay);
  ReadFinite(t, "jump_up_speed", jumpUpSpeed);
  ReadFinite(t, "max_jump_xz_speed", maxJumpXzSpeed);
  ReadFinite(t, "air_movement_accel", airMovementAccel);
  ReadFinite(t, "linear_damping", linearDamping);
  t.GetBool("air_movement_enable", airMovementEnable);
  t.GetBool("air_movement_braking_only", airMovementBrakingOnly);
  t.GetBool("jump_apply_current_velocity", jumpApplyCurrentVelocity);
  ReadFinite(t, "max_stamina", maxStamina);
  ReadFinite(t, "stamina_recovery_per_sec", staminaRecoveryPerSec);
  ReadFinite(t, "stamina_recovery_on_moving_per_sec", staminaRecoveryOnMovingPerSec);
  ReadFinite(t, "sprint_stamina_cost_per_sec", sprintStaminaCostPerSec);
  ReadFinite(t, "jump_stamina_cost", jumpStaminaCost);
  t.GetBool("player_character_anim", playerCharacterAnim);
  t.GetInt("impulse_resistence_level", impulseResistenceLevel);

  fullHeight = 2.0f * capsuleRadius + capsuleHeight;
  for (f32* v : {&runMaxSpeed, &sprintMaxSpeed, &aimWalkMaxSpeed, &turnAroundTime, &acceleration, &healthRegenTimeout,
                 &healthRegen, &jumpForceCoef}) {
    *v = std::max(*v, 0.0f);
  }
  ReadBodyParts(t, bodyParts);
}
