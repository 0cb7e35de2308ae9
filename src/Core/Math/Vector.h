// Vectors of the math layer: Vec2 (two floats), Vec3 (three coordinates in a 16-byte value whose fourth
// float is not a coordinate and stays 0) and Vec4 (four coordinates).
//
// Single precision throughout; the build turns off fused multiply-add contraction, so the same inputs
// give the same bits in every process (client, server, replays). Arithmetic works on whole values (all
// four floats of a Vec3, its w included); dot products, cross products and lengths of a Vec3 read
// x, y and z only. Plain values; no thread rules.
#pragma once
#include <cmath>

#include "Core/Base/Types.h"

struct Vec2 {
  f32 x = 0.0f, y = 0.0f;

  constexpr Vec2() = default;
  constexpr Vec2(f32 m_x, f32 m_y) : x(m_x), y(m_y) {}

  constexpr Vec2 operator+(const Vec2& o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(const Vec2& o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator*(f32 s) const { return {x * s, y * s}; }
  constexpr bool operator==(const Vec2& o) const = default;
  f32 Length() const { return std::sqrt(x * x + y * y); }
};

struct alignas(16) Vec3 {
  f32 x = 0.0f, y = 0.0f, z = 0.0f;
  f32 w = 0.0f;  // not a coordinate: written 0 (script payloads carry it)

  constexpr Vec3() = default;
  constexpr Vec3(f32 m_x, f32 m_y, f32 m_z, f32 m_w = 0.0f) : x(m_x), y(m_y), z(m_z), w(m_w) {}

  // x, y and z finite and w equal to 0.
  bool IsValid() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && w == 0.0f; }

  constexpr Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
  constexpr Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
  constexpr Vec3 operator-() const { return {-x, -y, -z, -w}; }
  constexpr Vec3 operator*(f32 s) const { return {x * s, y * s, z * s, w * s}; }
  // Component-wise.
  constexpr Vec3 operator*(const Vec3& o) const { return {x * o.x, y * o.y, z * o.z, w * o.w}; }
  constexpr Vec3& operator+=(const Vec3& o) { return *this = *this + o; }
  constexpr Vec3& operator-=(const Vec3& o) { return *this = *this - o; }
  constexpr Vec3& operator*=(f32 s) { return *this = *this * s; }
  constexpr bool operator==(const Vec3& o) const = default;

  constexpr f32 LengthSq() const { return x * x + y * y + z * z; }
  f32 Length() const { return std::sqrt(LengthSq()); }
  // Unit length; a vector whose squared length is at most 1e-12 becomes zero.
  Vec3 Normalized() const {
    const f32 sq = LengthSq();
    if (sq <= 1e-12f) return Vec3();
    const f32 inv = 1.0f / std::sqrt(sq);
    return {x * inv, y * inv, z * inv, 0.0f};
  }

  static constexpr Vec3 Zero() { return {0.0f, 0.0f, 0.0f}; }
  static constexpr Vec3 One() { return {1.0f, 1.0f, 1.0f}; }
};
static_assert(sizeof(Vec3) == 16 && alignof(Vec3) == 16, "Vec3 is a 16-byte value");

constexpr f32 Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
inline f32 Distance(const Vec3& a, const Vec3& b) { return (a - b).Length(); }

// Finite with w = 0, and every |component| within [1e-6, 1e6].
inline bool IsValidScale(const Vec3& s) {
  if (!s.IsValid()) return false;
  auto ok = [](f32 c) {
    const f32 a = std::fabs(c);
    return a >= 1e-6f && a <= 1e6f;
  };
  return ok(s.x) && ok(s.y) && ok(s.z);
}

struct alignas(16) Vec4 {
  f32 x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

  constexpr Vec4() = default;
  constexpr Vec4(f32 m_x, f32 m_y, f32 m_z, f32 m_w) : x(m_x), y(m_y), z(m_z), w(m_w) {}
  constexpr Vec4(const Vec3& v, f32 m_w) : x(v.x), y(v.y), z(v.z), w(m_w) {}

  constexpr Vec3 Xyz() const { return {x, y, z, 0.0f}; }
  constexpr f32 operator[](u32 i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }

  constexpr Vec4 operator+(const Vec4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
  constexpr Vec4 operator-(const Vec4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
  constexpr Vec4 operator-() const { return {-x, -y, -z, -w}; }
  constexpr Vec4 operator*(f32 s) const { return {x * s, y * s, z * s, w * s}; }
  constexpr Vec4 operator*(const Vec4& o) const { return {x * o.x, y * o.y, z * o.z, w * o.w}; }
  constexpr bool operator==(const Vec4& o) const = default;

  // a + t x (b - a), t not clamped.
  static constexpr Vec4 Lerp(const Vec4& a, const Vec4& b, f32 t) { return a + (b - a) * t; }
  // a for t <= 0, b for t >= 1, else Lerp.
  static constexpr Vec4 LerpClamped(const Vec4& a, const Vec4& b, f32 t) {
    return t <= 0.0f ? a : t >= 1.0f ? b : Lerp(a, b, t);
  }
  // |a - b| below epsilon in each of x, y and z (w is not compared).
  static bool NearEqual(const Vec4& a, const Vec4& b, f32 epsilon) {
    return std::fabs(a.x - b.x) < epsilon && std::fabs(a.y - b.y) < epsilon && std::fabs(a.z - b.z) < epsilon;
  }

  // (0, 0, 0, 1), a constant that exists before any static initialiser runs.
  static const Vec4 UnitW;
};
static_assert(sizeof(Vec4) == 16 && alignof(Vec4) == 16, "Vec4 is a 16-byte value");
inline constexpr Vec4 Vec4::UnitW{0.0f, 0.0f, 0.0f, 1.0f};

constexpr f32 Dot4(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// The two world reference axes: up (0, 1, 0) and forward (0, 0, -1). Constants, usable from static
// initialisers.
struct WorldAxes {
  static constexpr Vec3 Up{0.0f, 1.0f, 0.0f};
  static constexpr Vec3 Forward{0.0f, 0.0f, -1.0f};
};
