// The navigation developer commands over a picked-click source: the draw mask's argument forms, the
// two-click protocol (an invalid click neither stores nor uses a start; the "None" mesh means "Medium"),
// a random point becoming the next path's start, distances that fail, and the road commands' pick.
#include <gtest/gtest.h>

#include <cmath>

#include "../AI/NavTestLevel.h"
#include "Core/Console/CmdSystem.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Game/AI/Navigation.h"
#include "Game/AI/Navigation/NavMeshDebug.h"
#include "Game/App/RoadCommands.h"
#include "Game/Durnvale/Player/Camera.h"

namespace Game_App_NavMeshCommands_test {
namespace navmeshcommands_test {
namespace {
CursorPick s_pick;
CursorPick Pick() { return s_pick; }
void Click(const Vec3& p, f32 normalY = 1.0f) {
  s_pick.hit = true;
  s_pick.point = p;
  s_pick.normal = Vec3(0, normalY, 0);
}

class NavMeshCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    SetCursorPickSource(&Pick);
    NavMeshDebug() = NavMeshDebugState{};
  }
  void TearDown() override {
    SetCursorPickSource(nullptr);
    NavMeshDebug() = NavMeshDebugState{};
    NavigationSystem::Destroy();
  }
  static bool Run(const char* line) { return CmdSystem::ExecuteLine(line); }
  void Ground() {
    NavigationSystem& nav = NavigationSystem::Create();
    nav.SetLevelSource(&m_level);
    ASSERT_TRUE(nav.Generate());
  }
  navtest::NavTestLevel m_level;
};
}  // namespace

TEST_F(NavMeshCommands, DrawMaskArguments) {
  struct Case {
    const char* line;
    u32 mesh, mask;
  };
  const Case cases[] = {
      {"AI.NavMesh.DrawMask 2", 2, 13},
      {"AI.NavMesh.DrawMask 5 4 16", 2, 0x10u | 0x10000u},
      {"AI.NavMesh.DrawMask 0x1 33", 1, 0x2u},
      {"AI.NavMesh.DrawMask", 1, 0},  // no arguments: nothing drawn, the mesh stays
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Run(c.line)) << c.line;
    EXPECT_EQ(NavMeshDebug().debugMesh, c.mesh) << c.line;
    EXPECT_EQ(NavMeshDebug().drawMask, c.mask) << c.line;
  }
}

TEST_F(NavMeshCommands, TwoClicksOnTheSelectedMesh) {
  Ground();
  NavMeshDebugState& d = NavMeshDebug();
  // A click on a wall neither stores nor uses a start.
  Click(Vec3(-40, 0, 20), 0.0f);
  Run("AI.NavMesh.BuildPath");
  EXPECT_FALSE(d.HasStart());
  // With "None" selected the commands use "Medium".
  Click(Vec3(-40, 0, 20));
  Run("AI.NavMesh.BuildPath");
  EXPECT_TRUE(d.HasStart());
  Click(Vec3(-40, 0, -20));
  Run("AI.NavMesh.BuildPath");
  EXPECT_FALSE(d.HasStart()) << "forgotten after the second click";
  EXPECT_FALSE(d.path.Empty());
  // A random point near a click becomes the start of the next path.
  Click(Vec3(-40, 0, 0));
  Run("AI.NavMesh.RandomPoint 4");
  ASSERT_TRUE(d.HasStart());
  const Vec4 start = d.startPoint;
  EXPECT_LT(std::hypot(start.x + 40.0f, start.z), 16.0f) << "on a polygon the circle touches";
  Click(Vec3(-20, 0, 30));
  d.path.Clear();
  Run("AI.NavMesh.BuildPath");
  ASSERT_FALSE(d.path.Empty());
  const NavWaypoint& first = d.path[d.path.Size() - 1];  // the start is the last point
  EXPECT_LT(std::hypot(first.position.x - start.x, first.position.z - start.z), 1.0f);
}

TEST_F(NavMeshCommands, ACursorRayThroughTheViewCentreIsTheCameraForward) {
  Camera camera;
  camera.position = Vec3(0, 10, 0);
  camera.target = Vec3(0, 10, 10);
  Vec3 d;
  ASSERT_TRUE(CursorRayDirection(camera, 640, 360, 1280, 720, d));
  EXPECT_NEAR(d.z, 1.0f, 1e-4f);
  ASSERT_TRUE(CursorRayDirection(camera, 640, 0, 1280, 720, d));
  EXPECT_GT(d.y, 0.0f) << "the top edge looks up";
  EXPECT_FALSE(CursorRayDirection(camera, 0, 0, 0, 0, d));
}

}  // namespace navmeshcommands_test
}  // namespace Game_App_NavMeshCommands_test
