// The reliable-UDP peer beside ENet on loopback: reliable-ordered throughput of 100-byte and
// 1,200-byte messages between two peers, round-trip latency of 100-byte reliable-ordered messages
// (ENet's reliable packets on one channel are ordered too), and process CPU time per message.
// The throughput rows run twice: as before, with the sending thread polling the server and the
// client left to its own threads (the goal rows, x/0), and with each peer polled by an application
// thread of its own as ENet's hosts are (x/1), where that thread does each side's work but for a
// stream waiting for window room, which the sender's update thread carries while it is on a core.
//
// Goals: throughput at least ENet's at both sizes (vs_enet >= 1), round trip at most 1.1 times
// ENet's (vs_enet <= 1.1). Each ENet benchmark runs just before ours of the same kind, and ours
// reports the ratio to the figure ENet reached in this run (all its runs pooled) as the
// counter vs_enet.
//
// A single run of each throughput row measures the machine's load in its own 2 s as much as the
// library: under a load that changes within seconds one pair of rows swung 0.4-1.8 times either
// way. BM_Alternating_ReliableOrderedThroughput/100 therefore moves 100-byte batches (in the goal
// rows' form) through ENet and ours in short alternating rounds within one benchmark, and reports
// each library's rate pooled over all its rounds (enet_msgs_per_s, relnet_msgs_per_s) and their
// ratio (vs_enet, goal >= 1). It is there beside the rows above, not in place of them.
//
// Figures reached on 2027-01-04 (ratio ours/ENet, vs_enet, medians of five; one run of the set
// just before and one just after the update thread came to sleep on its sockets and its wake event
// in place of looking for up to 2 ms after every signal, load 11-14 on 15 cores):
//   100 B x/0 1.02 -> 0.97 (goal missed), 100 B x/1 1.00 -> 1.02, 1,200 B x/0 2.42 -> 2.39,
//   1,200 B x/1 2.36 -> 2.40, round trip 0.75 -> 0.75 (11.3 us both), alternating 100 B 0.90 -> 1.01.
// What bounds the x/0 row: there nobody polls the client, whose update thread alone carries the
// stream; where it sleeps (between batches once its linger is over, or for work due later) the
// datagram or send that wakes it puts it on the waker's core, beside the benchmark's busy thread.
// The same row counted 17,416 context switches against 13,387 for the thread that never slept
// (perf stat, one run each, 3.01M against 3.12M messages/s); without the look at all it ran at
// 0.86 times ENet's rate (1.00 before) with 2.3 times the switches, and a look of 2 ms after
// in-flight messages in place of 100 us did not lift it (0.74 against the old build's 0.87 in
// the alternating row, back to back). The figure before came from a thread that looked after every
// signal whether or not anything was in flight, the look that kept a core busy on a battle server.
// At a load of 12 the row measured 1.00-1.02 in back-to-back runs (the old build 1.02-1.06).
//
// Through a lossy link (LossRelay: 20% of the datagrams dropped each way, 5% duplicated, 5%
// held back behind later ones, 50 ms each way, a fixed seed) both stream 1,000-byte ordered
// reliable messages for a fixed time; each reports its goodput (bytes delivered in order and intact
// per second), ours also the ratio to ENet's (goal: vs_enet >= 1) and the share of bytes it resent.
//
// Both sides of each pair live in this process. Our peers run their own update and receive threads;
// each ENet host is serviced by a thread of its own (ENet hosts are single-threaded), the receiving
// or echoing one in a background thread, the sending one in the benchmark's thread. The application
// threads of both poll in a loop without yielding or sleeping, so that neither side's application
// gives its core away while the other keeps it (a yield on a loaded machine hands the core to
// another job for a whole time slice). Each benchmark
// first runs one untimed batch (or a few hundred round trips) so that both libraries are measured
// past their start-up phase (slow start, first allocations).
#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Core/Base/Lock.h"
#include "Core/Base/Log.h"
#include "LossRelay.h"
#include "Net/RelNet/RelPeer.h"

