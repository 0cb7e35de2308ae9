// The tick delay estimator: where the first tick lands, a steady stream that never moves the delta,
// a jump that raises the jitter fast and lets it decay slowly, and a fixed buffer.
#include "Game/Network/TickDelayEstimator.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "Core/Console/CVar.h"
#include "Game/Entity/GameModuleConsole.h"

namespace Game_Network_TickDelayEstimator_test {
namespace {

TEST(TickDelayEstimator, TheFirstTickLandsInsideTheBufferAndASteadyStreamStays) {
  TickDelayEstimator t;
  t.Update(1010, -1, 1000);  // r = L + 10, target 2
  EXPECT_EQ(t.Delta(), 1 - 10);
  EXPECT_EQ(t.AppliedTick(), 1001);
  const i32 delta = t.Delta();
  for (i32 i = 1; i < 200; ++i) {
    t.Update(1010 + i, -1, 1000 + i);
    ASSERT_EQ(t.Delta(), delta) << i;
  }
  EXPECT_EQ(t.BufferTicks(), 2);
  EXPECT_EQ(t.HistoryCount(), TickDelayEstimator::kHistory);
  EXPECT_EQ(t.History(TickDelayEstimator::kHistory - 1).remoteTick, 1010 + 199);
  EXPECT_EQ(t.History(0).remoteTick, 1010 + 200 - i32(TickDelayEstimator::kHistory));
}

TEST(TickDelayEstimator, AJumpRaisesTheJitterFastAndItDecaysSlowly) {
  TickDelayEstimator t;
  for (i32 i = 0; i < 50; ++i) t.Update(100 + i, -1, i);
  const f32 calm = t.Jitter();
  t.Update(100 + 50 + 5, -1, 50);  // five ticks early
  const f32 raised = t.Jitter();
  EXPECT_NEAR(raised - calm, (5.0f - calm) * TickDelayEstimator::kJitterRise, 0.05f);
  EXPECT_GE(t.BufferTicks(), 4);
  i32 updates = 0;
  while (t.BufferTicks() > 2 && updates < 1000) {
    ++updates;
    t.Update(155 + updates, -1, 50 + updates);
  }
  EXPECT_GT(updates, 50);  // many updates at the falling weight
  EXPECT_EQ(t.BufferTicks(), 2);
}

TEST(TickDelayEstimator, AFixedBufferAndTheViewLag) {
  CVarRegistry::Init();
  Net_JitterBuffer.SetString("7");
  TickDelayEstimator t;
  t.Update(500, -1, 0);
  EXPECT_EQ(t.AppliedTick(), 3);  // 7 / 2 ticks ahead
  // Ticks arriving faster than local ones walk up the buffer; the delta holds up to 7 ahead.
  for (i32 i = 1; i <= 4; ++i) t.Update(500 + 2 * i, -1, i);
  EXPECT_EQ(t.Delta(), 3 - 500);
  t.Update(510, -1, 5);  // 8 ahead: back to the middle
  EXPECT_EQ(t.Delta(), 3 - 510 + 5);
  Net_JitterBuffer.SetString("0");

  struct Case {
    i32 ack;
    i32 lag;
  } cases[] = {{-1, 0}, {0, 63}, {40, 60}, {100, 0}, {150, 63}};
  for (const Case& k : cases) {
    TickDelayEstimator e;
    e.Update(100, k.ack, 0);  // the tick's place before the delta moves: 100
    EXPECT_EQ(e.ViewLag(), k.lag) << k.ack;
  }
}

TEST(TickDelayEstimator, TicksFromTheEndsOfTheRangeWrapAsCounters) {
  // A client's tick values may be anything: the sums and differences wrap (the sanitizer build traps
  // on a signed overflow), and a tick just past the wrap is the next one.
  CVarRegistry::Init();
  TickDelayEstimator t;
  t.Update(INT32_MIN + 1, 52, 52);
  t.Update(INT32_MAX, INT32_MIN, INT32_MAX);
  t.Update(INT32_MIN, INT32_MAX, INT32_MIN);  // both sides stepped over the wrap together
  EXPECT_EQ(t.AppliedTick(), static_cast<i32>(u32(t.Delta()) + u32(INT32_MIN)));
  EXPECT_GE(t.ViewLag(), 0);
  EXPECT_LE(t.ViewLag(), TickDelayEstimator::kMaxViewLag);
  ASSERT_GT(t.HistoryCount(), 0u);
  EXPECT_EQ(t.History(t.HistoryCount() - 1).remoteTick, INT32_MIN);
}

}  // namespace
}  // namespace Game_Network_TickDelayEstimator_test
