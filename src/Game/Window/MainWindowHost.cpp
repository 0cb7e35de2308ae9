/*
 * Owns the client's main window from creation to release and keeps its placement, swap chain and
 * render resolution in step. Creation reads the saved placement and sizes the window, opening then
 * applies position and mode and shows it, and release writes the placement back. Mode requests
 * wait in `m_pending` until `ApplyPendingModeChange` passes them to `ChangeMode`. Resizes, mode
 * changes and the first placement all end in `OnBackBufferResized`, which settles the render size,
 * the scene's copy and the UI reload. Window and platform events arrive through static callbacks
 * that carry the host as their user pointer, so they have to be removed before the host goes away.
 */
#include "Game/Window/MainWindowHost.h"

#include <cstdio>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CmdArgs.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Console/CVar.h"
#include "Core/Platform/HeadlessBackend.h"
#include "Core/Platform/Platform.h"
#include "Core/Platform/PlatformEvents.h"
#include "Core/Text/Parse.h"
#include "Core/Text/String.h"
#include "Core/Xml/XmlDocument.h"
#include "Rend/RenderDevice.h"

namespace {
MainWindowHost* g_host = nullptr;
// A longer option is cut to this length, not rejected.
constexpr u32 kMaxConfigPathChars = 260;
constexpr u32 kEventQuit = 2;
constexpr u32 kUiReloadResolutionChanged = 3;

// `BindSwapChain` installs this for both present callbacks of the chain.
void PresentNothing(void*) {}

// The mode as an unsigned number; a negative one cannot name a mode.
u32 ParseModeNumber(StringView text) {
  // "-1" becomes ~0u, which the `mode >= 2` test in `QueueModeChange` rejects, while "-0" is still
  // plain 0.
  if (text.len && text.ptr[0] == '-') return ParseUnsigned(StringView(text.ptr + 1, text.len - 1)) ? ~0u : 0u;
  if (text.len && text.ptr[0] == '+') return ParseUnsigned(StringView(text.ptr + 1, text.len - 1));
  return ParseUnsigned(text);
}

// The first top-level element whose name is exactly "Windows".
XmlNode FindWindowsRoot(const XmlDocument& doc) {
  // Only direct children of the document root are looked at, and the comparison is case-sensitive.
  // Without a match the empty node is returned, so the caller's `Child("MainWindow")` finds
  // nothing and the fallback placement is used.
  for (XmlNode n = doc.Root().FirstChild(); n; n = n.NextSibling())
    if (n.IsElement() && std::strcmp(n.Name(), "Windows") == 0) return n;
  return XmlNode();
}

// 16777216 in either direction. Negative positions stay valid, since a display may lie left of or
// above the primary one, and adding a side of at most 8192 stays far from i32 overflow.
constexpr i32 kMaxCoordinate = 1 << 24;
i32 ClampCoordinate(i32 v) { return v < -kMaxCoordinate ? -kMaxCoordinate : v > kMaxCoordinate ? kMaxCoordinate : v; }
// The limit is applied while the value is still unsigned, so 4294967295 becomes 8192 and not -1.
// There is no lower limit here: 0 passes through.
i32 ClampSide(u32 v) { return static_cast<i32>(v > MainWindowHost::kMaxSide ? MainWindowHost::kMaxSide : v); }

// Knows forward slashes only, so backslashes have to be converted first. "C:/a.xml" is absolute;
// "C:a.xml" is not and would be joined to the current folder.
bool IsAbsoluteConfigPath(StringView p) {
  if (p.len >= 3 && ((p.ptr[0] >= 'A' && p.ptr[0] <= 'Z') || (p.ptr[0] >= 'a' && p.ptr[0] <= 'z')) && p.ptr[1] == ':' &&
      p.ptr[2] == '/')
    return true;
  // A leading pair of slashes, and on this platform any leading slash.
  return p.len >= 1 && p.ptr[0] == '/';
}
}  // namespace

