// The application's operations on connected peers: every delivery mode, sends to self and receipts,
// closing, state queries, plug-ins, statistics, pings, start and stop, access lists and offline
// messages.
#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "PeerTestSupport.h"

namespace RelNet {
// Reads the peer's packet pool size for the tests below.
struct PeerInternals {
  static u32 PacketPoolPages(const RelPeer& p) { return p.m_packetPool.AvailablePages() + p.m_packetPool.FullPages(); }
  static void SetNextReceipt(RelPeer& p, u32 r) { p.m_nextSendReceipt.store(r); }
};
}  // namespace RelNet

namespace {
using namespace RelNetTest;

struct Connected : ::testing::Test {
  std::unique_ptr<RelPeer> server, client;
  Collected sc, cc;
  void SetUp() override {
    server = StartPeer(4, 4);
    client = StartPeer(1, 0);
    ASSERT_TRUE(ConnectPair(*client, cc, *server, sc));
  }
  PeerTarget ToServer() { return PeerTarget(server->GetMyGuid()); }
  PeerTarget ToClient() { return PeerTarget(client->GetMyGuid()); }
};

TEST_F(Connected, EveryDeliveryModeArrives) {
  const DeliveryMode modes[4] = {DeliveryMode::ReliableOrdered, DeliveryMode::Reliable,
                                 DeliveryMode::UnreliableSequenced, DeliveryMode::Unreliable};
  for (u32 i = 0; i < 200; ++i) {
    u8 m[6] = {MessageId::FirstUserId, static_cast<u8>(i % 4), static_cast<u8>(i), static_cast<u8>(i >> 8), 0, 0};
    client->Send(m, 6, SendPriority::High, modes[i % 4], 1, ToServer(), false);
  }
  std::vector<std::vector<u8>> got[4];
  ASSERT_TRUE(WaitFor([&] {
    while (PeerPacket* p = server->Receive()) {
      if (p->data[0] == MessageId::FirstUserId) got[p->data[1]].emplace_back(p->data, p->data + p->length);
      server->ReleasePacket(p);
    }
    return got[0].size() == 50 && got[1].size() == 50 && got[2].size() >= 40 && got[3].size() >= 40;
  }));
  for (u32 k = 0; k < 50; ++k) EXPECT_EQ(got[0][k][2] | (got[0][k][3] << 8), static_cast<int>(k * 4));
  for (u32 k = 1; k < got[2].size(); ++k)  // sequenced: never an older one after a newer one
    EXPECT_GT(got[2][k][2] | (got[2][k][3] << 8), got[2][k - 1][2] | (got[2][k - 1][3] << 8));
}

// Small payloads ride inside the send command and are copied into the message record; larger ones
// travel in a heap block the record takes over (the last target of a broadcast takes it, the others
// copy). Sizes on both sides of the limit, through both Send forms, to one target and broadcast to
// two, arrive whole.
TEST_F(Connected, PayloadsOnBothSidesOfTheInlineLimitArriveWhole) {
  auto second = StartPeer(1, 0);
  Collected c2;
  ASSERT_TRUE(ConnectPair(*second, c2, *server, sc));
  constexpr u32 kLimit = PeerCommand::kInlineBytes;
  const u32 sizes[] = {1, kLimit - 1, kLimit, kLimit + 1, 1200, 4000};
  auto payload = [](u32 size, u32 salt) {
    std::vector<u8> m(size);
    m[0] = MessageId::FirstUserId;
    for (u32 i = 1; i < size; ++i) m[i] = static_cast<u8>(i * 7 + size + salt);
    return m;
  };
  u32 salt = 0;
  for (u32 size : sizes) {
    for (bool viaStream : {false, true}) {
      std::vector<u8> one = payload(size, ++salt), all = payload(size, ++salt);
      if (viaStream) {
        BitStream s;
        s.WriteBytes(one.data(), size);
        client->Send(&s, SendPriority::High, DeliveryMode::ReliableOrdered, 0, ToServer(), false);
      } else {
        client->Send(one.data(), static_cast<int>(size), SendPriority::High, DeliveryMode::ReliableOrdered, 0,
                     ToServer(), false);
      }
      server->Send(all.data(), static_cast<int>(size), SendPriority::High, DeliveryMode::ReliableOrdered, 0,
                   PeerTarget(), true);
      Collected atServer, atClient, atSecond;
      auto users = [](const Collected& c) { return c.Count(MessageId::FirstUserId); };
      ASSERT_TRUE(WaitFor([&] {
        Drain(*server, atServer);
        Drain(*client, atClient);
        Drain(*second, atSecond);
        return users(atServer) == 1 && users(atClient) == 1 && users(atSecond) == 1;
      })) << size
          << (viaStream ? " via a stream" : "");
      auto first = [](const Collected& c) {
        for (const auto& m : c.packets)
          if (m[0] == MessageId::FirstUserId) return m;
        return std::vector<u8>();
      };
      EXPECT_EQ(first(atServer), one) << size;
      EXPECT_EQ(first(atClient), all) << size;
      EXPECT_EQ(first(atSecond), all) << size;
    }
  }
  second->Shutdown(0);
}

// The update thread publishes what it delivers a group at a time and Receive takes a group at a
// time: neither may change the order the application sees. A burst followed by the close notice
// arrives whole and in order with the notice last, and a packet pushed back at the head while
// Receive holds a taken group comes out next.
TEST_F(Connected, BurstAndCloseNoticeKeepTheirOrder) {
  constexpr u32 kCount = 700;
  for (u32 i = 0; i < kCount; ++i) {
    u8 m[3] = {MessageId::FirstUserId, static_cast<u8>(i), static_cast<u8>(i >> 8)};
    client->Send(m, 3, SendPriority::High, DeliveryMode::ReliableOrdered, 0, ToServer(), false);
  }
  client->CloseConnection(ToServer(), true);
  std::vector<std::vector<u8>> got;
  bool pushedBack = false;
  ASSERT_TRUE(WaitFor([&] {
    while (PeerPacket* p = server->Receive()) {
      if (!pushedBack && got.size() == 9) {  // the tenth goes back to the head once
        pushedBack = true;
        server->PushPacket(p, true);
        PeerPacket* again = server->Receive();
        EXPECT_EQ(again, p);
        p = again;
        if (!p) break;
      }
      got.emplace_back(p->data, p->data + p->length);
      server->ReleasePacket(p);
    }
    return !got.empty() && got.back()[0] == MessageId::Disconnected;
  }));
  std::vector<u32> numbers;
  for (const auto& m : got)
    if (m[0] == MessageId::FirstUserId) numbers.push_back(m[1] | (m[2] << 8));
  ASSERT_EQ(numbers.size(), kCount);
  for (u32 i = 0; i < kCount; ++i) ASSERT_EQ(numbers[i], i);
}

TEST_F(Connected, SendToSelfReceiptsAndGatheredSends) {
  u8 m[2] = {MessageId::FirstUserId, 9};
  u32 receipt =
      server->Send(m, 2, SendPriority::High, DeliveryMode::ReliableAcked, 0, PeerTarget(server->GetMyGuid()), false);
  ASSERT_NE(receipt, 0u);
  Collected self;
  Drain(*server, self);
  ASSERT_EQ(self.packets.size(), 2u);
  EXPECT_EQ(self.packets[0], (std::vector<u8>{MessageId::FirstUserId, 9}));
  EXPECT_EQ(self.guids[0], server->GetMyGuid());
  EXPECT_EQ(self.from[0], server->GetInternalAddress(UNASSIGNED_SYSTEM_ADDRESS, 0));
  EXPECT_EQ(self.packets[1][0], MessageId::ReceiptAcked);
  u32 r = self.packets[1][1] | (self.packets[1][2] << 8) | (self.packets[1][3] << 16) | (self.packets[1][4] << 24);
  EXPECT_EQ(r, receipt);

  BitStream empty;
  u32 before = server->PeekSendReceipt();
  EXPECT_EQ(server->Send(&empty, SendPriority::High, DeliveryMode::Reliable, 0, ToClient(), false), 0u);
  EXPECT_EQ(server->PeekSendReceipt(), before);
  EXPECT_EQ(server->Send(nullptr, 1, SendPriority::High, DeliveryMode::Reliable, 0, ToClient(), false), 0u);
  EXPECT_EQ(server->Send(m, 2, SendPriority::High, DeliveryMode::Reliable, 0, PeerTarget(), false), 0u);

  const u8 a[3] = {MessageId::FirstUserId, 1, 2}, b[1] = {3}, c[2] = {4, 5};
  const u8* pieces[3] = {a, b, c};
  int lengths[3] = {3, 0, 2};
  ASSERT_NE(server->SendGathered(pieces, lengths, 3, SendPriority::Immediate, DeliveryMode::ReliableAcked, 0,
                                 ToClient(), false),
            0u);
  Collected got, acks;
  ASSERT_TRUE(PumpUntil(*client, got, *server, acks,
                        [&] { return got.Has(MessageId::FirstUserId) && acks.Has(MessageId::ReceiptAcked); }));
  for (auto& p : got.packets) {
    if (p[0] == MessageId::FirstUserId) {
      EXPECT_EQ(p, (std::vector<u8>{MessageId::FirstUserId, 1, 2, 4, 5}));
    }
  }
}

// A message's bit count is a u32: lengths of 512 MiB and more are refused (receipt 0, nothing
// queued) where their bit count wrapped; the connection carries on. The source is mapped, unread
// memory, so that a refused length costs nothing.
TEST(SendReceipts, WrapPastZeroAndStayDistinctAcrossThreads) {
  auto peer = StartPeer(1, 0);
  RelNet::PeerInternals::SetNextReceipt(*peer, 0xFFFFFFFEu);
  EXPECT_EQ(peer->TakeSendReceipt(), 0xFFFFFFFEu);
  EXPECT_EQ(peer->TakeSendReceipt(), 0xFFFFFFFFu);
  EXPECT_EQ(peer->PeekSendReceipt(), 1u);  // 0 is never a receipt
  EXPECT_EQ(peer->TakeSendReceipt(), 1u);
  EXPECT_EQ(peer->TakeSendReceipt(), 2u);

  // Threads that take receipts together, across the wrap, never get the same one or 0.
  RelNet::PeerInternals::SetNextReceipt(*peer, 0xFFFFFFFFu - 5000);
  constexpr u32 kThreads = 4, kEach = 5000;
  std::vector<std::vector<u32>> taken(kThreads);
  std::vector<std::thread> threads;
  for (u32 t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (u32 i = 0; i < kEach; ++i) taken[t].push_back(peer->TakeSendReceipt());
    });
  for (std::thread& t : threads) t.join();
  std::vector<u32> all;
  for (const std::vector<u32>& v : taken) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all.front(), 1u);
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  peer->Shutdown(0);
}

