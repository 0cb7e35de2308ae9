#include "Game/Durnvale/Gameplay/GameplaySystems.h"

void CombatLog::Flush(LineWriter write) {
  if (write)
    for (const String& line : m_pending) write(line.c_str());
  m_pending.Clear();
}

void TimedEntryList::DropDue(f64 now) {
  u32 kept = 0;
  for (u32 i = 0; i < m_entries.Size(); ++i)
    if (now < m_entries[i].dueSeconds) m_entries[kept++] = m_entries[i];
  m_entries.Resize(kept);
}
