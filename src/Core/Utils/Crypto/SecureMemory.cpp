#include "Core/Utils/Crypto/SecureMemory.h"

#include <cstring>

bool SecureEqual(const void* a, const void* b, size_t bytes) {
  const u8* x = static_cast<const u8*>(a);
  const u8* y = static_cast<const u8*>(b);
  u64 acc = 0;
  size_t i = 0;
  // Wide blocks, then words, then the tail bytes; the accumulated difference decides at the end only.
  for (; i + 32 <= bytes; i += 32) {
    u64 p[4], q[4];
    std::memcpy(p, x + i, 32);
    std::memcpy(q, y + i, 32);
    acc |= (p[0] ^ q[0]) | (p[1] ^ q[1]) | (p[2] ^ q[2]) | (p[3] ^ q[3]);
  }
  for (; i + 8 <= bytes; i += 8) {
    u64 p, q;
    std::memcpy(&p, x + i, 8);
    std::memcpy(&q, y + i, 8);
    acc |= p ^ q;
  }
  for (; i < bytes; ++i) acc |= static_cast<u64>(x[i] ^ y[i]);
  // Fold to one bit without a data-dependent branch.
  acc |= acc >> 32;
  acc |= acc >> 16;
  acc |= acc >> 8;
  return ((acc & 0xFF) - 1) >> 63;
}

void SecureWipe(void* data, size_t bytes) {
  if (bytes == 0) return;
  std::memset(data, 0, bytes);
  // The barrier makes the stores observable, so they survive dead-store elimination.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}
