// The bot controller's world-free arithmetic: the speed cap, the ground steering's stuck detector and
// turning around, the clearance map and the drive classes.
#include "Game/Car/CarAi/CarAiSteer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace Game_Car_CarAi_CarAiSteer_test {
using namespace CarAiSteer;

TEST(CarAiCapSpeed, HeadroomSetsTheCapAndBrakingIsLeftAlone) {
  struct Case {
    f32 throttle, wheel, limit, expected;
    const char* why;
  } cases[] = {
      {1.0f, 5.0f, 10.0f, 1.0f, "a metre per second of headroom or more: no cap"},
      {1.0f, 9.5f, 10.0f, 0.5f, "the headroom is the cap below 1 m/s"},
      {1.0f, 9.98f, 10.0f, 0.007874016f, "a sliver of headroom keeps the smallest throttle"},
      {1.0f, 11.0f, 10.0f, 0.0f, "over the limit: no throttle"},
      {-1.0f, 11.0f, 10.0f, -1.0f, "a throttle against the wheel speed brakes and stays"},
      {-1.0f, -11.0f, 10.0f, 0.0f, "reversing counts by magnitude"},
      {0.8f, 0.05f, 0.5f, 0.5f, "a wheel speed below 0.1 counts as standing"},
  };
  for (const Case& c : cases) {
    f32 t = c.throttle;
    CapSpeed(t, c.wheel, c.limit);
    EXPECT_NEAR(t, c.expected, 1e-6f) << c.why;
  }
}

namespace {
// One think at 60 Hz, the car then moving `speed` along its nose (-z at heading 0).
void Think(GroundSteerInput& in, GroundSteerState& st, CarAiDriveControls& c) {
  GroundSteer(in, st, c);
  in.z -= in.speed * in.dt;
}

// A car pushing straight ahead at a target in front, at the given speed, for `seconds` at 60 Hz.
void Push(GroundSteerState& st, CarAiDriveControls& c, f32 speed, f32 seconds) {
  GroundSteerInput in;
  in.localX = 0.0f;
  in.localZ = -1.0f;
  in.headingAngle = 0.0f;
  in.speed = speed;
  in.dt = 1.0f / 60.0f;
  in.driveFlags = kDriveHasMovers;
  for (f32 t = 0.0f; t < seconds; t += in.dt) Think(in, st, c);
}
}  // namespace

TEST(CarAiGroundSteer, ACarPushingAgainstAWallBacksOutForTwoSecondsThenDrivesOn) {
  GroundSteerState st;
  st.stuckTimer = 3.0f;
  CarAiDriveControls c;
  c.throttle = 1.0f;
  Push(st, c, 0.2f, 2.9f);  // speed below the throttle: not moving as asked
  EXPECT_FALSE(st.stuck);
  EXPECT_GT(c.throttle, 0.0f);
  Push(st, c, 0.2f, 0.2f);
  EXPECT_TRUE(st.stuck) << "three seconds without progress";
  EXPECT_LT(c.throttle, 0.0f) << "backing out";
  // The back-out runs two seconds from its start (its first frames, the car still creeping ahead, count).
  Push(st, c, -0.2f, 1.7f);
  EXPECT_TRUE(st.stuck);
  Push(st, c, -0.2f, 0.3f);
  EXPECT_FALSE(st.stuck) << "two seconds of backing out";
  EXPECT_GT(c.throttle, 0.0f);
}

TEST(CarAiGroundSteer, ABackOutEndsAfterTwoSecondsWhateverBecameOfItsThrottle) {
  // Once backing out, each think's throttle is what the drive made of the steering's reverse command
  // (`zeroed`: the edge brake or a speed cap left none), while the car moves at `speed`.
  struct Case {
    bool zeroed;
    f32 speed;
    const char* why;
  } cases[] = {
      {true, 0.0f, "the throttle zeroed after every steering think, the car standing"},
      {true, 0.3f, "the throttle zeroed, the car sliding slowly ahead"},
      {false, 3.0f, "reversing at full throttle while another car shoves it forwards faster"},
      {false, -0.2f, "backing out slowly as asked"},
  };
  for (const Case& k : cases) {
    GroundSteerState st;
    st.stuckTimer = 3.0f;
    CarAiDriveControls c;
    c.throttle = 1.0f;
    Push(st, c, 0.0f, 3.1f);
    ASSERT_TRUE(st.stuck) << k.why;
    GroundSteerInput in;
    in.localZ = -1.0f;
    in.speed = k.speed;
    in.dt = 1.0f / 60.0f;
    in.driveFlags = kDriveHasMovers;
    f32 t = 0.0f;
    for (; st.stuck && t < 10.0f; t += in.dt) {
      GroundSteer(in, st, c);
      if (k.zeroed) c.throttle = 0.0f;
    }
    EXPECT_FALSE(st.stuck) << k.why;
    EXPECT_NEAR(t, kStuckBackOut, 0.1f) << k.why;
    EXPECT_NEAR(st.stuckTimer, kStuckRestart, 1e-6f) << k.why << ": the watch starts again";
  }
}

