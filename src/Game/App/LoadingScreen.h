// Loading callbacks: the object every long wait on the main thread ticks, so events, services and a
// loading picture keep going while the main loop is blocked. At most one is active; the application's
// BeginLoadingScreen selects it and EndLoadingScreen ends it.
//
// A tick always lets the asset loader and the renderer make progress; at most every 1/30 s it draws a
// loading frame (frame timer, platform events, services, the picture). A tick from inside a tick does
// only the progress part. The clock is replaceable for tests. Main thread (other threads trap).
#pragma once
#include "Core/Base/Types.h"
#include "Engine/App/Application.h"

// Seconds since start-up; tests install a fake one.
using LoadingClock = f64 (*)();
void SetLoadingClock(LoadingClock clock);  // null restores the frame timer's clock
f64 LoadingClockNow();

class LoadingCallback : public InputContext {
 public:
  static constexpr f64 kDrawInterval = 0.033333335;  // 1/30 s, as the float the interval was chosen in
  static constexpr f64 kLongFrameSeconds = 5.0;

  ~LoadingCallback() override = default;
  virtual void Begin() {}
  virtual void End();
  virtual void Tick();
  // Records the loading picture into the frame's target.
  virtual void Draw() {}
  void Deactivate() override { End(); }

  f64 m_lastDrawTime = 0;
  u32 m_tickDepth = 0;
  u32 m_width = 0;  // 0: the swap chain's size
  u32 m_height = 0;
  u32 m_drawnFrames = 0;  // loading frames drawn (read by tests and the frame statistics)
};

// Shows the game UI's loading window: event 23 with 1 on Begin and with 0 on End.
class UiLoadingScreen : public LoadingCallback {
 public:
  void Begin() override;
  void End() override;
  void Draw() override;
};

// Needs no UI: a spinner from "textures/sys_loading" (two rings side by side).
class SystemLoadingScreen : public LoadingCallback {
 public:
  void Begin() override;
  void End() override;
  void Draw() override;
  bool HoldsSpinner() const { return m_spinnerHeld; }
  u32 SpinnerLoads() const { return m_spinnerLoads; }

 private:
  bool m_spinnerHeld = false;
  u32 m_spinnerLoads = 0;
};

// Spinner geometry for a target of the given height: scale clamp(H / 1080, 0.5, 1.5).
f32 SpinnerScale(u32 targetHeight);

// The active callback (null when no load runs).
LoadingCallback* ActiveLoadingCallback();
// Ticks the active callback when there is one.
void TickLoadingCallback();
// Makes the candidate active: the active one ends first when it differs; the candidate begins.
void SelectLoadingCallback(LoadingCallback* candidate);
// Ends the active callback and clears it.
void EndActiveLoadingCallback();

// Polls the predicate, ticking the active loading callback between polls. There is no time-out: the
// product waits for as long as it takes.
template <class Pred>
void WaitUntil(Pred&& done) {
  while (!done()) TickLoadingCallback();
}
