// The main view's frame as the null render graph records it: targets, their sizes and the pass order
// of the composition, the camera-cut detection and the screenshot hook.
#include <gtest/gtest.h>

#include "Game/GameTestSupport.h"
#include "Game/Input/InputRouting.h"
#include "Game/View/Composition.h"
#include "Game/View/Presentation.h"

namespace Game_View_Composition_test {
namespace {

// Drives whole frames of the main view through the composer and reads back the render graph the
// renderer last executed, so that pass order, target sizes and the reads and writes of each pass
// can be checked. Start has to come before Frame, because it opens the window and builds the
// presentation control and the composer that Frame uses. The view belongs to the fixture, so its
// history resets and its frame counter add up over the frames of one test.
class CompositionTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    renderer = Renderer::Create();
  }
  // Runs in the reverse order of creation: the composer was built on the presentation control, and
  // both were built on the host's window. A test that never called Start is fine here, since
  // resetting an empty pointer does nothing.
  void TearDown() override {
    composer.reset();
    presentation.reset();
    Renderer::Destroy();
    WindowFixture::TearDown();
  }
  void Start(i32 width, i32 height) {
    UseOneDisplay(width, height, 60);
    Open();
    presentation = std::make_unique<PresentationControl>(*host);
    composer = std::make_unique<MainViewComposer>(*host, *presentation);
  }
  // Runs one frame from begin to submit. The same number goes to the renderer and the composer,
  // and a camera marks a cut by carrying that number in cutFrame. A null camera means a frame
  // without one.
  const RenderGraph& Frame(u64 n, const ViewCamera* camera = nullptr) {
    RenderFrame* frame = renderer->BeginFrame(n);
    composer->SetupMainView(*frame, view, camera, n);
    composer->RenderAndSubmitFrame(view, n);
    return renderer->LastExecutedGraph();
  }
  static std::vector<std::string> PassNames(const RenderGraph& g) {
    std::vector<std::string> names;
    for (u32 i = 0; i < g.PassCount(); ++i) names.emplace_back(g.Pass(i).name.c_str());
    return names;
  }
  static const RgResource& Named(const RenderGraph& g, const char* name) {
    const RgHandle h = g.Find(StringView(name));
    EXPECT_NE(h, kRgNoResource) << name;
    return g.Resource(h);
  }

  Renderer* renderer = nullptr;
  MainView view;
  std::unique_ptr<PresentationControl> presentation;
  std::unique_ptr<MainViewComposer> composer;
};

TEST_F(CompositionTest, WindowedFrameCompositesTheSceneWithoutAHudlessCopy) {
  Start(1920, 1080);
  Run("resolution 1280 720 Windowed");
  host->ApplyPendingModeChange();
  // Asked for on purpose: scene and UI are both 1280 wide in a window of that size, so nothing
  // needs scaling and the request alone must not add a pass.
  view.components.Acquire<PresentationComponent>()->hudlessColorRequired = true;
  const RenderGraph& g = Frame(1);
  EXPECT_EQ(PassNames(g), (std::vector<std::string>{"CompositeSceneAndUiAndCopyToSwapChain", "FlipSwapChain"}));
  EXPECT_EQ(g.Find(StringView("HudlessColor")), kRgNoResource);
  const RgResource& scene = Named(g, "MainViewColorTarget");
  EXPECT_EQ(scene.desc.width, 1280u);
  EXPECT_EQ(scene.desc.height, 720u);
  const RgResource& ui = Named(g, "UiTarget");
  EXPECT_EQ(ui.desc.width, 1280u);
  EXPECT_EQ(ui.clear.kind, 1u);
  EXPECT_EQ(ui.clear.color[3], 0.0f);
  const RgPass& composite = g.Pass(0);
  EXPECT_TRUE(composite.Reads(g.Find(StringView("MainViewColorTarget"))));
  EXPECT_TRUE(composite.Reads(g.Find(StringView("UiTarget"))));
  EXPECT_TRUE(composite.Writes(g.Find(StringView("BackBuffer"))));
  const RgPass& flip = g.Pass(1);
  EXPECT_TRUE(flip.Reads(g.Find(StringView("BackBuffer"))));
  EXPECT_TRUE(flip.Reads(g.Find(StringView("MainViewColorTarget"))));  // kept alive until presentation
  EXPECT_TRUE(flip.Reads(g.Find(StringView("UiTarget"))));
  EXPECT_EQ(host->BoundSwapChain()->PresentCount(), 1u);
  // One pixel is 1/1280 of the width, so the scale follows the window's resolution and not the
  // 1920 wide display.
  EXPECT_FLOAT_EQ(composer->UiContext().pixelScale[0], 1.0f / 1280.0f);
}

