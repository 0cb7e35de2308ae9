/*
 * Keeps lines and texts with an expiry time and draws them into a debug view. Advance sets the
 * clock that later adds count from and drops expired shapes, so a shape without lifetime is drawn
 * only if Replay comes before the next Advance.
 */
#include "Engine/Renderer/TimedDebugShapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void TimedDebugShapes::AddLine(const Vec3& from, const Vec3& to, u32 argb, f32 seconds) {
  if (m_lines.Size() >= kMaxLines) return;
  // A line added at time 10 for 2 seconds gets 12: it is kept at 11.9 and dropped at 12.
  const f64 life = std::isfinite(seconds) && seconds > 0.0f ? static_cast<f64>(seconds) : 0.0;
  m_lines.PushBack(Line{from, to, argb, m_now + life});
}

void TimedDebugShapes::AddText(const Vec3& at, i32 line, u32 argb, const char* text, f32 seconds) {
  if (!text || m_texts.Size() >= kMaxTexts) return;
  const f64 life = std::isfinite(seconds) && seconds > 0.0f ? static_cast<f64>(seconds) : 0.0;
  Text t{at, line, argb, m_now + life, {}};
  const size_t n = std::min<size_t>(std::strlen(text), kTextBytes);
  std::memcpy(t.text, text, n);
  t.text[n] = '\0';
  m_texts.PushBack(t);
}

void TimedDebugShapes::Advance(f64 now) {
  // A clock that went back (a new level's game time) leaves nothing of the old one's times.
  if (now < m_now) {
    m_lines.Clear();
    m_texts.Clear();
  }
  m_now = now;
  // Survivors are packed to the front in their original order; kept never passes i, so no unread
  // entry is overwritten.
  u32 kept = 0;
  for (u32 i = 0; i < m_lines.Size(); ++i)
    if (m_lines[i].until > now) m_lines[kept++] = m_lines[i];
  m_lines.Truncate(kept);
  kept = 0;
  for (u32 i = 0; i < m_texts.Size(); ++i)
    if (m_texts[i].until > now) m_texts[kept++] = m_texts[i];
  m_texts.Truncate(kept);
}

void TimedDebugShapes::Replay(DebugDrawView& view) const {
  for (const Line& l : m_lines) view.AddLine(l.from, l.to, l.argb);
  for (const Text& t : m_texts) view.AddText(t.at, t.line, t.argb, t.text);
}
