// The application's cameras of the main view: which camera renders it for each `cam_mode`
// (`Select`, when the mode changes) and how the developer and observer cameras move from the movement
// axes, the mouse and the gamepad (`Update`, every frame).
//
// Modes: 0 the game's camera; 1–3 copies of it (3 keeps a snapshot that mode 0 gets back); 4 the
// replay camera and 5 the free camera (free-fly); 6 and 14 the entity-relative camera; 7 the
// player-orbit camera; 8 leaves the current one; 9, 10, 12 and 13 the orbit camera (9 orbits with the
// mouse, 10 and 12 fly it as tool cameras, 13 glides it after a focus point); 11 the orthographic
// camera. Modes above 14 are refused.
//
// The settings are the `cam_…` and `mouse_…` variables of the frame (`ReadCameraSettings`), the input
// the frame's axes, mouse and gamepad; the controller keeps only its cameras and its own state.
//
// Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"
#include "Game/Cinematics/CinematicSystems.h"
#include "Game/Control/Camera.h"

struct CameraSettings {
  f32 speed = 10.0f;       // cam_speed, units per second
  f32 fovInit = 80.0f;     // cam_fpsFovInit, horizontal degrees
  bool gameTimer = false;  // cam_fpsGameTimer
  f32 mouseSensitivity = 0.005f;
  bool mouseInverseY = false;
  bool freeIgnoreGamepad = false;
  Vec3 orthoViewDirection{0.0f, 1.0f, 0.0f};  // decoded cam_orthoViewAngle
  f32 orthoScaleFactor = 1.0f;
  bool orbitFollowEntity = false;  // cam_orbitFollowEntity names an entity (not negative)
  bool orbitFixEntityAngle = false;
  bool resetCurrent = false;  // cam_resetCurrent (the caller sets it back to 0 when Update took it)
  bool fixedUp = false;
  i32 replayFovX = 0;  // cam_replayFovX (0: fovInit)
  bool parentChildOnlyYawAttach = false;
  f32 smoothGamepadSensitivity = 100.0f;
  f32 smoothMouseSensitivity = 3.0f;
  bool carSpectatePov = true;    // cam_carSpectatePov
  f32 carPovSmoothTime = 0.15f;  // cam_carPovSmoothTime, seconds
};

// A spectated player's point of view: its camera record's position and view direction, and how long
// ago (seconds) the record was taken.
struct SpectatedView {
  Vec3 position;
  Vec3 direction;
  f32 age = 0.0f;
};

// This frame's input of the cameras.
struct CameraFrameInput {
  f32 realDt = 0.0f, gameDt = 0.0f;
  f32 forward = 0.0f, right = 0.0f, up = 0.0f, roll = 0.0f;  // the movement axes
  f32 mouseX = 0.0f, mouseY = 0.0f;                          // the frame's accumulated mouse movement
  bool leftButton = false, rightButton = false, middleButton = false;
  f32 padForward = 0.0f, padRight = 0.0f, padUp = 0.0f;  // padUp: the difference of the two triggers
  f32 padLookX = 0.0f, padLookY = 0.0f;                  // the right stick
  bool padRaise = false, padLower = false;               // the RS and LS buttons
  f32 padFactor = 1.0f;                                  // the input layer's gamepad factor
  bool replaying = false;
  const Transform* player = nullptr;    // the player entity's placement; null without one
  const Transform* followed = nullptr;  // the orbit camera's followed entity; null when it is not live
  // The entity-relative camera turns towards it; null when no player is spectated.
  const SpectatedView* spectated = nullptr;
  // The replay camera is placed here (the cinematic system's camera animation over the replay time);
  // null when none is followed.
  const CameraAnimationPose* replayAnimation = nullptr;
  f32 uiWidth = 0.0f, uiHeight = 0.0f;
};

// This frame's settings from the variables (their defaults where one is not registered).
CameraSettings ReadCameraSettings();

// The pose the replay camera follows this frame: only while a replay plays and is not paused
// (`timeScale` timer_timeScale, 0 pausing it), from the list's current replay animation over the
// replay time (CameraAnimations::PoseForReplay). False otherwise; `list` may be null.
bool FollowedReplayAnimation(CameraAnimations* list, bool replaying, f32 timeScale, f64 replayTime,
                             CameraAnimationPose& out);

class MainViewCameras {
 public:
  static constexpr u32 kMaxMode = 14;
  static constexpr u32 kMaxPresets = 10;
  static constexpr f32 kMaxAcceleration = 10.0f;

  struct Preset {
    Vec4 position;
    Vec4 rotation;
  };
  // The acceleration families: the replay camera, the free camera, the tool cameras.
  enum Family : u32 { kReplayFamily = 0, kFreeFamily = 1, kToolFamily = 2 };

