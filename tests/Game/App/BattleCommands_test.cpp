// The level commands: the lookup of a short or full level name, the checks and messages of "map",
// "game" and "map_reload", the requests they post, and "e_event" on a name that names nothing.
#include "Game/App/BattleCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/Utils/Misc/TestLog.h"
#include "../../GameShared/FakeGameDefinitions.h"
#include "Game/App/GameApp.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Gameplay/Rules/LevelEnvSelection.h"
#include "Engine/App/Application.h"
#include "Engine/UI/UiServices.h"
#include "Game/Durnvale/VoiceChat.h"

namespace Game_App_BattleCommands_test {
namespace {

// Every test starts from the same three known levels and with no request waiting, so what it finds
// in PendingLevelRequest comes from its own commands.
class BattleCommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Two levels lie under levels/maps and one outside, which separates lookup by short name from
    // lookup by full path; the capital in Dock gives the case check something to miss.
    BattleCommands::SetLevelListForTests({FilePath("levels/maps/canyon"), FilePath("levels/maps/Dock"),
                                          FilePath("levels/test/arena")});
    BattleCommands::RegisterBattleCommands();
    DropPendingLevelRequest();
  }
  void TearDown() override {
    BattleCommands::SetLevelListForTests({});
    // The pending request outlives a test object, so it is dropped here as well as in SetUp, and
    // nothing posted by the last test stays behind.
    DropPendingLevelRequest();
  }
  // Looks the command up by the line's first word and calls its handler directly, so the effects
  // can be checked as soon as this returns. The ASSERT leaves only this helper: after an unknown
  // command the test marks a failure but carries on with its next line.
  static void Run(const char* line) {
    CmdArgs args{StringView(line)};
    const CmdRecord* r = CmdSystem::FindCommand(args.Arg(0));
    ASSERT_NE(r, nullptr) << line;
    r->handler(args);
  }
};

// A name with a path in it must match a listed level, with backslashes taken as slashes; a bare
// name is tried only under levels/maps. So "arena" fails although levels/test/arena is in the
// list.
TEST_F(BattleCommandsTest, AShortNameIsLookedUpUnderTheMapsAndAFullOneAsItStands) {
  struct Case {
    const char* name;
    const char* found;  // null: not found
  } cases[] = {
      {"canyon", "levels/maps/canyon"},
      {"levels\\test\\arena", "levels/test/arena"},
      {"levels/test/arena", "levels/test/arena"},
      {"arena", nullptr},  // not under the maps
      {"dock", nullptr},   // case matters
      {"Dock", "levels/maps/Dock"},
  };
  for (const Case& c : cases) {
    FilePath out;
    EXPECT_EQ(BattleCommands::FindLevel(StringView(c.name), &out), c.found != nullptr) << c.name;
    // The output path is compared only after a hit; what a failed lookup leaves in it is not part
    // of the check.
    if (c.found) {
      EXPECT_EQ(out.View(), StringView(c.found)) << c.name;
    }
  }
}

TEST_F(BattleCommandsTest, MapAndGamePostTheirRequestsOrSayWhy) {
  TestLog log;
  Run("map");
  EXPECT_TRUE(log.Has(LOG_CONSOLE, "usage: /map <level_name>"));
  Run("map dock");
  EXPECT_TRUE(log.Has(LOG_ERROR, "Level 'dock' does not exist"));
  // This has to come before the first valid level: a request stays pending from one command to the
  // next, so only here does an empty path prove that the refused name posted nothing.
  EXPECT_TRUE(PendingLevelRequest().mapPath.Empty());
  Run("map canyon");
  EXPECT_EQ(PendingLevelRequest().mapPath.View(), StringView("levels/maps/canyon"));
  EXPECT_FALSE(PendingLevelRequest().reload);
  EXPECT_EQ(PendingLevelRequest().kind, LevelLoadRequest::KIND_SINGLE);
  Run("game Dock");
  EXPECT_EQ(PendingLevelRequest().mapPath.View(), StringView("levels/maps/Dock"));
  EXPECT_EQ(PendingLevelRequest().gameplay.Length(), 0u) << "no gameplay named";
  // The reload flag is what tells the two commands' requests apart: set by "game", clear after
  // "map".
  EXPECT_TRUE(PendingLevelRequest().reload);
  Run("game canyon race");
  EXPECT_EQ(std::string(PendingLevelRequest().gameplay.c_str()), "race");
  Run("game");
  EXPECT_TRUE(log.Has(LOG_CONSOLE, "usage: /game <level_name> [gameplay]"));
}

