/*
 * Spherical joint entities are run here on real physics bodies, from level attributes to
 * constraint to break. The fixture builds a fresh world per test, its helpers place crates with
 * bodies and joints that name crates by guid, and no constraint exists until
 * PhysJointManager::CreateJoints goes over the container. Breaking a joint clears its constraint
 * pointer and marks the entity removed at once, while the constraint leaves the physics world at
 * Physics::EndFrame and the entity leaves PhysJointList when pending deletes are swept. The tests
 * depend on that order.
 */
#include "Game/GameEntity/PhysJointEntity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/Constraints.h"
#include "Engine/Physics/PhysicsTestSupport.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Entity/WorldEntityTally.h"
#include "RecordingDraw.h"

namespace Game_GameEntity_PhysJointEntity_test {
namespace {

EntityDef MakeDef(const ClassDescriptor& cls, const char* name) {
  EntityDef d;
  d.classRecord = &cls;
  d.nameId = entitytest::Name(name);
  return d;
}

class PhysJointEntityTest : public physics_test::PhysicsFixture {
 protected:
  void SetUp() override {
    PhysicsFixture::SetUp();
    physics = MakeWorld(nullptr, PhysicsWorldDesc{1.0f / 30.0f, 0.0f, 0.8f});
    ClassRegistry::Reset();
    EntitySystem::Init();
    for (ClassDescriptor* cd :
         {&BaseEntity::s_class, &PhysJointEntity_Base::s_class, &PhysSphericalJointEntity::s_class})
      Rtti::RegisterClass(cd);
    world.Init(nullptr, nullptr);
    PhysJointList::Reset();
  }
  // The loop dereferences each crate a test made, including removed ones, so a test that removes a
  // crate must not sweep pending deletes before teardown. The pointers have to be cleared while
  // the entities still exist, hence before the world shuts down.
  void TearDown() override {
    // The bodies belong to the physics fixture; the entities only point at them.
    for (BaseEntity* e : withBodies) e->GetRigidObject()->mainBody = nullptr;
    // Joints still holding constraints at level end are destroyed with the level.
    world.Shutdown();
    EntitySystem::Shutdown();
    PhysicsFixture::TearDown();
  }
  // The body is made and attached by hand. The definition is a fixture member, so the address
  // given to CreateEntity stays valid after the helper returns; each crate rewrites it with the
  // same values.
  BaseEntity* Crate(u8 seed, const Vec3& at) {
    def = MakeDef(BaseEntity::s_class, "crate_def");
    Transform t;
    t.position = at;
    EngineEntity* e = world.Container().CreateEntity(&def, BaseEntity::s_class, entitytest::MakeGuid(seed),
                                                     entitytest::Name(("crate" + std::to_string(seed)).c_str()), 3,
                                                     nullptr, t, 0, nullptr, false);
    EXPECT_NE(e, nullptr);
    // These bounds match the body's half extents, giving a 1 m cube. Anchor checks depend on them:
    // a crate at x = 0 ends at x = 0.5.
    e->m_localBoundsMin = Vec3(-0.5f, -0.5f, -0.5f);
    e->m_localBoundsMax = Vec3(0.5f, 0.5f, 0.5f);
    RigidObject* body = Box(physics, physics_test::At(at.x, at.y, at.z), Vec3(0.5f, 0.5f, 0.5f), 1.0f);
    // Entity and body are linked in both directions, and TearDown undoes only the entity's side.
    body->owner = e;
    e->GetRigidObject()->mainBody = body;
    withBodies.push_back(static_cast<BaseEntity*>(e));
    return static_cast<BaseEntity*>(e);
  }
  // Attributes are applied as text after creation, so they are in place before CreateJoints reads
  // them. Guid seeds start at 201, clear of the small seeds the tests give their crates.
  PhysSphericalJointEntity* Joint(const char* name, const Vec3& at,
                                  std::initializer_list<std::pair<const char*, std::string>> attributes) {
    jointDef = MakeDef(PhysSphericalJointEntity::s_class, "joint_def");
    Transform t;
    t.position = at;
    EngineEntity* e =
        world.Container().CreateEntity(&jointDef, PhysSphericalJointEntity::s_class, entitytest::MakeGuid(200 + ++made),
                                       entitytest::Name(name), 3, nullptr, t, 0, nullptr, false);
    EXPECT_TRUE(e && e->IsA(PhysSphericalJointEntity::s_class));
    for (const auto& [key, value] : attributes) EXPECT_TRUE(e->SetAttribute(key, value.c_str())) << key;
    return static_cast<PhysSphericalJointEntity*>(e);
  }
  // The returned std::string copies the characters before the temporary made by ToString is gone.
  static std::string GuidOf(const BaseEntity* e) { return Guid::ToString(e->m_guid).c_str(); }

