// A client's copies of other players' cars: far ones lose their body's collision, unseen ones leave the
// simulation after 5 seconds, and the local and observed cars, the server's cars and other gameplay
// kinds are left alone.
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "CarTestSupport.h"
#include "Core/Console/CVar.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Gameplay/Modes/CarControlSetup.h"
#include "Game/Control/Camera.h"
#include "Game/Entity/GameplayHooks.h"

// Feeds UpdatePhysOptimization a chosen distance, visibility, setting and gameplay kind, then
// reads the mode stored in the car and its effect on the Bullet body. Mode 0 is full physics, mode
// 1 drops the contact response and mode 2 also takes the body out of the simulation. The hooks set
// in SetUp answer from the statics below, which a test changes between updates. The last test
// installs the program's own services instead and moves a real camera.
extern CVar cl_carPhysOptimization;

namespace Game_Car_CarPhysOptimization_test {
namespace carphysopt_test {

using car_test::CarFixture;

// In metres. The hook returns it squared, so 201 is reported as 40401.
f32 s_distance = 0.0f;
// The modes change under kind 12; under kind 3 an update leaves them alone.
i32 s_kind = 12;
bool s_visible = true;

class CarPhysOpt : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    // The whole table is saved because tests also replace the player slot and entity hooks, not
    // just the two set here.
    m_saved = Gameplay();
    Gameplay().rulesExist = [] { return true; };
    Gameplay().rulesMode = [] { return s_kind; };
    CarPhysOptimization().drawnViewDistanceSq = [](const Vec3&) { return s_distance * s_distance; };
    CarPhysOptimization().sceneItemVisible = [](const Car&) { return s_visible; };
  }
  void TearDown() override {
    Gameplay() = m_saved;
    CarPhysOptimization() = CarPhysOptimizationHooks{};
    // Setting 2 allows all the modes, 1 stops at mode 1 and 0 keeps full physics.
    cl_carPhysOptimization.SetInt(2);
    s_kind = 12;
    s_visible = true;
    CarFixture::TearDown();
  }
  // Looks the body up on each call, since a test may release and rebuild it. The car must have its
  // physics made: nothing here checks for null.
  static btRigidBody* Body(Car& car) { return FindEngineComponent<RigidObjectComponent>(&car)->mainBody->body; }
  // A body with this flag stays in the world and can still be found in contacts, but Bullet does
  // not push it or others apart.
  static bool Colliding(Car& car) { return (Body(car)->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) == 0; }
  GameplayHooks m_saved;
};

TEST_F(CarPhysOpt, ModesByDistanceSightAndSetting) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  // Marks the car as a client's copy; without the flag the mode stays 0 at any distance.
  car->m_stateFlags |= ENTITY_REPLICA;
  struct Row {
    const char* what;
    i32 setting;
    f32 distance;
    bool visible;
    f32 dt;
    i32 mode;
    bool colliding;
    int activation;
  } rows[] = {
      {"150 m, seen", 2, 150.0f, true, 0.1f, 0, true, DISABLE_DEACTIVATION},
      {"201 m", 2, 201.0f, true, 0.1f, 1, false, DISABLE_DEACTIVATION},
      {"unseen 5 s, near", 2, 50.0f, false, 5.0f, 0, true, DISABLE_DEACTIVATION},
      {"unseen past 5 s", 2, 50.0f, false, 0.5f, 2, false, DISABLE_SIMULATION},
      {"seen again", 2, 50.0f, true, 0.1f, 0, true, DISABLE_DEACTIVATION},
      {"unseen long, setting 1, far", 1, 300.0f, false, 6.0f, 1, false, DISABLE_DEACTIVATION},
      {"setting 0", 0, 300.0f, false, 1.0f, 0, true, DISABLE_DEACTIVATION},
  };
  // The rows share one car and their order matters, because unseen time adds up: 5.0 s is not yet
  // past the limit, another 0.5 s makes 5.5 s and gives mode 2, and one seen update ends it. In
  // the sixth row 6 s unseen would be enough for mode 2, but setting 1 holds it at 1.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    cl_carPhysOptimization.SetInt(r.setting);
    s_distance = r.distance;
    s_visible = r.visible;
    car->UpdatePhysOptimization(r.dt);
    EXPECT_EQ(car->m_physOptMode, r.mode);
    EXPECT_EQ(Colliding(*car), r.colliding);
    EXPECT_EQ(Body(*car)->getActivationState(), r.activation);
  }
  // A rebuilt body takes the stored mode at once.
  cl_carPhysOptimization.SetInt(2);
  s_distance = 300.0f;
  s_visible = true;
  car->UpdatePhysOptimization(0.1f);
  ASSERT_EQ(car->m_physOptMode, 1);
  car->ReleasePhysics();
  InitPhysics(car);
  // No update ran since the rebuild, so the new body can only have taken this from m_physOptMode.
  EXPECT_FALSE(Colliding(*car));
}

