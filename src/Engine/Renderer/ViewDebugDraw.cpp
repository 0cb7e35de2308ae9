/*
 * Collects one view's debug shapes into CPU lists and counters. The drawing calls first pass
 * through MarkFrame, so a frame enters the totals once however much it draws. BeginFrame has to
 * run between frames: it empties the lists and re-arms that count, while the totals keep growing.
 */
#include "Engine/Renderer/ViewDebugDraw.h"

void ViewDebugDraw::BeginFrame() {
  m_lines.Clear();
  m_screenLines.Clear();
  m_texts.Clear();
  m_spheres = 0;
  m_panels = 0;
  m_frameCounted = false;
}

void ViewDebugDraw::MarkFrame() {
  if (m_frameCounted) return;
  m_frameCounted = true;
  ++m_totals.frames;
}

void ViewDebugDraw::AddLine(const Vec3& from, const Vec3& to, u32 argb) {
  MarkFrame();
  m_lines.PushBack(Vertex{from, argb});
  m_lines.PushBack(Vertex{to, argb});
  ++m_totals.lines;
}

// A sphere is one marker of the view, drawn as its great circles.
void ViewDebugDraw::AddWireSphere(const Vec3& centre, f32 radius, u32 argb) {
  MarkFrame();
  ++m_spheres;
  ++m_totals.spheres;
  DebugDrawView::AddWireSphere(centre, radius, argb);
}

void ViewDebugDraw::AddOrientedSphere(const Matrix4& world, const Vec3& centre, f32 radius, u32 argb) {
  MarkFrame();
  ++m_spheres;
  ++m_totals.spheres;
  DebugDrawView::AddOrientedSphere(world, centre, radius, argb);
}

void ViewDebugDraw::AddText(const Vec3& at, i32 line, u32 argb, const char* text) {
  // A null text returns before MarkFrame, so it cannot make an otherwise empty frame count as
  // drawn.
  if (!text) return;
  MarkFrame();
  m_texts.PushBack(Text{at, line, argb, false, String(text)});
  ++m_totals.texts;
}

void ViewDebugDraw::AddScreenText(f32 x, f32 y, u32 argb, const char* text) {
  if (!text) return;
  MarkFrame();
  // Pixel positions share the Vec3 of world points; the true flag is what tells a reader of the
  // list which of the two it has.
  m_texts.PushBack(Text{Vec3{x, y, 0.0f}, 0, argb, true, String(text)});
  ++m_totals.texts;
}

void ViewDebugDraw::AddScreenPanel(f32, f32, f32, f32, f32, u32) {
  MarkFrame();
  ++m_panels;
  ++m_totals.panels;
}

void ViewDebugDraw::AddScreenLine(f32 x0, f32 y0, f32 x1, f32 y1, u32 argb) {
  MarkFrame();
  m_screenLines.PushBack(Vertex{Vec3{x0, y0, 0.0f}, argb});
  m_screenLines.PushBack(Vertex{Vec3{x1, y1, 0.0f}, argb});
  ++m_totals.screenLines;
}