TEST(CarAiGroundSteer, TheStuckWatchCountsACarRockedBackAndLeavesOneRollingBackAlone) {
  // Full throttle ahead at each speed for 3.1 s: whether the car then backs out, and where its timer
  // stands (from 3 s, within `slack`; -1 marks "backing out, timer restarted at 2 s").
  struct Case {
    f32 speed;
    bool stuck;
    f32 timer, slack;
    const char* why;
  } cases[] = {
      {-0.05f, true, -1.0f, 0.0f, "pushed back a few centimetres a second by what it pushes against: it stands"},
      {-0.9f, true, -1.0f, 0.0f, "creeping back slower than the throttle asks forwards"},
      {-3.0f, false, 3.0f, 1e-4f, "rolling back fast (braking, turned round): the watch holds"},
      {0.5f, true, -1.0f, 0.0f, "creeping forwards slower than asked"},
      {5.0f, false, 3.0f - 4.0f / 60.0f, 4.0f / 60.0f, "driving as asked: restarted each half metre (six frames)"},
  };
  for (const Case& k : cases) {
    GroundSteerState st;
    st.stuckTimer = 3.0f;
    CarAiDriveControls c;
    c.throttle = 1.0f;
    Push(st, c, k.speed, 3.1f);
    EXPECT_EQ(st.stuck, k.stuck) << k.why;
    if (k.timer < 0.0f) {
      EXPECT_GT(st.stuckTimer, 1.8f) << k.why;
      EXPECT_LE(st.stuckTimer, kStuckBackOut) << k.why;
      EXPECT_LT(c.throttle, 0.0f) << k.why << ": backing out";
    } else {
      EXPECT_NEAR(st.stuckTimer, k.timer, k.slack) << k.why;
    }
  }
}

TEST(CarAiGroundSteer, ASpeedCapThatZeroesAStandingCarsThrottleDoesNotStretchItsWatch) {
  // Full throttle ahead at a target 20 degrees off, the drive zeroing the throttle after every
  // `zeroEvery`-th think (1: always) as a speed cap reading the spinning wheels of a car pushing into
  // another does, the car moving at `speed`: whether and when it backs out.
  struct Case {
    u32 zeroEvery;
    f32 speed;
    bool backsOut;
    const char* why;
  } cases[] = {
      {3, 0.0f, true, "standing, every third throttle zeroed"},
      {2, 0.0f, true, "standing, every second throttle zeroed"},
      {1, 0.0f, true, "standing, every throttle zeroed"},
      {1, 2.0f, false, "coasting with no throttle: it moves"},
  };
  for (const Case& k : cases) {
    GroundSteerInput in;
    in.localX = 0.34f;
    in.localZ = -0.94f;
    in.headingAngle = 20.0f;
    in.speed = k.speed;
    in.dt = 1.0f / 60.0f;
    in.driveFlags = kDriveHasMovers | kDriveUniform;
    GroundSteerState st;
    st.stuckTimer = kStuckRestart;
    CarAiDriveControls c;
    c.throttle = 1.0f;
    f32 t = 0.0f;
    for (u32 frame = 1; !st.stuck && t < 10.0f; ++frame, t += in.dt) {
      GroundSteer(in, st, c);
      if (frame % k.zeroEvery == 0) c.throttle = 0.0f;
      in.z -= in.speed * in.dt;
    }
    EXPECT_EQ(st.stuck, k.backsOut) << k.why;
    if (k.backsOut) {
      EXPECT_LT(t, 3.1f) << k.why << ": three seconds, as for a car whose throttle is left alone";
    }
  }
}

TEST(CarAiGroundSteer, ACarRockedInPlaceBacksOutThoughItSwingsForwardFasterThanAsked) {
  // Pinned in a corner at half throttle: the car rocks, a frame in four swinging forward faster than
  // its command, and stays within a few centimetres. Those swings restarted the watch for as long as
  // the rocking lasted; it must back out as a standing car does.
  GroundSteerInput in;
  in.localZ = -1.0f;
  in.dt = 1.0f / 60.0f;
  in.driveFlags = kDriveHasMovers;
  in.x = 77.5f;
  in.z = 77.8f;
  GroundSteerState st;
  st.stuckTimer = 3.0f;
  CarAiDriveControls c;
  f32 t = 0.0f;
  for (int frame = 0; t < 5.0f && !st.stuck; ++frame, t += in.dt) {
    in.speed = frame % 4 == 0 ? 0.6f : -0.02f;
    in.z = 77.8f + (frame % 4 == 0 ? 0.01f : 0.0f);
    if (!st.stuck) c.throttle = 0.5f;  // the speed cap after the steering eases it to half
    GroundSteer(in, st, c);
  }
  EXPECT_TRUE(st.stuck);
  EXPECT_LT(t, 3.1f) << "three seconds, as for a car standing still";
  EXPECT_LT(c.throttle, 0.0f) << "backing out";
}

