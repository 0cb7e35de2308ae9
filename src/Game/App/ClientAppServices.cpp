/*
 * Joins the window host, renderer, composer and input router into the services the application
 * calls on the client. The constructor connects them by plain function pointers: window and mouse
 * events come in through static hooks and go on to the application if one exists. A picture is
 * made by CaptureMainViewInputs, then SetupMainView, which opens a render frame if none is being
 * recorded, then RenderAndSubmitFrame. Loading pictures take a shorter path that copies one
 * texture to the back buffer. Until BindSwapChain has given the host a swap chain, the size reads
 * as zero and the drawing calls return early.
 */
#include "Game/App/ClientAppServices.h"

#include "Game/App/MainViewFrameJobs.h"
#include "Game/App/ScreenshotCommand.h"

#include <unistd.h>

#include "Core/CommandLine.h"
#include "Core/Console/CmdSystem.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/GameIdentity.h"
#include "Core/Platform/KeyNames.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Input/Gamepads.h"
#include "Engine/Renderer/Renderer.h"
#include "Game/App/GameApp.h"
#include "Game/App/GameLogic.h"
#include "Game/App/LoadingScreen.h"
#include "Game/View/MainViewSettings.h"
#include "Game/Window/WindowCommands.h"
#include "Rend/RenderDevice.h"
#include "Game/App/ScreenshotWindowState.h"

namespace {

// What the copy needs when the graph is built. The handle belongs to the graph of one frame, so
// the command must be appended to the frame that allocated the texture.
struct LoadingCopyCommand {
  const SwapChain* swapChain;
  RgHandle colorTarget;
};

// Built with the frame's graph: the loading picture goes into the back buffer, which is then flipped.
void RunLoadingCopy(RenderGraph& graph, const void* data) {
  const auto& c = *static_cast<const LoadingCopyCommand*>(data);
  // The blit and the flip share this one handle, which ties the flip to the back buffer the
  // picture was copied into.
  const RgHandle backBuffer = MainViewComposer::ImportBackBuffer(graph, *c.swapChain);
  Toolkit::Blit(graph, StringView("CopyLoadingFrameToSwapChain"), backBuffer, c.colorTarget);
  graph.AddFlipPass(*c.swapChain, backBuffer);
}

// Runs on the rendering thread with the frame that EndFrame returned.
void ExecuteFrameTask(void* user, u64 frameNumber) {
  Renderer::Get()->ExecuteFrame(static_cast<RenderFrame*>(user), frameNumber);
}

// Ends the frame being recorded and has the rendering thread execute it.
void SubmitCurrentFrame(Renderer& renderer) {
  RenderFrame* done = renderer.EndFrame();
  RenderingThread::Wake();
  // The frame number travels with the task, because the main thread may have moved the counter on
  // before the task runs.
  RenderingThread::Enqueue(ExecuteFrameTask, done, g_FrameTimer.frameCounter);
}

// A frame already being recorded is reused, so a loading picture drawn after SetupMainView goes
// into the same frame instead of beginning a second one.
RenderFrame& CurrentOrNewFrame(Renderer& renderer) {
  RenderFrame* frame = renderer.CurrentFrame();
  return frame ? *frame : *renderer.BeginFrame(g_FrameTimer.frameCounter);
}

// Hands the host the three places the window configuration may come from; the host chooses. A
// missing option becomes an empty view, and a working directory that does not fit the buffer or
// cannot be read becomes an empty string.
FilePath WindowsConfigPath() {
  StringView option;
  if (!CommandLine::GetArgValue(StringView("-windowsConfig"), &option)) option = StringView();
  char cwd[1024];
  const char* current = getcwd(cwd, sizeof(cwd)) ? cwd : "";
  return MainWindowHost::ResolveWindowsConfigPath(option, StringView(current), Platform_GetGameUserDir().View());
}

}  // namespace

