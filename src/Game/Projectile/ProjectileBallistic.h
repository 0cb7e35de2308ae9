// Two projectiles on the damped ballistic path of Ballistics.h instead of a straight line:
// - `ProjectileBallistic` flies it like any projectile (sweep, pool, detonation) and may play a warning
//   sound a fixed time before it hits;
// - `Mine` is lobbed along it, stops where it first touches the world, waits for its proximity fuse or
//   the end of its life and detonates after its delay.
// Both send their launch state while in flight, so replicas place themselves from it. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Projectile/Ballistics.h"
#include "Game/Projectile/Projectile.h"

class ProjectileBallistic : public Projectile {
 public:
  static ClassDescriptor s_class;
  static constexpr i32 kPreHitSoundChannel = 20;
  ProjectileBallistic();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The flight, then (with a warning sound) the impact prediction on the way down and the sound once
  // the impact is nearer than "pre_hit_sound_len".
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  void Launch(const ProjectileParams& launcher, const ShotModifiers& shot, bool laterShot, i32 burstSize) override;
  Transform PredictTransform(f32 dt) const override;
  // G m t + U / (k t + 1)^2 since the launch; forward x speed before it.
  Vec3 GetVelocity() const override;
  // With the aim correction on, the launch velocity keeps its length along the new forward axis.
  void RedirectLaunchVelocity(const Vec3& forward) override;

  BallisticLaunchState launch;
  f32 timeToImpact = 0.0f;   // s, 0: not predicted yet
  f32 preHitSoundLen = 0.0f;  // s, 0: no warning
};
ProjectileBallistic* AsProjectileBallistic(EngineEntity* entity);

class Mine : public Projectile {
 public:
  static ClassDescriptor s_class;
  enum DetonationState : i32 { kWaiting = 0, kFuseFired = 1, kLifeOver = 2 };
  Mine();

  // "detonation_radius" (at least 0.1) is the fuse's radius, "detonation_delay" the countdown.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // A lobbed mine has no hit body.
  void InitPhysics() override {}
  // In flight: along the path until a ground trace (mask 14) meets the world. Authoritative: the fuse
  // (or the end of life) starts the countdown, which ends in the detonation.
  void Think() override;
  // `landed` as a sticky byte, then the launch state in flight, or the resting position and facing.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // The projectile's launch (the fuse keeps the definition's radius), then the launch state under the
  // world's gravity.
  void Launch(const ProjectileParams& launcher, const ShotModifiers& shot, bool laterShot, i32 burstSize) override;

  f32 detonationCountdown = 0.0f;  // s
  BallisticLaunchState launch;
  bool landed = false;
  i32 detonationState = kWaiting;
  Vec3 detonationDirection;
};
Mine* AsMine(EngineEntity* entity);
