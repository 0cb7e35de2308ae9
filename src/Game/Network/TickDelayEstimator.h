// Which local tick a tick of another machine is applied at: local = remote + delta, with a small
// jitter buffer (2 to 7 ticks, from the smoothed jitter of the offset, or Net.JitterBuffer when set).
// The delta moves only when an arriving tick falls outside the buffer. The server keeps one per
// client for control states; a replay player keeps one for its recorded frames.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"

class TickDelayEstimator {
 public:
  static constexpr f32 kAverageWeight = 0.2f;
  static constexpr f32 kJitterRise = 0.3f;
  static constexpr f32 kJitterFall = 0.01f;
  static constexpr i32 kMinBuffer = 2;
  static constexpr i32 kMaxBuffer = 7;
  static constexpr i32 kMaxViewLag = 63;
  static constexpr u32 kHistory = 64;

  struct Applied {
    i32 localTick;
    i32 remoteTick;
  };

  // `ackTick` -1: none. `localTick`: the game logic's current tick.
  void Update(i32 remoteTick, i32 ackTick, i32 localTick);

  i32 Delta() const { return m_delta; }
  // The local tick the last remote tick is applied at.
  i32 AppliedTick() const { return static_cast<i32>(u32(m_delta) + u32(m_lastRemoteTick)); }
  f32 OffsetAverage() const { return m_offsetAverage; }
  f32 Jitter() const { return m_jitter; }
  i32 BufferTicks() const { return m_bufferTicks; }
  i32 ViewLag() const { return m_viewLag; }
  i32 LastAckTick() const { return m_lastAckTick; }
  // The last pairs, oldest first; `count` of them are held (at most kHistory).
  u32 HistoryCount() const { return m_count; }
  const Applied& History(u32 i) const { return m_history[(m_first + i) % kHistory]; }

 private:
  i32 m_lastRemoteTick = 0;
  i32 m_delta = 0;
  f32 m_offsetAverage = 0.0f;
  f32 m_jitter = 0.0f;
  i32 m_bufferTicks = kMinBuffer;
  i32 m_lastAckTick = -1;
  i32 m_viewLag = 0;
  Applied m_history[kHistory] = {};
  u32 m_first = 0;
  u32 m_count = 0;
};
