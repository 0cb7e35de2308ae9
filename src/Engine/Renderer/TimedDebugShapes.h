// Debug shapes that stay on screen for a while: lines and world texts kept with the time they expire,
// drawn again into each frame's debug view until then. Arrows, spheres and boxes come in as their lines
// (the `DebugDrawView` helpers), so one store serves every kind. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Engine/Renderer/DebugDrawView.h"

class TimedDebugShapes {
 public:
  // A view whose every shape lasts `seconds` in `store`.
  class Writer final : public DebugDrawView {
   public:
    Writer(TimedDebugShapes& store, f32 seconds) : m_store(&store), m_seconds(seconds) {}
    void AddLine(const Vec3& from, const Vec3& to, u32 argb) override { m_store->AddLine(from, to, argb, m_seconds); }
    void AddText(const Vec3& at, i32 line, u32 argb, const char* text) override {
      m_store->AddText(at, line, argb, text, m_seconds);
    }

   private:
    TimedDebugShapes* m_store;
    f32 m_seconds;
  };

  // A store nobody advances would grow without end while a debug switch is on: past this many lines
  // new ones are not kept.
  static constexpr u32 kMaxLines = 1u << 16;
  static constexpr u32 kMaxTexts = 1u << 12;
  // A kept text is cut to this many bytes.
  static constexpr u32 kTextBytes = 63;

  // Kept until `seconds` after the current time; a line of no lifetime (or not finite) is drawn once.
  void AddLine(const Vec3& from, const Vec3& to, u32 argb, f32 seconds);
  // A text at a world point, `line` text lines below it, kept as a line is; null text adds nothing.
  void AddText(const Vec3& at, i32 line, u32 argb, const char* text, f32 seconds);
  // The frame's time: every line whose time is over goes, and every line when the time went back.
  void Advance(f64 now);
  // Every kept line into the frame's view.
  void Replay(DebugDrawView& view) const;
  void Clear() {
    m_lines.Clear();
    m_texts.Clear();
    m_now = 0.0;
  }
  u32 Size() const { return m_lines.Size(); }
  u32 TextCount() const { return m_texts.Size(); }

 private:
  struct Line {
    Vec3 from, to;
    u32 argb;
    f64 until;
  };
  struct Text {
    Vec3 at;
    i32 line;
    u32 argb;
    f64 until;
    char text[kTextBytes + 1];
  };
  Vector<Line> m_lines;
  Vector<Text> m_texts;
  f64 m_now = 0.0;
};
