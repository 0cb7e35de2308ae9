// The car camera's frame over a car of the yard: following a replicated car at the distance its
// settings give, the mouse turning the view, the aim trace (sky, a hit, a runaway hit, a spectated
// slot), the sniper zoom and its blend, the spectator's point of view with its activation delay, the
// reverse-vision sectors, the frozen look and the camera offset's approach.
#include <cmath>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Game/Car/Services/CameraCorrection.h"
#include "Game/App/CameraFrame.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Control/CarCamera.h"
#include "Game/Control/CarController.h"

namespace Game_Car_CarCameraFrame_test {
namespace camera_test {

using car_test::CarFixture;

EngineEntity* s_slots[4] = {};
i32 s_viewed = 0, s_local = 0;
u32 s_traces = 0;
bool s_hit = false;
Vec3 s_hitPoint;
EntityHandle s_hitEntity = kNoEntityHandle;
Vec3 s_slotAim;
f64 s_slotAimTime = 0.0;
bool s_frozen = false;
CameraCorrectionRecord s_correction[1];
CameraCorrectionComponent s_component{s_correction, 1};

void SetVar(const char* name, f32 value) {
  CVar* v = CVar::Find(StringView(name));
  ASSERT_NE(v, nullptr) << name;
  if (v->Type() == CVAR_FLOAT)
    v->SetFloat(value);
  else
    v->SetInt(static_cast<i32>(value));
}

// A gun whose shot flies at 80 m/s, for the program's lock-on answers.
const char* const kLockOnGun = R"(
Def.LockOnGun = { class = "SingleShotWeapon", ammo = 10, fire_rate = 600, projectile_speed = 80, health = 100 }
)";

class CameraFrame : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kLockOnGun);
    StartYard();
    for (EngineEntity*& e : s_slots) e = nullptr;
    s_viewed = s_local = 0;
    s_traces = 0;
    s_hit = s_frozen = false;
    s_hitEntity = kNoEntityHandle;
    s_slotAim = Vec3();
    s_slotAimTime = 0.0;
    s_correction[0] = CameraCorrectionRecord();
    for (const char* name : {"cam_mouseFiltering", "cam_carCollide", "cam_carFloating", "CarCamera.SectorsReverseVisionMode"})
      m_saved.push_back({name, Value(name)});
    for (const char* name : {"cam_carPovInterpolationTime", "cam_carPovActivationTime", "cam_carUserBackOffset"})
      m_saved.push_back({name, Value(name)});
    SetVar("cam_mouseFiltering", 0);
    SetVar("cam_carCollide", 0);
    SetVar("cam_carUserBackOffset", 2.5f);
    CarCameraEnvironment& env = CarCamera::Environment();
    env = CarCameraEnvironment();
    env.viewedPlayerIndex = [] { return s_viewed; };
    env.localPlayerIndex = [] { return s_local; };
    env.slotEntity = [](i32 slot) { return slot >= 0 && slot < 4 ? s_slots[slot] : nullptr; };
    env.traceLine = [](const Vec3&, const Vec3&, u32, EntityHandle, Vec3& hit, EntityHandle& entity) {
      ++s_traces;
      if (!s_hit) return false;
      hit = s_hitPoint;
      entity = s_hitEntity;
      return true;
    };
    env.slotAim = [](i32, Vec3& d, f64& t) {
      d = s_slotAim;
      t = s_slotAimTime;
      return s_slotAim.LengthSq() > 0.0f;
    };
    env.carFrozen = [](const Car&) { return s_frozen; };
    m_camera = new CarCamera();
    CarCameraSettings& s = m_camera->Settings();
    s.fovInit = 75.0f;
    s.backOffset = 5.0f;
    s.topOffset = 0.5f;
    s.vertSizeCorrCoef = 0.5f;
    s.originOffsetZ = 0.0f;
    s.DynamicBackOffsetSettingsIsActive = false;
    SetCurrentCamera(&m_camera->ViewCamera());
    g_FrameTimer.realTime = 100.0;
    g_FrameTimer.gameTime = 50.0;
    g_FrameTimer.realDelta = g_FrameTimer.gameDelta = 0.1f;
    m_car = MakeCar(Vec3(10.0f, 0.0f, 20.0f), false, false);
    ASSERT_NE(m_car, nullptr);
    // What the snapshots made of a server car: a replica with the box its parts give.
    m_car->m_stateFlags |= ENTITY_REPLICA;
    m_car->m_localBoundsMin = Vec3(-1.0f, 0.0f, -2.0f);
    m_car->m_localBoundsMax = Vec3(1.0f, 1.6f, 2.0f);
    s_slots[0] = m_car;
  }
  void TearDown() override {
    SetCurrentCamera(nullptr);
    delete m_camera;
    CarCamera::Environment() = CarCameraEnvironment();
    CameraCorrections() = CameraCorrectionLookup();
    for (const auto& [name, value] : m_saved) SetVar(name, value);
    CarFixture::TearDown();
  }
  static f32 Value(const char* name) {
    const CVar* v = CVar::Find(StringView(name));
    return !v ? 0.0f : v->Type() == CVAR_FLOAT ? v->Float() : static_cast<f32>(v->Int());
  }
  void Frame(f32 dx = 0.0f, f32 dy = 0.0f, f64 step = 0.1) {
    g_FrameTimer.realTime += step;
    g_FrameTimer.gameTime += step;
    g_FrameTimer.realDelta = g_FrameTimer.gameDelta = static_cast<f32>(step);
    ++g_FrameTimer.frameCounter;
    CarCameraInput input;
    input.mouseDx = dx;
    input.mouseDy = dy;
    m_camera->UpdateCamera(&input);
  }
  const Camera& Main() const { return m_camera->ViewCamera(); }
  // An enemy car 40 m ahead with a 4 m box under the crosshair (the crosshair at the screen's centre),
  // and aim assist preset 1's friction set up; the variables are put back at the end.
  Car* AssistScene(bool physics) {
    for (const char* name : {"car_aimHeightOffset", "cam_aimAssistPreset"}) m_saved.push_back({name, Value(name)});
    SetVar("car_aimHeightOffset", 0.5f);
    RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    Car* enemy = MakeCar(Vec3(10.0f, 0.0f, -20.0f), false, physics);
    if (!enemy) return nullptr;
    enemy->m_localBoundsMin = Vec3(-2.0f, 0.0f, -2.0f);
    enemy->m_localBoundsMax = Vec3(2.0f, 4.0f, 2.0f);
    EXPECT_TRUE(static_cast<BaseEntity*>(static_cast<EngineEntity*>(m_car))->SetRelationshipGroup(1));
    EXPECT_TRUE(static_cast<BaseEntity*>(static_cast<EngineEntity*>(enemy))->SetRelationshipGroup(2));
    AimAssistPreset& p = m_camera->Settings().presets[1];
    p.frictionCoef = 0.5f;
    p.frictionRadius = 0.1f;
    p.joySenseDeltaCoef = 1000.0f;
    p.assistFalloffStart = 100.0f;
    p.assistFalloffLength = 100.0f;
    return enemy;
  }

  CarCamera* m_camera = nullptr;
  Car* m_car = nullptr;
  std::vector<std::pair<const char*, f32>> m_saved;
};

TEST_F(CameraFrame, FollowsTheCarBehindAtItsSettingsDistance) {
  Frame();
  EXPECT_EQ(m_camera->FollowedVehicle(), m_car->Handle());
  EXPECT_EQ(Main().cutFrame, g_FrameTimer.frameCounter);  // a new car is a cut
  // The pivot is the top of the car's box, the target topOffset above it; back 5 + the user's 2.5.
  EXPECT_NEAR(Main().target.x, 10.0f, 1e-4f);
  EXPECT_NEAR(Main().target.y, 2.1f, 1e-4f);
  EXPECT_NEAR(Main().target.z, 20.0f, 1e-4f);
  EXPECT_NEAR((Main().position - Main().target).Length(), 7.5f, 1e-4f);
  // Behind a car that faces -z.
  EXPECT_NEAR(Main().position.z, 27.5f, 1e-4f);
  EXPECT_NEAR(Main().fov, 0.8943562f, 1e-6f);
  EXPECT_NEAR(Main().up.y, 1.0f, 1e-6f);
  // The framing minimum takes over when the car is tall for the view: (2 × 3 × 0.5 + 1.6) / tan(vfov/2).
  m_camera->Settings().topOffset = 3.0f;
  Frame();
  const f32 framing = (3.0f + 1.6f) / std::tan(0.8943562f * 0.5f);
  EXPECT_NEAR((Main().position - Main().target).Length(), framing + 2.5f, 1e-3f);
}

TEST_F(CameraFrame, MouseTurnsTheViewWithTheInvertSwitch) {
  Frame();
  const f32 yaw0 = m_camera->Yaw();
  Frame(100.0f, 0.0f);
  EXPECT_NEAR(m_camera->Yaw(), yaw0 + 0.2f, 1e-5f);  // 100 px × 1 × 0.002
  const struct {
    f32 invert, dy, sign;
  } cases[] = {{0, 50.0f, -1.0f}, {1, 50.0f, 1.0f}};
  const f32 saved = Value("cam_carInvertY");
  for (const auto& c : cases) {
    SetVar("cam_carInvertY", c.invert);
    const f32 before = m_camera->Pitch();
    Frame(0.0f, c.dy);
    EXPECT_NEAR(m_camera->Pitch() - before, c.sign * 0.1f, 1e-5f) << c.invert;
  }
  SetVar("cam_carInvertY", saved);
  // Mouse players stop at ±80°.
  Frame(0.0f, -100000.0f);
  EXPECT_NEAR(m_camera->Pitch(), 1.3962635f, 1e-6f);
}

TEST_F(CameraFrame, AimTraceOfTheOwnCarAndOfASpectatedOne) {
  Frame();
  const Vec3 dir = (Main().target - Main().position).Normalized();
  const Vec3 centre(10.0f, 0.8f, 20.0f);
  const Vec3 origin = Main().position + dir * Dot(centre - Main().position, dir);
  // The sky: the far point, no entity.
  EXPECT_EQ(s_traces, 1u);
  EXPECT_NEAR((m_camera->AimPoint() - (origin + dir * 10000.0f)).Length(), 0.0f, 0.05f);
  EXPECT_EQ(m_camera->AimEntity(), CarCamera::kInvalidHandle);
  // A hit on a live entity that takes damage names it; the traced point is the hit. One that takes no
  // damage, or is being destroyed, is only the point.
  Car* other = MakeCar(Vec3(10.0f, 0.0f, -30.0f), false, false);
  s_hit = true;
  s_hitPoint = Vec3(10.0f, 1.0f, -29.0f);
  s_hitEntity = other->Handle();
  const struct {
    bool damageable, dying, named;
  } hits[] = {{false, false, false}, {true, true, false}, {true, false, true}};
  for (const auto& h : hits) {
    other->m_setupFlags = static_cast<u8>(h.damageable ? other->m_setupFlags | 0x80u : other->m_setupFlags & ~0x80u);
    other->m_stateFlags = static_cast<u8>(h.dying ? other->m_stateFlags | ENTITY_DEAD : other->m_stateFlags & ~ENTITY_DEAD);
    Frame();
    EXPECT_EQ(m_camera->AimEntity(), h.named ? other->Handle() : CarCamera::kInvalidHandle) << h.damageable << h.dying;
    EXPECT_EQ(m_camera->AimPoint().z, -29.0f);
  }
  EXPECT_EQ(m_camera->AimEntity(), other->Handle());
  EXPECT_EQ(m_camera->AimPoint().z, -29.0f);
  EXPECT_EQ(m_camera->State().aimTracedPoint.z, -29.0f);
  // A hit 32768 or more from the world's origin is logged and replaced by the origin.
  s_hitPoint = Vec3(40000.0f, 0.0f, 0.0f);
  Frame();
  EXPECT_EQ(m_camera->AimPoint().LengthSq(), 0.0f);
  // A car whose box is not finite keeps the last aim and traces nothing.
  s_hitPoint = Vec3(10.0f, 1.0f, -29.0f);
  Frame();
  const Vec3 kept = m_camera->AimPoint();
  const Vec3 box = m_car->m_localBoundsMin;
  m_car->m_localBoundsMin = Vec3(std::nanf(""), 0.0f, 0.0f);
  const u32 before = s_traces;
  Frame();
  EXPECT_EQ(s_traces, before);
  EXPECT_EQ(m_camera->AimPoint().z, kept.z);
  EXPECT_TRUE(std::isfinite(m_camera->State().aimRayPoint.x));
  m_car->m_localBoundsMin = box;
  // Spectating another player's car traces nothing: the far point stands.
  s_slots[1] = other;
  s_viewed = 1;
  const u32 traces = s_traces;
  Frame();
  EXPECT_EQ(s_traces, traces);
  EXPECT_EQ(m_camera->AimEntity(), CarCamera::kInvalidHandle);
  const Vec3 far = m_camera->State().aimRayPoint;
  EXPECT_NEAR((far - Main().position).Length(), 10000.0f, 60.0f);
}

