// The main view's cameras by mode: what each mode publishes, the free-fly movement and its
// acceleration, the orbit, orthographic and entity-relative cameras, the wheel and the presets.
#include "Game/Control/MainViewCameras.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace Game_Control_MainViewCameras_test {
namespace {
constexpr f32 kPi = 3.14159265358979f;

struct Cameras : ::testing::Test {
  void SetUp() override { SetCurrentCamera(nullptr); }
  void TearDown() override { SetCurrentCamera(nullptr); }
  MainViewCameras cams;
  CameraSettings settings;
};

void Place(Camera& c, const Vec3& eye, const Vec3& target) {
  c.SetPosition(eye);
  c.SetTarget(target);
  c.SetUp(Vec3(0, 1, 0));
}
}  // namespace

TEST(MainViewCamerasRules, TheToolFieldOfViewAndTheOrthographicDirection) {
  const struct { f32 horizontal, verticalDegrees; } fovs[] = {{80.0f, 55.35f}, {90.0f, 64.01f}, {0.0f, 0.0f}};
  for (const auto& c : fovs)
    EXPECT_NEAR(MainViewCameras::ToolVerticalFov(c.horizontal) * 180.0f / kPi, c.verticalDegrees, 0.02f)
        << c.horizontal;

  const struct {
    const char* text;
    Vec3 direction;
  } angles[] = {
      {"127 255 127 0", Vec3(0, 1, 0)},  // looking along the vertical axis
      {"255 127 127 0", Vec3(0, 0, 1)},  // z from the first number
      {"127 127 255 0", Vec3(1, 0, 0)},  // x from the third
      {"127 0 127 0", Vec3(0, -1, 0)},
  };
  for (const auto& a : angles) {
    const Vec3 d = MainViewCameras::DecodeOrthoViewAngle(StringView(a.text));
    EXPECT_NEAR(d.x, a.direction.x, 1e-5f) << a.text;
    EXPECT_NEAR(d.y, a.direction.y, 1e-5f) << a.text;
    EXPECT_NEAR(d.z, a.direction.z, 1e-5f) << a.text;
  }
}

TEST(MainViewCamerasRules, PresetsStopAtTenAtTheEndOrAtABadNumber) {
  MainViewCameras cams;
  std::string eleven;
  for (int i = 0; i < 11; ++i) eleven += std::to_string(i) + " 0 0 0, 0 0 0 1\n";
  EXPECT_EQ(cams.LoadPresets(StringView(eleven.c_str())), 10u);
  EXPECT_FLOAT_EQ(cams.PresetAt(9).position.x, 9.0f);

  EXPECT_EQ(cams.LoadPresets(StringView("{1 2 3 0} {0 0.7071068 0 0.7071068} {4 5 6 0}")), 2u);
  EXPECT_FLOAT_EQ(cams.PresetAt(0).rotation.y, 0.7071068f);
  EXPECT_FLOAT_EQ(cams.PresetAt(1).position.z, 6.0f);
  EXPECT_FLOAT_EQ(cams.PresetAt(1).rotation.w, 1.0f) << "an absent rotation is the identity";

  EXPECT_EQ(cams.LoadPresets(StringView("1 2 3 0 0 0 0 1 7 8 x 0")), 1u) << "the presets before a bad value stay";
  EXPECT_EQ(cams.LoadPresets(StringView("")), 0u);
}

TEST_F(Cameras, EachModePublishesItsCamera) {
  Place(cams.GameCamera(), Vec3(0, 5, -10), Vec3(0, 5, 0));
  const struct {
    u32 mode;
    Camera* camera;
  } table[] = {
      {0, &cams.GameCamera()},    {1, &cams.CopyCamera(0)},  {2, &cams.CopyCamera(0)},       {4, &cams.ReplayCamera()},
      {5, &cams.FreeCamera()},    {6, &cams.EntityCamera()}, {7, &cams.PlayerOrbitCamera()}, {9, &cams.OrbitCamera()},
      {10, &cams.OrbitCamera()},  {11, &cams.OrthoCamera()}, {12, &cams.OrbitCamera()},      {13, &cams.OrbitCamera()},
      {14, &cams.EntityCamera()},
  };
  u32 previous = 0;
  for (const auto& t : table) {
    ASSERT_TRUE(cams.Select(t.mode, previous, settings, false)) << t.mode;
    EXPECT_EQ(CurrentCamera(), t.camera) << t.mode;
    previous = t.mode;
  }
  Camera* before = CurrentCamera();
  EXPECT_TRUE(cams.Select(8, previous, settings, false));
  EXPECT_EQ(CurrentCamera(), before) << "mode 8 leaves the current camera";
  EXPECT_FALSE(cams.Select(15, 8, settings, false));
  EXPECT_EQ(CurrentCamera(), before) << "a mode above 14 changes nothing";

  // The copies hold the game camera; an orthographic one goes to the second.
  EXPECT_FLOAT_EQ(cams.CopyCamera(0).position.z, -10.0f);
  cams.GameCamera().orthographic = true;
  ASSERT_TRUE(cams.Select(0, 15, settings, false));
  ASSERT_TRUE(cams.Select(1, 0, settings, false));
  EXPECT_EQ(CurrentCamera(), &cams.CopyCamera(1));
}

