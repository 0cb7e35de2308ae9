/*
 * Plays keyed camera animations on a camera of its own and shakes it on request. Update stores the
 * frame's clock first, since the later steps read it, then evaluates the playing animation and
 * lets ApplyPose place the pose relative to the anchor entity. UpdateShake runs last and turns the
 * placed camera by a small offset. CapturePose undoes the anchor placement, so an unshaken pose
 * can be stored and placed again while the anchor moves. Play and StopAs do not move the camera;
 * that waits for the next Update.
 */
#include "Game/Control/CameraAnimationPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Core/Console/CmdArgs.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Base/Log.h"
#include "Core/Math/Finite.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/SharedRandom.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Renderer/DebugDrawView.h"

namespace {
constexpr f32 kDegToRad = 3.1415927f * 0.0055555557f;
constexpr f32 kHalfDegToRad = 3.1415927f * 0.0027777778f;

Vec3 Lerp(const Vec3& a, const Vec3& b, f32 t) { return a + (b - a) * t; }

// A turn about the y axis from the half angle: 90 degrees gives h = 0.785 and the quaternion (0,
// 0.707, 0, 0.707).
Quat YawOnly(f32 yawDegrees) {
  const f32 h = yawDegrees * kHalfDegToRad;
  return Quat(0.0f, std::sin(h), 0.0f, std::cos(h));
}

// The anchor's values the placement rules read.
struct AnchorFrame {
  Transform transform;
  Vec3 boundsMin, boundsMax;
  f32 Yaw() const { return transform.rotation.ToYawPitchRoll().x; }
  Vec3 Half() const { return (boundsMax - boundsMin) * 0.5f; }
  Vec3 Centre() const { return (boundsMax + boundsMin) * 0.5f; }
};

bool ResolveAnchor(u32 handle, AnchorFrame& out) {
  if (handle == CameraAnimationPlayer::kNoAnchor) return false;
  const EngineEntity* e = EntityIdTable::Get(static_cast<EntityHandle>(handle));
  if (!e) return false;  // a stale anchor places as with none
  out.transform = e->GetTransform();
  out.boundsMin = e->LocalBoundsMin();
  out.boundsMax = e->LocalBoundsMax();
  return true;
}

// The camera's orientation as a quaternion of its basis (right, up, forward).
Quat BasisOf(const Camera& c) {
  Vec3 f = c.target - c.position;
  f = f.LengthSq() < 1e-12f ? Vec3(0.0f, 0.0f, 0.0f) : f.Normalized();
  const Vec3 r = Cross(c.up, f).Normalized();
  const Vec3 u = Cross(f, r);
  Matrix4 m = Matrix4::Identity();
  m.SetAxis(0, r, 0.0f);
  m.SetAxis(1, u, 0.0f);
  m.SetAxis(2, f, 0.0f);
  return Quat::FromMatrix(m).Normalized();
}

// At most 63 characters are copied, to give strtof a terminated string. Trailing text is ignored
// ("1.5x" gives 1.5); no number, an infinity or a NaN gives the fallback.
f32 ParseFloat(StringView text, f32 fallback) {
  char buffer[64];
  const u32 n = text.len < sizeof buffer - 1 ? text.len : sizeof buffer - 1;
  std::memcpy(buffer, text.ptr, n);
  buffer[n] = 0;
  char* end = nullptr;
  const f32 v = std::strtof(buffer, &end);
  return end != buffer && std::isfinite(v) ? v : fallback;
}

u32 ParseHandle(StringView text) {
  char buffer[32];
  const u32 n = text.len < sizeof buffer - 1 ? text.len : sizeof buffer - 1;
  std::memcpy(buffer, text.ptr, n);
  buffer[n] = 0;
  char* end = nullptr;
  const unsigned long v = std::strtoul(buffer, &end, 0);  // decimal, 0x hexadecimal or 0 octal
  return end != buffer ? static_cast<u32>(v) : CameraAnimationPlayer::kNoAnchor;
}
}  // namespace

CameraAnimationPlayer& CameraAnimationPlayer::Get() {
  static CameraAnimationPlayer player;
  return player;
}

CameraAnimationPlayer::CameraAnimationPlayer() {
  m_camera.SetFov(0.7853982f);
  m_camera.aspect = 1.7777778f;
  m_camera.nearDistance = 1.0f;
  m_camera.farDistance = 2000.0f;
}

CameraAnimations* CameraAnimationPlayer::List() const { return m_list ? m_list : CameraAnimations::Get(); }

CameraAnimation* CameraAnimationPlayer::GetCurrent() const {
  CameraAnimations* list = List();
  return list ? list->Current() : nullptr;
}

