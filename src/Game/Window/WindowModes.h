// The window-mode operations of the engine's start-up layer that the client's main window calls:
// switching between a normal window and a borderless window covering one display, remembering the
// windowed placement while full screen, restoring a saved placement, and the top-most rule.
//
// These are the operations under the names their owner gives them, implemented here over the platform
// layer's `MainWindow` until the owner's versions replace them. The per-window state the operations
// keep (saved windowed placement, top-most suppression flags) is one record for the one main window.
// Main thread only.
#pragma once
#include "Core/Platform/CallbackList.h"
#include "Core/Platform/Window.h"

// The requested size of a mode switch: width and height in pixels; the other two are only logged.
struct DeviceMode {
  i32 width = 0;
  i32 height = 0;
  i32 reserved0 = 0;
  i32 reserved1 = 0;
};

enum EWindowMode : u32 {
  Windowed = 0,
  BorderlessFullscreen = 1,
  UnknownWindowMode = 2,
};
// "Windowed", "BorderlessFullscreen"; "Unknown" for any other index.
const char* WindowModeName(u32 mode);
// The index of a name of the table (exact length and bytes), 2 for anything else.
u32 WindowModeFromName(StringView name);

// The saved placement and mode of the main window.
struct WindowModeSettings {
  DeviceMode deviceMode;
  u32 mode = Windowed;
  ScreenRect clientRect{0, 0, 1024, 768};  // windowed client area, screen coordinates
  bool maximized = false;
  bool disableTopMost = false;
};

// What the operations keep for the main window.
struct WindowModeState {
  bool savedPlacementValid = false;  // a windowed placement was saved when leaving Windowed
  ScreenRect savedClientRect;
  bool savedMaximized = false;
  bool disableTopMost = false;   // from the settings
  bool suppressTopMost = false;  // the second suppression flag (the loading mark)
  bool changing = false;         // guards against re-entry
  CallbackList<MainWindow*> onModeChanged;
};
WindowModeState& MainWindowModeState();
void ResetMainWindowModeState();

// The mode index is 0 or 1, a display contains the centre of the saved client rectangle, and (with
// window frames) the band of one caption height above it overlaps a display vertically by at least half
// a caption height.
bool IsPlacementUsable(const WindowModeSettings& settings);
// When usable: resizes the window (size only) on the display holding the rectangle's centre (else the
// primary): to the display for a full-screen mode, to the work area when maximized, else to the saved
// size.
bool ApplyWindowSize(MainWindow& window, const WindowModeSettings& settings);
// Start-up placement: position, then the mode switch or the windowed size and maximized state.
bool RestoreWindowPlacement(MainWindow& window, const WindowModeSettings& settings);
// Switches the mode; false when a switch is already running. A mode above 2 keeps the current one.
bool ChangeMode(MainWindow& window, const DeviceMode& deviceMode, u32 mode);
// Top-most exactly when active, borderless, neither suppression flag set, and no debugger attached.
void UpdateTopMost(MainWindow& window, bool active);
