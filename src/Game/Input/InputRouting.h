// Where the client's keyboard and mouse input goes: the cursor-free request with its nesting counter,
// keys, pointer moves and buttons between the ImGui tools, the UI toolkit, the car editor and the game,
// and the mouse state the camera controller reads.
//
// Cursor state: the application's cursor-free slot (`Application::SetCursorFree`) keeps the requested
// value and the process-wide nesting counter and decides the effective value; the router applies that
// value through the window host (shown, unclipped and raw input off when free) and routes the mouse by
// it. The consumers are hooks (`MouseConsumers`); an empty hook takes nothing. `ui_draw` 0 keeps mouse
// buttons from the UI toolkit. Main thread only.
#pragma once
#include "Core/Events/Event.h"

class CVar;
class MainWindowHost;
extern CVar ui_draw;

struct MouseState {
  f32 position[2] = {0, 0};
  f32 movement[2] = {0, 0};  // accumulated since the frame handler last cleared it
  bool left = false;
  bool right = false;
  bool middle = false;
};

struct MouseConsumers {
  void* user = nullptr;
  bool (*imguiActive)(void* user) = nullptr;
  bool (*imguiTakes)(void* user, const Event& event) = nullptr;  // also true when ImGui wants the mouse
  bool (*imguiWantsMouse)(void* user) = nullptr;
  void (*releaseImguiButtons)(void* user) = nullptr;
  bool (*uiTakes)(void* user, const Event& event) = nullptr;
  bool (*editorTakes)(void* user, const Event& event) = nullptr;
  void (*gameInput)(void* user, const Event& event) = nullptr;
  // The UI toolkit forgets its pointer state (a press it saw begin will not be finished).
  void (*uiResetPointer)(void* user) = nullptr;
  // The game UI's input-idle marker is cleared (any key, button or wheel counts as input).
  void (*clearInputIdle)(void* user) = nullptr;
  // The input bind system's control mode (1: free camera control).
  u32 (*controlMode)(void* user) = nullptr;
  bool (*modifierHeld)(void* user) = nullptr;
  void (*cameraWheel)(void* user, i32 delta) = nullptr;
  // Step 3 of the cursor request: the bind system and the desktop ask for a captured cursor.
  bool (*forceCaptured)(void* user) = nullptr;
};

class InputRouter {
 public:
  explicit InputRouter(MainWindowHost& host) : m_host(host) {}

  void SetConsumers(const MouseConsumers& consumers) { m_consumers = consumers; }
  // Set once the application has finished initialising.
  void SetInitialised(bool on) { m_initialised = on; }

  // Applies the effective cursor-free value the application decided for one request; `nested` tells
  // whether that request was nested (only a plain one may be held captured by the bind system, only a
  // nested one is forced onto the window).
  void ApplyCursorFree(bool effective, bool nested);
  bool EffectiveCursorFree() const;

  // Keys (events 3, 4, 5 and 14) to ImGui, then the UI toolkit while `ui_draw` is on, then the game;
  // with `ui_draw` off the toggle key (code 11) turns it back on and nothing else sees the key. A key
  // down is kept as the last key pressed. True when consumed; code 124 always counts as consumed.
  static constexpr u16 kUiToggleKey = 11;
  static constexpr u16 kAlwaysConsumedKey = 124;
  bool OnKeyEvent(const Event& event);
  u16 LastKeyPressed() const { return m_lastKey; }
  // True when the event was consumed.
  bool OnMouseMove(const Event& event);
  // Events 6, 7 and 9; always false.
  bool OnMouseButton(const Event& event);
  const MouseState& Mouse() const { return m_mouse; }
  // The records routed so far (key and text records; pointer moves; buttons and wheel).
  struct Routed {
    u32 keys = 0;
    u32 moves = 0;
    u32 buttons = 0;
  };
  const Routed& RoutedCounts() const { return m_routed; }
  void ClearMovement() { m_mouse.movement[0] = m_mouse.movement[1] = 0; }

 private:
  bool Call(bool (*fn)(void*, const Event&), const Event& e) const { return fn && fn(m_consumers.user, e); }
  bool Ask(bool (*fn)(void*)) const { return fn && fn(m_consumers.user); }

  MainWindowHost& m_host;
  MouseConsumers m_consumers;
  MouseState m_mouse;
  bool m_initialised = false;
  u16 m_lastKey = 0;
  Routed m_routed;
};
