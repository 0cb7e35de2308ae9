#include "Engine/Renderer/TimedDebugShapes.h"

#include <cmath>

void TimedDebugShapes::AddLine(const Vec3& from, const Vec3& to, u32 argb, f32 seconds) {
  if (m_lines.Size() >= kMaxLines) return;
  const f64 life = std::isfinite(seconds) && seconds > 0.0f ? static_cast<f64>(seconds) : 0.0;
  m_lines.PushBack(Line{from, to, argb, m_now + life});
}

void TimedDebugShapes::Advance(f64 now) {
  // A clock that went back (a new level's game time) leaves nothing of the old one's times.
  if (now < m_now) m_lines.Clear();
  m_now = now;
  u32 kept = 0;
  for (u32 i = 0; i < m_lines.Size(); ++i)
    if (m_lines[i].until > now) m_lines[kept++] = m_lines[i];
  m_lines.Truncate(kept);
}

void TimedDebugShapes::Replay(DebugDrawView& view) const {
  for (const Line& l : m_lines) view.AddLine(l.from, l.to, l.argb);
}
