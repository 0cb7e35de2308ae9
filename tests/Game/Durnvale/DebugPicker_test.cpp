// The tool cameras' picker in a real physics world: what a press grabs, how the drag carries it, and
// how it lets go.
#include "Game/Durnvale/Player/DebugPicker.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include "../Entity/PhysicsWorldFixture.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/Entity/WorldBodyMaker.h"

namespace Game_Durnvale_DebugPicker_test {
namespace {
// The tests that need physics get a fresh world and a camera at the origin looking along +z. They
// place balls on that axis and press at the middle of the screen, so the pick ray runs through the
// balls' centres. A dynamic body is held through a separate anchor and joint, while a kinematic
// one is moved directly. What Ball makes is recorded in `bodies`, and teardown destroys it between
// the picker's release and the end of the world. The screen ray is plain camera arithmetic and is
// tested without a world.
class Picker : public testing::Test {
 protected:
  void SetUp() override {
    physics = StartTestPhysics(nullptr);
    camera.SetPosition(Vec3(0, 0, 0));
    camera.SetTarget(Vec3(0, 0, 1));
    camera.SetUp(Vec3(0, 1, 0));
  }
  void TearDown() override {
    // The picker lets go first, while the grabbed body, anchor and joint still exist. A body that
    // a test destroyed itself is still in the list and gets a second Destroy here, before the
    // frame ends.
    picker.Release();
    for (RigidObject* o : bodies) o->Destroy();
    Physics::EndFrame();
    Physics::DestroyWorld(physics);
    Physics::Shutdown();
  }
  // The sphere's radius is 1, so a ball centred at z = 10 meets the centre ray at distance 9.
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
  // Screen y grows downwards, so y = 0 is the top edge. With x in the middle the ray has no
  // sideways part, and atan2(d.y, d.z) is its whole angle from the view axis.
  EXPECT_NEAR(std::atan2(d.y, d.z), c.fov * 0.5f, 1e-5f) << "the top edge is half the vertical field of view up";
  ASSERT_TRUE(DebugPicker::ScreenRay(c, 800, 300, 800, 600, d));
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
  EXPECT_TRUE(picker.Anchor()->flags & kObjectKinematic);
  EXPECT_TRUE(picker.Anchor()->body->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE);
  EXPECT_FALSE(PickCentre()) << "a second press while pressed does nothing";

  // x = 600 is halfway from the middle to the right edge. The drag keeps the distance along the
  // ray, not the depth, so the anchor moves on a sphere of radius 9 about the camera. The camera
  // is at the origin, so the length of the anchor's position is that distance.
  picker.DragWithMouse(camera, 600, 300, 800, 600);
  const Vec3 anchor = FromBullet(picker.Anchor()->motionState.world).position;
  EXPECT_GT(Dot(anchor, camera.Right()), 1.0f) << "carried to the right";
  EXPECT_NEAR(anchor.Length(), 9.0f, 1e-3f) << "at the grab distance along the new ray";

  // Release clears the picker's own pointer, so the anchor is remembered here to be asked
  // afterwards.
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
  // y = 100 is 200 pixels above the middle. Unlike the anchor's drag this one keeps the depth: the
  // ball's centre stays at z = 10, where a drag at constant distance would pull it nearer as it
  // rises.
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
  // The ball's near surface is 9 away, beyond this reach of 5.
  settings.maxPickDistance = 5.0f;
  EXPECT_FALSE(PickCentre()) << "out of reach";
  picker.Release();
  bodies.push_back(MakeTestFloor(physics, 50.0f));
  // The ball is still in the world, and with the reach back at 100 a press along +z would grab it,
  // so the view turns away from it.
  camera.SetTarget(Vec3(0, -1, 0));
  settings.maxPickDistance = 100.0f;
  EXPECT_FALSE(PickCentre()) << "the floor stays where it is";
  EXPECT_EQ(picker.Grabbed(), nullptr);
}

TEST_F(Picker, TheGrabbedBodysDestructionLetsGo) {
  RigidObject* ball = Ball(Vec3(0, 0, 10), false);
  ASSERT_TRUE(PickCentre());
  RigidObject* anchor = picker.Anchor();
  // No picker call comes between this and the checks: the destruction itself has to reach the
  // picker, or it would go on holding a body that is gone.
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
}  // namespace
}  // namespace Game_Durnvale_DebugPicker_test
