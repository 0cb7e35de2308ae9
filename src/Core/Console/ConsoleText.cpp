#include "Core/Console/ConsoleText.h"

#include <cstring>

namespace ConsoleText {

namespace {
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
}  // namespace

namespace {
// 'A'..'Z' lowered in each byte of a word; other bytes (non-ASCII included) unchanged. The additions
// work on 7-bit values, so no carry crosses into the next byte.
inline u64 LowerWord(u64 x) {
  constexpr u64 kOnes = 0x0101010101010101ull;
  const u64 low7 = x & (0x7F * kOnes);
  const u64 atLeastA = low7 + (0x80 - 'A') * kOnes;
  const u64 aboveZ = low7 + (0x7F - 'Z') * kOnes;
  const u64 upper = ~x & (atLeastA ^ aboveZ) & (0x80 * kOnes);
  return x | (upper >> 2);
}
inline u64 LoadWord(const char* p) {
  u64 v;
  std::memcpy(&v, p, 8);
  return v;
}
}  // namespace

bool EqualsNoCase(const char* a, const char* b, u32 length) {
  u32 i = 0;
  for (; i + 8 <= length; i += 8)
    if (LowerWord(LoadWord(a + i)) != LowerWord(LoadWord(b + i))) return false;
  for (; i < length; ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace ConsoleText
