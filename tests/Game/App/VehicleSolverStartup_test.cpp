// The game logic's start reads the car physics settings and sets the vehicle solver's probes; the
// level's frames step the vehicles of its physics world (their pre-step cleanup, their spin angles
// after every sub-step, their visual blend).
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include "Engine/Physics/CarPhysicsSettings.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/VehiclePhysics/VehicleCreation.h"
#include "Engine/VehiclePhysics/VehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleSolverSettings.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"
#include "Game/App/GameLogic.h"
#include "LevelTestSupport.h"

namespace Game_App_VehicleSolverStartup_test {
namespace {

const char* const kDefs = R"(Def = {
  Floor = { class = "Clip" },
})";
// The entity's Def attribute names the Floor entry of kDefs, so the two texts must change
// together: the level's only body comes from joining them.
const char* const kYard =
    "<EntityContainer>"
    "<Entity Def=\"Floor\" Name=\"floor\" Guid=\"7a3e0c41-0021-4b2d-8e11-3c5f9d2a0001\" PosHex=\"0 bf000000 0\" "
    "ScaleHex=\"42200000 3f800000 42200000\"/>"
    "</EntityContainer>";

class VehicleSolverStartup : public GameLogicLevelTest {
 protected:
  // Both settings objects are process-wide and this test changes them, so they go back to their
  // default values before the base fixture tears down; otherwise the next test in the process
  // would start with 0.4 as its smoothing time.
  void TearDown() override {
    CarPhysicsSettings::Global() = CarPhysicsSettings{};
    VehicleSolverSettings::Global() = VehicleSolverSettings{};
    GameLogicLevelTest::TearDown();
  }
};

TEST_F(VehicleSolverStartup, TheStartReadsTheSettingsAndTheFramesStepTheVehicles) {
  Put("gamedata/def/main.lua", kDefs);
  Put("levels/maps/yard/scene.mxml", kYard);
  Put("gamedata/car_physics_settings.xml",
      "<CarPhysicsSettings><wheelSteering><smoothingTime>0.4</smoothingTime></wheelSteering></CarPhysicsSettings>");
  // Zeroed first so that the support mask checked after Init can only have been written by Init
  // itself, not left over from a default value.
  VehicleSolverSettings::Global().supportMask = 0;
  ASSERT_TRUE(GameLogic::Init());
  EXPECT_EQ(CarPhysicsSettings::Global().wheelSteering.smoothingTime, 0.4f);
  EXPECT_EQ(VehicleSolverSettings::Global().supportMask, 0x1050Fu);
  EXPECT_EQ(VehicleSolverSettings::Global().hitMask, 0x20008007u);
  Start("levels/maps/yard");

  PhysicsWorld* world = GameLogic::LevelPhysics();
  ASSERT_NE(world, nullptr);
  VehicleCreateParams params;
  params.pose = Pose{Vec3(0, 0.3f, 0), Quat::Identity()};
  params.mass = 2000.0f;
  params.collisionGroup = 0;
  IVehiclePhysics* v = CreateVehiclePhysics(world, params);
  ASSERT_NE(v, nullptr);
  // The three low bits of i pick the sign on each axis, giving a box from x -1 to 1, y 0.6 to 1.4
  // and z -1 to 3. For example i = 5 (binary 101) gives (1, 0.6, 3).
  btVector3 corners[8];
  for (int i = 0; i < 8; ++i)
    corners[i] = btVector3((i & 1) ? 1.0f : -1.0f, 1.0f + ((i & 2) ? 0.4f : -0.4f), 1.0f + ((i & 4) ? 2.0f : -2.0f));
  ASSERT_TRUE(v->AddCollisionHull(corners, 8, params.mass, 1, -2, nullptr));
  ASSERT_TRUE(v->RecomputeMassProperties(1.0f));
  WheelDesc d;
  d.mountPoint = btVector3(0, 0.8f, 1.0f);
  d.radius = 0.4f;
  VehicleWheel* wheel = v->AddWheel(d);
  // The wheel is given a spin by hand because no engine or input drives it here, and its angle is
  // kept before the frames so that any advance shows as a difference; the amount is not checked.
  wheel->m_angularSpeed = 3.0f;
  wheel->m_driveFactor = 1.0f;
  const f32 angle = wheel->m_angle;
  Frames(4, true);
  // The spin advanced after the frames' sub-steps, without anyone calling the vehicle directly.
  EXPECT_NE(wheel->m_angle, angle);
  // The body pointer is taken while the vehicle is still in the world, and the vehicle is not
  // touched again after its removal. The extra frame then steps the world without it.
  RigidObject* body = v->body;
  v->RemoveFromWorld();
  body->Destroy();
  Frames(1, true);
  EXPECT_EQ(world->VehicleCount(), 0u);
}

}  // namespace
}  // namespace Game_App_VehicleSolverStartup_test