TEST_F(CarPhysOpt, OwnObservedServerCarsAndOtherKindsStayAsTheyAre) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  // Far enough for mode 1, so each 0 below is due to an exemption. They are lifted one after
  // another until the last update does give 1.
  s_distance = 500.0f;
  // The server's own cars are no copies.
  car->UpdatePhysOptimization(0.1f);
  EXPECT_EQ(car->m_physOptMode, 0);
  car->m_stateFlags |= ENTITY_REPLICA;
  // The local player's car.
  static Car* s_car = car;
  // The static's initialiser runs only once per process; this assignment keeps the pointer right
  // when the test is repeated.
  s_car = car;
  Gameplay().localPlayerSlot = [] { return 3; };
  Gameplay().playerEntity = [](i32 slot) -> EngineEntity* { return slot == 3 ? s_car : nullptr; };
  car->UpdatePhysOptimization(0.1f);
  EXPECT_EQ(car->m_physOptMode, 0);
  // The observed player's car.
  Gameplay().localPlayerSlot = [] { return 1; };
  // Slot 3 still holds the car, but the local player is now slot 1, which has no entity: only the
  // observed slot protects it.
  CarPhysOptimization().observedSlot = [] { return 3; };
  car->UpdatePhysOptimization(0.1f);
  EXPECT_EQ(car->m_physOptMode, 0);
  CarPhysOptimization().observedSlot = nullptr;
  car->UpdatePhysOptimization(0.1f);
  EXPECT_EQ(car->m_physOptMode, 1);
  // Another gameplay kind leaves the stored mode where it was.
  s_kind = 3;
  // At 10 m kind 12 would return the car to mode 0, so a mode that stays 1 shows that the distance
  // was not applied.
  s_distance = 10.0f;
  car->UpdatePhysOptimization(0.1f);
  EXPECT_EQ(car->m_physOptMode, 1);
}

// The program's own answers: the distance is the drawn camera's, and without a camera every copy is
// far.
TEST_F(CarPhysOpt, TheDrawnCameraDecidesWhatIsFar) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  car->m_stateFlags |= ENTITY_REPLICA;
  // Replaces the distance hook from SetUp, so s_distance has no say from here on.
  InstallCarControlServices();
  Camera camera;
  // The test camera lives on the stack, so the former one has to be current again before the test
  // returns.
  Camera* saved = CurrentCamera();
  SetCurrentCamera(&camera);
  struct Row {
    bool camera;
    f32 x;
    i32 mode;
  } rows[] = {{true, 20.0f, 0}, {true, 250.0f, 1}, {true, 150.0f, 0}, {false, 0.0f, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.x);
    camera.SetPosition(Vec3(r.x, 2, 0));
    camera.SetTarget(Vec3(0, 0, 0));
    // In the last row the camera stands at x = 0, close to the car, but is not the current one:
    // the copy counts as far all the same.
    SetCurrentCamera(r.camera ? &camera : nullptr);
    car->UpdatePhysOptimization(0.1f);
    EXPECT_EQ(car->m_physOptMode, r.mode);
    EXPECT_EQ(Colliding(*car), r.mode == 0);
  }
  SetCurrentCamera(saved);
}

}  // namespace carphysopt_test
}  // namespace Game_Car_CarPhysOptimization_test
