// A bot's figures in the battle run: the distance over the ground, the stuck time (no 2 m of
// progress for 5 s counts whole, from the start of the stillness), and the route and shot counts
// carried over a new car.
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
    b.Step(at, now, kStep);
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
    b.Step(at, 0.0, kStep);  // the first frame of a car starts the watch
    Drive(b, at, c.perFrame, c.frames, 0.0);
    EXPECT_GE(b.stuckSeconds, c.stuckMin) << c.what;
    EXPECT_LE(b.stuckSeconds, c.stuckMax) << c.what;
    EXPECT_NEAR(b.aliveSeconds, c.frames * kStep, 1e-6) << c.what;
  }
}

TEST(BattleBotFigures, TimeAtGripsWithTheTargetIsNoStillness) {
  BattleBotFigures b;
  f64 now = 0.0;
  b.Step(Vec3(), now, kStep);
  // 8 s of shoving its target on the spot, then 4 s still on its own: never 5 s of stillness.
  for (u32 i = 0; i < 80; ++i) b.Step(Vec3(), now += kStep, kStep, true);
  for (u32 i = 0; i < 40; ++i) b.Step(Vec3(), now += kStep, kStep, false);
  EXPECT_EQ(b.stuckSeconds, 0.0);
  // Two more seconds still: 6 s since the grip ended.
  for (u32 i = 0; i < 20; ++i) b.Step(Vec3(), now += kStep, kStep, false);
  EXPECT_NEAR(b.stuckSeconds, 6.0, 0.15);
  // The time held on purpose is the engaged frames', and only theirs.
  EXPECT_NEAR(b.restSeconds, 8.0, 1e-6);
  EXPECT_NEAR(b.aliveSeconds, 14.0, 1e-6);
  // Engaged while driving (a pursuit at grips, a bot crossing its point) is no rest.
  Vec3 at;
  for (u32 i = 0; i < 30; ++i) b.Step(at = at + Vec3(0.5f, 0, 0), now += kStep, kStep, true);
  EXPECT_NEAR(b.restSeconds, 8.0, 1e-6);
}

TEST(BattleBotFigures, DistanceIsOverTheGroundAndARespawnIsNoDrive) {
  BattleBotFigures b;
  Vec3 at(0, 0, 0);
  b.Step(at, 0.0, kStep);
  f64 now = Drive(b, at, Vec3(0.3f, 0.2f, 0.4f), 10, 0.0);  // 0.5 m a frame over the ground
  EXPECT_NEAR(b.distance, 5.0, 1e-3);
  // Killed, then a new car 100 m away: nothing driven in between, and the new car's first frame
  // only starts the watch.
  b.Lost();
  at = Vec3(100, 0, 0);
  b.Step(at, now + 3.0, kStep);
  EXPECT_NEAR(b.distance, 5.0, 1e-3);
  // A jump of more than 10 m within one frame (a teleport) is no driving either.
  at = at + Vec3(0, 0, 30);
  b.Step(at, now + 3.1, kStep);
  EXPECT_NEAR(b.distance, 5.0, 1e-3);
  now = Drive(b, at, Vec3(1, 0, 0), 4, now + 3.1);
  EXPECT_NEAR(b.distance, 9.0, 1e-3);
  // A stillness that a death cuts short never adds up across the two cars.
  Drive(b, at, Vec3(), 40, now);
  b.Lost();
  b.Step(at, now + 10.0, kStep);
  Drive(b, at, Vec3(), 40, now + 10.0);
  EXPECT_EQ(b.stuckSeconds, 0.0);
}

TEST(BattleBotFigures, CountsOfEarlierCarsAreKept) {
  // Each row: the car's handle, its controller's route queries and failures, its weapons' shots;
  // then the totals over the bot's cars so far.
  const struct {
    u32 car, queries, failed, fired;
    u32 routes, failures, shots;
  } frames[] = {
      {7, 3, 0, 0, 3, 0, 0},
      {7, 9, 1, 40, 9, 1, 40},
      // A new car's controller and weapons count from 0 again.
      {12, 2, 0, 0, 11, 1, 40},
      {12, 5, 2, 6, 14, 3, 46},
      // A weapon part shot off takes its count along: the car's shots stay.
      {12, 5, 2, 1, 14, 3, 46},
      {12, 6, 2, 9, 15, 3, 49},
      // A car whose gun is gone from its first frame on (a respawn without it) fired nothing.
      {15, 0, 0, 0, 15, 3, 49},
  };
  BattleBotFigures b;
  for (const auto& f : frames) {
    b.Counts(f.car, f.queries, f.failed, f.fired);
    EXPECT_EQ(b.RouteQueries(), f.routes) << "car " << f.car << " fired " << f.fired;
    EXPECT_EQ(b.RouteFailures(), f.failures) << "car " << f.car << " fired " << f.fired;
    EXPECT_EQ(b.Shots(), f.shots) << "car " << f.car << " fired " << f.fired;
  }
}

const char* TestStateName(i32 state) {
  static const char* const names[] = {"ROOT", "ATTACK", "RAM"};
  return state >= 0 && state < 3 ? names[state] : "OTHER";
}

TEST(BattleBotFigures, StateTimesAddUpPerStateAndPrintInIdOrder) {
  BattleBotFigures b;
  char out[128];
  b.FormatStates(out, sizeof out, &TestStateName);
  EXPECT_STREQ(out, "-") << "no time in any state yet";
  // Frames in ATTACK, then ROOT, then ATTACK again; an idle machine and ids out of range count nowhere.
  for (int i = 0; i < 30; ++i) b.InState(1, kStep);
  b.InState(0, kStep);
  for (int i = 0; i < 12; ++i) b.InState(1, kStep);
  b.InState(-1, 5.0);
  b.InState(static_cast<i32>(BattleBotFigures::kStates), 5.0);
  b.InState(2, 0.04);  // under a tenth's half: not shown
  EXPECT_NEAR(b.stateSeconds[1], 4.2, 1e-9);
  EXPECT_NEAR(b.stateSeconds[0], 0.1, 1e-9);
  b.FormatStates(out, sizeof out, &TestStateName);
  EXPECT_STREQ(out, "ROOT:0.1,ATTACK:4.2");
  // Too little room ends the text after the last whole entry, never inside one.
  char small[14];
  b.FormatStates(small, sizeof small, &TestStateName);
  EXPECT_STREQ(small, "ROOT:0.1");
}

}  // namespace Game_App_BattleBotFigures_test
