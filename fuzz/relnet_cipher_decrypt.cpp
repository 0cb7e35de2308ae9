// Datagrams to a connected secure slot: the connection cipher's check and decryption, and what the
// reliability layer makes of an authentic datagram.
//
// A secure server and a client connected to it with the known key run in process (both parked; the
// fuzzer's thread runs their cycles and carries the handshake). Each input becomes one datagram from
// the client's address to the server: the first byte's bit 0 says whether the rest is sealed with the
// client's own connection cipher first (so that it passes the check and reaches the layer; the
// client's send sequence moves on as for a real send), bit 1 flips the bits of byte
// input[1] mod length of the result by the first byte (a near miss of the trailer or the payload).
// The connection is set up again whenever an input ended it.
#include "Net/RelNet/ConnectionCipher.h"
#include "RelNetPeerHarness.h"

using namespace RelNet;
using namespace RelNetFuzz;

namespace {

FuzzPeer g_client, g_server;
u8 g_serverPub[64], g_serverPriv[32];

const RemoteSystem* ConnectedSlot(FuzzPeer& t) {
  for (u32 i = 0; i < t.peer->GetPeerCapacity(); ++i) {
    const RemoteSystem* rs = t.peer->Slot(i);
    if (rs->active.load() && rs->linkState.load() == LinkState::Connected && rs->reliability.Cipher()) return rs;
  }
  return nullptr;
}

void Connect() {
  PeerInternals::DropAllSlots(g_client.peer);
  PeerInternals::DropAllSlots(g_server.peer);
  g_server.peer->ClearBans();
  g_caught.clear();
  ServerKeySpec spec;
  spec.mode = KeyMode::KnownKey;
  spec.serverPublicKey = g_serverPub;
  g_client.peer->CancelConnect(g_server.bound);
  if (g_client.peer->Connect("127.0.0.1", g_server.bound.portHost, nullptr, 0, &spec, 0, 12, 1) !=
      ConnectResult::Started)
    __builtin_trap();
  if (!Pump(
          g_client, g_server, KeepAll, [] { return ConnectedSlot(g_client) && ConnectedSlot(g_server); }, 4000))
    __builtin_trap();
  Drain(g_client);
  Drain(g_server);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  WithoutLeakCheck(argc, argv);
  LogDispatcher::SetGlobalMask(0);
  MakeKeyPair(g_serverPub, g_serverPriv);
  StartParked(g_server, 2, g_serverPub, g_serverPriv);
  StartParked(g_client, 1);
  CatchSends(g_server);
  CatchSends(g_client);
  Connect();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 2) return 0;
  if (!ConnectedSlot(g_client) || !ConnectedSlot(g_server)) Connect();
  const u8 choice = input[0];
  std::vector<u8> d(input + 2, input + size);
  if (d.size() > kMaxDatagramBytes - ConnectionCipher::kTrailerBytes)
    d.resize(kMaxDatagramBytes - ConnectionCipher::kTrailerBytes);
  if (choice & 1) {
    u32 plain = static_cast<u32>(d.size());
    d.resize(plain + ConnectionCipher::kTrailerBytes);
    if (!ConnectedSlot(g_client)->reliability.Cipher()->Encrypt(d.data(), plain)) return 0;
  }
  if ((choice & 2) && !d.empty()) d[input[1] % d.size()] ^= choice;
  Inject(g_server, g_client.bound, d.data(), d.size());
  // What the server sends back (acknowledgements, answers) stays unread: the client's cipher is only
  // used to seal the next inputs.
  g_caught.clear();
  Drain(g_server);
  return 0;
}
