// The car camera's observer views: the free observer's fly-through and the kill camera, which shows
// the place of the viewed player's death and then the killer from behind, as seen from that place.
#include <algorithm>
#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdStringList.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/Car.h"
#include "Game/Control/CarCamera.h"
#include "Game/Entity/PlayerIndexComponents.h"

using namespace CarCameraMath;

// With a content check or the rules' unlock, lets the free observer fly.
CVar Game_UnlockFreeObserverMode("Game.UnlockFreeObserverMode", "0", 0, 1, 0);

namespace {
// Used before a pose reaches the main camera: one NaN or infinite component would spoil the whole
// view, so callers skip the write and the camera keeps its last good pose.
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
f32 MaxAbs(const Vec3& v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }
// The middle of the local bounds is scaled first, then rotated, then moved to the entity's place.
// An unrotated entity of scale 1 with bounds from y = 0 to y = 2 gives a point 1 above its
// position.
Vec3 WorldCentre(const EngineEntity& e) {
  const Transform& t = e.GetTransform();
  return t.position + t.rotation.Rotate((e.LocalBoundsMin() + e.LocalBoundsMax()) * 0.5f * t.scale);
}
// Brings an angle into (-180, 180]. fmod leaves it between -360 and 360 with its sign, so one
// correction is enough: 350 becomes -10, -190 becomes 170 and -180 becomes 180.
f32 WrapDegrees(f32 d) {
  d = std::fmod(d, 360.0f);
  if (d <= -180.0f) d += 360.0f;
  if (d > 180.0f) d -= 360.0f;
  return d;
}
}  // namespace

// The tests run from the widest permission to the narrowest, and the first that holds decides. A
// callback that is not set counts as "no", or as kind 0, so an empty environment leaves only the
// developer switch.
bool CarCamera::IsFreeObserverAllowed() const {
  const CarCameraEnvironment& env = Environment();
  if (DeveloperSwitchOn()) return true;
  const i32 kind = env.rulesCustomGameKind ? env.rulesCustomGameKind() : 0;
  const bool player = env.localIsPlayer && env.localIsPlayer();
  if (!player && (kind == 1 || kind == 2)) return true;
  if (env.localRoleFreeObserver && env.localRoleFreeObserver()) return true;
  return Game_UnlockFreeObserverMode.Int() != 0 &&
         ((env.contentCheck && env.contentCheck()) || (env.rulesUnlockFreeObserver && env.rulesUnlockFreeObserver()));
}

// The sphere around the main view is three near distances in radius. Without an overlap query the
// camera counts as outside, so the observer mode is not refused for that reason.
bool CarCamera::IsCameraInsideGeometry() const {
  const CarCameraEnvironment& env = Environment();
  return env.overlapSphere && env.overlapSphere(m_views[0].position, 3.0f * m_views[0].nearDistance, 0x1950Fu);
}

// A refused request to switch on takes the same path as switching off. If the viewed slot is then
// the local one, the spectator target is cycled, so the view does not stay on the watcher's own
// slot.
void CarCamera::SetFreeObserverMode(bool on) {
  m_freeObserverMode = on && IsFreeObserverAllowed() && !IsCameraInsideGeometry();
  if (m_freeObserverMode) return;
  const CarCameraEnvironment& env = Environment();
  const i32 viewed = env.viewedPlayerIndex ? env.viewedPlayerIndex() : -1;
  const i32 local = env.localPlayerIndex ? env.localPlayerIndex() : -1;
  if (viewed == local && env.cycleSpectatorTarget) env.cycleSpectatorTarget();
}