using namespace RelNet;
using RelNetTest::LossRelay;

namespace {

constexpr u32 kBatch = 2000;
constexpr u32 kWarmUpTrips = 500;
constexpr u32 kTripBytes = 100;  // each round trip's message, both ways

// What ENet reached in this run: messages per second by message size, and seconds per round trip.
// Each figure pools every run of ENet's benchmark so far (items over seconds), not its last one
// alone, so that one slow or fast repetition of the peer does not set every ratio; the library's
// short first runs, which find the iteration count, weigh by their length and so hardly count
// (as a mean of runs they made ENet's round trip look half again as long).
struct PeerFigure {
  double items = 0;
  double seconds = 0;
  void Add(double runItems, double runSeconds) {
    items += runItems;
    seconds += runSeconds;
  }
  double ItemsPerSecond() const { return seconds > 0 ? items / seconds : 0; }
  double SecondsPerItem() const { return items > 0 ? seconds / items : 0; }
};
PeerFigure g_enetRate[2];
PeerFigure g_enetTrip;
u32 SizeSlot(u32 bytes) { return bytes < 1000 ? 0 : 1; }

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// ---- our peer ------------------------------------------------------------------------------------

struct RelPair {
  std::unique_ptr<RelPeer> server, client;
  RelNetGUID serverGuid, clientGuid;
  bool ok = false;

