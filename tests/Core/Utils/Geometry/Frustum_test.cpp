/*
 * Checks the planes, corners, bounds and eye that BuildPerspective and BuildOrthographic write
 * into a Frustum. Cameras at the origin are compared with values worked out by hand, then fifty
 * seeded random cameras are checked by relations that must hold for any placement. The sign
 * convention underlies it all: plane normals point outward, so a point inside gives a negative
 * Side for each plane.
 */
#include "Core/Utils/Geometry/Frustum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Core/Math/Quat.h"

namespace Core_Utils_Geometry_Frustum_test {
namespace {

// A 90 degree field of view makes the half height equal to the distance, since tan 45° is 1.
constexpr f32 kHalfPi = 1.5707963f;

// The fourth lane is subtracted, not added. For the far plane (0, 0, 1, 10), z = 5 gives -5,
// inside, and z = 10.5 gives 0.5, outside.
f32 Side(const Vec4& plane, const Vec4& p) { return plane.x * p.x + plane.y * p.y + plane.z * p.z - plane.w; }

void ExpectVec(const Vec4& v, f32 x, f32 y, f32 z, f32 w, f32 eps = 1e-5f) {
  EXPECT_NEAR(v.x, x, eps);
  EXPECT_NEAR(v.y, y, eps);
  EXPECT_NEAR(v.z, z, eps);
  EXPECT_NEAR(v.w, w, eps);
}

// The planes each corner lies on: near or far, one x side, one y side.
void ExpectCornersOnTheirPlanes(const Frustum& f, f32 eps) {
  // Corners 0 to 3 are far and 4 to 7 near. Within each four the x and y signs run ++, -+, --, +-,
  // so a corner lies on three planes and must be on the inner side of the other three. Reordering
  // the corner enum would break this mapping.
  for (u32 c = 0; c < 8; ++c) {
    const bool isFar = c < 4;
    const u32 k = c & 3;
    const bool plusX = k == 0 || k == 3, plusY = k == 0 || k == 1;
    const Vec4& p = f.corners[c];
    for (u32 i = 0; i < 6; ++i) {
      const bool on = (i == Frustum::kNear && !isFar) || (i == Frustum::kFar && isFar) ||
                      (i == Frustum::kRight && plusX) || (i == Frustum::kLeft && !plusX) ||
                      (i == Frustum::kTop && plusY) || (i == Frustum::kBottom && !plusY);
      if (on)
        EXPECT_NEAR(Side(f.planes[i], p), 0.0f, eps) << "corner " << c << " plane " << i;
      else
        EXPECT_LT(Side(f.planes[i], p), eps) << "corner " << c << " plane " << i;
    }
  }
}

TEST(Frustum, PerspectiveAtTheOrigin) {
  Frustum f;
  // With aspect 1 the half extents equal the distance: 10 at the far end, 1 at the near end.
  Frustum::BuildPerspective(f, {0, 0, 0, 0}, Matrix4::Identity(), kHalfPi, 1.0f, 1.0f, 10.0f, 0, 0);
  // The normal faces back toward the eye, so the offset is negative: z = 0.5 gives -0.5 + 1 = 0.5,
  // which is outside.
  ExpectVec(f.planes[Frustum::kNear], 0, 0, -1, -1);
  ExpectVec(f.planes[Frustum::kFar], 0, 0, 1, 10);
  ExpectVec(f.planes[Frustum::kTop], 0, 0.70711f, -0.70711f, 0);
  ExpectVec(f.planes[Frustum::kBottom], 0, -0.70711f, -0.70711f, 0);
  ExpectVec(f.planes[Frustum::kRight], 0.70711f, 0, -0.70711f, 0);
  ExpectVec(f.planes[Frustum::kLeft], -0.70711f, 0, -0.70711f, 0);
  ExpectVec(f.corners[Frustum::kFarPP], 10, 10, 10, 0);
  ExpectVec(f.corners[Frustum::kFarMM], -10, -10, 10, 0);
  ExpectVec(f.corners[Frustum::kNearMP], -1, 1, 1, 0);
  ExpectVec(f.bounds.min, -10, -10, 1, 0);
  ExpectVec(f.bounds.max, 10, 10, 10, 0);
  ExpectVec(f.eye, 0, 0, 0, 0);
  ExpectCornersOnTheirPlanes(f, 1e-4f);
  EXPECT_LT(Side(f.planes[Frustum::kFar], {0, 0, 5, 0}), 0.0f);
  EXPECT_GT(Side(f.planes[Frustum::kFar], {0, 0, 10.5f, 0}), 0.0f);
  EXPECT_GT(Side(f.planes[Frustum::kNear], {0, 0, 0.5f, 0}), 0.0f);
  EXPECT_GT(Side(f.planes[Frustum::kTop], {0, 6, 5, 0}), 0.0f);
}

TEST(Frustum, LensShift) {
  Frustum f;
  // The shifts count in half extents and move the volume the opposite way: 1.0 moves the centre by
  // -20 in x, and -0.5 moves it by +5 in y.
  Frustum::BuildPerspective(f, {0, 0, 0, 0}, Matrix4::Identity(), kHalfPi, 2.0f, 1.0f, 10.0f, 1.0f, -0.5f);
  // w = 20 at the far distance: x from -40 to 0; h = 10: y from -5 to 15.
  ExpectVec(f.corners[Frustum::kFarPP], 0, 15, 10, 0);
  ExpectVec(f.corners[Frustum::kFarMM], -40, -5, 10, 0);
  ExpectVec(f.planes[Frustum::kRight], 1, 0, 0, 0);  // the +x edge lies on the view axis
  ExpectCornersOnTheirPlanes(f, 1e-4f);
}

TEST(Frustum, ZeroFieldOfViewGivesZeroSidePlanes) {
  Frustum f;
  Frustum::BuildPerspective(f, {1, 2, 3, 1}, Matrix4::Identity(), 0.0f, 1.0f, 1.0f, 10.0f, 0, 0);
  // A zero angle leaves the side edges with no area to span a plane, so exact zeros are required
  // here, with a tolerance of 0, and not the NaN that normalizing a zero vector could give.
  for (u32 i = Frustum::kLeft; i <= Frustum::kBottom; ++i) ExpectVec(f.planes[i], 0, 0, 0, 0, 0);
  // The near plane stays valid: it lies at z = 3 + 1 = 4, negated because the normal points to -z.
  ExpectVec(f.planes[Frustum::kNear], 0, 0, -1, -4);
  for (const Vec4& c : f.corners) EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z));
}

