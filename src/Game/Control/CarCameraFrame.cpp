// The car camera's frame: what the main view shows this frame and the aim it publishes.
//
// [SECTION] the update and the car frame
// [SECTION] view dispatch and transitions
// [SECTION] focus mode
// [SECTION] point of view
// [SECTION] camera input
// [SECTION] aim trace
// [SECTION] start scene
//
// The lock-on asks the weapons for their aim prediction through the environment; without it no lock.
#include <algorithm>
#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Base/Log.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CameraCorrection.h"
#include "Game/Control/CarCamera.h"
#include "Game/Control/CarCameraCommands.h"
#include "Game/GameEntity/AbyssCameraBox.h"
#include "Game/Entity/CameraEntity.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"

using namespace CarCameraMath;

namespace {
// Looks the variable up by name on every call, so a changed setting takes effect at the next read.
// A variable that is not registered yields the fallback, and a type other than CVAR_FLOAT is read
// through Int().
f32 Var(const char* name, f32 fallback) {
  const CVar* v = CVar::Find(StringView(name));
  if (!v) return fallback;
  if (v->Type() == CVAR_FLOAT) return v->Float();
  return static_cast<f32>(v->Int());
}
// The default travels through Var as 1 or 0, and any value other than zero counts as on, negative
// ones included.
bool On(const char* name, bool fallback) { return Var(name, fallback ? 1.0f : 0.0f) != 0.0f; }
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// One axis that differs by 0.001 or more is enough. Comparisons with NaN are false, so a NaN axis
// never counts as apart; callers with doubtful positions must test Finite first.
bool Apart(const Vec3& a, const Vec3& b) {
  return std::fabs(a.x - b.x) >= 0.001f || std::fabs(a.y - b.y) >= 0.001f || std::fabs(a.z - b.z) >= 0.001f;
}
Car* CarOf(EngineEntity* e) { return e && e->IsA(Car::s_class) ? static_cast<Car*>(e) : nullptr; }
// Turns a height measured from the top of the screen, as a fraction, into an offset from the
// middle with up positive. The default 0.42 gives 1 - 0.84 = 0.16, and 0.5 gives 0.
// ProcessCameraInput reads the same variable for m_screenAimPoint, so the two must stay in step.
Vec2 AimOffset() { return Vec2(0.0f, 1.0f - 2.0f * Var("car_aimHeightOffset", 0.42f)); }
// The middle of the local box is scaled, then rotated, then moved to the entity's position. The
// order matters for a box that is not centred on the entity's origin.
Vec3 BoundsCentre(const EngineEntity& e) {
  const Transform& t = e.GetTransform();
  return t.position + t.rotation.Rotate((e.LocalBoundsMin() + e.LocalBoundsMax()) * 0.5f * t.scale);
}
// Forward is the local negative Z axis, the same convention by which the view rotations in this
// file are turned back into directions.
Vec3 CarForward(const EngineEntity& e) { return e.GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f)); }
}  // namespace

// [SECTION] the update and the car frame

void CarCamera::RecordCut() { m_views[0].cutFrame = g_FrameTimer.frameCounter; }

// Clears the two published ray points and the target handle but leaves m_aimPoint at its last
// value.
void CarCamera::ClearAimOutputs() {
  m_state.aimTracedPoint = m_state.aimRayPoint = Vec3();
  m_aimTarget = kInvalidHandle;
}

// A running kill camera rules this out unless the free observer is on. The handle is resolved anew
// at each call, so a car that no longer exists gives false, as does one whose controlled entity
// mode is not 0.
bool CarCamera::IsFollowingLiveCar() const {
  if (m_killCamActive != 0 && !m_freeObserverMode) return false;
  const Car* car = CarOf(EntityIdTable::Get(m_followedVehicle));
  return car && car->m_controlledEntityMode == 0;
}

void CarCamera::SetSpectatePov(bool on) {
  // The variable layer restores the old value when its callback refuses.
  if (CVar* v = CVar::Find("cam_carSpectatePov")) v->SetInt(on ? 1 : 0);
}
bool CarCamera::GetSpectatePov() const { return On("cam_carSpectatePov", true); }
// Limits the value to 0 through 180 degrees. Zero is not an angle but means no override: ApplyPose
// and FixedLook then use their ordinary field of view.
void CarCamera::SetReplayFovX(i32 degrees) {
  if (CVar* v = CVar::Find("cam_replayFovX")) v->SetInt(std::clamp(degrees, 0, 180));
}
i32 CarCamera::GetReplayFovX() const { return static_cast<i32>(Var("cam_replayFovX", 0.0f)); }

// Only leaves a request, which UpdateReverseVision carries out and clears on a later car frame.
// While focus mode is on this writes false, so it also drops a request still waiting.
void CarCamera::ResetReverseVision() { m_state.reverseVisionReset = !m_state.focusActive; }

// The snap request makes the following steps take their targets at once instead of easing.
// CarFrame clears it at its very end, so a car frame that returns early leaves it standing for the
// next one.
void CarCamera::Jump() {
  m_snap = true;
  m_vectorHistory.Clear();
  m_floatHistoryA.Clear();
  m_floatHistoryB.Clear();
}

// The sources are tried in strict order and the first that applies ends the update: lobby scene,
// free observer, viewed car, other viewed entity, and last the start camera or the kill camera. A
// null input is replaced by a default one, so the later steps can use the reference without a
// test.
void CarCamera::UpdateCamera(const CarCameraInput* input) {
  const CarCameraInput none;
  const CarCameraInput& in = input ? *input : none;
  m_state.visibilityCount = 0;
  // 2. The lobby's start scene holds the camera.
  if (m_state.startSceneActive && UpdateLobbyScene()) {
    ClearAimOutputs();
    return;
  }
  // 3. The free observer.
  if (UpdateObserver(in)) {
    ClearAimOutputs();
    return;
  }
  const CarCameraEnvironment& env = Environment();
  // Without the callback the slot is -1, which the lookup below treats as nobody viewed.
  const i32 slot = env.viewedPlayerIndex ? env.viewedPlayerIndex() : -1;
  const bool slotChanged = slot != m_state.lastViewedSlot;
  m_state.lastViewedSlot = slot;
  EngineEntity* entity = env.slotEntity && slot >= 0 ? env.slotEntity(slot) : nullptr;
  if (Car* car = CarOf(entity)) {
    const i32 local = env.localPlayerIndex ? env.localPlayerIndex() : -1;
    // The cursor ray is needed only when both the viewed car and this client's own car are being
    // deployed by hand. The viewport test below also guards the divisions by width and height.
    if (car->m_deploymentMode == EDeploymentMode::Manual && env.slotEntity && local >= 0) {
      const Car* own = CarOf(env.slotEntity(local));
      if (own && own->m_deploymentMode == EDeploymentMode::Manual && m_viewportWidth && m_viewportHeight) {
        // Pixels become coordinates from -1 to 1 with Y turned over, since the cursor counts
        // downwards. At a width of 1920, cursorX 480 gives 960 / 1920 - 1 = -0.5, and cursorY 0
        // gives 1.
        m_state.cursorRay = m_views[0].GetRayDirection(2.0f * in.cursorX / f32(m_viewportWidth) - 1.0f,
                                                       1.0f - 2.0f * in.cursorY / f32(m_viewportHeight));
      }
    }
    CarFrame(slotChanged, in);
    return;
  }
  // The aim is traced only if the character camera reports success. An entity that is neither car
  // nor character leaves the view as it was.
  if (entity) {
    if (env.isCharacter && env.isCharacter(*entity)) {
      if (UpdateCharacterCamera(*entity, in)) TraceAimPoint(slot);
    }
    return;
  }
  // 7. Nothing to follow: the start camera.
  if (m_killCamActive == 0 || m_freeObserverMode) {
    // The cut is stamped before Reset, while the handle still tells whether a vehicle was being
    // followed.
    if (m_followedVehicle != kInvalidHandle) RecordCut();
    // An end time of zero makes ApplyTransition return at once, so no old blend pulls at the start
    // camera's view.
    m_state.transitionEnd = 0.0;
    Reset(slotChanged);
    PlaceAtStartCamera();
  } else {
    ClearAimOutputs();
    UpdateKillCam();
  }
}