  // Through a relay that the caller makes once the server's port is known (see LossyPair).
  explicit RelPair(const std::function<u16(u16)>& linkTo = nullptr) {
    server = std::make_unique<RelPeer>();
    client = std::make_unique<RelPeer>();
    SocketDescription d;
    std::strcpy(d.hostAddress, "127.0.0.1");
    if (server->Startup(2, &d, 1) != StartResult::Started || client->Startup(1, &d, 1) != StartResult::Started) return;
    server->SetIncomingLimit(2);
    u16 port = server->GetBoundAddress(0).portHost;
    if (linkTo) port = linkTo(port);
    client->Connect("127.0.0.1", port, nullptr, 0);
    bool a = false, b = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((!a || !b) && std::chrono::steady_clock::now() < end) {
      while (PeerPacket* p = client->Receive()) {
        if (p->data[0] == MessageId::ConnectAccepted) {
          a = true;
          serverGuid = p->guid;
        }
        client->ReleasePacket(p);
      }
      while (PeerPacket* p = server->Receive()) {
        if (p->data[0] == MessageId::NewIncoming) {
          b = true;
          clientGuid = p->guid;
        }
        server->ReleasePacket(p);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ok = a && b;
  }
  ~RelPair() {
    client->Shutdown(0);
    server->Shutdown(0);
  }
};

// Polls the server once: whether it had a packet; the benchmark's messages are counted.
bool PollRelServer(RelPair& pair, std::atomic<u64>& received) {
  PeerPacket* p = pair.server->Receive();
  if (!p) return false;
  if (p->data[0] == MessageId::FirstUserId) received.fetch_add(1, std::memory_order_relaxed);
  pair.server->ReleasePacket(p);
  return true;
}

// One batch of kBatch messages from the client to the server; returns when all have arrived.
// serverThread: a thread of the caller's polls the server, and this one polls the client as it
// waits; otherwise this thread polls the server and nobody polls the client (see below).
void RelBatch(RelPair& pair, const std::vector<u8>& msg, std::atomic<u64>& received, bool serverThread) {
  const u64 target = received.load() + kBatch;
  for (u32 i = 0; i < kBatch; ++i)
    pair.client->Send(msg.data(), static_cast<int>(msg.size()), SendPriority::Immediate, DeliveryMode::ReliableOrdered,
                      0, PeerTarget(pair.serverGuid), false);
  while (received.load(std::memory_order_relaxed) < target) {
    if (serverThread) {
      if (PeerPacket* p = pair.client->Receive())
        pair.client->ReleasePacket(p);
      else
        CpuPause();
    } else if (!PollRelServer(pair, received)) {
      CpuPause();
    }
  }
}

std::vector<u8> RelMessage(u32 bytes) {
  std::vector<u8> msg(bytes, 0x5A);
  msg[0] = MessageId::FirstUserId;
  return msg;
}

// range(1) says who polls which peer while a batch moves. 1: as in ENet's benchmark below, the
// server is polled by a thread of its own and the sending thread polls the client while it waits,
// so that each peer is driven by the application thread that uses it. 0: the sending thread polls
// the server and nobody polls the client, whose work is left to its update thread.
void BM_RelNet_ReliableOrderedThroughput(benchmark::State& state) {
  RelPair pair;
  if (!pair.ok) {
    state.SkipWithError("no connection");
    return;
  }
  const u32 bytes = static_cast<u32>(state.range(0));
  const bool serverThread = state.range(1) != 0;
  const std::vector<u8> msg = RelMessage(bytes);
  std::atomic<u64> received{0};
  std::atomic<bool> stop{false};
  std::thread server;
  if (serverThread)
    server = std::thread([&] {
      while (!stop.load(std::memory_order_relaxed))
        if (!PollRelServer(pair, received)) CpuPause();  // ENet's threads below poll without giving up the core: so do ours
    });
  auto batch = [&] {
    RelBatch(pair, msg, received, serverThread);
    return kBatch;
  };
  batch();
  u64 total = 0;
  double cpu0 = CpuSeconds();
  auto wall0 = std::chrono::steady_clock::now();
  for (auto _ : state) total += batch();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  double cpu = CpuSeconds() - cpu0;
  stop.store(true);
  if (server.joinable()) server.join();
  state.SetItemsProcessed(static_cast<int64_t>(total));
  state.SetBytesProcessed(static_cast<int64_t>(total * bytes));
  state.counters["cpu_us_per_msg"] = total ? cpu * 1e6 / static_cast<double>(total) : 0;
  double enet = g_enetRate[SizeSlot(bytes)].ItemsPerSecond();
  if (enet > 0 && wall > 0) state.counters["vs_enet"] = static_cast<double>(total) / wall / enet;
  TransportStatistics st;
  if (pair.client->GetStatistics(pair.client->AddressOfGuid(pair.serverGuid), &st))
    state.counters["resent_share"] = st.lossTotal;
}

void BM_RelNet_ReliableRoundTrip(benchmark::State& state) {
  RelPair pair;
  if (!pair.ok) {
    state.SkipWithError("no connection");
    return;
  }
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    while (!stop.load()) {
      PeerPacket* p = pair.server->Receive();
      if (!p) {
        CpuPause();  // ENet's threads below poll without giving up the core: so do ours
        continue;
      }
      if (p->data[0] == MessageId::FirstUserId)
        pair.server->Send(p->data, static_cast<int>(p->length), SendPriority::Immediate, DeliveryMode::ReliableOrdered,
                          0, PeerTarget(p->guid), false);
      pair.server->ReleasePacket(p);
    }
  });
  u8 msg[kTripBytes] = {MessageId::FirstUserId};
  auto trip = [&] {
    pair.client->Send(msg, sizeof(msg), SendPriority::Immediate, DeliveryMode::ReliableOrdered, 0,
                      PeerTarget(pair.serverGuid), false);
    for (;;) {
      PeerPacket* p = pair.client->Receive();
      if (!p) {
        CpuPause();  // ENet's threads below poll without giving up the core: so do ours
        continue;
      }
      bool mine = p->data[0] == MessageId::FirstUserId;
      pair.client->ReleasePacket(p);
      if (mine) break;
    }
  };
  for (u32 i = 0; i < kWarmUpTrips; ++i) trip();
  u64 trips = 0;
  double cpu0 = CpuSeconds();
  auto wall0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    trip();
    ++trips;
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  double cpu = CpuSeconds() - cpu0;
  stop.store(true);
  echo.join();
  state.SetItemsProcessed(static_cast<int64_t>(trips));
  state.counters["cpu_us_per_msg"] = trips ? cpu * 1e6 / static_cast<double>(2 * trips) : 0;
  if (g_enetTrip.SecondsPerItem() > 0 && trips)
    state.counters["vs_enet"] = wall / static_cast<double>(trips) / g_enetTrip.SecondsPerItem();
}

// ---- ENet ----------------------------------------------------------------------------------------

struct EnetPair {
  ENetHost* server = nullptr;
  ENetHost* client = nullptr;
  ENetPeer* toServer = nullptr;
  bool ok = false;
  std::atomic<bool> stop{false};
  std::atomic<u64> received{0};
  // A line of their own: the server's thread looks at them on every turn of its loop.
  alignas(64) std::atomic<bool> paused{false};
  std::atomic<bool> servicing{false};
  std::thread serverThread;

