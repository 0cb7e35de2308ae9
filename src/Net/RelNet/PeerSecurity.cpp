// Secure connections as the peer runs them: the server's and the client's handshake objects, the
// address cookie, the keying of each connection's cipher, proofs and the client identity.
#include <cstring>
#include <new>

#include "Net/RelNet/ConnectionCipher.h"
#include "Net/RelNet/RelPeer.h"
#include "Net/RelNet/SecureHandshake.h"
#include "Net/RelNet/Secure/CurveMath.h"
#include "Net/RelNet/Secure/Entropy.h"
#include "Net/RelNet/Secure/KeyExchange.h"
#include "Net/RelNet/Secure/PacketCrypto.h"

namespace RelNet {

// Runs the elliptic-curve handshake on both ends of a connection and hands the resulting key to
// that connection's reliability layer. A client attempt builds its challenge in
// SetupAttemptSecurity, or later in ClientAcceptServerKey; the server answers it in
// ServerProcessChallenge, and the client finishes in ClientProcessAnswer. Both ends then install a
// cipher through KeyLayer, which the proof functions need. Each handshake object bundles its own
// curve state, random stream and key exchange, while the server's object and cookie key belong to
// the RelPeer.
class ServerHandshake {
 public:
  CurveMath math;
  RandomStream random;
  ServerKeyExchange kex;
};

class ClientHandshake {
 public:
  CurveMath math;
  RandomStream random;
  ClientKeyExchange kex;
};

namespace {

// On success the entropy reference taken here stays with the object until DeleteHandshake gives it
// back; each failing path releases it before returning null. The memory comes from AlignedAlloc,
// so plain delete must not be used on the result.
template <class T>
T* NewHandshake() {
  if (!AcquireEntropy()) {
    ReleaseEntropy();
    return nullptr;
  }
  void* mem = AlignedAlloc(sizeof(T));
  if (!mem) {
    ReleaseEntropy();
    return nullptr;
  }
  T* h = new (mem) T();
  if (!h->math.IsValid()) {
    h->~T();
    AlignedFree(mem);
    ReleaseEntropy();
    return nullptr;
  }
  return h;
}

template <class T>
void DeleteHandshake(T* h) {
  if (!h) return;
  // The order matters: the destructor needs intact members, the wipe needs memory that is still
  // owned, and the free comes after both.
  h->~T();  // the key exchange, the curve registers and the random stream wipe themselves
  SecureWipe(h, sizeof(T));
  AlignedFree(h);
  ReleaseEntropy();
}

// The two ends must pass opposite isInitiator values for the same key hash: the client passes
// true, the server false. The layer gets the cipher only once it is keyed, so a failure leaves the
// layer untouched.
bool KeyLayer(ReliabilityLayer* layer, const SkeinHash& keyHash, bool isInitiator) {
  ConnectionCipher* c = CreateConnectionCipher();
  if (!c) return false;
  if (!c->SetKey(32, &keyHash, isInitiator)) {
    DestroyConnectionCipher(c);
    return false;
  }
  layer->SetCipher(c);
  return true;
}

const u8* AddressBytes(const SystemAddress& a) { return reinterpret_cast<const u8*>(&a); }

}  // namespace

void SecureZero(void* p, size_t n) { SecureWipe(p, n); }

u32 IssueCookie(const u8* cookieKey, const SystemAddress& address) {
  // With no cookie key the result is 0, but VerifyCookie rejects every cookie in that state, so
  // this 0 never passes as valid.
  if (!cookieKey) return 0;
  return AddressCookie::Issue(cookieKey, AddressBytes(address), AddressCookie::Epoch(TickCountMs()));
}

bool VerifyCookie(const u8* cookieKey, const SystemAddress& address, u32 cookie) {
  if (!cookieKey) return false;
  return AddressCookie::Verify(cookieKey, AddressBytes(address), cookie, AddressCookie::Epoch(TickCountMs()));
}

bool SetupAttemptSecurity(PendingConnect* r, const ServerKeySpec* spec) {
  if (!spec || spec->mode == KeyMode::None || static_cast<u8>(spec->mode) > 3) return true;
  if (spec->mode != KeyMode::AcceptAnyKey && !spec->serverPublicKey) return false;
  if (spec->mode == KeyMode::TwoWay && (!spec->myPublicKey || !spec->myPrivateKey)) return false;
  ClientHandshake* h = NewHandshake<ClientHandshake>();
  if (!h) return false;
  r->keyMode = spec->mode;
  r->clientHandshake = h;
  // The server's key is not known yet, so no challenge can be made. The handshake waits until
  // expectedServerKey is filled and ClientAcceptServerKey is called.
  if (spec->mode == KeyMode::AcceptAnyKey) {
    std::memset(r->expectedServerKey, 0, sizeof(r->expectedServerKey));
    return true;
  }
  std::memcpy(r->expectedServerKey, spec->serverPublicKey, 64);
  bool ok = h->kex.Initialize(&h->math, spec->serverPublicKey);
  if (ok && spec->mode == KeyMode::TwoWay) ok = h->kex.SetIdentity(&h->math, spec->myPublicKey, spec->myPrivateKey);
  if (ok) ok = h->kex.GenerateChallenge(&h->math, &h->random, r->challenge);
  if (!ok) {
    DestroyClientHandshake(h);
    // Cleared so that the attempt holds no dangling pointer; ClientAcceptServerKey and
    // ClientProcessAnswer return false on null.
    r->clientHandshake = nullptr;
  }
  return ok;
}

bool ClientAcceptServerKey(PendingConnect* r) {
  ClientHandshake* h = r->clientHandshake;
  if (!h) return false;
  return h->kex.Initialize(&h->math, r->expectedServerKey) &&
         h->kex.GenerateChallenge(&h->math, &h->random, r->challenge);
}

bool ClientProcessAnswer(PendingConnect* r, const u8* answer, ReliabilityLayer* layer) {
  ClientHandshake* h = r->clientHandshake;
  if (!h) return false;
  SkeinHash keyHash;
  bool ok;
  if (r->keyMode == KeyMode::TwoWay) {
    ok = h->kex.ProcessAnswerWithIdentity(&h->math, &h->random, answer, &keyHash, r->identity);
    // Set from the result, so ClientIdentity never hands out a buffer left by a failed exchange.
    r->hasIdentity = ok;
  } else {
    ok = h->kex.ProcessAnswer(&h->math, answer, &keyHash);
  }
  if (ok) ok = KeyLayer(layer, keyHash, true);
  // Wiped only after the layer has its cipher, as the ephemeral secret has no further use then.
  if (ok) h->kex.WipeEphemeral();
  return ok;
}

const u8* ClientIdentity(PendingConnect* r) { return r->hasIdentity ? r->identity : nullptr; }

void ClientConnectionProof(ReliabilityLayer* layer, u8 proof[32]) {
  if (layer && layer->Cipher())
    layer->Cipher()->GenerateProof(proof);
  else
    std::memset(proof, 0, 32);
}

void DestroyClientHandshake(ClientHandshake* h) { DeleteHandshake(h); }

bool ServerProcessChallenge(ServerHandshake* h, const u8* challenge, u8* answer, ReliabilityLayer* layer) {
  if (!h) return false;
  SkeinHash keyHash;
  if (!h->kex.ProcessChallenge(&h->math, &h->random, challenge, answer, &keyHash)) return false;
  return KeyLayer(layer, keyHash, false);
}

bool ServerValidateProof(ReliabilityLayer* layer, const u8 proof[32]) {
  return layer && layer->Cipher() && layer->Cipher()->ValidateProof(proof);
}

bool ServerVerifyIdentity(ServerHandshake* h, const u8* answer, const u8* identity, u8* clientPublicKey) {
  return h && h->kex.VerifyClientIdentity(&h->math, answer, identity, clientPublicKey);
}

void DestroyServerHandshake(ServerHandshake* h) { DeleteHandshake(h); }

bool RelPeer::InitializeSecurity(const u8* publicKey, const u8* privateKey, bool requireClientKey) {
  if (IsRunning() || !publicKey || !privateKey) return false;
  // Drops any earlier handshake and cookie key, so a repeated call replaces them instead of
  // leaking.
  ClearSecurity();
  m_serverHandshake = NewHandshake<ServerHandshake>();
  m_cookieKey = static_cast<u8*>(REL_ALLOC(64));
  // Either allocation may have failed alone; ClearSecurity copes with null in both.
  if (!m_serverHandshake || !m_cookieKey ||
      !m_serverHandshake->kex.Initialize(&m_serverHandshake->math, &m_serverHandshake->random, publicKey, privateKey)) {
    ClearSecurity();
    return false;
  }
  m_serverHandshake->random.Generate(m_cookieKey, 64);
  std::memcpy(m_myPublicKey, publicKey, 64);
  // Set last, once the handshake, cookie key and public key are all in place.
  m_securityOn = true;
  m_requireClientKey = requireClientKey;
  return true;
}

void RelPeer::ClearSecurity() {
  DestroyServerHandshake(m_serverHandshake);
  m_serverHandshake = nullptr;
  if (m_cookieKey) {
    SecureWipe(m_cookieKey, 64);
    REL_FREE(m_cookieKey);
    m_cookieKey = nullptr;
  }
  m_securityOn = false;
}

}  // namespace RelNet
