// The proximity fuse over a real physics world: immediate mode fires at the first enemy inside the
// radius; tracking mode follows the nearest enemy and fires once it moves away; friends, neutrals and
// the ignored owner never fire it.
#include "Game/Projectile/ProximityFuse.h"

#include <gtest/gtest.h>

#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PhysicsWorldFixture.h"
#include "Game/Entity/RelationshipTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineComponents.h"
#include "Game/Projectile/ProjectileSmallOps.h"

namespace Game_Projectile_ProximityFuse_test {
namespace {

class Fuse : public PhysicsWorldFixture {
 protected:
  void SetUp() override {
    PhysicsWorldFixture::SetUp();
    RelationshipTable::Install(&table);
    table.SetRelationship(1, 2, 2);  // the carrier's group 1 is an enemy of group 2
    table.SetRelationship(1, 3, 0);  // and a friend of group 3
    carrier = Entity("carrier");
    static_cast<BaseEntity*>(carrier)->SetRelationshipGroup(1);
    fuse.radius = 5.0f;
  }
  void TearDown() override {
    RelationshipTable::Install(nullptr);
    PhysicsWorldFixture::TearDown();
  }
  EngineEntity* Member(const char* name, const Vec3& at, i32 group) {
    EngineEntity* e = BoxEntity(name, at, 0.5f);
    static_cast<BaseEntity*>(e)->SetRelationshipGroup(group);
    return e;
  }
  bool Check(bool tracking, EntityHandle ignored = kNoEntityHandle) {
    return CheckProximityFuse(fuse, *carrier, ignored, Vec3(0, 0, 0), physics, &at, &direction, tracking);
  }
  RelationshipTable table;
  EngineEntity* carrier = nullptr;
  ProximityFuse fuse;
  Vec3 at, direction;
};

TEST_F(Fuse, ImmediateModeFiresAtTheFirstEnemyInside) {
  Member("friend", Vec3(2, 0, 0), 3);
  Member("neutral", Vec3(0, 2, 0), 4);
  EXPECT_FALSE(Check(false)) << "friends and neutrals do not fire the fuse";
  EngineEntity* enemy = Member("enemy", Vec3(0, 0, 3), 2);
  EXPECT_FALSE(Check(false, enemy->Handle())) << "the ignored entity does not fire it";
  ASSERT_TRUE(Check(false));
  EXPECT_EQ(at, Vec3(0, 0, 0));
  EXPECT_NEAR(direction.z, 1.0f, 1e-5f);
  fuse.radius = 0.0f;
  EXPECT_FALSE(Check(false)) << "a fuse of radius 0 is off";
}

TEST_F(Fuse, TrackingFiresOnceTheNearestEnemyMovesAway) {
  EngineEntity* enemy = Member("enemy", Vec3(4, 0, 0), 2);
  EXPECT_FALSE(Check(true));
  EXPECT_EQ(fuse.target, enemy->Handle());
  EXPECT_FLOAT_EQ(fuse.closest, 16.0f);
  enemy->SetPos(Vec3(3, 0, 0));  // closing in
  EXPECT_FALSE(Check(true));
  EXPECT_FLOAT_EQ(fuse.closest, 9.0f);
  enemy->SetPos(Vec3(3.5f, 0, 0));  // moving away
  ASSERT_TRUE(Check(true));
  EXPECT_EQ(at, Vec3(0, 0, 0));
  EXPECT_NEAR(direction.x, 1.0f, 1e-5f);
}

// A step of 40 m with a 5 m fuse: the enemy 20 m ahead is out of the overlap, and only the sweep ahead
// (the step beyond the radius) finds it; a friend in the way is swept through.
TEST_F(Fuse, TheSweepAheadFindsAnEnemyTheStepWouldPass) {
  Member("friend", Vec3(0, 0, 10), 3);
  Member("enemy", Vec3(0, 1, 20), 2);
  const Vec3 step(0, 0, 40);
  EXPECT_FALSE(CheckProximityFuse(fuse, *carrier, kNoEntityHandle, step, physics, &at, &direction, true))
      << "without the flag only the overlap counts";
  fuse.sweepAhead = true;
  EXPECT_FALSE(CheckProximityFuse(fuse, *carrier, kNoEntityHandle, Vec3(0, 0, 4), physics, &at, &direction, true))
      << "a step shorter than the radius sweeps nothing";
  ASSERT_TRUE(CheckProximityFuse(fuse, *carrier, kNoEntityHandle, step, physics, &at, &direction, true));
  // The sphere of 5 m first meets the box (0.5 m half, 1 m up) some 4.6 m short of its centre.
  EXPECT_NEAR(at.x, 0.0f, 1e-4f);
  EXPECT_GT(at.z, 14.0f);
  EXPECT_LT(at.z, 16.0f);
  EXPECT_GT(direction.z, 0.5f);
  EXPECT_NEAR(direction.Length(), 1.0f, 1e-4f);
  EXPECT_FALSE(CheckProximityFuse(fuse, *carrier, kNoEntityHandle, Vec3(0, 0, 12), physics, &at, &direction, true))
      << "the enemy lies beyond a shorter step";
}

TEST_F(Fuse, WorldBoundsFollowScaleAndRotation) {
  EngineEntity* e = Entity("box", Vec3(10, 0, 0));
  e->m_localBoundsMin = Vec3(-1, -1, -2);
  e->m_localBoundsMax = Vec3(3, 1, 2);
  Transform t = e->GetTransform();
  t.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), 3.14159265f / 2);
  t.scale = Vec3(2, 1, 1);
  ASSERT_TRUE(e->SetTransform(t));
  const Aabb b = GetWorldBounds(*e);
  // Local x (scaled by 2) now runs along -z: the local centre (1, 0, 0) lands at (10, 0, -2).
  EXPECT_NEAR(b.Centre().x, 10.0f, 1e-4f);
  EXPECT_NEAR(b.Centre().z, -2.0f, 1e-4f);
  EXPECT_NEAR(b.HalfExtents().z, 4.0f, 1e-4f);
  EXPECT_NEAR(b.HalfExtents().x, 2.0f, 1e-4f);
  EXPECT_NEAR(b.HalfExtents().y, 1.0f, 1e-4f);
}