TEST_F(BattleCommandsTest, MapCompletionOffersTheShortNames) {
  const CmdRecord* r = CmdSystem::FindCommand(StringView("map"));
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->completion, nullptr);
  std::vector<std::string> offered;
  CmdCompletionRequest request;
  request.user = &offered;
  // The lambda captures nothing, so the vector to fill travels through the request's user pointer.
  // Returning true asks for further offers.
  request.report = [](const char* text, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(text);
    return true;
  };
  r->completion(request);
  // Offers keep the list's order and show only the last part of each path, so "arena" is offered
  // too, though as a short name it would not be found.
  EXPECT_EQ(offered, (std::vector<std::string>{"canyon", "Dock", "arena"}));
}

// "game" offers the levels until one is named; then, and while its gameplay is typed, the gameplays the
// map-gameplay table lists for that level, as "level gameplay".
TEST_F(BattleCommandsTest, GameCompletionOffersALevelsGameplaysOnceTheLevelIsNamed) {
  settingstest::FakeGameDefinitions defs;
  // Only canyon gets gameplays, so naming Dock must give an empty offer instead of falling back to
  // the level list.
  defs.AddMapGameplays("canyon", {"Deathmatch", "Race"});
  const CmdRecord* r = CmdSystem::FindCommand(StringView("game"));
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->completion, nullptr);
  const std::vector<std::string> levels{"canyon", "Dock", "arena"};
  const struct {
    const char* typed;
    std::vector<std::string> offered;
  } cases[] = {
      {"", levels},
      {"can", levels},                                      // no level by that name yet
      {"canyon", {"canyon Deathmatch", "canyon Race"}},     // a level named
      {"canyon Dea", {"canyon Deathmatch", "canyon Race"}}, // its gameplay being typed
      {"Dock", {}},                                         // a level the table lists nothing for
      {"canyon Race x", levels},
  };
  for (const auto& k : cases) {
    std::vector<std::string> offered;
    CmdCompletionRequest request;
    request.typed = StringView(k.typed);
    request.user = &offered;
    request.report = [](const char* text, void* user) {
      static_cast<std::vector<std::string>*>(user)->push_back(text);
      return true;
    };
    r->completion(request);
    // The typed text picks which list is offered but does not filter it: "can" still yields all
    // three levels, and "canyon Dea" yields Race as well as Deathmatch. A third word brings the
    // levels back.
    EXPECT_EQ(offered, k.offered) << "'" << k.typed << "'";
  }
}

