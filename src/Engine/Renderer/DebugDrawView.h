// What code draws into for debugging a view: the view's debug-draw component (owned by the renderer).
// Colours are 32-bit ARGB words. Only lines are required of a drawer; the other shapes default to
// their edges as lines, and a renderer that has them as primitives overrides them; texts and the
// screen overlay are drawn only by views that have them. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

struct Matrix4;

class DebugDrawView {
 public:
  virtual void AddLine(const Vec3& from, const Vec3& to, u32 argb) = 0;
  // An axis-aligned box of the given edge lengths centred on `centre`.
  virtual void AddBox(const Vec3& centre, const Vec3& size, u32 argb);
  // The box [localMin, localMax] placed by `world`.
  virtual void AddOrientedBox(const Matrix4& world, const Vec3& localMin, const Vec3& localMax, u32 argb);
  // The same box filled (usually see-through); a view without filled shapes draws its edges.
  virtual void AddSolidOrientedBox(const Matrix4& world, const Vec3& localMin, const Vec3& localMax, u32 argb) {
    AddOrientedBox(world, localMin, localMax, argb);
  }
  virtual void AddArrow(const Vec3& from, const Vec3& to, u32 argb);
  // A point marker, scaled uniformly.
  virtual void AddMarker(const Vec3& position, f32 scale, u32 argb);
  // A sphere as three great circles (about x, y and z) of 16 segments each.
  virtual void AddWireSphere(const Vec3& centre, f32 radius, u32 argb);
  // A cone from its apex to the centre of its base: eight spokes and the rim of the base; nothing for a
  // cone of no length.
  virtual void AddWireCone(const Vec3& apex, const Vec3& baseCentre, f32 baseRadius, u32 argb);
  // The three axes of a placement matrix (scale, rotation and position): x red, y green, z blue.
  virtual void AddAxes(const Matrix4& placement);
  // A sphere of `radius` around the local point `centre`, placed by `world` (scale included): its three
  // great circles.
  virtual void AddOrientedSphere(const Matrix4& world, const Vec3& centre, f32 radius, u32 argb);
  // An upright (local y) cylinder around the local point `centre`, placed by `world`: both end circles
  // and four sides.
  virtual void AddOrientedCylinder(const Matrix4& world, const Vec3& centre, f32 radius, f32 halfHeight, u32 argb);
  // A view frustum from `position` along the third of `axes`' rows (the first two span its width and
  // height): vertical field of view `fovY` in radians, width over height `aspect`, cut at both planes.
  virtual void AddFrustum(const Vec3& position, const Matrix4& axes, f32 fovY, f32 aspect, f32 nearPlane, f32 farPlane,
                          u32 argb);

  // The debug colour palette: sixteen distinct ARGB colours, read by index modulo 16.
  static u32 PaletteColour(u32 index);

  // Texts and the screen overlay. A view that draws no text ignores them; its screen is then 0 by 0.
  // A text at a world point, centred on its projection, `line` text lines below it (negative: above).
  virtual void AddText(const Vec3& /*at*/, i32 /*line*/, u32 /*argb*/, const char* /*text*/) {}
  // The overlay in pixels from the view's upper left corner.
  virtual f32 ScreenWidth() const { return 0.0f; }
  virtual f32 ScreenHeight() const { return 0.0f; }
  virtual f32 LineHeight() const { return 0.0f; }
  virtual void AddScreenText(f32 /*x*/, f32 /*y*/, u32 /*argb*/, const char* /*text*/) {}
  // A filled rectangle from (x0, y0) to (x1, y1) with rounded corners.
  virtual void AddScreenPanel(f32 /*x0*/, f32 /*y0*/, f32 /*x1*/, f32 /*y1*/, f32 /*cornerRadius*/, u32 /*argb*/) {}
  // A filled triangle list (three corners each) drawn with a texture resource; then further instances
  // of the last primitive added, drawn in mode `kind` and moved by `offset`. A view without such
  // primitives ignores both.
  virtual void AddPrimitive(const Vec3* /*corners*/, u32 /*triangleCount*/, u32 /*resourceId*/) {}
  virtual void AddInstance(u32 /*kind*/, const Vec3& /*offset*/, u32 /*argb*/) {}
  // Whether anything of the sphere may show in the view (a view that cannot tell: yes).
  virtual bool MaySee(const Vec3& /*centre*/, f32 /*radius*/) const { return true; }

  // The twelve edges of a box given by its corners; corner i has bit 0, 1, 2 set for the far side in
  // x, y, z.
  void AddBoxEdges(const Vec3 (&corners)[8], u32 argb);

  // The debug-draw component of an entity debug view (what `EngineEntity::DebugInfo` receives), or
  // null when the view has none or no renderer installed its resolver.
  using Resolver = DebugDrawView* (*)(void* view);
  static DebugDrawView* Of(void* view);
  static void InstallResolver(Resolver resolver);

 protected:
  ~DebugDrawView() = default;
};
