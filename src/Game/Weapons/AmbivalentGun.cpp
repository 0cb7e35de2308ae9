/*
 * Combines a one-shot request and timed automatic fire in a single firing decision. The use merely
 * queues a shot; the next think checks the conditions again, fires if they hold, and clears the
 * request either way. Both ways share the cooldown, the ammunition and the automatic schedule.
 */
#include "Game/Weapons/AmbivalentGun.h"

#include "Core/Time/FrameTimer.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/GameEntity/Activities.h"

DURN_RTTI_CLASS_RECYCLED(AmbivalentGun, Weapon, "AmbivalentGun");

AmbivalentGun* AsAmbivalentGun(EngineEntity* entity) {
  return entity && entity->IsA(AmbivalentGun::s_class) ? static_cast<AmbivalentGun*>(entity) : nullptr;
}

void AmbivalentGun::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  Weapon::Spawn(transform, defTable, xmlNode);
  StartActivity(kActivityIdle, true);
}

void AmbivalentGun::OnDestroyed(const DamageInfo& killingDamage) {
  m_queuedShot = false;
  m_nextShotTime2 = 0.0;
  Weapon::OnDestroyed(killingDamage);
}

bool AmbivalentGun::CanFireNow() {
  return OwnerCar() && !IsCoolingDown() && !IsPartBlocked() && !IsOverheated() && HasAmmo() &&
         !IsFireRestricted();
}

bool AmbivalentGun::Use() {
  if (!OwnerCar() || UsesOwnFireRequest()) return false;
  if (!m_queuedShot && CanFireNow()) {
    m_queuedShot = true;
    return true;
  }
  TouchLastNotifiedTime();
  return false;
}

void AmbivalentGun::Think() {
  Weapon::Think();
  const f64 now = g_FrameTimer.gameTime;
  if (!IsReplica()) {
    m_firing = OwnerCar() && FireRequested();
    // Consume stands last so that a round is spent only when the other tests have passed.
    if (CanFireNow() && (m_queuedShot || (m_firing && now >= m_nextShotTime2)) && m_ammo.Consume()) {
      Fire(0, 0, 1);
      m_cooldown.Start();
      // A due time that has just passed is advanced by the period, so late thinks do not add up:
      // due at 10.0 with period 0.5 and fired at 10.02, the next is 10.5.
      m_nextShotTime2 = (m_nextShotTime2 == 0.0 || m_nextShotTime2 > now) ? now + m_shotPeriod
                                                                          : m_nextShotTime2 + m_shotPeriod;
      if (!m_fireBones.Empty()) m_fireBone = static_cast<u8>((m_fireBone + 1u) % m_fireBones.Size());
    }
    m_queuedShot = false;
    // A due time that passed without a shot is dropped, so the next burst is timed from its own
    // first shot.
    if (m_nextShotTime2 != 0.0 && now >= m_nextShotTime2) m_nextShotTime2 = 0.0;
  }
  if (CurrentActivity() == kActivityNone || IsActivityFinished()) SetActivityIfChanged(kActivityIdle, true);
}
