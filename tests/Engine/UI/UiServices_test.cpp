// The UI services a level change calls: the screen fade window and the video player's stop.
#include "Engine/UI/UiServices.h"

#include <gtest/gtest.h>

namespace Engine_UI_UiServices_test {
namespace {

class ScreenFade : public ::testing::Test {
 protected:
  // Dropping the window after each test keeps the tests independent: two of them expect
  // GetFadeWindow to be null before their first fade.
  void TearDown() override { UI::ShutdownFade(); }
  // One frame of `seconds` on every clock.
  static void Step(f32 seconds) {
    // One entry per clock kind: index 0 drives a TIME_GAME fade and index 1 a TIME_UI one.
    const f32 steps[3] = {seconds, seconds, seconds};
    UI::UpdateFade(steps);
  }
};

TEST_F(ScreenFade, AnInstantFadeShowsTheColourModallyAndAFadeOutClosesTheWindowAtAlphaTen) {
  EXPECT_EQ(UI::GetFadeWindow(), nullptr) << "made by the first fade";
  UI::FadeScreen(0xFF000000u, 0.0f, FadeWnd::TIME_UI);
  FadeWnd* fade = UI::GetFadeWindow();
  ASSERT_NE(fade, nullptr);
  EXPECT_TRUE(fade->IsVisible());
  EXPECT_EQ(fade->Color(), 0xFF000000u);
  Step(0.1f);
  EXPECT_TRUE(fade->IsVisible()) << "an opaque screen stays";

  UI::FadeScreen(0x00000000u, 1.0f, FadeWnd::TIME_UI);
  Step(0.5f);
  // The fade starts from the opaque colour shown before it: 255 x 0.5 = 127.5, truncated to 127.
  EXPECT_EQ(fade->Color() >> 24, 127u) << "half way";
  EXPECT_TRUE(fade->IsVisible());
  // 255 x 0.04 = 10.2 truncates to 10: gone at that frame, not before.
  Step(0.45f);
  // At 0.95 s the alpha is 255 x 0.05 = 12.75, so 12, still above the limit of ten.
  EXPECT_TRUE(fade->IsVisible()) << (fade->Color() >> 24);
  Step(0.01f);
  EXPECT_LE(fade->Color() >> 24, 10u);
  EXPECT_FALSE(fade->IsVisible());
}

TEST_F(ScreenFade, AFadeInNeverClosesAndTheClockKindChoosesTheStep) {
  UI::FadeScreen(0x80FFFFFFu, 2.0f, FadeWnd::TIME_GAME);
  FadeWnd* fade = UI::GetFadeWindow();
  const f32 gameOnly[3] = {2.0f, 0.0f, 0.0f};
  const f32 uiOnly[3] = {0.0f, 2.0f, 0.0f};
  UI::UpdateFade(uiOnly);
  EXPECT_EQ(fade->Color(), 0u) << "the UI clock does not move a game-time fade";
  UI::UpdateFade(gameOnly);
  EXPECT_EQ(fade->Color(), 0x80FFFFFFu);
  // Six more seconds pass after the target was reached.
  for (int i = 0; i < 3; ++i) UI::UpdateFade(gameOnly);
  EXPECT_TRUE(fade->IsVisible()) << "a fade in stays up";
}

TEST_F(ScreenFade, CloseScreenFadeClearsAndClosesAtOnce) {
  CloseScreenFade();
  EXPECT_EQ(UI::GetFadeWindow(), nullptr) << "nothing to close before the first fade";
  UI::FadeScreen(0xFF102030u, 0.0f, FadeWnd::TIME_UI);
  CloseScreenFade();
  FadeWnd* fade = UI::GetFadeWindow();
  ASSERT_NE(fade, nullptr) << "the window lives on, hidden";
  EXPECT_FALSE(fade->IsVisible());
  EXPECT_EQ(fade->Color(), 0u);
  // A later fade starts from the cleared colour.
  UI::FadeScreen(0xFF000000u, 1.0f, FadeWnd::TIME_UI);
  EXPECT_TRUE(fade->IsVisible());
  // Half of the way from alpha 0 to 255 gives 127; had the closed window kept its opaque colour,
  // this would read 255.
  Step(0.5f);
  EXPECT_EQ(fade->Color() >> 24, 127u);
}

// Counts the stops and clears its own started flag, so a test can tell a refused stop from one
// passed on to the player.
struct Player final : VideoPlayer {
  bool started = false;
  int stops = 0;
  bool IsStarted() const override { return started; }
  void Stop() override {
    ++stops;
    started = false;
  }
};

TEST(UiVideo, OnlyAStartedVideoIsStopped) {
  EXPECT_FALSE(UI::StopVideo()) << "no player installed";
  Player player;
  UI::SetVideoPlayer(&player);
  EXPECT_FALSE(UI::StopVideo());
  EXPECT_EQ(player.stops, 0);
  player.started = true;
  EXPECT_TRUE(UI::StopVideo());
  EXPECT_EQ(player.stops, 1);
  EXPECT_FALSE(player.started);
  // The player is a local, so the installed pointer has to be cleared before it goes out of scope.
  UI::SetVideoPlayer(nullptr);
}
}  // namespace
}  // namespace Engine_UI_UiServices_test
