// The two roles of the secure connection handshake. The server holds a long-term key pair (b, B) and
// an ephemeral pair (y, Y) that it renews by itself every 100 challenges; the client sends an
// ephemeral public key A as its challenge; both derive the connection key hash from the X coordinate
// of T = 4a(B + eY), e a hash of the exchanged values and a server nonce, and the server proves its
// keys by a MAC under that hash. Optionally the client signs the server nonce with an identity key.
//
// The caller passes the curve object and, where randomness is needed, the random stream on every call;
// both belong to one handshake object and its thread. Private scalars live in one aligned block per
// object and are wiped on destruction. All failures return false; outputs are then unspecified.
#pragma once
#include <atomic>

#include "Core/Base/Types.h"
#include "Net/RelNet/Secure/CurveMath.h"
#include "Net/RelNet/Secure/Entropy.h"
#include "Net/RelNet/Secure/SkeinHash.h"

namespace RelNet {

namespace KeyExchangeSizes {
constexpr u32 kKeyBits = 256;
constexpr u32 kPublicKey = 64;
constexpr u32 kPrivateKey = 32;
constexpr u32 kChallenge = 64;
constexpr u32 kAnswer = 128;    // Y (64) | server nonce (32) | server proof (32)
constexpr u32 kIdentity = 160;  // client key (64) | client nonce (32) | e (32) | s (32)
constexpr u32 kProof = 32;
}  // namespace KeyExchangeSizes

// The label of the server's proof, absorbed with its terminating zero (also the server role's label of
// the connection proof).
constexpr char kServerProofLabel[] = "RelNet.Proof.Server";

// A random scalar 2 <= k < q from 32 random bytes with bit 255 cleared.
bool GenerateKey(CurveMath* math, RandomStream* random, u64 k[4]);

class ServerKeyExchange {
 public:
  ServerKeyExchange() = default;
  ~ServerKeyExchange();
  ServerKeyExchange(const ServerKeyExchange&) = delete;
  ServerKeyExchange& operator=(const ServerKeyExchange&) = delete;

  // B must satisfy the curve equation and have X != 0; nothing tests that b belongs to B.
  bool Initialize(CurveMath* math, RandomStream* random, const u8 publicKey[64], const u8 privateKey[32]);
  bool ProcessChallenge(CurveMath* math, RandomStream* random, const u8 challenge[64], u8 answer[128],
                        SkeinHash* keyHash);
  bool VerifyClientIdentity(CurveMath* math, const u8 answer[128], const u8 identity[160], u8 clientPublicKey[64]);
  // A new ephemeral key in the other slot, then the switch to it.
  bool Rekey(CurveMath* math, RandomStream* random);

  u32 ActiveSlot() const { return m_active.load(std::memory_order_acquire); }

 private:
  struct Storage;
  u32 m_keyBits = KeyExchangeSizes::kKeyBits;
  u32 m_keyBytes = KeyExchangeSizes::kKeyBits / 8;
  Storage* m_s = nullptr;
  u64* m_generatorTable = nullptr;  // window 8
  std::atomic<u32> m_counter{0};
  std::atomic<u32> m_active{0};
};

class ClientKeyExchange {
 public:
  ClientKeyExchange() = default;
  ~ClientKeyExchange();
  ClientKeyExchange(const ClientKeyExchange&) = delete;
  ClientKeyExchange& operator=(const ClientKeyExchange&) = delete;

  bool Initialize(CurveMath* math, const u8 serverPublicKey[64]);
  // The client's own identity key pair for the two-way mode: the public key must be a curve point
  // with X != 0.
  bool SetIdentity(CurveMath* math, const u8 publicKey[64], const u8 privateKey[32]);
  bool GenerateChallenge(CurveMath* math, RandomStream* random, u8 challenge[64]);
  bool ProcessAnswer(CurveMath* math, const u8 answer[128], SkeinHash* keyHash);
  bool ProcessAnswerWithIdentity(CurveMath* math, RandomStream* random, const u8 answer[128], SkeinHash* keyHash,
                                 u8 identity[160]);
  // Overwrites the ephemeral scalar a with zeros (after a successful answer).
  void WipeEphemeral();

 private:
  struct Storage;
  bool Prepare();
  u32 m_keyBits = KeyExchangeSizes::kKeyBits;
  u32 m_keyBytes = KeyExchangeSizes::kKeyBits / 8;
  Storage* m_s = nullptr;
  u64* m_generatorTable = nullptr;  // window 6
  u64* m_serverTable = nullptr;     // window 6, of B
  u64* m_answerTable = nullptr;     // window 6, of 4Y, rebuilt for every answer
};

}  // namespace RelNet
