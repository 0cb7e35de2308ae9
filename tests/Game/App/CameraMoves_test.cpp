// The developer cameras' movement commands and the held speed keys.
#include "Game/Control/CameraMoves.h"

#include <gtest/gtest.h>

#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Console/CmdSystem.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"

namespace Game_App_CameraMoves_test {
namespace {
// CameraMoves::Input() is one state shared by all callers, so it is zeroed both before and after
// each test.
class CameraMovesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    CameraMoves::Input() = CameraMoveInput();
  }
  void TearDown() override { CameraMoves::Input() = CameraMoveInput(); }
};

// A plain command counts 1 and a Fast one 2; "+" adds the amount and "-" takes it back. In the
// last row roll goes 2, then 2 - 2 = 0, then 1. The upper-case name in the third row must match as
// well.
TEST_F(CameraMovesTest, CommandsSumIntoTheAxes) {
  struct Case {
    std::vector<const char*> commands;
    f32 forward, right, up, roll;
  } cases[] = {
      {{"+cam_moveForward", "+cam_moveForwardFast"}, 3, 0, 0, 0},
      {{"+cam_moveForward", "+cam_moveForwardFast", "-cam_moveForwardFast", "-cam_moveForward"}, 0, 0, 0, 0},
      {{"+cam_moveBackwardFast", "+cam_strafeLeft", "+CAM_STRAFEUP"}, -2, -1, 1, 0},
      {{"+cam_strafeRightFast", "+cam_strafeDownFast", "+cam_rollLeft"}, 0, 2, -2, -1},
      {{"+cam_rollRightFast", "+cam_rollLeftFast", "+cam_rollRight"}, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    // Without this the sums of one row would carry over into the next.
    CameraMoves::Input() = CameraMoveInput();
    for (const char* cmd : c.commands) EXPECT_TRUE(CameraMoves::Apply(StringView(cmd))) << cmd;
    const CameraMoveInput& in = CameraMoves::Input();
    EXPECT_EQ(in.forward, c.forward) << c.commands[0];
    EXPECT_EQ(in.right, c.right) << c.commands[0];
    EXPECT_EQ(in.up, c.up) << c.commands[0];
    EXPECT_EQ(in.roll, c.roll) << c.commands[0];
  }
  // In turn: no sign, a letter too many, a sign alone, a wrong sign, and a name cut short.
  for (const char* bad : {"cam_moveForward", "+cam_moveForwardd", "+", "*cam_moveForward", "+cam_move"})
    EXPECT_FALSE(CameraMoves::Apply(StringView(bad))) << bad;
}

TEST_F(CameraMovesTest, BothFormsOfEveryCommandAreRegistered) {
  for (const char* name : {"+cam_moveForward", "-cam_moveForward", "+cam_rollRightFast", "-cam_speedSlow"}) {
    const CmdRecord* record = CmdSystem::FindCommand(StringView(name));
    ASSERT_NE(record, nullptr) << name;
    EXPECT_EQ(record->description.len, 0u);
  }
  // This goes through the registered handler instead of Apply, and shows that the console reaches
  // the same input state.
  CmdSystem::FindCommand(StringView("+cam_strafeUp"))->handler(CmdArgs("+cam_strafeUp"));
  EXPECT_EQ(CameraMoves::Input().up, 1.0f);
}

TEST_F(CameraMovesTest, AHeldSpeedKeyChangesTheSpeedAboutThreeTimesASecond) {
  CVar* speed = CVar::Find("cam_speed");
  ASSERT_NE(speed, nullptr);
  const f32 before = speed->Float();
  // Starting 2 below the limit, one second of held key is enough to reach it, and the exact
  // comparison shows that the later steps do not pass it.
  speed->SetFloat(98);
  CameraMoves::Apply(StringView("+cam_speedFast"));
  for (int frame = 0; frame < 60; ++frame) CameraMoves::StepCameraSpeed(1.0f / 60);
  EXPECT_EQ(speed->Float(), 100.0f) << "at most 100";
  // The fast key is released first, so that only the slow key acts in the second half.
  CameraMoves::Apply(StringView("-cam_speedFast"));
  speed->SetFloat(4);
  // Whatever the first half left in the repeat timer would otherwise shift the steps counted
  // below.
  CameraMoves::Input().speedRepeat = 0;
  CameraMoves::Apply(StringView("+cam_speedSlow"));
  for (int frame = 0; frame < 30; ++frame) CameraMoves::StepCameraSpeed(1.0f / 30);
  EXPECT_EQ(speed->Float(), 1.0f) << "one second: four steps, but never below 1";
  CameraMoves::Apply(StringView("-cam_speedSlow"));
  // The speed is a console variable that outlives the test, and TearDown resets only the input, so
  // it is put back here.
  speed->SetFloat(before);
}
}  // namespace
}  // namespace Game_App_CameraMoves_test
