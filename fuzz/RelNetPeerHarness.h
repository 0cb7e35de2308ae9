// Peers for the transport's fuzz targets. Their update threads are parked in the update hook, so the
// fuzzer's own thread runs every update cycle and whatever an input does happens before the next
// one. Datagrams can be handed to a peer as if its receive thread had read them, and what the peers
// send can be caught (the socket's send override) and carried between two of them in process.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Core/Base/Log.h"
#include "Net/RelNet/RelPeer.h"
#include "Net/RelNet/Secure/BigNum.h"
#include "Net/RelNet/Secure/CurveMath.h"
#include "Net/RelNet/Secure/Entropy.h"
#include "Net/RelNet/Secure/KeyExchange.h"

namespace RelNet {

// The peer's private parts that a fuzz target drives directly (it runs the update cycles itself).
struct PeerInternals {
  static RelNetSocket2* Socket(RelPeer* p, u32 i) { return i < p->m_sockets.Size() ? p->m_sockets[i] : nullptr; }
  static const u8* CookieKey(RelPeer* p) { return p->m_cookieKey; }
  // Drops every slot at once, without notifications, as the update thread would.
  static void DropAllSlots(RelPeer* p) {
    for (u32 i = 0; i < p->m_peerCapacity; ++i)
      if (p->m_slots[i].active.load()) p->ReleaseSlotNow(&p->m_slots[i]);
  }
};

}  // namespace RelNet

namespace RelNetFuzz {

using namespace RelNet;

// Never destroyed: a condition variable with waiters must not be destroyed at exit.
inline std::mutex* g_parkLock = new std::mutex();
inline std::condition_variable* g_park = new std::condition_variable();

inline void Park(RelPeer*, void*) {
  std::unique_lock<std::mutex> lock(*g_parkLock);
  g_park->wait(lock);  // never notified: the fuzzer's thread runs the cycles
}

// libFuzzer's per-input leak check takes the peers' lasting state (slots, meters, queues) for leaks
// and rescans the heap after nearly every input; leaks are not what these targets look for.
inline void WithoutLeakCheck(int* argc, char*** argv) {
  static std::vector<char*> args;
  static char noLeaks[] = "-detect_leaks=0";
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, noLeaks);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
}

inline SystemAddress Loopback(u8 last, u16 port) {
  SystemAddress a;
  a.SetIPv4HostOrder(0x7F000000u | last);
  a.SetPortHostOrder(port);
  return a;
}

inline void Put(std::vector<u8>& b, u64 v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<u8>(v >> (8 * i)));
}

inline void MakeKeyPair(u8 pub[64], u8 priv[32]) {
  if (!AcquireEntropy()) __builtin_trap();
  {
    CurveMath math;
    RandomStream random;
    u64 k[4], p[CurveMath::kPointLimbs];
    if (!GenerateKey(&math, &random, k)) __builtin_trap();
    math.Multiply(math.Generator(), k, p);
    math.SavePoint(p, pub);
    BigNum::Store(k, 4, priv, 32);
  }
  ReleaseEntropy();
}

struct FuzzPeer {
  RelPeer* peer = nullptr;
  BitStream* scratch = nullptr;
  SystemAddress bound;  // where the router delivers datagrams addressed to this peer
  // The socket injected datagrams name as theirs, which the peer answers through; null (nothing is
  // sent) until the peer's sends are caught.
  RelNetSocket2* socket = nullptr;
};

// Starts a parked peer on 127.0.0.1; with keys, security is on (the peer keeps a copy of them).
inline void StartParked(FuzzPeer& t, u32 capacity, const u8* pub = nullptr, const u8* priv = nullptr) {
  t.peer = new RelPeer();
  t.scratch = new BitStream(kMaxDatagramBytes + kSecurityOverheadBytes);
  if (pub && !t.peer->InitializeSecurity(pub, priv, false)) __builtin_trap();
  t.peer->SetUpdateHook(&Park, nullptr);
  SocketDescription d;
  std::strcpy(d.hostAddress, "127.0.0.1");
  if (t.peer->Startup(capacity, &d, 1) != StartResult::Started) __builtin_trap();
  t.peer->SetIncomingLimit(static_cast<u16>(capacity));
  t.bound = PeerInternals::Socket(t.peer, 0)->localAddress;  // GetBoundAddress asks the parked update thread
}

// Hands a datagram to the peer as its receive thread would, then runs one update cycle.
inline void Inject(FuzzPeer& t, const SystemAddress& from, const u8* data, size_t size) {
  ReceivedDatagram* r = t.peer->AllocReceived(__FILE__, __LINE__);
  if (size > kMaxDatagramBytes) size = kMaxDatagramBytes;
  if (size) std::memcpy(r->data, data, size);
  r->byteCount = static_cast<int>(size);
  r->sender = from;
  r->arrivedAtUs = NowMicroseconds();
  r->socket = t.socket;
  t.peer->OnReceived(r);
  t.peer->UpdateCycle(*t.scratch);
}

inline void Drain(FuzzPeer& t) {
  while (PeerPacket* p = t.peer->Receive()) t.peer->ReleasePacket(p);
}

// Datagrams caught from the peers' sockets, in the order sent.
struct Caught {
  SystemAddress from, to;
  std::vector<u8> bytes;
};
inline std::deque<Caught> g_caught;

inline int CatchSend(RelNetSocket2* socket, const SocketSendParameters& p) {
  Caught c;
  c.from = socket->localAddress;
  c.to = p.destination;
  c.bytes.assign(p.data, p.data + p.length);
  g_caught.push_back(std::move(c));
  return p.length;
}

inline void CatchSends(FuzzPeer& t) {
  t.socket = PeerInternals::Socket(t.peer, 0);
  t.socket->sendOverride = &CatchSend;
}

// Carries the caught datagrams between two peers; `edit` (when given) may change or drop each one
// first (false drops it). Datagrams to anyone else are dropped.
template <class Edit>
void Route(FuzzPeer& a, FuzzPeer& b, Edit edit) {
  while (!g_caught.empty()) {
    Caught c = std::move(g_caught.front());
    g_caught.pop_front();
    FuzzPeer* to = c.to == a.bound ? &a : (c.to == b.bound ? &b : nullptr);
    if (!to || !edit(c)) continue;
    Inject(*to, c.from, c.bytes.data(), c.bytes.size());
  }
}

// Runs both peers' cycles and carries their datagrams until `done` holds or the rounds run out;
// the clock must move for the attempts and the acknowledgements, so each round waits a little.
template <class Edit, class Done>
bool Pump(FuzzPeer& a, FuzzPeer& b, Edit edit, Done done, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    a.peer->UpdateCycle(*a.scratch);
    b.peer->UpdateCycle(*b.scratch);
    Route(a, b, edit);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  return done();
}

inline bool KeepAll(Caught&) { return true; }

}  // namespace RelNetFuzz