// A developer or photo camera starts from the camera that renders, not from the game camera: moving
// from one developer mode to another, or into photo mode, keeps the pose flown to.
TEST_F(Cameras, TheDeveloperCamerasStartFromTheCurrentCamera) {
  Place(cams.GameCamera(), Vec3(0, 5, -10), Vec3(0, 5, 0));
  ASSERT_TRUE(cams.Select(0, 0, settings, false));
  ASSERT_TRUE(cams.Select(1, 0, settings, false));
  Place(cams.CopyCamera(0), Vec3(40, 8, 40), Vec3(40, 8, 50));  // flown away in mode 1
  ASSERT_TRUE(cams.Select(2, 1, settings, false));
  EXPECT_EQ(CurrentCamera(), &cams.CopyCamera(0));
  EXPECT_EQ(cams.CopyCamera(0).position, Vec3(40, 8, 40));
  ASSERT_TRUE(cams.Select(5, 2, settings, false));
  Place(cams.FreeCamera(), Vec3(-7, 3, 2), Vec3(-7, 3, 9));
  ASSERT_TRUE(cams.Select(3, 5, settings, false));
  EXPECT_EQ(cams.CopyCamera(0).position, Vec3(-7, 3, 2)) << "the photo camera starts at the free camera";
  ASSERT_TRUE(cams.Select(0, 3, settings, false));
  EXPECT_EQ(cams.GameCamera().position, Vec3(-7, 3, 2)) << "leaving photo mode gives back what was saved";
}

TEST_F(Cameras, LeavingModeThreeGivesTheGameCameraBackItsSnapshot) {
  Place(cams.GameCamera(), Vec3(1, 2, 3), Vec3(1, 2, 10));
  ASSERT_TRUE(cams.Select(3, 0, settings, false));
  Place(cams.GameCamera(), Vec3(50, 50, 50), Vec3(0, 0, 0));  // the game moved it meanwhile
  ASSERT_TRUE(cams.Select(0, 3, settings, false));
  EXPECT_EQ(cams.GameCamera().position, Vec3(1, 2, 3));
  EXPECT_EQ(cams.GameCamera().target, Vec3(1, 2, 10));
  // From another mode, nothing is given back.
  Place(cams.GameCamera(), Vec3(50, 50, 50), Vec3(0, 0, 0));
  ASSERT_TRUE(cams.Select(0, 1, settings, false));
  EXPECT_EQ(cams.GameCamera().position, Vec3(50, 50, 50));
}

TEST_F(Cameras, TheOrbitCameraStartsFromTheCurrentOneWithTheWorldUp) {
  Camera& game = cams.GameCamera();
  Place(game, Vec3(0, 10, -10), Vec3(0, 0, 0));
  game.SetUp(Vec3(0, 0.7071f, 0.7071f));
  ASSERT_TRUE(cams.Select(0, 0, settings, false));
  ASSERT_TRUE(cams.Select(9, 0, settings, false));
  EXPECT_EQ(cams.OrbitCamera().position, game.position);
  EXPECT_EQ(cams.OrbitCamera().up, Vec3(0, 1, 0)) << "eye and target differ in z";
  // Straight above the target the up vector is kept.
  Place(game, Vec3(0, 10, 0), Vec3(0, 0, 0));
  game.SetUp(Vec3(0, 0, 1));
  ASSERT_TRUE(cams.Select(0, 9, settings, false));
  ASSERT_TRUE(cams.Select(10, 0, settings, false));
  EXPECT_EQ(cams.OrbitCamera().up, Vec3(0, 0, 1));
}