// Runs one frame for a viewed car. Input and rotation steps come first because the view is built
// from m_yaw and m_pitch; the pose is applied next, and the aim trace follows because it reads the
// main view and not the pose. The car is fetched again from the slot that UpdateCamera has just
// stored.
void CarCamera::CarFrame(bool slotChanged, const CarCameraInput& input) {
  const CarCameraEnvironment& env = Environment();
  const i32 slot = m_state.lastViewedSlot;
  Car* car = CarOf(env.slotEntity ? env.slotEntity(slot) : nullptr);
  if (!car) return;
  // 2. Retarget.
  const bool dying = (car->m_stateFlags & ENTITY_DEAD) != 0;
  // A dead car is not taken over as a new target, but one already followed stays followed after it
  // dies. Without a rules callback every retarget is allowed.
  if (!dying && car->Handle() != m_followedVehicle && (!env.rulesAllowRetarget || env.rulesAllowRetarget(slot))) {
    // The car keeps no keep-camera byte yet, so every new car starts the view anew.
    RecordCut();
    // Reset comes before the assignments below so that they describe the new car when the frame
    // goes on.
    Reset(true);
    m_followedVehicle = car->Handle();
    if (env.forceHighestLod) env.forceHighestLod(m_followedVehicle, true);
    m_state.boundsMin = car->LocalBoundsMin();
    m_state.boundsMax = car->LocalBoundsMax();
    m_state.cameraPoint = Vec3();
    // The floating offset and the two field-of-view effects start at what the new car asks for now, so
    // that a car taken over at speed is not eased in from rest.
    m_state.floatOffsetPrev = m_state.floatOffsetCur = FloatingOffsetTarget(*car);
    m_state.velFovPrev = m_state.velFovCur = VelocityFovEffect(*car);
    m_state.accelFovPrev = m_state.accelFovCur = AccelerationFovEffect(*car);
    m_state.firstPersonViewActive = false;
    // Zero means no direction seen yet, so the new car's first drive sign is not taken for a
    // change of direction.
    m_state.lastDriveSign = 0;
  }
  // Reached when the retarget was refused: the view keeps its last pose, and nothing of the other
  // car is followed this frame.
  if (car->Handle() != m_followedVehicle) return;
  // 3.-5.
  if (FixedLook(*car)) return;
  UpdateReverseVision(*car);
  const bool missile = car->m_controlledEntityMode != 0;
  // The flag is compared with the last frame's, so a cut is stamped both on entering and on
  // leaving this mode, once each time.
  if (missile != m_state.missileControlled) {
    RecordCut();
    m_state.missileControlled = missile;
  }
  if (missile) {
    ClearAimOutputs();
    return;
  }
  // 6. Per-frame steps.
  ProcessCameraInput(*car, input);
  UpdateCameraOffset(*car);
  UpdateCorrectedRotation(*car);
  UpdateShake();
  const i32 local = env.localPlayerIndex ? env.localPlayerIndex() : -1;
  SmoothCarBounds(*car);
  FollowCarMoveDirection(*car);
  // Must run before the view is computed and applied. It saves the main view as the start of the
  // focus transition, and at this point that is still the picture last shown.
  SwitchOnFocusMode(car);
  // 7.-8. The view.
  CameraPose pose;
  // The offset is set first because both view functions read it from the pose and put it back
  // after overwriting the whole pose with a stored view.
  pose.offset = AimOffset();
  if (!m_state.povActive) {
    ComputeView(*car, pose);
  } else {
    ComputePovView(*car, slot, pose);
    BlendPov(*car, pose);
    BlendSniper(FollowedSniperState(), pose);
  }
  // 9. Point-of-view switching.
  const f64 real = g_FrameTimer.realTime;
  const f32 activation = Var("cam_carPovActivationTime", 2.0f);
  // The point of view waits until the player has left the camera alone. With 2 seconds and a last
  // move at 10.0, it may start once real time is past 12.0; a time of 0 removes the wait.
  const bool activated = real - m_state.lastCameraMoveTime > activation || activation == 0.0f;
  const bool wantPov = slot != local && On("cam_carSpectatePov", true) && activated;
  // Tested after the pose is computed, so that the blend can start from this frame's ordinary
  // view. The new mode itself takes effect with the next frame's choice above.
  if (wantPov != m_state.povActive) {
    if (!wantPov)
      m_state.povBlendEnd = real;
    else if (Var("cam_carPovInterpolationTime", 2.0f) > 0.0f && !m_snap)
      StartPovBlend(*car, pose);
    RecordCut();
    m_state.povActive = wantPov;
  }
  // 10. Apply.
  ApplyPose(pose);
  // 11.
  UpdateLockOn(*car);
  // Traced after UpdateLockOn because the lock's state decides the final distance of the aim
  // point.
  TraceAimPoint(slot);
  ScanCrosshairTarget(*car);
  // Cleared last, since the steps above still read it to skip their easing.
  m_snap = false;
}