TEST_F(Connected, MessagesWhoseBitCountDoesNotFitAreRefused) {
  const size_t mapped = static_cast<size_t>(INT_MAX);
  void* region = mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  const u8* big = static_cast<const u8*>(region);
  const int lengths[] = {static_cast<int>(kMaxMessageBytes) + 1, INT_MAX};
  for (int length : lengths) {
    SCOPED_TRACE(length);
    EXPECT_EQ(client->Send(big, length, SendPriority::Immediate, DeliveryMode::ReliableOrdered, 0, ToServer(), false),
              0u);
    EXPECT_EQ(server->Send(big, length, SendPriority::High, DeliveryMode::Reliable, 0, ToServer(), false), 0u);
    server->SendToSelf(big, length);
    const u8* pieces[2] = {big, big};
    int halves[2] = {length / 2, length - length / 2};
    EXPECT_EQ(
        client->SendGathered(pieces, halves, 2, SendPriority::Immediate, DeliveryMode::Reliable, 0, ToServer(), false),
        0u);
  }
  u8 m[2] = {MessageId::FirstUserId, 7};
  ASSERT_NE(client->Send(m, 2, SendPriority::Immediate, DeliveryMode::ReliableOrdered, 0, ToServer(), false), 0u);
  Collected got;
  ASSERT_TRUE(PumpUntil(*client, cc, *server, got, [&] { return got.Has(MessageId::FirstUserId); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Drain(*server, got);
  EXPECT_EQ(got.Count(MessageId::FirstUserId), 1u);
  for (auto& p : got.packets) EXPECT_LE(p.size(), 2u);
  munmap(region, mapped);
}

TEST_F(Connected, TimestampIsRewrittenByTheClockOffset) {
  ASSERT_TRUE(WaitFor([&] { return client->LastPing(ToServer()) != 65535 && client->LastPing(ToServer()) >= 0; }));
  u8 m[10] = {MessageId::Timestamp};
  u64 t = 1000000;
  for (int i = 0; i < 8; ++i) m[1 + i] = static_cast<u8>(t >> (8 * i));
  m[9] = 0x42;
  server->Send(m, 10, SendPriority::Immediate, DeliveryMode::Reliable, 0, ToClient(), false);
  Collected got;
  ASSERT_TRUE(WaitFor([&] {
    Drain(*client, got);
    return got.Has(MessageId::Timestamp);
  }));
  i64 offset = client->ClockOffset(ToServer());
  for (auto& p : got.packets) {
    if (p[0] != MessageId::Timestamp) continue;
    u64 v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[1 + i];
    EXPECT_EQ(v, t - static_cast<u64>(offset));
    EXPECT_EQ(p[9], 0x42);
  }
  EXPECT_GE(client->AveragePing(ToServer()), 0);
  EXPECT_GE(client->LowestPing(ToServer()), 0);
  EXPECT_EQ(client->AveragePing(PeerTarget()), -1);
}

TEST_F(Connected, CloseWithoutNotificationIsReportedLocally) {
  client->CloseConnection(ToServer(), false);
  Collected got;
  Drain(*client, got);
  ASSERT_TRUE(got.Has(MessageId::ConnectionLost));
  EXPECT_EQ(got.guids[0], server->GetMyGuid());
  // the server notices the silence only after its time-out; closing from it with notice instead
  ASSERT_TRUE(WaitFor([&] { return client->CountConnections() == 0; }));
  // the slot keeps its address (its GUID is cleared): by address it is known and inactive
  EXPECT_EQ(client->GetConnectionState(PeerTarget(server->GetBoundAddress(0))), ConnectionStatus::Disconnected);
  EXPECT_EQ(client->GetConnectionState(ToServer()), ConnectionStatus::NotConnected);
}

TEST_F(Connected, QueriesAndStatistics) {
  EXPECT_EQ(server->CountConnections(), 1u);
  DS_List<SystemAddress> addrs;
  DS_List<RelNetGUID> guids;
  server->ListConnections(addrs, guids);
  ASSERT_EQ(addrs.Size(), 1u);
  EXPECT_EQ(guids[0], client->GetMyGuid());
  EXPECT_EQ(server->AddressOfGuid(client->GetMyGuid()), addrs[0]);
  EXPECT_EQ(server->GuidOfAddress(addrs[0]), client->GetMyGuid());
  EXPECT_EQ(server->GetConnectionState(PeerTarget(addrs[0])), ConnectionStatus::Connected);
  SystemAddress nobody;
  nobody.ParseText("127.0.0.1|9");
  EXPECT_EQ(server->GetConnectionState(PeerTarget(nobody)), ConnectionStatus::NotConnected);
  SystemAddress list[4];
  u16 n = 4;
  ASSERT_TRUE(server->ListConnectedAddresses(list, &n));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(server->GetSocketFor(addrs[0]), server->GetSocketFor(UNASSIGNED_SYSTEM_ADDRESS));
  EXPECT_NE(server->GetBoundAddress(0), UNASSIGNED_SYSTEM_ADDRESS);
  EXPECT_EQ(server->GetBoundAddress(1), UNASSIGNED_SYSTEM_ADDRESS);
  TransportStatistics st;
  ASSERT_NE(server->GetStatistics(addrs[0], &st), nullptr);
  EXPECT_GT(st.total[kMeterDatagramsReceived], 0u);
  EXPECT_EQ(server->GetStatistics(nobody, &st), nullptr);
  EXPECT_EQ(server->GetExternalAddress(UNASSIGNED_SYSTEM_ADDRESS),
            server->GetExternalAddress(UNASSIGNED_SYSTEM_ADDRESS));
  EXPECT_NE(client->GetExternalAddress(UNASSIGNED_SYSTEM_ADDRESS), UNASSIGNED_SYSTEM_ADDRESS);
}

// Link callbacks come from the update thread and the rest from the test's: the record is locked, as
// a plug-in of both kinds guards its own state.
struct Recorder : PeerPlugin {
  bool linkEvents = false;
  std::atomic<PluginVerdict> verdict{PluginVerdict::Continue};
  bool WantsLinkEvents() override { return linkEvents; }
  void Attached() override { Add("attached"); }
  void Detached() override { Add("detached"); }
  void ConnectionOpened(const SystemAddress&, const RelNetGUID&, bool incoming) override {
    Add(incoming ? "opened-in" : "opened-out");
  }
  void ConnectionClosed(const SystemAddress&, const RelNetGUID&, CloseReason r) override {
    Add("closed" + std::to_string(static_cast<int>(r)));
  }
  PluginVerdict FilterPacket(PeerPacket* p) override {
    Add("filter" + std::to_string(p->data[0]));
    return p->data[0] == MessageId::FirstUserId ? verdict.load() : PluginVerdict::Continue;
  }
  void RawDatagramSent(const u8*, u32, const SystemAddress&) override { Add("raw-sent"); }
  void Add(std::string call) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.push_back(std::move(call));
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_calls;
};

TEST(PeerPlugins, CallbacksFilterAndLists) {
  auto server = StartPeer(4, 4);
  auto client = StartPeer(1, 0);
  Recorder plain, linked;
  linked.linkEvents = true;
  server->AddPlugin(&plain);
  server->AddPlugin(&plain);  // no second Attached
  server->AddPlugin(&linked);
  EXPECT_EQ(plain.Calls(), (std::vector<std::string>{"attached"}));
  EXPECT_EQ(plain.peer, server.get());
  Collected cc, sc;
  ASSERT_TRUE(ConnectPair(*client, cc, *server, sc));
  // 19 opens the connection on every plug-in before any plug-in filters it
  auto firstFilter = [](const std::vector<std::string>& calls) {
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i].rfind("filter", 0) == 0) return i;
    return calls.size();
  };
  auto openedAt = [](const std::vector<std::string>& calls) {
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i] == "opened-in") return i;
    return calls.size();
  };
  std::vector<std::string> plainCalls = plain.Calls(), linkedCalls = linked.Calls();
  EXPECT_LT(openedAt(plainCalls), firstFilter(plainCalls));
  EXPECT_LT(openedAt(linkedCalls), linkedCalls.size());
  bool plainSawRaw = false, linkedSawRaw = false;
  for (auto& c : plainCalls) plainSawRaw = plainSawRaw || c == "raw-sent";
  for (auto& c : linkedCalls) linkedSawRaw = linkedSawRaw || c == "raw-sent";
  EXPECT_FALSE(plainSawRaw);
  EXPECT_TRUE(linkedSawRaw);

  plain.verdict.store(PluginVerdict::StopAndFree);
  u8 m[1] = {MessageId::FirstUserId};
  u8 m2[1] = {MessageId::FirstUserId + 1};
  client->Send(m, 1, SendPriority::Immediate, DeliveryMode::ReliableOrdered, 0, PeerTarget(server->GetMyGuid()), false);
  client->Send(m2, 1, SendPriority::Immediate, DeliveryMode::ReliableOrdered, 0, PeerTarget(server->GetMyGuid()),
               false);
  Collected got;
  ASSERT_TRUE(WaitFor([&] {
    Drain(*server, got);
    return got.Has(MessageId::FirstUserId + 1);
  }));
  EXPECT_FALSE(got.Has(MessageId::FirstUserId));  // freed by the first plug-in; the second never saw it
  size_t linkedSaw = 0;
  for (auto& c : linked.Calls()) linkedSaw += c == "filter134";
  EXPECT_EQ(linkedSaw, 0u);

  server->RemovePlugin(nullptr);
  server->RemovePlugin(&plain);
  EXPECT_EQ(plain.Calls().back(), "detached");
  EXPECT_EQ(plain.peer, nullptr);
  server->RemovePlugin(&linked);
}

