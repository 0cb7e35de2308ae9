// The offline handshake on the wire: a raw UDP socket plays the other side and every datagram the
// peer sends is checked byte for byte.
#include <chrono>
#include <cstring>
#include <thread>

#include "DatagramWriter.h"
#include "RawUdp.h"

namespace Net_RelNet_Handshake_test {
namespace {
using namespace RelNetTest;

TEST(Handshake, ServerRepliesAreByteExact) {
  auto server = StartPeer(4, 4);
  u16 sp = PortOf(*server);
  u64 sg = server->GetMyGuid().value;
  RawSocket raw;

  raw.SendTo(sp, Request1(1272));
  Bytes r6;
  ASSERT_TRUE(raw.Next(MessageId::OpenReply1, &r6));
  Bytes e6{MessageId::OpenReply1};
  Append(e6, Marker());
  AppendU64(e6, sg);
  e6.push_back(0);  // no security
  AppendU16(e6, 1300);
  e6.resize(1300 - 28, 0);
  EXPECT_EQ(r6, e6);

  raw.SendTo(sp, Request1(1322, 5));
  Bytes r25;
  ASSERT_TRUE(raw.Next(MessageId::WrongProtocol, &r25));
  Bytes e25{MessageId::WrongProtocol, kProtocolVersion};
  Append(e25, Marker());
  AppendU64(e25, sg);
  EXPECT_EQ(r25, e25);

  u64 cg = 0x1122334455667788ull;
  raw.SendTo(sp, Request2(sp, 1300, cg));
  Bytes r8;
  ASSERT_TRUE(raw.Next(MessageId::OpenReply2, &r8));
  Bytes e8{MessageId::OpenReply2};
  Append(e8, Marker());
  AppendU64(e8, sg);
  Append(e8, Address7(raw.port));
  AppendU16(e8, 1300);
  e8.push_back(0);  // the security bit, padded
  EXPECT_EQ(r8, e8);
  EXPECT_EQ(r8.size(), 35u);

  // a duplicated request 7 gets the same reply, not a refusal
  raw.SendTo(sp, Request2(sp, 1300, cg));
  Bytes again;
  ASSERT_TRUE(raw.Next(MessageId::OpenReply2, &again));
  EXPECT_EQ(again, r8);
  // the same GUID from another port: already connected
  RawSocket other;
  other.SendTo(sp, Request2(sp, 1300, cg));
  Bytes r18;
  ASSERT_TRUE(other.Next(MessageId::AlreadyConnected, &r18));
  Bytes e18{MessageId::AlreadyConnected};
  Append(e18, Marker());
  AppendU64(e18, sg);
  EXPECT_EQ(r18, e18);

  // anything but a connection request from the unverified slot: slot closed, sender banned
  raw.SendTo(sp, DataDatagram(0, {{DeliveryMode::Unreliable, {MessageId::FirstUserId}}}));
  ASSERT_TRUE(WaitFor([&] { return server->IsBanned("127.0.0.1"); }));
  raw.SendTo(sp, Request1(1172));
  Bytes r23;
  ASSERT_TRUE(raw.Next(MessageId::Banned, &r23));
  EXPECT_EQ(r23.size(), 25u);
}

// The server times its first reliable message on the round trip from its last open reply to the
// connection request: an acceptance that is not acknowledged goes again well before 2 s, also when the
// client asked a second time (its first reply lost) long after the first.
TEST(Handshake, ServerResendsItsAcceptanceOnTheHandshakeRoundTrip) {
  for (bool askedAgain : {false, true}) {
    SCOPED_TRACE(askedAgain);
    auto server = StartPeer(4, 4);
    u16 sp = PortOf(*server);
    RawSocket raw;
    Bytes r8;
    raw.SendTo(sp, Request2(sp, 1300, 0x1122334455667788ull));
    ASSERT_TRUE(raw.Next(MessageId::OpenReply2, &r8));
    if (askedAgain) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));
      raw.SendTo(sp, Request2(sp, 1300, 0x1122334455667788ull));
      ASSERT_TRUE(raw.Next(MessageId::OpenReply2, &r8));
    }
    Bytes request{MessageId::ConnectRequest};
    AppendU64(request, 0x1122334455667788ull);
    AppendU64(request, 1);
    request.push_back(0);  // no security
    raw.SendTo(sp, DataDatagram(0, {{DeliveryMode::Reliable, request}}));
    auto acceptance = [&](Bytes& d) {
      return raw.Next(0x84, &d, nullptr, 1000) && d.size() > 14 && d[4] == 0x60 && d[14] == MessageId::ConnectAccepted;
    };
    Bytes first, again;
    ASSERT_TRUE(acceptance(first));
    ASSERT_TRUE(acceptance(again));
    EXPECT_NE(first[1], again[1]);  // a later datagram carries it
  }
}

