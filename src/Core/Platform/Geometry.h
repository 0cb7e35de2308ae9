// Screen geometry of the platform layer: rectangles and points in 32-bit screen pixels.
#pragma once
#include "Core/Base/Types.h"

struct ScreenPoint {
  i32 x = 0;
  i32 y = 0;
};

struct ScreenRect {
  i32 x = 0;
  i32 y = 0;
  i32 width = 0;
  i32 height = 0;

  bool Contains(i32 px, i32 py) const {
    return px >= x && py >= y && static_cast<i64>(px) < static_cast<i64>(x) + width &&
           static_cast<i64>(py) < static_cast<i64>(y) + height;
  }
  ScreenPoint Centre() const { return {static_cast<i32>(x + width / 2), static_cast<i32>(y + height / 2)}; }
  friend bool operator==(const ScreenRect& a, const ScreenRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
  }
};

// Area of the intersection of two rectangles, 0 when they do not overlap.
inline i64 IntersectionArea(const ScreenRect& a, const ScreenRect& b) {
  i64 l = a.x > b.x ? a.x : b.x;
  i64 t = a.y > b.y ? a.y : b.y;
  i64 r = static_cast<i64>(a.x) + a.width < static_cast<i64>(b.x) + b.width ? static_cast<i64>(a.x) + a.width
                                                                            : static_cast<i64>(b.x) + b.width;
  i64 btm = static_cast<i64>(a.y) + a.height < static_cast<i64>(b.y) + b.height ? static_cast<i64>(a.y) + a.height
                                                                                : static_cast<i64>(b.y) + b.height;
  return (r > l && btm > t) ? (r - l) * (btm - t) : 0;
}

// Squared distance from a point to the nearest point of a rectangle (0 inside).
inline i64 DistanceSquared(const ScreenRect& r, i32 px, i32 py) {
  i64 dx = 0, dy = 0;
  i64 right = static_cast<i64>(r.x) + r.width - 1, bottom = static_cast<i64>(r.y) + r.height - 1;
  if (px < r.x)
    dx = r.x - static_cast<i64>(px);
  else if (px > right)
    dx = px - right;
  if (py < r.y)
    dy = r.y - static_cast<i64>(py);
  else if (py > bottom)
    dy = py - bottom;
  return dx * dx + dy * dy;
}
