// The screenshot window's state over a scripted window: the defaults of a new state, a press that
// queues a capture, the presets' sizes (preset 0 reads the view at the press), and the only-dynamic
// switch's effect on the view's draw switches and mask.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "Engine/UI/ImGui.h"
#include "Game/App/DevWindowImGui.h"
#include "Game/App/Screenshot.h"
#include "Game/App/ScreenshotWindowState.h"

namespace Game_App_ScreenshotWindowState_test {
namespace screenshotwindow_test {
namespace {
// Presses the buttons and ticks the checkboxes it is told to; every header is open.
class ScriptedUi final : public DevWindowUi {
 public:
  std::set<std::string> press;
  std::set<std::string> toggle;
  bool Begin(const char*, bool*) override { return true; }
  void End() override {}
  bool CollapsingHeader(const char*) override { return true; }
  bool InputText(const char*, char*, u32) override { return false; }
  bool Checkbox(const char* label, bool* value) override {
    if (!toggle.count(label)) return false;
    *value = !*value;
    return true;
  }
  bool SliderFloat(const char*, f32*, f32, f32, const char*) override { return false; }
  bool RadioButton(const char* label, bool) override { return press.count(label) != 0; }
  void SameLine() override {}
  bool InputInt2(const char*, i32* v) override {
    shown[0] = v[0];
    shown[1] = v[1];
    return false;
  }
  bool InputInt(const char*, i32*, i32, i32) override { return false; }
  bool Button(const char* label) override { return press.count(label) != 0; }
  void OpenPopup(const char*) override {}
  bool BeginPopup(const char*) override { return false; }
  bool Selectable(const char*) override { return false; }
  void EndPopup() override {}
  i32 shown[2] = {0, 0};
};
}  // namespace

TEST(ScreenshotWindowStateTest, ANewStateHasTheDefaults) {
  ScreenshotWindowState* s = ScreenshotWindowState::Create();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->fileName[0], '\0');
  EXPECT_EQ(s->screenshotFormat, SCREENSHOT_JPG);
  EXPECT_EQ(s->panoFormat, SCREENSHOT_JPG);
  EXPECT_EQ(s->resolutionPreset, 0);
  EXPECT_EQ(s->panoResolution, 1024);
  EXPECT_EQ(s->farPlaneDepthFactor, 1.0f);
  EXPECT_EQ(s->drawOnlyDynamic, 0);
  ASSERT_NE(s->maker, nullptr);
  EXPECT_EQ(s->maker->Queued(), 0u);
  EXPECT_FALSE(s->maker->Busy());
  ScreenshotWindowState::Destroy(s);
}

TEST(ScreenshotWindowStateTest, PressesQueueCapturesAtTheSizeOfThePress) {
  ScreenshotWindowState* s = ScreenshotWindowState::Create();
  ScriptedUi ui;
  ScreenshotMainView view;
  view.width = 1280;
  view.height = 720;
  ui.press = {"ScreenshotWithDepth##button", "PNG"};
  EXPECT_TRUE(DrawScreenshotWindow(*s, ui, view));
  EXPECT_EQ(s->maker->Queued(), 1u);
  EXPECT_EQ(s->screenshotFormat, SCREENSHOT_PNG);
  EXPECT_EQ(ui.shown[0], 1280);
  // Resized: the next capture takes the new size.
  view.width = 800;
  view.height = 600;
  ui.press = {"Pano", "TIFF##pano"};
  DrawScreenshotWindow(*s, ui, view);
  EXPECT_EQ(ui.shown[0], 800);
  EXPECT_EQ(s->maker->Queued(), 2u);
  EXPECT_EQ(s->panoFormat, SCREENSHOT_TIFF);
  ScreenshotWindowState::Destroy(s);

  struct Case {
    i32 preset;
    u32 w, h;
  };
  for (const Case& c : {Case{0, 800, 600}, Case{2, 1920, 1080}, Case{5, 7680, 4320}, Case{9, 800, 600}}) {
    u32 w = 0, h = 0;
    ScreenshotWindowState::PresetSize(c.preset, 800, 600, &w, &h);
    EXPECT_EQ(w, c.w) << c.preset;
    EXPECT_EQ(h, c.h) << c.preset;
  }
}

TEST(ScreenshotWindowStateTest, OnlyDynamicSwitchesTheViewsDrawing) {
  ScreenshotWindowState* s = ScreenshotWindowState::Create();
  ScriptedUi ui;
  bool a = false, b = true, c = false;
  u64 mask = 0x12;
  ScreenshotMainView view;
  view.drawSwitches[0] = &a;
  view.drawSwitches[1] = &b;
  view.drawSwitches[2] = &c;
  view.drawMask = &mask;
  ui.toggle = {"Draw only dynamic (cars)"};
  DrawScreenshotWindow(*s, ui, view);
  EXPECT_EQ(s->drawOnlyDynamic, 1);
  EXPECT_EQ(mask, 4u);
  EXPECT_FALSE(a || b || c);
  DrawScreenshotWindow(*s, ui, view);
  EXPECT_EQ(s->drawOnlyDynamic, 0);
  EXPECT_EQ(mask, 0x3FFFFFu);
  EXPECT_TRUE(a && b && c);
  ScreenshotWindowState::Destroy(s);
}

// The window drawn into the developer tools' context: a format is a button that picks it and shows
// which one is picked, the presets' popup opens on its button and closes when an entry is picked, the
// pano side is an integer field, and a click on the window's close button reports it closed.
TEST(ScreenshotWindowStateTest, DrawnIntoTheDeveloperContext) {
  ScreenshotWindowState* s = ScreenshotWindowState::Create();
  ImGui::Context* before = ImGui::GetCurrentContext();
  ImGui::Context* ui = ImGui::CreateContext();
  ImGui::SetCurrentContext(ui);
  ImGuiDevWindowUi window;
  ScreenshotMainView view;
  view.width = 800;
  view.height = 600;
  auto frame = [&]() {
    ui->NewFrame();
    const bool open = DrawScreenshotWindow(*s, window, view);
    ui->EndFrame();
    return open;
  };
  const std::string w = "Screenshot/pano/cube/";
  ui->QueueClick((w + "PNG").c_str());
  ui->QueueClick((w + "Presets...").c_str());
  EXPECT_TRUE(ui->QueueValue((w + "Resolution").c_str(), 2048.0f));
  const bool openFirst = frame();
  const i32 format = s->screenshotFormat, side = s->panoResolution;
  const bool popupFirst = ui->Find((w + "presets_popup").c_str()) != nullptr;
  frame();  // it stays open
  const ImGui::WidgetRecord* entry = ui->Find((w + "presets_popup/1920x1080").c_str());
  const ImGui::WidgetRecord* png = ui->Find((w + "PNG").c_str());
  const bool listed = entry != nullptr, pngShown = png && png->value[0] == 1.0f;
  ui->QueueClick((w + "presets_popup/1920x1080").c_str());
  frame();
  const i32 preset = s->resolutionPreset;
  frame();
  const bool popupAfterPick = ui->Find((w + "presets_popup").c_str()) != nullptr;
  ui->QueueClick("Screenshot/pano/cube");
  const bool openAfterClose = frame();
  ImGui::SetCurrentContext(before);
  ImGui::DestroyContext(ui);
  ScreenshotWindowState::Destroy(s);

  EXPECT_TRUE(openFirst);
  EXPECT_EQ(format, SCREENSHOT_PNG);
  EXPECT_EQ(side, 2048);
  EXPECT_TRUE(popupFirst) << "the popup shows from its button's press";
  EXPECT_TRUE(listed);
  EXPECT_TRUE(pngShown) << "the picked format shows as picked";
  EXPECT_EQ(preset, 2);
  EXPECT_FALSE(popupAfterPick);
  EXPECT_FALSE(openAfterClose);
}

}  // namespace screenshotwindow_test
}  // namespace Game_App_ScreenshotWindowState_test
