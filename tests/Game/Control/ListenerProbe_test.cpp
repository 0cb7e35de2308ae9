// The listener-space probe in a real physics world: the first hit of its segment among the groups its
// mask names, else the segment's end.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include "../Entity/PhysicsWorldFixture.h"
#include "Engine/Sound/ListenerProbe.h"
#include "Game/Control/SoundListener.h"

namespace Game_Control_ListenerProbe_test {
namespace {
TEST(ListenerProbe, StopsAtTheFirstWallOfItsGroupsElseReachesTheEnd) {
  PhysicsWorld* physics = StartTestPhysics(nullptr);
  // Walls 1 m thick at x = 10 (group 1, in the probe's mask) and at x = 5 (group 0, outside it).
  const auto wall = [&](f32 x, u32 group) {
    btBoxShape* box = new btBoxShape(btVector3(0.5f, 50, 50));
    Physics::SetShapeMaterial(box, Physics::DefaultMaterial());
    return Physics::CreateRigidObject(physics, Pose{Vec3(x, 0, 0), Quat::Identity()}, Vec3::One(), Pose{}, box, group,
                                      1, 0.0f, 0.0f, 0.0f);
  };
  RigidObject* probed = wall(10.0f, 1);
  RigidObject* ignored = wall(5.0f, 0);
  ASSERT_TRUE(probed && ignored);
  const Vec3 hit = ProbeSegment(physics, Vec3(0, 0, 0), Vec3(40, 0, 0));
  EXPECT_NEAR(hit.x, 9.5f, 1e-3f) << "the near face of the wall in the mask";
  const Vec3 away = ProbeSegment(physics, Vec3(0, 0, 0), Vec3(-40, 0, 0));
  EXPECT_EQ(away.x, -40.0f) << "nothing that way: the segment's end";
  EXPECT_EQ(ProbeSegment(nullptr, Vec3(0, 0, 0), Vec3(3, 4, 5)).z, 5.0f) << "no world: open space";
  // The sound system reaches it through the installed probe, and sees open space without one.
  static PhysicsWorld* s_world;
  s_world = physics;
  ListenerProbe::Install([](const Vec3& from, const Vec3& to) { return ProbeSegment(s_world, from, to); });
  EXPECT_NEAR(ListenerProbe::Trace(Vec3(0, 0, 0), Vec3(40, 0, 0)).x, 9.5f, 1e-3f);
  ListenerProbe::Install(nullptr);
  EXPECT_EQ(ListenerProbe::Trace(Vec3(0, 0, 0), Vec3(40, 0, 0)).x, 40.0f);
  probed->Destroy();
  ignored->Destroy();
  Physics::EndFrame();
  Physics::DestroyWorld(physics);
  Physics::Shutdown();
}
}  // namespace
}  // namespace Game_Control_ListenerProbe_test
