#include "Core/Text/Tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Core_Text_Tokenizer_test {
namespace {

using Tokens = std::vector<std::pair<std::string, u32>>;  // text, offset

template <class T>
Tokens Collect(const T& t) {
  Tokens out;
  for (const TokenView& tok : t) {
    EXPECT_EQ(tok.text.ptr[tok.text.len], '\0') << "token " << out.size() << " is not terminated";
    out.emplace_back(std::string(tok.text.ptr, tok.text.len), tok.offset);
  }
  return out;
}

StringView V(const std::string& s) { return StringView(s.data(), static_cast<u32>(s.size())); }

constexpr u32 kBoth = kSplitQuotes | kSplitSkipEmpty;

TEST(Tokenizer, SplitsByFlags) {
  struct Case {
    const char* text;
    const char* separators;
    u32 flags;
    Tokens tokens;
  } cases[] = {
      {"", " ", kBoth, {}},
      {"", " ", 0, {}},
      {"   ", " ", kBoth, {}},
      {"a b", " ", kBoth, {{"a", 0}, {"b", 2}}},
      // Leading separators and runs of them give no empty tokens with the flag...
      {"::80", ":", kBoth, {{"80", 2}}},
      {"a,,b,", ",", kSplitSkipEmpty, {{"a", 0}, {"b", 3}}},
      {" \t1\r\n2 ", " \t\r\n", kBoth, {{"1", 2}, {"2", 5}}},
      // ...and without it each separator ends the token before it; one at the end opens none.
      {"a,,b,", ",", 0, {{"a", 0}, {"", 2}, {"b", 3}}},
      {",a", ",", 0, {{"", 0}, {"a", 1}}},
      {",,", ",", 0, {{"", 0}, {"", 1}}},
      {",", ",", 0, {{"", 0}}},
      // Quotes: the token runs to the same quote, which is not part of it; its offset is after the quote.
      {"\"light blue\" 7", " ", kBoth, {{"light blue", 1}, {"7", 13}}},
      {"'a:b':c", ":", kBoth, {{"a:b", 1}, {"c", 6}}},
      {"'say \"hi\"' x", " ", kBoth, {{"say \"hi\"", 1}, {"x", 11}}},
      {"a'b c'd", " ", kBoth, {{"a", 0}, {"b c", 2}, {"d", 6}}},  // an unquoted token ends at a quote
      {"x \"unclosed to the end", " ", kBoth, {{"x", 0}, {"unclosed to the end", 3}}},
      {"'' 5", " ", kBoth, {{"", 1}, {"5", 3}}},
      {"\"a\",b", ",", kSplitQuotes, {{"a", 1}, {"b", 4}}},
      {"\"a\",,b", ",", kSplitQuotes, {{"a", 1}, {"", 4}, {"b", 5}}},
      // Without the quote flag quotes are ordinary characters.
      {"\"a b\"", " ", kSplitSkipEmpty, {{"\"a", 0}, {"b\"", 3}}},
      {"it's", " ", kSplitSkipEmpty, {{"it's", 0}}},
      // Bytes above 127 are separators only when in the set.
      {"\xC3\xA4|\xFF", "|\xFF", kBoth, {{"\xC3\xA4", 0}}},
  };
  for (const Case& c : cases) {
    Tokenizer t;
    const u32 n = t.Split(c.text, CharSet(c.separators), c.flags);
    EXPECT_EQ(Collect(t), c.tokens) << '"' << c.text << "\" flags " << c.flags;
    EXPECT_EQ(n, t.Count());
  }
}

TEST(Tokenizer, LooksAtTheFirst512CharactersOnly) {
  Tokenizer t;
  // The word across the limit is cut there; what follows is not read.
  const std::string text = std::string(508, ' ') + "12345 6";
  EXPECT_EQ(t.Split(V(text), CharSet(" ")), 1u);
  EXPECT_EQ(Collect(t), (Tokens{{"1234", 508}}));

  // One token filling the whole considered input still gets its terminator, and so do the 32 tokens
  // of a text made only of quotes and separators-free words.
  const std::string full(600, 'x');
  ASSERT_EQ(t.Split(V(full), CharSet(" ")), 1u);
  EXPECT_EQ(t[0].text.len, 512u);
  EXPECT_EQ(t[0].text.ptr[512], '\0');
  std::string quoted;
  while (quoted.size() < 600) quoted += "ab\"";
  const u32 n = t.Split(V(quoted), CharSet(" "), kSplitQuotes);
  EXPECT_EQ(n, 32u);
  for (const TokenView& tok : t) EXPECT_EQ(tok.text.ptr[tok.text.len], '\0');
}

TEST(Tokenizer, MakesAtMost32Tokens) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += std::to_string(i) + " ";
  Tokenizer t;
  ASSERT_EQ(t.Split(V(text), CharSet(" ")), 32u);
  EXPECT_EQ(t.Text(0), StringView("0"));
  EXPECT_EQ(t.Text(31), StringView("31"));
  EXPECT_EQ(t[31].offset, static_cast<u32>(text.find("31 ")));
  // Without skipping, empty tokens count against the limit too.
  EXPECT_EQ(t.Split(V(std::string(40, ',')), CharSet(","), 0), 32u);
}

TEST(Tokenizer, TokensAreCopiesThatLastUntilTheNextSplit) {
  std::string text = "alpha beta";
  Tokenizer t;
  t.Split(V(text), CharSet(" "));
  text.assign("XXXXXXXXXX");
  EXPECT_EQ(t.Text(0), StringView("alpha"));
  EXPECT_EQ(t.Text(1), StringView("beta"));
  // A new split replaces the tokens; an empty or null text leaves none.
  EXPECT_EQ(t.Split("gamma", CharSet(" ")), 1u);
  EXPECT_EQ(t.Text(0), StringView("gamma"));
  EXPECT_EQ(t.Split(StringView(), CharSet(" ")), 0u);
  EXPECT_EQ(t.Count(), 0u);
  EXPECT_EQ(t.begin(), t.end());
}

TEST(Tokenizer, SmallerSizesKeepTheirOwnLimits) {
  SizedTokenizer<10, 2> t;
  EXPECT_EQ(t.Split("a b c", CharSet(" ")), 2u);
  EXPECT_EQ(Collect(t), (Tokens{{"a", 0}, {"b", 2}}));
  EXPECT_EQ(t.Split("0123456789ABC", CharSet(" ")), 1u);
  EXPECT_EQ(t.Text(0), StringView("0123456789"));
}

}  // namespace
}  // namespace Core_Text_Tokenizer_test
