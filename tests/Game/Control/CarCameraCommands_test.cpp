// The car camera's commands and camera helpers: zoom steps within the back offset's range, the debug
// shake's defaults, the free observer flags only under the car camera, the stick response and fovs.
#include <gtest/gtest.h>

#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Console/CmdArgs.h"
#include "Engine/Input/GamepadPads.h"
#include "Engine/Renderer/TestSquareModel.h"
#include "Game/Control/CarCamera.h"
#include "Game/Control/CarCameraCommands.h"
#include "Game/Control/CarController.h"
#include "Game/Control/ControlContext.h"
#include "Game/Entity/GamepadLayouts.h"

namespace Game_Control_CarCameraCommands_test {
namespace {
// The variable the zoom writes, as the client declares it (this test binary has no client register).
CVar cam_carUserBackOffset("cam_carUserBackOffset", "2.5", -4.0f, 2.5f, 0);
CVar* Offset() { return &cam_carUserBackOffset; }

bool g_current = true;
bool g_zoom = true;

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    CVarRegistry::Init();
    g_current = g_zoom = true;
    CarCameraCommandHooks& h = CarCameraCommands::Hooks();
    h.carCameraCurrent = [] { return g_current; };
    h.zoomAllowed = [] { return g_zoom; };
    Offset()->SetFloat(2.5f);
  }
  void TearDown() override { CarCameraCommands::Hooks() = CarCameraCommandHooks(); }
  void Run(const char* line) {
    CmdArgs args{StringView(line)};
    CarCameraCommands::Handle(args);
  }
  CarCamera camera;
};

TEST_F(Commands, ZoomStepsAndStopsAtTheRange) {
  Run("cam_carFarther");
  EXPECT_EQ(Offset()->Float(), 2.5f) << "at the maximum";
  Run("cam_carCloser");
  EXPECT_NEAR(Offset()->Float(), 2.5f - 3.3f, 1e-5f);
  Run("cam_carCloser");
  EXPECT_EQ(Offset()->Float(), -4.0f) << "held to the minimum";
  Run("cam_carCloser");
  EXPECT_EQ(Offset()->Float(), -4.0f);
  g_zoom = false;
  Run("cam_carFarther");
  EXPECT_EQ(Offset()->Float(), -4.0f) << "not in the normal driving state";
}

TEST_F(Commands, ShakeDefaultsAndObserverFlags) {
  Run("cam_carShakeDbgOnce");
  EXPECT_EQ(camera.ShakeStrength(), 100.0f);
  EXPECT_FLOAT_EQ(camera.ShakeDuration(), 0.1f);
  EXPECT_NEAR(camera.ShakeDirection().Length(), 1.0f, 1e-5f);
  Run("cam_carShakeDbgOnce 50");
  EXPECT_EQ(camera.ShakeStrength(), 50.0f);
  EXPECT_FLOAT_EQ(camera.ShakeDuration(), 0.1f);

  Run("+cam_freeObserverModeFwd");
  EXPECT_TRUE(camera.ObserverFlagHeld(CarCamera::kForward));
  Run("-cam_freeObserverModeFwd");
  EXPECT_FALSE(camera.ObserverFlagHeld(CarCamera::kForward));
  // Refused without a permission; the developer switch allows it.
  Run("cam_freeObserverMode");
  EXPECT_FALSE(camera.FreeObserverMode());
  CarCamera::SetDeveloperSwitch([] { return true; });
  Run("cam_freeObserverMode");
  EXPECT_TRUE(camera.FreeObserverMode());
  g_current = false;  // a cinematic owns the camera
  Run("+cam_freeObserverModeFast");
  EXPECT_FALSE(camera.ObserverFlagHeld(CarCamera::kFast));
  Run("cam_freeObserverMode");
  EXPECT_TRUE(camera.FreeObserverMode());
  CarCamera::SetDeveloperSwitch(nullptr);
  // The reset works whenever a car camera exists.
  camera.SetFollowedVehicle(5);
  Run("car_resetCamera");
  EXPECT_EQ(camera.FollowedVehicle(), CarCamera::kInvalidHandle);
}

