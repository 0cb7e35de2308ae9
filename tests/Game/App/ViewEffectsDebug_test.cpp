// The car screen effects' debug window: shown while its console variable is on, its checkboxes set
// the force mask, and closing it turns the variable off.
#include <gtest/gtest.h>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/CoreStartup.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Config/GameModuleVariables.h"
#include "Game/WorldEntities/ViewEffects.h"

namespace Game_App_ViewEffectsDebug_test {
namespace {

// The window hook captures nothing, so it talks to the test through these two variables: it counts
// its calls in one and reads its answer from the other. SetUp resets both because they outlive
// each fixture.
int g_shown = 0;
bool g_close = false;

class ViewEffectsDebug : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    CVarRegistry::Init();
    ClassRegistry::Reset();
    EntitySystem::Init();
    world.Init(nullptr, nullptr);
    g_shown = 0;
    g_close = false;
    ViewHooks() = ViewEffectsHooks{};
    // Plays the user's part: it ticks the frost checkbox by setting that bit through the mask
    // pointer, and returns false, meaning closed, once g_close is set. The bit is set on the
    // closing call too.
    ViewHooks().debugWindow = [](const char* title, const char* const* labels, u32 count, u32* mask) {
      ++g_shown;
      EXPECT_STREQ(title, "Car Screen Effects");
      EXPECT_EQ(count, static_cast<u32>(kCarScreenEffectRows));
      EXPECT_STREQ(labels[kScreenFrost], "particles/gameplay/frost_screen_effect");
      *mask |= 1u << kScreenFrost;
      return !g_close;
    };
  }
  // The effects are reset while the world they were updated against still exists, and the world
  // goes before the entity system beneath it. The console variable is process-wide, so it returns
  // to its default as well.
  void TearDown() override {
    ViewHooks() = ViewEffectsHooks{};
    Game_Car_ScreenEffects_Debug.ResetToDefault();
    effects.Reset();
    world.Shutdown();
    EntitySystem::Shutdown();
  }
  EntityWorld world;
  ViewEffects effects;
};

TEST_F(ViewEffectsDebug, TheWindowSetsTheForceMaskAndClosingTurnsItOff) {
  effects.UpdateCarScreenEffects(world, Transform::Identity());
  EXPECT_EQ(g_shown, 0) << "off by default";
  ASSERT_TRUE(Game_Car_ScreenEffects_Debug.SetString("1"));
  effects.UpdateCarScreenEffects(world, Transform::Identity());
  EXPECT_EQ(g_shown, 1);
  EXPECT_EQ(effects.ForceMask(), 1u << kScreenFrost);
  EXPECT_STREQ(Game_Car_ScreenEffects_Debug.GetString(), "1");
  // This update still shows the window, which raises the count to 2, and its false answer switches
  // the variable to 0. The update after that finds the variable off and leaves the count at 2.
  g_close = true;
  effects.UpdateCarScreenEffects(world, Transform::Identity());
  EXPECT_STREQ(Game_Car_ScreenEffects_Debug.GetString(), "0");
  effects.UpdateCarScreenEffects(world, Transform::Identity());
  EXPECT_EQ(g_shown, 2);
  EXPECT_EQ(effects.ForceMask(), 1u << kScreenFrost) << "the mask stays as the window left it";
}

}  // namespace
}  // namespace Game_App_ViewEffectsDebug_test
