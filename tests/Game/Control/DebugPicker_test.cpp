// The tool cameras' picker in a real physics world: what a press grabs, how the drag carries it, and
// how it lets go.
#include "Game/Control/DebugPicker.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include "../Entity/PhysicsWorldFixture.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Renderer/TestSquareModel.h"
#include "Game/Entity/WorldBodyMaker.h"

namespace Game_Control_DebugPicker_test {
namespace {
// Presses, drags and releases a DebugPicker, against Bullet bodies in one fixture and against
// entities with only a model in the other. The camera stands at the origin and looks along +z over
// an 800 by 600 screen, so a press at (400, 300) runs straight down the z axis and the expected
// distances follow from the positions. Pick chooses what is held, the drag and the gamepad move
// it, and Release lets go. A press made while another is held does nothing, so the tests call
// Release between picks, after a miss too.
class Picker : public testing::Test {
 protected:
  void SetUp() override {
    physics = StartTestPhysics(nullptr);
    camera.SetPosition(Vec3(0, 0, 0));
    camera.SetTarget(Vec3(0, 0, 1));
    camera.SetUp(Vec3(0, 1, 0));
  }
  void TearDown() override {
    // The picker goes first because it may still hold a joint and an anchor in the world; then the
    // bodies, and the world last.
    picker.Release();
    for (RigidObject* o : bodies) o->Destroy();
    Physics::EndFrame();
    Physics::DestroyWorld(physics);
    Physics::Shutdown();
  }
  // Makes a sphere of radius 1, so one centred at z = 10 is first hit at 9. Each body is listed in
  // bodies, which TearDown uses to destroy it before the world goes.
  RigidObject* Ball(const Vec3& at, bool kinematic) {
    RigidObject* o = Physics::CreateSphereObject(physics, 1.0f, Pose{at, Quat::Identity()}, Vec3::One(), false, nullptr,
                                                 0, 1, Pose{});
    EXPECT_NE(o, nullptr);
    if (kinematic) SetBodyKinematic(o, true);
    bodies.push_back(o);
    return o;
  }
  // The middle of an 800 × 600 screen.
  bool PickCentre() { return picker.Pick(physics, camera, 400, 300, 800, 600, settings); }

