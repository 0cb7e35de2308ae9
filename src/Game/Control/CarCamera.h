// The car camera: the camera through which the player sees the battle. The game start-up creates one
// (`CarCamera::s_instance` points at it while it lives), reloads its settings before the first frame,
// and each battle start loads the file the gameplay rules name. This module holds the object, its
// start state (`Reset`), its settings operations and the settings editor's actions. `UpdateCamera`
// is the frame: it decides what the main view shows (CarCameraFrame.cpp, with the views of
// CarCameraViews.cpp) and publishes the aim under the crosshair for car control.
//
// What the camera asks of the world goes through `CarCameraEnvironment`, which the game start-up
// fills (clock, viewport, landscape, viewed player, level of detail, the stun cue, the collision
// queries, the rules' answers); an empty entry answers "none" (no hit, nothing frozen, no replay).
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Engine/Renderer/LandscapeDimensions.h"
#include "Game/Control/Camera.h"
#include "Game/Control/CameraControllers.h"
#include "Game/Control/CarCameraSettings.h"
#include "Game/Control/CarCameraView.h"

class CameraEditorWidgets;
class Car;
class EngineEntity;
struct SniperMode;

struct CarCameraEnvironment {
  f64 (*now)() = nullptr;  // the global clock, seconds
  // The loaded level's landscape dimensions; false without a landscape.
  bool (*landscape)(LandscapeDimensions& out) = nullptr;
  i32 (*viewedPlayerIndex)() = nullptr;  // -1 when none
  i32 (*localPlayerIndex)() = nullptr;   // -1 when none
  // Forces (or releases) the highest level of detail of an entity's models; the handle may be stale.
  void (*forceHighestLod)(u32 entityHandle, bool on) = nullptr;
  // Stops the stun effect's cue while it plays (the sound side keeps its handle).
  void (*stopStunCue)() = nullptr;
  // The current control context (ControlContext), for the active aim-assist block.
  u32 (*controlContext)() = nullptr;
  // ---- the frame's questions ----
  // The entity a player slot controls (its car or character); null when none.
  EngineEntity* (*slotEntity)(i32 slot) = nullptr;
  // A sphere of `radius` swept from `from` by `displacement` through the level (the camera filter skips
  // cars, their parts and the followed car); the fraction of the first hit.
  bool (*sweepSphere)(const Vec3& from, const Vec3& displacement, f32 radius, u32 mask, f32& fraction) = nullptr;
  // The first hit of the line (the aim trace's filters skip `ignore` and its parts).
  bool (*traceLine)(const Vec3& from, const Vec3& to, u32 mask, EntityHandle ignore, Vec3& hit,
                    EntityHandle& hitEntity) = nullptr;
  bool (*overlapSphere)(const Vec3& centre, f32 radius, u32 mask) = nullptr;
  // The warning volumes hold the car frozen.
  bool (*carFrozen)(const Car& car) = nullptr;
  bool (*replayPlaying)() = nullptr;
  // The gameplay rules let the camera switch to the slot's new car (null: always).
  bool (*rulesAllowRetarget)(i32 slot) = nullptr;
  // The rules turn the camera towards the car's direction of travel whatever the device.
  bool (*rulesForceFollowDirection)() = nullptr;
  // The rules force the floating camera.
  bool (*rulesForceFloating)() = nullptr;
  // The entity the gameplay rules point the camera at (focus mode); null when none.
  EngineEntity* (*focusTarget)() = nullptr;
  // ---- the free observer's permission ----
  i32 (*rulesState)() = nullptr;            // the rules' battle state; -1 (or none) without rules
  i32 (*rulesCustomGameKind)() = nullptr;   // 1 custom game, 2 custom brawl, 0 otherwise
  bool (*rulesUnlockFreeObserver)() = nullptr;  // the rules' unlock byte
  bool (*localIsPlayer)() = nullptr;        // this client's slot is a player of the battle
  bool (*localRoleFreeObserver)() = nullptr;  // the local user's role allows the free observer
  bool (*contentCheck)() = nullptr;         // the content check of the running build passes
  // Moves the view to the next slot the gameplay rules allow.
  void (*cycleSpectatorTarget)() = nullptr;
  // The car holds a weapon with ammunition that is ready to fire.
  bool (*usableWeapon)(const Car& car) = nullptr;
  // The world centres of the target car's aimable parts (weapons, saws, spears, deployers); the count.
  u32 (*aimableParts)(const Car& target, Vec3* centres, u32 capacity) = nullptr;
  // One of the car's artillery weapons is in its aiming mode (the weapons sit above this layer).
  bool (*artilleryAiming)(const Car& car) = nullptr;
  // The viewed slot's replicated aim: its direction and the real time it was last updated.
  bool (*slotAim)(i32 slot, Vec3& direction, f64& updateTime) = nullptr;
  bool (*slotAiControlled)(i32 slot) = nullptr;
  // The active gamepad layout's camera stick, each axis in [-1, 1].
  Vec2 (*cameraStick)() = nullptr;
  // How far the world is between its last fixed step and the next (0..1); none: at the last step.
  f32 (*fixedStepFraction)() = nullptr;
  // The gamepad's movement stick (the free observer's flight), each axis in [-1, 1].
  Vec2 (*moveStick)() = nullptr;
  // The level's named entity ("Camera_Start", "Camera_TargetPos").
  EngineEntity* (*levelEntity)(const char* name) = nullptr;
  // The entity is an on-foot character (the characters' class sits above this layer), and what its
  // camera reads of it and of its current weapon.
  bool (*isCharacter)(const EngineEntity& entity) = nullptr;
  void (*characterView)(const EngineEntity& character, struct CharacterCameraInputs& out) = nullptr;
  // The followed car's controlled missile, while it carries the camera (the weapons sit above this layer).
  bool (*missileView)(const Car& car, struct MissileViewInputs& out) = nullptr;
  // ---- lock-on and the crosshair target ----
  bool (*lockOnEnabled)() = nullptr;  // the project configuration's lock-on flag
  // The car's active weapon resolves, and where it would aim at `target` (false: no prediction).
  bool (*hasActiveWeapon)(const Car& car) = nullptr;
  bool (*predictAimPoint)(Car& car, EngineEntity& target, Vec3& point) = nullptr;
  // The car aims with a homing targeting mode (weapon modes 1, 2, 9, 10 or its targeting flag).
  bool (*crosshairTargeting)(const Car& car) = nullptr;
  // The car's special targeting mode, which skips line-of-sight tests.
  bool (*specialTargeting)(const Car& car) = nullptr;
};

