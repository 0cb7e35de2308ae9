// The server's processing of request 7 behind a valid cookie: the challenge, the answer and the
// connection request that follows on the new secure link.
//
// A secure server runs parked (the fuzzer's thread runs its cycles). The target computes the cookie
// for the sender from the server's cookie key, so every input reaches the challenge. The first
// byte picks: bit 0, the challenge is the input's next 64 bytes as they stand, or a real client's
// challenge exclusive-ored with them (zero bytes keep it valid); bit 1, a challenge flag of 0
// instead of 1; bit 2, the binding address, agreed size and GUID come from the input too. When the
// server answers a real challenge, the target keys a client cipher from the answer and sends the
// rest of the input as the connection request over the new link: id, GUID, time and security flag
// written by the target, the real proof exclusive-ored with the next 32 input bytes, then the rest
// of the input (identity flag, identity, password).
#include <algorithm>

#include "Net/RelNet/ConnectionCipher.h"
#include "Net/RelNet/SecureHandshake.h"
#include "Net/RelNet/DatagramWriter.h"
#include "RelNetPeerHarness.h"

using namespace RelNet;
using namespace RelNetFuzz;

namespace {

FuzzPeer g_server;
u8 g_serverPub[64], g_serverPriv[32];
const SystemAddress kSender = Loopback(6, 4321);

struct Client {
  CurveMath math;
  RandomStream random;
  ClientKeyExchange kex;
};
Client* g_client = nullptr;

std::vector<u8> Take(const u8*& p, size_t& left, size_t n) {
  size_t k = n < left ? n : left;
  std::vector<u8> out(p, p + k);
  out.resize(n, 0);
  p += k;
  left -= k;
  return out;
}

// The server's datagram to the sender whose first byte is `id`, if any.
bool Reply(u8 id, std::vector<u8>* out) {
  for (Caught& c : g_caught)
    if (c.to == kSender && !c.bytes.empty() && c.bytes[0] == id) {
      *out = c.bytes;
      return true;
    }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  WithoutLeakCheck(argc, argv);
  LogDispatcher::SetGlobalMask(0);
  MakeKeyPair(g_serverPub, g_serverPriv);
  StartParked(g_server, 4, g_serverPub, g_serverPriv);
  CatchSends(g_server);
  if (!AcquireEntropy()) __builtin_trap();
  g_client = new Client();  // kept: its entropy reference lasts as long as the process
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1) return 0;
  const u8 choice = input[0];
  const u8* p = input + 1;
  size_t left = size - 1;
  g_caught.clear();
  g_server.peer->ClearBans();

  u8 challenge[64];
  bool real = !(choice & 1);
  std::vector<u8> fuzzed = Take(p, left, 64);
  if (real) {
    if (!g_client->kex.Initialize(&g_client->math, g_serverPub) ||
        !g_client->kex.GenerateChallenge(&g_client->math, &g_client->random, challenge))
      __builtin_trap();
    for (int i = 0; i < 64; ++i) challenge[i] ^= fuzzed[i];
  } else {
    std::memcpy(challenge, fuzzed.data(), 64);
  }
  bool intact = real && std::all_of(fuzzed.begin(), fuzzed.end(), [](u8 b) { return b == 0; });

  std::vector<u8> r7 = {MessageId::OpenRequest2};
  r7.insert(r7.end(), kOfflineMarker, kOfflineMarker + 16);
  Put(r7, IssueCookie(PeerInternals::CookieKey(g_server.peer), kSender), 4);
  r7.push_back((choice & 2) ? 0 : 1);
  if (!(choice & 2)) r7.insert(r7.end(), challenge, challenge + 64);
  if (choice & 4) {
    std::vector<u8> tail = Take(p, left, 17);
    r7.insert(r7.end(), tail.begin(), tail.end());
  } else {
    BitStream addr;
    addr.WriteSystemAddress(g_server.bound);
    r7.insert(r7.end(), addr.Data(), addr.Data() + addr.BytesUsed());
    Put(r7, 1300, 2);
    Put(r7, 0x600D, 8);
  }
  Inject(g_server, kSender, r7.data(), r7.size());

  std::vector<u8> r8;
  if (intact && Reply(MessageId::OpenReply2, &r8) && r8.size() == 163) {
    SkeinHash keyHash;
    ConnectionCipher* cipher = CreateConnectionCipher();
    if (g_client->kex.ProcessAnswer(&g_client->math, r8.data() + 35, &keyHash) && cipher &&
        cipher->SetKey(32, &keyHash, true)) {
      // Connection request 9 in a reliable message of datagram 0, sealed for the link.
      std::vector<u8> body = {MessageId::ConnectRequest};
      Put(body, 0x600D, 8);
      Put(body, NowMilliseconds(), 8);
      body.push_back(1);
      u8 proof[32];
      cipher->GenerateProof(proof);
      std::vector<u8> proofMask = Take(p, left, 32);
      for (int i = 0; i < 32; ++i) body.push_back(proof[i] ^ proofMask[i]);
      std::vector<u8> rest(p, p + left);
      if (rest.size() > 1100) rest.resize(1100);
      body.insert(body.end(), rest.begin(), rest.end());
      DatagramHeader slowStart;
      slowStart.needsRate = true;
      std::vector<u8> d = RelNetTest::DataDatagram(0, {{DeliveryMode::Reliable, body, 0}}, slowStart);
      u32 plain = static_cast<u32>(d.size());
      d.resize(plain + ConnectionCipher::kTrailerBytes);
      if (cipher->Encrypt(d.data(), plain)) Inject(g_server, kSender, d.data(), d.size());
      g_server.peer->UpdateCycle(*g_server.scratch);
    }
    DestroyConnectionCipher(cipher);
  }
  Drain(g_server);
  PeerInternals::DropAllSlots(g_server.peer);
  g_caught.clear();
  return 0;
}