// A fast key held for 0.9 s ramps the acceleration from 1 to 10; a normal key keeps it at 1. The axes
// are clamped to 1: the ramp alone makes a fast key faster.
TEST_F(Cameras, FreeFlyAcceleratesWhileAFastKeyIsHeld) {
  Place(cams.FreeCamera(), Vec3(0, 0, 0), Vec3(0, 0, 1));
  CameraFrameInput in;
  in.realDt = 1.0f / 60.0f;
  in.forward = 1.0f;
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(cams.Update(5, settings, in));
  EXPECT_FLOAT_EQ(cams.Acceleration(MainViewCameras::kFreeFamily), 1.0f);
  EXPECT_NEAR(cams.FreeCamera().position.z, settings.speed * 1.0f, 1e-3f) << "one second at cam_speed";

  in.forward = 2.0f;
  for (int i = 0; i < 54; ++i) cams.Update(5, settings, in);
  EXPECT_NEAR(cams.Acceleration(MainViewCameras::kFreeFamily), 10.0f, 1e-3f);
  EXPECT_FLOAT_EQ(cams.Acceleration(MainViewCameras::kReplayFamily), 1.0f) << "each family has its own";
  in.forward = 0.0f;
  cams.Update(5, settings, in);
  EXPECT_FLOAT_EQ(cams.Acceleration(MainViewCameras::kFreeFamily), 1.0f);

  // The game-time switch moves by the game's step (none while paused).
  const f32 z = cams.FreeCamera().position.z;
  settings.gameTimer = true;
  in.forward = 1.0f;
  in.gameDt = 0.0f;
  cams.Update(5, settings, in);
  EXPECT_FLOAT_EQ(cams.FreeCamera().position.z, z);
}

TEST_F(Cameras, TheEntityModesNeedAPlayerEntity) {
  CameraFrameInput in;
  in.realDt = 1.0f / 60.0f;
  for (u32 mode : {6u, 7u, 14u}) EXPECT_FALSE(cams.Update(mode, settings, in)) << mode;
  Transform player = Transform::Identity();
  player.position = Vec3(100, 0, 0);
  in.player = &player;
  settings.resetCurrent = true;
  ASSERT_TRUE(cams.Update(6, settings, in));
  EXPECT_NEAR(cams.EntityCamera().position.x, 100.0f, 1e-4f);
  EXPECT_NEAR(cams.EntityCamera().position.y, 10.0f, 1e-4f);
  EXPECT_NEAR(cams.EntityCamera().position.z, 10.0f, 1e-4f);
  const Vec3 look = cams.EntityCamera().Forward();
  EXPECT_NEAR(look.y, -0.7071f, 1e-3f) << "looking at the entity";
  EXPECT_NEAR(look.z, -0.7071f, 1e-3f);

  ASSERT_TRUE(cams.Update(7, settings, in));
  EXPECT_NEAR((cams.PlayerOrbitCamera().position - player.position).Length(), 100.0f, 1e-3f);
  const Vec3 toEntity = (player.position - cams.PlayerOrbitCamera().position).Normalized();
  const Vec3 view = cams.PlayerOrbitCamera().Forward();
  EXPECT_NEAR(Dot(view, toEntity), 1.0f, 1e-3f) << "after the reset the player-orbit camera looks at the entity";
}

TEST_F(Cameras, TheWheelScalesTheOrthographicViewAndShortensThePlayerOrbit) {
  const struct { f32 wheel, factor; } table[] = {{1.0f, 1.05f}, {-1.0f, 1.0f / 1.05f}, {0.0f, 1.0f}, {2.0f, 2.1f}};
  for (const auto& t : table) EXPECT_NEAR(cams.OnWheel(11, t.wheel, 1.0f, 800, 600), t.factor, 1e-5f) << t.wheel;
  for (int i = 0; i < 200; ++i) cams.OnWheel(7, 1.0f, 1.0f, 0, 0);
  EXPECT_FLOAT_EQ(cams.PlayerOrbitDistance(), 1.0f) << "never below 1";
}

