// A headless frame of the player's view: the control context and cursor it decides, the game camera it
// selects for mode 0, the camera animation player it advances, and the car camera's life.
#include <gtest/gtest.h>

#include <string>

#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/Time/FrameTimer.h"
#include "Game/App/CameraFrame.h"
#include "Game/App/GameApp.h"
#include "Game/Durnvale/Player/CameraAnimationPlayer.h"
#include "Game/Durnvale/Player/CameraControllers.h"
#include "Game/Durnvale/Player/CarCamera.h"
#include "Game/Durnvale/Player/ControlContext.h"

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
  EXPECT_EQ(std::string(camera->Settings().path.c_str()), CarCameraSettings::kDefaultFile)
      << "the settings are read (or at least named) before the first frame";

  Var("cam_mode").SetInt(0);
  app.OnFrame(Event(EVENT_FRAME));
  // No player entity: the observer context; mode 0 renders through the car camera.
  EXPECT_EQ(ControlContext::Current(), CONTROL_CONTEXT_OBSERVER);
  EXPECT_EQ(CurrentCamera(), &camera->ViewCamera());
  EXPECT_FLOAT_EQ(camera->ViewCamera().nearDistance, Var("cam_nearPlane").Float());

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

  // The console's shake reaches the animated camera's player through the installed handler.
  ASSERT_TRUE(CmdSystem::ExecuteLine("CameraAnimation.Shake 2"));
  EXPECT_TRUE(CameraAnimationPlayer::Get().ShakeRunning(g_FrameTimer.gameTime));

  CameraFrame::StopCarCamera();
  EXPECT_EQ(CarCamera::s_instance, nullptr);
  EXPECT_EQ(CameraControllers::CarCamera(), nullptr);
  app.AfterMainLoop();
}
}  // namespace
}  // namespace Game_App_CameraFrame_test
