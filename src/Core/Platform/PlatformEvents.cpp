#include "Core/Platform/PlatformEvents.h"

#include "Core/Events/EventDispatcher.h"
#include "Core/Platform/Platform.h"
#include "Core/Platform/Window.h"

namespace {
Event g_events[PlatformEvents::kCapacity];
u32 g_count = 0;

// The user pointer of the bridge entries: one per window, so Disconnect removes just those.
void PushFromWindow(void*, const Event& event) { PlatformEvents::Push(event); }
}  // namespace

bool PlatformEvents::Push(const Event& event) {
  if (g_count >= kCapacity) return false;  // the rest of the frame's events are dropped
  g_events[g_count++] = event;
  return true;
}

u32 PlatformEvents::Count() { return g_count; }
void PlatformEvents::Clear() { g_count = 0; }

void PlatformEvents::Connect(PlatformWindow& window) {
  void* user = &window;
  window.onKeyDown.Add(PushFromWindow, user);
  window.onKeyUp.Add(PushFromWindow, user);
  window.onTextInput.Add(PushFromWindow, user);
  window.onMouseButtonDown.Add(PushFromWindow, user);
  window.onMouseButtonUp.Add(PushFromWindow, user);
  window.onMouseMove.Add(PushFromWindow, user);
  window.onMouseWheel.Add(PushFromWindow, user);
}

void PlatformEvents::Disconnect(PlatformWindow& window) {
  void* user = &window;
  window.onKeyDown.Remove(user);
  window.onKeyUp.Remove(user);
  window.onTextInput.Remove(user);
  window.onMouseButtonDown.Remove(user);
  window.onMouseButtonUp.Remove(user);
  window.onMouseMove.Remove(user);
  window.onMouseWheel.Remove(user);
}

void PollPlatformEvents(EventDispatcher& dispatcher) {
  Platform::Backend().PumpMessages();
  // Take the buffer first: a listener may push again, and those records belong to the next frame.
  Event events[PlatformEvents::kCapacity];
  u32 n = g_count;
  for (u32 i = 0; i < n; ++i) events[i] = g_events[i];
  g_count = 0;
  for (u32 i = 0; i < n; ++i) dispatcher.Dispatch(events[i]);
}
