// A client's UI-game calls on the server: a flood is cut to the budget, the drops are told in one log
// line a second, the budget comes back with time, and a new client in the slot starts whole.
#include "Game/Network/UiGameRpc.h"

#include "Game/Network/RefusalLog.h"
#include <gtest/gtest.h>

#include "FakeNetworkSystem.h"
#include "LogLines.h"

namespace Game_Network_UiGameRpc_test {
namespace {

f64 g_now = 100.0;
f64 Now() { return g_now; }

struct Calls : ::testing::Test {
  FakeNetworkSystem net;
  void SetUp() override {
    RefusalLog::Reset();
    g_now = 100.0;
    UiGameRpc::SetClockQuery(&Now);
    UiGameRpc::Start();
    for (u32 slot = 0; slot < 32; ++slot) UiGameRpc::SV_ForgetClient(slot);
  }
  void TearDown() override {
    UiGameRpc::SetClockQuery(nullptr);
    for (u32 slot = 0; slot < 32; ++slot) UiGameRpc::SV_ForgetClient(slot);
  }
  // `n` calls of an unknown function from `player`: how many were answered.
  size_t Flood(u32 player, u32 n) {
    const size_t before = net.sent.size();
    for (u32 i = 0; i < n; ++i) {
      BitStream request;
      request.WriteUInt32(i + 1);
      request.WriteUInt32(0xDEAD0000u + i);
      request.readOffset = 0;
      UiGameRpc::SV_OnRequest(player, request);
      EXPECT_EQ(request.readOffset, request.bitsUsed);
    }
    return net.sent.size() - before;
  }
};

TEST_F(Calls, AFloodIsCutToTheBudgetAndTheBudgetReturnsWithTime) {
  LineRecorder unknown("Got unknown RPC");
  LineRecorder dropped("calls dropped");
  EXPECT_EQ(Flood(5, 1000), size_t(UiGameRpc::kCallBurst));
  // Each answered call is refused as unknown: the first is logged, the others of its second counted.
  EXPECT_EQ(unknown.lines.size(), 1u);
  EXPECT_EQ(RefusalLog::Pending(5, RefusalLog::kUnknownCall), UiGameRpc::kCallBurst - 1);
  ASSERT_EQ(dropped.lines.size(), 1u);
  EXPECT_EQ(dropped.lines[0].first, u32(LOG_WARNING));
  // Another client's calls are not held by this one's flood.
  EXPECT_EQ(Flood(6, 3), 3u);
  // Half a second later: eight more calls, no further log line within the second.
  g_now += 0.5;
  EXPECT_EQ(Flood(5, 100), size_t(UiGameRpc::kCallsPerSecond / 2));
  EXPECT_EQ(dropped.lines.size(), 1u);
  g_now += 0.6;
  EXPECT_EQ(Flood(5, 100), size_t(UiGameRpc::kCallsPerSecond * 6 / 10));
  ASSERT_EQ(dropped.lines.size(), 2u);
  // A long pause fills the budget to its burst, no further.
  g_now += 3600.0;
  EXPECT_EQ(Flood(5, 1000), size_t(UiGameRpc::kCallBurst));
  // A new client in the slot starts with a whole budget.
  UiGameRpc::SV_ForgetClient(5);
  EXPECT_EQ(Flood(5, 1000), size_t(UiGameRpc::kCallBurst));
  // A slot of 32 or more runs nothing.
  EXPECT_EQ(Flood(40, 2), 0u);
}

}  // namespace
}  // namespace Game_Network_UiGameRpc_test
