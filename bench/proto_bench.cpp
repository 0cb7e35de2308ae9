// The proto link cipher (ChaCha20 keystream over header bytes 8-11 and the payload, Poly1305 tag over
// header and payload) beside OpenSSL's ChaCha20-Poly1305 AEAD on the same message sizes, in one run.
// Read the figures as ratios: bytes/s of Seal and Open against EVP encrypt and decrypt.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "Net/Proto/Poly1305.h"
#include "Net/Proto/ProtoWire.h"

namespace {

// Both sides use the same 32 bytes, as the ChaCha20-Poly1305 key and, in the two authenticator
// benchmarks, as the Poly1305 key itself.
const u8 kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                     17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

void BM_ProtoSeal(benchmark::State& state) {
  const u32 n = u32(state.range(0));
  std::vector<u8> payload(n, 0x5A);
  // Bytes 4 and 5 carry n with the low byte first: 64 gives 0x40, 0x00 and 4096 gives 0x00, 0x10.
  // Two bytes hold sizes up to 65535.
  u8 header[12] = {0, 0, 0, 0, u8(n), u8(n >> 8), 0, 0, 1, 0, 0, 0x77};
  u64 counter = 1;
  for (auto _ : state) {
    // Nothing is restored between rounds, so each one seals the previous round's output under the
    // next counter. The cipher's work depends on the length, not on the content.
    ProtoWire::Seal(kKey, counter++, header, payload.data(), n);
    benchmark::DoNotOptimize(header);
  }
  state.SetBytesProcessed(i64(state.iterations()) * (n + 12));
}

void BM_ProtoOpen(benchmark::State& state) {
  const u32 n = u32(state.range(0));
  std::vector<u8> payload(n, 0x5A), sealed;
  u8 header[12] = {0, 0, 0, 0, u8(n), u8(n >> 8), 0, 0, 1, 0, 0, 0x77}, sealedHeader[12];
  // Seal rewrites both buffers, so the reference copies below must be taken after it. Open has to
  // be given the same counter, 9.
  ProtoWire::Seal(kKey, 9, header, payload.data(), n);
  sealed = payload;
  std::memcpy(sealedHeader, header, 12);
  for (auto _ : state) {
    // Restoring the sealed bytes is part of each round: Open deciphers in place.
    std::memcpy(payload.data(), sealed.data(), n);
    std::memcpy(header, sealedHeader, 12);
    benchmark::DoNotOptimize(ProtoWire::Open(kKey, 9, header, payload.data(), n));
  }
  state.SetBytesProcessed(i64(state.iterations()) * (n + 12));
}

// OpenSSL's AEAD with the header as additional data, encrypting in place, tag taken out.
void BM_OpenSslChaChaPolySeal(benchmark::State& state) {
  const u32 n = u32(state.range(0));
  std::vector<u8> payload(n, 0x5A);
  u8 header[12] = {};
  u8 nonce[12] = {};
  u8 tag[16];
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // The cipher and key are set once outside the timed loop; each round then supplies only a nonce.
  EVP_EncryptInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, kKey, nullptr);
  u64 counter = 1;
  for (auto _ : state) {
    // The counter fills the first 8 nonce bytes and the last 4 stay zero, so no two rounds share a
    // nonce.
    std::memcpy(nonce, &counter, 8);
    ++counter;
    int len = 0;
    // Null cipher and key keep those already in the context; the new nonce starts a fresh message.
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce);
    // A null output marks the input as additional data: it enters the tag but is not encrypted. It
    // has to precede the payload.
    EVP_EncryptUpdate(ctx, nullptr, &len, header, 12);
    EVP_EncryptUpdate(ctx, payload.data(), &len, payload.data(), int(n));
    // This writes no further ciphertext but completes the tag, which can be read only afterwards.
    EVP_EncryptFinal_ex(ctx, nullptr, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag);
    benchmark::DoNotOptimize(tag);
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(i64(state.iterations()) * (n + 12));
}

void BM_OpenSslChaChaPolyOpen(benchmark::State& state) {
  const u32 n = u32(state.range(0));
  std::vector<u8> payload(n, 0x5A), sealed(n);
  u8 header[12] = {};
  u8 nonce[12] = {9};
  u8 tag[16];
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  // One message is sealed before timing starts; every timed round opens it again with this nonce
  // and tag.
  EVP_EncryptInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, kKey, nonce);
  EVP_EncryptUpdate(ctx, nullptr, &len, header, 12);
  EVP_EncryptUpdate(ctx, sealed.data(), &len, payload.data(), int(n));
  EVP_EncryptFinal_ex(ctx, nullptr, &len);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, 16, tag);
  EVP_CIPHER_CTX_free(ctx);
  ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, kKey, nullptr);
  for (auto _ : state) {
    // Decryption overwrites the payload, so this copy is timed here as it is in BM_ProtoOpen. The
    // header needs none, since additional data is only read.
    std::memcpy(payload.data(), sealed.data(), n);
    EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce);
    EVP_DecryptUpdate(ctx, nullptr, &len, header, 12);
    EVP_DecryptUpdate(ctx, payload.data(), &len, payload.data(), int(n));
    // The expected tag must be in place before the final call, which does the comparison and
    // returns its result.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, 16, tag);
    benchmark::DoNotOptimize(EVP_DecryptFinal_ex(ctx, nullptr, &len));
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(i64(state.iterations()) * (n + 12));
}

// The authenticator alone, beside OpenSSL's.
void BM_Poly1305(benchmark::State& state) {
  const u32 n = u32(state.range(0));
  std::vector<u8> data(n, 0x33);
  u8 tag[16];
  for (auto _ : state) {
    Poly1305::Mac(kKey, data.data(), n, tag);
    benchmark::DoNotOptimize(tag);
  }
  // No header takes part here, so only n bytes count per round, against n + 12 in the cipher
  // benchmarks.
  state.SetBytesProcessed(i64(state.iterations()) * n);
}

void BM_OpenSslPoly1305(benchmark::State& state) {
  const u32 n = u32(state.range(0));
  std::vector<u8> data(n, 0x33);
  u8 tag[16];
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "POLY1305", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  for (auto _ : state) {
    size_t len = 0;
    // Finishing a tag ends the computation, so each message starts again with the key, just as Mac
    // takes it on every call.
    EVP_MAC_init(ctx, kKey, 32, nullptr);
    EVP_MAC_update(ctx, data.data(), n);
    EVP_MAC_final(ctx, tag, &len, 16);
    benchmark::DoNotOptimize(tag);
  }
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  state.SetBytesProcessed(i64(state.iterations()) * n);
}

}  // namespace

BENCHMARK(BM_Poly1305)->Arg(4096);
BENCHMARK(BM_OpenSslPoly1305)->Arg(4096);
// At 64 bytes the fixed cost per message weighs heavily; at 4096 the bulk speed dominates.
BENCHMARK(BM_ProtoSeal)->Arg(64)->Arg(4096);
BENCHMARK(BM_OpenSslChaChaPolySeal)->Arg(64)->Arg(4096);
BENCHMARK(BM_ProtoOpen)->Arg(64)->Arg(4096);
BENCHMARK(BM_OpenSslChaChaPolyOpen)->Arg(64)->Arg(4096);
BENCHMARK_MAIN();
