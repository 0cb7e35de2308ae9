/*
 * Checks the signed heat and cold level a part carries: one stored value, read as heat above 0 and
 * as cold below it. Add moves the value and starts a hold, the getters answer for a given time,
 * and the smoothed copies chase those answers by a bounded step. The later tests send the state
 * through a delta channel, where hold times move from one clock to another, and then drive it
 * through ApplyCalcination, which takes the time from the global frame timer and its scaling from
 * a global hook.
 */
#include "Game/Projectile/Calcination.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Core/Time/FrameTimer.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/DeltaChannel.h"
#include "Game/Entity/EntityWorldFixture.h"

namespace Game_Projectile_Calcination_test {
namespace {

// The arguments are rest level, minimum, maximum and time, so each test starts at rest 0 with room
// for full heat (1) and full cold (-1).
CalcinationComponent Fresh() {
  CalcinationComponent c;
  c.SetRange(0.0f, -1.0f, 1.0f, 0.0);
  return c;
}

// Add takes percent points, so 30 becomes 0.3. A hold of 5 s set at 0 still counts at 4.9 and is
// over at exactly 5.0. Hits inside the hold add up, and 0.6 + 0.8 is cut to the maximum of 1.
TEST(Calcination, HeatIsHeldForItsTimeThenDropsToRest) {
  CalcinationComponent c = Fresh();
  c.Add(30.0f, 5.0f, 0.0);
  EXPECT_FLOAT_EQ(c.GetCalcination(4.9), 0.3f);
  EXPECT_EQ(c.GetCalcination(5.0), 0.0f);
  c.Add(30.0f, 5.0f, 6.0);
  EXPECT_FLOAT_EQ(c.GetCalcination(6.0), 0.3f) << "a new hit starts from the rest level, not 0.6";

  CalcinationComponent d = Fresh();
  d.Add(30.0f, 5.0f, 0.0);
  d.Add(30.0f, 5.0f, 1.0);
  EXPECT_FLOAT_EQ(d.GetCalcination(1.0), 0.6f);
  d.Add(80.0f, 5.0f, 2.0);
  EXPECT_EQ(d.GetCalcination(2.0), 1.0f);
  d.Add(std::numeric_limits<f32>::quiet_NaN(), 5.0f, 2.0);
  d.Add(std::numeric_limits<f32>::infinity(), 5.0f, 2.0);
  EXPECT_EQ(d.current, 1.0f) << "a percent that is not finite changes nothing";
}

// The rise at 0 holds until 5; the cooling at 3 lowers 0.5 to 0.3 but does not prolong that hold,
// so the heat is gone at 5 and not at 8.
TEST(Calcination, ALoweredHeatStillFollowsTheRiseHold) {
  CalcinationComponent c = Fresh();
  c.Add(50.0f, 5.0f, 0.0);
  c.Add(-20.0f, 5.0f, 3.0);
  EXPECT_FLOAT_EQ(c.GetCalcination(3.0), 0.3f);
  EXPECT_EQ(c.GetCalcination(5.0), 0.0f) << "above rest only the rise hold counts";
  // Reading past the hold leaves the stored 0.3 in place, which is why freezing brings it back at
  // any time.
  c.frozen = true;
  EXPECT_FLOAT_EQ(c.GetCalcination(100.0), 0.3f);
  c.frozen = false;
  // The expired 0.3 is settled to rest before the cold is added: the result is -0.6, not -0.3.
  c.Add(-60.0f, 5.0f, 10.0);
  EXPECT_FLOAT_EQ(c.GetDecalcination(10.0), 0.6f);
  EXPECT_EQ(c.GetCalcination(10.0), 0.0f);
  EXPECT_EQ(c.GetDecalcination(15.0), 0.0f);
}

TEST(Calcination, BoundsAndSmoothing) {
  CalcinationComponent c;
  // Bounds given the wrong way round collapse onto the minimum, 0.2, and the rest level of 0.5 is
  // then clamped into them.
  c.SetRange(0.5f, 0.2f, 0.1f, 0.0);
  EXPECT_EQ(c.minimum, 0.2f);
  EXPECT_EQ(c.maximum, 0.2f);
  EXPECT_EQ(c.target, 0.2f);

  CalcinationComponent s = Fresh();
  s.Add(35.0f, 100.0f, 0.0);
  // Steps of 0.1 towards 0.35: the fourth is shortened to 0.05, and the fifth stays put.
  const f32 expected[] = {0.1f, 0.2f, 0.3f, 0.35f, 0.35f};
  for (f32 e : expected) {
    s.SmoothCalcination(0.1f, 1.0);
    EXPECT_NEAR(s.smoothedCalcination, e, 1e-6f);
  }
  s.Add(-70.0f, 100.0f, 1.0);  // to -0.35: the heat copy falls, never below 0
  for (int i = 0; i < 5; ++i) s.SmoothCalcination(0.1f, 1.0);
  EXPECT_EQ(s.smoothedCalcination, 0.0f);
  s.SmoothDecalcination(0.5f, 1.0);
  EXPECT_NEAR(s.smoothedDecalcination, 0.35f, 1e-6f);
}

// The level travels as one byte over -1..1. Zero falls on 127.5 and rounds to 128, which reads
// back as 128 / 255 x 2 - 1 = 0.003922, so rest is not exact after a trip.
TEST(Calcination, LevelBytesAndReplicatedHolds) {
  struct Case {
    f32 level;
    u8 byte;
    f32 back;
  };
  for (const Case& k : {Case{-1.0f, 0, -1.0f}, Case{0.0f, 128, 0.003922f}, Case{1.0f, 255, 1.0f}}) {
    CalcinationComponent c = Fresh();
    c.current = k.level;
    c.target = 0.25f;
    c.switchTimeDown = 105.0;
    c.frozen = true;
    DeltaChannel ch;
    ch.Send([&](BitStreamDelta& w) { WriteCalcinationNetState(c, w); });
    EXPECT_EQ(ch.wire.data[0], k.byte) << k.level;
    CalcinationComponent r = Fresh();
    // The sender's clock reads 100 and the reader's 40: a hold ending at 105 has 5 s left and so
    // ends at 45 here.
    ASSERT_TRUE(ch.Receive([&](BitStreamDelta& rd) { return ReadCalcinationNetState(r, rd, 100.0, 40.0); }));
    EXPECT_NEAR(r.current, k.back, 1e-6f);
    EXPECT_EQ(r.target, 0.25f);
    EXPECT_EQ(r.switchTimeDown, 45.0) << "the hold in the reader's game time";
    EXPECT_EQ(r.switchTimeUp, 0.0) << "no hold stays no hold";
    EXPECT_TRUE(r.frozen);
  }
}

TEST(Calcination, ARecordWithValuesThatAreNotFiniteIsRefused) {
  for (f32 bad : {std::numeric_limits<f32>::quiet_NaN(), std::numeric_limits<f32>::infinity()}) {
    for (int field = 0; field < 3; ++field) {
      DeltaChannel ch;
      // Writes the record by hand in its wire order: level byte, three floats, frozen flag. Only
      // the floats can carry a value that is not finite, so each is spoiled in turn.
      ch.Send([&](BitStreamDelta& w) {
        w.WriteU8(200);
        w.WriteFloat(field == 0 ? bad : 0.0f);
        w.WriteFloat(field == 1 ? bad : 0.0f);
        w.WriteFloat(field == 2 ? bad : 0.0f);
        w.WriteBool(false);
      });
      CalcinationComponent r = Fresh();
      r.Add(10.0f, 5.0f, 0.0);
      EXPECT_FALSE(ch.Receive([&](BitStreamDelta& rd) { return ReadCalcinationNetState(r, rd, 0.0, 0.0); }));
      EXPECT_FLOAT_EQ(r.current, 0.1f) << "what was held stays";
    }
  }
}

class ApplyCalcinationTest : public EntityWorldFixture {
 protected:
  // The hooks and the frame timer are global, so both are put back for the tests that follow.
  void TearDown() override {
    Calcination() = CalcinationHooks();
    g_FrameTimer.gameTime = 0.0;
    EntityWorldFixture::TearDown();
  }
};

// A modifier m of 0 or more multiplies by 1 + m, a negative one divides by 1 - m: -0.5 turns 30
// points into 20, and 1 turns -10 into -20.
TEST_F(ApplyCalcinationTest, TheCarModifierScalesHeatAndAnImmuneCarTakesNone) {
  EngineEntity* part = Create("part");
  EngineEntity* bare = Create("bare");
  CalcinationComponent* c = CalcinationComponentType::GetOrAdd(part);
  ASSERT_NE(c, nullptr);
  c->SetRange(0.0f, -1.0f, 1.0f, 0.0);
  g_FrameTimer.gameTime = 10.0;

  EXPECT_FALSE(ApplyCalcination(kNoEntityHandle, nullptr, 30.0f));
  EXPECT_FALSE(ApplyCalcination(kNoEntityHandle, part, 0.0f));
  EXPECT_FALSE(ApplyCalcination(kNoEntityHandle, part, std::numeric_limits<f32>::quiet_NaN()));
  EXPECT_TRUE(ApplyCalcination(kNoEntityHandle, bare, 30.0f)) << "no component: nothing to heat, still true";

  static f32 s_mul = -0.5f;
  static bool s_immune = false;
  Calcination().carModifier = [](EngineEntity*, f32* mul) {
    *mul = s_mul;
    return !s_immune;
  };
  EXPECT_TRUE(ApplyCalcination(part->Handle(), part, 30.0f));
  EXPECT_FLOAT_EQ(c->GetCalcination(10.0), 0.2f) << "30 / 1.5 points";
  EXPECT_FLOAT_EQ(c->GetCalcination(14.9), 0.2f);
  EXPECT_EQ(c->GetCalcination(15.0), 0.0f) << "held 5 s";
  s_mul = 1.0f;
  g_FrameTimer.gameTime = 15.0;
  EXPECT_TRUE(ApplyCalcination(kNoEntityHandle, part, -10.0f));
  EXPECT_FLOAT_EQ(c->GetDecalcination(15.0), 0.2f) << "cold takes the same factor";
  s_immune = true;
  EXPECT_FALSE(ApplyCalcination(kNoEntityHandle, part, 50.0f));
  EXPECT_FLOAT_EQ(c->GetDecalcination(15.0), 0.2f);
  // Statics are initialised once per process, so a repeated run needs the starting values back.
  s_immune = false;
  s_mul = -0.5f;
}

TEST_F(ApplyCalcinationTest, AnEntityWithoutTheComponentSendsAndDropsAFreshBlock) {
  EngineEntity* hot = Create("hot");
  EngineEntity* plain = Create("plain");
  CalcinationComponent* c = CalcinationComponentType::GetOrAdd(hot);
  c->SetRange(0.0f, -1.0f, 1.0f, 0.0);
  c->Add(50.0f, 5.0f, 0.0);
  DeltaChannel ch;
  ch.Send([&](BitStreamDelta& w) {
    WriteEntityCalcination(*plain, w);
    WriteEntityCalcination(*hot, w);
  });
  // The block of an entity that has lost its component must still be read to its end, or whatever
  // follows in the stream would be misread.
  CalcinationComponentType::Remove(hot);
  EXPECT_TRUE(ch.Receive([&](BitStreamDelta& rd) {
    return ReadEntityCalcination(*plain, rd, 0.0) && ReadEntityCalcination(*hot, rd, 0.0) && !rd.failed;
  }));
  EXPECT_EQ(CalcinationComponentType::Get(hot), nullptr) << "reading never adds a component";
}

}  // namespace
}  // namespace Game_Projectile_Calcination_test
