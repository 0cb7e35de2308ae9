#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include "../Entity/PhysicsPassSetup.h"
#include "ContentFixture.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/GameEntity/TriggerBase.h"

namespace Game_GameEntity_TouchableVolume_test {
namespace {

class TouchableVolumeTest : public contenttest::ContentFixture {
 protected:
  void SetUp() override {
    ContentFixture::SetUp();
    RegisterGameEntityClasses();
    world.Init(nullptr, &passes);
    placeDef = Def(Location::s_class, "place_def");
    placeDef->solidType = 2;
  }
  // A location placed at `at` with the level's scale `scale`; the half extents of its body's box.
  Vec3 HalfExtents(const Vec3& at, const Vec3& scale) {
    Transform t = Transform::Identity();
    t.position = at;
    t.scale = scale;
    Guid guid;
    guid.bytes[0] = ++seed;
    EngineEntity* e = world.Container().CreateEntity(placeDef, Location::s_class, guid,
                                                     NameTable::Intern(StringView("place")), 3, nullptr, t, 0, nullptr,
                                                     false);
    EXPECT_NE(e, nullptr);
    const RigidObjectComponent* c = e ? FindEngineComponent<RigidObjectComponent>(e) : nullptr;
    const btRigidBody* body = c && c->mainBody ? c->mainBody->body : nullptr;
    EXPECT_NE(body, nullptr);
    if (!body) return Vec3();
    btVector3 lo, hi;
    body->getAabb(lo, hi);
    const btVector3 centre = (lo + hi) * 0.5f;
    EXPECT_NEAR(centre.x(), at.x, 0.2f);
    EXPECT_NEAR(centre.y(), at.y, 0.2f);
    EXPECT_NEAR(centre.z(), at.z, 0.2f);
    return Vec3((hi.x() - lo.x()) * 0.5f, (hi.y() - lo.y()) * 0.5f, (hi.z() - lo.z()) * 0.5f);
  }
  PhysicsPassSetup passes;
  EntityDef* placeDef = nullptr;
};

// The level's scale gives a trigger its size: the unit box stretched, at the place the level puts it.
TEST_F(TouchableVolumeTest, ATriggersBodyIsItsBoxAtTheLevelsScale) {
  const struct {
    Vec3 at, scale;
  } cases[] = {{Vec3(0, 1, 0), Vec3(30, 4, 30)}, {Vec3(5, 0, -54), Vec3(60, 2, 3)}, {Vec3(), Vec3(1, 1, 1)}};
  for (const auto& c : cases) {
    const Vec3 half = HalfExtents(c.at, c.scale);
    // Bullet pads an AABB by its collision margin.
    EXPECT_NEAR(half.x, c.scale.x * 0.5f, 0.15f);
    EXPECT_NEAR(half.y, c.scale.y * 0.5f, 0.15f);
    EXPECT_NEAR(half.z, c.scale.z * 0.5f, 0.15f);
  }
}
}  // namespace
}  // namespace Game_GameEntity_TouchableVolume_test
