/*
 * Routes keyboard and mouse events one by one between the ImGui tools, the UI toolkit, the editor
 * and the game, through hooks that count as not taking the event when empty. The cursor-free value
 * held by the window host decides who is asked about the mouse: ImGui while it is free, the UI and
 * editor while it is captured. Along the way the router keeps the last key, running counts and a
 * mouse state, whose buttons change only in free camera mode.
 */
#include "Game/Input/InputRouting.h"

#include "Core/Console/CVar.h"
#include "Game/Window/MainWindowHost.h"

// The UI toolkit owns the variable; mouse buttons read it here.
CVar ui_draw("ui_draw", "1", 0, 1);

namespace {
constexpr u32 kControlModeFreeCamera = 1;
}  // namespace

bool InputRouter::EffectiveCursorFree() const { return m_host.EffectiveCursorFree(); }

// The effective value is stored even when the bind system holds the cursor captured, so the mouse
// handlers, which read it back, may still route as free while the window shows a captured cursor.
void InputRouter::ApplyCursorFree(bool effective, bool nested) {
  m_host.SetEffectiveCursorFree(effective);
  if (!nested && m_initialised && Ask(m_consumers.forceCaptured)) {
    m_host.ApplyCursorState(false, false);
    return;
  }
  m_host.ApplyCursorState(effective, nested);
}

bool InputRouter::OnKeyEvent(const Event& event) {
  ++m_routed.keys;
  if (m_consumers.clearInputIdle) m_consumers.clearInputIdle(m_consumers.user);
  const bool down = event.Type() == EVENT_KEY_DOWN;
  const u16 code = event.GetU16(EventField::kCode);
  // ImGui is asked first whatever ui_draw says. A key it takes resets the UI's pointer and goes no
  // further.
  bool consumed = Call(m_consumers.imguiTakes, event);
  if (ui_draw.Int() != 0) {
    if (consumed) {
      if (m_consumers.uiResetPointer) m_consumers.uiResetPointer(m_consumers.user);
    } else if (Call(m_consumers.uiTakes, event)) {
      consumed = true;
    } else if (m_consumers.gameInput) {
      m_consumers.gameInput(m_consumers.user, event);
    }
  } else if (!consumed) {
    if (down && code == kUiToggleKey) ui_draw.SetInt(1);
    if (m_consumers.uiResetPointer) m_consumers.uiResetPointer(m_consumers.user);
  }
  if (down) m_lastKey = code;
  // Only key records carry a code there (a text record holds its characters at that offset).
  const bool keyRecord = down || event.Type() == EVENT_KEY_UP;
  return consumed || (keyRecord && code == kAlwaysConsumedKey);
}

bool InputRouter::OnMouseMove(const Event& event) {
  MainWindow* window = m_host.Window();
  const bool active = window && window->IsActive();
  const bool free = EffectiveCursorFree();
  // A captured cursor in an inactive window swallows the move before anything is counted or
  // stored. A free cursor is followed even then.
  if (!active && !free) return true;
  ++m_routed.moves;
  m_mouse.position[0] = static_cast<f32>(event.GetI32(EventField::kX));
  m_mouse.position[1] = static_cast<f32>(event.GetI32(EventField::kY));
  // Position is replaced but movement adds up: moves of 3 and 4 between two ClearMovement calls
  // leave 7. Both are stored before any consumer is asked, so a consumed move still counts.
  m_mouse.movement[0] += static_cast<f32>(event.GetI32(EventField::kDx));
  m_mouse.movement[1] += static_cast<f32>(event.GetI32(EventField::kDy));
  if (free)
    return Ask(m_consumers.imguiActive) && (Call(m_consumers.imguiTakes, event) || Ask(m_consumers.imguiWantsMouse));
  return Call(m_consumers.uiTakes, event) || Call(m_consumers.editorTakes, event);
}

bool InputRouter::OnMouseButton(const Event& event) {
  MainWindow* window = m_host.Window();
  if (!window || !window->HasFocus()) return false;
  ++m_routed.buttons;
  if (m_consumers.clearInputIdle) m_consumers.clearInputIdle(m_consumers.user);
  // What the tools take, or what comes while the interface is not drawn, leaves no press in the
  // interface.
  const auto resetPointer = [this] {
    if (m_consumers.uiResetPointer) m_consumers.uiResetPointer(m_consumers.user);
  };
  bool taken = false;
  if (EffectiveCursorFree()) {
    taken = Call(m_consumers.imguiTakes, event);
    if (taken) resetPointer();
  } else if (m_consumers.releaseImguiButtons) {
    m_consumers.releaseImguiButtons(m_consumers.user);
  }
  if (!taken) {
    if (ui_draw.Int() != 0)
      taken = Call(m_consumers.uiTakes, event);
    else
      resetPointer();
  }
  if (!taken && m_consumers.gameInput) m_consumers.gameInput(m_consumers.user, event);

  // This part runs even for an event that was taken above; only ImGui wanting the mouse or another
  // control mode keeps it from the camera.
  const u32 mode = m_consumers.controlMode ? m_consumers.controlMode(m_consumers.user) : 0;
  if (Ask(m_consumers.imguiWantsMouse) || mode != kControlModeFreeCamera) return false;
  const u32 type = event.Type();
  if (type == EVENT_MOUSE_DOWN || type == EVENT_MOUSE_UP) {
    const bool down = type == EVENT_MOUSE_DOWN;
    switch (event.GetI32(EventField::kButton)) {
      case 0: m_mouse.left = down; break;
      case 1: m_mouse.right = down; break;
      case 2: m_mouse.middle = down; break;
      default: break;
    }
  } else if (type == EVENT_MOUSE_WHEEL && !Ask(m_consumers.modifierHeld) && m_consumers.cameraWheel) {
    m_consumers.cameraWheel(m_consumers.user, event.GetI32(EventField::kWheel));
  }
  return false;
}