TEST_F(Cameras, TheOrthographicCameraLooksAtTheOrbitTarget) {
  Place(cams.OrbitCamera(), Vec3(0, 5, -20), Vec3(3, 0, 4));
  settings.orthoViewDirection = MainViewCameras::DecodeOrthoViewAngle(StringView("127 255 127 0"));
  settings.orthoScaleFactor = 2.0f;
  CameraFrameInput in;
  in.uiWidth = 800;
  in.uiHeight = 400;
  ASSERT_TRUE(cams.Update(11, settings, in));
  const Camera& o = cams.OrthoCamera();
  EXPECT_TRUE(o.orthographic);
  EXPECT_NEAR(o.position.x, 3.0f, 1e-4f);
  EXPECT_NEAR(o.position.z, 4.0f, 1e-4f);
  EXPECT_NEAR(o.position.y, 0.5f * cams.OrbitCamera().farDistance, 1e-2f);
  EXPECT_NEAR(o.Forward().y, -1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(o.orthoWidth, 1600.0f);
  EXPECT_FLOAT_EQ(o.orthoHeight, 800.0f);
  EXPECT_FLOAT_EQ(o.aspect, 2.0f);
}

// The mouse in the orbit mode turns the eye about the target and dollies towards it; the tool camera
// turns about its eye and pans with the middle button.
TEST_F(Cameras, TheMouseOrbitsDolliesTurnsAndPans) {
  const f32 sens = settings.mouseSensitivity;
  Place(cams.OrbitCamera(), Vec3(0, 0, -10), Vec3(0, 0, 0));
  CameraFrameInput in;
  in.realDt = 1.0f / 60.0f;
  in.rightButton = true;
  in.mouseX = (kPi / 2) / sens;
  ASSERT_TRUE(cams.Update(9, settings, in));
  const Camera& orbit = cams.OrbitCamera();
  EXPECT_NEAR(std::fabs(orbit.position.x), 10.0f, 1e-3f) << "a quarter turn about the vertical axis";
  EXPECT_NEAR(orbit.position.z, 0.0f, 1e-3f);
  EXPECT_EQ(orbit.target, Vec3(0, 0, 0));

  Place(cams.OrbitCamera(), Vec3(0, 0, -10), Vec3(0, 0, 0));
  in = CameraFrameInput();
  in.leftButton = true;
  in.mouseY = 0.5f / sens;  // half the distance
  cams.Update(9, settings, in);
  EXPECT_NEAR(orbit.position.z, -5.0f, 1e-3f);
  settings.mouseInverseY = true;
  cams.Update(9, settings, in);
  EXPECT_NEAR(orbit.position.z, -7.5f, 1e-3f) << "inverted: half of the new distance back";
  settings.mouseInverseY = false;

  Place(cams.OrbitCamera(), Vec3(0, 0, 0), Vec3(0, 0, 10));
  in = CameraFrameInput();
  in.rightButton = true;
  in.mouseX = (kPi / 2) / sens;
  cams.Update(10, settings, in);
  EXPECT_EQ(orbit.position, Vec3(0, 0, 0)) << "the tool camera turns about its eye";
  EXPECT_NEAR(std::fabs(orbit.target.x), 5.0f, 1e-3f);

  Place(cams.OrbitCamera(), Vec3(0, 0, 0), Vec3(0, 0, 10));
  in = CameraFrameInput();
  in.middleButton = true;
  in.mouseX = 10.0f;
  in.mouseY = 20.0f;
  cams.Update(12, settings, in);
  EXPECT_NEAR(orbit.position.x, 1.0f, 1e-4f) << "panned by a tenth of the movement";
  EXPECT_NEAR(orbit.position.y, -2.0f, 1e-4f);
  EXPECT_NEAR(orbit.target.z, 10.0f, 1e-4f);
}

// Mode 13 glides: the focus moves with the input at once, the eye and the view follow it by twice the
// step; turning is limited to 200 degrees a second and the pitch to 85 degrees either way.
TEST_F(Cameras, TheSmoothFreeCameraFollowsItsFocusAndTurnsWithinItsLimits) {
  Camera start;
  Place(start, Vec3(0, 0, 0), Vec3(0, 0, 10));
  SetCurrentCamera(&start);
  ASSERT_TRUE(cams.Select(13, 0, settings, false));
  ASSERT_EQ(CurrentCamera(), &cams.OrbitCamera());
  EXPECT_NEAR(cams.SmoothTargetYaw(), 0.0f, 1e-4f);

  settings.speed = 10.0f;
  CameraFrameInput in;
  in.realDt = 0.1f;
  in.forward = 1.0f;  // one unit along the view per step
  ASSERT_TRUE(cams.Update(13, settings, in));
  EXPECT_NEAR(cams.SmoothFocus().z, 1.0f, 1e-4f);
  EXPECT_NEAR(cams.OrbitCamera().position.z, 0.2f, 1e-4f) << "the eye covers twice the step of the gap";
  in.forward = 0.0f;
  in.padRaise = true;
  ASSERT_TRUE(cams.Update(13, settings, in));
  EXPECT_NEAR(cams.SmoothFocus().y, 1.0f, 1e-4f) << "RS raises the focus";

  // A huge mouse turn with the right button is held to 200 degrees a second; the pitch stops at 85.
  in.padRaise = false;
  in.rightButton = true;
  in.mouseX = 1000.0f;
  in.mouseY = -1000.0f;  // vertical movement is negated: up
  ASSERT_TRUE(cams.Update(13, settings, in));
  EXPECT_NEAR(cams.SmoothTargetYaw(), 20.0f, 1e-3f);
  EXPECT_NEAR(cams.SmoothTargetPitch(), 20.0f, 1e-3f);
  for (int i = 0; i < 10; ++i) cams.Update(13, settings, in);
  EXPECT_NEAR(cams.SmoothTargetPitch(), 85.0f, 1e-3f);
  EXPECT_GE(cams.SmoothTargetYaw(), -180.0f);
  EXPECT_LE(cams.SmoothTargetYaw(), 180.0f) << "the target yaw stays within a turn";

  // A step of half a second or more jumps the eye onto the focus.
  in = CameraFrameInput();
  in.realDt = 0.5f;
  ASSERT_TRUE(cams.Update(13, settings, in));
  EXPECT_NEAR(cams.OrbitCamera().position.z, cams.SmoothFocus().z, 1e-4f);
  EXPECT_NEAR(cams.OrbitCamera().position.y, cams.SmoothFocus().y, 1e-4f);
  const Vec3 look = cams.OrbitCamera().Forward();
  EXPECT_NEAR(std::asin(look.y) * 180.0f / kPi, 85.0f, 0.05f) << "and the view reaches its target pitch";
  EXPECT_GT(cams.OrbitCamera().up.y, 0.0f) << "with the world up";
}

// Mode 9 following an entity keeps the orbit relative to it: 20 back along the view from the entity,
// moved with it, and with the fixed angle turned as the entity turns.
TEST_F(Cameras, TheOrbitCameraFollowsTheNamedEntity) {
  Camera start;
  Place(start, Vec3(5, 0, -3), Vec3(5, 0, 7));  // looking along +z
  SetCurrentCamera(&start);
  settings.orbitFollowEntity = true;
  ASSERT_TRUE(cams.Select(9, 0, settings, false));
  Transform entity = Transform::Identity();
  entity.position = Vec3(100, 0, 0);
  CameraFrameInput in;
  in.realDt = 1.0f / 60.0f;
  in.followed = &entity;
  ASSERT_TRUE(cams.Update(9, settings, in));
  const Camera& orbit = cams.OrbitCamera();
  EXPECT_NEAR(orbit.target.x, 100.0f, 1e-4f);
  EXPECT_NEAR(orbit.position.x, 100.0f, 1e-4f);
  EXPECT_NEAR(orbit.position.z, -20.0f, 1e-4f);

  entity.position = Vec3(110, 0, 5);
  ASSERT_TRUE(cams.Update(9, settings, in));
  EXPECT_NEAR(orbit.position.x, 110.0f, 1e-4f) << "the orbit moves with the entity";
  EXPECT_NEAR(orbit.position.z, -15.0f, 1e-4f);

  // Without the fixed angle a turning entity leaves the view where it is; with it, the view turns along.
  entity.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), kPi / 2);
  ASSERT_TRUE(cams.Update(9, settings, in));
  EXPECT_NEAR(orbit.position.z, -15.0f, 1e-4f);
  settings.orbitFixEntityAngle = true;
  entity.rotation = Quat::Identity();
  ASSERT_TRUE(cams.Select(9, 0, settings, false));
  ASSERT_TRUE(cams.Update(9, settings, in));  // the angle is taken here
  entity.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), kPi / 2);
  ASSERT_TRUE(cams.Update(9, settings, in));
  EXPECT_NEAR(std::fabs(orbit.position.x - 110.0f), 20.0f, 1e-3f) << "a quarter turn with the entity";
  EXPECT_NEAR(orbit.position.z, 5.0f, 1e-3f);

  // An entity that is gone leaves the camera where it was; the mouse orbits it in place.
  const Vec3 before = orbit.position;
  in.followed = nullptr;
  ASSERT_TRUE(cams.Update(9, settings, in));
  EXPECT_EQ(orbit.position, before);
}

