// The application's cameras read the frame's copy of the input layer's pads.
#include <gtest/gtest.h>

#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Input/Gamepads.h"
#include "Game/App/GameApp.h"
#include "Game/GameTestSupport.h"

namespace {
struct StickPads final : GamepadPads {
  XInputPadData pad;
  PlayStationPad ActivePlayStationPad() const override { return {}; }
  void SendPlayStationVibration(u8, u8) override {}
  u32 ActiveXInputIndex() const override { return 0; }
  bool XInputConnected(u32 i) const override { return i == 0; }
  void XInputSetVibration(u32, u16, u16) override {}
  bool XInputRead(u32 i, XInputPadData& out) override {
    out = pad;
    return i == 0;
  }
};

class CameraInput : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureGameConsole();
    m_mode = CVar::Find("cam_mode");
    ASSERT_NE(m_mode, nullptr);
    m_savedDelta = g_FrameTimer.realDelta;
    g_FrameTimer.realDelta = 0.1f;
    GamepadPads::Install(&pads);
    Gamepads::Get().Reset();
    Gamepads::Get().CheckXInputPads(0.0);
  }
  void TearDown() override {
    m_mode->ResetToDefault();
    g_FrameTimer.realDelta = m_savedDelta;
    Gamepads::Get().Reset();
    GamepadPads::Install(nullptr);
    SetCurrentCamera(nullptr);
  }
  // One frame as the client runs it: the poll, the copy, the camera update.
  void Frame(GameAppBase& app, f64 now) {
    Gamepads::Get().PollGamepads(now);
    app.CopyInputState(Gamepads::Get());
    app.UpdateCamera();
  }
  StickPads pads;
  CVar* m_mode = nullptr;
  f32 m_savedDelta = 0.0f;
};

TEST_F(CameraInput, TheSticksTriggersAndThumbButtonsReachTheCameras) {
  GameAppBase app;
  m_mode->SetInt(4);
  Camera& replay = app.Cameras().ReplayCamera();
  replay.SetPosition(Vec3(0, 0, 0));
  replay.SetTarget(Vec3(0, 0, 10));
  replay.SetUp(Vec3(0, 1, 0));
  pads.pad.ly = 32767;          // the left stick forward
  pads.pad.rightTrigger = 255;  // up
  Frame(app, 0.01);
  EXPECT_GT(replay.position.z, 0.5f) << "the left stick flies it forward";
  EXPECT_GT(replay.position.y, 0.5f) << "the right trigger over the left one lifts it";
  pads.pad = XInputPadData{};
  pads.pad.rx = 32767;
  const Vec3 before = replay.Forward();
  Frame(app, 0.02);
  EXPECT_GT(std::fabs(replay.Forward().x - before.x), 1e-3f) << "the right stick turns it";

  // The smooth free camera's focus rises with RS and sinks with LS.
  m_mode->SetInt(13);
  pads.pad = XInputPadData{};
  Frame(app, 0.03);
  const f32 y = app.Cameras().SmoothFocus().y;
  pads.pad.buttons = XInputPadData::RIGHT_THUMB;
  Frame(app, 0.04);
  EXPECT_GT(app.Cameras().SmoothFocus().y, y);
  pads.pad.buttons = XInputPadData::LEFT_THUMB;
  Frame(app, 0.05);
  Frame(app, 0.06);
  EXPECT_LT(app.Cameras().SmoothFocus().y, y);
}
}  // namespace