// The owner window: open while the two bodies touch, closed at once when they are apart, and the
// handle dropped once the game time reaches its end; a handle that does not resolve changes nothing.
TEST_F(Fuse, TheOwnerWindowStaysOpenOnlyWhileTheBodiesTouch) {
  Rtti::RegisterClass(&AnimatedEntity::s_class);
  Rtti::RegisterClass(&Projectile::s_class);
  EntityDef shotDef;
  shotDef.classRecord = &Projectile::s_class;
  shotDef.nameId = NameTable::Intern(StringView("fuse_shot"));
  Projectile* shot = AsProjectile(world.Container().CreateEntity(&shotDef, Projectile::s_class, Guid(), 0, 3, nullptr,
                                                                 Transform::Identity(), 0, nullptr, false));
  ASSERT_NE(shot, nullptr);
  const ShapeDesc box = Box(Vec3(0.5f, 0.5f, 0.5f));
  shot->GetRigidObject()->mainBody = Body(shot, Vec3(0, 0, 0), &box, 1);
  EngineEntity* near = BoxEntity("near_owner", Vec3(0.8f, 0, 0), 0.5f);
  near->GetRigidObject()->mainBody = bodies.back();
  EngineEntity* apart = BoxEntity("far_owner", Vec3(5, 0, 0), 0.5f);
  apart->GetRigidObject()->mainBody = bodies.back();

  OwnerContactIgnore& w = shot->ownerContactIgnore;
  g_FrameTimer.gameTime = 1.0;
  w.active = true;
  w.endTime = 5.0;
  w.ignored = near->Handle();
  OwnerContactIgnoreOps::Update(w);
  EXPECT_EQ(w.ignored, near->Handle()) << "touching: the window stays open";
  EXPECT_EQ(w.endTime, 5.0);
  g_FrameTimer.gameTime = 5.0;
  OwnerContactIgnoreOps::Update(w);
  EXPECT_EQ(w.ignored, kNoEntityHandle) << "closed at its end time";

  g_FrameTimer.gameTime = 1.0;
  w.endTime = 5.0;
  w.ignored = apart->Handle();
  OwnerContactIgnoreOps::Update(w);
  EXPECT_EQ(w.endTime, 0.0);
  EXPECT_EQ(w.ignored, kNoEntityHandle) << "apart: closed at once";

  w.endTime = 5.0;
  w.ignored = apart->Handle() + (1u << 24);  // another generation
  OwnerContactIgnoreOps::Update(w);
  EXPECT_EQ(w.endTime, 5.0);
  g_FrameTimer.gameTime = 0.0;
}

TEST_F(Fuse, AnAimFrameFacesThePoint) {
  EngineEntity* e = Entity("target", Vec3(0, 0, 0));
  e->m_localBoundsMin = Vec3(-1, -1, -1);
  e->m_localBoundsMax = Vec3(1, 1, 1);
  struct Case {
    Vec3 point;
    bool useUp;
    Vec3 y;
  };
  for (const Case& c : {Case{Vec3(0, 10, 0), false, Vec3(0, 1, 0)}, Case{Vec3(10, 0, 0), false, Vec3(1, 0, 0)},
                        Case{Vec3(10, 0, 0), true, Vec3(0, 1, 0)}, Case{Vec3(0, 0, -3), false, Vec3(0, 0, -1)}}) {
    Transform out;
    ASSERT_TRUE(MakeAimFrame(out, c.point, *e, c.useUp));
    const Vec3 y = out.rotation.Rotate(Vec3(0, 1, 0));
    EXPECT_NEAR(y.x, c.y.x, 1e-4f);
    EXPECT_NEAR(y.y, c.y.y, 1e-4f);
    EXPECT_NEAR(y.z, c.y.z, 1e-4f);
    EXPECT_TRUE(out.rotation.IsUnit());
  }
}

}  // namespace
}  // namespace Game_Projectile_ProximityFuse_test
