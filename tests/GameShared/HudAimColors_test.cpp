// The HUD's aim-colour pairs from "UiHudAimColors": the pair of a picked colour gives its override,
// names resolve against the named colours on lookup, and broken entries keep their defaults.
#include "GameShared/HudAimColors.h"

#include <gtest/gtest.h>

#include "Core/Colors/Color.h"
#include "Core/Colors/NamedColorTable.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"

namespace GameShared_HudAimColors_test {
namespace {

// Three names are enough here. `Nowhere`, used by a test below, is left out so that one pair can't
// resolve.
const char kColors[] = R"(<?xml version="1.0"?>
<Colors>
  <Color name="White" value="255 255 255"/>
  <Color name="Red" value="255 0 0"/>
  <Color name="Green" value="0 255 0"/>
</Colors>)";

// Each test gets a fresh script system, so a `UiHudAimColors` global set by one test is gone in
// the next.
class HudAimColorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ScriptSystem::Create());
    // The size drops the literal's closing zero byte, which is not part of the XML text.
    ASSERT_TRUE(NamedColorTable::LoadFromText(kColors, sizeof kColors - 1, "ui/colors.xml"));
  }
  void TearDown() override { ScriptSystem::Shutdown(); }
  // Runs the chunk, then constructs a HudAimColors from the globals. That object is a temporary;
  // what the tests read afterwards are the lists it filled, through the free functions. The
  // function returns void because ASSERT_EQ needs it, and a failed chunk leaves only Load(), not
  // the calling test.
  static void Load(const char* chunk) {
    ASSERT_EQ(luaL_dostring(ScriptSystem::GetState(), chunk), 0) << chunk;
    HudAimColors(ScriptSystem::Get()->Globals());
  }
};

TEST_F(HudAimColorsTest, APickedColourFindsItsOverride) {
  // Four elements for four cases: a full pair, a number in place of a table, a pair without an
  // override, and a pair whose normal colour has no definition.
  Load(R"(UiHudAimColors = { { normal = "White", override = "Red" }, 7, { normal = "Green" },
                             { normal = "Nowhere", override = "White" } })");
  ASSERT_EQ(HudAimColorPairs().Size(), 4u) << "one pair per element, broken ones too";
  ASSERT_EQ(HudAimColorNames().Size(), 4u);
  EXPECT_EQ(HudAimColorNames()[0], NameTable::Intern("White"));
  EXPECT_EQ(HudAimColorNames()[1], 0u) << "an element that is no table keeps its defaults";
  struct Case {
    u32 colour;
    bool found;
    u32 override;
  };
  // White gives its override, red. Green has none, so the default 0xFFFFFFFF comes back. Red
  // appears only as an override, never as a normal colour, so looking it up finds nothing, the
  // same as for a colour no entry mentions.
  const Case cases[] = {{ColorRgb(255, 255, 255), true, ColorRgb(255, 0, 0)},
                        {ColorRgb(0, 255, 0), true, 0xFFFFFFFFu},
                        {ColorRgb(255, 0, 0), false, 0u},
                        {ColorRgb(1, 2, 3), false, 0u}};
  for (const Case& c : cases) {
    const HudAimColorPair* pair = FindHudAimColors(c.colour);
    EXPECT_EQ(pair != nullptr, c.found) << std::hex << c.colour;
    if (pair) {
      EXPECT_EQ(pair->override.value, c.override) << std::hex << c.colour;
    }
  }
  // Checked after the lookups, because names are resolved there and not while loading.
  EXPECT_FALSE(HudAimColorPairs()[3].normal.resolved) << "a name the colours lack stays unresolved";
}

TEST_F(HudAimColorsTest, WithoutTheTableThereAreNoPairs) {
  // One pair is loaded first, so that the empty list below can only come from the second load.
  Load(R"(UiHudAimColors = { { normal = "White", override = "Red" } })");
  ASSERT_EQ(HudAimColorPairs().Size(), 1u);
  Load(R"(UiHudAimColors = nil)");
  EXPECT_TRUE(HudAimColorPairs().Empty()) << "a reload without the table empties the lists";
  EXPECT_EQ(FindHudAimColors(ColorRgb(255, 255, 255)), nullptr);
}

}  // namespace
}  // namespace GameShared_HudAimColors_test
