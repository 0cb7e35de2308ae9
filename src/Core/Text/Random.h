// The process-wide Lehmer generator and its state type.
//
// Each draw: state = state x 279470273 mod 4294967291 (64-bit product); the draw is the new state.
// Callers that want a value from 0 take the draw minus 1. The global state starts at 1; the
// application's start-up reseeds it from the millisecond clock. No lock: the global generator is
// drawn from on the main thread only; other threads keep their own `LehmerRandom`.
#pragma once
#include "Core/Base/Types.h"

class LehmerRandom {
 public:
  static constexpr u32 kMultiplier = 279470273u;
  static constexpr u32 kModulus = 4294967291u;

  constexpr LehmerRandom() = default;
  constexpr explicit LehmerRandom(u64 seed) { Seed(seed); }

  constexpr u32 Next() {
    m_state = static_cast<u32>(static_cast<u64>(m_state) * kMultiplier % kModulus);
    return m_state;
  }
  // The state becomes seed mod 4294967291, with 0 (which would stick) replaced by 1.
  constexpr void Seed(u64 seed) {
    u32 s = static_cast<u32>(seed % kModulus);
    m_state = s == 0 ? 1u : s;
  }
  constexpr u32 State() const { return m_state; }

  // The process-wide generator (first state 1).
  static LehmerRandom& Global();

 private:
  u32 m_state = 1;
};
