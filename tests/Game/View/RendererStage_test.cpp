// The renderer stages over the headless display and adapter.
#include <gtest/gtest.h>

#include "Core/CommandLine.h"
#include "Engine/Renderer/Renderer.h"
#include "Game/Config/MainViewVariables.h"
#include "Game/GameTestSupport.h"
#include "Game/View/Presentation.h"
#include "Game/View/RendererStage.h"

namespace Game_View_RendererStage_test {
namespace {

// Each test starts from the default frame-time budget, a plain command line and no render device.
// The budget is a global variable, so it is reset again on the way out. The tests follow the order
// the stage needs: a window, a PresentationControl over the same host, InitGraphicsAdapter,
// InitRenderer, and ShutdownRenderer at the end.
class RendererStageTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    RenderDevice::Destroy();  // the stage makes its own
    Render_DynamicResolution_FrameTimeBudget.ResetToDefault();
    CommandLine::Init(StringView("Durnvale"));
    ReenumerateAdapters();
  }
  void TearDown() override {
    Render_DynamicResolution_FrameTimeBudget.ResetToDefault();
    WindowFixture::TearDown();
  }
};

TEST_F(RendererStageTest, StartsOnTheWindowAndSavesThePlacementWhenItStops) {
  UseOneDisplay(1920, 1080, 60);
  Open();
  PresentationControl presentation(*host);
  {
    RendererStage stage(*host, presentation);
    ASSERT_TRUE(stage.InitGraphicsAdapter());
    EXPECT_FALSE(stage.StreamlineRequested());
    ASSERT_TRUE(stage.InitRenderer());
    ASSERT_NE(RenderDevice::Get(), nullptr);
    ASSERT_NE(Renderer::Get(), nullptr);
    EXPECT_EQ(host->BoundSwapChain()->Width(), 1920u);
    EXPECT_FLOAT_EQ(stage.UiPixelScale(1)[0], 1.0f);
    EXPECT_FLOAT_EQ(Render_DynamicResolution_FrameTimeBudget.Float(), 60.0f);
    // No config file exists while the stage runs, so the placement found after the shutdown can
    // only have been written by it.
    EXPECT_EQ(TempDir::Read(ConfigPath()), "<missing>");
    // Called while the stage is still in scope, so the checks below see what the shutdown itself
    // releases, not what the destructor does.
    stage.ShutdownRenderer();
    EXPECT_EQ(host->Window(), nullptr);
    EXPECT_EQ(Renderer::Get(), nullptr);
    EXPECT_EQ(RenderDevice::Get(), nullptr);
    EXPECT_NE(TempDir::Read(ConfigPath()).find("BorderlessFullscreen"), std::string::npos);
  }
}

TEST_F(RendererStageTest, ADisplayChangeMakesTheRefreshRateBeReadAgain) {
  UseOneDisplay(1920, 1080, 60);
  Open();
  PresentationControl presentation(*host);
  RendererStage stage(*host, presentation);
  ASSERT_TRUE(stage.InitGraphicsAdapter());
  ASSERT_TRUE(stage.InitRenderer());
  ASSERT_TRUE(presentation.RefreshOutputMode());
  EXPECT_EQ(presentation.OutputMode().refreshNumerator, 60u);
  // Changing the display alone leaves the mode already read at 60. The notification has to come
  // before the refresh for 120 to be picked up.
  UseOneDisplay(1920, 1080, 120);
  EXPECT_EQ(presentation.OutputMode().refreshNumerator, 60u);  // not read again by itself
  DisplaySystem::Get().NotifyOutputsChanged();
  ASSERT_TRUE(presentation.RefreshOutputMode());
  EXPECT_EQ(presentation.OutputMode().refreshNumerator, 120u);
  stage.ShutdownRenderer();
}

TEST_F(RendererStageTest, StreamlineIsAnAdapterOption) {
  CommandLine::Init(StringView("Durnvale --enable-streamline"));
  PresentationControl presentation(*host);
  RendererStage stage(*host, presentation);
  ASSERT_TRUE(stage.InitGraphicsAdapter());
  EXPECT_TRUE(stage.StreamlineRequested());
  // Open() was not called in this test, so the adapter step succeeds without a window and the
  // renderer step returns false.
  EXPECT_FALSE(stage.InitRenderer());  // no window yet
  // The command line is global state, so the plain one is put back.
  CommandLine::Init(StringView("Durnvale"));
}

}  // namespace
}  // namespace Game_View_RendererStage_test
