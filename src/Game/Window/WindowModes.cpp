/*
 * Switches the main window between windowed and borderless and keeps one shared record of what has
 * to survive the switch. Restoring a placement first checks that it is usable, then positions the
 * window, and for a full-screen mode goes on through the mode switch. The switch saves the
 * windowed rectangle on the way out, uses its position on the way back, tells the subscribers and
 * finally recomputes the top-most flag. That flag depends on the mode and on the record, so both
 * must be up to date before it is computed.
 */
#include "Game/Window/WindowModes.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Platform/Platform.h"
#include "Core/Platform/VideoOutput.h"

namespace {
// The order must match the values of EWindowMode, because both name functions use the array index
// as the mode.
const char* const kModeNames[2] = {"Windowed", "BorderlessFullscreen"};
constexpr i32 kMaxWindowedSide = 8192;

WindowModeState& State() {
  static WindowModeState state;
  return state;
}

// Offset of the work area from the corner of the display that holds the point.
ScreenPoint WorkAreaOffset(i32 x, i32 y) {
  // Callers add the result to a saved position, which treats that position as relative to the work
  // area. A display at (1920, 0) whose work area starts at (1920, 40) gives (0, 40); a point on no
  // display gives no shift.
  VideoOutput* output = VideoOutput::FromPoint(x, y);
  if (!output) return {0, 0};
  ScreenRect desktop = output->GetDesktopRect();
  ScreenRect work = output->GetWorkRect();
  return {work.x - desktop.x, work.y - desktop.y};
}

VideoOutput* OutputOf(const MainWindow& window) {
  VideoOutput* output = window.GetOutput();
  return output ? output : VideoOutput::GetPrimary();
}
}  // namespace

const char* WindowModeName(u32 mode) { return mode < 2 ? kModeNames[mode] : "Unknown"; }

u32 WindowModeFromName(StringView name) {
  for (u32 i = 0; i < 2; ++i)
    if (std::strlen(kModeNames[i]) == name.len && std::memcmp(kModeNames[i], name.ptr, name.len) == 0) return i;
  return UnknownWindowMode;
}

WindowModeState& MainWindowModeState() { return State(); }

// Also drops the subscribers of onModeChanged, so anyone who still needs the event must subscribe
// again afterwards.
void ResetMainWindowModeState() {
  WindowModeState& s = State();
  s.savedPlacementValid = false;
  s.savedClientRect = {};
  s.savedMaximized = false;
  s.disableTopMost = false;
  s.suppressTopMost = false;
  s.changing = false;
  s.onModeChanged.Clear();
}

bool IsPlacementUsable(const WindowModeSettings& settings) {
  if (settings.mode > BorderlessFullscreen) return false;
  const ScreenRect& r = settings.clientRect;
  const ScreenPoint centre = r.Centre();
  if (!VideoOutput::FromPoint(centre.x, centre.y)) return false;
  const i32 caption = MainWindow::CaptionHeight();
  if (caption <= 0) return true;  // no window frames
  // Computed in 64 bits, since a saved coordinate near the 32-bit limit would overflow when the
  // caption height is subtracted.
  const i64 bandTop = static_cast<i64>(r.y) - caption;
  const i64 bandBottom = r.y;
  for (u32 i = 0; i < VideoOutput::Count(); ++i) {
    VideoOutput* output = VideoOutput::At(i);
    if (!output || !output->valid) continue;
    ScreenRect d = output->GetDesktopRect();
    const i64 top = bandTop > d.y ? bandTop : d.y;
    const i64 bottom = bandBottom < static_cast<i64>(d.y) + d.height ? bandBottom : static_cast<i64>(d.y) + d.height;
    // Doubling the overlap avoids halving an odd caption height. With a caption of 30 and a
    // display starting at 0, a client top of 10 leaves 10 visible rows and fails (20 < 30), while
    // 15 passes (30 >= 30). A band wholly outside gives a negative overlap or zero and fails too.
    if ((bottom - top) * 2 >= caption) return true;
  }
  return false;
}

bool ApplyWindowSize(MainWindow& window, const WindowModeSettings& settings) {
  if (!IsPlacementUsable(settings)) return false;
  const ScreenPoint centre = settings.clientRect.Centre();
  VideoOutput* output = VideoOutput::FromPoint(centre.x, centre.y);
  if (!output) output = VideoOutput::GetPrimary();
  ScreenRect size = settings.clientRect;
  if (settings.mode != Windowed)
    size = output->GetDesktopRect();
  else if (settings.maximized)
    size = output->GetWorkRect();
  window.Reshape({0, 0, size.width, size.height}, RESHAPE_SIZE_ONLY);
  return true;
}

