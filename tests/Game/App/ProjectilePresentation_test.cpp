// What the running game's presentation asks of the level: whether a blast is under water, what a blast
// decal's ray meets (passing the entity it is told to), and how deep a stuck projectile's copy sits.
#include "Game/App/ProjectilePresentation.h"

#include <gtest/gtest.h>

#include "../Entity/PhysicsWorldFixture.h"
#include "Core/Math/Matrix4.h"
#include "Engine/Physics/RayQueries.h"

namespace Game_App_ProjectilePresentation_test {
namespace {

class PresentationLevel : public PhysicsWorldFixture {
 protected:
  // A static 2 m box of the collision group, owned by `owner` (may be null).
  RigidObject* Block(EngineEntity* owner, const Vec3& at, u32 group) {
    const ShapeDesc d = Box(Vec3(1, 1, 1));
    RigidObject* o =
        Physics::CreateRigidObjectFromDescs(physics, Pose{at, Quat::Identity()}, Vec3::One(), &d, 1, group, 1, 0.0f, 0.0f, 0.0f);
    EXPECT_NE(o, nullptr);
    if (!o) return nullptr;
    o->owner = owner;
    bodies.push_back(o);
    return o;
  }
};

TEST_F(PresentationLevel, OnlyAWaterBodyOfTheLayerMakesABlastWet) {
  Block(nullptr, Vec3(0, 0, 0), 15);
  Block(nullptr, Vec3(10, 0, 0), 1);
  const struct {
    Vec3 at;
    u32 layer;
    bool wet;
  } cases[] = {
      {Vec3(0, 0.5f, 0), 1, true},     // inside the water
      {Vec3(0, 1.05f, 0), 1, true},    // the probe's 0.1 m reaches the surface
      {Vec3(0, 1.2f, 0), 1, false},    // above it
      {Vec3(0, 0.5f, 0), 2, false},    // another layer's blast
      {Vec3(10, 0.5f, 0), 1, false},   // solid ground is not water
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << " " << c.at.y << " layer " << c.layer);
    EXPECT_EQ(TouchesWater(physics, c.layer, c.at), c.wet);
  }
  EXPECT_FALSE(TouchesWater(nullptr, 1, Vec3(0, 0.5f, 0)));
}

TEST_F(PresentationLevel, ADecalRayPassesTheIgnoredEntityAndTellsStaticGeometry) {
  EngineEntity* nearCrate = Entity("near", Vec3(0, 0, -5));
  Block(nearCrate, Vec3(0, 0, -5), 1);
  Block(nullptr, Vec3(0, 0, -10), 2);  // level geometry: no owner
  PhysicsQueryWorld queries;
  queries.physicsWorld = physics;
  const Vec3 from(0, 0, 0), to(0, 0, -20);

  const PresentationTraceHit first = TracePresentationLine(queries, 1, from, to, nullptr);
  ASSERT_TRUE(first.hit);
  EXPECT_EQ(first.entity, nearCrate);
  EXPECT_FALSE(first.staticGeometry);
  EXPECT_NEAR(first.position.z, -4.0f, 1e-3f);
  EXPECT_NEAR(first.normal.z, 1.0f, 1e-3f);

  const PresentationTraceHit past = TracePresentationLine(queries, 1, from, to, nearCrate);
  ASSERT_TRUE(past.hit);
  EXPECT_TRUE(past.hasShape);
  EXPECT_TRUE(past.staticGeometry);
  EXPECT_NEAR(past.position.z, -9.0f, 1e-3f);

  EXPECT_FALSE(TracePresentationLine(queries, 1, from, Vec3(0, 0, -3), nullptr).hit) << "short of the crate";
}

TEST(StuckVisualPlacement, TheTipGoesFortyPercentOfTheDepthIntoTheSurface) {
  const Vec3 hit(3, 1, 2);
  const Vec3 along[] = {Vec3(1, 0, 0), Vec3(0, 0, -1), Vec3(0, -1, 0)};
  for (const Vec3& d : along)
    for (f32 scale : {1.0f, 2.0f}) {
      SCOPED_TRACE(testing::Message() << d.x << " " << d.y << " " << d.z << " scale " << scale);
      const Quat q = Quat::FromMatrix(Matrix4::FromDirection(d));
      // A model 2 deep whose tip is its local -z end.
      const Transform t = StuckVisualPlacement(Vec3(-0.5f, -0.5f, -2.0f), Vec3(0.5f, 0.5f, 0.0f), hit, q, scale);
      const Vec3 tip = t.TransformPoint(Vec3(0, 0, -2.0f));
      const Vec3 tail = t.TransformPoint(Vec3(0, 0, 0));
      const Vec3 wantTip = hit + d * (0.8f * scale);
      const Vec3 wantTail = hit - d * (1.2f * scale);
      EXPECT_NEAR((tip - wantTip).Length(), 0.0f, 1e-4f);
      EXPECT_NEAR((tail - wantTail).Length(), 0.0f, 1e-4f);
    }
}

}  // namespace
}  // namespace Game_App_ProjectilePresentation_test
