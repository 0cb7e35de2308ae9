// Our hash, cipher, signature and key-agreement code beside OpenSSL on the same inputs.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <random>
#include <vector>

#include "Core/Utils/Crypto/Aes128.h"
#include "Core/Utils/Crypto/Curve25519.h"
#include "Core/Utils/Crypto/Sha.h"

namespace {

// 16,384 bytes is exactly 1,024 AES blocks of 16, so the CBC runs can take the whole buffer
// without padding. It is also the largest message size for the hashes and MACs.
constexpr size_t kBlock = 16 * 1024;

// The same length and seed give the same bytes in every run, which is how the two sides of a pair
// get equal inputs without sharing a buffer. Each byte is the low eight bits of its own 64-bit
// draw.
std::vector<u8> Random(size_t n, u64 seed) {
  std::mt19937_64 rng(seed);
  std::vector<u8> v(n);
  for (auto& b : v) b = u8(rng());
  return v;
}

// ---- Hashes and HMAC over 64 B, 1 KiB and 16 KiB messages ----
// Each side starts from a prepared context (OpenSSL's digest and MAC objects are made outside the
// loop) and does the whole init, update and final per message. Goal for SHA-1, SHA-256 and both
// HMACs: at most 3x OpenSSL's time at every size.

void MessageSizes(benchmark::internal::Benchmark* b) { b->Arg(64)->Arg(1024)->Arg(i64(kBlock)); }

// N sizes the output buffer, so it has to match what H::Final writes: 32 for Sha256, 64 for
// Sha512, 20 for Sha1.
template <class H, int N>
void BM_Ours(benchmark::State& state) {
  auto data = Random(size_t(state.range(0)), 1);
  u8 out[N];
  for (auto _ : state) {
    H ctx;
    H::Init(&ctx);
    H::Update(&ctx, data.data(), i32(data.size()));
    H::Final(&ctx, out);
    // Nothing else reads the digest, so without this the compiler could drop the work being timed.
    benchmark::DoNotOptimize(out);
  }
  // Bytes are iterations times message length, from which the library reports a rate: 1,000
  // iterations at 1,024 bytes count as 1,024,000.
  state.SetBytesProcessed(i64(state.iterations()) * state.range(0));
}

void BM_OpenSslDigest(benchmark::State& state, const EVP_MD* md) {
  auto data = Random(size_t(state.range(0)), 1);
  // 64 bytes hold the longest digest used here, SHA-512's. The length that comes back in n is not
  // needed.
  u8 out[64];
  unsigned n = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  for (auto _ : state) {
    // Initialising a used context starts a new digest in it, so one context serves all messages
    // and its allocation stays out of the timing.
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, data.data(), data.size());
    EVP_DigestFinal_ex(ctx, out, &n);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(i64(state.iterations()) * state.range(0));
}

// These wrappers bind the digest to a plain function that BENCHMARK can register, so each pair
// shows up under matching names.
void BM_Sha256_Ours(benchmark::State& s) { BM_Ours<Sha256, 32>(s); }
void BM_Sha256_OpenSsl(benchmark::State& s) { BM_OpenSslDigest(s, EVP_sha256()); }
void BM_Sha512_Ours(benchmark::State& s) { BM_Ours<Sha512, 64>(s); }
void BM_Sha512_OpenSsl(benchmark::State& s) { BM_OpenSslDigest(s, EVP_sha512()); }
void BM_Sha1_Ours(benchmark::State& s) { BM_Ours<Sha1, 20>(s); }
void BM_Sha1_OpenSsl(benchmark::State& s) { BM_OpenSslDigest(s, EVP_sha1()); }
BENCHMARK(BM_Sha256_Ours)->Apply(MessageSizes);
BENCHMARK(BM_Sha256_OpenSsl)->Apply(MessageSizes);
BENCHMARK(BM_Sha512_Ours)->Apply(MessageSizes);
BENCHMARK(BM_Sha512_OpenSsl)->Apply(MessageSizes);
BENCHMARK(BM_Sha1_Ours)->Apply(MessageSizes);
BENCHMARK(BM_Sha1_OpenSsl)->Apply(MessageSizes);

// A 32-byte text key (HmacSha1 takes a zero-terminated key), the same on both sides.
constexpr char kMacKey[] = "0123456789abcdefghijklmnopqrstuv";

// The callable takes data, length and output. Its type is a template parameter rather than a
// function pointer, so the compiler can inline the thin lambda around the HMAC call.
template <int N, class Mac>
void BM_OursMac(benchmark::State& state, Mac mac) {
  auto data = Random(size_t(state.range(0)), 1);
  u8 out[N];
  for (auto _ : state) {
    mac(data.data(), i32(data.size()), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(i64(state.iterations()) * state.range(0));
}

void BM_HmacSha256_Ours(benchmark::State& s) {
  // The length of 32 leaves out the terminating zero, as the key array itself is 33 bytes long.
  BM_OursMac<32>(s, [](const u8* p, i32 n, u8* out) { HmacSha256(kMacKey, 32, p, n, out); });
}
void BM_HmacSha1_Ours(benchmark::State& s) {
  // No key length is passed here, so the key text must not contain a zero byte, or this side would
  // use a shorter key than OpenSSL does.
  BM_OursMac<20>(s, [](const u8* p, i32 n, u8* out) { HmacSha1(kMacKey, p, n, out); });
}

// The MAC object and its digest are set up once; every message runs the keyed init (the pads),
// the update and the final, as ours does.
void BM_OpenSslHmac(benchmark::State& state, const char* digest) {
  auto data = Random(size_t(state.range(0)), 1);
  u8 out[64];
  size_t n = 0;
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  // A length of 0 makes OpenSSL measure the string itself. The cast is there because the
  // constructor takes a non-const char pointer, and the end entry marks where the list stops.
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0),
                         OSSL_PARAM_construct_end()};
  // Once an error is set the loop below runs no iterations, yet control still reaches the two
  // frees.
  if (!EVP_MAC_CTX_set_params(ctx, params)) state.SkipWithError("HMAC digest not available");
  for (auto _ : state) {
    // Null parameters keep the digest chosen above, so only the key is set again for each message.
    EVP_MAC_init(ctx, reinterpret_cast<const u8*>(kMacKey), 32, nullptr);
    EVP_MAC_update(ctx, data.data(), data.size());
    EVP_MAC_final(ctx, out, &n, sizeof out);
    benchmark::DoNotOptimize(out);
  }
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  state.SetBytesProcessed(i64(state.iterations()) * state.range(0));
}

void BM_HmacSha256_OpenSsl(benchmark::State& s) { BM_OpenSslHmac(s, "SHA256"); }
void BM_HmacSha1_OpenSsl(benchmark::State& s) { BM_OpenSslHmac(s, "SHA1"); }
BENCHMARK(BM_HmacSha256_Ours)->Apply(MessageSizes);
BENCHMARK(BM_HmacSha256_OpenSsl)->Apply(MessageSizes);
BENCHMARK(BM_HmacSha1_Ours)->Apply(MessageSizes);
BENCHMARK(BM_HmacSha1_OpenSsl)->Apply(MessageSizes);

// ---- AES-128-CBC over 16 KiB; the chain runs on from one iteration to the next on both sides ----

Aes128 MakeCipher(bool tables) {
  // Seed 2 is also used on the OpenSSL side, so both expand the same key.
  auto key = Random(16, 2);
  Aes128 c;
  // Zeroing has to come before the key expansion, which it would otherwise wipe out. It gives a
  // known start to whatever the expansion does not write.
  std::memset(&c, 0, sizeof(c));
  Aes128::ExpandKey(&c, key.data());
  // The block functions are replaced after ExpandKey, so nothing it writes can undo the choice.
  // With tables false the context stays as ExpandKey left it.
  if (tables) {
    c.encryptBlock = &Aes128::EncryptBlock;
    c.decryptBlock = &Aes128::DecryptBlock;
  }
  return c;
}

// The buffer is worked on in place, so the output of one iteration is the input of the next. The
// OpenSSL side reads the same input each time and writes to a second buffer.
void BM_AesCbc_Ours(benchmark::State& state, bool encrypt, bool tables) {
  auto buf = Random(kBlock, 3);
  Aes128 c = MakeCipher(tables);
  for (auto _ : state) {
    if (encrypt)
      Aes128::EncryptCbc(buf.data(), i32(buf.size()), &c);
    else
      Aes128::DecryptCbc(buf.data(), i32(buf.size()), &c);
    // The result lives in memory rather than in a returned value, so the compiler is told that all
    // memory may be read here and must have its writes done.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(i64(state.iterations()) * i64(kBlock));
}

void BM_AesCbc_OpenSsl(benchmark::State& state, bool encrypt) {
  // The IV has a seed of its own. The two sides' outputs are not compared, so it need not match
  // the chain start used by ours.
  auto key = Random(16, 2), iv = Random(16, 4);
  auto buf = Random(kBlock, 3);
  std::vector<u8> out(kBlock);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
  // With padding on, decryption would hold back the last block of an update. With it off, each
  // call turns 16,384 bytes into 16,384 bytes, so the output needs no spare block and no final
  // call is needed.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  int n = 0;
  for (auto _ : state) {
    EVP_CipherUpdate(ctx, out.data(), &n, buf.data(), int(buf.size()));
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(i64(state.iterations()) * i64(kBlock));
}

// The captured values follow the parameters: encrypt and then tables for ours, encrypt alone for
// OpenSSL.
BENCHMARK_CAPTURE(BM_AesCbc_Ours, Encrypt, true, false);
BENCHMARK_CAPTURE(BM_AesCbc_OpenSsl, Encrypt, true);
BENCHMARK_CAPTURE(BM_AesCbc_Ours, Decrypt, false, false);
BENCHMARK_CAPTURE(BM_AesCbc_OpenSsl, Decrypt, false);
// The portable table path, for machines without the AES instructions.
BENCHMARK_CAPTURE(BM_AesCbc_Ours, EncryptTables, true, true);
BENCHMARK_CAPTURE(BM_AesCbc_Ours, DecryptTables, false, true);

// ---- Ed25519 over 64-byte transcripts ----

void BM_Ed25519Sign_Ours(benchmark::State& state) {
  auto seed = Random(32, 5), msg = Random(64, 6);
  u8 pk[32], sig[64];
  // Sign takes the public key as an input, so it is derived once here and its cost stays out of
  // the signing time.
  Ed25519::PublicKeyFromSeed(pk, seed.data());
  for (auto _ : state) {
    Ed25519::Sign(sig, seed.data(), pk, msg.data());
    benchmark::DoNotOptimize(sig);
  }
}

void BM_Ed25519Sign_OpenSsl(benchmark::State& state) {
  auto seed = Random(32, 5), msg = Random(64, 6);
  // Making the key object from the raw seed also derives the public key, which keeps that step
  // outside the loop as on our side.
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), 32);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  u8 sig[64];
  for (auto _ : state) {
    // The length goes in as the buffer's capacity and comes out as the signature's size, so it is
    // set again for each call.
    size_t n = 64;
    // Ed25519 does its own hashing, so the digest argument must be null. The context is set up
    // anew for each signature because the one-shot call finishes it.
    EVP_DigestSignInit(md, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(md, sig, &n, msg.data(), msg.size());
    benchmark::DoNotOptimize(sig);
  }
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(key);
}

void BM_Ed25519Verify_Ours(benchmark::State& state) {
  auto seed = Random(32, 5), msg = Random(64, 6);
  u8 pk[32], sig[64];
  Ed25519::PublicKeyFromSeed(pk, seed.data());
  // One signature is made before the loop, so only verification is timed.
  Ed25519::Sign(sig, seed.data(), pk, msg.data());
  for (auto _ : state) benchmark::DoNotOptimize(Ed25519::Verify(sig, pk, msg.data()));
}

void BM_Ed25519Verify_OpenSsl(benchmark::State& state) {
  auto seed = Random(32, 5), msg = Random(64, 6);
  u8 pk[32], sig[64];
  Ed25519::PublicKeyFromSeed(pk, seed.data());
  // Our code makes the signature here too. With the same seed and message, OpenSSL therefore
  // verifies the same bytes as the benchmark above.
  Ed25519::Sign(sig, seed.data(), pk, msg.data());
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, pk, 32);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  for (auto _ : state) {
    EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, key);
    benchmark::DoNotOptimize(EVP_DigestVerify(md, sig, 64, msg.data(), msg.size()));
  }
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(key);
}

