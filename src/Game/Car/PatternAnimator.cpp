// The blink pattern animator (see PatternAnimator.h).
#include "Game/Car/PatternAnimator.h"

#include <algorithm>
#include <cmath>

namespace {
f32 Level(char c) { return static_cast<f32>(c - 'a') * (1.0f / 25.0f); }
}  // namespace

void PatternAnimator::Init(const char* pattern, f32 period) {
  m_length = 0;
  while (pattern && pattern[m_length] && m_length < kMaxPattern) {
    m_pattern[m_length] = pattern[m_length];
    ++m_length;
  }
  m_pattern[m_length] = 0;
  m_period = period;
  m_state = kIdle;
  m_time = m_value = 0.0f;
}

f32 PatternAnimator::Sample(f32 time) const {
  if (m_length == 0) return 1.0f;
  if (m_length == 1) return Level(m_pattern[0]);
  const f32 phase = m_period > 0.0f ? std::clamp(std::fmod(time, m_period) / m_period, 0.0f, 0.9999f) : 0.0f;
  const f32 u = phase * static_cast<f32>(m_length - 1);
  // With "abc", a period of 2 and a time of 3, phase is 0.5, u is 1.0, i is 1 and f is 0, so the
  // sample is the level of 'b', 0.04. The cap at length - 2 keeps i + 1 on a letter.
  const u32 i = std::min(static_cast<u32>(u), m_length - 2);
  const f32 f = u - static_cast<f32>(i);
  return Level(m_pattern[i]) + (Level(m_pattern[i + 1]) - Level(m_pattern[i])) * f;
}

bool PatternAnimator::Update(f32 dt, f32 fadeTime, bool on, f32* value) {
  if (on) {
    if (m_state != kOn) m_time = 0.0f;
    else m_time += dt;
    m_state = kOn;
    m_value = Sample(m_time);
    *value = m_value;
    return true;
  }
  if (m_state == kIdle) return false;
  m_state = kFading;
  // Without a fade time the value is taken from itself and reaches 0 in this frame. With 0.5 s and
  // a dt of 0.1, a frame takes off 0.2.
  m_value -= fadeTime > 0.0f ? dt / fadeTime : m_value;
  if (m_value <= 0.0f) {
    m_state = kIdle;
    m_time = m_value = 0.0f;
    return false;
  }
  *value = m_value;
  return true;
}