TEST_F(CameraFrame, SniperZoomNarrowsTheViewAndBlendsIn) {
  Frame();
  SniperMode& s = m_car->m_sniperMode;
  s.transitionDuration = 0.3f;
  s.zoomValues[0] = 4.0f;
  s.zoomValues[1] = 8.0f;
  s.currentZoom = s.zoomTarget = 4.0f;
  s.SetOn(true);
  s.switchTime = g_FrameTimer.gameTime;
  // The frame of the switch still shows the follow view.
  m_camera->UpdateCamera(nullptr);
  EXPECT_FALSE(m_camera->State().sniperViewActive);
  const f32 third = 0.8943562f;
  const f32 scope = std::fabs(std::atan(std::tan(third) / 4.0f));
  // A third of the way through the switch window: the field of view is a third of the way there.
  Frame(0.0f, 0.0f, 0.1);
  EXPECT_TRUE(m_camera->State().sniperViewActive);
  EXPECT_NEAR(Main().fov, third + (scope - third) * (0.1f / 0.3f), 1e-4f);
  Frame(0.0f, 0.0f, 0.25);
  EXPECT_NEAR(Main().fov, scope, 1e-6f);
  // The mouse slows by the zoom factor.
  const f32 yaw = m_camera->Yaw();
  Frame(100.0f, 0.0f);
  EXPECT_NEAR(m_camera->Yaw() - yaw, 0.2f / 4.0f, 1e-5f);
}

TEST_F(CameraFrame, SpectatorPointOfViewWaitsForStillness) {
  SetVar("cam_carPovInterpolationTime", 0.0f);
  SetVar("cam_carPovActivationTime", 2.0f);
  Car* other = MakeCar(Vec3(-10.0f, 0.0f, 0.0f), false, false);
  other->m_localBoundsMin = Vec3(-1.0f, 0.0f, -2.0f);
  other->m_localBoundsMax = Vec3(1.0f, 1.6f, 2.0f);
  s_slots[1] = other;
  s_viewed = 1;
  Frame();
  Frame(30.0f, 0.0f);  // the spectator turns the camera
  EXPECT_FALSE(m_camera->State().povActive);
  Frame(0.0f, 0.0f, 1.0);
  EXPECT_FALSE(m_camera->State().povActive);
  Frame(0.0f, 0.0f, 1.05);
  EXPECT_TRUE(m_camera->State().povActive);
  // The spectated player's replicated aim, older than the smoothing time: the view looks where he looks.
  s_slotAim = Vec3(1.0f, 0.0f, 0.0f);
  s_slotAimTime = g_FrameTimer.realTime - 1.0;
  Frame();
  const Vec3 view = (Main().target - Main().position).Normalized();
  EXPECT_NEAR(view.x, 1.0f, 1e-3f);
  EXPECT_NEAR(m_camera->Yaw(), -CarCameraMath::kPi * 0.5f, 1e-3f);
  // The own slot never uses it.
  s_viewed = 0;
  Frame();
  EXPECT_FALSE(m_camera->State().povActive);
}

// A replay watched from a spectated player's point of view shows that car's scope when it is on.
TEST_F(CameraFrame, ThePointOfViewOfAReplayShowsTheSpectatedCarsScope) {
  SetVar("cam_carPovInterpolationTime", 0.0f);
  SetVar("cam_carPovActivationTime", 0.0f);
  CarCamera::Environment().replayPlaying = [] { return true; };
  Car* other = MakeCar(Vec3(-10.0f, 0.0f, 0.0f), false, false);
  ASSERT_NE(other, nullptr);
  other->m_localBoundsMin = Vec3(-1.0f, 0.0f, -2.0f);
  other->m_localBoundsMax = Vec3(1.0f, 1.6f, 2.0f);
  s_slots[1] = other;
  s_viewed = 1;
  s_slotAim = Vec3(0.0f, 0.0f, -1.0f);
  s_slotAimTime = g_FrameTimer.realTime;
  Frame();
  Frame();
  ASSERT_TRUE(m_camera->State().povActive);
  const f32 third = 0.8943562f;
  EXPECT_NEAR(Main().fov, third, 1e-5f);
  SniperMode& scope = other->m_sniperMode;
  scope.transitionDuration = 0.0f;
  scope.currentZoom = scope.zoomTarget = 4.0f;
  scope.SetOn(true);
  scope.switchTime = g_FrameTimer.gameTime;
  s_slotAimTime = g_FrameTimer.realTime + 0.1;
  Frame();
  EXPECT_TRUE(m_camera->State().sniperViewActive);
  EXPECT_NEAR(Main().fov, std::fabs(std::atan(std::tan(third) / 4.0f)), 1e-5f);
  EXPECT_NEAR((Main().target - Main().position).Length(), Main().nearDistance, 1e-3f) << "the scope's eye";
  scope.SetOn(false);
  ++g_FrameTimer.frameCounter;
  s_slotAimTime = g_FrameTimer.realTime + 0.1;
  Frame();
  EXPECT_FALSE(m_camera->State().sniperViewActive);
  EXPECT_NEAR(Main().fov, third, 1e-5f);
}

// While focus mode shows a target of the rules, the scope turns to look from its eye point at what the
// focus view's line meets.
TEST_F(CameraFrame, TheScopeInFocusModeLooksAtWhatTheFocusLineMeets) {
  Frame();
  EngineEntity* focus = Make("Decor", At(Vec3(10.0f, 0.0f, -60.0f)), nullptr);
  ASSERT_NE(focus, nullptr);
  focus->m_localBoundsMin = Vec3(-1.0f, 0.0f, -1.0f);
  focus->m_localBoundsMax = Vec3(1.0f, 2.0f, 1.0f);
  static EngineEntity* s_focus = nullptr;
  s_focus = focus;
  CarCamera::Environment().focusTarget = [] { return s_focus; };
  SniperMode& scope = m_car->m_sniperMode;
  scope.transitionDuration = 0.0f;
  scope.currentZoom = scope.zoomTarget = 4.0f;
  scope.SetOn(true);
  scope.switchTime = g_FrameTimer.gameTime;
  m_camera->State().focusActive = true;
  m_camera->State().transitionEnd = 0.0;
  s_hit = true;
  s_hitPoint = Vec3(30.0f, 5.0f, -50.0f);
  Frame();
  ASSERT_TRUE(m_camera->State().sniperViewActive);
  ASSERT_TRUE(m_camera->State().focusActive);
  const Vec3 look = (s_hitPoint - Main().target).Normalized();
  EXPECT_GT(Dot(Main().Forward(), look), 0.9999f);
  // Without the focus target the scope keeps the player's angles.
  CarCamera::Environment().focusTarget = nullptr;
  const f32 yaw = m_camera->Yaw();
  Frame();
  EXPECT_NEAR(m_camera->Yaw(), yaw, 1e-5f);
  s_focus = nullptr;
}

TEST_F(CameraFrame, ReverseVisionFlipsOnlyBeyondTheSector) {
  SetVar("CarCamera.SectorsReverseVisionMode", 1);
  // The first frame compares against the camera's start pose, which faces away from the car.
  Frame();
  Frame();
  EXPECT_FALSE(m_camera->State().reverseVision);
  const struct {
    f32 degrees;
    bool expected;
  } turns[] = {{170.0f, false}, {176.0f, true}, {10.0f, true}, {4.0f, false}};
  for (const auto& c : turns) {
    m_car->SetRot(Quat::FromAxisAngle(Vec3(0.0f, 1.0f, 0.0f), c.degrees * CarCameraMath::kDegToRad));
    Frame();
    EXPECT_EQ(m_camera->State().reverseVision, c.expected) << c.degrees;
  }
}

TEST_F(CameraFrame, AFrozenCarIsWatchedFromWhereTheCameraStands) {
  Frame();
  const Vec3 stood = Main().position;
  s_frozen = true;
  m_car->SetPos(Vec3(10.0f, -5.0f, 0.0f));
  Frame();
  EXPECT_EQ(Main().position.x, stood.x);
  EXPECT_EQ(Main().position.z, stood.z);
  EXPECT_NEAR(Main().target.y, -5.0f + 0.8f, 1e-4f);
  EXPECT_NEAR(Main().target.z, 0.0f, 1e-4f);
  EXPECT_EQ(m_camera->AimEntity(), CarCamera::kInvalidHandle);
}

TEST_F(CameraFrame, CameraOffsetGrowsFastAndShrinksSlowly) {
  CameraCorrections().find = [](const EngineEntity&) -> const CameraCorrectionComponent* { return &s_component; };
  m_camera->Settings().artilleryWeaponAcceleraion = 8.0f;
  Frame();
  s_correction[0].offset = Vec3(0.0f, 1.0f, 0.0f);
  // Growing by 1: starts at sqrt(2 × 8 × 1) = 4 units per second.
  Frame();
  const f32 first = (0.1f + 8.0f * 0.01f * 0.5f) * 4.0f;
  EXPECT_NEAR(m_camera->State().offsetCurrent[1], first, 1e-5f);
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(m_camera->State().offsetCurrent[1], 1.0f);
  EXPECT_NEAR(m_camera->State().pivotOffset.y, 1.0f, 1e-6f);
  // Without a correction the offset waits a frame, then returns at 2 units per second of speed (the
  // acceleration term adds its share of the step), and snaps to exactly 0.
  s_correction[0].offset = Vec3();
  Frame();
  EXPECT_EQ(m_camera->State().offsetCurrent[1], 1.0f);
  Frame();
  EXPECT_NEAR(m_camera->State().offsetCurrent[1], 1.0f - (0.1f + 8.0f * 0.01f * 0.5f) * 2.0f, 1e-5f);
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_EQ(m_camera->State().offsetCurrent[1], 0.0f);
  EXPECT_EQ(m_camera->State().pivotOffset.LengthSq(), 0.0f);
}