u32 CameraAnimationPlayer::FindByName(const char* name) const {
  CameraAnimations* list = List();
  return list ? list->Find(name) : kNone;
}

void CameraAnimationPlayer::StopAs(CameraAnimation::PlayState state) {
  CameraAnimation* a = GetCurrent();
  if (!a) return;
  a->playState = state;
  a->pauseTime = ClockOf(*a);
  a->paused = true;
}

void CameraAnimationPlayer::Stop() { StopAs(CameraAnimation::STOPPED); }
void CameraAnimationPlayer::Pause() { StopAs(CameraAnimation::PAUSED); }

void CameraAnimationPlayer::Play(u32 index) {
  CameraAnimations* list = List();
  if (!list || index >= list->Count()) return;
  // Stop works on the current animation, so the old one has to be stopped before SetCurrent
  // replaces it.
  if (GetCurrent() != &list->At(index)) Stop();
  CameraAnimation& a = list->At(index);
  a.playState = CameraAnimation::STOPPED;
  a.pauseTime = ClockOf(a);
  a.paused = true;
  list->SetCurrent(index);
  a.paused = false;
  a.startTime = ClockOf(a);
  a.playState = CameraAnimation::PLAYING;
  m_cutPending = true;
}

bool CameraAnimationPlayer::PlayByName(const char* name) {
  const u32 index = FindByName(name);
  if (index == kNone) return false;
  Play(index);
  return true;
}

// The name is looked up before anything changes, so an unknown one leaves the anchor, the time
// scale and the running animation alone.
bool CameraAnimationPlayer::PlayWithAnchor(const char* name, u32 anchor, f32 timeScale) {
  const u32 index = FindByName(name);
  if (index == kNone) return false;
  if (anchor != m_anchor) m_cutPending = true;
  m_anchor = anchor;
  List()->At(index).timeScale = timeScale;
  Play(index);
  return true;
}

// The half-angle tangent is scaled, not the angle: an m_fov of 1.5707964 gives h = 1, tanHalfFov =
// 0.625 and a fov of about 1.117. Both camera fields are written here and have to stay in step.
void CameraAnimationPlayer::UpdateProjection() {
  f32 h = std::tan(m_fov * 0.5f);
  if (m_adaptAspect) {
    if (CurrentCamera() != &m_camera) return;
    // A widest output of 3.5555556 against an aspect of 1.7777778 doubles h; a narrower one
    // changes nothing, which also covers the initial 0.
    if (m_widestAspect > m_camera.aspect) h = h * m_widestAspect / m_camera.aspect;
  }
  m_camera.fov = 2.0f * std::atan(0.625f * h);
  m_camera.tanHalfFov = 0.625f * h;
  m_camera.dirty = true;
}