TEST(Frustum, OrthographicAtTheOrigin) {
  Frustum f;
  // Width and height are full sizes, so the corners lie at 2 and 1.
  Frustum::BuildOrthographic(f, {0, 0, 0, 0}, Matrix4::Identity(), 4.0f, 2.0f, 0.0f, 10.0f);
  ExpectVec(f.corners[Frustum::kFarPP], 2, 1, 10, 0);
  ExpectVec(f.corners[Frustum::kNearMM], -2, -1, 0, 0);
  // There is no real eye point in a parallel view; it is put 1e7 behind the position along the
  // view axis.
  ExpectVec(f.eye, 0, 0, -10000000.0f, 0);
  ExpectVec(f.planes[Frustum::kNear], 0, 0, -1, 0);
  ExpectVec(f.planes[Frustum::kFar], 0, 0, 1, 10);
  // Side planes lean inward toward the near end; d is the half size.
  const Vec4 top = f.planes[Frustum::kTop];
  EXPECT_NEAR(top.w, 1.0f, 1e-6f);
  EXPECT_GT(top.y, 0.99f);
  EXPECT_LT(top.z, 0.0f);
  EXPECT_NEAR(top.z / top.y, -0.001f, 1e-6f);  // 1% of the half height over the depth
  EXPECT_NEAR(f.planes[Frustum::kRight].w, 2.0f, 1e-6f);
  EXPECT_NEAR(f.planes[Frustum::kLeft].x, -f.planes[Frustum::kRight].x, 1e-7f);
  // Because of the lean the far corners are not on the side planes: for the top plane Side is
  // about 0 at z = 0 and about -0.01 at z = 10. ExpectCornersOnTheirPlanes would be too strict, so
  // this asks just that no corner is outside.
  for (const Vec4& c : f.corners)
    for (const Vec4& p : f.planes) EXPECT_LE(Side(p, c), 1e-5f);
  EXPECT_GT(Side(f.planes[Frustum::kRight], {2.1f, 0, 5, 0}), 0.0f);
  EXPECT_LT(Side(f.planes[Frustum::kRight], {1.9f, 0, 5, 0}), 0.0f);
  ExpectVec(f.bounds.min, -2, -1, 0, 0);
  ExpectVec(f.bounds.max, 2, 1, 10, 0);
}

