// The football goal on a real physics world: its box (each half extent at least 2 m, none on replicas
// or in the editor), the whole-health damage of what touches it, the gate's drop and rise, and the
// game entities' reset.
#include "Game/WorldEntities/FootballGoal.h"

#include <gtest/gtest.h>

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <btBulletDynamicsCommon.h>

#include <deque>

#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/GameEntityFixtures.h"
#include "PhysicsSceneFixture.h"

namespace Game_WorldEntities_FootballGoal_test {
namespace {

// Runs the football goal's rules against a real physics world, while the contacts themselves are
// made by hand. Goal and Ball build entities from script text, and Touch hands a filled contact
// event straight to the goal, so no test steps the simulation or depends on where a ball stands. A
// contact changes health, the requested gate state and the drop timer at once; the applied gate
// state follows in Think, which compares the timer with the global game time the tests set. That
// clock, the editor flag, the relationship table and the goal list are shared outside the fixture,
// so SetUp and TearDown put the first three back.
class FootballGoalTest : public PhysicsSceneFixture {
 protected:
  void SetUp() override {
    StartScene({&BaseEntity::s_class, &FootballGoal::s_class});
    RegisterEntityCoreComponentTypes();
    OpenWorld();
    RelationshipTable::Install(&relations);
    Gameplay() = GameplayHooks{};
    gameentitytest::RegisterVec3Constructor();
    // Starting at 50 rather than 0 keeps a running drop timer distinct from 0.0, the value the
    // tests expect when no drop is pending.
    g_FrameTimer.gameTime = 50.0;
  }
  void TearDown() override {
    // The world goes first, while the relationship table is still installed for entities being
    // torn down.
    world.Shutdown();
    // The box test switches editor mode on and leaves it on; without this, goals in later tests
    // would get no box.
    EngineFlags::SetEditorMode(false);
    RelationshipTable::Install(nullptr);
    g_FrameTimer.gameTime = 0.0;
    PhysicsSceneFixture::TearDown();
  }
  // The definition keeps a pointer to its script table and the entity is created from the
  // definition's address, so both are stored in the fixture instead of on the stack.
  EntityDef& Def(const ClassDescriptor& cls, const char* text) {
    tables.push_back(gameentitytest::DefinitionTable(text));
    EntityDef& d = defs.emplace_back();
    d.classRecord = &cls;
    d.nameId = entitytest::Name("goal_def");
    d.scriptTable = &tables.back();
    return d;
  }
  FootballGoal* Goal(const char* text, bool replica = false) {
    EntityDef& d = Def(FootballGoal::s_class, text);
    Transform at = Transform::Identity();
    // Def has already added this goal's definition, so the count is at least 1: the first goal
    // stands at z = 40, and one made after two more definitions at z = 160. Goals therefore do not
    // overlap.
    at.position = Vec3(0.0f, 0.0f, static_cast<f32>(defs.size()) * 40.0f);
    EngineEntity* e = world.Container().CreateEntity(&d, FootballGoal::s_class, entitytest::MakeGuid(++seed), 0, 3,
                                                     nullptr, at, replica ? static_cast<u32>(ENTITY_CREATE_NO_PHYSICS) : 0u, nullptr, false);
    EXPECT_NE(e, nullptr);
    if (replica) {
      // A client's copy: spawned and given its bodies as one.
      e->m_stateFlags |= ENTITY_REPLICA;
      e->Spawn(at, d.scriptTable, nullptr);
      e->InitPhysics();
    }
    return static_cast<FootballGoal*>(e);
  }
  // Zero health means no health component and no damageable flag, not a component holding 0.
  BaseEntity* Ball(f32 health) {
    EntityDef& d = Def(BaseEntity::s_class, "{}");
    auto* e = static_cast<BaseEntity*>(world.Container().CreateEntity(
        &d, BaseEntity::s_class, entitytest::MakeGuid(++seed), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false));
    EXPECT_NE(e, nullptr);
    if (health > 0.0f) {
      e->m_setupFlags |= kEntityDamageable;
      HealthComponent* h = HealthComponentType::GetOrAdd(e);
      h->resists.health = h->resists.maxHealth = health;
    }
    return e;
  }
  // A contact's begin on the goal's box (a point at the box's centre).
  static void Touch(FootballGoal* goal, EngineEntity* other, i32 state = ContactRecord::BEGIN) {
    ContactEvent event{};
    event.state = state;
    event.first = goal->Handle();
    event.second = other->Handle();
    event.data.sides[0].point = goal->GetTransform().TransformPoint((goal->BoxMin() + goal->BoxMax()) * 0.5f);
    event.data.sides[0].normal = Vec3(0.0f, 0.0f, 1.0f);
    goal->OnCollision(event, 0, 1);
  }

