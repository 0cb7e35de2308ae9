// The sky-ray weapon: while fire is held it stands a vertical damage column (radius
// "cylinder_radius", 20 m high) on the ground where it aims. The column's foot follows the aim point
// at "area_speed" metres per second horizontally (a negative speed jumps), and every entity inside
// takes the weapon's direct damage on its first think there and then every 0.5 s while it stays.
// Replicated: the foot, the aim hit point and the on flag. Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Game/Weapons/Weapon.h"

// The foot's next candidate: the aim hit at once on the first think, else a step toward it limited by
// speed x dt over the horizontal distance (the whole way for a negative speed or a step under 1 cm).
Vec3 SkyRayStep(const Vec3& foot, const Vec3& aimHit, f32 speed, f32 dt, bool first);

// One column target: its handle, hit timer and the hit's surface flags.
struct SkyRayTarget {
  EntityHandle handle = kNoEntityHandle;
  f32 timer = 0.0f;
  bool flagA = false, flagB = false;
};
// The new target list from the hits in order, each keeping the timer of its old record.
void SkyRayRebuildTargets(const Vector<SkyRayTarget>& old, Vector<SkyRayTarget>& hits);
// One target's timer step: true when it is hit this think (timer at or below 0), then the timer moves
// on by 0.5 (never below 0) and falls by dt.
bool SkyRayTimerStep(f32& timer, f32 dt);

class SkyRayWeapon : public Weapon {
 public:
  static ClassDescriptor s_class;
  static constexpr f32 kHitPeriod = 0.5f, kHeight = 20.0f;

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  // The aim trace and the ground below the candidate; false (foot kept) without a hit.
  bool UpdateTargetPoint(bool first, f32 dt);
  // The column's damage on its targets this think: the weapon's damage times the car's multiplier for
  // its kind (and the leviathan coefficient on a leviathan's parts).
  void DamageTargets(f32 dt);
  // Destroyed or detached: the column goes off and forgets its targets.
  void OnDestroyed(const DamageInfo& killingDamage) override;
  // The first barrel's muzzle (the weapon's own position without barrels).
  Vec3 FirePoint() const;
  bool IsActive() const { return m_active; }
  const Vec3& AreaPoint() const { return m_areaPoint; }
  const Vec3& AimHitPoint() const { return m_aimHit; }
  f32 Radius() const { return m_radius; }
  f32 AreaSpeed() const { return m_areaSpeed; }
  const Vector<SkyRayTarget>& Targets() const { return m_targets; }

 private:
  Vec3 m_areaPoint, m_aimHit;
  f32 m_radius = 5.0f, m_areaSpeed = 10.0f;
  Vector<SkyRayTarget> m_targets, m_scratch;
  Vector<EngineEntity*> m_found;  // the column query's entities, kept for its storage
  Vector<u32> m_foundFlags;       // the surface flags each was first met with
  bool m_active = false;
};

SkyRayWeapon* AsSkyRayWeapon(EngineEntity* entity);
