#include "Core/GameIdentity.h"

#include <gtest/gtest.h>

#include <string>

namespace Core_GameIdentity_test {
namespace {

TEST(BuildCompatibility, FirstThreePartsOfFourPartVersions) {
  const std::string longVersion = "1.2.3." + std::string(600, '9');
  struct Case {
    const char* a;
    const char* b;
    bool compatible;
  };
  const Case cases[] = {
      {"1.2.3.4", "1.2.3.5", true},
      {"1.2.3.4", "1.2.4.4", false},
      {"1.2.3", "1.2.3", true},           // under four parts: identical texts only
      {"1.2.3", "1.2.3.4", false},
      {"", "1.2.3.4", false},
      {"1.2.3.4", "", false},
      {"", "", false},
      {"1..2.3.4", "1.2.3.9", true},      // empty parts are skipped
      {"1.2.3.4.5", "1.2.3.6.7", true},   // the fourth and later parts are not compared
      {"01.2.3.4", "1.2.3.4", false},     // parts compare as bytes
      {"1.2.3.", "1.2.3.", true},         // three parts once the empty one is skipped: identical
      {"1.2.3.", "1.2.3", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsBuildCompatible(StringView(c.a), StringView(c.b)), c.compatible) << c.a << " / " << c.b;
  // Only the first 512 characters count: a fourth part that runs past them still compares the three.
  EXPECT_TRUE(IsBuildCompatible(StringView(longVersion.c_str()), StringView("1.2.3.0")));
}

}  // namespace
}  // namespace Core_GameIdentity_test
