/*
 * Checks loading named colours from XML, reading colour text in its several forms, and writing
 * colours and numbers back as text. A packed colour is a 32-bit word with alpha in the top byte,
 * then red, green and blue. The fixture loads a small table before each of its tests, because name
 * lookups, named text and the output of names all depend on it; the conversion tests at the end
 * need no table. The strict parsers report failure, and depending on the function the output is
 * then left alone or set to opaque white. The console variable parser is lenient and always gives
 * a colour.
 */
#include "Core/Colors/Color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Colors/NamedColorTable.h"
#include "Core/Colors/ValueText.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Text/String.h"

namespace Core_Colors_Color_test {
namespace {

// Collects warnings and errors for as long as it lives. It registers its own address, so the
// destructor has to take it off the dispatcher again.
struct Capture : ILogListener {
  std::vector<std::string> lines;
  Capture() { LogDispatcher::AddListener(this, LOG_WARNING | LOG_ERROR); }
  ~Capture() override { LogDispatcher::RemoveListener(this); }
  void Write(u32, const char*, int, const char* text) override { lines.emplace_back(text); }
};

// Eight entries, chosen so that five remain: one is out of order, two differ only in case, one
// name starts with a digit and one value cannot be read. Both the "value" and the "color"
// attribute carry a colour.
const char kColors[] = R"(<?xml version="1.0"?>
<Colors>
  <Color name="White" value="255 255 255" listed="1"/>
  <Color name="red2" value="#800000"/>
  <Color name="Red" value="255 0 0" listed="true"/>
  <Color name="Grey" color="0xFF808080"/>
  <Color name="Glass" value="10 20 30 40"/>
  <Color name="grey" value="1 2 3"/>
  <Color name="9lives" value="1 2 3"/>
  <Color name="Broken" value="not a colour"/>
</Colors>)";

class ColorTest : public ::testing::Test {
 protected:
  // The length leaves out the terminating NUL of the array, which is not part of the XML.
  void SetUp() override { ASSERT_TRUE(NamedColorTable::LoadFromText(kColors, sizeof kColors - 1, "ui/colors.xml")); }
  void TearDown() override { NamedColorTable::Clear(); }
  // Interning ignores case, so Id("RED") and Id("Red") are the same id and tests may use either
  // spelling.
  static u32 Id(const char* name) { return NameTable::Intern(StringView(name)); }
};

TEST_F(ColorTest, TableIsSortedAndSearchedWithoutRegardToCase) {
  // "9lives" and "Broken" were skipped; the later "grey" replaced "Grey".
  ASSERT_EQ(NamedColorTable::Count(), 5u);
  // "red2" precedes "Red" in the XML but follows it here. The replaced entry also takes the later
  // spelling, "grey".
  const char* order[] = {"Glass", "grey", "Red", "red2", "White"};
  for (u32 i = 0; i < 5; ++i) EXPECT_STREQ(NamedColorTable::Entries()[i].name, order[i]);
  const NamedColorEntry* red = NamedColor::Find("RED", 3);
  ASSERT_NE(red, nullptr);
  EXPECT_STREQ(red->name, "Red");
  // Three channels leave alpha out, and the table then stores the colour as opaque.
  EXPECT_EQ(red->color, 0xFFFF0000u);
  EXPECT_EQ(red->nameId, Id("Red"));
  EXPECT_EQ(red->listed, 1);
  EXPECT_EQ(red->colorF, Color4f(1, 0, 0, 1));
  EXPECT_EQ(NamedColor::Find(StringView("Red2"))->color, 0xFF800000u);
  EXPECT_EQ(NamedColor::Find(StringView("GREY"))->color, 0xFF010203u);
  EXPECT_EQ(NamedColor::Find(StringView("white"))->listed, 1);
  EXPECT_EQ(NamedColor::Find(StringView("Glass"))->listed, 0);
  EXPECT_EQ(NamedColor::Find(StringView("Re")), nullptr);
  EXPECT_EQ(NamedColor::Find(StringView("Redd")), nullptr);
  EXPECT_EQ(NamedColor::Find(StringView("")), nullptr);
  EXPECT_EQ(NamedColor::Find(nullptr, 0), nullptr);
  EXPECT_EQ(NamedColor::Find(StringView("9lives")), nullptr);  // must begin with a letter
  // The search by id reaches the very same entry as the search by text, hence the pointer
  // comparison.
  EXPECT_EQ(NamedColorTable::FindById(Id("RED")), red);
}

TEST_F(ColorTest, LoadFailuresKeepTheOldTable) {
  // Created after the fixture has loaded its table, so the warnings for the two skipped entries
  // are not among its lines.
  Capture log;
  const char noRoot[] = "<Palette><Color name=\"Blue\" value=\"0 0 255\"/></Palette>";
  EXPECT_FALSE(NamedColorTable::LoadFromText(noRoot, sizeof noRoot - 1, "ui/colors.xml"));
  const char broken[] = "<Colors><Color name=\"Blue\"</Colors>";
  EXPECT_FALSE(NamedColorTable::LoadFromText(broken, sizeof broken - 1, "ui/colors.xml"));
  // One message for each failed load: well-formed XML with the wrong root is told apart from XML
  // that does not parse.
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "Load 'ui/colors.xml': Root node <Colors> not found.");
  EXPECT_EQ(log.lines[1], "Parse XML file 'ui/colors.xml' failed.");
  EXPECT_NE(NamedColor::Find(StringView("Red")), nullptr);
  EXPECT_EQ(NamedColor::Find(StringView("Blue")), nullptr);