TEST(CarAiGroundSteer, BackOutsThatDoNotMoveTheCarAlternateWithFullLockDrivesTheOtherWay) {
  // A car hung on a ledge: full throttle ahead at a target 20 degrees to the right, and it never
  // moves, whatever it is asked. Each escape in a row, a second into it: throttle and steering.
  struct Case {
    f32 throttle, steer;
    const char* why;
  } escapes[] = {
      {-0.8f, -0.5f, "first: the plain back-out, the wheels turned against the target"},
      {1.0f, 1.0f, "the back-out did not move it: forwards, full throttle, full lock towards the target"},
      {-0.8f, -0.5f, "then backing out again"},
      {1.0f, -1.0f, "and forwards with the other lock"},
      {-0.8f, -0.5f, "the round starts over"},
      {1.0f, 1.0f, "full lock towards the target again"},
  };
  GroundSteerInput in;
  in.localX = 0.34f;
  in.localZ = -0.94f;
  in.headingAngle = 20.0f;
  in.speed = 0.0f;
  in.dt = 1.0f / 60.0f;
  in.driveFlags = kDriveHasMovers;
  GroundSteerState st;
  st.stuckTimer = 3.0f;
  CarAiDriveControls c;
  c.throttle = 1.0f;
  auto run = [&](f32 seconds) {
    for (f32 t = 0.0f; t < seconds; t += in.dt) Think(in, st, c);
  };
  // Frames until the back-out flag reads `stuck` (at most `seconds`).
  auto until = [&](bool stuck, f32 seconds) {
    for (f32 t = 0.0f; t < seconds && st.stuck != stuck; t += in.dt) Think(in, st, c);
    return st.stuck == stuck;
  };
  for (const Case& k : escapes) {
    ASSERT_TRUE(until(true, 3.1f)) << k.why << ": three seconds without moving";
    run(1.0f);
    ASSERT_TRUE(st.stuck) << k.why;
    EXPECT_NEAR(c.throttle, k.throttle, 1e-5f) << k.why;
    EXPECT_NEAR(c.steer, k.steer, 1e-5f) << k.why;
    ASSERT_TRUE(until(false, 1.1f)) << k.why << ": each escape lasts two seconds";
  }
  // Once the car drives as asked the count starts again: its next escape is the plain back-out.
  in.speed = 5.0f;
  run(0.5f);
  EXPECT_EQ(st.escapes, 0);
  in.speed = 0.0f;
  ASSERT_TRUE(until(true, 3.1f));
  EXPECT_EQ(st.escapes, 1);
  EXPECT_LT(c.throttle, 0.0f);
  run(1.0f);
  EXPECT_NEAR(c.steer, -0.5f, 1e-5f);
}

TEST(CarAiEdgeBrake, ACarBrakesShortOfTheMeshsEndOnlyWhenItCouldNotStopThere) {
  // At 12 m/s with a quarter second to react: 2.5 + 3 + 18 = 23.5 m to stop.
  const f32 reach = EdgeStoppingReach(12.0f, 2.5f, 0.25f);
  EXPECT_NEAR(reach, 23.5f, 1e-4f);
  struct Case {
    f32 throttle, forward, travel, freeWay, expected;
    const char* why;
  } cases[] = {
      {0.5f, 12.0f, 12.0f, 10.0f, -1.0f, "fast towards the end, short of room: counter-throttle"},
      {0.5f, 12.0f, 12.0f, 23.5f, 0.5f, "room to stop: the throttle stays"},
      {0.5f, 12.0f, 12.0f, 0.0f, -1.0f, "its way already ends off the mesh"},
      {-1.0f, -5.0f, 5.0f, 3.0f, 1.0f, "backing out towards the end: forward throttle brakes"},
      {0.7f, 0.2f, 8.0f, 2.0f, 0.0f, "sliding sideways: no drive"},
      {1.0f, 1.5f, 1.5f, 0.0f, 1.0f, "slower than 2 m/s: left alone (a car a crawl from the end stops in time)"},
  };
  for (const Case& k : cases)
    EXPECT_FLOAT_EQ(EdgeBrake(k.throttle, k.forward, k.travel, k.freeWay, reach), k.expected) << k.why;
}

