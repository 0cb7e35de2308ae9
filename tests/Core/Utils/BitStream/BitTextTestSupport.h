// A stream's bits as a text of 0s and 1s (each byte's high bit first), from bit `from` to its end: the
// form in which the bit-exact tests compare what was written.
#pragma once

#include <string>

#include "Core/Utils/BitStream/BitStream.h"

namespace bitstreamtest {
inline std::string BitText(const BitStream& s, u32 from = 0) {
  std::string t;
  for (u32 i = from; i < s.bitsUsed; ++i) t += (s.data[i / 8] & (0x80 >> (i % 8))) ? '1' : '0';
  return t;
}
}  // namespace bitstreamtest
