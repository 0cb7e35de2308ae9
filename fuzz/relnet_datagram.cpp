// Datagrams of any bytes to listening peers, before and after a connection exists.
//
// Two peers listen on loopback: one plain, one with security on. Their update threads are parked in
// the update hook, so each input is taken in by the fuzzer's own thread through the receive-side
// interface and one update cycle: whatever the datagram does happens before the next input. The
// first input byte picks the peer and the sender: an unknown address, the remote system of an
// established connection (re-established by a scripted handshake whenever an input ended it), or the
// server of a pending connection attempt. The rest is the datagram. All senders are loopback
// addresses nobody listens on.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Net/RelNet/DatagramWriter.h"
#include "RelNetPeerHarness.h"

using namespace RelNet;
using namespace RelNetFuzz;
using namespace RelNetTest;

namespace {

using Target = FuzzPeer;

Target g_plain, g_secure;
SystemAddress g_connected, g_pendingServer;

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

  // the first data datagrams of a link, as a sender in slow start writes them
  DatagramHeader slowStart;
  slowStart.needsRate = true;
  Bytes request = {MessageId::ConnectRequest};
  Put(request, 0xABCDEF, 8);
  Put(request, NowMilliseconds(), 8);
  request.push_back(0);
  Bytes d9 = DataDatagram(0, {{DeliveryMode::Reliable, request, 0}}, slowStart);
  Inject(t, g_connected, d9.data(), d9.size());

  Bytes incoming = {MessageId::NewIncoming};
  BitStream body;
  body.WriteSystemAddress(Loopback(1, 1));
  for (int i = 0; i < 10; ++i) body.WriteSystemAddress(UNASSIGNED_SYSTEM_ADDRESS);
  incoming.insert(incoming.end(), body.Data(), body.Data() + body.BytesUsed());
  Put(incoming, NowMilliseconds(), 8);
  Put(incoming, NowMilliseconds(), 8);
  Bytes d19 = DataDatagram(1, {{DeliveryMode::ReliableOrdered, incoming, 1, 0, 0}}, slowStart);
  Inject(t, g_connected, d19.data(), d19.size());
}

void Start(Target& t, bool secure) {
  u8 pub[64], priv[32];
  if (secure) MakeKeyPair(pub, priv);
  StartParked(t, 4, secure ? pub : nullptr, secure ? priv : nullptr);
  t.peer->SetIncomingLimit(4);
  t.peer->SetSplitProgressInterval(3);
  // a pending attempt, so that replies 6 and 8 and the refusals find a record
  t.peer->Connect("127.0.0.4", 9, nullptr, 0, nullptr, 0, 200, 1000000);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  WithoutLeakCheck(argc, argv);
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
    default: from = Loopback(3, static_cast<u16>(1000 + input[1])); break;
  }
  Inject(t, from, input + 1, size - 1);
  // drain what the peer made for the application
  while (PeerPacket* p = t.peer->Receive()) t.peer->ReleasePacket(p);
  return 0;
}
