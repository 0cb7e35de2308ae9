// The shot cooldown's full form: spawn sources, the speed blend, the car's rate with its
// low-durability boost, the perk bonuses and the kind-22 cut, scaling and the wire form.
#include <gtest/gtest.h>

#include <cmath>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Skills/ShootingCooldown.h"

namespace Game_Skills_ShootingCooldown_test {
namespace {

ShootingCooldown Computed(f32 base, f32 minimum, f32 highSpeed) {
  ShootingCooldown c;
  ShotCooldownSources s;
  s.shootingCooldown = s.defShootingCooldown = base;
  s.minCooldown = minimum;
  s.highSpeedFactor = highSpeed;
  c.Compute(s);
  return c;
}

TEST(ShotCooldown, TimesAtRestAndAtSpeed) {
  ShootingCooldown c = Computed(1.0f, 0.2f, -0.5f);
  EXPECT_FLOAT_EQ(c.baseDuration, 1.0f);
  EXPECT_NEAR(c.secondDuration, 1.0f / 1.5f, 1e-6f);
  ShotCooldownCar car;
  car.hasCar = true;
  car.thresholdSpeed = 80.0f / 3.6f;
  car.speed = car.thresholdSpeed * 0.5f;
  ShotCooldownPerk none;
  EXPECT_NEAR(c.GetEffectiveTime(car, none), 0.8333f, 1e-3f);
  // Items and perks: a contribution of -1 halves, a perk offset of +1 doubles.
  ShootingCooldown d;
  ShotCooldownSources s;
  s.shootingCooldown = s.defShootingCooldown = 1.0f;
  const f32 items[] = {-1.0f};
  s.contributions = items;
  s.contributionCount = 1;
  s.perkOffsetSum = 1.0f;
  d.Compute(s);
  EXPECT_FLOAT_EQ(d.baseDuration, 1.0f);
  EXPECT_FLOAT_EQ(d.durationRatio, 1.0f);
  // No base: the minimum holds at rest and at speed, the ratio is 1 (never a division by zero); a
  // base that is no number leaves the record as it was.
  struct Case {
    f32 base, minimum;
    f32 rest, ratio;
  } cases[] = {{0.0f, 0.2f, 0.2f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, {-1.0f, 0.3f, 0.3f, 1.0f}};
  for (const Case& c : cases) {
    ShootingCooldown e = Computed(c.base, c.minimum, 0.0f);
    EXPECT_FLOAT_EQ(e.baseDuration, c.rest) << c.base << " " << c.minimum;
    EXPECT_FLOAT_EQ(e.secondDuration, c.rest) << c.base << " " << c.minimum;
    EXPECT_FLOAT_EQ(e.durationRatio, c.ratio) << c.base << " " << c.minimum;
    EXPECT_TRUE(std::isfinite(e.durationRatio));
  }
  ShootingCooldown kept;
  kept.baseDuration = 0.5f;
  ShotCooldownSources nan;
  nan.shootingCooldown = std::nanf("");
  nan.minCooldown = 0.2f;
  kept.Compute(nan);
  EXPECT_FLOAT_EQ(kept.baseDuration, 0.5f);
  // A zero-cooldown part with a minimum reloads over that minimum.
  ShootingCooldown m = Computed(0.0f, 0.5f, 0.0f);
  m.fraction = 1.0f;
  ShotCooldownCar noCar;
  ShotCooldownPerk noPerk;
  EXPECT_NEAR(m.Tick(0.25f, noCar, noPerk), 0.5f, 1e-6f);
}

TEST(ShotCooldown, LowDurabilityBoostsTheRate) {
  ShootingCooldown c = Computed(1.0f, 0.0f, 0.0f);
  ShotCooldownCar car;
  car.hasCar = true;
  car.lowDurabilityCoef = 0.5f;
  car.durabilityShare = 0.3f;
  ShotCooldownPerk none;
  // boost = min(0.7 / 0.65, 1) = 1: the rate is x1.5.
  EXPECT_NEAR(c.GetRateMultiplier(car, none), 1.5f, 1e-5f);
  car.fullDurability = 0.0f;
  EXPECT_NEAR(c.GetRateMultiplier(car, none), 1.0f, 1e-5f);
  car.fireRateSum = -1.0f;
  EXPECT_NEAR(c.GetRateMultiplier(car, none), 0.5f, 1e-5f);
}

TEST(ShotCooldown, TickRunsDownWithPerks) {
  ShootingCooldown c = Computed(2.0f, 0.0f, 0.0f);
  c.fraction = 1.0f;
  ShotCooldownCar noCar;
  ShotCooldownPerk none;
  for (int i = 0; i < 60; ++i) c.Tick(1.0f / 60.0f, noCar, none);
  EXPECT_NEAR(c.fraction, 0.5f, 1e-4f);
  // Kind 22 with its first value 1 takes its cooldown value off once.
  ShotCooldownPerk cut;
  cut.kind = 22;
  cut.first = 1.0f;
  cut.defCooldown = 0.25f;
  c.Tick(0.0f, noCar, cut);
  EXPECT_NEAR(c.fraction, 0.25f, 1e-4f);
  EXPECT_EQ(cut.first, 0.0f);
  // Kind 119: stacks x stack bonus speed the rate up.
  ShootingCooldown s = Computed(1.0f, 0.0f, 0.0f);
  s.stackBonus = 0.5f;
  ShotCooldownPerk stacked;
  stacked.kind = 119;
  stacked.stacks = 2;
  s.fraction = 1.0f;
  const f32 step = s.Tick(0.1f, noCar, stacked);
  EXPECT_NEAR(step, 0.2f, 1e-5f);  // rate factor 2
  // A zero time stops the cooldown.
  ShootingCooldown zero;
  zero.fraction = 0.7f;
  zero.Tick(0.1f, noCar, none);
  EXPECT_EQ(zero.fraction, 0.0f);
}

TEST(ShotCooldown, ScaleWireAndPerkViews) {
  ShootingCooldown c = Computed(1.0f, 0.0f, 0.0f);
  c.ScaleTimes(-1.0f);
  EXPECT_FLOAT_EQ(c.baseDuration, 0.5f);
  c.fraction = 0.5f;
  c.rateOffset = 0.25f;
  c.bonus = 0.4f;
  ::BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  c.Write(w);
  ::BitStream in(out.data, out.BytesUsed()), base;
  BitStreamDelta r(nullptr, &base, nullptr, &in);
  ShootingCooldown d;
  ASSERT_TRUE(d.Read(r));
  EXPECT_NEAR(d.fraction, 128.0f / 255.0f, 1e-6f);
  EXPECT_EQ(d.rateOffset, 0.25f);
  EXPECT_EQ(d.GetBonus(false), 0.4f);
  EXPECT_EQ(d.GetBonus(true), 0.0f);
  ShotCooldownPerk p;
  p.kind = 5;
  p.defCooldown = 4.0f;
  p.end = 12.0;
  EXPECT_NEAR(GetPerkProgress(p, 10.0), 0.5f, 1e-6f);
  p.stacks = 1;
  p.defDuration = 8.0f;
  EXPECT_NEAR(GetPerkProgress(p, 10.0), 0.75f, 1e-6f);
  p.kind = 83;
  p.linkedDuration = 0.0f;
  EXPECT_EQ(GetPerkDuration(p), 0.0f);
  EXPECT_EQ(GetPerkProgress(p, 10.0), 1.0f);
}

}  // namespace
}  // namespace Game_Skills_ShootingCooldown_test
