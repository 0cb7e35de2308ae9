// The car camera object: what construction and reset give, and the settings editor's actions over a
// recording widget layer (Save As, Load From, the history recompute, the "(active)" mark).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "../../Core/FileSystem/TempDir.h"
#include "../Fakes/RecordingEditorWidgets.h"
#include "Core/Console/CVar.h"
#include "Core/FileSystem/FileSystem.h"
#include "Game/Control/CarCamera.h"
#include "Game/Control/ControlContext.h"

namespace Game_Control_CarCamera_test {
namespace {
// Builds a CarCamera against a replaceable static environment and checks what construction, Reset
// and Update leave behind. The environment's hooks supply the clock, the landscape, the detail
// switch and the control context; as it is static, both fixtures put a default one back before and
// after each test. The editor tests set clicks, text or a slider value on the recording widgets,
// run Update, then search the log for what it drew. A popup needs two updates, one for the button
// and one for the contents, with NextFrame between them. g_lod gathers the calls made through the
// detail hook.
std::vector<std::pair<u32, bool>> g_lod;
void RecordLod(u32 handle, bool on) { g_lod.push_back({handle, on}); }

class CarCameraTest : public ::testing::Test {
 protected:
  void SetUp() override { CarCamera::Environment() = CarCameraEnvironment(); }
  void TearDown() override { CarCamera::Environment() = CarCameraEnvironment(); }
};

TEST_F(CarCameraTest, InstancePointerLivesWithTheObject) {
  {
    // The inner scope ends the camera's life before the last check: the constructor sets
    // s_instance to the object and the destructor must clear it, or it would dangle.
    CarCamera camera;
    EXPECT_EQ(CarCamera::s_instance, &camera);
    EXPECT_EQ(camera.FollowedVehicle(), CarCamera::kInvalidHandle);
    EXPECT_TRUE(camera.SnapPending());
    EXPECT_EQ(camera.OwnCamera()->fov, Camera::kDefaultFov);
  }
  EXPECT_EQ(CarCamera::s_instance, nullptr);
}

TEST_F(CarCameraTest, HistoryLengthsUseTheFloatJustBelowThirty) {
  // The expected counts fit seconds times the float just below 30, cut to a whole number and held
  // to 1..64. 2.0 s gives 59.999996 and so 59, not 60; 2.2 s would give 65 and is capped at 64; 0
  // s and NaN are raised to 1. In 0.3 s the float product rounds up to exactly 9, while 0.1 s
  // stays just under 3 and gives 2.
  const struct {
    f32 seconds;
    u32 samples;
  } cases[] = {{0.0f, 1}, {0.1f, 2}, {0.3f, 9}, {2.0f, 59}, {2.2f, 64}, {0.0666f, 1}, {NAN, 1}};
  for (const auto& c : cases) EXPECT_EQ(CarCamera::HistoryLength(c.seconds), c.samples) << c.seconds;
  CarCamera camera;
  // The default settings give the same counts as the 0.1 s and 0.3 s rows above: 2 for three of
  // the histories and 9 for the shoot history.
  EXPECT_EQ(camera.VectorHistoryLength(), 2u);
  EXPECT_EQ(camera.ShootHistoryLength(), 9u);
  EXPECT_EQ(camera.FloatHistoryLengthA(), 2u);
  EXPECT_EQ(camera.FloatHistoryLengthB(), 2u);
}

TEST_F(CarCameraTest, ResetPlacesTheAimPointAndLookFactorsAndFarDistance) {
  CarCameraEnvironment& env = CarCamera::Environment();
  // The hooks go in before the camera is constructed, because construction already reads them: the
  // clock's 12.5 and the landscape's far distance are expected without any explicit Reset.
  env.now = [] { return 12.5; };
  env.landscape = [](LandscapeDimensions& d) {
    d.SectorsX = d.SectorsZ = 32;
    d.CellSize = 4.0f;
    d.MinY = 0.0f;
    d.MaxY = 100.0f;
    return true;
  };
  env.forceHighestLod = RecordLod;
  CarCamera camera;
  EXPECT_FLOAT_EQ(camera.ScreenAimPoint().x, 960.0f);
  EXPECT_NEAR(camera.ScreenAimPoint().y, 453.6f, 1e-3f);
  EXPECT_FLOAT_EQ(camera.GamepadLookFactors().x, 1.0f);
  EXPECT_FLOAT_EQ(camera.GamepadLookFactors().y, 0.5f);
  // This lies well inside the 100 to 10000 range, so it checks the value computed from the
  // landscape and not one of the limits.
  EXPECT_NEAR(camera.FarDistance(), 3477.6f, 0.1f);
  EXPECT_EQ(camera.InputSourceTime(), 12.5);
  EXPECT_EQ(camera.InputSourceState(), 1);

  // A kill cam survives a partial reset; the followed vehicle's detail is released either way.
  g_lod.clear();
  camera.SetFollowedVehicle(0x01000005u);
  camera.StartKillCam(0x02000007u, 3, 20.0);
  camera.Reset(false);
  EXPECT_EQ(camera.KillCamActive(), 1);
  EXPECT_EQ(camera.KillerPlayerIndex(), 3);
  EXPECT_EQ(camera.FollowedVehicle(), CarCamera::kInvalidHandle);
  EXPECT_EQ(camera.KillCamKiller(), 0x02000007u) << "the killer handle stays";
  // An assertion, not an expectation, since the next lines index both entries. The followed
  // vehicle is released first and the killer second, and nothing was switched on in between.
  ASSERT_EQ(g_lod.size(), 2u);
  EXPECT_EQ(g_lod[0], std::make_pair(0x01000005u, false));
  EXPECT_EQ(g_lod[1], std::make_pair(0x02000007u, false));
  camera.Reset(true);
  EXPECT_EQ(camera.KillCamActive(), 0);
  EXPECT_EQ(camera.KillerPlayerIndex(), -1);
}

// One sector of half-unit cells comes out under the lower limit and 4096 sectors of 4-unit cells
// over the upper one, so both results land exactly on a limit. The function needs only the
// dimensions, hence no fixture.
TEST(CarCameraFar, HeldToItsRange) {
  LandscapeDimensions tiny;
  tiny.SectorsX = tiny.SectorsZ = 1;
  tiny.CellSize = 0.5f;
  EXPECT_EQ(CarCameraFarDistance(tiny), 100.0f);
  LandscapeDimensions huge;
  huge.SectorsX = huge.SectorsZ = 4096;
  huge.CellSize = 4.0f;
  EXPECT_EQ(CarCameraFarDistance(huge), 10000.0f);
}

class CarCameraEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CarCamera::Environment() = CarCameraEnvironment();
    dir.Put("data/datasources.txt", "* .\n");
    ASSERT_TRUE(FileSystem::Mount(StringView((dir / "data").c_str())));
    FileSystem::SetPrimaryFolder(StringView((dir / "data").c_str()));
  }
  void TearDown() override {
    // TearDown runs before the fixture's members are destroyed, so the file system lets go of the
    // folder while dir is still alive.
    FileSystem::UnmountAll();
    CarCamera::Environment() = CarCameraEnvironment();
  }
  // Looks on the disk itself and not through FileSystem, so a file saved after the mount is found
  // whatever the mount has listed.
  bool Exists(const std::string& rel) { return std::ifstream(dir / ("data/" + rel)).good(); }
  TempDir dir;
  RecordingEditorWidgets ui;
};