  PhysicsWorld* physics = nullptr;
  Camera camera;
  DebugPicker picker;
  DebugPickerSettings settings;
  std::vector<RigidObject*> bodies;
};

TEST(PickerRay, TheScreenCentreIsTheViewAndTheEdgesSpanTheFieldOfView) {
  Camera c;
  c.SetPosition(Vec3(0, 0, 0));
  c.SetTarget(Vec3(0, 0, 1));
  c.SetUp(Vec3(0, 1, 0));
  Vec3 d;
  ASSERT_TRUE(DebugPicker::ScreenRay(c, 400, 300, 800, 600, d));
  EXPECT_NEAR(d.z, 1.0f, 1e-6f);
  ASSERT_TRUE(DebugPicker::ScreenRay(c, 400, 0, 800, 600, d));
  // Row 0 is the top of the screen, so the ray must point up, and its angle to the view axis is
  // half of fov, which is in radians.
  EXPECT_NEAR(std::atan2(d.y, d.z), c.fov * 0.5f, 1e-5f) << "the top edge is half the vertical field of view up";
  ASSERT_TRUE(DebugPicker::ScreenRay(c, 800, 300, 800, 600, d));
  // Compared with the camera's own right vector, so the check does not depend on which sign of x
  // is to the right.
  EXPECT_GT(Dot(d, c.Right()), 0.0f) << "the right edge to the camera's right";
  EXPECT_FALSE(DebugPicker::ScreenRay(c, 0, 0, 0, 600, d)) << "no screen";
}

TEST_F(Picker, ADynamicBodyHangsOnAnAnchorThatTheDragCarriesAtTheGrabDistance) {
  RigidObject* ball = Ball(Vec3(0, 0, 10), false);
  ASSERT_TRUE(PickCentre());
  EXPECT_EQ(picker.Grabbed(), ball);
  ASSERT_NE(picker.Anchor(), nullptr);
  ASSERT_NE(picker.GrabJoint(), nullptr);
  EXPECT_NEAR(picker.GrabDistance(), 9.0f, 1e-3f) << "the ball's near surface";
  // Kinematic, so the simulation does not move the anchor and only the drag does; without contact
  // response, so it does not push the ball in whose surface it sits. The joint alone pulls the
  // body along.
  EXPECT_TRUE(picker.Anchor()->flags & kObjectKinematic);
  EXPECT_TRUE(picker.Anchor()->body->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE);
  EXPECT_FALSE(PickCentre()) << "a second press while pressed does nothing";

  picker.DragWithMouse(camera, 600, 300, 800, 600);
  const Vec3 anchor = FromBullet(picker.Anchor()->motionState.world).position;
  EXPECT_GT(Dot(anchor, camera.Right()), 1.0f) << "carried to the right";
  // The camera is at the origin, so the anchor's length is its distance along the ray.
  EXPECT_NEAR(anchor.Length(), 9.0f, 1e-3f) << "at the grab distance along the new ray";

  // Kept aside because Release clears the picker's own pointer.
  RigidObject* anchorObject = picker.Anchor();
  picker.Release();
  EXPECT_FALSE(picker.Pressed());
  EXPECT_EQ(picker.Grabbed(), nullptr);
  EXPECT_EQ(picker.Anchor(), nullptr);
  EXPECT_TRUE(anchorObject->IsDestroyed()) << "the anchor goes with the release";
}

TEST_F(Picker, AKinematicBodyIsCarriedInThePlaneSquareToTheView) {
  RigidObject* box = Ball(Vec3(0, 0, 10), true);
  ASSERT_TRUE(PickCentre());
  EXPECT_EQ(picker.Grabbed(), box);
  EXPECT_EQ(picker.Anchor(), nullptr) << "a kinematic body is moved itself";
  // Row 100 is 200 pixels above the centre, so the ray tilts up by two thirds of the half-screen
  // slope. The body takes on the grab point's movement within the plane, so its centre keeps z =
  // 10 although it was grabbed at 9.
  picker.DragWithMouse(camera, 400, 100, 800, 600);
  const Pose moved = FromBullet(box->motionState.world);
  EXPECT_GT(moved.position.y, 1.0f) << "up with the mouse";
  EXPECT_NEAR(moved.position.z, 10.0f, 1e-3f) << "in the plane through the grab point";
}

TEST_F(Picker, NothingIsGrabbedWhileDisabledOrFromAStaticBodyOrEmptySpace) {
  settings.enabled = false;
  Ball(Vec3(0, 0, 10), false);
  EXPECT_FALSE(PickCentre());
  EXPECT_FALSE(picker.Pressed());
  settings.enabled = true;
  // The ball's near surface is 9 away, so a reach of 5 stops short of it.
  settings.maxPickDistance = 5.0f;
  EXPECT_FALSE(PickCentre()) << "out of reach";
  picker.Release();
  bodies.push_back(MakeTestFloor(physics, 50.0f));
  camera.SetTarget(Vec3(0, -1, 0));
  settings.maxPickDistance = 100.0f;
  EXPECT_FALSE(PickCentre()) << "the floor stays where it is";
  EXPECT_EQ(picker.Grabbed(), nullptr);
}

TEST_F(Picker, TheGrabbedBodysDestructionLetsGo) {
  RigidObject* ball = Ball(Vec3(0, 0, 10), false);
  ASSERT_TRUE(PickCentre());
  RigidObject* anchor = picker.Anchor();
  // The body is destroyed while held. The picker must hear of it and drop its pointer, and the
  // anchor it made must go as well.
  ball->Destroy();
  EXPECT_FALSE(picker.Pressed());
  EXPECT_EQ(picker.Grabbed(), nullptr);
  EXPECT_TRUE(anchor->IsDestroyed());
  // A body grabbed and let go before it is destroyed no longer reaches the picker.
  RigidObject* other = Ball(Vec3(0, 0, 20), false);
  ASSERT_TRUE(PickCentre());
  picker.Release();
  other->Destroy();
  EXPECT_FALSE(picker.Pressed());
}

// Entities that show only a model are picked by it when the tool is asked to, carried by the drag and
// turned by the gamepad.
class ModelPicker : public entitytest::EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    camera.SetPosition(Vec3(0, 0, 0));
    camera.SetTarget(Vec3(0, 0, 1));
    camera.SetUp(Vec3(0, 1, 0));
    settings.pickOnlyCollision = false;
  }
  // The picker lets go while the entities still exist, and the model pointers are cleared before
  // the base fixture takes the entities down.
  void TearDown() override {
    picker.Release();
    for (EngineEntity* e : shown) e->m_renderModel = nullptr;  // the square is the test's own
    EntityFixture::TearDown();
  }
  // Creates an entity with no body, only the shared test square as its model. The scale widens the
  // square: at 1 it reaches 1 m from the centre, at 2 it reaches 2 m.
  EngineEntity* Show(const Vec3& at, f32 scale = 1.0f) {
    EngineEntity* e = Create();
    EXPECT_NE(e, nullptr);
    Transform t = Transform::Identity();
    t.position = at;
    t.scale = Vec3(scale, scale, scale);
    e->SetTransform(t);
    e->m_renderModel = &square.model;
    shown.push_back(e);
    return e;
  }
  // There is no physics world here, so only a model can be hit.
  bool PickAt(f32 x, f32 y) { return picker.Pick(nullptr, camera, x, y, 800, 600, settings); }