// How long a counter-throttle takes to bite follows the drive's throttle smoothing (0.2 s a unit) and
// where the smoothed throttle stands along the travel.
TEST(CarAiEdgeBrake, TheReactionCountsTheFramesAndTheSmoothedThrottleStillToTurn) {
  const f32 frame = 1.0f / 30.0f;
  struct Case {
    f32 drive, smoothing, expected;
    const char* why;
  } cases[] = {
      {1.0f, 0.2f, 2.0f * frame + 0.3f, "full throttle on: 0.2 s to pass zero, half the 0.2 s ramp"},
      {0.5f, 0.2f, 2.0f * frame + 0.2f, "half throttle on"},
      {-1.0f, 0.2f, 2.0f * frame + 0.1f, "already braking: the ramp again should it let go"},
      {1.0f, 0.0f, 2.0f * frame, "no smoothing: the frames alone"},
  };
  for (const Case& k : cases) EXPECT_NEAR(EdgeBrakeReaction(k.drive, k.smoothing, frame), k.expected, 1e-5f) << k.why;
}

TEST(CarAiGroundSteer, AMovingCarIsNeverStuckAndAnAirborneOneResets) {
  GroundSteerState st;
  CarAiDriveControls c;
  c.throttle = 1.0f;
  Push(st, c, 5.0f, 10.0f);
  EXPECT_FALSE(st.stuck);
  EXPECT_GE(st.stuckTimer, 3.0f - 7.0f / 60.0f) << "restarted each half metre";
  GroundSteerInput in;
  in.groundContact = false;
  in.localZ = -1.0f;
  st.stuckTimer = 0.5f;
  GroundSteer(in, st, c);
  EXPECT_FLOAT_EQ(st.stuckTimer, 3.0f);
}

TEST(CarAiGroundSteer, AnOmnidirectionalCarPinnedAtAnyBearingBacksOutAndOneMovingAsAskedDoesNot) {
  // A hover (or legs, augers) car: its throttle and strafe drive it towards the target at each bearing
  // (degrees right of its nose). Pinned against a wall it must back out within three seconds, whatever
  // the bearing; moving the way it is asked (forward and side speed along its command) it never does.
  const f32 bearings[] = {0.0f, 26.565f, -26.565f, 45.0f, 90.0f, 150.0f};
  for (f32 deg : bearings) {
    const f32 rad = deg * 3.14159265f / 180.0f;
    GroundSteerInput in;
    in.localX = std::sin(rad);
    in.localZ = -std::cos(rad);
    in.headingAngle = -deg;
    in.dt = 1.0f / 60.0f;
    in.driveFlags = kDriveHasMovers | kDriveUniform | kDriveNonWheel;
    GroundSteerState st;
    st.stuckTimer = 3.0f;
    CarAiDriveControls c;
    bool backedOut = false;
    for (f32 t = 0.0f; t < 3.1f && !backedOut; t += in.dt) {
      GroundSteer(in, st, c);
      backedOut = st.stuck;
    }
    EXPECT_TRUE(backedOut) << deg << " degrees: pinned, it backs out";
    // Backing out drives away from the target.
    EXPECT_LE(c.throttle * -in.localZ + c.strafe * -in.localX, 0.0f) << deg << " degrees";

    GroundSteerState moving;
    moving.stuckTimer = 3.0f;
    CarAiDriveControls m;
    for (f32 t = 0.0f; t < 10.0f; t += in.dt) {
      GroundSteer(in, moving, m);
      in.z -= 6.0f * in.dt;  // only the distance counts for the watch
      // 6 m/s along the commanded way: forward with the throttle, to -x with a positive strafe.
      const f32 size = std::sqrt(m.throttle * m.throttle + m.strafe * m.strafe);
      in.speed = size > 0.0f ? 6.0f * m.throttle / size : 0.0f;
      in.sideSpeed = size > 0.0f ? -6.0f * m.strafe / size : 0.0f;
    }
    EXPECT_FALSE(moving.stuck) << deg << " degrees: moving as asked";
    EXPECT_EQ(moving.escapes, 0) << deg << " degrees";
    in.speed = in.sideSpeed = 0.0f;
  }
}

TEST(CarAiGroundSteer, TheAvoidancesSharpTurnsRestartTheWatchAtMostOnceInThreeSeconds) {
  // The rule alone: a turn of more than 90 degrees restarts it, a gentler one or one while backing out
  // does not, and a second within 6 s of the last does not.
  f64 last = -1.0e9;
  EXPECT_FALSE(AvoidanceRestartsWatch(false, 0.2f, 0.0, last)) << "a turn under 90 degrees";
  EXPECT_FALSE(AvoidanceRestartsWatch(true, -1.0f, 0.0, last)) << "backing out";
  EXPECT_TRUE(AvoidanceRestartsWatch(false, -1.0f, 1.0, last)) << "the car turns round";
  EXPECT_FALSE(AvoidanceRestartsWatch(false, -1.0f, 6.9, last)) << "again within 6 s";
  EXPECT_TRUE(AvoidanceRestartsWatch(false, -1.0f, 7.0, last)) << "6 s after the last";

  // A car pinned at a gate whose chosen side flips every think: it still backs out, 3 s after the one
  // restart the flips give it.
  GroundSteerInput in;
  in.localZ = -1.0f;
  in.dt = 1.0f / 60.0f;
  in.driveFlags = kDriveHasMovers;
  GroundSteerState st;
  st.stuckTimer = 3.0f;
  CarAiDriveControls c;
  c.throttle = 1.0f;
  last = -1.0e9;
  f64 now = 0.0;
  while (!st.stuck && now < 10.0) {
    now += in.dt;
    if (AvoidanceRestartsWatch(st.stuck, -1.0f, now, last)) st.stuckTimer = kStuckRestart;
    GroundSteer(in, st, c);
  }
  EXPECT_TRUE(st.stuck);
  EXPECT_LT(now, 3.1);
  EXPECT_LT(c.throttle, 0.0f) << "backing out";
}

