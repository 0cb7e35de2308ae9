// The Poly1305 one-time authenticator (RFC 8439 section 2.5), fed incrementally.
//
// A state is set up with a fresh 32-byte one-time key per message (bytes 0-15 r, clamped; 16-31 s),
// fed with any number of `Update` calls and closed with `Finish`, which writes the 16-byte tag and wipes
// the state. The accumulator and r live in five 26-bit limbs. No allocation, no shared state.
#pragma once
#include "Core/Base/Types.h"

struct Poly1305State {
  u32 r[5];      // clamped key half, 26-bit limbs
  u32 h[5];      // accumulator, 26-bit limbs
  u32 pad[4];    // s, little-endian words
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
