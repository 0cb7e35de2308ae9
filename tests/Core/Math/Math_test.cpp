#include "Core/Math/Math.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Core/Base/Assert.h"

// The validity checks are debug traps: only builds that keep them can show them.
#if CORE_DEBUG_CHECKS
#define EXPECT_DEBUG_TRAP(statement) EXPECT_DEATH(statement, "")
#else
#define EXPECT_DEBUG_TRAP(statement) (void)0
#endif

namespace Core_Math_Math_test {
namespace {

constexpr f32 kTol = 1e-5f;
const f32 kHalf = std::sqrt(0.5f);

::testing::AssertionResult Near(const Vec4& a, const Vec4& b, f32 tol = kTol) {
  if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol &&
      std::fabs(a.w - b.w) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs (" << b.x
                                       << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}
::testing::AssertionResult Near(const Vec3& a, const Vec3& b, f32 tol = kTol) {
  return Near(Vec4(a, a.w), Vec4(b, b.w), tol);
}
::testing::AssertionResult Near(const Quat& a, const Quat& b, f32 tol = kTol) {
  return Near(Vec4(a.x, a.y, a.z, a.w), Vec4(b.x, b.y, b.z, b.w), tol);
}
// The same rotation: q or -q.
::testing::AssertionResult SameRotation(const Quat& a, const Quat& b, f32 tol = kTol) {
  if (Near(a, b, tol) || Near(a, -b, tol)) return ::testing::AssertionSuccess();
  return Near(a, b, tol);
}
::testing::AssertionResult Near(const Matrix4& a, const Matrix4& b, f32 tol = kTol) {
  for (u32 r = 0; r < 4; ++r) {
    auto row = Near(a.Row(r), b.Row(r), tol);
    if (!row) return row << " in row " << r;
  }
  return ::testing::AssertionSuccess();
}

Matrix4 Rows(Vec4 r0, Vec4 r1, Vec4 r2, Vec4 r3 = Vec4::UnitW) { return Matrix4(r0, r1, r2, r3); }

// Yaw, pitch, roll in degrees used by the round trips: axes, mixed angles, and values off the poles.
const Vec3 kAngles[] = {{0, 0, 0},       {90, 0, 0},       {0, 90, 0},   {0, 0, 90},      {30, 45, 60},
                        {-120, 10, 170}, {179, -89, -179}, {45, -30, 5}, {-60, 75, -135}, {10, 0.5f, -0.25f}};

TEST(Vectors, ValidityAndWholeValueArithmetic) {
  EXPECT_TRUE(Vec3(1, 2, 3).IsValid());
  EXPECT_FALSE(Vec3(1, 2, 3, 1).IsValid());  // w must be 0
  EXPECT_FALSE(Vec3(INFINITY, 0, 0).IsValid());
  EXPECT_FALSE(Vec3(0, NAN, 0).IsValid());
  EXPECT_TRUE(IsValidScale(Vec3(1e-6f, -1e6f, 2)));
  EXPECT_FALSE(IsValidScale(Vec3(1e-7f, 1, 1)));
  EXPECT_FALSE(IsValidScale(Vec3(1, 2e6f, 1)));
  EXPECT_FALSE(IsValidScale(Vec3(1, 1, 1, 1)));
  EXPECT_EQ(Cross(Vec3(1, 0, 0), Vec3(0, 1, 0)), Vec3(0, 0, 1));
  EXPECT_EQ(Vec3(3, 0, 4).Normalized(), Vec3(0.6f, 0, 0.8f));
  EXPECT_EQ(Vec3(1e-7f, 0, 0).Normalized(), Vec3());
  EXPECT_EQ(Vec4::UnitW, Vec4(0, 0, 0, 1));
  EXPECT_EQ(WorldAxes::Up, Vec3(0, 1, 0));
  EXPECT_EQ(WorldAxes::Forward, Vec3(0, 0, -1));
}

TEST(Vectors, LerpAndNearEqual) {
  const Vec4 a(0, 10, -4, 1), b(10, 20, 4, 3);
  EXPECT_EQ(Vec4::Lerp(a, b, 0.25f), Vec4(2.5f, 12.5f, -2, 1.5f));
  EXPECT_EQ(Vec4::Lerp(a, b, 2.0f), Vec4(20, 30, 12, 5));  // not clamped
  EXPECT_EQ(Vec4::LerpClamped(a, b, -0.5f), a);
  EXPECT_EQ(Vec4::LerpClamped(a, b, 0.0f), a);
  EXPECT_EQ(Vec4::LerpClamped(a, b, 1.0f), b);
  EXPECT_EQ(Vec4::LerpClamped(a, b, 7.0f), b);
  EXPECT_EQ(Vec4::LerpClamped(a, b, 0.5f), Vec4(5, 15, 0, 2));
  EXPECT_TRUE(Vec4::NearEqual(Vec4(1, 2, 3, 0), Vec4(1.0005f, 1.9995f, 3, 100), 0.001f));  // w not compared
  EXPECT_FALSE(Vec4::NearEqual(Vec4(1, 2, 3, 0), Vec4(1, 2, 3.002f, 0), 0.001f));
  EXPECT_FALSE(Vec4::NearEqual(Vec4(0, 0, 0, 0), Vec4(0, 0.5f, 0, 0), 0.1f));
}

TEST(Angles, WrapLerpAndNormalise) {
  struct Wrap {
    f32 in, out;
  } wraps[] = {{190, -170}, {-190, 170}, {180, 180}, {-180, -180}, {0, 0}, {359, -1}, {540, 180}, {-540, -180}};
  for (const Wrap& w : wraps) EXPECT_EQ(WrapAngleDegrees(w.in), w.out) << w.in;

  struct Lerp {
    f32 a, b, t, out;
  } lerps[] = {
      {10, 350, 0.25f, 5},                            // the short way, through 0
      {170, -170, 0.5f, 180},                         // through the seam
      {-170, 170, 0.5f, -180}, {350, 10, 0.5f, 0},    // a outside [-180, 180] is brought back by the final wrap
      {10, 350, 0.0f, 10},                            // t <= 0 gives a as it is
      {10, 350, -1.0f, 10},    {10, 350, 1.0f, 350},  // t >= 1 gives b unwrapped
      {10, 350, 1.5f, 350},    {0, 90, 0.5f, 45},
  };
  for (const Lerp& l : lerps)
    EXPECT_FLOAT_EQ(LerpAngleDegrees(l.a, l.b, l.t), l.out) << l.a << " " << l.b << " " << l.t;

  struct Norm {
    f32 in, out;
  } norms[] = {{0, 0},   {359.5f, 359.5f}, {360, 0},    {-90, 270},
               {725, 5}, {-720, 0},        {-1e-7f, 0}, {1e9f, std::fmod(1e9f, 360.0f)}};
  for (const Norm& n : norms) EXPECT_EQ(AngleNormalize360(n.in), n.out) << n.in;
  EXPECT_TRUE(std::isnan(AngleNormalize360(NAN)));
}

TEST(Quat, HamiltonProductAndRotate) {
  const Quat z90(0, 0, kHalf, kHalf), x90(kHalf, 0, 0, kHalf);
  EXPECT_TRUE(Near(z90.Rotate(Vec3(1, 0, 0)), Vec3(0, 1, 0)));
  // z90 * x90 applies x90 first: y -> z, then z stays.
  EXPECT_TRUE(Near((z90 * x90).Rotate(Vec3(0, 1, 0)), Vec3(0, 0, 1)));
  EXPECT_TRUE(Near((x90 * z90).Rotate(Vec3(0, 1, 0)), Vec3(-1, 0, 0)));
  EXPECT_EQ(z90.Rotate(Vec3(1, 2, 3)).w, 0.0f);
  EXPECT_TRUE(Near(z90.InverseRotate(Vec3(0, 1, 0)), Vec3(1, 0, 0)));
}

TEST(Quat, MatrixRoundTrips) {
  for (const Vec3& a : kAngles) {
    const Quat q = Quat::FromYawPitchRoll(a.x, a.y, a.z);
    EXPECT_NEAR(q.Length(), 1.0f, 1e-6f);
    const Matrix4 m = q.ToMatrix();
    EXPECT_TRUE(SameRotation(Quat::FromMatrix(m), q)) << a.x << " " << a.y << " " << a.z;
    // The rows are orthonormal and right-handed.
    EXPECT_NEAR(Dot(Cross(m.Axis(0), m.Axis(1)), m.Axis(2)), 1.0f, 1e-5f);
    // Rotating by the quaternion and by the matrix agree.
    const Vec3 p(0.3f, -2, 5);
    EXPECT_TRUE(Near(q.Rotate(p), m.TransformVector(p), 1e-5f));
  }
  // Every branch of FromMatrix: the trace, and each largest diagonal element (half turns).
  const Quat branches[] = {
      {0, 0, 0, 1},       {1, 0, 0, 0},       {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5f, -0.5f, 0.5f, -0.5f},
      {0.8f, 0, 0.6f, 0}, {0, 0.6f, -0.8f, 0}};
  for (const Quat& q : branches) EXPECT_TRUE(SameRotation(Quat::FromMatrix(q.ToMatrix()), q));
}

TEST(Quat, YawPitchRollConventionAgainstHandValues) {
  // One axis at a time: yaw about y, pitch about x, roll about z.
  EXPECT_TRUE(Near(Matrix4::FromEulerDegrees(90, 0, 0), Rows({0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0})));
  EXPECT_TRUE(Near(Matrix4::FromEulerDegrees(0, 90, 0), Rows({1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0})));
  EXPECT_TRUE(Near(Matrix4::FromEulerDegrees(0, 0, 90), Rows({0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0})));
  // Yaw 90 then pitch 90: x -> y, y -> z, z -> x, the third of a turn about (1, 1, 1).
  EXPECT_TRUE(Near(Matrix4::FromEulerDegrees(90, 90, 0), Rows({0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0})));
  EXPECT_TRUE(Near(Quat::FromYawPitchRoll(90, 90, 0), Quat(0.5f, 0.5f, 0.5f, 0.5f)));
  EXPECT_TRUE(Near(Quat::FromYawPitchRoll(90, 0, 0), Quat(0, kHalf, 0, kHalf)));
  EXPECT_TRUE(Near(Quat::FromYawPitchRoll(0, 90, 0), Quat(kHalf, 0, 0, kHalf)));
  EXPECT_TRUE(Near(Quat::FromYawPitchRoll(0, 0, 90), Quat(0, 0, kHalf, kHalf)));
  // The quaternion and the matrix forms are one convention.
  for (const Vec3& a : kAngles)
    EXPECT_TRUE(Near(Quat::FromYawPitchRoll(a.x, a.y, a.z).ToMatrix(), Matrix4::FromEulerDegrees(a.x, a.y, a.z), 2e-6f))
        << a.x << " " << a.y << " " << a.z;
  // The radian form and its matrix rows.
  Quat q;
  Vec3 rows[3];
  RotationFromYawPitchRoll(DegToRad(30), DegToRad(45), DegToRad(60), q, rows);
  EXPECT_TRUE(Near(q, Quat::FromYawPitchRoll(30, 45, 60)));
  const Matrix4 m = Matrix4::FromEulerDegrees(30, 45, 60);
  for (u32 i = 0; i < 3; ++i) EXPECT_TRUE(Near(rows[i], m.Axis(i), 2e-6f));
}

TEST(Quat, EulerInversesAndPoles) {
  for (const Vec3& a : kAngles) {
    const Vec3 back = Quat::FromYawPitchRoll(a.x, a.y, a.z).ToYawPitchRoll();
    EXPECT_TRUE(Near(back, a, 2e-3f)) << a.x << " " << a.y << " " << a.z;
    EXPECT_TRUE(Near(Matrix4::FromEulerDegrees(a.x, a.y, a.z).ToEulerDegrees(), a, 2e-3f));
  }
  // At the poles the yaw is 0 and the roll takes the rest: r + y at +90, r - y at -90.
  EXPECT_TRUE(Near(Matrix4::FromEulerDegrees(30, 90, 20).ToEulerDegrees(), Vec3(0, 90, 50), 1e-3f));
  EXPECT_TRUE(Near(Matrix4::FromEulerDegrees(30, -90, 20).ToEulerDegrees(), Vec3(0, -90, -10), 1e-3f));
  // Just off the pole, within the snapping band.
  EXPECT_TRUE(Near(Matrix4::FromEulerDegrees(0, 89.9999f, 40).ToEulerDegrees(), Vec3(0, 90, 40), 1e-3f));
  // Radians.
  const Vec3 r = Matrix4::FromYawPitchRoll(0.5f, -0.25f, 1.0f).ToYawPitchRoll();
  EXPECT_TRUE(Near(r, Vec3(0.5f, -0.25f, 1.0f), 1e-5f));
  const Vec3 pole = Matrix4::FromYawPitchRoll(0, kPi / 2, 0).ToYawPitchRoll();
  EXPECT_FLOAT_EQ(pole.y, kPi / 2);
}

TEST(Quat, FromEulerIsXThenYThenZ) {
  const f32 ax = 0.3f, ay = -1.1f, az = 2.0f;
  const Quat expected = Quat::FromAxisAngle(Vec3(0, 0, 1), az) * Quat::FromAxisAngle(Vec3(0, 1, 0), ay) *
                        Quat::FromAxisAngle(Vec3(1, 0, 0), ax);
  EXPECT_TRUE(Near(Quat::FromEuler(ax, ay, az), expected));
  // Not a reordering of the yaw-pitch-roll convention.
  EXPECT_FALSE(SameRotation(Quat::FromEuler(DegToRad(30), DegToRad(45), 0), Quat::FromYawPitchRoll(45, 30, 0), 1e-3f));
}

TEST(Quat, SlerpAndCatmullRom) {
  const Quat id = Quat::Identity();
  const Quat z90(0, 0, kHalf, kHalf);
  EXPECT_TRUE(Near(Quat::Slerp(id, z90, 0), id));
  EXPECT_TRUE(Near(Quat::Slerp(id, z90, 1), z90));
  EXPECT_TRUE(Near(Quat::Slerp(id, z90, 0.5f), Quat::FromAxisAngle(Vec3(0, 0, 1), kPi / 4)));
  // The shorter arc: -z90 is the same rotation and gives the same result.
  EXPECT_TRUE(Near(Quat::Slerp(id, -z90, 0.5f), Quat::FromAxisAngle(Vec3(0, 0, 1), kPi / 4)));
  // t is not clamped.
  EXPECT_TRUE(Near(Quat::Slerp(id, z90, 1.5f), Quat::FromAxisAngle(Vec3(0, 0, 1), 3 * kPi / 4)));
  // Close rotations blend linearly and stay unit.
  const Quat near = Quat::FromAxisAngle(Vec3(0, 1, 0), 0.1f);
  const Quat mid = Quat::Slerp(id, near, 0.5f);
  EXPECT_NEAR(mid.Length(), 1.0f, 1e-6f);
  EXPECT_TRUE(Near(mid, Quat::FromAxisAngle(Vec3(0, 1, 0), 0.05f), 1e-4f));
  // A blend that cancels out gives the identity.
  EXPECT_EQ(Quat::Slerp(Quat(0, 0, 0, 1), Quat(0, 0, 0, 1), -1.0f), Quat::Identity());
  Quat out;
  Quat::Slerp(out, id, z90, 1);
  EXPECT_TRUE(Near(out, z90));

  const Quat q0 = Quat::FromYawPitchRoll(0, 0, 0), q1 = Quat::FromYawPitchRoll(40, 10, 0),
             q2 = Quat::FromYawPitchRoll(80, -20, 30), q3 = Quat::FromYawPitchRoll(100, 0, 60);
  EXPECT_TRUE(SameRotation(Quat::CatmullRom(0, q0, q1, q2, q3), q1));
  EXPECT_TRUE(SameRotation(Quat::CatmullRom(1, q0, q1, q2, q3), q2));
  EXPECT_TRUE(SameRotation(Quat::CatmullRom(0.5f, z90, z90, z90, z90), z90));
}

TEST(Quat, AxisAngle) {
  Vec3 axis;
  f32 angle = -1;
  QuatToAxisAngle(Quat::Identity(), axis, angle);
  EXPECT_EQ(axis, Vec3(1, 0, 0));
  EXPECT_EQ(angle, 0.0f);
  QuatToAxisAngle(Quat::FromAxisAngle(Vec3(0, 1, 0), kPi / 2), axis, angle);
  EXPECT_TRUE(Near(axis, Vec3(0, 1, 0)));
  EXPECT_NEAR(angle, kPi / 2, 1e-6f);
  // w a little above 1 is clamped instead of giving NaN.
  QuatToAxisAngle(Quat(1e-4f, 0, 0, 1.0000001f), axis, angle);
  EXPECT_EQ(angle, 0.0f);
  EXPECT_TRUE(Near(axis, Vec3(1, 0, 0)));
}

TEST(Matrix4, ComposeMatchesHandValues) {
  EXPECT_EQ(Matrix4::Identity(), Rows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}));
  EXPECT_EQ(&Matrix4::Identity(), &Matrix4::Identity());
  EXPECT_EQ(Matrix4::Zero(), Matrix4());
  const Quat z90(0, 0, kHalf, kHalf);
  const Matrix4 m = Matrix4::Compose(Vec3(2, 3, 4), z90, Vec3(1, 2, 3));
  EXPECT_TRUE(Near(m, Rows({0, 2, 0, 0}, {-3, 0, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1})));
  EXPECT_TRUE(Near(m.TransformPoint(Vec3(1, 0, 0)), Vec3(1, 4, 3)));
  // The scale's fourth component fills the rest of rows 0-2.
  const Matrix4 s = Matrix4::Compose(Vec4(2, 3, 4, 0.5f), Quat::Identity(), Vec4(0, 0, 0, 0));
  EXPECT_TRUE(Near(s, Rows({2, 0.5f, 0.5f, 0.5f}, {0.5f, 3, 0.5f, 0.5f}, {0.5f, 0.5f, 4, 0.5f})));
  struct Record {
    Vec3 position{5, 6, 7};
    Quat rotation{0, 0, kHalf, kHalf};
    Vec3 scale{2, 3, 4};
  } rec;
  EXPECT_EQ(Matrix4::FromPositionRotationScale(rec), Matrix4::Compose(rec.scale, rec.rotation, rec.position));
  EXPECT_DEBUG_TRAP(Matrix4::Compose(Vec3(1, 1, 1), Quat(0, 0, 0, 1.01f), Vec3()));
}

TEST(Matrix4, InverseTimesMatrixIsIdentity) {
  const Matrix4 cases[] = {
      Matrix4::Compose(Vec3(2, 3, 4), Quat::FromYawPitchRoll(30, 45, 60), Vec3(1, -2, 3)),
      Matrix4::Compose(Vec3(-1, 0.5f, 7), Quat::FromYawPitchRoll(-120, 10, 170), Vec3(100, 0, -50)),
      Matrix4::FromEulerDegrees(10, 20, 30),
      Rows({1, 2, 3, 4}, {0, 1, 4, 0}, {5, 6, 0, 1}, {0, 0, 2, 1}),  // a general (projective) matrix
  };
  for (const Matrix4& m : cases) {
    const Matrix4 inv = Matrix4::Inverse(m);
    EXPECT_TRUE(Near(inv * m, Matrix4::Identity(), 1e-4f));
    EXPECT_TRUE(Near(m * inv, Matrix4::Identity(), 1e-4f));
    EXPECT_NEAR(m.Determinant() * inv.Determinant(), 1.0f, 1e-4f);
  }
  // A projection-like matrix with exactly known inverse.
  const Matrix4 p = Rows({2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 1, 1}, {0, 0, -1, 0});
  EXPECT_TRUE(Near(Matrix4::Inverse(p), Rows({0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 0, -1}, {0, 0, 1, 1})));
  // Singular: the zero matrix.
  EXPECT_EQ(Matrix4::Inverse(Rows({1, 2, 3, 0}, {2, 4, 6, 0}, {0, 0, 1, 0})), Matrix4::Zero());
  EXPECT_EQ(Matrix4::Inverse(Matrix4()), Matrix4::Zero());
  Matrix4 out;
  Matrix4::Inverse(Matrix4::Identity(), out);
  EXPECT_EQ(out, Matrix4::Identity());
}

TEST(Matrix4, ScaleOrthonormalizeAndRigidInverse) {
  Matrix4 m = Matrix4::Compose(Vec3(2, 3, 4), Quat::FromYawPitchRoll(30, 45, 60), Vec3(1, 2, 3));
  EXPECT_TRUE(Near(m.GetScale(), Vec3(2, 3, 4), 1e-5f));
  m.SetAxis(2, Vec3(1e-7f, 0, 0), 0);
  m.Orthonormalize();
  EXPECT_TRUE(Near(m.GetScale(), Vec3(1, 1, 0), 1e-6f));
  EXPECT_EQ(m.Row(2), Vec4());
  EXPECT_EQ(m.Translation(), Vec3(1, 2, 3));

  // Rigid inverse, the cases of its definition.
  EXPECT_EQ(Matrix4::ToTransposed3x4(Matrix4::Identity()), Matrix4::Identity());
  EXPECT_TRUE(Near(Matrix4::ToTransposed3x4(Rows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1})),
                   Rows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, -2, -3, 1})));
  const Matrix4 q = Rows({0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1});
  const Matrix4 qi = Matrix4::ToTransposed3x4(q);
  EXPECT_TRUE(Near(qi, Rows({0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 1})));
  EXPECT_TRUE(Near(qi.TransformPoint(Vec3(1, 0, 0)), Vec3(0, 0, 0)));
  // The fourth column is ignored; a scale comes back as it is.
  const Matrix4 scaled = Rows({2, 0, 0, 9}, {0, 2, 0, 9}, {0, 0, 2, 9}, {0, 0, 0, 9});
  EXPECT_EQ(Matrix4::ToTransposed3x4(scaled), Rows({2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}));
  // For a rigid matrix it equals the general inverse.
  const Matrix4 rigid = Matrix4::Compose(Vec3(1, 1, 1), Quat::FromYawPitchRoll(-60, 75, -135), Vec3(4, 5, 6));
  EXPECT_TRUE(Near(Matrix4::ToTransposed3x4(rigid), Matrix4::Inverse(rigid), 1e-5f));
}

