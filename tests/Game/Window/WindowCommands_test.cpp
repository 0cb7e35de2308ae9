// The language and video commands, and the window commands without a window host.
#include <gtest/gtest.h>

#include "Core/Localize/Localize.h"
#include "Game/GameTestSupport.h"
#include "Game/Window/WindowCommands.h"

namespace Game_Window_WindowCommands_test {
namespace {

// Runs console lines through CmdSystem and checks the log, the current language and the installed
// handlers. Handlers and commands are global and outlast a test, so setLanguage is registered only
// when it is not found, and each test that installs a handler removes it again. The completion
// tests call their functions directly with a sink or a path.
void EnsureSetLanguage() {
  EnsureGameConsole();
  if (!CmdSystem::FindCommand(StringView("setLanguage"))) RegisterSetLanguageCommand();
}

TEST(SetLanguage, SelectsWithoutRegardToCaseAndReloadsTheInterfaceOnce) {
  EnsureSetLanguage();
  static std::vector<u32> reasons;
  reasons.clear();
  SetLanguageReloadHook([](void*, u32 reason) { reasons.push_back(reason); }, nullptr);
  // Gives a known start, since selecting the current language does nothing. This direct call must
  // not reach the hook: only GERMAN leaves an entry.
  Localize::SetLanguage(Localize::FindLanguage(StringView("english")), true);
  CmdSystem::ExecuteLine("setLanguage GERMAN");
  EXPECT_EQ(Localize::CurrentLanguage, Localize::FindLanguage(StringView("german")));
  CmdSystem::ExecuteLine("setLanguage german");  // already current: nothing
  EXPECT_EQ(reasons, std::vector<u32>{1});
  LogCapture log;
  CmdSystem::ExecuteLine("setLanguage");
  CmdSystem::ExecuteLine("setLanguage klingon");
  EXPECT_TRUE(log.Has(LOG_CONSOLE, "usage: /setLanguage <language>"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Invalid language: klingon"));
  EXPECT_EQ(Localize::CurrentLanguage, Localize::FindLanguage(StringView("german")));
  // Language and hook are global, so both are put back for later tests.
  Localize::SetLanguage(Localize::FindLanguage(StringView("english")), true);
  SetLanguageReloadHook(nullptr, nullptr);
}

TEST(SetLanguage, CompletionOffersTheFourteenNamesInTableOrder) {
  std::vector<std::string> offered;
  CmdCompletionRequest request;
  request.user = &offered;
  request.report = [](const char* text, void* user) {
    auto* list = static_cast<std::vector<std::string>*>(user);
    list->push_back(text);
    // The name is stored before the size is tested, so the third one is kept and the fourth is
    // never offered.
    return list->size() < 3;  // the sink stops after three
  };
  CompleteLanguages(request);
  EXPECT_EQ(offered, (std::vector<std::string>{"english", "german", "french"}));
}

// Folder and extension are cut off, so video/sub/credits.ivf gives "credits". Platform variants,
// other file types and a file with no name before .ivf are refused.
TEST(PlayVideo, OffersPlainVideoNamesOnly) {
  struct Case {
    const char* path;
    const char* name;  // null: not offered
  } cases[] = {
      {"video/intro.ivf", "intro"},         {"video/intro_ps4.ivf", nullptr}, {"video/intro_xbox_one.ivf", nullptr},
      {"video/sub/credits.ivf", "credits"}, {"video/readme.txt", nullptr},    {"video/.ivf", nullptr},
  };
  for (const Case& c : cases) {
    char name[64];
    const bool offered = VideoNameFromPath(StringView(c.path), name, sizeof(name));
    EXPECT_EQ(offered, c.name != nullptr) << c.path;
    // The buffer starts uninitialized, so it is read only after a name was accepted.
    if (offered && c.name) {
      EXPECT_STREQ(name, c.name);
    }
  }
}

TEST(PlayVideo, NeedsANameAndHandsItToTheSlideWindow) {
  EnsureGameConsole();
  static std::string played;
  played.clear();
  LogCapture log;
  CmdSystem::ExecuteLine("Engine.PlayVideo");
  EXPECT_TRUE(log.Has(LOG_ERROR, "Specify video file name"));
  CmdSystem::ExecuteLine("Engine.PlayVideo intro");  // no slide window: nothing to play in
  SetPlayVideoHandler([](void*, const char* name) { played = name; }, nullptr);
  CmdSystem::ExecuteLine("Engine.PlayVideo intro");
  EXPECT_EQ(played, "intro");
  SetPlayVideoHandler(nullptr, nullptr);
}

TEST(WindowCommands, WithoutAWindowHostTheyAreNotInitialized) {
  EnsureGameConsole();
  // A host left alive by another test would answer the commands and make the warnings below fail.
  ASSERT_EQ(MainWindowHost::Get(), nullptr);
  for (const char* line : {"resolution 1280 720 0", "toggleFullscreen", "Client.MainWindow.Info"}) {
    // A new capture for each line, so one command's warning cannot stand in for the next one's.
    LogCapture log;
    CmdSystem::ExecuteLine(line);
    EXPECT_TRUE(log.Has(LOG_WARNING, "MainWindow: not initialized")) << line;
  }
}

}  // namespace
}  // namespace Game_Window_WindowCommands_test
