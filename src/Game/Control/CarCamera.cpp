/*
 * Holds the car camera's state between frames and the calls that reset it, load and save its
 * settings and show its editor windows. It reaches the game through the hooks of one shared
 * CarCameraEnvironment, each tested before use, so one that is not installed is skipped or
 * replaced by a default. Reset is the centre: the constructor runs it in full, and it puts the
 * view, histories, aim, input and far distance back to their start values. The history lengths
 * follow from m_settings and have to be recomputed when its times change.
 */
#include "Game/Control/CarCamera.h"

#include <cmath>

#include "Core/Console/CVar.h"
#include "Game/Control/ControlContext.h"

CarCamera* CarCamera::s_instance = nullptr;

namespace {
// A number variable read as a float whichever number type it was registered with (switches such as
// "Sound.EnableStunEffect" are integers).
f32 CvarFloat(const char* name, f32 fallback) {
  CVar* v = CVar::Find(StringView(name));
  if (!v) return fallback;
  if (v->Type() == CVAR_FLOAT) return v->Float();
  if (v->Type() == CVAR_INT) return static_cast<f32>(v->Int());
  return fallback;
}

// cam_aimAssistPreset: 0..3, any other value selects 0.
u32 SelectedAimAssistPreset() {
  // A missing variable gives preset 1, an out-of-range value gives 0.
  CVar* v = CVar::Find(StringView("cam_aimAssistPreset"));
  const i32 preset = v ? v->Int() : 1;
  return preset >= 0 && preset <= 3 ? static_cast<u32>(preset) : 0;
}
}  // namespace

CarCameraEnvironment& CarCamera::Environment() {
  static CarCameraEnvironment environment;
  return environment;
}

// The diagonal of the landscape's box with a fifth added: 600 by 800 with no height gives 1000 and
// so 1200, which is then held between the minimum and the maximum.
f32 CarCameraFarDistance(const LandscapeDimensions& d) {
  const f32 sector = d.CellSize * static_cast<f32>(LandscapeDimensions::kCellsPerSector);
  const f32 ex = static_cast<f32>(d.SectorsX) * sector * 0.5f, ez = static_cast<f32>(d.SectorsZ) * sector * 0.5f;
  const f32 h = d.MaxY - d.MinY;
  const f32 diagonal = std::sqrt((2.0f * ex) * (2.0f * ex) + h * h + (2.0f * ez) * (2.0f * ez));
  const f32 far = 1.2f * diagonal;
  if (!(far >= CarCamera::kMinFarDistance)) return CarCamera::kMinFarDistance;  // NaN too
  return far > CarCamera::kMaxFarDistance ? CarCamera::kMaxFarDistance : far;
}

CarCamera::CarCamera() {
  s_instance = this;
  Reset(true);
}

CarCamera::~CarCamera() {
  // A later CarCamera may have taken over s_instance; destroying the older one must not clear it.
  if (s_instance == this) s_instance = nullptr;
}

// Converts seconds to a sample count from 1 to kCapacity, dropping fractions. The product is
// capped at 1e6 before the cast, because converting a float too large for i32 is undefined; a NaN
// fails the first test and gives 1.
u32 CarCamera::HistoryLength(f32 seconds) {
  const f32 product = seconds * kSamplesPerSecond;
  // Truncation; a history time outside [0, 2] never reaches here from the file or the editor.
  i32 n = product >= 1.0f ? static_cast<i32>(product < 1e6f ? product : 1e6f) : 1;
  if (n < 1) n = 1;
  return n > static_cast<i32>(CameraHistory<Vec3>::kCapacity) ? CameraHistory<Vec3>::kCapacity : static_cast<u32>(n);
}

void CarCamera::RecomputeHistoryLengths() {
  const u32 n = HistoryLength(m_settings.HistoryTime);
  m_vectorLength = n;
  m_floatLengthA = n;
  m_floatLengthB = n;
}

void CarCamera::RecomputeShootHistoryLength() { m_shootLength = HistoryLength(m_settings.ShootHistoryTime); }

AimAssistPresetId CarCamera::ActivePreset() const {
  const u32 selected = SelectedAimAssistPreset();
  const CarCameraEnvironment& env = Environment();
  const bool helicopter = env.controlContext && env.controlContext() == CONTROL_CONTEXT_HELICOPTER;
  // Helicopter presets follow the other four: selection 2 becomes 6.
  return helicopter ? 4 + selected : selected;
}

void CarCamera::StartKillCam(u32 killer, i32 killerPlayerIndex, f64 endTime) {
  m_killCamActive = 1;
  m_killCamKiller = killer;
  m_killerPlayerIndex = killerPlayerIndex;
  m_killCamEnd = endTime;
}