TEST(Handshake, ClientProbesSmallerSizesAndSendsItsRequests) {
  RawSocket raw;
  auto client = StartPeer(1, 0);
  ASSERT_EQ(client->Connect("127.0.0.1", raw.port, nullptr, 0, nullptr, 0, 6, 100), ConnectResult::Started);
  EXPECT_EQ(client->GetConnectionState(PeerTarget(SystemAddress(UNASSIGNED_SYSTEM_ADDRESS))),
            ConnectionStatus::NotConnected);
  SystemAddress target;
  target.ParseText("127.0.0.1", raw.port);
  EXPECT_EQ(client->GetConnectionState(PeerTarget(target)), ConnectionStatus::Pending);
  EXPECT_EQ(client->Connect("127.0.0.1", raw.port, nullptr, 0), ConnectResult::AlreadyInProgress);
  EXPECT_EQ(client->Connect("127.0.0.1", raw.port, nullptr, 0, nullptr, 5), ConnectResult::InvalidArgument);

  // 6 attempts: two of each size, then 17 after the seventh
  std::vector<size_t> sizes;
  u16 cport = 0;
  for (int i = 0; i < 7; ++i) {
    Bytes r5;
    ASSERT_TRUE(raw.Next(MessageId::OpenRequest1, &r5, &cport));
    sizes.push_back(r5.size());
    EXPECT_EQ(r5[17], kProtocolVersion);
    EXPECT_EQ(std::memcmp(r5.data() + 1, kOfflineMarker, 16), 0);
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{1322, 1322, 1272, 1272, 1172, 1172, 1172}));
  Collected cc;
  ASSERT_TRUE(WaitFor([&] {
    Drain(*client, cc);
    return cc.Has(MessageId::ConnectFailed);
  }));

  // now answer like a server: reply 6 → request 7, reply 8 → message 9 over the new link
  ASSERT_EQ(client->Connect("127.0.0.1", raw.port, reinterpret_cast<const u8*>("pw"), 2), ConnectResult::Started);
  Bytes r5;
  ASSERT_TRUE(raw.Next(MessageId::OpenRequest1, &r5, &cport));
  u64 fakeGuid = 77;
  Bytes r6{MessageId::OpenReply1};
  Append(r6, Marker());
  AppendU64(r6, fakeGuid);
  r6.push_back(0);
  AppendU16(r6, 1350);
  r6.resize(1322, 0);
  raw.SendTo(cport, r6);
  Bytes r7;
  ASSERT_TRUE(raw.Next(MessageId::OpenRequest2, &r7));
  Bytes e7{MessageId::OpenRequest2};
  Append(e7, Marker());
  Append(e7, Address7(raw.port));
  AppendU16(e7, 1350);
  AppendU64(e7, client->GetMyGuid().value);
  EXPECT_EQ(r7, e7);

  Bytes r8{MessageId::OpenReply2};
  Append(r8, Marker());
  AppendU64(r8, fakeGuid);
  Append(r8, Address7(cport));
  AppendU16(r8, 1350);
  r8.push_back(0);
  raw.SendTo(cport, r8);
  Bytes d9;
  ASSERT_TRUE(raw.Next(0x84, &d9));  // first data datagram of the link
  // message 9: reliable, number 0: id, GUID, time, flag 0, password
  ASSERT_GE(d9.size(), 4u + 6 + 1 + 8 + 8 + 1 + 2);
  EXPECT_EQ(d9[4], 0x40);
  u16 bits = static_cast<u16>(d9[5] | (d9[6] << 8));
  EXPECT_EQ(bits, (1 + 8 + 8 + 1 + 2) * 8);
  EXPECT_EQ(d9[10], MessageId::ConnectRequest);
  u64 g = 0;
  for (int i = 7; i >= 0; --i) g = (g << 8) | d9[11 + i];
  EXPECT_EQ(g, client->GetMyGuid().value);
  EXPECT_EQ(d9[27], 0);  // no security
  EXPECT_EQ(d9[28], 'p');
  EXPECT_EQ(d9[29], 'w');
  EXPECT_EQ(client->GetMtu(target), 1350);
  EXPECT_EQ(client->GetConnectionState(PeerTarget(target)), ConnectionStatus::Connecting);
  // Unanswered, the request goes again after the time-out of the round trip the open request and
  // its reply measured (well under a millisecond here), not after the 2 s of a link nothing is known
  // about: a lost request once held the connection for two seconds a time.
  Bytes again;
  ASSERT_TRUE(raw.Next(0x84, &again, nullptr, 1000));
  ASSERT_GT(again.size(), 10u);
  EXPECT_EQ(again[10], MessageId::ConnectRequest);
}

