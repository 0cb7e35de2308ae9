// What the battle's mob population did: the periodic waves that queued mobs, the mobs they queued and
// the mobs spawned from the queue (any source). Read by the battle run's summary. Main thread.
#pragma once
#include "Core/Base/Types.h"

namespace mob_population {
struct Figures {
  u32 waves = 0;
  u32 queued = 0;
  u32 spawned = 0;
  // The PvE rules' own spawns: the raiders they spawned, the tries that found no free hidden mob spot,
  // the raiders they let go of as no longer alive (destroyed, or sent off too far from the players) and
  // those they sent off.
  u32 pveSpawned = 0;
  u32 pveNoSpot = 0;
  u32 pveGone = 0;
  u32 pveSuicides = 0;
};
Figures& RunFigures();
}  // namespace mob_population
