/*
 * Counts weapon shots and later asks the shot tracker, by id, whether each one hit, dropping an id
 * once it is settled or forgotten.
 */
#include "Game/Durnvale/Character/DvCharacterFigures.h"

#include "Game/Entity/HealthComponent.h"

DvCharacterFigures& CharacterFigures() {
  static DvCharacterFigures figures;
  return figures;
}

void DvCharacterFigures::Reset() { *this = DvCharacterFigures(); }

void DvCharacterFigures::OnShot(u32 shotId) {
  ++shots;
  if (m_openCount == kOpenShots) {
    // Full: the oldest goes unsettled (counted as no hit) so the newest is kept.
    for (u32 i = 1; i < kOpenShots; ++i) m_open[i - 1] = m_open[i];
    --m_openCount;
  }
  m_open[m_openCount++] = shotId;
}

void DvCharacterFigures::SettleShots(f64 now) {
  if (now < m_nextSettle) return;
  // A settle-now call must not move the timer, or 1e300 would block every later timed settling.
  if (now != kSettleNow) m_nextSettle = now + 1.0;
  u32 kept = 0;
  for (u32 i = 0; i < m_openCount; ++i) {
    const WeaponShotTracker::Entry* entry = WeaponShotTracker::Find(m_open[i]);
    if (entry && entry->hit) {
      ++shotHits;
      continue;
    }
    if (entry) m_open[kept++] = m_open[i];
  }
  m_openCount = kept;
}