  RelationshipTable relations;
  // Deques, because adding at the end leaves references to earlier elements valid; a growing
  // vector would move tables and definitions that live entities still point to.
  std::deque<ScriptTable> tables;
  std::deque<EntityDef> defs;
};

TEST_F(FootballGoalTest, TheBoxIsAtLeastTwoMetresEachWayAndOnlyTheAuthorityHasIt) {
  FootballGoal* goal = Goal("{ goal_box_half_extents = V(1, 5, 1), goal_box_center = V(0, 3, 1), drop_time = 2 }");
  // The half extents (1, 5, 1) are raised to (2, 5, 2) axis by axis. Around the centre (0, 3, 1)
  // that gives y from 3 - 5 = -2 to 3 + 5 = 8, and z from -1 to 3.
  EXPECT_EQ(goal->BoxMin(), Vec3(-2.0f, -2.0f, -1.0f));
  EXPECT_EQ(goal->BoxMax(), Vec3(2.0f, 8.0f, 3.0f));
  ASSERT_NE(goal->GoalBox(), nullptr);
  const btCollisionObject* box = goal->GoalBox()->CollisionObject();
  EXPECT_TRUE(box->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) << "reports, never pushes";
  EXPECT_EQ(goal->GoalBox()->Group(), static_cast<u32>(FootballGoal::kBoxCollisionGroup));
  EXPECT_EQ(goal->DropTime(), 2.0f);

  FootballGoal* plain = Goal("{}");
  EXPECT_EQ(plain->BoxMax() - plain->BoxMin(), Vec3(4.0f, 4.0f, 4.0f)) << "the defaults";

  FootballGoal* replica = Goal("{ drop_time = 2 }", true);
  EXPECT_EQ(replica->GoalBox(), nullptr);
  EXPECT_EQ(replica->DropTime(), 0.0f) << "a replica never drops its gate by itself";
  // Set only after the other goals exist, since the flag matters when a goal is created.
  EngineFlags::SetEditorMode(true);
  EXPECT_EQ(Goal("{}")->GoalBox(), nullptr) << "no box in the level editor";
}

TEST_F(FootballGoalTest, AGoalKillsWhatHasHealthAndDropsTheGateOnce) {
  FootballGoal* goal = Goal("{ drop_time = 3 }");
  BaseEntity* ball = Ball(80.0f);
  Touch(goal, ball);
  EXPECT_EQ(HealthComponentType::Get(ball)->Health(), 0.0f) << "damage of its whole health";
  EXPECT_TRUE(ball->m_stateFlags & ENTITY_DEAD);
  // The contact changes only the request; the applied state is checked after Think.
  EXPECT_FALSE(goal->GateRequestedRaised());
  EXPECT_DOUBLE_EQ(goal->DropTimer(), 53.0);
  goal->Think();
  EXPECT_FALSE(goal->GateAppliedRaised());

  g_FrameTimer.gameTime = 51.0;
  // A restarted timer would read 51 + 3 = 54 here.
  Touch(goal, Ball(0.0f));  // no health: unharmed, and the gate is already down
  EXPECT_DOUBLE_EQ(goal->DropTimer(), 53.0) << "a second goal does not extend the drop";
  Touch(goal, Ball(10.0f), ContactRecord::STAY);
  g_FrameTimer.gameTime = 52.9;
  goal->Think();
  EXPECT_FALSE(goal->GateAppliedRaised());
  // Exactly 53.0 is enough to raise the gate, so the end time is inclusive, and one Think sets
  // both the requested and the applied state.
  g_FrameTimer.gameTime = 53.0;
  goal->Think();
  EXPECT_TRUE(goal->GateRequestedRaised() && goal->GateAppliedRaised());

  // Without health the entity is not harmed but still drops the gate.
  FootballGoal* other = Goal("{ drop_time = 1 }");
  // A fresh goal is needed: the earlier touch without health met a gate that was already down, so
  // it could not show that such a touch drops one.
  BaseEntity* crate = Ball(0.0f);
  Touch(other, crate);
  EXPECT_FALSE(other->GateRequestedRaised());
  EXPECT_FALSE(crate->m_stateFlags & ENTITY_DEAD);
}

TEST_F(FootballGoalTest, WithoutDropTimeTheGateStaysAndFlaggedBodiesAndReplicasNeverScore) {
  FootballGoal* goal = Goal("{}");
  BaseEntity* ball = Ball(50.0f);
  Touch(goal, ball);
  EXPECT_EQ(HealthComponentType::Get(ball)->Health(), 0.0f);
  // With no drop_time the ball still dies, but the gate stays up and no timer starts.
  EXPECT_TRUE(goal->GateRequestedRaised());
  EXPECT_EQ(goal->DropTimer(), 0.0);

  // A body with collision flag 8 (a contact-callback object) is passed over.
  BaseEntity* sensor = Ball(50.0f);
  const Transform& t = sensor->GetTransform();
  RigidObject* body = Physics::CreateBoxObject(physics, Vec3(0.5f, 0.5f, 0.5f), Pose{t.position, t.rotation}, t.scale,
                                               true, nullptr, 1, 3, Pose{Vec3(), Quat::Identity()});
  ASSERT_NE(body, nullptr);
  body->body->setCollisionFlags(body->body->getCollisionFlags() | FootballGoal::kIgnoredCollisionFlag);
  body->owner = sensor;
  // Touch passes entity handles and no body, so the flagged body has to be the entity's main body
  // for the goal to find it.
  sensor->GetRigidObject()->mainBody = body;
  Touch(goal, sensor);
  EXPECT_EQ(HealthComponentType::Get(sensor)->Health(), 50.0f);

  FootballGoal* replica = Goal("{}", true);
  BaseEntity* visitor = Ball(50.0f);
  // The replica has no box to be touched, so calling the handler directly shows that it also
  // refuses the contact itself.
  Touch(replica, visitor);
  EXPECT_EQ(HealthComponentType::Get(visitor)->Health(), 50.0f);
}

TEST_F(FootballGoalTest, TheGameEntitiesResetRaisesEveryGateAtOnce) {
  FootballGoal* goal = Goal("{ drop_time = 30 }");
  Touch(goal, Ball(5.0f));
  goal->Think();
  ASSERT_FALSE(goal->GateAppliedRaised());
  // The timer stands at 50 + 30 = 80, and no Think follows, so the reset itself must apply the
  // raised state.
  FootballGoal::ResetAll();
  EXPECT_TRUE(goal->GateRequestedRaised() && goal->GateAppliedRaised());
  EXPECT_EQ(goal->DropTimer(), 0.0);
  goal->Remove();
  FootballGoal::ResetAll();  // a removed goal has left the list
  // The list is static, so a count of zero also requires that no goal from an earlier test is
  // still in it.
  EXPECT_EQ(FootballGoal::List::Count(), 0u);
}

}  // namespace
}  // namespace Game_WorldEntities_FootballGoal_test