TEST(PeerLifecycle, StartupResultsAndRestart) {
  RelPeer p;
  SocketDescription d = LoopbackSocket();
  EXPECT_EQ(p.Startup(0, &d, 1), StartResult::BadCapacity);
  EXPECT_EQ(p.Startup(2, nullptr, 0), StartResult::BadSocketList);
  SocketDescription bad = d;
  bad.family = 23;
  EXPECT_EQ(p.Startup(2, &bad, 1), StartResult::FamilyUnsupported);
  ASSERT_EQ(p.Startup(2, &d, 1), StartResult::Started);
  EXPECT_EQ(p.Startup(2, &d, 1), StartResult::AlreadyStarted);
  u16 port = PortOf(p);
  RelPeer q;
  SocketDescription taken = LoopbackSocket(port);
  EXPECT_EQ(q.Startup(2, &taken, 1), StartResult::PortInUse);
  EXPECT_FALSE(q.IsRunning());
  EXPECT_EQ(q.GetSocketFor(UNASSIGNED_SYSTEM_ADDRESS), nullptr);  // stopped: at once
  p.Shutdown(0);
  EXPECT_FALSE(p.IsRunning());
  ASSERT_EQ(p.Startup(7, &d, 1), StartResult::Started);
  EXPECT_EQ(p.GetPeerCapacity(), 7u);
}

