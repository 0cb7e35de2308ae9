// MD5 message digest (RFC 1321) as a one-shot function over a byte range. Alone it is a fingerprint,
// never a security measure (the packet MAC keys its compression function). The context lives on
// the caller's stack; nothing is shared.
#pragma once
#include "Core/Base/Types.h"

struct Md5 {
  static constexpr i32 kDigestSize = 16;

  u32 lo;  // message length in bytes mod 2^29
  u32 hi;  // message length in bytes / 2^29
  u32 a, b, c, d;
  u8 buffer[64];
  u32 block[16];

  // Compresses each 64-byte block of data (length a non-zero multiple of 64) into a..d and
  // returns the pointer just past the data.
  static const u8* ProcessBlocks(Md5* ctx, const u8* data, u32 length);
  // Pads the lo & 63 tail bytes already in the buffer, writes the digest and zeroes the context.
  static void Final(u8 out[16], Md5* ctx);
  static void Hash(const void* data, u32 length, u8 out[16]);
};
