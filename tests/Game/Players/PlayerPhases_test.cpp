// The per-player phase table: one phase a step once its time has come, each with the duration the
// phase after it takes, and the change mark for the snapshot.
#include "Game/Players/PlayerPhases.h"

#include <gtest/gtest.h>

namespace Game_Players_PlayerPhases_test {
TEST(PlayerPhaseTable, EachEndedPhaseStepsOnceWithTheNextPhasesDuration) {
  PlayerPhaseTable table;
  PlayerPhase& p = table.At(7);
  p.phase = 1;
  p.endTime = 1.0;
  p.firstDuration = 3.0f;
  p.secondDuration = 2.0f;
  table.At(8).endTime = 0.0;  // phase 0 stays whatever its time
  const struct {
    f64 now;
    bool changed;
    u8 phase;
    f64 endTime;
  } steps[] = {
      {0.5, false, 1, 1.0},     {1.0, true, 2, 3.0},  // the second duration
      {100.0, true, 3, 103.0},                        // one step per update, however late: the first duration
      {102.9, false, 3, 103.0}, {103.0, true, 0, 103.0}, {200.0, false, 0, 103.0},
  };
  for (const auto& s : steps) {
    table.ClearChanged();
    EXPECT_EQ(table.Update(s.now), s.changed) << s.now;
    EXPECT_EQ(table.Changed(), s.changed) << s.now;
    EXPECT_EQ(p.phase, s.phase) << s.now;
    EXPECT_EQ(p.endTime, s.endTime) << s.now;
    EXPECT_EQ(table.At(8).phase, 0) << s.now;
  }
  p.phase = 2;
  table.ClearAll(true, nullptr);
  EXPECT_EQ(table.At(7).phase, 0);
  EXPECT_TRUE(table.Changed());
}
}  // namespace Game_Players_PlayerPhases_test
