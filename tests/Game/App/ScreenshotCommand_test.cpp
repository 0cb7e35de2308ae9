// "g_screenshot": the argument table (kinds, hidden interface, names and number-like tokens), the
// default names, and the capture job on the main view's frame-job list: the interface hidden for the
// captured frame and back afterwards even when the capture fails, the previous capture released.
#include "Game/App/ScreenshotCommand.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Core/FileSystem/UserFolders.h"
#include "Engine/Renderer/MainView.h"
#include "Game/App/BattleCommands.h"
#include "Game/App/MainViewFrameJobs.h"
#include "Game/App/Screenshot.h"

namespace Game_App_ScreenshotCommand_test {
namespace {

// Records every capture; hands out numbered objects unless told to fail.
class RecordingCapturer final : public MainViewCapturer {
 public:
  struct Call {
    std::string name;
    u32 kind;
    RgHandle target;
    bool interfaceShown;
  };
  void* Capture(const FilePath& name, u32 kind, RgHandle target) override {
    calls.push_back(Call{name.c_str(), kind, target, AppInterfaceDrawing().drawInterface != 0});
    return fail ? nullptr : &objects[calls.size() % 4];
  }
  void Release(void* capture) override { released.push_back(capture); }
  std::vector<Call> calls;
  std::vector<void*> released;
  bool fail = false;
  int objects[4] = {};
};

class ScreenshotCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    BattleCommands::RegisterBattleCommands();
    // A default name is placed in the screenshot folder, below the game's user folder.
    if (!Platform::UserPathsReady()) {
      setenv("DURNVALE_USER_DIR", (testing::TempDir() + "screenshot_user").c_str(), 1);
      Platform::InitUserPaths();
      unsetenv("DURNVALE_USER_DIR");
    }
    MainViewCapturer::Set(&capturer);
    view.colorTarget = 77;
    view.currentCamera.position = Vec3(12.4f, -3.6f, 1000.0f);
    ScreenshotCommand::SetMainView(&view);
  }
  void TearDown() override {
    ScreenshotCommand::ReleaseLastCapture();
    MainViewCapturer::Set(nullptr);
    ScreenshotCommand::SetMainView(nullptr);
  }
  static void Run(const char* line) {
    CmdArgs args{StringView(line)};
    const CmdRecord* r = CmdSystem::FindCommand(args.Arg(0));
    ASSERT_NE(r, nullptr) << line;
    r->handler(args);
  }
  // One frame of the main view: set up, rendered.
  void Frame(bool* hiddenWhileRendering = nullptr) {
    MainViewFrameJobs::BeginFrame(view);
    if (hiddenWhileRendering)
      *hiddenWhileRendering = view.interfaceFlag == 0 && AppInterfaceDrawing().drawInterface == 0 &&
                              AppInterfaceDrawing().drawOverlays == 0;
    MainViewFrameJobs::ExecuteRendered(view);
  }
  RecordingCapturer capturer;
  MainView view;
};

TEST_F(ScreenshotCommandTest, ArgumentsGiveTheKindTheInterfaceAndTheName) {
  struct Case {
    const char* line;
    u32 kind;
    bool hide;
    const char* name;  // null: the default name
  } cases[] = {
      {"g_screenshot", 0, false, nullptr},
      {"g_screenshot 2 1", 2, true, nullptr},
      {"g_screenshot 7", 1, false, nullptr},
      {"g_screenshot -3", 1, false, nullptr},
      {"g_screenshot 4 0 1", 4, false, nullptr},   // a third number is ignored
      {"g_screenshot 3.5 +1", 3, true, nullptr},   // read as integers
      {"g_screenshot shot", 0, false, "shot"},     // a bare word is used as it stands
      {"g_screenshot a 2 b", 2, false, "b"},       // the last name wins
      {"g_screenshot 1.2.3", 0, false, "1.2.3"},   // two dots: not a number
      {"g_screenshot - 3", 3, false, "-"},         // a sign alone is no number
      {"g_screenshot a \"\"", 0, false, nullptr},  // an empty token empties the name
  };
  for (const Case& c : cases) {
    CmdArgs args{StringView(c.line)};
    const ScreenshotCommandArgs parsed = ScreenshotCommand::ParseArgs(args);
    EXPECT_EQ(ScreenshotCommand::KindFor(parsed.firstNumber), c.kind) << c.line;
    EXPECT_EQ(parsed.secondNumber != 0, c.hide) << c.line;
    EXPECT_EQ(std::string(parsed.name.c_str()), std::string(c.name ? c.name : "")) << c.line;
  }
}

