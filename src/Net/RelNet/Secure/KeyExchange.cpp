/*
 * Runs both ends of a one-round-trip key agreement, plus an optional client signature. The client
 * turns a fresh scalar into a 64-byte challenge; the server answers with its ephemeral point, a
 * nonce and a proof; each side reaches the same point T by a different scalar route and hashes it
 * into the connection key. The static helpers hold the steps that both sides must perform
 * identically, byte for byte. Initialize has to succeed before other work, and GenerateChallenge
 * has to precede ProcessAnswer. Intermediate values live in the caller's CurveMath registers,
 * which the methods share and overwrite.
 */
#include "Net/RelNet/Secure/KeyExchange.h"

#include <cstring>
#include <new>

#include "Core/Utils/Crypto/SecureMemory.h"

namespace RelNet {

namespace {

constexpr u32 kPoint = CurveMath::kPointLimbs;
constexpr u32 kRekeyAfter = 100;
constexpr u64 kMinimumE = 1000;

// Registers of the caller's scratch range used here: points, then scalars.
constexpr u32 kRegPointA = 0;  // 0..3
constexpr u32 kRegPointT = 4;  // 4..7
// The scalar registers change meaning between methods: the second holds x in ProcessChallenge, s
// in VerifyClientIdentity, u in ProcessAnswer and e while signing. Nothing may be kept in them
// across calls.
constexpr u32 kRegScalar0 = 12;
constexpr u32 kRegScalar1 = 13;
constexpr u32 kRegScalar2 = 14;

// A nonzero upper limb already means at least 2^64, so the low limb decides only when the other
// three are zero: {999, 0, 0, 0} fails, {1000, 0, 0, 0} and {0, 1, 0, 0} pass.
bool EAtLeastMinimum(const u64 e[4]) { return (e[1] | e[2] | e[3]) != 0 || e[0] >= kMinimumE; }

// A point of a key message: on the curve and X != 0 (which also rules out the point of order 2).
bool LoadKeyPoint(CurveMath* math, const u8 in[64], u64* point) {
  if (!math->LoadPoint(in, point)) return false;
  if (math->Field().IsZeroModP(point + CurveMath::kX)) return false;
  math->UnpackPoint(point);
  return true;
}

// 4P from an affine point: one affine doubling, one full doubling.
void TimesFour(CurveMath* math, const u64* affine, u64* out) {
  math->DoubleAffinePoint(affine, out);
  math->DoublePoint(out, out);
}

// Both roles must feed the same bytes in the same order: challenge, server public key, then the
// first 96 answer bytes (Y and the nonce). The proof in bytes 96 to 127 stays out because it is
// itself derived from e. The hash object is left for DeriveKeyHash to go on with.
void HashExchange(SkeinHash* h, const u8* first64, const u8* second64, const u8* answer96, u64 e[4]) {
  h->BeginKey(256);
  h->Crunch(first64, 64);
  h->Crunch(second64, 64);
  h->Crunch(answer96, 96);
  h->End();
  u8 bytes[32];
  h->Generate(bytes, 32);
  BigNum::Load(bytes, 32, e, 4);
  SecureWipe(bytes, sizeof(bytes));
}

void DeriveKeyHash(SkeinHash* h, const u8 tx[32]) {
  h->BeginKDF();
  h->Crunch(tx, 32);
  h->End();
}

// Works in a separate object keyed from keyHash, so the caller can still hand out keyHash itself
// unchanged.
void ServerProof(const SkeinHash& keyHash, u8 out[32]) {
  SkeinHash proof;
  proof.SetKey(&keyHash);
  proof.BeginMAC();
  proof.Crunch(kServerProofLabel, sizeof(kServerProofLabel));
  proof.End();
  proof.Generate(out, 32);
}

template <class T>
T* NewStorage() {
  void* mem = AlignedAlloc(sizeof(T));
  if (!mem) return nullptr;
  std::memset(mem, 0, sizeof(T));
  return new (mem) T();
}

// Wipes before releasing and runs no destructor, so T must stay a plain data struct. The pointer
// is taken by reference and nulled, which makes a second call harmless.
template <class T>
void FreeStorage(T*& s) {
  if (!s) return;
  SecureWipe(s, sizeof(T));
  AlignedFree(s);
  s = nullptr;
}

}  // namespace

bool GenerateKey(CurveMath* math, RandomStream* random, u64 k[4]) {
  if (!math || !random) return false;
  const u64 two[4] = {2};
  u8 bytes[32];
  for (;;) {
    random->Generate(bytes, 32);
    bytes[31] &= 0x7F;
    BigNum::Load(bytes, 32, k, 4);
    // Out-of-range candidates are drawn again instead of being reduced, since reduction would make
    // some scalars more likely than others.
    if (!BigNum::Less(k, two, 4) && BigNum::Less(k, math->Order(), 4)) break;
  }
  SecureWipe(bytes, sizeof(bytes));
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Server

struct ServerKeyExchange::Storage {
  u64 b[4];
  u64 B[kPoint];
  u8 encodedB[64];
  // Two ephemeral slots: m_active names the one in use while Rekey fills the other.
  u64 y[2][4];
  u8 encodedY[2][64];
};

ServerKeyExchange::~ServerKeyExchange() {
  FreeStorage(m_s);
  CurveMath::FreeTable(m_generatorTable, 8);
}

bool ServerKeyExchange::Initialize(CurveMath* math, RandomStream* random, const u8 publicKey[64],
                                   const u8 privateKey[32]) {
  if (!math || !math->IsValid() || !random || m_keyBits != 256) return false;
  if (!m_s && !(m_s = NewStorage<Storage>())) return false;
  if (!m_generatorTable && !(m_generatorTable = CurveMath::AllocTable(8))) return false;
  math->BuildTable(math->Generator(), 8, m_generatorTable);
  u64 raw[4];
  BigNum::Load(privateKey, 32, raw, 4);
  // Reduced once here, so that x = e y + b can be formed with the reduced-operand routines.
  Scalar::ReduceBySubtraction(raw, math->Order(), 3, m_s->b);
  SecureWipe(raw, sizeof(raw));
  if (!LoadKeyPoint(math, publicKey, m_s->B)) return false;
  std::memcpy(m_s->encodedB, publicKey, 64);
  // With the active index reset to 0, the Rekey below fills slot 1 and switches to it, so slot 1
  // is active after a successful Initialize.
  m_counter.store(0);
  m_active.store(0);
  return Rekey(math, random);
}

bool ServerKeyExchange::Rekey(CurveMath* math, RandomStream* random) {
  if (!m_s || !m_generatorTable) return false;
  // An answer that has already picked the old index still finds its key intact; that slot is
  // overwritten only by the Rekey after this one.
  const u32 slot = 1 - m_active.load(std::memory_order_acquire);
  if (!GenerateKey(math, random, m_s->y[slot])) return false;
  u64* Y = math->Reg(kRegPointT);
  math->MultiplyWithTable(m_generatorTable, 8, m_s->y[slot], Y);
  math->SavePoint(Y, m_s->encodedY[slot]);
  SecureWipe(Y, kPoint * sizeof(u64));
  // The slot is complete before it becomes the active one.
  m_active.store(slot, std::memory_order_release);
  m_counter.exchange(0);
  return true;
}

bool ServerKeyExchange::ProcessChallenge(CurveMath* math, RandomStream* random, const u8 challenge[64], u8 answer[128],
                                         SkeinHash* keyHash) {
  if (!math || !random || !keyHash || !m_s || m_keyBytes != 32) return false;
  u64* hA = math->Reg(kRegPointA);
  if (!LoadKeyPoint(math, challenge, hA)) return false;
  TimesFour(math, hA, hA);
  // fetch_add returns the count before the increment: the first hundred challenges after a reset
  // see 0 to 99, and the next sees 100 and renews the key before using it. Testing for equality
  // lets one caller start the renewal while others go on with the current slot. Challenges with a
  // bad point were rejected above and are not counted.
  if (m_counter.fetch_add(1) == kRekeyAfter && !Rekey(math, random)) return false;
  // The index is read once, so that the public Y sent and the private y used below come from the
  // same slot.
  const u32 j = m_active.load(std::memory_order_acquire);
  std::memcpy(answer, m_s->encodedY[j], 64);
  SkeinHash h;
  u64* e = math->Reg(kRegScalar0);
  // The client refuses an e below the minimum, so the server draws nonces until e is large enough.
  do {
    random->Generate(answer + 64, 32);  // the server nonce
    HashExchange(&h, challenge, m_s->encodedB, answer, e);
  } while (!EAtLeastMinimum(e));
  u64* x = math->Reg(kRegScalar1);
  // x = e y + b mod q. With toy values q = 13, e = 5, y = 3, b = 4: 15 mod 13 is 2, and adding 4
  // gives x = 6.
  Scalar::MulMod(e, m_s->y[j], math->Order(), x);
  Scalar::AddMod(x, m_s->b, math->Order(), x);
  u64* T = math->Reg(kRegPointT);
  math->Multiply(hA, x, T);
  u8 tx[32];
  math->SaveX(T, tx);
  DeriveKeyHash(&h, tx);
  ServerProof(h, answer + 96);
  *keyHash = h;
  SecureWipe(tx, sizeof(tx));
  SecureWipe(x, 4 * sizeof(u64));
  SecureWipe(T, kPoint * sizeof(u64));
  return true;
}

// Checks a Schnorr-style signature: since s = k - d e, the sum sG + eI gives back the signer's kG,
// and hashing its X with both nonces must reproduce e. The answer must be the one sent to this
// client, as its nonce is hashed. Success shows possession of the private key; whether that key is
// welcome is for the caller to decide.
bool ServerKeyExchange::VerifyClientIdentity(CurveMath* math, const u8 answer[128], const u8 identity[160],
                                             u8 clientPublicKey[64]) {
  if (!math || !m_s || !m_generatorTable || m_keyBytes != 32) return false;
  u64* e = math->Reg(kRegScalar0);
  u64* s = math->Reg(kRegScalar1);
  BigNum::Load(identity + 96, 32, e, 4);
  Scalar::ReduceBySubtraction(e, math->Order(), 3, e);
  BigNum::Load(identity + 128, 32, s, 4);
  // Requiring s < q leaves one encoding per signature, as s and s + q would yield the same R.
  if (BigNum::IsZero(e, 4) || BigNum::IsZero(s, 4) || !BigNum::Less(s, math->Order(), 4)) return false;
  u64* I = math->Reg(kRegPointA);
  if (!LoadKeyPoint(math, identity, I)) return false;
  u64* table = CurveMath::AllocTable(8);
  if (!table) return false;
  math->BuildTable(I, 8, table);
  u64* R = math->Reg(kRegPointT);
  math->MultiplyTwo(m_generatorTable, table, 8, s, e, R);
  CurveMath::FreeTable(table, 8);
  u8 rx[32];
  math->SaveX(R, rx);
  SkeinHash h2;
  if (!h2.BeginKey(256)) return false;
  h2.Crunch(identity + 64, 32);
  h2.Crunch(answer + 64, 32);
  h2.Crunch(rx, 32);
  h2.End();
  u8 expect[32];
  h2.Generate(expect, 32);
  // Compares against the 32 bytes as received, not the reduced e. The client's key is copied out
  // only after this succeeds.
  if (!SecureEqual(expect, identity + 96, 32)) return false;
  std::memcpy(clientPublicKey, identity, 64);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Client

struct ClientKeyExchange::Storage {
  u64 B[kPoint];
  u64 a[4];
  u64 A[kPoint];
  u8 encodedA[64];
  u8 encodedB[64];
  u64 d[4];
  u8 identityKey[64];
  bool haveChallenge;
  bool haveIdentity;
};

ClientKeyExchange::~ClientKeyExchange() {
  FreeStorage(m_s);
  CurveMath::FreeTable(m_generatorTable, 6);
  CurveMath::FreeTable(m_serverTable, 6);
  CurveMath::FreeTable(m_answerTable, 6);
}

bool ClientKeyExchange::Prepare() {
  if (!m_s && !(m_s = NewStorage<Storage>())) return false;
  if (!m_generatorTable && !(m_generatorTable = CurveMath::AllocTable(6))) return false;
  if (!m_serverTable && !(m_serverTable = CurveMath::AllocTable(6))) return false;
  return true;
}

bool ClientKeyExchange::Initialize(CurveMath* math, const u8 serverPublicKey[64]) {
  if (!math || !math->IsValid() || m_keyBits != 256 || !Prepare()) return false;
  math->BuildTable(math->Generator(), 6, m_generatorTable);
  if (!LoadKeyPoint(math, serverPublicKey, m_s->B)) return false;
  std::memcpy(m_s->encodedB, serverPublicKey, 64);
  math->BuildTable(m_s->B, 6, m_serverTable);
  // Forces a new GenerateChallenge for the new server key. An identity set earlier remains in
  // place.
  m_s->haveChallenge = false;
  return true;
}

bool ClientKeyExchange::SetIdentity(CurveMath* math, const u8 publicKey[64], const u8 privateKey[32]) {
  if (!math || !m_s) return false;
  u64* I = math->Reg(kRegPointA);
  // Loaded only to validate the point; the encoded bytes are what gets stored. Initialize must
  // have run, because it allocates the storage.
  if (!LoadKeyPoint(math, publicKey, I)) return false;
  std::memcpy(m_s->identityKey, publicKey, 64);
  u64 raw[4];
  BigNum::Load(privateKey, 32, raw, 4);
  Scalar::ReduceBySubtraction(raw, math->Order(), 3, m_s->d);
  SecureWipe(raw, sizeof(raw));
  m_s->haveIdentity = true;
  return true;
}

bool ClientKeyExchange::GenerateChallenge(CurveMath* math, RandomStream* random, u8 challenge[64]) {
  if (!math || !random || !m_s || m_keyBytes != 32) return false;
  if (!GenerateKey(math, random, m_s->a)) return false;
  math->MultiplyWithTable(m_generatorTable, 6, m_s->a, m_s->A);
  math->MakeAffine(m_s->A);
  math->SavePoint(m_s->A, challenge);
  // The exact bytes sent are kept, because ProcessAnswer has to hash them as the server did. A
  // second challenge replaces a and A, so an answer to the first no longer matches.
  std::memcpy(m_s->encodedA, challenge, 64);
  m_s->haveChallenge = true;
  return true;
}

bool ClientKeyExchange::ProcessAnswer(CurveMath* math, const u8 answer[128], SkeinHash* keyHash) {
  if (!math || !keyHash || !m_s || !m_s->haveChallenge || m_keyBytes != 32) return false;
  u64* hY = math->Reg(kRegPointA);
  if (!LoadKeyPoint(math, answer, hY)) return false;
  TimesFour(math, hY, hY);
  SkeinHash h;
  u64* e = math->Reg(kRegScalar0);
  HashExchange(&h, m_s->encodedA, m_s->encodedB, answer, e);
  if (!EAtLeastMinimum(e)) return false;
  u64* u = math->Reg(kRegScalar1);
  u64* v = math->Reg(kRegScalar2);
  // Two modular doublings give u = 4a, and v = e a, so T = uB + v(4Y) equals the server's x(4A).
  // Continuing the toy values with a = 2: u = 8, v = 10, and 8*4 + 10*4*3 = 152, which is 9 mod
  // 13; the server gets 4*2*6 = 48, also 9.
  Scalar::DoubleWithCarryFold(m_s->a, math->Order(), u);
  Scalar::DoubleWithCarryFold(u, math->Order(), u);
  Scalar::MulMod(e, m_s->a, math->Order(), v);
  if (!m_answerTable && !(m_answerTable = CurveMath::AllocTable(6))) return false;
  math->BuildTable(hY, 6, m_answerTable);
  u64* T = math->Reg(kRegPointT);
  math->MultiplyTwo(m_serverTable, m_answerTable, 6, u, v, T);
  u8 tx[32];
  math->SaveX(T, tx);
  DeriveKeyHash(&h, tx);
  u8 proof[32];
  ServerProof(h, proof);
  const bool ok = SecureEqual(proof, answer + 96, 32);
  *keyHash = h;
  SecureWipe(tx, sizeof(tx));
  SecureWipe(u, 4 * sizeof(u64));
  SecureWipe(v, 4 * sizeof(u64));
  SecureWipe(T, kPoint * sizeof(u64));
  return ok;
}

bool ClientKeyExchange::ProcessAnswerWithIdentity(CurveMath* math, RandomStream* random, const u8 answer[128],
                                                  SkeinHash* keyHash, u8 identity[160]) {
  // The server's proof is checked first, so no signature is produced for an answer that fails.
  if (!ProcessAnswer(math, answer, keyHash)) return false;
  if (!random || m_keyBytes != 32 || !m_s->haveIdentity) return false;
  std::memcpy(identity, m_s->identityKey, 64);
  random->Generate(identity + 64, 32);  // the client nonce
  u64* k = math->Reg(kRegScalar0);
  u64* e = math->Reg(kRegScalar1);
  u64* s = math->Reg(kRegScalar2);
  u64* R = math->Reg(kRegPointT);
  for (;;) {
    // Each attempt needs a fresh k: two signatures sharing k with different e would reveal d.
    if (!GenerateKey(math, random, k)) return false;
    math->MultiplyWithTable(m_generatorTable, 6, k, R);
    u8 rx[32];
    math->SaveX(R, rx);
    SkeinHash h2;
    h2.BeginKey(256);
    h2.Crunch(identity + 64, 32);
    h2.Crunch(answer + 64, 32);
    h2.Crunch(rx, 32);
    h2.End();
    h2.Generate(identity + 96, 32);  // e as hashed, before its reduction
    BigNum::Load(identity + 96, 32, e, 4);
    Scalar::ReduceBySubtraction(e, math->Order(), 3, e);
    if (BigNum::IsZero(e, 4)) continue;
    Scalar::MulMod(m_s->d, e, math->Order(), s);
    // s = k - d e mod q. With q = 13, k = 7, d = 3, e = 4: 7 - 12 becomes 8, and the verifier's 8
    // + 4*3 = 20 is 7 again. A zero e or s is retried because VerifyClientIdentity rejects it.
    Scalar::SubMod(k, s, math->Order(), s);
    if (BigNum::IsZero(s, 4)) continue;
    break;
  }
  BigNum::Store(s, 4, identity + 128, 32);
  SecureWipe(k, 4 * sizeof(u64));
  SecureWipe(s, 4 * sizeof(u64));
  SecureWipe(R, kPoint * sizeof(u64));
  return true;
}

void ClientKeyExchange::WipeEphemeral() {
  if (m_s) SecureWipe(m_s->a, sizeof(m_s->a));
}

}  // namespace RelNet
