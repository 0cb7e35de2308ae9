// The peer against hostile or unlucky conditions: long bans, threads that cannot be started, a full
// server, automatic bans next to established connections, stuck ordered streams and floods of
// half-open connection requests.
#include <atomic>
#include <cstring>

#include "DatagramWriter.h"
#include "RawUdp.h"

namespace Net_RelNet_PeerDefence_test {
namespace {
using namespace RelNetTest;

SystemAddress Loopback(u32 ipHostOrder, u16 port) {
  SystemAddress a;
  a.SetIPv4HostOrder(ipHostOrder);
  a.SetPortHostOrder(port);
  return a;
}

TEST(AccessLists, LongBansLastTheirWholeDuration) {
  const u32 kDay = 24u * 3600u * 1000u;
  const u32 durations[] = {0x7FFFFFFFu, 0x80000000u, 30u * kDay, 0xFFFFFFFFu};
  for (u32 d : durations) {
    SCOPED_TRACE(d);
    RelPeer p;
    p.Ban("10.9.8.7", d);
    EXPECT_TRUE(p.IsBanned("10.9.8.7"));
    EXPECT_TRUE(p.IsBanned("10.9.8.7"));  // the first visit must not have removed it
  }
}

// Fails the n-th thread start from now on (1 = the next one).
std::atomic<int> g_startsBeforeFailure{0};
bool FailingStarter(size_t stackSize, u32 priorityIndex, void (*entry)(void*), void* argument, const char* name,
                    ThreadHandle* out) {
  if (g_startsBeforeFailure.fetch_sub(1) == 1) return false;
  return TryCreateNamedThread(stackSize, priorityIndex, entry, argument, name, out);
}

TEST(PeerLifecycle, ThreadThatCannotStartFailsTheStartup) {
  // The receive thread of the only socket is the first start, the update thread the second.
  for (int failing : {1, 2}) {
    SCOPED_TRACE(failing);
    RelPeer peer;
    SocketDescription d = LoopbackSocket();
    g_startsBeforeFailure = failing;
    SetThreadStarter(&FailingStarter);
    StartResult r = peer.Startup(2, &d, 1);
    SetThreadStarter(nullptr);
    EXPECT_EQ(r, StartResult::ThreadFailed);
    EXPECT_FALSE(peer.IsRunning());
    EXPECT_EQ(peer.GetPeerCapacity(), 0u);
    // nothing is left half started: the same peer starts and works afterwards
    ASSERT_EQ(peer.Startup(2, &d, 1), StartResult::Started);
    peer.SetIncomingLimit(2);
    auto client = StartPeer(1, 0);
    Collected cc, sc;
    EXPECT_TRUE(ConnectPair(*client, cc, peer, sc));
  }
}

TEST(Handshake, RequesterLearnsThatEverySlotIsTaken) {
  // One slot, taken by a request that never finishes the handshake; incoming connections are still
  // allowed, so only the slot table is full.
  auto server = StartPeer(1, 1);
  u16 sp = PortOf(*server);
  RawSocket raw;
  raw.SendTo(sp, Request2(sp, 1300, 0x5151));
  Bytes r8;
  ASSERT_TRUE(raw.Next(MessageId::OpenReply2, &r8));

  auto client = StartPeer(1, 0);
  ASSERT_EQ(client->Connect("127.0.0.1", sp, nullptr, 0), ConnectResult::Started);
  Collected cc;
  // well before the attempts run out (6.5 s) or the half-open slot is dropped (10 s)
  ASSERT_TRUE(WaitFor(
      [&] {
        Drain(*client, cc);
        return cc.Has(MessageId::NoFreeSlots) || cc.Has(MessageId::ConnectFailed);
      },
      4000));
  EXPECT_TRUE(cc.Has(MessageId::NoFreeSlots));
  EXPECT_FALSE(cc.Has(MessageId::ConnectFailed));
}

TEST(AccessLists, AutomaticBanSparesEstablishedConnections) {
  auto server = StartPeer(4, 4);
  u16 sp = PortOf(*server);
  auto client = StartPeer(1, 0);
  Collected cc, sc;
  ASSERT_TRUE(ConnectPair(*client, cc, *server, sc));

  // Another port of the client's address misbehaves in its handshake: the address is banned.
  RawSocket raw;
  raw.SendTo(sp, Request2(sp, 1300, 0x7777));
  Bytes r8;
  ASSERT_TRUE(raw.Next(MessageId::OpenReply2, &r8));
  raw.SendTo(sp, DataDatagram(0, {{DeliveryMode::Unreliable, {MessageId::FirstUserId}}}));
  ASSERT_TRUE(WaitFor([&] { return server->IsBanned("127.0.0.1"); }));

  // The established connection keeps running both ways, and hears no refusal.
  SystemAddress serverAddress = Loopback(0x7F000001, sp);
  SystemAddress clientAddress = Loopback(0x7F000001, PortOf(*client));
  const u8 up[2] = {MessageId::FirstUserId, 1}, down[2] = {MessageId::FirstUserId, 2};
  client->Send(up, 2, SendPriority::High, DeliveryMode::ReliableOrdered, 0, PeerTarget(serverAddress), false);
  server->Send(down, 2, SendPriority::High, DeliveryMode::ReliableOrdered, 0, PeerTarget(clientAddress), false);
  auto hasPayload = [](const Collected& c, u8 value) {
    for (const auto& p : c.packets)
      if (p.size() == 2 && p[0] == MessageId::FirstUserId && p[1] == value) return true;
    return false;
  };
  EXPECT_TRUE(PumpUntil(*client, cc, *server, sc, [&] { return hasPayload(sc, 1) && hasPayload(cc, 2); }));
  EXPECT_EQ(client->GetConnectionState(PeerTarget(serverAddress)), ConnectionStatus::Connected);
  EXPECT_FALSE(cc.Has(MessageId::Banned));

  // New attempts from the address are refused.
  auto late = StartPeer(1, 0);
  ASSERT_EQ(late->Connect("127.0.0.1", sp, nullptr, 0), ConnectResult::Started);
  Collected lc;
  EXPECT_TRUE(WaitFor([&] {
    Drain(*late, lc);
    return lc.Has(MessageId::Banned);
  }));
  raw.SendTo(sp, Request1(1172));
  Bytes r23;
  EXPECT_TRUE(raw.Next(MessageId::Banned, &r23));
}

TEST(PeerConnection, OrderedStreamStuckOnAForgedGapEndsTheConnection) {
  auto server = StartPeer(2, 2);
  auto client = StartPeer(1, 0);
  Collected cc, sc;
  ASSERT_TRUE(ConnectPair(*client, cc, *server, sc));
  SystemAddress clientAddress = Loopback(0x7F000001, PortOf(*client));
  server->SetTimeout(800, clientAddress);

  // A datagram forged with the client's source: a reliable-ordered message on channel 7 at order
  // index 1, so that the channel waits for an index 0 that never comes.
  const Bytes forged = DataDatagram(0, {{DeliveryMode::ReliableOrdered, {MessageId::FirstUserId}, 5000, 1, 7}});
  ReceivedDatagram* r = server->AllocReceived(__FILE__, __LINE__);
  ASSERT_NE(r, nullptr);
  std::memcpy(r->data, forged.data(), forged.size());
  r->byteCount = static_cast<int>(forged.size());
  r->sender = clientAddress;
  r->arrivedAtUs = NowMicroseconds();
  r->socket = nullptr;
  server->OnReceived(r);

  // The client stays alive (it keeps acknowledging and pinging), yet the server gives up on the
  // stream after its time-out.
  EXPECT_TRUE(PumpUntil(
      *client, cc, *server, sc, [&] { return sc.Has(MessageId::ConnectionLost); }, 5000));
}

TEST(Handshake, HalfOpenRequestsFromOneAddressLeaveSlotsForOthers) {
  const u32 kSlots = 16;
  auto server = StartPeer(kSlots, kSlots);
  u16 sp = PortOf(*server);
  // Requests from fresh ports of one address, more than there are slots.
  std::vector<std::unique_ptr<RawSocket>> flood;
  for (u32 i = 0; i < 2 * kSlots; ++i) {
    flood.push_back(std::make_unique<RawSocket>());
    flood.back()->SendTo(sp, Request2(sp, 1300, 0xF000 + i));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  u32 accepted = 0;
  for (auto& s : flood) {
    Bytes r8;
    if (s->Next(MessageId::OpenReply2, &r8, nullptr, 1)) ++accepted;
  }
  EXPECT_GE(accepted, 1u);
  EXPECT_LT(accepted, kSlots / 2);

  // A system at another address still connects.
  RelPeer other;
  SocketDescription d = LoopbackSocket();
  std::snprintf(d.hostAddress, sizeof(d.hostAddress), "127.0.0.2");
  ASSERT_EQ(other.Startup(1, &d, 1), StartResult::Started);
  Collected oc, sc;
  ASSERT_EQ(other.Connect("127.0.0.1", sp, nullptr, 0), ConnectResult::Started);
  EXPECT_TRUE(PumpUntil(other, oc, *server, sc, [&] { return oc.Has(MessageId::ConnectAccepted); }));
}

}  // namespace
}  // namespace Net_RelNet_PeerDefence_test