// Takes a pose in the anchor's frame, or in the world when no anchor resolves. The anchor is
// looked up on each call, so the camera follows an entity that moves. The field of view is applied
// first and stays applied even if the placement is rejected below.
void CameraAnimationPlayer::ApplyPose(const CameraAnimationPose& pose, bool rollLocked) {
  m_fov = pose.fov;
  UpdateProjection();
  const CameraAnimation* current = GetCurrent();
  AnchorFrame anchor;
  const bool anchored = ResolveAnchor(m_anchor, anchor);
  const RelativeMovementType type = current ? current->relativeMovement : RelativeMovementType::FullRotation;
  Vec3 position = pose.position;
  Quat orientation = pose.rotation;
  if (anchored) {
    const Vec3& P = anchor.transform.position;
    const Quat& Q = anchor.transform.rotation;
    // Version 0 animations are placed with quaternions, the others through matrices; in both, the
    // movement type decides how much of the anchor's rotation the key takes on.
    if (current && current->version == 0) {
      switch (type) {
        case RelativeMovementType::OnlyPosition: position = P + pose.position; break;
        case RelativeMovementType::OnlyYawRotation: {
          const Quat Y = YawOnly(anchor.Yaw());
          position = P + Y.Rotate(pose.position);
          orientation = Y * pose.rotation;
          break;
        }
        case RelativeMovementType::BoxSizeYawRotation: {
          const Quat Y = YawOnly(anchor.Yaw());
          // Key positions count in half box sizes from the box centre: with a half size of (2, 1,
          // 4), the key (1, 0, -1) lies (2, 0, -4) from the centre, turned by yaw. The centre
          // itself follows the anchor's full rotation.
          position = P + Q.Rotate(anchor.Centre()) + Y.Rotate(pose.position * anchor.Half());
          orientation = Y * pose.rotation;
          break;
        }
        case RelativeMovementType::FullRotation:
          position = anchor.transform.TransformPoint(pose.position);
          orientation = Q * pose.rotation;
          break;
      }
    } else {
      // The matrix rules: the key's frame composed with the anchor's (row vectors: key first).
      const Vec3 p = type == RelativeMovementType::BoxSizeYawRotation ? pose.position * anchor.Half() : pose.position;
      const Matrix4 K = Matrix4::Compose(Vec3(1.0f, 1.0f, 1.0f), pose.rotation, p);
      Matrix4 camera = K;
      switch (type) {
        case RelativeMovementType::OnlyPosition: camera.SetAxis(3, P + pose.position, 1.0f); break;
        case RelativeMovementType::OnlyYawRotation:
          camera = K * Matrix4::Compose(Vec3(1.0f, 1.0f, 1.0f), YawOnly(anchor.Yaw()), P);
          break;
        case RelativeMovementType::FullRotation: camera = K * anchor.transform.ToMatrixWithScale(); break;
        case RelativeMovementType::BoxSizeYawRotation:
          camera = K * Matrix4::Compose(Vec3(1.0f, 1.0f, 1.0f), YawOnly(anchor.Yaw()), P + Q.Rotate(anchor.Centre()));
          break;
      }
      position = camera.Translation();
      // The translation is already taken, and the axes may carry the anchor's scale, so they are
      // orthonormalised before a quaternion is read from them.
      camera.SetAxis(3, Vec3(0.0f, 0.0f, 0.0f), 1.0f);
      orientation = Quat::FromMatrix(camera.Orthonormalize());
    }
  }
  // A placement that is not finite (an anchor far out of range) leaves the camera where it was.
  const Quat unit = orientation.Normalized();
  // A unit quaternion has length 1, so the 0.5 test catches one that could not be normalised.
  // Returning here keeps m_cutPending set, and the next valid placement decides about the cut.
  if (!IsFinite(position) || !std::isfinite(unit.w) || unit.LengthSq() < 0.5f) return;
  Vec3 angles = unit.ToYawPitchRoll();
  if (rollLocked) angles.z = 0.0f;
  // A requested cut counts only if the camera jumps by at least 0.001 on some axis; restarting at
  // the same spot records no cut frame.
  if (m_cutPending) {
    const Vec3 d = position - m_lastPosition;
    if (std::fabs(d.x) >= 0.001f || std::fabs(d.y) >= 0.001f || std::fabs(d.z) >= 0.001f) m_cutFrame = m_clock.frame;
  }
  m_cutPending = false;
  m_camera.SetPosition(position);
  m_lastPosition = position;
  SetRotation(m_camera, Quat::FromYawPitchRollRadians(angles.x * kDegToRad, angles.y * kDegToRad, angles.z * kDegToRad));
}

// Reads the camera back into the anchor's frame by undoing, per movement type, what ApplyPose did;
// without a current animation or a live anchor the world pose is returned.
CameraAnimationPose CameraAnimationPlayer::CapturePose() const {
  CameraAnimationPose pose;
  pose.fov = m_fov;
  pose.position = m_camera.position;
  pose.rotation = BasisOf(m_camera);
  const CameraAnimation* current = GetCurrent();
  AnchorFrame anchor;
  if (!current || !ResolveAnchor(m_anchor, anchor)) return pose;
  const Vec3& P = anchor.transform.position;
  const Quat& Q = anchor.transform.rotation;
  switch (current->relativeMovement) {
    case RelativeMovementType::OnlyPosition: pose.position = pose.position - P; break;
    case RelativeMovementType::OnlyYawRotation: {
      const Quat Yi = YawOnly(anchor.Yaw()).Conjugate();
      pose.position = Yi.Rotate(pose.position - P);
      pose.rotation = Yi * pose.rotation;
      break;
    }
    case RelativeMovementType::FullRotation:
      pose.position = anchor.transform.InverseTransformPoint(pose.position);
      pose.rotation = Q.Conjugate() * pose.rotation;
      break;
    case RelativeMovementType::BoxSizeYawRotation: {
      const Quat Yi = YawOnly(anchor.Yaw()).Conjugate();
      const Vec3 local = Yi.Rotate(pose.position - (P + Q.Rotate(anchor.Centre())));
      const Vec3 half = anchor.Half();
      // The 0.1 floor avoids dividing by zero for a flat box: with half.y = 0, a local.y of 0.5
      // becomes 5.
      pose.position = Vec3(local.x / std::max(0.1f, half.x), local.y / std::max(0.1f, half.y),
                           local.z / std::max(0.1f, half.z));
      pose.rotation = Yi * pose.rotation;
      break;
    }
  }
  return pose;
}

