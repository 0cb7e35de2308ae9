/*
 * Enciphers and deciphers 16-byte blocks, alone or chained, by lookup tables or by processor
 * instructions. The tables are computed during compilation; ExpandKey derives both key schedules
 * with them and picks the block functions by asking HasHw, so it must run before the CBC calls.
 * Those check the length, then take the bulk instruction path or a loop over the installed block
 * function. Both paths read the same big-endian round-key words and leave the last ciphertext
 * block in chain for the next call.
 */
#include "Core/Utils/Crypto/Aes128.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// ---- Constant tables, computed at compile time from the field arithmetic of FIPS 197 ----

constexpr u8 XTime(u8 x) { return u8((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }
// Shift-and-add product in the AES field: each set bit of b adds the matching doubling of a by
// XOR. With b = 3 it gives a ^ XTime(a).
constexpr u8 GfMul(u8 a, u8 b) {
  u8 r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return r;
}

// te and td fuse the S-box with the column mixing; table r is table 0 rotated right by r bytes,
// one for each byte position of a word.
struct Tables {
  u8 sbox[256];
  u8 invSbox[256];
  u32 te[4][256];
  u32 td[4][256];
};

// Zero is handled apart because shifting a 32-bit value by 32 is undefined.
constexpr u32 Rotr8(u32 v, int n) { return n == 0 ? v : (v >> (8 * n)) | (v << (32 - 8 * n)); }

constexpr Tables MakeTables() {
  Tables t{};
  // Inverses through powers of the generator 3.
  u8 exp[255] = {}, log[256] = {};
  u8 p = 1;
  for (int i = 0; i < 255; ++i) {
    exp[i] = p;
    log[p] = u8(i);
    // p ^ XTime(p) is p times 3, so p runs 1, 3, 5, 15 and on through all 255 non-zero values.
    p = u8(p ^ XTime(p));
  }
  for (int x = 0; x < 256; ++x) {
    // The inverse of 3^n is 3^(255-n). The modulo sends x = 1, whose log is 0, to exp[0] instead
    // of one past the end; zero has no inverse and stays zero.
    u8 inv = x == 0 ? 0 : exp[(255 - log[x]) % 255];
    u8 s = inv;
    // XORs inv with its four left rotations: for x = 1 that is 0x1f, which 0x63 then turns into
    // 0x7c.
    for (int r = 1; r <= 4; ++r) s ^= u8((inv << r) | (inv >> (8 - r)));
    s ^= 0x63;
    t.sbox[x] = s;
    t.invSbox[s] = u8(x);
  }
  for (int x = 0; x < 256; ++x) {
    u8 s = t.sbox[x];
    // One byte's share of a mixed column, top byte first, with factors 2, 1, 1, 3. For x = 0, s is
    // 0x63 and e is 0xc66363a5.
    u32 e = (u32(GfMul(s, 2)) << 24) | (u32(s) << 16) | (u32(s) << 8) | u32(GfMul(s, 3));
    u8 i = t.invSbox[x];
    u32 d = (u32(GfMul(i, 14)) << 24) | (u32(GfMul(i, 9)) << 16) | (u32(GfMul(i, 13)) << 8) | u32(GfMul(i, 11));
    for (int r = 0; r < 4; ++r) {
      t.te[r][x] = Rotr8(e, r);
      t.td[r][x] = Rotr8(d, r);
    }
  }
  return t;
}

constexpr Tables kT = MakeTables();
static_assert(kT.sbox[0x00] == 0x63 && kT.sbox[0x53] == 0xed && kT.invSbox[0x63] == 0x00);

inline u32 LoadBe32(const u8* p) { return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]); }
inline void StoreBe32(u8* p, u32 v) {
  p[0] = u8(v >> 24);
  p[1] = u8(v >> 16);
  p[2] = u8(v >> 8);
  p[3] = u8(v);
}

inline u32 SubWord(u32 w) {
  return (u32(kT.sbox[w >> 24]) << 24) | (u32(kT.sbox[(w >> 16) & 0xff]) << 16) | (u32(kT.sbox[(w >> 8) & 0xff]) << 8) |
         u32(kT.sbox[w & 0xff]);
}

bool LengthOk(const char* who, i32 length) {
  if (length <= 0) return false;
  if (length % 16 != 0) {
    CORE_LOG(LOG_ERROR, "%s: length %d is not a multiple of 16", who, length);
    return false;
  }
  return true;
}

