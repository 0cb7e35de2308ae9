// The turrets' line-of-sight cache (one trace per 0.2 s, the seventeenth target evicting the oldest),
// the highlight colour packing and glow, and the stealth rule.
#include "Game/Skills/ModuleSupport.h"

#include <gtest/gtest.h>

#include "Engine/Entity/EngineEntity.h"

namespace Game_Skills_ModuleSupport_test {
namespace {

// Counts the calls of Clear, so a test can tell an answer given without a trace from one that ran
// it; it is shared, so a test zeroes it first.
u32 g_traces = 0;
bool Clear(const EngineEntity&, const EngineEntity&, void*) {
  ++g_traces;
  return true;
}

TEST(LineOfSightCache, OneTraceAPeriodAndTheOldestGoes) {
  EngineEntity observer, target;
  LineOfSightCache cache;
  g_traces = 0;
  EXPECT_TRUE(cache.IsVisible(&observer, &target, 1, 10.0, &Clear, nullptr));
  EXPECT_FALSE(cache.IsVisible(&observer, &target, 1, 10.1, &Clear, nullptr)) << "within 0.2 s: false, no trace";
  EXPECT_EQ(g_traces, 1u);
  // A second after the last trace the period has run out, so only the null observer can cause this
  // refusal.
  EXPECT_FALSE(cache.IsVisible(nullptr, &target, 1, 11.0, &Clear, nullptr));
  f64 t = 11.0;
  // Fifteen new ids join id 1 to make sixteen; the growing time leaves id 1, traced at 10.0, the
  // oldest.
  for (u32 id = 2; id <= 16; ++id, t += 0.2) EXPECT_TRUE(cache.IsVisible(&observer, &target, id, t, &Clear, nullptr));
  EXPECT_EQ(cache.Size(), 16u);
  EXPECT_TRUE(cache.IsVisible(&observer, &target, 17, t, &Clear, nullptr));
  EXPECT_EQ(cache.Size(), 16u);
  EXPECT_EQ(cache.Find(1), nullptr) << "the seventeenth target evicts the oldest trace";
  EXPECT_NE(cache.Find(17), nullptr);
}

TEST(DamageHighlight, PacksTheColourOverItsLargestPart) {
  EXPECT_EQ(PackHighlightColour(Vec3(1, 0, 0)) >> 21, 2046u);  // 1 / (1 + 1e-6) x 2047, truncated
  // Blue fills the low 10 bits: 2 / (2 + 1e-6) x 1023 is just under 1023 and truncates to 1022.
  EXPECT_EQ(PackHighlightColour(Vec3(0, 0, 2)) & 1023u, 1022u);
  EXPECT_EQ((PackHighlightColour(Vec3(1, 0.5f, 0)) >> 10) & 2047u, 1023u);
  EXPECT_EQ(HighlightGlow(Vec3(0, 0, 0), 1.0f, 1.0f), 0.0f) << "black: no glow";
  EXPECT_NEAR(HighlightGlow(Vec3(1, 1, 1), 8.0f, 0.5f), 0.5f, 1e-4f);
}

TEST(StealthState, HiddenOnlyFromFarEnemies) {
  StealthQuery q;
  q.stealthLevel = 0.9f;
  q.localSlotValid = true;
  q.playerHasCar = true;
  // The distance is squared: 35 x 35 = 1225 already hides, 1224 does not.
  q.distanceSqToCar = 1225.0f;
  EXPECT_TRUE(StealthHiddenFrom(q)) << "35 m away";
  q.distanceSqToCar = 1224.0f;
  EXPECT_FALSE(StealthHiddenFrom(q));
  // The distance stays at 1224, which just refused, so only the missing car changes the answer.
  q.playerHasCar = false;
  EXPECT_TRUE(StealthHiddenFrom(q)) << "a player without a car";
  q.stealthLevel = 0.84f;
  EXPECT_FALSE(StealthHiddenFrom(q));
  // Back to a level that hides, so the refusal below comes from the friend flag alone.
  q.stealthLevel = 0.9f;
  q.friendOfPlayer = true;
  EXPECT_FALSE(StealthHiddenFrom(q));
}

}  // namespace
}  // namespace Game_Skills_ModuleSupport_test
