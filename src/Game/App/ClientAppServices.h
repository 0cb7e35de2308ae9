// The client's window, renderer and presentation services over the real classes: the main window host
// (placement in "windows.xml", mode changes, loading mark), the renderer stage on the recording device,
// presentation control and the main view's composition, one main view. `GameMain` installs one for the
// client before the application runs and removes it afterwards. The stage calls are recorded by name
// (`Calls`); the per-frame ones are not, so a long run keeps no growing record.
//
// The renderer core (the recording `Renderer`) comes up when the window opens, since the engine's
// renderer stage opens the window last; the window and the renderer go down in the renderer shutdown.
// The cursor requests of the window (a restore, a level request) go through the application's
// cursor-free slot, so its one nesting counter decides; the router applies what it decided and gets the
// application's mouse events, handing what no consumer takes to the game's input.
// Main thread only.
#pragma once
#include "Engine/Renderer/MainView.h"
#include "Game/App/AppServices.h"
#include "Game/Input/InputRouting.h"
#include "Game/View/Composition.h"
#include "Game/View/Presentation.h"
#include "Game/View/RendererStage.h"
#include "Game/Window/MainWindowHost.h"

class ClientAppServices : public AppServices {
 public:
  ClientAppServices();
  ~ClientAppServices() override;
  ClientAppServices(const ClientAppServices&) = delete;
  ClientAppServices& operator=(const ClientAppServices&) = delete;

  bool OpenMainWindow(void (*beginLoading)(void* user), void* user) override;
  void CloseMainWindow() override;
  bool IsMainWindowActive() override;
  bool HasMainWindow() override { return m_host.Window() != nullptr; }
  bool IsMainWindowMinimized() override { return m_host.Minimized(); }
  u32 ClientWidth() override;
  u32 ClientHeight() override;
  void CheckWindowPosition() override;
  void SetWindowLoading(bool loading) override;

  bool InitGraphicsAdapter(const GraphicsAdapterOptions& options) override;
  bool InitRenderer(const RendererParams& params) override;
  void ShutdownRenderer() override;

  void ApplyPendingWindowMode() override;
  void UpdatePresentation() override;
  void BindSwapChain() override;
  void SetupMainView() override;
  void CaptureMainViewInputs() override;
  void InitMainView() override;
  void ReleasePresentationComponent() override;
  void RenderAndSubmitFrame() override;
  void WaitForRenderingThread() override;

  void RenderLoadingFrame(LoadingCallback& callback) override;
  void KeepRenderFrameMoving() override;

  void ApplyCursorFree(bool effective, bool nested) override;
  void SetInputReady() override { m_input.SetInitialised(true); }
  bool RouteKeyEvent(const Event& event) override { return m_input.OnKeyEvent(event); }
  bool RouteMouseMove(const Event& event) override { return m_input.OnMouseMove(event); }
  void RouteMouseButton(const Event& event) override { m_input.OnMouseButton(event); }
  const MouseState* CameraMouse() const override { return &m_input.Mouse(); }
  void ClearCameraMouseMovement() override { m_input.ClearMovement(); }

  void RegisterConsole() override;

  MainWindowHost& Host() { return m_host; }
  void OnLevelRequest(void (*load)(void* user), void* user, u32 levelsLoaded, bool rulesFlag) override;
  PresentationControl& Presentation() { return m_presentation; }
  RendererStage& Stage() { return m_stage; }
  MainViewComposer& Composer() { return m_composer; }
  MainView& View() { return m_view; }
  struct ScreenshotWindowState* ScreenshotWindow() override { return m_screenshotWindow; }
  InputRouter& Input() { return m_input; }
  // Loading frames drawn into the swap chain.
  u32 LoadingFramesPresented() const { return m_loadingFrames; }

 private:
  static void OnBeginLoading(void* user);
  static void OnActivation(void* user, bool active);
  static void OnKeysReset(void* user, bool on);
  static void OnCursorFreeRequest(void* user, bool free, bool nested);
  static void OnUnclaimedMouse(void* user, const Event& event);

  MainWindowHost m_host;
  PresentationControl m_presentation;
  RendererStage m_stage;
  MainViewComposer m_composer;
  MainView m_view;
  // The local player's position as CaptureMainViewInputs took it this frame.
  bool m_viewHasPlayer = false;
  Vec3 m_viewPlayerPosition;
  // The screenshot window's settings and capture queue: made with the main view, gone with the renderer.
  struct ScreenshotWindowState* m_screenshotWindow = nullptr;
  InputRouter m_input;
  void (*m_beginLoading)(void* user) = nullptr;
  void* m_beginLoadingUser = nullptr;
  u32 m_loadingFrames = 0;
};
