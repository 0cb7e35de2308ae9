#include "Core/Reflection/EnumInfo.h"

#include <gtest/gtest.h>

#include <csignal>

#include <string>
#include <vector>

#include "Core/Reflection/TypeRegistry.h"

// A broken invariant ends the process with the trap instruction.
#define EXPECT_TRAP(stmt) EXPECT_EXIT(stmt, testing::KilledBySignal(SIGILL), "")

namespace Core_Reflection_EnumInfo_test {
namespace {

constexpr TypeKey kPlatform = TypeKey::Make("EClientPlatform", 4);
const EnumValueDecl kPlatformValues[] = {
    {"Unknown", nullptr, 0, 0, kPlatform, nullptr, 0},
    {"Pc", nullptr, 1, 0, kPlatform, nullptr, 0},
    {"XBoxOne", nullptr, 2, 0, kPlatform, nullptr, 0},
    {"XBoxSeries", nullptr, 3, 0, kPlatform, nullptr, 0},
    {"Ps4", nullptr, 4, 0, kPlatform, nullptr, 0},
    {"Ps5", nullptr, 5, 0, kPlatform, nullptr, 0},
    {"Num", "count of platforms", 6, 0, kPlatform, nullptr, 0},
};

// Two names for one value: both parse, the first is written.
constexpr TypeKey kRegion = TypeKey::Make("AuthRegion", 4);
const EnumValueDecl kRegionValues[] = {
    {"UNKNOWN", nullptr, 0, 0, kRegion, nullptr, 0}, {"RU", nullptr, 1, 0, kRegion, nullptr, 0},
    {"EU", nullptr, 2, 0, kRegion, nullptr, 0},      {"US", nullptr, 3, 0, kRegion, nullptr, 0},
    {"AS", nullptr, 4, 0, kRegion, nullptr, 0},      {"Asia", nullptr, 4, 0, kRegion, nullptr, 0},
    {"AU", nullptr, 5, 0, kRegion, nullptr, 0},      {"Australia", nullptr, 5, 0, kRegion, nullptr, 0},
};

constexpr TypeKey kFlags = TypeKey::Make("Test::EFlags", 4);
const EnumValueDecl kFlagValues[] = {
    {"None", nullptr, 0, 0, kFlags, nullptr, 0},
    {"Both", nullptr, 3, 0, kFlags, nullptr, 0},  // registered before its parts: written in their place
    {"A", nullptr, 1, 0, kFlags, nullptr, 0},
    {"B", nullptr, 2, 0, kFlags, nullptr, 0},
    {"C", nullptr, 4, 0, kFlags, nullptr, 0},
    {"Secret", nullptr, 8, EnumEntry::kHidden, kFlags, nullptr, 0},
    {"High", nullptr, i32(0x80000000u), 0, kFlags, nullptr, 0},
};

struct EnumInfoTest : testing::Test {
  TypeRegistry reg;
  const EnumInfo* platform = reg.DeclareEnum(kPlatform, kPlatformValues, 7, reg.Int32Type(), 1)->Enum();
  const EnumInfo* region = reg.DeclareEnum(kRegion, kRegionValues, 8, reg.Int32Type())->Enum();
  const EnumInfo* flags = reg.DeclareEnum(kFlags, kFlagValues, 7, reg.UInt32Type(), EnumInfo::kKindFlags)->Enum();
};

std::string ToText(const EnumInfo* e, i32 v, StringView sep = "|") {
  StaticString512_t out;
  out = "stale";
  const bool ok = e->ToString(v, out, sep);
  return (ok ? "" : "!") + std::string(out.c_str());
}

TEST_F(EnumInfoTest, DeclarationFillsEntriesAndKinds) {
  ASSERT_EQ(platform->Count(), 7u);
  EXPECT_STREQ(platform->Entry(6).name, "Num");
  EXPECT_STREQ(platform->Entry(6).description, "count of platforms");
  EXPECT_EQ(platform->Underlying(), reg.Int32Type());
  EXPECT_EQ(platform->Kind(), 1u);
  EXPECT_FALSE(platform->IsFlags());
  TypeInfo* pt = reg.FindByName("EClientPlatform");
  EXPECT_EQ(pt->Kind(), u32(TypeInfo::kKindEnum));
  EXPECT_EQ(pt->Size(), 4u);
  EXPECT_TRUE(flags->IsFlags());
  EXPECT_EQ(reg.FindByName("Test::EFlags")->Kind(), u32(TypeInfo::kKindEnum | TypeInfo::kKindFlags));
  EXPECT_EQ(flags->Entry(5).flags, EnumEntry::kHidden);
}

TEST_F(EnumInfoTest, PlainToAndFromString) {
  struct Case {
    const EnumInfo* e;
    i32 value;
    const char* text;  // "!" prefix: not found, empty text
  };
  const Case toText[] = {
      {platform, 0, "Unknown"}, {platform, 5, "Ps5"}, {platform, 6, "Num"}, {platform, 7, "!"},
      {platform, -1, "!"},      {region, 4, "AS"},    {region, 5, "AU"},
  };
  for (const Case& c : toText) EXPECT_EQ(ToText(c.e, c.value), c.text) << c.value;
  EXPECT_STREQ(platform->NameOf(3), "XBoxSeries");
  EXPECT_EQ(platform->NameOf(9), nullptr);

  struct Parse {
    const EnumInfo* e;
    const char* text;
    u32 flags;
    bool ok;
    i32 value;
  };
  const Parse parses[] = {
      {platform, "Ps4", 0, true, 4},
      {platform, "ps4", 0, false, -9},  // exact by default
      {platform, "ps4", EnumInfo::kIgnoreCase, true, 4},
      {platform, "PS4", EnumInfo::kIgnoreCase, true, 4},
      {platform, "Ps", 0, false, -9},    // no prefix matches
      {platform, "Ps4 ", 0, false, -9},  // the whole text names the entry
      {platform, "", 0, false, -9},
      {platform, "Pc|Ps4", 0, false, -9},  // plain enumerations take one name
      {region, "Asia", 0, true, 4},
      {region, "AS", 0, true, 4},
      {region, "australia", EnumInfo::kIgnoreCase, true, 5},
  };
  for (const Parse& p : parses) {
    i32 v = -9;
    EXPECT_EQ(p.e->FromString(p.text, &v, "|", p.flags), p.ok) << p.text;
    EXPECT_EQ(v, p.value) << p.text;  // untouched on failure
  }
  EXPECT_EQ(platform->FindIndex("XBoxOne"), 2);
  EXPECT_EQ(platform->FindIndex("xboxone"), -1);
  EXPECT_EQ(platform->FindIndex("xboxone", EnumInfo::kIgnoreCase), 2);
  EXPECT_EQ(region->FindIndex("Australia"), 7);
}

TEST_F(EnumInfoTest, FlagSetsToString) {
  struct Case {
    i32 value;
    const char* text;
  };
  const Case cases[] = {
      {0, ""},  // zero-valued entries are never written
      {1, "A"},
      {3, "Both"},  // the combined entry comes first in registration order
      {7, "Both|C"},
      {5, "A|C"},
      {8, ""},  // hidden
      {9, "A"},
      {16 | 4, "C"},  // bits without a name are dropped
      {i32(0x80000002u), "B|High"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToText(flags, c.value), c.text) << c.value;
  EXPECT_EQ(ToText(flags, 7, " "), "Both C");
  EXPECT_EQ(ToText(flags, 7, ", "), "Both, C");
}

TEST_F(EnumInfoTest, FlagSetsFromString) {
  struct Case {
    const char* text;
    const char* sep;
    u32 flags;
    bool ok;
    i32 value;
    std::vector<std::string> unknown;
  };
  const Case cases[] = {
      {"A|C", "|", 0, true, 5, {}},
      {"C", "|", 0, true, 4, {}},
      {"Both|C", "|", 0, true, 7, {}},
      {"A|Bogus|C", "|", 0, true, 5, {"Bogus"}},  // fails only when nothing matched
      {"Bogus|Other", "|", 0, false, -9, {"Bogus", "Other"}},
      {"", "|", 0, false, -9, {}},
      {"|A||C|", "|", 0, true, 5, {}},  // empty parts are skipped
      {"a|c", "|", 0, false, -9, {"a", "c"}},
      {"a|c", "|", EnumInfo::kIgnoreCase, true, 5, {}},
      {"A B  Secret", " ", 0, true, 11, {}},  // hidden entries still parse
      {"None", "|", 0, true, 0, {}},
      {"High|A", "|", 0, true, i32(0x80000001u), {}},
      {"A, C", ", ", 0, true, 5, {}},
  };
  for (const Case& c : cases) {
    i32 v = -9;
    Vector<StringView> unknown;
    EXPECT_EQ(flags->FromString(c.text, &v, c.sep, c.flags, &unknown), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
    std::vector<std::string> got;
    for (StringView s : unknown) got.emplace_back(s.ptr, s.len);
    EXPECT_EQ(got, c.unknown) << c.text;
  }
  // Without a list the unknown names are simply skipped.
  i32 v = 0;
  EXPECT_TRUE(flags->FromString("X|B", &v));
  EXPECT_EQ(v, 2);
}

TEST_F(EnumInfoTest, ToStringCutsAtCapacity) {
  // 40 names of 20 characters joined by "|" are longer than 512: cut silently.
  std::vector<std::string> names;
  std::vector<EnumValueDecl> decls;
  for (int i = 0; i < 31; ++i) names.push_back(std::string(19, char('a' + i % 26)) + char('A' + i % 26));
  for (int i = 0; i < 31; ++i) decls.push_back({names[i].c_str(), nullptr, i32(1u << i), 0, kFlags, nullptr, 0});
  TypeInfo* t =
      reg.DeclareEnum(TypeKey::Make("Test::EMany", 4), decls.data(), 31, reg.UInt32Type(), EnumInfo::kKindFlags);
  StaticString512_t out;
  EXPECT_TRUE(t->Enum()->ToString(0x7FFFFFFF, out));
  EXPECT_GT(out.Length(), 400u);
  EXPECT_LE(out.Length(), 512u);
  EXPECT_EQ(std::string(out.c_str()).substr(0, 41), names[0] + "|" + names[1]);
}

TEST_F(EnumInfoTest, ValuesByUnderlyingWidth) {
  constexpr TypeKey kSmall = TypeKey::Make("Test::ESmall", 1);
  const EnumValueDecl small[] = {{"k240", nullptr, 0, 0, kSmall, nullptr, 0},
                                 {"k480", nullptr, 200, 0, kSmall, nullptr, 0}};
  const EnumInfo* u8e = reg.DeclareEnum(kSmall, small, 2, reg.UInt8Type())->Enum();
  const EnumInfo* i8e = reg.DeclareEnum(TypeKey::Make("Test::ESigned", 1), small, 2, reg.FindByName("int8_t"))->Enum();
  const EnumInfo* i16e = reg.DeclareEnum(TypeKey::Make("Test::E16", 2), small, 2, reg.FindByName("int16_t"))->Enum();

  unsigned char mem[8] = {0xC8, 0xFF, 0xFF, 0xFF, 0x77, 0x77, 0x77, 0x77};
  EXPECT_EQ(u8e->ReadValue(mem), 200);
  EXPECT_EQ(i8e->ReadValue(mem), -56);
  EXPECT_EQ(i16e->ReadValue(mem), -56);
  EXPECT_EQ(platform->ReadValue(mem), -56);
  EXPECT_EQ(flags->ReadValue(mem), i32(0xFFFFFFC8u));

  u8e->WriteValue(mem + 4, 5);
  EXPECT_EQ(mem[4], 5);
  EXPECT_EQ(mem[5], 0x77);  // only the underlying width is written
  i16e->WriteValue(mem + 4, -2);
  EXPECT_EQ(mem[4], 0xFE);
  EXPECT_EQ(mem[5], 0xFF);
  EXPECT_EQ(mem[6], 0x77);
  platform->WriteValue(mem + 4, 0x01020304);
  EXPECT_EQ(platform->ReadValue(mem + 4), 0x01020304);

  const EnumInfo* wide = reg.DeclareEnum(TypeKey::Make("Test::EWide", 8), small, 2, reg.FindByName("int64_t"))->Enum();
  EXPECT_TRAP(wide->ReadValue(mem));
}

}  // namespace
}  // namespace Core_Reflection_EnumInfo_test