  // echo: the server sends every packet back; otherwise it only counts them.
  // linkTo: the port the client connects to, given the server's (a relay's front).
  explicit EnetPair(bool echo, bool serviceServer = true, const std::function<u16(u16)>& linkTo = nullptr) {
    ENetAddress address{};
    address.host = htonl(0x7F000001);
    address.port = 0;
    server = enet_host_create(&address, 4, 2, 0, 0);
    client = enet_host_create(nullptr, 1, 2, 0, 0);
    if (!server || !client) return;
    ENetAddress bound{};
    enet_socket_get_address(server->socket, &bound);
    ENetAddress target{};
    target.host = htonl(0x7F000001);
    target.port = linkTo ? linkTo(bound.port) : bound.port;
    toServer = enet_host_connect(client, &target, 2, 0);
    std::atomic<bool> serverConnected{false};
    serverThread = std::thread([this, echo, serviceServer, &serverConnected] {
      ENetEvent ev;
      while (!stop.load() && (serviceServer || !serverConnected.load())) {
        if (paused.load(std::memory_order_relaxed)) {
          servicing.store(false);
          paused.wait(true);  // blocked, not waking now and then beside the other's round
          continue;
        }
        if (!servicing.load(std::memory_order_relaxed)) servicing.store(true);
        while (enet_host_service(server, &ev, 0) > 0) {
          if (ev.type == ENET_EVENT_TYPE_CONNECT) serverConnected.store(true);
          if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
            received.fetch_add(1, std::memory_order_relaxed);
            if (echo) {
              ENetPacket* back = enet_packet_create(ev.packet->data, ev.packet->dataLength, ENET_PACKET_FLAG_RELIABLE);
              enet_peer_send(ev.peer, 0, back);
              enet_host_flush(server);
            }
            enet_packet_destroy(ev.packet);
          }
        }
      }
    });
    ENetEvent ev;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool connected = false;
    while (!connected && std::chrono::steady_clock::now() < end) {
      if (enet_host_service(client, &ev, 10) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT) connected = true;
    }
    while (connected && !serverConnected.load() && std::chrono::steady_clock::now() < end)
      enet_host_service(client, &ev, 1);  // the client's acknowledgement completes the server's side
    ok = connected && serverConnected.load();
    if (!serviceServer && serverThread.joinable()) serverThread.join();  // the caller services both hosts now
  }
  // While paused the server's thread sleeps (in turns with our peer, see the alternating row);
  // Resume returns once it services the host again.
  void Pause() {
    paused.store(true);
    while (servicing.load()) std::this_thread::yield();
  }
  void Resume() {
    paused.store(false);
    paused.notify_all();
    while (!servicing.load()) std::this_thread::yield();
  }
  ~EnetPair() {
    stop.store(true);
    paused.store(false);
    paused.notify_all();
    if (serverThread.joinable()) serverThread.join();
    if (client) enet_host_destroy(client);
    if (server) enet_host_destroy(server);
  }
};

