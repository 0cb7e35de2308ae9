// Two reliability layers over a scripted link in simulated time: a seeded generator loses each
// datagram, delays it and now and then holds it longer (so that later ones overtake it), the same way
// every run. The traffic is that of a battle join, all on channel 0: the handshake, the server's
// hello, synced settings, init and level load, the client's login and ready, the initial state and
// the snapshots (reliable-ordered), the client's snapshot acknowledgements (sequenced) and pings.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Net/RelNet/Reliability.h"
#include "Net/RelNet/Socket.h"

namespace Net_RelNet_LossyLink_test {
namespace {
using namespace RelNet;
using Bytes = std::vector<u8>;

constexpr u32 kLossPercent = 20, kOvertakenPercent = 5;
constexpr u64 kDelayUs = 50000, kOvertakenExtraUs = 80000;

struct InFlight {
  u64 dueUs;
  u64 order;
  Bytes bytes;
};
// Index: the sending socket's userSocketIndex (0 server, 1 client).
std::vector<InFlight> g_wires[2];
std::mt19937* g_rng = nullptr;
u64* g_now = nullptr;
u64 g_order = 0;

int Capture(RelNetSocket2* s, const SocketSendParameters& p) {
  std::mt19937& rng = *g_rng;
  if (rng() % 100 < kLossPercent) return p.length;
  u64 due = *g_now + kDelayUs;
  if (rng() % 100 < kOvertakenPercent) due += kOvertakenExtraUs;
  g_wires[s->userSocketIndex].push_back(InFlight{due, g_order++, Bytes(p.data, p.data + p.length)});
  return p.length;
}

// The first payload byte; each message also carries its side's send serial.
enum Kind : u8 {
  kConnect = 134,
  kAccepted,
  kIncoming,
  kHello,
  kLogin,
  kCvar,
  kInit,
  kLevel,
  kReady,
  kState,
  kSnapshot,
  kAck,
  kPing
};

struct Delivered {
  u8 kind;
  u32 serial;
};

struct Side {
  ReliabilityLayer layer;
  RelNetSocket2 socket;
  SystemAddress other;
  u32 serial = 0;
  std::vector<Delivered> got;
};

struct LossyLink : ::testing::Test {
  Side server, client;
  DS_List<PeerPlugin*> plugins;
  BitStream scratch{kMaxDatagramBytes + kSecurityOverheadBytes};
  u64 now = 0;
  std::mt19937 rng;

  void Start(u32 seed) {
    rng.seed(seed);
    g_rng = &rng;
    g_now = &now;
    g_wires[0].clear();
    g_wires[1].clear();
    server.socket.userSocketIndex = 0;
    client.socket.userSocketIndex = 1;
    server.socket.sendOverride = &Capture;
    client.socket.sendOverride = &Capture;
    server.other.SetIPv4HostOrder(0x7F000001);
    server.other.SetPortHostOrder(2000);
    client.other.SetIPv4HostOrder(0x7F000001);
    client.other.SetPortHostOrder(1000);
    server.serial = client.serial = 0;
    server.got.clear();
    client.got.clear();
    server.layer.Reset(true, 1350, false);
    client.layer.Reset(true, 1350, false);
    now = NowMicroseconds();
  }
  void TearDown() override {
    g_wires[0].clear();
    g_wires[1].clear();
    g_rng = nullptr;
    g_now = nullptr;
  }

