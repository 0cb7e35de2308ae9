/*
 * Builds the main view's frame in two stages. SetupMainView allocates the scene's colour target
 * and decides whether the view's history is still usable; RenderAndSubmitFrame later has
 * ComposeFrame record the interface and composite commands, closes the frame and queues it for the
 * rendering thread. The recorded commands carry graph handles and are turned into passes by the
 * Run functions. The colour target's handle is passed between the stages in the view, so setup
 * must come first in each frame.
 */
#include "Game/View/Composition.h"

#include "Core/Base/Assert.h"
#include "Game/Input/InputRouting.h"
#include "Game/View/Presentation.h"
#include "Game/Window/MainWindowHost.h"
#include "Rend/RenderDevice.h"

namespace {
constexpr f32 kCameraCutDistance = 0.001f;

void RunUpscaleHudless(RenderGraph& graph, const void* data) {
  const auto& c = *static_cast<const UpscaleHudlessColorCommand*>(data);
  Toolkit::Blit(graph, StringView("UpscaleHudlessColor"), c.hudlessColor, c.sceneColor);
}

void RunComposite(RenderGraph& graph, const void* data) {
  const auto& c = *static_cast<const CompositeCommand*>(data);
  // ComposeFrame uses its own import only as a pattern for texture sizes and formats; the pass
  // that writes to the back buffer imports it here.
  const RgHandle backBuffer = MainViewComposer::ImportBackBuffer(graph, *c.swapChain);
  Toolkit::CompositeOver(graph, StringView("CompositeSceneAndUiAndCopyToSwapChain"), backBuffer, c.sceneColor,
                         c.uiTarget);
  const u32 flip = graph.AddFlipPass(*c.swapChain, backBuffer);
  // Both stay alive until presentation.
  graph.AddRead(flip, c.sceneColor);
  graph.AddRead(flip, c.uiTarget);
}

// Runs from the rendering thread's queue; `user` is the frame that EndFrame returned.
void ExecuteFrameTask(void* user, u64 frameNumber) {
  Renderer* renderer = Renderer::Get();
  renderer->ExecuteFrame(static_cast<RenderFrame*>(user), frameNumber);
}

// Compares each axis alone, not the distance: 0.0009 on all three axes is no move, 0.001 on one
// is.
bool CameraMoved(const ViewCamera& a, const f32 b[3]) {
  for (u32 i = 0; i < 3; ++i) {
    const f32 d = a.position[i] - b[i];
    if (d >= kCameraCutDistance || -d >= kCameraCutDistance) return true;
  }
  return false;
}

u32 MaxSide(u32 v) { return v > kRgMaxTextureSide ? kRgMaxTextureSide : v; }
}  // namespace

RgHandle MainViewComposer::ImportBackBuffer(RenderGraph& graph, const SwapChain& swapChain) {
  RgTextureDesc desc{swapChain.Width(), swapChain.Height(), swapChain.Format()};
  return graph.ImportResource(&swapChain, StringView("BackBuffer"), desc);
}

void MainViewComposer::SetupMainView(RenderFrame& frame, MainView& view, const ViewCamera* current, u64 globalFrame) {
  const MainWindowService::Resolution res = m_host.GetResolution();
  const SwapChain* swapChain = m_host.BoundSwapChain();
  // The sides are clamped to the graph's largest texture. Without a bound swap chain there is no
  // format to follow, so a fixed one stands in.
  RgTextureDesc desc{MaxSide(res.width), MaxSide(res.height),
                     swapChain ? swapChain->Format() : static_cast<u32>(PIXEL_FORMAT_R8G8B8A8_UNORM)};
  view.colorTarget = frame.Graph().AllocTexture(StringView("MainViewColorTarget"), desc);
  view.colorTargetView = frame.Graph().GetResourceDesc(view.colorTarget);

  // Camera cut: the same camera marked cut in this frame, or another camera that is missing or moved.
  const void* currentId = current ? current->id : nullptr;
  bool reset;
  if (currentId == view.camera)
    reset = current && currentId && current->cutFrame == globalFrame;
  else
    reset = !currentId || !view.camera || CameraMoved(*current, view.cameraPosition);
  if (reset) view.ResetHistory(0);
  view.camera = currentId;
  // Stored after the comparison, which needs the previous frame's position. Without a camera the
  // old position stays.
  if (current)
    for (u32 i = 0; i < 3; ++i) view.cameraPosition[i] = current->position[i];

  m_presentation.UpdateDynamicResolution(view, Renderer::Get());

  // While minimized the frame counter stands still, and a settings change stays pending because
  // the versions are compared only here.
  if (!m_host.Minimized()) {
    ++view.frameCounter;
    view.needsRender = true;
    if (view.settingsVersion != view.renderedSettingsVersion) {
      view.renderedSettingsVersion = view.settingsVersion;
      view.ResetHistory(0);
    }
  }
  if (m_hooks.viewHook) m_hooks.viewHook(m_hooks.user, view);
}