// A partial reset leaves a kill cam running and does not touch m_foreignView; a full one ends the
// kill cam.
void CarCamera::Reset(bool full) {
  CarCameraEnvironment& env = Environment();
  // 1. The followed vehicle's and the killer's models go back to their normal detail.
  if (env.forceHighestLod) {
    // Has to happen before the handle is cleared below, or the model would stay at its forced
    // detail.
    if (m_followedVehicle != kInvalidHandle) env.forceHighestLod(m_followedVehicle, false);
    if (m_killCamKiller != kInvalidHandle) env.forceHighestLod(m_killCamKiller, false);
  }
  m_followedVehicle = kInvalidHandle;
  // 2.
  m_yaw = m_pitch = 0.0f;
  m_mouseFilter[0] = m_mouseFilter[1] = 0.0f;
  m_mouseFilterCount = 0;
  // 3.
  if (full) {
    m_killCamActive = 0;
    m_killerPlayerIndex = -1;
  }
  // 4.-5.
  const f64 now = env.now ? env.now() : 0.0;
  m_inputSourceTime = now;
  m_snap = true;
  // 6.
  if (CvarFloat("Sound.EnableStunEffect", 0.0f) != 0.0f && env.stopStunCue) env.stopStunCue();
  // 7.
  m_lastSmoothed = m_currentSmoothed = Vec3(0.0f, 0.0f, 0.0f);
  for (f32& f : m_smoothedExtra) f = 0.0f;
  m_vectorHistory.Clear();
  m_floatHistoryA.Clear();
  m_floatHistoryB.Clear();
  RecomputeHistoryLengths();
  RecomputeShootHistoryLength();
  // 8.
  for (f32& f : m_artilleryLift) f = 0.0f;
  m_reAimFromVehicle = m_lookBack = m_viewFlagA = m_viewFlagB = false;
  m_aimPoint = m_aimNormal = Vec3(0.0f, 0.0f, 0.0f);
  m_aimTarget = kInvalidHandle;
  // The frame's records: the smoothed offsets, the corrected rotation, the aim outputs and the mouse ring.
  m_state.mouse.Clear();
  m_state.pivotOffset = m_state.floatOffsetPrev = m_state.floatOffsetCur = m_state.shakeOffset = Vec3();
  for (u32 i = 0; i < 3; ++i) m_state.offsetGoal[i] = m_state.offsetCurrent[i] = m_state.offsetVelocity[i] = 0.0f;
  m_state.yawOffsetDeg = m_state.pitchOffsetDeg = m_state.yawOffsetTarget = m_state.pitchOffsetTarget = 0.0f;
  m_state.aimTracedPoint = m_state.aimRayPoint = Vec3();
  m_state.walkerLift = 0.0f;
  m_state.followStrength = 0.0f;
  m_state.velFovPrev = m_state.velFovCur = m_state.accelFovPrev = m_state.accelFovCur = 0.0f;
  // 9.
  m_screenAimPoint = Vec2(static_cast<f32>(m_viewportWidth) * 0.5f,
                          static_cast<f32>(m_viewportHeight) * CvarFloat("car_aimHeightOffset", 0.42f));
  // 10.-11.
  m_smallListSize = 0;
  m_inputSourceState = 1;
  m_gamepadLook = Vec2(CvarFloat("cam_carJoySensX", 2.0f) * 0.5f, CvarFloat("cam_carJoySensY", 1.0f) * 0.5f);
  // 12.
  LandscapeDimensions dims;
  // Without landscape dimensions the far distance is the maximum, so nothing is cut off too early.
  m_farDistance = env.landscape && env.landscape(dims) ? CarCameraFarDistance(dims) : kMaxFarDistance;
  // 13.
  for (RingEntry& e : m_ring) e = RingEntry();
  m_ringWrite = 0;
  m_ringTime = 0.0;
  m_accumulator = 0.0f;
  m_secondTime = now;
  // 14.
  if (full && env.viewedPlayerIndex && env.localPlayerIndex && env.viewedPlayerIndex() == env.localPlayerIndex())
    m_foreignView = false;
}

void CarCamera::OnBattleStart(StringView overridePath) {
  LoadSettingsFile(FilePath(overridePath.len ? overridePath : StringView(CarCameraSettings::kDefaultFile)));
}

void CarCamera::Update(CameraEditorWidgets* widgets) {
  if (!widgets) return;
  DrawSettingsWindow(*widgets);
  DrawObserverWindow(*widgets);
}

void CarCamera::SaveSettings() {
  WriteSettingsFile(m_settings.path.Length() ? m_settings.path : FilePath(CarCameraSettings::kDefaultFile));
}

void CarCamera::ReloadSettings() {
  // The path is copied because loading writes into the same m_settings that holds it, while
  // LoadSettingsFile takes it by reference.
  LoadSettingsFile(m_settings.path.Length() ? FilePath(m_settings.path) : FilePath(CarCameraSettings::kDefaultFile));
}

void CarCamera::LoadSettingsFile(const FilePath& path) { CarCameraSettingsFile::Load(path, m_settings, m_freeObserver); }

bool CarCamera::WriteSettingsFile(const FilePath& path) const {
  return CarCameraSettingsFile::Write(path.View(), m_settings, m_freeObserver);
}

bool CarCamera::ToggleFreeObserverMode() {
  SetFreeObserverMode(!m_freeObserverMode);
  // Returns the mode now in force, read back after SetFreeObserverMode, not the one asked for.
  return m_freeObserverMode;
}

// Keeps the latest shake in members as well as handing it to AddShake.
void CarCamera::StartShake(const Vec3& direction, f32 strength, f32 duration) {
  m_shakeDirection = direction;
  m_shakeStrength = strength;
  m_shakeDuration = duration;
  AddShake(direction, strength, duration);
}