TEST_F(CompositionTest, BorderlessBelowTheDisplayUpscalesTheHudlessColor) {
  Start(2560, 1440);
  Run("resolution 1280 720 BorderlessFullscreen");
  host->ApplyPendingModeChange();
  // The swap chain takes the display's size while the scene stays at 1280 by 720. The rest of the
  // test depends on that gap, so it stops here without it.
  ASSERT_EQ(host->BoundSwapChain()->Width(), 2560u);
  view.components.Acquire<PresentationComponent>()->hudlessColorRequired = true;
  const RenderGraph& g = Frame(1);
  EXPECT_EQ(PassNames(g), (std::vector<std::string>{"UpscaleHudlessColor", "CompositeSceneAndUiAndCopyToSwapChain",
                                                    "FlipSwapChain"}));
  EXPECT_EQ(Named(g, "MainViewColorTarget").desc.width, 1280u);
  const RgResource& hudless = Named(g, "HudlessColor");
  // The copy has the display's size, twice the scene's on each side: 1280 to 2560 and 720 to 1440.
  EXPECT_EQ(hudless.desc.width, 2560u);
  EXPECT_EQ(hudless.desc.height, 1440u);
  const RgHandle h = g.Find(StringView("HudlessColor"));
  EXPECT_TRUE(g.Pass(0).Reads(g.Find(StringView("MainViewColorTarget"))));
  EXPECT_TRUE(g.Pass(0).Writes(h));
  EXPECT_TRUE(g.Pass(1).Reads(h));  // the composite reads the scaled picture
  EXPECT_FALSE(g.Pass(1).Reads(g.Find(StringView("MainViewColorTarget"))));
}

TEST_F(CompositionTest, BorderlessWithoutAHudlessConsumerCompositesTheSmallerScene) {
  Start(2560, 1440);
  Run("resolution 1280 720 BorderlessFullscreen");
  host->ApplyPendingModeChange();
  // The sizes are those of the upscaling test, but no component asks for the hudless color, so the
  // upscale pass is left out. The UI target still has the display's width.
  const RenderGraph& g = Frame(1);
  EXPECT_EQ(PassNames(g), (std::vector<std::string>{"CompositeSceneAndUiAndCopyToSwapChain", "FlipSwapChain"}));
  EXPECT_EQ(Named(g, "UiTarget").desc.width, 2560u);
}

TEST_F(CompositionTest, AMinimizedWindowComposesAndPresentsNothing) {
  Start(1920, 1080);
  // Naming PlatformWindow in the call runs that class's own version, even if the window's type
  // overrides it. The host takes the new state in with RefreshMinimized.
  host->Window()->PlatformWindow::SetShowState(ShowState::Minimized);
  host->RefreshMinimized();
  const RenderGraph& g = Frame(1);
  EXPECT_EQ(g.PassCount(), 0u);
  EXPECT_EQ(renderer->FramesExecuted(), 1u);  // the frame still ends and executes
  EXPECT_EQ(host->BoundSwapChain()->PresentCount(), 0u);
  EXPECT_EQ(view.frameCounter, 0u);
}