// One batch of kBatch messages from ENet's client to its server (serviced by the pair's thread),
// the sending thread servicing the client as it waits; returns when all have arrived.
void EnetBatch(EnetPair& pair, const std::vector<u8>& msg) {
  u64 target = pair.received.load() + kBatch;
  for (u32 i = 0; i < kBatch; ++i)
    enet_peer_send(pair.toServer, 0, enet_packet_create(msg.data(), msg.size(), ENET_PACKET_FLAG_RELIABLE));
  ENetEvent ev;
  while (pair.received.load(std::memory_order_relaxed) < target) {
    while (enet_host_service(pair.client, &ev, 0) > 0)
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
  }
}

void BM_ENet_ReliableOrderedThroughput(benchmark::State& state) {
  EnetPair pair(false);
  if (!pair.ok) {
    state.SkipWithError("no connection");
    return;
  }
  const u32 bytes = static_cast<u32>(state.range(0));
  const std::vector<u8> msg(bytes, 0x5A);
  auto batch = [&] { EnetBatch(pair, msg); };
  batch();
  u64 total = 0;
  double cpu0 = CpuSeconds();
  auto wall0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    batch();
    total += kBatch;
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  double cpu = CpuSeconds() - cpu0;
  g_enetRate[SizeSlot(bytes)].Add(static_cast<double>(total), wall);
  state.SetItemsProcessed(static_cast<int64_t>(total));
  state.SetBytesProcessed(static_cast<int64_t>(total * bytes));
  state.counters["cpu_us_per_msg"] = total ? cpu * 1e6 / static_cast<double>(total) : 0;
}

void BM_ENet_ReliableRoundTrip(benchmark::State& state) {
  EnetPair pair(true);
  if (!pair.ok) {
    state.SkipWithError("no connection");
    return;
  }
  u8 msg[kTripBytes] = {1};
  auto trip = [&] {
    enet_peer_send(pair.toServer, 0, enet_packet_create(msg, sizeof(msg), ENET_PACKET_FLAG_RELIABLE));
    enet_host_flush(pair.client);
    ENetEvent ev;
    bool back = false;
    while (!back) {
      while (enet_host_service(pair.client, &ev, 0) > 0) {
        if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
          back = true;
          enet_packet_destroy(ev.packet);
        }
      }
    }
  };
  for (u32 i = 0; i < kWarmUpTrips; ++i) trip();
  u64 trips = 0;
  double cpu0 = CpuSeconds();
  auto wall0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    trip();
    ++trips;
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  double cpu = CpuSeconds() - cpu0;
  g_enetTrip.Add(static_cast<double>(trips), wall);
  state.SetItemsProcessed(static_cast<int64_t>(trips));
  state.counters["cpu_us_per_msg"] = trips ? cpu * 1e6 / static_cast<double>(2 * trips) : 0;
}

// ---- both in turns under the same load ---------------------------------------------------------

constexpr u32 kRoundBatches = 8;
constexpr auto kSettle = std::chrono::milliseconds(20);

