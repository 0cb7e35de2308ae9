// UI hint names: exact matches only (a prefix never names the longer hint), and both conversions agree.
#include "Game/UI/UiHints.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Game_UI_UiHints_test {
namespace {

TEST(UiHints, NamesConvertExactly) {
  struct Case {
    const char* name;
    u32 value;
  };
  const Case cases[] = {
      {"TUTORIAL_TO_BATTLE", 8},          {"TUTORIAL_TO_BATTLE_QUEST", 26},
      {"TUTORIAL_WAIT_TILL_START", 10},   {"TUTORIAL_WAIT_TILL_START_HANGAR", 11},
      {"CAREDITOR_CAR_AUTOBUILD_WIZARD", 54}, {"tutorial_to_battle", 55},
      {"", 55},                           {"TUTORIAL_TO_BATTLE ", 55},
  };
  for (const Case& c : cases) EXPECT_EQ(static_cast<u32>(UiHintFromName(StringView(c.name))), c.value) << c.name;
  // A view that stops inside a longer text names only what it covers.
  const char* longer = "TUTORIAL_TO_BATTLE_QUEST";
  EXPECT_EQ(UiHintFromName(StringView(longer, 18)), UiHint::TUTORIAL_TO_BATTLE);
}

TEST(UiHints, EveryHintConvertsToItsNameAndBack) {
  for (u32 v = 0; v < kUiHintCount; ++v) {
    const char* name = UiHintName(static_cast<UiHint>(v));
    ASSERT_GT(std::strlen(name), 0u) << v;
    EXPECT_EQ(static_cast<u32>(UiHintFromName(StringView(name))), v) << name;
  }
  EXPECT_STREQ(UiHintName(UiHint::None), "");
  EXPECT_STREQ(UiHintName(static_cast<UiHint>(1000)), "");
}

}  // namespace
}  // namespace Game_UI_UiHints_test