// The replay camera turns with the right stick as it does with the mouse (stick right as the mouse
// moving right, stick up as the mouse moving up the screen), unless the free cameras ignore the gamepad;
// the left stick and the triggers fly it.
TEST_F(Cameras, TheGamepadTurnsAndFliesTheReplayCameraUnlessIgnored) {
  const auto forwardAfter = [](const CameraSettings& s, const CameraFrameInput& in) {
    MainViewCameras fresh;
    Place(fresh.ReplayCamera(), Vec3(0, 0, 0), Vec3(0, 0, 10));
    EXPECT_TRUE(fresh.Update(4, s, in));
    return fresh.ReplayCamera().Forward();
  };
  CameraSettings s;
  CameraFrameInput stick;
  stick.realDt = 0.1f;
  CameraFrameInput mouse = stick;
  mouse.rightButton = true;
  const struct {
    f32 lookX, lookY, mouseX, mouseY;
  } turns[] = {{1.0f, 0.0f, 20.0f, 0.0f}, {0.0f, 1.0f, 0.0f, -20.0f}, {-1.0f, -1.0f, -20.0f, 20.0f}};
  for (const auto& t : turns) {
    stick.padLookX = t.lookX;
    stick.padLookY = t.lookY;
    mouse.mouseX = t.mouseX;
    mouse.mouseY = t.mouseY;
    const Vec3 byStick = forwardAfter(s, stick), byMouse = forwardAfter(s, mouse);
    EXPECT_GT(std::fabs(byStick.x) + std::fabs(byStick.y), 1e-3f) << t.lookX << " " << t.lookY;
    EXPECT_GT(byStick.x * byMouse.x + byStick.y * byMouse.y, 0.0f) << t.lookX << " " << t.lookY;
  }
  CameraFrameInput fly = stick;
  fly.padLookX = fly.padLookY = 0.0f;
  fly.padForward = 1.0f;
  fly.padUp = 1.0f;
  MainViewCameras flying;
  Place(flying.ReplayCamera(), Vec3(0, 0, 0), Vec3(0, 0, 10));
  ASSERT_TRUE(flying.Update(4, s, fly));
  EXPECT_NEAR(flying.ReplayCamera().position.z, s.speed * 0.1f, 1e-4f);
  EXPECT_NEAR(flying.ReplayCamera().position.y, s.speed * 0.1f, 1e-4f);

  s.freeIgnoreGamepad = true;
  fly.padLookX = fly.padLookY = 1.0f;
  MainViewCameras ignoring;
  Place(ignoring.ReplayCamera(), Vec3(0, 0, 0), Vec3(0, 0, 10));
  ASSERT_TRUE(ignoring.Update(4, s, fly));
  EXPECT_EQ(ignoring.ReplayCamera().position, Vec3(0, 0, 0));
  EXPECT_NEAR(ignoring.ReplayCamera().Forward().z, 1.0f, 1e-6f);
}

