#include <cstring>

#include "PeerTestSupport.h"

namespace Net_RelNet_PeerConnection_test {
namespace {
using namespace RelNetTest;

TEST(PeerConnection, ConnectsExchangesAndDisconnects) {
  auto server = StartPeer(4, 4);
  auto client = StartPeer(1, 0);
  Collected sc, cc;
  ASSERT_TRUE(ConnectPair(*client, cc, *server, sc));
  EXPECT_EQ(client->GetConnectionState(PeerTarget(server->GetMyGuid())), ConnectionStatus::Connected);
  // Each side's connection holds its message records' room from the start.
  for (RelPeer* peer : {server.get(), client.get()}) {
    const ReliabilityLayer& reliability = peer->Slot(0)->reliability;
    EXPECT_GT(reliability.PacketRoomKept(), 100u);
    EXPECT_GE(reliability.PacketRoom(), reliability.PacketRoomKept());
  }

  u8 msg[3] = {MessageId::FirstUserId, 1, 2};
  ASSERT_NE(client->Send(msg, 3, SendPriority::High, DeliveryMode::ReliableOrdered, 0, PeerTarget(server->GetMyGuid()),
                         false),
            0u);
  ASSERT_TRUE(PumpUntil(*client, cc, *server, sc, [&] { return sc.Has(MessageId::FirstUserId); }));
  client->CloseConnection(PeerTarget(server->GetMyGuid()), true);
  ASSERT_TRUE(PumpUntil(*client, cc, *server, sc,
                        [&] { return sc.Has(MessageId::Disconnected) && cc.Has(MessageId::Disconnected); }));
}

// A server whose peers must log in first holds a stranger's split message only up to a log-in's worth:
// the stranger's link is closed, and once admitted the same message arrives whole.
TEST(PeerConnection, ASplitMessageBeyondTheBoundBeforeAdmissionClosesTheLink) {
  std::vector<u8> big(40000, 7);
  big[0] = MessageId::FirstUserId;
  for (bool admitted : {false, true}) {
    SCOPED_TRACE(admitted);
    auto server = StartPeer(4, 4);
    server->SetSplitBytesBeforeAdmission(16u << 10);
    auto client = StartPeer(1, 0);
    Collected sc, cc;
    ASSERT_TRUE(ConnectPair(*client, cc, *server, sc));
    if (admitted) server->AdmitLargeMessages(client->GetMyGuid());
    ASSERT_NE(client->Send(big.data(), static_cast<int>(big.size()), SendPriority::High, DeliveryMode::ReliableOrdered,
                           0, PeerTarget(server->GetMyGuid()), false),
              0u);
    if (admitted) {
      ASSERT_TRUE(PumpUntil(*client, cc, *server, sc, [&] { return sc.Has(MessageId::FirstUserId); }));
      EXPECT_EQ(sc.packets.back(), big);
      EXPECT_EQ(server->SplitBytesHeld(), 0u);
    } else {
      ASSERT_TRUE(PumpUntil(*client, cc, *server, sc, [&] { return sc.Has(MessageId::ConnectionLost); }));
      EXPECT_FALSE(sc.Has(MessageId::FirstUserId));
      EXPECT_TRUE(WaitFor([&] { return server->SplitBytesHeld() == 0; }));
    }
  }
}

}  // namespace
}  // namespace Net_RelNet_PeerConnection_test