TEST_F(CameraFrame, ShakeImpulsesNeedTheSwitchAndStopAtThirtyTwo) {
  const f32 saved = Value("CarCamera.EnableShake");
  Frame();
  SetVar("CarCamera.EnableShake", 0);
  m_camera->AddShake(Vec3(1, 0, 0), 5.0f, 0.5f);
  m_camera->AddExplosionShake(Main().position + Vec3(3, 0, 0), 5.0f, 10.0f, 0.5f);
  EXPECT_EQ(m_camera->State().impulseCount, 0u);
  Frame();
  EXPECT_EQ(m_camera->State().shakeOffset.LengthSq(), 0.0f);  // the camera stays still
  SetVar("CarCamera.EnableShake", 1);
  // A blast at the camera or at its radius and beyond adds nothing.
  m_camera->AddExplosionShake(Main().position, 5.0f, 10.0f, 0.5f);
  m_camera->AddExplosionShake(Main().position + Vec3(10, 0, 0), 5.0f, 10.0f, 0.5f);
  EXPECT_EQ(m_camera->State().impulseCount, 0u);
  for (int i = 0; i < 33; ++i) m_camera->AddShake(Vec3(1, 0, 0), 5.0f, 0.5f);
  EXPECT_EQ(m_camera->State().impulseCount, CarCameraViewState::kMaxImpulses);
  // The springs move the view, and spent impulses go.
  Frame();
  EXPECT_GT(m_camera->State().shakeOffset.LengthSq(), 0.0f);
  for (int i = 0; i < 8; ++i) Frame();
  EXPECT_EQ(m_camera->State().impulseCount, 0u);
  SetVar("CarCamera.EnableShake", saved);
}

// A teleport makes the view jump: the next frame takes the car's heading again instead of keeping the
// mouse's turn, and the acceleration history starts afresh.
TEST_F(CameraFrame, AJumpTakesTheCarsHeadingAndForgetsTheHistory) {
  Frame();
  const f32 heading = m_camera->Yaw();
  Frame(100.0f, 0.0f);
  Frame();
  ASSERT_NEAR(m_camera->Yaw(), heading + 0.2f, 1e-5f) << "without a jump the turn stays";
  m_camera->FixedStepUpdate();
  m_camera->FixedStepUpdate();
  ASSERT_GT(m_camera->AccelHistoryCount(), 1u);
  m_camera->Jump();
  EXPECT_TRUE(m_camera->SnapPending());
  EXPECT_EQ(m_camera->AccelHistoryCount(), 0u);
  Frame();
  EXPECT_NEAR(m_camera->Yaw(), heading, 1e-5f);
  EXPECT_FALSE(m_camera->SnapPending());
}

TEST_F(CameraFrame, FloatingOffsetFollowsAccelerationWithinItsZone) {
  CarCameraSettings& s = m_camera->Settings();
  s.AccelLinear = true;
  s.AccelEffectForward = 0.1f;
  s.AccelReactionForward = 1.0f;
  s.AccelZone = 0.5f;
  s.AccelThresholdForward = 1.0f;
  s.hitShakeMinImpulse = 1000.0f;
  Frame();
  // Below every threshold: no offset.
  m_car->m_acceleration = Vec3(0, 0, 0.5f);
  for (int i = 0; i < 3; ++i) m_camera->FixedStepUpdate();
  EXPECT_EQ(m_camera->State().floatOffsetCur.LengthSq(), 0.0f);
  // Braking hard (acceleration towards the back, +z): the offset leans forward, never past the zone.
  m_car->m_acceleration = Vec3(0, 0, 40.0f);
  for (int i = 0; i < 5; ++i) m_camera->FixedStepUpdate();
  EXPECT_NEAR(m_camera->State().floatOffsetCur.Length(), 0.5f, 1e-5f);
  // Rendering reads the offset between the last two steps by the world's fraction.
  static f32 fraction = 0.25f;
  CarCamera::Environment().fixedStepFraction = [] { return fraction; };
  m_camera->State().floatOffsetPrev = Vec3();
  m_camera->State().floatOffsetCur = Vec3(0.0f, 0.0f, -0.4f);
  Frame();
  const f32 lean = Main().target.z;
  fraction = 0.75f;
  Frame();
  EXPECT_NEAR(Main().target.z - lean, -0.2f, 1e-4f);
  CarCamera::Environment().fixedStepFraction = nullptr;
  // A zero history time still keeps one sample.
  s.HistoryTime = 0.0f;
  m_camera->Reset(true);
  m_camera->FixedStepUpdate();
  m_camera->FixedStepUpdate();
  EXPECT_EQ(m_camera->AccelHistoryCount(), 1u);
}

// A car the camera takes over while it accelerates: its floating offset and acceleration field-of-view
// effect start at what it asks for now, not from rest.
TEST_F(CameraFrame, ANewCarStartsTheFloatingEffectsAtItsCurrentTargets) {
  CarCameraSettings& s = m_camera->Settings();
  s.AccelLinear = true;
  s.AccelEffectForward = 0.1f;
  s.AccelThresholdForward = 0.0f;
  s.AccelZone = 10.0f;
  s.hitShakeMinImpulse = 1000.0f;
  s.AccelFovEffect = 0.5f;
  s.AccelFovThreshold = 0.0f;
  s.AccelFovZone = 10.0f;
  Frame();
  Car* other = MakeCar(Vec3(-10.0f, 0.0f, 20.0f), false, false);
  ASSERT_NE(other, nullptr);
  other->m_localBoundsMin = Vec3(-1.0f, 0.0f, -2.0f);
  other->m_localBoundsMax = Vec3(1.0f, 1.6f, 2.0f);
  other->m_acceleration = Vec3(0.0f, 0.0f, -4.0f);  // speeding up along its forward axis
  s_slots[0] = other;
  Frame();
  ASSERT_EQ(m_camera->FollowedVehicle(), other->Handle());
  const CarCameraViewState& st = m_camera->State();
  EXPECT_NEAR(st.accelFovCur, 2.0f, 1e-5f);
  EXPECT_EQ(st.accelFovPrev, st.accelFovCur);
  EXPECT_NEAR(st.floatOffsetCur.x, -0.4f, 1e-5f) << "the forward component, as the fixed step computes it";
  EXPECT_EQ(st.floatOffsetPrev, st.floatOffsetCur);
}

// While the viewed car and this client's car both place their deployables by hand, the mouse cursor
// (not the crosshair) becomes the world ray under it, through the camera as it stood.
TEST_F(CameraFrame, ManualDeploymentTurnsTheCursorIntoAWorldRay) {
  m_car->m_deploymentMode = EDeploymentMode::Manual;
  Frame();
  Frame();
  const Vec3 forward = Main().Forward(), right = Main().Right();
  CarCameraInput input;
  input.cursorX = f32(m_camera->ViewportWidth()) * 0.5f;
  input.cursorY = f32(m_camera->ViewportHeight()) * 0.5f;
  m_camera->UpdateCamera(&input);
  EXPECT_NEAR((m_camera->State().cursorRay - forward).Length(), 0.0f, 1e-4f) << "the screen's centre";
  input.cursorX = f32(m_camera->ViewportWidth());
  m_camera->UpdateCamera(&input);
  EXPECT_GT(Dot(m_camera->State().cursorRay, right), 0.3f) << "the right edge";
  m_car->m_deploymentMode = EDeploymentMode::None;
}

TEST_F(CameraFrame, LockOnAcquiresHoldsLosesAndDrops) {
  const f32 savedHeight = Value("car_aimHeightOffset");
  SetVar("car_aimHeightOffset", 0.5f);
  const auto savedMovement = CarThink().anyMovementPartFlagged;
  CarThink().anyMovementPartFlagged = nullptr;
  CarCameraEnvironment& env = CarCamera::Environment();
  env.lockOnEnabled = [] { return true; };
  env.hasActiveWeapon = [](const Car&) { return true; };
  env.predictAimPoint = [](Car&, EngineEntity& target, Vec3& point) {
    const Transform& t = target.GetTransform();
    point = t.position + t.rotation.Rotate((target.LocalBoundsMin() + target.LocalBoundsMax()) * 0.5f);
    return true;
  };
  RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  Car* enemy = MakeCar(Vec3(10.0f, 0.0f, -20.0f), false, false);
  enemy->m_localBoundsMin = Vec3(-2.0f, 0.0f, -2.0f);
  enemy->m_localBoundsMax = Vec3(2.0f, 4.0f, 2.0f);
  ASSERT_TRUE(static_cast<BaseEntity*>(static_cast<EngineEntity*>(m_car))->SetRelationshipGroup(1));
  ASSERT_TRUE(static_cast<BaseEntity*>(static_cast<EngineEntity*>(enemy))->SetRelationshipGroup(2));
  m_camera->Settings().aimPredTargetLockTimeout = 1.0f;
  m_camera->Settings().aimPredTargetLostTimeout = 1.0f;
  Frame();
  // Acquiring: the lock is not published, and the aim point keeps the trace's distance.
  Frame();
  EXPECT_EQ(m_camera->State().lockTarget, enemy->Handle());
  EXPECT_TRUE(m_camera->State().lockAcquiring);
  EXPECT_EQ(m_camera->LockTarget(), kNoEntityHandle);
  for (int i = 0; i < 11; ++i) Frame();
  EXPECT_FALSE(m_camera->State().lockAcquiring);
  EXPECT_EQ(m_camera->LockTarget(), enemy->Handle());
  // A standing lock decides the aim distance: the aim point lies as far as the predicted point.
  const Vec3 predicted(10.0f, 2.0f, -20.0f);
  EXPECT_NEAR(m_camera->State().lockPoint.z, predicted.z, 1e-4f);
  const Vec3 dir = (Main().target - Main().position).Normalized();
  const Vec3 origin = Main().position + dir * Dot(Vec3(10.0f, 0.8f, 20.0f) - Main().position, dir);
  EXPECT_NEAR((m_camera->AimPoint() - origin).Length(), (predicted - origin).Length(), 1e-2f);
  // An enemy that can no longer move keeps a standing lock (it is still a visible enemy).
  CarThink().anyMovementPartFlagged = [](Car&) { return false; };
  Frame();
  EXPECT_EQ(m_camera->LockTarget(), enemy->Handle());
  CarThink().anyMovementPartFlagged = nullptr;
  // Out of the crosshair: losing for a second, and coming back in time keeps the lock.
  enemy->SetPos(Vec3(60.0f, 0.0f, -20.0f));
  Frame();
  EXPECT_TRUE(m_camera->State().lockLosing);
  EXPECT_EQ(m_camera->LockTarget(), kNoEntityHandle);
  for (int i = 0; i < 5; ++i) Frame();
  enemy->SetPos(Vec3(10.0f, 0.0f, -20.0f));
  Frame();
  EXPECT_FALSE(m_camera->State().lockLosing);
  EXPECT_EQ(m_camera->LockTarget(), enemy->Handle());
  // Out again for longer than the timeout: dropped.
  enemy->SetPos(Vec3(60.0f, 0.0f, -20.0f));
  for (int i = 0; i < 12; ++i) Frame();
  EXPECT_EQ(m_camera->State().lockTarget, kNoEntityHandle);
  // Hidden behind geometry while losing: dropped at once.
  enemy->SetPos(Vec3(10.0f, 0.0f, -20.0f));
  for (int i = 0; i < 13; ++i) Frame();
  ASSERT_EQ(m_camera->LockTarget(), enemy->Handle());
  enemy->SetPos(Vec3(60.0f, 0.0f, -20.0f));
  Frame();
  ASSERT_TRUE(m_camera->State().lockLosing);
  s_hit = true;
  s_hitPoint = Vec3(30.0f, 1.0f, 0.0f);
  Frame();
  EXPECT_EQ(m_camera->State().lockTarget, kNoEntityHandle);
  CarThink().anyMovementPartFlagged = savedMovement;
  SetVar("car_aimHeightOffset", savedHeight);
}