// While the car is frozen or inside an abyss box, the camera stays where it is and only turns to
// watch the car's centre. Returning true ends the car frame, so neither input nor aim trace runs.
bool CarCamera::FixedLook(Car& car) {
  const CarCameraEnvironment& env = Environment();
  const bool frozen = env.carFrozen && env.carFrozen(car);
  if (!frozen && !AbyssCameraBox::ContainsPoint(car.GetTransform().position)) return false;
  ClearAimOutputs();
  Camera& main = m_views[0];
  const Vec3 centre = BoundsCentre(car);
  // A target on the camera's own position would give no view direction, so the old target is kept
  // in that case.
  if (Apart(centre, main.position)) main.SetTarget(centre);
  main.SetUp(Vec3(0.0f, 1.0f, 0.0f));
  const f32 replayFov = Var("cam_replayFovX", 0.0f);
  const bool replay = env.replayPlaying && env.replayPlaying();
  main.SetFov(replay && replayFov != 0.0f ? VerticalFov(replayFov) : BaseFov());
  m_state.thirdPerson.offset = AimOffset();
  main.dirty = true;
  return true;
}

void CarCamera::UpdateReverseVision(Car& car) {
  const Vec3 h = HorizontalUnit(CarForward(car));
  const Vec3 v = HorizontalUnit(m_views[0].target - m_views[0].position);
  // Compares the horizontal headings: 1 means the camera looks the way the car points, -1 means it
  // looks straight back at it.
  const f32 d = Dot(v, h);
  // A pending request sets the flag from the present side of the view and turns the yaw to the
  // car's heading. The jump in yaw is the reason for the cut, and the fresh input time restarts
  // the idle wait in FollowCarMoveDirection.
  if (m_state.reverseVisionReset) {
    m_state.reverseVision = d > 0.0f;
    m_yaw = YawOf(CarForward(car)) * kAngleShrink;
    RecordCut();
    m_state.reverseVisionReset = false;
    m_inputSourceTime = g_FrameTimer.realTime;
  }
  if (On("CarCamera.SectorsReverseVisionMode", false)) {
    // The threshold is the cosine of 5 degrees, so the mode flips only when the view is almost
    // exactly opposite or aligned. Anywhere between, the flag keeps its value, which stops it from
    // flickering.
    if (!m_state.reverseVision && d <= -0.9961947f) m_state.reverseVision = true;
    else if (m_state.reverseVision && d >= 0.9961947f) m_state.reverseVision = false;
  }
}

// The last gate before the main view. A refused pose changes nothing at all, field of view and
// offset included, so the view never holds half of a new pose.
void CarCamera::ApplyPose(const CameraPose& pose) {
  // Replicated positions can bring a non-finite pose: the camera keeps its last one.
  if (!Finite(pose.position) || !Finite(pose.target) || !Finite(pose.up) || !Apart(pose.position, pose.target)) {
    CORE_LOG(LOG_ERROR, "CarCamera: a non-finite or degenerate view was refused");
    return;
  }
  Camera& main = m_views[0];
  main.SetPosition(pose.position);
  main.SetTarget(pose.target);
  main.SetUp(pose.up);
  const CarCameraEnvironment& env = Environment();
  const f32 replayFov = Var("cam_replayFovX", 0.0f);
  const bool replay = env.replayPlaying && env.replayPlaying();
  // The replay value is a horizontal angle in degrees, hence the conversion; it wins only while a
  // replay plays and the value is not 0.
  main.SetFov(replay && replayFov != 0.0f ? VerticalFov(replayFov) : pose.fov);
  m_state.thirdPerson.offset = pose.offset;
  main.dirty = true;
}

// [SECTION] view dispatch and transitions

void CarCamera::ComputeView(Car& car, CameraPose& pose) {
  const CarCameraEnvironment& env = Environment();
  const i32 slot = m_state.lastViewedSlot;
  const i32 local = env.localPlayerIndex ? env.localPlayerIndex() : -1;
  const f64 now = g_FrameTimer.gameTime;
  SniperMode* sniper = FollowedSniperState();
  // Here the scope shows only for this client's own slot. A spectated player's scope is handled in
  // ComputePovView.
  const bool sniperOn = slot == local && sniper && sniper->IsActive(now);
  // The comparison has to come before the branches below, which overwrite the flag with the new
  // state.
  if (sniperOn != m_state.sniperViewActive) RecordCut();
  if (car.GetMovementType() == 2 && m_settings.walkerUseCompensationZone) UpdateWalkerCompensation(car);
  const Vec2 offset = pose.offset;
  // While the switch window is open the view not being shown is computed too, because the blend
  // further down needs both ends.
  const bool blending = sniper && sniper->WindowOpen(sniper->switchTime, now);
  const Car::FirstPersonMount& mount = car.m_firstPersonMount;
  m_state.firstPersonViewActive = mount.on;
  // The mount takes precedence over the scope, which then only alters the first-person view.
  if (mount.on) {
    ComputeFirstPersonView(car, sniperOn ? sniper : nullptr, nullptr, m_state.firstPerson);
    m_state.sniperViewActive = sniperOn;
    pose = m_state.firstPerson;
    if (sniper && sniper->IsActive(now)) ComputeSniperWorkView(car, *sniper, nullptr);
    if (mount.view.state != 0 && mount.view.state != 1) ComputeThirdPersonView(car, nullptr, m_state.thirdPerson);
  } else if (sniperOn) {
    ComputeSniperWorkView(car, *sniper, nullptr);
    m_state.sniperViewActive = true;
    pose = m_state.sniper;
    if (blending) ComputeThirdPersonView(car, nullptr, m_state.thirdPerson);
  } else {
    ComputeThirdPersonView(car, nullptr, m_state.thirdPerson);
    m_state.sniperViewActive = false;
    pose = m_state.thirdPerson;
    if (blending) ComputeSniperWorkView(car, *sniper, nullptr);
  }
  // The assignments above replaced the whole pose, so the offset chosen by CarFrame is put back.
  pose.offset = offset;
  // 6. The focus mode's turn into its view.
  if (m_state.focusActive) ApplyFocusTransition(car, pose);
  // 7. The mount's blend, else the scope's.
  if (mount.on)
    BlendFirstPerson(car, sniper, pose);
  else
    BlendSniper(sniper, pose);
  // Taken before ApplyTransition, so it holds the direction the view is heading for and not the
  // eased one in between.
  m_state.viewDirection = UnitOrZero(pose.target - pose.position);
  if (!m_state.focusActive) ApplyTransition(pose);
}

