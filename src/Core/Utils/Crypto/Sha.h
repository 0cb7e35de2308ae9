// SHA-1, SHA-256 and SHA-512 (FIPS 180-4) and HMAC over SHA-1 and SHA-256 (RFC 2104).
//
// Contexts are plain structures living in the caller's storage: Init, any number of Updates, Final.
// Nothing allocates and nothing is shared, so any thread may hash on its own context; a context
// belongs to one thread at a time. After Final a context holds nothing useful until the next Init.
// Lengths are signed 32-bit byte counts; a negative length is a programming error and traps.
#pragma once
#include "Core/Base/Types.h"

struct Sha1 {
  static constexpr i32 kDigestSize = 20;
  static constexpr i32 kBlockSize = 64;

  u32 state[5];
  u8 buffer[64];
  i32 buffered;   // bytes in buffer, 0..63
  u32 countHigh;  // message length in bytes: countHigh * 2^32 + countLow
  u32 countLow;

  static void Init(Sha1* ctx);
  static void Update(Sha1* ctx, const void* data, i32 length);
  static void Final(Sha1* ctx, u8 out[20]);
};

struct Sha256 {
  static constexpr i32 kDigestSize = 32;
  static constexpr i32 kBlockSize = 64;

  u32 state[8];
  u8 buffer[64];
  i32 buffered;
  u32 countHigh;
  u32 countLow;

  static void Init(Sha256* ctx);
  static void Update(Sha256* ctx, const void* data, i32 length);
  static void Final(Sha256* ctx, u8 out[32]);
  // One-shot digest on a context on the stack.
  static void Hash(const void* data, i32 length, u8 out[32]);
  // The digest as 64 lower-case hexadecimal characters and a terminating zero.
  static void HashHex(const void* data, i32 length, char out[65]);
};

struct Sha512 {
  static constexpr i32 kDigestSize = 64;
  static constexpr i32 kBlockSize = 128;

  u64 state[8];
  u64 bitCountHigh;  // 128-bit message length in bits
  u64 bitCountLow;
  u8 buffer[128];  // (bitCountLow / 8) mod 128 bytes are in use

  static void Init(Sha512* ctx);
  static void Update(Sha512* ctx, const void* data, i32 length);
  static void Final(Sha512* ctx, u8 out[64]);
};

// HMAC-SHA1 under a zero-terminated key (its bytes up to the terminator; null is the empty key).
void HmacSha1(const char* key, const void* data, i32 length, u8 out[20]);
// HMAC-SHA256 under a key of any length (keys above 64 bytes are hashed first).
void HmacSha256(const void* key, i32 keyLength, const void* data, i32 length, u8 out[32]);
// HKDF-SHA256 (RFC 5869): extract with the salt (empty salt: 32 zero bytes), then expand with the info
// into outLength bytes (at most 255 * 32). The info is at most kHkdfMaxInfo bytes (a longer one traps).
constexpr i32 kHkdfMaxInfo = 256;
void HkdfSha256(const void* salt, i32 saltLength, const void* ikm, i32 ikmLength, const void* info, i32 infoLength,
                u8* out, i32 outLength);