void BM_Ed25519PublicKey_Ours(benchmark::State& state) {
  auto seed = Random(32, 5);
  u8 pk[32];
  for (auto _ : state) {
    Ed25519::PublicKeyFromSeed(pk, seed.data());
    benchmark::DoNotOptimize(pk);
  }
}

BENCHMARK(BM_Ed25519Sign_Ours);
BENCHMARK(BM_Ed25519Sign_OpenSsl);
BENCHMARK(BM_Ed25519Verify_Ours);
BENCHMARK(BM_Ed25519Verify_OpenSsl);
BENCHMARK(BM_Ed25519PublicKey_Ours);

// ---- X25519 ----
// OpenSSL's key objects and derive context are made outside the loop: both sides time only the
// scalar multiplication. The public value by the ladder is the same multiplication with the base
// point as the peer; ours also has a fixed-base path, timed on its own.

const u8 kBasePoint[32] = {9};

void BM_X25519Ladder_Ours(benchmark::State& state, bool basePoint) {
  auto k = Random(32, 7), peerScalar = Random(32, 8);
  u8 peer[32], out[32];
  // The peer is the public key of a second scalar, so the ladder gets a real curve point rather
  // than random bytes.
  X25519::PublicKey(peer, peerScalar.data());
  // The base point has u-coordinate 9, stored little-endian: a first byte of 9 and 31 zeros. With
  // it the shared secret for k equals the public key of k.
  if (basePoint) std::memcpy(peer, kBasePoint, 32);
  for (auto _ : state) {
    X25519::SharedSecret(out, k.data(), peer);
    benchmark::DoNotOptimize(out);
  }
}

