// The battle's score tables on the screen overlay: the post-UI overlay pass draws the current rules'
// tables through the overlay painter every frame. The canvas turns the tables' viewport units
// ([-1, 1] across, 0..1 up) into the painter's pixels (origin at the top left). Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Game/UI/ScoreOverlay.h"

class OverlayPainter;

class PainterScoreCanvas final : public ScoreOverlayCanvas {
 public:
  PainterScoreCanvas(OverlayPainter& painter, f32 width, f32 height)
      : m_painter(painter), m_width(width), m_height(height) {}
  f32 RenderTargetHeight() const override { return m_height; }
  f32 LineHeight() const override;
  void PrintText(f32 x, f32 y, const char* text) override;
  // The painter blends every overlay the same way: nothing to switch.
  void SetOverlayBlend(bool) override {}
  void DrawOutline(f32 left, f32 bottom, f32 right, f32 top, u32 colour) override;
  void FillRect(f32 left, f32 bottom, f32 right, f32 top, u32 colour) override;

  // Viewport units to pixels.
  f32 PixelX(f32 x) const { return (x + 1.0f) * 0.5f * m_width; }
  f32 PixelY(f32 y) const { return (1.0f - y) * m_height; }
  // 0xAABBGGRR to the painter's 0xAARRGGBB.
  static u32 ToArgb(u32 abgr) { return (abgr & 0xFF00FF00u) | ((abgr & 0xFFu) << 16) | ((abgr >> 16) & 0xFFu); }

 private:
  OverlayPainter& m_painter;
  f32 m_width, m_height;
};

// The current battle rules' score tables (nothing without rules or a painter).
void DrawScoreOverlay(OverlayPainter* painter, f32 width, f32 height);
