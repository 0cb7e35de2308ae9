// `HomingMissile`: the guided missile. Each flight step turns its forward axis toward a target point
// by at most its turn rate (growing to the manoeuvre rate over the manoeuvre), blends in the launch
// velocity during the launch phase and flies at the projectile's speed. The target point follows the
// target the launcher picked (`LauncherTarget`), one found in a cone ahead (`Search`) or the launching
// weapon's laser point (`Laser`); a missile fired with a lock re-targets among the locked car's parts
// of its tag mask. Every live missile is listed in `HomingMissileRegistry`, so a car can ask whether a
// missile homes on it.
//
// Net state, in order: the projectile's (position, rotation, speed), turn rate, target network id + 1
// (0 none), aim offset, target point, launch end time, launch velocity, manoeuvre rate, time to live,
// expiry; times on the sender's clock, taken onto the reader's. A record with a value that is not
// finite or an id out of range fails the stream and changes nothing. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Projectile/Projectile.h"

// What guidance asks of the layers above (weapons, cars); the application installs it. Unset: no
// laser point, no car parts to re-target and nothing untargetable.
struct HomingMissileServices {
  // The current laser aim point of the entity when it is a homing missile launcher.
  bool (*laserPoint)(EngineEntity& owner, Vec3* point) = nullptr;
  // Whether the entity is a car; its part references in order; the car a car part belongs to (null
  // for what is no car part).
  bool (*isCar)(EngineEntity& entity) = nullptr;
  u32 (*partCount)(EngineEntity& car) = nullptr;
  EngineEntity* (*partAt)(EngineEntity& car, u32 index) = nullptr;
  EngineEntity* (*carOfPart)(EngineEntity& part) = nullptr;
  // The entity's untargetable answer (a car hidden from targeting).
  bool (*untargetable)(EngineEntity& entity) = nullptr;
};
HomingMissileServices& GetHomingMissileServices();

class HomingMissile : public Projectile {
 public:
  static ClassDescriptor s_class;
  enum GuidanceMode : i32 { kSearch = 0, kLauncherTarget = 1, kLaser = 2 };
  // Kinds that fly to a ground point take it from their launcher here (the plain missile has none).
  virtual bool TakesGroundTarget() const { return false; }
  virtual void SetGroundTarget(const Vec3&) {}
  HomingMissile();
  ~HomingMissile() override;

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The projectile's launch, then the turn rates from the launcher's speed and rotation radius and the
  // random aim offset ("rnd_aim_offset" under the block's multiplier).
  void Launch(const ProjectileParams& launcher, const ShotModifiers& shot, bool laterShot, i32 burstSize) override;
  // The authoritative copy updates its target first.
  void Think() override;
  void Remove() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // The target point from the mode (laser point, or the target's aim point plus the offset), then the
  // steering step.
  Transform PredictTransform(f32 dt) const override;

  // A length of one draw x r along a direction of three signed draws (z, y, x); zero for r <= 0.
  void SetRandomAimOffset(f32 radius);
  // One step from position p along forward f: turn toward the target point by at most rate x dt (by
  // the sine of the angle: a point straight behind gives no turn), blend the launch velocity while the
  // launch phase lasts, move. A target point nearer than 1 m is dropped.
  Transform SteerStep(const Vec3& p, const Vec3& f, f32 dt) const;
  void UpdateTarget();
  void RetargetLocked();
  bool IsValidTarget(EngineEntity* e) const;
  // Sets `target` to e (cleared for null or removed e).
  void SetTarget(EngineEntity* e);
  EngineEntity* Target() const { return Game::ResolveEntityReference(target); }
  // speed / radius, with the limits a zero (no limit) or a huge radius (no turn) give.
  static f32 RateFor(f32 speed, f32 radius);
  // True when a registered missile homes on the entity or one of its parts; `distance` the smallest
  // distance to such a missile (3.4028235e38 when none; untouched for a null entity).
  static bool FindNearestHomingOn(EngineEntity* entity, f32* distance);

  f32 turnRate = 12.566371f;  // rad/s
  f32 maneuverDuration = 0.0f;
  f32 maneuverTurnRate = 0.0f;  // rad/s
  f32 maneuverStartTime = 0.0f;  // s after launch
  f32 maneuverRotRadiusCoef = 0.0f;  // 0: no manoeuvre
  f32 guideCosHalfAngle = -0.44807363f;
  f32 guideDistance = 0.0f;  // m
  Game::EntityReference target = Game::kNoEntityReference;
  EntityHandle lockedEntity = kNoEntityHandle;
  u64 targetTagMask = 0;
  bool lockedLaunch = false;
  mutable Vec3 targetPoint;  // zero: none; the flight step refreshes it
  Vec3 aimOffset;
  bool advancedRandomTargeting = false;
  Vec3 launchVelocity;
  f32 launchTime = 0.0f;    // s
  f64 launchEndTime = 0.0;  // game time
  i32 guidanceMode = kSearch;
  f32 lifeTime = 0.0f;  // time to live, s
};

HomingMissile* AsHomingMissile(EngineEntity* entity);

// Every live homing missile (and subclass), in no fixed order.
class HomingMissileRegistry {
 public:
  static u32 Count() { return s_list.Size(); }
  static HomingMissile* At(u32 i) { return s_list[i]; }

 private:
  friend class HomingMissile;
  static inline Vector<HomingMissile*> s_list;
};
