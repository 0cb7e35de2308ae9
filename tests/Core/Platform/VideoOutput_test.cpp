/*
 * Checks the list of displays, their modes and the lookups by point and by window. Tests describe
 * displays to the headless backend and call VideoOutput::Enumerate, which rebuilds the list that
 * the lookups use. Mode lists can also be refreshed for one output on its own, and a failure there
 * must leave the old list in place.
 */
#include "Core/Platform/VideoOutput.h"

#include <gtest/gtest.h>

#include "Core/Platform/PlatformTestSupport.h"

namespace Core_Platform_VideoOutput_test {
namespace {

class VideoOutputTest : public testing::Test {
 protected:
  void SetUp() override { ResetPlatformState(); }
  void TearDown() override { ResetPlatformState(); }

  // Two side-by-side displays: the primary 1920 × 1080 at (0, 0) and a 1280 × 1024 one to its right.
  void UseTwoOutputs() {
    VideoOutputDesc outs[2];
    outs[0].desktop = {0, 0, 1920, 1080};
    outs[0].work = {0, 0, 1920, 1040};
    outs[0].primary = true;
    outs[0].current = {1920, 1080, 60, 1};
    // The second display begins at x 1920, exactly where the first ends, and is 56 rows shorter,
    // which leaves an uncovered strip below it. The point lookups depend on both facts.
    outs[1].desktop = {1920, 0, 1280, 1024};
    outs[1].work = outs[1].desktop;
    outs[1].dpiScale = 1.5f;
    outs[1].current = {1280, 1024, 75, 1};
    const DisplayMode modes[] = {{1920, 1080, 60, 1}, {1280, 720, 60, 1}, {800, 600, 60, 1}};
    Platform::Headless().SetOutputs(outs, 2, modes, 3);
    // Needed after every change to the backend's outputs; until then the lookups work on the
    // previous list.
    VideoOutput::Enumerate();
  }
};

TEST_F(VideoOutputTest, DefaultVirtualOutput) {
  ASSERT_EQ(VideoOutput::Count(), 1u);
  VideoOutput* primary = VideoOutput::GetPrimary();
  ASSERT_NE(primary, nullptr);
  EXPECT_TRUE(primary->valid);
  EXPECT_EQ(primary->GetDesktopRect(), (ScreenRect{0, 0, 1920, 1080}));
  EXPECT_EQ(primary->GetWorkRect(), (ScreenRect{0, 0, 1920, 1080}));
  EXPECT_EQ(VideoOutput::GetCurrentMode(primary), (DisplayMode{1920, 1080, 60, 1}));
  EXPECT_FLOAT_EQ(VideoOutput::GetDpiScale(primary), 1.0f);
  DisplayMode modes[8];
  // The return value is the number of modes written, here fewer than the 8 the buffer has room
  // for.
  ASSERT_EQ(primary->CopyModes(modes, 8), 2u);
  EXPECT_EQ(modes[0], (DisplayMode{1920, 1080, 60, 1}));
  EXPECT_EQ(modes[1], (DisplayMode{1280, 720, 60, 1}));
}

TEST_F(VideoOutputTest, LookupByPointUsesTheDesktopRectangleEdges) {
  UseTwoOutputs();
  VideoOutput* a = VideoOutput::At(0);
  VideoOutput* b = VideoOutput::At(1);
  struct Case {
    i32 x, y;
    VideoOutput* expected;
  };
  // Left and top edges belong to a display, right and bottom edges do not: x 1919 is on the first
  // and 1920 on the second, which ends before 1920 + 1280 = 3200. The point (2000, 1050) lies in
  // the strip below the shorter display and finds nothing.
  const Case cases[] = {{0, 0, a},          {1919, 1079, a},       {1920, 0, b},     {3199, 1023, b},
                        {3200, 0, nullptr}, {1920, 1024, nullptr}, {-1, 5, nullptr}, {2000, 1050, nullptr}};
  for (const Case& c : cases) EXPECT_EQ(VideoOutput::FromPoint(c.x, c.y), c.expected) << c.x << "," << c.y;
  EXPECT_EQ(VideoOutput::FindByPoint(2500, 10), b);
  EXPECT_FLOAT_EQ(VideoOutput::GetDpiScale(b), 1.5f);
  EXPECT_EQ(VideoOutput::GetCurrentMode(b).refreshNumerator, 75u);
}

TEST_F(VideoOutputTest, LookupByWindowTakesTheNearestMonitor) {
  UseTwoOutputs();
  struct Case {
    ScreenRect client;
    u32 expectedIndex;
  };
  // The larger overlap decides. A window spanning x 1800 to 2600 has 120 columns on the left
  // display and 680 on the right; one spanning 1500 to 2300 has 420 and 380.
  const Case cases[] = {
      {{100, 100, 800, 600}, 0},     {{1800, 100, 800, 600}, 1},  // mostly on the right-hand display
      {{1500, 100, 800, 600}, 0},                                 // mostly on the left-hand one
      {{5000, 200, 640, 480}, 1},                                 // off every display: the nearest
      {{-3000, -3000, 640, 480}, 0},
  };
  for (const Case& c : cases) {
    NativeWindowDesc desc;
    desc.clientRect = c.client;
    PlatformWindow* w = DisplaySystem::Get().CreatePlatformWindow(desc);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(VideoOutput::FromWindow(w), VideoOutput::At(c.expectedIndex)) << c.client.x << "," << c.client.y;
    // Each pass creates its own window and gives up its reference before the next.
    w->Release();
  }
  EXPECT_EQ(VideoOutput::FromWindow(nullptr), nullptr);
}

TEST_F(VideoOutputTest, NoOutputsLeavesNullLookupsAndAPlaceholderPrimary) {
  Platform::Headless().SetOutputs(nullptr, 0, nullptr, 0);
  VideoOutput::Enumerate();
  EXPECT_EQ(VideoOutput::Count(), 0u);
  EXPECT_EQ(VideoOutput::FromPoint(10, 10), nullptr);
  VideoOutput* primary = VideoOutput::GetPrimary();
  // GetPrimary returns an object even when there are no displays, so callers have to test valid
  // and not the pointer.
  ASSERT_NE(primary, nullptr);
  EXPECT_FALSE(primary->valid);

  // GetPrimary enumerates again when it finds none.
  Platform::Headless().Reset();
  primary = VideoOutput::GetPrimary();
  EXPECT_TRUE(primary->valid);
  EXPECT_EQ(primary, VideoOutput::At(0));
}

TEST_F(VideoOutputTest, FailedModeRefreshLogsAndKeepsTheOldList) {
  UseTwoOutputs();
  VideoOutput* a = VideoOutput::At(0);
  ASSERT_EQ(a->modeCount, 3u);
  PlatformLogCapture log;
  Platform::Headless().SetDisplayModeFailure(true);
  EXPECT_FALSE(VideoOutput::RefreshDisplayModes(a));
  EXPECT_TRUE(log.HasPrefix("GetDisplayModeList failed"));
  EXPECT_EQ(a->modeCount, 3u);

  Platform::Headless().SetDisplayModeFailure(false);
  const DisplayMode one[] = {{640, 480, 60, 1}};
  VideoOutputDesc desc;
  desc.desktop = desc.work = {0, 0, 1920, 1080};
  desc.primary = true;
  // The backend now offers a single mode. Refreshing the output picks it up without a new
  // Enumerate and replaces the old three modes instead of adding to them.
  Platform::Headless().SetOutputs(&desc, 1, one, 1);
  EXPECT_TRUE(VideoOutput::RefreshDisplayModes(a));
  ASSERT_EQ(a->modeCount, 1u);
  EXPECT_EQ(a->modes[0], (DisplayMode{640, 480, 60, 1}));
}

TEST_F(VideoOutputTest, CurrentModeIsWholeHertz) {
  VideoOutputDesc desc;
  desc.desktop = desc.work = {0, 0, 2560, 1440};
  desc.primary = true;
  // The rate is a fraction: 143856 / 1000 is 143.856 Hz. It is cut down, not rounded, so the mode
  // reads 143 over 1.
  desc.current = {2560, 1440, 143856, 1000};
  Platform::Headless().SetOutputs(&desc, 1, nullptr, 0);
  VideoOutput::Enumerate();
  EXPECT_EQ(VideoOutput::GetCurrentMode(VideoOutput::GetPrimary()), (DisplayMode{2560, 1440, 143, 1}));
}

}  // namespace
}  // namespace Core_Platform_VideoOutput_test
