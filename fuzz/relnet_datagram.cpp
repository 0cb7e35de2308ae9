// Datagrams of any bytes to listening peers, before and after a connection exists.
//
// Two peers listen on loopback: one plain, one with security on. Their update threads are parked in
// the update hook, so each input is taken in by the fuzzer's own thread through the receive-side
// interface and one update cycle: whatever the datagram does happens before the next input. The
// first input byte picks the peer and the sender: an unknown address, the remote system of an
// established connection (re-established by a scripted handshake whenever an input ended it), or the
// server of a pending connection attempt. The rest is the datagram. All senders are loopback
// addresses nobody listens on.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "Core/Base/Log.h"
#include "Net/RelNet/RelPeer.h"
#include "Net/RelNet/Secure/BigNum.h"
#include "Net/RelNet/Secure/CurveMath.h"
#include "Net/RelNet/Secure/Entropy.h"
#include "Net/RelNet/Secure/KeyExchange.h"

using namespace RelNet;

namespace {

// Never destroyed: a condition variable with waiters must not be destroyed at exit.
std::mutex* g_parkLock = new std::mutex();
std::condition_variable* g_park = new std::condition_variable();

void Park(RelPeer*, void*) {
  std::unique_lock<std::mutex> lock(*g_parkLock);
  g_park->wait(lock);  // never notified: the fuzzer's thread runs the cycles
}

struct Target {
  RelPeer* peer = nullptr;
  BitStream* scratch = nullptr;
};

Target g_plain, g_secure;
SystemAddress g_connected, g_pendingServer;

SystemAddress Loopback(u8 last, u16 port) {
  SystemAddress a;
  a.SetIPv4HostOrder(0x7F000000u | last);
  a.SetPortHostOrder(port);
  return a;
}

void Inject(Target& t, const SystemAddress& from, const u8* data, size_t size) {
  ReceivedDatagram* r = t.peer->AllocReceived(__FILE__, __LINE__);
  if (size > kMaxDatagramBytes) size = kMaxDatagramBytes;
  std::memcpy(r->data, data, size);
  r->byteCount = static_cast<int>(size);
  r->sender = from;
  r->arrivedAt = NowMicroseconds();
  r->socket = nullptr;
  t.peer->OnReceived(r);
  t.peer->UpdateCycle(*t.scratch);
}

void Put(std::vector<u8>& b, u64 v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<u8>(v >> (8 * i)));
}

// Request 7, connection request 9 and the confirmation 19 from g_connected.
void EstablishConnection(Target& t) {
  t.peer->ClearBans();
  std::vector<u8> r7 = {MessageId::OpenRequest2};
  r7.insert(r7.end(), kOfflineMarker, kOfflineMarker + 16);
  BitStream addr;
  addr.WriteSystemAddress(Loopback(1, 1));  // not checked by the server
  r7.insert(r7.end(), addr.Data(), addr.Data() + addr.BytesUsed());
  Put(r7, 1300, 2);
  Put(r7, 0xABCDEF, 8);
  Inject(t, g_connected, r7.data(), r7.size());

  std::vector<u8> d9 = {0x84, 0, 0, 0, 0x40};
  Put(d9, (1 + 8 + 8 + 1) * 8, 2);
  Put(d9, 0, 3);
  d9.push_back(MessageId::ConnectRequest);
  Put(d9, 0xABCDEF, 8);
  Put(d9, NowMilliseconds(), 8);
  d9.push_back(0);
  Inject(t, g_connected, d9.data(), d9.size());

  std::vector<u8> d19 = {0x84, 1, 0, 0, 0x60};
  Put(d19, (1 + 7 + 70 + 16) * 8, 2);
  Put(d19, 1, 3);
  Put(d19, 0, 3);
  d19.push_back(0);
  d19.push_back(MessageId::NewIncoming);
  BitStream body;
  body.WriteSystemAddress(Loopback(1, 1));
  for (int i = 0; i < 10; ++i) body.WriteSystemAddress(UNASSIGNED_SYSTEM_ADDRESS);
  d19.insert(d19.end(), body.Data(), body.Data() + body.BytesUsed());
  Put(d19, NowMilliseconds(), 8);
  Put(d19, NowMilliseconds(), 8);
  Inject(t, g_connected, d19.data(), d19.size());
}

void Start(Target& t, bool secure) {
  t.peer = new RelPeer();
  t.scratch = new BitStream(kMaxDatagramBytes + kSecurityOverheadBytes);
  if (secure) {
    u8 pub[64], priv[32];
    AcquireEntropy();
    {
      CurveMath math;
      RandomStream random;
      u64 k[4], p[CurveMath::kPointLimbs];
      GenerateKey(&math, &random, k);
      math.Multiply(math.Generator(), k, p);
      math.SavePoint(p, pub);
      BigNum::Store(k, 4, priv, 32);
    }
    if (!t.peer->InitializeSecurity(pub, priv, false)) __builtin_trap();
    ReleaseEntropy();
  }
  t.peer->SetUpdateHook(&Park, nullptr);
  SocketDescription d;
  std::strcpy(d.hostAddress, "127.0.0.1");
  if (t.peer->Startup(4, &d, 1) != StartResult::Started) __builtin_trap();
  t.peer->SetIncomingLimit(4);
  t.peer->SetSplitProgressInterval(3);
  // a pending attempt, so that replies 6 and 8 and the refusals find a record
  t.peer->Connect("127.0.0.4", 9, nullptr, 0, nullptr, 0, 200, 1000000);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The peers keep state from input to input (slots, meters, queues), which the per-input leak check
  // takes for leaks and rescans the heap for after nearly every input; leaks are not what this
  // target looks for.
  static std::vector<char*> args;
  static char noLeaks[] = "-detect_leaks=0";
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + 1, noLeaks);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
  LogDispatcher::SetGlobalMask(0);
  g_connected = Loopback(2, 9);
  g_pendingServer = Loopback(4, 9);
  Start(g_plain, false);
  Start(g_secure, true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 2) return 0;
  u8 choice = input[0];
  Target& t = (choice & 4) ? g_secure : g_plain;
  t.peer->ClearBans();
  SystemAddress from;
  switch (choice & 3) {
    case 1:
      if (&t == &g_plain) {
        if (t.peer->GetConnectionState(PeerTarget(g_connected)) != ConnectionStatus::Connected) EstablishConnection(t);
        from = g_connected;
      } else {
        from = Loopback(3, static_cast<u16>(1000 + input[1]));
      }
      break;
    case 2:
      if (t.peer->GetConnectionState(PeerTarget(g_pendingServer)) != ConnectionStatus::Pending)
        t.peer->Connect("127.0.0.4", 9, nullptr, 0, nullptr, 0, 200, 1000000);
      from = g_pendingServer;
      break;
    default:
      from = Loopback(3, static_cast<u16>(1000 + input[1]));
      break;
  }
  Inject(t, from, input + 1, size - 1);
  // drain what the peer made for the application
  while (PeerPacket* p = t.peer->Receive()) t.peer->ReleasePacket(p);
  return 0;
}