// The program's own lock-on answers: without an active weapon the lock-on drops at its first step;
// with the car's primary weapon it acquires the enemy under the crosshair and keeps the lock, with the
// predicted point at the still target's centre and ahead of a moving one by the shot's flight.
TEST_F(CameraFrame, TheProgramsLockOnAnswersHoldALockWithTheCarsPrimaryWeapon) {
  const f32 savedHeight = Value("car_aimHeightOffset");
  SetVar("car_aimHeightOffset", 0.5f);
  const auto savedMovement = CarThink().anyMovementPartFlagged;
  CarThink().anyMovementPartFlagged = nullptr;
  CarCameraEnvironment& env = CarCamera::Environment();
  ::CameraFrame::InstallLockOnAnswers(env);
  ASSERT_NE(env.lockOnEnabled, nullptr);
  EXPECT_TRUE(env.lockOnEnabled());
  RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  Car* enemy = MakeCar(Vec3(10.0f, 0.0f, -20.0f), false, true);
  ASSERT_NE(enemy, nullptr);
  enemy->m_localBoundsMin = Vec3(-2.0f, 0.0f, -2.0f);
  enemy->m_localBoundsMax = Vec3(2.0f, 4.0f, 2.0f);
  ASSERT_TRUE(static_cast<BaseEntity*>(static_cast<EngineEntity*>(m_car))->SetRelationshipGroup(1));
  ASSERT_TRUE(static_cast<BaseEntity*>(static_cast<EngineEntity*>(enemy))->SetRelationshipGroup(2));
  m_camera->Settings().aimPredTargetLockTimeout = 1.0f;
  m_camera->Settings().aimPredTargetLostTimeout = 1.0f;
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_FALSE(env.hasActiveWeapon(*m_car));
  EXPECT_EQ(m_camera->State().lockTarget, kNoEntityHandle) << "no active weapon: no lock";

  EngineEntity* gun = Make("LockOnGun", At(Vec3(10.0f, 1.5f, 20.0f)), nullptr);
  ASSERT_NE(gun, nullptr);
  m_car->m_primaryWeapon = Game::MakeEntityReference(gun);
  ASSERT_TRUE(env.hasActiveWeapon(*m_car));
  Frame();
  EXPECT_EQ(m_camera->State().lockTarget, enemy->Handle());
  EXPECT_TRUE(m_camera->State().lockAcquiring);
  for (int i = 0; i < 11; ++i) Frame();
  EXPECT_EQ(m_camera->LockTarget(), enemy->Handle());
  EXPECT_NEAR((m_camera->State().lockPoint - Vec3(10.0f, 2.0f, -20.0f)).Length(), 0.0f, 1e-3f)
      << "a still target: its centre";
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_EQ(m_camera->LockTarget(), enemy->Handle()) << "the lock stands while the enemy stays in the crosshair";

  // A target moving at 5 m/s across: 40 m away the 80 m/s shot flies about half a second.
  enemy->SetLinearVelocity(Vec3(5.0f, 0.0f, 0.0f));
  const Vec3 velocity = enemy->GetLinearVelocity();
  ASSERT_NEAR(velocity.x, 5.0f, 1e-3f);
  Vec3 p;
  ASSERT_TRUE(env.predictAimPoint(*m_car, *enemy, p));
  const Vec3 centre = enemy->GetRelevanceCentre();
  EXPECT_NEAR(p.x - centre.x, 2.5f, 0.05f);
  EXPECT_NEAR(p.z, centre.z, 1e-3f);

  // The weapon goes: the lock drops at the next step.
  gun->Remove();
  Frame();
  EXPECT_EQ(m_camera->State().lockTarget, kNoEntityHandle);
  EXPECT_FALSE(env.predictAimPoint(*m_car, *enemy, p));
  CarThink().anyMovementPartFlagged = savedMovement;
  SetVar("car_aimHeightOffset", savedHeight);
}

TEST_F(CameraFrame, CrosshairTargetIsTheEnemyUnderTheCrosshair) {
  const f32 savedHeight = Value("car_aimHeightOffset");
  SetVar("car_aimHeightOffset", 0.5f);
  CarCamera::Environment().crosshairTargeting = [](const Car&) { return true; };
  RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  RelationshipTable::Get()->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  Car* enemy = MakeCar(Vec3(10.0f, 0.0f, -20.0f), false, false);
  Car* friendCar = MakeCar(Vec3(10.0f, 0.0f, -40.0f), false, false);
  for (Car* c : {enemy, friendCar}) {
    c->m_localBoundsMin = Vec3(-2.0f, 0.0f, -2.0f);
    c->m_localBoundsMax = Vec3(2.0f, 4.0f, 2.0f);
  }
  ASSERT_TRUE(static_cast<BaseEntity*>(static_cast<EngineEntity*>(m_car))->SetRelationshipGroup(1));
  ASSERT_TRUE(static_cast<BaseEntity*>(static_cast<EngineEntity*>(enemy))->SetRelationshipGroup(2));
  ASSERT_TRUE(static_cast<BaseEntity*>(static_cast<EngineEntity*>(friendCar))->SetRelationshipGroup(1));
  Frame();
  Frame();
  EXPECT_EQ(m_camera->State().crosshairTarget, enemy->Handle());
  EXPECT_GT(m_camera->State().crosshairTargetRect.width, 0.0f);
  // Off the crosshair: none (the friend behind is never chosen).
  enemy->SetPos(Vec3(60.0f, 0.0f, -20.0f));
  Frame();
  EXPECT_EQ(m_camera->State().crosshairTarget, kNoEntityHandle);
  SetVar("car_aimHeightOffset", savedHeight);
}

TEST_F(CameraFrame, KillCameraShowsTheDeathPlaceThenTheKiller) {
  Car* killer = MakeCar(Vec3(10.0f, 0.0f, -30.0f), false, false);
  Frame();
  m_camera->Settings().killCamShowDeathTime = 1.0f;
  m_camera->Settings().killCamShowKillerTime = 2.0f;
  // The viewed player's car is gone: the death place first (the camera keeps its place).
  m_camera->StartKillCam(m_car, killer);
  EXPECT_EQ(m_camera->KillCamActive(), 1);
  EXPECT_EQ(m_camera->GetKillCamKiller(), killer);
  EXPECT_TRUE(m_camera->HoldsView()) << "cycling the viewed player waits for the kill camera";
  s_slots[0] = nullptr;
  m_car->m_stateFlags |= ENTITY_DEAD;
  const Vec3 stood = Main().position;
  Frame();
  EXPECT_EQ(Main().position.z, stood.z);
  for (int i = 0; i < 10; ++i) Frame();
  // Then behind the killer as seen from the death place, a third of the way up.
  EXPECT_EQ(m_camera->KillCamActive(), 2);
  const Vec3 centre(10.0f, 0.8f, -30.0f);
  EXPECT_NEAR(Main().target.z, centre.z, 1e-4f);
  EXPECT_GT(Main().position.z, centre.z);  // on the death place's side
  EXPECT_GT(Main().position.y, centre.y);
  // A killer removed during the kill camera ends it at once.
  killer->m_stateFlags |= ENTITY_DEAD;
  Frame();
  EXPECT_EQ(m_camera->KillCamActive(), 0);
  EXPECT_FALSE(m_camera->HoldsView());
  // A killer that is neither a car nor a character: only the death place.
  m_camera->StartKillCam(nullptr, Make("Decor", At(Vec3(0, 0, 5)), nullptr));
  EXPECT_EQ(m_camera->GetKillCamKiller(), nullptr);
}

TEST_F(CameraFrame, FreeObserverTurnsWithinItsLimits) {
  Frame();
  CarCamera::SetDeveloperSwitch([] { return true; });
  ASSERT_TRUE(m_camera->ToggleFreeObserverMode());
  m_camera->State().observerPos = Main().position;
  FreeObserverSettings& o = m_camera->FreeObserver();
  o.DirMaxDelta = 100.0f;
  // A huge mouse move turns at most DirMaxDelta degrees a second (10 in a 0.1 s frame).
  Frame(100000.0f, 0.0f);
  const f32 yaw1 = m_camera->State().observerYawDeg;
  EXPECT_NEAR(std::fabs(yaw1), 10.0f, 1e-3f);
  for (int i = 0; i < 30; ++i) Frame(0.0f, -100000.0f);
  EXPECT_EQ(m_camera->State().observerPitchDeg, 85.0f);
  for (int i = 0; i < 30; ++i) Frame(100000.0f, 0.0f);
  EXPECT_GT(m_camera->State().observerYawDeg, -180.0f);
  EXPECT_LE(m_camera->State().observerYawDeg, 180.0f);
  // Keys move the goal; the camera follows it.
  const Vec3 before = Main().position;
  m_camera->SetObserverFlag(CarCamera::kUp, true);
  Frame();
  EXPECT_GT(Main().position.y, before.y);
  EXPECT_EQ(m_camera->AimEntity(), CarCamera::kInvalidHandle);
  m_camera->SetObserverFlag(CarCamera::kUp, false);
  // The movement stick pushed to the right flies to the view's right.
  CarCamera::Environment().moveStick = [] { return Vec2(1.0f, 0.0f); };
  const Vec3 from = Main().position;
  const Vec3 right = Cross(Main().target - Main().position, Vec3(0.0f, 1.0f, 0.0f)).Normalized();
  Frame();
  EXPECT_GT(Dot(Main().position - from, right), 0.0f);
  CarCamera::Environment().moveStick = nullptr;
  // A kill camera holds the view only once the free observer is off.
  m_camera->StartKillCam(0x02000007u, 3, 1e9);
  EXPECT_FALSE(m_camera->HoldsView());
  m_camera->ToggleFreeObserverMode();
  EXPECT_TRUE(m_camera->HoldsView());
  m_camera->Reset(true);
  CarCamera::SetDeveloperSwitch(nullptr);
}

i32 s_customKind = 0, s_rulesState = -1;
bool s_localPlayer = true, s_inside = false;
u32 s_cycles = 0;

TEST_F(CameraFrame, FreeObserverOnlyForObserversOfCustomGamesAndClearOfTheLevel) {
  CarCameraEnvironment& env = CarCamera::Environment();
  s_customKind = 0, s_rulesState = -1, s_cycles = 0;
  s_localPlayer = true, s_inside = false;
  env.rulesCustomGameKind = [] { return s_customKind; };
  env.rulesState = [] { return s_rulesState; };
  env.localIsPlayer = [] { return s_localPlayer; };
  env.rulesUnlockFreeObserver = [] { return true; };  // without Game.UnlockFreeObserverMode it unlocks nothing
  env.overlapSphere = [](const Vec3&, f32, u32) { return s_inside; };
  env.cycleSpectatorTarget = [] { ++s_cycles; };
  const struct {
    i32 kind;
    bool player, inside, allowed;
  } cases[] = {{0, false, false, false}, {1, true, false, false}, {1, false, false, true},
               {2, false, false, true},  {3, false, false, false}, {2, false, true, false}};
  for (const auto& c : cases) {
    s_customKind = c.kind, s_localPlayer = c.player, s_inside = c.inside;
    m_camera->SetFreeObserverMode(true);
    EXPECT_EQ(m_camera->FreeObserverMode(), c.allowed) << c.kind << " " << c.player << " " << c.inside;
    m_camera->SetFreeObserverMode(false);
  }
  // Every switch-off (or refusal) with the own slot viewed moved the view on.
  EXPECT_EQ(s_cycles, 10u);  // four refusals, each switched off again, and two switch-offs
  // The unlock variable with the rules' unlock lets even a player of a normal battle fly.
  s_customKind = 0, s_localPlayer = true, s_inside = false;
  CVar* unlock = CVar::Find("Game.UnlockFreeObserverMode");
  ASSERT_NE(unlock, nullptr);
  unlock->SetInt(1);
  m_camera->SetFreeObserverMode(true);
  EXPECT_TRUE(m_camera->FreeObserverMode());
  m_camera->SetFreeObserverMode(false);
  env.rulesUnlockFreeObserver = [] { return false; };
  m_camera->SetFreeObserverMode(true);
  EXPECT_FALSE(m_camera->FreeObserverMode()) << "no content check and no rules' unlock";
  unlock->SetInt(0);
  s_cycles = 0;
  // It flies only while the battle runs (state 5) or without rules.
  s_customKind = 1, s_localPlayer = false, s_inside = false;
  m_camera->SetFreeObserverMode(true);
  ASSERT_TRUE(m_camera->FreeObserverMode());
  m_camera->SetObserverFlag(CarCamera::kUp, true);
  s_rulesState = 3;
  Frame();
  EXPECT_EQ(m_camera->FollowedVehicle(), m_car->Handle()) << "the car frame ran instead";
  s_rulesState = 5;
  const Vec3 before = Main().position;
  Frame();
  EXPECT_GT(Main().position.y, before.y);
  m_camera->SetObserverFlag(CarCamera::kUp, false);
  m_camera->SetFreeObserverMode(false);
}

