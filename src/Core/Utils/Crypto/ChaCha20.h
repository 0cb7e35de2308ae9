// ChaCha20 in its original form: 20 rounds over a 16-word state of 4 constant words, 8 key words, a
// 64-bit block counter (words 12-13) and a 64-bit nonce (words 14-15).
//
// `Xor` applies the keystream to a byte range in place, 64 bytes per block; the counter advances once
// for every block begun, so the rest of a partial block's keystream is dropped and the next call on the
// same state starts a fresh block. Long ranges take four, eight or sixteen blocks at a time (SSE2
// lanes, AVX2 or AVX-512, by what the processor has). Nothing allocates and nothing is shared; temporaries are wiped.
#pragma once
#include "Core/Base/Types.h"

namespace ChaCha20 {
// The four words of "expand 32-byte k".
constexpr u32 kConstants[4] = {0x61707865u, 0x3320646eu, 0x79622d32u, 0x6b206574u};

// state := constants, key (32 bytes, little-endian words), counter, nonce.
void InitState(u32 state[16], const u8 key[32], u64 counter, u64 nonce);
// out = rounds(in) + in as 64 little-endian bytes, with `doubleRounds` double rounds (10 for ChaCha20;
// other counts serve ciphers built on the same block).
void Block(const u32 in[16], u8 out[64], int doubleRounds);
// count keystream blocks of one key, block j under its own {counter, nonce} pair, into out (64 bytes
// each). Up to sixteen blocks go through the vector lanes in one pass, whatever their counters.
void Keystream(const u8 key[32], const u64 (*counterNonce)[2], u32 count, u8* out);
// A negative length traps; 0 does nothing.
void Xor(u32 state[16], u8* bytes, i64 length);
}  // namespace ChaCha20