// What the on-foot camera reads of the character (the defaults: no weapon, standing).
struct CharacterCameraInputs {
  bool hasAimingWeapon = false;  // the current weapon has "has_aiming"
  bool aiming = false;
  f32 zoom = 1.0f;
  f32 aimingForwardOffset = 0.0f;  // "aiming_camera_forward_offset"
  f32 recoilStiffness = 100.0f, recoilDamping = 8.0f;
  bool lowered = false;  // the lowered stance lowers the pivot by height0 + height1 × 0.125
  f32 height0 = 0.0f, height1 = 0.0f;
};

// What the cruise-missile view reads of the missile.
struct MissileViewInputs {
  Vec3 position;
  Quat rotation = Quat::Identity();
  Vec3 boundsMin, boundsMax;
  f64 launchTime = 0.0;  // game time; 0 unset
  f32 steer = 0.0f;      // the missile's steering input
};

// This frame's mouse movement and the cursor's place over the viewport (pixels).
struct CarCameraInput {
  f32 mouseDx = 0.0f, mouseDy = 0.0f;
  f32 cursorX = 0.0f, cursorY = 0.0f;
};

// A fixed history of at most 64 samples with the length in force.
template <typename T>
struct CameraHistory {
  static constexpr u32 kCapacity = 64;
  T samples[kCapacity] = {};
  u32 count = 0;
  u32 write = 0;
  void Clear() { count = write = 0; }
  // One fixed step's sample into a ring of `capacity` (at most kCapacity): a shrink waits until the
  // write index has wrapped below the new capacity.
  void Push(const T& sample, u32 capacity) {
    if (capacity > kCapacity) capacity = kCapacity;
    if (capacity < count && write < capacity) {
      count = capacity;
      write = capacity - 1;
    }
    if (count < capacity) {
      write = count;
      samples[count++] = sample;
    } else {
      write = (write + 1) % count;
      samples[write] = sample;
    }
  }
};

