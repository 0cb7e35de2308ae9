/*
 * Wraps native windows in reference-counted objects and turns the backend's notifications into
 * callback lists. `InitFromNative` ties the two together: it attaches the object as the native
 * window's sink and registers it with `DisplaySystem`, and the destructor undoes both.
 * `MainWindow` adds the display mode, the scale and the rectangle to restore, which it updates
 * before passing a notification on to the base class. `DisplaySystem` keeps plain pointers,
 * without references, to find the window under the cursor.
 */
#include "Core/Platform/Window.h"

#include <new>

#include "Core/Base/Log.h"
#include "Core/Platform/Platform.h"
#include "Core/Platform/VideoOutput.h"

WindowClientSizeRecord WindowClientSize;

namespace {
MainWindow* g_mainWindow = nullptr;

// A NaN fails both comparisons and is rejected too.
bool ValidDisplayScale(f32 scale) { return scale > 0.0f && scale < 99.0f; }
}  // namespace

// ---- PlatformWindow

PlatformWindow::PlatformWindow() = default;

// The sink is detached before the native window is destroyed, so notifications raised by the
// destruction don't reach a half-destroyed object. A native window that isn't owned is left open.
PlatformWindow::~PlatformWindow() {
  DisplaySystem::Get().Unregister(this);
  if (m_native == kNoNativeWindow) return;
  IPlatformBackend& backend = Platform::Backend();
  backend.AttachSink(m_native, nullptr);
  if (m_ownsNative) backend.DestroyNativeWindow(m_native);
}

// The object may be gone after this call, so the caller must not use its pointer again.
void PlatformWindow::Release() {
  CORE_CHECK(m_refs > 0);
  if (--m_refs == 0) delete this;
}

// Works once per object: a second call, or a handle the backend doesn't know, returns false and
// changes nothing. The caller then still has to destroy the native window.
bool PlatformWindow::InitFromNative(NativeWindowHandle native, bool owns) {
  IPlatformBackend& backend = Platform::Backend();
  if (m_native != kNoNativeWindow || !backend.IsNativeWindow(native)) return false;
  m_native = native;
  m_ownsNative = owns;
  backend.AttachSink(native, this);
  DisplaySystem::Get().Register(this);
  return true;
}

bool PlatformWindow::IsActive() const { return m_native && Platform::Backend().HasFocus(m_native); }

bool PlatformWindow::GetClientRect(ScreenRect& out) const {
  // Cleared first because `GetClientSize` and `ClientToScreen` ignore the result: without a native
  // window they give 0 by 0 and the unchanged point.
  out = {};
  return m_native && Platform::Backend().GetClientRect(m_native, out);
}

void PlatformWindow::GetClientSize(i32& width, i32& height) const {
  ScreenRect r;
  GetClientRect(r);
  width = r.width;
  height = r.height;
}

ScreenPoint PlatformWindow::ClientToScreen(ScreenPoint client) const {
  ScreenRect r;
  GetClientRect(r);
  return {client.x + r.x, client.y + r.y};
}

ShowState PlatformWindow::GetShowState() const {
  return m_native ? Platform::Backend().GetShowState(m_native) : ShowState::Hidden;
}

void PlatformWindow::SetShowState(ShowState state) {
  if (m_native) Platform::Backend().SetShowState(m_native, state);
}

void PlatformWindow::SetClientPosition(i32 x, i32 y) { SetClientRect({x, y, 0, 0}, RESHAPE_POSITION_ONLY); }

void PlatformWindow::SetClientRect(const ScreenRect& rect, u32 flags) {
  if (!m_native) return;
  IPlatformBackend& backend = Platform::Backend();
  // A maximized window is put back to normal before its rectangle is read, so the part that a flag
  // keeps comes from the restored window.
  if (backend.GetShowState(m_native) == ShowState::Maximized) {
    if (!backend.IsDebuggerAttached()) CORE_LOG(LOG_INFO, "Force window restoring/maximizing");
    backend.SetShowState(m_native, ShowState::Normal);
  }
  ScreenRect current;
  backend.GetClientRect(m_native, current);
  ScreenRect target = rect;
  // Each flag keeps the other half of the current rectangle: moving an 800x600 window to (100, 50)
  // gives {100, 50, 800, 600}. With both flags set, nothing changes.
  if (flags & RESHAPE_POSITION_ONLY) {
    target.width = current.width;
    target.height = current.height;
  }
  if (flags & RESHAPE_SIZE_ONLY) {
    target.x = current.x;
    target.y = current.y;
  }
  if (target.width < 0) target.width = 0;
  if (target.height < 0) target.height = 0;
  backend.SetClientRect(m_native, target);
}