// Each row is judged against the row before it, so their order matters. Moving from b at (0.0005,
// 0) to a at (0.0005, 0.001) is a step of 0.001 to another camera and resets once, while the
// earlier step of 0.0005 is too small to count as a cut.
TEST_F(CompositionTest, CameraCutsResetTheHistory) {
  Start(1920, 1080);
  // Only the addresses are used, as two distinct camera identities.
  int a = 0, b = 0;
  struct Case {
    const char* what;
    const void* camera;
    f32 x, y;
    bool cutNow;
    u32 resets;
  } steps[] = {
      {"first camera after none", &a, 0.0f, 0.0f, false, 1},
      {"same camera, still", &a, 0.0f, 0.0f, false, 0},
      {"same camera marked cut now", &a, 0.0f, 0.0f, true, 1},
      {"another camera 0.0005 away", &b, 0.0005f, 0.0f, false, 0},
      {"another camera 0.001 away", &a, 0.0005f, 0.001f, false, 1},
      {"another camera at the same place", &b, 0.0005f, 0.001f, false, 0},
      {"no camera", nullptr, 0.0f, 0.0f, false, 1},
  };
  // Starts above zero so that no frame number equals the 0 stored for a camera that is not cut.
  u64 frame = 10;
  for (const Case& s : steps) {
    ViewCamera camera;
    camera.id = s.camera;
    camera.position[0] = s.x;
    camera.position[1] = s.y;
    camera.cutFrame = s.cutNow ? frame : 0;
    // The counter is cumulative, so each row looks only at the growth its own frame caused.
    const u32 before = view.HistoryResets();
    Frame(frame, &camera);
    EXPECT_EQ(view.HistoryResets() - before, s.resets) << s.what;
    ++frame;
  }
}

TEST_F(CompositionTest, ASettingsChangeResetsTheHistoryOnce) {
  Start(1920, 1080);
  // Run before the count is taken, so that a reset belonging to a fresh view stays out of the
  // difference.
  Frame(1);
  const u32 before = view.HistoryResets();
  ++view.settingsVersion;
  Frame(2);
  Frame(3);
  EXPECT_EQ(view.HistoryResets() - before, 1u);
  EXPECT_EQ(view.frameCounter, 3u);
}

// Static members, because the hook is a lambda without captures and cannot reach a test's locals.
// They outlive the test, so the count is cleared before use.
struct Captures {
  static inline int count = 0;
  static inline u32 word = 0;
};

TEST_F(CompositionTest, AnArmedScreenshotIsCapturedInThatFrameOnly) {
  Start(1920, 1080);
  CompositionHooks hooks;
  hooks.screenshotCapture = [](RenderGraph&, const void* data) {
    ++Captures::count;
    Captures::word = static_cast<const ScreenshotCaptureCommand*>(data)->requestWords[1];
  };
  composer->SetHooks(hooks);
  Captures::count = 0;
  // The 77 travels with the request and must come back to the hook as requestWords[1].
  composer->ArmScreenshot(3, 77);
  Frame(1);
  EXPECT_EQ(composer->ScreenshotState(), 2u);
  EXPECT_EQ(Captures::count, 1);
  EXPECT_EQ(Captures::word, 77u);
  Frame(2);
  EXPECT_EQ(Captures::count, 1);
}

}  // namespace

namespace {

TEST_F(CompositionTest, TheCursorPositionReachesTheViewInWholePixels) {
  Start(1920, 1080);
  MouseState mouse;
  mouse.position[0] = 100.75f;
  mouse.position[1] = 20.25f;
  composer->SetMouseState(&mouse);
  host->Window()->PlatformWindow::SetShowState(ShowState::Minimized);  // copied even when nothing is composed
  host->RefreshMinimized();
  Frame(1);
  // The fraction is dropped and not rounded: 100.75 gives 100, where rounding would give 101.
  EXPECT_EQ(view.cursor[0], 100);
  EXPECT_EQ(view.cursor[1], 20);
}

}  // namespace
}  // namespace Game_View_Composition_test