TEST(CarAiGroundSteer, ATargetBehindASlowCarTurnsItAroundUntilWithin45Degrees) {
  GroundSteerState st;
  CarAiDriveControls c;
  GroundSteerInput in;
  in.driveFlags = kDriveHasMovers;
  in.dt = 1.0f / 60.0f;
  in.speed = 3.0f;
  in.headingAngle = 120.0f;
  GroundSteer(in, st, c);
  EXPECT_EQ(st.turnBack, 1);
  EXPECT_FLOAT_EQ(c.throttle, -1.0f) << "reverses while turning";
  in.headingAngle = 60.0f;
  in.speed = -2.0f;
  GroundSteer(in, st, c);
  EXPECT_EQ(st.turnBack, 1);
  in.headingAngle = 40.0f;
  GroundSteer(in, st, c);
  EXPECT_EQ(st.turnBack, 2);
  EXPECT_FLOAT_EQ(c.throttle, 1.0f);
  GroundSteer(in, st, c);
  EXPECT_EQ(st.turnBack, 2) << "still reversing faster than 1 m/s";
  in.speed = -0.5f;
  GroundSteer(in, st, c);
  EXPECT_EQ(st.turnBack, 0);
  // A fast car turns only beyond 135 degrees.
  GroundSteerState fast;
  in.speed = 12.0f;
  in.headingAngle = 120.0f;
  GroundSteer(in, fast, c);
  EXPECT_EQ(fast.turnBack, 0);
  in.headingAngle = 140.0f;
  GroundSteer(in, fast, c);
  EXPECT_EQ(fast.turnBack, 1);
}

TEST(CarAiGroundSteer, AWheeledCarBacksRoundInsteadOfStandingWithItsWheelsTurned) {
  // Plain wheels are a uniform drive but cannot turn on the spot: standing with no throttle and full
  // lock, rolling back a little, the car never moved and never counted as stuck.
  GroundSteerState st;
  CarAiDriveControls c;
  GroundSteerInput in;
  in.driveFlags = kDriveHasMovers | kDriveUniform;
  in.dt = 1.0f / 60.0f;
  in.speed = -0.05f;
  in.headingAngle = 150.0f;
  for (int frame = 0; frame < 60; ++frame) {
    GroundSteer(in, st, c);
    ASSERT_EQ(st.turnBack, 1);
    EXPECT_FLOAT_EQ(c.throttle, -1.0f) << "backs round";
    EXPECT_FLOAT_EQ(c.steer, -1.0f) << "the wheels turned against the target while rolling back";
  }
  in.headingAngle = 30.0f;
  GroundSteer(in, st, c);
  EXPECT_EQ(st.turnBack, 2);
  EXPECT_FLOAT_EQ(c.throttle, 1.0f);
}

TEST(CarAiGroundSteer, AWheeledCarStandingWhileItBacksRoundCountsAsStuck) {
  // Two wheeled cars locked together while backing round: full reverse, full lock, neither moves more
  // than a few centimetres a second, whichever side the target lies on and whichever way they creep.
  struct Case {
    f32 heading, speed;
  } cases[] = {{67.0f, 0.2f}, {-71.0f, -0.2f}, {67.0f, -0.2f}, {-71.0f, 0.2f}};
  for (const Case& k : cases) {
    GroundSteerState st;
    st.turnBack = 1;
    st.stuckTimer = 3.0f;
    CarAiDriveControls c;
    GroundSteerInput in;
    in.driveFlags = kDriveHasMovers | kDriveUniform;
    in.dt = 1.0f / 60.0f;
    in.headingAngle = k.heading;
    in.speed = k.speed;
    for (f32 t = 0.0f; t < 3.1f; t += in.dt) GroundSteer(in, st, c);
    EXPECT_TRUE(st.stuck) << "heading " << k.heading << ", creeping at " << k.speed;
    EXPECT_FLOAT_EQ(c.throttle, 1.0f) << "heading " << k.heading << ": the back-out of a car backing round drives ahead";
  }
}