  TempDir dir;
  // The file does not exist yet; that gives the same message as a file that cannot be parsed.
  EXPECT_FALSE(NamedColorTable::LoadFile(SV(dir / "ui/colors.xml")));
  EXPECT_EQ(log.lines.back(), "Parse XML file '" + dir / "ui/colors.xml" + "' failed.");
  dir.Put("ui/colors.xml", "<Colors><Color name=\"Blue\" value=\"0 0 255\"/></Colors>");
  ASSERT_TRUE(NamedColorTable::LoadFile(SV(dir / "ui/colors.xml")));
  EXPECT_EQ(NamedColorTable::Count(), 1u);  // a reload replaces everything
  EXPECT_EQ(NamedColor::Find(StringView("blue"))->color, 0xFF0000FFu);
  EXPECT_EQ(NamedColor::Find(StringView("Red")), nullptr);
}

// Accepts three or four decimal channels, "#" with six or eight hex digits, or a single number
// taken as the packed word with the C prefixes for hex and octal. Alpha comes last in the channel
// and "#" forms but is the top byte of the word: "#ff800080" has red ff, green 80, blue 00 and
// alpha 80, which gives 0x80FF8000. Channels above 255 are capped, but a single number above 32
// bits is refused.
TEST_F(ColorTest, LiteralForms) {
  struct Case {
    const char* text;
    bool ok;
    u32 color;
  } cases[] = {
      {"255 0 0", true, 0xFFFF0000u},
      {"255 0 0 128", true, 0x80FF0000u},
      {" \t1\n2\r3  ", true, 0xFF010203u},
      {"300 256 99999999999", true, 0xFFFFFFFFu},  // capped at 255
      {"1 2 3 1000", true, 0xFF010203u},
      {"007 8 9", true, 0xFF070809u},  // bytes are decimal
      {"#FF8000", true, 0xFFFF8000u},
      {"#ff800080", true, 0x80FF8000u},  // RRGGBBAA
      {"#aBcDeF", true, 0xFFABCDEFu},
      {"4278190335", true, 0xFF0000FFu},  // one number: the packed word
      {"0xFF00FF00", true, 0xFF00FF00u},
      {"0X80112233", true, 0x80112233u},
      {"017", true, 15u},  // octal
      {"0", true, 0u},
      {"4294967295", true, 0xFFFFFFFFu},
      {"", false, 0},
      {"   ", false, 0},
      {"255 0", false, 0},
      {"1 2 3 4 5", false, 0},
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", false, 0},
      {"#FF80", false, 0},
      {"#FF8000F", false, 0},
      {"#FF8000FF00", false, 0},
      {"#GG8000", false, 0},
      {"# FF8000", false, 0},
      {"FF8000", false, 0},
      {"-1 0 0", false, 0},
      {"+1 0 0", false, 0},
      {"1.5 2 3", false, 0},
      {"12abc", false, 0},
      {"0x", false, 0},
      {"0xZZ", false, 0},
      {"09", false, 0},          // not an octal number
      {"4294967296", false, 0},  // above 32 bits
      {"0x1FFFFFFFF", false, 0},
      {"255 0 0 a:5", false, 0},
      {"Red", false, 0},
  };
  for (const Case& c : cases) {
    // A preset pattern shows that a refused text leaves the output as it was.
    u32 out = 0x12345678u;
    EXPECT_EQ(ParseColorBytes(StringView(c.text), out), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(out, c.ok ? c.color : 0x12345678u) << '"' << c.text << '"';
  }
}

// The first word is the name, and an optional "a:" word replaces the alpha of the table entry.
// "Glass" is stored with alpha 40, so "Glass a:255" changes 0x280A141E into 0xFF0A141E. Number
// forms are refused here even when they are valid colours.
TEST_F(ColorTest, NamedForms) {
  struct Case {
    const char* text;
    bool ok;
    u32 color;
    const char* name;
  } cases[] = {
      {"Red", true, 0xFFFF0000u, "Red"},
      {"RED", true, 0xFFFF0000u, "Red"},  // the table's spelling
      {"  red\ta:128", true, 0x80FF0000u, "Red"},
      {"Red A:0", true, 0x00FF0000u, "Red"},
      {"Red a:300", true, 0xFFFF0000u, "Red"},  // alpha capped
      {"Red a:", true, 0xFFFF0000u, "Red"},     // no digits: alpha kept
      {"Red 0 0 0", true, 0xFFFF0000u, "Red"},  // the rest is not read
      {"Glass a:255", true, 0xFF0A141Eu, "Glass"},
      {"red2", true, 0xFF800000u, "red2"},
      {"Re", false, 0, nullptr},
      {"Redd", false, 0, nullptr},
      {"", false, 0, nullptr},
      {"  ", false, 0, nullptr},
      {"255 0 0", false, 0, nullptr},
      {"#Red", false, 0, nullptr},
      {"9lives", false, 0, nullptr},
  };
  for (const Case& c : cases) {
    // Both fields are preset, so a failed parse that wrote only one of them would be noticed.
    NamedColor out{0x12345678u, 77};
    EXPECT_EQ(NamedColor::Parse(StringView(c.text), out), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(out.color, c.color) << '"' << c.text << '"';
      EXPECT_EQ(out.nameId, Id(c.name)) << '"' << c.text << '"';
    } else {
      EXPECT_EQ(out, (NamedColor{0x12345678u, 77})) << '"' << c.text << '"';
    }
  }
}

TEST_F(ColorTest, FromTextAndFallbacks) {
  NamedColor c;
  EXPECT_TRUE(NamedColor::FromText(c, StringView("red a:64")));
  // 64 is 0x40, which becomes the top byte; the id stays that of the name although the alpha
  // differs from the table.
  EXPECT_EQ(c, (NamedColor{0x40FF0000u, Id("Red")}));
  EXPECT_TRUE(NamedColor::FromText(c, StringView("10 20 30")));
  // A colour given by numbers carries the empty name id.
  EXPECT_EQ(c, (NamedColor{0xFF0A141Eu, NameTable::kEmptyId}));
  EXPECT_TRUE(NamedColor::FromText(c, StringView("#01020304")));
  EXPECT_EQ(c, (NamedColor{0x04010203u, NameTable::kEmptyId}));
  for (const char* bad : {"", "Blue", "1 2", "nonsense 1 2 3"}) {
    // Preset to values that are neither the old result nor the fallback: unlike Parse, FromText
    // must overwrite the output on failure, with opaque white under the name "White".
    c = NamedColor{1, 2};
    EXPECT_FALSE(NamedColor::FromText(c, StringView(bad))) << bad;
    EXPECT_EQ(c, (NamedColor{0xFFFFFFFFu, Id("White")})) << bad;
  }

  u32 packed = 0;
  EXPECT_TRUE(ParseColor(StringView("Grey"), packed));
  EXPECT_EQ(packed, 0xFF010203u);
  // All eight digits are given, so alpha is 0 as well and the word is 0. This function takes the
  // output first, ParseColor takes it last.
  EXPECT_TRUE(ParseColorText(packed, StringView("#00000000")));
  EXPECT_EQ(packed, 0u);
  EXPECT_FALSE(ParseColor(StringView("Blue"), packed));
  EXPECT_EQ(packed, 0xFFFFFFFFu);

  f32 f[4] = {};
  EXPECT_TRUE(ParseColorFloat4(f, StringView("Red a:51")));
  EXPECT_EQ(f[0], 1.0f);
  EXPECT_EQ(f[1], 0.0f);
  EXPECT_EQ(f[2], 0.0f);
  // 51 / 255 = 0.2.
  EXPECT_FLOAT_EQ(f[3], 0.2f);
  EXPECT_TRUE(ParseColorFloat4(f, StringView("#FF8000")));  // the "#" form is a byte form too
  EXPECT_FLOAT_EQ(f[1], 128.0f / 255.0f);
  EXPECT_TRUE(ParseColorFloat4(f, StringView("0 0 0 0")));
  EXPECT_EQ(f[3], 0.0f);
  // Channels are whole bytes even when the result is floats, so fractions are refused and all four
  // values fall back to 1.
  EXPECT_FALSE(ParseColorFloat4(f, StringView("1.0 0.5 0.5")));
  for (f32 v : f) EXPECT_EQ(v, 1.0f);
}

// A text gives one or two colours, and a single one serves as both start and end. For plain
// numbers the count decides the split: 3 or 4 make one colour, 6 is 3 + 3, 7 is 3 + 4 and 8 is 4 +
// 4. Five are read as 4 + 1, so in "255 0 0 0 255" the last number is a packed word, 0x000000FF,
// and not a blue channel.
TEST_F(ColorTest, GradientsAndPairs) {
  struct Case {
    const char* text;
    bool ok;
    u32 start, end;
  } cases[] = {
      {"Red", true, 0xFFFF0000u, 0xFFFF0000u},
      {"Red Grey", true, 0xFFFF0000u, 0xFF010203u},
      {"Red a:128 grey a:0", true, 0x80FF0000u, 0x00010203u},
      {"255 0 0", true, 0xFFFF0000u, 0xFFFF0000u},
      {"255 0 0 128", true, 0x80FF0000u, 0x80FF0000u},
      {"255 0 0 0 0 255", true, 0xFFFF0000u, 0xFF0000FFu},
      {"255 0 0 0 255 0 128", true, 0xFFFF0000u, 0x8000FF00u},  // opaque start written with three
      {"255 0 0 128 0 0 255 64", true, 0x80FF0000u, 0x400000FFu},
      {"255 0 0 0 255", true, 0x00FF0000u, 0x000000FFu},  // four, then one packed number
      {"#FF0000 #0000FF80", true, 0xFFFF0000u, 0x800000FFu},
      {"#FF0000 0 0 255", true, 0xFFFF0000u, 0xFF0000FFu},
      {"4278190335 Red", true, 0xFF0000FFu, 0xFFFF0000u},
      {"", false, 0, 0},
      {"Red Blah", false, 0, 0},
      {"Red Grey Red", false, 0, 0},
      {"#FF0000 #00FF00 #0000FF", false, 0, 0},
      {"255 0 0 x", false, 0, 0},
      {"1 2 3 4 5 6 7 8 9", false, 0, 0},
      {"a:5 Red", false, 0, 0},
  };
  for (const Case& c : cases) {
    // Different presets for start and end: in "Red Blah" the first colour is readable, yet neither
    // output may change.
    NamedColor s{7, 7}, e{8, 8};
    EXPECT_EQ(NamedColor::ParseGradient(StringView(c.text), s, e), c.ok) << '"' << c.text << '"';
    u32 pair[2] = {1, 2};
    // The packed variant must agree with ParseGradient on every text, in result, values and
    // untouched output.
    EXPECT_EQ(ParseColorPair(pair, StringView(c.text)), c.ok);
    if (c.ok) {
      EXPECT_EQ(s.color, c.start) << '"' << c.text << '"';
      EXPECT_EQ(e.color, c.end) << '"' << c.text << '"';
      EXPECT_EQ(pair[0], c.start);
      EXPECT_EQ(pair[1], c.end);
    } else {
      EXPECT_EQ(s, (NamedColor{7, 7}));
      EXPECT_EQ(e, (NamedColor{8, 8}));
      EXPECT_EQ(pair[0], 1u);
      EXPECT_EQ(pair[1], 2u);
    }
  }
  NamedColor s, e;
  ASSERT_TRUE(NamedColor::ParseGradient(StringView("red #000000"), s, e));
  EXPECT_EQ(s.nameId, Id("Red"));
  // Each end keeps its own name id, so a named start can go with an unnamed end.
  EXPECT_EQ(e.nameId, NameTable::kEmptyId);
}

// A name is written only if the table knows it and its red, green and blue still match; a
// different alpha is then added as "a:". Otherwise the channels are written, with alpha left out
// when it is 255. The spelling comes from the table, so Id("RED") gives "Red".
TEST_F(ColorTest, TextsRoundTrip) {
  struct Case {
    NamedColor c;
    const char* text;
  } cases[] = {
      {{0xFFFF0000u, Id("Red")}, "Red"},
      {{0x80FF0000u, Id("Red")}, "Red a:128"},
      {{0x00FF0000u, Id("RED")}, "Red a:0"},
      {{0xFFFF0001u, Id("Red")}, "255 0 1"},  // the colour moved away from the name
      {{0xFF0A141Eu, NameTable::kEmptyId}, "10 20 30"},
      {{0x280A141Eu, NameTable::kEmptyId}, "10 20 30 40"},
      {{0xFF0A141Eu, Id("NotInTheTable")}, "10 20 30"},
  };
  String s;
  for (const Case& c : cases) {
    c.c.ToText(s);
    EXPECT_STREQ(s.c_str(), c.text);
    // The text reads back as the same colour.
    NamedColor back;
    ASSERT_TRUE(NamedColor::FromText(back, s.View())) << c.text;
    // Only the colour is compared. The name can be lost on the way: 0xFFFF0001 with the id of
    // "Red" is written as "255 0 1" and comes back unnamed.
    EXPECT_EQ(back.color, c.c.color) << c.text;
  }
  EXPECT_STREQ(ColorToText(0xFF010203u).c_str(), "1 2 3");
  EXPECT_STREQ(NamedColor::FormatChannels(0xFE010203u).c_str(), "1 2 3 254");

  // This writer puts out all four channels even for an opaque colour, unlike ColorToText above.
  ColorToString(s, 0x04010203u);
  EXPECT_STREQ(s.c_str(), "1 2 3 4");
  ColorToString(s, 0x00FF0000u);
  EXPECT_STREQ(s.c_str(), "255 0 0 0");
  ColorToString(s, 0xFFFFFFFFu);
  EXPECT_STREQ(s.c_str(), "255 255 255 255");
  ColorToString(s, 0x80FF4000u);
  EXPECT_STREQ(s.c_str(), "255 64 0 128");
}

// No text is refused here: a missing or unreadable channel becomes 0. That includes alpha, so "255
// 0 0" is fully transparent, while ParseColorBytes makes it opaque. In "256 -1 7abc 1" the
// channels become 255, 0, 7 and 1, packed as 0x01FF0007. After 511 blanks only the "1" of "12"
// lies within the 512 characters read, so red is 1.
TEST(ColorValues, PackedColorOfConsoleVariables) {
  struct Case {
    std::string text;
    u32 color;
  } cases[] = {
      {"255 0 0", 0x00FF0000u},  // missing alpha is 0
      {"1 2 3 4", 0x04010203u},
      {"", 0u},
      {"   ", 0u},
      {"256 -1 7abc 1", 0x01FF0007u},                  // each held to 0..255; digits up to the first other character
      {"-5 4294967296 -4294967041 255", 0xFF00FF00u},  // no wrap: -5 is not 251, 2^32 is not 0
      {"  1   2  ", 0x00010200u},
      {"1\t2\t3\t4", 0x04010203u},
      {"1 2 3 4 5 6", 0x04010203u},
      {"x 2 3 4", 0x04000203u},
      {std::string(508, ' ') + "1 2", 0x00010200u},
      {std::string(511, ' ') + "12", 0x00010000u},  // only the first 512 characters are read
      {std::string(510, ' ') + "1 2", 0x00010000u},
      {"255 64 0 128", 0x80FF4000u},
      {"1 \n2 +3", 0x00010203u},  // each word is read as ParseInt reads it: leading white space, sign
      {"'1 2' 3", 0x00000203u},   // no quoting: "'1" has no leading digit
  };
  for (const Case& c : cases) EXPECT_EQ(ParsePackedColor(StringView(c.text.c_str())), c.color) << '"' << c.text << '"';
  String s;
  // The alpha that was missing in the input shows up as an explicit 0 in the text.
  ColorToString(s, ParsePackedColor(StringView("255 0 0")));
  EXPECT_STREQ(s.c_str(), "255 0 0 0");
}

TEST(ColorValues, Color4fConversions) {
  EXPECT_EQ(Color4f::FromPacked(0xFF0000FFu), Color4f(0, 0, 1, 1));
  // 0.5 * 255 = 127.5 is rounded up to 128, which is 0x80.
  EXPECT_EQ(Color4f(1, 0.5f, 0, 1).ToPacked(), 0xFFFF8000u);
  // Values are held to 0..1 and NaN counts as 0: red becomes 255, green and blue 0, and alpha 0.2
  // * 255 = 51, which is 0x33.
  EXPECT_EQ(Color4f(2, -1, NAN, 0.2f).ToPacked(), 0x33FF0000u);
  // Going to floats and back must give the same bytes, so the rounding has to undo the division by
  // 255.
  for (u32 c : {0u, 0x80402010u, 0xFFFFFFFFu, 0x01FE7F80u}) EXPECT_EQ(Color4f::FromPacked(c).ToPacked(), c);
}

TEST(ColorValues, NumberTexts) {
  String s;
  // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int before
  // the minus is applied.
  struct IntCase {
    i32 v;
    const char* text;
  } ints[] = {{0, "0"}, {-1, "-1"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
  for (const IntCase& c : ints) {
    IntToString(s, c.v);
    EXPECT_STREQ(s.c_str(), c.text);
  }
  // Floats get at most 7 significant digits, no exponent and no trailing zeros: 3.14159265 becomes
  // "3.141593" and 1234567.8 becomes "1234568". Anything beyond 9999999 in either direction,
  // infinities included, is held at that limit, and negative zero loses its sign.
  struct FloatCase {
    f32 v;
    const char* text;
  } floats[] = {
      {0.1f, "0.1"},
      {0.5f, "0.5"},
      {100.0f, "100"},
      {-2.25f, "-2.25"},
      {0.0f, "0"},
      {-0.0f, "0"},
      {1.0f, "1"},
      {3.14159265f, "3.141593"},
      {1234567.8f, "1234568"},
      {9999999.0f, "9999999"},
      {1e7f, "9999999"},
      {-1e8f, "-9999999"},
      {INFINITY, "9999999"},
      {-INFINITY, "-9999999"},
      {0.000123456789f, "0.0001234568"},
      {1e-10f, "0.0000000001"},
      {0.99999994f, "0.9999999"},
      {999999.94f, "999999.9"},
      {-1e-30f, "-0.000000000000000000000000000001"},
      {1234567.0f, "1234567"},
      {12345678.0f, "9999999"},
      {-1e20f, "-9999999"},
      {0.001f, "0.001"},
  };
  for (const FloatCase& c : floats) {
    FloatToString(s, c.v);
    EXPECT_STREQ(s.c_str(), c.text) << c.v;
  }
  FloatToString(s, NAN);
  EXPECT_STREQ(s.c_str(), "nan");
  // Every text reads back to within its 7 digits.
  for (f32 v : {0.1f, 123.456f, -98765.43f, 0.00314159f, 7e-20f}) {
    FloatToString(s, v);
    // Rounding to 7 digits is off by at most half a unit in the last one, a relative error of 5e-7
    // at worst, so 1e-6 leaves some room. The tolerance scales with the value because the samples
    // run from 7e-20 to nearly 1e5.
    EXPECT_NEAR(std::strtod(s.c_str(), nullptr), v, std::fabs(v) * 1e-6) << s.c_str();
    EXPECT_EQ(std::strchr(s.c_str(), 'e'), nullptr);
  }
}

}  // namespace
}  // namespace Core_Colors_Color_test
