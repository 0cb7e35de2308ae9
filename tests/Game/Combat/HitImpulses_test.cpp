// The pushes of hits and blasts on real bodies: the blast wave's share by the nearest point (whole
// within a quarter of the radius), friends of the shooter left alone unless they are the shooter's own
// or friends are pushed too, and a hit pushing its body along the shot.
#include "Game/Combat/HitImpulses.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "../Entity/PhysicsWorldFixture.h"
#include "Core/Console/CVar.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Projectile/Services/HitPresentationServices.h"

namespace Game_Combat_HitImpulses_test {
namespace {

struct Level final : HitPresentationServices {
  const PhysicsWorld* world = nullptr;
  const PhysicsWorld* LevelPhysics() const override { return world; }
};

class BlastWaveScene : public PhysicsWorldFixture {
 protected:
  void SetUp() override {
    PhysicsWorldFixture::SetUp();
    level.world = physics;
    HitPresentationServices::Install(&level);
    RelationshipTable::Install(&table);
    table.SetRelationship(1, 2, 2);
    table.SetRelationship(1, 1, 0);
    shooter = Entity("shooter", Vec3(0, 0, 50));
    static_cast<BaseEntity*>(shooter)->SetRelationshipGroup(1);
  }
  void TearDown() override {
    for (EngineEntity* e : owners) e->GetRigidObject()->mainBody = nullptr;  // the fixture destroys them
    RelationshipTable::Install(nullptr);
    HitPresentationServices::Install(nullptr);
    PhysicsWorldFixture::TearDown();
  }
  // A dynamic 1 m box of 2 kg.
  EngineEntity* Crate(const char* name, const Vec3& at, i32 group) {
    EngineEntity* e = Entity(name, at);
    static_cast<BaseEntity*>(e)->SetRelationshipGroup(group);
    const ShapeDesc d = Box(Vec3(0.5f, 0.5f, 0.5f));
    e->GetRigidObject()->mainBody = Body(e, at, &d, 1, 2.0f);
    owners.push_back(e);
    return e;
  }
  static Vec3 Velocity(EngineEntity* e) {
    const btVector3 v = e->GetRigidObject()->mainBody->body->getLinearVelocity();
    return Vec3(v.x(), v.y(), v.z());
  }
  BlastWave Wave() {
    BlastWave w;
    w.impulse = 100.0f;
    w.radius = 8.0f;
    w.shooter = shooter;
    w.relationshipGroup = 1;
    return w;
  }
  Level level;
  RelationshipTable table;
  EngineEntity* shooter = nullptr;
  std::vector<EngineEntity*> owners;
};

TEST_F(BlastWaveScene, NearBodiesTakeTheWholeWaveAndFarOnesAQuarterTowardsTheEdge) {
  EngineEntity* near = Crate("near", Vec3(2.0f, 0, 0), 2);   // nearest point 1.5 m: within 2 m
  EngineEntity* far = Crate("far", Vec3(0, 0, -7.5f), 2);    // nearest point 7 m
  EngineEntity* friendly = Crate("friend", Vec3(-3.0f, 0, 0), 1);
  EXPECT_EQ(ApplyBlastImpulse(Wave()), 2u) << "the friend is left out";
  const Vec3 vn = Velocity(near), vf = Velocity(far);
  // 100 x 1 x (0.1 up - n) / 2 kg, n pointing back towards the centre.
  EXPECT_NEAR(vn.x, 50.0f, 0.5f);
  EXPECT_NEAR(vn.y, 5.0f, 0.1f);
  EXPECT_NEAR(vf.z, -100.0f * BlastWaveFalloff(8.0f, 7.0f - 8.0f) / 2.0f, 0.5f);
  EXPECT_NEAR(BlastWaveFalloff(8.0f, -1.0f), 0.375f, 1e-6f);
  EXPECT_EQ(Velocity(friendly).LengthSq(), 0.0f);

  BlastWave all = Wave();
  all.pushFriends = true;
  all.skipped = near;
  EXPECT_EQ(ApplyBlastImpulse(all), 2u) << "friends too; the skipped entity's shapes not";
  // Nearest point 2.5 m away: 1.25 - 2.5 / 8 of the wave, away from the centre.
  EXPECT_NEAR(Velocity(friendly).x, -100.0f * 0.9375f / 2.0f, 0.5f);
  BlastWave none = Wave();
  none.radius = 0.0f;
  EXPECT_EQ(ApplyBlastImpulse(none), 0u);
}

TEST_F(BlastWaveScene, AHitPushesItsBodyAlongTheShot) {
  EngineEntity* crate = Crate("crate", Vec3(0, 0, -10), 2);
  ScriptTable def;
  ApplyHitImpulse(def, crate, 20.0f, Vec3(0, 0, -9.5f), Vec3(0, 0, -1), true, -1);
  EXPECT_NEAR(Velocity(crate).z, -10.0f, 1e-3f);
}

// With cl_debugWeapons each body the wave pushes shows as a line from the centre to where it struck;
// without it nothing is drawn.
struct DebugLine {
  Vec3 from, to;
  u32 argb;
};
std::vector<DebugLine> s_lines;
TEST_F(BlastWaveScene, DebugWeaponsDrawsALineToEachPushedBody) {
  CVar* debug = CVar::Find(StringView("cl_debugWeapons"));
  ASSERT_NE(debug, nullptr);
  ProjectileFeedback& feedback = GetProjectileFeedback();
  auto* const kept = feedback.debugTimedLine;
  feedback.debugTimedLine = [](const Vec3& from, const Vec3& to, u32 argb, f32) { s_lines.push_back({from, to, argb}); };
  Crate("near", Vec3(2.0f, 0, 0), 2);
  Crate("far", Vec3(0, 0, -7.5f), 2);
  s_lines.clear();
  ApplyBlastImpulse(Wave());
  EXPECT_TRUE(s_lines.empty());
  debug->SetInt(1);
  ApplyBlastImpulse(Wave());
  debug->ResetToDefault();
  feedback.debugTimedLine = kept;
  ASSERT_EQ(s_lines.size(), 2u);
  for (const DebugLine& l : s_lines) {
    EXPECT_EQ(l.argb, 0xff0000ffu);
    EXPECT_EQ(l.from.LengthSq(), 0.0f);
  }
  // The near crate's nearest point lies 1.5 m from the centre, the far one's 7 m.
  const f32 a = s_lines[0].to.Length(), b = s_lines[1].to.Length();
  EXPECT_NEAR(std::min(a, b), 1.5f, 0.05f);
  EXPECT_NEAR(std::max(a, b), 7.0f, 0.05f);
  s_lines.clear();
}

}  // namespace
}  // namespace Game_Combat_HitImpulses_test