// The `::` picks the free function as the default switch; the plain name would find the member
// `ChangeMode`.
MainWindowHost::MainWindowHost() : m_switchMode(::ChangeMode) {
  // A second host while one exists traps here, before it can replace `g_host` or register
  // callbacks.
  CORE_CHECK(g_host == nullptr);
  g_host = this;
  PlatformLayer::Get().AddFocusCallback(OnPlatformFocus, this);
  PlatformLayer::Get().AddNetworkSuspendCallback(OnNetwork, this);
  PlatformLayer::Get().AddInputDeviceCallback(OnInputDevice, this);
  // Starts from the real focus state, so a first callback that merely repeats it is ignored by
  // `OnPlatformFocus`.
  m_lastFocus = PlatformLayer::Get().HasFocus();
}

MainWindowHost::~MainWindowHost() {
  // Goes first because ending the session and saving the placement still need the window and the
  // host's state.
  ReleaseMainWindow();
  PlatformLayer::Get().RemoveFocusCallbacks(this);
  PlatformLayer::Get().RemoveNetworkSuspendCallbacks(this);
  PlatformLayer::Get().RemoveInputDeviceCallbacks(this);
  MainWindowModeState().onModeChanged.Remove(this);
  g_host = nullptr;
}

MainWindowHost* MainWindowHost::Get() { return g_host; }

// An option such as "cfg\windows.xml" becomes "cfg/windows.xml" under `currentDir`, "C:\w.xml"
// becomes "C:/w.xml" and is returned as it is, and an empty option gives "windows.xml" under
// `userDir`.
FilePath MainWindowHost::ResolveWindowsConfigPath(StringView option, StringView currentDir, StringView userDir) {
  if (option.len == 0) return FilePath::Join(userDir, StringView("windows.xml"));
  FilePath path;
  path.Assign(option.ptr, option.len > kMaxConfigPathChars ? kMaxConfigPathChars : option.len);
  char* p = path.Data();
  // Has to run before the absolute test, which does not recognise backslashes.
  for (u32 i = 0; i < path.Length(); ++i)
    if (p[i] == '\\') p[i] = '/';
  if (IsAbsoluteConfigPath(path.View())) return path;
  return FilePath::Join(currentDir, path.View());
}

// ---- Window stage

bool MainWindowHost::CreateMainWindow(StringView productName) {
  CORE_CHECK(m_window == nullptr);
  NativeWindowDesc desc;
  const i32 caption = MainWindow::CaptionHeight();
  // The rectangle describes the client area, so it starts one caption height down to keep the
  // title bar on the screen. With a caption of 30 the client begins at y = 30; a caption of zero
  // or less gives y = 0.
  desc.clientRect = {0, caption > 0 ? caption : 0, 1280, 720};
  MainWindow* window = MainWindow::Create(desc);
  if (!window) {
    CORE_LOG(LOG_FATAL, "Can't create main window");
    return false;
  }
  // Set before `LoadWindowPlacement`, which traps without a window.
  m_window = window;
  MainWindow::Set(window);
  // Without a render device no chain is bound, and `OnBackBufferResized` uses the client size
  // instead.
  if (RenderDevice::Get()) BindSwapChain(CreateWindowSwapChain(*window));
  char title[256];
  // The product name is printed by length because a `StringView` need not end in a null. A title
  // too long for the buffer is cut.
  std::snprintf(title, sizeof(title), "%.*s %s", static_cast<int>(productName.len), productName.ptr, kVersionText);
  window->SetTitle(title);
  // Runs before `OnResized` is subscribed, so sizing the window here does not reach the resize
  // handler. The swap chain and render size catch up in `ApplyPlacementAndMode`.
  LoadWindowPlacement();

  window->onCloseRequested.Add(OnClose, this);
  window->onFocusChanged.Add(OnFocus, this);
  window->onMouseLeft.Add(OnPointerLeft, this);
  window->onResized.Add(OnResized, this);
  PlatformEvents::Connect(*window);
  return true;
}

bool MainWindowHost::OpenMainWindow(StringView productName) {
  if (!CreateMainWindow(productName)) return false;
  // Position and mode are settled before the window is shown, and the loading screen is begun
  // before the splash fades.
  ApplyPlacementAndMode();
  if (m_hooks.beginLoadingScreen) m_hooks.beginLoadingScreen(m_hooks.user);
  if (m_hooks.splashFadeOut) m_hooks.splashFadeOut(m_hooks.user);
  const ShowState show = m_window->GetShowState();
  // Only a minimized or hidden window is changed, so one that was restored maximized stays
  // maximized.
  if (show == ShowState::Minimized || show == ShowState::Hidden)
    m_window->PlatformWindow::SetShowState(ShowState::Normal);
  // Brought to the foreground: the headless window takes the focus.
  if (&Platform::Backend() == static_cast<IPlatformBackend*>(&Platform::Headless()))
    Platform::Headless().RaiseFocus(m_window->GetNativeHandle(), true);
  if (m_hooks.splashJoin) m_hooks.splashJoin(m_hooks.user);
  StartInputSession();
  return true;
}

