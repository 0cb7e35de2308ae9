// Splitting, wildcard matching, natural ordering and case-folded search over text views.
// Case folding is ASCII only ('A'..'Z'). Pure functions, any thread.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

// A set of byte values as a 256-bit mask.
struct CharSet {
  u64 bits[4] = {};

  constexpr CharSet() = default;
  // Every character of a NUL-terminated text.
  constexpr CharSet(const char* chars) {
    for (; chars && *chars; ++chars) Add(*chars);
  }
  constexpr void Add(char c) {
    const u8 b = static_cast<u8>(c);
    bits[b >> 6] |= u64(1) << (b & 63);
  }
  constexpr bool Has(char c) const {
    const u8 b = static_cast<u8>(c);
    return (bits[b >> 6] >> (b & 63)) & 1;
  }
};

enum SplitFlags : u32 {
  // A part that begins with a double or single quote runs to the next equal quote and is stored
  // without the quotes (to the end when unclosed); an unquoted part also ends at a quote.
  kSplitQuotes = 1,
  // Runs of separators are skipped: no empty parts, leading separators ignored.
  kSplitSkipEmpty = 2,
};

// Splits text at any separator and appends the parts (views into text, not trimmed) to out.
// Without kSplitSkipEmpty one separator is consumed after each part, so neighbouring separators
// give an empty part. maxParts > 0 stops after that many parts (the rest of the text is not
// looked at). Returns the number of parts appended.
u32 SplitString(StringView text, const CharSet& separators, u32 flags, Vector<StringView>& out, u32 maxParts = 0);
// One step of that split: the next part of text from pos on (a view into text), with pos moved past
// it and the separator that ends it. False, with no part, at the end of the text.
bool NextSplitPart(StringView text, const CharSet& separators, u32 flags, u32& pos, StringView& part);

// Whole-text match, case-sensitive: '*' any run (also none), '?' one character, others themselves.
bool WildcardMatchView(StringView text, StringView pattern);
// The same over NUL-terminated texts (null = empty).
bool WildcardMatch(const char* text, const char* pattern);

// Natural order: negative, 0 or positive. Letters compare without case, digit runs by numeric value
// (leading zeros ignored), a digit sorts before any other character, a proper prefix sorts first.
int CompareNatural(StringView a, StringView b);
inline int NaturalCompare(StringView a, StringView b) { return CompareNatural(a, b); }

// Position of the first occurrence of search in text, ASCII case folded; -1 when absent or when
// text is empty; 0 for an empty search in a non-empty text.
i32 FindSubstringNoCase(StringView text, StringView search);
// Equal texts, ASCII case folded (two empty texts are equal).
bool TextEqualsNoCase(StringView a, StringView b);