void CarCamera::PlaceObserverAtStart() {
  const CarCameraEnvironment& env = Environment();
  const i32 viewed = env.viewedPlayerIndex ? env.viewedPlayerIndex() : -1;
  const i32 kind = env.rulesCustomGameKind ? env.rulesCustomGameKind() : 0;
  const bool player = env.localIsPlayer && env.localIsPlayer();
  if (viewed < 0 || (kind != 1 && kind != 2) || player) {
    // A player at the start keeps the view of its slot (only a free observer left on is switched off);
    // one who only watches is moved on to a player the rules let him view.
    if (m_freeObserverMode || !player) SetFreeObserverMode(false);
    return;
  }
  // The mode is settled before the entity is looked up. A level without Camera_Start therefore
  // still gets its mode, while the camera and the observer's goal stay as they were.
  m_freeObserverMode = IsFreeObserverAllowed() && !IsCameraInsideGeometry();
  EngineEntity* start = env.levelEntity ? env.levelEntity("Camera_Start") : nullptr;
  if (!start) return;
  const Transform& t = start->GetTransform();
  // Subtracting the rotated -Z axis makes the camera look along the entity's own +Z. An unrotated
  // start at (0, 5, 0) looks at (0, 5, 1).
  const Vec3 target = t.position - t.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f));
  if (!Finite(t.position) || !Finite(target)) return;
  Camera& main = m_views[0];
  main.SetPosition(t.position);
  main.SetTarget(target);
  main.SetUp(Vec3(0.0f, 1.0f, 0.0f));
  main.dirty = true;
  const Vec3 d = UnitOrZero(target - t.position);
  // The observer's goal gets the same place and direction as the camera. UpdateObserver eases from
  // the camera to this goal, so a stale goal would drag the view away from the start.
  m_state.observerPos = t.position;
  m_state.observerYawDeg = YawOf(d) * kRadToDeg;
  m_state.observerPitchDeg = PitchOf(d) * kRadToDeg;
}

// Input moves a goal (observerPos, observerYawDeg, observerPitchDeg), the level cuts the goal
// short, and the camera then covers a share of the way to it. True means the observer holds the
// view this frame, even when nothing had to be written.
bool CarCamera::UpdateObserver(const CarCameraInput& input) {
  if (!m_freeObserverMode) return false;
  const FreeObserverSettings& o = m_freeObserver;
  const CarCameraEnvironment& env = Environment();
  // It flies while the battle runs (or without rules), or for the developer switch.
  const i32 rulesState = env.rulesState ? env.rulesState() : -1;
  if (!(rulesState < 0 || rulesState == 5 || DeveloperSwitchOn())) return false;
  const bool fast = m_observerFlags[kFast];
  // The fast factor goes into the step itself, so it speeds up not only the flight but also the
  // stick's turning and the turn limit below.
  const f32 step = g_FrameTimer.realDelta * (fast ? o.FastStepCoef : 1.0f);
  Camera& main = m_views[0];
  const Vec3 forward = UnitOrZero(main.target - main.position);
  // This points left: a view along (0, 0, -1) gives (-1, 0, 0), which is why left adds it and
  // right subtracts it. Its length is the cosine of the pitch, so at 60 degrees sideways flight
  // has half its speed.
  const Vec3 side(forward.z, 0.0f, -forward.x);
  const Vec2 stick = env.cameraStick ? env.cameraStick() : Vec2(0.0f, 0.0f);
  // Keys: forward, back, left, right on the horizontal sensitivity, up and down on the vertical one.
  const f32 h = step * o.HorKeyboardSens, v = step * o.VertKeyboardSens;
  Vec3 move;
  if (m_observerFlags[kForward]) move = move + forward * h;
  if (m_observerFlags[kBack]) move = move - forward * h;
  if (m_observerFlags[kLeft]) move = move + side * h;
  if (m_observerFlags[kRight]) move = move - side * h;
  if (m_observerFlags[kUp]) move = move + Vec3(0.0f, v, 0.0f);
  if (m_observerFlags[kDown]) move = move - Vec3(0.0f, v, 0.0f);
  // The movement stick flies along the view and sideways on the gamepad sensitivity.
  const Vec2 fly = env.moveStick ? env.moveStick() : Vec2(0.0f, 0.0f);
  move = move + forward * (fly.y * step * o.HorGamepadSens) - side * (fly.x * step * o.HorGamepadSens);
  m_state.observerPos = m_state.observerPos + move;
  // Turning: the filtered mouse and the right stick, each frame at most DirMaxDelta degrees a second.
  const Vec2 m = m_state.observerMouse.Filter(g_FrameTimer.realDelta, input.mouseDx, input.mouseDy, 0.13f);
  const f32 maxDelta = step * o.DirMaxDelta;
  // The mouse term is already an amount for this frame, in radians before the conversion, so it is
  // not multiplied by time. The stick gives a rate and needs the step. The limit applies to their
  // sum: with a step of 0.02 and DirMaxDelta 100 a frame turns at most 2 degrees.
  const f32 dYaw = std::clamp(o.DirMouseSens * 0.001f * m.x * kRadToDeg + step * o.DirGamepadSens * stick.x, -maxDelta, maxDelta);
  const f32 dPitch = std::clamp(step * o.DirGamepadSens * stick.y - o.DirMouseSens * 0.001f * m.y * kRadToDeg, -maxDelta, maxDelta);
  m_state.observerYawDeg = WrapDegrees(m_state.observerYawDeg + dYaw);
  // Short of 90 degrees the view never becomes parallel to the fixed up vector (0, 1, 0), which
  // would leave the camera's sideways axis undefined.
  m_state.observerPitchDeg = std::clamp(m_state.observerPitchDeg + dPitch, -85.0f, 85.0f);
  // The sphere of the near distance stops at the level.
  const Vec3 travel = m_state.observerPos - main.position;
  f32 fraction = 1.0f;
  // The sweep starts at the camera, not at the old goal. On a hit the goal itself is pulled back:
  // a way of 10 units with fraction 0.3 leaves it 3 units ahead, so pushing against a wall stores
  // up no distance to undo later.
  if (travel.LengthSq() >= 1e-6f && env.sweepSphere && env.sweepSphere(main.position, travel, main.nearDistance, 0x1810Fu, fraction))
    m_state.observerPos = main.position + travel * fraction;
  // Smoothing towards the goal (a jump at k ≥ 1).
  const f32 k = std::min(g_FrameTimer.realDelta * o.LerpCoef * (fast ? o.FastLerpCoef : 1.0f), 1.0f);
  const Vec3 position = main.position + (m_state.observerPos - main.position) * k;
  const f32 yaw0 = YawOf(forward) * kRadToDeg, pitch0 = PitchOf(forward) * kRadToDeg;
  // The difference is wrapped so that the turn takes the short way: from 170 to -170 it is 20
  // degrees through 180, not 340 back. Pitch needs no wrapping because its range is limited.
  const f32 yaw = yaw0 + WrapDegrees(m_state.observerYawDeg - yaw0) * k;
  const f32 pitch = pitch0 + (m_state.observerPitchDeg - pitch0) * k;
  // Close enough to the goal, the camera is left alone and not marked dirty. The result is still
  // true, since the observer keeps the view.
  if ((position - main.position).Length() <= 0.001f && std::fabs(WrapDegrees(yaw - yaw0)) <= 0.01f &&
      std::fabs(pitch - pitch0) <= 0.01f)
    return true;
  const f32 y = yaw * kDegToRad, p = pitch * kDegToRad;
  // Turns the angles back into a direction: yaw 0 with pitch 0 is (0, 0, -1), yaw 90 is (-1, 0,
  // 0), and a positive pitch looks up.
  const Vec3 d(-std::sin(y) * std::cos(p), std::sin(p), -std::cos(y) * std::cos(p));
  if (!Finite(position)) return true;
  main.SetPosition(position);
  main.SetTarget(position + d);
  main.SetUp(Vec3(0.0f, 1.0f, 0.0f));
  main.SetFov(BaseFov());
  main.dirty = true;
  return true;
}

