/*
 * Switches the main window between windowed and borderless, and keeps the render device's swap
 * chain matched to it. Saved settings are read from XML, checked by IsPlacementUsable and put into
 * effect by RestoreWindowPlacement, which goes through ChangeMode for a full-screen mode.
 * ChangeMode remembers the windowed rectangle, reshapes the window, brings the swap chain to the
 * new size, tells the listeners and refreshes the top-most state, all with the rendering thread
 * paused if there is a device. The functions share the one record behind State(), whose flags also
 * decide whether the window may be top-most.
 */
#include "Engine/App/WindowMode.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Platform/Backend.h"
#include "Core/Platform/Platform.h"
#include "Core/Platform/SystemInfo.h"
#include "Core/Platform/VideoOutput.h"
#include "Rend/RenderDevice.h"

namespace {

CVar RenderWindow_DisableTopMostWhenDebuggerAttached("RenderWindow.DisableTopMostWhenDebuggerAttached", CVAR_INT, "1");

const char* const kModeNames[2] = {"Windowed", "BorderlessFullscreen"};
// Upper limit for each side of a window sized from a DeviceMode; a requested width of 10000
// becomes 8192.
constexpr i32 kMaxWindowedSide = 8192;

// The record is built on first use, so it does not depend on the order in which static objects of
// the program are set up.
WindowModeState& State() {
  static WindowModeState state;
  return state;
}

// Offset of the work area from the corner of the display that holds the point (none off every display).
ScreenPoint WorkAreaOffset(i32 x, i32 y) {
  VideoOutput* output = VideoOutput::FromPoint(x, y);
  if (!output) return {0, 0};
  const ScreenRect desktop = output->GetDesktopRect();
  const ScreenRect work = output->GetWorkRect();
  return {work.x - desktop.x, work.y - desktop.y};
}

// A window that reports no display is treated as being on the primary one.
VideoOutput* OutputOf(const MainWindow& window) {
  VideoOutput* output = window.GetOutput();
  return output ? output : VideoOutput::GetPrimary();
}

i32 Clamp(i32 v, i32 lo, i32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

const char* WindowModeName(u32 mode) { return mode < 2 ? kModeNames[mode] : "Unknown"; }

u32 WindowModeFromName(StringView name) {
  for (u32 i = 0; i < 2; ++i)
    if (StringView(kModeNames[i]) == name) return i;
  return UnknownWindowMode;
}

WindowModeState& MainWindowModeState() { return State(); }

// Puts each field back by hand, listeners included, so a field added to WindowModeState needs a
// line here too.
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

void ReadWindowModeSettings(WindowModeSettings& s, XmlNode element) {
  s = WindowModeSettings{};
  // The client area starts one caption height down, so that the title bar above it is not cut off
  // by the top of the screen.
  s.clientRect.y = MainWindow::CaptionHeight();
  if (!element) return;
  const XmlAttribute mode = element.Attribute("WindowMode");
  // A missing attribute means Windowed, but a text outside the name table gives 2, which
  // IsPlacementUsable then rejects.
  s.mode = mode ? WindowModeFromName(mode.Value()) : static_cast<u32>(Windowed);
  // What is written as TopMost comes back; DisableTopMost is the older key of the same flag.
  s.disableTopMost = element.GetBoolAttribute("DisableTopMost", false) || element.GetBoolAttribute("TopMost", false);
  // The nodes are not tested before use: a missing PreFullscreen or ClientRect relies on a null
  // node handing back the defaults passed in.
  XmlNode pre = element.Child("PreFullscreen");
  s.maximized = pre.GetBoolAttribute("IsMaximized", false);
  XmlNode rect = pre.Child("ClientRect");
  s.clientRect.x = rect.GetIntAttribute("X", 0);
  s.clientRect.y = rect.GetIntAttribute("Y", MainWindow::CaptionHeight());
  s.clientRect.width = rect.GetIntAttribute("Width", 1024);
  s.clientRect.height = rect.GetIntAttribute("Height", 768);
}

void WriteWindowModeSettings(const WindowModeSettings& s, XmlNode element) {
  XmlNode pre = element.AppendChild("PreFullscreen");
  XmlNode rect = pre.AppendChild("ClientRect");
  rect.AppendAttribute("X", static_cast<int>(s.clientRect.x));
  rect.AppendAttribute("Y", static_cast<int>(s.clientRect.y));
  rect.AppendAttribute("Width", static_cast<int>(s.clientRect.width));
  rect.AppendAttribute("Height", static_cast<int>(s.clientRect.height));
  pre.AppendAttribute("IsMaximized", s.maximized ? "true" : "false");
  element.AppendAttribute("WindowMode", WindowModeName(s.mode));
  if (s.disableTopMost) element.AppendAttribute("TopMost", "true");
}

bool IsPlacementUsable(const WindowModeSettings& settings, bool skipCaptionCheck) {
  if (settings.mode > BorderlessFullscreen) return false;
  const ScreenRect& r = settings.clientRect;
  // Testing the centre alone accepts a window that hangs partly over an edge, but not one left on
  // a display that has been unplugged.
  const ScreenPoint centre = r.Centre();
  if (!VideoOutput::FromPoint(centre.x, centre.y)) return false;
  const i32 caption = MainWindow::CaptionHeight();
  if (skipCaptionCheck || caption <= 0) return true;  // no window frames
  // The band is the strip where the title bar sits, directly above the client area. It is computed
  // in 64 bits because a saved Y near the lowest integer would overflow when the caption height is
  // taken off.
  const i64 bandTop = static_cast<i64>(r.y) - caption;
  const i64 bandBottom = r.y;
  for (u32 i = 0; i < VideoOutput::Count(); ++i) {
    VideoOutput* output = VideoOutput::At(i);
    if (!output || !output->valid) continue;
    const ScreenRect d = output->GetDesktopRect();
    const i64 top = bandTop > d.y ? bandTop : d.y;
    const i64 bottom = bandBottom < static_cast<i64>(d.y) + d.height ? bandBottom : static_cast<i64>(d.y) + d.height;
    // Doubling avoids the rounding of caption / 2. With a caption of 30 and a display starting at
    // 0, a client Y of 15 leaves 15 visible rows, and 30 >= 30 passes; a Y of 10 leaves 10, and 20
    // fails. A display that does not meet the band gives zero or a negative difference and fails
    // as well.
    if ((bottom - top) * 2 >= caption) return true;
  }
  return false;
}

// Changes neither the position, the mode nor the stored state; it only gives the window the size
// that its saved mode will need.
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
  // Refused before anything is paused or saved, so a nested call leaves the outer switch
  // undisturbed.
  if (s.changing) return false;
  s.changing = true;
  const u32 previous = window.GetWindowMode();
  CORE_LOG(LOG_INFO, "ChangeMode(DeviceMode(%d, %d, %d, %d), %s, prevMode: %s)", deviceMode.width, deviceMode.height,
           deviceMode.reserved0, deviceMode.reserved1, WindowModeName(mode), WindowModeName(previous));
  // Has to come before the comparisons below, which would otherwise take an out-of-range mode for
  // a full-screen one.
  if (mode > UnknownWindowMode) mode = previous;
  // The rendering thread must not present into a swap chain whose window is being reshaped.
  RenderDevice* device = RenderDevice::Get();
  if (device) RenderingThread::Pause();
  // Saved only on the way out of Windowed and before the window is touched. A switch between two
  // other modes must not replace the windowed rectangle with one that covers the display.
  if (previous == Windowed && mode != Windowed) {
    window.GetClientRect(s.savedClientRect);
    s.savedMaximized = window.GetShowState() == ShowState::Maximized;
    s.savedPlacementValid = true;
  }
  // Done before the reshape, so that the size is later brought up to date on the chain that stays
  // in use.
  if (device && device->GetSwapChain() && device->GetSwapChain()->FlipModel() != SwapChainNeedsFlipModel())
    RecreateWindowSwapChain(window);
  ScreenRect rect;
  if (mode != Windowed) {
    // A maximized window is returned to normal first, and only then given the display's exact
    // rectangle. The qualified call runs PlatformWindow's own version even if MainWindow overrides
    // it.
    window.PlatformWindow::SetShowState(ShowState::Normal);
    rect = OutputOf(window)->GetDesktopRect();
    CORE_LOG(LOG_INFO, "OutputRect: {x: %d, y: %d, width: %d, height: %d}", rect.x, rect.y, rect.width, rect.height);
    window.SetSizeAndMode(rect.width, rect.height, mode);
    window.Move({rect.x, rect.y});
  } else if (previous != Windowed && s.savedPlacementValid) {
    // Back from full screen: the windowed place and size saved when the window left it, moved onto the
    // work area of the display under it.
    const ScreenPoint offset = WorkAreaOffset(s.savedClientRect.x, s.savedClientRect.y);
    rect = {s.savedClientRect.x + offset.x, s.savedClientRect.y + offset.y, s.savedClientRect.width,
            s.savedClientRect.height};
    window.SetSizeAndMode(rect.width, rect.height, Windowed);
    window.Move({rect.x, rect.y});
  } else {
    // Reached when the window is already windowed, or when no windowed placement was ever saved.
    // Only here does the requested DeviceMode decide the size, and the position is left alone.
    rect.width = Clamp(deviceMode.width, window.minClientWidth, kMaxWindowedSide);
    rect.height = Clamp(deviceMode.height, window.minClientHeight, kMaxWindowedSide);
    window.SetSizeAndMode(rect.width, rect.height, Windowed);
  }
  CORE_LOG(LOG_INFO, "WorkRect for reshape: {x: %d, y: %d, width: %d, height: %d}", rect.x, rect.y, rect.width,
           rect.height);
  // The reshape reports the new size to the window's listeners; without one the swap chain is brought
  // to the client area here, so it never keeps the old mode's size.
  if (device) SyncSwapChainToClient(window);
  // Listeners run while `changing` is still set and rendering is still paused, so a listener that
  // calls ChangeMode gets false.
  s.onModeChanged.Invoke(&window);
  // Comes after SetSizeAndMode because the decision reads the window's current mode.
  UpdateTopMost(window, window.IsActive());
  if (device) RenderingThread::Resume();
  s.changing = false;
  return true;
}

bool RestoreWindowPlacement(MainWindow& window, const WindowModeSettings& settings) {
  if (!IsPlacementUsable(settings)) return false;
  WindowModeState& s = State();
  // Stored before the mode switch, since ChangeMode ends by working out the top-most state from
  // this flag.
  s.disableTopMost = settings.disableTopMost;
  const ScreenPoint offset = WorkAreaOffset(settings.clientRect.x, settings.clientRect.y);
  // The move comes first because ChangeMode covers the display that the window reports as its own.
  window.Move({settings.clientRect.x + offset.x, settings.clientRect.y + offset.y});
  if (settings.mode != Windowed) {
    if (!ChangeMode(window, settings.deviceMode, settings.mode)) return false;
    // The settings' windowed rectangle is where a later switch back goes.
    s.savedClientRect = settings.clientRect;
    s.savedMaximized = settings.maximized;
    s.savedPlacementValid = true;
    return true;
  }
  window.Reshape({0, 0, settings.clientRect.width, settings.clientRect.height}, RESHAPE_SIZE_ONLY);
  window.PlatformWindow::SetShowState(settings.maximized ? ShowState::Maximized : ShowState::Normal);
  return true;
}

// Callers pass the active state in, and the whole condition is worked out afresh on each call, so
// a changed flag takes effect at the next call and not before.
void UpdateTopMost(MainWindow& window, bool active) {
  const WindowModeState& s = State();
  // The backend's answer, so that a test can stand in for the debugger.
  const bool debuggerRule =
      Platform::Backend().IsDebuggerAttached() && RenderWindow_DisableTopMostWhenDebuggerAttached.Int() != 0;
  const bool topMost = active && window.GetWindowMode() == BorderlessFullscreen && !s.disableTopMost &&
                       !s.suppressTopMost && !debuggerRule;
  window.SetTopMost(topMost);
}

bool SwapChainNeedsFlipModel() {
  // The device tears exactly when it presents in flip model, so a window's own request for flip model
  // cannot change the answer.
  const RenderDevice* device = RenderDevice::Get();
  return device && device->Caps().flipModelPresent;
}

SwapChain* CreateWindowSwapChain(MainWindow& window) {
  RenderDevice* device = RenderDevice::Get();
  if (!device) return nullptr;
  return device->CreateSwapChain(window, SwapChainNeedsFlipModel());
}

// ChangeMode calls this inside its own pause, so Pause and Resume are used as nested pairs here.
// The GPU has to be idle because frames in flight may still use the old chain's buffers.
SwapChain* RecreateWindowSwapChain(MainWindow& window) {
  RenderDevice* device = RenderDevice::Get();
  if (!device) return nullptr;
  RenderingThread::Pause();
  device->WaitForGpuIdle();
  SwapChain* fresh = device->RecreateSwapChain(window, SwapChainNeedsFlipModel());
  RenderingThread::Resume();
  return fresh;
}

bool SyncSwapChainToClient(MainWindow& window) {
  RenderDevice* device = RenderDevice::Get();
  SwapChain* swapChain = device ? device->GetSwapChain() : nullptr;
  // A minimized window has no useful client size, so the chain keeps its last one; the size test
  // below turns away empty areas for the same reason.
  if (!swapChain || window.GetShowState() == ShowState::Minimized) return false;
  i32 width = 0, height = 0;
  window.GetClientSize(width, height);
  if (width <= 0 || height <= 0) return false;
  // Equal sizes return before the pause, which makes repeated calls cheap and lets ChangeMode call
  // this even if a size event has already done the work.
  if (swapChain->Width() == static_cast<u32>(width) && swapChain->Height() == static_cast<u32>(height)) return false;
  RenderingThread::Pause();
  device->WaitForGpuIdle();
  device->ResizeSwapChain(static_cast<u32>(width), static_cast<u32>(height));
  RenderingThread::Resume();
  return true;
}
