// The client's main window as the application keeps it: creation with its event bridge, the saved
// placement in "windows.xml", the render resolution that follows the swap chain, mode changes queued by
// console commands and applied at the start of the next frame, the loading mark with the top-most rule,
// the cursor capture and the reaction to activation, focus and network suspend.
//
// The loading screens themselves are the application's (one active loading callback per process); the
// host only holds the window's loading mark and reaches the application's loading screen through the
// `beginLoadingScreen` hook while the window opens.
//
// One host per application (`MainWindowHost::Get` while one exists); the window itself is the platform
// layer's `MainWindow`, held with one reference from `CreateMainWindow` until `ReleaseMainWindow`. The
// host implements `MainWindowService` for other modules. Services that later modules own (the loading
// screens, the UI reload request, input devices, the taskbar) are reached through `MainWindowHooks`;
// an empty hook does nothing. Main thread only.
#pragma once
#include "Core/Platform/VideoOutput.h"
#include "Core/Text/FilePath.h"
#include "Engine/App/WindowMode.h"
#include "Game/Window/InputSession.h"

class CmdArgs;
class SwapChain;
class XmlDocument;

// The window operations other modules use (the video options window among them).
class MainWindowService {
 public:
  struct Resolution {
    u32 width = 0;
    u32 height = 0;
  };
  virtual Resolution GetResolution() const = 0;
  // Traps without a main window.
  virtual u32 GetWindowMode() const = 0;
  // The desktop rectangle of the display that holds the main window; all zero when none.
  virtual ScreenRect GetOutputRect() const = 0;
  // That display with its mode list refreshed; a static empty output when none.
  virtual VideoOutput* GetOutput() = 0;
  // Performs a mode change at once.
  virtual bool ChangeMode(u32 width, u32 height, u32 mode) = 0;
  virtual ~MainWindowService() = default;
};

struct MainWindowHooks {
  void* user = nullptr;
  // While the window opens: the application begins the system loading screen and ticks it once.
  void (*beginLoadingScreen)(void* user) = nullptr;
  // UI reload request: reason 1 language changed, 3 resolution changed, with the UI's screen size.
  void (*uiReload)(void* user, u32 reason, u32 width, u32 height) = nullptr;
  // The pointer left the window (the UI's pointer goes to the far corner).
  void (*pointerLeft)(void* user) = nullptr;
  // Activation: the active input system follows; `keysReset` when the input listener resets key states,
  // the gamepad and XInput (`on` tells whether XInput is enabled afterwards).
  void (*inputActive)(void* user, bool enabled) = nullptr;
  void (*keysReset)(void* user, bool on) = nullptr;
  // Focus lost: the input is released.
  void (*releaseInput)(void* user) = nullptr;
  // The splash screen's close, in two parts around showing the window: signal the fade-out (and wait
  // at most 500 ms), then stop and join its thread.
  void (*splashFadeOut)(void* user) = nullptr;
  void (*splashJoin)(void* user) = nullptr;
  // An input device came or went (the pads are looked for again).
  void (*inputDeviceChanged)(void* user) = nullptr;
  // Network suspend and resume of the application (the window layer calls them).
  void (*suspend)(void* user) = nullptr;
  void (*resume)(void* user) = nullptr;
};

struct PendingModeChange {
  u32 mode = 0;
  u32 width = 0;
  u32 height = 0;
  bool maximizeAfterChange = false;
  bool pending = false;
};

class MainWindowHost final : public MainWindowService {
 public:
  static constexpr const char* kVersionText = "2.36.10.344899";
  static constexpr u32 kMinSide = 320;
  static constexpr u32 kMaxSide = 8192;
  static constexpr u32 kMaxRenderSide = 16383;  // the largest scene target

  MainWindowHost();
  ~MainWindowHost() override;
  MainWindowHost(const MainWindowHost&) = delete;
  MainWindowHost& operator=(const MainWindowHost&) = delete;
  // The host, or null while none exists.
  static MainWindowHost* Get();

  void SetHooks(const MainWindowHooks& hooks) { m_hooks = hooks; }
  // The mode switch used by `ChangeMode` (the window-mode operation by default); for tests.
  using SwitchModeFn = bool (*)(MainWindow& window, const DeviceMode& deviceMode, u32 mode);
  void SetSwitchMode(SwitchModeFn fn) { m_switchMode = fn; }
  // Where "windows.xml" lives: the "-windowsConfig" path when given (absolute, or joined to the current
  // folder), else "windows.xml" in the game user folder.
  static FilePath ResolveWindowsConfigPath(StringView option, StringView currentDir, StringView userDir);
  void SetWindowsConfigPath(StringView path) { m_configPath = path; }
  const FilePath& WindowsConfigPath() const { return m_configPath; }

  // ---- Window stage
  // Creates the window with its swap chain (when a render device exists), title, placement and bridge.
  // False with "Can't create main window" (FATAL).
  bool CreateMainWindow(StringView productName);
  // Creates, has the application begin the system loading screen and tick it once, then shows the window
  // (the headless window takes the focus, as a real one brought to the foreground would).
  bool OpenMainWindow(StringView productName);
  // Removes the bridge, saves the placement and releases the window.
  void ReleaseMainWindow();
  MainWindow* Window() const { return m_window; }
  // The scripted session that `cl_inputSession` names, played into the shown window (see InputSession.h).
  const InputSession& Session() const { return m_session; }

