// `SonicEmitter`: a car part that, while its weapon group's fire is held, winds up and then hits every
// enemy within its blast radius with a damage pulse and a push, and reloads. Every blast scales with
// the emitter's openness: the share of 642 directions around its muzzle in which a segment as long as
// the car's box diagonal touches nothing of its own car, measured a few directions a frame within a
// shared budget (`Weapon.SonicEmitter.OpennessMapTraceLimitTotal`) and a per-emitter one (`...Local`).
// The push grows with the car's universal rating through "blast_impulse_coef" (rating -> factor,
// interpolated between the keys around the rating).
//
// Net state, after the part's: a sticky byte (1 only for the client watching the emitter's car), then
// the reload's wire form and the fire time. Notifications: 0 a push (compact target id + 1, direction
// PackDirectionSpherical, point ShortVec3, strength f32), 1 a blast. Authoritative copy for the
// measuring and firing; main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Math/Vector.h"
#include "Game/Car/CarPart.h"
#include "Game/Skills/ShootingCooldown.h"
#include "Game/Weapons/WeaponParams.h"

class ScriptTable;

// The "blast_impulse_coef" factor at `rating` over {key, value} pairs; keys of 0 or less count as absent.
struct ImpulseCoefEntry {
  i32 key = 0;
  f32 value = 1.0f;
};
f32 SonicImpulseCoef(const ImpulseCoefEntry* entries, u32 count, f32 rating);
// The definition's "blast_impulse_coef" pairs into `out` (at most `max`; a negative rating is logged
// with `ownerName`, a value that is no number counts as 1); the number read.
// What the reload reads of its car each frame: the speed share of the cooldown threshold, the part's
// power switch and the car's low-durability boost.
class Car;
ShotCooldownCar SonicReloadCar(const Car& car, const CarPart& part);
// The part's perk as the reload reads it: its kind, value (the first value) and stacks.
ShotCooldownPerk SonicReloadPerk(const CarPart& part);
// The universal rating of the car's design as it stands: the "universal_rating" of its chassis item and
// of every part item.
bool CarUniversalRating(const Car& car, f32* out);
u32 ReadImpulseCoefTable(const ScriptTable* def, const char* ownerName, ImpulseCoefEntry* out, u32 max);

class SonicEmitter : public CarPart {
 public:
  static ClassDescriptor s_class;
  static constexpr u32 kNotifyPush = 0, kNotifyBlast = 1;
  static constexpr u32 kMaxCoefEntries = 16;

