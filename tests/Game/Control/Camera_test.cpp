// The camera record and the operations the developer cameras move it by.
#include "Game/Control/Camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace Game_Control_Camera_test {
namespace {
constexpr f32 kPi = 3.14159265358979f;

// Each axis gets its own check, so a failure shows which component is off. eps is absolute, not
// relative, so callers pass a looser one where rotations over a distance of 10 add rounding.
void ExpectNear(const Vec3& a, const Vec3& b, f32 eps, const char* what) {
  EXPECT_NEAR(a.x, b.x, eps) << what;
  EXPECT_NEAR(a.y, b.y, eps) << what;
  EXPECT_NEAR(a.z, b.z, eps) << what;
}

// Goes through the setters, so their checks and the scaling of up apply to every test camera.
// Clearing dirty last means that a dirty flag seen later was raised by the test's own calls.
Camera At(const Vec3& eye, const Vec3& target) {
  Camera c;
  c.SetPosition(eye);
  c.SetTarget(target);
  c.SetUp(Vec3(0, 1, 0));
  c.dirty = false;
  return c;
}
}  // namespace

TEST(Camera, TheBasisAndTheSetters) {
  Camera c = At(Vec3(0, 0, 0), Vec3(0, 0, 10));
  ExpectNear(c.Forward(), Vec3(0, 0, 1), 1e-6f, "forward");
  // The order of the product fixes the sign: (0,1,0) × (0,0,1) = (1,0,0), and swapping the
  // operands would give -x.
  ExpectNear(c.Right(), Vec3(1, 0, 0), 1e-6f, "right = up × forward");
  ExpectNear(c.TrueUp(), Vec3(0, 1, 0), 1e-6f, "true up");
  c.SetUp(Vec3(0, 5, 0));
  ExpectNear(c.up, Vec3(0, 1, 0), 1e-6f, "stored at unit length");
  c.SetUp(Vec3(0, 1e-7f, 0));
  EXPECT_EQ(c.up, Vec3()) << "too short counts as zero";
  EXPECT_TRUE(c.dirty);
  c.SetFov(kPi / 2);
  EXPECT_NEAR(c.tanHalfFov, 1.0f, 1e-6f);
}

TEST(CameraDeathTest, ATargetOnTheEyeOrANonFiniteVectorTraps) {
  Camera c = At(Vec3(0, 0, 0), Vec3(0, 0, 1));
  // The point is about 0.00087 from the eye, not on it, so the check has to use a tolerance
  // instead of exact equality. Each death statement runs in a child process, so c is unchanged for
  // the next line.
  EXPECT_DEATH(c.SetTarget(Vec3(0.0005f, 0.0005f, 0.0005f)), "");
  EXPECT_DEATH(c.SetPosition(Vec3(NAN, 0, 0)), "");
  // The length is 1.01, so the quaternion is refused, not normalised.
  EXPECT_DEATH(SetRotation(c, Quat(0, 0, 0, 1.01f)), "");
}

TEST(Camera, MoveLocalCarriesEyeAndTargetDollyNeverPassesTheTarget) {
  Camera c = At(Vec3(0, 0, 0), Vec3(0, 0, 10));
  // With this view the camera's axes match the world's, so the local step (1,2,3) is also the
  // world step: the target goes from z = 10 to 13.
  const Vec3 eye = MoveLocal(c, Vec3(1, 2, 3));
  ExpectNear(eye, Vec3(1, 2, 3), 1e-5f, "eye");
  ExpectNear(c.target, Vec3(1, 2, 13), 1e-5f, "target moves with it");

  Camera d = At(Vec3(0, 0, 0), Vec3(0, 0, 10));
  // This ends 6 from the target, more than the step's own length of 4, so it stands.
  Dolly(d, Vec3(0, 0, 4));
  ExpectNear(d.position, Vec3(0, 0, 4), 1e-5f, "a step towards the target");
  ExpectNear(d.target, Vec3(0, 0, 10), 1e-6f, "the target stays");
  Dolly(d, Vec3(0, 0, 4));  // would end 2 away with a step of 4: undone
  ExpectNear(d.position, Vec3(0, 0, 4), 1e-5f, "too close: undone");
  Dolly(d, Vec3(0, 0, -4));
  ExpectNear(d.position, Vec3(0, 0, 0), 1e-5f, "backwards is always allowed");
}

