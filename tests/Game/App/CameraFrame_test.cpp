// A headless frame of the player's view: the control context and cursor it decides, the game camera it
// selects for mode 0, the camera animation player it advances, and the car camera's life.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Game/App/CameraFrame.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Control/Camera.h"
#include "Game/Control/CarCameraEditorWindow.h"
#include "Engine/UI/ImGui.h"
#include "Game/App/GameApp.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Control/MainViewCameras.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Cinematics/CinematicSystems.h"
#include "Game/Control/MainViewCamera.h"
#include "Engine/Renderer/LandscapeDimensions.h"
#include "Engine/Sound/ListenerProbe.h"
#include "Game/Control/CameraAnimationPlayer.h"
#include "Game/Control/CameraControllers.h"
#include "Game/Control/CarCamera.h"
#include "Game/Control/ControlContext.h"
#include "Game/Combat/HitPresentation.h"

// The scene fixture's model entity class, defined once in this test program.
namespace entitytest {
DURN_RTTI_CLASS(ModelEntity, EngineEntity);
}  // namespace entitytest

namespace Game_App_CameraFrame_test {
namespace {
CVar& Var(const char* name) {
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  CVar* v = CVar::Find(name);
  EXPECT_NE(v, nullptr) << name;
  return *v;
}

TEST(CameraFrame, AFrameFollowsTheContextAndCameraTables) {
  CoreStartup();
  GameAppBase app;
  CameraFrame::StartCarCamera();
  CarCamera* camera = CameraFrame::GetCarCamera();
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(CarCamera::s_instance, camera);
  EXPECT_EQ(CameraControllers::CarCamera(), camera);
  ASSERT_NE(CarThink().cameraJump, nullptr) << "a teleport of the viewed car reaches this camera";
  // The car's wait for its controls after a cruise missile is the camera's kill-cam time.
  ASSERT_NE(CarBehaviour().cruiseMissileKillCamTime, nullptr);
  camera->Settings().cruiseMissileKillCamTime = 2.5f;
  EXPECT_FLOAT_EQ(CarBehaviour().cruiseMissileKillCamTime(), 2.5f);
  // The lock-on answers are the program's: on, with the car's primary weapon as its active weapon.
  ASSERT_NE(CarCamera::Environment().lockOnEnabled, nullptr);
  EXPECT_TRUE(CarCamera::Environment().lockOnEnabled());
  EXPECT_NE(CarCamera::Environment().hasActiveWeapon, nullptr);
  EXPECT_NE(CarCamera::Environment().predictAimPoint, nullptr);
  // The car debug window reads the camera's zoom range and the player's zoom.
  ASSERT_NE(CarPresentation().cameraZoom, nullptr);
  camera->Settings().minBackOffset = 3.0f;
  camera->Settings().maxBackOffset = 11.0f;
  Var("cam_carUserBackOffsetLerp").SetFloat(0.5f);
  f32 nearest = 0.0f, farthest = 0.0f, zoom = 0.0f;
  ASSERT_TRUE(CarPresentation().cameraZoom(&nearest, &farthest, &zoom));
  EXPECT_FLOAT_EQ(nearest, 3.0f);
  EXPECT_FLOAT_EQ(farthest, 11.0f);
  EXPECT_FLOAT_EQ(zoom, 0.5f);
  Var("cam_carUserBackOffsetLerp").SetFloat(0.0f);
  EXPECT_EQ(std::string(camera->Settings().path.c_str()), CarCameraSettings::kDefaultFile)
      << "the settings are read (or at least named) before the first frame";
  EXPECT_EQ(ListenerProbe::Trace(Vec3(), Vec3(1, 2, 3)).z, 3.0f) << "no level: the probe sees open space";
  EXPECT_NE(ListenerProbe::s_segmentProbe, nullptr) << "the sound system's probe traces the level";

  Var("cam_mode").SetInt(0);
  app.OnFrame(Event(EVENT_FRAME));
  // No player entity: the observer context; mode 0 renders through the car camera.
  EXPECT_EQ(ControlContext::Current(), CONTROL_CONTEXT_OBSERVER);
  EXPECT_EQ(CurrentCamera(), &camera->ViewCamera());
  EXPECT_FLOAT_EQ(camera->ViewCamera().nearDistance, Var("cam_nearPlane").Float());
  EXPECT_TRUE(app.Active()) << "an observer without a gamepad sees the cursor";
  // A photo being taken hides it whatever the context says, until the capture ends.
  app.OnEvent(Event(EVENT_PHOTO_CAPTURE_START));
  app.OnFrame(Event(EVENT_FRAME));
  EXPECT_FALSE(app.Active());
  app.OnEvent(Event(EVENT_PHOTO_CAPTURE_END));
  app.OnFrame(Event(EVENT_FRAME));
  EXPECT_TRUE(app.Active());

  // A developer camera mode uses the stored free-camera context; the context is decided before the
  // cameras take the new mode, so it follows one frame later.
  Var("cam_mode").SetInt(2);
  app.OnFrame(Event(EVENT_FRAME));
  EXPECT_EQ(ControlContext::Current(), CONTROL_CONTEXT_OBSERVER);
  app.OnFrame(Event(EVENT_FRAME));
  EXPECT_EQ(ControlContext::Current(), CONTROL_CONTEXT_FREE_CAMERA);
  EXPECT_NE(CurrentCamera(), &camera->ViewCamera());
  Var("cam_mode").SetInt(0);
  app.OnFrame(Event(EVENT_FRAME));
  EXPECT_EQ(CurrentCamera(), &camera->ViewCamera());

  // A running cinematic that takes the camera renders through the animated camera; one that takes the
  // input gives the scripted context (decided before the camera, so it shows on the frame after).
  const bool ownManager = !CinematicManager::Exists();
  if (ownManager) CinematicManager::Create(nullptr);
  CinematicManager& cinematics = *CinematicManager::Get();
  cinematics.Takes().camera = true;
  app.OnFrame(Event(EVENT_FRAME));
  EXPECT_EQ(CurrentCamera(), &camera->ViewCamera()) << "the flags count only while a cinematic runs";
  cinematics.Play(SharedString("intro"));
  app.OnFrame(Event(EVENT_FRAME));
  EXPECT_EQ(CurrentCamera(), &CameraAnimationPlayer::Get().ViewCamera());
  EXPECT_EQ(ControlContext::Current(), CONTROL_CONTEXT_OBSERVER);
  cinematics.Takes().input = true;
  app.OnFrame(Event(EVENT_FRAME));
  EXPECT_EQ(ControlContext::Current(), CONTROL_CONTEXT_SCRIPTED);
  EXPECT_FALSE(app.Active()) << "a scripted view shows the cursor only where the tools want the mouse";
  cinematics.Reset();  // the cinematic ends and gives everything back
  app.OnFrame(Event(EVENT_FRAME));
  EXPECT_EQ(CurrentCamera(), &camera->ViewCamera());
  EXPECT_EQ(ControlContext::Current(), CONTROL_CONTEXT_OBSERVER);
  if (ownManager) CinematicManager::Destroy();

  // The console's shake reaches the animated camera's player through the installed handler.
  ASSERT_TRUE(CmdSystem::ExecuteLine("CameraAnimation.Shake 2"));
  EXPECT_TRUE(CameraAnimationPlayer::Get().ShakeRunning(g_FrameTimer.gameTime));

  CameraFrame::StopCarCamera();
  EXPECT_EQ(CarThink().cameraJump, nullptr);
  EXPECT_EQ(CarPresentation().cameraZoom, nullptr);
  EXPECT_EQ(CarBehaviour().cruiseMissileKillCamTime, nullptr);
  EXPECT_EQ(ListenerProbe::s_segmentProbe, nullptr);
  EXPECT_EQ(CarCamera::s_instance, nullptr);
  EXPECT_EQ(CameraControllers::CarCamera(), nullptr);
  app.AfterMainLoop();
}
// The battle rules hold the car camera on a race player's old car once his respawns are spent, until
// the battle is decided; without battle rules the camera always moves to the slot's new car.
TEST(CameraFrame, TheRulesHoldTheCameraOnARacerWithoutRespawns) {
  CoreStartup();
  CameraFrame::StartCarCamera();
  const auto allow = CarCamera::Environment().rulesAllowRetarget;
  ASSERT_NE(allow, nullptr) << "the start-up installs the rules' answer";
  EXPECT_TRUE(allow(3)) << "no rules";
  {
    GameplayRules_Kep rules;
    rules.gameplayType = Rules::MODE_RACE;
    rules.teamManagerPlayers.push_back({});
    rules.autoRespawnMaxNum = 2;
    const struct {
      i32 state, mode, slot, respawns;
      bool outOf, teamList, allowed;
    } cases[] = {
        {5, Rules::MODE_RACE, 3, 2, false, true, false},  // spent: held
        {5, Rules::MODE_RACE, 3, 1, false, true, true},   // one left
        {5, Rules::MODE_RACE, 3, 1, true, true, false},   // marked out of respawns
        {5, Rules::MODE_RACE, 3, 2, false, false, true},  // no team-manager players
        {5, Rules::MODE_RACE, 32, 2, false, true, true},  // beyond the player slots
        {4, Rules::MODE_RACE, 3, 2, false, true, false},
        {6, Rules::MODE_RACE, 3, 2, false, true, true},
        {8, Rules::MODE_RACE, 3, 2, false, true, true},
        {5, Rules::MODE_TEAM_PVP, 3, 2, false, true, true},
    };
    for (const auto& c : cases) {
      rules.OnReplicatedState(u32(c.state));
      rules.gameplayType = c.mode;
      rules.respawnCount[3] = c.respawns;
      rules.outOfRespawns[3] = c.outOf;
      if (c.teamList == rules.teamManagerPlayers.empty()) {
        if (c.teamList) rules.teamManagerPlayers.push_back({});
        else rules.teamManagerPlayers.clear();
      }
      EXPECT_EQ(allow(c.slot), c.allowed) << c.state << " " << c.mode << " " << c.slot << " " << c.respawns;
    }
    rules.autoRespawnMaxNum = 0;
    rules.OnReplicatedState(5);
    rules.gameplayType = Rules::MODE_RACE;
    rules.outOfRespawns[3] = false;
    rules.respawnCount[3] = 40;
    EXPECT_TRUE(allow(3)) << "a limit of 0 is unlimited";
  }
  CameraFrame::StopCarCamera();
}

// The player's entity as the context rules see it: a car flies as a helicopter while a movement part
// is flagged, through the behaviour's hook when one is installed.
TEST(CameraFrame, ACarWithAFlaggedMovementPartIsAHelicopter) {
  Car car;
  EXPECT_EQ(CameraFrame::ControlledKind(&car), ControlledEntityKind::Car);
  car.m_movementPartFlag = true;
  EXPECT_EQ(CameraFrame::ControlledKind(&car), ControlledEntityKind::HelicopterCar);
  CarThinkHooks& hooks = CarThink();
  const auto saved = hooks.anyMovementPartFlagged;
  hooks.anyMovementPartFlagged = [](Car&) { return false; };
  EXPECT_EQ(CameraFrame::ControlledKind(&car), ControlledEntityKind::Car) << "the hook decides";
  hooks.anyMovementPartFlagged = saved;
  EXPECT_EQ(CameraFrame::ControlledKind(nullptr), ControlledEntityKind::Other);
}

// Watching another player is the overlay context only while that player's entity lives: a local player
// whose watched teammate died too stays an observer (and keeps the observer's bindings).
TEST(CameraFrame, WatchingAnotherPlayerNeedsHisLiveEntity) {
  Car own, other;
  const struct {
    i32 local;
    u32 viewed;
    bool inGame;
    const EngineEntity* viewedEntity;
    bool watches;
    const char* why;
  } cases[] = {
      {2, 5, true, &other, true, "a live teammate"},
      {2, 5, true, nullptr, false, "the watched player has no entity"},
      {2, 5, false, &other, false, "the watched player is not in the game"},
      {2, 2, true, &own, false, "the local player's own view"},
      {2, 5, true, &own, false, "the watched entity is the local player's own"},
      {-1, 5, true, &other, false, "no local player"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CameraFrame::WatchesOtherPlayer(c.local, c.viewed, c.inGame, c.viewedEntity, &own), c.watches) << c.why;
}

// The wheel zooms the car camera only while the car drives as usual.
// The cursor decision told to an application that has gone is told again to the next one.
TEST(CameraFrame, ANewApplicationHearsTheCursorDecisionAfresh) {
  CoreStartup();
  {
    GameAppBase first;
    CameraFrame::UpdateControlContext(0);
    EXPECT_TRUE(first.Active());
  }
  GameAppBase app;
  CameraFrame::StartCarCamera();
  Var("cam_mode").SetInt(0);
  app.OnFrame(Event(EVENT_FRAME));
  EXPECT_TRUE(app.Active());
  CameraFrame::StopCarCamera();
}

TEST(CameraFrame, ZoomWaitsForTheNormalDrivingState) {
  const u32 frame = g_FrameTimer.frameCounter;
  g_FrameTimer.frameCounter = 5;  // a frame without a scope switch
  Car car;
  EXPECT_TRUE(CameraFrame::NormalDrivingState(car, 10.0));
  car.m_controlledEntityMode = 1;  // steering a missile
  EXPECT_FALSE(CameraFrame::NormalDrivingState(car, 10.0));
  car.m_controlledEntityMode = 0;
  g_FrameTimer.frameCounter = 7;
  car.m_sniperMode.SetOn(true);
  g_FrameTimer.frameCounter = 8;  // readers see the switch from the frame after it
  EXPECT_FALSE(CameraFrame::NormalDrivingState(car, 10.0)) << "in the sniper scope";
  g_FrameTimer.frameCounter = frame;
}

// The photo camera keeps to 90 % of the landscape's half size and stays above its lowest height.
TEST(CameraFrame, ThePhotoCameraKeepsToTheLandscape) {
  LandscapeDimensions d;
  d.SectorsX = 32;
  d.SectorsZ = 8;
  d.ClampCellSize(4.0f);  // 64 m sectors: 2048 m by 512 m
  d.MinY = -20.0f;
  PhotoLimits limits;
  limits.maxFlyDistance = 0.0f;
  limits.maxHeight = 0.0f;
  CameraFrame::PhotoLevelBounds(d, limits);
  const Vec3 far(5000.0f, -100.0f, -5000.0f);
  const Vec3 p = PhotoModeCamera::Limit(Vec3(), Vec3(), far, limits, 0.3f, nullptr, nullptr, nullptr);
  EXPECT_FLOAT_EQ(p.x, 0.9f * 1024.0f);
  EXPECT_FLOAT_EQ(p.z, -0.9f * 256.0f);
  EXPECT_FLOAT_EQ(p.y, -20.0f);
}


// Rules that offer their own camera, ask for the animated one, answer the cursor and take input, and
// note what the frame told them.
struct ViewRules final : GameplayRules {
  Camera own;
  bool offer = false, animated = false, freeObserverCursor = false, consume = false;
  mutable u32 askedContext = 0;
  u32 viewWidth = 0, viewHeight = 0, viewSteps = 0;
  Camera* OfferCamera() override { return offer ? &own : nullptr; }
  bool WantsAnimatedCamera() const override { return animated; }
  bool ShowsCursorInContext(u32 context) const override {
    askedContext = context;
    return false;
  }
  bool AllowsFreeObserverCursor() const override { return freeObserverCursor; }
  void UpdateView(f32, f32, u32 width, u32 height) override {
    viewWidth = width, viewHeight = height;
    ++viewSteps;
  }
  bool HandleGameInput(const Event&) override { return consume; }
};

TEST(CameraFrame, TheRulesOfferTheirCameraAnswerTheCursorAndTakeTheirInput) {
  CoreStartup();
  GameAppBase app;
  CameraFrame::StartCarCamera();
  CarCamera* carCamera = CameraFrame::GetCarCamera();
  ASSERT_NE(carCamera, nullptr);
  ViewRules rules;
  MainViewCameras cameras;

  // The game camera: the car camera without rules' wishes, the rules' own when offered, the animated
  // one over it when they ask for that.
  CameraFrame::SelectGameCamera(cameras, 0, &rules);
  EXPECT_EQ(CurrentCamera(), &carCamera->ViewCamera());
  rules.offer = true;
  CameraFrame::SelectGameCamera(cameras, 0, &rules);
  EXPECT_EQ(CurrentCamera(), &rules.own);
  rules.animated = true;
  CameraFrame::SelectGameCamera(cameras, 0, &rules);
  EXPECT_EQ(CurrentCamera(), &CameraAnimationPlayer::Get().ViewCamera());
  CameraFrame::SelectGameCamera(cameras, 0, nullptr);
  EXPECT_EQ(CurrentCamera(), &carCamera->ViewCamera());

  // The rules' view step runs with the window's size.
  CameraFrame::AfterDeveloperCameras(0, 640, 400, &rules);
  EXPECT_EQ(rules.viewSteps, 1u);
  EXPECT_EQ(rules.viewWidth, 640u);
  EXPECT_EQ(rules.viewHeight, 400u);

  // The cursor: the rules are asked for this frame's context; a free observer shows it only when the
  // rules allow.
  EXPECT_EQ(CameraFrame::UpdateControlContext(0, &rules), u32(CONTROL_CONTEXT_OBSERVER));
  EXPECT_EQ(rules.askedContext, u32(CONTROL_CONTEXT_OBSERVER));
  EXPECT_TRUE(app.Active());
  CarCamera::SetDeveloperSwitch([] { return true; });
  carCamera->SetFreeObserverMode(true);
  ASSERT_TRUE(carCamera->FreeObserverMode());
  CameraFrame::UpdateControlContext(0, &rules);
  EXPECT_FALSE(app.Active()) << "a free observer the rules give no cursor";
  rules.freeObserverCursor = true;
  CameraFrame::UpdateControlContext(0, &rules);
  EXPECT_TRUE(app.Active());
  carCamera->SetFreeObserverMode(false);
  CarCamera::SetDeveloperSwitch(nullptr);

  // Input the window layers left goes to the rules, which may consume it.
  const Event key(EVENT_KEY_DOWN);
  EXPECT_FALSE(CameraFrame::RouteGameInput(key, &rules));
  rules.consume = true;
  EXPECT_TRUE(CameraFrame::RouteGameInput(key, &rules));
  EXPECT_FALSE(CameraFrame::RouteGameInput(key, nullptr));
  SetCurrentCamera(nullptr);
  CameraFrame::StopCarCamera();
}

// Each frame counts under its camera mode (the photo and developer cameras included), a change of mode
// once, and a frame the car camera flies free as the free observer's.
TEST(CameraFrame, EachFrameCountsUnderItsCameraMode) {
  CoreStartup();
  GameAppBase app;
  CameraFrame::StartCarCamera();
  CarCamera* carCamera = CameraFrame::GetCarCamera();
  ASSERT_NE(carCamera, nullptr);
  MainViewCameras cameras;
  CameraFrame::SelectGameCamera(cameras, 0, nullptr);
  CameraFrame::AfterDeveloperCameras(0, 640, 400, nullptr);
  const CameraFrame::ModeFigures before = CameraFrame::CameraModeFigures();
  for (const u32 mode : {3u, 3u, 1u, 2u, 0u}) {
    CameraFrame::SelectGameCamera(cameras, mode, nullptr);
    CameraFrame::AfterDeveloperCameras(mode, 640, 400, nullptr);
  }
  const CameraFrame::ModeFigures& after = CameraFrame::CameraModeFigures();
  const u32 expected[4] = {1, 1, 1, 2};
  for (u32 m = 0; m < 4; ++m) EXPECT_EQ(after.modeFrames[m] - before.modeFrames[m], expected[m]) << "mode " << m;
  EXPECT_EQ(after.modeChanges - before.modeChanges, 4u) << "0 to 3, 3 to 1, 1 to 2 and back to 0";
  EXPECT_EQ(after.freeObserverFrames, before.freeObserverFrames);

  CarCamera::SetDeveloperSwitch([] { return true; });
  carCamera->SetFreeObserverMode(true);
  ASSERT_TRUE(carCamera->FreeObserverMode());
  CameraFrame::AfterDeveloperCameras(0, 640, 400, nullptr);
  EXPECT_EQ(CameraFrame::CameraModeFigures().freeObserverFrames, before.freeObserverFrames + 1);
  carCamera->SetFreeObserverMode(false);
  CarCamera::SetDeveloperSwitch(nullptr);
  SetCurrentCamera(nullptr);
  CameraFrame::StopCarCamera();
}

// The start-up gives the car camera the settings editor's developer switch: with it on the free
// observer may fly in any battle; stopping the camera takes the switch away.
TEST(CameraFrame, TheEditorsDeveloperSwitchReachesTheCarCamera) {
  ImGui::Context ui;
  ImGui::SetCurrentContext(&ui);
  CameraFrame::StartCarCamera();
  const CarCamera* camera = CameraFrame::GetCarCamera();
  ASSERT_NE(camera, nullptr);
  EXPECT_FALSE(camera->IsFreeObserverAllowed());
  ui.SetSwitch(StringView(CarCameraEditorWindow::kPanelSwitch), true);
  EXPECT_TRUE(CarCamera::DeveloperSwitchOn());
  EXPECT_TRUE(camera->IsFreeObserverAllowed());
  CameraFrame::StopCarCamera();
  EXPECT_FALSE(CarCamera::DeveloperSwitchOn());
  ImGui::SetCurrentContext(nullptr);
}

// The car camera's followed car and kill-cam killer are drawn at full detail while it shows them, and
// its reset reaches the stun effect's cue.
class CarCameraDetail : public entitytest::SceneFixture {};

TEST_F(CarCameraDetail, TheCameraForcesAndReleasesTheFullDetailOfWhatItShows) {
  models.Add("models/hull", 1, 1);
  entitytest::ModelEntity* car = CreateModelEntity();
  car->SetModel(entitytest::Name("models/hull"), SkinRequest{}, false);
  ASSERT_TRUE(car->HasMeshItem());
  const auto fullDetail = [&] { return scene.Meshes(SceneItemKind(car->m_sceneItem)).Record(car->m_sceneItem).forceFullDetail; };
  CameraFrame::StartCarCamera();
  const CarCameraEnvironment& env = CarCamera::Environment();
  ASSERT_NE(env.forceHighestLod, nullptr);
  env.forceHighestLod(car->Handle(), true);
  EXPECT_TRUE(fullDetail());
  env.forceHighestLod(0xFFFFFFFFu, false);  // a handle that names nothing changes nothing
  EXPECT_TRUE(fullDetail());
  env.forceHighestLod(car->Handle(), false);
  EXPECT_FALSE(fullDetail());
  EXPECT_EQ(env.stopStunCue, &StopStunSound) << "a reset stops the stun effect's cue";
  CameraFrame::StopCarCamera();
}

// The sniper source's camera-inside answer reaches the part's render item while the car camera runs.
TEST_F(CarCameraDetail, TheScopesCameraInsideAnswerReachesTheRenderItem) {
  models.Add("models/scope", 1, 1);
  entitytest::ModelEntity* scope = CreateModelEntity();
  scope->SetModel(entitytest::Name("models/scope"), SkinRequest{}, false);
  ASSERT_TRUE(scope->HasMeshItem());
  const auto inside = [&] {
    return scene.Meshes(SceneItemKind(scope->m_sceneItem)).Record(scope->m_sceneItem).cameraInside;
  };
  CameraFrame::StartCarCamera();
  ASSERT_NE(SniperModes().setCameraInside, nullptr);
  SniperModes().setCameraInside(*scope, true);
  EXPECT_TRUE(inside());
  SniperModes().setCameraInside(*scope, false);
  EXPECT_FALSE(inside());
  CameraFrame::StopCarCamera();
  EXPECT_EQ(SniperModes().setCameraInside, nullptr);
}

// The view volume of a camera at the origin looking along +z with a right angle of view: planes whose
// inner side holds what it sees, and the box of its corners.
TEST(CameraFrame, TheViewVolumeHoldsWhatTheCameraSees) {
  Camera camera;
  camera.position = Vec3(0, 0, 0);
  camera.target = Vec3(0, 0, 10);
  camera.up = Vec3(0, 1, 0);
  camera.fov = 1.5707964f;
  camera.aspect = 1.0f;
  camera.nearDistance = 1.0f;
  camera.farDistance = 100.0f;
  const CameraFrame::ViewVolume v = CameraFrame::CameraVolume(camera);
  const auto inside = [&](const Vec3& p) {
    for (const Vec4& plane : v.planes)
      if (plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w < -1e-3f) return false;
    return true;
  };
  EXPECT_TRUE(inside(Vec3(0, 0, 50)));
  EXPECT_TRUE(inside(Vec3(45, -45, 50)));
  for (const Vec3& p : {Vec3(0, 0, 0.5f), Vec3(0, 0, 150), Vec3(0, 0, -5), Vec3(60, 0, 50), Vec3(-60, 0, 50),
                        Vec3(0, 55, 50), Vec3(0, -55, 50)})
    EXPECT_FALSE(inside(p)) << p.x << " " << p.y << " " << p.z;
  EXPECT_NEAR(v.box.min.x, -100.0f, 1e-3f);
  EXPECT_NEAR(v.box.max.y, 100.0f, 1e-3f);
  EXPECT_NEAR(v.box.min.z, 1.0f, 1e-3f);
  EXPECT_NEAR(v.box.max.z, 100.0f, 1e-3f);
}

// The main scene's view answers the scene's nearest-viewer and in-sight questions while it shows the
// scene's current frame, and goes with the camera.
TEST(CameraFrame, TheMainSceneViewMeasuresFromTheFramesCamera) {
  Scene scene(StringView("CameraFrameViewScene"), {});
  Camera camera;
  camera.position = Vec3(10, 0, 0);
  camera.target = Vec3(10, 0, 10);
  camera.farDistance = 200.0f;
  const Vec3 ahead(10, 0, 40);
  EXPECT_EQ(scene.GetMinDistanceSqToActiveViews(ahead), FLT_MAX);
  CameraFrame::ShowMainSceneView(&scene, &camera);
  EXPECT_EQ(scene.ViewCount(), 1u);
  EXPECT_FLOAT_EQ(scene.GetMinDistanceSqToActiveViews(ahead), 1600.0f);
  EXPECT_TRUE(scene.IsBoxVisibleInActiveViews(ahead - Vec3(1, 1, 1), ahead + Vec3(1, 1, 1)));
  EXPECT_FALSE(scene.IsBoxVisibleInActiveViews(Vec3(9, -1, -41), Vec3(11, 1, -39)));
  // A frame the view did not show: no active view until the camera shows it again.
  scene.Update(0.0f, scene.FrameNumber() + 1);
  EXPECT_EQ(scene.GetMinDistanceSqToActiveViews(ahead), FLT_MAX);
  camera.position = Vec3(10, 0, 20);
  camera.target = Vec3(10, 0, 30);
  CameraFrame::ShowMainSceneView(&scene, &camera);
  EXPECT_EQ(scene.ViewCount(), 1u);
  EXPECT_FLOAT_EQ(scene.GetMinDistanceSqToActiveViews(ahead), 400.0f);
  CameraFrame::ShowMainSceneView(&scene, nullptr);
  EXPECT_EQ(scene.ViewCount(), 0u);
  EXPECT_EQ(scene.GetMinDistanceSqToActiveViews(ahead), FLT_MAX);
}
}  // namespace
}  // namespace Game_App_CameraFrame_test