void PlatformWindow::SetTitle(const char* utf8) {
  if (m_native) Platform::Backend().SetTitle(m_native, utf8);
}

void PlatformWindow::SetTopMost(bool topMost) {
  if (m_native) Platform::Backend().SetTopMost(m_native, topMost);
}

void PlatformWindow::SetCursor(u32 kind) {
  // The custom kind needs a cursor object, which this call can't carry, so it is ignored here;
  // `MainWindow::SetCursor` accepts one.
  if (m_native && kind <= CURSOR_MAX_ID && kind != CURSOR_CUSTOM)
    Platform::Backend().SetWindowCursor(m_native, kind, nullptr);
}

f32 PlatformWindow::GetDpiScale() const { return m_native ? Platform::Backend().GetDpiScale(m_native) : 1.0f; }

void PlatformWindow::OnNativeInput(const Event& event) {
  switch (event.Type()) {
    case EVENT_KEY_DOWN:
    // Both key event types share one list; listeners tell them apart by the event's type.
    case EVENT_KEYBOARD_OTHER: onKeyDown.Invoke(event); break;
    case EVENT_KEY_UP: onKeyUp.Invoke(event); break;
    case EVENT_TEXT: onTextInput.Invoke(event); break;
    case EVENT_MOUSE_DOWN: onMouseButtonDown.Invoke(event); break;
    case EVENT_MOUSE_UP: onMouseButtonUp.Invoke(event); break;
    case EVENT_MOUSE_MOVE: onMouseMove.Invoke(event); break;
    case EVENT_MOUSE_WHEEL: onMouseWheel.Invoke(event); break;
    default: break;  // not window input (gamepads are polled, not delivered by the window)
  }
}

void PlatformWindow::OnNativeFocus(bool focused) { onFocusChanged.Invoke(focused); }
void PlatformWindow::OnNativeMoved(i32 x, i32 y) { onMoved.Invoke(x, y); }
void PlatformWindow::OnNativeResized(i32 width, i32 height) { onResized.Invoke(width, height); }
void PlatformWindow::OnNativeCloseRequested() { onCloseRequested.Invoke(); }
void PlatformWindow::OnNativeMouseLeft() { onMouseLeft.Invoke(); }
// Plain windows ignore scale changes; `MainWindow` overrides this.
void PlatformWindow::OnNativeDpiChanged(f32) {}

// ---- MainWindow

MainWindow* MainWindow::Get() { return g_mainWindow; }

// Holds one reference to the current main window. The new pointer is in place before the old
// window is released, so code run by its destruction already gets the new one from `Get`.
void MainWindow::Set(MainWindow* window) {
  if (window == g_mainWindow) return;
  if (window) window->AddRef();
  MainWindow* old = g_mainWindow;
  g_mainWindow = window;
  if (old) old->Release();
  if (window) {
    // Takes the size now, since a window that already has its final size may not send a resize
    // notification. Setting null leaves the last size in place.
    i32 w = 0, h = 0;
    window->GetClientSize(w, h);
    WindowClientSize = {static_cast<f32>(w), static_cast<f32>(h)};
  }
}

MainWindow* MainWindow::Create(const NativeWindowDesc& desc) {
  NativeWindowHandle native = PlatformLayer::Get().CreateNativeWindow(desc);
  if (native == kNoNativeWindow) return nullptr;
  MainWindow* window = new (std::nothrow) MainWindow();
  if (!window) {
    Platform::Backend().DestroyNativeWindow(native);
    return nullptr;
  }
  if (!window->InitFromNative(native, true)) {
    // The window never took the handle, so its destructor won't destroy it; this call and the
    // `Release` below don't overlap.
    Platform::Backend().DestroyNativeWindow(native);
    window->Release();
    return nullptr;
  }
  window->m_mode = desc.decorated ? WINDOW_MODE_WINDOWED : WINDOW_MODE_BORDERLESS;
  // The first restore rectangle, so that `SavePlacement` has one before any move or resize
  // arrives.
  window->GetClientRect(window->m_normalRect);
  f32 scale = window->GetDpiScale();
  window->m_displayScale = ValidDisplayScale(scale) ? scale : 1.0f;
  return window;
}

void MainWindow::SetSizeAndMode(i32 width, i32 height, u32 mode) {
  if (!m_native) return;
  // Stored before the backend calls, so a resize notification they cause is judged by the new
  // mode.
  m_mode = mode;
  Platform::Backend().SetDecorated(m_native, mode == WINDOW_MODE_WINDOWED);
  if (width < minClientWidth) width = minClientWidth;
  if (height < minClientHeight) height = minClientHeight;
  // The flag makes the position 0, 0 irrelevant; the window stays where it is.
  SetClientRect({0, 0, width, height}, RESHAPE_SIZE_ONLY);
}

