/*
 * Tests a table that rewrites byte sequences in UTF-8 text, for instance to fold case and accents.
 * Each check goes through Apply, mostly by way of Fold, which wraps it in a guarded buffer. The
 * StartupTable tests share the table that CoreStartup fills, while the TextFoldTable tests build
 * small tables of their own to pin down matching order, repeats and the inputs that trap.
 */
#include "Core/TextFold/TextFold.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/CoreStartup.h"

namespace Core_TextFold_TextFold_test {
namespace {

// A capacity of 0 selects a roomy default, so "ABC" gets 16 bytes. The buffer has 8 extra bytes of
// 0x7f, which makes a write just past the capacity visible.
std::string Fold(const TextFoldTable& t, const std::string& s, u32 capacity = 0) {
  if (capacity == 0) capacity = static_cast<u32>(3 * s.size() + 7);
  std::string out(capacity + 8, '\x7f');
  const u32 n = t.Apply(s.data(), static_cast<u32>(s.size()), out.data(), capacity);
  EXPECT_EQ(out[n], '\0');
  EXPECT_EQ(out[capacity], '\x7f');  // nothing written past the capacity
  return out.substr(0, n);
}

class StartupTable : public ::testing::Test {
 protected:
  void SetUp() override { CoreStartup(); }
  // Bound when the fixture is constructed, before SetUp runs, so Table() has to return the same
  // object that CoreStartup fills.
  const TextFoldTable& table = TextFold::Table();
};

TEST_F(StartupTable, FoldsCasesAndAccents) {
  // Some literals are split because a hex escape takes in every hex digit after it: written in one
  // piece, \x80BC would be a single escape, not a byte followed by BC.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\xC3\x80"
       "BC",
       "abc"},  // ÀBC
      {"Stra\xC3\x9F"
       "e",
       "strasse"},                                                 // Straße
      {"\xC3\x84pfel \xC3\xA4pfel", "\xC3\xA4pfel \xC3\xA4pfel"},  // Äpfel äpfel: the umlaut stays
      {"\xC3\xA9l\xC3\xA8ve", "eleve"},                            // élève
      {"\xC3\x87"
       "A VA",
       "ca va"},  // ÇA VA
      {"\xC5\x81\xC3\x93"
       "D\xC5\xB9",
       "\xC5\x82od\xC5\xBA"},                                                                    // ŁÓDŹ → łodź
      {"\xCE\x91\xCE\x98\xCE\x97\xCE\x9D\xCE\x91", "\xCE\xB1\xCE\xB8\xCE\xB7\xCE\xBD\xCE\xB1"},  // ΑΘΗΝΑ
      {"\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90",
       "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0"},                      // МОСКВА
      {"\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0", "\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0"},  // Ёлка
      {"\xE1\xBA\x9E", "ss"},                                                    // capital sharp s
      {"\xEF\xBC\xA1\xEF\xBC\xBA", "\xEF\xBD\x81\xEF\xBD\x9A"},                  // fullwidth AZ
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                                  // Deseret capital long I
      {"tank_42 ok!", "tank_42 ok!"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Fold(table, c.in), c.out) << c.in;
}

TEST_F(StartupTable, UnmappedCharactersPassThroughWhole) {
  // ä (only Ä → ä exists), a 3-byte CJK character, a 4-byte emoji, and a lone continuation byte.
  const std::string in = "\xC3\xA4\xE6\xBC\xA2\xF0\x9F\x98\x80\x80z";
  // The stray 0x80 has to be copied as one byte, or the z after it would be lost.
  EXPECT_EQ(Fold(table, in), in);
}

TEST_F(StartupTable, NeverOutgrowsTheInput) {
  // Every mapped character, folded in one text: each replacement is at most as long as its source.
  std::string all;
  for (u32 cp = 0x41; cp < 0x20000; ++cp) {
    // Surrogates have no valid UTF-8 form.
    if (cp >= 0xD800 && cp < 0xE000) continue;
    char b[4];
    u32 n;
    if (cp < 0x80) {
      b[0] = char(cp), n = 1;
    } else if (cp < 0x800) {
      // For example U+00C0: 0xC0 >> 6 is 3, giving 0xC3, and the low six bits are 0, giving 0x80.
      b[0] = char(0xC0 | cp >> 6), b[1] = char(0x80 | (cp & 63)), n = 2;
    } else if (cp < 0x10000) {
      b[0] = char(0xE0 | cp >> 12), b[1] = char(0x80 | ((cp >> 6) & 63)), b[2] = char(0x80 | (cp & 63)), n = 3;
    } else {
      b[0] = char(0xF0 | cp >> 18), b[1] = char(0x80 | ((cp >> 12) & 63)), b[2] = char(0x80 | ((cp >> 6) & 63)),
      b[3] = char(0x80 | (cp & 63)), n = 4;
    }
    all.append(b, n);
  }
  // The default capacity leaves room for about three times the input, so growth would show up
  // instead of being cut off.
  const std::string folded = Fold(table, all);
  EXPECT_LE(folded.size(), all.size());
  EXPECT_NE(folded, all);  // something did fold
}

TEST_F(StartupTable, ShortDestinationsStopAtACharacterBoundary) {
  // These results fit a rule that another character is taken only while 8 bytes remain: with 9, A
  // and B are written at 9 and 8 left, and C is refused at 7.
  EXPECT_EQ(Fold(table, "ABC", 7), "");
  EXPECT_EQ(Fold(table, "ABC", 8), "a");
  EXPECT_EQ(Fold(table, "\xE6\xBC\xA2x", 8), "\xE6\xBC\xA2");  // one whole 3-byte character
  EXPECT_EQ(Fold(table, "ABC", 9), "ab");
  char tiny[3] = {'x', 'x', 'x'};
  // Apply is called directly because Fold would turn a capacity of 0 into its default.
  EXPECT_EQ(table.Apply("ABC", 3, tiny, 3), 0u);
  EXPECT_EQ(tiny[0], '\0');
  EXPECT_EQ(table.Apply("ABC", 3, tiny, 0), 0u);
}

TEST_F(StartupTable, CutSequenceAtTheEndIsNotReadPast) {
  // A 3-byte lead with one continuation byte as the last bytes of the input.
  const std::string in = "A\xE6\xBC";
  // Reading a third byte would pick up the string's own terminator and make the result one byte
  // longer.
  EXPECT_EQ(Fold(table, in), "a\xE6\xBC");
}

TEST_F(StartupTable, BuiltOnceFromPages) {
  const u32 nodes = table.NodeCount(), records = table.RecordCount();
  EXPECT_GT(records, 1000u);
  EXPECT_GT(nodes, records);
  // SetUp has already built the table, so both repeated calls must leave the counts as they were.
  TextFold::InitTable();
  CoreStartup();
  EXPECT_EQ(table.NodeCount(), nodes);
  EXPECT_EQ(table.RecordCount(), records);
}

TEST(TextFoldTable, ShortestSourceWinsAndRepeatsAreAccepted) {
  TextFoldTable t;
  t.AddMapping("ab", "X");
  t.AddMapping("abc", "Y");  // never reached: "ab" matches first
  t.AddMapping("b", "zz");
  t.AddMapping("ab", "X");  // the same again
  t.AddMapping(nullptr, "q");
  t.AddMapping("q", nullptr);
  // ab, abc and b count, even though abc can't match; the repeat and the two null calls add
  // nothing.
  EXPECT_EQ(t.RecordCount(), 3u);
  // ab gives X, c is copied, ab gives X, b gives zz, and the last a is copied because it only
  // begins a source.
  EXPECT_EQ(Fold(t, "abcab b a"),
            "Xc"
            "X zz a");
  EXPECT_EQ(Fold(t, "q"), "q");
}

TEST(TextFoldTable, EmptyTableCopies) {
  TextFoldTable t;
  EXPECT_EQ(Fold(t, "AB\xC3\x80"), "AB\xC3\x80");
}

TEST(TextFoldTableDeathTest, ConflictsAndLongSequencesTrap) {
  EXPECT_DEATH(
      {
        TextFoldTable t;
        t.AddMapping("A", "a");
        t.AddMapping("A", "b");
      },
      "");
  // A replacement that merely extends the earlier one is still a conflict.
  EXPECT_DEATH(
      {
        TextFoldTable t;
        t.AddMapping("A", "a");
        t.AddMapping("A", "aa");
      },
      "");
  // Seven bytes are too long for a source, and in the next case for a replacement.
  EXPECT_DEATH(
      {
        TextFoldTable t;
        t.AddMapping("1234567", "a");
      },
      "");
  EXPECT_DEATH(
      {
        TextFoldTable t;
        t.AddMapping("a", "1234567");
      },
      "");
}

}  // namespace
}  // namespace Core_TextFold_TextFold_test
