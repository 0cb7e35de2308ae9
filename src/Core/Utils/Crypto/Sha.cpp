/*
 * Implements SHA-1, SHA-256 and SHA-512 as Init, Update, Final streams, and builds HMAC and HKDF
 * on top of them. Update gathers bytes in the context's buffer and hands full blocks to a
 * compression function; Final pads the tail and writes the state out in big-endian order. SHA-1
 * and SHA-256 share their buffering and padding templates and choose at run time between x86 SHA
 * instructions and portable code, while SHA-512 has a portable path here. A context must go
 * through Init before its first Update and again before it is reused after Final.
 */
#include "Core/Utils/Crypto/Sha.h"

#include <bit>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Utils/Crypto/ShaDetail.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Built from single bytes, so the pointer needs no alignment and the result does not depend on the
// host's byte order.
inline u32 LoadBe32(const u8* p) { return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]); }
inline u64 LoadBe64(const u8* p) { return (u64(LoadBe32(p)) << 32) | LoadBe32(p + 4); }
inline void StoreBe32(u8* p, u32 v) {
  p[0] = u8(v >> 24);
  p[1] = u8(v >> 16);
  p[2] = u8(v >> 8);
  p[3] = u8(v);
}
inline void StoreBe64(u8* p, u64 v) {
  StoreBe32(p, u32(v >> 32));
  StoreBe32(p + 4, u32(v));
}

void LoadWords(const u8* block, u32 w[16]) {
  for (int i = 0; i < 16; ++i) w[i] = LoadBe32(block + 4 * i);
}

