// The client side of the secure handshake against changed server replies.
//
// A client and a secure server run in process (both parked; the fuzzer's thread runs their cycles and
// carries their datagrams). Each input is one connection attempt in a key mode the first byte picks
// (accept any key, the known key, two-way with a client identity, or a known key that is not the
// server's); the server's reply 6 and reply 8 reach the client changed by the input: the next byte
// says how many of the following bytes are exclusive-ored into reply 6 from its GUID on, the bytes
// after that are exclusive-ored into reply 8 the same way, and whatever is longer than reply 8 is
// appended to it. All-zero masks leave the replies valid, so the fuzzer starts from a complete
// handshake. Every input ends with both sides' slots and attempts cleared.
#include "RelNetPeerHarness.h"

using namespace RelNet;
using namespace RelNetFuzz;

namespace {

FuzzPeer g_client, g_server;
u8 g_serverPub[64], g_serverPriv[32], g_otherPub[64], g_clientPub[64], g_clientPriv[32];

struct Masks {
  const u8* reply6 = nullptr;
  size_t reply6Size = 0;
  const u8* reply8 = nullptr;
  size_t reply8Size = 0;
};

void Apply(std::vector<u8>& bytes, const u8* mask, size_t size, bool appendRest) {
  const size_t from = 17;  // after the id and the marker, so that the datagram stays offline
  for (size_t i = 0; i < size; ++i) {
    if (from + i < bytes.size())
      bytes[from + i] ^= mask[i];
    else if (appendRest)
      bytes.push_back(mask[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  WithoutLeakCheck(argc, argv);
  LogDispatcher::SetGlobalMask(0);
  MakeKeyPair(g_serverPub, g_serverPriv);
  u8 unused[32];
  MakeKeyPair(g_otherPub, unused);
  MakeKeyPair(g_clientPub, g_clientPriv);
  StartParked(g_server, 4, g_serverPub, g_serverPriv);
  StartParked(g_client, 1);
  CatchSends(g_server);
  CatchSends(g_client);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1) return 0;
  ServerKeySpec spec;
  switch (input[0] & 3) {
    case 0: spec.mode = KeyMode::AcceptAnyKey; break;
    case 1:
      spec.mode = KeyMode::KnownKey;
      spec.serverPublicKey = g_serverPub;
      break;
    case 2:
      spec.mode = KeyMode::TwoWay;
      spec.serverPublicKey = g_serverPub;
      spec.myPublicKey = g_clientPub;
      spec.myPrivateKey = g_clientPriv;
      break;
    default:
      spec.mode = KeyMode::KnownKey;
      spec.serverPublicKey = g_otherPub;
      break;
  }
  Masks m;
  size_t at = 1;
  if (at < size) {
    m.reply6Size = input[at] < size - at - 1 ? input[at] : size - at - 1;
    m.reply6 = input + at + 1;
    at += 1 + m.reply6Size;
  }
  m.reply8 = input + at;
  m.reply8Size = size - at;

  g_server.peer->ClearBans();
  if (g_client.peer->Connect("127.0.0.1", g_server.bound.portHost, nullptr, 0, &spec, 0, 3, 1) !=
      ConnectResult::Started)
    __builtin_trap();
  PeerTarget server(g_server.bound);
  auto edit = [&](Caught& c) {
    if (c.to != g_client.bound || c.bytes.empty()) return true;
    if (c.bytes[0] == MessageId::OpenReply1) Apply(c.bytes, m.reply6, m.reply6Size, false);
    if (c.bytes[0] == MessageId::OpenReply2) Apply(c.bytes, m.reply8, m.reply8Size, true);
    return true;
  };
  // Until the attempt is over and the connection (if any) is up or gone.
  Pump(
      g_client, g_server, edit,
      [&] {
        ConnectionStatus s = g_client.peer->GetConnectionState(server);
        return s == ConnectionStatus::Connected || s == ConnectionStatus::NotConnected ||
               s == ConnectionStatus::Disconnected;
      },
      60);
  Drain(g_client);
  Drain(g_server);
  g_client.peer->CancelConnect(g_server.bound);
  PeerInternals::DropAllSlots(g_client.peer);
  PeerInternals::DropAllSlots(g_server.peer);
  g_caught.clear();
  return 0;
}