TEST(Handshake, RefusalsReachTheClient) {
  // incoming limit 0: request 7 gets 20
  auto server = StartPeer(2, 0);
  auto client = StartPeer(1, 0);
  Collected cc, sc;
  ASSERT_EQ(client->Connect("127.0.0.1", PortOf(*server), nullptr, 0), ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(*client, cc, *server, sc, [&] { return cc.Has(MessageId::NoFreeSlots); }));
  EXPECT_EQ(cc.guids.back(), server->GetMyGuid());

  // wrong password: the client gets 24 and the server keeps no connection. The client may drop its
  // side before its acknowledgement of 24 leaves; the server's slot then ends with its time-out.
  server->SetTimeout(1500, UNASSIGNED_SYSTEM_ADDRESS);
  server->SetIncomingLimit(2);
  server->SetAcceptPassword(reinterpret_cast<const u8*>("secret"), 6);
  ASSERT_EQ(client->Connect("127.0.0.1", PortOf(*server), nullptr, 0), ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(*client, cc, *server, sc, [&] { return cc.Has(MessageId::WrongPassword); }));
  EXPECT_EQ(server->CountConnections(), 0u);
  ASSERT_TRUE(WaitFor([&] { return !server->Slot(0)->active.load(); }, 8000));
  EXPECT_FALSE(sc.Has(MessageId::NewIncoming));

  // the right one connects
  Collected cc2, sc2;
  ASSERT_TRUE(WaitFor([&] { return !client->Slot(0)->active.load(); }));
  ASSERT_TRUE(ConnectPair(*client, cc2, *server, sc2, reinterpret_cast<const u8*>("secret"), 6));
  EXPECT_EQ(client->Connect("127.0.0.1", PortOf(*server), nullptr, 0), ConnectResult::AlreadyConnected);
}

TEST(Handshake, RapidReconnectFromTheSameAddressIsRefused) {
  auto server = StartPeer(4, 4);
  server->SetRapidReconnectLimit(true);
  // the address is not one of the server's own: set a different local address list
  SystemAddress none = UNASSIGNED_SYSTEM_ADDRESS;
  SystemAddress fake;
  fake.ParseText("10.9.9.9|1");
  server->SetInternalAddress(fake, 0);
  server->SetInternalAddress(none, 1);
  u16 sp = PortOf(*server);
  RawSocket a, b;
  a.SendTo(sp, Request2(sp, 1200, 1));
  Bytes r8;
  ASSERT_TRUE(a.Next(MessageId::OpenReply2, &r8));
  b.SendTo(sp, Request2(sp, 1200, 2));
  Bytes r26;
  ASSERT_TRUE(b.Next(MessageId::TooSoonFromAddress, &r26));
  EXPECT_EQ(r26.size(), 25u);
}

TEST(Handshake, PathSizeFollowsWhatTheServerReceives) {
  auto server = StartPeer(2, 2);
  // the server's path drops datagrams above 1300 bytes (with headers)
  server->SetDatagramFilter([](RelPeer* p, ReceivedDatagram* r) {
    if (r->byteCount > 1300 - 28) {
      p->FreeReceived(r, __FILE__, __LINE__);
      return false;
    }
    return true;
  });
  auto client = StartPeer(1, 0);
  Collected cc, sc;
  ASSERT_EQ(client->Connect("127.0.0.1", PortOf(*server), nullptr, 0, nullptr, 0, 12, 20), ConnectResult::Started);
  ASSERT_TRUE(PumpUntil(*client, cc, *server, sc, [&] { return cc.Has(MessageId::ConnectAccepted); }));
  SystemAddress s;
  s.ParseText("127.0.0.1", PortOf(*server));
  EXPECT_EQ(client->GetMtu(s), 1300);
}

TEST(Handshake, OfflineClassification) {
  auto server = StartPeer(2, 2);
  RawSocket raw;
  // a pong-shaped datagram of 30 bytes is not offline: no slot, dropped without a packet
  Bytes pong(30, 0);
  pong[0] = MessageId::UnconnectedPong;
  std::memcpy(pong.data() + 17, kOfflineMarker, 13);
  raw.SendTo(PortOf(*server), pong);
  Bytes ttl = {0x00, 0x01};
  raw.SendTo(PortOf(*server), ttl);
  EXPECT_TRUE(raw.Quiet(100));
  EXPECT_EQ(server->PendingPacketCount(), 0u);
}

}  // namespace
}  // namespace Net_RelNet_Handshake_test
