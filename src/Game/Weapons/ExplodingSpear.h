// The exploding spear: a car part with an explosive tip (the "fire_01" bone) and no trigger. An enemy
// inside the detonation radius of the tip, or a collision that kills the part near the tip, sets off
// its blast; with no cooldown the part is spent, otherwise it re-arms after the cooldown with its tip
// models hidden meanwhile. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Game/Car/CarPart.h"

class ExplodingSpear : public CarPart {
 public:
  static ClassDescriptor s_class;
  // The wire number of the blast feedback notification.
  static constexpr u32 kBlastFeedbackNotification = 0;
  ExplodingSpear();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void OnEntityNotification(u32 number, BitStream& payload) override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  void EmitDeathBlow(Car& car, const DamageInfo& killingDamage) override;

  f32 GetCooldownTimes() const { return shootingCooldown; }
  f32 GetCooldownRemaining() const;
  bool IsCoolingDown() const override;
  bool HasDamageType(u32 kind) const { return kind == 4u; }
  // Sets the blast off: nothing while cooling down or hidden, or without a car that still shows; not
  // forced, it also needs the part listed on the car and an enemy inside the radius of the tip. True
  // when it blew.
  bool TryDetonate(bool forced);
  Vec3 TipPosition() const;
  // The blast values again from the definition, the gameplay modifiers and the item's perks ("…_mul",
  // by the percent rule), the shapes clamped to [0.01, 10]; at spawn and after each parts refresh.
  void ReadBlastParams();
  // "UpdateCooldownSound": run here and, from a server, sent to the clients once the spear re-armed.
  void AnnounceCooldownEnd();
  // The call's handler: "cooldown_end_sound" once on the car.
  void OnCooldownEndCall();

  i32 blastType = 0;
  f32 detonationRadius = 0.0f;
  f32 blastRadius = 1.0f;
  f32 cumulativeBlastRadius = 1.0f;
  f32 cumulativeBlastDepth = 1.0f;
  f32 blastDamage = 0.0f;
  f32 blastImpulse = 0.0f;
  i32 shrapnelCount = 10;
  f32 shrapnelDist = 0.0f;
  f32 shrapnelDistCoef = 1.0f;
  f32 cumulativeInitialReduceCoef = 1.0f;
  f32 cumulativeReduceAddModifier = 0.0f;
  f32 blastOriginOffset = 0.0f;
  f32 blastCoefFalloffDistance = 0.0f;
  f32 blastCoefAtMaxDist = 0.0f;
  f32 speedDamageCoef = 0.0f;
  i32 fireBone = -1;
  bool detonated = false;
  f64 cooldownEnd = 0.0;
  f32 impulseToBreakable = 0.0f;
  f32 leviathanDamageCoef = 1.0f;
  f32 partDamageMul = 0.0f;  // the part's damage multiplier parameter (its perks' "damage_mul")
  f32 shootingCooldown = 0.0f;

 private:
  void BlastFeedback();
};

// The receiving side of "UpdateCooldownSound"; installed at start-up.
void InstallSpearRemoteCall();
// Whether a body's entity sets the spear of `car` off: a game entity (a part counts as its car) other
// than the car whose relationship to it is enemy.
bool IsSpearTarget(const Car& car, EngineEntity* hit);
// The blast type of a "blast_type" text: 0 high explosive, 1 shrapnel, 2 cumulative, 3 any other.
i32 SpearBlastType(const char* text);
