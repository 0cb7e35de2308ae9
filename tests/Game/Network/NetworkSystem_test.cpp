// How a named call leaves the server: to one client or to every client, with its reliability, and
// not at all unless this process is an active server; and a client's wait for its first state.
#include "Game/Network/NetworkSystem.h"

#include <gtest/gtest.h>

#include <vector>

#include "Core/Time/Timer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "FakeNetworkSystem.h"

namespace Game_Network_NetworkSystem_test {
namespace {

TEST(NamedCallSend, APlayerBelowThirtyTwoGetsItAloneAnyOtherMeansEveryClient) {
  FakeNetworkSystem net;
  BitStream message;
  message.WriteUIntBits(NamedCallSend::kMessageId, 8);
  message.WriteUInt32(0x12345678u);
  struct Case {
    u32 player;
    bool reliable;
    i32 client;  // -1: a broadcast
    u32 reliability;
  } cases[] = {
      {3, false, 3, kNetUnreliableSequenced},
      {31, true, 31, kNetReliableOrdered},
      {32, true, -1, kNetReliableOrdered},
      {0xFFFFFFFFu, false, -1, kNetUnreliableSequenced},
  };
  for (const Case& k : cases) {
    net.sent.clear();
    EXPECT_TRUE(NamedCallSend::ToClients(message, k.player, k.reliable)) << k.player;
    ASSERT_EQ(net.sent.size(), 1u) << k.player;
    const FakeNetworkSystem::Sent& s = net.sent[0];
    EXPECT_EQ(s.client, k.client) << k.player;
    EXPECT_EQ(s.reliability, k.reliability) << k.player;
    EXPECT_EQ(s.channel, 0u);
    EXPECT_EQ(s.excepted, kNetNoClient);
    EXPECT_FALSE(s.replay);
    EXPECT_EQ(s.bits, 40u);
    EXPECT_EQ(s.bytes[0], NamedCallSend::kMessageId);
  }
}

TEST(NamedCallSend, OnlyAnActiveServerSends) {
  BitStream message;
  message.WriteUIntBits(NamedCallSend::kMessageId, 8);
  EXPECT_FALSE(NamedCallSend::ServerSends());  // no network system
  EXPECT_FALSE(NamedCallSend::ToClients(message, 32, true));
  {
    FakeNetworkSystem client(false);
    EXPECT_FALSE(NamedCallSend::ToClients(message, 32, true));
    EXPECT_TRUE(client.sent.empty());
  }
  FakeNetworkSystem server;
  server.active = false;
  EXPECT_FALSE(NamedCallSend::ToClients(message, 2, true));
  EXPECT_TRUE(server.sent.empty());
  server.active = true;
  EXPECT_TRUE(NamedCallSend::ServerSends());
}

// A client that holds the first state once 60 ms of steps have passed, or whose connection ends after
// a number of steps; it writes down each step's time.
struct WaitingClient : FakeNetworkSystem {
  WaitingClient() : FakeNetworkSystem(false) {}
  bool IsSynchronised() const override { return stepped >= 0.06; }
  void Step(f32 realSeconds) override {
    steps.push_back(realSeconds);
    stepped += realSeconds;
    if (steps.size() == endAfter) active = false;
  }
  std::vector<f32> steps;
  f64 stepped = 0.0;
  size_t endAfter = 0;  // 0: never
};

u32 g_ticks = 0;
void CountTick() { ++g_ticks; }

// The wait steps the network with the real time that passed (the frame timer stands still meanwhile,
// so its last frame would be counted again on every pass), ticks between steps, and ends with the
// connection as well as with the first state.
TEST(StepUntilSynchronised, StepsWithTheRealTimeUntilTheFirstStateOrTheEnd) {
  for (size_t endAfter : {size_t(0), size_t(3)}) {
    SCOPED_TRACE(endAfter);
    WaitingClient net;
    net.endAfter = endAfter;
    g_ticks = 0;
    const f64 start = ClockMilliseconds();
    StepUntilSynchronised(net, &CountTick);
    const f64 elapsed = (ClockMilliseconds() - start) * 0.001;
    ASSERT_FALSE(net.steps.empty());
    EXPECT_EQ(g_ticks, net.steps.size());
    for (f32 dt : net.steps) EXPECT_GE(dt, 0.0f);
    EXPECT_LE(net.stepped, elapsed + 1e-3);
    if (endAfter) {
      EXPECT_EQ(net.steps.size(), endAfter);
      EXPECT_FALSE(net.IsSynchronised());
    } else {
      EXPECT_TRUE(net.IsSynchronised());
      EXPECT_GE(net.stepped, 0.06);
      // each pass gives up the core: a busy loop would have taken thousands of steps for 60 ms
      EXPECT_LT(net.steps.size(), 100u);
    }
  }
  // One synchronised from the start is not stepped at all.
  WaitingClient ready;
  ready.stepped = 1.0;
  StepUntilSynchronised(ready, nullptr);
  EXPECT_TRUE(ready.steps.empty());
}

}  // namespace
}  // namespace Game_Network_NetworkSystem_test