TEST_F(ScreenshotCommandTest, DefaultNamesCarryTheTimeAndTheCamera) {
  BrokenDownTime t;
  t.year = 2026;
  t.month = 3;
  t.day = 9;
  t.hour = 7;
  t.minute = 5;
  t.second = 1;
  const Vec3 camera(12.4f, -3.6f, 1000.0f);
  EXPECT_STREQ(ScreenshotCommand::DefaultName(0, t, &camera, "shots").c_str(),
               "shots/screenshot-260309-070501(12;-4;1000)");
  EXPECT_STREQ(ScreenshotCommand::DefaultName(0, t, nullptr, "shots").c_str(), "shots/screenshot-260309-070501()");
  EXPECT_STREQ(ScreenshotCommand::DefaultName(6, t, &camera, "shots").c_str(), "shots/260309-070501");
  // Language 7 ("tchinese") names it like the others.
  EXPECT_STREQ(ScreenshotCommand::DefaultName(7, t, nullptr, "shots").c_str(), "shots/screenshot-260309-070501()");
}

TEST_F(ScreenshotCommandTest, TheCapturedFrameHidesTheInterfaceAndBringsItBackEvenOnFailure) {
  // The plain command: the next rendered frame is captured with the interface shown.
  Run("g_screenshot");
  EXPECT_EQ(MainViewFrameJobs::Waiting(), 1u);
  EXPECT_TRUE(capturer.calls.empty()) << "nothing before the frame renders";
  Frame();
  ASSERT_EQ(capturer.calls.size(), 1u);
  EXPECT_EQ(capturer.calls[0].kind, 0u);
  EXPECT_EQ(capturer.calls[0].target, 77u);
  EXPECT_TRUE(capturer.calls[0].interfaceShown);
  const std::string folder = GetScreenshotsFolder().c_str();
  EXPECT_EQ(capturer.calls[0].name.rfind(folder + "/screenshot-", 0), 0u) << capturer.calls[0].name;
  EXPECT_NE(capturer.calls[0].name.find("(12;-4;1000)"), std::string::npos) << capturer.calls[0].name;
  void* first = ScreenshotCommand::LastCapture();
  ASSERT_NE(first, nullptr);

  // Hidden for the captured frame only; the previous capture goes when the new one is taken.
  Run("g_screenshot mine 2 1");
  bool hidden = false;
  Frame(&hidden);
  EXPECT_TRUE(hidden);
  ASSERT_EQ(capturer.calls.size(), 2u);
  EXPECT_EQ(capturer.calls[1].name, "mine");
  EXPECT_EQ(capturer.calls[1].kind, 2u);
  ASSERT_EQ(capturer.released.size(), 1u);
  EXPECT_EQ(capturer.released[0], first);
  EXPECT_EQ(view.interfaceFlag, 1);
  EXPECT_EQ(AppInterfaceDrawing().drawInterface, 1);
  EXPECT_EQ(AppInterfaceDrawing().drawOverlays, 1);

  // A failing capture still restores the interface; the failure leaves no capture to release.
  capturer.fail = true;
  Run("g_screenshot broken 0 1");
  Frame(&hidden);
  EXPECT_TRUE(hidden);
  EXPECT_EQ(view.interfaceFlag, 1);
  EXPECT_EQ(AppInterfaceDrawing().drawInterface, 1);
  EXPECT_EQ(ScreenshotCommand::LastCapture(), nullptr);
  EXPECT_EQ(MainViewFrameJobs::Waiting() + MainViewFrameJobs::Begun(), 0u);
}

}  // namespace
}  // namespace Game_App_ScreenshotCommand_test
