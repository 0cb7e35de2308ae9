// The car camera's settings editor in the developer tools' widget context: shown by its switch, edits
// land in the live settings, a disabled block does not react, and "Load settings" opens its popup as a
// window whose files are buttons.
#include "Game/Control/CarCameraEditorWindow.h"

#include <gtest/gtest.h>

#include <string>

#include "../../Core/FileSystem/TempDir.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Engine/UI/ImGui.h"
#include "Game/Control/CarCamera.h"

namespace Game_Control_CarCameraEditorWindow_test {
namespace {

class CarCameraEditorPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    CarCamera::Environment() = CarCameraEnvironment();
    dir.Put("data/datasources.txt", "* .\n");
    dir.Put("data/gamedata/car_camera/other.xml", "<CarCamera fovInit=\"55\"/>");
    ASSERT_TRUE(FileSystem::Mount(StringView((dir / "data").c_str())));
    FileSystem::SetPrimaryFolder(StringView((dir / "data").c_str()));
    ImGui::SetCurrentContext(&ui);
  }
  void TearDown() override {
    ImGui::SetCurrentContext(nullptr);
    FileSystem::UnmountAll();
    CarCamera::Environment() = CarCameraEnvironment();
  }
  void Frame() {
    ui.NewFrame();
    window.Update(camera);
    ui.EndFrame();
  }
  TempDir dir;
  ImGui::Context ui;
  CarCameraEditorWindow window;
  CarCamera camera;
};

TEST_F(CarCameraEditorPanel, TheSwitchShowsItAndEditsReachTheLiveSettings) {
  Frame();
  EXPECT_EQ(ui.Find(StringView("Car Camera")), nullptr) << "switched off";
  ui.SetSwitch(StringView(CarCameraEditorWindow::kPanelSwitch), true);
  ui.SetOpen(StringView("Car Camera/KillCam"), true);
  Frame();
  ASSERT_NE(ui.Find(StringView("Car Camera/KillCam/Killer Offset")), nullptr);
  EXPECT_EQ(ui.Find(StringView("Car Camera/CruiseMissile/Fov")), nullptr) << "a closed section draws nothing";

  ASSERT_TRUE(ui.QueueValue(StringView("Car Camera/KillCam/Killer Offset"), 50.0f));
  Frame();
  EXPECT_EQ(camera.Settings().killCamKillerOffset, 20.0f) << "held to the slider's range";

  // The dynamic offset's sliders do not react while the offset is off.
  ui.SetOpen(StringView("Car Camera/DynamicCameraOffset"), true);
  camera.Settings().DynamicBackOffsetSettingsIsActive = false;
  const f32 before = camera.Settings().DynamicBackOffsetRetreatSpeed;
  Frame();
  ASSERT_NE(ui.Find(StringView("Car Camera/DynamicCameraOffset/Retreat speed")), nullptr) << "drawn, greyed";
  ui.QueueValue(StringView("Car Camera/DynamicCameraOffset/Retreat speed"), 5.0f);
  Frame();
  EXPECT_EQ(camera.Settings().DynamicBackOffsetRetreatSpeed, before);
  camera.Settings().DynamicBackOffsetSettingsIsActive = true;
  ui.QueueValue(StringView("Car Camera/DynamicCameraOffset/Retreat speed"), 5.0f);
  Frame();
  EXPECT_EQ(camera.Settings().DynamicBackOffsetRetreatSpeed, 5.0f);

  // The developer frame closed: the camera still runs its frame, and nothing is drawn.
  window.Update(camera);
  EXPECT_FALSE(window.EditorFlag());
}

