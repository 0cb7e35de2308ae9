// The parameter text of animation frame commands over any bytes.
//
// Input: a byte of the token limit (0-40: past 32 the tokenizer keeps 32), two bytes of the character
// limit, then the text (read up to its first zero byte). Invariants: at most min(limit, 32) tokens,
// each inside the first `maxChars` characters, in order without overlap; a token that follows a quote
// holds no such quote and any other holds no separator or quote; the bytes between tokens are
// separators or quotes only; fewer tokens than the limit means the text is used up. Each token reads
// as an integer within 32 bits that matches a plain decimal reading with saturation.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "Game/GameEntity/FrameCommands.h"

using fuzz::Require;

namespace {

bool Separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool Quote(char c) { return c == '"' || c == '\''; }

i64 ReferenceInt(StringView t) {
  u32 i = 0;
  while (i < t.len && Separator(t.ptr[i])) ++i;
  bool negative = false;
  if (i < t.len && (t.ptr[i] == '-' || t.ptr[i] == '+')) negative = t.ptr[i++] == '-';
  i64 v = 0;
  for (; i < t.len && t.ptr[i] >= '0' && t.ptr[i] <= '9'; ++i) v = v > (i64(1) << 40) ? v : v * 10 + (t.ptr[i] - '0');
  v = negative ? -v : v;
  return v > 2147483647 ? 2147483647 : v < -2147483648ll ? -2147483648ll : v;
}

}  // namespace

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1u << 16)) return 0;
  const u32 maxTokens = data[0] % 41;
  const u32 maxChars = static_cast<u32>(data[1]) | static_cast<u32>(data[2]) << 8;
  // A copy of exactly the input's size plus the terminator, so that a read past it is caught.
  const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);
  const char* p = text.c_str();
  u32 end = 0;
  while (end < maxChars && p[end]) ++end;

  FrameCommandTokens tokens;
  const u32 n = TokenizeFrameCommand(p, maxTokens, maxChars, tokens);
  const u32 limit = maxTokens < FrameCommandTokens::kMax ? maxTokens : FrameCommandTokens::kMax;
  Require(n <= limit);
  u32 at = 0;  // end of the previous token (or its closing quote)
  for (u32 k = 0; k < n; ++k) {
    const StringView t = tokens.token[k];
    const u32 start = static_cast<u32>(t.ptr - p);
    Require(start >= at && start + t.len <= end);
    const bool quoted = start > 0 && Quote(p[start - 1]) && start - 1 >= at;
    for (u32 i = at; i + (quoted ? 1 : 0) < start; ++i) Require(Separator(p[i]));
    for (u32 i = 0; i < t.len; ++i) {
      if (quoted)
        Require(t.ptr[i] != p[start - 1]);
      else
        Require(!Separator(t.ptr[i]) && !Quote(t.ptr[i]));
    }
    at = start + t.len;
    if (quoted && at < end) {
      Require(p[at] == p[start - 1]);
      ++at;
    }
    Require(ParseFrameCommandInt(t) == ReferenceInt(t));
  }
  if (n < limit)
    for (u32 i = at; i < end; ++i) Require(Separator(p[i]));
  Require(TokenizeFrameCommand(nullptr, maxTokens, maxChars, tokens) == 0);
  return 0;
}