TEST(CameraHelpers, StickResponseAverageAndFov) {
  const StickBoost none{false};
  EXPECT_EQ(ApplyStickResponse(Vec2(0.1f, 0.0f), 0.15f, none).x, 0.0f);
  EXPECT_NEAR(ApplyStickResponse(Vec2(1.0f, 0.0f), 0.15f, none).x, 1.0f, 1e-6f);
  EXPECT_NEAR(ApplyStickResponse(Vec2(-0.575f, 0.0f), 0.15f, none).x, -0.5f, 1e-6f);
  EXPECT_EQ(ApplyStickResponse(Vec2(1.0f, 1.0f), 1.0f, none).y, 0.0f);
  // A finished boost pushes x onto the circle of its magnitude.
  StickBoost boost;
  boost.started = true;
  boost.gameTime = 5.0;
  boost.endTime = 4.0;
  boost.magnitude = 1.5f;
  EXPECT_NEAR(ApplyStickResponse(Vec2(1.0f, 0.0f), 0.0f, boost).x, 1.5f, 1e-5f);

  const f32 values[] = {1.0f, 2.0f, 6.0f};
  EXPECT_EQ(AverageOfFloats(values, 3), 3.0f);
  EXPECT_EQ(AverageOfFloats(values, 0), 0.0f);

  EXPECT_NEAR(CarCameraVerticalFov(80.0f, 80.0f, 0.0f, 0.0f), 2.0f * std::atan(0.625f * std::tan(0.6981317f)), 1e-6f);
  ViewFovInputs in;
  in.fovA2 = in.fovB2 = 100.0f;
  in.secondaryAim = true;
  EXPECT_NEAR(CarCameraViewFov(in), CarCameraVerticalFov(100.0f, 100.0f, 0.0f, 0.0f), 1e-6f);
  in.dynamicFov = false;
  in.offset = 10.0f;
  EXPECT_NEAR(CarCameraViewFov(in), 2.0f * std::atan(0.625f * std::tan(10.0f * 0.008726647f)), 1e-6f);
}

// The camera's ray meets a placed model where its scaled, turned square lies, else stops at 100 m.
TEST(CameraHelpers, ARayMeetsThePlacedModelOrEndsAHundredMetresOut) {
  TestSquareModel square;
  Transform placed = Transform::Identity();
  placed.position = Vec3(0, 0, 10);
  placed.scale = Vec3(3, 3, 3);
  Transform turned = placed;  // a quarter turn about the vertical: the square faces along x
  turned.rotation = Quat(0.0f, std::sin(0.7853982f), 0.0f, std::cos(0.7853982f));
  Transform distant = placed;
  distant.position = Vec3(0, 0, 150);
  const Vec3 ahead(0, 0, 1);
  const struct {
    const char* what;
    const Transform* frame;
    Vec3 origin;
    Vec3 point;
  } cases[] = {
      {"inside the scaled square", &placed, {2, 0, 0}, {2, 0, 10}},
      {"beside it", &placed, {4, 0, 0}, {4, 0, 100}},
      {"edge on after the turn", &turned, {2, 0, 0}, {2, 0, 100}},
      {"beyond the reach", &distant, {0, 0, 0}, {0, 0, 100}},
  };
  for (const auto& c : cases) {
    const Vec3 p = RayToModelPoint(square.model, *c.frame, c.origin, ahead);
    EXPECT_NEAR(p.x, c.point.x, 1e-4f) << c.what;
    EXPECT_NEAR(p.y, c.point.y, 1e-4f) << c.what;
    EXPECT_NEAR(p.z, c.point.z, 1e-4f) << c.what;
  }
}