// While a player is spectated the entity-relative camera turns towards the point 200 along its view:
// a fresh record takes step / (smoothing time − age) of the turn, an old one the whole turn; without
// one the mouse turns it.
TEST_F(Cameras, TheEntityCameraTurnsTowardsTheSpectatedPlayersPointOfView) {
  Transform player = Transform::Identity();
  CameraFrameInput in;
  in.realDt = 0.05f;
  in.player = &player;
  settings.resetCurrent = true;
  ASSERT_TRUE(cams.Update(6, settings, in));
  settings.resetCurrent = false;
  const Vec3 eye = cams.EntityCamera().position;  // (0, 10, 10)
  const Vec3 before = cams.EntityCamera().Forward();

  SpectatedView view;
  view.position = Vec3(200, 10, 10);
  view.direction = Vec3(0, 0, 1);
  const Vec3 wanted = (view.position + view.direction * 200.0f - eye).Normalized();
  // A fresh record: a third of the smoothing time passes, so part of the way (the spherical
  // interpolation of the rotations, not exactly a third of the angle); an old one: all the way.
  const struct {
    f32 age;
    bool whole;
  } cases[] = {{0.0f, false}, {0.1f, true}, {0.2f, true}};
  for (const auto& c : cases) {
    MainViewCameras fresh;
    CameraSettings s;
    s.resetCurrent = true;
    CameraFrameInput first = in;
    ASSERT_TRUE(fresh.Update(6, s, first));
    s.resetCurrent = false;
    view.age = c.age;
    CameraFrameInput next = in;
    next.spectated = &view;
    next.rightButton = true;  // the mouse does nothing while a player is spectated
    next.mouseX = 500.0f;
    ASSERT_TRUE(fresh.Update(6, s, next));
    const Vec3 f = fresh.EntityCamera().Forward();
    if (c.whole) {
      EXPECT_NEAR(Dot(f, wanted), 1.0f, 1e-4f) << "age " << c.age;
    } else {
      const f32 total = std::acos(std::fmin(1.0f, Dot(before, wanted)));
      const f32 turned = std::acos(std::fmin(1.0f, Dot(before, f)));
      EXPECT_GT(turned / total, 0.2f);
      EXPECT_LT(turned / total, 0.5f);
      EXPECT_GT(Dot(f, wanted), Dot(before, wanted)) << "closer";
      EXPECT_LT(Dot(f, wanted), 0.999f) << "not there yet";
    }
  }
  // Without a spectated player the mouse turns it.
  in.rightButton = true;
  in.mouseX = 100.0f;
  ASSERT_TRUE(cams.Update(6, settings, in));
  EXPECT_GT(std::fabs(cams.EntityCamera().Forward().x - before.x), 1e-3f);
}

