// The harpoon gun: a single-shot gun whose harpoon, when it hits, leaves a rope that ties the gun to
// the hit entity. While the rope holds or a harpoon flies the gun stays in full cooldown, and a press
// releases the rope instead of firing; a new harpoon releases the previous rope first. A rope that
// times out on an enemy deals "rope_ttl_detach_damage" to what it held. Both are kept by entity
// reference so the state survives replication (the record: rope attached, rope id + 1, harpoon id + 1).
// Main thread only.
#pragma once
#include "Game/Entity/GameRpc.h"
#include "Game/Weapons/SingleShotWeapon.h"

class HarpoonGun : public SingleShotWeapon {
 public:
  static ClassDescriptor s_class;
  HarpoonGun();

  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  void OnDestroyed(const DamageInfo& killingDamage) override;
  bool OnTriggerPressed() override;
  // The AI lets go of a rope whose release time has come.
  void AiFireStep() override;
  // The launched harpoon is the shot's first projectile.
  void OnProjectilesLaunched(const WeaponShotRecord& shot) override;

  // The projectiles' report of a harpoon hit that made a rope (authority only).
  void AttachRope(EngineEntity* rope);
  // Releases the rope (authority only) with its two flags.
  void ReleaseRope(bool a, bool b);
  // The shot road's report of a launched harpoon: the previous rope goes first.
  void OnHarpoonLaunched(EngineEntity* harpoon);
  // The rope's time-out: damage to an enemy it held.
  void OnRopeTimedOut(EngineEntity& rope);
  EngineEntity* GetRope() const;
  EngineEntity* GetHarpoon() const;
  bool RopeAttached() const { return m_ropeAttached; }
  bool IsFireBlockedByCooldown() const;
  f64 ReleaseTime() const { return m_releaseTime; }

 private:
  Game::EntityReference m_rope = Game::kNoEntityReference;
  Game::EntityReference m_harpoon = Game::kNoEntityReference;
  f64 m_releaseTime = 0.0;
  bool m_ropeAttached = false;
  bool m_releaseRequested = false;
};