// An empty `cl_inputSession` means no session. A file that cannot be read or parsed is logged and
// the window still opens.
void MainWindowHost::StartInputSession() {
  const StringView name(cl_inputSession.GetString());
  if (name.len == 0) return;
  u8* text = nullptr;
  u64 size = 0;
  if (!FileSystem::ReadWholeFile(name, &text, &size)) {
    CORE_LOG(LOG_ERROR, "Input session '%s': the file cannot be read", cl_inputSession.GetString());
    return;
  }
  StaticString256_t error;
  const bool parsed = m_session.Parse(StringView(reinterpret_cast<const char*>(text), static_cast<u32>(size)), error);
  // Freed whether or not parsing succeeded, so the session must not depend on this buffer
  // afterwards.
  GlobalHeap::Free(text);
  if (!parsed) {
    CORE_LOG(LOG_ERROR, "Input session '%s': %s", cl_inputSession.GetString(), error.c_str());
    return;
  }
  CORE_LOG(LOG_INFO, "Input session '%s': %u lines", cl_inputSession.GetString(), m_session.LineCount());
  m_session.Start(m_window->GetNativeHandle());
}

void MainWindowHost::EndInputSession() {
  // A session that is not playing at this point is neither stopped nor reported.
  if (!m_session.Playing()) return;
  m_session.Stop();
  const InputSession::Counts& c = m_session.Played();
  CORE_LOG(LOG_INFO,
           "-- input session: %u of %u lines over %u frames: keys %u, mouse %u, window %u, console %u, tools %u",
           m_session.Delivered(), m_session.LineCount(), m_session.Frame(), c.keys, c.mouse, c.window, c.console,
           c.tools);
}

// Does nothing without a window, so the destructor may call it after an explicit release.
// Callbacks are removed before the teardown steps so that none of those steps can call back into
// the host.
void MainWindowHost::ReleaseMainWindow() {
  if (!m_window) return;
  EndInputSession();
  MainWindow* window = m_window;
  window->onCloseRequested.Remove(this);
  window->onFocusChanged.Remove(this);
  window->onMouseLeft.Remove(this);
  window->onResized.Remove(this);
  PlatformEvents::Disconnect(*window);
  // Must come before `m_window` is cleared, since saving reads the live window.
  SaveWindowPlacement();
  // Unbound before the device destroys the chain, so `m_swapChain` is not left pointing at a
  // destroyed object.
  BindSwapChain(nullptr);
  if (RenderDevice* device = RenderDevice::Get()) device->DestroySwapChain();
  m_window = nullptr;
  // The global pointer is cleared only if it still names this window.
  if (MainWindow::Get() == window) MainWindow::Set(nullptr);
  window->Release();
}

// ---- Placement

void MainWindowHost::RebuildPlacementFromWindow() {
  const WindowModeState& s = MainWindowModeState();
  i32 w = 0, h = 0;
  m_window->GetClientSize(w, h);
  m_placement.deviceMode = {w, h, 0, 0};
  // Outside windowed mode the live rectangle is the full-screen one, so the windowed rectangle
  // saved at the switch is taken when it is valid.
  if (m_window->GetWindowMode() != Windowed && s.savedPlacementValid) {
    m_placement.clientRect = s.savedClientRect;
    m_placement.maximized = s.savedMaximized;
  } else {
    m_window->GetClientRect(m_placement.clientRect);
    m_placement.maximized = m_window->GetShowState() == ShowState::Maximized;
  }
  m_placement.disableTopMost = s.disableTopMost;
}

void MainWindowHost::LoadWindowPlacement() {
  XmlDocument doc;
  // An empty path or a failed load passes null on, which leads to the borderless fallback.
  const bool loaded = m_configPath.Length() && doc.LoadFile(m_configPath.View());
  LoadWindowPlacement(loaded ? &doc : nullptr);
}

