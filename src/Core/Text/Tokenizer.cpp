#include "Core/Text/Tokenizer.h"

#include <cstring>

namespace {
bool IsQuote(char c) { return c == '"' || c == '\''; }
}  // namespace

u32 SplitTokens(StringView input, const CharSet& separators, u32 flags, u32 inputChars, u32 maxTokens, char* buffer,
                TokenView* tokens) {
  buffer[0] = 0;
  if (!input.ptr || input.len == 0) return 0;
  const bool quotes = (flags & kSplitQuotes) != 0;
  const bool skipEmpty = (flags & kSplitSkipEmpty) != 0;
  const u32 len = input.len < inputChars ? input.len : inputChars;
  const char* s = input.ptr;
  u32 i = 0, used = 0, count = 0;
  while (count < maxTokens) {
    if (skipEmpty)
      while (i < len && separators.Has(s[i])) ++i;
    if (i >= len) break;
    u32 start, end;
    if (quotes && IsQuote(s[i])) {
      const char quote = s[i];
      start = end = i + 1;
      while (end < len && s[end] != quote) ++end;
      i = end < len ? end + 1 : end;
    } else {
      start = end = i;
      while (end < len && !separators.Has(s[end]) && !(quotes && IsQuote(s[end]))) ++end;
      i = end;
    }
    if (!skipEmpty && i < len && separators.Has(s[i])) ++i;
    const u32 n = end - start;
    std::memcpy(buffer + used, s + start, n);
    buffer[used + n] = 0;
    tokens[count++] = {StringView(buffer + used, n), start};
    used += n + 1;
  }
  return count;
}
