// Plain vector, rotation and transform records that the packed forms and the bit stream move.
//
// Only what packing needs: 16-byte vectors (w = 0), unit quaternions and the transform's validity
// checks. Plain values; no thread rules.
#pragma once
#include <cmath>

#include "Core/Base/Types.h"

struct Vec3 {
  f32 x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

  constexpr Vec3() = default;
  constexpr Vec3(f32 x_, f32 y_, f32 z_, f32 w_ = 0.0f) : x(x_), y(y_), z(z_), w(w_) {}

  // Finite components and w = 0.
  bool IsValid() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && w == 0.0f; }
};

struct Quat {
  f32 x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

  constexpr Quat() = default;
  constexpr Quat(f32 x_, f32 y_, f32 z_, f32 w_) : x(x_), y(y_), z(z_), w(w_) {}

  // Finite and of unit length within 0.01.
  bool IsUnit() const {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(w)) return false;
    f32 len = std::sqrt(x * x + y * y + z * z + w * w);
    return std::fabs(len - 1.0f) <= 0.01f;
  }
};

// Finite, with every |component| within [1e-6, 1e6].
inline bool IsValidScale(const Vec3& s) {
  auto ok = [](f32 c) {
    f32 a = std::fabs(c);
    return std::isfinite(c) && a >= 1e-6f && a <= 1e6f;
  };
  return ok(s.x) && ok(s.y) && ok(s.z);
}

struct Transform {
  Vec3 position;
  Quat rotation;
  Vec3 scale{1.0f, 1.0f, 1.0f};

  // Refuses a rotation that is not finite and of unit length; the transform keeps its old one.
  bool SetRotation(const Quat& q) {
    if (!q.IsUnit()) return false;
    rotation = q;
    return true;
  }
};