TEST_F(CameraFrame, AnObserverOfACustomGameStartsFreeAtTheStartCamera) {
  CarCameraEnvironment& env = CarCamera::Environment();
  s_customKind = 2, s_localPlayer = false, s_inside = false;
  env.rulesCustomGameKind = [] { return s_customKind; };
  env.localIsPlayer = [] { return s_localPlayer; };
  static EngineEntity* start = nullptr;
  start = Make("Decor", At(Vec3(5.0f, 30.0f, -8.0f)), nullptr);
  ASSERT_NE(start, nullptr);
  env.levelEntity = [](const char* name) { return StringView(name) == StringView("Camera_Start") ? start : nullptr; };
  m_camera->OnLevelLoaded(false);
  EXPECT_TRUE(m_camera->FreeObserverMode());
  EXPECT_NEAR((Main().position - Vec3(5.0f, 30.0f, -8.0f)).Length(), 0.0f, 1e-5f);
  EXPECT_NEAR((m_camera->State().observerPos - Vec3(5.0f, 30.0f, -8.0f)).Length(), 0.0f, 1e-5f);
  // The start entity looks along its +z: yaw 180 degrees, level.
  EXPECT_NEAR(std::fabs(m_camera->State().observerYawDeg), 180.0f, 1e-3f);
  EXPECT_NEAR(m_camera->State().observerPitchDeg, 0.0f, 1e-4f);
  // A player of the battle keeps the view of its slot.
  s_localPlayer = true;
  m_camera->OnLevelLoaded(false);
  EXPECT_FALSE(m_camera->FreeObserverMode());
}

// At the start of a normal battle one who only watches is moved on from his own empty slot to a player,
// and a player keeps the view of his own.
TEST_F(CameraFrame, AnObserverOfANormalBattleIsMovedOnToAPlayerAtTheStart) {
  CarCameraEnvironment& env = CarCamera::Environment();
  s_customKind = 0, s_inside = false, s_cycles = 0;
  env.rulesCustomGameKind = [] { return s_customKind; };
  env.localIsPlayer = [] { return s_localPlayer; };
  env.cycleSpectatorTarget = [] { ++s_cycles; };
  s_viewed = s_local = 2;
  s_localPlayer = true;
  m_camera->OnLevelLoaded(false);
  EXPECT_EQ(s_cycles, 0u);
  s_localPlayer = false;
  m_camera->OnLevelLoaded(false);
  EXPECT_FALSE(m_camera->FreeObserverMode());
  EXPECT_EQ(s_cycles, 1u);
  s_viewed = 0;  // already watching another: the view stays
  m_camera->OnLevelLoaded(false);
  EXPECT_EQ(s_cycles, 1u);
  env.cycleSpectatorTarget = nullptr;
}

TEST_F(CameraFrame, CharacterCameraOverTheShoulderWithARecoilSpring) {
  EngineEntity* walker = Make("Decor", At(Vec3(0.0f, 0.0f, 0.0f)), nullptr);
  walker->m_localBoundsMin = Vec3(-0.3f, 0.0f, -0.3f);
  walker->m_localBoundsMax = Vec3(0.3f, 1.8f, 0.3f);
  s_slots[0] = walker;
  CarCamera::Environment().isCharacter = [](const EngineEntity& e) { return &e == s_slots[0]; };
  Frame();
  // Without a weapon: the base field of view; the view stands behind and to the left of the shoulder.
  EXPECT_NEAR(Main().fov, 0.8943562f, 1e-6f);
  EXPECT_NEAR(Main().target.y, 0.7f + 0.9f, 1e-4f);
  EXPECT_NEAR(Main().target.x, -0.75f, 1e-4f);
  EXPECT_NEAR((Main().position - Main().target).Length(), 1.0f + 1.6f, 1e-4f);
  // A recoil kick decays back to nothing without touching the player's angles.
  const f32 yaw = m_camera->Yaw(), pitch = m_camera->Pitch();
  m_camera->AddCameraKick(0.0f, 2.0f);
  Frame(0.0f, 0.0f, 0.02);
  EXPECT_GT(m_camera->State().kickOffset.y, 0.0f);
  for (int i = 0; i < 200; ++i) Frame(0.0f, 0.0f, 0.02);
  EXPECT_NEAR(m_camera->State().kickOffset.y, 0.0f, 1e-3f);
  EXPECT_EQ(m_camera->Yaw(), yaw);
  EXPECT_EQ(m_camera->Pitch(), pitch);
  // Aiming with a zoom of 2 narrows the view.
  CarCamera::Environment().characterView = [](const EngineEntity&, CharacterCameraInputs& w) {
    w.hasAimingWeapon = w.aiming = true;
    w.zoom = 2.0f;
  };
  Frame();
  EXPECT_NEAR(Main().fov, std::fabs(std::atan(std::tan(0.8943562f) / 2.0f)), 1e-6f);
}

// With the settings editor's developer switch the on-foot camera takes the place of the camera the
// main view renders and traces no aim; without it the character is followed again.
TEST_F(CameraFrame, TheDeveloperSwitchHoldsTheCharacterViewOnTheRenderedCamera) {
  EngineEntity* walker = Make("Decor", At(Vec3(0.0f, 0.0f, 0.0f)), nullptr);
  walker->m_localBoundsMin = Vec3(-0.3f, 0.0f, -0.3f);
  walker->m_localBoundsMax = Vec3(0.3f, 1.8f, 0.3f);
  s_slots[0] = walker;
  CarCamera::Environment().isCharacter = [](const EngineEntity& e) { return &e == s_slots[0]; };
  Camera inspector;
  inspector.SetPosition(Vec3(40.0f, 30.0f, 20.0f));
  inspector.SetTarget(Vec3(41.0f, 29.0f, 20.0f));
  inspector.SetUp(Vec3(0.0f, 1.0f, 0.0f));
  static bool s_switch = false;
  CarCamera::SetDeveloperSwitch([] { return s_switch; });
  s_switch = true;
  SetCurrentCamera(&inspector);
  const u32 traces = s_traces;
  Frame(50.0f, 0.0f);
  EXPECT_EQ(Main().position, inspector.position);
  EXPECT_EQ(Main().target, inspector.target);
  EXPECT_EQ(s_traces, traces) << "no aim trace while the switch holds the view";
  // The car camera rendering itself: the view stays where it stood.
  SetCurrentCamera(&m_camera->ViewCamera());
  Frame(50.0f, 0.0f);
  EXPECT_EQ(Main().position, inspector.position);
  s_switch = false;
  Frame();
  EXPECT_NEAR(Main().target.y, 0.7f + 0.9f, 1e-4f) << "over the shoulder again";
  CarCamera::SetDeveloperSwitch(nullptr);
}

TEST_F(CameraFrame, SniperKeysCycleAndDoubleClickToZoom) {
  const f32 hold = Value("SniperScope.ActivatedByHold"), dbl = Value("SniperScope.KBMDoubleClickZoom");
  CarController c;
  c.carHandle = m_car->Handle();
  m_car->m_sniperMode.zoomValues[0] = 2.0f;
  m_car->m_sniperMode.zoomValues[1] = 5.0f;
  bool& scope = c.state.flags[kControlSniper];
  bool& zoom = c.state.flags[kControlSecondZoom];
  // Toggle mode with the double-click zoom: off → scope → scope and zoom → off; releases change nothing.
  SetVar("SniperScope.ActivatedByHold", 0);
  SetVar("SniperScope.KBMDoubleClickZoom", 1);
  const bool cycle[][2] = {{true, false}, {true, true}, {false, false}};
  for (const auto& step : cycle) {
    c.SetSniperScopeKey(true, 1.0);
    c.SetSniperScopeKey(false, 1.0);
    EXPECT_EQ(scope, step[0]);
    EXPECT_EQ(zoom, step[1]);
  }
  // Hold mode: a second press 0.3 s after the first zooms while held; 0.4 s later starts a new window.
  SetVar("SniperScope.ActivatedByHold", 1);
  const struct {
    f64 gap;
    bool zoomed;
  } presses[] = {{0.3, true}, {0.4, false}};
  for (const auto& p : presses) {
    c.sniperPressTime = -1.0e30;
    c.SetSniperScopeKey(true, 10.0);
    c.SetSniperScopeKey(false, 10.1);
    c.SetSniperScopeKey(true, 10.0 + p.gap);
    c.SniperHoldStep(10.0 + p.gap);
    EXPECT_EQ(zoom, p.zoomed) << p.gap;
    EXPECT_TRUE(scope);
    c.SetSniperScopeKey(false, 10.0 + p.gap + 0.1);
  }
  // The gamepad button in toggle mode cycles the same way.
  SetVar("SniperScope.ActivatedByHold", 0);
  scope = zoom = false;
  for (const auto& step : cycle) {
    c.SniperButton(true, true, 20.0);
    EXPECT_EQ(scope, step[0]);
    EXPECT_EQ(zoom, step[1]);
  }
  // A scope whose levels are equal never zooms from the wheel.
  m_car->m_sniperMode.zoomValues[1] = 2.0f;
  zoom = false;
  c.SetSniperZoom(true);
  EXPECT_FALSE(zoom);
  // The wheel: up enters an off scope only when asked to, then zooms it; down zooms out first, then
  // leaves the scope only when asked to.
  m_car->m_sniperMode.zoomValues[1] = 5.0f;
  scope = zoom = false;
  const struct {
    bool up, enter, leave;
    bool scope, zoom;
  } wheel[] = {
      {true, false, false, false, false}, {true, true, true, true, false},  {true, false, false, true, true},
      {false, false, false, true, false}, {false, false, false, true, false}, {false, false, true, false, false},
  };
  for (const auto& w : wheel) {
    c.SniperWheel(w.up, w.enter, w.leave);
    EXPECT_EQ(scope, w.scope) << w.up << w.enter << w.leave;
    EXPECT_EQ(zoom, w.zoom) << w.up << w.enter << w.leave;
  }
  SetVar("SniperScope.ActivatedByHold", hold);
  SetVar("SniperScope.KBMDoubleClickZoom", dbl);
}

TEST_F(CameraFrame, DirectPointOfViewKeepsTheBotPitchLimitsAndFreezesWithTime) {
  SetVar("cam_carPovInterpolationTime", 0.0f);
  SetVar("cam_carPovActivationTime", 0.0f);
  Car* bot = MakeCar(Vec3(-10.0f, 0.0f, 0.0f), false, false);
  bot->m_localBoundsMin = Vec3(-1.0f, 0.0f, -2.0f);
  bot->m_localBoundsMax = Vec3(1.0f, 1.6f, 2.0f);
  s_slots[1] = bot;
  s_viewed = 1;
  CarCamera::Environment().slotAiControlled = [](i32) { return true; };
  // The bot aims steeply up: the view's pitch stops at 10 degrees.
  bot->m_controlState.aimOffset = Vec3(0.0f, 100.0f, -10.0f);
  for (int i = 0; i < 10; ++i) Frame();
  ASSERT_TRUE(m_camera->State().povActive);
  EXPECT_NEAR(m_camera->Pitch(), 10.0f * CarCameraMath::kDegToRad, 1e-3f);
  // Steeply down: -45.
  bot->m_controlState.aimOffset = Vec3(0.0f, -100.0f, -10.0f);
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_NEAR(m_camera->Pitch(), -45.0f * CarCameraMath::kDegToRad, 1e-3f);
  // A time scale of 0 freezes the ring: the view keeps its direction while the aim moves.
  const f32 saved = Value("timer_timeScale");
  SetVar("timer_timeScale", 0.0f);
  Frame();
  const f32 frozen = m_camera->Pitch();
  bot->m_controlState.aimOffset = Vec3(0.0f, 100.0f, -10.0f);
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_NEAR(m_camera->Pitch(), frozen, 1e-4f);
  SetVar("timer_timeScale", saved);
}

