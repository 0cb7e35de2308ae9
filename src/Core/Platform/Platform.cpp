/*
 * Gives the program one access point to the platform backend: the installed one, or a headless one
 * built on first use. The layer's window, cursor and message calls look the backend up each time,
 * so a switch takes effect at the next call. Focus, network and input-device notices go straight
 * to the layer's own listeners.
 */
#include "Core/Platform/Platform.h"

#include "Core/Platform/Adapters.h"
#include "Core/Platform/HeadlessBackend.h"
#include "Core/Platform/VideoOutput.h"

namespace {
IPlatformBackend* g_backend = nullptr;
}  // namespace

HeadlessBackend& Platform::Headless() {
  static HeadlessBackend backend;
  return backend;
}

IPlatformBackend& Platform::Backend() { return g_backend ? *g_backend : Headless(); }

// Keeps the bare pointer without owning it, so the backend must outlive its use here; null returns
// to the headless one.
void Platform::SetBackend(IPlatformBackend* backend) { g_backend = backend; }

void Platform::Startup() {
  VideoOutput::Enumerate();
  ReenumerateAdapters();
}

void Platform::SetCursorPosition(i32 x, i32 y) { Backend().SetCursorPosition(x, y); }

PlatformLayer& PlatformLayer::Get() {
  static PlatformLayer layer;
  return layer;
}

void PlatformLayer::OnFrame() { Platform::Backend().PumpMessages(); }

NativeWindowHandle PlatformLayer::CreateNativeWindow(const NativeWindowDesc& desc) {
  return Platform::Backend().CreateNativeWindow(desc);
}

void PlatformLayer::ShowCursor() { Platform::Backend().SetCursorVisible(true); }
void PlatformLayer::HideCursor() { Platform::Backend().SetCursorVisible(false); }
void PlatformLayer::ReleaseCursor() { Platform::Backend().ClipCursor(nullptr); }
void PlatformLayer::ConfineCursor(const ScreenRect& screenRect) { Platform::Backend().ClipCursor(&screenRect); }
bool PlatformLayer::IsCursorVisible() const { return Platform::Backend().IsCursorVisible(); }

void PlatformLayer::RaiseFocusChange(bool active) {
  if (active == m_active) return;
  // Updated before the listeners run, so one that raises the same state again stops at the check
  // above.
  m_active = active;
  m_focus.Invoke(active);
}

void PlatformLayer::RaiseNetworkSuspend() { m_network.Invoke(false); }
void PlatformLayer::RaiseNetworkResume() { m_network.Invoke(true); }
void PlatformLayer::RaiseInputDeviceChange() { m_inputDevice.Invoke(); }

void PlatformLayer::Reset() {
  m_focus.Clear();
  m_network.Clear();
  m_inputDevice.Clear();
  // Set without a notice, so a following RaiseFocusChange(true) is silent.
  m_active = true;
}
