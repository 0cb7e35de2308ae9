/*
 * Checks splitting, wildcard matching, natural ordering and case-blind search and comparison, each
 * with a table of short texts. The split tests go through a helper that copies the resulting views
 * into owned strings, so a row can be compared as one value. Where two functions do the same job,
 * the same rows are put through both so that they cannot drift apart.
 */
#include "Core/Text/TextUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Core_Text_TextUtil_test {
namespace {
// Returns the parts as strings, and on the way checks that the returned count equals the number of
// parts stored. A maxParts of 0 sets no limit.
std::vector<std::string> Split(const char* text, const char* seps, u32 flags, u32 maxParts = 0) {
  Vector<StringView> parts;
  u32 n = SplitString(StringView(text), CharSet(seps), flags, parts, maxParts);
  std::vector<std::string> r;
  for (StringView p : parts) r.emplace_back(p.ptr, p.len);
  EXPECT_EQ(n, r.size());
  return r;
}
using Parts = std::vector<std::string>;
}  // namespace

// Without flags a separator closes the part before it and opens nothing at the end of the text: in
// "a,," the first comma ends "a", the second ends an empty part, and the result is two parts, not
// three.
TEST(SplitString, Modes) {
  struct Case {
    const char* text;
    const char* seps;
    u32 flags;
    Parts parts;
  } cases[] = {
      // Plain: one separator consumed after each part, so neighbours give empty parts.
      {"", ",", 0, {}},
      {"a", ",", 0, {"a"}},
      {"a,b", ",", 0, {"a", "b"}},
      {"a,,b", ",", 0, {"a", "", "b"}},
      {",a", ",", 0, {"", "a"}},
      {"a,", ",", 0, {"a"}},
      {"a,,", ",", 0, {"a", ""}},
      {"a b;c", " ;", 0, {"a", "b", "c"}},
      {" a ", ",", 0, {" a "}},                    // not trimmed
      {"\"a b\" c", " ", 0, {"\"a", "b\"", "c"}},  // quotes are ordinary without flag 1
      // Flag 2: runs skipped, no empty parts.
      {"  a   b  ", " ", kSplitSkipEmpty, {"a", "b"}},
      {",,,", ",", kSplitSkipEmpty, {}},
      {"a,,b", ",", kSplitSkipEmpty, {"a", "b"}},
      // Flag 1: quoted parts without their quotes; an unquoted part ends at a quote.
      {"\"a b\" c", " ", kSplitQuotes, {"a b", "c"}},
      {"'x,y',z", ",", kSplitQuotes, {"x,y", "z"}},
      {"'it\"s'", " ", kSplitQuotes, {"it\"s"}},
      {"ab\"cd\"ef", " ", kSplitQuotes, {"ab", "cd", "ef"}},
      {"\"unclosed part", " ", kSplitQuotes, {"unclosed part"}},
      {"\"\"", " ", kSplitQuotes, {""}},
      // Mode 3, as command lines use it.
      {"  bind  \"key a\"  'say hi'\tx\r\n",
       " \t\r\n",
       kSplitQuotes | kSplitSkipEmpty,
       {"bind", "key a", "say hi", "x"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Split(c.text, c.seps, c.flags), c.parts) << '"' << c.text << "\" flags " << c.flags;
}

TEST(SplitString, AtMostNPartsAndAppends) {
  // Splitting stops once two parts are stored; "c d" is left alone.
  EXPECT_EQ(Split("a b c d", " ", kSplitSkipEmpty, 2), (Parts{"a", "b"}));
  EXPECT_EQ(Split("a b", " ", kSplitSkipEmpty, 5), (Parts{"a", "b"}));
  Vector<StringView> out;
  out.PushBack("first");
  // The result counts only the parts added by this call, 2, although the vector then holds 3.
  EXPECT_EQ(SplitString("x|y", CharSet("|"), 0, out), 2u);
  ASSERT_EQ(out.Size(), 3u);
  EXPECT_EQ(out[0], StringView("first"));
  EXPECT_EQ(out[2], StringView("y"));
}

// Where char is signed, '\xff' is a negative value, so the set has to index its mask by the
// unsigned byte.
TEST(SplitString, SeparatorMaskCoversHighBytes) {
  CharSet set;
  set.Add('\xff');
  set.Add('\x80');
  EXPECT_TRUE(set.Has('\xff'));
  EXPECT_FALSE(set.Has('\x7f'));
  Vector<StringView> out;
  // The literal is broken up because a hex escape takes in every hex digit after it: "\xffb" would
  // be read as one escape.
  SplitString(StringView("a\xff"
                         "b\x80"
                         "c"),
              set, 0, out);
  ASSERT_EQ(out.Size(), 3u);
  EXPECT_EQ(out[1], StringView("b"));
}

// A star may have to grow after a partial match: for "abcbcd" and "a*bcd" the first "bc" is
// followed by "b", not "d", so the star takes "bc" and the match succeeds later. The pattern must
// also cover the whole text, which is why "m*iss*pp" fails on the final "i".
TEST(WildcardMatch, Patterns) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"gfx.device", "gfx*", true},
      {"abc", "a?c", true},
      {"abc", "a*d", false},
      {"", "*", true},
      {"", "***", true},
      {"", "", true},
      {"a", "", false},
      {"", "?", false},
      {"abc", "abc", true},
      {"abc", "ABC", false},
      {"abc", "ab", false},
      {"ab", "abc", false},
      {"abcbcd", "a*bcd", true},
      {"aaab", "*a*b", true},
      {"mississippi", "m*iss*ppi", true},
      {"mississippi", "m*iss*pp", false},
      {"x.lua", "*.lua", true},
      {"x.luac", "*.lua", false},
      {"abc", "*?", true},
      {"a", "?*?", false},
      {"anything", "*", true},
      {"a*c", "a*c", true},
      {"abXYcd", "ab*cd*", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatchView(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
    EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.match);
  }
  // A null text is treated like an empty one, which "*" matches.
  EXPECT_TRUE(WildcardMatch(nullptr, "*"));
  // Views need no terminator.
  EXPECT_TRUE(WildcardMatchView(StringView("abcdef", 3), StringView("a*c!", 3)));
}