TEST(CarCameraMathTest, AverageRotationAndRingAverage) {
  TimedRotation table[4];
  const Quat id = CarCameraMath::AverageRotation(table, 4);
  EXPECT_EQ(id.w, 1.0f);
  const Quat a = Quat::FromAxisAngle(Vec3(0, 1, 0), 0.2f), b = Quat::FromAxisAngle(Vec3(0, 1, 0), 0.4f);
  table[1] = {a, 1.0};
  table[3] = {-b, 2.0};  // the same turn with the other sign
  const Quat m = CarCameraMath::AverageRotation(table, 4);
  Vec3 axis;
  f32 angle = 0.0f;
  QuatToAxisAngle(m.w < 0.0f ? -m : m, axis, angle);
  EXPECT_NEAR(angle, 0.3f, 2e-3f);
  const Vec3 samples[3] = {Vec3(1, 2, 3), Vec3(3, 2, 1), Vec3(2, 2, 2)};
  EXPECT_EQ(CarCameraMath::RingAverage(samples, 3, 0), 2.0f);
  EXPECT_EQ(CarCameraMath::RingAverage(samples, 0, 0), 0.0f);
}

TEST_F(CameraFrame, AWalkerIsFollowedWithItsOwnHeightAndGroundLift) {
  Car* walker = AsCar(Make("TestCar", At(Vec3(0.0f, 0.0f, 0.0f)), nullptr));
  ASSERT_TRUE(walker && walker->AddPart(Make("Walker", At(Vec3(0.0f, 0.0f, 0.0f)), nullptr)));
  ASSERT_EQ(walker->GetMovementType(), 2u);
  walker->m_localBoundsMin = Vec3(-1.0f, 0.0f, -2.0f);
  walker->m_localBoundsMax = Vec3(1.0f, 1.6f, 2.0f);
  s_slots[0] = walker;
  CarCameraSettings& st = m_camera->Settings();
  st.walkerTopOffset = 0.8f;
  st.walkerVerticalOffset = 0.0f;
  st.walkerUseCompensationZone = true;
  st.walkerJumpHeight = 1.0f;
  st.walkerMinSpeed = 2.0f;
  st.walkerMaxVehOffsetDelta = 0.3f;
  st.walkerLerpCoef = 0.5f;
  Frame();
  EXPECT_NEAR(Main().target.y, 1.6f + 0.8f, 1e-4f);  // the walker's own top offset
  // The ground 0.2 under the legs' reach: a standing walker eases towards the lift by the lerp share.
  s_hit = true;
  s_hitPoint = Vec3(0.0f, 0.2f, 0.0f);
  Frame();
  EXPECT_NEAR(m_camera->State().walkerLift, 0.1f, 1e-5f);
  Frame();
  EXPECT_NEAR(m_camera->State().walkerLift, 0.15f, 1e-5f);
  EXPECT_NEAR(Main().target.y, 1.6f + 0.8f + 0.15f, 1e-4f);
}

TEST_F(CameraFrame, LobbySceneLooksFromItsDefaultsAndSwaysWithTheCursor) {
  // No "Camera_Start" nor "Camera_TargetPos": from (-44, 32.5, 2) to (12, 1, 2) with a 75° view.
  m_camera->OnLevelLoaded(true);
  EXPECT_EQ(Main().position.x, -44.0f);
  EXPECT_EQ(Main().position.y, 32.5f);
  EXPECT_EQ(Main().target.x, 12.0f);
  EXPECT_NEAR(Main().fov, 0.8943562f, 1e-6f);
  const f32 distance = (Main().position - Main().target).Length();
  // The cursor in the middle: the camera settles on the authored direction.
  for (int i = 0; i < 50; ++i) Frame();
  EXPECT_NEAR(Main().position.x, -44.0f, 1e-3f);
  EXPECT_NEAR(Main().position.y, 32.5f, 1e-3f);
  EXPECT_EQ(m_camera->AimEntity(), CarCamera::kInvalidHandle);  // the scene holds the camera
  // At the right edge the yaw swings 3.5° away, at the same distance.
  m_camera->State().parallaxX = 1.0f;
  for (int i = 0; i < 100; ++i) Frame();
  EXPECT_NEAR(m_camera->State().sceneYawDeg - CarCameraMath::YawOf(m_camera->State().sceneDir) * CarCameraMath::kRadToDeg,
              3.5f, 1e-2f);
  EXPECT_NEAR((Main().position - Main().target).Length(), distance, 1e-2f);
}

TEST_F(CameraFrame, MissileViewReachesItsSecondOffsetsAfterThePhaseTime) {
  Frame();
  static f64 s_launch = 0.0;
  s_launch = g_FrameTimer.gameTime;
  CarCamera::Environment().missileView = [](const Car&, MissileViewInputs& m) {
    m.position = Vec3(0.0f, 10.0f, 0.0f);  // flying along -z
    m.boundsMin = Vec3(-0.3f, -0.3f, -1.0f);
    m.boundsMax = Vec3(0.3f, 0.3f, 1.0f);
    m.launchTime = s_launch;
    return true;
  };
  CarCameraSettings& c = m_camera->Settings();
  m_car->m_controlledEntityMode = 1;
  // The car frame hands the view over (a cut, no aim), the missile view places it.
  Frame();
  m_camera->UpdateMissileView();
  EXPECT_EQ(m_camera->AimEntity(), CarCamera::kInvalidHandle);
  for (int i = 0; i < 10; ++i) {
    Frame();
    m_camera->UpdateMissileView();
  }
  ASSERT_GE(g_FrameTimer.gameTime - s_launch, c.cruiseMissilePhaseAnimTime);
  const f32 e = (Vec3(0.6f, 0.6f, 2.0f)).Length();
  EXPECT_NEAR(Main().position.z, e + c.cruiseMissileOffsetBack2, 1e-4f);
  EXPECT_NEAR(Main().position.y, 10.0f + c.cruiseMissileOffsetUp2, 1e-4f);
  EXPECT_NEAR(Main().target.y, 10.0f + c.cruiseMissileAimOffsetUp, 1e-4f);
  EXPECT_NEAR(Main().fov, CarCameraMath::VerticalFov(c.cruiseMissileFov2), 1e-6f);
  EXPECT_FALSE(m_camera->IsFollowingLiveCar());
}

TEST_F(CameraFrame, AimFrictionSlowsTheStickOnAnEnemy) {
  Car* enemy = AssistScene(false);
  ASSERT_NE(enemy, nullptr);
  CarCamera::Environment().cameraStick = [] { return Vec2(0.0f, 0.0f); };
  Frame();
  const Vec2 base = m_camera->GamepadLookFactors();
  // A gamepad player: the crosshair inside the enemy's box gives the full coefficient.
  CarCamera::Environment().cameraStick = [] { return Vec2(0.05f, 0.0f); };
  SetVar("cam_aimAssistPreset", 1);
  m_camera->Settings().floatingAimStickDeadzone = 0.0f;
  Frame();
  ASSERT_EQ(m_camera->InputMode(), 2);
  EXPECT_NEAR(m_camera->GamepadLookFactors().x, base.x * 0.5f, 1e-5f);
  EXPECT_EQ(m_camera->State().assistTarget, enemy->Handle());
  // Beyond the falloff's end no friction: back to the base sensitivities.
  enemy->SetPos(Vec3(10.0f, 0.0f, -400.0f));
  Frame();
  EXPECT_NEAR(m_camera->GamepadLookFactors().x, base.x, 1e-5f);
  EXPECT_EQ(m_camera->State().assistTarget, kNoEntityHandle);
  // Preset 0: the sensitivities keep what they have.
  enemy->SetPos(Vec3(10.0f, 0.0f, -20.0f));
  SetVar("cam_aimAssistPreset", 0);
  Frame();
  EXPECT_NEAR(m_camera->GamepadLookFactors().x, base.x, 1e-5f);
}

// Any aim-assist target of the world holds the stick, not only the cars; one that is no longer marked
// as a target does not.
TEST_F(CameraFrame, AimFrictionHoldsOnAnyAimAssistTargetOfTheWorld) {
  Car* enemy = AssistScene(false);
  ASSERT_NE(enemy, nullptr);
  enemy->SetPos(Vec3(10.0f, 0.0f, -400.0f));  // beyond the falloff's end
  EngineEntity* post = Make("Decor", At(Vec3(10.0f, 0.0f, -20.0f)), nullptr);
  ASSERT_TRUE(post && post->IsA(BaseEntity::s_class));
  post->m_localBoundsMin = Vec3(-2.0f, 0.0f, -2.0f);
  post->m_localBoundsMax = Vec3(2.0f, 4.0f, 2.0f);
  post->m_layerMask = m_car->m_layerMask;
  ASSERT_TRUE(static_cast<BaseEntity*>(post)->SetRelationshipGroup(2));
  AggroTargetComponentType::GetOrAdd(post);
  CarCamera::Environment().cameraStick = [] { return Vec2(0.0f, 0.0f); };
  Frame();
  const Vec2 base = m_camera->GamepadLookFactors();
  CarCamera::Environment().cameraStick = [] { return Vec2(0.05f, 0.0f); };
  SetVar("cam_aimAssistPreset", 1);
  m_camera->Settings().floatingAimStickDeadzone = 0.0f;
  Frame();
  ASSERT_EQ(m_camera->InputMode(), 2);
  EXPECT_NEAR(m_camera->GamepadLookFactors().x, base.x * 0.5f, 1e-5f);
  EXPECT_EQ(m_camera->State().assistTarget, post->Handle());
  AggroTargetComponentType::Remove(post);
  Frame();
  EXPECT_NEAR(m_camera->GamepadLookFactors().x, base.x, 1e-5f);
  EXPECT_EQ(m_camera->State().assistTarget, kNoEntityHandle);
}

// The friction sees the targets through the view of the turn it tests, not through the camera as the
// last frame left it.
TEST_F(CameraFrame, AimFrictionSeesTheTargetsThroughTheTurnUnderTest) {
  Car* enemy = AssistScene(false);
  ASSERT_NE(enemy, nullptr);
  CarCamera::Environment().cameraStick = [] { return Vec2(0.0f, 0.0f); };
  Frame();
  const Vec2 base = m_camera->GamepadLookFactors();
  CarCamera::Environment().cameraStick = [] { return Vec2(0.05f, 0.0f); };
  SetVar("cam_aimAssistPreset", 1);
  m_camera->Settings().floatingAimStickDeadzone = 0.0f;
  Frame();
  ASSERT_EQ(m_camera->State().assistTarget, enemy->Handle());
  // The main camera was turned to look sideways in the meantime: the turn's own view still holds the enemy.
  Camera& main = m_camera->ViewCamera();
  main.SetTarget(main.position + Vec3(1.0f, 0.0f, 0.0f));
  Frame();
  EXPECT_EQ(m_camera->State().assistTarget, enemy->Handle());
  EXPECT_NEAR(m_camera->GamepadLookFactors().x, base.x * 0.5f, 1e-5f);
}

