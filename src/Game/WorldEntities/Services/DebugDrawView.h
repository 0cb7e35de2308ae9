// What world entities draw into for debugging: the view's debug-draw component (owned by the
// renderer). Colours are 32-bit ARGB words. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class DebugDrawView {
 public:
  // An axis-aligned box of the given edge lengths centred on `centre`.
  virtual void AddBox(const Vec3& centre, const Vec3& size, u32 argb) = 0;
  virtual void AddLine(const Vec3& from, const Vec3& to, u32 argb) = 0;
  virtual void AddArrow(const Vec3& from, const Vec3& to, u32 argb) = 0;

 protected:
  ~DebugDrawView() = default;
};
