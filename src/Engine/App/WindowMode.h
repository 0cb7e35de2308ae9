// Window modes of the main window: a normal window, or a borderless one covering one display exactly.
// The controller switches between them, remembers the windowed placement while full screen, restores the
// saved placement and mode at start-up and keeps the window on top while it is active and borderless.
//
// Saved keys, inside the `MainWindow` element of the window configuration file:
//   WindowMode="Windowed" | "BorderlessFullscreen"   ("Unknown" written for any other mode)
//   TopMost="true"                                   written when the disable-topmost flag is set
//   DisableTopMost="…"                               read; TopMost is read as well, so the flag written
//                                                    one run comes back the next
//   <PreFullscreen IsMaximized="true|false"><ClientRect X= Y= Width= Height=/></PreFullscreen>
// Booleans read as true when the text begins with 1, t, T, y or Y.
//
// Main thread only. A re-entrant ChangeMode returns false and changes nothing.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Platform/Geometry.h"
#include "Core/Xml/XmlDocument.h"

class MainWindow;

enum WindowModeIndex : u32 {
  WINDOW_MODE_INDEX_WINDOWED = 0,
  WINDOW_MODE_INDEX_BORDERLESS_FULLSCREEN = 1,
  WINDOW_MODE_INDEX_UNKNOWN = 2,
};
// "Windowed", "BorderlessFullscreen", "Unknown" (any index above 1).
const char* WindowModeName(u32 mode);
u32 WindowModeFromName(const char* name);

// The first two are the requested width and height in pixels; the other two are only logged.
struct DeviceMode {
  i32 width = 0;
  i32 height = 0;
  i32 third = 0;
  i32 fourth = 0;
};

struct WindowModeSettings {
  DeviceMode deviceMode;
  u32 mode = WINDOW_MODE_INDEX_WINDOWED;
  i32 x = 0;  // windowed client rectangle
  i32 y = 0;
  u32 width = 1024;
  u32 height = 768;
  bool maximized = false;
  bool disableTopMost = false;
};

// A null element gives every default (Y: the caption height).
void ReadWindowModeSettings(WindowModeSettings& settings, XmlNode element);
void WriteWindowModeSettings(const WindowModeSettings& settings, XmlNode element);

// The mode is 0 or 1, some display holds the centre of the saved rectangle and, unless `skipCaptionCheck`
// (the store platform's device flag), the caption strip above the saved client top overlaps an active
// display vertically by at least half a caption height.
bool IsPlacementUsable(const WindowModeSettings& settings, bool skipCaptionCheck);

class WindowModeController {
 public:
  using Listener = void (*)(void* user, MainWindow& window);
  static constexpr i32 kMaxWindowedSide = 8192;

  explicit WindowModeController(MainWindow& window);

  bool ChangeMode(const DeviceMode& device, u32 mode);
  bool RestoreWindowPlacement(const WindowModeSettings& settings, bool skipCaptionCheck = false);
  bool ApplyWindowSize(const WindowModeSettings& settings, bool skipCaptionCheck = false);
  // Topmost only when active, borderless, not suppressed, and not (debugger attached and
  // RenderWindow.DisableTopMostWhenDebuggerAttached on).
  void UpdateTopMost(bool active);
  // Window event 10 (display change) while borderless re-fits the display that holds the window.
  void OnDisplayChanged();
  void AddListener(Listener fn, void* user) { m_listeners.PushBack({fn, user}); }

  u32 Mode() const { return m_mode; }
  u32 ClientWidth() const { return m_clientWidth; }
  u32 ClientHeight() const { return m_clientHeight; }
  bool TopMost() const { return m_topMost; }
  bool m_disableTopMost = false;
  bool m_suppressTopMost = false;

 private:
  struct ListenerEntry {
    Listener fn;
    void* user;
  };
  MainWindow& m_window;
  Vector<ListenerEntry> m_listeners;
  ScreenRect m_savedPlacement;
  bool m_placementSaved = false;
  bool m_busy = false;
  bool m_topMost = false;
  u32 m_mode = WINDOW_MODE_INDEX_WINDOWED;
  u32 m_clientWidth = 0;
  u32 m_clientHeight = 0;
};
