// `PhysicMine`: mines, grenades and bombs that fly, bounce and roll as rigid bodies instead of the
// projectile's flight step. It arms after "blast_delay", goes off by its proximity fuse, by contact
// (with enemies, allied cars or any car, as its keys say) or when its life ends, and may instead place
// a turret or become a sticky bomb where it lands. A mine of several stages spawns the next stage where
// it explodes (detonation radius and multipliers grown by the "next_explode_*" keys). The server
// simulates it; clients follow its body state, blending small errors (`DecidePhysicMineCorrection`).
//
// Net state, in order: body position (ShortVec3, delta 64), rotation (32-bit quaternion), linear and
// angular velocity (ShortVec3ex), awake flag, spin rate. A record that decodes to no finite placement
// with a unit rotation fails the stream and changes nothing. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Projectile/Projectile.h"

// What the mine asks of the layers above: the bots (aggro), turrets and sticky bombs (deployables) and
// the client's body correction. Unset: no bots are drawn, nothing is placed, replicas snap.
struct PhysicMineServices {
  // The bot cars of the mine's scene (`visit` until it answers false), and making one target the mine;
  // whether its brain already targets the mine or something closer to the car than the mine.
  void (*forEachAiCar)(EngineEntity& mine, bool (*visit)(EngineEntity& car, void* context), void* context) = nullptr;
  bool (*aiKeepsTarget)(EngineEntity& car, EngineEntity& mine) = nullptr;
  void (*aiSetTarget)(EngineEntity& car, EngineEntity& mine) = nullptr;
  // A turret of the mine's "turret_def" at the point (true when placed; `force` from the tenth try).
  bool (*spawnTurret)(EngineEntity& mine, const Vec3& point, const Vec3& direction, f32 speed, bool force) = nullptr;
  // The sticky bomb of `defName` stuck on `target` at the point.
  bool (*spawnStickyBomb)(EngineEntity& mine, const char* defName, EngineEntity& target, const Vec3& point,
                          const Vec3& normal) = nullptr;
  // Whether the entity is a car.
  bool (*isCar)(EngineEntity& entity) = nullptr;
  // The replica's correction turns precise for `seconds` (after a contact).
  void (*preciseCorrection)(EngineEntity& mine, f32 seconds) = nullptr;
  // The replica's blend toward a received state (position error, rotation error, velocity errors, time).
  void (*blendCorrection)(EngineEntity& mine, const Vec3& positionError, const Quat& rotationError,
                          const Vec3& linearError, const Vec3& angularError, f32 time) = nullptr;
};
PhysicMineServices& GetPhysicMineServices();

// How a replica follows a received body state: blend within the snap distance (and within the
// rotation limit), else snap.
struct PhysicMineCorrection {
  bool blend = false;
  Quat rotationError = Quat::Identity();
  f32 time = 0.0f;  // blend time, 0 when snapping
};
PhysicMineCorrection DecidePhysicMineCorrection(const Vec3& bodyPosition, const Quat& bodyRotation,
                                                const Vec3& receivedPosition, const Quat& receivedRotation,
                                                bool allDirections, bool limitRotation, f32 snapRotation);

class PhysicMine : public Projectile {
 public:
  static ClassDescriptor s_class;
  // Detonations nested this deep or deeper do nothing and leave the mine.
  static constexpr u32 kMaxDetonationDepth = 7;
  PhysicMine();
  ~PhysicMine() override;

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The projectile's launch, then the body's velocity along the forward axis, the spin about the local
  // x axis, the fuse radius (at least 0.1) and the stage count (at least 1).
  void Launch(const ProjectileParams& launcher, const ShotModifiers& shot, bool laterShot, i32 burstSize) override;
  // The definition's body; a definition without one gets a sphere of the mine's bounds, with an
  // ERROR. With "ignored_on_wheel_collision" the wheels pass through the body.
  // The mine with a body is listed for the pre-physics pass (and leaves the list with its body).
  void InitPhysics() override;
  void ReleasePhysics() override;
  void Think() override;
  // One physics step: the angular speed held to `car_maxAngularSpeed` (children too), then the spin
  // about the local x axis driven toward `spinRate` by `angularAcceleration`.
  void OnPhysicsStep();
  void OnPrePhysicsUpdate(f32, u32, u32) override { OnPhysicsStep(); }
  // The pull toward the nearest enemy within `magneticRadius`: a sphere sweep along this frame's motion
  // when it is longer than the radius, else the sphere's nearest contact point.
  void MagneticPull(f32 dt);
  void OnCollision(const ContactEvent& event, u32 side, u32 otherSide) override;
  // Blank: the death effect only. Else the next stage, then the projectile's detonation (nested fewer
  // than seven deep), then removal.
  void Detonate(const Vec3& position, const Vec3& direction, bool importantHit, bool proximity) override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // The trace along the normal finds what the named sticky bomb sticks to; the mine then goes.
  void BecomeStickyBomb(const Vec3& point, const Vec3& normal);
  // The next stage's parameter block: the fuse radius grown by its multiplier and the next life.
  ProjectileParams NextStageParams() const;
  // The remote calls: each runs here, then goes to every client (server with a network id only).
  void StartPreciseCorrection();
  void SendStartPreciseCorrection();
  void SendNextExplode(const Vec3& position, const Vec3& direction, u32 nextNetworkId);
  void SendDeathEffect(const Vec3& position, const Vec3& direction);
  // A client's copy of the next stage under the server's id (once; refused for an id in use).
  void OnNextExplode(const Vec3& position, const Vec3& direction, i32 networkId);
  // The blow effect, then the wreck: a plain entity of the mine's model with a body of the definition's
  // solid, moving on as the mine did, that fades out on the world's fade list.
  void PlayDeathEffect(const Vec3& position, const Vec3& direction);
  // The wreck alone; null when it cannot be made (no fade list, no body maker, no solid).
  BaseEntity* SpawnWreck();

