#include "Game/Durnvale/Gameplay/GameplaySystems.h"
#include "Core/Containers/VectorFilter.h"

void CombatLog::Flush(LineWriter write) {
  if (write)
    for (const String& line : m_pending) write(line.c_str());
  m_pending.Clear();
}

void TimedEntryList::DropDue(f64 now) {
  KeepIf(m_entries, [now](const auto& entry) { return now < entry.dueSeconds; });
}