// Moves the pose from the saved view to the computed one. The computed view is the moving goal, so
// the blend ends exactly on it however the car has moved meanwhile.
void CarCamera::ApplyTransition(CameraPose& pose) const {
  const f64 now = g_FrameTimer.gameTime;
  if (!(m_state.transitionEnd > now)) return;
  const f64 span = m_state.transitionEnd - m_state.transitionStart;
  // A span of zero counts as finished, which avoids a division by zero.
  const f32 t = span > 0.0 ? std::clamp(static_cast<f32>((now - m_state.transitionStart) / span), 0.0f, 1.0f) : 1.0f;
  // Half a sine wave eases both ends: t = 0 gives 0, 0.25 gives about 0.146, 0.5 gives 0.5 and 1
  // gives 1.
  const f32 w = std::clamp((std::sin(t * kPi - kPi * 0.5f) + 1.0f) * 0.5f, 0.0f, 1.0f);
  const Quat from = RotationFromBasis(BasisFromForward(m_state.savedForward));
  const Quat to = RotationFromBasis(BasisFromForward(pose.target - pose.position));
  const Quat r = Quat::Slerp(from, to, w);
  pose.position = m_state.saved.position + (pose.position - m_state.saved.position) * w;
  // Built from the position blended just above, so that line must stay first. The target lies one
  // unit ahead: only the direction survives the blend, not the original distance.
  pose.target = pose.position + r.Rotate(Vec3(0.0f, 0.0f, -1.0f));
  pose.up = r.Rotate(Vec3(0.0f, 1.0f, 0.0f));
  pose.fov = m_state.saved.fov + (pose.fov - m_state.saved.fov) * w;
  pose.offset = Vec2(m_state.saved.offset.x + (pose.offset.x - m_state.saved.offset.x) * w,
                     m_state.saved.offset.y + (pose.offset.y - m_state.saved.offset.y) * w);
}

// [SECTION] focus mode

void CarCamera::SwitchOnFocusMode(Car* car) {
  const CarCameraEnvironment& env = Environment();
  EngineEntity* target = env.focusTarget ? env.focusTarget() : nullptr;
  // A target newly named by the rules asks for the focus.
  const EntityHandle handle = target ? target->Handle() : kNoEntityHandle;
  // Only a change of target raises a request, so a target that stays the same does not switch the
  // focus on again after it was left.
  if (handle != m_state.lastFocusTarget) {
    m_state.lastFocusTarget = handle;
    if (target && !m_state.focusActive) m_state.focusRequested = true;
  }
  if ((!target && !m_state.focusActive) || !car) {
    m_state.focusActive = false;
    return;
  }
  const f64 now = g_FrameTimer.gameTime;
  // No switching while a transition is still running; a request raised meanwhile stays pending and
  // is looked at again afterwards.
  if (now < m_state.transitionEnd) return;
  const Camera& main = m_views[0];
  // With a target there are three cases: off and requested switches on, no request changes
  // nothing, and a request while already on falls through to switching off. An active focus that
  // has lost its target also falls through.
  if ((!m_state.focusActive || !m_state.focusRequested) && target) {
    if (!m_state.focusRequested) return;
    m_state.focusActive = true;
    m_state.focusRequested = false;
    m_state.saved.position = main.position;
    m_state.saved.up = main.up;
    // An orthographic view has no usable angle to blend from, so 45 degrees stands in.
    m_state.saved.fov = main.orthographic ? 0.78539816f : main.fov;
    m_state.saved.offset = Vec2(0.0f, 0.0f);
    m_state.savedForward = UnitOrZero(main.target - main.position);
    m_state.transitionStart = now;
    // Measured in game time, as the blend is, so the transition halts whenever game time does.
    m_state.transitionEnd = now + Var("cam_focusInterpolationTime", 0.5f);
    CORE_LOG(LOG_INFO, "CarCamera.SwitchOnFocusMode. Switch on focus mode. Target - '%.*s'",
             static_cast<int>(target->GetName().size()), target->GetName().data());
    return;
  }
  m_state.focusActive = false;
  m_state.focusRequested = false;
  // The free camera takes over the direction now on screen, so leaving the focus does not swing
  // the view back to the old yaw and pitch.
  const Vec3 d = UnitOrZero(main.target - main.position);
  m_yaw = YawOf(d) * kAngleShrink;
  m_pitch = PitchOf(d) * kAngleShrink;
  CORE_LOG(LOG_INFO, "CarCamera.SwitchOnFocusMode. Switch off focus mode");
}

// [SECTION] point of view

