// The gameplay rules' and modes' systems that live while the world systems exist: the combat log, the
// replicated gameplay HUD state, the skill-test track, the custom HUD markers and the timed entry
// list. Each keeps what the world systems' create, reset and destroy steps reach; the gameplay modes
// fill them as they land.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Core/Text/String.h"
#include "Game/Gameplay/Objectives/CombatLog.h"
#include "Game/Gameplay/Objectives/CustomHudMarkers.h"
#include "Game/Gameplay/Objectives/GameplayHudState.h"
#include "Game/Gameplay/Objectives/SkillTestTrack.h"

// Entries due at a game time (gameplay timers that outlive a frame).
class TimedEntryList : public GlobalSystem<TimedEntryList> {
 public:
  struct Entry {
    f64 dueSeconds = 0.0;
    u32 id = 0;
  };
  Vector<Entry>& Entries() { return m_entries; }
  void Empty() { m_entries.Clear(); }
  // Drops the entries whose time has come (`now` not below it); the others keep their order.
  void DropDue(f64 now);

 private:
  Vector<Entry> m_entries;
};
