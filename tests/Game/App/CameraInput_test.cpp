// The application's cameras read the frame's copy of the input layer's pads.
#include <gtest/gtest.h>

#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Input/FakeGamepadPads.h"
#include "Engine/Input/Gamepads.h"
#include "Game/App/CameraFrame.h"
#include "Game/App/GameApp.h"
#include "Game/Control/CarCamera.h"
#include "Game/Control/ControlContext.h"
#include "Game/GameTestSupport.h"

namespace Game_App_CameraInput_test {
namespace {
// Pads, frame delta, camera mode and current camera are state shared by the whole process, so
// SetUp puts known values in place and TearDown undoes them for the next test.
class CameraInput : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureGameConsole();
    m_mode = CVar::Find("cam_mode");
    ASSERT_NE(m_mode, nullptr);
    m_savedDelta = g_FrameTimer.realDelta;
    g_FrameTimer.realDelta = 0.1f;
    pads.xPlugged[0] = true;
    // The fake goes in before the reset and the check, so that the check is the one that finds pad
    // 0 plugged in.
    GamepadPads::Install(&pads);
    Gamepads::Get().Reset();
    Gamepads::Get().CheckXInputPads(0.0);
  }
  void TearDown() override {
    m_mode->ResetToDefault();
    g_FrameTimer.realDelta = m_savedDelta;
    Gamepads::Get().Reset();
    // The installed pointer refers to a member of this fixture and must be dropped before the
    // fixture is destroyed.
    GamepadPads::Install(nullptr);
    SetCurrentCamera(nullptr);
  }
  // One frame as the client runs it: the poll, the copy, the camera update.
  void Frame(GameAppBase& app, f64 now) {
    // The order matters: a pad value set just before this call passes through the poll and the
    // copy and reaches the camera in the same frame.
    Gamepads::Get().PollGamepads(now);
    app.CopyInputState(Gamepads::Get());
    app.UpdateCamera();
  }
  FakeGamepadPads pads;
  CVar* m_mode = nullptr;
  f32 m_savedDelta = 0.0f;
};

TEST_F(CameraInput, TheSticksTriggersAndThumbButtonsReachTheCameras) {
  GameAppBase app;
  m_mode->SetInt(4);
  Camera& replay = app.Cameras().ReplayCamera();
  // From the origin, looking along +z with +y up, forward flight shows in z alone and lift in y
  // alone, so each input has its own check.
  replay.SetPosition(Vec3(0, 0, 0));
  replay.SetTarget(Vec3(0, 0, 10));
  replay.SetUp(Vec3(0, 1, 0));
  pads.x[0].ly = 32767;          // the left stick forward
  pads.x[0].rightTrigger = 255;  // up
  Frame(app, 0.01);
  EXPECT_GT(replay.position.z, 0.5f) << "the left stick flies it forward";
  EXPECT_GT(replay.position.y, 0.5f) << "the right trigger over the left one lifts it";
  // Clearing the whole pad releases the left stick and the trigger, which leaves the right stick
  // as the only input of the next frame.
  pads.x[0] = XInputPadData{};
  pads.x[0].rx = 32767;
  const Vec3 before = replay.Forward();
  Frame(app, 0.02);
  EXPECT_GT(std::fabs(replay.Forward().x - before.x), 1e-3f) << "the right stick turns it";

  // The smooth free camera's focus rises with RS and sinks with LS.
  m_mode->SetInt(13);
  pads.x[0] = XInputPadData{};
  // An idle frame runs first, so the height taken as the baseline already belongs to the new mode.
  Frame(app, 0.03);
  const f32 y = app.Cameras().SmoothFocus().y;
  pads.x[0].buttons = XInputPadData::RIGHT_THUMB;
  Frame(app, 0.04);
  EXPECT_GT(app.Cameras().SmoothFocus().y, y);
  pads.x[0].buttons = XInputPadData::LEFT_THUMB;
  // The focus has risen for one frame, and one frame of sinking might only cancel that; the second
  // is there to bring it below the baseline.
  Frame(app, 0.05);
  Frame(app, 0.06);
  EXPECT_LT(app.Cameras().SmoothFocus().y, y);
}
TEST_F(CameraInput, TheCarCameraHearsTheLookStickOnlyInDrivingAndObservingContexts) {
  GameAppBase app;
  CameraFrame::StartCarCamera();
  pads.x[0].rx = 32767;
  // One poll is enough for all the cases: the stick stays fully right, so a change in the answer
  // can come only from the context.
  Gamepads::Get().PollGamepads(0.01);
  const struct {
    u32 context;
    f32 x;
  } cases[] = {{CONTROL_CONTEXT_CAR, 1.0f},        {CONTROL_CONTEXT_OBSERVER, 1.0f}, {CONTROL_CONTEXT_HELICOPTER, 1.0f},
               {CONTROL_CONTEXT_CHARACTER, 0.0f},  {CONTROL_CONTEXT_GARAGE, 0.0f},   {CONTROL_CONTEXT_OVERLAY, 0.0f},
               {CONTROL_CONTEXT_FREE_CAMERA, 0.0f}};
  ASSERT_NE(CarCamera::Environment().cameraStick, nullptr);
  for (const auto& c : cases) {
    ControlContext::SetCurrent(c.context);
    EXPECT_FLOAT_EQ(CarCamera::Environment().cameraStick().x, c.x) << c.context;
  }
  ControlContext::SetCurrent(CONTROL_CONTEXT_FREE_CAMERA);
  CameraFrame::StopCarCamera();
}

}  // namespace
}  // namespace Game_App_CameraInput_test