// Begins phase 1, the place of death; UpdateKillCam moves on to phase 2, the killer, and back to
// 0. The place is stored as a point now, so the later phase does not depend on the victim still
// existing.
void CarCamera::StartKillCam(EngineEntity* victim, EngineEntity* killer) {
  const CarCameraEnvironment& env = Environment();
  m_killCamActive = 1;
  const i32 viewed = env.viewedPlayerIndex ? env.viewedPlayerIndex() : -1;
  const i32 local = env.localPlayerIndex ? env.localPlayerIndex() : -1;
  const bool character = killer && env.isCharacter && env.isCharacter(*killer);
  // The killer is kept only if it is a car or a character and the viewed slot is the local one.
  // Otherwise the handle is invalid, and UpdateKillCam ends the kill camera as soon as phase 1
  // runs out.
  const bool killerShown = killer && (killer->IsA(Car::s_class) || character) && viewed == local;
  if (killerShown) {
    m_killCamKiller = killer->Handle();
    m_killerPlayerIndex = GetEntityPlayerIndex(killer);
    if (env.forceHighestLod) env.forceHighestLod(m_killCamKiller, true);
  } else {
    m_killCamKiller = kInvalidHandle;
  }
  m_state.deathPlace = victim ? WorldCentre(*victim) : m_views[0].position;
  m_killCamEnd = g_FrameTimer.gameTime + m_settings.killCamShowDeathTime;
}

