// The main window's saved placement ("windows.xml"), its mode commands and the resize handling that
// keeps the render resolution in step with the swap chain.
#include <gtest/gtest.h>

#include "Core/Console/CmdArgs.h"
#include "Game/Window/WindowCommands.h"
#include "Game/GameTestSupport.h"

namespace Game_Window_MainWindowSettings_test {
namespace {

// Checks how the main window's placement is read, saved and changed at run time. A placement file
// has to be in the folder before Open(), which reads it; after ReleaseMainWindow() the saved file
// can be inspected or read by the next Open(). Console lines given to Run() only fill
// host->Pending(), and ApplyPendingModeChange() then switches the window, resizes the swap chain
// and updates the render resolution. The two parameterized suites take their rows from
// PlacementCase and CommandCase, while the single tests cover round trips, failed switches and
// resizes in mid-switch.
struct PlacementCase {
  // Becomes part of the GoogleTest name, so it must be unique in the table and hold only letters,
  // digits or underscores.
  const char* name;
  const char* file;  // null: no file (first start)
  u32 mode;
  // The expected client area in screen coordinates, without the caption of a framed window.
  ScreenRect client;
  // Kept apart from the client size because the two can differ: a borderless window covering 1920
  // × 1080 may still render at 1280 × 720.
  u32 renderWidth, renderHeight;
  bool disableTopMost;
};

const char* const kHeader = "<?xml version=\"1.0\"?>\n";

// WindowFixture brings the folder and the host, WithParamInterface brings GetParam(); TEST_P needs
// both.
class WindowsXml : public WindowFixture, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(WindowsXml, ReadsThePlacementAndFallsBackToBorderless) {
  const PlacementCase& c = GetParam();
  // Written before Open(), since the placement is read while the window opens. A null file writes
  // nothing and leaves the defaults to act.
  if (c.file) dir.Put("windows.xml", std::string(kHeader) + c.file);
  Open();
  // A placement the user could not reach falls back to borderless although the file says Windowed.
  // X = 5000 lies right of the 1920 pixel display, and Y = 5 puts the top of the caption at 5 - 23
  // = -18. X = -3000 with a width of 8192 is kept, because it ends at 5192 and so still crosses
  // the display.
  EXPECT_EQ(host->Window()->GetWindowMode(), c.mode);
  // A missing Y becomes 23, which puts the top of the caption at 0. A width of 4294967295 is cut
  // to the windowed limit of 8192, while the height of 500 stays as it was.
  EXPECT_EQ(Client(), c.client);
  // The size comes from Resolution, or from DeviceMode as in the 1600 × 900 row; with neither, it
  // equals the client size. A claim out of range is refused as a whole: 100000 × 720 gives 1920 ×
  // 1080 and does not keep the 720.
  EXPECT_EQ(host->GetResolution().width, c.renderWidth);
  EXPECT_EQ(host->GetResolution().height, c.renderHeight);
  // Both attributes set the same flag. TopMost="true" in the file means that top-most is disabled,
  // not that it is wanted, and "yes" counts as true in the DisableTopMost row.
  EXPECT_EQ(MainWindowModeState().disableTopMost, c.disableTopMost);
}

// The display is 1920 × 1080; the caption of a framed window is 23 pixels.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsXml,
    ::testing::Values(
        PlacementCase{"FirstStart", nullptr, BorderlessFullscreen, {0, 0, 1920, 1080}, 1920, 1080, false},
        PlacementCase{"Windowed",
                      "<Windows><MainWindow WindowMode=\"Windowed\"><PreFullscreen IsMaximized=\"false\">"
                      "<ClientRect X=\"100\" Y=\"80\" Width=\"1280\" Height=\"720\"/></PreFullscreen>"
                      "<Resolution Width=\"1280\" Height=\"720\"/></MainWindow></Windows>",
                      Windowed,
                      {100, 80, 1280, 720},
                      1280,
                      720,
                      false},
        PlacementCase{"BorderlessKeepsItsRenderResolution",
                      "<Windows><MainWindow WindowMode=\"BorderlessFullscreen\"><PreFullscreen IsMaximized=\"false\">"
                      "<ClientRect X=\"100\" Y=\"80\" Width=\"1280\" Height=\"720\"/></PreFullscreen>"
                      "<Resolution Width=\"1280\" Height=\"720\"/></MainWindow></Windows>",
                      BorderlessFullscreen,
                      {0, 0, 1920, 1080},
                      1280,
                      720,
                      false},
        PlacementCase{"UnknownModeWithDeviceModeStartsBorderless",
                      "<Windows><MainWindow WindowMode=\"Fullscreen\"><PreFullscreen>"
                      "<ClientRect X=\"0\" Y=\"30\" Width=\"1280\" Height=\"720\"/></PreFullscreen>"
                      "<DeviceMode Width=\"1600\" Height=\"900\"/></MainWindow></Windows>",
                      BorderlessFullscreen,
                      {0, 0, 1920, 1080},
                      1600,
                      900,
                      false},
        PlacementCase{"UnknownModeWithResolutionIsRefused",
                      "<Windows><MainWindow WindowMode=\"Fullscreen\"><PreFullscreen>"
                      "<ClientRect X=\"0\" Y=\"30\" Width=\"1280\" Height=\"720\"/></PreFullscreen>"
                      "<Resolution Width=\"1280\" Height=\"720\"/></MainWindow></Windows>",
                      BorderlessFullscreen,
                      {0, 0, 1920, 1080},
                      1280,
                      720,
                      false},
        PlacementCase{"MissingYIsOneCaptionBelowTheTop",
                      "<Windows><MainWindow WindowMode=\"Windowed\"><PreFullscreen>"
                      "<ClientRect X=\"50\" Width=\"800\" Height=\"600\"/></PreFullscreen></MainWindow></Windows>",
                      Windowed,
                      {50, 23, 800, 600},
                      800,
                      600,
                      false},
        PlacementCase{
            "MaximizedTakesTheWorkArea",
            "<Windows><MainWindow WindowMode=\"Windowed\"><PreFullscreen IsMaximized=\"true\">"
            "<ClientRect X=\"50\" Y=\"60\" Width=\"800\" Height=\"600\"/></PreFullscreen></MainWindow></Windows>",
            Windowed,
            {50, 60, 800, 600},
            800,
            600,
            false},
        PlacementCase{
            "OffEveryDisplay",
            "<Windows><MainWindow WindowMode=\"Windowed\"><PreFullscreen>"
            "<ClientRect X=\"5000\" Y=\"80\" Width=\"800\" Height=\"600\"/></PreFullscreen></MainWindow></Windows>",
            BorderlessFullscreen,
            {0, 0, 1920, 1080},
            1920,
            1080,
            false},
        PlacementCase{
            "CaptionAboveTheScreen",
            "<Windows><MainWindow WindowMode=\"Windowed\"><PreFullscreen>"
            "<ClientRect X=\"0\" Y=\"5\" Width=\"800\" Height=\"600\"/></PreFullscreen></MainWindow></Windows>",
            BorderlessFullscreen,
            {0, 0, 1920, 1080},
            1920,
            1080,
            false},
        PlacementCase{"BrokenXml",
                      "<Windows><MainWindow WindowMode=\"Windowed\"",
                      BorderlessFullscreen,
                      {0, 0, 1920, 1080},
                      1920,
                      1080,
                      false},
        PlacementCase{"OtherRoot",
                      "<Other><MainWindow WindowMode=\"Windowed\"/></Other>",
                      BorderlessFullscreen,
                      {0, 0, 1920, 1080},
                      1920,
                      1080,
                      false},
        PlacementCase{
            "WrittenTopMostIsReadBack",
            "<Windows><MainWindow WindowMode=\"BorderlessFullscreen\" TopMost=\"true\"><PreFullscreen>"
            "<ClientRect X=\"0\" Y=\"30\" Width=\"1280\" Height=\"720\"/></PreFullscreen></MainWindow></Windows>",
            BorderlessFullscreen,
            {0, 0, 1920, 1080},
            1920,
            1080,
            true},
        PlacementCase{
            "OlderDisableTopMost",
            "<Windows><MainWindow WindowMode=\"BorderlessFullscreen\" DisableTopMost=\"yes\"><PreFullscreen>"
            "<ClientRect X=\"0\" Y=\"30\" Width=\"1280\" Height=\"720\"/></PreFullscreen></MainWindow></Windows>",
            BorderlessFullscreen,
            {0, 0, 1920, 1080},
            1920,
            1080,
            true},
        PlacementCase{"ClaimedWindowSizeIsHeldToTheWindowedLimit",
                      "<Windows><MainWindow WindowMode=\"Windowed\"><PreFullscreen>"
                      "<ClientRect X=\"-3000\" Y=\"100\" Width=\"4294967295\" Height=\"500\"/></PreFullscreen>"
                      "</MainWindow></Windows>",
                      Windowed,
                      {-3000, 100, 8192, 500},
                      8192,
                      500,
                      false},
        PlacementCase{"ClaimedPositionFarOffEveryDisplay",
                      "<Windows><MainWindow WindowMode=\"Windowed\"><PreFullscreen>"
                      "<ClientRect X=\"2147483647\" Y=\"2147483647\" Width=\"8192\" Height=\"8192\"/></PreFullscreen>"
                      "</MainWindow></Windows>",
                      BorderlessFullscreen,
                      {0, 0, 1920, 1080},
                      1920,
                      1080,
                      false},
        PlacementCase{"ClaimedResolutionBeyondTheSceneTarget",
                      "<Windows><MainWindow WindowMode=\"BorderlessFullscreen\"><PreFullscreen>"
                      "<ClientRect X=\"0\" Y=\"30\" Width=\"1280\" Height=\"720\"/></PreFullscreen>"
                      "<Resolution Width=\"100000\" Height=\"720\"/></MainWindow></Windows>",
                      BorderlessFullscreen,
                      {0, 0, 1920, 1080},
                      1920,
                      1080,
                      false}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST_F(WindowFixture, MaximizedPlacementShowsTheWindowMaximized) {
  dir.Put("windows.xml",
          std::string(kHeader) +
              "<Windows><MainWindow WindowMode=\"Windowed\"><PreFullscreen IsMaximized=\"true\">"
              "<ClientRect X=\"50\" Y=\"60\" Width=\"800\" Height=\"600\"/></PreFullscreen></MainWindow></Windows>");
  Open();
  // The table row with the same placement checks only the rectangle and the sizes; the show state
  // needs this test of its own.
  EXPECT_EQ(host->Window()->GetShowState(), ShowState::Maximized);
}

TEST_F(WindowFixture, ClaimedResolutionBeyondTheSceneTargetIsReported) {
  dir.Put("windows.xml", std::string(kHeader) +
                             "<Windows><MainWindow WindowMode=\"BorderlessFullscreen\"><Resolution Width=\"100000\" "
                             "Height=\"720\"/></MainWindow></Windows>");
  // The capture must exist before Open(), because the refusal is logged while the file is being
  // read.
  LogCapture log;
  Open();
  EXPECT_TRUE(log.Has(LOG_ERROR, "render resolution {100000, 720} is out of range"));
}

TEST_F(WindowFixture, FirstStartWritesBorderlessAndASecondStartReadsItBack) {
  Open();
  host->ReleaseMainWindow();
  // The text is compared exactly, so a change of indent or attribute order fails here. ClientRect
  // holds the framed placement to return to, with Y at one caption of 23, and not the borderless
  // area; the 1920 × 1080 in use is saved as Resolution. With top-most not disabled, no TopMost
  // attribute is written.
  EXPECT_EQ(TempDir::Read(ConfigPath()),
            "<?xml version=\"1.0\"?>\n"
            "<Windows>\n"
            "  <MainWindow WindowMode=\"BorderlessFullscreen\">\n"
            "    <PreFullscreen IsMaximized=\"false\">\n"
            "      <ClientRect X=\"0\" Y=\"23\" Width=\"1280\" Height=\"720\" />\n"
            "    </PreFullscreen>\n"
            "    <Resolution Width=\"1920\" Height=\"1080\" />\n"
            "  </MainWindow>\n"
            "</Windows>\n");
  Open();
  EXPECT_EQ(host->Window()->GetWindowMode(), BorderlessFullscreen);
  EXPECT_EQ(Client(), (ScreenRect{0, 0, 1920, 1080}));
}

TEST_F(WindowFixture, TopMostDisabledSurvivesASaveAndARead) {
  dir.Put("windows.xml",
          std::string(kHeader) +
              "<Windows><MainWindow WindowMode=\"BorderlessFullscreen\" DisableTopMost=\"true\"/></Windows>");
  Open();
  host->ReleaseMainWindow();
  // The flag was read from DisableTopMost but is saved under the name TopMost, with the same
  // sense.
  EXPECT_NE(TempDir::Read(ConfigPath()).find("TopMost=\"true\""), std::string::npos);
  // The mode state is reached without the host, so it is cleared by hand. Otherwise the flag left
  // by the first Open() could satisfy the last check even if the second one read nothing.
  ResetMainWindowModeState();
  Open();
  EXPECT_TRUE(MainWindowModeState().disableTopMost);
}

TEST_F(WindowFixture, WindowedPlacementRoundTrips) {
  Open();
  Run("resolution 1280 720 Windowed");
  // The command has only queued the change; without this call the window would still be borderless
  // when it is moved and saved.
  host->ApplyPendingModeChange();
  // Move() places the client area, so 200, 150 is the position that has to come back, with the
  // caption above it from 127.
  host->Window()->Move({200, 150});
  host->ReleaseMainWindow();
  Open();
  EXPECT_EQ(host->Window()->GetWindowMode(), Windowed);
  EXPECT_EQ(Client(), (ScreenRect{200, 150, 1280, 720}));
  EXPECT_EQ(host->GetResolution().width, 1280u);
}

// Modes are numbers here: 0 is Windowed and 1 is BorderlessFullscreen. In a refused row the mode
// and size are fillers, because they are compared only when something was queued.
struct CommandCase {
  const char* line;
  bool queued;
  u32 mode, width, height;
  u32 level;  // of the expected message, 0 for none
  const char* message;
};

class ModeCommand : public WindowFixture, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(ModeCommand, QueuesOrExplains) {
  const CommandCase& c = GetParam();
  Open();  // borderless: the mode a command without one keeps
  // Starts after Open(), so messages from opening the window cannot be taken for the command's
  // answer.
  LogCapture log;
  Run(c.line);
  const PendingModeChange& p = host->Pending();
  // Checked first and fatally, since the other fields of the request mean something only when it
  // is pending.
  ASSERT_EQ(p.pending, c.queued) << c.line;
  if (c.queued) {
    EXPECT_EQ(p.mode, c.mode);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_FALSE(p.maximizeAfterChange);
  }
  if (c.level) {
    EXPECT_TRUE(log.Has(c.level, c.message)) << c.line;
  }
}

// The rows mark the edges of what is accepted. A side may be 320 to 8192, so 319 and 8193 are
// refused. A mode is a number or an exact name: "+0" reads as 0, while "windowed" in lower case is
// an error. Without a mode, 1600 × 900 is queued with 1, the borderless mode the window already
// has. Too few arguments print the usage under the name that was typed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModeCommand,
    ::testing::Values(
        CommandCase{"resolution 1280 720 BorderlessFullscreen", true, 1, 1280, 720, 0, ""},
        CommandCase{"resolution 1280 720 Windowed", true, 0, 1280, 720, 0, ""},
        CommandCase{"resolution 1280 720 +0", true, 0, 1280, 720, 0, ""},
        CommandCase{"resolution 8192 8192 0", true, 0, 8192, 8192, 0, ""},
        CommandCase{"resolution 320 320 1", true, 1, 320, 320, 0, ""},
        CommandCase{"Client.MainWindow.ChangeMode 1600 900", true, 1, 1600, 900, 0, ""},
        CommandCase{"resolution 1280 720 2", false, 0, 0, 0, LOG_ERROR, "Invalid window mode '2'"},
        CommandCase{"resolution 1280 720 -1", false, 0, 0, 0, LOG_ERROR, "Invalid window mode '-1'"},
        CommandCase{"resolution 1280 720 windowed", false, 0, 0, 0, LOG_ERROR, "Invalid window mode 'windowed'"},
        CommandCase{"resolution 319 720 0", false, 0, 0, 0, LOG_ERROR, "Invalid resolution {x: 319, y: 720}"},
        CommandCase{"resolution 1280 8193 0", false, 0, 0, 0, LOG_ERROR, "Invalid resolution {x: 1280, y: 8193}"},
        CommandCase{"resolution 1280", false, 0, 0, 0, LOG_CONSOLE,
                    "Usage: /resolution <width> <height> [0 - Windowed, 1 - BorderlessFullscreen]"},
        CommandCase{"Client.MainWindow.ChangeMode", false, 0, 0, 0, LOG_CONSOLE,
                    "Usage: /Client.MainWindow.ChangeMode <width> <height>"}));

TEST_F(WindowFixture, OnlyTheLastRequestOfAFrameIsApplied) {
  Open();
  Run("resolution 1024 768 0");
  Run("resolution 1280 720 0");
  // Forgets the steps recorded while the window opened, so that the first and last entries below
  // belong to this mode change.
  ClearDeviceSteps();
  host->ApplyPendingModeChange();
  EXPECT_FALSE(host->Pending().pending);
  // The swap chain went to the new client size once, inside the rendering thread's pause.
  ASSERT_GE(DeviceStepCount(), 3u);
  EXPECT_EQ(DeviceStepAt(0).kind, static_cast<u32>(DEVICE_STEP_PAUSE_RENDERING));
  EXPECT_EQ(DeviceStepAt(DeviceStepCount() - 1).kind, static_cast<u32>(DEVICE_STEP_RESUME_RENDERING));
  u32 resizes = 0;
  // The resize is searched for instead of expected at a fixed index, because other steps may lie
  // between pause and resume. A count of one also shows that the replaced 1024 × 768 request never
  // reached the swap chain.
  for (u32 i = 0; i < DeviceStepCount(); ++i) {
    const DeviceStep step = DeviceStepAt(i);
    if (step.kind != DEVICE_STEP_RESIZE_SWAP_CHAIN) continue;
    ++resizes;
    EXPECT_EQ(step.width, 1280u);
    EXPECT_EQ(step.height, 720u);
  }
  EXPECT_EQ(resizes, 1u);
  EXPECT_FALSE(RenderingThread::Paused());
  EXPECT_EQ(Client().width, 1280);
  EXPECT_EQ(Client().height, 720);
  EXPECT_EQ(host->GetResolution().width, 1280u);
  EXPECT_EQ(host->BoundSwapChain()->Width(), 1280u);
  ASSERT_FALSE(recorder.reloads.empty());
  // The list still holds any reload from Open(), so the last entry is the one that belongs to the
  // switch.
  EXPECT_EQ(recorder.reloads.back().reason, 3u);
  EXPECT_EQ(recorder.reloads.back().width, 1280u);
  EXPECT_EQ(recorder.reloads.back().height, 720u);
}

TEST_F(WindowFixture, ToggleFullscreenGoesBothWays) {
  Open();
  Run("resolution 1280 720 0");
  host->ApplyPendingModeChange();
  ASSERT_EQ(host->Window()->GetWindowMode(), Windowed);

  Run("toggleFullscreen");
  EXPECT_EQ(host->Pending().mode, 1u);
  // Going borderless is queued as 0 × 0, not as the current 1280 × 720, so the display decides the
  // size.
  EXPECT_EQ(host->Pending().width, 0u);
  EXPECT_EQ(host->Pending().height, 0u);
  host->ApplyPendingModeChange();
  EXPECT_EQ(host->Window()->GetWindowMode(), BorderlessFullscreen);
  // A 0 × 0 request: the render resolution follows the back buffer.
  EXPECT_EQ(host->GetResolution().width, 1920u);
  EXPECT_EQ(host->GetResolution().height, 1080u);

  Run("toggleFullscreen");
  EXPECT_EQ(host->Pending().mode, 0u);
  // The way back uses the framed size from before the first toggle; the 1920 × 1080 of the
  // borderless window must not replace it.
  EXPECT_EQ(host->Pending().width, 1280u);
  EXPECT_EQ(host->Pending().height, 720u);
  host->ApplyPendingModeChange();
  EXPECT_EQ(host->Window()->GetWindowMode(), Windowed);
  EXPECT_EQ(Client().width, 1280);
}

// A mode switch that passes through an intermediate size, as a real window does while it restyles.
bool SwitchThroughIntermediateSize(MainWindow& window, const DeviceMode& size, u32 mode) {
  // Sends the host a resize to 800 × 600 in the middle of the switch, before the requested size is
  // set.
  window.Reshape({0, 0, 800, 600}, RESHAPE_SIZE_ONLY);
  window.SetSizeAndMode(size.width, size.height, mode);
  // Reports success, which lets the host adopt the new size; a false result makes it keep the old
  // render resolution.
  return true;
}

TEST_F(WindowFixture, ResizesDuringAModeSwitchDoNotReachTheRenderResolution) {
  Open();
  // Removes the reloads recorded by Open(), so the count below covers this switch alone.
  recorder.reloads.clear();
  host->SetSwitchMode(SwitchThroughIntermediateSize);
  Run("resolution 1280 720 0");
  host->ApplyPendingModeChange();
  // The window is resized twice but reloads once: 800 × 600 is passed over and only the final 1280
  // × 720 is reported.
  ASSERT_EQ(recorder.reloads.size(), 1u);
  EXPECT_EQ(recorder.reloads[0].width, 1280u);
  EXPECT_EQ(recorder.reloads[0].height, 720u);
  EXPECT_EQ(host->GetResolution().width, 1280u);
  // The mark has to be down again after the switch, or later resizes by the user would be ignored
  // as well.
  EXPECT_FALSE(host->ModeChangeInProgress());
  // Outside a switch the same resize does reach it.
  host->Window()->Reshape({0, 0, 800, 600}, RESHAPE_SIZE_ONLY);
  EXPECT_EQ(host->GetResolution().width, 800u);
}

TEST_F(WindowFixture, AFailedSwitchKeepsTheRenderResolution) {
  Open();
  // This switch leaves the window untouched and returns false, so the queued 1280 × 720 must not
  // become the render resolution of a window that is still borderless.
  host->SetSwitchMode([](MainWindow&, const DeviceMode&, u32) { return false; });
  LogCapture log;
  Run("resolution 1280 720 0");
  host->ApplyPendingModeChange();
  EXPECT_TRUE(log.Has(LOG_ERROR, "Can't change mode for main window."));
  EXPECT_EQ(host->GetResolution().width, 1920u);
  EXPECT_EQ(host->Window()->GetWindowMode(), BorderlessFullscreen);
}

TEST_F(WindowFixture, InfoLogsTheWindowAsJson) {
  Open();
  Run("resolution 1280 720 0");
  host->ApplyPendingModeChange();
  host->Window()->Move({100, 80});
  LogCapture log;
  Run("Client.MainWindow.Info");
  // The rect includes the caption: with the client area at y = 80 and 720 high, the frame starts
  // at 80 - 23 = 57 and is 743 high. The sides add nothing, so x and width are the same in both.
  EXPECT_TRUE(log.Has(LOG_INFO,
                      "\"MainWindow\": {\n\t\"rect\": \"100 57 1280 743\",\n\t\"clientRect\": \"100 80 1280 720\",\n"
                      "\t\"mode\": \"Windowed\",\n\t\"maximized\": 0,\n\t\"minimized\": 0\n}\n"));
}

TEST_F(WindowFixture, BorderlessWindowOffItsDisplayCornerIsMovedBack) {
  Open();
  // Shifts the borderless window off the corner of its display, a state that PostInit() has to
  // notice.
  host->Window()->Move({10, 12});
  LogCapture log;
  host->PostInit();
  // The warning carries the position from before the correction, so 10, 12 appears here although
  // the window is back at 0, 0 afterwards.
  EXPECT_TRUE(log.Has(LOG_WARNING,
                      "Detected fullscreen[borderless] window position missmatch. Window {10, 12, 1920, 1080}. Output "
                      "{0, 0, 1920, 1080}"));
  EXPECT_EQ(Client().x, 0);
  EXPECT_EQ(Client().y, 0);
}

TEST_F(WindowFixture, ModeCompletionOffersEachSizeOnce) {
  UseOneDisplay(1920, 1080, 60);
  Open();
  std::vector<std::string> offered;
  CmdCompletionRequest request;
  request.user = &offered;
  request.report = [](const char* text, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(text);
    // Returning true asks for the next proposal; false would end the list early.
    return true;
  };
  CompleteWindowModes(request);
  // Two sizes times four ways to write the mode make eight lines, grouped by size with the smaller
  // one first. These are the same spellings that the resolution command accepts.
  EXPECT_EQ(offered, (std::vector<std::string>{"1280 720 Windowed", "1280 720 BorderlessFullscreen", "1280 720 0",
                                               "1280 720 1", "1920 1080 Windowed", "1920 1080 BorderlessFullscreen",
                                               "1920 1080 0", "1920 1080 1"}));
}

TEST(WindowsConfigPath, OptionOrUserFolder) {
  // A relative option is joined to the working folder and its backslashes become slashes, so
  // cfg\win.xml gives /work/run/cfg/win.xml. A leading slash, a drive letter or a leading double
  // slash marks a full path, which is returned unchanged.
  struct Case {
    const char* option;
    const char* expected;
  } cases[] = {
      {"", "/home/u/.local/Durnvale/windows.xml"},          {"cfg\\win.xml", "/work/run/cfg/win.xml"},
      {"/etc/durn/win.xml", "/etc/durn/win.xml"},           {"C:/Users/u/win.xml", "C:/Users/u/win.xml"},
      {"//server/share/win.xml", "//server/share/win.xml"},
  };
  for (const Case& c : cases) {
    FilePath p = MainWindowHost::ResolveWindowsConfigPath(StringView(c.option), StringView("/work/run"),
                                                          StringView("/home/u/.local/Durnvale"));
    EXPECT_EQ(std::string(p.c_str()), c.expected) << c.option;
  }
}

}  // namespace
}  // namespace Game_Window_MainWindowSettings_test