bool ChangeMode(MainWindow& window, const DeviceMode& deviceMode, u32 mode) {
  WindowModeState& s = State();
  // The flag stays set while onModeChanged runs, so a subscriber that calls ChangeMode gets false
  // instead of nesting a second switch.
  if (s.changing) return false;
  s.changing = true;
  const u32 previous = window.GetWindowMode();
  CORE_LOG(LOG_DEBUG, "ChangeMode(DeviceMode(%d, %d, %d, %d), %s, prevMode: %s)", deviceMode.width, deviceMode.height,
           deviceMode.reserved0, deviceMode.reserved1, WindowModeName(mode), WindowModeName(previous));
  if (mode > 2) mode = previous;
  // Saved before anything is resized, and only when leaving Windowed. A switch between two
  // full-screen states would otherwise overwrite the windowed rectangle with the size of the
  // display.
  if (previous == Windowed && mode != Windowed) {
    window.GetClientRect(s.savedClientRect);
    s.savedMaximized = window.GetShowState() == ShowState::Maximized;
    s.savedPlacementValid = true;
  }
  if (mode != Windowed) {
    window.PlatformWindow::SetShowState(ShowState::Normal);
    ScreenRect desktop = OutputOf(window)->GetDesktopRect();
    window.SetSizeAndMode(desktop.width, desktop.height, mode);
    window.Move({desktop.x, desktop.y});
  } else {
    // The minimum is applied first and the cap last, so the cap wins. With a minimum of 800, a
    // request of 300 becomes 800 and one of 10000 becomes 8192.
    i32 w = deviceMode.width > window.minClientWidth ? deviceMode.width : window.minClientWidth;
    i32 h = deviceMode.height > window.minClientHeight ? deviceMode.height : window.minClientHeight;
    if (w > kMaxWindowedSide) w = kMaxWindowedSide;
    if (h > kMaxWindowedSide) h = kMaxWindowedSide;
    window.SetSizeAndMode(w, h, Windowed);
    // Only the position comes from the saved rectangle; the size is the requested one. A resize
    // that starts in Windowed leaves the window where it is.
    if (previous != Windowed && s.savedPlacementValid) {
      const ScreenPoint offset = WorkAreaOffset(s.savedClientRect.x, s.savedClientRect.y);
      window.Move({s.savedClientRect.x + offset.x, s.savedClientRect.y + offset.y});
    }
  }
  // Subscribers see the new size and position, but the top-most flag is updated only after they
  // return.
  s.onModeChanged.Invoke(&window);
  UpdateTopMost(window, window.IsActive());
  s.changing = false;
  return true;
}

bool RestoreWindowPlacement(MainWindow& window, const WindowModeSettings& settings) {
  if (!IsPlacementUsable(settings)) return false;
  WindowModeState& s = State();
  // Stored before the mode switch, because ChangeMode ends in UpdateTopMost, which reads it.
  s.disableTopMost = settings.disableTopMost;
  const ScreenPoint offset = WorkAreaOffset(settings.clientRect.x, settings.clientRect.y);
  // The move comes before the switch because ChangeMode covers the display the window reports as
  // its own, which should be the saved one.
  window.Move({settings.clientRect.x + offset.x, settings.clientRect.y + offset.y});
  if (settings.mode != Windowed) {
    if (!ChangeMode(window, settings.deviceMode, settings.mode)) return false;
    // Replaces what ChangeMode has just saved, the window's rectangle at start-up, with the
    // placement from the settings. Done before the switch, these values would be overwritten.
    s.savedClientRect = settings.clientRect;
    s.savedMaximized = settings.maximized;
    s.savedPlacementValid = true;
    return true;
  }
  window.Reshape({0, 0, settings.clientRect.width, settings.clientRect.height}, RESHAPE_SIZE_ONLY);
  window.PlatformWindow::SetShowState(settings.maximized ? ShowState::Maximized : ShowState::Normal);
  return true;
}

// Works the flag out afresh on each call. Changing a suppression flag in the record therefore has
// no effect on the window until this is called again.
void UpdateTopMost(MainWindow& window, bool active) {
  const WindowModeState& s = State();
  const bool debugger = Platform::Backend().IsDebuggerAttached();
  const bool topMost =
      active && window.GetWindowMode() == BorderlessFullscreen && !s.disableTopMost && !s.suppressTopMost && !debugger;
  window.SetTopMost(topMost);
}
