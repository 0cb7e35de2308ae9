/*
 * Runs the numbered view modes: `Select` makes a mode's camera current and prepares its state,
 * `Update` moves that camera once a frame, and `OnWheel` zooms it. Settings come in as a plain
 * struct that `ReadCameraSettings` fills from console variables. Modes 9, 10, 12 and 13 share
 * `m_orbit`, and mode 11 takes its target and depth range from it, so a change to that camera
 * touches all five. `Select` has to run before `Update` for the orbit modes, because it seeds the
 * follow and smoothing state. `LoadPresets` stands apart and only fills the preset table.
 */
#include "Game/Control/MainViewCameras.h"

#include "Game/Control/MainViewCamera.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Console/CVar.h"
#include "Core/Math/Angles.h"
#include "Core/Text/String.h"
#include "Core/TextData/Parser.h"

namespace {
const Vec3 kWorldUp(0.0f, 1.0f, 0.0f);

f32 Clamp(f32 v, f32 lo, f32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The rotation whose forward axis (0, 0, 1) is `forward` and whose up axis leans to `up`.
Quat LookRotation(const Vec3& forward, const Vec3& up) {
  // An up vector parallel to the view makes the first cross product vanish. Looking straight down
  // with world up, the second try with the z axis gives (1, 0, 0) as the right axis; the fixed x
  // axis is the last resort.
  const Vec3 f = forward.Normalized();
  Vec3 r = Cross(up, f).Normalized();
  if (r.LengthSq() == 0.0f) r = Cross(Vec3(0.0f, 0.0f, 1.0f), f).Normalized();
  if (r.LengthSq() == 0.0f) r = Vec3(1.0f, 0.0f, 0.0f);
  const Vec3 u = Cross(f, r);
  return Quat::FromRows(r, u, f).Normalized();
}

// The next number of a colour text ("127 255 127 0"); false at its end or at something that is no number.
bool NextNumberInText(const char*& p, f32& out) {
  while (*p == ' ' || *p == '\t' || *p == ',') ++p;
  if (!*p) return false;
  char* end = nullptr;
  const f32 v = std::strtof(p, &end);
  // strtof leaves `end` at `p` when it finds no number, and infinities and NaN are refused as
  // well. `out` keeps its old value in both cases.
  if (end == p || !std::isfinite(v)) return false;
  out = v;
  p = end;
  return true;
}

// The next number of a preset text, stepping over the separators people write between values; false at
// its end or at something that is no number (that token is consumed).
bool NextNumber(Parser& parser, f32& out) {
  ParserToken token;
  // A minus sign is not in the list of separators, so it stays in the stream for `ReadFloat`.
  while (parser.PeekToken(&token) && token.Type() == TOKEN_PUNCTUATION && token.Text().len == 1 &&
         std::strchr(",{}[]()", token.Text().ptr[0]))
    parser.ReadToken(&token);
  f32 v = 0.0f;
  if (!parser.ReadFloat(&v) || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// `out` is written only after all four numbers are read, but the numbers read before a failure are
// consumed.
bool ReadFour(Parser& parser, Vec4& out) {
  f32 v[4];
  for (f32& x : v)
    if (!NextNumber(parser, x)) return false;
  out = Vec4(v[0], v[1], v[2], v[3]);
  return true;
}

// The time step of the developer cameras.
f32 StepOf(const CameraSettings& s, const CameraFrameInput& in) { return s.gameTimer ? in.gameDt : in.realDt; }

// The camera's own three-angle turn (radians): yaw about its up axis, pitch about its right axis, roll
// about its view axis.
void TurnByAngles(Camera& camera, f32 yaw, f32 pitch, f32 roll) {
  if (yaw != 0.0f) RotateAroundEye(camera, Vec3(0.0f, 1.0f, 0.0f), yaw);
  if (pitch != 0.0f) RotateAroundEye(camera, Vec3(1.0f, 0.0f, 0.0f), pitch);
  if (roll != 0.0f) RotateAroundEye(camera, Vec3(0.0f, 0.0f, 1.0f), roll);
}

bool IsOrbitFamily(u32 mode) { return mode == 9 || mode == 10 || mode == 12 || mode == 13; }
}  // namespace

CameraSettings ReadCameraSettings() {
  // Each lookup falls back to the struct's own default or the literal given here, so a console
  // variable that does not exist is no error.
  CameraSettings s;
  const auto f = [](const char* name, f32 fallback) {
    const CVar* v = CVar::Find(name);
    return v ? v->Float() : fallback;
  };
  const auto i = [](const char* name, i32 fallback) {
    const CVar* v = CVar::Find(name);
    return v ? v->Int() : fallback;
  };
  s.speed = f("cam_speed", s.speed);
  s.fovInit = f("cam_fpsFovInit", s.fovInit);
  s.gameTimer = i("cam_fpsGameTimer", 0) != 0;
  s.mouseSensitivity = f("mouse_sensitivity", s.mouseSensitivity);
  s.mouseInverseY = i("mouse_inverseY", 0) != 0;
  s.freeIgnoreGamepad = i("cam_freeIgnoreGamepad", 0) != 0;
  if (CVar* angle = CVar::Find("cam_orthoViewAngle"))
    s.orthoViewDirection = MainViewCameras::DecodeOrthoViewAngle(StringView(angle->GetString()));
  s.orthoScaleFactor = f("cam_orthoScaleFactor", s.orthoScaleFactor);
  // Entity number 0 counts as an entity to follow; only negative values switch following off.
  s.orbitFollowEntity = i("cam_orbitFollowEntity", -1) >= 0;
  s.orbitFixEntityAngle = i("cam_orbitFixEntityAngle", 0) != 0;
  s.resetCurrent = i("cam_resetCurrent", 0) != 0;
  s.fixedUp = i("cam_fixedUp", 0) != 0;
  s.replayFovX = i("cam_replayFovX", 0);
  s.parentChildOnlyYawAttach = i("cam_ParentChildOnlyYawAttach", 0) != 0;
  s.smoothGamepadSensitivity = f("SmoothFreeCam.Gamepad.Sensitivity", s.smoothGamepadSensitivity);
  s.smoothMouseSensitivity = f("SmoothFreeCam.Mouse.Sensitivity", s.smoothMouseSensitivity);
  s.carSpectatePov = i("cam_carSpectatePov", 1) != 0;
  s.carPovSmoothTime = f("cam_carPovSmoothTime", s.carPovSmoothTime);
  return s;
}

bool FollowedReplayAnimation(CameraAnimations* list, bool replaying, f32 timeScale, f64 replayTime,
                             CameraAnimationPose& out) {
  // A paused replay (time scale 0) reports no pose, even when the list has one for that time.
  return list && replaying && timeScale != 0.0f && list->PoseForReplay(replayTime, out);
}

f32 MainViewCameras::ToolVerticalFov(f32 horizontalDegrees) {
  // Multiplying by pi / 360 halves the angle and converts it to radians in one step. The
  // height-to-width ratio is fixed at 0.625, whatever the camera's aspect: 90 degrees across gives
  // 2 × atan(0.625), about 64 degrees or 1.117 radians.
  return 2.0f * std::atan(0.625f * std::tan(horizontalDegrees * kPi / 360.0f));
}

Vec3 MainViewCameras::DecodeOrthoViewAngle(StringView text) {
  char copy[64];
  const u32 n = text.len < sizeof copy - 1 ? text.len : static_cast<u32>(sizeof copy - 1);
  if (n) std::memcpy(copy, text.ptr, n);
  copy[n] = '\0';
  // 127 decodes to exactly 0, so components missing from the text add nothing to the direction.
  f32 b[3] = {127.0f, 127.0f, 127.0f};
  const char* p = copy;
  for (f32& v : b) {
    f32 x;
    if (!NextNumberInText(p, x)) break;
    v = Clamp(std::floor(x), 0.0f, 255.0f);
  }
  const auto decode = [](f32 byte) { return byte * 0.0078125f - 0.9921875f; };
  // The numbers are stored in reverse: the first is z, the third is x, and a fourth is ignored.
  // "127 255 127 0" gives (0, 1, 0), since 255 × 0.0078125 − 0.9921875 = 1. A text of only 127s
  // has no direction, which `PlaceOrtho` replaces with world up.
  return Vec3(decode(b[2]), decode(b[1]), decode(b[0])).Normalized();
}

// The replay override counts only during a replay and only when it is not 0; otherwise the initial
// field of view applies. An orthographic camera is left alone.
void MainViewCameras::ApplyToolFov(Camera& camera, const CameraSettings& s, bool replaying) const {
  if (camera.orthographic) return;
  const f32 h = replaying && s.replayFovX != 0 ? static_cast<f32>(s.replayFovX) : s.fovInit;
  camera.SetFov(ToolVerticalFov(h));
}

// Returns false only for a mode above the highest one, and then nothing has changed. Mode 8 is
// accepted but keeps whatever camera is current.
bool MainViewCameras::Select(u32 mode, u32 previousMode, const CameraSettings& s, bool replaying) {
  if (mode > kMaxMode) return false;
  Camera& game = GameCamera();
  Camera* current = CurrentCamera() ? CurrentCamera() : &game;
  switch (mode) {
    case 0:
      // Back from photo mode the game camera takes the photo pose with the same horizontal view.
      if (previousMode == 3 && m_haveSnapshot) MainViewCamera::RestoreFromPhoto(game, m_snapshot);
      SetCurrentCamera(&game);
      break;
    // The developer and photo cameras start where the current camera is, so that moving between
    // them does not jump back to the game camera.
    case 3:
      m_snapshot.Copy(*current);
      m_haveSnapshot = true;
      [[fallthrough]];
    case 1:
    case 2: {
      // One copy serves perspective and one orthographic views. When the current camera already is
      // that copy, it keeps its pose, so switching among modes 1, 2 and 3 does not move the view.
      Camera& copy = m_copies[current->orthographic ? 1 : 0];
      if (&copy != current) copy.Copy(*current);
      SetCurrentCamera(&copy);
      break;
    }
    case 4:
      ApplyToolFov(m_replay, s, replaying);
      SetCurrentCamera(&m_replay);
      break;
    case 5: SetCurrentCamera(&m_free); break;
    case 6:
    case 14: SetCurrentCamera(&m_entity); break;
    case 7: SetCurrentCamera(&m_playerOrbit); break;
    case 8: break;
    case 11: SetCurrentCamera(&m_ortho); break;
    default: {
      // Only the orbit family may arrive here; a new mode number without its own case would trip
      // this check.
      CORE_CHECK(IsOrbitFamily(mode));
      // Coming from another orbit mode, the shared camera keeps its pose, and only a foreign
      // camera is copied in.
      if (current != &m_orbit) m_orbit.Copy(*current);
      m_orbit.orthographic = false;
      const Vec3 d = m_orbit.position - m_orbit.target;
      // The horizon is levelled unless the eye is straight above or below the target, where world
      // up would be parallel to the view.
      if (std::fabs(d.x) > 0.0001f || std::fabs(d.z) > 0.0001f) m_orbit.SetUp(kWorldUp);
      m_following = mode == 9 && s.orbitFollowEntity;
      if (m_following) {
        // Entity-relative: the target at the entity's origin, the eye 20 back along the view.
        const Vec3 view = m_orbit.Forward();
        m_followRelative.Copy(m_orbit);
        m_followRelative.SetTarget(Vec3(0.0f, 0.0f, 0.0f));
        m_followRelative.SetPosition(view * -20.0f);
        // Makes the next `UpdateFollowingOrbit` take the entity's rotation of that moment as its
        // reference.
        m_haveFollowRotation = false;
      }
      // Where the smooth free camera starts from.
      const Vec3 f = m_orbit.Forward();
      m_smoothFocus = m_orbit.position;
      // Yaw 0 looks along +z and 90 along +x. Targets start equal to the current angles so that
      // nothing drifts on the first frame, and the clamp keeps a rounding error beyond 1 from
      // turning asin into NaN.
      m_smoothYaw = m_smoothTargetYaw = RadToDeg(std::atan2(f.x, f.z));
      m_smoothPitch = m_smoothTargetPitch = RadToDeg(std::asin(Clamp(f.y, -1.0f, 1.0f)));
      SetCurrentCamera(&m_orbit);
      break;
    }
  }
  return true;
}

// Moves the camera along its own axes and keeps one acceleration factor per family, so one mode's
// ramp does not carry into another family. Each axis is clamped to 1 after keys and gamepad are
// summed, so a fast key speeds things up only through the ramp. At speed 10 and a step of 0.02 s,
// the first fast frame raises the factor from 1 to 1.2 and moves 0.24.
void MainViewCameras::FreeFly(Camera& camera, Family family, const CameraSettings& s, const CameraFrameInput& in,
                              f32 dt, bool withGamepad, bool rollIntoUp) {
  f32& accel = m_acceleration[family];
  // A fast key (an axis beyond 1) ramps the factor up; otherwise it falls back to 1 at once.
  if (std::fabs(in.forward) > 1.0f || std::fabs(in.right) > 1.0f || std::fabs(in.up) > 1.0f)
    accel = Clamp(accel + 10.0f * dt, 1.0f, kMaxAcceleration);
  else
    accel = 1.0f;
  const f32 pad = withGamepad && !s.freeIgnoreGamepad ? in.padFactor : 0.0f;
  const f32 scale = s.speed * dt * accel;
  const f32 up = in.up + (rollIntoUp ? in.roll : 0.0f);
  MoveLocal(camera, Vec3(0.0f, 0.0f, Clamp(in.forward + in.padForward * pad, -1.0f, 1.0f) * scale));
  MoveLocal(camera, Vec3(Clamp(in.right + in.padRight * pad, -1.0f, 1.0f) * scale, 0.0f, 0.0f));
  MoveLocal(camera, Vec3(0.0f, Clamp(up + in.padUp * pad, -1.0f, 1.0f) * scale, 0.0f));
}

void MainViewCameras::UpdateOrbit(Camera& orbit, const CameraSettings& s, const CameraFrameInput& in) {
  const f32 x = in.mouseX * s.mouseSensitivity;
  const f32 y = in.mouseY * s.mouseSensitivity * (s.mouseInverseY ? -1.0f : 1.0f);
  // Measured once before any button acts, so pan and push use the same distance even when several
  // buttons are held. Both scale with it: a mouse value of 0.1 after sensitivity pushes 2 units at
  // distance 20, but only 0.2 at distance 2.
  const f32 distance = (orbit.target - orbit.position).Length();
  if (in.rightButton) {
    RotateBasis(orbit, kWorldUp, x);
    OrbitAroundTarget(orbit, Vec3(1.0f, 0.0f, 0.0f), y);
  }
  if (in.middleButton) {
    const f32 k = 0.25f * s.mouseSensitivity * distance;
    MoveLocal(orbit, Vec3(in.mouseX * k, in.mouseY * k, 0.0f));
  }
  if (in.leftButton) {
    RotateBasis(orbit, kWorldUp, x);
    const f32 push = y * distance;
    // Too close to push on: eye and target go forward together.
    if (distance < 0.5f && push > 0.0f)
      MoveLocal(orbit, Vec3(0.0f, 0.0f, push));
    else
      Dolly(orbit, Vec3(0.0f, 0.0f, push));
  }
}

// The orbit lives in `m_followRelative`, around the origin, and `m_orbit` is rebuilt from it each
// frame. Input must therefore go to the relative camera, as anything written to `m_orbit` would be
// lost. Without an entity, `m_orbit` is driven directly.
void MainViewCameras::UpdateFollowingOrbit(const CameraSettings& s, const CameraFrameInput& in) {
  if (!m_following || !in.followed) {
    UpdateOrbit(m_orbit, s, in);
    return;
  }
  const Transform& entity = *in.followed;
  if (!m_haveFollowRotation) {
    m_followRotation = entity.rotation;
    m_haveFollowRotation = true;
  }
  UpdateOrbit(m_followRelative, s, in);
  // With a fixed angle the orbit turns as the entity has turned since it was taken.
  const Quat turn =
      s.orbitFixEntityAngle ? (entity.rotation * m_followRotation.Conjugate()).Normalized() : Quat::Identity();
  m_orbit.SetPosition(entity.position + turn.Rotate(m_followRelative.position));
  m_orbit.SetTarget(entity.position + turn.Rotate(m_followRelative.target));
  m_orbit.SetUp(turn.Rotate(m_followRelative.up));
}

void MainViewCameras::UpdateToolMouse(const CameraSettings& s, const CameraFrameInput& in) {
  const f32 x = s.mouseSensitivity * in.mouseX;
  const f32 y = s.mouseSensitivity * in.mouseY * (s.mouseInverseY ? -1.0f : 1.0f);
  // Both buttons together roll the view. This test has to come first, because the right button
  // alone would match as well.
  if (in.rightButton && in.leftButton) {
    RotateAroundEye(m_orbit, Vec3(0.0f, 0.0f, 1.0f), x);
  } else if (in.rightButton) {
    RotateAroundEye(m_orbit, Vec3(0.0f, 1.0f, 0.0f), x);
    RotateAroundEye(m_orbit, Vec3(1.0f, 0.0f, 0.0f), y);
  }
  if (in.middleButton) MoveLocal(m_orbit, Vec3(0.1f * in.mouseX, -0.1f * in.mouseY, 0.0f));
}

void MainViewCameras::UpdateSmooth(const CameraSettings& s, const CameraFrameInput& in, f32 dt) {
  const f32 yawRad = DegToRad(m_smoothYaw);
  // Movement follows the smoothed yaw and ignores pitch, so looking up or down neither slows the
  // camera nor lifts it.
  const Vec3 forward(std::sin(yawRad), 0.0f, std::cos(yawRad)), right(std::cos(yawRad), 0.0f, -std::sin(yawRad));
  const f32 move = s.speed * dt;
  const f32 rise = (in.padRaise ? 1.0f : 0.0f) - (in.padLower ? 1.0f : 0.0f);
  m_smoothFocus += forward * ((in.padForward + in.forward) * move) + right * ((in.padRight + in.right) * move) +
                   kWorldUp * ((rise + in.up) * move);

  // Stick deflection is a rate and is multiplied by the time step; mouse movement is already a
  // distance and is not. Both add up in degrees.
  f32 yawRate = s.smoothGamepadSensitivity * dt * in.padLookX;
  f32 pitchRate = s.smoothGamepadSensitivity * dt * in.padLookY;
  if (in.rightButton) {
    yawRate += s.smoothMouseSensitivity * 0.001f * RadToDeg(in.mouseX);
    pitchRate += s.smoothMouseSensitivity * 0.001f * RadToDeg(-in.mouseY);
  }
  // Limits turning to 200 degrees a second, which is 4 degrees in a frame of 0.02 s, however fast
  // the mouse moves.
  const f32 maxRate = 200.0f * dt;
  m_smoothTargetYaw = WrapAngleDegrees(m_smoothTargetYaw + Clamp(yawRate, -maxRate, maxRate));
  // Stopping at 85 degrees keeps the view off the vertical, where world up could no longer define
  // the roll.
  m_smoothTargetPitch = Clamp(m_smoothTargetPitch + Clamp(pitchRate, -maxRate, maxRate), -85.0f, 85.0f);

  // The eye and the angles close this share of the remaining gap each frame, 4% at 0.02 s, so they
  // slow down as they arrive. Small dead bands end the approach. The yaw gap is wrapped first, so
  // going from 179 to −179 counts as 2 degrees and not 358.
  const f32 t = 2.0f * dt;
  Vec3 eye = m_orbit.position;
  const Vec3 gap = m_smoothFocus - eye;
  if (std::fabs(gap.x) >= 0.001f || std::fabs(gap.y) >= 0.001f || std::fabs(gap.z) >= 0.001f)
    eye = t >= 1.0f ? m_smoothFocus : eye + gap * t;
  if (std::fabs(WrapAngleDegrees(m_smoothTargetYaw - m_smoothYaw)) > 0.01f)
    m_smoothYaw = LerpAngleDegrees(m_smoothYaw, m_smoothTargetYaw, t);
  if (std::fabs(m_smoothTargetPitch - m_smoothPitch) > 0.01f)
    m_smoothPitch = LerpAngleDegrees(m_smoothPitch, m_smoothTargetPitch, t);
  const f32 yaw = DegToRad(m_smoothYaw), pitch = DegToRad(m_smoothPitch);
  LookAlong(m_orbit, eye, Vec3(std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)),
            kWorldUp);
  ApplyToolFov(m_orbit, s, in.replaying);
}

void MainViewCameras::PlaceOrtho(const CameraSettings& s, f32 uiWidth, f32 uiHeight) {
  m_ortho.orthographic = true;
  const Vec3 target = m_orbit.target;
  const Vec3 dir = s.orthoViewDirection.LengthSq() > 0.0f ? s.orthoViewDirection : kWorldUp;
  // Puts the orbit target in the middle of the depth range: with a far distance of 1000 the eye
  // stands 500 away, leaving room in front of the target and behind it.
  const f32 reach = 0.5f * m_orbit.farDistance;
  LookAlong(m_ortho, target + dir * reach, -dir, kWorldUp);
  m_ortho.nearDistance = m_orbit.nearDistance;
  m_ortho.farDistance = m_orbit.farDistance;
  m_ortho.orthoWidth = s.orthoScaleFactor * uiWidth;
  m_ortho.orthoHeight = s.orthoScaleFactor * uiHeight;
  if (m_ortho.orthoHeight > 0.0f) m_ortho.aspect = m_ortho.orthoWidth / m_ortho.orthoHeight;
}

// Keeps offset and rotation in the entity's frame, so the camera rides along when the entity moves
// or turns. Without a player it returns false and changes nothing.
bool MainViewCameras::UpdateEntityRelative(u32 mode, const CameraSettings& s, const CameraFrameInput& in, f32 dt) {
  if (!in.player) return false;
  const Transform& entity = *in.player;
  if (s.resetCurrent) {
    m_entityOffset = m_entityTargetOffset = Vec3(0.0f, 10.0f, 10.0f);
    // The negated offset points from the eye back to the entity.
    m_entityRotation = LookRotation(-m_entityOffset, kWorldUp);
  }
  const f32 speed = s.speed * dt;
  const f32 pad = mode == 6 ? 1.0f : s.smoothGamepadSensitivity * dt;
  const Vec3 move(Clamp(in.right + in.padRight * pad, -1.0f, 1.0f), Clamp(in.up + in.padUp * pad, -1.0f, 1.0f),
                  Clamp(in.forward + in.padForward * pad, -1.0f, 1.0f));
  // Input moves along the camera's own axes, still inside the entity's frame. Mode 6 adopts the
  // new offset at once, while mode 14 eases towards it.
  m_entityTargetOffset += m_entityRotation.Rotate(move * speed);
  if (mode == 6) {
    m_entityOffset = m_entityTargetOffset;
  } else if (!Vec4::NearEqual(Vec4(m_entityOffset.x, m_entityOffset.y, m_entityOffset.z, 0.0f),
                              Vec4(m_entityTargetOffset.x, m_entityTargetOffset.y, m_entityTargetOffset.z, 0.0f),
                              1e-3f)) {
    const f32 t = Clamp(2.0f * dt, 0.0f, 1.0f);
    m_entityOffset = m_entityOffset + (m_entityTargetOffset - m_entityOffset) * t;
  }
  // The entity's frame places the offset; with only-yaw attachment its pitch and roll are left out.
  Quat frame = entity.rotation;
  if (s.parentChildOnlyYawAttach) {
    // Yaw comes from the forward axis flattened to the ground, which drops pitch and roll.
    const Vec3 f = entity.rotation.Rotate(Vec3(0.0f, 0.0f, 1.0f));
    frame = Quat::FromAxisAngle(kWorldUp, std::atan2(f.x, f.z));
  }
  const Vec3 eye = entity.position + frame.Rotate(m_entityOffset * entity.scale);
  if (in.spectated) {
    // Towards the point the spectated player looks at, 200 along its view; the fresher the record the
    // more smoothing time is left.
    const Vec3 look = in.spectated->position + in.spectated->direction * 200.0f - eye;
    if (look.LengthSq() > 1e-12f) {
      // The step aims to finish when the record reaches the smoothing time. With 0.1 s of
      // smoothing, an age of 0.02 s and a frame of 0.02 s, it covers a quarter of the turn. Once
      // no time is left it snaps, which also avoids a division by zero.
      const f32 left = s.carPovSmoothTime - in.spectated->age;
      const f32 t = left > 0.0f ? Clamp(dt / left, 0.0f, 1.0f) : 1.0f;
      // The wanted rotation is in world space, so the frame is taken out here and multiplied back
      // in when `m_entity` is set.
      const Quat want = (frame.Conjugate() * LookRotation(look, kWorldUp)).Normalized();
      m_entityRotation = Quat::Slerp(m_entityRotation, want, t).Normalized();
    }
  } else if (in.rightButton || in.padLookX != 0.0f || in.padLookY != 0.0f) {
    // Gamepad look can enter this branch alone, so the mouse is multiplied by 0 unless the right
    // button is held.
    const f32 yaw = in.mouseX * s.mouseSensitivity * (in.rightButton ? 1.0f : 0.0f) + in.padLookX * dt;
    const f32 pitch = in.mouseY * s.mouseSensitivity * (in.rightButton ? 1.0f : 0.0f) + in.padLookY * dt;
    // Yaw is applied on the left, about the frame's up axis, and pitch on the right, about the
    // camera's own right axis. Repeated turns therefore build up no roll.
    const Quat turned =
        (Quat::FromAxisAngle(kWorldUp, yaw) * m_entityRotation * Quat::FromAxisAngle(Vec3(1, 0, 0), pitch))
            .Normalized();
    m_entityRotation =
        mode == 14 ? Quat::Slerp(m_entityRotation, turned, Clamp(2.0f * dt, 0.0f, 1.0f)).Normalized() : turned;
  }
  m_entity.SetPosition(eye);
  SetRotation(m_entity, (frame * m_entityRotation).Normalized());
  // Has to follow `SetRotation`, which would otherwise bring the entity's roll back.
  if (s.fixedUp) m_entity.SetUp(kWorldUp);
  ApplyToolFov(m_entity, s, in.replaying);
  return true;
}

// `m_orbitPlace` points from the entity to the eye, and `m_orbitView` turns the camera relative to
// that direction. The left button thus swings the eye around the player, while the right button
// only looks around. After a reset the eye stands about 70.7 above and 70.7 behind along world z.
// The entity's rotation plays no part.
bool MainViewCameras::UpdatePlayerOrbit(const CameraSettings& s, const CameraFrameInput& in) {
  if (!in.player) return false;
  const Vec3 at = in.player->position;
  if (s.resetCurrent) {
    m_orbitDistance = 100.0f;
    // The first rotation looks from above and behind the entity towards it; the half turn of the
    // second looks back from the eye it places.
    m_orbitPlace = LookRotation(-Vec3(0.0f, -100.0f, 100.0f), kWorldUp);
    m_orbitView = Quat::FromAxisAngle(kWorldUp, kPi);
  }
  const f32 x = in.mouseX * s.mouseSensitivity, y = in.mouseY * s.mouseSensitivity;
  if (in.leftButton)
    m_orbitPlace =
        (Quat::FromAxisAngle(kWorldUp, x) * m_orbitPlace * Quat::FromAxisAngle(Vec3(1, 0, 0), y)).Normalized();
  if (in.rightButton)
    m_orbitView = (Quat::FromAxisAngle(kWorldUp, x) * m_orbitView * Quat::FromAxisAngle(Vec3(1, 0, 0), y)).Normalized();
  m_playerOrbit.SetPosition(at + m_orbitPlace.Rotate(Vec3(0.0f, 0.0f, m_orbitDistance)));
  SetRotation(m_playerOrbit, (m_orbitPlace * m_orbitView).Normalized());
  m_playerOrbit.SetUp(kWorldUp);
  return true;
}

// Returns false only when modes 6, 7 or 14 have no player to work from. Modes without a case, such
// as 0 to 3, succeed without doing anything.
bool MainViewCameras::Update(u32 mode, const CameraSettings& s, const CameraFrameInput& in) {
  const f32 dt = StepOf(s, in);
  switch (mode) {
    case 4:
      // Flying comes before turning here, so the move uses the axes of the previous frame; modes
      // 10 and 12 turn first.
      FreeFly(m_replay, kReplayFamily, s, in, dt, true, false);
      if (in.rightButton) {
        const f32 x = s.mouseSensitivity * in.mouseX;
        const f32 y = s.mouseSensitivity * in.mouseY * (s.mouseInverseY ? -1.0f : 1.0f);
        TurnByAngles(m_replay, x, y, -s.mouseSensitivity * in.roll);
      }
      if (!s.freeIgnoreGamepad)
        TurnByAngles(m_replay, in.padLookX * dt * in.padFactor, -in.padLookY * dt * in.padFactor, in.roll * dt);
      if (in.middleButton) MoveLocal(m_replay, Vec3(0.1f * in.mouseX, -0.1f * in.mouseY, 0.0f));
      ApplyToolFov(m_replay, s, in.replaying);
      if (in.replayAnimation) {
        // The animation's camera work wins over what the input did this frame, its field of view too.
        m_replay.SetPosition(in.replayAnimation->position);
        SetRotation(m_replay, in.replayAnimation->rotation.Normalized());
        if (in.replayAnimation->fov > 0.0f && !m_replay.orthographic)
          m_replay.SetFov(ToolVerticalFov(RadToDeg(in.replayAnimation->fov)));
      }
      return true;
    case 5:
      if (s.resetCurrent && in.player) {
        const Vec3 at = in.player->position;
        LookAlong(m_free, at + Vec3(0.0f, 100.0f, 10.0f), at - (at + Vec3(0.0f, 100.0f, 10.0f)), kWorldUp);
      }
      FreeFly(m_free, kFreeFamily, s, in, dt, false, false);
      return true;
    case 6:
    case 14: return UpdateEntityRelative(mode, s, in, dt);
    case 7: return UpdatePlayerOrbit(s, in);
    case 9: UpdateFollowingOrbit(s, in); return true;
    case 10:
    case 12:
      UpdateToolMouse(s, in);
      // Modes 10 and 12 differ only in this last argument: in mode 10 the roll input also moves
      // the camera up and down.
      FreeFly(m_orbit, kToolFamily, s, in, dt, true, mode == 10);
      ApplyToolFov(m_orbit, s, in.replaying);
      return true;
    case 11: PlaceOrtho(s, in.uiWidth, in.uiHeight); return true;
    case 13: UpdateSmooth(s, in, dt); return true;
    default: return true;
  }
}

// Returns the orthographic scale, changed only in mode 11. The caller has to feed it back through
// the settings, because `PlaceOrtho` recomputes the size from them on the next update.
f32 MainViewCameras::OnWheel(u32 mode, f32 wheel, f32 orthoScaleFactor, f32 uiWidth, f32 uiHeight) {
  switch (mode) {
    case 11: {
      // No movement, no change (the factor would be 0, and its reciprocal infinite).
      if (wheel == 0.0f) return orthoScaleFactor;
      f32 f = 1.05f * wheel;
      // A step back is the reciprocal of a step forward: wheel 1 multiplies by 1.05 and wheel −1
      // by 1 / 1.05, so the two cancel out.
      if (f <= 0.0f) f = -1.0f / f;
      const f32 scale = orthoScaleFactor * f;
      m_ortho.orthoWidth = scale * uiWidth;
      m_ortho.orthoHeight = scale * uiHeight;
      if (m_ortho.orthoHeight > 0.0f) m_ortho.aspect = m_ortho.orthoWidth / m_ortho.orthoHeight;
      return scale;
    }
    case 9: {
      // While following, the zoom must go to the relative camera, since `m_orbit` is overwritten
      // each frame.
      Camera& orbit = m_following ? m_followRelative : m_orbit;
      const f32 distance = (orbit.target - orbit.position).Length();
      Dolly(orbit, Vec3(0.0f, 0.0f, distance * wheel * 0.1f));
      break;
    }
    case 10:
    case 12: {
      const f32 distance = (m_orbit.target - m_orbit.position).Length();
      // The distance is capped at 100, so one wheel step moves at most 10 units, even with a far
      // target.
      Dolly(m_orbit, Vec3(0.0f, 0.0f, (distance < 100.0f ? distance : 100.0f) * wheel * 0.1f));
      break;
    }
    // The eye never comes closer than 1 unit to the player.
    case 7: m_orbitDistance = m_orbitDistance - wheel < 1.0f ? 1.0f : m_orbitDistance - wheel; break;
    default: break;
  }
  return orthoScaleFactor;
}

u32 MainViewCameras::LoadPresets(StringView text) {
  // Cleared before parsing, so a text that cannot be parsed leaves no old presets behind.
  m_presetCount = 0;
  Parser parser;
  if (!parser.BeginParse(text.ptr, text.len, "camera_presets", Parser::kNoInclude)) return 0;
  while (m_presetCount < kMaxPresets) {
    Preset preset;
    if (!ReadFour(parser, preset.position)) break;
    // A preset is eight numbers, position then rotation. A position with no full rotation after it
    // is kept with the identity rotation and ends the list: 12 numbers give two presets, but 10
    // give one, as the last two do not make a position.
    const bool rotation = ReadFour(parser, preset.rotation);
    if (!rotation) preset.rotation = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
    m_presets[m_presetCount++] = preset;
    if (!rotation) break;
  }
  return m_presetCount;
}
