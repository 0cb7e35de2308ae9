// The reading and writing rules shared by every settings record.
#include "GameShared/SettingsFields.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/Reflection/TypeRegistry.h"
#include "Core/Types/Json.h"
#include "SettingsTestSupport.h"

namespace GameShared_SettingsFields_test {
namespace {

using settingstest::FromJson;
using settingstest::Json;

// Feeds small JSON documents to the Settings helpers and checks what they return or write, from
// single values through times and lists to enumerations. The tests share one rule: a reader's
// default stands for a missing key, while a present value of the wrong form usually gives zero or
// an empty text; times of day and enumerations differ and keep the previous value or take the
// default. Str copies a String by its length, so comparisons cover the whole text.
std::string Str(const String& s) { return std::string(s.c_str(), s.Length()); }

TEST(SettingsFields, ScalarConversions) {
  const Dict d = FromJson(
      R"({"s12abc":"12abc","sabc":"abc","f39":3.9,"t":true,"big":8589934593,"neg":" -7x","obj":{},"arr":[1],"nul":null,
          "half":2.5,"sreal":"-1.5e2zz","sdot":".5"})");
  struct IntCase {
    const char* key;
    i32 asInt;
    i64 asLong;
  };
  // Text is read up to the first character that does not fit: " -7x" skips the space and gives -7.
  // 8589934593 is 2^33 + 1, so its low 32 bits leave 1 for ReadInt while ReadLong keeps it whole.
  // Objects, arrays and null give 0 and not the default 99, because their keys are present.
  const IntCase ints[] = {
      {"s12abc", 12, 12}, {"sabc", 0, 0}, {"f39", 3, 3}, {"t", 1, 1},   {"big", 1, 8589934593ll},
      {"neg", -7, -7},    {"obj", 0, 0},  {"arr", 0, 0}, {"nul", 0, 0},
  };
  for (const IntCase& c : ints) {
    EXPECT_EQ(Settings::ReadInt(d, c.key, 99), c.asInt) << c.key;
    EXPECT_EQ(Settings::ReadLong(d, c.key, 99), c.asLong) << c.key;
  }
  EXPECT_EQ(Settings::ReadInt(d, "missing", 99), 99);
  EXPECT_EQ(Settings::ReadInt(d, "S12abc", -1), -1);  // keys are case-sensitive
  EXPECT_TRUE(Settings::ReadFlag(d, "f39"));
  // The key is present and its text has no number, so it reads as false in spite of the default
  // true.
  EXPECT_FALSE(Settings::ReadFlag(d, "sabc", true));
  EXPECT_TRUE(Settings::ReadFlag(d, "missing", true));

  // The exponent counts and the tail is dropped: -1.5e2 is -150.
  EXPECT_FLOAT_EQ(Settings::ReadReal(d, "sreal"), -150.0f);
  EXPECT_FLOAT_EQ(Settings::ReadReal(d, "t"), 1.0f);
  EXPECT_FLOAT_EQ(Settings::ReadReal(d, "sabc", 4.0f), 0.0f);
  EXPECT_FLOAT_EQ(Settings::ReadReal(d, "obj", 4.0f), 0.0f);
  EXPECT_FLOAT_EQ(Settings::ReadReal(d, "missing", 4.0f), 4.0f);

