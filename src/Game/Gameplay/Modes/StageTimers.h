// The per-player stage timers a mission script shows on the HUD: a countdown to the end of the stage,
// a clock that counts up, or a fixed number. One record per player slot, all zero at first; the
// script sets them, the rules replicate them, the HUD reads the shown seconds.
//
// Times are the game clock in seconds. Main thread only.
#pragma once
#include "Core/Base/Types.h"

class BitStreamDelta;

struct StageTimer {
  enum Mode : i32 { kCountdown = 0, kStill = 1, kCountUp = 2 };
  // Countdown: the game time of zero; still: the number shown; count-up: the game time counting began.
  f64 value = 0.0;
  i32 mode = kCountdown;

  // Countdown max(0, value - now), still value, count-up max(0, now - value); another mode 0.
  f64 Shown(f64 now) const;
  // The record takes the mode showing `seconds`, unless it already has the mode and shows within
  // 0.1 s of it (single precision), so that a script setting it each frame does not make it jitter.
  void Set(i32 newMode, f64 seconds, f64 now);
};

class StageTimers {
 public:
  static constexpr u32 kPlayers = 32;
  // Every record, each by the rule of StageTimer::Set.
  void SetAll(i32 mode, f64 seconds, f64 now);
  // One player's; false (nothing changed) for a slot outside 0..31.
  bool SetFor(i32 player, i32 mode, f64 seconds, f64 now);
  const StageTimer& At(u32 player) const { return m_records[player]; }
  StageTimer& At(u32 player) { return m_records[player]; }

  // The receiver's own record when its slot is below 32, else all 32 in order: the mode in 2 bits and
  // the value as a 32-bit float (the game time as the server knows it).
  void Write(u32 receiverSlot, BitStreamDelta& out) const;
  // The same selection by the local slot; countdown and count-up values move from the server's clock
  // to the local one (value - serverNow + localNow). A value that is not finite reads as 0.
  void Read(i32 localSlot, BitStreamDelta& in, f64 serverNow, f64 localNow);

 private:
  StageTimer m_records[kPlayers];
};
