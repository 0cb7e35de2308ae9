/*
 * Removes timed entries by due time and releases a track callback's user when its slot is
 * overwritten or the track is destroyed.
 */
#include "Game/Gameplay/Objectives/GameplaySystems.h"
#include "Core/Containers/VectorFilter.h"

void TimedEntryList::DropDue(f64 now) {
  KeepIf(m_entries, [now](const auto& entry) { return now < entry.dueSeconds; });
}

SkillTestTrackGameplay::~SkillTestTrackGameplay() {
  for (Callback& c : m_callbacks)
    if (c.release) c.release(c.user);
}

void SkillTestTrackGameplay::SetCallback(u32 index, const Callback& callback) {
  if (index >= kCallbackSlots) return;
  Callback& slot = m_callbacks[index];
  // Released first, since the copy below overwrites the old pointers.
  if (slot.release) slot.release(slot.user);
  slot = callback;
}