// The host is declared first among the members and so is built before the stage, composer,
// presentation and router that are handed it.
ClientAppServices::ClientAppServices()
    : m_presentation(m_host), m_stage(m_host, m_presentation), m_composer(m_host, m_presentation), m_input(m_host) {
  MainWindowHooks hooks;
  hooks.user = this;
  hooks.beginLoadingScreen = OnBeginLoading;
  hooks.inputActive = OnActivation;
  hooks.keysReset = OnKeysReset;
  // The platform's network suspend: the window host pauses the render device after the application's
  // suspend and resumes it before the application's resume.
  hooks.suspend = [](void*) {
    // The application is looked up on each call, so a hook that fires before it exists or after it
    // is gone does nothing.
    if (GameAppBase* app = GameAppBase::Get()) app->OnSuspend();
  };
  hooks.resume = [](void*) {
    if (GameAppBase* app = GameAppBase::Get()) app->OnResume();
  };
  m_host.SetHooks(hooks);
  CompositionHooks composition;
  composition.composeDebug = [](void*, MainView& view, RenderCommandList& commands) {
    if (GameAppBase* app = GameAppBase::Get()) app->ComposeFrame(view, &commands);
  };
  // The interface itself comes with the UI toolkit; the overlays drawn after it are the application's.
  composition.drawUi = [](void*, RenderGraph&, RgHandle, RgHandle) {
    if (GameAppBase* app = GameAppBase::Get()) app->DrawUiOverlays();
  };
  m_composer.SetHooks(composition);
  m_host.SetCursorFreeRequest(OnCursorFreeRequest, this);
  MouseConsumers consumers;
  consumers.user = this;
  consumers.gameInput = OnUnclaimedMouse;
  // Wheel steps the bind system leaves reach the developer cameras.
  consumers.cameraWheel = [](void*, i32 delta) {
    if (GameAppBase* app = GameAppBase::Get()) app->OnCameraWheel(delta);
  };
  m_input.SetConsumers(consumers);
}

// Inside a destructor the virtual call reaches this class's own version. It may be a second
// shutdown, which is why the renderer and device are tested before they are destroyed and the
// screenshot pointer is cleared.
ClientAppServices::~ClientAppServices() { ShutdownRenderer(); }

// The callback is set just for the length of OpenMainWindow, so a call at another time does
// nothing.
void ClientAppServices::OnBeginLoading(void* user) {
  auto* self = static_cast<ClientAppServices*>(user);
  if (self->m_beginLoading) self->m_beginLoading(self->m_beginLoadingUser);
}

void ClientAppServices::OnActivation(void* user, bool active) {
  static_cast<ClientAppServices*>(user)->m_presentation.SetApplicationActive(active);
}

// The window's activation changed: what the pads held is let go, and the pads are looked for again.
void ClientAppServices::OnKeysReset(void*, bool) { Gamepads::Get().ReleaseAll(g_FrameTimer.realTime); }

void ClientAppServices::OnCursorFreeRequest(void*, bool free, bool nested) {
  if (Application* app = Application::Get()) app->SetCursorFree(free, nested);
}

void ClientAppServices::OnUnclaimedMouse(void*, const Event& event) {
  if (GameAppBase* app = GameAppBase::Get()) app->OnGameInput(event);
}

void ClientAppServices::ApplyCursorFree(bool effective, bool nested) { m_input.ApplyCursorFree(effective, nested); }

bool ClientAppServices::OpenMainWindow(void (*beginLoading)(void* user), void* user) {
  Record("OpenMainWindow");
  // A window opened again keeps the renderer that is already there.
  if (!Renderer::Get()) Renderer::Create();
  m_host.SetWindowsConfigPath(WindowsConfigPath().View());
  m_beginLoading = beginLoading;
  m_beginLoadingUser = user;
  const bool opened = m_host.OpenMainWindow(StringView(GameIdentity().productName.c_str()));
  // The caller's pointers are dropped once the window call returns, whether it succeeded or not.
  m_beginLoading = nullptr;
  m_beginLoadingUser = nullptr;
  return opened;
}

void ClientAppServices::CloseMainWindow() {
  Record("CloseMainWindow");
  // A scripted session's input as the router took it (its own line counts what was played).
  if (m_host.Session().LineCount() > 0) {
    const InputRouter::Routed& r = m_input.RoutedCounts();
    // The name can be null for a key without one, so the log line below puts an empty string in
    // its place.
    const char* key = KeyName(m_input.LastKeyPressed());
    GameAppBase* app = GameAppBase::Get();
    CORE_LOG(LOG_INFO,
             "-- input routed: keys %u (last pressed '%s'), pointer moves %u (last at %.0f %.0f), buttons %u, "
             "key history %u",
             r.keys, key ? key : "", r.moves, m_input.Mouse().position[0], m_input.Mouse().position[1], r.buttons,
             app ? app->DebugState().screen.KeyHistorySize() : 0u);
  }
  m_host.ReleaseMainWindow();
}

