// A bot's figures in the battle run: the distance over the ground, the stuck time (no 2 m of
// progress for 5 s counts whole, from the start of the stillness), the shots, the hits and the route
// counts carried over a new car.
#include "Game/App/BattleBotFigures.h"

#include <gtest/gtest.h>

namespace Game_App_BattleBotFigures_test {
namespace {
constexpr f64 kStep = 0.1;

// Frames of a car moving from `from` by `perFrame` each frame, `frames` of them, from `start`.
f64 Drive(BattleBotFigures& b, Vec3& at, const Vec3& perFrame, u32 frames, f64 start) {
  f64 now = start;
  for (u32 i = 0; i < frames; ++i) {
    now += kStep;
    at = at + perFrame;
    b.Step(at, now, kStep, false);
  }
  return now;
}
}  // namespace

TEST(BattleBotFigures, StuckTimeCountsWholeStillnessPastFiveSecondsAndNothingShorter) {
  const struct {
    const char* what;
    Vec3 perFrame;
    u32 frames;
    f64 stuckMin, stuckMax;
  } cases[] = {
      {"driving 1 m a frame", Vec3(1, 0, 0), 100, 0.0, 0.0},
      {"still for 4.9 s", Vec3(), 49, 0.0, 0.0},
      {"still for 8 s: all 8 s count", Vec3(), 80, 7.95, 8.05},
      // 0.1 m a frame: 2 m every 2 s, progress each time.
      {"creeping 1 m/s", Vec3(0.1f, 0, 0), 100, 0.0, 0.0},
      // 0.01 m a frame: 2 m take 20 s, so the first 20 s are stillness.
      {"crawling 0.1 m/s for 10 s", Vec3(0.01f, 0, 0), 100, 9.95, 10.05},
      {"rising only (a flip)", Vec3(0, 0.5f, 0), 60, 5.95, 6.05},
  };
  for (const auto& c : cases) {
    BattleBotFigures b;
    Vec3 at(5, 0, 5);
    b.Step(at, 0.0, kStep, false);  // the first frame of a car starts the watch
    Drive(b, at, c.perFrame, c.frames, 0.0);
    EXPECT_GE(b.stuckSeconds, c.stuckMin) << c.what;
    EXPECT_LE(b.stuckSeconds, c.stuckMax) << c.what;
    EXPECT_NEAR(b.aliveSeconds, c.frames * kStep, 1e-6) << c.what;
  }
}

TEST(BattleBotFigures, TimeAtGripsWithTheTargetIsNoStillness) {
  BattleBotFigures b;
  f64 now = 0.0;
  b.Step(Vec3(), now, kStep, false);
  // 8 s of shoving its target on the spot, then 4 s still on its own: never 5 s of stillness.
  for (u32 i = 0; i < 80; ++i) b.Step(Vec3(), now += kStep, kStep, false, true);
  for (u32 i = 0; i < 40; ++i) b.Step(Vec3(), now += kStep, kStep, false, false);
  EXPECT_EQ(b.stuckSeconds, 0.0);
  // Two more seconds still: 6 s since the grip ended.
  for (u32 i = 0; i < 20; ++i) b.Step(Vec3(), now += kStep, kStep, false, false);
  EXPECT_NEAR(b.stuckSeconds, 6.0, 0.15);
}

TEST(BattleBotFigures, DistanceIsOverTheGroundAndARespawnIsNoDrive) {
  BattleBotFigures b;
  Vec3 at(0, 0, 0);
  b.Step(at, 0.0, kStep, false);
  f64 now = Drive(b, at, Vec3(0.3f, 0.2f, 0.4f), 10, 0.0);  // 0.5 m a frame over the ground
  EXPECT_NEAR(b.distance, 5.0, 1e-3);
  // Killed, then a new car 100 m away: nothing driven in between, and the new car's first frame
  // only starts the watch.
  b.Lost();
  at = Vec3(100, 0, 0);
  b.Step(at, now + 3.0, kStep, false);
  EXPECT_NEAR(b.distance, 5.0, 1e-3);
  // A jump of more than 10 m within one frame (a teleport) is no driving either.
  at = at + Vec3(0, 0, 30);
  b.Step(at, now + 3.1, kStep, false);
  EXPECT_NEAR(b.distance, 5.0, 1e-3);
  now = Drive(b, at, Vec3(1, 0, 0), 4, now + 3.1);
  EXPECT_NEAR(b.distance, 9.0, 1e-3);
  // A stillness that a death cuts short never adds up across the two cars.
  Drive(b, at, Vec3(), 40, now);
  b.Lost();
  b.Step(at, now + 10.0, kStep, false);
  Drive(b, at, Vec3(), 40, now + 10.0);
  EXPECT_EQ(b.stuckSeconds, 0.0);
}

TEST(BattleBotFigures, ShotsAreFirePressesHitsAreGrowthsOfTheDamageDealt) {
  BattleBotFigures b;
  const bool fire[] = {false, true, true, true, false, true, false, false, true};
  f64 now = 0.0;
  for (bool f : fire) b.Step(Vec3(), now += kStep, kStep, f);
  EXPECT_EQ(b.shots, 3u);
  // A press held over a death and a new car is a new press with the new car.
  b.Lost();
  b.Step(Vec3(), now += kStep, kStep, true);
  EXPECT_EQ(b.shots, 4u);
  for (f32 dealt : {0.0f, 0.0f, 12.5f, 12.5f, 30.0f, 31.0f, 31.0f}) b.Dealt(dealt);
  EXPECT_EQ(b.hits, 3u);
}

TEST(BattleBotFigures, RouteCountsOfEarlierCarsAreKept) {
  BattleBotFigures b;
  b.Routes(7, 3, 0);
  b.Routes(7, 9, 1);
  EXPECT_EQ(b.RouteQueries(), 9u);
  EXPECT_EQ(b.RouteFailures(), 1u);
  // A new car's controller counts from 0 again.
  b.Routes(12, 2, 0);
  EXPECT_EQ(b.RouteQueries(), 11u);
  EXPECT_EQ(b.RouteFailures(), 1u);
  b.Routes(12, 5, 2);
  EXPECT_EQ(b.RouteQueries(), 14u);
  EXPECT_EQ(b.RouteFailures(), 3u);
}

}  // namespace Game_App_BattleBotFigures_test
