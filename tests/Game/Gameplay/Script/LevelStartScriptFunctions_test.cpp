// `StartGame` over a running level: the request it leaves pending, the camera-only move, and what it
// refuses.
#include <gtest/gtest.h>

#include <string>

#include "CarScriptFixture.h"
#include "Core/Console/CVar.h"
#include "Game/App/GameApp.h"
#include "Game/Control/Camera.h"
#include "Game/Network/FakeNetworkSystem.h"

namespace Game_Gameplay_Script_LevelStartScriptFunctions_test {
namespace startgame_test {

// Calls StartGame from a script and checks the two things it can leave behind: a pending level
// request or a moved current camera. Both are global and outlive a test, so the fixture clears the
// request before and after each test and takes the camera away at the end. Start runs one call and
// gives back its answer as text, while the tests read the request through PendingLevelRequest,
// where an empty mapPath means that nothing is pending. Within a test the request has to be
// dropped between calls, or a later check would see the earlier one.
class StartGameScript : public carscript::CarScriptTest {
 protected:
  void SetUp() override {
    CarScriptTest::SetUp();
    Put("levels/maps/tower/scene.mxml", "<EntityContainer/>");
    DropPendingLevelRequest();
  }
  void TearDown() override {
    DropPendingLevelRequest();
    // The camera is a local of the test body and no longer exists here, so the global pointer has
    // to be cleared.
    SetCurrentCamera(nullptr);
    CarScriptTest::TearDown();
  }
  // "true", "false" or the error.
  static std::string Start(const std::string& params) {
    // tostring turns the boolean answer into text, which Call leaves in the global r. When the
    // call itself fails, Call returns the error message instead of "ok" and r is not read.
    const std::string r = Call("tostring(StartGame(" + params + "))");
    if (r != "ok") return r;
    const char* s = nullptr;
    ScriptSystem::Get()->Globals().GetString("r", s);
    return s ? s : "";
  }
};

TEST_F(StartGameScript, RequestsTheLevelWithItsSettings) {
  ASSERT_EQ(Start("{ map = 'tower', gameplay = 'Assault', envSettingPreset = 7, festivals = {'HALLOWEEN', 'Easter', "
                  "'TANKS', 5}, gameplayRandomSeed = 42, extra = { waves = 3 }, makeReplay = true, "
                  "cameraDir = TestVec3(0, 0, 5) }"),
            "true");
  const LevelLoadRequest& r = PendingLevelRequest();
  EXPECT_STREQ(r.mapPath.c_str(), "levels/maps/tower");
  EXPECT_STREQ(r.gameplay.c_str(), "Assault");
  EXPECT_EQ(r.envSettingPreset, 7);
  EXPECT_EQ(r.festivals, (std::vector<u32>{1, 4})) << "unknown names and non-strings are skipped";
  EXPECT_EQ(r.gameplayRandomSeed, 42u);
  EXPECT_TRUE(r.makeReplay);
  // Not named in the table, so it keeps its default.
  EXPECT_FALSE(r.repSaveLocal);
  i32 waves = 0;
  EXPECT_TRUE(r.extra.TryGetInt("waves", waves));
  EXPECT_EQ(waves, 3);
  // The direction alone is enough for a camera; no position or up vector was given.
  EXPECT_TRUE(r.hasCamera);
  // (0, 0, 5) has length 5 and becomes (0, 0, 1).
  EXPECT_EQ(r.cameraDir[2], 1.0f) << "normalised";
  EXPECT_EQ(r.cameraUp[1], 1.0f) << "the default up";

  // Backslashes find the same level; a zero direction takes the default forward axis.
  DropPendingLevelRequest();
  // The four backslashes are two in the Lua source and one in the string itself. This also shows
  // that a full path is taken as well as the bare map name.
  ASSERT_EQ(Start("{ map = 'levels\\\\maps\\\\tower', cameraDir = TestVec3(0, 0, 0) }"), "true");
  EXPECT_STREQ(PendingLevelRequest().mapPath.c_str(), "levels/maps/tower");
  // Settings left out fall back to -1 for the preset and 0 for the seed; nothing carries over from
  // the first request.
  EXPECT_EQ(PendingLevelRequest().envSettingPreset, -1);
  EXPECT_EQ(PendingLevelRequest().gameplayRandomSeed, 0u);
  EXPECT_EQ(PendingLevelRequest().cameraDir[2], 1.0f);
}

TEST_F(StartGameScript, RefusalsLeaveNothingPending) {
  struct Case {
    const char* params;
    const char* result;
    // Null where the arguments themselves are wrong: the call then raises a script error, which
    // Start returns as the result, instead of answering false with a warning.
    const char* warning;
  } cases[] = {
      {"{ map = 'nowhere' }", "false", "ERROR: map 'nowhere' does not exist"},
      {"{ map = '' }", "false", "ERROR: map '' does not exist"},
      {"{ gameplay = 'Assault' }", "false", "ERROR: map '' does not exist"},
      {"'tower'", "Bad #0 argument type: table expected", nullptr},
      {"", "Not enough arguments: 1 expected, but got just 0", nullptr},
  };
  for (const Case& c : cases) {
    LogLines log;
    EXPECT_EQ(Start(c.params), c.result) << c.params;
    if (c.warning) {
      EXPECT_TRUE(log.Has(c.warning, LOG_WARNING)) << c.params;
    }
    EXPECT_TRUE(PendingLevelRequest().mapPath.Empty()) << c.params;
  }
  // Makes this side a client for the rest of the test. The map 'tower' is one that the first test
  // loads, so the refusal can come only from the network role.
  FakeNetworkSystem client(false);
  LogLines log;
  EXPECT_EQ(Start("{ map = 'tower' }"), "false");
  EXPECT_TRUE(log.Has("StartGame is not allowed on client.", LOG_WARNING));
  EXPECT_TRUE(PendingLevelRequest().mapPath.Empty());
}

TEST_F(StartGameScript, CameraFlightOnTheRunningLevelMovesOnlyTheCamera) {
  Camera camera;
  // The flight moves the current camera, so one has to be set before the call.
  SetCurrentCamera(&camera);
  CVar* mode = CVar::Find(StringView("cam_mode"));
  ASSERT_NE(mode, nullptr);
  ASSERT_EQ(Start("{ map = 'yard', cam_fly = true, cameraPos = TestVec3(1, 2, 3), cameraDir = TestVec3(1, 0, 0) }"),
            "true");
  EXPECT_TRUE(PendingLevelRequest().mapPath.Empty()) << "no restart";
  // The pose is applied during the call, without waiting for a level load.
  EXPECT_EQ(camera.position, Vec3(1.0f, 2.0f, 3.0f));
  EXPECT_NEAR(camera.Forward().x, 1.0f, 1e-6f);
  EXPECT_EQ(mode->Int(), 10);
  // Another preset restarts the level.
  ASSERT_EQ(Start("{ map = 'yard', cam_fly = true, envSettingPreset = 12345 }"), "true");
  EXPECT_STREQ(PendingLevelRequest().mapPath.c_str(), "levels/maps/yard");
  DropPendingLevelRequest();
  // So do other festivals.
  ASSERT_EQ(Start("{ map = 'yard', cam_fly = true, festivals = {'Halloween'} }"), "true");
  // The request was dropped just before, so this one comes from the festivals alone.
  EXPECT_FALSE(PendingLevelRequest().mapPath.Empty());
  DropPendingLevelRequest();
  // A position that is not finite gives no pose.
  LogLines log;
  // 0/0 is not a number in Lua. The call still answers true, but the camera keeps the position of
  // the first flight and an error is logged.
  ASSERT_EQ(Start("{ map = 'yard', cam_fly = true, cameraPos = TestVec3(0/0, 0, 0) }"), "true");
  EXPECT_EQ(camera.position, Vec3(1.0f, 2.0f, 3.0f));
  EXPECT_TRUE(log.Has("StartGame: the camera position", LOG_ERROR));
}

}  // namespace startgame_test
}  // namespace Game_Gameplay_Script_LevelStartScriptFunctions_test
