// Windows of the platform layer: `PlatformWindow` (a counted object around a native window),
// `MainWindow` (the game's main window) and `DisplaySystem` (window creation, cursor shapes, output
// changes).
//
// A window turns what its native window reports into notifications: the seven input notifications
// carry the 40-byte event record as it goes to the platform event source; the others carry their values.
// Everything here runs on the main thread. A window is created with one reference; the last `Release`
// destroys it and the native window it owns.
#pragma once
#include "Core/Platform/Backend.h"
#include "Core/Platform/CallbackList.h"

// Pointer shapes: the kinds of the window layer and the stock ids 0..12 of the main window are one
// enumeration; 2, 3, 4 and 12 are stock shapes without a name here.
enum CursorKind : u32 {
  CURSOR_ARROW = 0,
  CURSOR_TEXT = 1,
  CURSOR_RESIZE_NWSE = 5,
  CURSOR_RESIZE_NESW = 6,
  CURSOR_RESIZE_EW = 7,
  CURSOR_RESIZE_NS = 8,
  CURSOR_RESIZE_ALL = 9,
  CURSOR_HAND = 10,
  CURSOR_CUSTOM = 11,  // the cursor handle given with it
  CURSOR_MAX_ID = 12,
};

// Reshape and SetClientRect flags.
enum ReshapeFlags : u32 {
  RESHAPE_POSITION_ONLY = 1,
  RESHAPE_SIZE_ONLY = 2,
};

class PlatformWindow : public INativeWindowSink {
 public:
  PlatformWindow();
  PlatformWindow(const PlatformWindow&) = delete;
  PlatformWindow& operator=(const PlatformWindow&) = delete;

  void AddRef() { ++m_refs; }
  void Release();
  u32 RefCount() const { return m_refs; }

  // Attaches to a native window; with `owns` the window destroys it at the end. False when the handle
  // is not a window or this object is already attached.
  bool InitFromNative(NativeWindowHandle native, bool owns = true);
  NativeWindowHandle GetNativeHandle() const { return m_native; }

  bool IsActive() const;  // has the focus
  bool HasFocus() const { return IsActive(); }
  bool GetClientRect(ScreenRect& out) const;  // screen coordinates
  void GetClientSize(i32& width, i32& height) const;
  ScreenPoint ClientToScreen(ScreenPoint client) const;
  ShowState GetShowState() const;
  void SetShowState(ShowState state);

  // Moves the window so that the client area's top-left is at (x, y).
  void SetClientPosition(i32 x, i32 y);
  // Places the client area (flags: RESHAPE_POSITION_ONLY, RESHAPE_SIZE_ONLY). A maximised window is
  // restored first, logging "Force window restoring/maximizing" unless a debugger is attached.
  void SetClientRect(const ScreenRect& rect, u32 flags);
  void SetTitle(const char* utf8);
  // Z-order only: never activates, moves or resizes.
  void SetTopMost(bool topMost);
  void SetTopmost(bool topMost) { SetTopMost(topMost); }
  void SetCursor(u32 kind);
  f32 GetDpiScale() const;

  // Notifications.
  EventDelegate<const Event&> onMouseButtonDown;
  EventDelegate<const Event&> onMouseButtonUp;
  EventDelegate<const Event&> onMouseWheel;
  EventDelegate<const Event&> onKeyDown;  // also type 14, other keyboard events
  EventDelegate<const Event&> onKeyUp;
  EventDelegate<const Event&> onTextInput;
  EventDelegate<const Event&> onMouseMove;  // client coordinates
  EventDelegate<bool> onFocusChanged;
  EventDelegate<> onMouseLeft;
  EventDelegate<i32, i32> onMoved;  // client top-left on screen
  EventDelegate<> onCloseRequested;
  EventDelegate<i32, i32> onResized;  // client size

 protected:
  virtual ~PlatformWindow();

