#include "Core/Utils/Transform/InputSmoother.h"

Vec2 InputSmoother::Smooth(f32 duration, Vec2 sample, f32 window) {
  m_samples[m_next] = Sample{duration, sample.x, sample.y};
  const i32 newest = m_next;
  m_next = (m_next + 1) % i32(kSampleCount);
  if (!(window > 0.0f)) return sample;

  f32 sumA = 0.0f, sumB = 0.0f, covered = 0.0f;
  for (u32 i = 0; i < kSampleCount; ++i) {
    const Sample& s = m_samples[(newest - i32(i) + i32(kSampleCount)) % i32(kSampleCount)];
    if (covered + s.duration > window) {
      // Only the part of this sample that lies inside the window; s.duration > 0 here.
      const f32 part = (window - covered) / s.duration;
      sumA += s.a * part;
      sumB += s.b * part;
      break;
    }
    sumA += s.a;
    sumB += s.b;
    covered += s.duration;
  }
  const f32 k = duration / window;
  return Vec2(sumA * k, sumB * k);
}