// The 16-byte alignment is required: the hardware path reads four constants at a time with an
// aligned load, which faults on a misaligned address.
alignas(16) constexpr u32 kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr u64 kSha512K[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

#if defined(__x86_64__)
#include <cpuid.h>

bool DetectShaInstructions() {
  // CPUID leaf 7, EBX bit 29; asked directly because not every compiler knows the "sha" feature name.
  unsigned a, b, c, d;
  // The call returns zero when the processor does not offer leaf 7; the registers are then not
  // filled in and must not be read.
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  // The hardware functions also use byte shuffles, blends and lane extracts from SSSE3 and SSE4.1,
  // so the SHA bit alone is not enough.
  return (b & (1u << 29)) != 0 && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
}

// Asked once: under a hypervisor CPUID traps and costs microseconds, more than hashing a short
// message.
bool HaveShaInstructions() {
  // Initialisation of a local static is thread-safe in C++, so concurrent first callers are fine
  // and later calls just read the stored answer.
  static const bool has = DetectShaInstructions();
  return has;
}
#else
// With false here, the stream functions below stay on the portable path and do not reach the
// trapping stubs.
bool HaveShaInstructions() { return false; }
#endif

// Runs whole 64-byte blocks through the fastest compression at hand.
void Sha256Blocks(u32 state[8], const u8* data, i32 blocks, bool hw) {
  // hw must come from HaveShaInstructions; passing true on a processor without the extension would
  // execute an illegal instruction.
  if (hw) {
    ShaDetail::Sha256CompressBlocksHw(state, data, blocks);
    return;
  }
  u32 w[16];
  for (i32 i = 0; i < blocks; ++i) {
    LoadWords(data + 64 * i, w);
    ShaDetail::Sha256CompressWords(state, w);
  }
}

void Sha1Blocks(u32 state[5], const u8* data, i32 blocks, bool hw) {
  if (hw) {
    ShaDetail::Sha1CompressBlocksHw(state, data, blocks);
    return;
  }
  u32 w[16];
  for (i32 i = 0; i < blocks; ++i) {
    LoadWords(data + 64 * i, w);
    ShaDetail::Sha1CompressWords(state, w);
  }
}

// Shared by SHA-1 and SHA-256: both keep byte counts in two 32-bit halves and a 64-byte buffer.
template <class Ctx, class Blocks>
void UpdateSmallBlock(Ctx* ctx, const u8* in, i32 length, Blocks&& blocks) {
  // Between calls buffered stays in 0..63: a block is compressed as soon as it is full, so the
  // buffer holds just the unfinished tail.
  CORE_CHECK(length >= 0);
  if (length == 0) return;
  u32 low = ctx->countLow + u32(length);
  // An unsigned sum that wrapped is smaller than either operand. For example 0xFFFFFFF0 + 0x20
  // gives 0x10, and the lost 2^32 bytes are carried into the high half.
  if (low < ctx->countLow) ++ctx->countHigh;
  ctx->countLow = low;

  i32 have = ctx->buffered;
  if (have + length < 64) {
    std::memcpy(ctx->buffer + have, in, size_t(length));
    ctx->buffered = have + length;
    return;
  }
  // Complete the buffered block first, since blocks must be compressed in message order. With 60
  // bytes held and 200 arriving, 4 fill the buffer, 192 are compressed in place as three blocks,
  // and the last 4 are kept.
  if (have > 0) {
    i32 fill = 64 - have;
    std::memcpy(ctx->buffer + have, in, size_t(fill));
    blocks(ctx->buffer, 1);
    in += fill;
    length -= fill;
  }
  i32 whole = length / 64;
  if (whole > 0) blocks(in, whole);
  in += whole * 64;
  length -= whole * 64;
  std::memcpy(ctx->buffer, in, size_t(length));
  ctx->buffered = length;
}

// Appends 0x80, zeros and the 64-bit message length, then compresses the result as one or two
// blocks. The caller reads the digest from the state afterwards. The context is not reset, so
// further updates need a new Init.
template <class Ctx, class Blocks>
void FinalSmallBlock(Ctx* ctx, Blocks&& blocks) {
  // Bit length from the byte counts, high word first.
  u32 bitsHigh = (ctx->countHigh << 3) | (ctx->countLow >> 29);
  u32 bitsLow = ctx->countLow << 3;
  i32 used = ctx->buffered;
  ctx->buffer[used++] = 0x80;
  // The length field starts at byte 56. A 55-byte tail becomes 56 with the marker and still fits;
  // a 56-byte tail becomes 57, so this block is zero-filled and compressed, and the length goes
  // into a second one.
  if (used > 56) {
    std::memset(ctx->buffer + used, 0, size_t(64 - used));
    blocks(ctx->buffer, 1);
    used = 0;
  }
  std::memset(ctx->buffer + used, 0, size_t(56 - used));
  StoreBe32(ctx->buffer + 56, bitsHigh);
  StoreBe32(ctx->buffer + 60, bitsLow);
  blocks(ctx->buffer, 1);
}

// Expands the 16 big-endian words of a 128-byte block to 80, runs 80 rounds on a copy of the state
// and adds the result back. All sums wrap modulo 2^64, as the algorithm requires.
void Sha512Block(u64 s[8], const u8* block) {
  u64 w[80];
  for (int i = 0; i < 16; ++i) w[i] = LoadBe64(block + 8 * i);
  for (int i = 16; i < 80; ++i) {
    u64 s0 = std::rotr(w[i - 15], 1) ^ std::rotr(w[i - 15], 8) ^ (w[i - 15] >> 7);
    u64 s1 = std::rotr(w[i - 2], 19) ^ std::rotr(w[i - 2], 61) ^ (w[i - 2] >> 6);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  u64 a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
  // Eight rounds per pass with the roles of the working variables rotated instead of moved.
#define SHA512_ROUND(a, b, c, d, e, f, g, h, i)                                                                        \
  do {                                                                                                                 \
    u64 t1 = h + (std::rotr(e, 14) ^ std::rotr(e, 18) ^ std::rotr(e, 41)) + ((e & f) ^ (~e & g)) + kSha512K[i] + w[i]; \
    u64 t2 = (std::rotr(a, 28) ^ std::rotr(a, 34) ^ std::rotr(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));                 \
    d += t1;                                                                                                           \
    h = t1 + t2;                                                                                                       \
  } while (0)
  // Each line passes the variables shifted by one place, so after eight lines the names are back
  // in their original roles and the next pass can start the same way. This is why the step must be
  // 8.
  for (int i = 0; i < 80; i += 8) {
    SHA512_ROUND(a, b, c, d, e, f, g, h, i);
    SHA512_ROUND(h, a, b, c, d, e, f, g, i + 1);
    SHA512_ROUND(g, h, a, b, c, d, e, f, i + 2);
    SHA512_ROUND(f, g, h, a, b, c, d, e, i + 3);
    SHA512_ROUND(e, f, g, h, a, b, c, d, i + 4);
    SHA512_ROUND(d, e, f, g, h, a, b, c, i + 5);
    SHA512_ROUND(c, d, e, f, g, h, a, b, i + 6);
    SHA512_ROUND(b, c, d, e, f, g, h, a, i + 7);
  }
#undef SHA512_ROUND
  // Adding the old state makes the compression hard to run backwards; the rounds alone could be
  // inverted by anyone knowing the block.
  s[0] += a;
  s[1] += b;
  s[2] += c;
  s[3] += d;
  s[4] += e;
  s[5] += f;
  s[6] += g;
  s[7] += h;
}

// Computes H((k ^ 0x5c) | H((k ^ 0x36) | data)) for a hash with 64-byte blocks. N must equal the
// digest size of Hash, because Final writes that many bytes into inner and out. The key pointer is
// not read when keyLength is zero, so it may then be null.
template <class Hash, int N>
void Hmac(const u8* key, i32 keyLength, const u8* data, i32 length, u8* out) {
  u8 k[64] = {};
  // Keys longer than a block are replaced by their digest, which takes the first N bytes of k.
  // Shorter keys are copied, and in both cases the zero initialiser supplies the padding up to 64.
  if (keyLength > 64) {
    Hash ctx;
    Hash::Init(&ctx);
    Hash::Update(&ctx, key, keyLength);
    Hash::Final(&ctx, k);
  } else if (keyLength > 0) {
    std::memcpy(k, key, size_t(keyLength));
  }
  u8 pad[64];
  for (int i = 0; i < 64; ++i) pad[i] = k[i] ^ 0x36;
  u8 inner[N];
  Hash ctx;
  Hash::Init(&ctx);
  Hash::Update(&ctx, pad, 64);
  Hash::Update(&ctx, data, length);
  Hash::Final(&ctx, inner);
  for (int i = 0; i < 64; ++i) pad[i] = k[i] ^ 0x5c;
  // The context is free again once inner is written; Init resets its state and counters for the
  // outer hash.
  Hash::Init(&ctx);
  Hash::Update(&ctx, pad, 64);
  Hash::Update(&ctx, inner, N);
  Hash::Final(&ctx, out);
  // The pads and the padded key are key material.
  volatile u8* wipe = k;
  // The writes go through a volatile pointer, since plain stores to arrays that are about to go
  // out of scope could be removed.
  for (int i = 0; i < 64; ++i) wipe[i] = 0;
  wipe = pad;
  for (int i = 0; i < 64; ++i) wipe[i] = 0;
}

}  // namespace

namespace ShaDetail {

void Sha1CompressWords(u32 s[5], const u32 block[16]) {
  u32 w[80];
  for (int i = 0; i < 16; ++i) w[i] = block[i];
  // The rotation by one bit belongs to SHA-1's schedule; the schedule starts at word 16, so the
  // farthest look-back, i - 16, begins at word 0.
  for (int i = 16; i < 80; ++i) w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  u32 a = s[0], b = s[1], c = s[2], d = s[3], e = s[4];
  // Five rounds per pass with rotated roles; the round function is fixed within each 20 rounds.
#define SHA1_ROUND(a, b, c, d, e, F, k, i)      \
  do {                                          \
    e += std::rotl(a, 5) + (F) + u32(k) + w[i]; \
    b = std::rotl(b, 30);                       \
  } while (0)
// F gets the three variables that hold the roles b, c and d in that round, so its arguments shift
// along with the names. After five rounds the names line up again, and 20 rounds are exactly four
// passes.
#define SHA1_FIVE(F, k, i)                         \
  SHA1_ROUND(a, b, c, d, e, F(b, c, d), k, i);     \
  SHA1_ROUND(e, a, b, c, d, F(a, b, c), k, i + 1); \
  SHA1_ROUND(d, e, a, b, c, F(e, a, b), k, i + 2); \
  SHA1_ROUND(c, d, e, a, b, F(d, e, a), k, i + 3); \
  SHA1_ROUND(b, c, d, e, a, F(c, d, e), k, i + 4)
#define SHA1_CH(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define SHA1_PARITY(x, y, z) ((x) ^ (y) ^ (z))
#define SHA1_MAJ(x, y, z) (((x) & (y)) | ((x) & (z)) | ((y) & (z)))
  for (int i = 0; i < 20; i += 5) {
    SHA1_FIVE(SHA1_CH, 0x5a827999, i);
  }
  for (int i = 20; i < 40; i += 5) {
    SHA1_FIVE(SHA1_PARITY, 0x6ed9eba1, i);
  }
  for (int i = 40; i < 60; i += 5) {
    SHA1_FIVE(SHA1_MAJ, 0x8f1bbcdc, i);
  }
  for (int i = 60; i < 80; i += 5) {
    SHA1_FIVE(SHA1_PARITY, 0xca62c1d6, i);
  }
#undef SHA1_ROUND
#undef SHA1_FIVE
#undef SHA1_CH
#undef SHA1_PARITY
#undef SHA1_MAJ
  // The working copies are added to the incoming state, so each block's result depends on the
  // blocks before it.
  s[0] += a;
  s[1] += b;
  s[2] += c;
  s[3] += d;
  s[4] += e;
}

// Takes words already converted to host order, as LoadWords gives them, and updates the state in
// place. Sha256CompressBlocksHw must give the same result from raw bytes.
void Sha256CompressWords(u32 s[8], const u32 block[16]) {
  u32 w[64];
  for (int i = 0; i < 16; ++i) w[i] = block[i];
  for (int i = 16; i < 64; ++i) {
    u32 s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    u32 s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    // Word i mixes words 16, 15, 7 and 2 places back, so the words have to be computed in rising
    // order.
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  u32 a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
#define SHA256_ROUND(a, b, c, d, e, f, g, h, i)                                                                       \
  do {                                                                                                                \
    u32 t1 = h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) + ((e & f) ^ (~e & g)) + kSha256K[i] + w[i]; \
    u32 t2 = (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));                 \
    d += t1;                                                                                                          \
    h = t1 + t2;                                                                                                      \
  } while (0)
  // As in SHA-512, eight renamed rounds bring the variables back to their own names, so the 64
  // rounds take eight passes.
  for (int i = 0; i < 64; i += 8) {
    SHA256_ROUND(a, b, c, d, e, f, g, h, i);
    SHA256_ROUND(h, a, b, c, d, e, f, g, i + 1);
    SHA256_ROUND(g, h, a, b, c, d, e, f, i + 2);
    SHA256_ROUND(f, g, h, a, b, c, d, e, i + 3);
    SHA256_ROUND(e, f, g, h, a, b, c, d, i + 4);
    SHA256_ROUND(d, e, f, g, h, a, b, c, i + 5);
    SHA256_ROUND(c, d, e, f, g, h, a, b, i + 6);
    SHA256_ROUND(b, c, d, e, f, g, h, a, i + 7);
  }
#undef SHA256_ROUND
  s[0] += a;
  s[1] += b;
  s[2] += c;
  s[3] += d;
  s[4] += e;
  s[5] += f;
  s[6] += g;
  s[7] += h;
}

// Code that calls the hardware block functions directly must ask this first.
bool HasHw() { return HaveShaInstructions(); }

#if defined(__x86_64__)
// The target attribute lets this function use the extension while the rest of the program is built
// for a baseline processor, so callers must check support at run time. The state is repacked once
// before and once after the loop rather than per block; with zero blocks it comes out unchanged.
__attribute__((target("sha,sse4.1,ssse3"))) void Sha256CompressBlocksHw(u32 state[8], const u8* data, i32 blocks) {
  // Reverses the bytes inside each 32-bit lane and leaves the lanes in order, turning the
  // big-endian message into words: lane 0 takes source bytes 3, 2, 1, 0.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  // The instructions keep the state as the word pairs ABEF and CDGH.
  __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
  __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
  // Listing lanes from low to high, t goes from a b c d to b a d c, and s1 from e f g h to h g f
  // e. The align then yields f e b a, which is ABEF from the top, and the blend yields h g d c,
  // which is CDGH.
  t = _mm_shuffle_epi32(t, 0xB1);
  s1 = _mm_shuffle_epi32(s1, 0x1B);
  __m128i s0 = _mm_alignr_epi8(t, s1, 8);
  s1 = _mm_blend_epi16(s1, t, 0xF0);

  for (i32 b = 0; b < blocks; ++b, data += 64) {
    const __m128i save0 = s0, save1 = s1;
    __m128i msg[4];
    for (int i = 0; i < 4; ++i)
      msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
#pragma GCC unroll 16
    // Each pass does four rounds, and msg is a ring of the last 16 schedule words, four to a slot.
    // The constant index g & 3 after unrolling lets the slots live in registers.
    for (int g = 0; g < 16; ++g) {
      __m128i wk = _mm_add_epi32(msg[g & 3], _mm_load_si128(reinterpret_cast<const __m128i*>(&kSha256K[4 * g])));
      // One instruction does two rounds with the two low words of wk and returns the new ABEF; the
      // old ABEF serves as the new CDGH. So s0 and s1 swap roles here and swap back in the second
      // call.
      s1 = _mm_sha256rnds2_epu32(s1, s0, wk);
      // Moves the two upper words down, because the instruction reads just the low half.
      wk = _mm_shuffle_epi32(wk, 0x0E);
      s0 = _mm_sha256rnds2_epu32(s0, s1, wk);
      // Groups 0 to 11 produce words 16 to 63. The last four groups use up words already made, so
      // nothing more is scheduled.
      if (g < 12) {
        // Schedule words 4(g+4)..4(g+4)+3 into the slot just consumed.
        __m128i next = _mm_sha256msg1_epu32(msg[g & 3], msg[(g + 1) & 3]);
        // Adds the words seven places back, which straddle two slots: for g = 0 the align takes
        // words 9, 10, 11 from one slot and 12 from the next. The msg1 step before covered words
        // 16 and 15 back, and msg2 adds the part from two back.
        next = _mm_add_epi32(next, _mm_alignr_epi8(msg[(g + 3) & 3], msg[(g + 2) & 3], 4));
        msg[g & 3] = _mm_sha256msg2_epu32(next, msg[(g + 3) & 3]);
      }
    }
    s0 = _mm_add_epi32(s0, save0);
    s1 = _mm_add_epi32(s1, save1);
  }

  // Undoes the packing. From low to high, t becomes a b e f and s1 becomes g h c d; the blend then
  // joins a b c d and the align joins e f g h.
  t = _mm_shuffle_epi32(s0, 0x1B);
  s1 = _mm_shuffle_epi32(s1, 0xB1);
  s0 = _mm_blend_epi16(t, s1, 0xF0);
  s1 = _mm_alignr_epi8(s1, t, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), s0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), s1);
}
// Same contract as the SHA-256 version: whole 64-byte blocks, and a processor that has the
// extension. Four rounds are done per group, with A to D in one register and E in the top lane of
// another.
__attribute__((target("sha,sse4.1,ssse3"))) void Sha1CompressBlocksHw(u32 state[5], const u8* data, i32 blocks) {
  // This mask reverses all 16 bytes, not just those within a lane, since the SHA-1 instructions
  // expect the earliest word in the top lane.
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
  for (i32 b = 0; b < blocks; ++b, data += 64) {
    const __m128i saveAbcd = abcd, saveE = e0;
    __m128i msg[4];
    for (int i = 0; i < 4; ++i)
      msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
    // Just the first group adds E directly. Later groups get it from sha1nexte, which derives it
    // from an older A.
    __m128i e = _mm_add_epi32(e0, msg[0]);
    __m128i prev = abcd;
#pragma GCC unroll 20
    for (int g = 0; g < 20; ++g) {
      // E after four rounds is the A from before them, rotated left by 30, so the value before
      // this group must be kept for sha1nexte.
      prev = abcd;
      switch (g / 5) {  // the round-function selector must be a constant
        case 0: abcd = _mm_sha1rnds4_epu32(abcd, e, 0); break;
        case 1: abcd = _mm_sha1rnds4_epu32(abcd, e, 1); break;
        case 2: abcd = _mm_sha1rnds4_epu32(abcd, e, 2); break;
        default: abcd = _mm_sha1rnds4_epu32(abcd, e, 3); break;
      }
      // The last group has no following message words, so its E is worked out after the loop
      // instead.
      if (g < 19) e = _mm_sha1nexte_epu32(prev, msg[(g + 1) & 3]);
      // Groups 0 to 15 produce words 16 to 79; the last four groups consume what is already in the
      // ring.
      if (g < 16) {
        // Words of group g + 4 into the slot group g held.
        __m128i next = _mm_xor_si128(_mm_sha1msg1_epu32(msg[g & 3], msg[(g + 1) & 3]), msg[(g + 2) & 3]);
        msg[g & 3] = _mm_sha1msg2_epu32(next, msg[(g + 3) & 3]);
      }
    }
    // Rotates the A from before group 19 into the final E and adds the E saved at the start of the
    // block in the same instruction.
    e0 = _mm_sha1nexte_epu32(prev, saveE);
    abcd = _mm_add_epi32(abcd, saveAbcd);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = u32(_mm_extract_epi32(e0, 3));
}
#else
// These satisfy the shared declarations on other processors. HasHw is false there, so reaching one
// means a caller skipped that check.
void Sha256CompressBlocksHw(u32*, const u8*, i32) { CORE_TRAP(); }
void Sha1CompressBlocksHw(u32*, const u8*, i32) { CORE_TRAP(); }
#endif

}  // namespace ShaDetail