TEST(Matrix4, FromDirectionAndLookAt) {
  EXPECT_TRUE(Near(Matrix4::FromDirection(Vec3(0, 0, -1)), Matrix4::Identity()));
  const Matrix4 side = Matrix4::FromDirection(Vec3(1, 0, 0));
  EXPECT_TRUE(Near(side.Axis(2), Vec3(-1, 0, 0)));
  EXPECT_TRUE(Near(side.Axis(1), Vec3(0, 1, 0)));
  // Straight up: the up axis switches to +X.
  const Matrix4 up = Matrix4::FromDirection(Vec3(0, 1, 0));
  EXPECT_TRUE(Near(up.Axis(2), Vec3(0, -1, 0)));
  EXPECT_TRUE(Near(up.Axis(0), Vec3(0, 0, -1)));
  EXPECT_TRUE(Near(up.Axis(1), Vec3(1, 0, 0)));
  for (const Vec3& d : {Vec3(0.6f, 0, 0.8f), Vec3(0, 0.99995f, 0.01f).Normalized(), Vec3(-1, 2, -3).Normalized()}) {
    const Matrix4 b = Matrix4::FromDirection(d);
    EXPECT_NEAR(Dot(Cross(b.Axis(0), b.Axis(1)), b.Axis(2)), 1.0f, 1e-5f);
    EXPECT_TRUE(Near(b.Axis(2), -d));
    EXPECT_EQ(b.Row(3), Vec4::UnitW);
  }
  EXPECT_DEBUG_TRAP(Matrix4::FromDirection(Vec3(0, 0, -1.1f)));

  // Left-handed view from (0, 0, -5) looking at the origin: no rotation, the eye moved to the origin.
  const Matrix4 v = Matrix4::LookAtLH(Vec3(0, 0, -5), Vec3(0, 0, 0), Vec3(0, 1, 0));
  EXPECT_TRUE(Near(v, Rows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 5, 1})));
  // Looking along +X from (1, 2, 3): the target lies straight ahead.
  const Matrix4 w = Matrix4::LookAtLH(Vec3(1, 2, 3), Vec3(11, 2, 3), Vec3(0, 1, 0));
  EXPECT_TRUE(Near(w.TransformPoint(Vec3(11, 2, 3)), Vec3(0, 0, 10), 1e-5f));
  EXPECT_TRUE(Near(w.TransformPoint(Vec3(1, 3, 3)), Vec3(0, 1, 0), 1e-5f));
  EXPECT_TRUE(Near(w.TransformPoint(Vec3(1, 2, 2)), Vec3(1, 0, 0), 1e-5f));  // right of the view
  // Up parallel to the view: the degenerate right axis becomes zero rather than NaN.
  const Matrix4 d = Matrix4::LookAtLH(Vec3(0, 0, 0), Vec3(0, 5, 0), Vec3(0, 1, 0));
  EXPECT_EQ(d.m[0][0], 0.0f);
  EXPECT_FALSE(std::isnan(d.m[0][1]));
}

