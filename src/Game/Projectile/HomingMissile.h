// `HomingMissile`: a projectile that a launcher may hand a target. What the launchers set is kept here:
// the target reference with the target car's handle and the part tag mask it aims for, whether the
// target was assigned from outside, the initial velocity and the time from which guidance starts, the
// laser guidance point and the random offset of its aim. With a live target the flight step steers
// toward it (`Steer`), otherwise it flies straight. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Projectile/Projectile.h"

class HomingMissile : public Projectile {
 public:
  static ClassDescriptor s_class;
  // Kinds that fly to a ground point take it from their launcher here (the plain missile has none).
  virtual bool TakesGroundTarget() const { return false; }
  virtual void SetGroundTarget(const Vec3& point) {}
  // The manoeuvre radius is this many turning radii.
  static constexpr f32 kManoeuvreRadiusCoef = 2.0f;
  HomingMissile();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Launch(const ProjectileParams& launcher, const ShotModifiers& shot, bool laterShot, i32 burstSize) override;
  Transform PredictTransform(f32 dt) const override;

  // A length uniform in [0, r) along a direction of three shared draws in [-1, 1).
  void SetRandomAimOffset(f32 radius);
  // One step toward the target's position plus the aim offset, turning at most `turnRate` rad/s
  // (the manoeuvre rate before guidance starts); straight on without a live target.
  Transform Steer(f32 dt) const;
  EngineEntity* Target() const { return Game::ResolveEntityReference(target); }
  // speed / radius, with the two limits a zero or a huge radius give.
  static f32 RateFor(f32 speed, f32 radius);

  Game::EntityReference target = Game::kNoEntityReference;
  EntityHandle targetCar = kNoEntityHandle;
  u64 targetTagMask = 0;
  bool assignedTarget = false;
  Vec3 initialVelocity;
  f64 guidanceStartTime = 0.0;
  Vec3 guidancePoint;
  Vec3 randomAimOffset;
  f32 turnRate = 0.0f;           // rad/s
  f32 manoeuvreTurnRate = 0.0f;  // rad/s
  f32 lifeTime = 0.0f;           // s
};

HomingMissile* AsHomingMissile(EngineEntity* entity);
