/*
 * Checks the developer panel that edits the fade settings, using a UI context that records the
 * widgets drawn and plays back queued input. A test queues values or clicks under a widget's path,
 * draws one frame, and then reads either the recorded widgets or the list's rows. Input therefore
 * has to be queued before the frame that should consume it. The colour's w gets special care,
 * since one stored number is shown as two fields. Saving, reloading and the conditions under which
 * nothing is drawn are covered too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "Core/FileSystem/TempDir.h"
#include "Engine/UI/ImGui.h"
#include "Game/GameEntity/AutoRemoveList.h"

namespace Game_GameEntity_AutoRemovePanel_test {
namespace {

// The current context is a global pointer to this fixture's own, so TearDown clears it before the
// context is destroyed.
class FadePanel : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::SetCurrentContext(&ui);
    ui.SetSwitch(AutoRemoveList::kPanelSwitch, true);
  }
  void TearDown() override { ImGui::SetCurrentContext(nullptr); }
  // Draws the panel once in a frame of its own. An empty path stands for the panel's usual
  // settings file; tests that click Save or Reload pass their own.
  void Frame(const std::string& path = "") {
    ui.NewFrame();
    list.DrawDeveloperPanel(path.empty() ? StringView(AutoRemoveList::kSettingsPath) : StringView(path.c_str()));
    ui.EndFrame();
  }
  ImGui::Context ui;
  AutoRemoveList list;
};

TEST_F(FadePanel, TheTreeHoldsEveryRowWithItsRangesAndFormats) {
  Frame();
  struct Want {
    const char* path;
    ImGui::WidgetKind kind;
    f32 min, max;
    const char* format;
  };
  const Want top[] = {
      {"Fade settings", ImGui::WidgetKind::TreeNode, 0, 0, ""},
      {"Fade settings/Debris min restitution", ImGui::WidgetKind::DragFloat, 0, 1, "%.3f"},
      {"Fade settings/Save settings", ImGui::WidgetKind::Button, 0, 0, ""},
      {"Fade settings/Reload settings", ImGui::WidgetKind::Button, 0, 0, ""},
  };
  // These paths are appended to each fade type's node, so the empty one is the node itself.
  const Want row[] = {
      {"", ImGui::WidgetKind::TreeNode, 0, 0, ""},
      {"/Remove time", ImGui::WidgetKind::DragFloat, 0, 60, "%.3f"},
      {"/Invisible remove time", ImGui::WidgetKind::DragFloat, 0, 60, "%.3f"},
      {"/Fade duration", ImGui::WidgetKind::DragFloat, 0, 10, "%.3f"},
      {"/Color", ImGui::WidgetKind::ColorEdit3, 0, 1, ""},
      {"/HDR factor", ImGui::WidgetKind::DragInt, 1, 32, "%d"},
      {"/Border width", ImGui::WidgetKind::DragFloat, 0, 0.9f, "%.3f"},
  };
  // The ASSERT leaves only this lambda: after a missing widget the calling test goes on.
  auto check = [&](const std::string& path, const Want& w, u32 depth) {
    const ImGui::WidgetRecord* r = ui.Find(StringView(path.c_str()));
    ASSERT_NE(r, nullptr) << path;
    EXPECT_EQ(r->kind, w.kind) << path;
    EXPECT_EQ(r->min, w.min) << path;
    EXPECT_EQ(r->max, w.max) << path;
    EXPECT_EQ(r->format, w.format) << path;
    EXPECT_EQ(r->depth, depth) << path;
  };
  check(top[0].path, top[0], 0);
  for (u32 i = 1; i < 4; ++i) check(top[i].path, top[i], 1);
  for (u32 t = 0; t < AutoRemoveList::FadeNum; ++t) {
    const std::string base = std::string("Fade settings/") + list.Setting(t).name;
    check(base, row[0], 1);
    for (u32 i = 1; i < 7; ++i) check(base + row[i].path, row[i], 2);
    // The fields show the row's values, the colour's w split into its two settings.
    const AutoRemoveList::FadeSetting& s = list.Setting(t);
    EXPECT_EQ(ui.Find(StringView((base + "/Remove time").c_str()))->value[0], s.removeTime);
    EXPECT_EQ(ui.Find(StringView((base + "/Color").c_str()))->value[2], s.colour.z);
    // The rows' built-in colours carry no HDR factor (w = 0): the field shows its least, 1, and the row keeps 0.
    EXPECT_EQ(ui.Find(StringView((base + "/HDR factor").c_str()))->value[0], std::max(1.0f, std::floor(s.colour.w)));
    // Drawing must not write the displayed minimum back, or merely opening the panel would change
    // the settings.
    EXPECT_EQ(s.colour.w, 0.0f);
  }
}

TEST_F(FadePanel, EditsAreClampedAndLandInTheRow) {
  const std::string row = std::string("Fade settings/") + list.Setting(AutoRemoveList::FadeDissolveBurn).name;
  // 75 lies above the range of 0 to 60 and is stored as 60; the -2 below it becomes 0.
  ui.QueueValue(StringView((row + "/Remove time").c_str()), 75.0f);
  ui.QueueValue(StringView((row + "/Fade duration").c_str()), -2.0f);
  ui.QueueValue("Fade settings/Debris min restitution", 0.4f);
  ui.QueueColour(StringView((row + "/Color").c_str()), 0.25f, 0.5f, 0.75f);
  Frame();
  const AutoRemoveList::FadeSetting& s = list.Setting(AutoRemoveList::FadeDissolveBurn);
  EXPECT_EQ(s.removeTime, 60.0f);
  EXPECT_EQ(s.fadeDuration, 0.0f);
  EXPECT_EQ(s.colour.x, 0.25f);
  EXPECT_EQ(s.colour.y, 0.5f);
  EXPECT_EQ(s.colour.z, 0.75f);
  EXPECT_EQ(list.DebrisMinRestitution(), 0.4f);
  EXPECT_NE(list.Setting(AutoRemoveList::FadeDissolveDefault).removeTime, 60.0f) << "other rows keep theirs";
}

// The whole part of w is the HDR factor and the fraction is the border width, so 4 and 0.25 are
// stored as 4.25.
TEST_F(FadePanel, HdrFactorAndBorderWidthRecombineIntoTheColoursW) {
  const std::string row = std::string("Fade settings/") + list.Setting(AutoRemoveList::FadeDissolveShell).name;
  ui.QueueValue(StringView((row + "/HDR factor").c_str()), 4.0f);
  ui.QueueValue(StringView((row + "/Border width").c_str()), 0.25f);
  Frame();
  EXPECT_EQ(list.Setting(AutoRemoveList::FadeDissolveShell).colour.w, 4.25f);
  // Either field alone keeps the other's part; each stays in its range.
  ui.QueueValue(StringView((row + "/HDR factor").c_str()), 40.0f);
  Frame();
  // 40 is cut to 32 and the border's 0.25 is kept. Cutting 0.95 to 0.9 next gives 32.9, which has
  // no exact float and needs the tolerant compare.
  EXPECT_EQ(list.Setting(AutoRemoveList::FadeDissolveShell).colour.w, 32.25f);
  ui.QueueValue(StringView((row + "/Border width").c_str()), 0.95f);
  Frame();
  EXPECT_FLOAT_EQ(list.Setting(AutoRemoveList::FadeDissolveShell).colour.w, 32.9f);
}

TEST_F(FadePanel, SaveWritesTheFileThatReloadReadsBack) {
  TempDir dir;
  const std::string path = dir / "fade_settings.xml";
  const std::string row = std::string("Fade settings/") + list.Setting(AutoRemoveList::FadeDithering).name;
  ui.QueueValue(StringView((row + "/Remove time").c_str()), 12.5f);
  ui.QueueClick("Fade settings/Save settings");
  Frame(path);
  // Widgets come before the buttons: the saved file holds this frame's edit.
  AutoRemoveList other;
  // Reading into a second list shows that the value reached the file and not just the edited row.
  ASSERT_TRUE(other.LoadSettings(StringView(path.c_str())));
  EXPECT_EQ(other.Setting(AutoRemoveList::FadeDithering).removeTime, 12.5f);

  // This edit is never saved: it stays in memory until the reload below replaces it with the
  // file's 12.5.
  ui.QueueValue(StringView((row + "/Remove time").c_str()), 30.0f);
  Frame(path);
  ASSERT_EQ(list.Setting(AutoRemoveList::FadeDithering).removeTime, 30.0f);
  ui.QueueClick("Fade settings/Reload settings");
  Frame(path);
  EXPECT_EQ(list.Setting(AutoRemoveList::FadeDithering).removeTime, 12.5f);
}

TEST_F(FadePanel, NothingShowsWithTheSwitchOffOrWithoutAFrame) {
  ui.SetSwitch(AutoRemoveList::kPanelSwitch, false);
  // The click waits for a button that is not drawn, so no save is attempted.
  ui.QueueClick("Fade settings/Save settings");
  Frame("/nonexistent-dir/fade_settings.xml");
  EXPECT_TRUE(ui.Widgets().Empty());
  ui.SetSwitch(AutoRemoveList::kPanelSwitch, true);
  list.DrawDeveloperPanel();  // no frame open
  ImGui::SetCurrentContext(nullptr);
  // The frame is opened on the context directly, so one is open, but the panel looks for the
  // current context and finds none.
  ui.NewFrame();
  list.DrawDeveloperPanel();  // no current context
  ui.EndFrame();
  EXPECT_TRUE(ui.Widgets().Empty());
}

}  // namespace
}  // namespace Game_GameEntity_AutoRemovePanel_test
