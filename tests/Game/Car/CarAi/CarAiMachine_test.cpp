// The behaviour state machine, the vocabulary's texts and the aim and fire model.
#include <gtest/gtest.h>

#include <cmath>

#include "Core/Math/SharedRandom.h"
#include "Game/Car/CarAi/CarAi.h"
#include "Game/Car/CarAi/CarAiTypes.h"

namespace Game_Car_CarAi_CarAiMachine_test {
namespace {
// Shared by the three callbacks through their void pointer: each one counts its call in the slot
// of its state id, and One reads script to choose its result. A test sets script between runs to
// steer the same machine down another path.
struct Owner {
  i32 calls[4] = {0, 0, 0, 0};
  StateMachine* machine = nullptr;
  i32 script = 0;  // what state 1 does
};
// Hands back what SetState returns, which is kAgain for a known id, so the machine goes on to One
// within the same Run.
i32 Zero(void* o, i32*) {
  Owner& owner = *static_cast<Owner*>(o);
  ++owner.calls[0];
  return owner.machine->SetState(1);
}
// With script 0 the first call, at sub-state 0, asks for sub-state 1 and the second yields, so
// entering this state costs two calls in one Run. The other scripts return before sub is looked
// at.
i32 One(void* o, i32* sub) {
  Owner& owner = *static_cast<Owner*>(o);
  ++owner.calls[1];
  if (owner.script == 1) {
    owner.machine->SetState(2);
    return StateMachine::kDone;  // finished after switching: the new state runs now
  }
  if (owner.script == 2) return StateMachine::kAgain;  // forever
  if (owner.script == 3) return 7;                     // not a result
  return *sub == 0 ? owner.machine->SetSubState(1) : StateMachine::kYield;
}
i32 Two(void* o, i32*) {
  ++static_cast<Owner*>(o)->calls[2];
  return StateMachine::kYield;
}
struct MachineFixture : ::testing::Test {
  Owner owner;
  StateMachine m;
  void SetUp() override {
    // Zero and One dereference this pointer, so it has to be set before the first Run.
    owner.machine = &m;
    m.SetOwner(&owner, nullptr);
    m.AddState(0, &Zero, "ROOT");
    m.AddState(1, &One, "ONE");
    // Registered without a name so that StateName has to build its fallback text, "State2", from
    // the id.
    m.AddState(2, &Two, nullptr);
  }
};
}  // namespace

// Run is not called here, so no callback executes and the checks see just the bookkeeping of
// SetState and SetSubState.
TEST_F(MachineFixture, SetStateRules) {
  EXPECT_TRUE(m.Idle());
  EXPECT_EQ(m.SetState(1), StateMachine::kAgain);
  // A sub-state other than 0 makes the later checks tell: -1 must leave the 4 alone, while setting
  // state 1 again must bring it back to 0.
  EXPECT_EQ(m.SetSubState(4), StateMachine::kAgain);
  EXPECT_EQ(m.SetState(-1), 0) << "-1 changes nothing";
  EXPECT_EQ(m.State(), 1);
  EXPECT_EQ(m.SubState(), 4);
  EXPECT_EQ(m.SetState(1), StateMachine::kAgain) << "the same state again restarts it";
  EXPECT_EQ(m.SubState(), 0);
  EXPECT_EQ(m.SetState(9), 0) << "an unknown id makes the machine idle";
  EXPECT_TRUE(m.Idle());
  EXPECT_EQ(m.State(), -1);
  char text[16];
  EXPECT_STREQ(m.StateName(1, text, sizeof text), "ONE");
  EXPECT_STREQ(m.StateName(2, text, sizeof text), "State2");
  EXPECT_STREQ(m.StateName(5, text, sizeof text), "invalid");
}

TEST_F(MachineFixture, RunFollowsSwitchesInOneThink) {
  // Trace of the first Run: Zero switches to state 1, One moves on to sub-state 1, One yields.
  // That makes one call of Zero and two of One.
  m.SetState(0);
  EXPECT_EQ(m.Run(), StateMachine::kYield);
  EXPECT_EQ(owner.calls[0], 1);
  EXPECT_EQ(owner.calls[1], 2) << "ONE ran at sub-state 0 and again at 1";
  EXPECT_EQ(m.SubState(), 1);
  // The machine still stands in state 1, so the next Run starts at One, which switches to state 2
  // and reports kDone. Two then runs in the same Run, and its kYield is the result.
  owner.script = 1;
  EXPECT_EQ(m.Run(), StateMachine::kYield);
  EXPECT_EQ(m.State(), 2) << "a callback that finishes after switching continues with the new state";
  EXPECT_EQ(owner.calls[2], 1);
}

TEST_F(MachineFixture, RunawayAndBadResultsGoIdle) {
  owner.script = 2;
  m.SetState(1);
  EXPECT_EQ(m.Run(), 0);
  // A callback that keeps answering kAgain is cut off after 25 calls in one Run. The machine then
  // goes idle and Run returns 0, the same outcome as for a value that is no result at all.
  EXPECT_EQ(owner.calls[1], 25);
  EXPECT_TRUE(m.Idle());
  EXPECT_EQ(m.Run(), StateMachine::kDone) << "idle runs nothing";
  owner.script = 3;
  // Giving up left the machine idle, so a state must be set again before the bad result can be
  // tried.
  m.SetState(1);
  EXPECT_EQ(m.Run(), 0);
  EXPECT_TRUE(m.Idle());
}

TEST(CarAiVocabulary, BehaviourTextsRoundTrip) {
  for (u32 b = 0; b < BEHAVIOR_COUNT; ++b) EXPECT_EQ(ParseBehaviorName(CarAiBehaviorName(b)), b);
  EXPECT_EQ(ParseBehaviorName("Brigand"), BEHAVIOR_NONE) << "case counts";
  EXPECT_EQ(ParseBehaviorName(nullptr), BEHAVIOR_NONE);
  // The literal ids pin the numbering itself. The round trip above would still pass if two
  // behaviours changed places in both directions.
  EXPECT_STREQ(CarAiBehaviorName(18), "stationary_shooter");
  EXPECT_EQ(CarAiBehaviorName(19), nullptr);
  EXPECT_STREQ(CarAiStateName(24), "LIFT_JACK_TEAMMATE");
}

TEST(CarAiRecord, ANewControllerStartsIdleWithItsDefaults) {
  CarAi ai;
  EXPECT_EQ(ai.speedLimit, -1.0f);
  EXPECT_EQ(ai.stuckTimer, 1.0f);
  EXPECT_EQ(ai.turnBack, 0);
  EXPECT_EQ(ai.behavior, BEHAVIOR_NONE);
  EXPECT_TRUE(ai.stateMachine.Idle());
  // The table is already filled on construction although no state has been entered, which is why
  // the machine is idle and yet has its full size.
  EXPECT_EQ(ai.stateMachine.TableSize(), static_cast<u32>(STATE_COUNT));
  EXPECT_EQ(ai.weaponsDirty, 1);
  EXPECT_EQ(ai.wantForward, 1);
  EXPECT_EQ(ai.currentEnemy, kNoEntityHandle);
  EXPECT_FALSE(ai.Think()) << "no car yet";
}

namespace {
// Inputs for a target 50 m straight ahead at eye level, with the gun already pointing at it. Each
// test changes just what it is about. The time is a parameter because the aim state keeps absolute
// times, such as nextToggleTime.
AimInputs Target(f64 now) {
  AimInputs in;
  in.now = now;
  in.dt = 1.0f / 60.0f;
  in.hasTarget = true;
  in.target = 77;
  in.eye = Vec4(0, 0, 0, 0);
  in.basePoint = Vec4(0, 0, -50, 0);
  in.weaponAimPoint = Vec4(0, 0, -50, 0);
  in.weaponNeedsAim = false;
  in.targetDiagonal = 4.0f;
  return in;
}
}  // namespace

TEST(CarAiAim, ANewTargetWaitsTheFirstAttackReactionThenTheUsualOne) {
  SharedRandom::Seed(5);
  WeaponAiSettings w;
  // Both ends of each delay are equal, so whatever is drawn between them is known: 1 s after 10.0
  // gives 11.0.
  w.firstAttackAimDelay[0] = w.firstAttackAimDelay[1] = 1.0f;
  w.aimDelay[0] = w.aimDelay[1] = 0.3f;
  AiAimState s;
  UpdateAim(s, w, Target(10.0));
  EXPECT_NEAR(s.nextToggleTime, 11.0, 1e-9);
  EXPECT_FALSE(s.firing);
  EXPECT_EQ(s.flags & 0x01u, 0u);
  // The loop advances t inside the call, so t ends as the time of the first think that fired. The
  // bound of 12 ends the loop if the gun never fires.
  f64 t = 10.0;
  while (!s.firing && t < 12.0) UpdateAim(s, w, Target(t += 1.0 / 60.0));
  EXPECT_GE(t, 11.0) << "no shot before the reaction time";
  EXPECT_TRUE(s.firing);
  AimInputs other = Target(20.0);
  // Another handle counts as a new target even though it stands in the same place: firing stops
  // and a fresh delay of 0.3 s starts at 20.0.
  other.target = 78;
  UpdateAim(s, w, other);
  EXPECT_NEAR(s.nextToggleTime, 20.3, 1e-6) << "later switches wait the usual delay";
  EXPECT_FALSE(s.firing);
  WeaponAiSettings instant = w;
  instant.instantAim = true;
  // A fresh state, so that this target is a first one too and its 1 s reaction would apply without
  // instant aim.
  AiAimState q;
  UpdateAim(q, instant, Target(30.0));
  EXPECT_TRUE(q.firing) << "instant aim fires on the first think";
}

TEST(CarAiAim, TurningFastBuildsTheErrorInAboutASecondAndSeeingTheTargetLowersIt) {
  SharedRandom::Seed(9);
  WeaponAiSettings w;
  AiAimState s;
  AimInputs in = Target(0.0);
  in.angularSpeedDeg = 120.0f;
  // Hidden while the error builds up, because seeing the target would lower the level at the same
  // time.
  in.targetVisible = false;
  f64 t = 0.0;
  // 72 thinks of 1/60 s make 1.2 s. The clock and dt advance together, as they would in the game.
  for (u32 i = 0; i < 72; ++i) {
    in.now = t += in.dt;
    UpdateAim(s, w, in);
  }
  EXPECT_NEAR(s.errorLevel, 1.0f, 0.02f) << "1.2 s at 120 deg/s";
  in.angularSpeedDeg = 0.0f;
  in.targetVisible = true;
  // 60 thinks make one second, so a level of 1.0 falling by 0.5 per second ends at 0.5.
  for (u32 i = 0; i < 60; ++i) {
    in.now = t += in.dt;
    UpdateAim(s, w, in);
  }
  EXPECT_NEAR(s.errorLevel, 0.5f, 0.02f) << "falls by 0.5 per second";
}

TEST(CarAiAim, AMercyCurveMakesMostMissDecisionsAimOff) {
  SharedRandom::Seed(3);
  WeaponAiSettings w;
  u32 misses = 0, rolls = 0;
  for (u32 i = 0; i < 400; ++i) {
    // A new state for each roll makes each count a first decision, independent of the one before.
    AiAimState s;
    AimInputs in = Target(100.0 + i);
    in.hitChance = 0.25f;
    UpdateAim(s, w, in);
    ++rolls;
    if (s.missBias == 1.0f) ++misses;
  }
  // A hit chance of 0.25 leaves 0.75 for misses. Over 400 rolls the standard deviation is about
  // 0.022, so the tolerance is a little over three of them.
  EXPECT_NEAR(static_cast<f32>(misses) / static_cast<f32>(rolls), 0.75f, 0.07f);
}

TEST(CarAiAim, TheMercyCurveAtAHealthFraction) {
  // Each point holds a health fraction, the hit chance and the lag there, in rising order of the
  // fraction. At 0.375, halfway from 0.25 to 0.5, the hit chance is 0.2 + 0.5 * 0.4 = 0.4 and the
  // lag 0.3.
  const CarAiMercyPoint curve[] = {{0.25f, 0.2f, 0.4f}, {0.5f, 0.6f, 0.2f}, {1.0f, 1.0f, 0.0f}};
  // Two points at one fraction have no width to interpolate across. At 0.5 the second point's
  // values are expected, below it the first's.
  const CarAiMercyPoint twin[] = {{0.5f, 0.3f, 1.0f}, {0.5f, 0.9f, 2.0f}};
  const struct {
    const CarAiMercyPoint* points;
    u32 count;
    f32 r, hit, lag;
  } cases[] = {
      {curve, 3, 0.1f, 0.2f, 0.4f},     // below the first point: the first as is
      {curve, 3, 0.25f, 0.2f, 0.4f},    // x equal is not past it: from the first towards the second
      {curve, 3, 0.375f, 0.4f, 0.3f},   // halfway between the first two
      {curve, 3, 0.75f, 0.8f, 0.1f},
      {curve, 3, 1.0f, 1.0f, 0.0f},     // at and beyond the last: the last
      {curve, 3, 3.0f, 1.0f, 0.0f},
      {curve, 1, 0.9f, 0.2f, 0.4f},
      {twin, 2, 0.5f, 0.9f, 2.0f},      // beyond both points of one x
      {twin, 2, 0.4f, 0.3f, 1.0f},
      {nullptr, 0, 0.5f, 1.0f, 0.0f},   // no curve: every shot counts, no lag
      {curve, 0, 0.5f, 1.0f, 0.0f},
  };
  for (const auto& c : cases) {
    // No row expects -1, so an output that MercyAt leaves unwritten fails the check.
    f32 hit = -1.0f, lag = -1.0f;
    MercyAt(c.points, c.count, c.r, &hit, &lag);
    EXPECT_NEAR(hit, c.hit, 1e-5f) << c.count << " at " << c.r;
    EXPECT_NEAR(lag, c.lag, 1e-5f) << c.count << " at " << c.r;
  }
}

TEST(CarAiAim, AnAimPointThatIsNotFiniteAimsNowhereAndHoldsFire) {
  WeaponAiSettings w;
  // Without a reaction delay to wait for, holding fire can be put down to the bad aim point.
  w.instantAim = true;
  AiAimState s;
  AimInputs in = Target(1.0);
  in.basePoint = Vec4(NAN, 0, 0, 0);
  UpdateAim(s, w, in);
  // NaN compares unequal to everything, so this also shows that none of it reached the stored aim
  // point.
  EXPECT_EQ(s.aimPoint, Vec4());
  EXPECT_FALSE(s.firing);
  AimInputs none = Target(2.0);
  none.hasTarget = false;
  UpdateAim(s, w, none);
  EXPECT_EQ(s.target, kNoEntityHandle);
}

// A gun turning on its mount must also be raised to within 10 degrees below or 5 above its aim (and
// have a ballistic answer); without pitch it only has to point across; a fixed one is judged in 3-D.
TEST(CarAiAim, TheAimedTestOfEachKindOfGun) {
  // The rows sit in pairs on either side of a limit: 8 degrees high fires and 12 does not, 4 low
  // fires and 8 does not, and a fixed gun passes at 12 and fails at 20.
  const struct {
    const char* name;
    bool needsAim, ignorePitch;
    f32 weaponPitchDeg;  // where the gun points, above the line to the target
    bool fires;
  } rows[] = {
      {"a turning gun on its target", true, false, 0.0f, true},
      {"a turning gun 8 degrees high", true, false, 8.0f, true},
      {"a turning gun 12 degrees high", true, false, 12.0f, false},
      {"a turning gun 4 degrees low", true, false, -4.0f, true},
      {"a turning gun 8 degrees low", true, false, -8.0f, false},
      {"a gun that ignores pitch, 30 degrees high", true, true, 30.0f, true},
      {"a fixed gun 12 degrees high", false, false, 12.0f, true},
      {"a fixed gun 20 degrees high", false, false, 20.0f, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Seeded again for each row, so a row's draws do not depend on the rows before it.
    SharedRandom::Seed(3);
    WeaponAiSettings w;
    w.instantAim = true;
    w.ignorePitch = r.ignorePitch;
    AimInputs in = Target(1.0);
    in.weaponNeedsAim = r.needsAim;
    // Raises the gun's point over the target at 50 m by 50 * tan(pitch), with the factor turning
    // degrees into radians. For 12 degrees that is about 10.6 m.
    in.weaponAimPoint = Vec4(0, 50.0f * std::tan(r.weaponPitchDeg * 0.017453292f), -50, 0);
    AiAimState s;
    UpdateAim(s, w, in);
    EXPECT_EQ(s.firing != 0, r.fires);
  }
  // A falling shot too slow to reach leaves a turning gun without an answer: it holds fire.
  SharedRandom::Seed(3);
  WeaponAiSettings slow;
  slow.instantAim = true;
  slow.ballistic = true;
  // Under full gravity a shot at 5 m/s carries v * v / g, about 2.5 m, far short of the 50 m to
  // the target.
  slow.projectileSpeed = 5.0f;
  AimInputs in = Target(1.0);
  in.weaponNeedsAim = true;
  AiAimState s;
  UpdateAim(s, slow, in);
  EXPECT_EQ(s.ballisticOk, 0);
  // Pointing the gun exactly where the first update aimed rules out misalignment, which leaves the
  // missing ballistic answer as the reason to hold fire.
  in.weaponAimPoint = s.aimPoint;
  UpdateAim(s, slow, in);
  EXPECT_FALSE(s.firing);
}

TEST(CarAiAim, HeatBasedBurstsStopNearTheUpperRatioAndResumeBelowTheLowerOne) {
  SharedRandom::Seed(11);
  WeaponAiSettings w;
  w.instantAim = true;
  w.heatBasedBursts = true;
  w.maxHeatBurst = 0.8f;
  // No deviation makes the upper threshold exactly 0.8, so 0.79 must still fire and 0.8 must stop.
  w.heatBurstDeviation = 0.0f;
  w.minHeatBurst = 0.3f;
  AiAimState s;
  AimInputs in = Target(1.0);
  UpdateAim(s, w, in);
  EXPECT_TRUE(s.firing);
  EXPECT_FLOAT_EQ(s.heatThreshold, 0.8f);
  in.heatRatio = 0.79f;
  UpdateAim(s, w, in);
  EXPECT_TRUE(s.firing);
  in.heatRatio = 0.8f;
  UpdateAim(s, w, in);
  EXPECT_FALSE(s.firing);
  // The same field now holds the ratio to cool down to. It swaps between the upper and the lower
  // limit with each change of firing, which keeps the gun from flickering around a single value.
  EXPECT_LT(s.heatThreshold, 0.3f);
  // The lower limit is not a fixed number, so the test reads it back and stays just above it to
  // show that the gun remains silent.
  in.heatRatio = s.heatThreshold + 0.01f;
  UpdateAim(s, w, in);
  EXPECT_FALSE(s.firing);
  in.heatRatio = 0.0f;
  UpdateAim(s, w, in);
  EXPECT_TRUE(s.firing);
}
TEST(CarAiAim, ABallisticShotAimsAboveItsTargetSoThatItsArcPassesThroughIt) {
  WeaponAiSettings w;
  w.ballistic = true;
  struct Case {
    f32 speed, gravity, minOffset;
    Vec4 target;
    bool reachable;
    const char* why;
  };
  const Case cases[] = {
      {50.0f, 1.0f, 0.0f, Vec4(0, 0, -100, 0), true, "flat, well in reach"},
      {50.0f, 1.0f, 0.0f, Vec4(30, 12, -60, 0), true, "up a slope"},
      {50.0f, 0.5f, 0.0f, Vec4(0, -5, -200, 0), true, "half gravity, below"},
      {20.0f, 1.0f, 0.0f, Vec4(0, 0, -100, 0), false, "beyond 40.8 m of reach"},
  };
  for (const Case& c : cases) {
    w.projectileSpeed = c.speed;
    w.gravityFactor = c.gravity;
    w.minHorizontalOffset = c.minOffset;
    AiAimState s;
    AimInputs in = Target(1.0);
    in.basePoint = c.target;
    in.targetDiagonal = 0.0f;  // no aim error offset
    in.flags = 1;              // precise: no lead error
    UpdateAim(s, w, in);
    EXPECT_EQ(s.ballisticOk, c.reachable ? 1 : 0) << c.why;
    if (!c.reachable) continue;
    // Fired at the aim point, the shot crosses the target's horizontal distance at the target's height
    // divided by the gravity multiplier: the elevation's height term is 2y / m (the same for m = 1).
    const Vec3 aim = (s.aimPoint - in.eye).Xyz(), d = (c.target - in.eye).Xyz();
    const f32 h = std::sqrt(d.x * d.x + d.z * d.z), ha = std::sqrt(aim.x * aim.x + aim.z * aim.z);
    const f32 theta = std::atan2(aim.y, ha);
    // Time to cover the horizontal distance at the shot's constant horizontal speed. In the first
    // row an elevation of about 11.6 degrees gives about 2.04 s for 100 m, when climb and fall
    // cancel at roughly 20.4 m each.
    const f32 t = h / (c.speed * std::cos(theta));
    const f32 y = c.speed * std::sin(theta) * t - 0.5f * 9.81f * c.gravity * t * t;
    // For the half gravity row the expected height is -5 / 0.5 = -10, and for full gravity it is
    // the target's own height.
    EXPECT_NEAR(y, d.y / c.gravity, 0.05f) << c.why;
    EXPECT_GT(aim.y, d.y) << c.why;
  }
}

}  // namespace Game_Car_CarAi_CarAiMachine_test