TEST(CarAiGroundSteer, ABackOutDrivesAwayFromWhatHeldTheCarWhateverItsTurningRoundBecomes) {
  // A wheeled car that stands (speed 0) under its own steering towards a target at `heading`, which
  // swings to `later` `at` seconds after the start (-1: never); the mesh's end may lie close ahead of
  // it and behind it. Through the whole back-out that follows (two seconds), its throttle keeps one
  // sign and its steering one value (NAN: the steering is not looked at); at its end the car is in the
  // turning-round state `turnBack`.
  const f32 never = -1.0f, none = NAN;
  struct Case {
    f32 heading, later, at;
    bool endAhead, endBehind;
    f32 throttleSign, steer;
    i32 turnBack;
    const char* why;
  } cases[] = {
      {20.0f, 150.0f, 4.0f, false, false, -1.0f, none, 1,
       "pushing into a wall, its target swings behind while it backs out: it goes on reversing (it began to "
       "back round and drove forwards into the wall)"},
      {20.0f, 150.0f, 2.5f, false, false, -1.0f, 0.0f, 1,
       "pushed forwards for most of its watch, then began to back round: straight back"},
      {150.0f, 150.0f, never, false, false, 1.0f, 1.0f, 1,
       "backing round, its rear against another car: forwards, the wheels turned towards the target"},
      {150.0f, 150.0f, never, true, false, -1.0f, 0.0f, 1,
       "backing round in a corner, facing the wall: straight back, away from the wall"},
      {150.0f, 150.0f, never, false, true, 1.0f, 1.0f, 1, "backing round with the mesh's end behind: forwards"},
      {150.0f, 150.0f, never, true, true, 1.0f, 1.0f, 1, "both ends close: away from the way it pushed"},
      {20.0f, 20.0f, never, true, false, -1.0f, -0.05f, 0, "pushing into a wall ahead: backwards, nearly straight"},
      {20.0f, 20.0f, never, false, true, 1.0f, 0.05f, 0,
       "pushing forwards with the mesh's end close behind: forwards again, not into the end"},
  };
  for (const Case& k : cases) {
    GroundSteerInput in;
    in.driveFlags = kDriveHasMovers | kDriveUniform;
    in.dt = 1.0f / 60.0f;
    in.headingAngle = k.heading;
    in.endAhead = k.endAhead;
    in.endBehind = k.endBehind;
    GroundSteerState st;
    st.stuckTimer = kStuckRestart;
    CarAiDriveControls c;
    f32 t = 0.0f;
    auto think = [&] {
      if (k.at >= 0.0f && t >= k.at) in.headingAngle = k.later;
      GroundSteer(in, st, c);
      t += in.dt;
    };
    while (!st.stuck && t < 3.5f) think();
    ASSERT_TRUE(st.stuck) << k.why;
    const f32 steer = c.steer;
    u32 frames = 0, wrongThrottle = 0, otherSteer = 0;
    for (; st.stuck && frames < 200; ++frames) {
      if (c.throttle * k.throttleSign <= 0.0f) ++wrongThrottle;
      if (std::fabs(c.steer - steer) > 1e-6f) ++otherSteer;
      think();
    }
    EXPECT_NEAR(frames * in.dt, kStuckBackOut, 0.05f) << k.why;
    EXPECT_EQ(wrongThrottle, 0u) << k.why;
    EXPECT_EQ(st.turnBack, k.turnBack) << k.why;
    if (!std::isnan(k.steer)) {
      EXPECT_NEAR(steer, k.steer, 1e-5f) << k.why;
      EXPECT_EQ(otherSteer, 0u) << k.why;
    }
  }
}

TEST(CarAiGroundSteer, ACarWedgedInACornerFacingTheWallAlternatesBackingOutStraightAndFullLockForwards) {
  // Its target behind it, the wall close ahead and nothing moving it: each escape in a row, a second
  // into it. The straight back-out comes first and every second time; in between the full-lock drives
  // the other way, to one side and then the other.
  struct Case {
    f32 throttle, steer;
    const char* why;
  } escapes[] = {
      {-1.0f, 0.0f, "straight back from the wall"},
      {1.0f, 1.0f, "forwards at full lock towards the target"},
      {-1.0f, 0.0f, "straight back again"},
      {1.0f, -1.0f, "forwards at the other lock"},
  };
  GroundSteerInput in;
  in.driveFlags = kDriveHasMovers | kDriveUniform;
  in.dt = 1.0f / 60.0f;
  in.headingAngle = 160.0f;
  in.endAhead = true;
  GroundSteerState st;
  st.stuckTimer = kStuckRestart;
  CarAiDriveControls c;
  auto until = [&](bool stuck, f32 seconds) {
    for (f32 t = 0.0f; t < seconds && st.stuck != stuck; t += in.dt) GroundSteer(in, st, c);
    return st.stuck == stuck;
  };
  for (const Case& k : escapes) {
    ASSERT_TRUE(until(true, 3.1f)) << k.why << ": backing round without moving for three seconds";
    EXPECT_EQ(st.turnBack, 1) << k.why;
    for (f32 t = 0.0f; t < 1.0f; t += in.dt) GroundSteer(in, st, c);
    ASSERT_TRUE(st.stuck) << k.why;
    EXPECT_FLOAT_EQ(c.throttle, k.throttle) << k.why;
    EXPECT_FLOAT_EQ(c.steer, k.steer) << k.why;
    ASSERT_TRUE(until(false, 1.1f)) << k.why;
    EXPECT_FLOAT_EQ(c.throttle, -1.0f) << k.why << ": then backing round again";
  }
}