TEST(Transform, ComposeDecomposeRoundTrip) {
  for (const Vec3& a : kAngles) {
    const Vec3 s(2, 0.5f, 3), p(1, -2, 7);
    const Quat q = Quat::FromYawPitchRoll(a.x, a.y, a.z);
    const Transform t = Transform::Decompose(Matrix4::Compose(s, q, p));
    EXPECT_TRUE(Near(t.scale, s, 1e-5f));
    EXPECT_TRUE(Near(t.position, p));
    EXPECT_TRUE(SameRotation(t.rotation, q, 1e-5f));
  }
  Transform t = Transform::Decompose(Rows({2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}));
  EXPECT_TRUE(Near(t.scale, Vec3(2, 3, 4)));
  EXPECT_TRUE(SameRotation(t.rotation, Quat::Identity()));
  t = Transform::Decompose(Rows({-2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}));
  EXPECT_TRUE(Near(t.scale, Vec3(-2, 3, 4)));
  EXPECT_TRUE(SameRotation(t.rotation, Quat::Identity()));

  const Matrix4 rigid = Matrix4::Compose(Vec3(1, 1, 1), Quat::FromYawPitchRoll(45, -30, 5), Vec3(9, 8, 7));
  const Transform r = Transform::FromRigidMatrix(rigid);
  EXPECT_TRUE(Near(r.ToMatrix(), rigid, 1e-5f));
  EXPECT_EQ(r.scale, Vec3(1, 1, 1));
  EXPECT_DEBUG_TRAP(Transform::FromRigidMatrix(Rows({-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0})));  // reflection
}