TEST(Frustum, PlacedCamerasContainTheirVolume) {
  // The fixed seed keeps a failing camera reproducible with the same toolchain.
  std::mt19937 rng(5);
  std::uniform_real_distribution<f32> u(-1, 1);
  for (int i = 0; i < 50; ++i) {
    const Quat q = Quat::FromYawPitchRoll(u(rng) * 180, u(rng) * 90, u(rng) * 180);
    const Matrix4 m = Matrix4::Compose(Vec3(1, 1, 1), q, Vec3());
    const Vec4 pos{u(rng) * 100, u(rng) * 100, u(rng) * 100, 1.0f};
    // Near stays within 0.5 to 2.5 and far within 50 to 250, so the two never swap. The angle
    // below is at most 2.4 radians, short of a half turn.
    const f32 nearD = 0.5f + (u(rng) + 1), farD = 50 + (u(rng) + 1) * 100;
    Frustum f;
    Frustum::BuildPerspective(f, pos, m, 0.4f + (u(rng) + 1), 0.5f + (u(rng) + 1), nearD, farD, u(rng) * 0.3f,
                              u(rng) * 0.3f);
    // Rounding error grows with the size of the coordinates, so the tolerance follows the far
    // distance.
    ExpectCornersOnTheirPlanes(f, 2e-3f * farD);
    // Camera space → world uses the rows as dot products: (r0·v, r1·v, r2·v) + position.
    const Vec3 r0 = m.Axis(0), r1 = m.Axis(1), r2 = m.Axis(2);
    // Halfway along the view axis. Lens shifts of at most 0.3 keep this axis within the side
    // planes, so the point must be strictly inside.
    const Vec3 ahead{0, 0, (nearD + farD) * 0.5f};
    const Vec4 centre{Dot(r0, ahead) + pos.x, Dot(r1, ahead) + pos.y, Dot(r2, ahead) + pos.z, 1};
    for (const Vec4& p : f.planes) {
      EXPECT_NEAR(p.x * p.x + p.y * p.y + p.z * p.z, 1.0f, 1e-5f);
      EXPECT_LT(Side(p, centre), 0.0f);
    }
    // The four side planes of a perspective view meet in the eye.
    for (u32 s = Frustum::kLeft; s <= Frustum::kBottom; ++s) EXPECT_NEAR(Side(f.planes[s], f.eye), 0.0f, 1e-3f);
    // Corners keep the position's fourth lane, and the bounds hold them all.
    for (const Vec4& c : f.corners) {
      EXPECT_EQ(c.w, 1.0f);
      EXPECT_TRUE(c.x >= f.bounds.min.x && c.y >= f.bounds.min.y && c.z >= f.bounds.min.z && c.x <= f.bounds.max.x &&
                  c.y <= f.bounds.max.y && c.z <= f.bounds.max.z);
    }
    EXPECT_EQ(f.bounds.min.w, 1.0f);

    Frustum o;
    Frustum::BuildOrthographic(o, pos, m, 8, 6, nearD, farD);
    const Vec3 dir{Dot(r0, Vec3(0, 0, 1)), Dot(r1, Vec3(0, 0, 1)), Dot(r2, Vec3(0, 0, 1))};
    // Floats near 1e7 are a whole unit apart, hence the wide tolerance.
    EXPECT_NEAR(o.eye.x, pos.x - 1e7f * dir.x, 2.0f);
    EXPECT_NEAR(Side(o.planes[Frustum::kFar], o.corners[0]), 0.0f, 1e-3f);
    // Corner 5 belongs to the near four, corner 0 to the far four.
    EXPECT_NEAR(Side(o.planes[Frustum::kNear], o.corners[5]), 0.0f, 1e-3f);
    for (const Vec4& c : o.corners)
      for (const Vec4& p : o.planes) EXPECT_LE(Side(p, c), 1e-3f);
  }
}

}  // namespace
}  // namespace Core_Utils_Geometry_Frustum_test
