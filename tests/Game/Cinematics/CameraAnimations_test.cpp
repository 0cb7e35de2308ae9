// Camera paths: sampling between their keys, and the replay camera's follow over the replay time.
#include <gtest/gtest.h>

#include <cmath>

#include "Game/Cinematics/CinematicSystems.h"

namespace Game_Cinematics_CameraAnimations_test {
namespace {
// The catmullRom flag given here shapes the segment that starts at this key, not the one that ends
// at it. The rotation keeps its default, so tests that need a turn set it on the stored key
// afterwards.
CameraAnimationKey Key(f32 time, const Vec3& position, bool catmullRom = false, f32 fov = 1.0f) {
  CameraAnimationKey k;
  k.time = time;
  k.position = position;
  k.fov = fov;
  k.catmullRom = catmullRom;
  return k;
}

// With keys at 1, 3, 5 and 7 s, only the segment starting at 3 s is curved. Times outside the keys
// give the nearest end key's pose.
TEST(CameraAnimation, EvaluateHoldsToTheEndsAndInterpolatesEachSegmentByItsFirstKey) {
  CameraAnimation path;
  EXPECT_EQ(path.Evaluate().position, Vec3()) << "no keys: the rest pose";
  path.keys.PushBack(Key(1.0f, Vec3(0, 0, 0), false, 1.0f));
  path.keys.PushBack(Key(3.0f, Vec3(10, 0, 0), true, 2.0f));
  path.keys.PushBack(Key(5.0f, Vec3(20, 10, 0), false, 2.0f));
  path.keys.PushBack(Key(7.0f, Vec3(30, 10, 0), false, 2.0f));
  // The duration runs from the first key to the last, 7 - 1 = 6, so it is not the last key's time.
  EXPECT_FLOAT_EQ(path.Duration(), 6.0f);
  const struct {
    f32 time;
    Vec3 position;
    f32 fov;
    const char* why;
  } cases[] = {
      {0.0f, Vec3(0, 0, 0), 1.0f, "before the first key"},
      {2.0f, Vec3(5, 0, 0), 1.5f, "linear halfway"},
      {3.0f, Vec3(10, 0, 0), 2.0f, "on a key"},
      // Catmull-Rom through (0,0,0), (10,0,0), (20,10,0), (30,10,0) at u = 0.5.
      {4.0f, Vec3(15, 5, 0), 2.0f, "the curved segment's middle"},
      {9.0f, Vec3(30, 10, 0), 2.0f, "after the last key"},
  };
  for (const auto& c : cases) {
    path.SetTime(c.time);
    const CameraAnimationPose p = path.Evaluate();
    EXPECT_NEAR(p.position.x, c.position.x, 1e-4f) << c.why;
    EXPECT_NEAR(p.position.y, c.position.y, 1e-4f) << c.why;
    // At 4 s both keys of the segment have fov 2, so it is held at exactly 2. The plain spline
    // over 1, 2, 2, 2 would overshoot to 2.0625.
    EXPECT_FLOAT_EQ(p.fov, c.fov) << c.why;
  }
  // Catmull-Rom leaves the straight line where the neighbours bend it.
  path.SetTime(3.5f);
  // The segment's middle cannot tell the curve from a line, because both pass through (15, 5, 0)
  // there. At u = 0.25 the line gives y = 2.5 and the spline about 2.03.
  const Vec3 curved = path.Evaluate().position;
  EXPECT_GT(std::fabs(curved.y - 2.5f), 0.1f) << curved.y;
}

// A curved segment bends its fov and rotation by the same neighbours as its position, and two keys at
// one place hold that place however far the neighbours lie.
TEST(CameraAnimation, ACurvedSegmentCurvesFovAndRotationAndHoldsWhatItsKeysShare) {
  CameraAnimation path;
  const Quat turned = Quat::FromAxisAngle(Vec3(0, 1, 0), 0.8f);
  path.keys.PushBack(Key(0.0f, Vec3(-50, 40, 0), true, 0.2f));
  path.keys.PushBack(Key(1.0f, Vec3(5, 0, 0), true, 1.0f));
  path.keys.PushBack(Key(2.0f, Vec3(5, 0, 0), true, 2.0f));
  path.keys.PushBack(Key(3.0f, Vec3(90, -70, 0), true, 2.2f));
  path.keys[1].rotation = Quat::Identity();
  path.keys[2].rotation = turned;
  path.keys[3].rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), 2.0f);
  path.SetTime(1.5f);
  const CameraAnimationPose p = path.Evaluate();
  // Without the hold, the outer keys would pull the midpoint to (3.125, 1.875, 0), so this
  // compares exactly rather than within a tolerance.
  EXPECT_EQ(p.position, Vec3(5, 0, 0)) << "the neighbours swing the curve through a held place";
  // 0.5 * (0.2 * -0.125 + 1 * 1.125 + 2 * 1.125 + 2.2 * -0.125); a straight line gives 1.5
  EXPECT_NEAR(p.fov, 1.5375f, 1e-5f) << "the fov follows the curve, not a straight line";
  // The first Identity stands for key 0, whose rotation was never set, so the expectation relies
  // on a new key starting at identity.
  const Quat expected = Quat::CatmullRom(0.5f, Quat::Identity(), Quat::Identity(), turned, path.keys[3].rotation);
  // A quaternion and its negation are the same turn, so the signs are dropped before comparing.
  EXPECT_NEAR(std::fabs(p.rotation.w), std::fabs(expected.Normalized().w), 1e-5f);
  EXPECT_NEAR(std::fabs(p.rotation.y), std::fabs(expected.Normalized().y), 1e-5f);
  EXPECT_NEAR(p.rotation.LengthSq(), 1.0f, 1e-5f);