void MainWindowHost::LoadWindowPlacement(const XmlDocument* doc) {
  CORE_CHECK(m_window != nullptr);
  XmlNode main;
  if (doc) main = FindWindowsRoot(*doc).Child("MainWindow");
  bool applied = false;
  if (main) {
    i32 w = 0, h = 0;
    m_window->GetClientSize(w, h);
    m_placement.deviceMode = {w, h, 0, 0};
    XmlAttribute modeText = main.Attribute("WindowMode");
    // A missing attribute means windowed; only an attribute that is present can lead to
    // `UnknownWindowMode`.
    m_placement.mode = modeText ? WindowModeFromName(StringView(modeText.Value())) : Windowed;
    // Written as "TopMost", read as "DisableTopMost" by older builds: either keeps the flag.
    m_placement.disableTopMost =
        main.GetBoolAttribute("DisableTopMost", false) || main.GetBoolAttribute("TopMost", false);
    // Missing elements are not an error: the getters' defaults then give an unmaximized 1024 x 768
    // client just below the caption.
    XmlNode pre = main.Child("PreFullscreen");
    m_placement.maximized = pre.GetBoolAttribute("IsMaximized", false);
    XmlNode rect = pre.Child("ClientRect");
    const i32 caption = MainWindow::CaptionHeight();
    // Held to what a window can be (the switch's windowed limit, coordinates no display reaches), so that
    // the placement tests and the window never work with sizes or positions the file merely claims.
    m_placement.clientRect.x = ClampCoordinate(rect.GetIntAttribute("X", 0));
    m_placement.clientRect.y = ClampCoordinate(rect.GetIntAttribute("Y", caption > 0 ? caption : 0));
    m_placement.clientRect.width = ClampSide(rect.GetUIntAttribute("Width", 1024));
    m_placement.clientRect.height = ClampSide(rect.GetUIntAttribute("Height", 768));
    // A "Resolution" element settles the render size. Without one, an unknown mode turns into
    // borderless with the size from "DeviceMode", or 0 x 0 if that is missing too. With a known
    // mode and no "Resolution", the render size is left alone.
    if (XmlNode res = main.Child("Resolution")) {
      SetSavedRenderResolution(res.GetUIntAttribute("Width", 0), res.GetUIntAttribute("Height", 0));
    } else if (m_placement.mode == UnknownWindowMode) {
      m_placement.mode = BorderlessFullscreen;
      XmlNode legacy = main.Child("DeviceMode");
      if (legacy)
        SetSavedRenderResolution(legacy.GetUIntAttribute("Width", 1024), legacy.GetUIntAttribute("Height", 768));
      else
        SetRenderResolution(0, 0);
    }
    applied = ApplyWindowSize(*m_window, m_placement);
  }
  // Reached without a "MainWindow" element or when `ApplyWindowSize` refuses the placement. The
  // mode is assigned after the rebuild because `RebuildPlacementFromWindow` fills in the rectangle
  // and flags but not the mode.
  if (!applied) {
    RebuildPlacementFromWindow();
    m_placement.mode = BorderlessFullscreen;
    ApplyWindowSize(*m_window, m_placement);
  }
}

void MainWindowHost::SetSavedRenderResolution(u32 width, u32 height) {
  // The scene target cannot be larger; a size the file claims beyond it would trap the renderer.
  if (width > kMaxRenderSide || height > kMaxRenderSide) {
    CORE_LOG(LOG_ERROR, "%s: render resolution {%u, %u} is out of range; the swap chain's size is used",
             m_configPath.c_str(), width, height);
    // Both sides are dropped even if one is in range: {20000, 1080} becomes {0, 0}, and
    // `OnBackBufferResized` then fills in the back buffer's size.
    width = height = 0;
  }
  SetRenderResolution(width, height);
}

void MainWindowHost::ApplyPlacementAndMode() {
  if (!m_window) return;
  // While this is set, resize events raised by the restore return early from
  // `OnBackBufferResized`. It has to be cleared before the explicit call below, or that call would
  // do nothing and the render size would stay stale.
  m_modeChangeInProgress = true;
  RestoreWindowPlacement(*m_window, m_placement);
  m_modeChangeInProgress = false;
  SyncSwapChainToClient();
  OnBackBufferResized();
}

