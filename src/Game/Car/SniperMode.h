// The sniper mode record of a car with a sniper sight: its on flag with a change stamp, the two zoom
// values and the zoom moving toward its target over the transition duration, and the two times whose
// transition windows (t <= now < t + duration) hold back further switches. The car's think step turns the
// driver's flags into switches (`Car::UpdateSniperMode`); the sight's camera, aim and work sound are the
// player control's, reached through the hooks below. What the camera, the HUD and the weapons read is
// the queries below: a switch shows from the frame after it (`IsOnNow`), two switches in one frame
// cancel, and the zoom window keeps the mode active while the zoom moves. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Engine/Entity/EntityIdTable.h"

class Car;

// Crosshair kinds of a sniper source's "ui_aim_type"; kUiAimTypeOther for any other text.
enum UiAimType : i32 { kUiAimTypeNone = 0, kUiAimTypeGravityGun = 17, kUiAimTypeOther = 18 };
// The text upper-cased (a to z only) and compared whole with the names "NONE" ... "GRAVITYGUN".
i32 ParseUiAimType(const char* text);

struct SniperMode {
  bool on = false;
  u32 changeStamp = 0;
  u32 switchFrame = 0;  // the frame of the last switch; 0 when a second switch fell in the same frame
  f32 transitionDuration = 0.3f;  // seconds
  f32 currentZoom = 1.0f;
  f32 zoomValues[2] = {1.0f, 1.0f};  // first, second
  f32 zoomTarget = 1.0f;
  f64 switchTime = -1.0e30;
  f64 zoomStartTime = -1.0e30;
  EntityHandle soundEntity = kNoEntityHandle;  // the car that owns the sight; none without a sight
  // The sight's replicated on flag and its two camera state values.
  bool sightOn = false;
  i32 cameraStates[2] = {0, 0};

  bool WindowOpen(f64 t, f64 now) const { return t <= now && now < t + transitionDuration; }
  bool IsOn(f64 now) const { return on || WindowOpen(zoomStartTime, now); }
  // A change of the flag, stamped with the frame it happened in.
  void SetOn(bool value);
  // The flag as readers see it this frame: the previous value during the frame of a switch.
  bool IsOnNow() const;
  // On now, or the zoom still moving.
  bool IsActive(f64 now) const { return IsOnNow() || WindowOpen(zoomStartTime, now); }
  bool InSwitchTransition(f64 now) const { return WindowOpen(switchTime, now); }
  bool InTransition(f64 now) const { return WindowOpen(switchTime, now) || WindowOpen(zoomStartTime, now); }
  // 0..1 through a switch (towards 1 when switching on); 1 or 0 outside it.
  f32 SwitchProgress(f64 now) const;
  bool CanZoom() const { return zoomValues[0] != zoomValues[1]; }
  // The zoom moves toward its target over the transition duration.
  void Update(f32 dt);
};

// What the toggle asks of the player control and the statistics (each optional).
struct SniperModeHooks {
  bool (*locked)(const Car& car) = nullptr;
  void (*update)(Car& car, f32 dt) = nullptr;  // the sight's aim and work sound, after the zoom
  void (*countActivation)(i32 slot) = nullptr;
  void (*playSound)(Car& car, EntityHandle source, const char* key) = nullptr;
};
SniperModeHooks& SniperModes();