// Runs of digits compare by value, so 9 comes before 10 and "01" equals "1"; letters compare
// without case. The long digit runs exceed 64 bits, so their order cannot come from a plain
// integer conversion.
TEST(CompareNatural, Order) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"style2.xml", "style10.xml", -1},
      {"a", "A", 0},
      {"abc", "ABD", -1},
      {"abc", "ab", 1},
      {"", "", 0},
      {"", "a", -1},
      {"x9", "x10", -1},
      {"x010", "x9", 1},
      {"x01", "x1", 0},
      {"1", "a", -1},
      {"a", "1", 1},
      {"9", "_", -1},
      {"file99999999999999999999999", "file100000000000000000000000", -1},
      {"a2b3", "a2b12", -1},
      {"Z", "a", 1},
      {"item 5", "item 05 ", -1},
  };
  for (const Case& c : cases) {
    int r = CompareNatural(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    // The swapped call must give the opposite sign, which also ties the two function names to the
    // same order.
    int back = NaturalCompare(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
  }
}

// An empty search text is found at 0 in a text with characters but gives -1 in an empty one. In
// "aaab" the attempt at 0 fails on its third character and the search restarts at 1, where "aab"
// matches.
TEST(FindSubstringNoCase, Positions) {
  struct Case {
    const char* text;
    const char* search;
    i32 pos;
  } cases[] = {
      {"Hello World", "world", 6},
      {"Hello World", "HELLO", 0},
      {"Hello", "", 0},
      {"", "", -1},
      {"", "a", -1},
      {"abc", "abcd", -1},
      {"aaab", "AAB", 1},
      {"abc", "x", -1},
      {"tail", "IL", 2},
      {"\xc3\x89t\xc3\xa9", "\xc3\xa9", 3},  // bytes above ASCII compare exactly
  };
  for (const Case& c : cases) EXPECT_EQ(FindSubstringNoCase(c.text, c.search), c.pos) << c.text << " / " << c.search;
}

// A shared prefix is not enough, in either order of the arguments. Case folding stops at ASCII, so
// the two accented letters in the last row differ.
TEST(TextEqualsNoCase, WholeTextsOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"100-continue", "100-Continue", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"abcd", "abc", false},
      {"Expect", "EXPECT", true},
      {"\xc3\x89", "\xc3\xa9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TextEqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}
}  // namespace Core_Text_TextUtil_test