void MainViewComposer::RenderAndSubmitFrame(MainView& view, u64 applicationFrame) {
  SwapChain* swapChain = m_host.BoundSwapChain();
  // The divisions below need a bound swap chain with both sides above zero.
  CORE_CHECK(swapChain && swapChain->Width() > 0 && swapChain->Height() > 0);
  m_uiContext.pixelScale[0] = 1.0f / static_cast<f32>(swapChain->Width());
  m_uiContext.pixelScale[1] = 1.0f / static_cast<f32>(swapChain->Height());
  m_uiContext.viewport[2] = static_cast<i32>(swapChain->Width());
  m_uiContext.viewport[3] = static_cast<i32>(swapChain->Height());

  Renderer* renderer = Renderer::Get();
  CORE_CHECK(renderer != nullptr);
  RenderFrame* frame = renderer->CurrentFrame();
  CORE_CHECK(frame != nullptr);
  // Composing and closing the frame happen between Acquire and Release; the release is made only
  // if this call did the acquiring.
  const bool acquired = RenderingThread::Acquire();
  ComposeFrame(*frame, view);
  RenderFrame* done = renderer->EndFrame();
  if (acquired) RenderingThread::Release();
  RenderingThread::Wake();
  RenderingThread::Enqueue(ExecuteFrameTask, done, applicationFrame);
}

void MainViewComposer::ComposeFrame(RenderFrame& frame, MainView& view) {
  if (m_hooks.drawViewDebug) m_hooks.drawViewDebug(m_hooks.user, view);
  if (m_mouse) {
    view.cursor[0] = static_cast<i32>(m_mouse->position[0]);
    view.cursor[1] = static_cast<i32>(m_mouse->position[1]);
  }
  if (m_hooks.composeDebug) m_hooks.composeDebug(m_hooks.user, view, frame.GetThreadCommandList());
  // The hooks above and the cursor copy run even when minimized; no texture or pass is added then.
  if (m_host.Minimized()) return;
  SwapChain* swapChain = m_host.BoundSwapChain();
  CORE_CHECK(swapChain != nullptr);
  RenderGraph& graph = frame.Graph();
  RenderCommandList& commands = frame.GetThreadCommandList();

  RgHandle scene = view.colorTarget;
  const RgHandle backBuffer = ImportBackBuffer(graph, *swapChain);
  const MainWindowService::Resolution res = m_host.GetResolution();
  const PresentationComponent* presentation = view.components.Find<PresentationComponent>();
  // Only needed when the sizes differ, for example 1280x720 rendered for a 1920x1080 back buffer.
  // From here on `scene` is the scaled picture, which the interface, the screenshot and the
  // composite all use.
  if (presentation && presentation->hudlessColorRequired &&
      (swapChain->Width() != res.width || swapChain->Height() != res.height)) {
    const RgHandle hudless = graph.CreateTextureLike(StringView("HudlessColor"), backBuffer, RgLikeOptions());
    commands.Append(RunUpscaleHudless, UpscaleHudlessColorCommand{scene, hudless});
    scene = hudless;
  }
  RgClearValue transparent;
  transparent.kind = 1;
  const RgHandle ui = graph.CreateTextureLike(StringView("UiTarget"), backBuffer, RgLikeOptions(), &transparent);
  if (m_hooks.drawUi) m_hooks.drawUi(m_hooks.user, graph, ui, scene);
  // Captured after the interface is drawn but before the composite, so the command receives scene
  // and interface as separate pictures. Leaving state 1 makes one arming give one capture.
  if (m_screenshotState == 1) {
    if (m_hooks.screenshotCapture)
      commands.Append(m_hooks.screenshotCapture,
                      ScreenshotCaptureCommand{scene, ui, {m_screenshotWords[0], m_screenshotWords[1]}});
    m_screenshotState = 2;
  }
  commands.Append(RunComposite, CompositeCommand{swapChain, scene, ui});
}
