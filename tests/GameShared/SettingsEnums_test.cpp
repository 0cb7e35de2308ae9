// The settings enumerations: names, kinds, and how the settings readers and writers treat them.
#include "GameShared/SettingsEnums.h"

#include <gtest/gtest.h>

#include "Core/Reflection/TypeInfo.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Core/Types/Json.h"
#include "GameShared/SettingsFields.h"

namespace GameShared_SettingsEnums_test {
namespace {

// Checks the enumeration tables behind SettingsEnumInfo from two sides. The first test passes them
// to the settings readers and writers, which turn names into numbers and back. The second declares
// the pending types and expects the global registry to hold an enumeration under each settings
// name, agreeing with the table in kind and count.
TEST(SettingsEnums, ReadAndWriteByName) {
  const EnumInfo& module = SettingsEnumInfo(SettingsEnum::GameModule);
  const EnumInfo& transfer = SettingsEnumInfo(SettingsEnum::AutoTransferTrigger);
  const EnumInfo& clan = SettingsEnumInfo(SettingsEnum::ClanFeature);
  struct Case {
    const EnumInfo* info;
    const char* text;
    i32 expected;
  };
  const Case cases[] = {
      {&module, "extraction", GM_EXTRACTION},
      {&module, "classic|extraction", kGameModuleNum},  // not a set of flags: the reader's default
      {&module, "Extraction", kGameModuleNum},          // names compare exactly
      {&transfer, "rewarded|crafted", 3},
      {&clan, "ClanTag", 1},
  };
  // Every row passes kGameModuleNum as the default, so a text that is not recognised shows up as
  // that value. Flag names combine by their bits: "rewarded|crafted" gives 3.
  for (const Case& c : cases) {
    Dict d;
    d.SetString("v", c.text);
    EXPECT_EQ(Settings::ReadEnum(d, "v", *c.info, kGameModuleNum), c.expected) << c.text;
  }
  Dict out;
  // The value 2 has the name "Num" in this enumeration, while 4 matches no trigger name and is
  // written as an empty text.
  Settings::WriteEnum(out, "clan", clan, 2);
  Settings::WriteEnum(out, "transfer", transfer, 4);
  String json;
  out.WriteJson(json);
  EXPECT_STREQ(json.c_str(), R"({"clan":"Num","transfer":""})");
}

TEST(SettingsEnums, DeclaredIntoTheRegistry) {
  TypeRegistry::DeclarePending();
  for (u32 i = 0; i < u32(SettingsEnum::Count); ++i) {
    const SettingsEnum which = SettingsEnum(i);
    const TypeInfo* type = TypeRegistry::Global().FindByName(SettingsEnumName(which));
    // These two checks are assertions because the lines after them dereference both pointers.
    ASSERT_NE(type, nullptr) << SettingsEnumName(which);
    ASSERT_NE(type->Enum(), nullptr) << SettingsEnumName(which);
    EXPECT_EQ(type->Enum()->IsFlags(), SettingsEnumInfo(which).IsFlags()) << SettingsEnumName(which);
    EXPECT_EQ(type->Enum()->Count(), SettingsEnumInfo(which).Count()) << SettingsEnumName(which);
  }
  const TypeInfo* module = TypeRegistry::Global().FindByName("Durnvale::EGameModule");
  // The texts are compared byte by byte, so the Russian text matches only while its encoding here
  // agrees with that of the declaration.
  EXPECT_STREQ(module->Description(), "Имена известных игровых модулей.");
  EXPECT_TRUE(SettingsEnumInfo(SettingsEnum::MailBroadcastRecipients).IsFlags());
  EXPECT_FALSE(SettingsEnumInfo(SettingsEnum::MailType).IsFlags());
  EXPECT_STREQ(SettingsEnumInfo(SettingsEnum::MailType).NameOf(19), "TransferReward");
  EXPECT_STREQ(SettingsEnumInfo(SettingsEnum::DosAwarenessResult).NameOf(2), "Kick");
}

}  // namespace
}  // namespace GameShared_SettingsEnums_test