TEST_F(CarCameraEditorTest, NothingWithoutTheFlagAndTheWindowShowsThePath) {
  CarCamera camera;
  ui.flag = false;
  camera.Update(&ui);
  EXPECT_TRUE(ui.log.empty());
  ui.flag = true;
  camera.Settings().path = FilePath("gamedata/car_camera/x.xml");
  camera.Update(&ui);
  // Stops the test here if the log is too short, because the checks below index its first entries
  // and its last.
  ASSERT_GE(ui.log.size(), 3u);
  EXPECT_EQ(ui.log[0], "window:Car Camera");
  EXPECT_EQ(ui.log[1], "text:gamedata/car_camera/x.xml");
  EXPECT_TRUE(ui.Has("node:Main Settings:default:open"));
  EXPECT_TRUE(ui.Has("node:KillCam"));
  EXPECT_EQ(ui.log.back(), "endwindow");
  // The alternative offset greys one pair or the other.
  EXPECT_TRUE(ui.disabledWidgets.count("Min offset behind vehicle"));
  EXPECT_FALSE(ui.disabledWidgets.count("Offset behind vehicle position"));
  camera.Settings().alternativeOffsetSettings = true;
  // Emptied so that the checks below see only what the second frame greys. They look at the other
  // widget of each pair.
  ui.disabledWidgets.clear();
  ui.NextFrame();
  camera.Update(&ui);
  EXPECT_FALSE(ui.disabledWidgets.count("Min size corrrection coef"));
  EXPECT_TRUE(ui.disabledWidgets.count("Top offset influence on vehicle vertical size"));
}