// ENet's pair and ours (in the goal rows' form: the sending thread polls the server, nobody the
// client) move 100-byte batches in alternating rounds, ENet's server thread asleep while ours
// runs. Each round is one untimed batch, then kRoundBatches timed ones; between rounds both rest
// for kSettle, so that neither's threads still look for work while the other's round runs. The
// ratio is of the two rates pooled over every round of the run.
void BM_Alternating_ReliableOrderedThroughput(benchmark::State& state) {
  const u32 bytes = static_cast<u32>(state.range(0));
  EnetPair enet(false);
  RelPair rel;
  if (!enet.ok || !rel.ok) {
    state.SkipWithError("no connection");
    return;
  }
  enet.Pause();
  const std::vector<u8> enetMsg(bytes, 0x5A);
  const std::vector<u8> relMsg = RelMessage(bytes);
  std::atomic<u64> relReceived{0};
  PeerFigure enetFigure, relFigure;
  auto round = [](PeerFigure& figure, auto batch) {
    batch();
    auto t0 = std::chrono::steady_clock::now();
    for (u32 i = 0; i < kRoundBatches; ++i) batch();
    figure.Add(static_cast<double>(kRoundBatches * kBatch),
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    std::this_thread::sleep_for(kSettle);
  };
  auto enetRound = [&] {
    enet.Resume();
    round(enetFigure, [&] { EnetBatch(enet, enetMsg); });
    enet.Pause();
  };
  auto relRound = [&] { round(relFigure, [&] { RelBatch(rel, relMsg, relReceived, false); }); };
  u64 rounds = 0;
  for (auto _ : state) {
    if (rounds++ % 2 == 0) {
      enetRound();
      relRound();
    } else {
      relRound();
      enetRound();
    }
  }
  state.counters["enet_msgs_per_s"] = enetFigure.ItemsPerSecond();
  state.counters["relnet_msgs_per_s"] = relFigure.ItemsPerSecond();
  if (enetFigure.ItemsPerSecond() > 0)
    state.counters["vs_enet"] = relFigure.ItemsPerSecond() / enetFigure.ItemsPerSecond();
}

// ---- through a lossy link ------------------------------------------------------------------------

constexpr u32 kStreamBytes = 1000;
constexpr u32 kStreamAhead = 512;  // messages sent and not yet delivered, at most (both libraries)
constexpr double kStreamWarmUpSeconds = 3.0;
constexpr double kStreamSeconds = 10.0;
double g_enetGoodput = 0;

LossRelay::Rates LossyRates() {
  LossRelay::Rates r;
  r.drop = 0.20;
  r.duplicate = 0.05;
  r.reorder = 0.05;
  r.delayUs = 50000;
  r.reorderDelayUs = 20000;
  return r;
}
constexpr u32 kRelaySeed = 20261229;

// A message of the stream: its number, then bytes that follow from it.
void FillStreamMessage(u8* m, u32 n, u8 firstByte) {
  m[0] = firstByte;
  std::memcpy(m + 1, &n, 4);
  for (u32 i = 5; i < kStreamBytes; ++i) m[i] = static_cast<u8>(n * 31 + i);
}
bool StreamMessageIntact(const u8* m, u32 length, u32 expected) {
  if (length != kStreamBytes) return false;
  u32 n;
  std::memcpy(&n, m + 1, 4);
  if (n != expected) return false;
  for (u32 i = 5; i < kStreamBytes; ++i)
    if (m[i] != static_cast<u8>(n * 31 + i)) return false;
  return true;
}

// Counts what arrives in order and intact, between the end of the warm-up and the end of the run.
struct StreamTally {
  u32 sent = 0, delivered = 0, broken = 0;
  u64 measuredBytes = 0;
  double measuredSeconds = 0;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  double Elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
  void Deliver(const u8* m, u32 length) {
    if (!StreamMessageIntact(m, length, delivered)) ++broken;
    ++delivered;
    if (Elapsed() >= kStreamWarmUpSeconds) measuredBytes += length;
  }
  bool Done() {
    double t = Elapsed();
    if (t < kStreamWarmUpSeconds + kStreamSeconds) return false;
    measuredSeconds = t - kStreamWarmUpSeconds;
    return true;
  }
  double Goodput() const { return measuredSeconds > 0 ? static_cast<double>(measuredBytes) / measuredSeconds : 0; }
  void Report(benchmark::State& state) {
    state.counters["goodput_kBps"] = Goodput() / 1000.0;
    state.counters["broken"] = broken;
    if (broken) state.SkipWithError("messages out of order or damaged");
  }
};

// The relay between a pair's client and server, made once the server's port is known.
std::function<u16(u16)> ThroughRelay(std::unique_ptr<LossRelay>& relay) {
  return [&relay](u16 serverPort) {
    relay = std::make_unique<LossRelay>(serverPort, LossyRates(), kRelaySeed);
    return relay->FrontPort();
  };
}

// Keeps kStreamAhead messages ahead of the receiver (send(message, number)) and polls both sides
// (poll() says whether anything arrived) until the tally is done.
template <class Send, class Poll>
void RunStream(benchmark::State& state, StreamTally& tally, Send send, Poll poll) {
  for (auto _ : state) {
    u8 m[kStreamBytes];
    tally.start = std::chrono::steady_clock::now();
    while (!tally.Done()) {
      while (tally.sent - tally.delivered < kStreamAhead) send(m, tally.sent++);
      if (!poll()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  tally.Report(state);
}

void BM_RelNet_LossyOrderedStream(benchmark::State& state) {
  std::unique_ptr<LossRelay> relay;
  RelPair pair(ThroughRelay(relay));
  if (!pair.ok) {
    state.SkipWithError("no connection");
    return;
  }
  StreamTally tally;
  RunStream(
      state, tally,
      [&](u8* m, u32 n) {
        FillStreamMessage(m, n, MessageId::FirstUserId);
        pair.client->Send(m, kStreamBytes, SendPriority::High, DeliveryMode::ReliableOrdered, 0,
                          PeerTarget(pair.serverGuid), false);
      },
      [&] {
        bool any = false;
        while (PeerPacket* p = pair.server->Receive()) {
          if (p->data[0] == MessageId::FirstUserId) tally.Deliver(p->data, p->length);
          pair.server->ReleasePacket(p);
          any = true;
        }
        while (PeerPacket* p = pair.client->Receive()) pair.client->ReleasePacket(p);
        return any;
      });
  if (g_enetGoodput > 0) state.counters["vs_enet"] = tally.Goodput() / g_enetGoodput;
  TransportStatistics st;
  if (pair.client->GetStatistics(pair.client->AddressOfGuid(pair.serverGuid), &st))
    state.counters["resent_share"] = st.lossTotal;
  state.counters["relay_dropped"] = static_cast<double>(relay->Dropped());
}

void BM_ENet_LossyOrderedStream(benchmark::State& state) {
  std::unique_ptr<LossRelay> relay;
  EnetPair pair(false, false, ThroughRelay(relay));
  if (!pair.ok) {
    state.SkipWithError("no connection");
    return;
  }
  StreamTally tally;
  RunStream(
      state, tally,
      [&](u8* m, u32 n) {
        FillStreamMessage(m, n, 1);
        enet_peer_send(pair.toServer, 0, enet_packet_create(m, kStreamBytes, ENET_PACKET_FLAG_RELIABLE));
      },
      [&] {
        bool any = false;
        ENetEvent ev;
        while (enet_host_service(pair.server, &ev, 0) > 0) {
          if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
            tally.Deliver(ev.packet->data, static_cast<u32>(ev.packet->dataLength));
            enet_packet_destroy(ev.packet);
            any = true;
          }
        }
        while (enet_host_service(pair.client, &ev, 0) > 0)
          if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
        return any;
      });
  g_enetGoodput = tally.Goodput();
  state.counters["relay_dropped"] = static_cast<double>(relay->Dropped());
}

struct Init {
  Init() {
    LogDispatcher::SetGlobalMask(0);
    enet_initialize();
  }
} g_init;

}  // namespace

// ENet first, so that ours can report the ratio to ENet's figure of the same run.
BENCHMARK(BM_ENet_ReliableOrderedThroughput)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RelNet_ReliableOrderedThroughput)
    ->Args({100, 0})
    ->Args({100, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_ENet_ReliableOrderedThroughput)->Arg(1200)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RelNet_ReliableOrderedThroughput)
    ->Args({1200, 0})
    ->Args({1200, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(BM_ENet_ReliableRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_RelNet_ReliableRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_Alternating_ReliableOrderedThroughput)
    ->Arg(100)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4.0);
BENCHMARK(BM_ENet_LossyOrderedStream)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_RelNet_LossyOrderedStream)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
