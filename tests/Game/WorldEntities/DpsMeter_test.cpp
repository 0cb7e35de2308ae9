// The damage meter's window: hits open it and add up, the total shows the nearest whole number, the
// cooldown ignores hits, blast damage goes to its own display, and the windows' ends.
#include "Game/WorldEntities/DpsMeter.h"

#include <gtest/gtest.h>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "HazardFixture.h"

namespace Game_WorldEntities_DpsMeter_test {
namespace Game_GameEntity_DpsMeter_test {
namespace {

TEST(DpsMeterWindow, HitsWithinAWindowShowTheirNearestWholeSum) {
  DpsMeterWindow w;
  w.Ready();
  EXPECT_EQ(w.OnHit(10.0, 40.0f, false), kDpsMeasuring) << "the first hit opens the window";
  EXPECT_DOUBLE_EQ(w.endTime, 11.0);
  EXPECT_EQ(w.OnHit(10.4, 35.4f, false), 0);
  EXPECT_EQ(w.OnHit(10.9, 20.0f, false), 0);
  EXPECT_EQ(DpsDisplayValue(w.total), 95u) << "95.4";
  EXPECT_EQ(w.Tick(10.99), 0);
  EXPECT_EQ(w.Tick(11.0), kDpsCooldown);
  EXPECT_EQ(w.OnHit(11.5, 100.0f, false), 0);
  EXPECT_EQ(DpsDisplayValue(w.total), 95u) << "a hit during the cooldown changes nothing; the total stays shown";
  EXPECT_EQ(w.Tick(12.0), kDpsReady);
  EXPECT_EQ(w.total, 0.0f) << "ready clears the totals";
}

TEST(DpsMeterWindow, BlastDamageGoesToItsOwnDisplayOnlyWhenShown) {
  DpsMeterWindow w;
  w.showBlast = true;
  w.Ready();
  w.OnHit(1.0, 50.0f, true);
  w.OnHit(1.1, 7.0f, false);
  EXPECT_EQ(w.blastTotal, 50.0f);
  EXPECT_EQ(w.total, 7.0f);
  DpsMeterWindow plain;
  plain.Ready();
  plain.OnHit(1.0, 50.0f, true);
  EXPECT_EQ(plain.total, 50.0f) << "without the blast display every hit counts in the total";
  EXPECT_EQ(plain.blastTotal, 0.0f);
}

TEST(DpsMeterWindow, AShortWindowClosesAtOnceAndAHitAfterReadyOpensANewOne) {
  DpsMeterWindow w;
  w.duration = 0.01f;
  w.cooldown = 0.01f;
  w.Ready();
  w.OnHit(5.0, 10.0f, false);
  EXPECT_EQ(w.Tick(5.02), kDpsCooldown);
  EXPECT_EQ(w.Tick(5.04), kDpsReady);
  EXPECT_EQ(w.OnHit(5.05, 3.0f, false), kDpsMeasuring);
  EXPECT_EQ(w.total, 3.0f) << "a new window starts from 0";
}

TEST(DpsMeterWindow, DisplayValuesRoundHalvesUpAndStayInRange) {
  const struct {
    f32 total;
    u32 shown;
  } cases[] = {{95.4f, 95u}, {95.5f, 96u}, {0.49f, 0u}, {-3.0f, 0u}, {1e20f, 0xFFFFFFFFu}, {0.0f, 0u}};
  for (const auto& c : cases) EXPECT_EQ(DpsDisplayValue(c.total), c.shown) << c.total;
}

class DpsMeterTest : public hazardtest::HazardFixture {
 protected:
  void SetUp() override {
    HazardFixture::SetUp();
    Rtti::RegisterClass(&DpsMeter::s_class);
  }
};

// The meter and its sensor fade as one group: the box over both in the meter's frame, half its
// diagonal over the important-group share, never under 32 m.
TEST_F(DpsMeterTest, TheMeterAndItsSensorFadeAsOneGroup) {
  DpsMeter* meter = AsDpsMeter(Spawn(Definition(DpsMeter::s_class, "meter_def"), "meter"));
  EngineEntity* sensor = Spawn(Definition(BaseEntity::s_class, "sensor_def"), "sensor");
  ASSERT_TRUE(meter && sensor);
  meter->m_localBoundsMin = Vec3(-0.1f, -0.1f, -0.1f);
  meter->m_localBoundsMax = Vec3(0.1f, 0.1f, 0.1f);
  sensor->m_localBoundsMin = Vec3(-0.1f, -0.1f, -0.1f);
  sensor->m_localBoundsMax = Vec3(0.1f, 0.1f, 0.1f);
  EXPECT_FLOAT_EQ(meter->FadeDistanceWith(*sensor), 32.0f) << "a small group: the least distance";
  sensor->SetPos(Vec3(30.0f, 0.0f, 0.0f));
  const f32 half = 0.5f * Vec3(30.2f, 0.2f, 0.2f).Length();
  EXPECT_NEAR(meter->FadeDistanceWith(*sensor), half / 0.016f, 0.5f) << "the sensor 30 m off widens the box";
}

}  // namespace
}  // namespace Game_GameEntity_DpsMeter_test
}  // namespace Game_WorldEntities_DpsMeter_test
