// The main view's frame: the scene renders into "MainViewColorTarget" at the render resolution, the
// interface into "UiTarget" at the back-buffer size, and a composite pass puts the interface over the
// scene into the swap chain's back buffer, which is then flipped. Between them an optional
// "HudlessColor" (the scene scaled to the back buffer, for consumers that need the picture without the
// interface) and the screenshot maker's capture.
//
// `SetupMainView` runs before the scene renders, `RenderAndSubmitFrame` renders and hands the frame to
// the rendering thread, `ComposeFrame` appends the UI and composition commands (virtual, so that an
// application may replace it). The later modules' parts (UI drawing, debug overlays, the screenshot
// capture, the view hook) are hooks; an empty hook does nothing. Main thread only.
#pragma once
#include "Engine/Renderer/MainView.h"
#include "Engine/Renderer/Renderer.h"

class MainWindowHost;
class PresentationControl;
struct MouseState;
class SwapChain;

// The camera that is current now, as the cut detection compares it.
struct ViewCamera {
  const void* id = nullptr;
  f32 position[3] = {0, 0, 0};
  u64 cutFrame = ~0ull;  // the global frame in which it was marked cut
};

struct UpscaleHudlessColorCommand {
  RgHandle sceneColor;
  RgHandle hudlessColor;
};
struct ScreenshotCaptureCommand {
  RgHandle sceneColor;
  RgHandle uiTarget;
  u32 requestWords[2];
};
struct CompositeCommand {
  const SwapChain* swapChain;
  RgHandle sceneColor;
  RgHandle uiTarget;
};

// The UI render context's per-view values.
struct UiRenderContextView {
  f32 pixelScale[2] = {1.0f, 1.0f};
  i32 viewport[4] = {0, 0, 0, 0};
};

struct CompositionHooks {
  void* user = nullptr;
  void (*drawViewDebug)(void* user, MainView& view) = nullptr;
  // Draws the interface into `uiTarget`; `sceneColor` for effects that sample the picture behind them.
  void (*drawUi)(void* user, RenderGraph& graph, RgHandle uiTarget, RgHandle sceneColor) = nullptr;
  void (*viewHook)(void* user, MainView& view) = nullptr;
  // The application's frame composition step (its per-view debug pass), after the cursor copy.
  void (*composeDebug)(void* user, MainView& view, RenderCommandList& commands) = nullptr;
  // The screenshot maker's capture callback (run when the graph is built).
  RenderCommandList::Callback screenshotCapture = nullptr;
};

class MainViewComposer {
 public:
  MainViewComposer(MainWindowHost& host, PresentationControl& presentation)
      : m_host(host), m_presentation(presentation) {}
  virtual ~MainViewComposer() = default;

  void SetHooks(const CompositionHooks& hooks) { m_hooks = hooks; }
  // The input router's mouse state, whose cursor position goes into the view every frame.
  void SetMouseState(const MouseState* mouse) { m_mouse = mouse; }
  // The screenshot request: 0 idle, 1 armed, 2 captured in this frame.
  void ArmScreenshot(u32 word0, u32 word1) {
    m_screenshotState = 1, m_screenshotWords[0] = word0, m_screenshotWords[1] = word1;
  }
  u32 ScreenshotState() const { return m_screenshotState; }
  const UiRenderContextView& UiContext() const { return m_uiContext; }

  void SetupMainView(RenderFrame& frame, MainView& view, const ViewCamera* current, u64 globalFrame);
  void RenderAndSubmitFrame(MainView& view, u64 applicationFrame);
  virtual void ComposeFrame(RenderFrame& frame, MainView& view);

  // The swap chain's current back buffer in a frame's graph.
  static RgHandle ImportBackBuffer(RenderGraph& graph, const SwapChain& swapChain);

 private:
  MainWindowHost& m_host;
  PresentationControl& m_presentation;
  CompositionHooks m_hooks;
  UiRenderContextView m_uiContext;
  u32 m_screenshotState = 0;
  u32 m_screenshotWords[2] = {0, 0};
  const MouseState* m_mouse = nullptr;
};
