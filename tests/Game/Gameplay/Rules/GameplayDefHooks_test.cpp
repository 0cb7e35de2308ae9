// The gameplay rules' answers from the designers' `GameplayDef` table: the type, the class text and
// the loading music of a gameplay, and the installation that keeps hooks another owner set.
#include "Game/Gameplay/Rules/GameplayDefHooks.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_GameplayDefHooks_test {
namespace {
// The script table is loaded first, then the hooks are installed into the shared `RulesHooks()`,
// through which the tests call them.
class GameplayDefs : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    ASSERT_TRUE(ScriptSystem::Create());
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
        "GameplayDef = {\n"
        "  Duel = { gamemode = 'TeamPvp', class = 'GameplayRules_Duel', loading_playlist = 'BattleLoad',\n"
        "           dynamic_play_mode = true },\n"
        "  Quiet = { gamemode = 'Race', loading_playlist = '' },\n"
        "  Plain = { },\n"
        "  Odd = { gamemode = 'teampvp' },\n"
        "}\n",
        StringView("defs"), true));
    // Installation fills only empty slots, so a hook left over from elsewhere would stay and
    // answer in place of the one under test.
    RulesHooks() = GameplayRulesHooks();
    InstallGameplayDefHooks();
  }
  void TearDown() override {
    RemoveGameplayDefHooks();
    // Removal leaves hooks of other owners alone, such as the lambda one test puts in, so the
    // whole set is blanked as well.
    RulesHooks() = GameplayRulesHooks();
    ScriptSystem::Shutdown();
  }
};

// `found` tells whether the entry exists, not whether it says anything: the empty 'Plain' is found
// with type 0. `hasPlaylist` separates the empty playlist of 'Quiet' from the absent one of
// 'Plain'.
TEST_F(GameplayDefs, TypeClassAndLoadingMusicComeFromTheGameplaysEntry) {
  const GameplayRulesHooks& hooks = RulesHooks();
  ASSERT_TRUE(hooks.findGameplayType && hooks.findDefClassText && hooks.findLoadingMusic);
  struct Case {
    const char* gameplay;
    bool found;
    u32 type;
    const char* classText;
    bool hasPlaylist;
    const char* playlist;
    bool dynamic;
  } cases[] = {
      {"Duel", true, 10, "GameplayRules_Duel", true, "BattleLoad", true},
      {"Quiet", true, 9, "", true, "", false},
      {"Plain", true, 0, "", false, "", false},
      {"Missing", false, 0, "", false, "", false},
      {"", false, 0, "", false, "", false},
  };
  for (const Case& c : cases) {
    // No case expects 77, so a found entry must really write its type, even when that is 0.
    u32 type = 77;
    EXPECT_EQ(hooks.findGameplayType(StringView(c.gameplay), &type), c.found) << c.gameplay;
    if (c.found) {
      EXPECT_EQ(type, c.type) << c.gameplay;
    }
    StaticString<128> classText;
    EXPECT_EQ(hooks.findDefClassText(StringView(c.gameplay), &classText), c.found) << c.gameplay;
    EXPECT_STREQ(classText.c_str(), c.classText) << c.gameplay;
    LoadingMusicEntry music;
    EXPECT_EQ(hooks.findLoadingMusic(StringView(c.gameplay), &music), c.found) << c.gameplay;
    EXPECT_EQ(music.hasPlaylist, c.hasPlaylist) << c.gameplay;
    EXPECT_STREQ(music.playlist.c_str(), c.playlist) << c.gameplay;
    EXPECT_EQ(music.dynamicPlayMode, c.dynamic) << c.gameplay;
  }
}

// Case matters: 'Assault' gives 1 but 'assault' gives 0, the value for an unknown or empty name.
TEST_F(GameplayDefs, AGameModeIsMatchedExactlyAndAnUnknownOneIsLogged) {
  EXPECT_EQ(GameModeFromName(StringView("Assault")), 1u);
  EXPECT_EQ(GameModeFromName(StringView("MexicanStandoffSandstorm")), 23u);
  EXPECT_EQ(GameModeFromName(StringView("assault")), 0u);
  EXPECT_EQ(GameModeFromName(StringView("")), 0u);
  LogLines log;
  u32 type = 5;
  // An unknown mode still counts as found, since the entry exists; the type is overwritten with 0
  // and the error names the entry.
  EXPECT_TRUE(RulesHooks().findGameplayType(StringView("Odd"), &type));
  EXPECT_EQ(type, 0u);
  EXPECT_TRUE(log.Has("GameplayDef.Odd unknown gamemode 'teampvp'", LOG_ERROR));
}

TEST_F(GameplayDefs, HooksAnotherOwnerInstalledStayAndOnlyOursAreRemoved) {
  RemoveGameplayDefHooks();
  GameplayRulesHooks& hooks = RulesHooks();
  EXPECT_EQ(hooks.findGameplayType, nullptr);
  // Captures nothing, so it converts to the plain function pointer the hook holds.
  auto other = [](StringView, u32* type) {
    *type = 3;
    return true;
  };
  hooks.findGameplayType = other;
  InstallGameplayDefHooks();
  // The taken slot is kept while the empty ones are filled. Removal then clears just those filled
  // here, so the foreign hook survives both calls.
  EXPECT_EQ(hooks.findGameplayType, static_cast<bool (*)(StringView, u32*)>(other));
  EXPECT_NE(hooks.findLoadingMusic, nullptr);
  RemoveGameplayDefHooks();
  EXPECT_EQ(hooks.findGameplayType, static_cast<bool (*)(StringView, u32*)>(other));
  EXPECT_EQ(hooks.findLoadingMusic, nullptr);
  EXPECT_EQ(hooks.findDefClassText, nullptr);
}

// Runs without the fixture, so no script system exists. The hooks can still be installed, and a
// lookup answers false.
TEST(GameplayDefsWithoutScripts, NoScriptSystemMeansNoDefinition) {
  ASSERT_EQ(ScriptSystem::Get(), nullptr);
  RulesHooks() = GameplayRulesHooks();
  InstallGameplayDefHooks();
  u32 type = 0;
  EXPECT_FALSE(RulesHooks().findGameplayType(StringView("Duel"), &type));
  RemoveGameplayDefHooks();
}
}  // namespace
}  // namespace Game_Gameplay_Rules_GameplayDefHooks_test
