#include "Engine/App/WindowMode.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Platform/Platform.h"
#include "Core/Platform/SystemInfo.h"
#include "Core/Platform/VideoOutput.h"
#include "Core/Platform/Window.h"

namespace {

CVar RenderWindow_DisableTopMostWhenDebuggerAttached("RenderWindow.DisableTopMostWhenDebuggerAttached", CVAR_INT, "1");

// Reshape flag of the way back to a window: the position is the saved one moved onto the work area.
constexpr u32 kReshapeFromFullscreen = 4;
constexpr u32 kReshapeKeepPosition = 6;

// The display that contains the point, or null.
VideoOutput* OutputAt(i32 x, i32 y) { return VideoOutput::FromPoint(x, y); }

// Offset of the work area of the display under the point relative to the display's full rectangle.
ScreenPoint WorkAreaOffset(i32 x, i32 y) {
  VideoOutput* out = OutputAt(x, y);
  if (!out) out = VideoOutput::GetPrimary();
  LockGuard<CriticalSection> lock(VideoOutput::Lock());
  return {out->work.x - out->desktop.x, out->work.y - out->desktop.y};
}

i32 Clamp(i32 v, i32 lo, i32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

const char* WindowModeName(u32 mode) {
  switch (mode) {
    case WINDOW_MODE_INDEX_WINDOWED: return "Windowed";
    case WINDOW_MODE_INDEX_BORDERLESS_FULLSCREEN: return "BorderlessFullscreen";
    default: return "Unknown";
  }
}

u32 WindowModeFromName(const char* name) {
  if (std::strcmp(name, "Windowed") == 0) return WINDOW_MODE_INDEX_WINDOWED;
  if (std::strcmp(name, "BorderlessFullscreen") == 0) return WINDOW_MODE_INDEX_BORDERLESS_FULLSCREEN;
  return WINDOW_MODE_INDEX_UNKNOWN;
}

void ReadWindowModeSettings(WindowModeSettings& s, XmlNode element) {
  s = WindowModeSettings{};
  s.y = MainWindow::CaptionHeight();
  if (!element) return;
  const XmlAttribute mode = element.Attribute("WindowMode");
  s.mode = mode ? WindowModeFromName(mode.Value()) : WINDOW_MODE_INDEX_WINDOWED;
  // What is written as TopMost comes back; DisableTopMost is the older key of the same flag.
  s.disableTopMost = element.GetBoolAttribute("DisableTopMost", false) || element.GetBoolAttribute("TopMost", false);
  XmlNode pre = element.Child("PreFullscreen");
  s.maximized = pre.GetBoolAttribute("IsMaximized", false);
  XmlNode rect = pre.Child("ClientRect");
  s.x = rect.GetIntAttribute("X", 0);
  s.y = rect.GetIntAttribute("Y", MainWindow::CaptionHeight());
  s.width = static_cast<u32>(rect.GetIntAttribute("Width", 1024));
  s.height = static_cast<u32>(rect.GetIntAttribute("Height", 768));
}

void WriteWindowModeSettings(const WindowModeSettings& s, XmlNode element) {
  XmlNode pre = element.AppendChild("PreFullscreen");
  XmlNode rect = pre.AppendChild("ClientRect");
  rect.AppendAttribute("X", static_cast<int>(s.x));
  rect.AppendAttribute("Y", static_cast<int>(s.y));
  rect.AppendAttribute("Width", static_cast<int>(s.width));
  rect.AppendAttribute("Height", static_cast<int>(s.height));
  pre.AppendAttribute("IsMaximized", s.maximized ? "true" : "false");
  element.AppendAttribute("WindowMode", WindowModeName(s.mode));
  if (s.disableTopMost) element.AppendAttribute("TopMost", "true");
}

bool IsPlacementUsable(const WindowModeSettings& s, bool skipCaptionCheck) {
  if (s.mode > WINDOW_MODE_INDEX_BORDERLESS_FULLSCREEN) return false;
  const i32 cx = s.x + static_cast<i32>(s.width / 2), cy = s.y + static_cast<i32>(s.height / 2);
  if (!OutputAt(cx, cy)) return false;
  if (skipCaptionCheck) return true;
  const i32 caption = MainWindow::CaptionHeight();
  const i32 top = s.y - caption, bottom = s.y;
  LockGuard<CriticalSection> lock(VideoOutput::Lock());
  for (u32 i = 0; i < VideoOutput::Count(); ++i) {
    const VideoOutput* out = VideoOutput::At(i);
    if (!out->valid) continue;
    const i32 lo = top > out->desktop.y ? top : out->desktop.y;
    const i32 hi = bottom < out->desktop.y + out->desktop.height ? bottom : out->desktop.y + out->desktop.height;
    if (hi - lo >= caption / 2) return true;
  }
  return false;
}

WindowModeController::WindowModeController(MainWindow& window) : m_window(window) {
  i32 w = 0, h = 0;
  window.GetClientSize(w, h);
  m_clientWidth = static_cast<u32>(w);
  m_clientHeight = static_cast<u32>(h);
  m_mode = window.GetWindowMode();
}

bool WindowModeController::ChangeMode(const DeviceMode& device, u32 mode) {
  if (m_busy) return false;
  m_busy = true;
  CORE_LOG(LOG_INFO, "ChangeMode(DeviceMode(%d, %d, %d, %d), %s, prevMode: %s)", device.width, device.height,
           device.third, device.fourth, WindowModeName(mode), WindowModeName(m_mode));
  if (mode > WINDOW_MODE_INDEX_UNKNOWN) mode = m_mode;
  const u32 previous = m_mode;
  m_mode = mode;
  if (previous == WINDOW_MODE_INDEX_WINDOWED && mode != WINDOW_MODE_INDEX_WINDOWED) {
    m_window.GetClientRect(m_savedPlacement);
    m_placementSaved = true;
  }
  ScreenRect rect;
  u32 flags = 0;
  if (mode != WINDOW_MODE_INDEX_WINDOWED) {
    m_window.SetShowState(ShowState::Normal);
    VideoOutput* out = m_window.GetOutput();
    if (!out) out = VideoOutput::GetPrimary();
    {
      LockGuard<CriticalSection> lock(VideoOutput::Lock());
      rect = out->desktop;
    }
    CORE_LOG(LOG_INFO, "OutputRect: {x: %d, y: %d, width: %d, height: %d}", rect.x, rect.y, rect.width, rect.height);
    m_window.SetSizeAndMode(rect.width, rect.height, WINDOW_MODE_BORDERLESS);
  } else {
    rect.width = Clamp(device.width, m_window.minClientWidth, kMaxWindowedSide);
    rect.height = Clamp(device.height, m_window.minClientHeight, kMaxWindowedSide);
    if (previous != WINDOW_MODE_INDEX_WINDOWED && m_placementSaved) {
      const ScreenPoint offset = WorkAreaOffset(m_savedPlacement.x, m_savedPlacement.y);
      rect.x = m_savedPlacement.x + offset.x;
      rect.y = m_savedPlacement.y + offset.y;
      // Back from full screen the saved windowed size wins over the request.
      rect.width = m_savedPlacement.width;
      rect.height = m_savedPlacement.height;
      flags = kReshapeFromFullscreen;
    } else {
      flags = kReshapeKeepPosition;
    }
    m_window.SetSizeAndMode(rect.width, rect.height, WINDOW_MODE_WINDOWED);
  }
  CORE_LOG(LOG_INFO, "WorkRect for reshape: {x: %d, y: %d, width: %d, height: %d, flags: %d}", rect.x, rect.y,
           rect.width, rect.height, flags);
  if (mode != WINDOW_MODE_INDEX_WINDOWED || flags == kReshapeFromFullscreen)
    m_window.SetClientRect(rect, 0);
  else
    m_window.SetClientRect(rect, RESHAPE_SIZE_ONLY);
  i32 w = 0, h = 0;
  m_window.GetClientSize(w, h);
  m_clientWidth = static_cast<u32>(w);
  m_clientHeight = static_cast<u32>(h);
  for (const ListenerEntry& l : m_listeners) l.fn(l.user, m_window);
  UpdateTopMost(m_window.IsActive());
  m_busy = false;
  return true;
}

bool WindowModeController::RestoreWindowPlacement(const WindowModeSettings& s, bool skipCaptionCheck) {
  if (!IsPlacementUsable(s, skipCaptionCheck)) return false;
  m_disableTopMost = s.disableTopMost;
  const ScreenPoint offset = WorkAreaOffset(s.x, s.y);
  m_window.SetClientRect({s.x + offset.x, s.y + offset.y, 0, 0}, RESHAPE_POSITION_ONLY);
  if (s.mode != WINDOW_MODE_INDEX_WINDOWED) {
    // The windowed rectangle of the settings is where a later switch back goes.
    m_window.SetClientRect({s.x + offset.x, s.y + offset.y, static_cast<i32>(s.width), static_cast<i32>(s.height)}, 0);
    return ChangeMode(s.deviceMode, s.mode);
  }
  m_window.SetClientRect({0, 0, static_cast<i32>(s.width), static_cast<i32>(s.height)}, RESHAPE_SIZE_ONLY);
  m_window.SetShowState(s.maximized ? ShowState::Maximized : ShowState::Normal);
  i32 w = 0, h = 0;
  m_window.GetClientSize(w, h);
  m_clientWidth = static_cast<u32>(w);
  m_clientHeight = static_cast<u32>(h);
  return true;
}

bool WindowModeController::ApplyWindowSize(const WindowModeSettings& s, bool skipCaptionCheck) {
  if (!IsPlacementUsable(s, skipCaptionCheck)) return false;
  VideoOutput* out = OutputAt(s.x + static_cast<i32>(s.width / 2), s.y + static_cast<i32>(s.height / 2));
  if (!out) out = VideoOutput::GetPrimary();
  ScreenRect display, work;
  {
    LockGuard<CriticalSection> lock(VideoOutput::Lock());
    display = out->desktop;
    work = out->work;
  }
  ScreenRect size{0, 0, static_cast<i32>(s.width), static_cast<i32>(s.height)};
  if (s.mode != WINDOW_MODE_INDEX_WINDOWED)
    size = {0, 0, display.width, display.height};
  else if (s.maximized)
    size = {0, 0, work.width, work.height};
  m_window.SetClientRect(size, RESHAPE_SIZE_ONLY);
  return true;
}

void WindowModeController::UpdateTopMost(bool active) {
  const bool debuggerRule = IsDebuggerAttached() && RenderWindow_DisableTopMostWhenDebuggerAttached.Int() != 0;
  m_topMost = active && m_mode == WINDOW_MODE_INDEX_BORDERLESS_FULLSCREEN && !m_disableTopMost && !m_suppressTopMost &&
              !debuggerRule;
  m_window.SetTopMost(m_topMost);
}

void WindowModeController::OnDisplayChanged() {
  if (m_mode == WINDOW_MODE_INDEX_BORDERLESS_FULLSCREEN)
    ChangeMode(DeviceMode{}, WINDOW_MODE_INDEX_BORDERLESS_FULLSCREEN);
}
