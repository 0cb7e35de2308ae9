// Small helpers of the security tests: hex conversion and a deterministic byte source.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "Core/Base/Types.h"

namespace SecureTest {

// Characters that are not hex digits are skipped between pairs, so "0A 1B" gives 0x0A, 0x1B. The
// two digits of a pair must stand together.
inline std::vector<u8> FromHex(const char* hex) {
  std::vector<u8> out;
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (const char* p = hex; *p;) {
    if (nib(*p) < 0) {
      ++p;
      continue;
    }
    out.push_back(static_cast<u8>(nib(p[0]) * 16 + nib(p[1])));
    p += 2;
  }
  return out;
}

// Writes the high half of each byte first, in capitals: 0x0A, 0xF3 becomes "0AF3".
inline std::string ToHex(const u8* data, size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[data[i] >> 4];
    s += digits[data[i] & 15];
  }
  return s;
}

// splitmix64: reproducible test data.
struct TestRng {
  u64 state;
  explicit TestRng(u64 seed) : state(seed) {}
  u64 Next() {
    u64 z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  void Fill(void* out, size_t n) {
    u8* p = static_cast<u8*>(out);
    // Each byte uses up one Next() call and keeps its low 8 bits, so two fills of 4 bytes give the
    // same data as one of 8.
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<u8>(Next());
  }
};

}  // namespace SecureTest
