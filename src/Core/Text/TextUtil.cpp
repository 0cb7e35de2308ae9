/*
 * Splits, matches and compares text held as pointer-and-length views, so no terminator is needed.
 * NextSplitPart keeps its whole state in the caller's pos, which lets SplitString and the
 * tokenizer simply loop over it. Natural ordering and case-folded search share the small character
 * helpers, and case-folded equality is built on the search.
 */
#include "Core/Text/TextUtil.h"

#include <cstring>

namespace {
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline bool IsQuote(char c) { return c == '"' || c == '\''; }
}  // namespace

bool NextSplitPart(StringView text, const CharSet& separators, u32 flags, u32& pos, StringView& part) {
  const bool quotes = (flags & kSplitQuotes) != 0;
  const bool skip = (flags & kSplitSkipEmpty) != 0;
  const u32 n = text.len;
  const char* s = text.ptr;
  u32 i = pos;
  if (skip)
    while (i < n && separators.Has(s[i])) ++i;
  if (i >= n) {
    pos = n;
    return false;
  }
  if (quotes && IsQuote(s[i])) {
    const char q = s[i];
    const u32 start = i + 1;
    u32 j = start;
    while (j < n && s[j] != q) ++j;
    part = StringView(s + start, j - start);
    // After an unclosed quote j is already n, so the position must not move one further.
    i = j < n ? j + 1 : n;
  } else {
    u32 j = i;
    while (j < n && !separators.Has(s[j]) && !(quotes && IsQuote(s[j]))) ++j;
    part = StringView(s + i, j - i);
    i = j;
  }
  // One separator at most is taken here, so "a,,b" gives "a", "" and "b". With kSplitSkipEmpty it
  // is left for the skip at the start of the next call.
  if (!skip && i < n && separators.Has(s[i])) ++i;
  pos = i;
  return true;
}

u32 SplitString(StringView text, const CharSet& separators, u32 flags, Vector<StringView>& out, u32 maxParts) {
  u32 count = 0, pos = 0;
  StringView part;
  while ((!maxParts || count < maxParts) && NextSplitPart(text, separators, flags, pos, part)) {
    out.PushBack(part);
    ++count;
  }
  return count;
}

bool WildcardMatchView(StringView text, StringView pattern) {
  constexpr u32 kNone = 0xFFFFFFFFu;
  u32 t = 0, p = 0;
  u32 starP = kNone, starT = 0;
  // "abcbd" against "*bd": the 'b' at 1 fits, 'c' is not 'd', so the star absorbs one more
  // character and matching restarts at 2, until "bd" fits at 3.
  while (t < text.len) {
    if (p < pattern.len && pattern.ptr[p] == '*') {
      // Remember only the last star: on a mismatch the pattern resumes after it.
      starP = p++;
      starT = t;
    } else if (p < pattern.len && (pattern.ptr[p] == '?' || pattern.ptr[p] == text.ptr[t])) {
      ++t;
      ++p;
    } else if (starP != kNone) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.len && pattern.ptr[p] == '*') ++p;
  // Once the text is used up, whatever is left of the pattern may only be stars.
  return p == pattern.len;
}

bool WildcardMatch(const char* text, const char* pattern) {
  return WildcardMatchView(StringView(text), StringView(pattern));
}

int CompareNatural(StringView a, StringView b) {
  u32 i = 0, j = 0;
  while (i < a.len && j < b.len) {
    const char ca = a.ptr[i], cb = b.ptr[j];
    const bool da = IsDigit(ca), db = IsDigit(cb);
    if (da && db) {
      u32 ei = i, ej = j;
      while (ei < a.len && IsDigit(a.ptr[ei])) ++ei;
      while (ej < b.len && IsDigit(b.ptr[ej])) ++ej;
      u32 zi = i, zj = j;
      while (zi < ei && a.ptr[zi] == '0') ++zi;
      while (zj < ej && b.ptr[zj] == '0') ++zj;
      // Compared as digit strings: runs of any length, no overflow.
      const u32 la = ei - zi, lb = ej - zj;
      // Without leading zeros the longer run is the larger number: "file10" sorts after "file9"
      // because two digits beat one.
      if (la != lb) return la < lb ? -1 : 1;
      int c = la ? std::memcmp(a.ptr + zi, b.ptr + zj, la) : 0;
      if (c) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    // Exactly one side is a digit here, and that side sorts first.
    if (da != db) return da ? -1 : 1;
    // Compared as unsigned bytes, so bytes from 0x80 up sort after ASCII even where char is
    // signed.
    const u8 fa = static_cast<u8>(Lower(ca)), fb = static_cast<u8>(Lower(cb));
    if (fa != fb) return fa < fb ? -1 : 1;
    ++i;
    ++j;
  }
  const bool restA = i < a.len, restB = j < b.len;
  return restA == restB ? 0 : (restA ? 1 : -1);
}

bool TextEqualsNoCase(StringView a, StringView b) {
  // With equal lengths position 0 is the only possible hit. Two empty texts need their own test
  // because the search returns -1 for an empty text.
  return a.len == b.len && (a.len == 0 || FindSubstringNoCase(a, b) == 0);
}

i32 FindSubstringNoCase(StringView text, StringView search) {
  if (text.len == 0) return -1;
  if (search.len == 0) return 0;
  if (search.len > text.len) return -1;
  const char first = Lower(search.ptr[0]);
  for (u32 i = 0; i + search.len <= text.len; ++i) {
    if (Lower(text.ptr[i]) != first) continue;
    u32 k = 1;
    while (k < search.len && Lower(text.ptr[i + k]) == Lower(search.ptr[k])) ++k;
    if (k == search.len) return static_cast<i32>(i);
  }
  return -1;
}
