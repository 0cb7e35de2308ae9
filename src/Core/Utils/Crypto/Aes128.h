// AES-128 block cipher (FIPS 197) and CBC mode (NIST SP 800-38A) enciphering a buffer in place.
//
// Use: zero the object, ExpandKey, store the 16-byte initial value in `chain` (big-endian words),
// then one or more CBC calls; consecutive calls continue one chain. An object belongs to one thread
// at a time (the CBC calls move its chaining value); the tables are read-only. Nothing allocates.
//
// Words hold four bytes big-endian: the first byte of a block is the top byte of word 0. ExpandKey
// installs the portable table-driven block functions, or the processor's AES instructions where
// present (same round keys, same results, and no key- or data-dependent memory access).
#pragma once
#include "Core/Base/Types.h"

struct Aes128 {
  using BlockFn = void (*)(const Aes128* cipher, u32 state[4]);

  u32 encKeys[120];  // AES-128 uses the first 44: 11 round keys of 4 words
  u32 decKeys[120];  // equivalent inverse cipher order (round 10 first), middle keys InvMixColumns'd
  BlockFn encryptBlock;
  BlockFn decryptBlock;
  u32 chain[4];  // CBC state carried from call to call
  i32 keyWords;  // always 4
  i32 rounds;    // always 10

  // Expands the 16-byte key into both round-key schedules and installs the block functions.
  static void ExpandKey(Aes128* cipher, const u8 key[16]);
  // Table-driven block functions: one block in place with the encryption / decryption round keys.
  static void EncryptBlock(const Aes128* cipher, u32 state[4]);
  static void DecryptBlock(const Aes128* cipher, u32 state[4]);
  // CBC over whole 16-byte blocks in place, starting from and updating `chain`. A length of zero or
  // below does nothing; a length that is not a multiple of 16 is refused (logged, buffer untouched).
  static void EncryptCbc(u8* buffer, i32 length, Aes128* cipher);
  static void DecryptCbc(u8* buffer, i32 length, Aes128* cipher);
};

namespace AesDetail {
// The instruction-set block functions; valid only when HasHw().
bool HasHw();
void EncryptBlockHw(const Aes128* cipher, u32 state[4]);
void DecryptBlockHw(const Aes128* cipher, u32 state[4]);
}  // namespace AesDetail