TEST(Transform, MultiplyAndInverse) {
  Transform local, parent;
  local.SetPosition(Vec3(1, 0, 0));
  local.SetScale(Vec3(1, 2, 3));
  parent.Set(Vec3(0, 0, 5), Quat::FromAxisAngle(Vec3(0, 1, 0), kPi / 2), Vec3(2, 2, 2));
  const Transform world = Transform::Multiply(local, parent);
  EXPECT_TRUE(Near(world.position, Vec3(0, 0, 3), 1e-5f));
  EXPECT_TRUE(Near(world.scale, Vec3(2, 4, 6)));
  const Transform back = Transform::MultiplyInverse(world, parent);
  EXPECT_TRUE(Near(back.position, local.position, 1e-5f));
  EXPECT_TRUE(Near(back.scale, local.scale, 1e-5f));
  EXPECT_TRUE(SameRotation(back.rotation, local.rotation, 1e-5f));
  // The product agrees with the matrices.
  EXPECT_TRUE(Near(world.ToMatrixWithScale(), local.ToMatrixWithScale() * parent.ToMatrixWithScale(), 1e-5f));

  // A mirrored parent goes through matrices and still comes back.
  Transform mirrored;
  mirrored.Set(Vec3(3, 1, 0), Quat::FromYawPitchRoll(30, 0, 0), Vec3(-1, 1, 1));
  Transform child;
  child.Set(Vec3(1, 2, 3), Quat::FromYawPitchRoll(0, 20, 0), Vec3(1, 1, 1));
  const Transform w2 = Transform::Multiply(child, mirrored);
  EXPECT_TRUE(Near(w2.ToMatrixWithScale(), child.ToMatrixWithScale() * mirrored.ToMatrixWithScale(), 1e-5f));
  const Transform c2 = Transform::MultiplyInverse(w2, mirrored);
  EXPECT_TRUE(Near(c2.position, child.position, 1e-4f));
  EXPECT_TRUE(SameRotation(c2.rotation, child.rotation, 1e-4f));

  // Into and out of the local frame.
  EXPECT_TRUE(Near(parent.InverseTransformPoint(parent.TransformPoint(Vec3(1, 2, 3))), Vec3(1, 2, 3), 1e-5f));
  EXPECT_TRUE(Near(parent.InverseTransformDirection(Vec3(0, 0, -2)), Vec3(1, 0, 0), 1e-5f));
  Transform zero;
  zero.scale = Vec3(1, 0, 1);
  EXPECT_DEBUG_TRAP(zero.InverseTransformPoint(Vec3(1, 1, 1)));
}

