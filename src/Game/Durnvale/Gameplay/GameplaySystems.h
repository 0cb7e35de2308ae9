// The gameplay rules' and modes' systems that live while the world systems exist: the combat log, the
// replicated gameplay HUD state, the skill test track state, the custom HUD markers and the timed entry
// list. Each keeps what the world systems' create, reset and destroy steps reach; the gameplay modes
// fill them as they land.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Core/Text/String.h"
#include "Game/Durnvale/Gameplay/CombatLog.h"
#include "Game/Durnvale/Gameplay/CustomHudMarkers.h"
#include "Game/Durnvale/Gameplay/GameplayHudState.h"

class SkillTestTrackState : public GlobalSystem<SkillTestTrackState> {
 public:
  static constexpr i32 kNoTrack = -1;
  static constexpr i32 kNoPlayer = -1;
  Vector<u32>& List(u32 index) { return m_lists[index]; }
  void StartTrack(i32 track, i32 player) {
    m_track = track;
    m_player = player;
  }
  i32 RunningTrack() const { return m_track; }
  i32 AssignedPlayer() const { return m_player; }
  void StopTrack() { m_track = kNoTrack; }
  void ClearPlayerAssignment() { m_player = kNoPlayer; }
  void EmptyLists() {
    m_lists[0].Clear();
    m_lists[1].Clear();
  }

 private:
  Vector<u32> m_lists[2];
  i32 m_track = kNoTrack;
  i32 m_player = kNoPlayer;
};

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