// Packets the application holds stay readable through Shutdown and are released after it (also
// after a new Startup, whose packets then reuse their records).
TEST_F(Connected, PacketsHeldAcrossShutdownStayValid) {
  constexpr u32 kMessages = 300;  // past one group of records
  for (u32 i = 0; i < kMessages; ++i) {
    u8 m[100];
    std::memset(m, static_cast<int>(i & 0xFF), sizeof(m));
    m[0] = MessageId::FirstUserId;
    client->Send(m, sizeof(m), SendPriority::High, DeliveryMode::ReliableOrdered, 0, ToServer(), false);
  }
  std::vector<PeerPacket*> held;
  ASSERT_TRUE(WaitFor([&] {
    while (PeerPacket* p = server->Receive()) {
      if (p->data[0] == MessageId::FirstUserId)
        held.push_back(p);
      else
        server->ReleasePacket(p);
    }
    return held.size() == kMessages;
  }));
  u8 note[3] = {MessageId::FirstUserId, 1, 2};
  server->SendToSelf(note, 3);
  PeerPacket* self = server->Receive();
  ASSERT_NE(self, nullptr);
  server->Shutdown(0);
  for (u32 i = 0; i < kMessages / 2; ++i) {
    ASSERT_EQ(held[i]->length, 100u);
    EXPECT_EQ(held[i]->data[99], static_cast<u8>(i & 0xFF));
    server->ReleasePacket(held[i]);
  }
  EXPECT_EQ(self->length, 3u);
  server->ReleasePacket(self);
  SocketDescription d = LoopbackSocket();
  ASSERT_EQ(server->Startup(4, &d, 1), StartResult::Started);
  for (u32 i = kMessages / 2; i < kMessages; ++i) {
    EXPECT_EQ(held[i]->data[99], static_cast<u8>(i & 0xFF));
    server->ReleasePacket(held[i]);
  }
  for (u32 i = 0; i < 1000; ++i) {
    server->SendToSelf(note, 3);
    PeerPacket* p = server->Receive();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->data[2], 2);
    server->ReleasePacket(p);
  }
  server->Shutdown(0);
}

