// The client's stand-in game UI: it answers as no UI would and counts what the game told it.
#include <gtest/gtest.h>

#include "Core/Math/Vector.h"
#include "Game/UI/GameUiStandIn.h"

namespace Game_UI_GameUiStandIn_test {
namespace {

TEST(GameUiStandIn, AnswersAsNoUiAndCountsWhatItIsTold) {
  GameUiStandIn ui;
  EXPECT_FALSE(ui.TakeCycleViewedPlayer(true));
  EXPECT_TRUE(ui.IsReady());
  EXPECT_FALSE(ui.IsPlayerInQueue());
  EXPECT_FALSE(ui.IsQuickMsgWheelOpen());
  ui.ShowUiHint(UiHint::TUTORIAL_TO_BATTLE);
  EXPECT_EQ(ui.CurrentUiHint(), UiHint::None);  // hints are the controller's to keep

  ui.SetLevelActive(true);
  ui.SetLevelActive(true);
  ui.SetLevelActive(false);
  ui.SetLevelActive(true);
  ui.OnHudStateChanged();
  ui.OnHudTaskAdded(4);
  const Vec3 at{1, 2, 3};
  ui.OnHudThreatAlert(&at, 1);
  ui.OnPlayerCarSpawned(2);
  ui.FadeScreen(true, 0.5f);
  ui.EndScreenFade();
  ui.CloseUiHint(UiHint::TUTORIAL_TO_BATTLE);
  ui.PlayUiSound("click");
  ui.OnBattleDisconnected(3);
  const GameUiStandIn::Counts& c = ui.Told();
  EXPECT_EQ(c.levelActivations, 2u);  // only inactive to active counts
  EXPECT_EQ(c.hud, 3u);
  EXPECT_EQ(c.carsSpawned, 1u);
  EXPECT_EQ(c.fades, 2u);
  EXPECT_EQ(c.hintsShown, 1u);
  EXPECT_EQ(c.hintsClosed, 1u);
  EXPECT_EQ(c.sounds, 1u);
  EXPECT_EQ(c.disconnects, 1u);
  EXPECT_EQ(c.levelsLoaded, 0u);
}

}  // namespace
}  // namespace Game_UI_GameUiStandIn_test