TEST(CarAiGroundSteer, WithTheMeshsEdgeCloseBehindACarTurnsForwardsInsteadOfBackingRound) {
  // A slow car with its target behind, at the given heading, one think from the given turn-around
  // state: whether the mesh ends behind it decides between backing round and turning forwards.
  struct Case {
    i32 turnBack;
    f32 heading;
    f32 speed;
    bool rearBlocked;
    i32 turnBackAfter;
    f32 throttle, steer;
    const char* why;
  } cases[] = {
      {0, 120.0f, 2.0f, false, 1, -1.0f, 1.0f, "open ground behind: backs round"},
      {0, 120.0f, 2.0f, true, 0, 0.5f, 1.0f, "edge behind: full lock forwards, eased throttle"},
      {0, -170.0f, 12.0f, true, 0, 0.5f, -1.0f, "a fast car past 135 degrees turns forwards too"},
      {1, 90.0f, -2.0f, false, 1, -1.0f, -1.0f, "backing round on open ground goes on"},
      {1, 90.0f, -2.0f, true, 2, 1.0f, 0.0f, "the edge comes close while backing round: drives off it"},
      {1, 30.0f, -2.0f, true, 2, 1.0f, 0.0f, "within 45 degrees the turn ends as before"},
  };
  for (const Case& k : cases) {
    GroundSteerState st;
    st.turnBack = k.turnBack;
    CarAiDriveControls c;
    GroundSteerInput in;
    in.driveFlags = kDriveHasMovers;
    in.dt = 1.0f / 60.0f;
    in.headingAngle = k.heading;
    in.speed = k.speed;
    in.rearBlocked = k.rearBlocked;
    GroundSteer(in, st, c);
    EXPECT_EQ(st.turnBack, k.turnBackAfter) << k.why;
    EXPECT_FLOAT_EQ(c.throttle, k.throttle) << k.why;
    EXPECT_FLOAT_EQ(c.steer, k.steer) << k.why;
  }
  // A car turning forwards at the edge never backs round while the edge stays close behind, and does
  // once the ground behind it opens again.
  GroundSteerState st;
  CarAiDriveControls c;
  GroundSteerInput in;
  in.driveFlags = kDriveHasMovers;
  in.dt = 1.0f / 60.0f;
  in.headingAngle = 150.0f;
  in.speed = 1.0f;
  in.rearBlocked = true;
  for (int frame = 0; frame < 120; ++frame) {
    GroundSteer(in, st, c);
    ASSERT_EQ(st.turnBack, 0);
    ASSERT_GT(c.throttle, 0.0f);
  }
  in.rearBlocked = false;
  GroundSteer(in, st, c);
  EXPECT_EQ(st.turnBack, 1);
  EXPECT_FLOAT_EQ(c.throttle, -1.0f);
}

TEST(CarAiGroundSteer, NormalDrivingSteersFullyAt40DegreesAndEasesTheThrottle) {
  GroundSteerState st;
  CarAiDriveControls c;
  GroundSteerInput in;
  in.driveFlags = kDriveHasMovers;
  in.speed = 5.0f;
  in.headingAngle = 40.0f;
  GroundSteer(in, st, c);
  EXPECT_FLOAT_EQ(c.steer, 1.0f);
  EXPECT_FLOAT_EQ(c.throttle, 0.5f);
  in.headingAngle = -10.0f;
  GroundSteer(in, st, c);
  EXPECT_FLOAT_EQ(c.steer, -0.25f);
  EXPECT_FLOAT_EQ(c.throttle, 1.0f);
}

TEST(CarAiClearanceMap, EdgeHitsSpreadTowardTheRadius) {
  ClearanceMap m;
  m.AddEdgeHit(16, 0.0f, 4.0f);
  EXPECT_FLOAT_EQ(m.sector[16], 0.0f);
  EXPECT_FLOAT_EQ(m.sector[15], 2.0f);
  EXPECT_FLOAT_EQ(m.sector[14], 3.0f);
  EXPECT_FLOAT_EQ(m.sector[13], 3.5f);
  EXPECT_FLOAT_EQ(m.sector[17], 2.0f);
  EXPECT_FLOAT_EQ(m.sector[18], 3.0f);
  EXPECT_EQ(m.sector[24], FLT_MAX) << "beyond seven sectors nothing changes";
}

