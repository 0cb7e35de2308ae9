// How a named call leaves the server: to one client or to every client, with its reliability, and
// not at all unless this process is an active server.
#include "Game/Network/NetworkSystem.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace Game_Network_NetworkSystem_test