  void OnNativeInput(const Event& event) override;
  void OnNativeFocus(bool focused) override;
  void OnNativeMoved(i32 x, i32 y) override;
  void OnNativeResized(i32 width, i32 height) override;
  void OnNativeCloseRequested() override;
  void OnNativeMouseLeft() override;
  void OnNativeDpiChanged(f32 scale) override;

  NativeWindowHandle m_native = kNoNativeWindow;
  bool m_ownsNative = false;
  u32 m_refs = 1;
};

// Client width and height of the game window, updated on every resize.
struct WindowClientSizeRecord {
  f32 width = 0;
  f32 height = 0;
};
extern WindowClientSizeRecord WindowClientSize;

enum WindowMode : u32 {
  WINDOW_MODE_WINDOWED = 0,
  WINDOW_MODE_BORDERLESS = 1,
};

struct WindowPlacement {
  ScreenRect clientRect;  // client area of the normal (not maximised) window, screen coordinates
  bool maximized = false;
  u32 mode = WINDOW_MODE_WINDOWED;
};

class MainWindow final : public PlatformWindow {
 public:
  // The main window; null before it is created.
  static MainWindow* Get();
  // Makes a window the main window (null clears it); the main window keeps one reference.
  static void Set(MainWindow* window);
  static MainWindow* Create(const NativeWindowDesc& desc);

  u32 GetWindowMode() const { return m_mode; }
  // Sets the client size (at least the minimum) and the mode; mode 1 is borderless.
  void SetSizeAndMode(i32 width, i32 height, u32 mode);
  void Reshape(const ScreenRect& rect, u32 flags) { SetClientRect(rect, flags); }
  void Move(ScreenPoint position) { SetClientRect({position.x, position.y, 0, 0}, RESHAPE_POSITION_ONLY); }
  using PlatformWindow::SetShowState;
  void SetShowState(bool maximized) {
    PlatformWindow::SetShowState(maximized ? ShowState::Maximized : ShowState::Normal);
  }
  void SavePlacement(WindowPlacement& out) const;
  // The display holding the window, or null.
  VideoOutput* GetOutput() const;

  i32 minClientWidth = 640;  // pixels; no section gives a figure
  i32 minClientHeight = 480;
  static i32 CaptionHeight();

  // Display scale, > 0 and < 99; scale-change callbacks receive the new scale.
  f32 GetDisplayScale() const { return m_displayScale; }
  EventDelegate<f32> onScaleChanged;
  // Stock shape 0..12; id 11 uses the given custom cursor handle.
  void SetCursor(u32 id, void* customCursor);
  // Display-change event: run on the main thread when the outputs change.
  EventDelegate<> onDisplayChanged;

 private:
  MainWindow() = default;
  ~MainWindow() override = default;
  void OnNativeResized(i32 width, i32 height) override;
  void OnNativeDpiChanged(f32 scale) override;
  void OnNativeMoved(i32 x, i32 y) override;

  u32 m_mode = WINDOW_MODE_WINDOWED;
  f32 m_displayScale = 1.0f;
  ScreenRect m_normalRect;  // last client rectangle while neither maximised nor borderless
  friend class DisplaySystem;
};

class DisplaySystem {
 public:
  static constexpr u32 kMaxWindows = 16;
  static DisplaySystem& Get();

  // Creates a native window and a window attached to it (one reference for the caller); null on failure.
  PlatformWindow* CreatePlatformWindow(const NativeWindowDesc& desc);
  // Applies a pointer shape to the window under the mouse (nothing when there is none).
  void ApplyCursor(u32 kind);
  PlatformWindow* WindowUnderCursor() const;

  // Output changes: re-enumerates the outputs, then runs these subscribers and the main window's
  // display-change event.
  EventDelegate<> onOutputsChanged;
  void NotifyOutputsChanged();

  void Register(PlatformWindow* window);
  void Unregister(PlatformWindow* window);

 private:
  PlatformWindow* m_windows[kMaxWindows] = {};
};