bool MainWindowHost::SaveWindowPlacement() const {
  if (!m_window || m_configPath.Length() == 0) return false;
  const WindowModeState& s = MainWindowModeState();
  ScreenRect rect;
  bool maximized;
  // The same choice as in `RebuildPlacementFromWindow`: closing in full screen keeps the windowed
  // rectangle for the next toggle.
  if (m_window->GetWindowMode() != Windowed && s.savedPlacementValid) {
    rect = s.savedClientRect;
    maximized = s.savedMaximized;
  } else {
    m_window->GetClientRect(rect);
    maximized = m_window->GetShowState() == ShowState::Maximized;
  }
  XmlDocument doc;
  XmlNode main = doc.CreateRoot("Windows").AppendChild("MainWindow");
  // Taken from the live window and not from `m_placement`, so a mode changed during the run is
  // what gets stored.
  main.AppendAttribute("WindowMode", WindowModeName(m_window->GetWindowMode()));
  if (s.disableTopMost) main.AppendAttribute("TopMost", "true");
  XmlNode pre = main.AppendChild("PreFullscreen");
  pre.AppendAttribute("IsMaximized", maximized ? "true" : "false");
  XmlNode client = pre.AppendChild("ClientRect");
  client.AppendAttribute("X", rect.x);
  client.AppendAttribute("Y", rect.y);
  client.AppendAttribute("Width", rect.width);
  client.AppendAttribute("Height", rect.height);
  XmlNode res = main.AppendChild("Resolution");
  res.AppendAttribute("Width", m_renderWidth);
  res.AppendAttribute("Height", m_renderHeight);
  if (!doc.SaveFile(m_configPath.View(), "  ")) {
    CORE_LOG(LOG_ERROR, "Can't write '%s'", m_configPath.c_str());
    return false;
  }
  return true;
}

// Compares only the top-left corners: a client at {0, 0} on an output that starts at {1920, 0} is
// moved to {1920, 0}. A difference in size alone is ignored.
void MainWindowHost::PostInit() {
  if (!m_window || m_window->GetWindowMode() != BorderlessFullscreen) return;
  VideoOutput* output = m_window->GetOutput();
  if (!output) {
    CORE_LOG(LOG_WARNING, "Can't get videoOutput for window");
    return;
  }
  ScreenRect client, desktop = output->GetDesktopRect();
  m_window->GetClientRect(client);
  if (client.x == desktop.x && client.y == desktop.y) return;
  CORE_LOG(
      LOG_WARNING,
      "Detected fullscreen[borderless] window position missmatch. Window {%i, %i, %d, %d}. Output {%i, %i, %d, %d}",
      client.x, client.y, client.width, client.height, desktop.x, desktop.y, desktop.width, desktop.height);
  m_window->Move({desktop.x, desktop.y});
}

// ---- Mode changes

void MainWindowHost::QueueModeChange(const CmdArgs& args) {
  // The count includes the command's own name, so 3 means name, width and height.
  if (args.Count() < 3) {
    ConsolePrint("Usage: /%s <width> <height> [0 - Windowed, 1 - BorderlessFullscreen]", args.ArgText(0));
    return;
  }
  const u32 width = ParseUnsigned(args.Arg(1));
  const u32 height = ParseUnsigned(args.Arg(2));
  u32 mode;
  if (args.Count() > 3) {
    StringView text = args.Arg(3);
    mode = IsPlainNumberText(text) ? ParseModeNumber(text) : WindowModeFromName(text);
  } else {
    // Without a mode word the current mode is kept, or the loaded placement's mode if there is no
    // window yet.
    mode = m_window ? m_window->GetWindowMode() : m_placement.mode;
  }
  if (mode >= 2) {
    CORE_LOG(LOG_ERROR, "Invalid window mode '%s'", args.ArgText(3));
    return;
  }
  // Both limits are inclusive, 320 to 8192, which also keeps the casts to i32 in `ChangeMode` in
  // range.
  if (width < kMinSide || width > kMaxSide || height < kMinSide || height > kMaxSide) {
    CORE_LOG(LOG_ERROR, "Invalid resolution {x: %d, y: %d}", static_cast<int>(width), static_cast<int>(height));
    return;
  }
  // A single slot: a later request replaces one that has not been applied yet.
  m_pending = {mode, width, height, false, true};
}

