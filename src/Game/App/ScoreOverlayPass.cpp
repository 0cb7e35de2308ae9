/*
 * Draws the current rules' score tables through an already installed canvas, or through a
 * temporary one wrapped around the overlay painter. The outline and fill calls convert their edges
 * to pixels and their colour to the painter's byte order first.
 */
#include "Game/App/ScoreOverlayPass.h"

#include "Game/App/Overlays.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"

f32 PainterScoreCanvas::LineHeight() const { return m_painter.LineHeight(OverlayPainter::FONT_DEFAULT); }

void PainterScoreCanvas::PrintText(f32 x, f32 y, const char* text) {
  m_painter.DrawText(OverlayPainter::FONT_DEFAULT, x, y, 0xFFFFFFFFu, text);
}

void PainterScoreCanvas::DrawOutline(f32 left, f32 bottom, f32 right, f32 top, u32 colour) {
  const f32 l = PixelX(left), r = PixelX(right), t = PixelY(top), b = PixelY(bottom);
  const u32 argb = ToArgb(colour);
  m_painter.DrawLine(l, t, r, t, argb);
  m_painter.DrawLine(r, t, r, b, argb);
  m_painter.DrawLine(r, b, l, b, argb);
  m_painter.DrawLine(l, b, l, t, argb);
}

void PainterScoreCanvas::FillRect(f32 left, f32 bottom, f32 right, f32 top, u32 colour) {
  const f32 l = PixelX(left), t = PixelY(top);
  // The y axis flips, so the top edge has the smaller pixel y and the height comes out positive:
  // with 1000 pixels, bottom 0.2 and top 0.3 give t = 700 and a height of 100.
  m_painter.FillRect(l, t, PixelX(right) - l, PixelY(bottom) - t, ToArgb(colour));
}

void DrawScoreOverlay(OverlayPainter* painter, f32 width, f32 height) {
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (!painter || !rules) return;
  // A canvas the UI installed draws for the main view; else the pass's painter does.
  if (ScoreOverlayCanvas* installed = ScoreOverlayCanvas::Get()) {
    rules->DumpScores(*installed);
    return;
  }
  PainterScoreCanvas canvas(*painter, width, height);
  rules->DumpScores(canvas);
}