TEST(CarAiClearanceMap, ObstacleRangesAreEnteredOnlyFromSectorZeroAndWrapAboveThirtyOne) {
  ClearanceMap m;
  m.AddObstacle(-3.2f, -3.0f, 5.0f);  // starts below sector 0
  for (f32 v : m.sector) EXPECT_EQ(v, FLT_MAX);
  m.AddObstacle(3.0f, 3.4f, 7.0f);  // sectors 31 .. 33 -> 31, 0, 1
  EXPECT_FLOAT_EQ(m.sector[31], 7.0f);
  EXPECT_FLOAT_EQ(m.sector[0], 7.0f);
  EXPECT_FLOAT_EQ(m.sector[1], 7.0f);
  EXPECT_EQ(m.sector[2], FLT_MAX);
}

TEST(CarAiClearanceMap, ChoiceKeepsTheWaypointWhenFreeElseTheNearestFreeSide) {
  const Vec3 c(0, 0, -1), none;
  ClearanceMap free;
  bool found = false;
  EXPECT_EQ(free.Choose(10.0f, false, c, none, &found), 0);
  ClearanceMap m;
  for (u32 k = 14; k <= 19; ++k) m.sector[k] = 2.0f;
  EXPECT_EQ(m.Choose(10.0f, false, c, none, &found), -3) << "equal dot products: the negative side";
  const Vec3 previousRight = RotateY(c, 45.0f);
  EXPECT_EQ(m.Choose(10.0f, false, c, previousRight, &found), 4);
  ClearanceMap blocked;
  for (f32& v : blocked.sector) v = 1.0f;
  EXPECT_EQ(blocked.Choose(10.0f, false, c, none, &found), 0);
  EXPECT_FALSE(found);
}

TEST(CarAiDriveClasses, RunningGearFamilies) {
  struct Case {
    DriveCounts n;
    u8 expected;
    const char* why;
  } cases[] = {
      {{1, 0, false, false, false, false, 0}, kDriveHasMovers | kDriveHadMovers, "one wheel is no uniform drive"},
      {{4, 0, false, false, false, false, 0}, kDriveHasMovers | kDriveHadMovers | kDriveUniform, "four wheels"},
      {{4, 1, false, false, false, false, 0}, kDriveHasMovers | kDriveHadMovers, "wheels and an auger"},
      {{0, 0, false, true, false, true, 0}, kDriveHasMovers | kDriveHadMovers | kDriveUniform | kDriveNonWheel,
       "hover with legs"},
      {{0, 0, true, false, false, false, 0},
       kDriveHasMovers | kDriveHadMovers | kDriveKindZeroOnly | kDriveUniform | kDriveNonWheel, "kind 0 only"},
      {{0, 0, false, false, false, false, 2}, kDriveHasMovers | kDriveHadMovers, "propellers only"},
      {{0, 0, false, false, false, false, 0}, 0, "nothing that moves"},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyDrive(c.n, 0), c.expected) << c.why;
  EXPECT_EQ(ClassifyDrive(DriveCounts{}, kDriveHadMovers | kDriveHasWeapon | kDriveLongRange),
            kDriveHadMovers | kDriveHasWeapon | kDriveLongRange)
      << "had-movers is sticky and the weapon bits are kept";
}

TEST(CarAiClearanceMap, AnObstacleBoxAheadBlocksTheWaypointSectorsUnlessFarAboveOrBelow) {
  const Vec3 car, c(0, 0, -1);
  const Quat none(0, 0, 0, 1);
  ClearanceMap m;
  EXPECT_TRUE(EnterObstacleBox(m, car, c, Vec3(0, 0, -10), Vec3(2, 1, 1), none));
  EXPECT_NEAR(m.sector[16], 10.0f, 1e-4f) << "straight ahead at its centre's distance";
  EXPECT_NEAR(m.sector[15], 10.0f, 1e-4f) << "about 11 degrees wide each way";
  EXPECT_EQ(m.sector[8], FLT_MAX);
  ClearanceMap high;
  EXPECT_FALSE(EnterObstacleBox(high, car, c, Vec3(0, 14, -10), Vec3(2, 1, 1), none)) << "lowest corner 13 m up";
  EXPECT_EQ(high.sector[16], FLT_MAX);
  ClearanceMap right;
  EXPECT_TRUE(EnterObstacleBox(right, car, c, Vec3(10, 0, 0), Vec3(1, 1, 1), none));
  EXPECT_EQ(right.sector[16], FLT_MAX);
  bool found = false;
  EXPECT_EQ(right.Choose(5.0f, false, c, Vec3(), &found), 0) << "the way ahead stays free";
}

}  // namespace Game_Car_CarAi_CarAiSteer_test
