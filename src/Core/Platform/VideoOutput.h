// Display outputs (monitors) known to the platform layer.
//
// The outputs live in one fixed table that re-enumeration refills in place, so an output pointer stays
// valid for the life of the process (its contents may change). The table is guarded by one lock,
// `VideoOutput::Lock()`, that readers take while they copy a rectangle; the accessors below take it.
// Enumeration and mode refreshes run on the main thread.
#pragma once
#include "Core/Base/Lock.h"
#include "Core/Platform/Geometry.h"

class PlatformWindow;

struct DisplayMode {
  u32 width = 0;
  u32 height = 0;
  u32 refreshNumerator = 0;  // Hz when the denominator is 1
  u32 refreshDenominator = 1;
  friend bool operator==(const DisplayMode& a, const DisplayMode& b) {
    return a.width == b.width && a.height == b.height && a.refreshNumerator == b.refreshNumerator &&
           a.refreshDenominator == b.refreshDenominator;
  }
};

// What a backend reports for one output.
struct VideoOutputDesc {
  ScreenRect desktop;  // monitor rectangle
  ScreenRect work;     // work area (desktop less task bars)
  bool primary = false;
  f32 dpiScale = 1.0f;
  DisplayMode current;  // current display settings
};

struct VideoOutput {
  static constexpr u32 kMaxOutputs = 16;
  static constexpr u32 kMaxModes = 64;

  bool valid = false;  // connected
  bool primary = false;
  u32 backendIndex = 0;  // position in the backend's enumeration
  ScreenRect desktop;
  ScreenRect work;
  f32 dpiScale = 1.0f;
  DisplayMode currentMode;
  DisplayMode modes[kMaxModes];
  u32 modeCount = 0;

  static CriticalSection& Lock();

  // Re-reads the outputs from the backend (and each one's mode list).
  static void Enumerate();
  static u32 Count();
  static VideoOutput* At(u32 index);

  // Output whose desktop rectangle contains the screen point, or null.
  static VideoOutput* FromPoint(i32 x, i32 y);
  static VideoOutput* FindByPoint(i32 x, i32 y) { return FromPoint(x, y); }
  // The monitor nearest to the window (largest overlap, else smallest distance), looked up again by its
  // centre point; null when no output matches.
  static VideoOutput* FromWindow(const PlatformWindow* window);
  static VideoOutput* FromRect(const ScreenRect& rect);
  // The primary output; enumerates again when there is none; never null (a placeholder output that is
  // not valid as the last resort).
  static VideoOutput* GetPrimary();
  // {width, height, Hz, 1} of the output's current display settings.
  static DisplayMode GetCurrentMode(const VideoOutput* output);
  // Re-reads the mode list; on failure logs "GetDisplayModeList failed: ..." and keeps the old list.
  static bool RefreshDisplayModes(VideoOutput* output);
  static f32 GetDpiScale(const VideoOutput* output);

  // Copies under the outputs' lock.
  ScreenRect GetDesktopRect() const;
  ScreenRect GetWorkRect() const;
  u32 CopyModes(DisplayMode* out, u32 capacity) const;
};
