// Storage of the named-colour table and the whitespace tokenizers of colour texts.
//
// `NamedColours` is the process-wide vector of 48-byte colour records that the UI colour loader fills
// from "ui/colors.xml" and that colour lookups search. It stays sorted by name: the names are compared
// over the length of the shorter one without regard to (ASCII) case, and when that part is equal the
// shorter name comes first. Records do not own their names: the loader keeps the texts alive as long
// as the records (they come from the name table).
//
// The tokenizers split a colour text (red, green, blue and alpha written as separate numbers) into
// copies of its words; they differ from the general tokenizer only in how much input they look at and
// how many tokens they make.
//
// Threads: the table belongs to the main thread (the loader and the lookups); no lock. Tokenizers are
// plain objects of their caller.
#pragma once
#include <cstring>
#include <type_traits>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Colors/NamedColorTable.h"
#include "Core/Text/TextUtil.h"

// The records are the colour module's entries (NamedColorTable.h); this storage moves, clears and
// orders them by name and reads nothing else of them.
using NamedColourRecord = NamedColorEntry;
static_assert(std::is_trivially_copyable_v<NamedColourRecord>, "records move as bytes");

namespace NamedColours {
inline StringView NameOf(const NamedColourRecord& r) { return StringView(r.name, r.nameLength); }
constexpr u32 kMaxCount = 0x7FFFFFFE;

// Negative, 0 or positive: the table's order of names.
int CompareNames(StringView a, StringView b);

// The records, sorted by name; the pointers stay valid until the next InsertAt, Grow or Clear.
NamedColourRecord* Begin();
NamedColourRecord* End();
u32 Count();
u32 Capacity();

// The first record in [first, last) whose name is not ordered before `name`.
NamedColourRecord* LowerBound(NamedColourRecord* first, NamedColourRecord* last, StringView name);
// The record in [first, last) with that name (equal without regard to case), or last.
NamedColourRecord* Find(NamedColourRecord* first, NamedColourRecord* last, StringView name);
// Inserts a copy of the record before `position` (a record of the table or End()); the storage
// doubles when full (1 when empty; growing past kMaxCount is a broken invariant) and is 16-byte
// aligned. Returns the inserted record.
NamedColourRecord* InsertAt(NamedColourRecord* position, const NamedColourRecord& record);
// Appends `count` records cleared to zero.
void Grow(u32 count);
// Inserts at the record's place in the order; a record with an equal name is replaced.
NamedColourRecord* InsertSorted(const NamedColourRecord& record);
// Replaces the whole table with `count` records already in name order.
void Assign(const NamedColourRecord* records, u32 count);
// Empties the table and frees its storage.
void Clear();

inline NamedColourRecord* Find(StringView name) { return Find(Begin(), End(), name); }
}  // namespace NamedColours

// The separators of colour texts: blank, tab, line feed and carriage return.
const CharSet& ColourTextSeparators();

// Splits at most the first InputChars characters of a text into at most MaxTokens tokens. Separators
// between tokens are skipped (no empty tokens from runs of them). A token that starts with a double or
// single quote runs to the same quote, which is not part of it (an unclosed quote runs to the end of
// the considered input); any other token ends at the next separator or quote. Each token is copied,
// terminated, into the tokenizer's own buffer; its offset is where its text starts in the input.
template <u32 InputChars, u32 MaxTokens>
class WhitespaceTokenizer {
 public:
  static constexpr u32 kInputChars = InputChars;
  static constexpr u32 kMaxTokens = MaxTokens;

  struct Token {
    StringView text;  // into the tokenizer's buffer, NUL-terminated
    u32 offset;
  };

  u32 Split(StringView input, const CharSet& separators) {
    m_count = 0;
    m_buffer[0] = 0;
    if (!input.ptr || input.len == 0) return 0;
    const u32 len = input.len < InputChars ? input.len : InputChars;
    const char* s = input.ptr;
    u32 i = 0, used = 0;
    while (m_count < MaxTokens) {
      while (i < len && separators.Has(s[i])) ++i;
      if (i >= len) break;
      u32 start, end;
      if (s[i] == '"' || s[i] == '\'') {
        const char quote = s[i];
        start = end = i + 1;
        while (end < len && s[end] != quote) ++end;
        i = end < len ? end + 1 : end;
      } else {
        start = end = i;
        while (end < len && !separators.Has(s[end]) && s[end] != '"' && s[end] != '\'') ++end;
        i = end;
      }
      const u32 n = end - start;
      std::memcpy(m_buffer + used, s + start, n);
      m_buffer[used + n] = 0;
      m_tokens[m_count++] = {StringView(m_buffer + used, n), start};
      used += n + 1;
    }
    return m_count;
  }

  u32 Count() const { return m_count; }
  const Token& operator[](u32 i) const { return m_tokens[i]; }
  const Token* begin() const { return m_tokens; }
  const Token* end() const { return m_tokens + m_count; }

 private:
  // The considered characters, at most, plus one terminator per token.
  char m_buffer[InputChars + MaxTokens];
  Token m_tokens[MaxTokens];
  u32 m_count = 0;
};

// Red, green, blue and alpha as byte values.
using ColourBytesTokenizer = WhitespaceTokenizer<32, 4>;
// Up to eight colour values (two colours of four channels).
using ColourValuesTokenizer = WhitespaceTokenizer<64, 8>;