#if defined(__x86_64__)
// Word order of the round keys and states to the byte order of the instructions.
#define AES_HW_TARGET __attribute__((target("aes,sse4.1,ssse3")))

// Reverses the bytes inside each 32-bit word. It is its own inverse, so loading and storing share
// it.
AES_HW_TARGET inline __m128i WordSwap() { return _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3); }
AES_HW_TARGET inline __m128i LoadWords(const u32* w) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)), WordSwap());
}
AES_HW_TARGET inline void StoreWords(u32* w, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_shuffle_epi8(v, WordSwap()));
}
AES_HW_TARGET inline __m128i LoadBytes(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
AES_HW_TARGET inline void StoreBytes(u8* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

AES_HW_TARGET inline __m128i EncryptHw(const __m128i* k, __m128i x) {
  x = _mm_xor_si128(x, k[0]);
#pragma GCC unroll 10
  for (int r = 1; r < 10; ++r) x = _mm_aesenc_si128(x, k[r]);
  return _mm_aesenclast_si128(x, k[10]);
}

// Each block needs the ciphertext before it, so blocks cannot be interleaved as in decryption. The
// round keys are converted once up front instead of for each block.
AES_HW_TARGET void EncryptCbcHw(u8* buf, i32 length, Aes128* c) {
  __m128i k[11];
#pragma GCC unroll 11
  for (int r = 0; r < 11; ++r) k[r] = LoadWords(c->encKeys + 4 * r);
  __m128i chain = LoadWords(c->chain);
  for (i32 off = 0; off < length; off += 16) {
    chain = EncryptHw(k, _mm_xor_si128(LoadBytes(buf + off), chain));
    StoreBytes(buf + off, chain);
  }
  StoreWords(c->chain, chain);
}

AES_HW_TARGET void DecryptCbcHw(u8* buf, i32 length, Aes128* c) {
  __m128i k[11];
#pragma GCC unroll 11
  for (int r = 0; r < 11; ++r) k[r] = LoadWords(c->decKeys + 4 * r);
  __m128i chain = LoadWords(c->chain);
  i32 off = 0;
  // Blocks decipher independently, so eight run interleaved to fill the pipelines.
  for (; off + 128 <= length; off += 128) {
    __m128i in[8], x[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      // The ciphertext is kept because the stores below overwrite it in place while the next block
      // still needs it for chaining.
      in[i] = LoadBytes(buf + off + 16 * i);
      x[i] = _mm_xor_si128(in[i], k[0]);
    }
#pragma GCC unroll 10
    for (int r = 1; r < 10; ++r)
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) x[i] = _mm_aesdec_si128(x[i], k[r]);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) x[i] = _mm_aesdeclast_si128(x[i], k[10]);
    StoreBytes(buf + off, _mm_xor_si128(x[0], chain));
#pragma GCC unroll 8
    for (int i = 1; i < 8; ++i) StoreBytes(buf + off + 16 * i, _mm_xor_si128(x[i], in[i - 1]));
    chain = in[7];
  }
  for (; off < length; off += 16) {
    __m128i in = LoadBytes(buf + off);
    __m128i x = _mm_xor_si128(in, k[0]);
#pragma GCC unroll 10
    for (int r = 1; r < 10; ++r) x = _mm_aesdec_si128(x, k[r]);
    x = _mm_aesdeclast_si128(x, k[10]);
    StoreBytes(buf + off, _mm_xor_si128(x, chain));
    chain = in;
  }
  StoreWords(c->chain, chain);
}
#endif

}  // namespace

namespace AesDetail {
#if defined(__x86_64__)
bool HasHw() { return __builtin_cpu_supports("aes") && __builtin_cpu_supports("ssse3"); }

AES_HW_TARGET void EncryptBlockHw(const Aes128* c, u32 state[4]) {
  __m128i x = _mm_xor_si128(LoadWords(state), LoadWords(c->encKeys));
  for (int r = 1; r < c->rounds; ++r) x = _mm_aesenc_si128(x, LoadWords(c->encKeys + 4 * r));
  StoreWords(state, _mm_aesenclast_si128(x, LoadWords(c->encKeys + 4 * c->rounds)));
}

AES_HW_TARGET void DecryptBlockHw(const Aes128* c, u32 state[4]) {
  __m128i x = _mm_xor_si128(LoadWords(state), LoadWords(c->decKeys));
  for (int r = 1; r < c->rounds; ++r) x = _mm_aesdec_si128(x, LoadWords(c->decKeys + 4 * r));
  StoreWords(state, _mm_aesdeclast_si128(x, LoadWords(c->decKeys + 4 * c->rounds)));
}
#else
bool HasHw() { return false; }
// ExpandKey does not install these here, since HasHw returns false; a direct call traps.
void EncryptBlockHw(const Aes128*, u32*) { CORE_TRAP(); }
void DecryptBlockHw(const Aes128*, u32*) { CORE_TRAP(); }
#endif
}  // namespace AesDetail

