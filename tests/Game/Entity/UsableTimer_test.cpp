// The time left on a usable object's per-player timers.
#include <gtest/gtest.h>

#include "Core/Time/FrameTimer.h"
#include "Game/Entity/UsableObjects.h"

namespace Game_Entity_UsableTimer_test {
namespace usabletimer_test {

TEST(UsableTimer, TimeLeftNeverBelowZero) {
  const f64 saved = g_FrameTimer.gameTime;
  g_FrameTimer.gameTime = 100.0;
  UsableComponent u;
  u.useTimes[0] = 102.5;
  u.useTimes[31] = 99.0;  // run out
  EXPECT_FLOAT_EQ(u.GetTimerLeft(0), 2.5f);
  EXPECT_FLOAT_EQ(u.GetTimerLeft(31), 0.0f);
  EXPECT_FLOAT_EQ(u.GetTimerLeft(5), 0.0f);
  g_FrameTimer.gameTime = saved;
}

}  // namespace usabletimer_test
}  // namespace Game_Entity_UsableTimer_test