void MainWindow::SavePlacement(WindowPlacement& out) const {
  out.maximized = GetShowState() == ShowState::Maximized;
  out.mode = m_mode;
  // Saves the last normal windowed rectangle, not the current one, so a maximized or borderless
  // window can later return to its earlier size.
  out.clientRect = m_normalRect;
}

VideoOutput* MainWindow::GetOutput() const { return VideoOutput::FromWindow(this); }

i32 MainWindow::CaptionHeight() { return Platform::Backend().CaptionHeight(); }

void MainWindow::SetCursor(u32 id, void* customCursor) {
  if (!m_native) return;
  // Unknown ids are logged and leave the present cursor as it is.
  if (id > CURSOR_MAX_ID) {
    CORE_LOG(LOG_WARNING, "MainWindow::SetCursor(): unknown cursor id %u", id);
    return;
  }
  if (id == CURSOR_CUSTOM && !customCursor) return;  // nothing to show
  Platform::Backend().SetWindowCursor(m_native, id, id == CURSOR_CUSTOM ? customCursor : nullptr);
}

void MainWindow::OnNativeResized(i32 width, i32 height) {
  // Set before the base class runs the callbacks, so resize listeners already read the new size.
  WindowClientSize = {static_cast<f32>(width), static_cast<f32>(height)};
  // Only a normal windowed size is remembered. If a 1280x720 window reports 1920x1080 while
  // maximized, `WindowClientSize` becomes 1920x1080 and the restore size stays 1280x720.
  if (m_mode == WINDOW_MODE_WINDOWED && GetShowState() == ShowState::Normal) {
    m_normalRect.width = width;
    m_normalRect.height = height;
  }
  PlatformWindow::OnNativeResized(width, height);
}

void MainWindow::OnNativeMoved(i32 x, i32 y) {
  if (m_mode == WINDOW_MODE_WINDOWED && GetShowState() == ShowState::Normal) {
    m_normalRect.x = x;
    m_normalRect.y = y;
  }
  PlatformWindow::OnNativeMoved(x, y);
}

void MainWindow::OnNativeDpiChanged(f32 scale) {
  // Repeated or unusable scales stop here, so listeners run only on a real change.
  if (!ValidDisplayScale(scale) || scale == m_displayScale) return;
  m_displayScale = scale;
  onScaleChanged.Invoke(scale);
}

// ---- DisplaySystem

DisplaySystem& DisplaySystem::Get() {
  static DisplaySystem system;
  return system;
}

PlatformWindow* DisplaySystem::CreatePlatformWindow(const NativeWindowDesc& desc) {
  NativeWindowHandle native = PlatformLayer::Get().CreateNativeWindow(desc);
  if (native == kNoNativeWindow) return nullptr;
  PlatformWindow* window = new (std::nothrow) PlatformWindow();
  // On failure the native window is still ours to destroy, whether the allocation or the
  // attachment failed.
  if (!window || !window->InitFromNative(native, true)) {
    Platform::Backend().DestroyNativeWindow(native);
    if (window) window->Release();
    return nullptr;
  }
  return window;
}

void DisplaySystem::Register(PlatformWindow* window) {
  // Takes the first free slot, including one left by a closed window, so slot order need not be
  // creation order. With no free slot the window still works but can't be found by
  // `WindowUnderCursor`.
  for (PlatformWindow*& slot : m_windows) {
    if (!slot) {
      slot = window;
      return;
    }
  }
  CORE_LOG(LOG_WARNING, "DisplaySystem: more than %u windows, cursor shapes skip the rest", kMaxWindows);
}

void DisplaySystem::Unregister(PlatformWindow* window) {
  for (PlatformWindow*& slot : m_windows)
    if (slot == window) slot = nullptr;
}

PlatformWindow* DisplaySystem::WindowUnderCursor() const {
  ScreenPoint p = Platform::Backend().GetCursorPosition();
  for (PlatformWindow* w : m_windows) {
    ScreenRect r;
    // Where client areas overlap, the window in the lowest slot is returned.
    if (w && w->GetClientRect(r) && r.Contains(p.x, p.y)) return w;
  }
  return nullptr;
}

void DisplaySystem::ApplyCursor(u32 kind) {
  if (PlatformWindow* w = WindowUnderCursor()) w->SetCursor(kind);
}

void DisplaySystem::NotifyOutputsChanged() {
  // The table is refilled first so that both callback lists see the new outputs; the system-wide
  // listeners run before the main window's.
  VideoOutput::Enumerate();
  onOutputsChanged.Invoke();
  if (MainWindow* main = MainWindow::Get()) main->onDisplayChanged.Invoke();
}
