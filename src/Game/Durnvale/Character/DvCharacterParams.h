// The on-foot character's definition parameters, read once at spawn from its entity definition. A key
// that is absent or of the wrong type keeps its default; lengths in metres, speeds in metres per
// second, times in seconds, angles in radians.
#pragma once
#include "Core/Base/Types.h"

class ScriptTable;

struct DvCharacterParams {
  static constexpr u32 kBodyPartCount = 6;
  // The part that hit markers treat as the head.
  static constexpr u32 kHeadPart = 5;

  struct BodyPart {
    u64 bones = 0;  // bit b: bone index b mod 64
    f32 damageCoef = 1.0f;
  };

  f32 capsuleRadius = 0.4f;
  f32 capsuleHeight = 1.0f;
  f32 fullHeight = 1.0f;  // 2 radius + height once read
  f32 stepTangentMag = 0.25f;
  f32 stepNormalMag = 0.5f;
  f32 maxSlope = 0.785398f;
  f32 gravity = 9.8f;
  f32 runMaxSpeed = 4.0f;
  f32 aimWalkMaxSpeed = 2.0f;
  f32 sprintMaxSpeed = 33.0f;
  f32 crouchingMaxSpeed = 2.0f;
  f32 aimCrouchingMaxSpeed = 1.0f;
  f32 acceleration = 20.0f;
  f32 turnAroundTime = 0.2f;
  f32 jumpForceCoef = 1.0f;
  f32 healthRegen = 0.0f;
  f32 healthRegenTimeout = 1.0f;
  bool disableContactProcessing = false;
  bool dontAffectOtherBodies = true;
  bool canJump = true;
  f32 flameDamageToWarmingCoef = 0.0f;
  f32 frostDamageToWarmingCoef = 0.0f;
  f32 warmingDecay = 0.0f;
  f32 coolingDecay = 0.0f;
  f32 jumpUpSpeed = 20.0f;
  f32 maxJumpXzSpeed = 20.0f;
  f32 airMovementAccel = 20.0f;
  f32 linearDamping = 0.99f;
  bool airMovementEnable = false;
  bool airMovementBrakingOnly = false;
  bool jumpApplyCurrentVelocity = true;
  f32 maxStamina = 5.0f;
  f32 staminaRecoveryPerSec = 1.0f;
  f32 staminaRecoveryOnMovingPerSec = 1.0f;
  f32 sprintRecoveryDelay = 2.0f;  // no key sets it
  f32 sprintStaminaCostPerSec = 1.0f;
  f32 jumpStaminaCost = 2.5f;
  bool playerCharacterAnim = false;
  i32 impulseResistenceLevel = 0;
  BodyPart bodyParts[kBodyPartCount];

  // Reads every key of the definition (an invalid table keeps everything; a float that is not finite
  // keeps its default with an ERROR), sets the full height, keeps
  // speeds, times and factors that cannot be negative at 0 or above, then reads the body parts: at
  // most six (a seventh stops the reading with an ERROR); an element that is not a table keeps its
  // slot but takes its index; a negative bone index is skipped with an ERROR.
  void Read(const ScriptTable& definition);
};
