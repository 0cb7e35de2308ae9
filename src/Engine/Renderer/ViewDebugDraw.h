// A view's debug drawing of one frame: what the game's debug code draws into the view (lines, sphere
// markers, texts at world points and screen texts and panels), held as plain CPU lists until the next
// frame begins, plus running totals for the run's report. The debug pass reads the lists; nothing here
// touches the GPU. Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"
#include "Engine/Renderer/DebugDrawView.h"

class ViewDebugDraw final : public DebugDrawView {
 public:
  struct Vertex {
    Vec3 at;
    u32 argb;
  };
  struct Text {
    Vec3 at;  // world point (world texts) or pixels (screen texts, z 0)
    i32 line;
    u32 argb;
    bool screen;
    String text;
  };
  struct Totals {
    u64 frames = 0;  // frames that drew anything
    u64 lines = 0;
    u64 spheres = 0;
    u64 texts = 0;
    u64 panels = 0;
    u64 screenLines = 0;
  };

  // The view's size in pixels and its text line height (0 by 0: no screen overlay).
  void SetScreen(f32 width, f32 height, f32 lineHeight) { m_width = width, m_height = height, m_lineHeight = lineHeight; }
  // Drops the previous frame's lists; the totals stay.
  void BeginFrame();

  void AddLine(const Vec3& from, const Vec3& to, u32 argb) override;
  void AddWireSphere(const Vec3& centre, f32 radius, u32 argb) override;
  void AddOrientedSphere(const Matrix4& world, const Vec3& centre, f32 radius, u32 argb) override;
  void AddText(const Vec3& at, i32 line, u32 argb, const char* text) override;
  f32 ScreenWidth() const override { return m_width; }
  f32 ScreenHeight() const override { return m_height; }
  f32 LineHeight() const override { return m_lineHeight; }
  void AddScreenText(f32 x, f32 y, u32 argb, const char* text) override;
  void AddScreenPanel(f32 x0, f32 y0, f32 x1, f32 y1, f32 cornerRadius, u32 argb) override;
  // A line of the screen overlay in pixels (the overlay painters' lines and graphs).
  void AddScreenLine(f32 x0, f32 y0, f32 x1, f32 y1, u32 argb);

  // This frame's line list (two vertices a line) and texts.
  const Vector<Vertex>& LineVertices() const { return m_lines; }
  const Vector<Vertex>& ScreenLineVertices() const { return m_screenLines; }
  const Vector<Text>& Texts() const { return m_texts; }
  u32 Spheres() const { return m_spheres; }
  const Totals& Total() const { return m_totals; }

 private:
  void MarkFrame();

  Vector<Vertex> m_lines;
  Vector<Vertex> m_screenLines;
  Vector<Text> m_texts;
  u32 m_spheres = 0;
  u32 m_panels = 0;
  bool m_frameCounted = false;
  f32 m_width = 0, m_height = 0, m_lineHeight = 0;
  Totals m_totals;
};
