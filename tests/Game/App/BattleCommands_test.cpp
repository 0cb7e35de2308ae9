// The level commands: the lookup of a short or full level name, the checks and messages of "map",
// "game" and "map_reload", the requests they post, and "e_event" on a name that names nothing.
#include "Game/App/BattleCommands.h"

#include <gtest/gtest.h>

#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Game/App/GameApp.h"
#include "Game/App/LevelLoadRequest.h"

namespace Game_App_BattleCommands_test {
namespace {

class BattleCommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    BattleCommands::SetLevelListForTests({FilePath("levels/maps/canyon"), FilePath("levels/maps/Dock"),
                                          FilePath("levels/test/arena")});
    BattleCommands::RegisterBattleCommands();
    DropPendingLevelRequest();
  }
  void TearDown() override {
    BattleCommands::SetLevelListForTests({});
    DropPendingLevelRequest();
  }
  static void Run(const char* line) {
    CmdArgs args{StringView(line)};
    const CmdRecord* r = CmdSystem::FindCommand(args.Arg(0));
    ASSERT_NE(r, nullptr) << line;
    r->handler(args);
  }
};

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
  EXPECT_TRUE(PendingLevelRequest().mapPath.Empty());
  Run("map canyon");
  EXPECT_EQ(PendingLevelRequest().mapPath.View(), StringView("levels/maps/canyon"));
  EXPECT_FALSE(PendingLevelRequest().reload);
  EXPECT_EQ(PendingLevelRequest().kind, LevelLoadRequest::KIND_SINGLE);
  Run("game Dock");
  EXPECT_EQ(PendingLevelRequest().mapPath.View(), StringView("levels/maps/Dock"));
  EXPECT_EQ(PendingLevelRequest().gameplay.Length(), 0u) << "no gameplay named";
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
  request.report = [](const char* text, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(text);
    return true;
  };
  r->completion(request);
  EXPECT_EQ(offered, (std::vector<std::string>{"canyon", "Dock", "arena"}));
}

TEST_F(BattleCommandsTest, AnEventForANameThatNamesNothingIsRefused) {
  TestLog log;
  Run("e_event crate");
  EXPECT_TRUE(log.Has(LOG_ERROR, "e_event: Bad args"));
  Run("e_event crate Open");
  EXPECT_TRUE(log.Has(LOG_ERROR, "e_event: Bad entity name 'crate'"));
}

}  // namespace
}  // namespace Game_App_BattleCommands_test