class CarCamera : public CameraController {
 public:
  static constexpr u32 kInvalidHandle = 0xFFFFFFFFu;
  static constexpr f32 kSamplesPerSecond = 29.999998f;  // the float just below 30
  static constexpr f32 kMinFarDistance = 100.0f, kMaxFarDistance = 10000.0f;
  static constexpr u32 kNameBufferSize = 256;

  static CarCamera* s_instance;
  static CarCameraEnvironment& Environment();

  CarCamera();
  ~CarCamera() override;
  CarCamera(const CarCamera&) = delete;
  CarCamera& operator=(const CarCamera&) = delete;

  // ---- virtual operations in slot order ----
  virtual void ReloadSettingsSlot() { ReloadSettings(); }  // 1
  virtual void Slot2() {}
  virtual void Slot3() {}
  void Reset() override { Reset(true); }  // 4 (also the level start's reset)
  // 5: the gameplay rules' override file, or the default file when `overridePath` is empty.
  void OnBattleStart(StringView overridePath) override;
  // 6: the editor (while its flag is set), then the camera behaviour.
  virtual void Update(CameraEditorWidgets* widgets);

  // CameraController: the kill camera holds the view (cycling the viewed player waits for it), unless
  // the free observer flies.
  bool HoldsView() const override { return m_killCamActive != 0 && !m_freeObserverMode; }
  const Camera* OwnCamera() const override { return &m_views[0]; }
  Camera& ViewCamera() { return m_views[0]; }

  // The state before any vehicle is followed; `full` also ends a kill cam and forgets the viewed player.
  void Reset(bool full);

  // ---- the frame (CarCameraFrame.cpp) ----
  // Once a frame for the active game camera; null input moves nothing.
  void UpdateCamera(const CarCameraInput* input);
  // The cruise-missile view, while the followed car steers a missile that carries the camera.
  void UpdateMissileView();
  // The level is in: the start scene (lobby levels) and the start camera's placement.
  void OnLevelLoaded(bool lobbyLevel);
  // The followed car is alive and the view is not a kill cam.
  bool IsFollowingLiveCar() const;
  // The spectator's point of view and the replay's field of view through their console variables
  // (cam_carSpectatePov, cam_replayFovX held to 0..180); a refused change keeps the old value.
  void SetSpectatePov(bool on);
  bool GetSpectatePov() const;
  void SetReplayFovX(i32 degrees);
  i32 GetReplayFovX() const;
  // The crosshair point in pixels (the viewport's centre, car_aimHeightOffset from the top).
  Vec2 GetCrosshairPoint() const { return m_screenAimPoint; }
  // The look-back asked for by car control: the next car frame turns the view behind the car.
  void ResetReverseVision();
  // The followed car was moved at once (a teleport): the next frame places the view from the car's new
  // place and heading without smoothing, and the floating and field-of-view effects start afresh.
  void Jump();
  CarCameraViewState& State() { return m_state; }
  const CarCameraViewState& State() const { return m_state; }
  const Vec3& AimPoint() const { return m_aimPoint; }
  EntityHandle AimEntity() const { return m_aimTarget; }
  f32 Pitch() const { return m_pitch; }
  EntityHandle LockTarget() const { return m_state.lockAcquiring || m_state.lockLosing ? kNoEntityHandle : m_state.lockTarget; }
  i32 InputMode() const { return m_inputSourceState; }
  u32 ViewportWidth() const { return m_viewportWidth; }
  u32 ViewportHeight() const { return m_viewportHeight; }

