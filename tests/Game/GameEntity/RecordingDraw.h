// Test helper: a debug-draw view that keeps what it was given (lines and arrows with their colours).
#pragma once
#include <vector>

#include "Engine/Renderer/DebugDrawView.h"

namespace gameentitytest {

struct RecordingDraw final : DebugDrawView {
  struct Segment {
    Vec3 from, to;
    u32 argb;
  };
  std::vector<Segment> lines;
  std::vector<Segment> arrows;
  void AddLine(const Vec3& from, const Vec3& to, u32 argb) override { lines.push_back({from, to, argb}); }
  void AddArrow(const Vec3& from, const Vec3& to, u32 argb) override { arrows.push_back({from, to, argb}); }
  size_t LinesOf(u32 argb) const {
    size_t n = 0;
    for (const Segment& s : lines) n += s.argb == argb;
    return n;
  }
};

}  // namespace gameentitytest
