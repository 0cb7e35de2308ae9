/*
 * Advances timed phases per player slot and raises the changed mark.
 */
#include "Game/Players/PlayerPhases.h"

#include "Core/Base/Assert.h"

PlayerPhase& PlayerPhaseTable::At(u32 slot) {
  CORE_CHECK(slot < kSlots);
  return m_entries[slot];
}

bool PlayerPhaseTable::Update(f64 now) {
  bool any = false;
  for (PlayerPhase& e : m_entries) {
    if (e.phase == 0 || now < e.endTime) continue;
    switch (e.phase) {
      case 1:
        e.phase = 2;
        // Counted from now, not from the old end: a phase due at 10.0 but seen at 10.5 runs its
        // full duration from 10.5.
        e.endTime = now + e.secondDuration;
        break;
      case 2:
        e.phase = 3;
        e.endTime = now + e.firstDuration;
        break;
      default: e.phase = 0; break;
    }
    any = true;
  }
  if (any) m_changed = true;
  return any;
}

void PlayerPhaseTable::ClearAll(bool host, ClearedNotice notice) {
  for (u32 slot = 0; slot < kSlots; ++slot) {
    // The durations are cleared too, not just the phase.
    m_entries[slot] = PlayerPhase{};
    if (!host && notice) notice(slot);
  }
  m_changed = true;
}
