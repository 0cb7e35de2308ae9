// Small integer helpers shared by the containers: powers of two and base-2 logarithms.
// Pure functions, any thread.
#pragma once
#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"

// The smallest i with 2^i >= n (1 -> 0, 1024 -> 10). n = 0 is a caller's error.
inline u32 CeilLog2(u32 n) {
  CORE_CHECK(n != 0);
  return n == 1 ? 0u : 32u - static_cast<u32>(__builtin_clz(n - 1));
}

// The smallest power of two strictly above n (0 -> 1, 31 -> 32, 32 -> 64).
inline u64 NextPowerOfTwoAbove(u64 n) { return n == 0 ? 1u : u64(1) << (64 - __builtin_clzll(n)); }

// The smallest power of two at or above n (n > 0).
inline u64 RoundUpPowerOfTwo(u64 n) { return n <= 1 ? 1u : u64(1) << (64 - __builtin_clzll(n - 1)); }

constexpr bool IsPowerOfTwo(u64 n) { return n != 0 && (n & (n - 1)) == 0; }
