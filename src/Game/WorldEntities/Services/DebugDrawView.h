// What world entities draw into for debugging: the view's debug-draw component (owned by the
// renderer). Colours are 32-bit ARGB words. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

struct Matrix4;

class DebugDrawView {
 public:
  // An axis-aligned box of the given edge lengths centred on `centre`.
  virtual void AddBox(const Vec3& centre, const Vec3& size, u32 argb) = 0;
  virtual void AddLine(const Vec3& from, const Vec3& to, u32 argb) = 0;
  virtual void AddArrow(const Vec3& from, const Vec3& to, u32 argb) = 0;
  // The component's point marker, scaled uniformly.
  virtual void AddMarker(const Vec3& position, f32 scale, u32 argb) = 0;
  // The three axes of a placement matrix (scale, rotation and position).
  virtual void AddAxes(const Matrix4& placement) = 0;

  // The debug-draw component of an entity debug view (what `EngineEntity::DebugInfo` receives), or
  // null when the view has none or no renderer installed its resolver.
  using Resolver = DebugDrawView* (*)(void* view);
  static DebugDrawView* Of(void* view);
  static void InstallResolver(Resolver resolver);

 protected:
  ~DebugDrawView() = default;
};