// ---- SHA-1 ----

void Sha1::Init(Sha1* ctx) {
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  ctx->state[4] = 0xc3d2e1f0;
  ctx->buffered = 0;
  ctx->countHigh = 0;
  ctx->countLow = 0;
}

void Sha1::Update(Sha1* ctx, const void* data, i32 length) {
  // The answer is fetched once per call and captured, so the block callback does not test the
  // static's guard again.
  const bool hw = HaveShaInstructions();
  UpdateSmallBlock(ctx, static_cast<const u8*>(data), length,
                   [ctx, hw](const u8* p, i32 n) { Sha1Blocks(ctx->state, p, n, hw); });
}

void Sha1::Final(Sha1* ctx, u8 out[20]) {
  const bool hw = HaveShaInstructions();
  FinalSmallBlock(ctx, [ctx, hw](const u8* p, i32 n) { Sha1Blocks(ctx->state, p, n, hw); });
  // Digest bytes are defined as big-endian words, whatever the host's order.
  for (int i = 0; i < 5; ++i) StoreBe32(out + 4 * i, ctx->state[i]);
}

// ---- SHA-256 ----

void Sha256::Init(Sha256* ctx) {
  static constexpr u32 kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // Loading the state and clearing the counters is all a fresh start needs; old buffer bytes are
  // harmless because buffered says how many of them count.
  std::memcpy(ctx->state, kInit, sizeof(kInit));
  ctx->buffered = 0;
  ctx->countHigh = 0;
  ctx->countLow = 0;
}

