// Splitting a text into copied, NUL-terminated tokens with fixed storage and no heap.
//
// `SizedTokenizer<InputChars, MaxTokens>` looks at no more than the first InputChars characters of
// its input and makes no more than MaxTokens tokens; everything after that is not read. `Tokenizer`
// is the general size (512 characters, 32 tokens); the colour texts use smaller ones (ColorTable.h).
// Flags (SplitFlags of TextUtil.h):
//   kSplitQuotes     a token that begins with ' or " runs to the same quote, which is not part of
//                    it (an unclosed quote runs to the end of the considered input); an unquoted
//                    token also ends at a quote;
//   kSplitSkipEmpty  runs of separators give no empty tokens and leading separators are skipped.
// Without kSplitSkipEmpty each separator ends the token before it, so ",a,,b," gives "", "a", "",
// "b" (a separator at the end opens no further token). An empty text gives no token.
//
// Each token is copied, terminated, into the tokenizer's own buffer; its offset is where its text
// starts in the input (after the opening quote). The views stay valid until the next Split or the end
// of the tokenizer, which is therefore not copyable. Plain object of its caller; no shared state.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Text/TextUtil.h"

struct TokenView {
  StringView text;  // into the tokenizer's buffer, NUL-terminated
  u32 offset;       // of the text in the input
};

// The splitting itself over caller storage: `buffer` must hold inputChars + maxTokens bytes (the
// considered characters at most, plus one terminator per token) and `tokens` maxTokens entries.
// Returns the number of tokens.
u32 SplitTokens(StringView input, const CharSet& separators, u32 flags, u32 inputChars, u32 maxTokens, char* buffer,
                TokenView* tokens);

template <u32 InputChars, u32 MaxTokens>
class SizedTokenizer {
 public:
  static_assert(InputChars > 0 && MaxTokens > 0);
  static constexpr u32 kInputChars = InputChars;
  static constexpr u32 kMaxTokens = MaxTokens;
  using Token = TokenView;

  SizedTokenizer() = default;
  SizedTokenizer(const SizedTokenizer&) = delete;
  SizedTokenizer& operator=(const SizedTokenizer&) = delete;

  // Most callers want quotes and no empty tokens, hence the default.
  u32 Split(StringView input, const CharSet& separators, u32 flags = kSplitQuotes | kSplitSkipEmpty) {
    m_count = SplitTokens(input, separators, flags, InputChars, MaxTokens, m_buffer, m_tokens);
    return m_count;
  }

  u32 Count() const { return m_count; }
  const Token& operator[](u32 i) const { return m_tokens[i]; }
  StringView Text(u32 i) const { return m_tokens[i].text; }
  const Token* begin() const { return m_tokens; }
  const Token* end() const { return m_tokens + m_count; }

 private:
  char m_buffer[InputChars + MaxTokens] = {};
  Token m_tokens[MaxTokens];
  u32 m_count = 0;
};

using Tokenizer = SizedTokenizer<512, 32>;
