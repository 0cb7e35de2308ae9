/*
 * Generates the ChaCha keystream and XORs it into data in place, so the same call enciphers and
 * deciphers. InitState lays out the 16 state words; Xor then gives the whole blocks to the widest
 * lane routine the processor supports, steps down to narrower ones and finishes with Block. The
 * counter kept in the state links these steps: each must leave it at the first unused block.
 * Keystream instead fills a buffer with separate blocks, each with its own counter and nonce.
 * Whatever path is taken, the bytes must come out the same.
 */
#include "Core/Utils/Crypto/ChaCha20.h"

#include <cstring>
#include <strings.h>

#include "Core/Base/Assert.h"

#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics merge into a deliberately undefined register, which its own
// -Wuninitialized reports where they are inlined; the warnings belong to the header's lines.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

namespace ChaCha20 {
namespace {

// n must lie between 1 and 31, since a shift by 32 is undefined; Quarter passes 16, 12, 8 and 7.
inline u32 Rotl(u32 v, int n) { return (v << n) | (v >> (32 - n)); }

inline void Quarter(u32& a, u32& b, u32& c, u32& d) {
  a += b, d = Rotl(d ^ a, 16);
  c += d, b = Rotl(b ^ c, 12);
  a += b, d = Rotl(d ^ a, 8);
  c += d, b = Rotl(b ^ c, 7);
}

// explicit_bzero is not dropped by the optimiser, as a memset of a buffer about to go out of scope
// can be.
void Wipe(void* p, size_t n) { explicit_bzero(p, n); }

u64 Counter(const u32 state[16]) { return u64(state[12]) | (u64(state[13]) << 32); }
void SetCounter(u32 state[16], u64 c) {
  state[12] = u32(c);
  state[13] = u32(c >> 32);
}

// Lanes of `Vec` run consecutive blocks side by side: lane j holds block counter + j. The keystream of
// all lanes is written word by word and combined with the data block by block.
#define DURN_CHACHA_LANES(NAME, LANES, ATTR)                                          \
  ATTR void NAME(u32 state[16], u8* p, u64 blocks) {                                  \
    typedef u32 Vec __attribute__((vector_size(4 * LANES)));                          \
    alignas(64) u32 ks[16][LANES];                                                    \
    while (blocks >= LANES) {                                                         \
      Vec in[16], x[16];                                                              \
      const u64 c = Counter(state);                                                   \
      for (int w = 0; w < 16; ++w)                                                    \
        for (int j = 0; j < LANES; ++j) in[w][j] = state[w];                          \
      for (int j = 0; j < LANES; ++j) {                                               \
        in[12][j] = u32(c + j);                                                       \
        in[13][j] = u32((c + j) >> 32);                                               \
      }                                                                               \
      for (int w = 0; w < 16; ++w) x[w] = in[w];                                      \
      for (int r = 0; r < 10; ++r) {                                                  \
        VQ(x[0], x[4], x[8], x[12]);                                                  \
        VQ(x[1], x[5], x[9], x[13]);                                                  \
        VQ(x[2], x[6], x[10], x[14]);                                                 \
        VQ(x[3], x[7], x[11], x[15]);                                                 \
        VQ(x[0], x[5], x[10], x[15]);                                                 \
        VQ(x[1], x[6], x[11], x[12]);                                                 \
        VQ(x[2], x[7], x[8], x[13]);                                                  \
        VQ(x[3], x[4], x[9], x[14]);                                                  \
      }                                                                               \
      for (int w = 0; w < 16; ++w) std::memcpy(ks[w], &(x[w] += in[w]), sizeof(Vec)); \
      for (int j = 0; j < LANES; ++j, p += 64)                                        \
        for (int w = 0; w < 16; ++w) {                                                \
          u32 d;                                                                      \
          std::memcpy(&d, p + 4 * w, 4);                                              \
          d ^= ks[w][j];                                                              \
          std::memcpy(p + 4 * w, &d, 4);                                              \
        }                                                                             \
      SetCounter(state, c + LANES);                                                   \
      blocks -= LANES;                                                                \
    }                                                                                 \
    Wipe(ks, sizeof(ks));                                                             \
  }

#define VROT(v, n) (((v) << (n)) | ((v) >> (32 - (n))))
#define VQ(a, b, c, d)           \
  do {                           \
    a += b, d = VROT(d ^ a, 16); \
    c += d, b = VROT(b ^ c, 12); \
    a += b, d = VROT(d ^ a, 8);  \
    c += d, b = VROT(b ^ c, 7);  \
  } while (0)

// The empty attribute keeps to the baseline instruction set, so this routine needs no processor
// check. Adding j to the 64-bit counter carries by itself: from 0xFFFFFFFF the low words are
// 0xFFFFFFFF, 0, 1, 2 and the high words 0, 1, 1, 1. A remainder of fewer than 4 blocks is left
// untouched.
DURN_CHACHA_LANES(XorLanes4, 4, )

#undef VQ
#undef VROT
#undef DURN_CHACHA_LANES

#if defined(__x86_64__)
// Eight blocks in the lanes of AVX2 registers, transposed back to block order in registers (the generic
// lanes above write the keystream out word by word, which costs more than the rounds at this width).
#define DURN_AVX2 __attribute__((target("avx2")))
DURN_AVX2 inline __m256i Rot(__m256i v, int n) {
  return _mm256_or_si256(_mm256_slli_epi32(v, n), _mm256_srli_epi32(v, 32 - n));
}

// Turns eight registers of one word each into eight of one block each. The unpacks work within
// 128-bit halves, so u0 holds words 0-3 of blocks 0 and 4, u1 those of blocks 1 and 5, and u4 to
// u7 hold words 4-7 likewise.
DURN_AVX2 inline void Transpose8(__m256i x[8], __m256i out[8]) {
  const __m256i t0 = _mm256_unpacklo_epi32(x[0], x[1]), t1 = _mm256_unpackhi_epi32(x[0], x[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(x[2], x[3]), t3 = _mm256_unpackhi_epi32(x[2], x[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(x[4], x[5]), t5 = _mm256_unpackhi_epi32(x[4], x[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(x[6], x[7]), t7 = _mm256_unpackhi_epi32(x[6], x[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
  // out[j]: words 0-7 of block j (the 128-bit halves hold blocks j and j + 4 before this step).
  out[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  // Selector 0x20 joins the two low halves, 0x31 the two high halves.
  out[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  out[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  out[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  out[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  out[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  out[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  out[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// The eight-block body is included twice: AVX2 (rotations by shifts and byte shuffles, 16 registers)
// and AVX-512VL (the same 256-bit lanes with native rotations and 32 registers, so no spills).
#define DURN_LANES8_ATTR DURN_AVX2
#define DURN_LANES8_NAME XorLanes8Avx2
// Rotations by whole bytes need one shuffle, while Rot takes two shifts and an OR. The masks rot16
// and rot8 must be in scope where the included body uses these macros.
#define DURN_ROT16(v) _mm256_shuffle_epi8(v, rot16)
#define DURN_ROT8(v) _mm256_shuffle_epi8(v, rot8)
#define DURN_ROT(v, n) Rot(v, n)
#include "Core/Utils/Crypto/ChaCha20Lanes8.inc"
#undef DURN_LANES8_ATTR
#undef DURN_LANES8_NAME
#undef DURN_ROT16
#undef DURN_ROT8
#undef DURN_ROT
#define DURN_LANES8_ATTR __attribute__((target("avx2,avx512f,avx512vl")))
#define DURN_LANES8_NAME XorLanes8Avx512
#define DURN_ROT16(v) _mm256_rol_epi32(v, 16)
#define DURN_ROT8(v) _mm256_rol_epi32(v, 8)
#define DURN_ROT(v, n) _mm256_rol_epi32(v, n)
#include "Core/Utils/Crypto/ChaCha20Lanes8.inc"
#undef DURN_LANES8_ATTR
#undef DURN_LANES8_NAME
#undef DURN_ROT16
#undef DURN_ROT8
#undef DURN_ROT

// The eight-lane variant needs avx512vl for its 256-bit forms. The flag is set during static
// initialisation; code that runs earlier reads false and takes a slower path to the same result.
const bool kHasAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
// Sixteen blocks in the lanes of AVX-512 registers: lane j of in[w] is word w of block j. The rounds
// run on 16 registers with native rotations; the result is transposed to block order (4x4 within each
// 128-bit quarter, then the quarters) so that out[j] is block j's 64 keystream bytes.
#define DURN_AVX512 __attribute__((target("avx512f")))
// in is left unchanged, so XorLanes16 can reuse it for its next pass.
DURN_AVX512 inline void Rounds16(const __m512i in[16], __m512i out[16]) {
  __m512i x[16];
  for (int w = 0; w < 16; ++w) x[w] = in[w];
#define DURN_QR(a, b, c, d)                                  \
  x[a] = _mm512_add_epi32(x[a], x[b]);                       \
  x[d] = _mm512_rol_epi32(_mm512_xor_si512(x[d], x[a]), 16); \
  x[c] = _mm512_add_epi32(x[c], x[d]);                       \
  x[b] = _mm512_rol_epi32(_mm512_xor_si512(x[b], x[c]), 12); \
  x[a] = _mm512_add_epi32(x[a], x[b]);                       \
  x[d] = _mm512_rol_epi32(_mm512_xor_si512(x[d], x[a]), 8);  \
  x[c] = _mm512_add_epi32(x[c], x[d]);                       \
  x[b] = _mm512_rol_epi32(_mm512_xor_si512(x[b], x[c]), 7);
  // Ten double rounds make 20 rounds: four quarter rounds down the columns, then four along the
  // diagonals.
  for (int r = 0; r < 10; ++r) {
    DURN_QR(0, 4, 8, 12)
    DURN_QR(1, 5, 9, 13)
    DURN_QR(2, 6, 10, 14)
    DURN_QR(3, 7, 11, 15)
    DURN_QR(0, 5, 10, 15)
    DURN_QR(1, 6, 11, 12)
    DURN_QR(2, 7, 8, 13)
    DURN_QR(3, 4, 9, 14)
  }
#undef DURN_QR
  // Without adding the input back, the rounds could be run in reverse from the keystream to the
  // key.
  for (int w = 0; w < 16; ++w) x[w] = _mm512_add_epi32(x[w], in[w]);
  // Words 4g..4g+3 of block 4q+i sit in quarter q of y[g][i] after the 4x4 transposes.
  __m512i y[4][4];
  for (int g = 0; g < 4; ++g) {
    const __m512i t0 = _mm512_unpacklo_epi32(x[4 * g], x[4 * g + 1]),
                  t1 = _mm512_unpackhi_epi32(x[4 * g], x[4 * g + 1]);
    const __m512i t2 = _mm512_unpacklo_epi32(x[4 * g + 2], x[4 * g + 3]),
                  t3 = _mm512_unpackhi_epi32(x[4 * g + 2], x[4 * g + 3]);
    y[g][0] = _mm512_unpacklo_epi64(t0, t2);
    y[g][1] = _mm512_unpackhi_epi64(t0, t2);
    y[g][2] = _mm512_unpacklo_epi64(t1, t3);
    y[g][3] = _mm512_unpackhi_epi64(t1, t3);
  }
  for (int i = 0; i < 4; ++i) {
    // 0x44 takes quarters 0 and 1 of both sources, 0xEE quarters 2 and 3. Below, 0x88 takes
    // quarters 0 and 2, and 0xDD quarters 1 and 3, so for i = 1, a and c yield blocks 1 and 5, b
    // and d blocks 9 and 13.
    const __m512i a = _mm512_shuffle_i32x4(y[0][i], y[1][i], 0x44), b = _mm512_shuffle_i32x4(y[0][i], y[1][i], 0xEE);
    const __m512i c = _mm512_shuffle_i32x4(y[2][i], y[3][i], 0x44), d = _mm512_shuffle_i32x4(y[2][i], y[3][i], 0xEE);
    out[i] = _mm512_shuffle_i32x4(a, c, 0x88);
    out[4 + i] = _mm512_shuffle_i32x4(a, c, 0xDD);
    out[8 + i] = _mm512_shuffle_i32x4(b, d, 0x88);
    out[12 + i] = _mm512_shuffle_i32x4(b, d, 0xDD);
  }
}

// Works on groups of 16; a remainder is neither processed nor counted. Between passes just words
// 12 and 13 of in change.
DURN_AVX512 void XorLanes16(u32 state[16], u8* p, u64 blocks) {
  __m512i in[16], ks[16];
  const __m512i step = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (int w = 0; w < 16; ++w) in[w] = _mm512_set1_epi32(int(state[w]));
  while (blocks >= 16) {
    const u64 c = Counter(state);
    const __m512i low = _mm512_add_epi32(_mm512_set1_epi32(int(u32(c))), step);
    // A carry into the high word where the low word wrapped.
    const __mmask16 wrapped = _mm512_cmplt_epu32_mask(low, _mm512_set1_epi32(int(u32(c))));
    in[12] = low;
    // With a low word of 0xFFFFFFFE, lanes 2 to 15 wrap to 0 to 13, which compare below it, so
    // just those lanes get the high word plus one.
    in[13] = _mm512_mask_add_epi32(_mm512_set1_epi32(int(u32(c >> 32))), wrapped, _mm512_set1_epi32(int(u32(c >> 32))),
                                   _mm512_set1_epi32(1));
    Rounds16(in, ks);
    for (int j = 0; j < 16; ++j, p += 64) _mm512_storeu_si512(p, _mm512_xor_si512(_mm512_loadu_si512(p), ks[j]));
    SetCounter(state, c + 16);
    blocks -= 16;
  }
  Wipe(ks, sizeof(ks));
  Wipe(in, sizeof(in));
}

// count must not exceed 16, the width of lanes. Unused lanes stay zero and are computed but not
// stored, so out needs 64 * count bytes.
DURN_AVX512 void KeystreamLanes16(const u32 key[8], const u64 (*counterNonce)[2], u32 count, u8* out) {
  alignas(64) u32 lanes[4][16] = {};
  for (u32 j = 0; j < count; ++j) {
    lanes[0][j] = u32(counterNonce[j][0]);
    lanes[1][j] = u32(counterNonce[j][0] >> 32);
    lanes[2][j] = u32(counterNonce[j][1]);
    lanes[3][j] = u32(counterNonce[j][1] >> 32);
  }
  __m512i in[16], ks[16];
  for (int w = 0; w < 4; ++w) in[w] = _mm512_set1_epi32(int(kConstants[w]));
  for (int w = 0; w < 8; ++w) in[4 + w] = _mm512_set1_epi32(int(key[w]));
  for (int w = 0; w < 4; ++w) in[12 + w] = _mm512_load_si512(lanes[w]);
  Rounds16(in, ks);
  for (u32 j = 0; j < count; ++j) _mm512_storeu_si512(out + 64 * j, ks[j]);
  Wipe(ks, sizeof(ks));
  Wipe(in, sizeof(in));
}
#undef DURN_AVX512

void XorLanes8(u32 state[16], u8* p, u64 blocks) {
  if (kHasAvx512)
    XorLanes8Avx512(state, p, blocks);
  else
    XorLanes8Avx2(state, p, blocks);
}
#undef DURN_AVX2
const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#else
// These let Xor and Keystream compile on other processors; the false flags below keep them from
// being called.
void XorLanes8(u32*, u8*, u64) {}
void XorLanes16(u32*, u8*, u64) {}
void KeystreamLanes16(const u32*, const u64 (*)[2], u32, u8*) {}
const bool kHasAvx2 = false;
const bool kHasAvx512 = false;
#endif

}  // namespace

// Four constant words, eight key words, then 64 bits each of counter and nonce, not the 32-bit
// counter and 96-bit nonce of RFC 8439. The copies keep host byte order, which matches the
// cipher's on little-endian machines.
void InitState(u32 state[16], const u8 key[32], u64 counter, u64 nonce) {
  std::memcpy(state, kConstants, 16);
  std::memcpy(state + 4, key, 32);
  SetCounter(state, counter);
  state[14] = u32(nonce);
  state[15] = u32(nonce >> 32);
}

// Does not advance the counter; a caller that wants the next block must do so. A doubleRounds of
// 10 gives ChaCha20. The rounds work on a copy because the untouched input is added at the end.
void Block(const u32 in[16], u8 out[64], int doubleRounds) {
  u32 x[16];
  std::memcpy(x, in, sizeof(x));
  for (int i = 0; i < doubleRounds; ++i) {
    Quarter(x[0], x[4], x[8], x[12]);
    Quarter(x[1], x[5], x[9], x[13]);
    Quarter(x[2], x[6], x[10], x[14]);
    Quarter(x[3], x[7], x[11], x[15]);
    Quarter(x[0], x[5], x[10], x[15]);
    Quarter(x[1], x[6], x[11], x[12]);
    Quarter(x[2], x[7], x[8], x[13]);
    Quarter(x[3], x[4], x[9], x[14]);
  }
  for (int i = 0; i < 16; ++i) {
    const u32 v = x[i] + in[i];
    std::memcpy(out + 4 * i, &v, 4);
  }
  Wipe(x, sizeof(x));
}

void Keystream(const u8 key[32], const u64 (*counterNonce)[2], u32 count, u8* out) {
  u32 k[8];
  std::memcpy(k, key, 32);
  while (count > 0) {
    const u32 n = count < 16 ? count : 16;
    // A lone block takes the scalar path, as a 16-lane pass would yield just that one: a count of
    // 33 runs as 16, 16 and 1.
    if (kHasAvx512 && n > 1) {
      KeystreamLanes16(k, counterNonce, n, out);
    } else {
      u32 state[16];
      for (u32 j = 0; j < n; ++j) {
        InitState(state, key, counterNonce[j][0], counterNonce[j][1]);
        Block(state, out + 64 * j, 10);
      }
      Wipe(state, sizeof(state));
    }
    counterNonce += n;
    out += 64 * n;
    count -= n;
  }
  Wipe(k, sizeof(k));
}

// Starts on a fresh block at each call. A partial last block still uses up its counter value and
// its unused keystream is discarded, so a message split over calls matches a single call only if
// each part but the last is a multiple of 64 bytes.
void Xor(u32 state[16], u8* bytes, i64 length) {
  // A negative length would become huge in the cast to u64.
  CORE_CHECK(length >= 0);
  if (length == 0) return;
  u8* p = bytes;
  u64 whole = u64(length) / 64;
  // With all paths available, 2000 bytes hold 31 whole blocks: 16, then 8, then 4 go through the
  // lanes, 1792 bytes in all. The last 208 bytes take four passes of the final loop: 64, 64, 64
  // and 16.
  if (kHasAvx512 && whole >= 16) {
    const u64 groups = whole - whole % 16;
    XorLanes16(state, p, groups);
    p += groups * 64;
    whole -= groups;
  }
  if (kHasAvx2 && whole >= 8) {
    const u64 groups = whole - whole % 8;
    XorLanes8(state, p, groups);
    p += groups * 64;
    whole -= groups;
  }
  if (whole >= 4) {
    XorLanes4(state, p, 4);
    p += 256;
  }
  // Measured from p and not from whole, which the four-lane step does not reduce, so it covers the
  // whole blocks still left as well as the tail.
  u64 rest = u64(bytes + length - p);
  u8 ks[64];
  while (rest > 0) {
    Block(state, ks, 10);
    SetCounter(state, Counter(state) + 1);
    const u64 take = rest < 64 ? rest : 64;
    for (u64 i = 0; i < take; ++i) p[i] ^= ks[i];
    p += take;
    rest -= take;
  }
  Wipe(ks, sizeof(ks));
}

}  // namespace ChaCha20
