// A HUD colour variable's change reaches the game UI's colour listener with the variable and rebuilds
// the UI's styles; without a UI nothing is told and nothing breaks.
#include "Game/Gameplay/Modes/HudColors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/UI/GameUi.h"
#include "Game/UI/QuietGameUi.h"

namespace Game_Gameplay_Modes_HudColors_test {
namespace {

struct RecordingUi : QuietGameUi {
  void OnHudColorChanged(const CVar& v) override { heard.emplace_back(v.Name()); }
  void RefreshStyles() override { ++refreshes; }
  std::vector<std::string> heard;
  int refreshes = 0;
};

TEST(HudColors, AColourChangeReachesTheUiThroughTheVariablesHook) {
  RecordingUi ui;
  GameUi* before = GameUi::Get();
  GameUi::Set(&ui);
  GameModuleConsoleHooks hooks;
  hooks.hudColorsChanged = &HudColors::OnVariableChanged;
  SetGameModuleConsoleHooks(hooks);
  const std::string saved = cl_hudColorTeam2.GetString();
  ASSERT_TRUE(cl_hudColorTeam2.SetString(StringView("10 20 30 255")));
  EXPECT_EQ(ui.heard, (std::vector<std::string>{"cl_hudColorTeam2"}));
  EXPECT_EQ(ui.refreshes, 1);
  GameUi::Set(nullptr);
  HudColors::OnVariableChanged(&cl_hudColorTeam2);  // the UI is gone: nobody to tell
  EXPECT_EQ(ui.refreshes, 1);
  cl_hudColorTeam2.SetString(StringView(saved.c_str()));
  SetGameModuleConsoleHooks(GameModuleConsoleHooks{});
  GameUi::Set(before);
}

}  // namespace
}  // namespace Game_Gameplay_Modes_HudColors_test