  SonicEmitter();
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void OnEntityNotification(u32 number, BitStream& payload) override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  // The parameters (spawn and design changes): the weapon block with the car's range sums, the reload,
  // the push with the rating factor, and a new openness map.
  void ReadParams();
  // Holds the fire input directly, beside the car's group input (a tool or script that fires it).
  void SetFireHeld(bool held) { m_fireHeld = held; }
  void Fire();
  // The "sonic_blast_effect" at the muzzle (the blast on every machine); false without one.
  bool PlayBlastEffect();
  // The part's assets, then its blast effect.
  static void Precache(struct PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
  // The damage and push of one target (enemies of the car only).
  void BlastTarget(EngineEntity& target);
  // The push at a point: strength x the target's resistance factor along the direction.
  void ApplySonicImpulse(f32 strength, EngineEntity& target, const Vec3& direction, const Vec3& point);

  f32 Openness() const { return static_cast<f32>(m_openCount) / 642.0f; }
  u32 OpennessIndex() const { return m_opennessIndex; }
  f32 BlastImpulse() const { return m_blastImpulse; }
  f32 BlastRadius() const { return m_weapon.maxRange; }
  f32 Transmission() const { return m_transmission; }
  f32 PiercingDepth() const { return m_piercingDepth; }
  f64 FireTime() const { return m_fireTime; }
  const ShootingCooldown& Reload() const { return m_reload; }
  ShootingCooldown& Reload() { return m_reload; }
  bool IsTensionHeld() const;
  Vec3 Muzzle() const;

 private:
  void MeasureOpenness(Car& car);
  f32 m_piercingDepth = 2.0f;
  f32 m_penetrationReduction = 1.0f;
  f32 m_transmission = 1.0f;  // "transmission_coef", [0, 1]
  u32 m_shotId = 0;            // the last blast's shot id
  f32 m_blastImpulse = 0.0f;
  f32 m_windUp = 0.0f;
  i32 m_fireBone = 0;
  f64 m_fireTime = 0.0;
  bool m_fireHeld = false;
  WeaponParams m_weapon;
  ShootingCooldown m_reload;
  u32 m_opennessIndex = 0;
  u32 m_openCount = 0;
  InlineVector<ImpulseCoefEntry, kMaxCoefEntries> m_coef;
};

SonicEmitter* AsSonicEmitter(EngineEntity* entity);

// What the blast's line of fire met of the target: whether something outside the target's family
// stood first, and the hits on the target's family (each entity once, nearest first). `body` and
// `shape` are the physics records of the hit (may be null).
struct SonicBlastHit {
  EngineEntity* entity = nullptr;
  const void* body = nullptr;
  const void* shape = nullptr;
  Vec3 position;
  f32 distance = 0.0f;  // metres from the muzzle
  u32 objectFlags = 0;
};
struct SonicLineOfFire {
  static constexpr u32 kMaxHits = 32;
  bool occluded = false;
  u32 count = 0;
  SonicBlastHit hits[kMaxHits];
};
// One blast's penetrating damage request along the kept hits.
struct SonicDamageRequest {
  SonicEmitter* source = nullptr;
  Car* attacker = nullptr;
  u32 shotId = 0;
  const SonicLineOfFire* hits = nullptr;
  f32 damage = 0.0f;
  u32 damageType = 0;
  f32 transmission = 1.0f;  // [0, 1]
  f32 piercingDepth = 2.0f;
  Vec3 direction;
};

// What the emitter asks of the physics, the car and the projectiles, filled by their owners (each
// optional; the answer without it beside it).
struct SonicEmitterServices {
  // Whether the segment touches the car's compound collision or another of its parts (none: open).
  bool (*touchesOwnCar)(Car& car, const SonicEmitter& emitter, const Vec3& from, const Vec3& to) = nullptr;
  // The car's universal rating (none: no rating factor).
  bool (*universalRating)(const Car& car, f32* out) = nullptr;
  // The closest point of the target's shape within the sphere (false: apart or no shape; none: the
  // target's position when it lies in the sphere).
  bool (*closestPoint)(EngineEntity& target, const Vec3& centre, f32 radius, Vec3* out) = nullptr;
  // The line of fire to the target: blocked or not, and its hits on the target's family (none: clear,
  // the target itself hit at the closest point).
  void (*lineOfFire)(SonicEmitter& emitter, EngineEntity& target, const Vec3& from, const Vec3& to,
                     SonicLineOfFire* out) = nullptr;
  // The penetrating damage of the projectiles along the kept hits (none: each kept hit takes the
  // damage whole).
  void (*penetratingDamage)(const SonicDamageRequest& request) = nullptr;
  // The push on the first body up the target's parents (none: nothing moves).
  void (*applyImpulse)(EngineEntity& target, const Vec3& impulse, const Vec3& point) = nullptr;
  // The target's car's hit-impulse resistance factor (none: 1).
  f32 (*impulseResistance)(EngineEntity& target) = nullptr;
  // Every car of the world, for the blast (none: no targets).
  void (*forEachTarget)(SonicEmitter& emitter, void (*visit)(SonicEmitter& emitter, EngineEntity& target)) = nullptr;
};
SonicEmitterServices& GetSonicEmitterServices();
// The default push: the impulse at the point on the first body up the target's parents, when that
// body moves under impulses (woken unless its activation state forbids it).
void PushFirstBody(EngineEntity& target, const Vec3& impulse, const Vec3& point);
// The program's answers where none is installed: the push above; the own-car segment test (the car
// and its parts but the emitter); the line of fire past the own car, blocked by the first thing met
// outside the target's family, keeping the hits on that family; the projectiles' penetrating damage
// along them (each part passing on what it lets through, no deeper than the piercing depth); the blast sphere's nearest point on the target's own body (its
// position without one); the target car's hit-impulse resistance; the targets: the world's
// cars, then its turrets and drones (its other damageable objects).
void InstallSonicEmitterServices();