  // ---- the views (CarCameraViews.cpp); each reads the followed car ----
  CameraBasis BasisFromAngles() const;
  void ComputeFollowView(Car& car, const CameraBasis* basis, CameraPose& out);
  // The car between the camera and `focusPoint`: the camera behind the car on the line from the point.
  void ComputeFocusView(Car& car, const Vec3& focusPoint, CameraPose& out);
  // The focus view while the rules name a target and focus mode is on, else the follow view.
  void ComputeThirdPersonView(Car& car, const CameraBasis* basis, CameraPose& out);
  // While focus mode turns the view in: from the saved forward to the focus view's direction.
  void ApplyFocusTransition(Car& car, CameraPose& pose);
  // The car frame's focus step: on when requested while the rules name a target (after a transition of
  // cam_focusInterpolationTime), off when requested again or when the target goes; never mid-transition.
  void SwitchOnFocusMode(Car* car);
  void ComputeOffsets(Car& car, f32 vfov, Vec3& pivot, f32& top, f32& back);
  Vec3 PivotPoint(const Car& car, const Vec3& direction) const;
  // A distance in units of the car's z scale.
  f32 DynamicBackOffset(Car& car);
  void ApplyCollision(Vec3 pivot, CameraPose& pose) const;
  void FixDegenerateView(const Car& car, CameraPose& pose) const;
  void SmoothCarBounds(const Car& car);
  void UpdateCameraOffset(const Car& car);
  // A walking car's view held steady against its legs: the ground under its camera point lifts the pivot.
  void UpdateWalkerCompensation(Car& car);
  void ComputeSniperView(Car& car, const SniperMode& sniper, const CameraBasis* basis, CameraPose& out);
  // The sniper view into the sniper work camera; while focus mode shows a target of the rules, the view
  // is first turned to look from its target point at what lies under the focus view's line.
  void ComputeSniperWorkView(Car& car, const SniperMode& sniper, const CameraBasis* basis);
  // The view from the car's first-person mount (the car's origin without one), rolled with the car
  // within the mount's rate and limit; a scope on a mount without offset gives the eye its place.
  void ComputeFirstPersonView(Car& car, const SniperMode* sniper, const CameraBasis* basis, CameraPose& out);
  // The mount's blend of `pose` (the first-person result) towards the third-person work camera, and the
  // scope's field of view while a sniper window runs.
  void BlendFirstPerson(const Car& car, const SniperMode* sniper, CameraPose& pose) const;
  // The sniper blend of `pose` (the third-person result) towards the sniper work camera.
  void BlendSniper(const SniperMode* sniper, CameraPose& pose) const;
  // The followed car's sniper state while the viewed slot is this client's (or a replay watched with
  // the point of view); `ActiveSniperState` only while it is active.
  SniperMode* FollowedSniperState() const;
  SniperMode* ActiveSniperState() const;
  // The field of view of `fovInit`, the replay's override aside.
  f32 BaseFov() const;
  // BaseFov widened by the speed and acceleration effects (degrees) while floating with the dynamic view.
  f32 ComputeFov() const;
  // The fixed-step values as rendering reads them: between the last two steps by the world's fraction.
  f32 StepFraction() const;
  Vec3 FloatOffset() const;
  static f32& DynamicBackFraction();
  // ---- settings file ----
  void SaveSettings();    // to `path`, or the default file when it is empty (path unchanged)
  void ReloadSettings();  // from `path`, or the default file when it is empty
  void LoadSettingsFile(const FilePath& path);
  bool WriteSettingsFile(const FilePath& path) const;
  static FilePath MakeSettingsPath(StringView name) { return MakeCarCameraSettingsPath(name); }

  // ---- the settings editor (CarCameraEditor.cpp) ----
  void DrawSettingsWindow(CameraEditorWidgets& ui);
  void DrawSaveAsPopup(CameraEditorWidgets& ui);
  void DrawLoadFromPopup(CameraEditorWidgets& ui);
  // The free observer's "Observer camera" window, while its flag is set: its ten values, or a notice
  // while the mode is not allowed.
  void DrawObserverWindow(CameraEditorWidgets& ui);
  // The two history-length rules that the editor's sliders and Reset share.
  void RecomputeHistoryLengths();
  void RecomputeShootHistoryLength();
  // max(1, ⌊time × 29.999998⌋), capped at 64.
  static u32 HistoryLength(f32 seconds);
  // The active aim-assist block: 4 + the selected preset in the helicopter context, else the preset.
  AimAssistPresetId ActivePreset() const;