// The followed vehicle is the victim. If its handle no longer resolves, StartKillCam uses the
// camera's own position as the place of death.
void CarCamera::StartKillCamFromCar(EngineEntity* killer) { StartKillCam(EntityIdTable::Get(m_followedVehicle), killer); }

EngineEntity* CarCamera::GetKillCamKiller() const { return EntityIdTable::Get(m_killCamKiller); }

void CarCamera::UpdateKillCam() {
  const f64 now = g_FrameTimer.gameTime;
  EngineEntity* killer = EntityIdTable::Get(m_killCamKiller);
  // A killer who dies is dropped for good. In phase 1 the wait still runs to its end; in phase 2
  // the view ends in this same call.
  if (killer && (killer->m_stateFlags & ENTITY_DEAD)) {
    m_killCamKiller = kInvalidHandle;
    killer = nullptr;
  }
  if (m_killCamActive == 1) {
    // Phase 1 leaves the camera untouched. When it ends, the code runs on into phase 2 in the same
    // call, and the new end counts from now: an end of 10.0 noticed at 10.02 with 3 seconds for
    // the killer gives 13.02.
    if (now < m_killCamEnd) return;
    m_killCamActive = 2;
    m_killCamEnd = now + m_settings.killCamShowKillerTime;
    RecordCut();
  }
  const EngineEntity* followed = EntityIdTable::Get(m_followedVehicle);
  const bool followedAlive = followed && !(followed->m_stateFlags & ENTITY_DEAD);
  // Each of these can end the view early. A followed vehicle that is alive again takes precedence
  // over the time still left for the killer.
  if (m_killCamActive == 2 && now < m_killCamEnd && killer && !killer->IsRemoved() && !followedAlive) {
    Camera& main = m_views[0];
    const Vec3 t = WorldCentre(*killer);
    const Vec3 w = HorizontalUnit(t - m_state.deathPlace);
    // Half the diagonal of the killer's bounds plus the offset, so a large killer is seen from
    // further away. Bounds of 4 x 2 x 4 have a diagonal of 6; with an offset of 3, L is 6 and the
    // camera stands 6 back and 1.98 up.
    const f32 L = (killer->LocalBoundsMax() - killer->LocalBoundsMin()).Length() * 0.5f + m_settings.killCamKillerOffset;
    Vec3 position = t + (Vec3(0.0f, 0.33f, 0.0f) - w) * L;
    if (CVar* collide = CVar::Find("cam_carCollide"); !collide || collide->Int() != 0) {
      const CarCameraEnvironment& env = Environment();
      // Distance from the centre of the near plane to its corner, so the swept sphere covers the
      // whole plane. With near distance 0.1, a vertical field of view of 90 degrees and aspect
      // 1.78 it is about 0.204.
      const f32 r = main.nearDistance * std::tan(main.fov * 0.5f) * std::sqrt(main.aspect * main.aspect + 1.0f);
      f32 f = 1.0f;
      if ((position - t).Length() > r && env.sweepSphere && env.sweepSphere(t, position - t, r, 0x1810Fu, f))
        position = t + (position - t) * f + UnitOrZero(position - t) * main.nearDistance;
    }
    if (!Finite(position) || (position - t).LengthSq() < 1e-6f) return;
    main.SetPosition(position);
    main.SetTarget(t);
    main.SetUp(Vec3(0.0f, 1.0f, 0.0f));
    main.SetFov(BaseFov());
    main.dirty = true;
    return;
  }
  // Over: back to spectating (the next viewable player when the viewed slot has nothing).
  m_killerPlayerIndex = -1;
  m_killCamActive = 0;
  const CarCameraEnvironment& env = Environment();
  const i32 viewed = env.viewedPlayerIndex ? env.viewedPlayerIndex() : -1;
  if (!env.slotEntity || !env.slotEntity(viewed)) CmdStringList::Insert("cl_toggleSpectatorTarget");
}

// ---- the on-foot character camera ----

void CarCamera::AddCameraKick(f32 yawVelocity, f32 pitchVelocity) {
  // The kick goes into the velocity, not the offset, so the view is pushed over the next frames by
  // the spring in UpdateCharacterCamera. Kicks that follow quickly add up.
  m_state.kickVelocity = Vec2(m_state.kickVelocity.x + yawVelocity, m_state.kickVelocity.y + pitchVelocity);
}

