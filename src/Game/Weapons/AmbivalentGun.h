// A gun that fires two ways: automatically at its interval while its group's trigger is held, and once
// per use like a module (the use queues a shot for the next think). Every shot starts its cooldown, and
// nothing fires before the cooldown has run out. Authority only; main thread only.
#pragma once
#include "Game/Weapons/Weapon.h"

class AmbivalentGun : public Weapon {
 public:
  static ClassDescriptor s_class;

  void Think() override;
  // The use: queues a shot when none is queued and the gun can fire now; otherwise the refusal is
  // reported (the refused-shot feedback) and false comes back. Needs a car.
  bool Use();
  bool CanFireNow();
  bool ShotQueued() const { return m_queuedShot; }
  f64 NextAutomaticShot() const { return m_nextShotTime2; }

 private:
  bool m_queuedShot = false;
  f64 m_nextShotTime2 = 0.0;  // game time of the next automatic shot, 0 when none is scheduled
};

AmbivalentGun* AsAmbivalentGun(EngineEntity* entity);
