// A gun that fires two ways: automatically at its interval while its group's trigger is held, and once
// per use like a module (the use queues a shot for the next think). Every shot starts its cooldown, and
// nothing fires before the cooldown has run out. The car's part activation brings the use (a press of
// its group's key); the trigger comes through the fire group. Authority only; main thread only.
#pragma once
#include "Game/Weapons/Weapon.h"

class AmbivalentGun : public Weapon {
 public:
  static ClassDescriptor s_class;

  // The weapon's spawn, then IDLE starts looped.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // Firing on the authority; the animation on both sides (IDLE resumed once nothing else runs).
  void Think() override;
  // Destroyed or detached: no queued shot and no scheduled one, then the part's operation.
  void OnDestroyed(const DamageInfo& killingDamage) override;
  // The use: queues a shot when none is queued and the gun can fire now; otherwise the refusal is
  // reported (the refused-shot feedback) and false comes back. Needs a car; a gun on its own fire
  // request takes no use at all.
  bool Use();
  bool CanFireNow();
  bool ShotQueued() const { return m_queuedShot; }
  f64 NextAutomaticShot() const { return m_nextShotTime2; }

 private:
  bool m_queuedShot = false;
  f64 m_nextShotTime2 = 0.0;  // game time of the next automatic shot, 0 when none is scheduled
};

AmbivalentGun* AsAmbivalentGun(EngineEntity* entity);
