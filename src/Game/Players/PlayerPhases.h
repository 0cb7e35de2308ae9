// The replicated per-player phase table: for each of the 32 player slots a timed phase (0 none, then
// 1, 2 and 3) with the game time at which it ends and two durations. It exists while the world
// systems do. The server's game-logic update advances it: a phase 1 that has ended becomes phase 2 for
// the second duration, phase 2 becomes phase 3 for the first duration, and phase 3 ends in phase 0.
// Any change marks the table changed for the next snapshot; the snapshot takes the mark.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Memory/GlobalSystem.h"

struct PlayerPhase {
  u8 phase = 0;
  f64 endTime = 0.0;          // game time, seconds
  f32 firstDuration = 0.0f;   // seconds of phase 3
  f32 secondDuration = 0.0f;  // seconds of phase 2
};

class PlayerPhaseTable : public GlobalSystem<PlayerPhaseTable> {
 public:
  static constexpr u32 kSlots = 32;
  // Told of every cleared entry on a game that is not the host (the UI shows the phase).
  using ClearedNotice = void (*)(u32 slot);

  // The UI's notice, installed by the game UI; null: nobody is told.
  static void SetClearedNotice(ClearedNotice notice) { s_notice = notice; }
  static ClearedNotice InstalledNotice() { return s_notice; }

  // `slot` below 32 (a broken invariant otherwise).
  PlayerPhase& At(u32 slot);
  // Advances every entry whose time has come by one phase; true when any changed.
  bool Update(f64 now);
  // Every entry back to phase 0 (a level reset), each told to `notice` unless `host`; marked changed.
  void ClearAll(bool host, ClearedNotice notice);
  bool Changed() const { return m_changed; }
  // The snapshot took the change.
  void ClearChanged() { m_changed = false; }
  void MarkChanged() { m_changed = true; }

 private:
  PlayerPhase m_entries[kSlots];
  bool m_changed = false;
  static inline ClearedNotice s_notice = nullptr;
};