void CarCamera::ComputePovView(Car& car, i32 slot, CameraPose& pose) {
  const CarCameraEnvironment& env = Environment();
  Vec3 direction;
  f64 updated = 0.0;
  const f64 real = g_FrameTimer.realTime;
  const bool haveAim = env.slotAim && env.slotAim(slot, direction, updated);
  const bool ai = env.slotAiControlled && env.slotAiControlled(slot);
  const Vec2 offset = pose.offset;
  // The player's own aim is used only if it is not from an AI, is at most 5 real seconds old and
  // has a usable length. Otherwise the direction is worked out from the car below.
  if (!ai && haveAim && real - updated <= 5.0 && direction.LengthSq() > 1e-12f) {
    // The smoothed variant: the spectated player's own aim.
    const Vec3 d = direction.Normalized();
    // The spectated direction is written into the camera's own angles, so the ordinary view
    // carries on from it when the point of view ends.
    m_yaw = YawOf(d) * kAngleShrink;
    m_pitch = PitchOf(d) * kAngleShrink;
    Quat q = RotationFromAngles(m_yaw, m_pitch);
    const f32 smooth = Var("cam_carPovSmoothTime", 0.15f);
    const f32 step = g_FrameTimer.realDelta;
    const f64 age = real - updated;
    if (age - step < smooth && !m_snap) {
      const f32 k = std::clamp(static_cast<f32>(step / (smooth - age)), 0.0f, 1.0f);
      q = Quat::Slerp(m_state.povSmoothRotation, q, k);
    }
    // Kept for the next frame, whose interpolation starts from the rotation shown now.
    m_state.povSmoothRotation = q;
    // The spectated car's scope shows as it does for its driver, with the same blend window.
    const f64 now = g_FrameTimer.gameTime;
    SniperMode* sniper = FollowedSniperState();
    const bool sniperOn = sniper && sniper->IsActive(now);
    if (sniperOn != m_state.sniperViewActive) RecordCut();
    const bool blending = sniper && sniper->WindowOpen(sniper->switchTime, now);
    // Handing over a basis makes the view functions look along the spectated aim; ComputeView
    // passes null in the same place.
    const CameraBasis basis = BasisFromRotation(q);
    if (sniperOn) {
      ComputeSniperWorkView(car, *sniper, &basis);
      pose = m_state.sniper;
      m_state.sniperViewActive = true;
      if (blending) ComputeThirdPersonView(car, &basis, m_state.thirdPerson);
    } else {
      ComputeThirdPersonView(car, &basis, m_state.thirdPerson);
      pose = m_state.thirdPerson;
      m_state.sniperViewActive = false;
      if (blending) ComputeSniperWorkView(car, *sniper, &basis);
    }
  } else {
    // The direct variant: towards the car's aim offset (or its heading), averaged over a short ring.
    const f64 now = g_FrameTimer.gameTime;
    const f32 vfov = ComputeFov();
    Vec3 pivot;
    f32 top = 0.0f, back = 0.0f;
    ComputeOffsets(car, vfov, pivot, top, back);
    Vec3 target = pivot + Vec3(0.0f, top, 0.0f);
    if (!m_state.focusActive && Floating()) target = target + m_state.shakeOffset + FloatOffset();
    const Vec3 aimOffset = car.m_controlState.aimOffset;
    const Vec3 carPos = car.GetTransform().position;
    // The aim offset is relative to the car's position. A zero offset means there is none, and a
    // point one unit ahead of the car is used.
    const Vec3 A = aimOffset.LengthSq() > 0.0f ? carPos + aimOffset : carPos + CarForward(car);
    const Vec3 d = UnitOrZero(A - target);
    // Limits how steeply the view can tilt: by default 30 degrees up becomes 10, while 30 degrees
    // down stays as it is.
    const f32 pitchDeg = std::clamp(PitchOf(d) * kRadToDeg, Var("cam_carPovMinPitchBot", -45.0f),
                                    Var("cam_carPovMaxPitchBot", 10.0f));
    const Quat q = RotationFromAngles(YawOf(d), pitchDeg * kDegToRad);
    TimedRotation* ring = m_state.povRing;
    constexpr u32 kSize = CarCameraViewState::kPovRingSize;
    // A snap empties the ring, so that directions from before the jump are not averaged into the
    // new view.
    if (m_snap) {
      for (u32 i = 0; i < kSize; ++i) ring[i] = TimedRotation();
      m_state.povRingWrite = 0;
    }
    if (!m_state.povRingPaused) {
      const f64 oldest = now - std::max(static_cast<f64>(Var("cam_carPovSmoothTimeBot", 0.5f)), 0.0);
      // The write index points at the oldest entry, so the walk goes from old to new and stops at
      // the first one still recent enough. With now = 10.0 and 0.5 seconds, an entry from 9.4 is
      // zeroed and one from 9.6 ends the loop.
      for (u32 n = 0, i = m_state.povRingWrite; n <= kSize; ++n, i = (i + 1) % kSize) {
        if (ring[i].time >= oldest) break;
        ring[i].time = 0.0;
      }
      ring[m_state.povRingWrite] = TimedRotation{q, now};
      m_state.povRingWrite = (m_state.povRingWrite + 1) % kSize;
    }
    const Quat mean = AverageRotation(ring, kSize);
    // Set after this frame's averaging and read on the next. While the time scale is 0 no rotation
    // is added or expired, so the pause does not fill the ring with copies of one direction.
    m_state.povRingPaused = Var("timer_timeScale", 1.0f) == 0.0f;
    const Vec3 f = mean.Rotate(Vec3(0.0f, 0.0f, -1.0f));
    m_yaw = YawOf(f) * kAngleShrink;
    m_pitch = PitchOf(f) * kAngleShrink;
    pose.fov = vfov;
    pose.target = target;
    pose.position = target - f * back;
    pose.up = BasisFromForward(f).up;
    m_state.sniperViewActive = ActiveSniperState() != nullptr;
    // The order matters: the collision step needs the finished position, and the check for a
    // degenerate view must see what the collision left.
    if (On("cam_carCollide", true)) ApplyCollision(pivot, pose);
    FixDegenerateView(car, pose);
  }
  pose.offset = offset;
  m_state.viewDirection = UnitOrZero(pose.target - pose.position);
}

// Saves the view to blend from, with the target stored relative to the car so that the blend
// travels along with it. Real time is used, so the blend goes on when game time is slowed or
// stopped.
void CarCamera::StartPovBlend(const Car& car, const CameraPose& pose) {
  const Vec3 dir = UnitOrZero(pose.target - pose.position);
  m_state.povSavedRotation = RotationFromBasis(BasisFromForward(dir));
  m_state.povSavedDistanceSq = (pose.target - pose.position).LengthSq();
  m_state.povSavedOffset = pose.target - car.GetTransform().position;
  m_state.povSavedFov = pose.fov;
  m_state.povBlendStart = g_FrameTimer.realTime;
  m_state.povBlendEnd = g_FrameTimer.realTime + Var("cam_carPovInterpolationTime", 2.0f);
}

void CarCamera::BlendPov(const Car& car, CameraPose& pose) {
  const f64 real = g_FrameTimer.realTime;
  // CarFrame ends a blend early by setting the end time to the present, which this test then sees
  // as over.
  if (!(real < m_state.povBlendEnd)) return;
  const f64 span = m_state.povBlendEnd - m_state.povBlendStart;
  const f32 t = span > 0.0 ? std::clamp(static_cast<f32>((real - m_state.povBlendStart) / span), 0.0f, 1.0f) : 1.0f;
  const Quat r = Quat::Slerp(m_state.povSavedRotation,
                             RotationFromBasis(BasisFromForward(pose.target - pose.position)), t);
  const Vec3 f = r.Rotate(Vec3(0.0f, 0.0f, -1.0f));
  const Vec3 carPos = car.GetTransform().position;
  // The offset from the car is blended, not the world position, so a fast car does not run away
  // from its camera.
  const Vec3 target = carPos + m_state.povSavedOffset + ((pose.target - carPos) - m_state.povSavedOffset) * t;
  // The squared distance is blended and the root taken afterwards. Halfway between 10 and 20 units
  // this gives the root of 250, about 15.8 and not 15.
  const f32 dsq = m_state.povSavedDistanceSq + ((pose.target - pose.position).LengthSq() - m_state.povSavedDistanceSq) * t;
  pose.target = target;
  pose.position = target - f * std::sqrt(std::max(dsq, 0.0f));
  pose.up = r.Rotate(Vec3(0.0f, 1.0f, 0.0f));
  pose.fov = m_state.povSavedFov + (pose.fov - m_state.povSavedFov) * t;
  m_yaw = YawOf(f) * kAngleShrink;
  m_pitch = PitchOf(f) * kAngleShrink;
}

// [SECTION] camera input