bool ClientAppServices::IsMainWindowActive() { return m_host.Window() && m_host.Window()->IsActive(); }

// The size is the swap chain's, not the window's, and is 0 while none is bound.
u32 ClientAppServices::ClientWidth() {
  const SwapChain* swapChain = m_host.BoundSwapChain();
  return swapChain ? swapChain->Width() : 0;
}

u32 ClientAppServices::ClientHeight() {
  const SwapChain* swapChain = m_host.BoundSwapChain();
  return swapChain ? swapChain->Height() : 0;
}

void ClientAppServices::CheckWindowPosition() {
  Record("CheckWindowPosition");
  if (m_host.Window()) m_host.PostInit();
}

void ClientAppServices::SetWindowLoading(bool loading) {
  // The argument is part of the recorded name, so a reader of the record can tell the start of
  // loading from its end.
  Record(loading ? "SetWindowLoading(1)" : "SetWindowLoading(0)");
  m_host.SetLoadingMark(loading);
}

bool ClientAppServices::InitGraphicsAdapter(const GraphicsAdapterOptions&) {
  Record("InitGraphicsAdapter");
  // A failure leaves before the device is created.
  if (!m_stage.InitGraphicsAdapter()) return false;
  // The device comes with the adapter, so the window's swap chain is made when the window is created.
  if (!RenderDevice::Get()) RenderDevice::Create(ReadRenderDeviceCaps(), m_stage.Adapter());
  return true;
}

bool ClientAppServices::InitRenderer(const RendererParams&) {
  Record("InitRenderer");
  return m_stage.InitRenderer();
}

// Users go before what they use: the console commands and screenshots let go of the view, then the
// stage stops, then the window is released ahead of the device that supplied its swap chain.
void ClientAppServices::ShutdownRenderer() {
  Record("ShutdownRenderer");
  InstallMainViewCommands(nullptr);
  ScreenshotCommand::SetMainView(nullptr);
  ScreenshotCommand::ReleaseLastCapture();
  ScreenshotWindowState::Destroy(m_screenshotWindow);
  m_screenshotWindow = nullptr;
  m_stage.ShutdownRenderer();
  // A start-up that failed before the stage started still leaves the window and the device to release.
  m_host.ReleaseMainWindow();
  if (Renderer::Get()) Renderer::Destroy();
  if (RenderDevice::Get()) RenderDevice::Destroy();
}

void ClientAppServices::ApplyPendingWindowMode() {
  if (!m_host.Window()) return;
  // The minimized state is refreshed first, so the mode change works on the window as it is now.
  m_host.RefreshMinimized();
  m_host.ApplyPendingModeChange();
}

void ClientAppServices::UpdatePresentation() {
  if (m_host.Window() && m_host.BoundSwapChain()) m_presentation.UpdatePresentation();
}

void ClientAppServices::BindSwapChain() {
  if (RenderDevice* device = RenderDevice::Get()) m_host.BindSwapChain(device->GetSwapChain());
}

void ClientAppServices::InitMainView() {
  Record("InitMainView");
  // Without a device the view is set up with default capabilities.
  const RenderDevice* device = RenderDevice::Get();
  ::InitMainView(m_view, device ? device->Caps() : RenderDeviceCaps());
  InstallMainViewCommands(&m_view);
  ScreenshotCommand::SetMainView(&m_view);
  // A repeated call keeps the existing window state with its settings and queue.
  if (!m_screenshotWindow) m_screenshotWindow = ScreenshotWindowState::Create();
}

void ClientAppServices::ReleasePresentationComponent() {
  // Gives back one reference, and just when the view holds one.
  if (m_view.components.RefCount<PresentationComponent>() > 0) m_view.components.Release<PresentationComponent>();
}

// Copies what the view needs from the player entity, so SetupMainView reads no entity; call this
// first in a frame. The flag, not the position, tells whether there is a player.
void ClientAppServices::CaptureMainViewInputs() {
  const EngineEntity* player = GameLogic::IsInitialised() ? GameLogic::LocalPlayerEntity() : nullptr;
  m_viewHasPlayer = player != nullptr;
  m_viewPlayerPosition = player ? player->GetTransform().position : Vec3();
}

