// A deploying projectile's child launch: the child takes the parent's deploy values as its main blast
// values and the parent's flown distance; an invalid "projectile_def" launches nothing, silently; a
// replica never launches; a missing child id costs the 17 bits of the compact index.
#include "Game/Projectile/LaunchEffects.h"

#include <gtest/gtest.h>

#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityContainer.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/ShotTally.h"
#include "ProjectileFixture.h"

namespace Game_Projectile_LaunchEffects_test {
namespace {

// Releases child projectiles from a parent, first by calling the launch effect directly, then by
// letting Think carry a shot past its deploy range. The parent's projectile_def names the child's
// definition, and its deploy values become the child's main ones. Time moves only by hand: a test
// sets gameDelta for the step and advances gameTime with it before each Think. The last test needs
// no world and only counts the bits written to a stream.
class LaunchEffectsTest : public ProjectileEntityFixture {
 protected:
  void SetUp() override {
    ProjectileEntityFixture::SetUp();
    // "broken" names a definition that does not exist, which gives the tests a launch that must
    // fail.
    ASSERT_EQ(Run("Def = { carrier = { projectile_def = 'child' }, child = { speed = 100 },"
                  " broken = { projectile_def = 'nothing' } }"),
              "ok");
    AddScriptDefs(L, defs, {"carrier", "child", "broken"}, &Projectile::s_class);
    g_FrameTimer.gameTime = 5.0;
  }
  void TearDown() override {
    ProjectileList::Clear();
    ScriptEntityFixture::TearDown();
    g_FrameTimer.gameTime = 0.0;
  }
  Projectile* Make(const char* def, bool replica = false) {
    Transform t = Transform::Identity();
    t.position = Vec3(0, 10, 0);
    const EntityDef* d = defs.Find(NameTable::Intern(StringView(def)));
    Projectile* p = AsProjectile(
        world.Container().CreateEntity(d, BaseEntity::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false));
    // The flag is set after creation, so a replica here is an ordinary projectile in every other
    // way.
    if (p && replica) p->m_stateFlags |= ENTITY_REPLICA;
    return p;
  }
};

TEST_F(LaunchEffectsTest, TheChildTakesTheParentsDeployValues) {
  Projectile* parent = Make("carrier");
  ASSERT_NE(parent, nullptr);
  parent->params.deploy_damage = 30.0f;
  parent->params.deploy_blast_damage = 60.0f;
  parent->params.deploy_blast_radius = 4.0f;
  parent->params.deploy_max_range = 80.0f;
  // A decoy: the child's damage of 30 shows that deploy_damage was taken and not the parent's own
  // damage.
  parent->params.damage = 999.0f;
  parent->distanceTravelled = 12.0f;
  // The tally is not reset here, so only the difference counts.
  const u32 deploys = ShotActionTally().shotDeploys;
  Projectile* child = EmitLaunchProjectileEffect(*parent, Vec3(0, 10, 0), Vec3(0, -1, 0), kNoNetworkId);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->params.damage, 30.0f);
  EXPECT_EQ(child->params.blast_damage, 60.0f);
  EXPECT_EQ(child->params.blast_radius, 4.0f);
  EXPECT_EQ(child->params.max_range, 80.0f);
  EXPECT_EQ(child->distanceTravelled, 12.0f);
  EXPECT_NEAR(child->Forward().y, -1.0f, 1e-4f);
  EXPECT_EQ(EmitLaunchProjectileEffect(*Make("broken"), Vec3(0, 10, 0), Vec3(0, -1, 0), kNoNetworkId), nullptr);
  EXPECT_EQ(EmitLaunchProjectileEffect(*Make("carrier", true), Vec3(0, 10, 0), Vec3(0, -1, 0), kNoNetworkId), nullptr);
  EXPECT_EQ(ShotActionTally().shotDeploys - deploys, 1u) << "the summary counts the child let out, not the refusals";
}

TEST_F(LaunchEffectsTest, AShotPastItsDeployRangeReleasesItsChildThereAndGoes) {
  Projectile* parent = Make("carrier");
  ASSERT_NE(parent, nullptr);
  parent->params.projectile_speed = 100.0f;
  parent->params.projectile_ttl = 100.0f;
  // Expiry and maximum range are put far out of reach, so only the deploy range of 15 can end this
  // flight.
  parent->expiryTime = g_FrameTimer.gameTime + 100.0;
  parent->params.max_range = 1000.0f;
  parent->params.projectile_deploy_range = 15.0f;
  auto liveChildren = [&] {
    u32 n = 0;
    world.Container().ForEachLive([&](EngineEntity* e) {
      // The parent is left out, and so are removed projectiles, which the container may still
      // visit.
      if (e != parent && AsProjectile(e) && !e->IsRemoved()) ++n;
    });
    return n;
  };
  // At a speed of 100, a step of 0.1 s covers 10 m, so the first Think stays below 15 and the
  // second passes it.
  g_FrameTimer.gameDelta = 0.1f;
  g_FrameTimer.gameTime += 0.1;
  parent->Think();  // 10 m: short of the range
  EXPECT_FALSE(parent->IsRemoved());
  EXPECT_EQ(liveChildren(), 0u);
  g_FrameTimer.gameTime += 0.1;
  parent->Think();  // 20 m: past it
  EXPECT_TRUE(parent->IsRemoved());
  EXPECT_EQ(liveChildren(), 1u);

  // Without a child to release, the shot flies on.
  Projectile* broken = Make("broken");
  broken->params.projectile_speed = 100.0f;
  broken->expiryTime = g_FrameTimer.gameTime + 100.0;
  broken->params.max_range = 1000.0f;
  // The first step of 10 m already passes this range, so the release is tried and fails. The shot
  // must survive that, while the carrier above was removed on its release.
  broken->params.projectile_deploy_range = 1.0f;
  g_FrameTimer.gameTime += 0.1;
  broken->Think();
  EXPECT_FALSE(broken->IsRemoved());
  // TearDown resets gameTime but not gameDelta, so the step is put back here.
  g_FrameTimer.gameDelta = 0.0f;
}

TEST(LaunchEffects, AMissingChildIdCostsSeventeenBits) {
  BitStream a;
  a.WriteCompactIndex(-1);
  EXPECT_EQ(a.bitsUsed, 17u);
  BitStream b;
  // 70000 is above 65535, the largest value 16 bits can hold, and costs 16 bits more than the
  // missing id.
  b.WriteCompactIndex(70000);
  EXPECT_EQ(b.bitsUsed, 33u);
}

}  // namespace
}  // namespace Game_Projectile_LaunchEffects_test