void CarCamera::ProcessCameraInput(Car& car, const CarCameraInput& input) {
  const CarCameraEnvironment& env = Environment();
  const f64 now = g_FrameTimer.gameTime, real = g_FrameTimer.realTime;
  m_screenAimPoint = Vec2(f32(m_viewportWidth) * 0.5f, f32(m_viewportHeight) * Var("car_aimHeightOffset", 0.42f));
  // 2.-3. The stick.
  StickBoost boost;
  boost.enabled = On("CarCamera.EnableAdditionalJoyAcceleartionX", true);
  boost.gameTime = now;
  // The boost counts as started only once the delayed start time has been reached. Zero means no
  // start is scheduled.
  boost.started = m_state.joyAccelStart != 0.0 && m_state.joyAccelStart <= now;
  boost.endTime = m_state.joyAccelFull;
  boost.duration = m_settings.joyTimeToMaxVelocity;
  boost.magnitude = m_settings.joyMaxDelta;
  boost.exponent = m_settings.joyDeltaPow;
  const Vec2 raw = env.cameraStick ? env.cameraStick() : Vec2(0.0f, 0.0f);
  const Vec2 s = ApplyStickResponse(raw, m_settings.floatingAimStickDeadzone, boost);
  const f32 invert = On("cam_carJoyInvertY", false) ? -1.0f : 1.0f;
  // Squares each axis but keeps its sign, giving finer control near the centre: 0.5 becomes 0.25
  // and -0.5 becomes -0.25.
  m_state.stick = Vec2(std::fabs(s.x) * s.x, std::fabs(s.y) * s.y * invert);
  const Vec2 st = m_state.stick;
  if (boost.enabled) {
    // The boost needs a strong sideways push: a response of (0.6, 0.6) has a squared length of
    // 0.72 and clears both times. Letting go even briefly therefore starts the delay again.
    if (std::fabs(st.x) < 0.5f || st.x * st.x + st.y * st.y < 1.0f) {
      m_state.joyAccelStart = m_state.joyAccelFull = 0.0;
    } else {
      // The first strong frame schedules the start after the delay; the full-speed time is set
      // once, when that start is reached. Both are read into the boost on the next frame.
      if (m_state.joyAccelStart == 0.0) m_state.joyAccelStart = now + m_settings.joyAccelerationDelay;
      if (m_state.joyAccelStart <= now && m_state.joyAccelFull == 0.0)
        m_state.joyAccelFull = now + m_settings.joyTimeToMaxVelocity;
    }
  }
  // 4. The device.
  if (input.mouseDx != 0.0f || input.mouseDy != 0.0f) {
    m_inputSourceState = 1;
    m_inputSourceTime = real;
  } else if (st.x != 0.0f || st.y != 0.0f) {
    m_inputSourceState = 2;
    m_inputSourceTime = real;
  }
  // 5.
  if (m_snap) {
    m_yaw = YawOf(CarForward(car)) * kAngleShrink;
    m_pitch = 0.0f;
    return;
  }
  // 6. Only while this camera renders the main view.
  if (CurrentCamera() != &m_views[0]) return;
  f32 sens = 1.0f;
  // The turn rate falls with the zoom: at a zoom of 4 the sensitivity is 0.25. A zoom of 0 is
  // skipped because it would divide by zero.
  if (const SniperMode* sniper = ActiveSniperState(); sniper && sniper->currentZoom != 0.0f) sens = 1.0f / sniper->currentZoom;
  // An artillery weapon of this client's car in its aiming mode slows both axes.
  const i32 local = env.localPlayerIndex ? env.localPlayerIndex() : -1;
  const bool artillery = m_state.lastViewedSlot == local && env.artilleryAiming && env.artilleryAiming(car);
  const f32 artX = artillery ? Var("cam_artilleryAimSensX", 0.5f) : 1.0f;
  const f32 artY = artillery ? Var("cam_artilleryAimSensY", 0.2f) : 1.0f;
  f32 dyaw = 0.0f, dpitch = 0.0f;
  const f32 step = g_FrameTimer.realDelta;
  if (m_inputSourceState == 2) {
    // Two sub-steps of the stick, each after the aim assist's friction, then its tracking.
    Vec2 friction(0.0f, 0.0f);
    for (u32 i = 0; i < 2; ++i) {
      // Includes the turn gathered so far, so the second half-step asks about the direction
      // reached by the first.
      const CameraBasis turn = BasisFromRotation(RotationFromAngles(WrapAngle(m_yaw + dyaw), ClampPitch(m_pitch + dpitch)));
      friction = AimFriction(car, &turn);
      // The factors 2 and 0.5 cancel, so each pass adds a full step. With a step of 0.02, a stick
      // of 1 and a look speed of 1.5, each pass gives 0.03 and both together 0.06.
      dyaw += 2.0f * sens * step * 0.5f * st.x * m_gamepadLook.x * artX;
      dpitch += 2.0f * sens * step * 0.5f * st.y * m_gamepadLook.y * artY;
    }
    const Vec2 tracking = AimTracking(car, friction);
    dyaw += tracking.x;
    dpitch += tracking.y;
  } else {
    const f32 k = Var("cam_carMouseSens", 1.0f) * sens * 0.002f;
    dyaw = input.mouseDx * k * artX;
    // A positive mouseDy lowers the pitch unless the invert option turns the sign.
    dpitch = input.mouseDy * k * (On("cam_carInvertY", false) ? 1.0f : -1.0f) * artY;
    if (On("cam_mouseFiltering", true)) {
      const Vec2 f = m_state.mouse.Filter(step, dyaw, dpitch, m_settings.mouseFiltration);
      dyaw = f.x;
      dpitch = f.y;
    }
  }
  // 7.-9.
  if (std::fabs(dyaw) >= 0.001f || std::fabs(dpitch) >= 0.001f) m_state.lastCameraMoveTime = real;
  m_yaw = WrapAngle(m_yaw + dyaw);
  m_pitch = ClampPitch(m_pitch + dpitch);
  // These extra limits are in degrees, apply to the stick only, and are off at 0. They come after
  // ClampPitch, so they can narrow its range but not widen it.
  if (m_inputSourceState == 2) {
    if (m_settings.maxPitch != 0.0f) m_pitch = std::min(m_pitch, m_settings.maxPitch * kDegToRad);
    if (m_settings.minPitch != 0.0f) m_pitch = std::max(m_pitch, m_settings.minPitch * kDegToRad);
  }
}

