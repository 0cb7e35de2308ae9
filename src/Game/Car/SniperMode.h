// The sniper mode record of a car with a sniper sight: its on flag with a change stamp, the two zoom
// values and the zoom moving toward its target over the transition duration, and the two times whose
// transition windows (t <= now < t + duration) hold back further switches. The car's think step turns the
// driver's flags into switches (`Car::UpdateSniperMode`); the sight's camera, aim and work sound are the
// player control's, reached through the hooks below. What the camera, the HUD and the weapons read is
// the queries below: a switch shows from the frame after it (`IsOnNow`), two switches in one frame
// cancel, and the zoom window keeps the mode active while the zoom moves. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

class Car;
class EngineEntity;

// Crosshair kinds of a sniper source's "ui_aim_type"; kUiAimTypeOther for any other text.
enum UiAimType : i32 { kUiAimTypeNone = 0, kUiAimTypeGravityGun = 17, kUiAimTypeOther = 18 };
// The text upper-cased (a to z only) and compared whole with the names "NONE" ... "GRAVITYGUN".
i32 ParseUiAimType(const char* text);

struct SniperMode {
  bool on = false;
  u32 changeStamp = 0;
  u32 switchFrame = 0;  // the frame of the last switch; 0 when a second switch fell in the same frame
  f32 transitionDuration = 0.2f;  // seconds, of the switch and of the zoom
  f32 currentZoom = 2.0f;
  f32 zoomValues[2] = {2.0f, 2.0f};  // first, second
  f32 zoomTarget = 2.0f;
  f64 switchTime = -1.0e30;
  f64 zoomStartTime = -1.0e30;
  // The sniper source: the car's first part of subtype "SniperScope", else the car itself; none until
  // the first parts refresh.
  EntityHandle source = kNoEntityHandle;
  bool sourceIsCar = false;
  // The source's definition values ("highlighting", "view_from_bone", "sniper_spread_mul",
  // "sniper_engine_max_speed_mul", "ui_aim_type", "remap_texture").
  bool highlighting = false;
  bool viewFromBone = true;
  f32 spreadMul = 0.0f, engineMaxSpeedMul = 0.0f;
  i32 aimType = 0;
  u32 remapTexture = 0;  // name id
  bool highlightActive = false;  // this mode paints the other cars now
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
  // After every parts refresh of `car`: takes `sourceEntity` (a part of the car, or the car) and its
  // definition's values and zoom levels; nothing when it is the source already.
  void Configure(Car& car, EngineEntity* sourceEntity);
  // Per frame, after the car's switching: the source turned towards the car's aim, the zoom along its
  // window, the work sound, the camera overlap of the source and the other cars' highlight.
  void Update(Car& car);
  // Off (for a part source only with `force`), the highlight taken back, the work sound stopped.
  void ForceOff(Car& car, bool force);
  // The zoom along its window at `now`: the target once the window is over.
  void UpdateZoom(f64 now);
};

// The zoom level of a definition value under the summed "zoom_value_mul" m: (m + 1) × v when m ≥ 0,
// else v / (1 − m), held to [1, 100].
f32 SniperZoomLevel(f32 value, f32 modifier);

// What the sniper mode asks of the player control and the statistics (each optional).
struct SniperModeHooks {
  bool (*locked)(const Car& car) = nullptr;
  void (*countActivation)(i32 slot) = nullptr;
  void (*playSound)(Car& car, EntityHandle source, const char* key) = nullptr;
  // The car is watched here: this client's own car, or the viewed car of a replay seen with its point
  // of view (`viewedWithPov`); `viewedIsLocal`: the viewed slot is this client's.
  bool (*watched)(const Car& car) = nullptr;
  bool (*viewedWithPov)(const Car& car) = nullptr;
  bool (*viewedIsLocal)() = nullptr;
  // The source's model turned towards the aim (degrees); the animation owner applies it.
  void (*aimSource)(EngineEntity& source, f32 yawDegrees, f32 pitchDegrees) = nullptr;
  // The main camera's position and near distance; false without a main camera.
  bool (*mainCamera)(Vec3& position, f32& nearDistance) = nullptr;
  // The source part's camera-inside render flag (the renderer's to honour).
  void (*setCameraInside)(EngineEntity& part, bool inside) = nullptr;
};
SniperModeHooks& SniperModes();