TEST_F(CarCameraEditorPanel, LoadSettingsOpensItsPopupAndAFileLoadsByItsButton) {
  ui.SetSwitch(StringView(CarCameraEditorWindow::kPanelSwitch), true);
  Frame();
  EXPECT_EQ(ui.Find(StringView("Load From ...")), nullptr);
  ui.QueueClick(StringView("Car Camera/Load settings"));
  Frame();  // the click asks for the popup
  Frame();  // the popup opens
  const char* file = "Load From .../gamedata/car_camera/other.xml";
  ASSERT_NE(ui.Find(StringView(file)), nullptr);
  ui.QueueClick(StringView(file));
  Frame();
  EXPECT_EQ(camera.Settings().fovInit, 55.0f);
  EXPECT_STREQ(camera.Settings().path.c_str(), "gamedata/car_camera/other.xml");
  Frame();
  EXPECT_EQ(ui.Find(StringView("Load From ...")), nullptr) << "loading closed it";

  // Its window's close button closes it too.
  ui.QueueClick(StringView("Car Camera/Load settings"));
  Frame();
  Frame();
  ASSERT_NE(ui.Find(StringView("Load From ...")), nullptr);
  ui.QueueClick(StringView("Load From ..."));
  Frame();
  Frame();
  EXPECT_EQ(ui.Find(StringView("Load From ...")), nullptr);
}

TEST_F(CarCameraEditorPanel, SaveAsTakesATypedNameAndEnterSavesUnderIt) {
  ui.SetSwitch(StringView(CarCameraEditorWindow::kPanelSwitch), true);
  camera.Settings().fovInit = 63.0f;
  ui.QueueClick(StringView("Car Camera/Save settings as"));
  Frame();  // the click asks for the popup
  Frame();  // the popup opens with the current file's name
  const ImGui::WidgetRecord* field = ui.Find(StringView("Save As .../##settings_name"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(std::string(field->text.c_str()), std::string(camera.Settings().path.c_str()));
  ui.QueueText(StringView("Save As .../##settings_name"), StringView("typed"), true);
  Frame();
  EXPECT_STREQ(camera.Settings().path.c_str(), "gamedata/car_camera/typed.xml");
  u8* bytes = nullptr;
  u64 size = 0;
  ASSERT_TRUE(FileSystem::ReadWholeFile(StringView("gamedata/car_camera/typed.xml"), &bytes, &size))
      << "saved under the typed name";
  const std::string text(reinterpret_cast<const char*>(bytes), size);
  GlobalHeap::Free(bytes);
  EXPECT_NE(text.find("fovInit=\"63"), std::string::npos) << text;
  Frame();
  EXPECT_EQ(ui.Find(StringView("Save As ...")), nullptr) << "saving closed it";
}

// The free observer's window has a switch of its own. While the mode is not allowed it only says so;
// the editor's developer switch, as the start-up installs it, allows the mode, and the sliders (the
// first labelled "Lerp Coef") then edit the live values.
TEST_F(CarCameraEditorPanel, TheObserverWindowEditsItsValuesOnlyWhileTheModeIsAllowed) {
  const StringView notice("Observer camera/Free Observer Mode is disabled");
  Frame();
  EXPECT_EQ(ui.Find(StringView("Observer camera")), nullptr) << "switched off";
  ui.SetSwitch(StringView(CarCameraEditorWindow::kObserverSwitch), true);
  Frame();
  EXPECT_NE(ui.Find(notice), nullptr);
  EXPECT_EQ(ui.Find(StringView("Observer camera/Lerp Coef")), nullptr);
  EXPECT_EQ(ui.Find(StringView("Car Camera")), nullptr) << "the editor keeps its own switch";

  CarCamera::SetDeveloperSwitch(CarCameraEditorWindow::DeveloperSwitchOn);
  ui.SetSwitch(StringView(CarCameraEditorWindow::kPanelSwitch), true);
  Frame();
  EXPECT_EQ(ui.Find(notice), nullptr);
  const ImGui::WidgetRecord* first = nullptr;
  for (const ImGui::WidgetRecord& w : ui.Widgets())
    if (w.kind == ImGui::WidgetKind::SliderFloat && std::string(w.path.c_str()).rfind("Observer camera/", 0) == 0) {
      first = &w;
      break;
    }
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->label.c_str(), "Lerp Coef");
  EXPECT_STREQ(first->format.c_str(), "%.3f");
  ASSERT_TRUE(ui.QueueValue(StringView("Observer camera/Dir Max Delta"), 250.0f));
  Frame();
  EXPECT_EQ(camera.FreeObserver().DirMaxDelta, 250.0f);
  CarCamera::SetDeveloperSwitch(nullptr);
}

}  // namespace
}  // namespace Game_Control_CarCameraEditorWindow_test