void BM_X25519Ladder_OpenSsl(benchmark::State& state, bool basePoint) {
  auto k = Random(32, 7), peerScalar = Random(32, 8);
  u8 peer[32], out[32];
  X25519::PublicKey(peer, peerScalar.data());
  if (basePoint) std::memcpy(peer, kBasePoint, 32);
  EVP_PKEY* priv = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, k.data(), 32);
  EVP_PKEY* pub = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer, 32);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(priv, nullptr);
  EVP_PKEY_derive_init(ctx);
  // The peer is set once, so any checking of it is not part of the measured derive.
  EVP_PKEY_derive_set_peer(ctx, pub);
  for (auto _ : state) {
    size_t n = 32;
    EVP_PKEY_derive(ctx, out, &n);
    benchmark::DoNotOptimize(out);
  }
  u8 ours[32];
  // Both sides use the same scalar and peer, so the results must agree. The check comes after the
  // loop because that is what fills out, and it adds nothing to the timing.
  X25519::SharedSecret(ours, k.data(), peer);
  if (std::memcmp(ours, out, 32) != 0) state.SkipWithError("the two sides disagree");
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(pub);
  EVP_PKEY_free(priv);
}

// The scalar has the same seed as in the ladder runs, so this computes the same value as the
// PublicKey ladder case by the other route.
void BM_X25519PublicKeyFixedBase_Ours(benchmark::State& state) {
  auto k = Random(32, 7);
  u8 out[32];
  for (auto _ : state) {
    X25519::PublicKey(out, k.data());
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK_CAPTURE(BM_X25519Ladder_Ours, Shared, false);
BENCHMARK_CAPTURE(BM_X25519Ladder_OpenSsl, Shared, false);
BENCHMARK_CAPTURE(BM_X25519Ladder_Ours, PublicKey, true);
BENCHMARK_CAPTURE(BM_X25519Ladder_OpenSsl, PublicKey, true);
BENCHMARK(BM_X25519PublicKeyFixedBase_Ours);

}  // namespace

BENCHMARK_MAIN();
