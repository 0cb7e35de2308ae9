// What follows a car's transform: the parts of its wheels told when a rescale moves their mounts, the
// vehicle's body placed as the car travels (its motion kept), the editor's body placed as it jumps.
#include <btBulletDynamicsCommon.h>

#include <string>

#include "CarTestSupport.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Engine/Physics/PhysicsObject.h"

namespace Game_Car_CarTransform_test {
namespace cartransform_test {

using car_test::CarFixture;

// A wheel part that counts the mount changes it is told of.
class MountProbePart : public CarPart {
 public:
  static ClassDescriptor s_class;
  MountProbePart() { SetClass(&s_class); }
  void OnMountChanged() override { ++changes; }
  u32 changes = 0;
};
DURN_RTTI_CLASS(MountProbePart, CarPart);

class CarTransform : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    // The car definitions with one more wheel, of the probe's class.
    std::string defs = car_test::kDefs;
    defs.insert(
        defs.rfind('}'),
        R"(  ProbeWheel = { class = "MountProbePart", type = "Regular", radius = 0.4, width = 0.3, physics = { mass = 60 } },
)");
    Put("gamedata/def/main.lua", defs.c_str());
  }
  static btRigidBody* Body(RigidObject* o) { return o->body; }
};

TEST_F(CarTransform, ARescaleTellsTheWheelPartsTheirMountsMoved) {
  Rtti::RegisterClass(&MountProbePart::s_class);
  StartYard();
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
  std::vector<MountProbePart*> wheels;
  for (const Vec3& s : {Vec3(-1, 1.1f, -1.4f), Vec3(1, 1.1f, -1.4f), Vec3(-1, 1.1f, 1.4f), Vec3(1, 1.1f, 1.4f)}) {
    EngineEntity* e = Make("ProbeWheel", At(s), &m_wheel);
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->IsA(MountProbePart::s_class));
    wheels.push_back(static_cast<MountProbePart*>(e));
    ASSERT_TRUE(car->AddPart(e));
  }
  InitPhysics(car);
  ASSERT_EQ(car->Wheels().Size(), 4u);
  Transform at = car->GetTransform();
  at.scale = Vec3(1.0005f, 1, 1);  // below 0.001: nothing follows
  ASSERT_TRUE(car->SetTransform(at));
  for (const MountProbePart* w : wheels) EXPECT_EQ(w->changes, 0u);
  at.scale = Vec3(0.5f, 0.5f, 0.5f);
  ASSERT_TRUE(car->SetTransform(at));
  for (const MountProbePart* w : wheels) EXPECT_EQ(w->changes, 1u);
  car->Remove();
}

TEST_F(CarTransform, TheBodyFollowsATravellingCarWithItsMotionAndTheEditorBodyAJumpingOne) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  Car* other = MakeCar(Vec3(20, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_NE(other, nullptr);
  btRigidBody* body = Body(car->Vehicle()->body);
  body->setLinearVelocity(btVector3(3, 0, 0));
  Transform at = car->GetTransform();
  at.position = Vec3(5, 0.3f, 0);
  ASSERT_TRUE(car->MoveTransform(at));
  EXPECT_NEAR(car->Vehicle()->body->renderPosition.x, 5.0f, 1e-4f);
  EXPECT_FLOAT_EQ(body->getLinearVelocity().x(), 3.0f);
  // With an editor body, a jump places that body; the vehicle's stays.
  car->m_editorBody = other->Vehicle()->body;
  at.position = Vec3(-5, 0.3f, 0);
  ASSERT_TRUE(car->SetTransform(at));
  EXPECT_NEAR(other->Vehicle()->body->renderPosition.x, -5.0f, 1e-4f);
  EXPECT_NEAR(car->Vehicle()->body->renderPosition.x, 5.0f, 1e-4f);
  car->m_editorBody = nullptr;
  // Without one the vehicle's body jumps along.
  at.position = Vec3(8, 0.3f, 0);
  ASSERT_TRUE(car->SetTransform(at));
  EXPECT_NEAR(car->Vehicle()->body->renderPosition.x, 8.0f, 1e-4f);
  car->Remove();
  other->Remove();
}

}  // namespace cartransform_test
}  // namespace Game_Car_CarTransform_test
