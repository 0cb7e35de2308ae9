// Helpers for the peer tests: started peers on loopback and bounded waits for packets.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>
#include <atomic>

#include "LossRelay.h"
#include "Net/RelNet/RelPeer.h"

namespace RelNetTest {

using namespace RelNet;

inline SocketDescription LoopbackSocket(u16 port = 0) {
  SocketDescription d;
  d.port = port;
  std::snprintf(d.hostAddress, sizeof(d.hostAddress), "127.0.0.1");
  return d;
}

inline std::unique_ptr<RelPeer> StartPeer(u32 capacity, u16 incoming) {
  auto p = std::make_unique<RelPeer>();
  SocketDescription d = LoopbackSocket();
  EXPECT_EQ(p->Startup(capacity, &d, 1), StartResult::Started);
  p->SetIncomingLimit(incoming);
  return p;
}

inline u16 PortOf(RelPeer& p) { return p.GetBoundAddress(0).portHost; }

// Waits (bounded) until `pred` holds for a packet; every packet seen goes to `seen`.
struct Collected {
  std::vector<std::vector<u8>> packets;
  std::vector<SystemAddress> from;
  std::vector<RelNetGUID> guids;
  bool Has(u8 id) const {
    for (auto& p : packets)
      if (!p.empty() && p[0] == id) return true;
    return false;
  }
  size_t Count(u8 id) const {
    size_t n = 0;
    for (auto& p : packets)
      if (!p.empty() && p[0] == id) ++n;
    return n;
  }
};

inline void Drain(RelPeer& peer, Collected& c) {
  while (PeerPacket* p = peer.Receive()) {
    c.packets.emplace_back(p->data, p->data + p->length);
    c.from.push_back(p->address);
    c.guids.push_back(p->guid);
    peer.ReleasePacket(p);
  }
}

inline bool WaitFor(const std::function<bool()>& done, u32 timeoutMs = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// Drains both peers until each predicate holds (bounded).
inline bool PumpUntil(RelPeer& a, Collected& ca, RelPeer& b, Collected& cb, const std::function<bool()>& done,
                      u32 timeoutMs = 5000) {
  return WaitFor(
      [&] {
        Drain(a, ca);
        Drain(b, cb);
        return done();
      },
      timeoutMs);
}

// Client connects to server; both sides report the connection.
inline bool ConnectPair(RelPeer& client, Collected& cc, RelPeer& server, Collected& sc, const u8* password = nullptr,
                        int passwordLength = 0) {
  if (client.Connect("127.0.0.1", PortOf(server), password, passwordLength) != ConnectResult::Started) return false;
  return PumpUntil(client, cc, server, sc,
                   [&] { return cc.Has(MessageId::ConnectAccepted) && sc.Has(MessageId::NewIncoming); });
}

// Holds a peer's update thread in its update hook (outside any cycle) while `hold` is up:
// peer->SetUpdateHook(&UpdateGate::Hook, &gate) before Startup.
struct UpdateGate {
  std::atomic<bool> hold{false};
  std::atomic<bool> held{false};
  static void Hook(RelPeer*, void* user) {
    UpdateGate* g = static_cast<UpdateGate*>(user);
    if (!g->hold.load()) return;
    g->held.store(true);
    while (g->hold.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    g->held.store(false);
  }
};

}  // namespace RelNetTest