TEST(Camera, TheRotationsTurnAboutTheTargetOrTheEye) {
  // A quarter turn about the vertical axis: the eye goes round the target, keeping its distance.
  Camera c = At(Vec3(0, 0, -10), Vec3(0, 0, 0));
  OrbitAroundTarget(c, Vec3(0, 1, 0), kPi / 2);
  EXPECT_NEAR((c.position - c.target).Length(), 10.0f, 1e-4f);
  // fabs lets either turning direction pass; only the quarter turn and the radius are fixed here.
  EXPECT_NEAR(std::fabs(c.position.x), 10.0f, 1e-4f);
  ExpectNear(c.target, Vec3(0, 0, 0), 1e-6f, "the target holds");

  Camera b = At(Vec3(0, 0, -10), Vec3(0, 0, 0));
  RotateBasis(b, Vec3(0, 1, 0), kPi);
  ExpectNear(b.position, Vec3(0, 0, 10), 1e-4f, "a half turn about the world's vertical");

  Camera e = At(Vec3(0, 0, 0), Vec3(0, 0, 30));
  // The target starts 30 away and ends 5 away: the turn places it anew at a fixed distance and
  // does not keep the old one.
  RotateAroundEye(e, Vec3(0, 1, 0), kPi / 2);
  ExpectNear(e.position, Vec3(0, 0, 0), 1e-6f, "the eye holds");
  EXPECT_NEAR((e.target - e.position).Length(), 5.0f, 1e-4f) << "the target 5 ahead";
  EXPECT_NEAR(std::fabs(e.target.x), 5.0f, 1e-4f);
}

TEST(Camera, SetRotationAndLookAlong) {
  Camera c = At(Vec3(1, 2, 3), Vec3(1, 2, 4));
  // Eye and target start 1 apart, so the offset checked below is also the unit forward vector.
  SetRotation(c, Quat::FromAxisAngle(Vec3(0, 1, 0), kPi / 2));
  ExpectNear(c.target - c.position, Vec3(1, 0, 0), 1e-5f, "forward turned to +x");
  ExpectNear(c.up, Vec3(0, 1, 0), 1e-5f, "up stays");

  LookAlong(c, Vec3(5, 5, 5), Vec3(0, -3, 0), Vec3(0, 1, 0));
  ExpectNear(c.position, Vec3(5, 5, 5), 1e-6f, "eye");
  ExpectNear(c.Forward(), Vec3(0, -1, 0), 1e-6f, "looking down");
  // With up along the view line the product up × forward is zero. A sound basis gives a squared
  // length near 1, so 0.5 tells the two apart.
  EXPECT_GT(c.Right().LengthSq(), 0.5f) << "a parallel up hint is replaced: the basis holds";
}

TEST(Camera, TheCurrentCamera) {
  Camera c;
  SetCurrentCamera(&c);
  EXPECT_EQ(CurrentCamera(), &c);
  SetCurrentCamera(nullptr);
  EXPECT_EQ(CurrentCamera(), nullptr);
  // A camera that goes while current leaves none; a copy or another camera going leaves it be.
  Camera kept;
  SetCurrentCamera(&kept);
  { Camera copy = kept; }
  { auto other = std::make_unique<Camera>(); }
  EXPECT_EQ(CurrentCamera(), &kept);
  auto gone = std::make_unique<Camera>();
  SetCurrentCamera(gone.get());
  // The destructor has to clear the current pointer, or CurrentCamera() would hand out freed
  // memory.
  gone.reset();
  EXPECT_EQ(CurrentCamera(), nullptr);
}
// A box is in view when it meets the frustum: ahead within the field of view and between near and
// far; behind, beside, beyond the far plane or before the near one it is not.
TEST(Camera, BoxInViewAgainstTheFrustum) {
  // At z = 50 the half height is 50 · tan(22.5°), about 20.7, and the half width about 36.8. So 30
  // is outside vertically but inside sideways, and 60 is outside both. The box round the eye spans
  // z from -11 to 1 and just touches the near plane, which counts as seen.
  const Camera c = At(Vec3(0, 0, 0), Vec3(0, 0, 10));  // fov 45 degrees vertical, 16:9, near 1, far 2000
  const struct {
    Vec3 centre;
    f32 half;
    bool seen;
    const char* what;
  } cases[] = {
      {Vec3(0, 0, 50), 1.0f, true, "straight ahead"},
      {Vec3(0, 0, -50), 1.0f, false, "behind"},
      {Vec3(60, 0, 50), 1.0f, false, "far to the right, past the side plane"},
      {Vec3(-60, 0, 50), 1.0f, false, "far to the left"},
      {Vec3(0, 30, 50), 1.0f, false, "above the top plane"},
      {Vec3(0, -30, 50), 1.0f, false, "below the bottom plane"},
      {Vec3(30, 0, 50), 1.0f, true, "as far to the side as the top is out: the view is wider than high"},
      {Vec3(0, 0, 2100), 10.0f, false, "beyond the far plane"},
      {Vec3(0, 0, 0.2f), 0.1f, false, "before the near plane"},
      {Vec3(0, 0, -5), 6.0f, true, "a box round the eye reaches past the near plane"},
  };
  for (const auto& t : cases) {
    const Vec3 h(t.half, t.half, t.half);
    EXPECT_EQ(BoxInCameraView(c, t.centre - h, t.centre + h), t.seen) << t.what;
  }
}

}  // namespace Game_Control_Camera_test