  CarCameraSettings& Settings() { return m_settings; }
  const CarCameraSettings& Settings() const { return m_settings; }
  FreeObserverSettings& FreeObserver() { return m_freeObserver; }

  // ---- state that creation and reset give values ----
  u32 FollowedVehicle() const { return m_followedVehicle; }
  void SetFollowedVehicle(u32 handle) { m_followedVehicle = handle; }
  u32 KillCamKiller() const { return m_killCamKiller; }
  void StartKillCam(u32 killer, i32 killerPlayerIndex, f64 endTime);
  i32 KillCamActive() const { return m_killCamActive; }
  i32 KillerPlayerIndex() const { return m_killerPlayerIndex; }
  bool SnapPending() const { return m_snap; }
  u32 VectorHistoryLength() const { return m_vectorLength; }
  u32 ShootHistoryLength() const { return m_shootLength; }
  u32 FloatHistoryLengthA() const { return m_floatLengthA; }
  u32 FloatHistoryLengthB() const { return m_floatLengthB; }
  Vec2 ScreenAimPoint() const { return m_screenAimPoint; }
  Vec2 GamepadLookFactors() const { return m_gamepadLook; }
  f32 FarDistance() const { return m_farDistance; }
  f64 InputSourceTime() const { return m_inputSourceTime; }
  i32 InputSourceState() const { return m_inputSourceState; }
  void SetViewport(u32 width, u32 height) { m_viewportWidth = width, m_viewportHeight = height; }
  void SetForeignView(bool on) { m_foreignView = on; }
  bool ForeignView() const { return m_foreignView; }
  f32 Yaw() const { return m_yaw; }
  void SetYawPitch(f32 yaw, f32 pitch) { m_yaw = yaw, m_pitch = pitch; }

  // ---- free observer mode and its movement flags (the console commands write them) ----
  enum ObserverFlag : u32 { kForward, kBack, kLeft, kRight, kUp, kDown, kFast, kObserverFlagCount };
  bool ObserverFlagHeld(ObserverFlag f) const { return m_observerFlags[f]; }
  void SetObserverFlag(ObserverFlag f, bool held) { m_observerFlags[f] = held; }
  bool FreeObserverMode() const { return m_freeObserverMode; }
  // The settings editor's developer switch (off when none is installed): it allows the free observer
  // whatever the battle, and the on-foot camera then copies the main view's camera.
  using DeveloperSwitchFn = bool (*)();
  static void SetDeveloperSwitch(DeveloperSwitchFn on) { s_developerSwitch = on; }
  static bool DeveloperSwitchOn() { return s_developerSwitch && s_developerSwitch(); }
  // The developer switch; an observer (no player slot) of a custom game or brawl; the local user's role;
  // or Game.UnlockFreeObserverMode with the content check or the rules' unlock.
  bool IsFreeObserverAllowed() const;
  // A sphere of 3 × the near distance at the camera touches the level.
  bool IsCameraInsideGeometry() const;
  // On only when allowed and the camera is clear of the level; switching off (or a refusal) while the
  // own slot is viewed moves the view to the next slot the rules allow.
  void SetFreeObserverMode(bool on);
  // Switches the mode over; returns the mode afterwards.
  bool ToggleFreeObserverMode();
  // At a level's load: an observer of a custom game starts free at the level's start camera.
  void PlaceObserverAtStart();