void MainWindowHost::QueueToggleFullscreen() {
  if (!m_window) return;
  if (m_window->GetWindowMode() != Windowed) {
    const WindowModeState& s = MainWindowModeState();
    ScreenRect rect;
    bool maximized;
    // Without a valid saved rectangle, the full-screen client size becomes the windowed size.
    if (s.savedPlacementValid) {
      rect = s.savedClientRect;
      maximized = s.savedMaximized;
    } else {
      m_window->GetClientRect(rect);
      maximized = m_window->GetShowState() == ShowState::Maximized;
    }
    m_pending = {Windowed, static_cast<u32>(rect.width), static_cast<u32>(rect.height), maximized, true};
  } else {
    // 0 x 0 makes `ChangeMode` clear the render size, and `OnBackBufferResized` then replaces it
    // with the back buffer's size.
    m_pending = {BorderlessFullscreen, 0, 0, false, true};
  }
}

void MainWindowHost::ApplyPendingModeChange() {
  if (!m_pending.pending) return;
  // Cleared before the change runs, so a request queued during it waits for the next call instead
  // of being lost. A request that finds no window is dropped.
  m_pending.pending = false;
  if (!m_window) return;
  ChangeMode(m_pending.width, m_pending.height, m_pending.mode);
  // Runs after the windowed size is set and with the in-progress flag down, so a resize it raises
  // is handled normally. The qualified call runs `PlatformWindow`'s own version, whatever
  // `MainWindow` declares under that name.
  if (m_pending.maximizeAfterChange) m_window->PlatformWindow::SetShowState(ShowState::Maximized);
}

bool MainWindowHost::ChangeMode(u32 width, u32 height, u32 mode) {
  CORE_CHECK(m_window != nullptr);
  m_modeChangeInProgress = true;
  const DeviceMode size{static_cast<i32>(width), static_cast<i32>(height), 0, 0};
  // As in `ApplyPlacementAndMode`, resize events raised by the switch are held back until it is
  // over. On failure the render size keeps its old value.
  const bool ok = m_switchMode(*m_window, size, mode);
  m_modeChangeInProgress = false;
  if (!ok) {
    CORE_LOG(LOG_ERROR, "Can't change mode for main window.");
    return false;
  }
  // Set before `OnBackBufferResized`, which keeps it in borderless mode and overwrites it in
  // windowed mode.
  SetRenderResolution(width, height);
  SyncSwapChainToClient();
  OnBackBufferResized();
  return true;
}

void MainWindowHost::OnBackBufferResized() {
  if (m_modeChangeInProgress || !m_window) return;
  u32 bw, bh;
  if (m_swapChain) {
    bw = m_swapChain->Width();
    bh = m_swapChain->Height();
  } else {
    i32 w = 0, h = 0;
    m_window->GetClientSize(w, h);
    // A negative client size counts as 0, so the cast cannot produce a huge side.
    bw = static_cast<u32>(w > 0 ? w : 0);
    bh = static_cast<u32>(h > 0 ? h : 0);
  }
  // In windowed mode the render size equals the back buffer. In borderless mode a nonzero size is
  // kept: 1920 x 1080 requested on a 2560 x 1440 back buffer renders at 1920 x 1080, while the UI
  // is told 2560 x 1440.
  if (m_window->GetWindowMode() == Windowed || m_renderWidth == 0 || m_renderHeight == 0) SetRenderResolution(bw, bh);
  BindSwapChain(m_swapChain);
  m_sceneResolution = {m_renderWidth, m_renderHeight};
  // The UI reloads only when the back buffer itself changes. Changing just the render size in
  // borderless mode updates `m_sceneResolution` without a reload, and the first nonzero size
  // always differs from the initial 0 x 0.
  if (bw != m_lastBackBufferWidth || bh != m_lastBackBufferHeight) {
    m_lastBackBufferWidth = bw;
    m_lastBackBufferHeight = bh;
    PostUiReload(kUiReloadResolutionChanged, bw, bh);
  }
}

void MainWindowHost::PostUiReload(u32 reason, u32 width, u32 height) const {
  if (m_hooks.uiReload) m_hooks.uiReload(m_hooks.user, reason, width, height);
}

