/*
 * Expires timed entries in place; one due exactly at `now` goes too.
 */
#include "Game/Durnvale/Gameplay/GameplaySystems.h"
#include "Core/Containers/VectorFilter.h"

void TimedEntryList::DropDue(f64 now) {
  KeepIf(m_entries, [now](const auto& entry) { return now < entry.dueSeconds; });
}
