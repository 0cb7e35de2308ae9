// Application threads against the update thread: queries, settings and the ban list used while
// connections come and go, pings arrive and statistics change. These are meant for the
// ThreadSanitizer build, which reports any unsynchronised access; the checks here hold whatever
// the timing.
#include <cstring>

#include "PeerTestSupport.h"

namespace {
using namespace RelNetTest;

bool SameAddressOrNone(const SystemAddress& got, const SystemAddress& expected) {
  return got == expected || got == UNASSIGNED_SYSTEM_ADDRESS;
}

// One client reconnecting again and again while the application thread of the server asks about
// it and changes settings; the server pings periodically so ping samples keep changing.
TEST(PeerThreads, QueriesAndSettingsWhileConnectionsChange) {
  auto server = StartPeer(4, 4);
  server->SetPeriodicPing(true);
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread churn([&] {
    while (!stop.load()) {
      auto client = StartPeer(1, 0);
      Collected cc;
      client->Connect("127.0.0.1", PortOf(*server), nullptr, 0);
      WaitFor(
          [&] {
            Drain(*client, cc);
            return cc.Has(MessageId::ConnectAccepted) || stop.load();
          },
          2000);
      u8 hello[12] = {MessageId::FirstUserId, 1, 2, 3};
      for (int i = 0; i < 20; ++i)
        client->Send(hello, sizeof(hello), SendPriority::High, DeliveryMode::ReliableOrdered, 0,
                     PeerTarget(server->GetMyGuid()), false);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      client->Shutdown(rounds.load() % 2 ? 100 : 0);
      rounds.fetch_add(1);
    }
  });

  Collected sc;
  u32 timeout = 5000;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < until || rounds.load() < 3) {
    Drain(*server, sc);
    EXPECT_LE(server->CountConnections(), 4u);
    DS_List<SystemAddress> addresses;
    DS_List<RelNetGUID> guids;
    server->ListConnections(addresses, guids);
    ASSERT_EQ(addresses.Size(), guids.Size());
    for (u32 i = 0; i < addresses.Size(); ++i) {
      // Each answer is about one slot at one moment: a slot given back in between answers none.
      EXPECT_TRUE(SameAddressOrNone(server->AddressOfGuid(guids[i]), addresses[i]));
      EXPECT_NE(server->GuidOfAddress(addresses[i]), server->GetMyGuid());
      EXPECT_GE(server->LastPing(PeerTarget(addresses[i])), -1);
      EXPECT_GE(server->AveragePing(PeerTarget(addresses[i])), -1);
      EXPECT_GE(server->LowestPing(PeerTarget(addresses[i])), -1);
      server->ClockOffset(PeerTarget(addresses[i]));
      server->GetInternalAddress(addresses[i], 0);
      server->GetExternalAddress(addresses[i]);
      EXPECT_GT(server->GetMtu(addresses[i]), 0);
      u8 key[64];
      EXPECT_FALSE(server->GetClientPublicKey(addresses[i], key));  // no security here
      server->GetConnectionState(PeerTarget(guids[i]));
      server->IndexOfAddress(addresses[i]);
      server->SetTimeout(timeout, addresses[i]);
      TransportStatistics st;
      server->GetStatistics(addresses[i], &st);
    }
    SystemAddress list[4];
    u16 n = 4;
    server->ListConnectedAddresses(list, &n);
    EXPECT_LE(n, 4);
    for (u32 i = 0; i < 4; ++i) {
      server->AddressAtIndex(i);
      server->GuidAtIndex(i);
      TransportStatistics st;
      server->GetStatisticsAt(i, &st);
    }
    DS_List<TransportStatistics> stats;
    server->ListStatistics(addresses, guids, stats);
    EXPECT_EQ(addresses.Size(), stats.Size());
    TransportStatistics all;
    server->GetStatistics(UNASSIGNED_SYSTEM_ADDRESS, &all);
    timeout = timeout == 5000 ? 6000 : 5000;
    server->SetTimeout(timeout, UNASSIGNED_SYSTEM_ADDRESS);
    server->SetIncomingLimit(static_cast<u16>(3 + timeout % 2));
    server->SetSplitProgressInterval(timeout == 5000 ? 0 : 4);
    server->SetUnreliableLifetime(timeout == 5000 ? 0 : 1000);
    server->SetDatagramFilter(nullptr);
    // Bans of another address: the offline handler looks at the list on every datagram.
    server->Ban("10.9.8.7", 0);
    server->Unban("10.9.8.7");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop.store(true);
  churn.join();
  EXPECT_GE(sc.Count(MessageId::NewIncoming), 3u);
}

// Shutdown while the update thread is busy with connected systems and incoming traffic.
TEST(PeerThreads, ShutdownWhileTrafficFlows) {
  for (int round = 0; round < 3; ++round) {
    auto server = StartPeer(4, 4);
    std::vector<std::unique_ptr<RelPeer>> clients;
    std::vector<Collected> cc(3);
    Collected sc;
    for (int i = 0; i < 3; ++i) {
      clients.push_back(StartPeer(1, 0));
      ASSERT_TRUE(ConnectPair(*clients.back(), cc[i], *server, sc));
    }
    std::atomic<bool> stop{false};
    std::thread senders([&] {
      u8 msg[100] = {MessageId::FirstUserId};
      while (!stop.load())
        for (auto& c : clients)
          c->Send(msg, sizeof(msg), SendPriority::High, DeliveryMode::ReliableOrdered, 0,
                  PeerTarget(server->GetMyGuid()), false);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    server->Shutdown(round == 0 ? 0 : 50);
    EXPECT_FALSE(server->IsRunning());
    EXPECT_EQ(server->CountConnections(), 0u);
    stop.store(true);
    senders.join();
  }
}

}  // namespace
