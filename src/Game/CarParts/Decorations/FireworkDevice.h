// A decorative launcher that fires a salvo of harmless rockets when activated: the definition's rockets
// leave the fire bones one after another at the part's rate, each flying straight until it meets
// something or its lifetime ends, then bursting into its blast effect, light and sounds. The server runs
// the salvo and tells every client (notification 0 with the part's transform) to run its own. Main
// thread only.
#pragma once
#include "Core/Containers/InlineVector.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/CarPart.h"

class BitStream;
struct EntityDef;

class FireworkDevice : public CarPart {
 public:
  static ClassDescriptor s_class;
  FireworkDevice();

  static constexpr u32 kMaxBarrels = 8;
  struct Barrel {
    i32 fireBone = 0;
    i32 effectBone = 0;
    EntityHandle shotEffect = kNoEntityHandle;
    EntityHandle perkShotEffect = kNoEntityHandle;
    EntityHandle allBarrelEffect = kNoEntityHandle;
  };

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  // The barrels "fire_01".."fire_08" of the model with their effect bones and shot effects (one at
  // bone 0 without any); the spawn reads them, a model set later reads them again.
  void ReadBarrels();
  // Aborts a salvo without starting the cooldown, then goes as a part does.
  void Remove() override;
  void OnEntityNotification(u32 number, BitStream& payload) override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  // Server: asks for a salvo (the next think starts it when it can) and sends the launch to every
  // client; false off a car.
  bool Activate();
  // The part's parameters changed: the muzzle is checked again at its next use.
  void OnPartParamsRead() { m_muzzleCheckPending = true; }
  // Aborts a salvo in progress (no cooldown).
  void StopSalvo();

  f32 CooldownLength() const { return m_cooldown; }
  f32 RemainingCooldown(f64 now) const;
  bool IsCoolingDown(f64 now) const { return now < m_cooldownEnd; }
  bool IsCoolingDown() const override { return IsCoolingDown(g_FrameTimer.gameTime); }
  bool IsFiring() const { return m_firing; }
  u32 BarrelIndex() const { return m_barrelIndex; }
  u32 BarrelCount() const { return m_barrels.Size(); }
  f32 ShotInterval() const { return m_shotInterval; }
  f32 Spread() const { return m_spread; }
  f32 MinSpeed() const { return m_speedMin; }
  f32 MaxSpeed() const { return m_speedMax; }
  f32 RocketLifetime() const { return m_lifetime; }
  f32 ShotTimer() const { return m_shotTimer; }
  u32 ProjectileCount() const { return m_projectiles.Size(); }
  bool MuzzleBlocked();
  const Transform& LaunchTransform() const { return m_launch; }
  // The barrel each rocket of the salvos so far left from, oldest first (the presentation and tests
  // read it; it keeps the last 16).
  const InlineVector<u8, 16>& FiredBarrels() const { return m_firedBarrels; }

  // The launch notification's payload: the packed position (64 bits), rotation (32) and the scale as
  // three floats. False (nothing written to `out`) for a short payload or values that are not finite.
  static void WriteLaunch(BitStream& stream, const Transform& transform);
  static bool ReadLaunch(BitStream& stream, Transform& out);

 private:
  bool CanStart(const Car* car, f64 now);
  void FireRocket(Car& car);
  Transform MuzzleTransform(const Barrel& barrel, bool useLaunch) const;

  InlineVector<Barrel, kMaxBarrels> m_barrels;
  Vector<const EntityDef*> m_projectiles;
  InlineVector<u8, 16> m_firedBarrels;
  u32 m_barrelIndex = 0;
  f32 m_cooldown = 0.0f;
  f32 m_shotInterval = 1.0f;
  f32 m_spread = 0.0f;
  f32 m_lifetime = 1.0f;
  f32 m_speedMin = 100.0f;
  f32 m_speedMax = 100.0f;
  u32 m_shotIndex = 0;
  f32 m_shotTimer = 0.0f;
  f64 m_cooldownEnd = 0.0;
  bool m_firing = false;
  bool m_fireRequested = false;
  bool m_muzzleBlocked = false;
  bool m_muzzleCheckPending = true;
  bool m_badLaunchLogged = false;
  Transform m_launch;
};

FireworkDevice* AsFireworkDevice(EngineEntity* entity);

// One rocket of a salvo: a straight line from its start at its velocity, bursting at the first thing
// it meets (its own car passed through during its first second) or at the end of its lifetime.
class FireworkProjectile : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  FireworkProjectile();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void Remove() override;

  void Explode(const Vec3& position);

  Vec3 start;
  Vec3 velocity{0.0f, 0.0f, -100.0f};
  f64 spawnTime = 0.0;
  f32 lifetime = 1.0f;
  EntityHandle shooter = kNoEntityHandle;
  EntityHandle trail = kNoEntityHandle;

 private:
  Vec3 m_last;
};

FireworkProjectile* AsFireworkProjectile(EngineEntity* entity);
// A rocket of `def` at `transform` in the car's world, flying `speed` along the transform's forward
// axis (minus Z) for `lifetime` seconds; null when it could not be made.
FireworkProjectile* SpawnFireworkProjectile(const EntityDef& def, EntityWorld& world, u32 layerMask,
                                            const Transform& transform, f32 speed, f32 lifetime, Car* car);