  Vec3 lastPosition;
  Vec3 launchOrigin;
  f32 collisionDamping = 0.0f;
  f32 reboundVelocityCoef = 0.0f;
  f32 spinRate = 0.0f;
  f32 angularAcceleration = 0.0f;
  u32 turretAttempts = 0;
  f64 nextTurretAttemptTime = 0.0;
  bool hasTurretDef = false;
  bool hasStickyBombDef = false;
  bool explodeOnDetonation = true;
  bool explodeOnGoingAway = true;
  bool explodeOnEnemyContact = true;
  bool explodeOnAllyCarContact = false;
  bool explodeOnCarContact = false;
  f32 magneticRadius = 0.0f;
  f32 magneticAcceleration = 0.0f;
  f32 nextExplodeBlastDamageMul = 0.0f;
  f32 nextExplodeBlastRadiusMul = 0.0f;
  f32 nextExplodeBlastImpulseMul = 0.0f;
  f32 nextExplodeSpeedMul = 0.0f;
  f32 nextExplodeProjectileTtl = 0.0f;
  f32 nextExplodeDetonationRadiusMul = 0.0f;
  u32 stageCount = 1;
  u32 stageIndex = 0;
  f32 blastDelay = 0.0f;
  f64 armTime = 0.0;
  bool ignoredOnWheelCollision = false;
  bool blankExplode = false;
  bool deathDissolveEffect = true;
  bool dealsRamDamage = false;
  f32 aggroRadius = 0.0f;
  i32 aggroMaxTargetCount = 0;
  i32 aggroCount = 0;
  f32 contactDamageMinSpeed = 0.0f;  // m/s
  f64 lastRamTime = 0.0;
  f32 contactEffectMinSpeed = 0.0f;  // m/s
  f32 contactEffectTimeout = 0.0f;
  f64 lastContactEffectTime = 0.0;
  f32 clientCorrectionSnapRotation = 3.0f;  // rad
  bool clientCorrectionAllDirections = false;
  bool friendlyFire = true;

 private:
  bool m_nextStageSpawned = false;  // one next stage per mine
  void Aggro();
  // The authority's part of the think: fuse, expiry, magnet, distance and bots; true when the mine
  // went off and is gone.
  bool ThinkAuthority(f32 dt);
  void ReportToWeapon(bool hit, EngineEntity* target);
};
PhysicMine* AsPhysicMine(EngineEntity* entity);

// The facing of a mine the projectile drops at `from` toward the unit direction `d`: `d` reflected on
// the surface of the first enemy that a sphere of the projectile's radius meets along `d` within
// `range` (an entity of another relation is no mirror), else `d`.
Vec3 PhysicMineFacing(const Projectile& projectile, const Vec3& from, const Vec3& d, f32 range);

// The mine a projectile of a "physic_mine_def" drops at `position`, facing along `direction` (straight
// down for the zero vector); null with an ERROR for a missing, undefined or wrong definition or a
// failed spawn. `networkId`: the id asked of the spawner (kNoNetworkId: a fresh one).
PhysicMine* SpawnPhysicMine(Projectile& projectile, const Vec3& position, const Vec3& direction,
                            const ProjectileParams& params, const ShotModifiers& shot, u32 networkId);