void CarCamera::FollowCarMoveDirection(Car& car) {
  const f64 real = g_FrameTimer.realTime;
  // The drive direction passes through 0 while the car stands: a change is a new sign against the last.
  bool directionChanged = false;
  if (const IVehiclePhysics* vehicle = car.Vehicle()) {
    const i32 sign = vehicle->driveState.forward.sign;
    // Standing still is passed over, so the signs 1, 0, -1 count as one change, reported at the
    // -1.
    if (sign != 0) {
      directionChanged = m_state.lastDriveSign != 0 && sign != m_state.lastDriveSign;
      m_state.lastDriveSign = sign;
    }
  }
  const CarCameraEnvironment& env = Environment();
  const bool forced = env.rulesForceFollowDirection && env.rulesForceFollowDirection();
  if (!((On("cam_followCarMoveDirection", false) && m_inputSourceState == 2) || forced) || car.GetMovementType() == 2) {
    // Zero marks that no input is timed. Following stays off after this until the player moves the
    // camera again.
    m_inputSourceTime = 0.0;
    m_state.followStrength = 0.0f;
    return;
  }
  f32 idle = m_settings.followCarMoveDirGamepadTresholdTime;
  if (const f32 v = Var("cam_followCarMoveDirTresholdTime", 0.0f); v != 0.0f) idle = v;
  // Checked last, so layout 2 overrides both the default and the console variable.
  if (Var("car_gamepadLayout", 3.0f) == 2.0f) idle = m_settings.followCarMoveDirGamepadTresholdTimeRelativeCamera;
  // Rewinds the input time to one frame short of the threshold. With an idle time of 3 and a frame
  // of 0.02, 2.98 seconds seem to have passed, so following starts on the next frame.
  if (directionChanged && On("cam_resetFollowTimerOnCarDirChanged", false))
    m_inputSourceTime = real - idle + g_FrameTimer.realDelta;
  if (m_inputSourceTime == 0.0 || real - m_inputSourceTime < idle) {
    m_state.followStrength = 0.0f;
    return;
  }
  Vec3 v = car.GetLinearVelocity();
  const f32 minSpeed = Var("cam_followCarDirectionMinSpeed", 0.0f);
  // The comparison is between squares; with no minimum set, the car must move faster than 1 unit
  // per second.
  const bool moving = v.LengthSq() > (minSpeed != 0.0f ? minSpeed * minSpeed : 1.0f);
  const f32 step = g_FrameTimer.gameDelta;
  // The pull builds up over two seconds of driving and fades within a third of a second after
  // stopping.
  m_state.followStrength += moving ? step * 0.5f : -step * 3.0f;
  if (!moving) v = Vec3();
  m_state.followStrength = std::clamp(m_state.followStrength, 0.0f, 1.0f);
  if (m_state.followStrength == 0.0f) return;
  // Starts from the last targets, so that while the pull fades on a standing car it still leads
  // the same way.
  f32 targetYaw = m_state.followTargetYaw, targetPitch = m_state.followTargetPitch;
  if (moving) {
    const Vec3 f = CarForward(car);
    // When the car reverses, the added bias points backwards too, so the camera turns to look
    // where the car is going.
    const f32 sgn = Dot(v, f) >= 0.0f ? 1.0f : -1.0f;
    const Vec3 d = UnitOrZero(v + f * (sgn * m_settings.followCarMoveDirStrength));
    targetYaw = YawOf(d);
    targetPitch = PitchOf(d);
    // A pitch within 5 degrees of the target is left alone, which keeps small bumps from rocking
    // the view. The target is then held within 30 degrees up or down.
    if (std::fabs(targetPitch - m_pitch) <= 0.08726647f) targetPitch = m_pitch;
    targetPitch = std::clamp(targetPitch, -0.5235988f, 0.5235988f);
  }
  if (!m_snap) {
    // Wrapping the difference takes the shorter way round: from 3.0 to -3.0 it turns by about 0.28
    // and not by -6. Limiting the step fraction to 1 prevents overshooting on a long frame.
    m_yaw = WrapAngle(m_yaw + WrapAngle(targetYaw - m_yaw) * std::clamp(step * m_settings.followCarMoveDirYawForce, 0.0f, 1.0f) *
                                  m_state.followStrength);
    m_pitch = WrapAngle(m_pitch + WrapAngle(targetPitch - m_pitch) *
                                      std::clamp(step * m_settings.followCarMoveDirPitchForce, 0.0f, 1.0f) *
                                      m_state.followStrength);
  } else {
    m_yaw = targetYaw;
    m_pitch = targetPitch;
  }
  m_state.followTargetYaw = targetYaw;
  m_state.followTargetPitch = targetPitch;
}

void CarCamera::UpdateCorrectedRotation(const Car& car) {
  // Only the first record counts. No component or an empty one means a target of zero on both
  // axes.
  f32 yaw = 0.0f, pitch = 0.0f;
  if (CameraCorrections().find)
    if (const CameraCorrectionComponent* c = CameraCorrections().find(car); c && c->count > 0) {
      yaw = c->records[0].yaw;
      pitch = c->records[0].pitch;
    }
  m_state.yawOffsetTarget = yaw;
  m_state.pitchOffsetTarget = pitch;
  // When the correction ends, the offset reached so far moves into the real yaw and is cleared, so
  // the view does not jump. On later frames it adds zero. The pitch below works the same way.
  if (yaw == 0.0f) {
    m_yaw = WrapAngle(m_yaw + m_state.yawOffsetDeg * kDegToRad);
    m_state.yawOffsetDeg = 0.0f;
  }
  if (pitch == 0.0f) {
    m_pitch = ClampPitch(m_pitch + m_state.pitchOffsetDeg * kDegToRad);
    m_state.pitchOffsetDeg = 0.0f;
  }
  if (yaw != 0.0f || pitch != 0.0f) {
    const f32 k = g_FrameTimer.gameDelta * Var("CarCamera.CarCameraCorrectedRotation.InterpolationSpeed", 2.0f);
    m_state.yawOffsetDeg += (yaw - m_state.yawOffsetDeg) * k;
    m_state.pitchOffsetDeg += (pitch - m_state.pitchOffsetDeg) * k;
  }
}

// [SECTION] aim trace