void ClientAppServices::SetupMainView() {
  Renderer* renderer = Renderer::Get();
  if (!renderer || !m_host.BoundSwapChain()) return;
  MainViewFrameInputs inputs;
  inputs.caps = RenderDevice::Get() ? &RenderDevice::Get()->Caps() : nullptr;
  inputs.backBufferHeight = m_host.BoundSwapChain()->Height();
  inputs.isMainMenu = GameLogic::IsMainMenu();
  inputs.hasLocalPlayer = m_viewHasPlayer;
  inputs.localPlayerPosition = m_viewPlayerPosition;
  // The settings go into the view before the composer reads it, and the view's frame jobs begin
  // once it is set up.
  ApplyMainViewSettings(m_view, inputs);
  m_composer.SetupMainView(CurrentOrNewFrame(*renderer), m_view, nullptr, g_FrameTimer.frameCounter);
  MainViewFrameJobs::BeginFrame(m_view);
}

// Needs the frame SetupMainView opened. When it returns early, as with a swap chain of zero width,
// that frame stays open and the next CurrentOrNewFrame picks it up.
void ClientAppServices::RenderAndSubmitFrame() {
  Renderer* renderer = Renderer::Get();
  const SwapChain* swapChain = m_host.BoundSwapChain();
  if (!renderer || !renderer->CurrentFrame() || !swapChain || swapChain->Width() == 0 || swapChain->Height() == 0)
    return;
  m_composer.RenderAndSubmitFrame(m_view, g_FrameTimer.frameCounter);
  MainViewFrameJobs::ExecuteRendered(m_view);
}

void ClientAppServices::WaitForRenderingThread() {
  Record("WaitForRenderingThread");
  if (Renderer* renderer = Renderer::Get()) renderer->WaitIdle();
}

void ClientAppServices::RenderLoadingFrame(LoadingCallback& callback) {
  Renderer* renderer = Renderer::Get();
  const SwapChain* swapChain = m_host.BoundSwapChain();
  // Without a target there is nothing to draw into.
  if (!renderer || !swapChain || swapChain->Width() == 0 || swapChain->Height() == 0) return;
  RenderFrame& frame = CurrentOrNewFrame(*renderer);
  // Both sizes must be set for the callback's own to count: 1280 by 0 falls back to the swap
  // chain's width and height together.
  const bool sized = callback.m_width != 0 && callback.m_height != 0;
  const RgTextureDesc desc{sized ? callback.m_width : swapChain->Width(),
                           sized ? callback.m_height : swapChain->Height(), swapChain->Format()};
  const RgHandle color = frame.Graph().AllocTexture(StringView("ColorTarget"), desc);
  callback.Draw();
  // Appended after Draw, so the copy follows the drawing in the command list.
  frame.GetThreadCommandList().Append(RunLoadingCopy, LoadingCopyCommand{swapChain, color});
  SubmitCurrentFrame(*renderer);
  ++m_loadingFrames;
}

void ClientAppServices::KeepRenderFrameMoving() {
  // The frame is executed without a flip: no new picture is presented.
  Renderer* renderer = Renderer::Get();
  // With no frame being recorded there is nothing to submit, and none is begun for it.
  if (renderer && renderer->CurrentFrame()) SubmitCurrentFrame(*renderer);
}

void ClientAppServices::RegisterConsole() {
  Record("RegisterConsole");
  // Once per process: a second application in the same process finds the command registered.
  if (!CmdSystem::FindCommand(StringView("setLanguage"))) RegisterSetLanguageCommand();
}

void ClientAppServices::OnLevelRequest(void (*load)(void* user), void* user, u32 levelsLoaded, bool rulesFlag) {
  // Lives on this stack frame, so the host must have finished with the steps when
  // OnLoadLevelRequest returns. The lambdas capture nothing, since they have to convert to plain
  // function pointers, and find their data through this context.
  struct Context {
    void (*load)(void*);
    void* user;
    bool rulesFlag;
  } context{load, user, rulesFlag};
  MainWindowHost::LevelRequestSteps steps;
  steps.user = &context;
  steps.levelsLoaded = levelsLoaded;
  steps.loadLevel = [](void* c) {
    auto* ctx = static_cast<Context*>(c);
    ctx->load(ctx->user);
  };
  steps.rulesFlag = [](void* c) { return static_cast<Context*>(c)->rulesFlag; };
  m_host.OnLoadLevelRequest(steps);
}