TEST(PeerLifecycle, ShutdownNotifiesConnectedSystems) {
  auto server = StartPeer(4, 4);
  auto client = StartPeer(1, 0);
  Collected cc, sc;
  ASSERT_TRUE(ConnectPair(*client, cc, *server, sc));
  client->Shutdown(500, 0, SendPriority::Low);
  ASSERT_TRUE(WaitFor([&] {
    Drain(*server, sc);
    return sc.Has(MessageId::Disconnected);
  }));
}

TEST(AccessLists, BansAndExceptions) {
  RelPeer p;
  p.Ban("10.0.0.*", 0);
  EXPECT_TRUE(p.IsBanned("10.0.0.7"));
  EXPECT_FALSE(p.IsBanned("10.0.1.7"));
  EXPECT_FALSE(p.IsBanned("10.0.0."));
  EXPECT_FALSE(p.IsBanned(""));
  p.Ban("1.2.3.4", 100000);
  p.Ban("1.2.3.4", 1);           // same text: one entry, the later expiry
  p.Ban("0123456789abcdef", 0);  // too long: never banned
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(p.IsBanned("1.2.3.4"));
  p.Unban("10.0.0.*");
  EXPECT_FALSE(p.IsBanned("10.0.0.7"));
  p.AddSecurityException("10.1.*");
  EXPECT_TRUE(p.IsSecurityException("10.1.2.3"));
  EXPECT_FALSE(p.IsSecurityException("10.2.0.1"));
  p.RemoveSecurityException("10.1.2.3");
  EXPECT_FALSE(p.IsSecurityException("10.1.2.3"));
  u8 pw[4] = {1, 2, 3, 4};
  p.SetAcceptPassword(pw, 4);
  int len = 0;
  p.GetAcceptPassword(nullptr, &len);
  EXPECT_EQ(len, 4);
  u8 out[2];
  len = 2;
  p.GetAcceptPassword(out, &len);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(out[1], 2);
}