void CarCamera::TraceAimPoint(i32 viewedSlot) {
  const CarCameraEnvironment& env = Environment();
  EngineEntity* viewed = env.slotEntity && viewedSlot >= 0 ? env.slotEntity(viewedSlot) : nullptr;
  if (!viewed) return;
  const Camera& main = m_views[0];
  Vec3 dir = UnitOrZero(main.target - main.position);
  // Takes the eased correction back out of the view direction, so the aim follows the player's own
  // angles and not the corrected picture.
  if (m_state.yawOffsetTarget != 0.0f || m_state.pitchOffsetTarget != 0.0f) {
    const f32 pitch = PitchOf(dir) * kRadToDeg - m_state.pitchOffsetDeg;
    const f32 yaw = YawOf(dir) * kRadToDeg - m_state.yawOffsetDeg;
    const f32 p = pitch * kDegToRad, y = yaw * kDegToRad;
    // Rebuilds a unit vector from the angles; zero yaw and pitch give (0, 0, -1), the forward
    // direction used throughout.
    dir = Vec3(-std::sin(y) * std::cos(p), std::sin(p), -std::cos(y) * std::cos(p));
  }
  const Vec3 c = BoundsCentre(*viewed);
  // The trace starts on the view ray level with the viewed entity's centre, so nothing between the
  // camera and the car can catch the aim. With the camera at zero looking along negative Z and a
  // car at (2, 0, -10), it starts at (0, 0, -10).
  const Vec3 origin = main.position + dir * Dot(c - main.position, dir);
  const Vec3 far = origin + dir * m_state.aimMaxDistance;
  // A replicated car whose placement or box is not finite keeps the last aim.
  if (!Finite(far)) return;
  // The far end of the ray is the result until something better is found, so every early return
  // below leaves a valid aim point.
  m_aimPoint = far;
  m_aimTarget = kInvalidHandle;
  m_state.aimRayPoint = far;
  m_state.aimTracedPoint = far;
  const i32 local = env.localPlayerIndex ? env.localPlayerIndex() : -1;
  // Other players' slots get the far point alone; the line trace is made for this client's own
  // view.
  if (viewedSlot != local) return;
  Vec3 hit;
  EntityHandle hitEntity = kNoEntityHandle;
  const bool didHit = env.traceLine && env.traceLine(origin, far, 0x20000007u, viewed->Handle(), hit, hitEntity);
  if (didHit && !Finite(hit)) {
    CORE_LOG(LOG_ERROR, "CarCamera: the aim trace hit a non-finite point");
    return;
  }
  if (didHit) {
    // The hit point is used whatever was struck, but only a live entity that can take damage
    // becomes the target.
    const EngineEntity* e = EntityIdTable::Get(hitEntity);
    // Aimable: the top bit of the entity's setup flags (what takes damage), and not being destroyed.
    if (e && (e->m_setupFlags & 0x80u) != 0 && (e->m_stateFlags & ENTITY_DEAD) == 0) m_aimTarget = hitEntity;
    m_aimPoint = hit;
  }
  // The limit is 32768 squared, so a point that far or farther from the world origin is logged and
  // replaced by zero.
  if (m_aimPoint.LengthSq() >= 1073741824.0f) {
    const EngineEntity* e = didHit ? EntityIdTable::Get(hitEntity) : nullptr;
    const String name = e ? String(e->GetName()) : String("<nan>");
    CORE_LOG(LOG_ERROR, "targetAimPos = %f, %f, %f, directTraceName '%s', traceOrigin %f, %f, %f", m_aimPoint.x, m_aimPoint.y,
               m_aimPoint.z, name.c_str(), origin.x, origin.y, origin.z);
    m_aimPoint = Vec3();
  }
  // Both published points are stored before the lock below can move m_aimPoint, so they keep the
  // plain trace result.
  m_state.aimRayPoint = m_aimPoint;
  m_state.aimTracedPoint = didHit ? hit : m_aimPoint;
  // A standing lock decides the distance along the crosshair ray, not the direction.
  if (EntityIdTable::Get(m_state.lockTarget) && !m_state.lockAcquiring && !m_state.lockLosing)
    m_aimPoint = origin + dir * (m_state.lockPoint - origin).Length();
}

// [SECTION] start scene

void CarCamera::OnLevelLoaded(bool lobbyLevel) {
  // Runs for every level; the scene set up below is for the lobby alone.
  PlaceObserverAtStart();
  m_state.startSceneActive = lobbyLevel;
  if (!lobbyLevel) return;
  const CarCameraEnvironment& env = Environment();
  EngineEntity* startEntity = env.levelEntity ? env.levelEntity("Camera_Start") : nullptr;
  EngineEntity* targetEntity = env.levelEntity ? env.levelEntity("Camera_TargetPos") : nullptr;
  Vec3 start = startEntity ? startEntity->GetTransform().position : Vec3(-44.0f, 32.5f, 2.0f);
  Vec3 target = targetEntity ? targetEntity->GetTransform().position : Vec3(12.0f, 1.0f, 2.0f);
  // Coinciding points would leave no direction to normalise, so both defaults are used together.
  if (!Apart(start, target)) {
    start = Vec3(-44.0f, 32.5f, 2.0f);
    target = Vec3(12.0f, 1.0f, 2.0f);
  }
  m_state.sceneTarget = target;
  m_state.sceneDistance = (start - target).Length();
  // Points from the target to the camera, the reverse of the view direction; UpdateLobbyScene adds
  // it to the target to place the camera.
  m_state.sceneDir = (start - target).Normalized();
  m_state.sceneYawDeg = YawOf(m_state.sceneDir) * kRadToDeg;
  m_state.scenePitchDeg = PitchOf(m_state.sceneDir) * kRadToDeg;
  Camera& main = m_views[0];
  main.SetPosition(start);
  main.SetTarget(target);
  main.SetUp(Vec3(0.0f, 1.0f, 0.0f));
  f32 vfov = 0.8943562f;
  // Scales the tangent of half the entity's angle by 0.625: 90 degrees becomes twice the
  // arctangent of 0.625, about 64 degrees.
  if (startEntity && startEntity->IsA(CameraEntity::s_class))
    vfov = 2.0f * std::atan(std::tan(static_cast<CameraEntity*>(startEntity)->m_fov * 0.5f) * 0.625f);
  main.SetFov(vfov);
  m_state.thirdPerson.offset = Vec2(0.0f, 0.0f);
  main.dirty = true;
}

// Swings the camera round the fixed target at a constant distance. It returns true in every case,
// so UpdateCamera goes no further while the scene is active.
bool CarCamera::UpdateLobbyScene() {
  const f32 k = std::clamp(g_FrameTimer.realDelta * 2.0f, 0.0f, 1.0f);
  const Vec3& dir = m_state.sceneDir;
  // A parallax of 0.5 is the neutral middle; 0 and 1 shift the yaw goal by 3.5 degrees either way,
  // and the pitch goal below by 1 degree. The angle closes part of the gap each frame, never more
  // than all of it.
  m_state.sceneYawDeg += (YawOf(dir) * kRadToDeg + m_state.parallaxX * 7.0f - 3.5f - m_state.sceneYawDeg) * k;
  m_state.scenePitchDeg += (PitchOf(dir) * kRadToDeg + (2.0f * m_state.parallaxY - 1.0f) - m_state.scenePitchDeg) * k;
  const f32 y = m_state.sceneYawDeg * kDegToRad, p = m_state.scenePitchDeg * kDegToRad;
  const Vec3 d = UnitOrZero(Vec3(-std::sin(y) * std::cos(p), std::sin(p), -std::cos(y) * std::cos(p)));
  const Vec3 position = m_state.sceneTarget + d * m_state.sceneDistance;
  if (!Finite(position)) return true;
  // The target stays fixed, so a position falling on it is skipped to keep a valid view direction.
  if (Apart(position, m_views[0].target)) m_views[0].SetPosition(position);
  return true;
}

void CarCamera::PlaceAtStartCamera() {
  const CarCameraEnvironment& env = Environment();
  EngineEntity* start = env.levelEntity ? env.levelEntity("Camera_Start") : nullptr;
  // A level without the entity leaves the view where it is.
  if (!start) return;
  const Transform& t = start->GetTransform();
  Camera& main = m_views[0];
  main.SetPosition(t.position);
  main.SetUp(t.rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f)));
  // Subtracting the rotated negative Z axis makes the camera look along the entity's positive Z,
  // the opposite of the forward used for cars.
  main.SetTarget(t.position - t.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f)));
  if (start->IsA(CameraEntity::s_class))
    main.SetFov(2.0f * std::atan(std::tan(static_cast<CameraEntity*>(start)->m_fov * 0.5f) * 0.625f));
  main.dirty = true;
}
