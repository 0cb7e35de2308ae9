// The screen overlay the battle's score tables are drawn on: a text printer in pixels and a draw list
// in viewport units ([-1, 1] across, 0..1 up), with the overlay blend mode switched around a drawing.
// The UI painting installs the canvas of the main view; without one nothing is drawn. Main thread.
#pragma once
#include "Core/Base/Types.h"

class ScoreOverlayCanvas {
 public:
  virtual ~ScoreOverlayCanvas() = default;
  virtual f32 RenderTargetHeight() const = 0;
  virtual f32 LineHeight() const = 0;
  virtual void PrintText(f32 x, f32 y, const char* text) = 0;
  virtual void SetOverlayBlend(bool on) = 0;
  // Colours are 0xAABBGGRR.
  virtual void DrawOutline(f32 left, f32 bottom, f32 right, f32 top, u32 colour) = 0;
  virtual void FillRect(f32 left, f32 bottom, f32 right, f32 top, u32 colour) = 0;

  static ScoreOverlayCanvas* Get() { return s_canvas; }
  static void Install(ScoreOverlayCanvas* canvas) { s_canvas = canvas; }

 private:
  static inline ScoreOverlayCanvas* s_canvas = nullptr;
};