TEST(Transform, SettersKeepTheirRules) {
  Transform t;
  t.SetPositionAndRotation(Vec3(1, 2, 3), Quat(0, 0, kHalf, kHalf));
  EXPECT_EQ(t.scale, Vec3(1, 1, 1));
  EXPECT_TRUE(Near(t.ToMatrix(), Rows({0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1})));
  t.SetRotation(Quat(0, 0, 0, 1.005f));  // within 0.01 of unit length
  EXPECT_DEBUG_TRAP(t.SetRotation(Quat(0, 0, 0, 1.02f)));
  EXPECT_DEBUG_TRAP(t.SetRotation(Quat(NAN, 0, 0, 1)));
  EXPECT_DEBUG_TRAP(t.SetPosition(Vec3(INFINITY, 0, 0)));
  EXPECT_DEBUG_TRAP(t.SetScale(Vec3(0, 1, 1)));

  const Transform f = Transform::FromPositionDirectionScale(Vec3(1, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 1));
  EXPECT_TRUE(Near(f.TransformDirection(Vec3(0, 0, -1)), Vec3(1, 0, 0), 1e-5f));
}

TEST(RigidTransform, Multiply) {
  const RigidTransform id{Vec4(0, 0, 0, 0), Quat::Identity()};
  const RigidTransform a{Vec4(1, 2, 3, 7), Quat(0, 0, kHalf, kHalf)};
  const RigidTransform ab = RigidTransform::Multiply(a, id);
  EXPECT_EQ(ab.translation, a.translation);
  EXPECT_TRUE(Near(ab.rotation, a.rotation));
  const RigidTransform b{Vec4(1, 0, 0, 9), Quat::Identity()};
  const RigidTransform ib = RigidTransform::Multiply(id, b);
  EXPECT_EQ(ib.translation, Vec4(1, 0, 0, 0));  // A's w passes through, B's is dropped
  const RigidTransform turn{Vec4(0, 0, 0, 0), Quat(0, 0, kHalf, kHalf)};
  const RigidTransform tb = RigidTransform::Multiply(turn, RigidTransform{Vec4(1, 0, 0, 0), Quat::Identity()});
  EXPECT_TRUE(Near(tb.translation, Vec4(0, 1, 0, 0)));
  EXPECT_TRUE(Near(tb.rotation, turn.rotation));
  // A non-unit rotation scales the rotated translation by its squared length.
  const RigidTransform big{Vec4(0, 0, 0, 0), Quat(0, 0, 0, 2)};
  EXPECT_TRUE(Near(RigidTransform::Multiply(big, b).translation, Vec4(4, 0, 0, 0)));
}

