/*
 * Splits the timed breaks in one pass: due live entities are handed out, gone ones dropped, the
 * rest kept.
 */
#include "Game/WorldEntities/WorldEntitySystems.h"
#include "Core/Containers/VectorFilter.h"

void BreakableManager::TakeDue(f64 now, Vector<EngineEntity*>& due) {
  KeepIf(m_timed, [&](const TimedBreak& entry) {
    EngineEntity* entity = EntityIdTable::Get(entry.entity);
    if (entity && now >= entry.dueSeconds) due.PushBack(entity);
    return entity && now < entry.dueSeconds;
  });
}
