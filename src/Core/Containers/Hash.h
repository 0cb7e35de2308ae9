// Hashes of names and byte ranges.
//
// FNV-1a 32 keys strings, remote-call names, console names and UI names; every byte is sign-extended
// to 32 bits before the exclusive-or (so 0xE9 is mixed in as 0xFFFFFFE9), which the stored tables
// and the other end of the wire rely on. `HashBytes64` keys class, type and enum names and the name
// table; it is constexpr so that static descriptors get the same value at build time as at run time.
// `MurmurHash2` is the published 32-bit hash used for packets and group assignment.
// All functions are pure and may run on any thread.
#pragma once
#include <cstring>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

namespace HashDetail {
constexpr u32 kFnvOffset = 0x811c9dc5u;
constexpr u32 kFnvPrime = 16777619u;

constexpr u32 FnvStep(u32 h, char c) {
  return (h ^ static_cast<u32>(static_cast<i32>(static_cast<i8>(c)))) * kFnvPrime;
}
constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
}  // namespace HashDetail

// FNV-1a 32 over all bytes, bytes sign-extended.
constexpr u32 Fnv1a32(const char* data, u32 length, u32 h = HashDetail::kFnvOffset) {
  for (u32 i = 0; i < length; ++i) h = HashDetail::FnvStep(h, data[i]);
  return h;
}
constexpr u32 Fnv1a32(StringView s) { return Fnv1a32(s.ptr, s.len); }

// The same with 'A'..'Z' folded to lower case first: the key of names looked up without regard to
// case (localisation keys, console variables).
constexpr u32 Fnv1a32Lower(const char* data, u32 length, u32 h = HashDetail::kFnvOffset) {
  for (u32 i = 0; i < length; ++i) h = HashDetail::FnvStep(h, HashDetail::AsciiLower(data[i]));
  return h;
}
constexpr u32 Fnv1a32Lower(StringView s) { return Fnv1a32Lower(s.ptr, s.len); }

// The interned-string key: at most the first 64 bytes; a null pointer gives the offset basis.
constexpr u32 Fnv1a32Prefix64(const char* data, u32 length) {
  if (!data) return HashDetail::kFnvOffset;
  return Fnv1a32(data, length < 64 ? length : 64);
}

// ---- 64-bit name hash ----
namespace HashDetail {
constexpr u64 kK0 = 0x2d358dccaa6c78a5ull;
constexpr u64 kK1 = 0x8bb84b93962eacc9ull;
constexpr u64 kK2 = 0x4b33a62ed433d4a3ull;
constexpr u64 kK3 = 0x4d5a2da51de1aa47ull;
constexpr u64 kStartState = 0x9798dc52acbe92bdull;

constexpr u64 Mix(u64 x, u64 y) {
  unsigned __int128 p = static_cast<unsigned __int128>(x) * y;
  return static_cast<u64>(p) ^ static_cast<u64>(p >> 64);
}
constexpr u64 Read32(const char* p) {
  if (std::is_constant_evaluated()) {
    return u64(u8(p[0])) | u64(u8(p[1])) << 8 | u64(u8(p[2])) << 16 | u64(u8(p[3])) << 24;
  }
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}
constexpr u64 Read64(const char* p) {
  if (std::is_constant_evaluated()) return Read32(p) | Read32(p + 4) << 32;
  u64 v;
  std::memcpy(&v, p, 8);
  return v;
}
}  // namespace HashDetail

constexpr u64 HashBytes64(const char* data, u64 length) {
  using namespace HashDetail;
  u64 state = kStartState;
  u64 a = 0, b = 0;
  if (length <= 16) {
    if (length >= 4) {
      const u64 k = (length / 8) * 4;
      a = (Read32(data) << 32) | Read32(data + k);
      b = (Read32(data + length - 4) << 32) | Read32(data + length - 4 - k);
    } else if (length > 0) {
      a = (u64(u8(data[0])) << 16) | (u64(u8(data[length / 2])) << 8) | u64(u8(data[length - 1]));
    }
  } else {
    const char* p = data;
    u64 rest = length;
    if (rest >= 48) {
      u64 lane1 = state, lane2 = state;
      do {
        state = Mix(Read64(p) ^ kK1, Read64(p + 8) ^ state);
        lane1 = Mix(Read64(p + 16) ^ kK2, Read64(p + 24) ^ lane1);
        lane2 = Mix(Read64(p + 32) ^ kK3, Read64(p + 40) ^ lane2);
        p += 48;
        rest -= 48;
      } while (rest >= 48);
      state ^= lane1 ^ lane2;
    }
    while (rest > 16) {
      state = Mix(Read64(p) ^ kK1, Read64(p + 8) ^ state);
      p += 16;
      rest -= 16;
    }
    a = Read64(data + length - 16);
    b = Read64(data + length - 8);
  }
  unsigned __int128 p = static_cast<unsigned __int128>(a ^ kK1) * (b ^ state);
  return Mix(static_cast<u64>(p) ^ kK0 ^ length, static_cast<u64>(p >> 64) ^ kK1);
}
constexpr u64 HashBytes64(StringView s) { return HashBytes64(s.ptr, s.len); }

// ---- MurmurHash3 finalisers ----
// The avalanche steps that end MurmurHash3, used alone to spread integer keys over tables.
constexpr u32 MurmurFinalize32(u32 h) {
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}
constexpr u64 MurmurFinalize64(u64 x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  x ^= x >> 33;
  return x;
}

// ---- MurmurHash2 ----
constexpr u32 kMurmurM = 0x5bd1e995u;

u32 MurmurHash2(const void* data, u32 length, u32 seed);
// The final avalanche of MurmurHash2, for callers that hash incrementally with `HashState`.
inline u32 MurmurHash2Final(u32 h) {
  h ^= h >> 13;
  h *= kMurmurM;
  h ^= h >> 15;
  return h;
}

// Incremental MurmurHash2 body: the first call seeds the running value with seed ^ n; every call
// mixes whole 4-byte blocks and its own 1-3 tail bytes. There is no final mix: the caller applies
// `MurmurHash2Final` (or not) when done. One call over a whole buffer, then the final mix, equals
// `MurmurHash2`.
struct HashState {
  u32 seed = 0;
  u32 running = 0;
  void AddBytes(const void* data, u32 n);
};

namespace Hash {
inline u32 MurmurHash2(const void* data, u32 length, u32 seed) { return ::MurmurHash2(data, length, seed); }
inline void MurmurHash2Add(HashState& state, const void* data, u32 n) { state.AddBytes(data, n); }
}  // namespace Hash
