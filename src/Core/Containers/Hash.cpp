#include "Core/Containers/Hash.h"

namespace {
inline u32 Load32(const u8* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;  // little-endian machines only
}

// The block and tail steps shared by the one-shot hash and the running state.
inline u32 MurmurMix(const u8* p, u32 n, u32 h) {
  while (n >= 4) {
    u32 k = Load32(p);
    k *= kMurmurM;
    k ^= k >> 24;
    k *= kMurmurM;
    h = (h * kMurmurM) ^ k;
    p += 4;
    n -= 4;
  }
  switch (n) {
    case 3: h ^= u32(p[2]) << 16; [[fallthrough]];
    case 2: h ^= u32(p[1]) << 8; [[fallthrough]];
    case 1: h ^= u32(p[0]); h *= kMurmurM;
  }
  return h;
}
}  // namespace

u32 MurmurHash2(const void* data, u32 length, u32 seed) {
  return MurmurHash2Final(MurmurMix(static_cast<const u8*>(data), length, seed ^ length));
}

void HashState::AddBytes(const void* data, u32 n) {
  u32 h = running;
  if (h == 0) h = seed ^ n;
  running = MurmurMix(static_cast<const u8*>(data), n, h);
}
