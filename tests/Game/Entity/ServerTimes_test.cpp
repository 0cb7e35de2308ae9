// Server time stamps read onto the local clock.
#include "Game/Entity/ServerTimes.h"

#include <gtest/gtest.h>

#include "Game/Entity/DeltaChannel.h"

namespace Game_Entity_ServerTimes_test {
namespace {

TEST(ServerTimes, StampsMoveByTheClocksDifference) {
  struct Case {
    f32 stamp;
    f64 snapshot, local, expected;
  };
  for (const Case& k : {Case{250.0f, 250.0, 40.0, 40.0},   // the snapshot's own time is now
                        Case{245.5f, 250.0, 40.0, 35.5},   // an earlier event
                        Case{262.0f, 250.0, 40.0, 52.0},   // a time still to come
                        Case{0.0f, 250.0, 40.0, 0.0}}) {   // not set stays not set
    DeltaChannel ch;
    ch.Send([&](BitStreamDelta& w) { w.WriteFloat(k.stamp); });
    f64 out = -1.0;
    ASSERT_TRUE(ch.Receive([&](BitStreamDelta& r) {
      ReadServerTime(out, r, k.snapshot, k.local);
      return !r.failed;
    }));
    EXPECT_DOUBLE_EQ(out, k.expected) << k.stamp;
  }
}

}  // namespace
}  // namespace Game_Entity_ServerTimes_test