void MainWindowHost::LogInfo() const {
  if (!m_window) return;
  ScreenRect client;
  m_window->GetClientRect(client);
  ScreenRect outer = client;
  const i32 caption = MainWindow::CaptionHeight();
  // The outer rectangle adds only the caption: a client at y = 100 with height 720 and a caption
  // of 30 gives y = 70 and height 750.
  if (m_window->GetWindowMode() == Windowed && caption > 0) {
    outer.y -= caption;
    outer.height += caption;
  }
  const ShowState show = m_window->GetShowState();
  char rect[64], clientRect[64];
  std::snprintf(rect, sizeof(rect), "%d %d %d %d", outer.x, outer.y, outer.width, outer.height);
  std::snprintf(clientRect, sizeof(clientRect), "%d %d %d %d", client.x, client.y, client.width, client.height);
  char text[512];
  std::snprintf(text, sizeof(text),
                "{\n\t\"rect\": \"%s\",\n\t\"clientRect\": \"%s\",\n\t\"mode\": \"%s\",\n\t\"maximized\": "
                "%d,\n\t\"minimized\": %d\n}\n",
                rect, clientRect, WindowModeName(m_window->GetWindowMode()), show == ShowState::Maximized ? 1 : 0,
                show == ShowState::Minimized ? 1 : 0);
  CORE_LOG(LOG_INFO, "\"MainWindow\": %s", text);
}

void MainWindowHost::RefreshMinimized() { m_minimized = m_window && m_window->GetShowState() == ShowState::Minimized; }

// ---- MainWindowService

u32 MainWindowHost::GetWindowMode() const {
  CORE_CHECK(m_window != nullptr);
  return m_window->GetWindowMode();
}

ScreenRect MainWindowHost::GetOutputRect() const {
  CORE_CHECK(m_window != nullptr);
  VideoOutput* output = m_window->GetOutput();
  return output ? output->GetDesktopRect() : ScreenRect{};
}

VideoOutput* MainWindowHost::GetOutput() {
  CORE_CHECK(m_window != nullptr);
  // Shared by all callers and alive until the program ends, so the result is never null; anything
  // written to it would be seen by later callers.
  static VideoOutput empty;
  VideoOutput* output = m_window->GetOutput();
  if (!output) return &empty;
  VideoOutput::RefreshDisplayModes(output);
  return output;
}

// ---- Loading mark and the top-most rule

void MainWindowHost::SetLoadingMark(bool loading) {
  // The mark lives in the shared window-mode state, not in the host, so it can be set without a
  // window; the rule then has nothing to act on.
  MainWindowModeState().suppressTopMost = loading;
  ApplyTopMostRule();
}

void MainWindowHost::ApplyTopMostRule() {
  if (m_window) UpdateTopMost(*m_window, m_window->IsActive());
}

// ---- Cursor and activation

void MainWindowHost::ApplyCursorState(bool free, bool force) {
  // An inactive window must not capture the cursor. `OnActivationChange` applies the wanted state
  // when the focus returns.
  if (!m_window || !m_window->IsActive()) return;
  PlatformLayer& platform = PlatformLayer::Get();
  const bool current = platform.IsCursorVisible();
  // A free cursor is a visible one, so the platform's visibility stands for the current state.
  // `force` renews the clip even when nothing changed, but the cursor is still shown or hidden
  // only on a real difference.
  if (free == current && !force) return;
  ApplyCursorClip(free);
  if (free != current) {
    if (free)
      platform.ShowCursor();
    else
      platform.HideCursor();
  }
}

void MainWindowHost::ApplyCursorClip(bool free) {
  PlatformLayer& platform = PlatformLayer::Get();
  // Releasing needs no window, while confining needs an active one, so a background window cannot
  // trap the pointer.
  if (free) {
    platform.ReleaseCursor();
  } else if (m_window && m_window->IsActive()) {
    ScreenRect client;
    m_window->GetClientRect(client);
    platform.ConfineCursor(client);
  }
}