// Returns false only for the developer's inspection, where another camera's pose is copied and the
// turning below is skipped. On the normal path it returns true, even if a degenerate pose was not
// written.
bool CarCamera::UpdateCharacterCamera(EngineEntity& character, const CarCameraInput& input) {
  // The developer's inspection: the camera takes the place of whatever camera the main view renders.
  if (DeveloperSwitchOn()) {
    const Camera* active = CurrentCamera();
    if (active && active != &m_views[0] && Finite(active->position) && Finite(active->target) && Finite(active->up) &&
        MaxAbs(active->target - active->position) >= 0.001f) {
      Camera& main = m_views[0];
      main.SetPosition(active->position);
      main.SetTarget(active->target);
      main.SetUp(active->up);
      main.dirty = true;
    }
    return false;
  }
  const CarCameraEnvironment& env = Environment();
  CharacterCameraInputs w;
  if (env.characterView) env.characterView(character, w);
  const CVar* heightVar = CVar::Find("car_aimHeightOffset");
  // In pixels from the viewport's size: 1920 x 1080 with the height share 0.42 gives (960, 453.6).
  m_screenAimPoint = Vec2(f32(m_viewportWidth) * 0.5f, f32(m_viewportHeight) * (heightVar ? heightVar->Float() : 0.42f));
  const f32 vfov0 = BaseFov();
  const bool zoomed = w.hasAimingWeapon && w.aiming && w.zoom != 0.0f;
  // The zoom divides the tangent: 45 degrees at zoom 2 becomes about 26.6. A zoom of 0 was ruled
  // out above, so nothing divides by zero, and the absolute value keeps the angle positive for a
  // negative zoom.
  const f32 vfov = zoomed ? std::fabs(std::atan(std::tan(vfov0) / w.zoom)) : vfov0;
  // Turning, slowed by the zoom.
  const CVar* sensVar = CVar::Find("cam_carMouseSens");
  const CVar* invertVar = CVar::Find("cam_carInvertY");
  const CVar* filterVar = CVar::Find("cam_mouseFiltering");
  const f32 s = (sensVar ? sensVar->Float() : 1.0f) * (vfov / vfov0) * 0.002f;
  f32 dyaw = input.mouseDx * s;
  f32 dpitch = input.mouseDy * s * (invertVar && invertVar->Int() != 0 ? 1.0f : -1.0f);
  if (!filterVar || filterVar->Int() != 0) {
    const Vec2 f = m_state.mouse.Filter(g_FrameTimer.realDelta, dyaw, dpitch, m_settings.mouseFiltration);
    dyaw = f.x;
    dpitch = f.y;
  }
  if (std::fabs(dyaw) >= 0.001f || std::fabs(dpitch) >= 0.001f) m_state.lastCameraMoveTime = g_FrameTimer.realTime;
  // The recoil spring.
  const f32 dt = g_FrameTimer.gameDelta;
  Vec2& ko = m_state.kickOffset;
  Vec2& kv = m_state.kickVelocity;
  // A damped spring pulling the kick back to zero. The velocity is updated first and the offset
  // uses the new one, which keeps the spring steadier. With stiffness 100, offset 0.1, no velocity
  // and dt 0.01, the velocity becomes -0.1 and the offset 0.099.
  kv = Vec2(kv.x + (-w.recoilStiffness * ko.x - w.recoilDamping * kv.x) * dt,
            kv.y + (-w.recoilStiffness * ko.y - w.recoilDamping * kv.y) * dt);
  ko = Vec2(ko.x + kv.x * dt, ko.y + kv.y * dt);
  m_yaw = WrapAngle(m_yaw + dyaw);
  m_pitch = ClampPitch(m_pitch + dpitch);
  // The kick is added only to this basis, never to m_yaw or m_pitch, so the view returns to the
  // player's own aim once the spring has settled.
  const CameraBasis basis = BasisFromRotation(RotationFromAngles(WrapAngle(m_yaw + ko.x), ClampPitch(m_pitch + ko.y)));
  // The shoulder pivot from the un-kicked yaw.
  const Vec3 right(std::cos(m_yaw), 0.0f, -std::sin(m_yaw)), back(std::sin(m_yaw), 0.0f, std::cos(m_yaw));
  // At yaw 0 this is (-0.75, 0, 1). Leaving the kick out keeps the pivot still while recoil swings
  // the camera around it.
  m_state.pivotOffset = back - right * 0.75f;
  const f32 h0 = 0.7f + (character.LocalBoundsMax().y - character.LocalBoundsMin().y) * 0.5f;
  const f32 h = w.lowered ? h0 - (w.height0 + w.height1 * 0.125f) : h0;
  const Vec3 pivot = character.GetTransform().position + m_state.pivotOffset + Vec3(0.0f, h, 0.0f);
  const f32 L = 1.0f - (zoomed ? w.aimingForwardOffset : 0.0f);
  Vec3 target = pivot;
  Vec3 position = pivot + basis.back * (L + h0);
  // Out of walls: the sweep starts L in front of the pivot.
  const Vec3 start = pivot - basis.back * L;
  f32 f = 1.0f;
  if ((position - start).LengthSq() > 0.5f && env.sweepSphere && env.sweepSphere(start, position - start, 0.5f, 0x1810Fu, f)) {
    const Vec3 moved = start + (position - start) * f;
    // The target moves by the same vector as the camera, so a wall shifts the view without turning
    // it.
    target = target + (moved - position);
    position = moved;
  }
  if (!Finite(position) || (position - target).LengthSq() < 1e-6f) return true;
  Camera& main = m_views[0];
  main.SetPosition(position);
  main.SetTarget(target);
  main.SetUp(basis.up);
  main.SetFov(vfov);
  main.dirty = true;
  return true;
}

