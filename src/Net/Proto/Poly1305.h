// The Poly1305 one-time authenticator (RFC 8439 section 2.5), fed incrementally.
//
// A state is set up with a fresh 32-byte one-time key per message (bytes 0-15 r, clamped; 16-31 s),
// fed with any number of `Update` calls and closed with `Finish`, which writes the 16-byte tag and wipes
// the state. The accumulator and r live in three limbs of 44, 44 and 42 bits with 128-bit products.
// Blocks go four at a time as (h + m1) r^4 + m2 r^3 + m3 r^2 + m4 r, eight with r^5 .. r^8 on long
// inputs, so that one carry chain serves a group; past that the 64-bit multiplies are the limit.
// Measured on 4 KB in bench/proto_bench.cpp: five 26-bit limbs one block at a time 0.88 ns/byte, this
// form about 0.42 (OpenSSL's vector form 0.12). No allocation, no shared state.
#pragma once
#include "Core/Base/Types.h"

struct Poly1305State {
  u64 r[3];   // clamped key half, 44/44/42-bit limbs
  u64 r2[3];  // r^2, r^3 and r^4 mod 2^130 - 5, for four blocks per step
  u64 r3[3];
  u64 r4[3];
  u64 rHigh[4][3];  // r^5 .. r^8, made when a long input first needs them
  u8 haveHigh;
  u64 h[3];      // accumulator, same limbs
  u64 pad[2];    // s, little-endian words
  u32 leftover;  // bytes in buffer, 0..15
  u8 buffer[16];
  u8 final;  // set while the padded last block is processed
};

namespace Poly1305 {
constexpr u32 kKeyBytes = 32;
constexpr u32 kTagBytes = 16;
void Init(Poly1305State& state, const u8 key[32]);
void Update(Poly1305State& state, const u8* bytes, u64 length);
void Finish(Poly1305State& state, u8 tag[16]);
// One call: Init, Update, Finish.
void Mac(const u8 key[32], const u8* bytes, u64 length, u8 tag[16]);
}  // namespace Poly1305