  // The vertical field of view (radians) of a tool camera whose horizontal one is `degrees`:
  // 2 × atan(0.625 × tan(h × π / 360)).
  static f32 ToolVerticalFov(f32 horizontalDegrees);
  // cam_orthoViewAngle's text: x from the third number, y from the second, z from the first, each
  // byte b giving b × 0.0078125 − 0.9921875, normalised. Missing or unreadable numbers count as 127.
  static Vec3 DecodeOrthoViewAngle(StringView text);

  // The cameras of the modes. The game camera is the one the frame selected for mode 0 (the car
  // camera's, an animated or a rules camera); the stand-in until one is selected.
  Camera& GameCamera() { return m_selectedGame ? *m_selectedGame : m_game; }
  void SetGameCamera(Camera* camera) { m_selectedGame = camera; }
  Camera& CopyCamera(u32 i) { return m_copies[i & 1]; }
  Camera& ReplayCamera() { return m_replay; }
  Camera& FreeCamera() { return m_free; }
  Camera& EntityCamera() { return m_entity; }
  Camera& PlayerOrbitCamera() { return m_playerOrbit; }
  Camera& OrbitCamera() { return m_orbit; }
  Camera& OrthoCamera() { return m_ortho; }

  // Publishes the camera of `mode` as the current camera (after `previousMode`); false for a mode
  // above 14 (nothing changes).
  bool Select(u32 mode, u32 previousMode, const CameraSettings& settings, bool replaying);
  // Moves the cameras of `mode`; false when an entity-relative mode has no player entity.
  bool Update(u32 mode, const CameraSettings& settings, const CameraFrameInput& in);
  // One wheel movement in `mode`; the orthographic mode returns the new cam_orthoScaleFactor.
  f32 OnWheel(u32 mode, f32 wheel, f32 orthoScaleFactor, f32 uiWidth, f32 uiHeight);

  // Pairs of four-number values (a position, then a rotation; an absent rotation is the identity),
  // separated by blanks, commas, braces or brackets; appended until the text ends, a number fails to
  // read or ten are stored. Returns how many are stored.
  u32 LoadPresets(StringView text);
  u32 PresetCount() const { return m_presetCount; }
  const Preset& PresetAt(u32 i) const { return m_presets[i]; }

  f32 Acceleration(Family family) const { return m_acceleration[family]; }
  f32 PlayerOrbitDistance() const { return m_orbitDistance; }
  const Vec3& EntityOffset() const { return m_entityOffset; }
  // The smooth free camera's point the eye approaches, and the view's yaw and pitch (degrees) it turns to.
  const Vec3& SmoothFocus() const { return m_smoothFocus; }
  f32 SmoothTargetYaw() const { return m_smoothTargetYaw; }
  f32 SmoothTargetPitch() const { return m_smoothTargetPitch; }

 private:
  void FreeFly(Camera& camera, Family family, const CameraSettings& s, const CameraFrameInput& in, f32 dt,
               bool withGamepad, bool rollIntoUp);
  void ApplyToolFov(Camera& camera, const CameraSettings& s, bool replaying) const;
  bool UpdateEntityRelative(u32 mode, const CameraSettings& s, const CameraFrameInput& in, f32 dt);
  bool UpdatePlayerOrbit(const CameraSettings& s, const CameraFrameInput& in);
  static void UpdateOrbit(Camera& orbit, const CameraSettings& s, const CameraFrameInput& in);
  void UpdateFollowingOrbit(const CameraSettings& s, const CameraFrameInput& in);
  void UpdateToolMouse(const CameraSettings& s, const CameraFrameInput& in);
  void UpdateSmooth(const CameraSettings& s, const CameraFrameInput& in, f32 dt);
  void PlaceOrtho(const CameraSettings& s, f32 uiWidth, f32 uiHeight);

  Camera* m_selectedGame = nullptr;
  Camera m_game, m_copies[2], m_snapshot, m_replay, m_free, m_entity, m_playerOrbit, m_orbit, m_ortho;
  bool m_haveSnapshot = false;
  f32 m_acceleration[3] = {1.0f, 1.0f, 1.0f};
  Vec3 m_entityOffset{0.0f, 10.0f, 10.0f};
  Vec3 m_entityTargetOffset{0.0f, 10.0f, 10.0f};
  Quat m_entityRotation = Quat::Identity();
  f32 m_orbitDistance = 100.0f;
  Quat m_orbitPlace = Quat::Identity(), m_orbitView = Quat::Identity();
  // Following an entity, the orbit is kept relative to it and placed at it every frame.
  bool m_following = false, m_haveFollowRotation = false;
  Camera m_followRelative;
  Quat m_followRotation = Quat::Identity();
  Vec3 m_smoothFocus{0.0f, 0.0f, 0.0f};
  f32 m_smoothYaw = 0.0f, m_smoothPitch = 0.0f, m_smoothTargetYaw = 0.0f, m_smoothTargetPitch = 0.0f;
  Preset m_presets[kMaxPresets] = {};
  u32 m_presetCount = 0;
};
