// Presentation every frame (swap interval, tearing and the frame cap written to `cl_maxFps`) and the
// dynamic-resolution frame time budget of the renderer stage.
#include <gtest/gtest.h>

#include "Core/Frame/CoreVariables.h"
#include "Engine/Renderer/MainView.h"
#include "Engine/Renderer/Renderer.h"
#include "Game/Config/MainViewVariables.h"
#include "Game/GameTestSupport.h"
#include "Game/View/Presentation.h"

namespace Game_View_Presentation_test {
namespace {

// Checks how the presentation control turns variables, focus and the display's refresh rate into a
// sync interval, a tearing flag and a frame cap, and how it looks after the dynamic resolution
// budget. Results are read from the swap chain, the view and the variables; cl_maxFps is an output
// of the control but is reset here along with the inputs. The variables are global, so tests start
// from defaults and put them back afterwards. Inputs have to be in place before the update call
// that reads them.
void ResetPresentationVariables() {
  for (CVar* v : {&r_vsync, &cl_maxActiveFps, &cl_maxInactiveFps, &cl_maxFps, &Client_DynamicResolution,
                  &Render_DynamicResolution_FrameTimeBudget, &Render_DynamicResolution_ForcedScale})
    v->ResetToDefault();
}

// One row of the table: inputs from vsync to hz, then the expected cap, interval and tearing flag.
// The rows fill the fields by position, so a field moved or inserted here shifts their values.
struct PresentationCase {
  const char* name;
  i32 vsync;
  bool active;
  bool drs;
  f32 budget, maxActive;
  // Handed to the swap chain as its "presented without vsync" state. It affects the cap only in
  // the tearing modes.
  bool catchingUp;
  u32 hz;
  f32 cap;
  u32 interval;
  bool tearing;
};

class PresentationTable : public WindowFixture, public ::testing::WithParamInterface<PresentationCase> {
 protected:
  void TearDown() override {
    ResetPresentationVariables();
    WindowFixture::TearDown();
  }
};

// While catching up in a tearing mode, the cap lies 15 percent above the rate the interval allows:
// 144 * 1.15 = 165.6 at interval 1, and 72 * 1.15 = 82.8 at interval 2.
TEST_P(PresentationTable, IntervalTearingAndFrameCap) {
  const PresentationCase& c = GetParam();
  ResetPresentationVariables();
  UseOneDisplay(1920, 1080, c.hz);
  Open();
  PresentationControl presentation(*host);
  r_vsync.SetInt(c.vsync);
  Client_DynamicResolution.SetInt(c.drs ? 1 : 0);
  Render_DynamicResolution_FrameTimeBudget.SetFloat(c.budget);
  cl_maxActiveFps.SetFloat(c.maxActive);
  presentation.SetApplicationActive(c.active);
  // Focus is raised on the platform as well, so that the window and the presentation control agree
  // on whether the game is active.
  Platform::Headless().RaiseFocus(host->Window()->GetNativeHandle(), c.active);
  host->BoundSwapChain()->SetPresentedWithoutVsync(c.catchingUp);
  presentation.UpdatePresentation();
  EXPECT_FLOAT_EQ(cl_maxFps.Float(), c.cap);
  EXPECT_EQ(host->BoundSwapChain()->SyncInterval(), c.interval);
  EXPECT_EQ(host->BoundSwapChain()->AllowTearing(), c.tearing);
}

// The rows show which input wins. An inactive window is capped at 15 whatever else is set. An
// active one with vsync on ignores the cap of 144. With vsync off, the dynamic resolution budget
// lowers a cap of 144 to 60 but adds none where maxActive is 0. Settings 3 and 4 are the intervals
// 1 and 2 with tearing allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, PresentationTable,
    ::testing::Values(PresentationCase{"VsyncOffNoCap", 0, true, false, -1, 0, false, 60, 0.0f, 0, false},
                      PresentationCase{"VsyncOffActiveCap", 0, true, false, -1, 144, false, 60, 144.0f, 0, false},
                      PresentationCase{"DynamicResolutionBudgetBelowTheCap", 0, true, true, 60, 144, false, 60, 60.0f,
                                       0, false},
                      PresentationCase{"DynamicResolutionWithoutACap", 0, true, true, 60, 0, false, 60, 0.0f, 0, false},
                      PresentationCase{"VsyncOnActive", 1, true, false, -1, 144, false, 60, 0.0f, 1, false},
                      PresentationCase{"IntervalTwo", 2, true, false, -1, 0, false, 60, 0.0f, 2, false},
                      PresentationCase{"TearingNotCatchingUp", 3, true, false, -1, 0, false, 144, 0.0f, 1, true},
                      PresentationCase{"TearingCatchUpInterval1", 3, true, false, -1, 0, true, 144, 165.6f, 1, true},
                      PresentationCase{"TearingCatchUpInterval2", 4, true, false, -1, 0, true, 144, 82.8f, 2, true},
                      PresentationCase{"InactiveVsyncOn", 2, false, false, -1, 144, false, 60, 15.0f, 2, false},
                      PresentationCase{"InactiveVsyncOff", 0, false, true, 60, 144, false, 60, 15.0f, 0, false},
                      PresentationCase{"InactiveCatchingUp", 4, false, false, -1, 0, true, 144, 15.0f, 2, true}),
    [](const ::testing::TestParamInfo<PresentationCase>& info) { return std::string(info.param.name); });

class FrameTimeBudget : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ResetPresentationVariables();
  }
  void TearDown() override {
    ResetPresentationVariables();
    WindowFixture::TearDown();
  }
};

