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

}  // namespace
}  // namespace Net_RelNet_PeerConnection_test
