// Guided-missile launchers, both single-shot guns firing homing missiles.
//
// `HomingMissileLauncher` locks the best enemy inside a cone around the aim ray (for an AI-aimed
// launcher: the one its missile reaches along the shortest turning path), holds it while the shot
// charges and hands it to each missile it launches, optionally aimed at the part of the target car its
// "target_tags" prefer for that shot. With swarm strike its chaotic missiles each get a ground point of
// the area (`SwarmStrikeArea`); with laser guidance a beam turns toward the aim point at a limited
// rate and the missiles follow its end. `MultiTargetHomingMissileLauncher` collects up to one enemy per
// missile within its lock radius when a shot starts and hands them out in turn.
// The authority decides; the record carries the references (id + 1) and the laser angles. Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Weapons/SingleShotWeapon.h"
#include "Game/Weapons/SwarmStrikeArea.h"

class Car;
class HomingMissile;

class HomingMissileLauncher : public SingleShotWeapon {
 public:
  static ClassDescriptor s_class;
  HomingMissileLauncher();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  void OnProjectilesLaunched(const WeaponShotRecord& shot) override;
  bool BeginBurst() override;
  u8 GetFireBlockReasons() override;
  bool CanKeepCharging() override;
  f32 GetChargeTimeModifier() const override;

  // The aim ray: origin the launcher's bounds centre, direction toward the car's (or the AI's) aim point.
  void GetAimRay(Vec3* origin, Vec3* direction) const;
  // The frame's lock: hold while charging, else search.
  void UpdateTarget();
  // The search's result (none: nothing qualifies).
  EngineEntity* SearchTarget(const Vec3& origin, const Vec3& direction) const;
  // A bot's own AI enemy when it qualifies for this launcher (band or minimum distance, the lock
  // reach, sight, the turret's reach); none otherwise.
  EngineEntity* BotOwnTarget(const Car& car, const Vec3& origin) const;
  // Whether the held target still qualifies (cone, range, sight).
  bool HoldsTarget(EngineEntity& target, const Vec3& origin, const Vec3& direction) const;
  // A target assigned from outside; ignored for what may not be targeted.
  void OnTargetCandidate(EngineEntity* entity) override;
  // The lock's bounds centre while a target is held, else the weapon's own aim point.
  Vec3 GetAimPoint() const override;
  struct PartPick {
    EngineEntity* entity = nullptr;
    u64 tagMask = 0;
  };
  // The part of the target car the shot's "target_tags" prefer, best tag first, drawn among equals.
  PartPick PickTargetPart(EngineEntity* target, i32 shotIndex) const;
  // The launcher's steps for one launched missile.
  void OnMissileLaunched(EngineEntity* projectile, i32 shotIndex);
  // An AI-driven launcher asks for a shot once nothing blocks it and it holds a target (a swarm
  // launcher without one withdraws its request); the block reasons.
  u8 LockFireStep();
  // A swarm launcher's AI aims at its lock while the lock lies inside the area's distance band, else at
  // nothing: its fire flag, the trigger that holds its charge, follows the lock (a target of the weapons'
  // own choice would start charges that the lock's hold test cancels at once). Other launchers take the
  // single-shot step.
  void AiFireStep() override;
  // The part's mode query: 0 -> 2 while a swarm launcher charges, 1 -> whether swarm strike is on.
  i32 ModeQuery(i32 kind) const override;
  EngineEntity* GetLockedTarget() const { return Game::ResolveEntityReference(m_target); }
  bool IsReadyToActivate() const override;
  bool IsLockReleased() const override { return !m_laserGuidance; }
  // One frame of the laser's angles toward the aim point (degrees, wrapped into [-180, 180]).
  void StepLaserAngles(const Vec3& localAim, f32 dt);
  // The laser's end: the first hit from `origin` toward the far point of its angles (10 km), else
  // that point.
  void UpdateLaserHitPoint(const Vec3& origin);
  const Vec3& LaserHitPoint() const { return m_laserHitPoint; }
  // The frame's laser (with laser guidance on a car): the beam's origin at bone "fx1", its angles
  // turned toward the aim point, the firing activity while the beam shows, and while the last missile
  // flies and the part is powered, the hit point with the "laser_beam" entity and the "laser_effect"
  // at its end; otherwise both go.
  void UpdateLaser();
  // Where the swarm area traces from: an AI's locked target, else the car's aim point.
  Vec3 AreaAimTarget(const Car& car) const;
  void RemoveLaserPresentation();
  EntityHandle LaserBeam() const { return m_laserBeam; }
  EntityHandle LaserEffect() const { return m_laserEffect; }
  const Vec4& LaserDirection() const { return m_laserDirection; }
  void OnDestroyed(const DamageInfo& killingDamage) override;
  // The per-projectile-type values the search uses.
  void SetMissileParams(f32 speed, f32 lifeTime, f32 turnRadius) {
    m_missileSpeed = speed, m_missileLife = lifeTime, m_missileTurnRadius = turnRadius;
  }
  void SetFixedRange(bool fixed) { m_params.fixedRange = fixed; }

