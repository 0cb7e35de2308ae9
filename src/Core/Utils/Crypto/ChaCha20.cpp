#include "Core/Utils/Crypto/ChaCha20.h"

#include <cstring>

#include "Core/Base/Assert.h"

namespace ChaCha20 {
namespace {

inline u32 Rotl(u32 v, int n) { return (v << n) | (v >> (32 - n)); }

inline void Quarter(u32& a, u32& b, u32& c, u32& d) {
  a += b, d = Rotl(d ^ a, 16);
  c += d, b = Rotl(b ^ c, 12);
  a += b, d = Rotl(d ^ a, 8);
  c += d, b = Rotl(b ^ c, 7);
}

void Wipe(void* p, size_t n) {
  volatile u8* v = static_cast<volatile u8*>(p);
  while (n--) *v++ = 0;
}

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

DURN_CHACHA_LANES(XorLanes4, 4, )
DURN_CHACHA_LANES(XorLanes8, 8, __attribute__((target("avx2"))))

#undef VQ
#undef VROT
#undef DURN_CHACHA_LANES

const bool kHasAvx2 = __builtin_cpu_supports("avx2");

}  // namespace

void InitState(u32 state[16], const u8 key[32], u64 counter, u64 nonce) {
  std::memcpy(state, kConstants, 16);
  std::memcpy(state + 4, key, 32);
  SetCounter(state, counter);
  state[14] = u32(nonce);
  state[15] = u32(nonce >> 32);
}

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

void Xor(u32 state[16], u8* bytes, i64 length) {
  CORE_CHECK(length >= 0);
  if (length == 0) return;
  u8* p = bytes;
  u64 whole = u64(length) / 64;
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
