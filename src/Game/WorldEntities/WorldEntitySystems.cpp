#include "Game/WorldEntities/WorldEntitySystems.h"

void BreakableManager::TakeDue(f64 now, Vector<EngineEntity*>& due) {
  u32 kept = 0;
  for (u32 i = 0; i < m_timed.Size(); ++i) {
    const TimedBreak& entry = m_timed[i];
    EngineEntity* entity = EntityIdTable::Get(entry.entity);
    if (!entity) continue;
    if (now >= entry.dueSeconds)
      due.PushBack(entity);
    else
      m_timed[kept++] = entry;
  }
  m_timed.Resize(kept);
}
