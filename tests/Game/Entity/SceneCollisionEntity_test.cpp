// The scene collision entity: the six planes that close the world, and the landscape tile centres.
#include <gtest/gtest.h>

#include "../../Engine/Physics/PhysicsTestSupport.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/Entity/SceneCollisionEntity.h"

namespace Game_Entity_SceneCollisionEntity_test {
using namespace physics_test;
namespace {
class SceneCollision : public PhysicsFixture {};

TEST_F(SceneCollision, SixPlanesCloseTheWorld) {
  EXPECT_FLOAT_EQ(SceneCollisionEntity::WorldPlaneConstant(), -18908.252f);
  PhysicsWorld* world = MakeWorld();
  RigidObject* planes[SceneCollisionEntity::kPlaneCount];
  ASSERT_TRUE(SceneCollisionEntity::CreateWorldPlanes(world, planes));
  for (RigidObject* p : planes) ASSERT_NE(p, nullptr);
  // Rays out along each axis stop at the plane on that side.
  const Vec3 dirs[] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
  for (u32 i = 0; i < 6; ++i) {
    QueryHit hit;
    RigidObject* o = PhysicsWorld::RayTestClosest(&hit, world, Vec3(0, 0, 0), dirs[i] * 30000.0f, ~0u, ~0u, nullptr);
    ASSERT_EQ(o, planes[i]) << i;
    EXPECT_NEAR(Dot(hit.position, dirs[i]), 18908.252f, 0.01f) << i;
  }
  for (RigidObject* p : planes) p->Destroy();
  RigidObject* none[SceneCollisionEntity::kPlaneCount];
  EXPECT_FALSE(SceneCollisionEntity::CreateWorldPlanes(nullptr, none));
}

TEST(SceneCollisionTiles, EightByEightTilesOfSize4) {
  // 64 m tiles: centres from -224 m to 224 m.
  const Vec2 first = SceneCollisionEntity::TileCentre(0, 8, 8, 4.0f);
  const Vec2 last = SceneCollisionEntity::TileCentre(63, 8, 8, 4.0f);
  EXPECT_EQ(first.x, -224.0f);
  EXPECT_EQ(first.y, -224.0f);
  EXPECT_EQ(last.x, 224.0f);
  EXPECT_EQ(last.y, 224.0f);
  EXPECT_EQ(SceneCollisionEntity::TileCentre(9, 8, 8, 4.0f).x, -160.0f);
}
}  // namespace
}  // namespace Game_Entity_SceneCollisionEntity_test
