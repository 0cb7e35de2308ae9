/*
 * Checks how a client platform is chosen from a console variable, grouped into a family, and
 * converted to and from its name. One test writes Game.FakeClientPlatform, reads the platform back
 * and passes it on to the family lookup; the other works on the enumeration values and names
 * directly. The variable is shared by the whole process, so the fixture clears it after each test.
 */
#include "GameShared/ClientPlatform.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/Console/CVar.h"
#include "Core/CoreStartup.h"

namespace GameShared_ClientPlatform_test {
namespace {

class ClientPlatformTest : public ::testing::Test {
 protected:
  // Runs before each test, so both calls are repeated within one process and have to bear that.
  void SetUp() override {
    CoreStartup();
    CVarRegistry::Init();
  }
  void TearDown() override { Fake().SetString(""); }
  static CVar& Fake() { return *CVar::Find("Game.FakeClientPlatform"); }
};

// A bare family name picks one console of that family: XBOX gives XBoxSeries and PS gives Ps5.
// Case is ignored, but the whole name must match, so "ps55" is Unknown. An empty value means Pc.
TEST_F(ClientPlatformTest, FakePlatformNamesAnyCase) {
  struct Case {
    const char* fake;
    EClientPlatform platform;
    EClientPlatformFamily family;
  };
  const Case cases[] = {
      {"", EClientPlatform::Pc, EClientPlatformFamily::Pc},
      {"PC", EClientPlatform::Pc, EClientPlatformFamily::Pc},
      {"XBOX", EClientPlatform::XBoxSeries, EClientPlatformFamily::Xbox},
      {"xboxone", EClientPlatform::XBoxOne, EClientPlatformFamily::Xbox},
      {"XBoxSeries", EClientPlatform::XBoxSeries, EClientPlatformFamily::Xbox},
      {"PS", EClientPlatform::Ps5, EClientPlatformFamily::Playstation},
      {"ps5", EClientPlatform::Ps5, EClientPlatformFamily::Playstation},
      {"Ps4", EClientPlatform::Ps4, EClientPlatformFamily::Playstation},
      {"switch", EClientPlatform::Unknown, EClientPlatformFamily::Unknown},
      {"ps55", EClientPlatform::Unknown, EClientPlatformFamily::Unknown},
  };
  for (const Case& c : cases) {
    Fake().SetString(c.fake);
    EXPECT_EQ(GetClientPlatform(), c.platform) << c.fake;
    EXPECT_EQ(GetPlatformFamily(GetClientPlatform()), c.family) << c.fake;
  }
}

TEST_F(ClientPlatformTest, NamesAndTextOfTheRegisteredEnumerations) {
  EXPECT_EQ(GetPlatformFamily(EClientPlatform::Num), EClientPlatformFamily::Unknown);
  EXPECT_EQ(GetPlatformFamily(EClientPlatform(-1)), EClientPlatformFamily::Unknown);
  // Num is registered as a name of its own with value 6, so 7 is the first value past the end and
  // has no name.
  EXPECT_STREQ(GetClientPlatformName(6), "Num");
  EXPECT_STREQ(GetClientPlatformName(3), "XBoxSeries");
  EXPECT_EQ(GetClientPlatformName(7), nullptr);
  EXPECT_EQ(ParseClientPlatform("Ps4"), EClientPlatform::Ps4);
  EXPECT_EQ(ParseClientPlatform("ps4"), EClientPlatform::Unknown) << "the reflected names are exact";
  EXPECT_EQ(ParseClientPlatform("Dreamcast"), EClientPlatform::Unknown);
  EXPECT_EQ(ParseClientPlatformFamily("Playstation"), EClientPlatformFamily::Playstation);
  EXPECT_EQ(ParseClientPlatformFamily("Num"), EClientPlatformFamily::Num);
  EXPECT_STREQ(FormatClientPlatformFamily(EClientPlatformFamily::Xbox).c_str(), "Xbox");
  // A value without a name formats as empty text, whereas GetClientPlatformName returns null for
  // one.
  EXPECT_STREQ(FormatClientPlatformFamily(EClientPlatformFamily(9)).c_str(), "");
  for (TypeInfo* type : {ClientPlatformType(), ClientPlatformFamilyType()}) {
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->Size(), 4u);
    EXPECT_NE(type->Enum(), nullptr);
  }
}

}  // namespace
}  // namespace GameShared_ClientPlatform_test
