/*
 * Checks the sorted table of named colours, the tokenizers that split colour text, and a string
 * helper that writes runs of nines. The table is one set of static storage shared by the whole
 * program, so the fixture empties it before and after each test. Records go in either by sorted
 * insertion, which finds the place by name, or by position, where the caller answers for the
 * order. Lookups rely on that order. The tokenizers have fixed limits on tokens and on characters
 * read, and the tests probe both edges.
 */
#include "Core/Colors/ColorTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Text/String.h"

namespace Core_Colors_ColorTable_test {
namespace {

// The tag lands both in the low byte of the packed colour and in the float alpha, so a test can
// tell which record it got back even when names match. Callers pass string literals, so the stored
// pointer stays valid.
NamedColourRecord Rec(const char* name, u8 tag) {
  NamedColourRecord r;
  r.name = name;
  r.nameLength = static_cast<u32>(std::strlen(name));
  r.color = 0xFF000000u | tag;
  r.colorF.a = tag;
  return r;
}

std::vector<std::string> Names() {
  std::vector<std::string> out;
  for (NamedColourRecord* r = NamedColours::Begin(); r != NamedColours::End(); ++r)
    out.emplace_back(r->name, r->nameLength);
  return out;
}

class NamedColoursTest : public ::testing::Test {
 protected:
  void SetUp() override { NamedColours::Clear(); }
  void TearDown() override { NamedColours::Clear(); }
};

// Letters compare without case, and a name that is a prefix of another comes first: "Red" and
// "red2" agree for three letters, then the shorter one wins.
TEST_F(NamedColoursTest, OrderIgnoresCaseAndPutsTheShorterNameFirst) {
  struct Case {
    const char *a, *b;
    int sign;
  } cases[] = {{"Red", "red2", -1}, {"red2", "Red", 1}, {"Red", "RED", 0}, {"blue", "Bluish", -1},
               {"", "a", -1},       {"Z", "a", 1},      {"a_", "A", 1},    {"Gray", "gRaY", 0}};
  for (const Case& c : cases) {
    const int r = NamedColours::CompareNames(c.a, c.b);
    // Only the sign of the result counts, so it is reduced to -1, 0 or 1 before comparing.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
  }
}

TEST_F(NamedColoursTest, SortedInsertsAndFind) {
  for (const char* n : {"red2", "Red", "green", "Blue", "white", "Black"})
    NamedColours::InsertSorted(Rec(n, static_cast<u8>(n[0])));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Black", "Blue", "green", "Red", "red2", "white"}));
  NamedColourRecord* red = NamedColours::Find("RED");
  ASSERT_NE(red, NamedColours::End());
  EXPECT_EQ(std::string(red->name), "Red");
  // The tag is the first byte of the inserted name, so 'R' proves that "Red" was found and not its
  // neighbour "red2", whose tag is 'r'.
  EXPECT_EQ(red->color & 0xFF, u32('R'));
  EXPECT_EQ(std::string(NamedColours::Find("RED2")->name), "red2");
  EXPECT_EQ(NamedColours::Find("re"), NamedColours::End());
  EXPECT_EQ(NamedColours::Find("reddish"), NamedColours::End());
  EXPECT_EQ(NamedColours::Find(""), NamedColours::End());
  // The lower bound of a missing name is where it would go.
  NamedColourRecord* lb = NamedColours::LowerBound(NamedColours::Begin(), NamedColours::End(), "grey");
  // "grey" sorts after "green", since 'y' follows 'e' at the fourth letter, so the next record is
  // "Red".
  EXPECT_EQ(std::string(lb->name), "Red");
  EXPECT_EQ(NamedColours::LowerBound(NamedColours::Begin(), NamedColours::End(), "zzz"), NamedColours::End());
  // An equal name replaces the record.
  NamedColours::InsertSorted(Rec("GREEN", 'x'));
  // Still six: the count does not rise for "GREEN", and the tag 'x' below shows that the new data
  // took over.
  EXPECT_EQ(NamedColours::Count(), 6u);
  EXPECT_EQ(NamedColours::Find("green")->colorF.a, f32('x'));
}

TEST_F(NamedColoursTest, InsertAtMovesTheRestAndDoublesTheStorage) {
  std::vector<u32> capacities;
  const char* names[] = {"a", "b", "c", "d", "e"};
  for (const char* n : names) {
    NamedColours::InsertAt(NamedColours::End(), Rec(n, 1));
    capacities.push_back(NamedColours::Capacity());
    // Checked after each insert because growth may move the storage, and the new block must be
    // 16-byte aligned too.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(NamedColours::Begin()) % 16, 0u);
  }
  // The fourth insert fills the capacity of 4 exactly and does not grow; the fifth doubles it to
  // 8.
  EXPECT_EQ(capacities, (std::vector<u32>{1, 2, 4, 4, 8}));
  NamedColourRecord* at = NamedColours::InsertAt(NamedColours::Begin() + 2, Rec("bb", 7));
  EXPECT_EQ(at, NamedColours::Begin() + 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "bb", "c", "d", "e"}));
  EXPECT_EQ(NamedColours::Begin()[3].color & 0xFF, 1u);
  // A record of the table itself, inserted at the front while the storage is full enough to move.
  while (NamedColours::Count() < NamedColours::Capacity()) NamedColours::InsertAt(NamedColours::End(), Rec("z", 2));
  // Eight records now fill the capacity of 8, so this insert must grow while its source lies in
  // the old storage. The value has to survive both the move and the shift: read after the shift,
  // index 2 would hold "b" with tag 1 instead of "bb" with tag 7.
  NamedColours::InsertAt(NamedColours::Begin(), NamedColours::Begin()[2]);
  EXPECT_EQ(Names()[0], "bb");
  EXPECT_EQ(NamedColours::Begin()[0].color & 0xFF, 7u);
}

