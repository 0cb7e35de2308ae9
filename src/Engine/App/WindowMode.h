// Window modes of the main window: a normal window, or a borderless one covering one display exactly.
// The operations switch between them, remember the windowed placement while full screen, restore the
// saved placement and mode at start-up and keep the window on top while it is active and borderless.
// The per-window state they keep (saved windowed placement, top-most suppression flags, the re-entry
// guard, the mode-change listeners) is one record for the one main window.
//
// Saved keys, inside the `MainWindow` element of the window configuration file:
//   WindowMode="Windowed" | "BorderlessFullscreen"   ("Unknown" written for any other mode)
//   TopMost="true"                                   written when the disable-topmost flag is set
//   DisableTopMost="…"                               read; TopMost is read as well, so the flag written
//                                                    one run comes back the next
//   <PreFullscreen IsMaximized="true|false"><ClientRect X= Y= Width= Height=/></PreFullscreen>
// Booleans read as true when the text begins with 1, t, T, y or Y (docs/user-settings-files.md).
//
// The swap chain of the render device (when one exists) follows the window: a mode change pauses the
// rendering thread for its whole length, makes a new swap chain when the flip model it needs changed,
// and leaves the swap chain sized to the new client area; a size change of the window resizes it with
// the rendering thread paused and the GPU idle.
//
// Main thread only. A re-entrant ChangeMode returns false and changes nothing.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Platform/CallbackList.h"
#include "Core/Platform/Window.h"
#include "Core/Xml/XmlDocument.h"

class SwapChain;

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

// Reads the keys above from a `MainWindow` element; a null element gives every default (Y: the caption
// height).
void ReadWindowModeSettings(WindowModeSettings& settings, XmlNode element);
// Appends PreFullscreen (ClientRect, IsMaximized), WindowMode, and TopMost when the flag is set.
void WriteWindowModeSettings(const WindowModeSettings& settings, XmlNode element);

// The mode index is 0 or 1, a display contains the centre of the saved client rectangle, and (with
// window frames, and unless `skipCaptionCheck`, the store platform's device flag) the band of one caption
// height above it overlaps a display vertically by at least half a caption height.
bool IsPlacementUsable(const WindowModeSettings& settings, bool skipCaptionCheck = false);
// When usable: resizes the window (size only) on the display holding the rectangle's centre (else the
// primary): to the display for a full-screen mode, to the work area when maximized, else to the saved
// size.
bool ApplyWindowSize(MainWindow& window, const WindowModeSettings& settings);
// Start-up placement: position, then the mode switch or the windowed size and maximized state.
bool RestoreWindowPlacement(MainWindow& window, const WindowModeSettings& settings);
// Switches the mode; false when a switch is already running. A mode above 2 keeps the current one.
// Back in a window after full screen, the window takes its saved windowed place and size again.
bool ChangeMode(MainWindow& window, const DeviceMode& deviceMode, u32 mode);
// Top-most exactly when active, borderless, neither suppression flag set, and not (a debugger attached
// and RenderWindow.DisableTopMostWhenDebuggerAttached on).
void UpdateTopMost(MainWindow& window, bool active);

// ---- The main window's swap chain (nothing happens without a render device)

// Flip model: the device presents in flip model, and either it can tear or the window asks for it.
bool SwapChainNeedsFlipModel();
// A swap chain for the window, sized from its client area.
SwapChain* CreateWindowSwapChain(MainWindow& window);
// Replaces the swap chain with the rendering thread paused and the GPU idle; the new one keeps the
// old one's sync options and present callbacks. Null without a device.
SwapChain* RecreateWindowSwapChain(MainWindow& window);
// The window's size-changed event: when the client size differs from the swap chain's and the window
// is not minimized, resizes the swap chain with the rendering thread paused and the GPU idle. True
// when it resized.
bool SyncSwapChainToClient(MainWindow& window);