// During playback the replay camera is placed at the followed animation's pose, whatever the input did.
TEST_F(Cameras, TheReplayCameraTakesTheFollowedAnimationsPose) {
  Place(cams.ReplayCamera(), Vec3(0, 0, 0), Vec3(0, 0, 1));
  CameraAnimationPose pose;
  pose.position = Vec3(5, 6, 7);
  pose.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), kPi / 2);
  pose.fov = kPi / 2;
  CameraFrameInput in;
  in.realDt = 0.1f;
  in.forward = 1.0f;
  in.replaying = true;
  in.replayAnimation = &pose;
  ASSERT_TRUE(cams.Update(4, settings, in));
  EXPECT_EQ(cams.ReplayCamera().position, Vec3(5, 6, 7));
  EXPECT_NEAR(cams.ReplayCamera().Forward().x, 1.0f, 1e-4f);
  EXPECT_NEAR(cams.ReplayCamera().fov, MainViewCameras::ToolVerticalFov(90.0f), 1e-5f);
  in.replayAnimation = nullptr;
  ASSERT_TRUE(cams.Update(4, settings, in));
  EXPECT_GT(cams.ReplayCamera().position.x, 5.5f) << "without one the camera flies on from there";
}

// The follow needs a replay that plays and is not paused, and an animation for its time.
TEST(MainViewCamerasRules, TheReplayFollowsItsAnimationOnlyWhilePlayingAndNotPaused) {
  CameraAnimations list;
  CameraAnimation path;
  CameraAnimationKey a, b;
  b.time = 10.0f;
  b.position = Vec3(10, 0, 0);
  path.keys.PushBack(a);
  path.keys.PushBack(b);
  path.forReplays = true;
  list.SetCurrent(list.Add(path));
  const struct {
    bool list, replaying;
    f32 timeScale;
    bool follows;
  } cases[] = {{true, true, 1.0f, true},
               {true, true, 0.5f, true},
               {true, true, 0.0f, false},
               {true, false, 1.0f, false},
               {false, true, 1.0f, false}};
  for (const auto& c : cases) {
    CameraAnimationPose pose;
    EXPECT_EQ(FollowedReplayAnimation(c.list ? &list : nullptr, c.replaying, c.timeScale, 5.0, pose), c.follows)
        << c.list << c.replaying << c.timeScale;
    if (c.follows) {
      EXPECT_NEAR(pose.position.x, 5.0f, 1e-4f);
    }
  }
}
}  // namespace Game_Control_MainViewCameras_test
