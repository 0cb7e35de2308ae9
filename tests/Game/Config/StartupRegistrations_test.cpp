// The techniques, sound names and screen effects the client registers before main.
#include <gtest/gtest.h>

#include <cstring>

#include "Core/Containers/NameTable.h"
#include "Engine/Renderer/Techniques.h"
#include "Game/Config/StartupRegistrations.h"

namespace Game_Config_StartupRegistrations_test {
namespace {

// Needs no set-up call, because the records are already in the list when main starts. Each
// technique is found by name and must give the paths of its two shaders.
TEST(StartupRegistrations, TechniquesOfTheLoadingScreenAndTheScreenshotMaker) {
  struct Case {
    const char* name;
    const char* vs;
    const char* ps;
  } cases[] = {
      {"SystemLoadingQuad", "ui/SystemLoadingQuad_vs.hlsl", "ui/SystemLoadingQuad_ps.hlsl"},
      {"WriteDepthToAlpha", "Game/ScreenshotMaker/WriteDepthToAlpha_vs.hlsl",
       "Game/ScreenshotMaker/WriteDepthToAlpha_ps.hlsl"},
      {"CubeToPano", "Game/ScreenshotMaker/CubeToPano_vs.hlsl", "Game/ScreenshotMaker/CubeToPano_ps.hlsl"},
  };
  for (const Case& c : cases) {
    const TechniqueRecord* r = Techniques::Find(c.name);
    // Ends the test on a missing record, which also covers the later lookup of "CubeToPano".
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_STREQ(r->vertexShader, c.vs);
    EXPECT_STREQ(r->pixelShader, c.ps);
  }
  // Pushed at the head: the last defined comes first. Other modules' records may come before or
  // after this run, as the order of static initialisation between files is not fixed.
  const TechniqueRecord* newest = Techniques::Find("CubeToPano");
  // Each link is checked before it is followed. The run reads backwards from the order of
  // definition: CubeToPano, WriteDepthToAlpha, SystemLoadingQuad.
  ASSERT_NE(newest->next, nullptr);
  EXPECT_STREQ(newest->next->name, "WriteDepthToAlpha");
  ASSERT_NE(newest->next->next, nullptr);
  EXPECT_STREQ(newest->next->next->name, "SystemLoadingQuad");
}

TEST(StartupRegistrations, UiSoundNamesAreInterned) {
  EXPECT_STREQ(NameTable::GetText(UiClickSoundName()), "event:/ui/btnClick");
  EXPECT_STREQ(NameTable::GetText(UiHoverSoundName()), "event:/ui/btnMouseOver");
}

TEST(StartupRegistrations, ScreenEffectsInOrderWithTheirActivation) {
  // Sized by the constant: a smaller count won't compile with five names, and a larger one leaves
  // null entries that fail below.
  const char* const names[kCarScreenEffectCount] = {
      "particles/gameplay/stealth_breaker_alert_screen_effect", "particles/gameplay/heat_screen_effect",
      "particles/gameplay/acid_screen_effect", "particles/gameplay/electro_screen_effect",
      "particles/gameplay/frost_screen_effect"};
  const CarScreenEffect* effects = CarScreenEffects();
  for (u32 i = 0; i < kCarScreenEffectCount; ++i) {
    EXPECT_STREQ(effects[i].particleEffect, names[i]);
    EXPECT_STREQ(NameTable::GetText(effects[i].nameId), names[i]);
  }
  CarScreenEffectInputs car;
  // With default inputs an effect answers -1, not 0.
  EXPECT_FLOAT_EQ(effects[4].activation(car), -1.0f);
  car.freezing = 0.4f;
  // Entry 4 is the frost effect and passes the freezing value through.
  EXPECT_FLOAT_EQ(effects[4].activation(car), 0.4f);
  // Freezing must not start the heat effect, entry 1.
  EXPECT_FLOAT_EQ(effects[1].activation(car), -1.0f);
}

}  // namespace
}  // namespace Game_Config_StartupRegistrations_test
