/*
 * Checks the table that maps key codes to names, the lookup from name back to code, and the text
 * built for a key combination. Codes without a name give null, and names without a code give
 * kNoKey.
 */
#include "Core/Platform/KeyNames.h"

#include <gtest/gtest.h>

#include <string>

namespace Core_Platform_KeyNames_test {
namespace {

TEST(KeyNames, TableHas141NamesAndEveryNameRoundTrips) {
  u32 named = 0;
  for (u32 code = 0; code < kKeyCodeCount; ++code) {
    const char* name = KeyName(code);
    if (!name) continue;
    ++named;
    // The lookup must return this very code, so two codes sharing one name would fail here.
    EXPECT_EQ(KeyCodeFromName(name), code) << name;
  }
  EXPECT_EQ(named, kKeyNameCount);
  EXPECT_EQ(KeyName(kNoKey), nullptr);
  EXPECT_EQ(KeyName(5000), nullptr);
}

TEST(KeyNames, KnownCodesAndLookupRules) {
  struct Case {
    u32 code;
    const char* name;
  };
  const Case cases[] = {{0, "backspace"},    {3, "enter"},        {11, "esc"},
                        {23, "printscreen"}, {32, "0"},           {41, "9"},
                        {48, "a"},           {52, "e"},           {73, "z"},
                        {83, "sleep"},       {96, "num0"},        {108, "minus"},
                        {112, "f1"},         {135, "f24"},        {176, ";"},
                        {179, "-"},          {185, "\\"},         {187, "international1"},
                        {256, "mouse1"},     {264, "mouse9"},     {266, "mwheelup"},
                        {267, "mwheeldown"}, {288, "gamepad_up"}, {292, "gamepad_a"},
                        {296, "gamepad_lb"}, {297, "gamepad_rb"}, {305, "gamepad_options"}};
  for (const Case& c : cases) {
    ASSERT_NE(KeyName(c.code), nullptr) << c.code;
    EXPECT_STREQ(KeyName(c.code), c.name);
  }
  for (u32 gap : {24u, 31u, 42u, 74u, 111u, 136u, 188u, 255u, 265u, 268u, 287u})
    EXPECT_EQ(KeyName(gap), nullptr) << gap;

  // Lookup ignores case, in plain names and in those with an underscore.
  EXPECT_EQ(KeyCodeFromName("CTRL"), 5);
  EXPECT_EQ(KeyCodeFromName("Gamepad_LB"), 296);
  EXPECT_EQ(KeyCodeFromName(""), kNoKey);
  EXPECT_EQ(KeyCodeFromName(StringView()), kNoKey);
  EXPECT_EQ(KeyCodeFromName("ctr"), kNoKey);  // same length required, no prefix match
  EXPECT_EQ(KeyCodeFromName("ctrl "), kNoKey);
  EXPECT_EQ(KeyCodeFromName(StringView("ctrlx", 4)), 5);  // views need no terminator
  // Both sides are char pointers, so this compares addresses: GetKeyName must hand out the same
  // string as KeyName, not an equal copy.
  EXPECT_EQ(GetKeyName(4), KeyName(4));
  EXPECT_EQ(KeyNames::Find("tab"), 1);
}

TEST(KeyNames, ComboTextJoinsNamesSkipsNoKeyAndCutsAt64) {
  // kNoKey entries are dropped together with their separator, so the gap after "ctrl" leaves no
  // double plus sign.
  const u16 combo[] = {5, kNoKey, 4, 52};
  EXPECT_STREQ(KeyComboToText(combo, 4).c_str(), "ctrl+shift+e");
  const u16 onlyNone[] = {kNoKey, kNoKey};
  EXPECT_TRUE(KeyComboToText(onlyNone, 2).Empty());
  EXPECT_TRUE(KeyComboToText(nullptr, 3).Empty());
  const u16 leadingNone[] = {kNoKey, 11};
  EXPECT_STREQ(KeyComboToText(leadingNone, 2).c_str(), "esc");

  // Five long names are 5 × 16 + 4 = 84 characters; the text stops at 64.
  const u16 longCombo[] = {304, 304, 304, 304, 304};
  // Each name plus its separator takes 17 characters, so three take 51 and the remaining 13 hold
  // "gamepad_touch" of the fourth name. The cut may fall inside a name.
  StaticString64_t text = KeyComboToText(longCombo, 5);
  EXPECT_EQ(text.Length(), 64u);
  std::string full = "gamepad_touchpad+gamepad_touchpad+gamepad_touchpad+gamepad_touchpad+gamepad_touchpad";
  EXPECT_EQ(std::string(text.c_str()), full.substr(0, 64));
}

}  // namespace
}  // namespace Core_Platform_KeyNames_test