  PhysicsWorld* physics = nullptr;
  EntityWorld world;
  EntityDef def, jointDef;
  std::vector<BaseEntity*> withBodies;
  u8 made = 0;
};

TEST_F(PhysJointEntityTest, JointsAreCreatedAfterTheSceneAndFailuresAreNamed) {
  BaseEntity* a = Crate(1, Vec3(0, 0, 0));
  BaseEntity* b = Crate(2, Vec3(1, 0, 0));
  // The crates span -0.5 to 0.5 and 0.5 to 1.5 along x, so this anchor lies on the face they share
  // and passes for both owners.
  PhysSphericalJointEntity* both = Joint("both", Vec3(0.5f, 0, 0), {{"entity0", GuidOf(a)}, {"entity1", GuidOf(b)}});
  PhysSphericalJointEntity* toWorld = Joint("to_world", Vec3(1.5f, 0, 0), {{"entity1", GuidOf(b)}});
  PhysSphericalJointEntity* none = Joint("none", Vec3(), {});
  PhysSphericalJointEntity* badTwist =
      Joint("bad_twist", Vec3(0.5f, 0, 0), {{"entity0", GuidOf(a)}, {"twist", "9.99"}});
  // Each crate has a single body, so index 3 names none; the anchor and limits are valid, leaving
  // the index as the only cause of failure.
  PhysSphericalJointEntity* badBody =
      Joint("bad_body", Vec3(0.5f, 0, 0), {{"entity0", GuidOf(a)}, {"entity1", GuidOf(b)}, {"body1", "3"}});
  // 0.56 is 0.06 beyond the crate's face at 0.5, just over the slack an anchor is allowed.
  PhysSphericalJointEntity* far = Joint("far", Vec3(0.56f, 0, 0), {{"entity0", GuidOf(a)}});
  TestLog log;
  // One failing joint makes the whole call return false, yet the pass goes on: the valid joints
  // still get their constraints.
  EXPECT_FALSE(PhysJointManager::CreateJoints(world.Container()));
  EXPECT_NE(both->m_joint, nullptr);
  EXPECT_NE(toWorld->m_joint, nullptr);
  for (PhysJointEntity_Base* j :
       {static_cast<PhysJointEntity_Base*>(none), static_cast<PhysJointEntity_Base*>(badTwist),
        static_cast<PhysJointEntity_Base*>(badBody), static_cast<PhysJointEntity_Base*>(far)})
    EXPECT_EQ(j->m_joint, nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Failed create joint 'none'! No entities attached!"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Failed create joint 'bad_twist'! Invalid twist limit value '9.990' value!"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Failed create joint 'bad_body'! Invalid index 'body1'!"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Failed create joint 'far'! Anchor outside entity 'crate1' volume!"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "PhysJointManager: Failed create joint 'far'!"));
  // Only "both" and "to_world" reach the physics world; the four refused joints leave nothing
  // behind.
  EXPECT_EQ(physics->Dynamics()->getNumConstraints(), 2);
}

TEST_F(PhysJointEntityTest, BreakDestroysTheConstraintOnceAndRemovesTheJoint) {
  BaseEntity* a = Crate(1, Vec3(0, 0, 0));
  PhysSphericalJointEntity* joint = Joint("rope", Vec3(0.5f, 0, 0), {{"entity0", GuidOf(a)}});
  // A static can be used by the lambda without a capture. It outlives the test, so it is set back
  // to zero for repeated runs.
  static int breaks = 0;
  breaks = 0;
  joint->onBreak = [](PhysJointEntity_Base*) { ++breaks; };
  WorldEntityTally::ResetCounts();
  // Holding a reference lets the later checks see counts made after this line.
  const WorldEntityTally::Counts& tally = WorldEntityTally::Of(WorldEntityTally::Kind::PhysJoint);
  ASSERT_TRUE(PhysJointManager::CreateJoints(world.Container()));
  ASSERT_NE(joint->m_joint, nullptr);
  EXPECT_EQ(tally.placed, 1u);
  // The entity is only marked for removal here and stays allocated until the sweep, which is why
  // it can still be queried and broken a second time.
  joint->Break();
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(joint->m_joint, nullptr);
  EXPECT_TRUE(joint->IsRemoved());
  joint->Break();  // a second break has no constraint left to destroy
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(tally.acted, 1u) << "one break counted";
  Physics::EndFrame();  // destroyed joints leave the world with the frame's deletions
  EXPECT_EQ(physics->Dynamics()->getNumConstraints(), 0);
  // The count is taken after the break and before the sweep, showing that a broken joint stays
  // listed until its entity is really deleted.
  const u32 listed = PhysJointList::Count();
  world.Container().SweepPendingDeletes();
  EXPECT_EQ(PhysJointList::Count(), listed - 1);
}

// Removing a connected entity breaks the joint once: "OnBreak" is heard and the joint entity goes with
// its constraint. A joint that broke first no longer listens, so a later removal tells it nothing.
TEST_F(PhysJointEntityTest, RemovingAConnectedEntityBreaksTheJointOnce) {
  static int breaks = 0;
  breaks = 0;
  BaseEntity* a = Crate(1, Vec3(0, 0, 0));
  BaseEntity* b = Crate(2, Vec3(1, 0, 0));
  BaseEntity* c = Crate(3, Vec3(2, 0, 0));
  PhysSphericalJointEntity* ab = Joint("ab", Vec3(0.5f, 0, 0), {{"entity0", GuidOf(a)}, {"entity1", GuidOf(b)}});
  PhysSphericalJointEntity* bc = Joint("bc", Vec3(1.5f, 0, 0), {{"entity0", GuidOf(b)}, {"entity1", GuidOf(c)}});
  PhysSphericalJointEntity* loose = Joint("loose", Vec3(2.5f, 0, 0), {{"entity0", GuidOf(c)}});
  // All three joints share one counter, so the totals below are 1 after "loose" breaks and 3 after
  // both joints on b do.
  for (PhysSphericalJointEntity* j : {ab, bc, loose}) j->onBreak = [](PhysJointEntity_Base*) { ++breaks; };
  ASSERT_TRUE(PhysJointManager::CreateJoints(world.Container()));
  ASSERT_TRUE(PhysJointManager::CreateJoints(world.Container()));  // nothing is registered twice
  // b is held by "ab" and "bc", c by "bc" and "loose". A second registration during the repeated
  // CreateJoints would show here as more than 2.
  EXPECT_EQ(b->m_destroyCallbacks.Count(), 2u);
  EXPECT_EQ(c->m_destroyCallbacks.Count(), 2u);

  loose->Break();
  EXPECT_EQ(breaks, 1);
  // Callbacks are looked up by the joint's handle, so this checks that "loose" withdrew its own
  // entry while that of "bc" remains.
  EXPECT_FALSE(c->m_destroyCallbacks.Has(loose->Handle()));

  // Removing b breaks both joints synchronously, before any frame end or sweep.
  b->Remove();
  EXPECT_EQ(breaks, 3) << "both joints on b broke";
  EXPECT_TRUE(ab->IsRemoved());
  EXPECT_TRUE(bc->IsRemoved());
  EXPECT_EQ(ab->m_joint, nullptr);
  EXPECT_EQ(bc->m_joint, nullptr);
  EXPECT_EQ(a->m_destroyCallbacks.Count(), 0u) << "a removed joint stops listening";
  EXPECT_EQ(c->m_destroyCallbacks.Count(), 0u);
  // Neither entity has a listener left, so these removals must leave the counter at 3.
  c->Remove();
  a->Remove();
  EXPECT_EQ(breaks, 3);
  Physics::EndFrame();
  EXPECT_EQ(physics->Dynamics()->getNumConstraints(), 0);
}

// The level's "Break" action breaks the joint; the drawing shows the frame and three limit arcs, red
// for a limit beyond a full turn.
TEST_F(PhysJointEntityTest, BreakActionAndLimitArcs) {
  BaseEntity* a = Crate(1, Vec3(0, 0, 0));
  // 400 is accepted as an attribute and is only refused when the joint is created, so the drawing
  // can show the bad limit first.
  PhysSphericalJointEntity* joint = Joint("rope", Vec3(0.5f, 0, 0), {{"entity0", GuidOf(a)}, {"swing2", "400"}});
  const PropertyTable* table = joint->GetPropertyTable();
  ASSERT_EQ(table->count, 2u);
  EXPECT_STREQ(table->rows[0].name, "Break");
  EXPECT_STREQ(table->rows[1].name, "OnBreak");
  EXPECT_EQ(table->rows[1].flags, PropertyRow::kEventList);

  gameentitytest::RecordingDraw draw;
  joint->DebugDraw(draw);
  // Each arc has 24 segments, so two arcs within range give 48 lines.
  EXPECT_EQ(draw.LinesOf(PhysSphericalJointEntity::kArcColour), 48u) << "twist and swing 1";
  // The frame's x axis is red too; the arc segments are those half a metre out.
  size_t redArc = 0;
  // Colour alone would also count the axis line, so the start point's distance from the anchor
  // must be 0.5 as well.
  for (const auto& line : draw.lines)
    redArc += line.argb == PhysSphericalJointEntity::kOverLimitColour &&
              std::fabs((line.from - Vec3(0.5f, 0, 0)).Length() - 0.5f) < 1e-4f;
  EXPECT_EQ(redArc, 24u) << "swing 2 beyond 360";
  for (const auto& line : draw.lines) {
    if (line.argb == PhysSphericalJointEntity::kArcColour) {
      EXPECT_NEAR((line.from - Vec3(0.5f, 0, 0)).Length(), 0.5f, 1e-4f);
    }
  }

  ASSERT_TRUE(PhysJointManager::CreateJoints(world.Container()) == false);  // swing 2 is out of range
  // A joint that failed stays eligible: once its limit is corrected, the next CreateJoints call
  // builds it. 5 is the lowest swing accepted.
  joint->m_limits.swing2 = 5.0f;
  ASSERT_TRUE(PhysJointManager::CreateJoints(world.Container()));
  ASSERT_NE(joint->m_joint, nullptr);
  // The handler is called through the table row with an empty context, so the action needs no
  // caller data to break the joint.
  table->rows[0].handler(joint, ActionCallContext{});
  EXPECT_EQ(joint->m_joint, nullptr);
  EXPECT_TRUE(joint->IsRemoved());
}

}  // namespace
}  // namespace Game_GameEntity_PhysJointEntity_test