TEST(CarCameraMathTest, AnglesFieldsOfViewAndTheMouseRing) {
  EXPECT_NEAR(CarCameraMath::VerticalFov(75.0f), 0.8943562f, 1e-6f);
  const struct {
    f32 in, out;
  } wraps[] = {{0.0f, 0.0f}, {3.5f, 3.5f - 2.0f * CarCameraMath::kPi}, {-3.5f, 2.0f * CarCameraMath::kPi - 3.5f},
               {7.0f, 7.0f - 2.0f * CarCameraMath::kPi}};
  for (const auto& w : wraps) EXPECT_NEAR(CarCameraMath::WrapAngle(w.in), w.out, 1e-5f) << w.in;
  // A basis from (yaw, pitch) looks along the direction whose yaw and pitch they are.
  const CameraBasis b = CarCameraMath::BasisFromRotation(CarCameraMath::RotationFromAngles(0.7f, 0.3f));
  EXPECT_NEAR(CarCameraMath::YawOf(b.Forward()), 0.7f, 1e-5f);
  EXPECT_NEAR(CarCameraMath::PitchOf(b.Forward()), 0.3f, 1e-5f);
  EXPECT_NEAR(b.up.y, std::cos(0.3f), 1e-5f);
  MouseFilterRing ring;
  const Vec2 raw = ring.Filter(0.1f, 5.0f, -3.0f, 0.0f);
  EXPECT_EQ(raw.x, 5.0f);
  EXPECT_EQ(raw.y, -3.0f);
  ring.Clear();
  ring.Filter(0.05f, 10.0f, 0.0f, 0.1f);
  // Two frames of 0.05 s fill the 0.1 s window: (10 + 20) × 0.05 / 0.1.
  EXPECT_NEAR(ring.Filter(0.05f, 20.0f, 0.0f, 0.1f).x, 15.0f, 1e-4f);
  // A third sample pushes half of nothing out: the crossing sample counts by its share.
  EXPECT_NEAR(ring.Filter(0.1f, 0.0f, 0.0f, 0.1f).x, 0.0f, 1e-5f);
}

TEST(CarCameraMathTest, RayBoxHitFindsTheNearFaceOrMisses) {
  const Vec3 lo(-1.0f, 0.0f, -2.0f), hi(1.0f, 1.6f, 2.0f);
  const Quat turn = Quat::FromAxisAngle(Vec3(0.0f, 1.0f, 0.0f), 0.5f);
  const Vec3 top = CarCameraMath::RayBoxHit(lo, hi, Vec3(3, 0, 0), turn, Vec3(2, 2, 2), Vec3(3, 100, 0), Vec3(0, -1, 0));
  EXPECT_NEAR(top.y, 3.2f, 1e-3f);
  const Vec3 miss = CarCameraMath::RayBoxHit(lo, hi, Vec3(), Quat::Identity(), Vec3(1, 1, 1), Vec3(50, 100, 0),
                                             Vec3(0, -1, 0));
  EXPECT_NEAR(miss.y, 0.0f, 1e-4f);
  EXPECT_NEAR(miss.x, 50.0f, 1e-4f);
}

EngineEntity* s_focus = nullptr;
bool s_artillery = false;

TEST_F(CameraFrame, FocusModeTurnsBehindTheCarTowardsTheRulesTarget) {
  s_focus = nullptr;
  CarCamera::Environment().focusTarget = [] { return s_focus; };
  const f32 saved = Value("cam_focusInterpolationTime");
  SetVar("cam_focusInterpolationTime", 0.5f);
  Frame();
  EXPECT_FALSE(m_camera->State().focusActive);
  Car* target = MakeCar(Vec3(40.0f, 0.0f, 20.0f), false, false);
  ASSERT_NE(target, nullptr);
  const Transform& t = target->GetTransform();
  const Vec3 focusPoint = t.position + t.rotation.Rotate((target->LocalBoundsMin() + target->LocalBoundsMax()) * 0.5f);
  s_focus = target;
  Frame();
  ASSERT_TRUE(m_camera->State().focusActive) << "a new target asks for the focus";
  EXPECT_NEAR(m_camera->State().transitionEnd, g_FrameTimer.gameTime + 0.5, 1e-9);
  // The target gone within the transition: the focus waits for its end.
  s_focus = nullptr;
  Frame();
  EXPECT_TRUE(m_camera->State().focusActive);
  s_focus = target;
  for (int i = 0; i < 6; ++i) Frame();
  // Past the transition: the camera stands on the line from the target through the car.
  const Vec3 look = (Main().target - Main().position).Normalized();
  EXPECT_NEAR(Dot(look, (focusPoint - Main().target).Normalized()), 1.0f, 1e-4f);
  EXPECT_NEAR((Main().target - Main().position).Length(), 7.5f, 1e-3f);
  EXPECT_LT(Main().position.x, 10.0f) << "on the far side of the car";
  EXPECT_NEAR(Main().fov, 0.8943562f, 1e-6f);
  // The rules drop the target: focus off, the view keeps its direction as the new angles.
  s_focus = nullptr;
  Frame();
  EXPECT_FALSE(m_camera->State().focusActive);
  EXPECT_NEAR(m_camera->Yaw(), std::atan2(-look.x, -look.z), 1e-3f);
  SetVar("cam_focusInterpolationTime", saved);
}

TEST_F(CameraFrame, AnAimingArtilleryWeaponSlowsTheMouse) {
  s_artillery = false;
  CarCamera::Environment().artilleryAiming = [](const Car&) { return s_artillery; };
  const struct {
    bool aiming;
    i32 viewed;
    f32 yaw, pitch;
  } cases[] = {{false, 0, 0.2f, -0.2f}, {true, 0, 0.2f * 0.5f, -0.2f * 0.2f}, {true, 1, 0.2f, -0.2f}};
  s_slots[1] = m_car;  // the same car watched as another player's
  for (const auto& c : cases) {
    s_artillery = c.aiming;
    s_viewed = c.viewed;
    Frame();
    const f32 yaw = m_camera->Yaw(), pitch = m_camera->Pitch();
    Frame(100.0f, 100.0f);
    EXPECT_NEAR(m_camera->Yaw() - yaw, c.yaw, 1e-5f) << c.aiming << " " << c.viewed;
    EXPECT_NEAR(m_camera->Pitch() - pitch, c.pitch, 1e-5f) << c.aiming << " " << c.viewed;
  }
}

Vec2 s_stick;

TEST_F(CameraFrame, AimTrackingFollowsAMovingAssistTargetWithinFortyFiveDegrees) {
  Car* enemy = AssistScene(true);
  ASSERT_NE(enemy, nullptr);
  m_camera->Settings().presets[1].movingFrictionCoef = 1.0f;
  m_camera->Settings().floatingAimStickDeadzone = 0.0f;
  SetVar("cam_aimAssistPreset", 1);
  s_stick = Vec2(0.05f, 0.0f);
  CarCamera::Environment().cameraStick = [] { return s_stick; };
  Frame();
  Frame();
  ASSERT_EQ(m_camera->InputMode(), 2);
  ASSERT_EQ(m_camera->State().assistTarget, enemy->Handle());
  // The stick at rest keeps the gamepad mode; a standing target gives no correction.
  s_stick = Vec2(0.0f, 0.0f);
  f32 yaw = m_camera->Yaw();
  Frame();
  EXPECT_NEAR(m_camera->Yaw(), yaw, 1e-6f);
  // The target drives to the right at 10 m/s: the view turns after it, by about its step over the distance.
  enemy->SetLinearVelocity(Vec3(10.0f, 0.0f, 0.0f));
  ASSERT_GT(enemy->GetLinearVelocity().x, 9.0f);
  yaw = m_camera->Yaw();
  Frame();
  const f32 turned = CarCameraMath::WrapAngle(m_camera->Yaw() - yaw);
  EXPECT_LT(turned, -0.005f);
  EXPECT_GT(turned, -0.05f);
  // A correction past 45 degrees of yaw is dropped.
  enemy->SetLinearVelocity(Vec3(1000.0f, 0.0f, 0.0f));
  yaw = m_camera->Yaw();
  Frame();
  EXPECT_NEAR(m_camera->Yaw(), yaw, 1e-6f);
}

TEST_F(CameraFrame, FirstPersonMountRollsWithinItsLimitsAndBlendsWithTheFollowView) {
  Frame();
  Car::FirstPersonMount& mount = m_car->m_firstPersonMount;
  mount.on = true;
  mount.offset = Vec3(0.0f, 1.0f, 0.0f);
  mount.rollRate = 0.5f;
  mount.rollLimit = 0.2f;
  Frame();
  EXPECT_TRUE(m_camera->State().firstPersonViewActive);
  // The eye sits at the mount, the near distance behind the look point, with the base field of view.
  EXPECT_NEAR((Main().target - Vec3(10.0f, 1.0f, 20.0f)).Length(), 0.0f, 1e-4f);
  EXPECT_NEAR((Main().target - Main().position).Length(), Main().nearDistance, 1e-4f);
  EXPECT_NEAR(Main().fov, 0.8943562f, 1e-6f);
  // The car rolls over: the view follows at most 0.5 rad a second and stops at 0.2 rad.
  m_car->SetRot(Quat::FromAxisAngle(Vec3(0.0f, 0.0f, 1.0f), 1.0f));
  f32 roll = m_camera->State().fpvRoll;
  for (int i = 0; i < 8; ++i) {
    Frame();
    const f32 now = m_camera->State().fpvRoll;
    EXPECT_LE(std::fabs(now - roll), 0.05f + 1e-5f);
    EXPECT_LE(std::fabs(now), 0.2f + 1e-6f);
    roll = now;
  }
  EXPECT_NEAR(std::fabs(roll), 0.2f, 1e-5f);
  m_car->SetRot(Quat::Identity());
  // Blend mode 2 (towards the first-person view) starts in the follow view and ends at the blend time.
  const f32 saved = Value("CarCamera.FirstPersonView.InterpolationDuration");
  SetVar("CarCamera.FirstPersonView.InterpolationDuration", 1.0f);
  mount.view.state = 2;
  mount.view.transitionEnd = g_FrameTimer.gameTime + 0.1 + 1.0;
  Frame();
  EXPECT_NEAR((Main().target - Main().position).Length(), 7.5f, 0.05f);
  EXPECT_TRUE(mount.BlocksScope()) << "no scope during the blend";
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_NEAR((Main().target - Main().position).Length(), Main().nearDistance, 1e-3f);
  SetVar("CarCamera.FirstPersonView.InterpolationDuration", saved);
  mount = Car::FirstPersonMount();
}