  // ---- Placement (windows.xml)
  // Reads the file and applies the size; the fallback makes a first start borderless full screen.
  void LoadWindowPlacement();
  // The same from a parsed document (null: no file).
  void LoadWindowPlacement(const XmlDocument* doc);
  // The whole placement, when the window is shown: position, mode or windowed size.
  void ApplyPlacementAndMode();
  // Writes the file from the window as it is (only with a window).
  bool SaveWindowPlacement() const;
  const WindowModeSettings& Placement() const { return m_placement; }
  // The borderless position check of the post-initialisation.
  void PostInit();

  // ---- Mode changes
  // "Client.MainWindow.ChangeMode" / "resolution": checks the words and queues the request.
  void QueueModeChange(const CmdArgs& args);
  // "toggleFullscreen".
  void QueueToggleFullscreen();
  // The frame handler's step: applies a pending request.
  void ApplyPendingModeChange();
  const PendingModeChange& Pending() const { return m_pending; }
  bool ChangeMode(u32 width, u32 height, u32 mode) override;
  // The resize handler (also for swap-chain recreation and leaving the minimized state).
  void OnBackBufferResized();
  bool ModeChangeInProgress() const { return m_modeChangeInProgress; }
  // "Client.MainWindow.Info": the window state as JSON text, logged at INFO.
  void LogInfo() const;
  // Refreshed by the frame handler from the window's iconic state.
  void RefreshMinimized();
  bool Minimized() const { return m_minimized; }

  // ---- MainWindowService
  Resolution GetResolution() const override { return {m_renderWidth, m_renderHeight}; }
  u32 GetWindowMode() const override;
  ScreenRect GetOutputRect() const override;
  VideoOutput* GetOutput() override;
  void SetRenderResolution(u32 width, u32 height) { m_renderWidth = width, m_renderHeight = height; }
  // The copy of the render resolution the scene code reads.
  Resolution SceneResolution() const { return m_sceneResolution; }

  // ---- Loading mark and the top-most rule
  // Set while a loading screen runs (the application's BeginLoadingScreen), cleared when it ends; the
  // top-most rule is applied either way.
  void SetLoadingMark(bool loading);
  bool LoadingMark() const { return MainWindowModeState().suppressTopMost; }
  void ApplyTopMostRule();

  // ---- Cursor and activation
  // The effective cursor-free flag, as the input router decided it.
  void SetEffectiveCursorFree(bool free) { m_cursorFree = free; }
  bool EffectiveCursorFree() const { return m_cursorFree; }
  void ApplyCursorState(bool free, bool force);
  void ApplyCursorClip(bool free);
  // Kinds: 0 lost, 1 gained, 2 restored (a captured cursor is freed through the cursor-free request).
  void OnActivationChange(u32 kind);
  void SetInputListenerSubscribed(bool on) { m_inputListener = on; }
  void SetCursorFreeRequest(void (*fn)(void* user, bool free, bool nested), void* user) {
    m_cursorRequest = fn, m_cursorRequestUser = user;
  }
  bool RestoreMarked() const { return m_restoreMarked; }

  // ---- Level requests
  // What a level-load request goes through on its way to the level loader.
  struct LevelRequestSteps {
    void* user = nullptr;
    u32 levelsLoaded = 0;  // the level counter
    void (*clearTelemetryDone)(void* user) = nullptr;
    void (*loadLevel)(void* user) = nullptr;
    // The gameplay rules' own flag; null when there are no rules.
    bool (*rulesFlag)(void* user) = nullptr;
  };
  static constexpr u32 kFlashTray = 0x2;  // the taskbar button flashes
  static constexpr u32 kFlashUntilForeground = 0xC;
  static constexpr u32 kFlashCount = 13;
  // Hands the request on, flashes the taskbar button unless the rules say otherwise, then frees the
  // cursor (not nested).
  void OnLoadLevelRequest(const LevelRequestSteps& steps);
  u32 TaskbarFlashes() const { return m_taskbarFlashes; }
  u32 LastFlashFlags() const { return m_lastFlashFlags; }

  // ---- Swap chain binding
  SwapChain* BoundSwapChain() const { return m_swapChain; }
  void BindSwapChain(SwapChain* swapChain);

 private:
  static void OnClose(void* user);
  static void OnFocus(void* user, bool focused);
  static void OnPointerLeft(void* user);
  static void OnResized(void* user, i32 width, i32 height);
  static void OnPlatformFocus(void* user, bool active);
  static void OnNetwork(void* user, bool on);
  static void OnInputDevice(void* user);
  void RebuildPlacementFromWindow();
  void SetSavedRenderResolution(u32 width, u32 height);
  // The swap chain follows the client size (not while minimized).
  void SyncSwapChainToClient();
  void PostUiReload(u32 reason, u32 width, u32 height) const;

  MainWindow* m_window = nullptr;
  MainWindowHooks m_hooks;
  SwitchModeFn m_switchMode;
  FilePath m_configPath;
  WindowModeSettings m_placement;
  u32 m_renderWidth = 0;  // 0: follows the swap chain
  u32 m_renderHeight = 0;
  Resolution m_sceneResolution;
  bool m_modeChangeInProgress = false;
  PendingModeChange m_pending;
  bool m_minimized = false;
  u32 m_lastBackBufferWidth = 0;
  u32 m_lastBackBufferHeight = 0;
  SwapChain* m_swapChain = nullptr;

  bool m_cursorFree = true;
  bool m_inputListener = false;
  bool m_restoreMarked = false;
  void (*m_cursorRequest)(void* user, bool free, bool nested) = nullptr;
  void* m_cursorRequestUser = nullptr;
  bool m_lastFocus = true;
  u32 m_taskbarFlashes = 0;  // headless: the flashes asked for are counted
  u32 m_lastFlashFlags = 0;
  InputSession m_session;
  void StartInputSession();
  void EndInputSession();
};