  TestSquareModel square;
  Camera camera;
  DebugPicker picker;
  DebugPickerSettings settings;
  std::vector<EngineEntity*> shown;
};

TEST_F(ModelPicker, TheFirstModelOnTheRayInTableOrderIsPickedAndCarriedWithTheGrabPoint) {
  EngineEntity* child = Show(Vec3(0, 0, 5));       // first in the table, but carried by another
  EngineEntity* far = Show(Vec3(0, 0, 20), 2.0f);  // 4 m wide
  EngineEntity* near = Show(Vec3(0, 0, 10));       // 2 m wide
  near->AttachChildToBone(child, 0);
  child->SetTransform(Transform{Vec3(0, 0, 5), Quat::Identity(), Vec3(1, 1, 1)});
  ASSERT_EQ(child->Parent(), near);
  const f32 tanHalf = std::tan(camera.fov * 0.5f);
  // Turns a slope, height over depth, into a pixel row: slope 0 is the middle row 300 and a slope
  // of tanHalf is row 0. A ray of slope 0.08 is thus 1.6 m up at z = 20.
  const auto rowForSlope = [tanHalf](f32 slope) { return 300.0f - 300.0f * slope / tanHalf; };

  settings.pickOnlyCollision = true;
  EXPECT_FALSE(PickAt(400, 300)) << "models are picked only when asked";
  picker.Release();
  settings.pickOnlyCollision = false;
  // At slope 0.08 the ray meets both squares, 0.8 m up on the near one and 1.6 m on the far one,
  // and the far one wins as the earlier in the table. At 0.15 it passes at 1.5 m and 3 m, over
  // their edges at 1 m and 2 m.
  const struct {
    const char* what;
    f32 slope, reach;
    EngineEntity* picked;
    Vec3 point;
  } cases[] = {
      {"table order, not distance; the parented one is left out", 0.0f, 100.0f, far, {0, 0, 20}},
      {"1.6 m up at 20 m: inside the scaled square", 0.08f, 100.0f, far, {0, 1.6f, 20}},
      {"the far square beyond the reach, measured in the world", 0.0f, 15.0f, near, {0, 0, 10}},
      {"above both squares", 0.15f, 100.0f, nullptr, {}},
  };
  for (const auto& c : cases) {
    settings.maxPickDistance = c.reach;
    EXPECT_EQ(PickAt(400, rowForSlope(c.slope)), c.picked != nullptr) << c.what;
    EXPECT_EQ(picker.PickedEntity(), c.picked ? c.picked->Handle() : kNoEntityHandle) << c.what;
    if (c.picked) {
      EXPECT_NEAR(picker.GrabPoint().y, c.point.y, 1e-4f) << c.what;
      EXPECT_NEAR(picker.GrabPoint().z, c.point.z, 1e-4f) << c.what;
    }
    picker.Release();
    EXPECT_EQ(picker.PickedEntity(), kNoEntityHandle);
  }

  // The drag moves the picked entity by the grab point's movement, in the plane square to the view.
  settings.maxPickDistance = 15.0f;
  ASSERT_TRUE(PickAt(400, 300));
  // Slope 0.1 meets the plane z = 10 at a height of 1. The grab began at height 0, so the entity
  // rises by 1 and keeps its depth.
  picker.DragWithMouse(camera, 400, rowForSlope(0.1f), 800, 600);
  EXPECT_NEAR(near->GetTransform().position.y, 1.0f, 1e-3f);
  EXPECT_NEAR(near->GetTransform().position.z, 10.0f, 1e-3f);
  EXPECT_NEAR(picker.GrabPoint().y, 1.0f, 1e-3f);

  // A full stick turns it 0.01 rad about the vertical; once let go, nothing turns.
  const auto yaw = [near] {
    const Vec3 f = near->GetTransform().rotation.Rotate(Vec3(0, 0, 1));
    return std::atan2(f.x, f.z);
  };
  picker.RotateWithGamepad(1.0f);
  EXPECT_NEAR(yaw(), 0.01f, 1e-5f);
  picker.Release();
  // Nothing is held any more, so the angle stays at 0.01 and does not become 0.02.
  picker.RotateWithGamepad(1.0f);
  EXPECT_NEAR(yaw(), 0.01f, 1e-5f);
}
}  // namespace
}  // namespace Game_Control_DebugPicker_test