// The two view debug variables draw into the car's scene queue: the first-person axes from the eye (back
// along the view, the car's up, the rolled up), and the walker's ground probe with its lift point
// coloured by its state (blue: standing).
TEST_F(CameraFrame, TheViewDebugVariablesDrawIntoTheScenesQueue) {
  const f32 savedFpv = Value("CarCamera.DrawFirstPersonViewDebug"), savedWalker = Value("CarCamera.DrawWalkerViewDebug");
  DebugDrawQueue& queue = DebugDrawQueue::ForScene(m_car->GetScene());
  Vector<DebugDrawQueue::Entry> entries;
  Frame();
  Car::FirstPersonMount& mount = m_car->m_firstPersonMount;
  mount.on = true;
  mount.offset = Vec3(0.0f, 1.0f, 0.0f);
  queue.Clear();
  Frame();
  queue.Snapshot(entries);
  EXPECT_EQ(entries.Size(), 0u) << "nothing while the variables are off";
  SetVar("CarCamera.DrawFirstPersonViewDebug", 1);
  Frame();
  queue.Snapshot(entries);
  ASSERT_EQ(entries.Size(), 3u);
  const Vec3 view = (Main().target - Main().position).Normalized();
  const struct {
    u32 argb;
    Vec3 direction;
  } axes[] = {{0xFFADFF2Fu, view * -1.0f}, {0xFF0000FFu, Vec3(0.0f, 1.0f, 0.0f)}, {0xFFFF8C00u, Main().up}};
  for (u32 i = 0; i < 3; ++i) {
    const DebugDrawQueue::Entry& e = entries[i];
    EXPECT_EQ(e.kind, u32(DebugDrawQueue::kLine));
    EXPECT_EQ(e.argb, axes[i].argb) << i;
    EXPECT_NEAR((e.from - Main().position).Length(), 0.0f, 1e-4f) << i;
    EXPECT_NEAR((e.to - (e.from + axes[i].direction * 4.0f)).Length(), 0.0f, 1e-3f) << i;
  }
  SetVar("CarCamera.DrawFirstPersonViewDebug", savedFpv);
  mount = Car::FirstPersonMount();

  Car* walker = AsCar(Make("TestCar", At(Vec3(0.0f, 0.0f, 0.0f)), nullptr));
  ASSERT_TRUE(walker && walker->AddPart(Make("Walker", At(Vec3(0.0f, 0.0f, 0.0f)), nullptr)));
  walker->m_localBoundsMin = Vec3(-1.0f, 0.0f, -2.0f);
  walker->m_localBoundsMax = Vec3(1.0f, 1.6f, 2.0f);
  s_slots[0] = walker;
  CarCameraSettings& st = m_camera->Settings();
  st.walkerUseCompensationZone = true;
  st.walkerJumpHeight = 1.0f;
  st.walkerMinSpeed = 2.0f;
  st.walkerMaxVehOffsetDelta = 0.3f;
  st.walkerLerpCoef = 0.5f;
  Frame();
  s_hit = true;
  s_hitPoint = Vec3(0.0f, 0.2f, 0.0f);
  SetVar("CarCamera.DrawWalkerViewDebug", 1);
  DebugDrawQueue& walkerQueue = DebugDrawQueue::ForScene(walker->GetScene());
  walkerQueue.Clear();
  Frame();
  walkerQueue.Snapshot(entries);
  ASSERT_EQ(entries.Size(), 3u);
  EXPECT_EQ(entries[0].kind, u32(DebugDrawQueue::kSphere));
  EXPECT_EQ(entries[0].argb, 0xFF0000FFu) << "a standing walker";
  EXPECT_NEAR(entries[0].radius, 0.1f, 1e-6f);
  EXPECT_NEAR(entries[0].from.y, m_camera->State().walkerLift, 1e-5f) << "the box's bottom lifted";
  EXPECT_EQ(entries[1].argb, 0xFFFF0000u);
  EXPECT_NEAR(entries[1].from.y - entries[1].to.y, 1.6f, 1e-4f) << "from the top of the box to its bottom";
  EXPECT_EQ(entries[2].argb, 0xFF008000u);
  EXPECT_NEAR(entries[2].from.y - entries[2].to.y, 1.0f, 1e-4f) << "down the jump height";
  SetVar("CarCamera.DrawWalkerViewDebug", savedWalker);
  walkerQueue.Clear();
}

TEST_F(CameraFrame, InterfaceSettersGoThroughTheirVariables) {
  const f32 pov = Value("cam_carSpectatePov"), fov = Value("cam_replayFovX");
  m_camera->SetSpectatePov(false);
  EXPECT_FALSE(m_camera->GetSpectatePov());
  EXPECT_EQ(Value("cam_carSpectatePov"), 0.0f);
  m_camera->SetSpectatePov(true);
  EXPECT_TRUE(m_camera->GetSpectatePov());
  const struct {
    i32 in, out;
  } fovs[] = {{90, 90}, {250, 180}, {-5, 0}};
  for (const auto& f : fovs) {
    m_camera->SetReplayFovX(f.in);
    EXPECT_EQ(m_camera->GetReplayFovX(), f.out) << f.in;
  }
  // Following: a live car yes, once its missile carries the view no.
  Frame();
  EXPECT_TRUE(m_camera->IsFollowingLiveCar());
  EXPECT_EQ(m_camera->GetCrosshairPoint().x, f32(m_camera->ViewportWidth()) * 0.5f);
  m_car->m_controlledEntityMode = 1;
  EXPECT_FALSE(m_camera->IsFollowingLiveCar());
  m_car->m_controlledEntityMode = 0;
  SetVar("cam_carSpectatePov", pov);
  SetVar("cam_replayFovX", fov);
}

TEST_F(CameraFrame, IntelligentTargetSwitchFollowsTheStickBetweenTwoTargets) {
  Car* first = AssistScene(false);
  ASSERT_NE(first, nullptr);
  first->SetPos(Vec3(9.0f, 0.0f, -20.0f));
  Car* second = MakeCar(Vec3(11.0f, 0.0f, -20.0f), false, false);
  ASSERT_NE(second, nullptr);
  second->m_localBoundsMin = Vec3(-2.0f, 0.0f, -2.0f);
  second->m_localBoundsMax = Vec3(2.0f, 4.0f, 2.0f);
  ASSERT_TRUE(static_cast<BaseEntity*>(static_cast<EngineEntity*>(second))->SetRelationshipGroup(2));
  m_camera->Settings().presets[1].intelligentTargetSwitch = true;
  m_camera->Settings().floatingAimStickDeadzone = 0.0f;
  SetVar("cam_aimAssistPreset", 1);
  Frame();
  // Which of the two the screen shows to the right of the crosshair.
  const f32 w = f32(m_camera->ViewportWidth()), h = f32(m_camera->ViewportHeight());
  const bool firstRight = Main().ProjectPoint(first->GetTransform().position, w, h, true).x >
                          Main().ProjectPoint(second->GetTransform().position, w, h, true).x;
  Car* shownRight = firstRight ? first : second;
  Car* shownLeft = firstRight ? second : first;
  // A stick this small barely turns the view; its direction is what counts.
  s_stick = Vec2(0.02f, 0.0f);
  CarCamera::Environment().cameraStick = [] { return s_stick; };
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_EQ(m_camera->InputMode(), 2);
  EXPECT_EQ(m_camera->State().trackedCount, 2u) << "both boxes hold the crosshair";
  EXPECT_EQ(m_camera->State().assistTarget, shownRight->Handle()) << "pushed towards the one on the right";
  // Pushed to the left: the other one's score overtakes and it takes over; the first one waits.
  s_stick = Vec2(-0.02f, 0.0f);
  bool switched = false;
  for (int i = 0; i < 20 && !switched; ++i) {
    Frame();
    switched = m_camera->State().assistTarget == shownLeft->Handle();
  }
  EXPECT_TRUE(switched);
  const CarCameraViewState& st = m_camera->State();
  for (u32 i = 0; i < st.trackedCount; ++i)
    if (st.tracked[i].entity == shownRight->Handle()) {
      EXPECT_FALSE(st.tracked[i].selected);
      EXPECT_GT(st.tracked[i].cooldownEnd, 0.0);
    }
  // A target out of reach leaves the records.
  shownRight->SetPos(Vec3(11.0f, 0.0f, -900.0f));
  Frame();
  EXPECT_EQ(m_camera->State().trackedCount, 1u);
}

Vec3 s_partCentre;

TEST_F(CameraFrame, FrictionTakesTheWeaponCoefficientInTheRingAroundATargetsWeapon) {
  Car* enemy = AssistScene(false);
  ASSERT_NE(enemy, nullptr);
  AimAssistPreset& p = m_camera->Settings().presets[1];
  p.frictionCoefToWeapon = 0.8f;
  p.frictionRadiusToWeapon = 0.1f;  // g = 108 px of 1080, h = 32 px
  CarCameraEnvironment& env = CarCamera::Environment();
  env.usableWeapon = [](const Car&) { return true; };
  env.aimableParts = [](const Car&, Vec3* out, u32) {
    out[0] = s_partCentre;
    return 1u;
  };
  env.cameraStick = [] { return Vec2(0.0f, 0.0f); };
  Frame();
  const Vec2 base = m_camera->GamepadLookFactors();
  env.cameraStick = [] { return Vec2(0.05f, 0.0f); };
  SetVar("cam_aimAssistPreset", 1);
  m_camera->Settings().floatingAimStickDeadzone = 0.0f;
  const Vec3 centre = enemy->GetTransform().position + Vec3(0.0f, 2.0f, 0.0f);
  // About 24 pixels a metre at the enemy's distance: on the crosshair, in the ring, beyond it.
  const struct {
    f32 side, coefficient;
  } parts[] = {{0.0f, 0.5f}, {2.5f, 0.8f}, {6.0f, 0.5f}};
  for (const auto& c : parts) {
    s_partCentre = centre + Vec3(c.side, 0.0f, 0.0f);
    Frame();
    Frame();
    EXPECT_NEAR(m_camera->GamepadLookFactors().x, base.x * (1.0f - c.coefficient), 1e-4f) << c.side;
  }
  // A car that cannot shoot feels the plain coefficient.
  env.usableWeapon = [](const Car&) { return false; };
  s_partCentre = centre + Vec3(2.5f, 0.0f, 0.0f);
  Frame();
  EXPECT_NEAR(m_camera->GamepadLookFactors().x, base.x * 0.5f, 1e-4f);
}

// The rules may turn the camera towards the car's travel for a mouse player too, once he left the
// camera alone for the idle time; a reversal of the drive direction starts the turn at once.
bool s_forceFollow = false;
TEST_F(CameraFrame, TheRulesForceTheFollowTurnAndAReversalStartsItAtOnce) {
  for (const char* name : {"cam_followCarMoveDirection", "cam_resetFollowTimerOnCarDirChanged"})
    m_saved.push_back({name, Value(name)});
  SetVar("cam_followCarMoveDirection", 0);
  CarCamera::Environment().rulesForceFollowDirection = [] { return s_forceFollow; };
  CarCamera::Environment().now = [] { return g_FrameTimer.realTime; };
  Car* car = MakeCar(Vec3(0.0f, 0.0f, 0.0f), false, true);
  ASSERT_NE(car, nullptr);
  ASSERT_NE(car->Vehicle(), nullptr);
  s_slots[0] = car;
  m_camera->Settings().followCarMoveDirGamepadTresholdTime = 1.0f;
  const struct {
    bool forced, resetOnReversal, reverse;
    u32 frames;
    bool turns;
  } cases[] = {
      {false, false, false, 15, false},  // a mouse player keeps his view
      {true, false, false, 15, true},    // the rules turn it after the idle time
      {true, false, true, 4, false},     // a reversal alone waits for the idle time
      {true, true, true, 4, true},       // the switch makes it start on the next frame
      {true, true, false, 4, false},
  };
  // Steps of 1/8 s keep the clock exact, so the idle time is met on the frame it is due.
  const f64 step = 0.125;
  for (const auto& c : cases) {
    s_forceFollow = c.forced;
    SetVar("cam_resetFollowTimerOnCarDirChanged", c.resetOnReversal ? 1 : 0);
    car->Vehicle()->driveState.forward.sign = 1;
    car->SetLinearVelocity(Vec3(0.0f, 0.0f, -10.0f));
    m_camera->Reset(true);
    Frame(0.0f, 0.0f, step);
    ASSERT_EQ(m_camera->InputMode(), 1);
    const f32 yaw0 = m_camera->Yaw();
    // Travelling sideways (+x) at 10 m/s; within the idle time only a reversal can start the turn.
    car->SetLinearVelocity(Vec3(10.0f, 0.0f, 0.0f));
    for (u32 i = 0; i < c.frames; ++i) {
      if (c.reverse && i == 1) car->Vehicle()->driveState.forward.sign = -1;
      Frame(0.0f, 0.0f, step);
    }
    const f32 turned = std::fabs(m_camera->Yaw() - yaw0);
    if (c.turns) {
      EXPECT_GT(turned, 0.01f) << c.forced << c.resetOnReversal << c.reverse;
    } else {
      EXPECT_LT(turned, 1e-5f) << c.forced << c.resetOnReversal << c.reverse;
    }
  }
  s_forceFollow = false;
}

}  // namespace camera_test
}  // namespace Game_Car_CarCameraFrame_test