// "cam_fly" completes as "game" does, with the environment presets the named level's settings list names.
TEST_F(BattleCommandsTest, CamFlyCompletionOffersANamedLevelsEnvironmentPresets) {
  std::vector<MapEnvSettingDef> env(2);
  env[0].map = SharedString("canyon");
  env[0].items.resize(2);
  env[0].items[0].name = String("noon");
  env[0].items[1].name = String("dusk");
  env[1].map = SharedString("arena");  // not under the maps: never named by a short name
  env[1].items.resize(1);
  env[1].items[0].name = String("night");
  const std::vector<std::string> levels{"canyon", "Dock", "arena"};
  const struct {
    const char* typed;
    std::vector<std::string> offered;
  } cases[] = {
      {"", levels},
      {"can", levels},
      {"canyon", {"canyon noon", "canyon dusk"}},
      {"canyon du", {"canyon noon", "canyon dusk"}},
      {"levels/maps/canyon", {"levels/maps/canyon noon", "levels/maps/canyon dusk"}},
      {"Dock", {}},  // a level without a settings list
      {"arena", levels},
      {"canyon dusk x", levels},
  };
  for (const auto& k : cases) {
    std::vector<std::string> offered;
    CmdCompletionRequest request;
    request.typed = StringView(k.typed);
    request.user = &offered;
    request.report = [](const char* text, void* user) {
      static_cast<std::vector<std::string>*>(user)->push_back(text);
      return true;
    };
    // The presets are passed in directly, so the cases depend on the local table alone. Offers
    // repeat the level as it was typed: the full path finds the settings listed under "canyon" yet
    // keeps its own spelling in the result.
    BattleCommands::CompleteLevelPresets(request, env);
    EXPECT_EQ(offered, k.offered) << "'" << k.typed << "'";
  }
  // The collector's refusal stops the offers.
  u32 calls = 0;
  // Canyon has two presets, so a count of 1 shows that the walk ended at the first refusal;
  // ignoring the return value would give 2.
  CmdCompletionRequest request;
  request.typed = StringView("canyon");
  request.user = &calls;
  request.report = [](const char*, void* user) {
    ++*static_cast<u32*>(user);
    return false;
  };
  BattleCommands::CompleteLevelPresets(request, env);
  EXPECT_EQ(calls, 1u);
}

// The missing event name is reported before the entity is looked up, hence two different messages
// for the same unknown crate.
TEST_F(BattleCommandsTest, AnEventForANameThatNamesNothingIsRefused) {
  TestLog log;
  Run("e_event crate");
  EXPECT_TRUE(log.Has(LOG_ERROR, "e_event: Bad args"));
  Run("e_event crate Open");
  EXPECT_TRUE(log.Has(LOG_ERROR, "e_event: Bad entity name 'crate'"));
}


// The desktop's fade over a given time on the unscaled clock, the counted cursor requests and the
// push-to-talk flag.
TEST_F(BattleCommandsTest, FadesCursorRequestsAndPushToTalk) {
  struct App : GameApp {};
  App app;
  // The counter is shared by the whole process, so it is zeroed before the first command and again
  // after the last one.
  ActivateNestingCounter() = 0;
  Run("showCursor");
  Run("showCursor");
  Run("hideCursor");
  // Requests are counted, not switched: two shows and one hide leave 0 + 2 - 1 = 1, so one hide
  // cannot cancel both shows.
  EXPECT_EQ(ActivateNestingCounter(), 1);
  EXPECT_TRUE(app.Active()) << "twice shown, once hidden: shown";
  Run("hideCursor");
  Run("hideCursor");
  EXPECT_FALSE(app.Active());
  ActivateNestingCounter() = 0;

  // Only the last of the three time steps moves, so a fade that ran on either of the others would
  // stand still and fail the checks below.
  const f32 halfSecondUnscaled[3] = {0.0f, 0.0f, 0.5f};
  Run("cl_fadeout");
  FadeWnd* fade = UI::GetFadeWindow();
  ASSERT_NE(fade, nullptr);
  EXPECT_TRUE(fade->IsVisible());
  fade->Update(halfSecondUnscaled);
  EXPECT_NE(fade->Color(), 0xFFFFFFFFu) << "half way through a one-second fade";
  fade->Update(halfSecondUnscaled);
  // Without an argument the fade lasts one second: two steps of 0.5 s complete it, and only then
  // is the colour fully opaque white.
  EXPECT_EQ(fade->Color(), 0xFFFFFFFFu);
  Run("cl_fadein 0.5");
  fade->Update(halfSecondUnscaled);
  EXPECT_EQ(fade->Color(), 0u) << "a half-second fade in";
  // The fade window is shut down only after its last use through the pointer fetched above.
  UI::ShutdownFade();

  // The sign is part of the command's name, so press and release are two separate commands, each
  // looked up on its own.
  Run("+voicechat_talk");
  EXPECT_TRUE(VoiceChat::Get().PushToTalk());
  Run("-voicechat_talk");
  EXPECT_FALSE(VoiceChat::Get().PushToTalk());
}

}  // namespace
}  // namespace Game_App_BattleCommands_test
