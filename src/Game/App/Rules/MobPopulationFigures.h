// What the battle's mob population did: the periodic waves that queued mobs, the mobs they queued and
// the mobs spawned from the queue (any source). Read by the battle run's summary. Main thread.
#pragma once
#include "Core/Base/Types.h"

namespace mob_population {
struct Figures {
  u32 waves = 0;
  u32 queued = 0;
  u32 spawned = 0;
};
Figures& RunFigures();
}  // namespace mob_population
