// Reliable-ordered delivery through a relay that loses, duplicates, reorders and delays datagrams.
#include <random>

#include "PeerTestSupport.h"

namespace Net_RelNet_Loss_test {
namespace {
using namespace RelNetTest;

// A client connects to a server through the relay and sends it numbered messages with random
// contents, which must come out complete, unchanged, in order and once each. The relay's counters
// then show that datagrams really were dropped and held back, so the run did exercise recovery.
// Relay and contents have fixed seeds, while thread timing still varies.
TEST(Loss, ReliableOrderedSurvivesLossAndReordering) {
  auto server = StartPeer(2, 2);
  auto client = StartPeer(1, 0);
  LossRelay::Rates rates;
  rates.drop = 0.20;
  rates.reorder = 0.05;
  rates.duplicate = 0.02;
  rates.delayUs = 1000;
  LossRelay relay(PortOf(*server), rates, 1234);
  Collected cc, sc;
  // With a fifth lost each way, an exchange of one request and one reply gets through only 0.8 *
  // 0.8 = 64% of the time, hence the many attempts.
  ASSERT_EQ(client->Connect("127.0.0.1", relay.FrontPort(), nullptr, 0, nullptr, 0, 30, 100), ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(
      *client, cc, *server, sc, [&] { return cc.Has(MessageId::ConnectAccepted) && sc.Has(MessageId::NewIncoming); },
      20000));
  RelNetGUID serverGuid = server->GetMyGuid();

  // 400 messages, some large enough to be split
  const u32 kCount = 400;
  std::mt19937 rng(7);
  std::vector<std::vector<u8>> sent;
  for (u32 i = 0; i < kCount; ++i) {
    // Messages 0, 50, ... 350 have 4000 bytes, the others 8 to 607, so there is always room for
    // the id and the four index bytes.
    u32 size = (i % 50 == 0) ? 4000 : 8 + rng() % 600;
    std::vector<u8> m(size);
    m[0] = MessageId::FirstUserId;
    for (int k = 0; k < 4; ++k) m[1 + k] = static_cast<u8>(i >> (8 * k));
    for (u32 k = 5; k < size; ++k) m[k] = static_cast<u8>(rng());
    sent.push_back(m);
    ASSERT_NE(client->Send(m.data(), static_cast<int>(m.size()), SendPriority::High, DeliveryMode::ReliableOrdered, 3,
                           PeerTarget(serverGuid), false),
              0u);
  }
  std::vector<std::vector<u8>> got;
  bool done = WaitFor(
      [&] {
        while (PeerPacket* p = server->Receive()) {
          // Copied before ReleasePacket, as the comparison comes later; other packets go to sc for
          // the ConnectionLost check.
          if (p->data[0] == MessageId::FirstUserId)
            got.emplace_back(p->data, p->data + p->length);
          else
            sc.packets.emplace_back(p->data, p->data + p->length);
          server->ReleasePacket(p);
        }
        Drain(*client, cc);
        // Stopping at >= lets a surplus message fail the exact count below.
        return got.size() >= kCount;
      },
      60000);
  ASSERT_TRUE(done) << "delivered " << got.size();
  ASSERT_EQ(got.size(), kCount);
  for (u32 i = 0; i < kCount; ++i) ASSERT_EQ(got[i], sent[i]) << "message " << i;
  EXPECT_GT(relay.Dropped(), 0u);
  EXPECT_GT(relay.Reordered(), 0u);
  EXPECT_FALSE(cc.Has(MessageId::ConnectionLost));
  EXPECT_FALSE(sc.Has(MessageId::ConnectionLost));
  EXPECT_EQ(client->GetConnectionState(PeerTarget(serverGuid)), ConnectionStatus::Connected);
  // nothing arrives twice afterwards
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // A late duplicate would show up here.
  while (PeerPacket* p = server->Receive()) {
    EXPECT_NE(p->data[0], MessageId::FirstUserId);
    server->ReleasePacket(p);
  }
}

}  // namespace
}  // namespace Net_RelNet_Loss_test
