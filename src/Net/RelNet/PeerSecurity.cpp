// Interim security of the peer: connections are plain until the secure handshake is built.
#include <cstring>

#include "Net/RelNet/RelPeer.h"
#include "Net/RelNet/SecureHandshake.h"

namespace RelNet {

void SecureZero(void* p, size_t n) {
  volatile u8* v = static_cast<volatile u8*>(p);
  while (n--) *v++ = 0;
}

bool SecureEqual(const u8* a, const u8* b, size_t n) {
  u8 d = 0;
  for (size_t i = 0; i < n; ++i) d |= static_cast<u8>(a[i] ^ b[i]);
  return d == 0;
}

u32 IssueCookie(const u8*, const SystemAddress&) { return 0; }
bool VerifyCookie(const u8*, const SystemAddress&, u32) { return false; }
bool SetupAttemptSecurity(PendingConnect*, const ServerKeySpec* spec) { return !spec || spec->mode == KeyMode::None; }
bool ClientAcceptServerKey(PendingConnect*) { return false; }
bool ClientProcessAnswer(PendingConnect*, const u8*, ReliabilityLayer*) { return false; }
const u8* ClientIdentity(PendingConnect* r) { return r->hasIdentity ? r->identity : nullptr; }
void ClientConnectionProof(ReliabilityLayer*, u8 proof[32]) { std::memset(proof, 0, 32); }
void DestroyClientHandshake(ClientHandshake*) {}
bool ServerProcessChallenge(ServerHandshake*, const u8*, u8*, ReliabilityLayer*) { return false; }
bool ServerValidateProof(ReliabilityLayer*, const u8*) { return false; }
bool ServerVerifyIdentity(ServerHandshake*, const u8*, const u8*, u8*) { return false; }
void DestroyServerHandshake(ServerHandshake*) {}

bool RelPeer::InitializeSecurity(const u8*, const u8*, bool) { return false; }
void RelPeer::ClearSecurity() {
  DestroyServerHandshake(serverHandshake_);
  serverHandshake_ = nullptr;
  if (cookieKey_) {
    SecureZero(cookieKey_, 64);
    REL_FREE(cookieKey_);
    cookieKey_ = nullptr;
  }
  securityOn_ = false;
}

}  // namespace RelNet
