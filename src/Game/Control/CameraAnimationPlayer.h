// The camera animation player: plays the animations of the camera-animation list on its own camera
// (the animated camera the main view may use), placed relative to an optional anchor entity, and
// shakes that camera on request. One static player; cinematics, the UI and the console commands
// "CameraAnimation.Play", "CameraAnimation.Stop" and "CameraAnimation.Shake" drive it, and the main
// view's camera update advances it once a frame.
//
// The animations are those of `CameraAnimations` (its current index is the player's current
// animation, so a reload that empties the list leaves none current). Clocks come with each update
// (`CameraAnimationClock`); the commands use the last one given. Shake offsets come from the shared
// random generator.
//
// Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Game/Cinematics/CinematicSystems.h"
#include "Game/Control/Camera.h"

class CmdArgs;
class DebugDrawView;
struct Matrix4;

struct CameraAnimationClock {
  f64 gameTime = 0.0;
  f64 realTime = 0.0;
  f32 realDelta = 0.0f;  // seconds
  u32 frame = 0;
};

class CameraAnimationPlayer {
 public:
  static constexpr u32 kNone = CameraAnimations::kNone;
  static constexpr u32 kNoAnchor = 0xFFFFFFFFu;
  static constexpr f32 kShakeStep = 0.033333335f;  // 1/30 s
  static constexpr f32 kShakeRate = 29.999998f;

  static CameraAnimationPlayer& Get();
  CameraAnimationPlayer();

  // The list played from (CameraAnimations::Get() unless set; null: nothing plays).
  void SetList(CameraAnimations* list) { m_list = list; }
  CameraAnimations* List() const;

  void Play(u32 index);
  bool PlayByName(const char* name);
  // `anchor` is an entity handle (kNoAnchor for none).
  bool PlayWithAnchor(const char* name, u32 anchor, f32 timeScale);
  void Stop();
  void Pause();
  u32 FindByName(const char* name) const;
  CameraAnimation* GetCurrent() const;

  void Update(const CameraAnimationClock& clock);
  void ApplyPose(const CameraAnimationPose& pose, bool rollLocked);
  CameraAnimationPose CapturePose() const;
  void StartShake(f32 duration, f32 intensity, bool damping);
  // For the cinematic editor: the named animation's path, sampled every 0.01 s between neighbouring
  // keys and placed by `transform`, and a camera frustum at `time` (the pose's fov; aspect 1, planes
  // 0.1 and 1), all in 0xAA0000FF. Nothing for a name no animation has. A segment longer than
  // kMaxPathSamples samples is drawn up to there.
  static constexpr u32 kPathColour = 0xAA0000FFu;
  static constexpr f32 kPathStep = 0.01f;
  static constexpr u32 kMaxPathSamples = 100000;
  void DrawPath(DebugDrawView& draw, const char* name, f32 time, const Matrix4& transform) const;

  // The console commands (usage texts as the commands print them); true when they ran.
  bool PlayCommand(const CmdArgs& args);
  void StopCommand() { Stop(); }
  bool ShakeCommand(const CmdArgs& args);
  // "CameraAnimation.Play" completes animation names: those that begin with what is typed (case as
  // the lookup compares it), each name once, in list order.
  void CompleteNames(struct CmdCompletionRequest& request) const;

  Camera& ViewCamera() { return m_camera; }
  const Camera& ViewCamera() const { return m_camera; }
  u32 Anchor() const { return m_anchor; }
  bool CutPending() const { return m_cutPending; }
  u32 CutFrame() const { return m_cutFrame; }
  f32 Fov() const { return m_fov; }
  void SetNotBefore(f64 gameTime) { m_notBefore = gameTime; }
  // Set by the cinematic system; `widestAspect` is the widest output aspect of the view.
  void SetViewAspectAdaptation(bool on, f32 widestAspect) { m_adaptAspect = on, m_widestAspect = widestAspect; }
  // While it is the current view camera (adaptation applies only then).
  bool ShakeRunning(f64 gameTime) const { return m_shakeDuration != 0.0f && m_shakeEnd > gameTime; }
  const Vec3& ShakeTarget() const { return m_shakeTarget; }
  const Vec3& ShakePrevious() const { return m_shakePrevious; }
  bool StoredPoseEmpty() const { return m_stored.position.x == 0.0f && m_stored.position.y == 0.0f && m_stored.position.z == 0.0f; }

 private:
  f64 ClockOf(const CameraAnimation& a) const { return a.realTimeClock ? m_clock.realTime : m_clock.gameTime; }
  void StopAs(CameraAnimation::PlayState state);
  void UpdateProjection();
  void DrawShakeOffsets(f32 amplitude);
  void UpdateShake();

  CameraAnimations* m_list = nullptr;
  CameraAnimationClock m_clock;
  f64 m_notBefore = 0.0;
  Camera m_camera;
  u32 m_cutFrame = 0;
  u32 m_anchor = kNoAnchor;
  bool m_cutPending = false;
  bool m_adaptAspect = false;
  f32 m_widestAspect = 0.0f;
  f32 m_fov = 1.5707964f;  // horizontal, radians
  f64 m_shakeEnd = 0.0;
  f32 m_shakeDuration = 0.0f, m_shakeIntensity = 0.0f;
  bool m_shakeDamping = false;
  f32 m_shakeAccumulator = 0.0f;
  Vec3 m_shakePrevious, m_shakeTarget;
  CameraAnimationPose m_stored;
  Vec3 m_lastPosition;
};