  struct TextCase {
    const char* key;
    const char* text;
  };
  // Reals become text with three decimals, so 2.5 gives "2.500". Values without a text form give
  // an empty text, not "dflt".
  const TextCase texts[] = {{"half", "2.500"}, {"obj", ""},           {"arr", ""},        {"nul", ""},
                            {"t", "true"},     {"big", "8589934593"}, {"s12abc", "12abc"}};
  for (const TextCase& c : texts) {
    EXPECT_EQ(Str(Settings::ReadText(d, c.key, "dflt")), c.text) << c.key;
    EXPECT_STREQ(Settings::ReadName(d, c.key).c_str(), c.text) << c.key;
  }
  EXPECT_EQ(Str(Settings::ReadText(d, "missing", "dflt")), "dflt");
}

TEST(SettingsFields, Timestamps) {
  const i64 instant = 1704164645678ll;  // 2024-01-02T03:04:05.678Z
  const Dict d = FromJson(
      R"({"z":"2024-01-02T03:04:05.678Z","noz":"2024-01-02T03:04:05.678","num":1234,"numtext":"5678","bad":"soon"})");
  EXPECT_EQ(Settings::ReadTimestamp(d, "z"), instant);
  // A time without a zone is taken as UTC, so it is the same instant as the one ending in Z.
  EXPECT_EQ(Settings::ReadTimestamp(d, "noz"), instant);
  // A number, or a text of digits, is taken as the millisecond count itself.
  EXPECT_EQ(Settings::ReadTimestamp(d, "num"), 1234);
  EXPECT_EQ(Settings::ReadTimestamp(d, "numtext"), 5678);
  EXPECT_EQ(Settings::ReadTimestamp(d, "bad"), 0);
  EXPECT_EQ(Settings::ReadTimestamp(d, "missing"), 0);

  Dict out = FromJson(R"({"keep":1})");
  // Writing keeps whole seconds only: the 678 milliseconds are lost, so reading this text back
  // would give 1704164645000. The key already in the dictionary stays.
  Settings::WriteTimestamp(out, "at", instant);
  Settings::WriteTimestamp(out, "none", 0);
  EXPECT_EQ(Json(out), R"({"keep":1,"at":"2024-01-02T03:04:05Z","none":""})");
}

TEST(SettingsFields, TimesOfDay) {
  struct Case {
    const char* text;
    bool parses;
    TimeOfDay value;
    const char* written;
  };
  // Four different parts, so a failed read that touched even one of them would show.
  const TimeOfDay previous{1, 2, 3, 4};
  const Case cases[] = {
      {"7:5", true, {7, 5, 0, 0}, "07:05"},
      {"10:00:30.250", true, {10, 0, 30, 250}, "10:00:30.250"},
      {"10:00:30", true, {10, 0, 30, 0}, "10:00:30"},
      {"10:00:30.25", true, {10, 0, 30, 0}, "10:00:30"},  // only three fraction digits count
      {"10", false, previous, "01:02:03.004"},
      {"1:2:3:4", false, previous, "01:02:03.004"},
  };
  for (const Case& c : cases) {
    Dict d;
    d.SetString("t", c.text);
    // Each case starts from the same earlier value, since ReadTimeOfDay leaves its target alone
    // when the text does not parse.
    TimeOfDay t = previous;
    Settings::ReadTimeOfDay(d, "t", t);
    EXPECT_EQ(t, c.value) << c.text;
    Dict out;
    Settings::WriteTimeOfDay(out, "t", t);
    // Hours and minutes are padded to two digits, and zero seconds or milliseconds at the end are
    // left out: "7:5" is written as "07:05".
    EXPECT_STREQ(out.GetString("t"), c.written) << c.text;
  }
  DailyInterval interval;
  interval.end = {23, 0, 0, 0};
  // The two ends are read independently: "late" does not parse and leaves 23:00 in place, while
  // the start is still replaced.
  interval.ReadFromDict(FromJson(R"({"start":"8:30","end":"late"})"));
  EXPECT_EQ(interval.start, (TimeOfDay{8, 30, 0, 0}));
  EXPECT_EQ(interval.end, (TimeOfDay{23, 0, 0, 0}));
}

// A small record with the ReadFromDict and WriteToDict pair that the list helpers call. The
// reader's default repeats the initial 7, so an element without a count equals a fresh Item.
struct Item {
  i32 count = 7;
  String label;
  void ReadFromDict(const Dict& d) {
    count = Settings::ReadInt(d, "count", 7);
    label = Settings::ReadText(d, "label");
  }
  void WriteToDict(Dict& d) const {
    Settings::WriteInt(d, "count", count);
    Settings::WriteText(d, "label", label.View());
  }
};

TEST(SettingsFields, ListsAndNested) {
  Vector<Item> items;
  Settings::ReadRecordList(FromJson(R"({"items":[{"count":2,"label":"a"},5,{"label":"c"}]})"), "items", items);
  ASSERT_EQ(items.Size(), 3u);
  EXPECT_EQ(items[0].count, 2);
  EXPECT_EQ(items[1].count, 7);  // a number among objects is a record of defaults
  EXPECT_EQ(Str(items[1].label), "");
  EXPECT_EQ(Str(items[2].label), "c");

  Dict out = FromJson(R"({"items":"replace me","other":true})");
  // The text under "items" gives way to an array, yet the key keeps its place before "other".
  Settings::WriteRecordList(out, "items", items);
  EXPECT_EQ(Json(out),
            R"({"items":[{"count":2,"label":"a"},{"count":7,"label":""},{"count":7,"label":"c"}],"other":true})");

  // The list still holds three items from the read above, so both a missing key and an object in
  // place of an array must clear it.
  for (const char* json : {R"({})", R"({"items":{"count":1}})"}) {
    Settings::ReadRecordList(FromJson(json), "items", items);
    EXPECT_TRUE(items.Empty()) << json;
  }

  Vector<SharedString> names;
  // A name list takes only texts: 5 becomes an empty name but keeps its position. ReadTextList
  // below converts numbers and flags, and only the object turns into an empty text.
  Settings::ReadNameList(FromJson(R"({"n":["a",5,"b"]})"), "n", names);
  ASSERT_EQ(names.Size(), 3u);
  EXPECT_STREQ(names[0].c_str(), "a");
  EXPECT_STREQ(names[1].c_str(), "");
  EXPECT_STREQ(names[2].c_str(), "b");
  Vector<String> texts;
  Settings::ReadTextList(FromJson(R"({"n":["a",5,true,{}]})"), "n", texts);
  ASSERT_EQ(texts.Size(), 4u);
  EXPECT_EQ(Str(texts[1]), "5");
  EXPECT_EQ(Str(texts[2]), "true");
  EXPECT_EQ(Str(texts[3]), "");

  const Dict doc = FromJson(R"({"raw":{"x":[1,2]},"notraw":3})");
  Dict raw = FromJson(R"({"old":1})");
  // The target is replaced and not merged, so "old" disappears; a value that is not an object then
  // leaves it empty.
  Settings::ReadRaw(doc, "raw", raw);
  EXPECT_EQ(Json(raw), R"({"x":[1,2]})");
  Settings::ReadRaw(doc, "notraw", raw);
  EXPECT_TRUE(raw.Empty());
  EXPECT_TRUE(Settings::Nested(doc, "notraw").Empty());

  Dict target = FromJson(R"({"n":{"keep":1},"m":2})");
  // WriteNested returns the object under the key: an existing one keeps its entries, while the
  // number under "m" is replaced by a new object.
  Settings::WriteInt(Settings::WriteNested(target, "n"), "add", 3);
  Settings::WriteInt(Settings::WriteNested(target, "m"), "add", 4);
  EXPECT_EQ(Json(target), R"({"n":{"keep":1,"add":3},"m":{"add":4}})");
}

constexpr TypeKey kRegionKey = TypeKey::Make("SettingsTest::Region", 4);
const EnumValueDecl kRegionValues[] = {
    {"EU", nullptr, 0, 0, kRegionKey, nullptr, 0},
    {"US", nullptr, 1, 0, kRegionKey, nullptr, 0},
};
constexpr TypeKey kFlagKey = TypeKey::Make("SettingsTest::Flags", 4);
// Each value is a single bit, so a combination is the bitwise or of its names.
const EnumValueDecl kFlagValues[] = {
    {"A", nullptr, 1, 0, kFlagKey, nullptr, 0},
    {"B", nullptr, 2, 0, kFlagKey, nullptr, 0},
    {"C", nullptr, 4, 0, kFlagKey, nullptr, 0},
};

TEST(SettingsFields, Enumerations) {
  // A registry of its own keeps these test enumerations out of the global one.
  TypeRegistry reg;
  const EnumInfo& region = *reg.DeclareEnum(kRegionKey, kRegionValues, 2, reg.Int32Type())->Enum();
  const EnumInfo& flags = *reg.DeclareEnum(kFlagKey, kFlagValues, 3, reg.UInt32Type(), EnumInfo::kKindFlags)->Enum();
  const Dict d = FromJson(R"({"r":"US","low":"us","x":"Mars","f":"A|C","fx":"A|Zed","fn":"Zed"})");
  // The default 6 is no declared region, so it cannot be mistaken for a name that was found.
  EXPECT_EQ(Settings::ReadEnum(d, "r", region, 6), 1);
  EXPECT_EQ(Settings::ReadEnum(d, "low", region, 6), 6);  // names compare exactly
  EXPECT_EQ(Settings::ReadEnum(d, "x", region, 6), 6);
  EXPECT_EQ(Settings::ReadEnum(d, "missing", region, 6), 6);
  // A|C is 1 + 4 = 5. An unknown name among known ones is skipped, leaving 1 for "A|Zed"; when no
  // name is known, the default is returned.
  EXPECT_EQ(Settings::ReadEnum(d, "f", flags, 0), 5);
  EXPECT_EQ(Settings::ReadEnum(d, "fx", flags, 0), 1);
  EXPECT_EQ(Settings::ReadEnum(d, "fn", flags, 2), 2);
  Dict out;
  Settings::WriteEnum(out, "r", region, 1);
  // No region has the value 9, so the key is written with an empty text and not left out.
  Settings::WriteEnum(out, "none", region, 9);
  EXPECT_EQ(Json(out), R"({"r":"US","none":""})");
}

}  // namespace
}  // namespace GameShared_SettingsFields_test
