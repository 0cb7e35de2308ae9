// An `OverlayPainter` that records what it is asked to draw; every character is 8 units wide, a line
// of the big font 20 high and of the others 12.
#pragma once
#include <string>
#include <vector>

#include "Game/App/Overlays.h"

struct RecordingOverlayPainter : OverlayPainter {
  // Filled by position in the order font, color, text, x, y, scale, which differs from the order
  // of the draw calls' arguments; moving a field means changing both push_back lines.
  struct Text {
    Font font;
    u32 color;
    std::string text;
    f32 x = 0, y = 0, scale = 1;
  };
  struct Rect {
    f32 x, y, width, height;
    u32 color;
  };
  std::vector<Text> texts;
  std::vector<std::vector<Point>> polylines;
  std::vector<Rect> rectangles;
  // Grows together with `rectangles`, so the two agree unless a test clears just one.
  u32 rects = 0;
  bool hasNamedFont = false;  // "GamePerformanceWidget" is FONT_BIG when set

  f32 LineHeight(Font font) override { return font == FONT_BIG ? 20.0f : 12.0f; }
  f32 CharWidth(Font, char) override { return 8.0f; }
  void DrawText(Font font, f32 x, f32 y, u32 argb, const char* text) override {
    // Plain text is stored with scale 1, so both kinds of text share one list in drawing order.
    texts.push_back({font, argb, text, x, y, 1.0f});
  }
  void DrawTextScaled(Font font, f32 x, f32 y, f32 scale, u32 argb, const char* text) override {
    texts.push_back({font, argb, text, x, y, scale});
  }
  bool NamedFont(const char* name, Font* font) override {
    // On false `*font` is left as the caller set it.
    if (!hasNamedFont || std::string(name) != "GamePerformanceWidget") return false;
    *font = FONT_BIG;
    return true;
  }
  void FillRect(f32 x, f32 y, f32 width, f32 height, u32 argb) override {
    ++rects;
    rectangles.push_back({x, y, width, height, argb});
  }
  // The points are copied and the last argument is dropped; single lines are not recorded at all.
  void DrawPolyline(const Point* points, u32 count, f32) override { polylines.emplace_back(points, points + count); }
  void DrawLine(f32, f32, f32, f32, u32) override {}
  std::vector<std::string> Strings() const {
    std::vector<std::string> out;
    for (const Text& t : texts) out.push_back(t.text);
    return out;
  }
  // Compares whole strings, so part of a drawn text is not found.
  bool Has(const std::string& text) const {
    for (const Text& t : texts)
      if (t.text == text) return true;
    return false;
  }
};