void Sha256::Update(Sha256* ctx, const void* data, i32 length) {
  const bool hw = HaveShaInstructions();
  UpdateSmallBlock(ctx, static_cast<const u8*>(data), length,
                   [ctx, hw](const u8* p, i32 n) { Sha256Blocks(ctx->state, p, n, hw); });
}

void Sha256::Final(Sha256* ctx, u8 out[32]) {
  const bool hw = HaveShaInstructions();
  FinalSmallBlock(ctx, [ctx, hw](const u8* p, i32 n) { Sha256Blocks(ctx->state, p, n, hw); });
  for (int i = 0; i < 8; ++i) StoreBe32(out + 4 * i, ctx->state[i]);
}

void Sha256::Hash(const void* data, i32 length, u8 out[32]) {
  Sha256 ctx;
  Init(&ctx);
  Update(&ctx, data, length);
  Final(&ctx, out);
}

void Sha256::HashHex(const void* data, i32 length, char out[65]) {
  u8 digest[32];
  Hash(data, length, digest);
  static const char kHex[] = "0123456789abcdef";
  for (u32 i = 0; i < 32; ++i) {
    // High nibble first, so the byte 0xaf becomes "af". The 32 bytes fill 64 characters, and the
    // terminator takes the last of the 65.
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  out[64] = 0;
}

// ---- SHA-512 ----

void Sha512::Init(Sha512* ctx) {
  static constexpr u64 kInit[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
                                   0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
  std::memcpy(ctx->state, kInit, sizeof(kInit));
  ctx->bitCountHigh = 0;
  ctx->bitCountLow = 0;
}

void Sha512::Update(Sha512* ctx, const void* data, i32 length) {
  CORE_CHECK(length >= 0);
  if (length == 0) return;
  const u8* in = static_cast<const u8*>(data);
  // The fill level is not stored but derived from the bit count, so it must be read before the
  // count grows. After 130 bytes the count is 1040 bits, and 130 & 127 gives 2 buffered bytes.
  u32 have = u32((ctx->bitCountLow >> 3) & 127);
  u64 bits = u64(length) << 3;
  ctx->bitCountLow += bits;
  // A wrapped sum is smaller than what was added, which signals a carry into the upper 64 bits.
  if (ctx->bitCountLow < bits) ++ctx->bitCountHigh;

  size_t left = size_t(length);
  if (have + left < 128) {
    std::memcpy(ctx->buffer + have, in, left);
    return;
  }
  if (have > 0) {
    size_t fill = 128 - have;
    std::memcpy(ctx->buffer + have, in, fill);
    Sha512Block(ctx->state, ctx->buffer);
    in += fill;
    left -= fill;
  }
  // Full blocks are compressed straight from the input; the remainder of 0 to 127 bytes then
  // starts the empty buffer.
  for (; left >= 128; left -= 128, in += 128) Sha512Block(ctx->state, in);
  std::memcpy(ctx->buffer, in, left);
}

void Sha512::Final(Sha512* ctx, u8 out[64]) {
  u32 used = u32((ctx->bitCountLow >> 3) & 127);
  ctx->buffer[used++] = 0x80;
  // The 16-byte length field starts at byte 112. A 111-byte tail plus the marker just fits; a
  // 112-byte tail gives 113 and needs a second block.
  if (used > 112) {
    std::memset(ctx->buffer + used, 0, 128 - used);
    Sha512Block(ctx->state, ctx->buffer);
    used = 0;
  }
  std::memset(ctx->buffer + used, 0, 112 - used);
  StoreBe64(ctx->buffer + 112, ctx->bitCountHigh);
  StoreBe64(ctx->buffer + 120, ctx->bitCountLow);
  Sha512Block(ctx->state, ctx->buffer);
  for (int i = 0; i < 8; ++i) StoreBe64(out + 8 * i, ctx->state[i]);
}

// ---- HMAC ----

void HmacSha1(const char* key, const void* data, i32 length, u8 out[20]) {
  // The key is text and ends at its first zero byte, so binary keys cannot be passed here. Null
  // counts as the empty key.
  i32 keyLength = key ? i32(std::strlen(key)) : 0;
  Hmac<Sha1, 20>(reinterpret_cast<const u8*>(key), keyLength, static_cast<const u8*>(data), length, out);
}

void HmacSha256(const void* key, i32 keyLength, const void* data, i32 length, u8 out[32]) {
  CORE_CHECK(keyLength >= 0);
  Hmac<Sha256, 32>(static_cast<const u8*>(key), keyLength, static_cast<const u8*>(data), length, out);
}

// Derives outLength bytes in two steps: salt and input are condensed into prk, then chained HMAC
// calls keyed with prk stretch it to the wanted length. From the second round on, info is read
// after output has been written, so out must not overlap info.
void HkdfSha256(const void* salt, i32 saltLength, const void* ikm, i32 ikmLength, const void* info, i32 infoLength,
                u8* out, i32 outLength) {
  CORE_CHECK(saltLength >= 0 && ikmLength >= 0 && infoLength >= 0 && infoLength <= kHkdfMaxInfo);
  // The round number is a single byte starting at 1, so at most 255 blocks of 32 bytes, 8160 in
  // all, can be produced before it would wrap.
  CORE_CHECK(outLength >= 0 && outLength <= 255 * 32);
  static const u8 kZeroSalt[32] = {};
  u8 prk[32];
  if (saltLength == 0) HmacSha256(kZeroSalt, 32, ikm, ikmLength, prk);
  else HmacSha256(salt, saltLength, ikm, ikmLength, prk);
  // T(i) = HMAC(PRK, T(i-1) | info | i), T(0) empty.
  u8 block[32 + kHkdfMaxInfo + 1];
  u8 t[32];
  // Zero in the first round, so the uninitialised t is not read; from the second round on, the
  // full previous block is chained in.
  i32 previous = 0;
  for (i32 done = 0, i = 1; done < outLength; ++i) {
    std::memcpy(block, t, size_t(previous));
    // Skipping the copy when the length is zero lets the caller pass null for info.
    if (infoLength) std::memcpy(block + previous, info, size_t(infoLength));
    block[previous + infoLength] = u8(i);
    HmacSha256(prk, 32, block, previous + infoLength + 1, t);
    previous = 32;
    // The last block may be cut short: for outLength 40 the first round copies 32 bytes and the
    // second 8. A zero outLength never enters the loop and leaves out untouched.
    const i32 take = outLength - done < 32 ? outLength - done : 32;
    std::memcpy(out + done, t, size_t(take));
    done += take;
  }
  // prk could regenerate the whole output, while block and t hold pieces of it, so all three are
  // cleared through volatile pointers.
  volatile u8* wipe[3] = {prk, block, t};
  const size_t sizes[3] = {sizeof(prk), sizeof(block), sizeof(t)};
  for (int k = 0; k < 3; ++k)
    for (size_t j = 0; j < sizes[k]; ++j) wipe[k][j] = 0;
}
