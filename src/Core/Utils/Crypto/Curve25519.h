// Ed25519 signatures (RFC 8032, pure, SHA-512) and X25519 key agreement (RFC 7748) over Curve25519.
//
// Pure functions on caller-supplied fixed-size byte strings: nothing allocates, nothing is kept
// between calls, any thread may call at any time. Signing, key derivation and X25519 take no branch
// and no memory index from secret data; verification handles public data only and is variable-time.
// Identity keys only sign and ephemeral keys only agree; nothing converts one kind into the other.
#pragma once
#include "Core/Base/Types.h"

namespace Ed25519 {
constexpr i32 kSeedSize = 32;
constexpr i32 kPublicKeySize = 32;
constexpr i32 kSignatureSize = 64;
constexpr i32 kMessageSize = 64;  // the handshake transcripts: two 32-byte values

void PublicKeyFromSeed(u8 publicKey[32], const u8 seed[32]);
// Signs a 64-byte message. A null public key is derived from the seed; a given one is used as is.
void Sign(u8 signature[64], const u8 seed[32], const u8* publicKey, const u8 message[64]);
// Cofactorless check; false for S not below the group order, a key that does not decode, or any
// mismatch.
bool Verify(const u8 signature[64], const u8 publicKey[32], const u8 message[64]);

// The same operations on a message of any length, for data that is not a handshake transcript.
void SignMessage(u8 signature[64], const u8 seed[32], const u8* publicKey, const u8* message, u32 length);
bool VerifyMessage(const u8 signature[64], const u8 publicKey[32], const u8* message, u32 length);
}  // namespace Ed25519

namespace X25519 {
constexpr i32 kKeySize = 32;

// X25519(k, 9). The scalar is clamped on a copy; the caller's bytes never change.
void PublicKey(u8 publicValue[32], const u8 privateScalar[32]);
// X25519(k, u), returned as is (the all-zero result of a low-order peer value included). Bit 255 of
// the peer value is ignored.
void SharedSecret(u8 sharedSecret[32], const u8 privateScalar[32], const u8 peerPublic[32]);
}  // namespace X25519
