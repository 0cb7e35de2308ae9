// A blink pattern over a period: one letter a step, 'a' = 0 .. 'z' = 1 (letters past 'z' are not
// held), sampled with linear steps between letters. While its cause holds it runs from 0 and yields the
// sample; when the cause ends it falls from the last sample by dt / fadeTime a frame, and yields
// nothing once at or below 0. Fixed storage; main thread.
#pragma once
#include "Core/Base/Types.h"

class PatternAnimator {
 public:
  static constexpr u32 kMaxPattern = 64;
  // The pattern (cut to 64 letters) and its period, seconds.
  void Init(const char* pattern, f32 period);
  // 1 for an empty pattern, the letter's level for one letter, else the interpolation at
  // u = clamp(fmod(time, period) / period, 0, 0.9999) × (n − 1).
  f32 Sample(f32 time) const;
  // One frame: true with the value while running or fading.
  bool Update(f32 dt, f32 fadeTime, bool on, f32* value);
  bool Running() const { return m_state != kIdle; }

 private:
  enum State : u8 { kIdle = 0, kOn = 1, kFading = 2 };
  char m_pattern[kMaxPattern + 1] = {};
  u32 m_length = 0;
  f32 m_period = 1.0f;
  f32 m_time = 0.0f;
  f32 m_value = 0.0f;
  State m_state = kIdle;
};