TEST_F(FrameTimeBudget, AutomaticBudgetTakesTheDisplaysRefreshRate) {
  struct Case {
    // Only the automatic value -1 is replaced by the refresh rate. 0 and 30 come through
    // unchanged, so a budget set by hand is kept.
    f32 start;
    u32 hz;
    f32 expected;
  } cases[] = {{-1, 60, 60}, {-1, 144, 144}, {0, 60, 0}, {30, 144, 30}};
  for (const Case& c : cases) {
    // The rate is taken from the display that holds the window, so each row drops the old window
    // and opens one on its own display.
    host->ReleaseMainWindow();
    UseOneDisplay(1920, 1080, c.hz);
    Open();
    Render_DynamicResolution_FrameTimeBudget.SetFloat(c.start);
    PresentationControl(*host).InitFrameTimeBudget(RenderDeviceCaps());
    EXPECT_FLOAT_EQ(Render_DynamicResolution_FrameTimeBudget.Float(), c.expected) << c.start << " at " << c.hz;
  }
}

TEST_F(FrameTimeBudget, WithoutAWindowThePrimaryDisplayDecides) {
  // Open is not called, so there is no window to ask. The 75 then has to come from the primary
  // display.
  UseOneDisplay(1920, 1080, 75);
  LogCapture log;
  PresentationControl(*host).InitFrameTimeBudget(RenderDeviceCaps());
  EXPECT_TRUE(log.Has(LOG_ERROR, "Failed to get window containing output. Try to get Primary display."));
  EXPECT_FLOAT_EQ(Render_DynamicResolution_FrameTimeBudget.Float(), 75.0f);
}

TEST_F(FrameTimeBudget, MissingCapabilitiesSwitchDynamicResolutionOff) {
  Open();
  // Switched on first, so that the 0 read below is the work of the missing capability.
  Client_DynamicResolution.SetInt(1);
  RenderDeviceCaps caps;
  caps.gpuTimingCounters = false;  // "--disableGpuCounters"
  LogCapture log;
  PresentationControl(*host).InitFrameTimeBudget(caps);
  EXPECT_TRUE(log.Has(LOG_WARNING, "Device doesn't support DRS. DRS was disabled."));
  EXPECT_EQ(Client_DynamicResolution.Int(), 0);
  EXPECT_FLOAT_EQ(Render_DynamicResolution_FrameTimeBudget.Float(), -1.0f);  // left automatic
}

TEST_F(FrameTimeBudget, DynamicResolutionComponentFollowsTheSettingAndTheRefreshRate) {
  UseOneDisplay(1920, 1080, 144);
  Open();
  Renderer* renderer = Renderer::Create();
  PresentationControl presentation(*host);
  MainView view;
  presentation.UpdateDynamicResolution(view, renderer);
  EXPECT_FALSE(view.components.Has<DynamicResolutionComponent>());

  Client_DynamicResolution.SetInt(1);
  Render_DynamicResolution_FrameTimeBudget.SetFloat(60);
  Render_DynamicResolution_ForcedScale.SetFloat(0.75f);
  presentation.UpdateDynamicResolution(view, renderer);
  // This pointer is used again after the next update, which therefore has to change the existing
  // component in place.
  DynamicResolutionComponent* drs = view.components.Find<DynamicResolutionComponent>();
  ASSERT_NE(drs, nullptr);
  EXPECT_EQ(renderer->IdleWaits(), 1u);  // created only once the renderer went idle
  EXPECT_FLOAT_EQ(drs->forcedScale, 0.75f);
  // The budget is in frames per second and the component's target in seconds, so 60 becomes 1/60.
  EXPECT_FLOAT_EQ(drs->targetFrameTime, 1.0f / 60.0f);
  EXPECT_FALSE(drs->lockedToRefresh);

  // With a sync interval of 1, the target follows the display at 1/144 of a second and no longer
  // the budget of 60.
  host->BoundSwapChain()->SetSyncInterval(1, false);
  presentation.UpdateDynamicResolution(view, renderer);
  EXPECT_FLOAT_EQ(drs->targetFrameTime, 1.0f / 144.0f);
  EXPECT_TRUE(drs->lockedToRefresh);

  Client_DynamicResolution.SetInt(0);
  // This releases the component, so drs must not be read from here on.
  presentation.UpdateDynamicResolution(view, renderer);
  EXPECT_FALSE(view.components.Has<DynamicResolutionComponent>());
  Renderer::Destroy();
}

}  // namespace

namespace {

TEST_F(FrameTimeBudget, ARequestedSwapChainIsMadeAgainWithItsPresentation) {
  Open();
  PresentationControl presentation(*host);
  r_vsync.SetInt(3);
  // Puts the tearing mode in place before the creations are counted, so that only the request can
  // add to the count.
  presentation.UpdatePresentation();
  const u32 before = RenderDevice::Get()->SwapChainCreations();
  presentation.RequestSwapChainRecreation();
  presentation.UpdatePresentation();
  EXPECT_EQ(RenderDevice::Get()->SwapChainCreations(), before + 1);
  // r_vsync is still 3, so the new swap chain must be given interval 1 and tearing again.
  EXPECT_EQ(host->BoundSwapChain()->SyncInterval(), 1u);
  EXPECT_TRUE(host->BoundSwapChain()->AllowTearing());
  EXPECT_EQ(host->BoundSwapChain()->Width(), 1920u);
  presentation.UpdatePresentation();
  EXPECT_EQ(RenderDevice::Get()->SwapChainCreations(), before + 1);  // once per request
}

}  // namespace
}  // namespace Game_View_Presentation_test
