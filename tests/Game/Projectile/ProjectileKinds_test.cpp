// Ballistic projectiles and lobbed mines in an entity world: the shell falls along its launch state and
// its replica follows the sent state; a mine whose life ends detonates upward after its delay; and
// the launch aim correction that turns a fresh shot toward the owner's aim point.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/Entity/EntityContainer.h"
#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Entity/DeltaChannel.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Projectile/AimCorrection.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/ProjectileBallistic.h"
#include "Game/Projectile/ShotTally.h"
#include "ProjectileFixture.h"

namespace Game_Projectile_ProjectileKinds_test {
namespace {

struct RecordingBlasts final : BlastServices {
  std::vector<BlastDamageParams> blasts;
  void ApplyBlastImpulse(const BlastImpulseParams&) override {}
  void DoBlastDamage(const BlastDamageParams& p) override { blasts.push_back(p); }
};

class KindsTest : public ProjectileEntityFixture {
 protected:
  void SetUp() override {
    ProjectileEntityFixture::SetUp();
    Rtti::RegisterClass(&ProjectileBallistic::s_class);
    Rtti::RegisterClass(&Mine::s_class);
    ASSERT_EQ(Run("Def = { lobbed = { speed = 100 }, mine = { detonation_radius = 0.05, detonation_delay = 0.5 },"
                  " shot = { speed = 200 }, target = {} }"),
              "ok");
    AddScriptDefs(L, defs, {"lobbed"}, &ProjectileBallistic::s_class);
    AddScriptDefs(L, defs, {"mine"}, &Mine::s_class);
    AddScriptDefs(L, defs, {"shot"}, &Projectile::s_class);
    AddScriptDefs(L, defs, {"target"}, &BaseEntity::s_class);
    g_FrameTimer.gameTime = 100.0;
    g_FrameTimer.gameDelta = 0.0f;
    BlastServices::Set(&blasts);
  }
  void TearDown() override {
    BlastServices::Set(nullptr);
    ProjectileList::Clear();
    ScriptEntityFixture::TearDown();
    g_FrameTimer.gameTime = 0.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  EngineEntity* Make(const char* def, const Vec3& at, bool replica = false) {
    Transform t = Transform::Identity();
    t.position = at;
    const EntityDef* d = defs.Find(NameTable::Intern(StringView(def)));
    EngineEntity* e =
        world.Container().CreateEntity(d, BaseEntity::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false);
    EXPECT_NE(e, nullptr) << def;
    if (e && replica) e->m_stateFlags |= ENTITY_REPLICA;
    return e;
  }
  static void Frame(EngineEntity* e, f32 dt) {
    g_FrameTimer.gameTime += dt;
    g_FrameTimer.gameDelta = dt;
    e->Think();
  }
  RecordingBlasts blasts;
};

TEST_F(KindsTest, ABallisticShellFallsAlongItsLaunchStateAndItsReplicaFollows) {
  ProjectileBallistic* p = AsProjectileBallistic(Make("lobbed", Vec3(0, 100, 0)));
  ASSERT_NE(p, nullptr);
  ProjectileParams launcher;
  launcher.projectile_speed = 100.0f;
  launcher.gravity_multiplyer = 1.0f;
  launcher.projectile_ttl = 10.0f;
  launcher.optimal_range = launcher.max_range = 5000.0f;
  p->Launch(launcher, ShotModifiers{}, false, 1);
  EXPECT_EQ(p->launch.launchTime, 100.0);
  for (int i = 0; i < 10; ++i) Frame(p, 0.1f);
  EXPECT_NEAR(p->GetTransform().position.z, -100.0f, 0.01f);
  EXPECT_NEAR(p->GetTransform().position.y, 100.0f - 4.905f, 0.01f);
  EXPECT_NEAR(p->GetVelocity().y, -9.81f, 1e-3f);
  EXPECT_LT(p->Forward().y, 0.0f);  // looks along its fall

  ProjectileBallistic* r = AsProjectileBallistic(Make("lobbed", Vec3(0, 0, 0), true));
  ASSERT_NE(r, nullptr);
  SnapshotContext ctx;
  ctx.serverTime = g_FrameTimer.gameTime;
  DeltaChannel ch;
  ch.Send([&](BitStreamDelta& w) { p->WriteNetState(ctx, w); });
  ASSERT_TRUE(ch.Receive([&](BitStreamDelta& rd) { return r->ReadNetState(ctx, rd); }));
  // A replica still at the origin is placed on the predicted path at once.
  EXPECT_NEAR(r->GetTransform().position.z, p->GetTransform().position.z, 0.05f);
  EXPECT_NEAR(r->GetTransform().position.y, p->GetTransform().position.y, 0.05f);
  EXPECT_NEAR(r->expiryTime, p->expiryTime, 1e-3);
}

TEST_F(KindsTest, AMineWhoseLifeEndsDetonatesUpwardAfterItsDelay) {
  Mine* m = AsMine(Make("mine", Vec3(0, 1000, 0)));
  ASSERT_NE(m, nullptr);
  EXPECT_FLOAT_EQ(m->proximityFuse.radius, 0.1f);  // values not above 0.1 become 0.1
  ProjectileParams launcher;
  launcher.projectile_speed = 10.0f;
  launcher.projectile_ttl = 1.0f;
  launcher.projectile_detonation_radius = 7.0f;
  launcher.blast_radius = 4.0f;
  launcher.blast_damage = 50.0f;
  ResetShotActionTally();
  m->Launch(launcher, ShotModifiers{}, false, 1);
  EXPECT_FLOAT_EQ(m->proximityFuse.radius, 0.1f) << "the definition's fuse radius stays";
  EXPECT_EQ(m->launch.gravityMultiplier, 1.0f);
  for (int i = 0; i < 9; ++i) Frame(m, 0.1f);
  EXPECT_EQ(m->detonationState, Mine::kWaiting);
  Frame(m, 0.2f);  // life over: the countdown starts in this frame (0.5 - 0.2)
  EXPECT_EQ(m->detonationState, Mine::kLifeOver);
  EXPECT_EQ(m->detonationDirection.y, 1.0f);
  EXPECT_TRUE(blasts.blasts.empty());
  Frame(m, 0.2f);
  EXPECT_TRUE(blasts.blasts.empty());
  Frame(m, 0.2f);
  EXPECT_EQ(blasts.blasts.size(), 1u);
  EXPECT_TRUE(m->IsRemoved());
  // Counted once, over the countdown's frames, as a mine whose time ran out, not one whose fuse fired.
  EXPECT_EQ(ShotActionTally().thrownMineExpiries, 1u);
  EXPECT_EQ(ShotActionTally().thrownMineFuses, 0u);
}

TEST_F(KindsTest, AMineSendsItsFlightThenItsRestingPlace) {
  Mine* m = AsMine(Make("mine", Vec3(5, 20, 5)));
  ASSERT_NE(m, nullptr);
  ProjectileParams launcher;
  launcher.projectile_speed = 10.0f;
  m->Launch(launcher, ShotModifiers{}, false, 1);
  Mine* r = AsMine(Make("mine", Vec3(0, 0, 0), true));
  SnapshotContext ctx;
  ctx.serverTime = g_FrameTimer.gameTime;
  DeltaChannel flying;
  flying.Send([&](BitStreamDelta& w) { m->WriteNetState(ctx, w); });
  ASSERT_TRUE(flying.Receive([&](BitStreamDelta& rd) { return r->ReadNetState(ctx, rd); }));
  EXPECT_FALSE(r->landed);
  EXPECT_NEAR(r->launch.launchVelocity.z, -10.0f, 0.01f);
  m->landed = true;
  DeltaChannel resting;
  resting.Send([&](BitStreamDelta& w) { m->WriteNetState(ctx, w); });
  ASSERT_TRUE(resting.Receive([&](BitStreamDelta& rd) { return r->ReadNetState(ctx, rd); }));
  EXPECT_TRUE(r->landed);
  EXPECT_NEAR(r->GetTransform().position.x, 5.0f, 0.01f);
  EXPECT_NEAR(r->Forward().z, -1.0f, 0.01f);
}

// The owner aims at `aimPoint` on `target`; every car is of a corrected kind.
Game::EntityReference g_target = Game::kNoEntityReference;
Vec3 g_aimPoint;

class AimCorrectionTest : public KindsTest {
 protected:
  void SetUp() override {
    KindsTest::SetUp();
    RelationshipTable::Install(&table);
    table.SetRelationship(1, 2, 2);
    AimCorrectionServices& s = GetAimCorrectionServices();
    s.ownerAim = [](EngineEntity&, Game::EntityReference* t, Vec3* p) {
      *t = g_target;
      *p = g_aimPoint;
      return true;
    };
    s.correctedTarget = [](EngineEntity&) { return true; };
    autoaim = CVar::Find(StringView("Game.Projectile.AutoaimMode"));
    ASSERT_NE(autoaim, nullptr);
    autoaim->SetInt(1);
    owner = static_cast<BaseEntity*>(Make("target", Vec3(0, 0, 10)));
    target = static_cast<BaseEntity*>(Make("target", Vec3(3, 0, -100)));
    target->SetRelationshipGroup(2);
    g_target = Game::MakeEntityReference(target);
  }
  void TearDown() override {
    autoaim->SetInt(0);
    GetAimCorrectionServices() = AimCorrectionServices{};
    RelationshipTable::Install(nullptr);
    KindsTest::TearDown();
  }
  // A fresh shot along -z from the origin; the angle it turns when corrected.
  f32 Turn(f32 standing, f32 moving, const Vec3& aimPoint, const Vec3& launcherVelocity = Vec3()) {
    Projectile* p = AsProjectile(Make("shot", Vec3(0, 0, 0)));
    p->SetOwner(owner->Handle());
    p->SetRelationshipGroup(1);
    p->params.projectile_speed = 200.0f;
    p->params.aim_correction_standing = standing;
    p->params.aim_correction_moving = moving;
    g_aimPoint = aimPoint;
    ApplyAimCorrection(*p, nullptr, launcherVelocity);
    const f32 c = std::clamp(Dot(p->Forward(), Vec3(0, 0, -1)), -1.0f, 1.0f);
    return std::acos(c);
  }
  RelationshipTable table;
  CVar* autoaim = nullptr;
  BaseEntity* owner = nullptr;
  BaseEntity* target = nullptr;
};

TEST_F(AimCorrectionTest, TurnsTowardTheAimPointOnlyWhenAllowed) {
  // The target sits 3 m beside the shot's line, 100 m ahead (1.7 degrees off, inside the 5 degree cone):
  // a miss of 3 m, so a = 2 x 3 / (S x 100) and the shot turns by 1 - a of the way.
  const Vec3 onTarget(3.0f, 0.0f, -100.0f);
  const f32 full = std::atan(3.0f / 100.0f);
  EXPECT_NEAR(Turn(1.0f, 1.0f, onTarget), full * 0.94f, full * 0.01f);
  // Off, no strengths, too weak a strength for the miss, outside the cone: no turn.
  autoaim->SetInt(0);
  EXPECT_EQ(Turn(1.0f, 1.0f, onTarget), 0.0f);
  autoaim->SetInt(1);
  EXPECT_EQ(Turn(0.0f, 0.0f, onTarget), 0.0f);
  EXPECT_EQ(Turn(0.05f, 0.05f, onTarget), 0.0f);  // a = 1.2
  EXPECT_EQ(Turn(1.0f, 1.0f, Vec3(20.0f, 0.0f, -100.0f)), 0.0f);
  // The moving strength counts in full once the shooter goes sideways at 130 km/h.
  EXPECT_EQ(Turn(0.0f, 1.0f, onTarget), 0.0f);
  EXPECT_NEAR(Turn(0.0f, 1.0f, onTarget, Vec3(130.0f / 3.6f, 0.0f, 0.0f)), full * 0.94f, full * 0.01f);
  // The global factor scales every strength.
  CVar* global = CVar::Find(StringView("Game.Projectile.GlobalAutoaimCorrection"));
  ASSERT_NE(global, nullptr);
  global->SetFloat(0.05f);
  EXPECT_EQ(Turn(1.0f, 1.0f, onTarget), 0.0f);
  global->SetFloat(1.0f);
  // A friend, or an aim target of an earlier level, is never aimed for.
  g_target.kind = 0;
  g_target.levelSerial += 1;
  g_target.index = 12345;
  EXPECT_EQ(Turn(1.0f, 1.0f, onTarget), 0.0f);
  g_target = Game::MakeEntityReference(target);
  target->SetRelationshipGroup(1);
  EXPECT_EQ(Turn(1.0f, 1.0f, onTarget), 0.0f);
}

}  // namespace
}  // namespace Game_Projectile_ProjectileKinds_test