void CameraAnimationPlayer::DrawPath(DebugDrawView& draw, const char* name, f32 time, const Matrix4& transform) const {
  CameraAnimations* list = List();
  const u32 index = list && name ? list->Find(name) : kNone;
  if (index == kNone) return;
  CameraAnimation& a = list->At(index);
  const f32 kept = a.time;  // sampling moves the animation's own time; it is put back
  bool have = false;
  Vec3 previous;
  for (u32 i = 0; i + 1 < a.keys.Size(); ++i) {
    const f32 from = a.keys[i].time, to = a.keys[i + 1].time;
    // By index, not by adding up steps: a step vanishes against a large time.
    for (u32 n = 0; n < kMaxPathSamples; ++n) {
      // Keys at 1.0 and 1.025 give samples at 1.0, 1.01 and 1.02; the next segment starts at the
      // later key and joins on through previous.
      const f32 t = from + static_cast<f32>(n) * kPathStep;
      if (!(t < to)) break;
      a.SetTime(t);
      const Vec3 p = transform.TransformPoint(a.Evaluate().position);
      if (have) draw.AddLine(previous, p, kPathColour);
      previous = p;
      have = true;
    }
  }
  a.SetTime(time);
  const CameraAnimationPose pose = a.Evaluate();
  a.SetTime(kept);
  const Quat q = pose.rotation.Normalized();
  Matrix4 axes = Matrix4::Compose(Vec3(1.0f, 1.0f, 1.0f), q, Vec3(0.0f, 0.0f, 0.0f)) * transform;
  axes.SetAxis(3, Vec3(0.0f, 0.0f, 0.0f), 1.0f);
  draw.AddFrustum(transform.TransformPoint(pose.position), axes, pose.fov, 1.0f, 0.1f, 1.0f, kPathColour);
}

// Makes the old target the new starting offset and draws another. The product spans 0 to 0.1 over
// the u32 range, so each angle lies within 0.05 radians (about 2.9 degrees) either way at
// amplitude 1. Three numbers leave the shared generator per call, which shifts what its other
// users get.
void CameraAnimationPlayer::DrawShakeOffsets(f32 amplitude) {
  m_shakePrevious = m_shakeTarget;
  f32 t[3];
  for (f32& v : t) v = (static_cast<f32>(SharedRandom::Step() - 1u) * 2.3283065e-11f - 0.05f) * amplitude;
  m_shakeTarget = Vec3(t[0], t[1], t[2]);
}

void CameraAnimationPlayer::StartShake(f32 duration, f32 intensity, bool damping) {
  m_shakeDuration = duration;
  m_shakeIntensity = intensity;
  m_shakeDamping = damping;
  // A shake started while one runs goes on from the offset reached so far.
  m_shakeTarget = ShakeRunning(m_clock.gameTime) ? Lerp(m_shakePrevious, m_shakeTarget, m_shakeAccumulator * kShakeRate)
                                                 : Vec3(0.0f, 0.0f, 0.0f);
  // Moves the offset set above into m_shakePrevious, so the new shake blends from there; the
  // accumulator may be cleared only after that offset was computed.
  DrawShakeOffsets(intensity);
  m_shakeAccumulator = 0.0f;
  // Set last, because ShakeRunning above has to test the old shake's end.
  m_shakeEnd = m_clock.gameTime + duration;
}

// Turns the camera by an offset that blends between random targets. While an animation plays, or
// nothing is stored, the camera as it stands is the base and is captured each frame; otherwise the
// stored pose is put back first, or each frame's turn would add to the last.
void CameraAnimationPlayer::UpdateShake() {
  const CameraAnimation* current = GetCurrent();
  const bool follow = StoredPoseEmpty() || (current && current->playState == CameraAnimation::PLAYING);
  if (ShakeRunning(m_clock.gameTime)) {
    if (follow) m_stored = CapturePose();
    m_shakeAccumulator += m_clock.realDelta;
    if (m_shakeAccumulator > kShakeStep) {
      // Damping fades linearly with the game time left: 0.5 s left of a 2 s shake at intensity 1
      // gives 0.25.
      f32 amplitude = m_shakeDamping ? std::max(0.0, m_shakeEnd - m_clock.gameTime) * m_shakeIntensity / m_shakeDuration
                                     : m_shakeIntensity;
      amplitude = amplitude < 0.0f ? 0.0f : (amplitude > 1.0f ? 1.0f : amplitude);
      // One new target is drawn however many steps have passed: an accumulator of 0.08 draws once
      // and is then reduced to about 0.013.
      DrawShakeOffsets(amplitude);
      while (m_shakeAccumulator > kShakeStep) m_shakeAccumulator -= kShakeStep;
    }
    if (!follow) ApplyPose(m_stored, false);  // the unshaken pose, each frame
    // The accumulator is at most one step here, so the blend runs from 0 to 1; 0.0166667 gives
    // 0.5.
    const Vec3 offset = Lerp(m_shakePrevious, m_shakeTarget, m_shakeAccumulator * kShakeRate);
    const Quat turned = BasisOf(m_camera) * Quat::FromYawPitchRollRadians(offset.x, offset.y, offset.z);
    SetRotation(m_camera, turned.Normalized());
    return;
  }
  if (!follow) ApplyPose(m_stored, false);
  // The empty pose makes StoredPoseEmpty true, so the unshaken pose is put back once and later
  // frames leave the camera alone.
  m_stored = CameraAnimationPose();
}

