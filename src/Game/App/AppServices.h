// The window, renderer and presentation operations the application's stages and frame call, behind one
// interface: the main window, its settings and window-mode change, the adapter and renderer stages, the
// frame's presentation and hand-over, and the console registrations that come with them.
//
// The default implementation serves the stage tests: it opens no window (but begins the loading screen
// it is handed), reports the window active and sized 1920 × 1080, keeps no renderer, and records every
// call by name (in call order) so tests read what the stages asked for. The client's implementation
// over the window host and the renderer (ClientAppServices.h) is installed by `GameMain` with
// `SetAppServices` before the application runs; it is not owned. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

struct GraphicsAdapterOptions;
struct RendererParams;
class LoadingCallback;
struct Event;
struct MouseState;

class AppServices {
 public:
  virtual ~AppServices() = default;

  // Main window: created, then `beginLoading` (the application's system loading screen, begun and
  // ticked once), then shown. Closed by the renderer shutdown (placement saved first).
  virtual bool OpenMainWindow(void (*beginLoading)(void* user), void* user);
  virtual void CloseMainWindow();
  virtual bool IsMainWindowActive() { return true; }
  virtual bool HasMainWindow() { return true; }
  virtual bool IsMainWindowMinimized() { return false; }
  virtual u32 ClientWidth() { return 1920; }
  virtual u32 ClientHeight() { return 1080; }
  // Window position check after start-up.
  virtual void CheckWindowPosition();
  // Marks the window as loading (or not) and applies its top-most rule.
  virtual void SetWindowLoading(bool loading);

  // Adapter and renderer stages of the client.
  virtual bool InitGraphicsAdapter(const GraphicsAdapterOptions& options);
  virtual bool InitRenderer(const RendererParams& params);
  virtual void ShutdownRenderer();

  // Frame: a queued window-mode change, presentation (swap interval and frame cap), swap-chain binding,
  // the main view and the frame's hand-over.
  virtual void ApplyPendingWindowMode();
  virtual void UpdatePresentation();
  virtual void BindSwapChain();
  virtual void SetupMainView();
  // What the main view's set-up reads of the world, taken before the physics step is submitted: from
  // then until the frame's end the step moves the bodies and their entities on a worker.
  virtual void CaptureMainViewInputs() {}
  // The game start-up's creation of the main view (after the renderer's shared objects are ready).
  virtual void InitMainView() {}
  // The developer screenshot window's state, made with the main view (none without one).
  virtual struct ScreenshotWindowState* ScreenshotWindow() { return nullptr; }
  // A level load begins: the main view's presentation feature (the interface-less picture) goes.
  virtual void ReleasePresentationComponent() { Record("ReleasePresentationComponent"); }
  virtual void RenderAndSubmitFrame();
  // Waits until the rendering thread has finished every submitted frame.
  virtual void WaitForRenderingThread();

  // Loading frames: a drawn one (the callback's `Draw` records its picture into the frame's target),
  // or one that only keeps the render frame moving.
  virtual void RenderLoadingFrame(LoadingCallback& callback);
  virtual void KeepRenderFrameMoving();

  // Cursor and mouse: the effective cursor-free value the application decided for one request (nested
  // or not), the end of the application's initialisation, and the mouse events it hands on (a consumed
  // pointer move returns true). Not recorded: they come with every mouse event.
  virtual void ApplyCursorFree(bool /*effective*/, bool /*nested*/) {}
  virtual void SetInputReady() {}
  virtual bool RouteKeyEvent(const Event& /*event*/) { return false; }
  virtual bool RouteMouseMove(const Event& /*event*/) { return false; }
  virtual void RouteMouseButton(const Event& /*event*/) {}
  // The mouse the developer cameras read (buttons and the movement since the last clear); null
  // without an input router.
  virtual const MouseState* CameraMouse() const { return nullptr; }
  virtual void ClearCameraMouseMovement() {}

  // Console registrations of the window, view and input modules.
  virtual void RegisterConsole();

  // A level request on its way to the level loader: `load` loads it; the window may flash its taskbar
  // button (unless the rules' own flag is set) and free the cursor around it.
  virtual void OnLevelRequest(void (*load)(void* user), void* user, u32 levelsLoaded, bool rulesFlag) {
    (void)levelsLoaded;
    (void)rulesFlag;
    load(user);
  }

  // What the default implementation was asked, by operation name, oldest first. The program turns the
  // log off: a frame records several calls, and a long run would grow the list without end.
  const Vector<const char*>& Calls() const { return m_calls; }
  void ClearCalls() { m_calls.Clear(); }
  void SetRecording(bool on) { m_recording = on; }

 protected:
  void Record(const char* name) {
    if (m_recording) m_calls.PushBack(name);
  }

 private:
  Vector<const char*> m_calls;
  bool m_recording = true;
};

AppServices& GetAppServices();
// Null restores the default implementation.
void SetAppServices(AppServices* services);