TEST(Boxes, OrientedBoxFromMatrixAndIntersection) {
  const Aabb local{Vec3(-1, -1, -1), Vec3(3, 1, 1)};
  const Matrix4 m = Matrix4::Compose(Vec3(2, 1, 1), Quat(0, 0, kHalf, kHalf), Vec3(10, 0, 0));
  const OrientedBox ob = OrientedBox::FromAabbAndMatrix(local, m);
  EXPECT_TRUE(Near(ob.halfExtents, Vec3(4, 1, 1), 1e-5f));
  EXPECT_TRUE(Near(ob.centre, Vec3(10, 2, 0), 1e-5f));  // local centre (1, 0, 0) scaled by 2 and turned onto +Y
  EXPECT_TRUE(SameRotation(ob.rotation, Quat(0, 0, kHalf, kHalf)));

  auto box = [](Vec3 c, Vec3 h, Quat q = Quat::Identity()) { return OrientedBox{c, h, q}; };
  const Quat y45 = Quat::FromAxisAngle(Vec3(0, 1, 0), kPi / 4);
  const Quat z45 = Quat::FromAxisAngle(Vec3(0, 0, 1), kPi / 4);
  struct Case {
    OrientedBox a, b;
    bool hit;
  } cases[] = {
      {box(Vec3(0, 0, 0), Vec3(1, 1, 1)), box(Vec3(1.5f, 0, 0), Vec3(1, 1, 1)), true},
      {box(Vec3(0, 0, 0), Vec3(1, 1, 1)), box(Vec3(2.5f, 0, 0), Vec3(1, 1, 1)), false},
      {box(Vec3(0, 0, 0), Vec3(1, 1, 1)), box(Vec3(0, 2, 0), Vec3(1, 1, 1)), true},           // touching faces
      {box(Vec3(0, 0, 0), Vec3(1, 1, 1)), box(Vec3(0, 0, 0), Vec3(0.1f, 0.1f, 0.1f)), true},  // contained
      // Diamond corner reaching into the other box, and the same pulled apart.
      {box(Vec3(0, 0, 0), Vec3(1, 1, 1)), box(Vec3(2.3f, 0, 0), Vec3(1, 1, 1), y45), true},
      {box(Vec3(0, 0, 0), Vec3(1, 1, 1)), box(Vec3(2.5f, 0, 0), Vec3(1, 1, 1), y45), false},
      // An edge along z against an edge along y: no face axis separates them, only x (their cross
      // product) does, once the centres are more than 2 sqrt(2) apart.
      {box(Vec3(0, 0, 0), Vec3(1, 1, 1), z45), box(Vec3(2.9f, 0, 0), Vec3(1, 1, 1), y45), false},
      {box(Vec3(0, 0, 0), Vec3(1, 1, 1), z45), box(Vec3(2.7f, 0, 0), Vec3(1, 1, 1), y45), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OrientedBox::Intersects(c.a, c.b), c.hit) << c.b.centre.x << " " << c.b.centre.y;
    EXPECT_EQ(OrientedBox::Intersects(c.b, c.a), c.hit);
  }
}