// Leaves chain alone, so a re-keyed object goes on from its old chaining value until the caller
// sets a new one.
void Aes128::ExpandKey(Aes128* c, const u8 key[16]) {
  c->keyWords = 4;
  c->rounds = 10;
  const bool hw = AesDetail::HasHw();
  c->encryptBlock = hw ? &AesDetail::EncryptBlockHw : &Aes128::EncryptBlock;
  c->decryptBlock = hw ? &AesDetail::DecryptBlockHw : &Aes128::DecryptBlock;

  u32* w = c->encKeys;
  for (int i = 0; i < 4; ++i) w[i] = LoadBe32(key + 4 * i);
  u32 rcon = 0x01;
  for (int i = 4; i < 44; ++i) {
    u32 temp = w[i - 1];
    // Every fourth word is rotated by a byte, passed through the S-box and XORed with a round
    // constant that doubles in the field: 0x01, 0x02 up to 0x80, then 0x1b and 0x36.
    if (i % 4 == 0) {
      temp = SubWord((temp << 8) | (temp >> 24)) ^ (rcon << 24);
      rcon = XTime(u8(rcon));
    }
    w[i] = w[i - 4] ^ temp;
  }

  u32* dk = c->decKeys;
  for (int j = 0; j <= 10; ++j) {
    const u32* src = w + 4 * (10 - j);
    for (int i = 0; i < 4; ++i) {
      u32 v = src[i];
      // The S-box lookup cancels the inverse S-box built into td, so only the inverse column
      // mixing remains. The middle keys need it because DecryptBlock and the aesdec instruction
      // add the round key after that mixing; the first and last keys are added where no mixing
      // takes place.
      if (j > 0 && j < 10)
        v = kT.td[0][kT.sbox[v >> 24]] ^ kT.td[1][kT.sbox[(v >> 16) & 0xff]] ^ kT.td[2][kT.sbox[(v >> 8) & 0xff]] ^
            kT.td[3][kT.sbox[v & 0xff]];
      dk[4 * j + i] = v;
    }
  }
}