  // Keys with one rotation hold it exactly, whatever the neighbours turn.
  path.keys[2].rotation = Quat::Identity();
  // Keys 1 and 2 now share the identity while key 3 is still turned by 2 radians, so any pull from
  // that neighbour would show in y.
  path.SetTime(1.25f);
  const CameraAnimationPose held = path.Evaluate();
  EXPECT_FLOAT_EQ(held.rotation.w, 1.0f);
  EXPECT_FLOAT_EQ(held.rotation.y, 0.0f);
}

// Keys out of order: the segment starts at the last key in the list whose time has come.
TEST(CameraAnimation, UnsortedKeysStartTheSegmentAtTheLastKeyWhoseTimeHasCome) {
  CameraAnimation path;
  path.keys.PushBack(Key(0.0f, Vec3(0, 0, 0)));
  path.keys.PushBack(Key(4.0f, Vec3(100, 0, 0)));
  path.keys.PushBack(Key(2.0f, Vec3(20, 0, 0)));
  path.keys.PushBack(Key(6.0f, Vec3(60, 0, 0)));
  path.SetTime(3.0f);
  // The 2 s key comes later in the list than the 4 s key and its time has come, so it wins: 20 +
  // 0.25 * (60 - 20) = 30. A scan that stopped at the first later key would use 0 s to 4 s and
  // give 75.
  EXPECT_NEAR(path.Evaluate().position.x, 30.0f, 1e-4f) << "from the key at 2 s to the one at 6 s, not 0 s to 4 s";
  path.SetTime(1.0f);
  // The segment ends at the next key in the list, not the next in time: 0.25 * 100 = 25, where
  // sorted keys would give 10.
  EXPECT_NEAR(path.Evaluate().position.x, 25.0f, 1e-4f) << "only the first key's time has come";
}

TEST(CameraAnimation, TheReplayFollowsOnlyTheCurrentReplayAnimationInsideItsSpan) {
  CameraAnimations list;
  CameraAnimationPose pose;
  EXPECT_FALSE(list.PoseForReplay(10.0, pose)) << "no current animation";
  CameraAnimation path;
  path.keys.PushBack(Key(0.0f, Vec3(0, 0, 0)));
  path.keys.PushBack(Key(4.0f, Vec3(8, 0, 0)));
  path.forReplays = true;
  path.replayStartTime = 10.0;
  const u32 index = list.Add(path);
  EXPECT_FALSE(list.PoseForReplay(11.0, pose)) << "not current";
  list.SetCurrent(index);
  // The path moves 2 units a second from replay time 10, so 11.0 gives x = 2 and 13.5 gives x = 7.
  // Both ends of the span are outside it: 10.0 and 14.0 do not follow.
  const struct {
    f64 replayTime;
    bool follows;
    f32 x;
  } cases[] = {{10.0, false, 0}, {11.0, true, 2.0f}, {13.5, true, 7.0f}, {14.0, false, 0}, {9.0, false, 0}};
  for (const auto& c : cases) {
    pose = CameraAnimationPose{};
    // A position the path never takes, so a refused call that still wrote to the pose would be
    // noticed.
    pose.position = Vec3(-1, -1, -1);
    EXPECT_EQ(list.PoseForReplay(c.replayTime, pose), c.follows) << c.replayTime;
    if (c.follows) {
      EXPECT_NEAR(pose.position.x, c.x, 1e-4f) << c.replayTime;
      // Following also moves the current animation's own time, counted from replayStartTime.
      EXPECT_FLOAT_EQ(list.Current()->time, static_cast<f32>(c.replayTime - 10.0));
    } else {
      EXPECT_EQ(pose.position, Vec3(-1, -1, -1)) << "untouched at " << c.replayTime;
    }
  }
  // Time 11.0 was followed a moment ago, so the cleared flag alone causes the refusal.
  list.Current()->forReplays = false;
  EXPECT_FALSE(list.PoseForReplay(11.0, pose)) << "not marked for replays";
  list.Clear();
  EXPECT_EQ(list.Current(), nullptr) << "a reload leaves none current";
  EXPECT_EQ(list.Count(), 0u);
}
}  // namespace
}  // namespace Game_Cinematics_CameraAnimations_test
