/*
 * Checks conversion of UTF-8 to UTF-16, cutting at character boundaries, decoding of single code
 * points and validation. The rows sit on the edges of the encoding: the first and last value of a
 * length, surrogates, overlong forms and sequences that end early. The functions treat bad input
 * differently: conversion puts '#' in its place, decoding returns a replacement value with a
 * length, and validation just says no.
 */
#include "Core/Text/Utf8.h"

#include <gtest/gtest.h>

#include <vector>

namespace Core_Text_Utf8_test {
namespace {
// Converts into a buffer one unit larger than the stated capacity. The extra unit keeps its fill
// value 0xAAAA unless the converter writes too far.
std::vector<u16> ToUtf16(const char* s, u32 len, u32 capacity = 64) {
  std::vector<u16> buf(capacity + 1, 0xAAAA);
  u32 n = Utf8ToUtf16(buf.data(), capacity, StringView(s, len));
  // With no capacity there is no room even for the terminator, so none is expected.
  if (capacity) {
    EXPECT_EQ(buf[n], 0u) << "terminator";
  }
  EXPECT_EQ(buf[capacity], 0xAAAA) << "wrote past the capacity";
  return std::vector<u16>(buf.begin(), buf.begin() + n);
}
using Units = std::vector<u16>;
}  // namespace

// A sequence that starts well and then breaks off gives one '#', but bytes that can never form a
// character give one each: "\xe2\x82" before "A" is a single '#', the surrogate "\xed\xa0\x80" is
// three. A valid four-byte character also becomes one '#', not a surrogate pair.
TEST(Utf8ToUtf16, SequencesAndMalformedInput) {
  struct Case {
    const char* text;
    u32 len;
    Units units;
  } cases[] = {
      {"", 0, {}},
      {"Az", 2, {'A', 'z'}},
      {"\xc3\xa9", 2, {0xE9}},
      {"\xe2\x82\xac", 3, {0x20AC}},
      {"\xef\xbf\xbf", 3, {0xFFFF}},
      {"\xf0\x9f\x98\x80!", 5, {'#', '!'}},  // four-byte sequence: one '#'
      {"\x80", 1, {'#'}},                    // stray continuation byte
      {"\xc3", 1, {'#'}},                    // cut at the end
      {"\xc3"
       "A",
       2,
       {'#', 'A'}},  // the next character survives
      {"\xe2\x82"
       "A",
       3,
       {'#', 'A'}},                                   // a broken prefix is one '#'
      {"\xc0\xaf", 2, {'#', '#'}},                    // overlong
      {"\xed\xa0\x80", 3, {'#', '#', '#'}},           // surrogate
      {"\xf4\x90\x80\x80", 4, {'#', '#', '#', '#'}},  // above U+10FFFF
      {"\xf8\x88\x80\x80\x80", 5, {'#', '#', '#', '#', '#'}},
      {"a\0b", 3, {'a', 0, 'b'}},  // the view's length counts, not NULs
  };
  for (const Case& c : cases) EXPECT_EQ(ToUtf16(c.text, c.len), c.units) << c.text;
}

TEST(Utf8ToUtf16, CapacityIncludesTheTerminator) {
  // Of the 3 units one goes to the terminator, leaving "ab"; with a capacity of 1 only the
  // terminator fits.
  EXPECT_EQ(ToUtf16("abcd", 4, 3), (Units{'a', 'b'}));
  EXPECT_EQ(ToUtf16("abcd", 4, 1), Units{});
  u16 untouched = 0x5555;
  EXPECT_EQ(Utf8ToUtf16(&untouched, 0, "abc"), 0u);
  EXPECT_EQ(untouched, 0x5555);
}

// Characters end at bytes 1, 3, 6 and 10. A limit of 5 bytes falls inside the third character, so
// the cut moves back to 3 bytes and 2 characters. Whichever limit is reached first decides.
TEST(Utf8Truncate, CutsOnlyAtCharacterBoundaries) {
  const StringView text("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");  // 1 + 2 + 3 + 4 bytes
  struct Case {
    u32 maxBytes, maxChars, bytes, chars;
  } cases[] = {
      {10, 10, 10, 4}, {100, 100, 10, 4}, {0, 10, 0, 0}, {1, 10, 1, 1}, {2, 10, 1, 1}, {3, 10, 3, 2},
      {5, 10, 3, 2},   {6, 10, 6, 3},     {9, 10, 6, 3}, {10, 0, 0, 0}, {10, 2, 3, 2}, {10, 3, 6, 3},
  };
  for (const Case& c : cases) {
    Utf8Cut cut = Utf8Truncate(text, c.maxBytes, c.maxChars);
    EXPECT_EQ(cut.bytes, c.bytes) << c.maxBytes << "/" << c.maxChars;
    EXPECT_EQ(cut.chars, c.chars) << c.maxBytes << "/" << c.maxChars;
  }
  EXPECT_EQ(Utf8CharCount(text), 4u);
}

// The input has no length, so decoding must stop at the terminator. For a broken sequence the
// length tells how many bytes to step over.
TEST(DecodeUtf8CodePoint, Sequences) {
  struct Case {
    const char* text;
    u32 cp, len;
  } cases[] = {
      {"", 0, 0},
      {"A", 'A', 1},
      {"\xc3\xa9x", 0xE9, 2},
      {"\xe2\x82\xac", 0x20AC, 3},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"\xc3", kUtf8Replacement, 1},  // stops at the terminator
      {"\xe2\x82", kUtf8Replacement, 2},
      {"\xbf", kUtf8Replacement, 1},
  };
  for (const Case& c : cases) {
    // Preset to 99 so that the empty text has to store its length of 0.
    u32 len = 99;
    EXPECT_EQ(DecodeUtf8CodePoint(c.text, &len), c.cp) << c.text;
    EXPECT_EQ(len, c.len) << c.text;
  }
}

// Valid rows sit next to invalid neighbours: U+D7FF and U+E000 surround the surrogates, and
// "\xe0\xa0\x80" is the lowest three-byte form while "\xe0\x9f\xbf" is overlong.
TEST(Utf8IsValid, WellFormedness) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true},
      {"\xed\x9f\xbf", true},      // U+D7FF, just below the surrogates
      {"\xee\x80\x80", true},      // U+E000, just above
      {"\xe0\xa0\x80", true},      // U+0800, the first three-byte value
      {"\xf0\x90\x80\x80", true},  // U+10000
      {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
      {"\x80", false},
      {"\xc0\x80", false},  // overlong NUL
      {"\xc1\xbf", false},
      {"\xe0\x9f\xbf", false},      // overlong three-byte
      {"\xf0\x8f\xbf\xbf", false},  // overlong four-byte
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {"\xc3", false},  // ends inside a sequence
      {"\xe2\x82", false},
      {"ok\xffno", false},
      {"\xc3\xa9\xc3", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8::IsValid(c.text), c.valid) << c.text;
    // The other two names must give the same answer for the same text.
    EXPECT_EQ(IsValidUtf8(c.text), c.valid);
    EXPECT_EQ(Utf8_IsValid(c.text), c.valid);
  }
}
}  // namespace Core_Text_Utf8_test