// The look action is read where the active layout binds it, and a look stick that the quick-message
// wheel picks with stays silent while the wheel is open and for the delay after it closes.
TEST(CameraHelpers, TheCameraStickReadsTheLookBindingAndWaitsForTheQuickMessageWheel) {
  CVarRegistry::Init();
  GamepadLayouts::ResetToDefaults();
  const CVar* carLayout = CVar::Find("car_gamepadLayout");
  const CVar* delay = CVar::Find("cl_afterQuickMsgWndStickDelay");
  ASSERT_NE(carLayout, nullptr);
  ASSERT_NE(delay, nullptr);
  ASSERT_GT(carLayout->Int(), 0);
  ASSERT_FLOAT_EQ(delay->Float(), 0.3f);
  const u32 layout = u32(carLayout->Int() - 1);
  const auto bindLook = [layout](GamepadSlot slot) {
    GamepadLayouts::Bind(u32(GamepadControlMode::CarController), layout, u32(slot), u32(GamepadAction::Camera));
  };
  GamepadState pad;
  pad.provider = GamepadState::PROVIDER_XINPUT;
  pad.lx = 0.25f;
  pad.ly = -0.5f;
  pad.rx = 0.75f;
  pad.ry = 0.5f;
  pad.lt = 0.4f;
  pad.buttons = 1u << PAD_A;
  CarController wheel;  // the local controller: its wheel closed at t = 10
  wheel.quickMsgCloseTime = 10.0;

  struct Case {
    const char* what;
    GamepadSlot look;  // the car layout's look binding (StickRight: the default)
    u32 context;
    f64 now;
    bool wheelOpen;
    f32 x, y;
  } const cases[] = {
      {"the default right stick", GamepadSlot::StickRight, CONTROL_CONTEXT_CAR, 11.0, false, 0.75f, 0.5f},
      {"observing uses the car layout", GamepadSlot::StickRight, CONTROL_CONTEXT_OBSERVER, 11.0, false, 0.75f, 0.5f},
      {"helicopter look on its own right stick", GamepadSlot::StickLeft, CONTROL_CONTEXT_HELICOPTER, 10.1, true, 0.75f,
       0.5f},
      {"on foot: silent", GamepadSlot::StickRight, CONTROL_CONTEXT_CHARACTER, 11.0, false, 0.0f, 0.0f},
      {"the wheel never holds the right stick", GamepadSlot::StickRight, CONTROL_CONTEXT_CAR, 10.1, true, 0.75f, 0.5f},
      {"a trigger gives its value", GamepadSlot::KeyLT, CONTROL_CONTEXT_CAR, 11.0, false, 0.4f, 0.4f},
      {"a pressed button gives 1", GamepadSlot::KeyA, CONTROL_CONTEXT_CAR, 11.0, false, 1.0f, 1.0f},
      {"a released button gives 0", GamepadSlot::KeyB, CONTROL_CONTEXT_CAR, 11.0, false, 0.0f, 0.0f},
      {"the left stick with the wheel shut long ago", GamepadSlot::StickLeft, CONTROL_CONTEXT_CAR, 10.35, false, 0.25f,
       -0.5f},
      {"the left stick while the wheel is open", GamepadSlot::StickLeft, CONTROL_CONTEXT_CAR, 12.0, true, 0.0f, 0.0f},
      {"the left stick just after the wheel closed", GamepadSlot::StickLeft, CONTROL_CONTEXT_CAR, 10.25, false, 0.0f,
       0.0f},
  };
  for (const Case& c : cases) {
    bindLook(c.look);
    wheel.quickMsgOpen = c.wheelOpen;
    const Vec2 v = ReadCameraStick(&pad, c.context, &wheel, c.now);
    EXPECT_FLOAT_EQ(v.x, c.x) << c.what;
    EXPECT_FLOAT_EQ(v.y, c.y) << c.what;
  }
  bindLook(GamepadSlot::StickRight);
  wheel.quickMsgOpen = false;
  EXPECT_FLOAT_EQ(ReadCameraStick(&pad, CONTROL_CONTEXT_CAR, nullptr, 10.1).x, 0.75f) << "no controller";
  GamepadState unplugged = pad;
  unplugged.provider = GamepadState::PROVIDER_NONE;
  EXPECT_EQ(ReadCameraStick(&unplugged, CONTROL_CONTEXT_CAR, &wheel, 11.0).x, 0.0f);
  EXPECT_EQ(ReadCameraStick(nullptr, CONTROL_CONTEXT_CAR, &wheel, 11.0).x, 0.0f);
  // A wheel that never closed holds nothing once it is shut.
  CarController fresh;
  bindLook(GamepadSlot::StickLeft);
  EXPECT_FLOAT_EQ(ReadCameraStick(&pad, CONTROL_CONTEXT_CAR, &fresh, 0.1).x, 0.25f);
  GamepadLayouts::ResetToDefaults();
}
}  // namespace
}  // namespace Game_Control_CarCameraCommands_test
