// Bits as '0'/'1' text for golden wire checks: MSB first, integers as little-endian bytes.
#pragma once
#include <string>

#include "Core/Base/Types.h"
#include "Core/Utils/BitStream/BitStream.h"

namespace so_test_kit {

inline std::string Bits(u64 v, u32 n) {
  std::string out;
  for (u32 i = n; i-- > 0;) out += ((v >> i) & 1) ? '1' : '0';
  return out;
}

// Integers on the wire are little-endian bytes, each byte MSB first.
inline std::string LE(u64 v, u32 bytes) {
  std::string out;
  for (u32 i = 0; i < bytes; ++i) out += Bits((v >> (8 * i)) & 0xFF, 8);
  return out;
}

// The written bits of a stream from bit `from` on.
inline std::string BitText(const BitStream& s, u32 from) {
  std::string out;
  for (u32 i = from; i < s.bitsUsed; ++i) out += ((s.data[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
  return out;
}

}  // namespace so_test_kit
