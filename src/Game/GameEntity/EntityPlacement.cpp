#include "Game/GameEntity/EntityPlacement.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Transform.h"
#include "Engine/Entity/EngineEntity.h"

namespace {
// (state - 1) x 2^-32, in double so that the top draws stay below 1.
f32 Uniform(LehmerRandom& random) { return static_cast<f32>(static_cast<f64>(random.Next() - 1u) * 0x1p-32); }

f32 BellCoordinate(LehmerRandom& random) {
  const f32 u1 = Uniform(random);
  const f32 u2 = Uniform(random);
  const f32 u3 = Uniform(random);
  return 0.66f * (u1 + u2 + u3) - 0.99f;
}

// Some vector not parallel to the unit a: (a.z - a.y, a.x - a.z, a.y - a.x) is zero only along the
// diagonal.
Vec3 SkewOf(const Vec3& a) { return Vec3(a.z - a.y, a.x - a.z, a.y - a.x); }
}  // namespace

DiscPoint RandomDiscPoint(LehmerRandom& random) {
  // The acceptance region is most of the square's area, so this ends after a few rounds.
  for (;;) {
    DiscPoint p;
    p.r1 = BellCoordinate(random);
    p.r2 = BellCoordinate(random);
    if (p.r1 * p.r1 + p.r2 * p.r2 <= 1.0f) return p;
  }
}

Vec3 RandomConeDirection(LehmerRandom& random, const Vec3& axis, f32 halfAngle) {
  const DiscPoint p = RandomDiscPoint(random);
  CORE_CHECK(axis.IsValid() && std::fabs(axis.LengthSq() - 1.0f) <= 0.01f);
  const Vec3 e1 = Cross(SkewOf(axis), axis).Normalized();
  const Vec3 e2 = Cross(axis, e1);
  return (axis + (e2 * p.r1 + e1 * p.r2) * std::sin(halfAngle)).Normalized();
}

Vec3 TurnDirectionToward(const Vec3& a, const Vec3& b, f32 t) {
  const Vec3 na = a.Normalized();
  const Vec3 nb = b.Normalized();
  const f32 d = Dot(na, nb);
  constexpr f32 kParallel = 0.99999845f;
  if (d > kParallel) return na + (nb - na) * t;
  Vec3 axis;
  if (d < -kParallel) {
    axis = SkewOf(na);
    // On the diagonal the skew vanishes (and a rotation of the components stays parallel); the swap of
    // two components with a sign is perpendicular there.
    if (axis.LengthSq() < 1e-10f) axis = Vec3(-na.y, na.x, 0.0f);
    // Only the part perpendicular to a turns a.
    axis = (axis - na * Dot(axis, na)).Normalized();
  } else {
    axis = Cross(na, nb).Normalized();
  }
  // The angle from both the sine and the cosine: acos alone loses digits next to +-1, so an opposite
  // pair would stop short of b.
  const f32 angle = t * std::atan2(Cross(na, nb).Length(), std::clamp(d, -1.0f, 1.0f));
  return Quat::FromAxisAngle(axis, angle).Rotate(na);
}

void SetLocalPosition(EngineEntity& entity, const Vec3& position) {
  CORE_CHECK(position.IsValid());
  Transform t;
  t.position = position;
  t.rotation = Quat::Identity();
  t.scale = Vec3::One();
  entity.SetLocalTransform(t);
}
