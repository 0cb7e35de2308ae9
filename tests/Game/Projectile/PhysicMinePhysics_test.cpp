// A physic mine over a real physics world: the physics step's spin drive and angular speed cap, and the
// magnetic pull toward the nearest enemy (contact point within the radius, or the sweep along a long
// frame's motion) that passes over friends, untargetable entities and the owner.
#include "Game/Projectile/PhysicMine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Physics/PhysicsObjectInterface.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DeltaChannel.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/PhysicsWorldFixture.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/GameEntity/EntityDespawn.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "../Entity/PhysicsPassSetup.h"

namespace Game_Projectile_PhysicMinePhysics_test {
namespace {

class MineWorld : public PhysicsWorldFixture {
 protected:
  void SetUp() override {
    RegisterEntityCoreComponentTypes();
    RegisterProjectileComponentTypes();
    EntityPhysicsPrePostUpdateComponentType::Register();
    PhysicsWorldFixture::SetUp();
    // The mines' physics step comes through the world's pre-physics pass.
    world.Shutdown();
    world.Init(nullptr, &passes);
    Rtti::RegisterClass(&AnimatedEntity::s_class);
    Rtti::RegisterClass(&Projectile::s_class);
    Rtti::RegisterClass(&PhysicMine::s_class);
    mineDef.classRecord = &PhysicMine::s_class;
    mineDef.nameId = NameTable::Intern(StringView("pull_mine"));
    mineDef.solidType = static_cast<u32>(SolidKind::Sphere);
    mineDef.physicsFlags = ENTITY_PHYSICS_DYNAMIC;
    mineDef.mass = 2.0f;
    maker = std::make_unique<WorldBodyMaker>(physics, 0, 1);
    BaseEntity::SetBodyMaker(maker.get());
    RelationshipTable::Install(&table);
    table.SetRelationship(1, 2, 2);  // the mine's group 1 is an enemy of group 2
    g_FrameTimer.gameTime = 10.0;
  }
  void TearDown() override {
    // The bodies the maker made go while it still stands; the fixture destroys its own.
    world.Container().ForEachLive([](EngineEntity* e) {
      if (e->IsA(BaseEntity::s_class)) static_cast<BaseEntity*>(e)->ReleasePhysics();
    });
    RelationshipTable::Install(nullptr);
    BaseEntity::SetBodyMaker(nullptr);
    car_maxAngularSpeed.ResetToDefault();
    PhysicsWorldFixture::TearDown();
    g_FrameTimer.gameTime = 0.0;
  }
  // A mine of group 1 with a moving sphere body of its definition (radius 0.2, mass 2) at `at`.
  PhysicMine* Mine(const Vec3& at) {
    Transform t = Transform::Identity();
    t.position = at;
    PhysicMine* m = AsPhysicMine(world.Container().CreateEntity(&mineDef, PhysicMine::s_class, Guid(), 0, 3, nullptr, t,
                                                                0, nullptr, false));
    EXPECT_NE(m, nullptr);
    if (!m) return nullptr;
    m->ReleasePhysics();
    m->m_localBoundsMin = Vec3(-0.2f, -0.2f, -0.2f);
    m->m_localBoundsMax = Vec3(0.2f, 0.2f, 0.2f);
    m->InitPhysics();
    EXPECT_NE(m->GetRigidObject()->mainBody, nullptr);
    EXPECT_TRUE(EntityPhysicsPrePostUpdateComponent::IsListed(m)) << "a mine with a body is stepped";
    m->SetRelationshipGroup(1);
    m->expiryTime = g_FrameTimer.gameTime + 60.0;
    return m;
  }
  EngineEntity* Target(const char* name, const Vec3& at, i32 group) {
    EngineEntity* e = BoxEntity(name, at, 0.5f);
    static_cast<BaseEntity*>(e)->SetRelationshipGroup(group);
    return e;
  }
  void Step() { world.RunPrePhysics(1.0f / 30.0f, 0, 1); }
  PhysicsPassSetup passes;
  EntityDef mineDef;
  std::unique_ptr<WorldBodyMaker> maker;
  RelationshipTable table;
};

TEST_F(MineWorld, ThePhysicsStepDrivesTheSpinTowardItsRateAndCapsTheAngularSpeed) {
  struct Case {
    f32 spinRate, acceleration, startSpin, expectedSpin;
  };
  const Case cases[] = {
      {10.0f, 2.0f, 0.0f, 4.0f},    // acceleration x mass toward the rate
      {10.0f, 2.0f, 9.5f, 13.5f},   // still below the rate: one more push
      {10.0f, 2.0f, 10.0f, 10.0f},  // at the rate: left alone
      {-10.0f, 2.0f, 0.0f, 0.0f},   // accelerating against the rate's sense: left alone
      {-10.0f, -2.0f, 0.0f, -4.0f},
  };
  for (const Case& c : cases) {
    PhysicMine* m = Mine(Vec3(0, 5, 0));
    ASSERT_NE(m, nullptr);
    m->spinRate = c.spinRate;
    m->angularAcceleration = c.acceleration;
    m->SetAngularVelocity(Vec3(c.startSpin, 0, 0));
    Step();
    EXPECT_NEAR(m->GetAngularVelocity().x, c.expectedSpin, 1e-4f) << c.spinRate << " " << c.startSpin;
    m->angularAcceleration = 0.0f;  // the later cases step every mine again
  }
  car_maxAngularSpeed.SetFloat(34.0f);
  PhysicMine* fast = Mine(Vec3(0, 8, 0));
  ASSERT_NE(fast, nullptr);
  fast->SetAngularVelocity(Vec3(0, 60, 80));
  Step();
  const Vec3 w = fast->GetAngularVelocity();
  EXPECT_NEAR(w.Length(), 34.0f, 1e-3f);
  EXPECT_NEAR(w.z / w.y, 80.0f / 60.0f, 1e-4f) << "scaled, not turned";
}

TEST_F(MineWorld, ThePullGoesTowardTheNearestEnemyAndPassesOverTheRest) {
  PhysicMine* m = Mine(Vec3(0, 5, 0));
  ASSERT_NE(m, nullptr);
  m->magneticRadius = 5.0f;
  m->magneticAcceleration = 10.0f;
  EngineEntity* owner = Target("owner", Vec3(0, 5, 1.5f), 2);
  m->SetOwner(owner->Handle());
  Target("friend", Vec3(-1.5f, 5, 0), 1);
  EngineEntity* hidden = Target("hidden", Vec3(0, 3.5f, 0), 2);
  hidden->m_stateFlags |= kEntityStateNotTargetable;
  Target("enemy", Vec3(3, 5, 0), 2);
  m->SetLinearVelocity(Vec3(0, 0, 0));
  m->MagneticPull(0.1f);
  const Vec3 v = m->GetLinearVelocity();
  EXPECT_NEAR(v.x, 1.0f, 1e-3f) << "normalised toward the enemy's nearest point, times acceleration and frame time";
  EXPECT_NEAR(v.y, 0.0f, 1e-3f);
  EXPECT_NEAR(v.z, 0.0f, 1e-3f);

  // Nothing but friends within the radius: no pull.
  PhysicMine* alone = Mine(Vec3(40, 5, 0));
  ASSERT_NE(alone, nullptr);
  alone->magneticRadius = 3.0f;
  alone->magneticAcceleration = 10.0f;
  Target("friend2", Vec3(41.5f, 5, 0), 1);
  alone->SetLinearVelocity(Vec3(0, 0, 0));
  alone->MagneticPull(0.1f);
  EXPECT_NEAR(alone->GetLinearVelocity().Length(), 0.0f, 1e-6f);
}

// With the overlap display on, the pull's query sphere is queued for the debug view.
TEST_F(MineWorld, TheOverlapDisplayShowsThePullsQuerySphere) {
  CVar* shown = CVar::Find(StringView("Game.VisualizeOverlaps"));
  ASSERT_NE(shown, nullptr);
  PhysicMine* m = Mine(Vec3(0, 5, 0));
  ASSERT_NE(m, nullptr);
  m->magneticRadius = 4.0f;
  m->magneticAcceleration = 10.0f;
  DebugDrawQueue& queue = DebugDrawQueue::ForScene(m->GetScene());
  queue.Clear();
  m->MagneticPull(0.1f);
  EXPECT_EQ(queue.Size(), 0u) << "nothing while the display is off";
  shown->SetInt(1);
  m->MagneticPull(0.1f);
  shown->ResetToDefault();
  Vector<DebugDrawQueue::Entry> entries;
  queue.Snapshot(entries);
  ASSERT_EQ(entries.Size(), 1u);
  EXPECT_EQ(entries[0].kind, static_cast<u32>(DebugDrawQueue::kSphere));
  EXPECT_FLOAT_EQ(entries[0].radius, 4.0f);
  EXPECT_NEAR(Distance(entries[0].from, Vec3(0, 5, 0)), 0.0f, 1e-4f);
  queue.Clear();
}

TEST_F(MineWorld, AFastMineSweepsItsMotionForTheEnemyAhead) {
  PhysicMine* m = Mine(Vec3(0, 5, 0));
  ASSERT_NE(m, nullptr);
  m->magneticRadius = 1.0f;
  m->magneticAcceleration = 20.0f;
  // Off the line of flight, but within the radius of the swept sphere.
  Target("enemy", Vec3(6, 6.3f, 0), 2);
  m->SetLinearVelocity(Vec3(100, 0, 0));
  m->MagneticPull(0.1f);  // 10 m of motion: longer than the radius
  const Vec3 v = m->GetLinearVelocity();
  EXPECT_GT(v.y, 0.1f) << "pulled up toward the box";
  EXPECT_GT(v.x, 100.0f);
  EXPECT_NEAR((v - Vec3(100, 0, 0)).Length(), 20.0f * 0.1f, 1e-3f);

  // A mine without a radius, or one already gone off, is not pulled.
  PhysicMine* off = Mine(Vec3(0, 20, 0));
  ASSERT_NE(off, nullptr);
  off->magneticRadius = 0.0f;
  off->magneticAcceleration = 20.0f;
  off->SetLinearVelocity(Vec3(100, 0, 0));
  off->MagneticPull(0.1f);
  EXPECT_NEAR(off->GetLinearVelocity().x, 100.0f, 1e-4f);
}

TEST_F(MineWorld, TheDeathEffectLeavesAWreckOfTheSolidThatMovesOnAndFades) {
  GameEntityServices services(nullptr);
  AttachGameEntityServices(&world, &services);
  mineDef.mass = 3.0f;
  PhysicMine* m = Mine(Vec3(0, 5, 0));
  ASSERT_NE(m, nullptr);
  m->ignoredOnWheelCollision = true;
  m->SetLinearVelocity(Vec3(4, 0, 0));
  m->SetAngularVelocity(Vec3(0, 2, 0));
  m->PlayDeathEffect(Vec3(0, 5, 0), Vec3(0, -1, 0));
  ASSERT_EQ(services.fades.Count(), 1u);
  EngineEntity* wreck = nullptr;
  world.Container().ForEachLive([&](EngineEntity* e) {
    if (e->Def() == &PlainEntityDef()) wreck = e;
  });
  ASSERT_NE(wreck, nullptr);
  RigidObject* body = wreck->GetRigidObject()->mainBody;
  EXPECT_NEAR(body->GetMass(), 3.0f, 1e-4f) << "the definition's mass";
  EXPECT_NE(body->flags & 0x40000u, 0u) << "the wheels pass through it";
  EXPECT_NEAR(wreck->GetLinearVelocity().x, 4.0f, 1e-4f);
  EXPECT_NEAR(wreck->GetAngularVelocity().y, 2.0f, 1e-4f);
  EXPECT_NEAR(Distance(wreck->GetTransform().position, Vec3(0, 5, 0)), 0.0f, 1e-4f);

  // A definition without a solid of its own leaves no wreck and no stray entity.
  mineDef.solidType = EntityDef::kSolidNotGiven;
  EXPECT_EQ(m->SpawnWreck(), nullptr);
  EXPECT_EQ(services.fades.Count(), 1u);
  AttachGameEntityServices(&world, nullptr);
}

// The net state carries whether the body sleeps, and the copy's body follows.
TEST_F(MineWorld, TheCopysBodySleepsAndWakesAsTheMinesDoes) {
  PhysicMine* m = Mine(Vec3(0, 5, 0));
  PhysicMine* copy = Mine(Vec3(0, 5, 0));
  ASSERT_NE(m, nullptr);
  ASSERT_NE(copy, nullptr);
  RigidObject* body = m->GetRigidObject()->mainBody;
  RigidObject* copyBody = copy->GetRigidObject()->mainBody;
  SnapshotContext ctx;
  for (bool awake : {false, true, false}) {
    PhysicsObjectInterface::SetAwake(body, awake);
    ASSERT_EQ(PhysicsObjectInterface::IsAwake(body), awake);
    DeltaChannel ch;
    ch.Send([&](BitStreamDelta& w) { m->WriteNetState(ctx, w); });
    ASSERT_TRUE(ch.Receive([&](BitStreamDelta& rd) { return copy->ReadNetState(ctx, rd); }));
    EXPECT_EQ(PhysicsObjectInterface::IsAwake(copyBody), awake);
  }
}

TEST_F(MineWorld, ADroppedMineFacesOffTheEnemyAheadAndAlongItsWayPastAFriend) {
  EntityDef shotDef;
  shotDef.classRecord = &Projectile::s_class;
  shotDef.nameId = NameTable::Intern(StringView("dropping_shell"));
  Transform t = Transform::Identity();
  t.position = Vec3(0, 5, 0);
  Projectile* shot = AsProjectile(world.Container().CreateEntity(&shotDef, Projectile::s_class, Guid(), 0, 3, nullptr,
                                                                 t, 0, nullptr, false));
  ASSERT_NE(shot, nullptr);
  shot->SetRelationshipGroup(1);
  shot->projectileRadius = 0.1f;
  const Vec3 down(0, -1, 0);
  EXPECT_NEAR(Distance(PhysicMineFacing(*shot, Vec3(0, 5, 0), down, 100.0f), down), 0.0f, 1e-5f) << "nothing below";
  Target("friend", Vec3(0, 2, 0), 1);
  EXPECT_NEAR(Distance(PhysicMineFacing(*shot, Vec3(0, 5, 0), down, 100.0f), down), 0.0f, 1e-5f) << "a friend below";
  Target("enemy", Vec3(10, 2, 0), 2);
  const Vec3 slant = Vec3(1, -1, 0).Normalized();
  const Vec3 f = PhysicMineFacing(*shot, Vec3(7.5f, 5, 0), slant, 100.0f);
  EXPECT_NEAR(f.x, slant.x, 1e-3f) << "reflected on the enemy's top";
  EXPECT_NEAR(f.y, -slant.y, 1e-3f);
  EXPECT_NEAR(Distance(PhysicMineFacing(*shot, Vec3(7.5f, 5, 0), slant, 1.0f), slant), 0.0f, 1e-5f) << "out of range";
}

}  // namespace
}  // namespace Game_Projectile_PhysicMinePhysics_test