void CameraAnimationPlayer::Update(const CameraAnimationClock& clock) {
  m_clock = clock;
  UpdateProjection();
  CameraAnimation* a = GetCurrent();
  if (clock.gameTime >= m_notBefore && a && a->playState == CameraAnimation::PLAYING) {
    const bool hasKeys = !a->keys.Empty();
    const f64 now = ClockOf(*a);
    const f32 t = hasKeys ? a->PlayTime(now) : 0.0f;
    // Forward play ends past the last key and reversed play below 0, so a time exactly on the end
    // still plays. Without keys there is nothing to evaluate and play ends at once.
    const bool finished = !hasKeys || (a->reversed ? t < 0.0f : t > a->keys[a->keys.Size() - 1].time);
    if (finished) {
      a->playState = CameraAnimation::STOPPED;
      a->pauseTime = now;
      a->paused = true;
    }
    if (hasKeys) {
      a->SetTime(t);
      ApplyPose(a->Evaluate(), a->rollLocked);
    }
  }
  UpdateShake();
}

bool CameraAnimationPlayer::PlayCommand(const CmdArgs& args) {
  if (args.Count() < 2 || args.Count() > 4) {
    ConsolePrint("Usage: %s AnimationName [EntityId] [TimerScale]", args.ArgText(0));
    return false;
  }
  char name[256];
  const StringView n = args.Arg(1);
  const u32 len = n.len < sizeof name - 1 ? n.len : sizeof name - 1;
  std::memcpy(name, n.ptr, len);
  name[len] = 0;
  u32 anchor = kNoAnchor;
  if (args.Count() >= 3) {
    const u32 handle = ParseHandle(args.Arg(2));
    // A handle that names no entity plays the animation without an anchor.
    if (EntityIdTable::Get(static_cast<EntityHandle>(handle))) anchor = handle;
  }
  const f32 scale = args.Count() >= 4 ? ParseFloat(args.Arg(3), 1.0f) : 1.0f;
  if (!PlayWithAnchor(name, anchor, scale)) {
    ConsolePrint("Can't find animation with name '%s'", name);
    return false;
  }
  return true;
}

bool CameraAnimationPlayer::ShakeCommand(const CmdArgs& args) {
  if (args.Count() < 2 || args.Count() > 4) {
    ConsolePrint(
        "Usage: %s duration [float intensity = 1.0f] [bool damping = false] (works only in animated camera mode)",
        args.ArgText(0));
    return false;
  }
  const f32 duration = ParseFloat(args.Arg(1), 0.0f);
  if (!(duration > 0.0f)) {  // a shake of no length would divide by it
    ConsolePrint(
        "Usage: %s duration [float intensity = 1.0f] [bool damping = false] (works only in animated camera mode)",
        args.ArgText(0));
    return false;
  }
  const f32 intensity = args.Count() >= 3 ? ParseFloat(args.Arg(2), 1.0f) : 1.0f;
  // Any third argument turns damping on, whatever its text.
  StartShake(duration, intensity, args.Count() >= 4);
  return true;
}

void CameraAnimationPlayer::CompleteNames(CmdCompletionRequest& request) const {
  CameraAnimations* list = List();
  if (!list) return;
  for (u32 i = 0; i < list->Count(); ++i) {
    const char* name = list->At(i).name.c_str();
    const StringView typed = request.typed;
    // Nothing typed matches every name; the length test also keeps memcmp from reading past a
    // shorter name.
    if (std::strlen(name) < typed.len || (typed.len && std::memcmp(name, typed.ptr, typed.len) != 0)) continue;
    // A name that several files define is offered once (the lookup finds the first).
    if (list->Find(name) != i) continue;
    if (!request.Report(name)) return;
  }
}
