/*
 * Computes an MD5 digest in one call, with all working state in a context on the stack. Hash sets
 * the starting state and the length fields, runs the whole 64-byte blocks straight from the
 * caller's memory, copies the tail into the buffer and lets Final pad, compress and write the
 * digest. Final takes the tail length from the low six bits of lo, so both lo and the buffer must
 * be set before that call.
 */
#include "Core/Utils/Crypto/Md5.h"

#include <bit>
#include <cstring>

#include "Core/Base/Assert.h"

namespace {

constexpr u32 kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

inline void StoreLe32(u8* p, u32 v) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
  p[2] = u8(v >> 16);
  p[3] = u8(v >> 24);
}

void Compress(Md5* ctx, const u8* p) {
  for (int i = 0; i < 16; ++i)
    ctx->block[i] = u32(p[4 * i]) | (u32(p[4 * i + 1]) << 8) | (u32(p[4 * i + 2]) << 16) | (u32(p[4 * i + 3]) << 24);
  const u32* x = ctx->block;
  u32 a = ctx->a, b = ctx->b, c = ctx->c, d = ctx->d;
  for (int i = 0; i < 64; ++i) {
    u32 f;
    int g;
    switch (i >> 4) {
      case 0:
        f = (b & c) | (~b & d);
        g = i;
        break;
      case 1:
        f = (b & d) | (c & ~d);
        // The sixteen words are read in a different order in this round: step 16 takes word 1 (81
        // & 15) and step 17 takes word 6 (86 & 15).
        g = (5 * i + 1) & 15;
        break;
      case 2:
        f = b ^ c ^ d;
        g = (3 * i + 5) & 15;
        break;
      default:
        f = c ^ (b | ~d);
        g = (7 * i) & 15;
        break;
    }
    u32 t = d;
    d = c;
    c = b;
    b = b + std::rotl(a + f + kT[i] + x[g], kShift[i >> 4][i & 3]);
    a = t;
  }
  ctx->a += a;
  ctx->b += b;
  ctx->c += c;
  ctx->d += d;
}

}  // namespace

const u8* Md5::ProcessBlocks(Md5* ctx, const u8* data, u32 length) {
  CORE_CHECK(length != 0 && length % 64 == 0);
  for (u32 done = 0; done < length; done += 64) Compress(ctx, data + done);
  return data + length;
}

void Md5::Final(u8 out[16], Md5* ctx) {
  u32 used = ctx->lo & 63;
  ctx->buffer[used++] = 0x80;
  // The last 8 bytes of the final block hold the length. A 55-byte tail plus 0x80 uses 56 and
  // leaves exactly 8; a 56-byte tail leaves 7, so the length moves to an extra block.
  if (64 - used < 8) {
    std::memset(ctx->buffer + used, 0, 64 - used);
    Compress(ctx, ctx->buffer);
    used = 0;
  }
  std::memset(ctx->buffer + used, 0, 56 - used);
  // lo holds at most 29 bits here, so turning bytes into bits loses nothing; hi, the length
  // shifted right by 29, already is the upper word of the bit count.
  ctx->lo <<= 3;
  StoreLe32(ctx->buffer + 56, ctx->lo);
  StoreLe32(ctx->buffer + 60, ctx->hi);
  Compress(ctx, ctx->buffer);
  StoreLe32(out, ctx->a);
  StoreLe32(out + 4, ctx->b);
  StoreLe32(out + 8, ctx->c);
  StoreLe32(out + 12, ctx->d);
  // Volatile so that the clearing survives the optimiser.
  volatile u8* wipe = reinterpret_cast<volatile u8*>(ctx);
  for (size_t i = 0; i < sizeof(Md5); ++i) wipe[i] = 0;
}

void Md5::Hash(const void* data, u32 length, u8 out[16]) {
  Md5 ctx;
  ctx.a = 0x67452301;
  ctx.b = 0xefcdab89;
  ctx.c = 0x98badcfe;
  ctx.d = 0x10325476;
  ctx.lo = length & 0x1fffffff;
  ctx.hi = length >> 29;
  const u8* p = static_cast<const u8*>(data);
  u32 whole = length & ~63u;
  // ProcessBlocks rejects a zero length, so inputs under 64 bytes skip it. For 130 bytes, whole is
  // 128 and the tail is 2 bytes.
  if (whole > 0) p = ProcessBlocks(&ctx, p, whole);
  if (length > whole) std::memcpy(ctx.buffer, p, length - whole);
  Final(out, &ctx);
}