TEST(OfflineMessages, PingPongAndOutOfBand) {
  auto server = StartPeer(2, 1);
  auto client = StartPeer(1, 0);
  u8 response[3] = {7, 8, 9};
  server->SetPingResponseData(response, 3);
  ASSERT_TRUE(client->PingUnconnected("127.0.0.1", PortOf(*server), false));
  Collected cc, sc;
  // The server hands its ping to the application on a receive of its own, which may come after the
  // client already holds the pong: wait for both.
  ASSERT_TRUE(PumpUntil(*client, cc, *server, sc,
                        [&] { return cc.Has(MessageId::UnconnectedPong) && sc.Has(MessageId::UnconnectedPing); }));
  for (auto& p : cc.packets)
    if (p[0] == MessageId::UnconnectedPong) {
      ASSERT_EQ(p.size(), 8u);
      EXPECT_EQ(p[5], 7);
      EXPECT_EQ(p[7], 9);
    }
  EXPECT_TRUE(sc.Has(MessageId::UnconnectedPing));
  EXPECT_EQ(cc.guids.back(), server->GetMyGuid());

  server->SetPingResponseData(nullptr, 5);
  u8* data;
  u32 n;
  server->GetPingResponseData(&data, &n);
  EXPECT_EQ(n, 0u);

  u8 oob[3] = {1, 2, 3};
  ASSERT_TRUE(client->SendOffline("127.0.0.1", PortOf(*server), oob, 3));
  u8 ad[2] = {5, 6};
  ASSERT_TRUE(client->Advertise("127.0.0.1", PortOf(*server), ad, 2));
  ASSERT_TRUE(PumpUntil(*client, cc, *server, sc,
                        [&] { return sc.Has(MessageId::OutOfBand) && sc.Has(MessageId::Advertise); }));
  for (auto& p : sc.packets) {
    if (p[0] == MessageId::OutOfBand) {
      EXPECT_EQ(p, (std::vector<u8>{13, 1, 2, 3}));
    }
    if (p[0] == MessageId::Advertise) {
      EXPECT_EQ(p, (std::vector<u8>{29, 5, 6}));
    }
  }
  EXPECT_FALSE(client->PingUnconnected("no-such-host.invalid", 1, false));
  client->SendTtlProbe("127.0.0.1", PortOf(*server), 3);

  // a ping that asks only for open servers gets nothing while the incoming limit is reached
  auto other = StartPeer(1, 0);
  Collected oc;
  ASSERT_TRUE(ConnectPair(*other, oc, *server, sc));
  cc.packets.clear();
  ASSERT_TRUE(client->PingUnconnected("127.0.0.1", PortOf(*server), true));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  Drain(*client, cc);
  EXPECT_FALSE(cc.Has(MessageId::UnconnectedPong));
}

// Packets made for the application (sends to self) and released by it reuse their pool records: a
// long run of them without any message from the network keeps the pool at its first pages.
TEST(PeerPacketRecords, ReleasedSelfSendsAreReused) {
  auto peer = StartPeer(1, 0);
  const u8 m[3] = {MessageId::FirstUserId, 1, 2};
  u32 received = 0;
  for (u32 i = 0; i < 20000; ++i) {
    peer->SendToSelf(m, 3);
    while (PeerPacket* p = peer->Receive()) {
      if (p->length == 3 && p->data[0] == MessageId::FirstUserId) ++received;
      peer->ReleasePacket(p);
    }
  }
  EXPECT_EQ(received, 20000u);
  EXPECT_LE(RelNet::PeerInternals::PacketPoolPages(*peer), 2u);
}

}  // namespace