  // ---- observer and kill cameras (CarCameraObserver.cpp) ----
  // The fly-through step of the free observer: true when it took the camera this frame.
  bool UpdateObserver(const CarCameraInput& input);
  // The viewed player died: the death place first, then the killer (a car or an on-foot character, for
  // this client's own slot only); `victim` may be null (the camera's own place is the death place).
  void StartKillCam(EngineEntity* victim, EngineEntity* killer);
  void StartKillCamFromCar(EngineEntity* killer);
  EngineEntity* GetKillCamKiller() const;
  void UpdateKillCam();
  // A weapon's recoil kick (yaw, pitch in radians a second) into the on-foot camera's spring.
  void AddCameraKick(f32 yawVelocity, f32 pitchVelocity);

  // ---- the car camera's shake (a shake of the view in a direction) ----
  // The debug shake's record, then an impulse as `AddShake`.
  void StartShake(const Vec3& direction, f32 strength, f32 duration);
  // ---- floating and shake (CarCameraFloating.cpp) ----
  // Once per fixed simulation step: the acceleration offset and the two field-of-view effects.
  void FixedStepUpdate();
  // A world-space direction; ignored unless CarCamera.EnableShake, or while 32 impulses run.
  void AddShake(const Vec3& direction, f32 strength, f32 duration);
  // A blast at `point`: stronger the nearer it is, nothing at the camera or at `radius` and beyond.
  void AddExplosionShake(const Vec3& point, f32 strength, f32 radius, f32 duration);
  // Per car frame: the two springs driven by the impulses into ShakeOffset.
  void UpdateShake();
  Vec3 FloatingOffsetTarget(Car& car);
  f32 VelocityFovEffect(Car& car) const;
  f32 AccelerationFovEffect(const Car& car) const;
  bool Floating() const;
  u32 AccelHistoryCount() const { return m_vectorHistory.count; }
  const Vec3& ShakeDirection() const { return m_shakeDirection; }
  f32 ShakeStrength() const { return m_shakeStrength; }
  f32 ShakeDuration() const { return m_shakeDuration; }

  // ---- editor state ----
  bool m_openSaveAs = false;
  bool m_openLoadFrom = false;
  char m_nameBuffer[kNameBufferSize] = {};

 private:
  static inline DeveloperSwitchFn s_developerSwitch = nullptr;
  Camera m_views[4];
  u32 m_firstWidth = 1920, m_firstHeight = 1080;
  u32 m_viewportWidth = 1920, m_viewportHeight = 1080;
  i32 m_followedPlayerIndex = -1;
  u32 m_followedVehicle = kInvalidHandle;
  bool m_snap = false;
  CarCameraSettings m_settings;
  FreeObserverSettings m_freeObserver;
  CameraHistory<Vec3> m_vectorHistory;
  CameraHistory<f32> m_floatHistoryA, m_floatHistoryB;
  u32 m_vectorLength = 0, m_shootLength = 0, m_floatLengthA = 0, m_floatLengthB = 0;
  Vec3 m_lastSmoothed, m_currentSmoothed;
  f32 m_smoothedExtra[4] = {};
  f32 m_yaw = 0.0f, m_pitch = 0.0f;
  Vec2 m_gamepadLook{0.0f, 0.0f};
  f32 m_mouseFilter[2] = {};
  u32 m_mouseFilterCount = 0;
  Quat m_aimRotation = Quat::Identity();
  Vec3 m_aimPoint, m_aimNormal;
  u32 m_aimTarget = kInvalidHandle;
  i32 m_inputSourceState = 0;
  f64 m_inputSourceTime = 0.0;
  Vec2 m_screenAimPoint{0.0f, 0.0f};
  bool m_reAimFromVehicle = false, m_foreignView = false, m_viewFlagA = false, m_lookBack = false;
  bool m_viewFlagB = false;
  i32 m_killCamActive = 0;
  f64 m_killCamEnd = 0.0;
  u32 m_killCamKiller = kInvalidHandle;
  f32 m_artilleryLift[4] = {};
  f32 m_farDistance = kMaxFarDistance;
  f64 m_secondTime = 0.0;
  f32 m_accumulator = 0.0f;
  struct RingEntry {
    Vec3 position;
    f64 time = 0.0;
  };
  RingEntry m_ring[128] = {};
  u32 m_ringWrite = 0;
  f64 m_ringTime = 0.0;
  u32 m_smallListSize = 0;
  i32 m_killerPlayerIndex = -1;
  bool m_observerFlags[kObserverFlagCount] = {};
  bool m_freeObserverMode = false;
  Vec3 m_shakeDirection;
  f32 m_shakeStrength = 0.0f, m_shakeDuration = 0.0f;