  void Send(Side& s, Kind kind, u32 bytes, DeliveryMode mode) {
    Bytes p(bytes < 5 ? 5 : bytes);
    p[0] = kind;
    const u32 serial = s.serial++;
    std::memcpy(&p[1], &serial, 4);
    s.layer.Send(p.data(), static_cast<u32>(p.size()) * 8, SendPriority::High, mode, 0, true, now, 0);
  }
  // Datagrams due by now reach their layer.
  void Arrive(u32 wire, Side& to) {
    std::vector<InFlight>& held = g_wires[wire];
    for (;;) {
      size_t best = held.size();
      for (size_t i = 0; i < held.size(); ++i)
        if (held[i].dueUs <= now && (best == held.size() || held[i].dueUs < held[best].dueUs ||
                                     (held[i].dueUs == held[best].dueUs && held[i].order < held[best].order)))
          best = i;
      if (best == held.size()) return;
      Bytes d = held[best].bytes;
      held.erase(held.begin() + static_cast<long>(best));
      to.layer.HandleDatagram(d.data(), static_cast<u32>(d.size()), to.other, plugins, &to.socket, now, scratch);
    }
  }
  void Collect(Side& s) {
    for (;;) {
      u8* data;
      u32 bits = s.layer.Receive(&data);
      if (!bits) break;
      if (data[0] >= kConnect) {
        Delivered d{data[0], 0};
        std::memcpy(&d.serial, data + 1, 4);
        s.got.push_back(d);
      }
      REL_FREE(data);
    }
  }
  void Tick(u64 us) {
    now += us;
    Arrive(1, server);
    Arrive(0, client);
    server.layer.Update(&server.socket, server.other, now, 0, plugins, scratch);
    client.layer.Update(&client.socket, client.other, now, 0, plugins, scratch);
    Collect(server);
    Collect(client);
  }
};

// The join of one client, message by message as the battle's peers exchange them: true once the client
// holds the whole initial state, false when it does not within 30 s. `serverRto` receives the server's
// resend time-out at the end.
bool Join(LossyLink& t, u64& serverRto) {
  Side& server = t.server;
  Side& client = t.client;
  const u64 t0 = t.now;
  size_t seenServer = 0, seenClient = 0;
  u64 levelAt = 0, readySent = 0, lastSnapshot = 0, lastPing = 0;
  bool ready = false;
  u32 stateGot = 0;
  constexpr u32 kStateMessages = 50;
  t.Send(client, kConnect, 18, DeliveryMode::Reliable);
  while (t.now - t0 < 30000000) {
    t.Tick(5000);
    for (; seenServer < server.got.size(); ++seenServer) {
      const Delivered& d = server.got[seenServer];
      if (d.kind == kConnect) t.Send(server, kAccepted, 96, DeliveryMode::ReliableOrdered);
      if (d.kind == kIncoming) t.Send(server, kHello, 10, DeliveryMode::ReliableOrdered);
      if (d.kind == kLogin) {
        for (u32 k = 0; k < 5; ++k) t.Send(server, kCvar, 40, DeliveryMode::ReliableOrdered);
        t.Send(server, kInit, 21, DeliveryMode::ReliableOrdered);
        t.Send(server, kLevel, 44, DeliveryMode::ReliableOrdered);
      }
      if (d.kind == kReady && !ready) {
        ready = true;
        for (u32 k = 0; k < kStateMessages; ++k) t.Send(server, kState, 81, DeliveryMode::ReliableOrdered);
      }
    }
    for (; seenClient < client.got.size(); ++seenClient) {
      const Delivered& d = client.got[seenClient];
      if (d.kind == kAccepted) t.Send(client, kIncoming, 94, DeliveryMode::ReliableOrdered);
      if (d.kind == kHello) t.Send(client, kLogin, 35, DeliveryMode::ReliableOrdered);
      if (d.kind == kLevel) levelAt = t.now;
      if (d.kind == kState) ++stateGot;
      if (d.kind == kSnapshot) t.Send(client, kAck, 9, DeliveryMode::UnreliableSequenced);
    }
    if (stateGot == kStateMessages) break;
    // The level loads for a tenth of a second.
    if (levelAt && !readySent && t.now - levelAt >= 100000) {
      readySent = t.now;
      t.Send(client, kReady, 23, DeliveryMode::ReliableOrdered);
    }
    // Once the client is ready, a snapshot every 33 ms, reliable-ordered on the same channel.
    if (ready && t.now - lastSnapshot >= 33000) {
      lastSnapshot = t.now;
      t.Send(server, kSnapshot, 22, DeliveryMode::ReliableOrdered);
    }
    // Pings each way once a second.
    if (t.now - lastPing >= 1000000) {
      lastPing = t.now;
      t.Send(server, kPing, 9, DeliveryMode::Unreliable);
      t.Send(client, kPing, 9, DeliveryMode::Unreliable);
    }
  }
  serverRto = server.layer.RetransmissionTimeoutUs();
  return stateGot == kStateMessages;
}

// Through 20% loss each way, 5% of the datagrams overtaken and 50 ms each way, over many seeds: every
// join completes, every reliable-ordered message reaches the other side in its order (the client's
// init before its level load, the initial state before the snapshots), and the server's resend
// time-out afterwards comes from the link's round trips: lost acknowledgements once made it the 2 s
// cap, so that each further loss held the join for two seconds.
TEST_F(LossyLink, JoinCompletesInOrderAndTheResendTimeoutFollowsTheLink) {
  for (u32 seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    Start(seed);
    u64 rto = 0;
    EXPECT_TRUE(Join(*this, rto));
    EXPECT_LT(rto, 2000000u);
    for (Side* side : {&server, &client}) {
      u32 last = 0;
      bool first = true;
      for (const Delivered& d : side->got) {
        if (d.kind == kPing || d.kind == kAck || d.kind == kConnect) continue;
        EXPECT_TRUE(first || d.serial > last) << "message kind " << int(d.kind) << " serial " << d.serial;
        first = false;
        last = d.serial;
      }
    }
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace Net_RelNet_LossyLink_test