TEST_F(NamedColoursTest, GrowAppendsClearedRecords) {
  NamedColours::InsertAt(NamedColours::End(), Rec("a", 9));
  // The argument is the number of records to add, not the new total: 1 + 5 = 6.
  NamedColours::Grow(5);
  ASSERT_EQ(NamedColours::Count(), 6u);
  EXPECT_EQ(NamedColours::Begin()[0].color & 0xFF, 9u);
  for (u32 i = 1; i < 6; ++i) {
    const NamedColourRecord& r = NamedColours::Begin()[i];
    EXPECT_EQ(r.name, nullptr);
    EXPECT_EQ(r.nameLength, 0u);
    EXPECT_EQ(r.color, 0u);
    EXPECT_EQ(r.listed, 0);
    EXPECT_EQ(r.colorF.a, 0.0f);
  }
  NamedColours::Grow(0);
  EXPECT_EQ(NamedColours::Count(), 6u);
}

template <class T>
std::vector<std::string> Split(T& t, const char* text) {
  t.Split(text, ColourTextSeparators());
  std::vector<std::string> out;
  for (const auto& tok : t) {
    // Each token must end in a NUL at its own length, even one cut short by the character limit.
    EXPECT_EQ(tok.text.ptr[tok.text.len], '\0');
    out.emplace_back(tok.text.ptr, tok.text.len);
  }
  return out;
}

TEST(ColourTokenizers, LimitsOfTokensAndInput) {
  using V = std::vector<std::string>;
  ColourBytesTokenizer bytes;
  EXPECT_EQ(Split(bytes, "  1 2 3 4 5"), (V{"1", "2", "3", "4"}));
  // Offsets count from the start of the input, leading blanks included: the digits stand at 2, 4,
  // 6 and 8.
  EXPECT_EQ(bytes[0].offset, 2u);
  EXPECT_EQ(bytes[3].offset, 8u);
  EXPECT_EQ(Split(bytes, "255\t128\r\n64 32"), (V{"255", "128", "64", "32"}));
  // Only the first 32 characters are looked at: the word across the limit is cut there.
  EXPECT_EQ(Split(bytes, "0000000000000000000000000000 12345"), (V{"0000000000000000000000000000", "123"}));
  EXPECT_EQ(Split(bytes, ""), V{});
  EXPECT_EQ(Split(bytes, " \t\r\n"), V{});

  ColourValuesTokenizer values;
  // Eight tokens are kept here, so "9" and "10" are dropped without an error.
  EXPECT_EQ(Split(values, "1 2 3 4 5 6 7 8 9 10"), (V{"1", "2", "3", "4", "5", "6", "7", "8"}));
  EXPECT_EQ(Split(values, "0.25 0.5 0.75 1.0 0.1 0.2 0.3 0.4"),
            (V{"0.25", "0.5", "0.75", "1.0", "0.1", "0.2", "0.3", "0.4"}));
  // Sixty blanks leave room for four digits within the 64 characters read.
  const std::string longText = std::string(60, ' ') + "12345678";
  EXPECT_EQ(Split(values, longText.c_str()), (V{"1234"}));
}

TEST(ColourTokenizers, Quotes) {
  using V = std::vector<std::string>;
  ColourValuesTokenizer t;
  EXPECT_EQ(Split(t, "\"light blue\" 7"), (V{"light blue", "7"}));
  // The offset points past the opening quote, at the first character of the content.
  EXPECT_EQ(t[0].offset, 1u);
  // A quote inside a word ends that word and starts a new token, with no blank needed on either
  // side.
  EXPECT_EQ(Split(t, "a'b c'd"), (V{"a", "b c", "d"}));
  EXPECT_EQ(Split(t, "x \"unclosed to the end"), (V{"x", "unclosed to the end"}));
  // An empty pair of quotes still yields a token, so later values keep their positions.
  EXPECT_EQ(Split(t, "'' 5"), (V{"", "5"}));
}

TEST(StringUtilities, AssignNines) {
  String s;
  s.AssignNines(3);
  EXPECT_EQ(s, "999");
  s.AssignNines(0);
  EXPECT_TRUE(s.Empty());
  s.AssignNines(40);
  EXPECT_EQ(s.Length(), 40u);
  EXPECT_EQ(s, std::string(40, '9').c_str());
  EXPECT_GE(s.Capacity(), 47u);  // twice the inline capacity, plus one
  // Going from long to short must also bring the length down, or old nines would show behind the
  // new ones.
  s.AssignNines(2);
  EXPECT_EQ(s, "99");
}

}  // namespace
}  // namespace Core_Colors_ColorTable_test
