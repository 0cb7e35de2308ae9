// The sniper mode record of a car with a sniper sight: its on flag with a change stamp, the two zoom
// values and the zoom moving toward its target over the transition duration, and the two times whose
// transition windows (t <= now < t + duration) hold back further switches. The car's think step turns the
// driver's flags into switches (`Car::UpdateSniperMode`); the sight's camera, aim and work sound are the
// player control's, reached through the hooks below. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Engine/Entity/EntityIdTable.h"

class Car;

struct SniperMode {
  bool on = false;
  u32 changeStamp = 0;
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
  void SetOn(bool value) {
    on = value;
    ++changeStamp;
  }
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
