// Application threads against the update thread: queries, settings and the ban list used while
// connections come and go, pings arrive and statistics change. These are meant for the
// ThreadSanitizer build, which reports any unsynchronised access; the checks here hold whatever
// the timing.
#include <atomic>
#include <cstring>
#include <thread>

#include "PeerTestSupport.h"

namespace Net_RelNet_PeerThreads_test {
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

// The accept password and the internal addresses change while the update thread answers
// connection requests with them. Each attempt meets one password whole (accepted with it, refused
// with the other); once the changes stop, the last values are the ones in force.
TEST(PeerThreads, PasswordAndInternalAddressChangeWhileClientsConnect) {
  auto server = StartPeer(16, 16);
  const u8 first[] = "first-password", second[] = "second";
  std::atomic<bool> stop{false};
  SystemAddress marked;
  ASSERT_TRUE(marked.ParseText("10.1.2.3", 4567));
  std::thread setter([&] {
    for (u32 i = 0; !stop.load(); ++i) {
      if (i % 2)
        server->SetAcceptPassword(first, sizeof(first));
      else
        server->SetAcceptPassword(second, sizeof(second));
      SystemAddress a = marked;
      a.SetPortHostOrder(static_cast<u16>(1000 + i % 100));
      server->SetInternalAddress(a, 3);
      u8 copy[256];
      int length = sizeof(copy);
      server->GetAcceptPassword(copy, &length);
      EXPECT_TRUE(length == sizeof(first) || length == sizeof(second));
    }
  });
  struct Join {  // also when a check below ends the test
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Join() {
      stop.store(true);
      thread.join();
    }
  };
  {
    Join join{stop, setter};
    for (int attempt = 0; attempt < 12; ++attempt) {
      auto client = StartPeer(1, 0);
      Collected cc;
      ASSERT_EQ(client->Connect("127.0.0.1", PortOf(*server), first, sizeof(first)), ConnectResult::Started);
      ASSERT_TRUE(WaitFor([&] {
        Drain(*client, cc);
        return cc.Has(MessageId::ConnectAccepted) || cc.Has(MessageId::WrongPassword);
      }));
      EXPECT_NE(cc.Has(MessageId::ConnectAccepted), cc.Has(MessageId::WrongPassword));
      client->Shutdown(100);  // the notice frees the server's slot
    }
  }

  server->SetAcceptPassword(second, sizeof(second));
  SystemAddress last = marked;
  server->SetInternalAddress(last, 3);
  EXPECT_EQ(server->GetInternalAddress(UNASSIGNED_SYSTEM_ADDRESS, 3), last);
  for (const u8* password : {first, second}) {
    auto client = StartPeer(1, 0);
    Collected cc;
    int length = password == first ? static_cast<int>(sizeof(first)) : static_cast<int>(sizeof(second));
    ASSERT_EQ(client->Connect("127.0.0.1", PortOf(*server), password, length), ConnectResult::Started);
    ASSERT_TRUE(WaitFor([&] {
      Drain(*client, cc);
      return cc.Has(MessageId::ConnectAccepted) || cc.Has(MessageId::WrongPassword);
    }));
    EXPECT_EQ(cc.Has(MessageId::ConnectAccepted), password == second);
    if (password == second) {
      SystemAddress serverAddress;
      ASSERT_TRUE(serverAddress.ParseText("127.0.0.1", PortOf(*server)));
      EXPECT_EQ(client->GetInternalAddress(serverAddress, 3), last);  // carried by the acceptance
    }
    client->Shutdown(0);
  }
}

// An immediate send on its own leaves from the sending thread: it arrives while the sender's update
// thread is held in its hook (as a thread that is off its core would be).
TEST(PeerThreads, ImmediateSendDoesNotWaitForTheUpdateThread) {
  struct Gate {
    std::atomic<bool> closed{false};
    std::atomic<bool> holding{false};
  } gate;
  auto server = StartPeer(2, 2);
  auto client = std::make_unique<RelPeer>();
  client->SetUpdateHook(
      [](RelPeer*, void* user) {
        Gate* g = static_cast<Gate*>(user);
        while (g->closed.load()) {
          g->holding.store(true);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        g->holding.store(false);
      },
      &gate);
  SocketDescription d = LoopbackSocket();
  ASSERT_EQ(client->Startup(1, &d, 1), StartResult::Started);
  Collected cc, sc;
  ASSERT_TRUE(ConnectPair(*client, cc, *server, sc));
  gate.closed.store(true);
  struct Open {  // also when a check below ends the test
    Gate& g;
    ~Open() { g.closed.store(false); }
  } open{gate};
  ASSERT_TRUE(WaitFor([&] { return gate.holding.load(); }));
  u8 m[100] = {MessageId::FirstUserId, 42};
  ASSERT_NE(client->Send(m, sizeof(m), SendPriority::Immediate, DeliveryMode::ReliableOrdered, 0,
                         PeerTarget(server->GetMyGuid()), false),
            0u);
  Collected got;
  EXPECT_TRUE(WaitFor(
      [&] {
        Drain(*server, got);
        return got.Has(MessageId::FirstUserId);
      },
      2000));
  EXPECT_TRUE(gate.holding.load());
}

// Counts its calls, and those that come once the test has had RemovePlugin return: after that the
// owner may delete it, so there must be none.
struct CallCounter : PeerPlugin {
  explicit CallCounter(bool link, bool removeItself = false) : m_link(link), m_removeItself(removeItself) {}
  bool WantsLinkEvents() override { return m_link; }
  void Tick() override { Note(); }
  PluginVerdict FilterPacket(PeerPacket*) override {
    Note();
    return PluginVerdict::Continue;
  }
  void RawDatagramReceived(const u8*, u32, const SystemAddress&) override { Note(); }
  void LinkMessageTrace(const InternalPacket*, u32, const SystemAddress&, u64, bool) override {
    Note();
    // on the update thread, inside the reliability layer's walk of the list
    if (m_removeItself && !m_removedItself.exchange(true)) peer->RemovePlugin(this);
  }
  void LinkAckTrace(u32, const SystemAddress&, u64) override { Note(); }
  void Detached() override { detached.store(true); }
  void Note() {
    calls.fetch_add(1);
    if (removed.load()) lateCalls.fetch_add(1);
  }
  const bool m_link, m_removeItself;
  std::atomic<bool> m_removedItself{false};
  std::atomic<bool> removed{false}, detached{false};
  std::atomic<u32> calls{0}, lateCalls{0};
};

// Plug-ins attached and removed on one application thread while another sends, the server's
// application thread receives and its update thread handles the traffic: each plug-in is called
// once attached (the update thread runs with the change when AddPlugin returns) and never after
// RemovePlugin returned; one removes itself from inside a link callback without a deadlock.
TEST(PeerThreads, PluginsAttachAndDetachWhileTrafficFlows) {
  auto server = StartPeer(4, 4);
  auto client = StartPeer(1, 0);
  Collected cc, sc;
  ASSERT_TRUE(ConnectPair(*client, cc, *server, sc));
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    u8 msg[100] = {MessageId::FirstUserId};
    while (!stop.load()) {
      client->Send(msg, sizeof(msg), SendPriority::High, DeliveryMode::ReliableOrdered, 0,
                   PeerTarget(server->GetMyGuid()), false);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::thread receiver([&] {
    while (!stop.load()) {
      while (PeerPacket* p = server->Receive()) server->ReleasePacket(p);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  std::vector<std::unique_ptr<CallCounter>> done;
  for (int round = 0; round < 30; ++round) {
    auto link = std::make_unique<CallCounter>(true);
    auto plain = std::make_unique<CallCounter>(false);
    server->AddPlugin(link.get());
    server->AddPlugin(plain.get());
    EXPECT_TRUE(WaitFor([&] { return link->calls.load() > 0 && plain->calls.load() > 0; })) << "round " << round;
    server->RemovePlugin(round % 2 ? plain.get() : link.get());
    server->RemovePlugin(round % 2 ? link.get() : plain.get());
    link->removed.store(true);
    plain->removed.store(true);
    done.push_back(std::move(link));
    done.push_back(std::move(plain));
  }
  auto self = std::make_unique<CallCounter>(true, true);
  server->AddPlugin(self.get());
  EXPECT_TRUE(WaitFor([&] { return self->detached.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  u32 selfCalls = self->calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(self->calls.load(), selfCalls);  // out of the update thread's list at once
  stop.store(true);
  sender.join();
  receiver.join();
  for (auto& p : done) EXPECT_EQ(p->lateCalls.load(), 0u) << (p->m_link ? "link" : "plain");
}

// The update thread reads the sockets itself while it is awake, the receive threads while it sleeps:
// messages arrive complete and in order whichever thread reads, across the turns from one to the
// other (pauses inside and well past the update thread's look, single messages and long bursts).
TEST(PeerThreads, MessagesArriveWhicheverThreadReadsTheSocket) {
  auto server = StartPeer(4, 4);
  auto client = StartPeer(1, 0);
  Collected cc, sc;
  ASSERT_TRUE(ConnectPair(*client, cc, *server, sc));
  struct Step {
    int pauseMs;
    u32 burst;
  };
  const Step kSteps[] = {{0, 1}, {0, 1}, {1, 1}, {30, 1}, {30, 40}, {0, 1500}, {5, 1}, {30, 1500}, {0, 1}, {40, 3}};
  u32 sent = 0;
  std::vector<u32> got;
  for (const Step& step : kSteps) {
    std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseMs));
    for (u32 i = 0; i < step.burst; ++i, ++sent) {
      u8 msg[100] = {MessageId::FirstUserId, static_cast<u8>(sent), static_cast<u8>(sent >> 8)};
      client->Send(msg, sizeof(msg), SendPriority::High, DeliveryMode::ReliableOrdered, 0,
                   PeerTarget(server->GetMyGuid()), false);
    }
    ASSERT_TRUE(WaitFor([&] {
      while (PeerPacket* p = server->Receive()) {
        if (p->data[0] == MessageId::FirstUserId) got.push_back(p->data[1] | (p->data[2] << 8));
        server->ReleasePacket(p);
      }
      return got.size() >= sent;
    })) << "after a pause of "
        << step.pauseMs << " ms and a burst of " << step.burst;
  }
  ASSERT_EQ(got.size(), sent);
  for (u32 i = 0; i < sent; ++i) ASSERT_EQ(got[i], i);
}

// Several application threads send at once while the update thread takes their commands and the
// server's application receives (and so runs cycles of its own): every message arrives once, each
// sender's in its order on its channel, small ones (carried inside the command) and large ones
// alike, across many more commands than the records first made.
TEST(PeerThreads, ConcurrentSendersKeepEachOrder) {
  auto server = StartPeer(4, 4);
  auto client = StartPeer(1, 0);
  Collected cc, sc;
  ASSERT_TRUE(ConnectPair(*client, cc, *server, sc));
  constexpr u32 kSenders = 4;
  constexpr u32 kEach = 1500;
  const PeerTarget target(server->GetMyGuid());
  std::vector<std::thread> senders;
  for (u32 t = 0; t < kSenders; ++t) {
    senders.emplace_back([&, t] {
      for (u32 i = 0; i < kEach; ++i) {
        u8 msg[300] = {MessageId::FirstUserId, static_cast<u8>(t), static_cast<u8>(i), static_cast<u8>(i >> 8)};
        const int length = i % 5 == 4 ? 300 : 100;
        client->Send(msg, length, i % 3 == 0 ? SendPriority::Immediate : SendPriority::High,
                     DeliveryMode::ReliableOrdered, static_cast<u8>(t), target, false);
      }
    });
  }
  std::vector<u32> next(kSenders, 0);
  u32 got = 0;
  bool ordered = true;
  bool complete = WaitFor(
      [&] {
        while (PeerPacket* p = server->Receive()) {
          if (p->data[0] == MessageId::FirstUserId && p->data[1] < kSenders) {
            u32 t = p->data[1], i = p->data[2] | (p->data[3] << 8);
            ordered = ordered && i == next[t] && p->length == (i % 5 == 4 ? 300u : 100u);
            next[t] = i + 1;
            ++got;
          }
          server->ReleasePacket(p);
        }
        return got >= kSenders * kEach;
      },
      20000);
  for (std::thread& s : senders) s.join();
  EXPECT_TRUE(complete) << got << " of " << kSenders * kEach;
  EXPECT_TRUE(ordered);
  EXPECT_EQ(got, kSenders * kEach);
}

// An application that polls Receive does the cycle's work itself when the update thread does not:
// with both update threads held (in their hook, outside any cycle), messages still go out, arrive
// in order and are answered, and the connection's acknowledgements keep it from resending.
TEST(PeerThreads, ReceiveDoesTheCycleWhenTheUpdateThreadDoesNot) {
  UpdateGate serverGate, clientGate;
  auto start = [&](u32 capacity, u16 incoming, UpdateGate* gate) {
    auto p = std::make_unique<RelPeer>();
    p->SetUpdateHook(&UpdateGate::Hook, gate);
    SocketDescription d = LoopbackSocket();
    EXPECT_EQ(p->Startup(capacity, &d, 1), StartResult::Started);
    p->SetIncomingLimit(incoming);
    return p;
  };
  auto server = start(2, 2, &serverGate);
  auto client = start(1, 0, &clientGate);
  Collected cc, sc;
  ASSERT_TRUE(ConnectPair(*client, cc, *server, sc));
  for (UpdateGate* g : {&serverGate, &clientGate}) g->hold.store(true);
  ASSERT_TRUE(WaitFor([&] { return serverGate.held.load() && clientGate.held.load(); }));

  constexpr u32 kMessages = 300;
  u32 echoed = 0, next = 0;
  bool inOrder = true;
  for (u32 i = 0; i < kMessages; ++i) {
    u8 msg[100] = {MessageId::FirstUserId, static_cast<u8>(i), static_cast<u8>(i >> 8)};
    client->Send(msg, sizeof(msg), SendPriority::High, DeliveryMode::ReliableOrdered, 0,
                 PeerTarget(server->GetMyGuid()), false);
  }
  bool done = WaitFor([&] {
    while (PeerPacket* p = server->Receive()) {
      if (p->data[0] == MessageId::FirstUserId) {
        inOrder = inOrder && static_cast<u32>(p->data[1] | (p->data[2] << 8)) == next++;
        server->Send(p->data, static_cast<int>(p->length), SendPriority::High, DeliveryMode::ReliableOrdered, 0,
                     PeerTarget(p->guid), false);
      }
      server->ReleasePacket(p);
    }
    while (PeerPacket* p = client->Receive()) {
      if (p->data[0] == MessageId::FirstUserId) ++echoed;
      client->ReleasePacket(p);
    }
    return echoed == kMessages;
  });
  EXPECT_TRUE(serverGate.held.load() && clientGate.held.load());  // neither update thread ran a cycle
  for (UpdateGate* g : {&serverGate, &clientGate}) g->hold.store(false);
  ASSERT_TRUE(done) << "echoed " << echoed << " of " << kMessages;
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(next, kMessages);
  TransportStatistics st;
  ASSERT_TRUE(client->GetStatistics(client->AddressOfGuid(server->GetMyGuid()), &st));
  EXPECT_EQ(st.lossTotal, 0.0);
}

// Who read each datagram (see ReadBy): the test's polling threads mark themselves.
thread_local bool t_polls = false;
std::atomic<u32> g_readByPoller{0}, g_readByOthers{0};
bool ReadBy(RelPeer*, ReceivedDatagram*) {
  (t_polls ? g_readByPoller : g_readByOthers).fetch_add(1);
  return true;
}

// While an application thread polls Receive it reads the sockets and runs the peer's cycles, and
// the update thread stands aside; once the application stops polling, the update thread takes the
// peer back by itself: a message that arrives then is handled and acknowledged with no Receive.
TEST(PeerThreads, UpdateThreadStandsAsideWhileTheApplicationPolls) {
  auto server = StartPeer(2, 2);
  auto client = StartPeer(1, 0);
  Collected cc, sc;
  ASSERT_TRUE(ConnectPair(*client, cc, *server, sc));
  server->SetDatagramFilter(&ReadBy);
  client->SetDatagramFilter(&ReadBy);

  // A conversation: each side answers what it receives at once, both applications polling.
  constexpr u32 kTrips = 2000;
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    t_polls = true;
    while (!stop.load()) {
      PeerPacket* p = server->Receive();
      if (!p) continue;
      if (p->data[0] == MessageId::FirstUserId)
        server->Send(p->data, static_cast<int>(p->length), SendPriority::Immediate, DeliveryMode::ReliableOrdered, 0,
                     PeerTarget(p->guid), false);
      server->ReleasePacket(p);
    }
  });
  t_polls = true;
  u32 trips = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (trips < kTrips && std::chrono::steady_clock::now() < end) {
    u8 m[100] = {MessageId::FirstUserId, static_cast<u8>(trips)};
    client->Send(m, sizeof(m), SendPriority::Immediate, DeliveryMode::ReliableOrdered, 0,
                 PeerTarget(server->GetMyGuid()), false);
    for (bool back = false; !back && std::chrono::steady_clock::now() < end;) {
      PeerPacket* p = client->Receive();
      if (!p) continue;
      back = p->data[0] == MessageId::FirstUserId;
      client->ReleasePacket(p);
    }
    ++trips;
  }
  t_polls = false;
  stop.store(true);
  echo.join();
  ASSERT_EQ(trips, kTrips);
  // Only while an application thread is off its core (a loaded machine) may another read.
  EXPECT_GT(g_readByPoller.load(), 3 * g_readByOthers.load())
      << g_readByPoller.load() << " datagrams read by the polling threads, " << g_readByOthers.load() << " by others";

  // Nobody polls the server now: its update thread must handle and acknowledge what arrives.
  TransportStatistics st;
  u8 m[100] = {MessageId::FirstUserId, 0xEE};
  const u32 before = server->PendingPacketCount();
  client->Send(m, sizeof(m), SendPriority::Immediate, DeliveryMode::ReliableOrdered, 0,
               PeerTarget(server->GetMyGuid()), false);
  EXPECT_TRUE(WaitFor([&] { return server->PendingPacketCount() > before; }, 2000));
  EXPECT_TRUE(WaitFor(
      [&] {
        return client->GetStatistics(client->AddressOfGuid(server->GetMyGuid()), &st) && st.resendMessages == 0;
      },
      2000));
  server->SetDatagramFilter(nullptr);
  client->SetDatagramFilter(nullptr);
}

// A stream that waits for room in its window stays with the update thread while the sending
// application polls Receive, the polling thread taking the cycle whenever the update thread is
// away: with both at it, the stream arrives whole and in order. (Which of them reads the
// acknowledgements is up to the scheduler, so the test does not ask.)
TEST(PeerThreads, WindowBoundStreamBesideAPollingSenderArrivesWholeAndInOrder) {
  // Far beyond the window, in messages that take longer to stream than to queue: most of the
  // stream waits for room after the last send. On a busy machine the sends can take long enough for
  // most of it to leave before the polls begin; that run does not meet the case and another is made.
  constexpr u32 kMessages = 10000;
  constexpr u32 kBytes = 1000;
  constexpr int kRuns = 4;
  for (int run = 0; run < kRuns; ++run) {
    auto server = StartPeer(2, 2);
    auto client = StartPeer(1, 0);
    Collected cc, sc;
    ASSERT_TRUE(ConnectPair(*client, cc, *server, sc));
    std::atomic<u32> got{0};
    std::atomic<bool> ordered{true}, stop{false};
    std::thread receiver([&] {
      u32 next = 0;
      while (!stop.load()) {
        PeerPacket* p = server->Receive();
        if (!p) continue;
        if (p->data[0] == MessageId::FirstUserId) {
          u32 n = p->data[1] | (p->data[2] << 8) | (p->data[3] << 16);
          if (n != next++) ordered.store(false);
          got.fetch_add(1);
        }
        server->ReleasePacket(p);
      }
    });
    for (u32 i = 0; i < kMessages; ++i) {
      u8 m[kBytes] = {MessageId::FirstUserId, static_cast<u8>(i), static_cast<u8>(i >> 8), static_cast<u8>(i >> 16)};
      client->Send(m, sizeof(m), SendPriority::Immediate, DeliveryMode::ReliableOrdered, 0,
                   PeerTarget(server->GetMyGuid()), false);
    }
    const u32 gotBeforePolls = got.load();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.load() < kMessages && std::chrono::steady_clock::now() < end)
      if (PeerPacket* p = client->Receive()) client->ReleasePacket(p);
    stop.store(true);
    receiver.join();
    // Whole and in order, whoever carried it.
    ASSERT_EQ(got.load(), kMessages) << "run " << run;
    ASSERT_TRUE(ordered.load()) << "run " << run;
    if (gotBeforePolls < kMessages / 2) return;  // most of the stream waited for room beside the polls
  }
  GTEST_SKIP() << "in " << kRuns << " runs most of the stream left before the polls began (a busy machine)";
}

// Shutdown on one application thread while others poll Receive (and so run cycles) and send.
TEST(PeerThreads, ShutdownWhileOtherThreadsReceive) {
  for (int round = 0; round < 3; ++round) {
    auto server = StartPeer(2, 2);
    auto client = StartPeer(1, 0);
    Collected cc, sc;
    ASSERT_TRUE(ConnectPair(*client, cc, *server, sc));
    std::atomic<bool> stop{false};
    std::atomic<u32> received{0};
    auto poll = [&](RelPeer& peer) {
      while (!stop.load()) {
        if (PeerPacket* p = peer.Receive()) {
          received.fetch_add(1);
          peer.ReleasePacket(p);
        }
      }
    };
    std::thread pollers[] = {std::thread(poll, std::ref(*server)), std::thread(poll, std::ref(*server)),
                             std::thread([&] {
                               u8 msg[100] = {MessageId::FirstUserId};
                               while (!stop.load()) {
                                 client->Send(msg, sizeof(msg), SendPriority::Immediate, DeliveryMode::ReliableOrdered,
                                              0, PeerTarget(server->GetMyGuid()), false);
                                 while (PeerPacket* p = client->Receive()) client->ReleasePacket(p);
                               }
                             })};
    ASSERT_TRUE(WaitFor([&] { return received.load() > 100; }));
    server->Shutdown(round == 0 ? 0 : 50);
    EXPECT_FALSE(server->IsRunning());
    EXPECT_EQ(server->CountConnections(), 0u);
    stop.store(true);
    for (auto& t : pollers) t.join();
  }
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
}  // namespace Net_RelNet_PeerThreads_test