void MainWindowHost::OnActivationChange(u32 kind) {
  if (m_hooks.inputActive) m_hooks.inputActive(m_hooks.user, kind != 0);
  PlatformLayer& platform = PlatformLayer::Get();
  // Losing activation frees the cursor but leaves `m_cursorFree` untouched; that is how kind 1 can
  // bring a captured cursor back.
  if (kind == 0) {
    platform.ShowCursor();
    platform.ReleaseCursor();
    if (m_inputListener && m_hooks.keysReset) m_hooks.keysReset(m_hooks.user, false);
  } else if (kind == 1) {
    if (m_cursorFree)
      platform.ShowCursor();
    else
      platform.HideCursor();
    ApplyCursorClip(m_cursorFree);
  } else if (kind == 2 && !m_cursorFree) {
    m_restoreMarked = true;
    if (m_cursorRequest) m_cursorRequest(m_cursorRequestUser, true, false);
  }
  // Kinds other than 0 reset the keys after the cursor work; kind 0 did so above with `false`.
  if (kind != 0 && m_inputListener && m_hooks.keysReset) m_hooks.keysReset(m_hooks.user, true);
  ApplyTopMostRule();
}

void MainWindowHost::OnLoadLevelRequest(const LevelRequestSteps& steps) {
  if (steps.levelsLoaded != 0 && steps.clearTelemetryDone) steps.clearTelemetryDone(steps.user);
  if (steps.loadLevel) steps.loadLevel(steps.user);
  // Without rules, or when their flag is false, the taskbar flashes. Each such request adds 13 to
  // the counter, so two give 26, and the stored flags are 0x2 | 0xC = 0xE.
  if (!steps.rulesFlag || !steps.rulesFlag(steps.user)) {
    m_lastFlashFlags = kFlashTray | kFlashUntilForeground;
    m_taskbarFlashes += kFlashCount;
  }
  if (m_cursorRequest) m_cursorRequest(m_cursorRequestUser, true, false);
}

void MainWindowHost::BindSwapChain(SwapChain* swapChain) {
  m_swapChain = swapChain;
  // Null is a valid argument and only unbinds.
  if (swapChain) swapChain->SetPresentCallbacks(PresentNothing, PresentNothing, nullptr);
}

// ---- Callbacks

void MainWindowHost::OnClose(void*) {
  // A close request only posts the quit event; the window stays open until `ReleaseMainWindow`.
  Event quit(kEventQuit);
  quit.SetU32(EventField::kPayload, 0);
  EventDispatcher::Instance().Post(quit);
}

void MainWindowHost::OnFocus(void* user, bool focused) {
  static_cast<MainWindowHost*>(user)->OnActivationChange(focused ? 1 : 0);
}

void MainWindowHost::OnPointerLeft(void* user) {
  MainWindowHost* host = static_cast<MainWindowHost*>(user);
  if (host->m_hooks.pointerLeft) host->m_hooks.pointerLeft(host->m_hooks.user);
}

// The reported size is ignored, because both steps read the current size themselves. During a mode
// change the swap chain still follows, and only the second step is held back.
void MainWindowHost::OnResized(void* user, i32, i32) {
  MainWindowHost* host = static_cast<MainWindowHost*>(user);
  host->SyncSwapChainToClient();
  host->OnBackBufferResized();
}

void MainWindowHost::SyncSwapChainToClient() {
  // The `::` calls the free function; the plain name would find this member instead.
  if (m_window && m_swapChain) ::SyncSwapChainToClient(*m_window);
}

void MainWindowHost::OnPlatformFocus(void* user, bool active) {
  MainWindowHost* host = static_cast<MainWindowHost*>(user);
  // Repeated reports of the same state are dropped, so the input is released once per loss of
  // focus.
  if (active == host->m_lastFocus) return;
  host->m_lastFocus = active;
  if (!active && host->m_hooks.releaseInput) host->m_hooks.releaseInput(host->m_hooks.user);
}

void MainWindowHost::OnNetwork(void* user, bool on) {
  MainWindowHost* host = static_cast<MainWindowHost*>(user);
  RenderDevice* device = RenderDevice::Get();
  // The two directions mirror each other: the device resumes before the application's hook and
  // pauses after it, so both hooks run while the device is not paused by this handler.
  if (on) {
    if (device) device->Resume();
    if (host->m_hooks.resume) host->m_hooks.resume(host->m_hooks.user);
  } else {
    if (host->m_hooks.suspend) host->m_hooks.suspend(host->m_hooks.user);
    if (device) device->Pause();
  }
}

void MainWindowHost::OnInputDevice(void* user) {
  MainWindowHost* host = static_cast<MainWindowHost*>(user);
  if (host->m_hooks.inputDeviceChanged) host->m_hooks.inputDeviceChanged(host->m_hooks.user);
}