TEST_F(CarCameraEditorTest, SaveAsWithEnterResavesUnderTheCurrentName) {
  CarCamera camera;
  camera.Settings().path = FilePath("gamedata/car_camera/mine.xml");
  ui.clicks.insert("Save settings as");
  camera.Update(&ui);
  // The click only raises this flag; the popup is opened and drawn by the next Update.
  EXPECT_TRUE(camera.m_openSaveAs);
  ui.NextFrame();
  // Enter in the text field saves and closes the popup without a click on Save. The field starts
  // out with the current path, so the file is written there again.
  ui.enterInText = true;
  camera.Update(&ui);
  EXPECT_TRUE(ui.Has("openpopup:Save As ..."));
  EXPECT_TRUE(ui.Has("textfield:##settings_name=gamedata/car_camera/mine.xml"));
  EXPECT_TRUE(ui.Has("closepopup:Save As ..."));
  EXPECT_TRUE(Exists("gamedata/car_camera/mine.xml"));

  // A typed sub/dir/name lands in the folder as name.xml; the path follows it.
  ui.NextFrame();
  ui.clicks.insert("Save settings as");
  camera.Update(&ui);
  ui.NextFrame();
  ui.typed = "sub/dir/name.txt";
  ui.clicks.insert("Save");
  camera.Update(&ui);
  EXPECT_EQ(std::string(camera.Settings().path.c_str()), "gamedata/car_camera/name.xml");
  EXPECT_TRUE(Exists("gamedata/car_camera/name.xml"));
}

TEST_F(CarCameraEditorTest, LoadFromListsTheFolderAndLoadsTheClickedFile) {
  CarCamera camera;
  ui.clicks.insert("Load settings");
  camera.Update(&ui);
  ui.NextFrame();
  camera.Update(&ui);
  EXPECT_TRUE(ui.Has("text:No files found at `gamedata/car_camera/`"));
  // Folder mounts list their files when mounted.
  dir.Put("data/gamedata/car_camera/wide.xml", "<CarCamera fovInit=\"100\"/>");
  FileSystem::UnmountAll();
  ASSERT_TRUE(FileSystem::Mount(StringView((dir / "data").c_str())));
  ui.NextFrame();
  // Load settings is not clicked again: the popup is still open from the earlier frames, and its
  // list now shows the newly mounted file.
  camera.Update(&ui);
  EXPECT_TRUE(ui.Has("menu:gamedata/car_camera/wide.xml")) << ::testing::PrintToString(ui.log);
  ui.NextFrame();
  ui.clicks.insert("gamedata/car_camera/wide.xml");
  camera.Update(&ui);
  EXPECT_EQ(camera.Settings().fovInit, 100.0f);
  EXPECT_EQ(std::string(camera.Settings().path.c_str()), "gamedata/car_camera/wide.xml");
  EXPECT_TRUE(ui.Has("closepopup:Load From ..."));
}

TEST_F(CarCameraEditorTest, BattleStartLoadsTheRulesFileOrTheDefault) {
  dir.Put("data/gamedata/car_camera/arena.xml", "<CarCamera fovInit=\"95\"/>");
  dir.Put("data/gamedata/car_camera/car_camera.xml", "<CarCamera fovInit=\"85\"/>");
  FileSystem::UnmountAll();
  ASSERT_TRUE(FileSystem::Mount(StringView((dir / "data").c_str())));
  CarCamera camera;
  camera.OnBattleStart(StringView("gamedata/car_camera/arena.xml"));
  EXPECT_EQ(camera.Settings().fovInit, 95.0f);
  // An empty name falls back to the default file. The two files hold different values, so 95
  // turning into 85 shows that the default was really loaded and the arena's settings were not
  // just kept.
  camera.OnBattleStart(StringView());
  EXPECT_EQ(camera.Settings().fovInit, 85.0f);
  EXPECT_EQ(std::string(camera.Settings().path.c_str()), CarCameraSettings::kDefaultFile);
}

TEST_F(CarCameraEditorTest, HistorySliderRecomputesAndActiveMarkFollowsTheContext) {
  CarCamera camera;
  ui.openNodes = {"Floating", "Presets"};
  // The value goes to the slider with this label. 2 s must give 59 samples, as in the
  // HistoryLength table, within the same Update.
  ui.sliderTarget = "Smoothing history size";
  ui.sliderValue = 2.0f;
  camera.Update(&ui);
  EXPECT_EQ(camera.VectorHistoryLength(), 59u);
  EXPECT_EQ(camera.FloatHistoryLengthA(), 59u);
  EXPECT_TRUE(ui.Has("node:Standart (active):default:open")) << ::testing::PrintToString(ui.log);
  EXPECT_TRUE(ui.Has("node:StandartForHelicopter:default:open"));

  // Static so that the lambda can use it without a capture and still serve as a plain function.
  static u32 context = CONTROL_CONTEXT_HELICOPTER;
  CarCamera::Environment().controlContext = [] { return context; };
  ui.NextFrame();
  camera.Update(&ui);
  EXPECT_TRUE(ui.Has("node:Standart:default:open"));
  EXPECT_TRUE(ui.Has("node:StandartForHelicopter (active):default:open"));
}
}  // namespace
}  // namespace Game_Control_CarCamera_test
