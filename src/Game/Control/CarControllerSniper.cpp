// The player's sniper scope input: the key in hold or toggle mode (with the double-click zoom of the
// keyboard and mouse), the mouse wheel's zoom, the per-frame hold step and the gamepad button. They set
// the two control-state flags the car switches its sniper mode by. Without a car nothing changes.
#include "Core/Console/CVar.h"
#include "Game/Car/Car.h"
#include "Game/Control/CarController.h"

namespace {
// The variable is looked up by name on each call, so a changed setting counts from the next input.
// One that isn't found gives the fallback, here toggle mode without double-click zoom.
i32 Var(const char* name, i32 fallback) {
  const CVar* v = CVar::Find(StringView(name));
  return v ? v->Int() : fallback;
}
bool HoldMode() { return Var("SniperScope.ActivatedByHold", 0) == 1; }
bool DoubleClickZoom() { return Var("SniperScope.KBMDoubleClickZoom", 0) == 1; }
}  // namespace

bool CarController::SniperBlocked() const {
  const Car* car = GetCar();
  return !car || car->m_firstPersonMount.BlocksScope();
}

bool CarController::SniperCanZoom() const {
  const Car* car = GetCar();
  return car && car->m_sniperMode.CanZoom();
}

void CarController::SetSniperScopeKey(bool held, f64 now) {
  if (SniperBlocked()) return;
  bool& scope = state.flags[kControlSniper];
  bool& zoom = state.flags[kControlSecondZoom];
  const bool canZoom = SniperCanZoom();
  // Taken before the key bit is rewritten below: a repeated press while the key is already down
  // must not restart the double-click window.
  const bool wasHeld = (keyBitsB & KB_SNIPER) != 0;
  if (HoldMode()) {
    if (canZoom && DoubleClickZoom()) {
      const bool within = now - sniperPressTime <= kDoubleClickWindow;
      // A press at 10.0 opens the window, and one at 10.3 falls within 0.35 s and zooms until the
      // release. The scope flag is left to SniperHoldStep, which reads the key bit.
      if (held && within) {
        zoom = true;
      } else {
        zoom = false;
        if (!within && !wasHeld && held) sniperPressTime = now;
      }
    }
  } else if (canZoom && DoubleClickZoom()) {
    // Presses cycle off, scope, zoomed, off: the third clears zoom, so the next line drops the
    // scope too. A release flips nothing.
    zoom ^= scope && held;
    if (!zoom) scope ^= held;
  } else if (canZoom) {
    scope ^= held;
  } else if (!(DoubleClickZoom() && zoom)) {
    scope ^= held;
  }
  if (held)
    keyBitsB |= KB_SNIPER;
  else
    keyBitsB &= u8(~KB_SNIPER);
}

void CarController::SetSniperZoom(bool on) {
  if (SniperBlocked() || !SniperCanZoom()) return;
  state.flags[kControlSecondZoom] = on;
}

void CarController::SniperWheel(bool up, bool enter, bool leave) {
  if (SniperBlocked()) return;
  bool& scope = state.flags[kControlSniper];
  bool& zoom = state.flags[kControlSecondZoom];
  if (up) {
    if (scope)
      SetSniperZoom(true);
    else if (enter)
      scope = true;
    return;
  }
  // Leaving a zoomed scope takes two notches, the first ending only the zoom.
  if (scope && zoom && SniperCanZoom()) {
    zoom = false;
    return;
  }
  if (scope && leave) scope = zoom = false;
}

void CarController::SniperHoldStep(f64 now) {
  if (!HoldMode() || SniperBlocked()) return;
  // A short tap keeps the scope on until 0.35 s after the press, leaving time for the second
  // click.
  state.flags[kControlSniper] =
      (keyBitsB & KB_SNIPER) != 0 || (DoubleClickZoom() && now - sniperPressTime <= kDoubleClickWindow);
}

void CarController::SniperButton(bool held, bool pressed, f64 now) {
  if (SniperBlocked()) return;
  bool& scope = state.flags[kControlSniper];
  bool& zoom = state.flags[kControlSecondZoom];
  const bool canZoom = SniperCanZoom();
  if (!HoldMode()) {
    if (canZoom) zoom ^= scope && pressed;
    scope ^= pressed && !zoom;
    zoom = zoom && scope;
    return;
  }
  const bool within = now - sniperPressTime <= kDoubleClickWindow;
  zoom = zoom || (pressed && within);
  // Tested before scope is raised below, since only a press from an unscoped state opens the
  // window.
  if (canZoom && !within && !scope && pressed) sniperPressTime = now;
  scope = scope || held || within;
  zoom = zoom && scope;
}
