// The platform layer object: the active backend, the application callback lists (focus change, network
// suspend/resume, input-device change), cursor operations, native window creation and the per-frame
// work (delivering the operating system's messages to the windows).
//
// The backend is the headless one unless a real backend is installed with `Platform::SetBackend`
// before start-up. Everything here runs on the main thread. The test calls `Raise…` fire the callback
// lists the way the operating system's notifications would.
#pragma once
#include "Core/Platform/Backend.h"
#include "Core/Platform/CallbackList.h"

class HeadlessBackend;

namespace Platform {
IPlatformBackend& Backend();
// Installs a backend (not owned); null goes back to the headless one.
void SetBackend(IPlatformBackend* backend);
// The process's headless backend (configuration and test API).
HeadlessBackend& Headless();

// Platform build after the command system: reads the display outputs and the graphics adapters.
// (DPI awareness, window class, accessibility keys and OLE have nothing to do headless.)
void Startup();

// Moves the pointer to a screen position.
void SetCursorPosition(i32 x, i32 y);
}  // namespace Platform

class PlatformLayer {
 public:
  static PlatformLayer& Get();

  // Per-frame work: delivers the pending messages to the windows' notifications.
  void OnFrame();

  NativeWindowHandle CreateNativeWindow(const NativeWindowDesc& desc);

  // Application callbacks: add (function, user), remove every entry of a user.
  bool AddFocusCallback(void (*fn)(void* user, bool active), void* user) { return m_focus.Add(fn, user); }
  void RemoveFocusCallbacks(void* user) { m_focus.Remove(user); }
  // Called with false before the network goes away and with true when it is back.
  bool AddNetworkSuspendCallback(void (*fn)(void* user, bool on), void* user) { return m_network.Add(fn, user); }
  void RemoveNetworkSuspendCallbacks(void* user) { m_network.Remove(user); }
  bool AddInputDeviceCallback(void (*fn)(void* user), void* user) { return m_inputDevice.Add(fn, user); }
  void RemoveInputDeviceCallbacks(void* user) { m_inputDevice.Remove(user); }

  // Cursor.
  void ShowCursor();
  void HideCursor();
  void ReleaseCursor();  // removes the clip
  void ConfineCursor(const ScreenRect& screenRect);
  bool IsCursorVisible() const;

  // Operating-system notifications (the headless test API). Focus callbacks run only on a change.
  void RaiseFocusChange(bool active);
  void RaiseNetworkSuspend();
  void RaiseNetworkResume();
  void RaiseInputDeviceChange();
  bool HasFocus() const { return m_active; }

  // Forgets every callback and the focus state.
  void Reset();

 private:
  CallbackList<bool> m_focus;
  CallbackList<bool> m_network;
  CallbackList<> m_inputDevice;
  bool m_active = true;
};