void Aes128::EncryptBlock(const Aes128* c, u32 st[4]) {
  const u32* rk = c->encKeys;
  u32 s0 = st[0] ^ rk[0], s1 = st[1] ^ rk[1], s2 = st[2] ^ rk[2], s3 = st[3] ^ rk[3];
  const auto& te = kT.te;
  for (int r = 1; r < c->rounds; ++r) {
    rk += 4;
    // Taking the bytes from s0, s1, s2 and s3 in turn performs the row shift, and the tables do
    // substitution and mixing. All four t values must be ready before any s is replaced.
    u32 t0 = te[0][s0 >> 24] ^ te[1][(s1 >> 16) & 0xff] ^ te[2][(s2 >> 8) & 0xff] ^ te[3][s3 & 0xff] ^ rk[0];
    u32 t1 = te[0][s1 >> 24] ^ te[1][(s2 >> 16) & 0xff] ^ te[2][(s3 >> 8) & 0xff] ^ te[3][s0 & 0xff] ^ rk[1];
    u32 t2 = te[0][s2 >> 24] ^ te[1][(s3 >> 16) & 0xff] ^ te[2][(s0 >> 8) & 0xff] ^ te[3][s1 & 0xff] ^ rk[2];
    u32 t3 = te[0][s3 >> 24] ^ te[1][(s0 >> 16) & 0xff] ^ te[2][(s1 >> 8) & 0xff] ^ te[3][s2 & 0xff] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  const u8* sb = kT.sbox;
  // The last round has no column mixing, so it uses the plain S-box.
  auto last = [sb](u32 a, u32 b, u32 cc, u32 d) {
    return (u32(sb[a >> 24]) << 24) | (u32(sb[(b >> 16) & 0xff]) << 16) | (u32(sb[(cc >> 8) & 0xff]) << 8) |
           u32(sb[d & 0xff]);
  };
  st[0] = last(s0, s1, s2, s3) ^ rk[0];
  st[1] = last(s1, s2, s3, s0) ^ rk[1];
  st[2] = last(s2, s3, s0, s1) ^ rk[2];
  st[3] = last(s3, s0, s1, s2) ^ rk[3];
}

void Aes128::DecryptBlock(const Aes128* c, u32 st[4]) {
  const u32* rk = c->decKeys;
  u32 s0 = st[0] ^ rk[0], s1 = st[1] ^ rk[1], s2 = st[2] ^ rk[2], s3 = st[3] ^ rk[3];
  const auto& td = kT.td;
  for (int r = 1; r < c->rounds; ++r) {
    rk += 4;
    // Rows shift the other way here, so the words are picked in the order s0, s3, s2, s1.
    u32 t0 = td[0][s0 >> 24] ^ td[1][(s3 >> 16) & 0xff] ^ td[2][(s2 >> 8) & 0xff] ^ td[3][s1 & 0xff] ^ rk[0];
    u32 t1 = td[0][s1 >> 24] ^ td[1][(s0 >> 16) & 0xff] ^ td[2][(s3 >> 8) & 0xff] ^ td[3][s2 & 0xff] ^ rk[1];
    u32 t2 = td[0][s2 >> 24] ^ td[1][(s1 >> 16) & 0xff] ^ td[2][(s0 >> 8) & 0xff] ^ td[3][s3 & 0xff] ^ rk[2];
    u32 t3 = td[0][s3 >> 24] ^ td[1][(s2 >> 16) & 0xff] ^ td[2][(s1 >> 8) & 0xff] ^ td[3][s0 & 0xff] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  const u8* ib = kT.invSbox;
  auto last = [ib](u32 a, u32 b, u32 cc, u32 d) {
    return (u32(ib[a >> 24]) << 24) | (u32(ib[(b >> 16) & 0xff]) << 16) | (u32(ib[(cc >> 8) & 0xff]) << 8) |
           u32(ib[d & 0xff]);
  };
  st[0] = last(s0, s3, s2, s1) ^ rk[0];
  st[1] = last(s1, s0, s3, s2) ^ rk[1];
  st[2] = last(s2, s1, s0, s3) ^ rk[2];
  st[3] = last(s3, s2, s1, s0) ^ rk[3];
}

void Aes128::EncryptCbc(u8* buf, i32 length, Aes128* c) {
  if (!LengthOk("Aes128::EncryptCbc", length)) return;
#if defined(__x86_64__)
  // The bulk routine is fixed at ten rounds of the instructions; any other block function or round
  // count goes through the loop below.
  if (c->encryptBlock == &AesDetail::EncryptBlockHw && c->rounds == 10) {
    EncryptCbcHw(buf, length, c);
    return;
  }
#endif
  u32 chain[4] = {c->chain[0], c->chain[1], c->chain[2], c->chain[3]};
  for (i32 off = 0; off < length; off += 16) {
    u8* p = buf + off;
    // Plaintext XOR previous ciphertext is enciphered in place, so chain ends up as both this
    // block's output and the next block's chaining value.
    for (int i = 0; i < 4; ++i) chain[i] ^= LoadBe32(p + 4 * i);
    c->encryptBlock(c, chain);
    for (int i = 0; i < 4; ++i) StoreBe32(p + 4 * i, chain[i]);
  }
  std::memcpy(c->chain, chain, sizeof(chain));
}

void Aes128::DecryptCbc(u8* buf, i32 length, Aes128* c) {
  if (!LengthOk("Aes128::DecryptCbc", length)) return;
#if defined(__x86_64__)
  if (c->decryptBlock == &AesDetail::DecryptBlockHw && c->rounds == 10) {
    DecryptCbcHw(buf, length, c);
    return;
  }
#endif
  u32 chain[4] = {c->chain[0], c->chain[1], c->chain[2], c->chain[3]};
  for (i32 off = 0; off < length; off += 16) {
    u8* p = buf + off;
    u32 kept[4], st[4];
    for (int i = 0; i < 4; ++i) kept[i] = st[i] = LoadBe32(p + 4 * i);
    c->decryptBlock(c, st);
    for (int i = 0; i < 4; ++i) {
      StoreBe32(p + 4 * i, st[i] ^ chain[i]);
      chain[i] = kept[i];
    }
  }
  std::memcpy(c->chain, chain, sizeof(chain));
}
