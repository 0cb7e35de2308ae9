// The server's long-term key pair of the secure handshake: made from the random stream, kept in a file
// that only its owner may read, and the public key's text form that clients are given.
//
// Key file: 96 bytes, the 32-byte private scalar (little-endian) then the 64-byte public key (affine X
// then Y, each little-endian). It is created with mode 0600 through a temporary file and a rename, so
// a crash never leaves half a key. A loaded file's public key must be the one its private key makes.
// The private key's bytes are never logged; callers wipe their copies (SecureWipe) when done.
#pragma once
#include "Core/Base/Types.h"

namespace RelNet {

constexpr u32 kServerKeyFileBytes = 96;
// 64 bytes as 128 lower-case hex digits.
constexpr u32 kPublicKeyTextChars = 128;

// A new key pair: a random scalar 2 <= b < q and B = bG.
bool GenerateServerKeyPair(u8 publicKey[64], u8 privateKey[32]);
// B = bG for a stored scalar; false when b is not in [2, q).
bool DerivePublicKey(const u8 privateKey[32], u8 publicKey[64]);
// True when the 64 bytes are a curve point with X != 0 (what a server key must be).
bool IsValidPublicKey(const u8 publicKey[64]);

enum class KeyFileResult : u32 {
  kLoaded,       // the file existed and holds a sound pair
  kCreated,      // there was no file; a new pair was made and written
  kUnreadable,   // the file exists but cannot be read
  kMalformed,    // the file is not 96 bytes, or its keys do not belong together
  kCannotWrite,  // no file, and a new one could not be written
  kNoRandom,     // no random source for a new pair
};
const char* KeyFileResultText(KeyFileResult r);

// Loads the pair from `path`, or makes one and writes it there when no file exists. An existing file
// that is unreadable or malformed is left alone (it may be an operator's key) and reported.
KeyFileResult LoadOrCreateServerKeys(const char* path, u8 publicKey[64], u8 privateKey[32]);

// The public key as text (out: kPublicKeyTextChars + 1 characters with the terminating zero), and
// back; the parse also refuses a text that is no valid server key.
void PublicKeyToText(const u8 publicKey[64], char* out);
bool PublicKeyFromText(const char* text, u32 length, u8 publicKey[64]);

}  // namespace RelNet
