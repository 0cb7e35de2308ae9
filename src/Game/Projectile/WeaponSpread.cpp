/*
 * Scatters a launch direction by drawing a normal pair, limiting it to the unit circle and turning
 * the frame by the two resulting angles.
 */
#include "Game/Projectile/WeaponSpread.h"

#include <cmath>

#include "Core/Math/Quat.h"
#include "Core/Math/SharedRandom.h"

void SampleGaussianPair(f32 sigma, f32* x, f32* y) {
  // The polar method: two signed draws until they fall inside the unit circle (not at its centre).
  f32 u = 0.0f, v = 0.0f, s = 0.0f;
  // Rejecting s = 0 keeps the logarithm and the division below finite.
  do {
    u = SharedRandom::NextSigned();
    v = SharedRandom::NextSigned();
    s = u * u + v * v;
  } while (!(s > 0.0f && s <= 1.0f));
  const f32 k = std::sqrt(-2.0f * std::log(s) / s) * sigma;
  *x = u * k;
  *y = v * k;
}

Transform SampleSpreadCone(const Transform& frame, f32 angle, f32 sigma, f32 scaleX, f32 scaleY) {
  if (!(angle > 0.0f) || !std::isfinite(angle)) return frame;
  f32 a = 0.0f, b = 0.0f;
  SampleGaussianPair(sigma, &a, &b);
  const f32 len2 = a * a + b * b;
  // Limits outliers to the cone's edge while keeping their direction: (3, 4) becomes (0.6, 0.8).
  if (len2 > 1.0f) {
    const f32 inv = 1.0f / std::sqrt(len2);
    a *= inv;
    b *= inv;
  }
  // At a = 1 and an angle of 0.2 the turn is 0.1 radians before scaling.
  const f32 e = std::tan(angle * 0.5f);
  const f32 sideways = std::atan(e * a) * scaleX, upward = std::atan(e * b) * scaleY;
  Transform out = frame;
  out.rotation = (frame.rotation * Quat::FromAxisAngle(Vec3(0.0f, 1.0f, 0.0f), sideways) *
                  Quat::FromAxisAngle(Vec3(1.0f, 0.0f, 0.0f), upward))
                     .Normalized();
  return out;
}