  CarCameraViewState m_state;
  f32 m_previousWalkerLift = 0.0f;

  // The frame's steps (CarCameraFrame.cpp).
  void ClearAimOutputs();
  void CarFrame(bool slotChanged, const CarCameraInput& input);
  bool FixedLook(Car& car);
  void UpdateReverseVision(Car& car);
  void ComputeView(Car& car, CameraPose& pose);
  void ApplyTransition(CameraPose& pose) const;
  void ComputePovView(Car& car, i32 slot, CameraPose& pose);
  void StartPovBlend(const Car& car, const CameraPose& pose);
  void BlendPov(const Car& car, CameraPose& pose);
  void ApplyPose(const CameraPose& pose);
  void ProcessCameraInput(Car& car, const CarCameraInput& input);
  void FollowCarMoveDirection(Car& car);
  void UpdateCorrectedRotation(const Car& car);
  void TraceAimPoint(i32 viewedSlot);
  // ---- lock-on and the crosshair-target scan (CarCameraAim.cpp) ----
  void UpdateLockOn(Car& car);
  void ScanCrosshairTarget(Car& car);
  // The screen box of the entity's local box, grown by `grow` on every side and raised by half of it;
  // false when no corner lies in front.
  // Projected through `view`, or the main camera when none is given.
  bool ScreenBox(const EngineEntity& e, f32 grow, PixelRect& out, const Camera* view = nullptr) const;
  bool PredictedScreenRect(const EngineEntity& e, PixelRect& out) const;
  bool IsVisibleCached(const EngineEntity& e);
  bool LockCandidate(Car& car, EngineEntity& e, bool movementTest) const;
  void DropLock();
  // Gamepad aim assist's friction for one sub-step of the stick turn: the stick sensitivities move
  // towards a share of their base values while the crosshair lies on or near an enemy; returns
  // (the winner's normalised pixel distance, the distance falloff).
  // `orientation`: the sub-step's turn, whose view the targets are projected through (the main camera
  // as it stands when none is given).
  Vec2 AimFriction(Car& car, const CameraBasis* orientation = nullptr);
  // The view the friction tests a turn with: the follow view for the orientation, or the scope's or the
  // first-person view when they show; the frame's smoothing (the dynamic back offset, the first-person
  // roll, the scope's work camera) is left as it was. False for a view that is not finite or degenerate.
  bool AssistProbeView(Car& car, const CameraBasis& orientation, Camera& out);
  // Gamepad aim assist's tracking after the stick's sub-steps, from the last friction result: the turn
  // (yaw, pitch) that keeps the view on the assist target while the car and the target move; (0, 0)
  // without one, above 45° of yaw, or with both standing still.
  Vec2 AimTracking(Car& car, Vec2 frictionResult);
  void ResetAimAssist();
  // The preset's weapon coefficient while the target car's aimable part nearest the crosshair lies in
  // the ring between min(g / 2, 32) and g pixels (g: frictionRadiusToWeapon of the viewport's height)
  // and the own car can shoot; else its plain coefficient.
  f32 FrictionCoefficientFor(const AimAssistPreset& preset, const Car& car, const EngineEntity& target) const;
  bool UpdateLobbyScene();
  // The on-foot character camera: over the shoulder, turned by the mouse, kept out of walls.
  // False when the developer switch holds the view (no aim trace follows).
  bool UpdateCharacterCamera(EngineEntity& character, const CarCameraInput& input);
  void PlaceAtStartCamera();
  void RecordCut();
};

// The far distance from a landscape: 1.2 × the diagonal of its box (sectors of 16 cells, its height
// span), held to [100, 10000].
f32 CarCameraFarDistance(const LandscapeDimensions& d);