  const Game::EntityReference& TargetRef() const { return m_target; }
  const Game::EntityReference& ShotTargetRef() const { return m_shotTarget; }
  const Game::EntityReference& LastMissileRef() const { return m_lastMissile; }
  f32 LockCos() const { return m_lockCos; }
  f32 LaserYaw() const { return m_laserYaw; }
  f32 LaserPitch() const { return m_laserPitch; }
  void SetLaserAngles(f32 yaw, f32 pitch) { m_laserYaw = yaw, m_laserPitch = pitch; }
  bool LaserGuidance() const { return m_laserGuidance; }
  bool TargetAssigned() const { return m_targetAssigned; }
  SwarmStrikeArea& Area() { return m_area; }
  // The record's laser flag: the receiving player drives this launcher's car and looks around.
  bool SendLaserAngles(i32 clientSlot) const;

 private:
  void SetTarget(EngineEntity* e);
  bool Qualifies(const EngineEntity* e) const;
  SwarmStrikeArea m_area;
  Game::EntityReference m_target = Game::kNoEntityReference;
  Game::EntityReference m_lastMissile = Game::kNoEntityReference;
  f32 m_lockHalfAngle = 0.2617994f, m_lockCos = 1.0f;
  bool m_fireWithoutTarget = true;
  bool m_targetAssigned = false;
  bool m_laserGuidance = false;
  Vec3 m_laserHitPoint;
  EntityHandle m_laserBeam = kNoEntityHandle, m_laserEffect = kNoEntityHandle;
  Vec4 m_laserDirection;  // smoothed toward the aim point
  f32 m_laserRotationSpeed = 1000.0f;
  f32 m_laserYaw = 0.0f, m_laserPitch = 0.0f;
  Game::EntityReference m_shotTarget = Game::kNoEntityReference;
  f32 m_missileSpeed = 100.0f, m_missileLife = 5.0f, m_missileTurnRadius = 100.0f, m_missileAimOffsetMul = 0.0f;
  EntityHandle m_areaCar = kNoEntityHandle;  // the car the area's parameters were taken for
};

class MultiTargetHomingMissileLauncher : public SingleShotWeapon {
 public:
  static ClassDescriptor s_class;
  MultiTargetHomingMissileLauncher();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  bool BeginBurst() override;
  void OnProjectilesLaunched(const WeaponShotRecord& shot) override;
  void OnTargetCandidate(EngineEntity* entity) override;
  // Collects the salvo's targets (unless they were assigned).
  void CollectTargets();
  // The AI asks for a shot once an enemy lies between a tenth of the lock radius and the radius.
  bool AiWantsShot() const;
  void OnMissileLaunched(EngineEntity* projectile);
  bool IsLockReleased() const override { return true; }
  u32 TargetCount() const { return m_targets.Size(); }
  EntityHandle TargetAt(u32 i) const { return m_targets[i]; }
  bool SalvoAssigned() const { return m_salvoAssigned; }
  f32 LockRadiusSquared() const { return m_lockRadiusSquared; }

 private:
  Vector<EntityHandle> m_targets;
  bool m_targetsAssigned = false, m_salvoAssigned = false;
  f32 m_lockRadiusSquared = 10000.0f;
};

// The player's own view ray, when the car's player (slot below 32) has a valid one, replaces an aim
// ray built from the car's aim point.
void ReplaceByViewRay(const Car* car, Vec3* origin, Vec3* direction);
// Logs the launcher's warning when the first projectile type is not a homing missile.
void WarnUnlessHomingProjectile(const EngineEntity& weapon, const char* launcherClass, const char* wanted);