// A point on a face is inside; the box's rotation takes the point into its frame first.
TEST(Boxes, OrientedBoxContains) {
  const OrientedBox unit{Vec3(1, 2, 3), Vec3(1, 2, 3), Quat::Identity()};
  struct Case {
    Vec3 p;
    bool inside;
  };
  for (const Case& c : {Case{Vec3(1, 2, 3), true}, Case{Vec3(2, 2, 3), true}, Case{Vec3(0, 0, 0), true},
                        Case{Vec3(2.001f, 2, 3), false}, Case{Vec3(1, 4.5f, 3), false}, Case{Vec3(1, 2, 6), true}})
    EXPECT_EQ(unit.Contains(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
  // Long along x, turned a quarter about y: now long along z.
  const OrientedBox turned{Vec3(0, 0, 0), Vec3(4, 1, 1), Quat::FromAxisAngle(Vec3(0, 1, 0), kPi / 2)};
  EXPECT_TRUE(turned.Contains(Vec3(0, 0, 3.5f)));
  EXPECT_FALSE(turned.Contains(Vec3(3.5f, 0, 0)));
}

TEST(Boxes, RayEntryPoint) {
  const Aabb unit{Vec3(-1, -1, -1), Vec3(1, 1, 1)};
  Vec3 out;
  EXPECT_TRUE(Aabb::RayEntryPoint(unit, Vec3(0, 0, -10), Vec3(0, 0, 1), 100, out));
  EXPECT_EQ(out, Vec3(0, 0, -1));
  EXPECT_FALSE(Aabb::RayEntryPoint(unit, Vec3(0, 0, -10), Vec3(0, 0, 1), 5, out));
  EXPECT_FALSE(Aabb::RayEntryPoint(unit, Vec3(0, 0, 0), Vec3(0, 0, 1), 100, out));  // from inside
  EXPECT_TRUE(Aabb::RayEntryPoint(unit, Vec3(5, 0.5f, 0), Vec3(-1, 0, 0), 100, out));
  EXPECT_EQ(out, Vec3(1, 0.5f, 0));
  EXPECT_FALSE(Aabb::RayEntryPoint(unit, Vec3(5, 3, 0), Vec3(-1, 0, 0), 100, out));  // passes above
}

TEST(SharedRandom, OneStepThreeViews) {
  SharedRandom::Seed(1);
  EXPECT_EQ(SharedRandom::Step(), 279470273u);
  SharedRandom::Seed(1);
  EXPECT_EQ(SharedRandom::NextRaw(), 279470272u);
  SharedRandom::Seed(1);
  EXPECT_EQ(SharedRandom::NextFloat(), static_cast<f32>(279470272.0 / 4294967296.0));
  SharedRandom::Seed(1);
  EXPECT_EQ(SharedRandom::NextIndex(10), 279470272u % 10u);
  EXPECT_EQ(SharedRandom::State(), 279470273u);
  // The draw after state 2478990611 is the largest state, 4294967290: (state - 1) x 2^-32 rounds to 1
  // in single precision, and the float view keeps it below 1.
  SharedRandom::Seed(2478990611ull);
  const f32 top = SharedRandom::NextFloat();
  EXPECT_EQ(SharedRandom::State(), 4294967290u);
  EXPECT_LT(top, 1.0f);
  EXPECT_GT(top, 0.9999f);
  SharedRandom::Seed(1);
}

}  // namespace
}  // namespace Core_Math_Math_test
