#include "Core/Text/Tokenizer.h"

#include <cstring>

u32 SplitTokens(StringView input, const CharSet& separators, u32 flags, u32 inputChars, u32 maxTokens, char* buffer,
                TokenView* tokens) {
  buffer[0] = 0;
  const StringView considered = input.Sub(0, inputChars);
  u32 pos = 0, used = 0, count = 0;
  StringView part;
  while (count < maxTokens && NextSplitPart(considered, separators, flags, pos, part)) {
    // The parts are disjoint pieces of the considered input, so the copies with their terminators fit
    // in inputChars + maxTokens bytes.
    std::memcpy(buffer + used, part.ptr, part.len);
    buffer[used + part.len] = 0;
    tokens[count++] = {StringView(buffer + used, part.len), static_cast<u32>(part.ptr - input.ptr)};
    used += part.len + 1;
  }
  return count;
}