// ---- the cruise-missile view ----

void CarCamera::UpdateMissileView() {
  const CarCameraEnvironment& env = Environment();
  EngineEntity* followed = EntityIdTable::Get(m_followedVehicle);
  // The view needs a followed car that controls another entity and a callback that fills in the
  // missile's data. Without them the camera is not touched.
  if (!followed || !followed->IsA(Car::s_class) || !env.missileView) return;
  const Car& car = *static_cast<const Car*>(followed);
  MissileViewInputs m;
  if (car.m_controlledEntityMode == 0 || !env.missileView(car, m)) return;
  const CarCameraSettings& c = m_settings;
  const f64 now = g_FrameTimer.gameTime;
  // Runs from 0 at the launch to 1 after the animation time. No launch time, or an animation time
  // that is not positive, gives 0 and so the first set of offsets, without a division by zero.
  const f32 t = m.launchTime != 0.0 && c.cruiseMissilePhaseAnimTime > 0.0f
                    ? std::clamp(static_cast<f32>((now - m.launchTime) / c.cruiseMissilePhaseAnimTime), 0.0f, 1.0f)
                    : 0.0f;
  const f32 p = std::pow(t, c.cruiseMissilePhaseAnimCoef);
  const f32 e = (m.boundsMax - m.boundsMin).Length();
  // p blends from the first offset to the second, on top of the missile's full diagonal. With t =
  // 0.5 and exponent 2, p is 0.25, and offsets 4 and 12 give 6 plus the diagonal.
  const f32 back = e + c.cruiseMissileOffsetBack + (c.cruiseMissileOffsetBack2 - c.cruiseMissileOffsetBack) * p;
  const f32 up = c.cruiseMissileOffsetUp + (c.cruiseMissileOffsetUp2 - c.cruiseMissileOffsetUp) * p;
  const Vec3 h = HorizontalUnit(m.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f)));
  const Vec3 position = m.position - h * back + Vec3(0.0f, up, 0.0f);
  const Vec3 target = m.position + Vec3(0.0f, c.cruiseMissileAimOffsetUp, 0.0f);
  const Vec3 view = UnitOrZero(target - position);
  // Rolls the up vector around the line of sight by the steering, so the view banks in turns. A
  // zero line of sight has no axis to roll around and keeps the plain up vector.
  const Vec3 upVector =
      view.LengthSq() > 0.0f ? Quat::FromAxisAngle(view, m.steer * c.cruiseMissileSteerCoef).Rotate(Vec3(0.0f, 1.0f, 0.0f))
                             : Vec3(0.0f, 1.0f, 0.0f);
  if (!Finite(position) || !Finite(upVector) || (target - position).LengthSq() < 1e-6f) return;
  Camera& main = m_views[0];
  main.SetPosition(position);
  main.SetTarget(target);
  main.SetUp(UnitOrZero(upVector));
  main.SetFov(VerticalFov(c.cruiseMissileFov + (c.cruiseMissileFov2 - c.cruiseMissileFov) * p));
  m_state.thirdPerson.offset = Vec2(0.0f, 0.0f);
  main.dirty = true;
}
