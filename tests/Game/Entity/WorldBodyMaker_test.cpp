// BaseEntity bodies in a real physics world: made at the entity's frame, simulated, read back, moved.
#include "Game/Entity/WorldBodyMaker.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "PhysicsWorldFixture.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/CoreStartup.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsObjectCreation.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/EntityContacts.h"
#include "Game/Entity/EntityQueries.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Engine/Physics/SolidDescs.h"

namespace Game_Entity_WorldBodyMaker_test {
namespace {

// Sets up a physics world with a floor and an entity world whose entities get their bodies from
// the maker. Tests adjust the shared definition, spawn, step with Run and compare positions. The
// physics side starts first and ends last, because entities hold bodies in it.
class WorldBodies : public testing::Test {
 protected:
  void SetUp() override {
    physics = StartTestPhysics(&contacts);
    BaseEntity::SetContactTracker(&contacts);
    ground = MakeTestFloor(physics, 200);
    // The 0 is the group that moving and kinematic bodies take when the caller names none; it
    // shows up later as group bit 1u << 0.
    maker = new WorldBodyMaker(physics, 0, 1);
    // Installed before anything is spawned, since tests expect a body as soon as Spawn returns.
    BaseEntity::SetBodyMaker(maker);
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    def.classRecord = &BaseEntity::s_class;
    def.nameId = NameTable::Intern(StringView("body_def"));
    def.solidType = 2;
    def.physicsFlags = ENTITY_PHYSICS_DYNAMIC;
    def.mass = 40.0f;
    world.Init(nullptr, nullptr);
  }
  void TearDown() override {
    // The world's shutdown drops the storages before it removes the entities: remove them first, so
    // their bodies leave the physics world.
    for (BaseEntity* e : spawned)
      if (!e->IsRemoved()) e->Remove();
    world.Shutdown();
    EntitySystem::Shutdown();
    // Bodies a test made itself are not released with an entity, so they are destroyed here while
    // their physics world still exists.
    for (RigidObject* o : extras) o->Destroy();
    // BaseEntity holds this pointer statically, so it is cleared before the maker is deleted and
    // cannot dangle into the next test.
    BaseEntity::SetBodyMaker(nullptr);
    BaseEntity::SetContactTracker(nullptr);
    delete maker;
    ground->Destroy();
    Physics::EndFrame();
    Physics::DestroyWorld(physics);
    Physics::Shutdown();
  }
  // Builds the entity from the shared definition as it stands at the call, so a test must set the
  // solid type and physics flags before spawning. The entity is remembered so that TearDown can
  // remove it.
  BaseEntity* Spawn(const char* name, const Vec3& at) {
    Transform t = Transform::Identity();
    t.position = at;
    BaseEntity* e = static_cast<BaseEntity*>(world.Container().CreateEntity(
        &def, BaseEntity::s_class, Guid(), NameTable::Intern(StringView(name)), 3, nullptr, t, 0, nullptr, false));
    spawned.push_back(e);
    return e;
  }
  // Advances in whole steps of a thirtieth of a second, so the time is only approximate: Run(0.2f)
  // makes about six steps. Entities do not read their position back here; tests call
  // SyncEntityFromBody for that.
  void Run(f32 seconds) {
    for (f32 t = 0.0f; t < seconds; t += 1.0f / 30.0f) physics->Step(1.0f / 30.0f);
  }
  // The rigid object stays with the entity after ReleasePhysics, but its main body is then null,
  // so tests that continue past a release compare this with null before using it.
  static RigidObject* Body(BaseEntity* e) { return e->GetRigidObject()->mainBody; }
  // Reads the frame held in the motion state, which is current right after a spawn or teleport,
  // without a step in between.
  static Vec3 BodyAt(BaseEntity* e) { return FromBullet(Body(e)->motionState.world).position; }

  PhysicsWorld* physics = nullptr;
  RigidObject* ground = nullptr;
  WorldBodyMaker* maker = nullptr;
  EntityContactTracker contacts;
  EntityDef def;
  EntityWorld world;
  // TearDown dereferences these raw pointers to ask whether each entity is already removed, so
  // they must stay valid until then.
  std::vector<BaseEntity*> spawned;
  std::vector<RigidObject*> extras;  // bodies made by the test itself
};

// The tolerance applies to each axis separately, not to the distance between the points.
void ExpectNear(const Vec3& got, const Vec3& want, f32 tolerance) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST_F(WorldBodies, EachSolidFallsOntoTheGroundAndTheEntityFollows) {
  // The default bounds are the unit cube around the origin: every solid rests with its centre at 1.
  const u32 kinds[] = {2, 3, 4};
  for (u32 kind : kinds) {
    SCOPED_TRACE(kind);
    def.solidType = kind;
    BaseEntity* e = Spawn("faller", Vec3(3.0f, 6.0f, -2.0f));
    ASSERT_NE(Body(e), nullptr);
    EXPECT_EQ(Body(e)->owner, e);
    ExpectNear(BodyAt(e), Vec3(3.0f, 6.0f, -2.0f), 1e-5f);  // made at the entity's frame, not at the origin
    Run(0.5f);
    ASSERT_TRUE(SyncEntityFromBody(e));
    EXPECT_LT(e->GetTransform().position.y, 5.0f);  // falling
    Run(3.0f);
    ASSERT_TRUE(SyncEntityFromBody(e));
    ExpectNear(e->GetTransform().position, Vec3(3.0f, 1.0f, -2.0f), 0.05f);
    // The next kind spawns at the same spot, so this body must go first or the next one would land
    // on it instead of the ground.
    e->ReleasePhysics();
    Physics::EndFrame();
  }
  EXPECT_EQ(Physics::LiveRigidObjects(), 1u);  // only the ground is left
}

TEST_F(WorldBodies, CapsulesStandInTheBoundsWithTheirCaps) {
  struct Case {
    f32 radius, height;
    int shapeType;
    f32 halfHeight;  // of the cylinder part
  };
  // The cylinder's half height is height / 2 - radius: 3 / 2 - 0.5 = 1. For radius 1, height 2
  // gives 0 and height 1 gives -0.5; with no cylinder left, the maker uses a sphere.
  const Case cases[] = {
      {0.5f, 3.0f, CAPSULE_SHAPE_PROXYTYPE, 1.0f},
      {1.0f, 2.0f, SPHERE_SHAPE_PROXYTYPE, 0.0f},
      {1.0f, 1.0f, SPHERE_SHAPE_PROXYTYPE, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    SolidSize size;
    size.radius = c.radius;
    size.height = c.height;
    SolidDesc desc;
    RigidObject* body = maker->MakePrimitiveBody(SolidKind::Capsule, size, desc, ENTITY_PHYSICS_DYNAMIC);
    ASSERT_NE(body, nullptr);
    const btCollisionShape* shape = body->body->getCollisionShape();
    EXPECT_EQ(shape->getShapeType(), c.shapeType);
    if (c.shapeType == CAPSULE_SHAPE_PROXYTYPE) {
      EXPECT_FLOAT_EQ(static_cast<const btCapsuleShape*>(shape)->getHalfHeight(), c.halfHeight);
      EXPECT_FLOAT_EQ(static_cast<const btCapsuleShape*>(shape)->getRadius(), c.radius);
    }
    // These bodies belong to no entity and are not in extras, so the test hands each back to the
    // maker itself.
    maker->DestroyBody(body);
  }
}

// Two game materials, "Default" (index 0) without a physics record and "ice" (index 1) with one.
struct TwoMaterials final : GameMaterialTable {
  Material ice;
  i32 FindMaterial(u32) const override { return -1; }
  i32 DefaultMaterialIndex() const override { return 0; }
  // A null result means the material has no physics record; index 0 takes this path, which sends
  // bodies to the physics default.
  const Material* PhysicsMaterialOf(i32 index) const override { return index == 1 ? &ice : nullptr; }
};

TEST_F(WorldBodies, PrimitiveBodiesTakeTheSolidsGameMaterialMassAndDamping) {
  TwoMaterials materials;
  materials.ice.friction = 0.05f;
  Physics::SetGameMaterials(&materials);
  struct Case {
    SolidKind kind;
    int shapeType;
    u32 flags;
    i32 material;
    const Material* expected;
    f32 inverseMass;
  };
  // A mass of 2 gives an inverse mass of 0.5 on dynamic bodies. Static and kinematic bodies get 0
  // although the description still says 2, and flags of 0 count as static. Material -1 names no
  // game material, so it resolves to the default index 0, which has no record, and ends at the
  // physics default.
  const Case cases[] = {
      {SolidKind::Box, BOX_SHAPE_PROXYTYPE, ENTITY_PHYSICS_DYNAMIC, 1, &materials.ice, 0.5f},
      {SolidKind::Sphere, SPHERE_SHAPE_PROXYTYPE, ENTITY_PHYSICS_DYNAMIC, -1, Physics::DefaultMaterial(), 0.5f},
      {SolidKind::Capsule, CAPSULE_SHAPE_PROXYTYPE, 0, 1, &materials.ice, 0.0f},  // static
      {SolidKind::Box, BOX_SHAPE_PROXYTYPE, ENTITY_PHYSICS_KINEMATIC, 1, &materials.ice, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    SolidSize size;
    size.center = Vec3(0, 0.5f, 0);
    size.halfExtents = Vec3(1, 2, 3);
    size.radius = 0.5f;
    size.height = 3.0f;
    SolidDesc desc;
    desc.material = c.material;
    desc.mass = 2.0f;
    desc.damping = 0.3f;
    desc.rot_damping = 0.4f;
    RigidObject* body = maker->MakePrimitiveBody(c.kind, size, desc, c.flags);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->world, physics);
    const btCollisionShape* shape = body->body->getCollisionShape();
    EXPECT_EQ(shape->getShapeType(), c.shapeType);
    EXPECT_EQ(Physics::ShapeMaterial(shape), c.expected);
    EXPECT_FLOAT_EQ(body->body->getInvMass(), c.inverseMass);
    // Damping is compared only where the body can move under forces.
    if (c.inverseMass > 0.0f) {
      EXPECT_FLOAT_EQ(body->body->getLinearDamping(), 0.3f);
      EXPECT_FLOAT_EQ(body->body->getAngularDamping(), 0.4f);
    }
    // The shape sits at the bounds' centre inside the object.
    EXPECT_NEAR(body->motionState.offset.getOrigin().y(), 0.5f, 1e-6f);
    EXPECT_EQ((body->flags & kObjectKinematic) != 0, c.flags == ENTITY_PHYSICS_KINEMATIC);
    maker->DestroyBody(body);
  }
  // The table lives on this test's stack, so the global pointer to it is cleared before the
  // function returns.
  Physics::SetGameMaterials(nullptr);
}

TEST_F(WorldBodies, ContinuousCollisionScalesWithTheSmallestHalfExtent) {
  SolidSize size;
  size.halfExtents = Vec3(1.5f, 0.5f, 3);
  size.radius = 2.0f;
  SolidDesc desc;
  desc.mass = 2.0f;
  struct Case {
    SolidKind kind;
    // The size that the two factors apply to: the box takes its smallest half extent, 0.5, giving
    // a threshold of 0.1 and a swept radius of 0.2. The sphere takes its radius, 2, giving 0.4 and
    // 0.8, and ignores the half extents.
    f32 extent;
  } cases[] = {{SolidKind::Box, 0.5f}, {SolidKind::Sphere, 2.0f}};
  for (const Case& c : cases) {
    RigidObject* body =
        maker->MakePrimitiveBody(c.kind, size, desc, ENTITY_PHYSICS_DYNAMIC | ENTITY_PHYSICS_NEED_CCD);
    ASSERT_NE(body, nullptr);
    EXPECT_FLOAT_EQ(body->body->getCcdMotionThreshold(), 0.2f * c.extent);
    EXPECT_FLOAT_EQ(body->body->getCcdSweptSphereRadius(), 0.4f * c.extent);
    maker->DestroyBody(body);
  }
  // Without the continuous collision flag the threshold stays 0, which in Bullet leaves continuous
  // collision off for the body.
  RigidObject* plain = maker->MakePrimitiveBody(SolidKind::Box, size, desc, ENTITY_PHYSICS_DYNAMIC);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->body->getCcdMotionThreshold(), 0.0f);
  maker->DestroyBody(plain);
}

TEST_F(WorldBodies, ABodyTakesTheGroupAskedForElseTheMakers) {
  SolidSize size;
  size.halfExtents = Vec3(1, 1, 1);
  SolidDesc desc;
  desc.mass = 10.0f;
  RigidObject* fixed = maker->MakePrimitiveBody(SolidKind::Box, size, desc, ENTITY_PHYSICS_STATIC);
  RigidObject* moving = maker->MakePrimitiveBody(SolidKind::Box, size, desc, ENTITY_PHYSICS_DYNAMIC);
  RigidObject* driven = maker->MakePrimitiveBody(SolidKind::Box, size, desc, ENTITY_PHYSICS_KINEMATIC);
  // An explicit group wins over the flags: with flags 0 this body would otherwise go to the static
  // group, but it gets bit 13.
  RigidObject* zone = maker->MakePrimitiveBody(SolidKind::Box, size, desc, 0, 13);
  for (RigidObject* body : {fixed, moving, driven, zone}) ASSERT_NE(body, nullptr);
  EXPECT_EQ(fixed->groupBit, 1u << WorldBodyMaker::kStaticGroup);
  EXPECT_EQ(moving->groupBit, 1u) << "the maker's moving group 0";
  // Kinematic bodies count as moving for the choice of group, although they have no mass in the
  // simulation.
  EXPECT_EQ(driven->groupBit, 1u);
  EXPECT_EQ(zone->groupBit, 1u << 13);
  for (RigidObject* body : {fixed, moving, driven, zone}) maker->DestroyBody(body);
}

// The probes find what the entities made: the ground probe (groups 1, 2, 3 and water, 0x800E) and the
// navigation's cell probe (0x40E) a static entity's body, the obstruction probe of a gate (groups 0, 1
// and 8, 0x103) a static and a dynamic one, the ground probes no dynamic one.
TEST_F(WorldBodies, TheProbesMasksFindTheBodiesEntitiesMake) {
  def.physicsFlags = ENTITY_PHYSICS_STATIC;
  BaseEntity* wall = Spawn("wall", Vec3(0, 5, 0));
  def.physicsFlags = ENTITY_PHYSICS_DYNAMIC;
  BaseEntity* crate = Spawn("crate", Vec3(10, 5, 0));
  ASSERT_NE(Body(wall), nullptr);
  ASSERT_NE(Body(crate), nullptr);
  PhysicsQueryWorld queries;
  queries.physicsWorld = physics;
  // Bit 1 decides whether the wall is found and bit 0 whether the crate is. 0x800E and 0x40E lack
  // bit 0, so they miss the crate; 0x103 and 0x1010F have both bits.
  const struct {
    u32 mask;
    bool wall, crate;
  } cases[] = {{0x800E, true, false}, {0x40E, true, false}, {0x103, true, true}, {0x1010F, true, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.mask);
    for (BaseEntity* e : {wall, crate}) {
      // No step has run, so both bodies still hang at their spawn points. The ray comes in along z
      // to the body's own centre; the two stand 10 apart in x, so neither can block the other's
      // ray.
      const Vec3 at = BodyAt(e);
      TraceHit hit;
      Physics::TraceLine(hit, queries, at + Vec3(0, 0, 10), at, nullptr, k.mask, 0xFFFFFFFFu);
      EXPECT_EQ(hit.body == Body(e), e == wall ? k.wall : k.crate) << (e == wall ? "wall" : "crate");
    }
  }
}

TEST_F(WorldBodies, TeleportMovesTheBodyAndStopsIt) {
  BaseEntity* e = Spawn("crate", Vec3(0.0f, 8.0f, 0.0f));
  // The crate must be falling first, or the later check for zero velocity would prove nothing.
  Run(0.8f);
  EXPECT_LT(Body(e)->body->getLinearVelocity().y(), -1.0f);
  Transform t = e->GetTransform();
  t.position = Vec3(10.0f, 4.0f, 5.0f);
  ASSERT_TRUE(e->SetTransform(t));
  // SetTransform changes the entity's frame; this call carries it over to the body and clears its
  // velocity. The checks follow without a step, so both must take effect at once.
  TeleportEntityBodies(e);
  ExpectNear(BodyAt(e), Vec3(10.0f, 4.0f, 5.0f), 1e-5f);
  EXPECT_EQ(Body(e)->body->getLinearVelocity().length(), 0.0f);
  // The body must still be simulated after the jump: it falls from 4 and comes to rest at 1.
  Run(3.0f);
  ASSERT_TRUE(SyncEntityFromBody(e));
  ExpectNear(e->GetTransform().position, Vec3(10.0f, 1.0f, 5.0f), 0.05f);
}

TEST_F(WorldBodies, AKinematicBodyFollowsTheEntityAndFallsWhenReleased) {
  BaseEntity* e = Spawn("lift", Vec3(0.0f, 5.0f, 0.0f));
  // Switches a body that was created as dynamic. The call returns whether the body is in the
  // wanted state afterwards, so asking for kinematic twice succeeds both times.
  ASSERT_TRUE(SetBodyKinematic(Body(e), true));
  EXPECT_TRUE(Body(e)->body->isKinematicObject());
  EXPECT_TRUE(SetBodyKinematic(Body(e), true));  // no change
  Run(1.0f);
  ExpectNear(BodyAt(e), Vec3(0.0f, 5.0f, 0.0f), 1e-4f);  // gravity no longer moves it
  Transform t = e->GetTransform();
  t.position = Vec3(2.0f, 4.0f, 0.0f);
  ASSERT_TRUE(e->SetTransform(t));
  // Passes the entity's new frame to the kinematic body. The test then steps and reads Bullet's
  // own transform rather than the motion state, to see that the simulation picked the frame up.
  SyncEntityBodies(e);
  Run(0.1f);
  ExpectNear(FromBullet(Body(e)->body->getWorldTransform()).position, Vec3(2.0f, 4.0f, 0.0f), 1e-4f);
  // Back to dynamic: the body must fall from where the entity left it, from y 4 to its rest at 1.
  ASSERT_TRUE(SetBodyKinematic(Body(e), false));
  EXPECT_FALSE(Body(e)->body->isKinematicObject());
  Run(3.0f);
  ASSERT_TRUE(SyncEntityFromBody(e));
  ExpectNear(e->GetTransform().position, Vec3(2.0f, 1.0f, 0.0f), 0.05f);

  def.physicsFlags = ENTITY_PHYSICS_STATIC;
  BaseEntity* wall = Spawn("wall", Vec3(10.0f, 1.0f, 0.0f));
  // A body made static cannot be switched: the call returns false and leaves the body as it was.
  EXPECT_FALSE(SetBodyKinematic(Body(wall), true));
  EXPECT_FALSE(Body(wall)->body->isKinematicObject());
}

TEST_F(WorldBodies, TouchingListsFollowContactsThatBeginAndEnd) {
  BaseEntity* below = Spawn("below", Vec3(0.0f, 1.0f, 0.0f));
  BaseEntity* above = Spawn("above", Vec3(0.0f, 4.0f, 0.0f));
  // Copies the list into a plain vector, so that a comparison checks its whole content, including
  // that no handle appears twice.
  auto touching = [](BaseEntity* e) {
    const auto& list = e->GetRigidObject()->touching;
    return std::vector<EntityHandle>(list.begin(), list.end());
  };
  using Handles = std::vector<EntityHandle>;
  // Too short for the upper crate to arrive: it starts with its underside at 3, while the lower
  // one's top is at 2.
  Run(0.2f);
  EXPECT_EQ(touching(below), Handles{});  // the ground has no entity: never listed
  Run(2.0f);
  EXPECT_TRUE(contacts.Touching(below, above));
  EXPECT_EQ(touching(below), Handles{above->Handle()});
  EXPECT_EQ(touching(above), Handles{below->Handle()});

  Transform t = above->GetTransform();
  t.position = Vec3(10.0f, 1.0f, 0.0f);
  ASSERT_TRUE(above->SetTransform(t));
  TeleportEntityBodies(above);
  // Moving a body away does not end its contact by itself in this test; the steps here give the
  // simulation the chance to report the end before the lists are checked.
  Run(0.2f);
  EXPECT_FALSE(contacts.Touching(below, above));
  EXPECT_EQ(touching(below), Handles{});
  EXPECT_EQ(touching(above), Handles{});

  // Only 0.5 above contact, so the pair meets again quickly and the release below starts from a
  // live contact.
  t.position = Vec3(0.0f, 3.5f, 0.0f);
  ASSERT_TRUE(above->SetTransform(t));
  TeleportEntityBodies(above);
  Run(2.0f);
  ASSERT_EQ(touching(above), Handles{below->Handle()});
  below->ReleasePhysics();  // ends its contacts at once, on both sides
  EXPECT_FALSE(contacts.Touching(below, above));
  EXPECT_EQ(touching(above), Handles{});
  // Further steps must not bring the ended pair back into the remaining entity's list.
  Run(0.2f);
  EXPECT_EQ(touching(above), Handles{});
}

TEST_F(WorldBodies, StaticAndKinematicBodiesStayWhereTheEntityPutsThem) {
  struct Case {
    u32 flags;
    bool kinematic;
  };
  const Case cases[] = {{ENTITY_PHYSICS_STATIC, false}, {ENTITY_PHYSICS_KINEMATIC, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    def.physicsFlags = c.flags;
    BaseEntity* e = Spawn("fixed", Vec3(1.0f, 5.0f, 1.0f));
    ASSERT_NE(Body(e), nullptr);
    EXPECT_EQ(Body(e)->body->isKinematicObject(), c.kinematic);
    // Both start well above the floor, so a body wrongly left to gravity would show a clear drop
    // within a second.
    Run(1.0f);
    ExpectNear(BodyAt(e), Vec3(1.0f, 5.0f, 1.0f), 1e-5f);
    // Frees the spot, since the next case spawns at the same position.
    e->ReleasePhysics();
    Physics::EndFrame();
  }
}

TEST_F(WorldBodies, ReleasedBodiesLeaveTheWorldAndCollisionModelsAreRefused) {
  BaseEntity* e = Spawn("crate", Vec3(0.0f, 3.0f, 0.0f));
  ASSERT_NE(Body(e), nullptr);
  // The ground and the crate.
  EXPECT_EQ(Physics::LiveRigidObjects(), 2u);
  e->ReleasePhysics();
  EXPECT_EQ(Body(e), nullptr);
  // Reading back without a body reports false instead of failing, so callers can use the result to
  // tell whether a position was taken.
  EXPECT_FALSE(SyncEntityFromBody(e));
  // The live count is compared only after the frame has ended, as the other tests do after a
  // release.
  Physics::EndFrame();
  EXPECT_EQ(Physics::LiveRigidObjects(), 1u);
  PhysicsPlan plan;
  // A single entry in the main shapes is enough for the maker to return null, so callers must be
  // ready for an entity without a main body.
  plan.mainShapes.EmplaceBack();
  EXPECT_EQ(maker->MakeMainBody(plan, SolidDesc{}), nullptr);
}

class RejectEntity final : public EntityQueryFilter {
 public:
  explicit RejectEntity(EngineEntity* e) : m_entity(e) {}
  // Drops hits on one given entity and keeps the others, whatever the asking entity or the last
  // argument. It compares pointers, so the entity must outlive the filter's use.
  bool Reject(EngineEntity*, EngineEntity* hit, u32) override { return hit == m_entity; }

 private:
  EngineEntity* m_entity;
};

// The crates are static (the fixed geometry's group 1, flag 0x2); the car's bodies are in group 0.
class WorldQueries : public WorldBodies {
 protected:
  // Adds the bodies the queries look for. Nothing is stepped here, so the positions in the tests'
  // calculations hold exactly.
  void SetUp() override {
    WorldBodies::SetUp();
    def.physicsFlags = ENTITY_PHYSICS_STATIC;
    crate = Spawn("crate", Vec3(0.0f, 1.0f, 0.0f));
    far = Spawn("far", Vec3(5.0f, 1.0f, 0.0f));
    def.solidType = 0;
    car = Spawn("car", Vec3(20.0f, 1.0f, 0.0f));
    // The car: a compound of two boxes side by side and a separate box above them.
    ShapeDesc parts[2];
    for (int i = 0; i < 2; ++i) {
      parts[i].m_kind = kShapeBox;
      parts[i].m_halfExtents = Vec3(0.5f, 0.5f, 0.5f);
      // The boxes are centred at x 19.4 and 20.6 and reach 0.5 each way, which leaves a gap of 0.2
      // around x 20.
      parts[i].m_position = Vec3(i == 0 ? -0.6f : 0.6f, 0.0f, 0.0f);
      parts[i].m_material = Physics::DefaultMaterial();
    }
    RigidObject* hull = Physics::CreateRigidObjectFromDescs(physics, Pose{Vec3(20.0f, 1.0f, 0.0f), Quat::Identity()},
                                                            Vec3::One(), parts, 2, 0, 1, 0.0f, 0.0f, 0.0f);
    ShapeDesc top = parts[0];
    top.m_position = Vec3(0.0f, 0.0f, 0.0f);
    RigidObject* roof = Physics::CreateRigidObjectFromDescs(physics, Pose{Vec3(20.0f, 2.0f, 0.0f), Quat::Identity()},
                                                            Vec3::One(), &top, 1, 0, 1, 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(hull && roof);
    // Queries report the owner as the hit entity, so setting it by hand makes both bodies count as
    // the one car.
    hull->owner = roof->owner = car;
    // Hands the bodies to TearDown, which destroys them after the entities are removed.
    extras = {hull, roof};
  }
  BaseEntity *crate = nullptr, *far = nullptr, *car = nullptr;
};

TEST_F(WorldQueries, AnyHitFollowsTheGroupsThePreciseSwitchAndTheFilter) {
  RejectEntity rejectCrate(crate);
  struct Case {
    const char* what;
    QuerySphere sphere;
    // True tests the exact shape, false only the bounding boxes, which can report a hit where the
    // shapes do not meet.
    bool precise;
    u32 flags;
    EntityQueryFilter* filter;
    bool hit;
  };
  // The crate spans x and z from -1 to 1 and y from 0 to 2. At x 1.3 a radius of 0.4 reaches 0.9,
  // inside its side; at x 2.5 it reaches only 2.1. Near the corner each axis is 0.3 away, so the
  // bounds overlap, but the distance is about 0.52 and the exact test misses. A zero radius gives
  // no hit even inside the crate.
  const Case cases[] = {
      {"inside the crate", {Vec3(0.0f, 1.5f, 0.0f), 0.2f}, true, 0x2, nullptr, true},
      {"touching its side", {Vec3(1.3f, 1.0f, 0.0f), 0.4f}, true, 0x2, nullptr, true},
      {"in the air", {Vec3(2.5f, 1.0f, 0.0f), 0.4f}, true, 0x2, nullptr, false},
      {"other groups only", {Vec3(0.0f, 1.5f, 0.0f), 0.2f}, true, 0x1, nullptr, false},
      {"hit boxes only", {Vec3(0.0f, 1.5f, 0.0f), 0.2f}, true, kQueryHitBoxBit, nullptr, false},
      {"near a corner, exact", {Vec3(1.3f, 2.3f, 1.3f), 0.4f}, true, 0x2, nullptr, false},
      {"near a corner, bounds", {Vec3(1.3f, 2.3f, 1.3f), 0.4f}, false, 0x2, nullptr, true},
      {"crate rejected", {Vec3(0.0f, 1.5f, 0.0f), 0.2f}, true, 0x2, &rejectCrate, false},
      {"crate rejected, bounds", {Vec3(0.0f, 1.5f, 0.0f), 0.2f}, false, 0x2, &rejectCrate, false},
      {"zero radius", {Vec3(0.0f, 1.5f, 0.0f), 0.0f}, true, 0x2, nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OverlapSphereAny(physics, c.sphere, c.precise, c.flags, c.filter), c.hit) << c.what;
}

TEST_F(WorldQueries, CollectModesKeepHitsPerShapePerBodyOrPerEntity) {
  // The compound's boxes start 0.1 to either side of the centre and the roof's underside is 0.5
  // above it, all within the radius of 0.6.
  const QuerySphere sphere{Vec3(20.0f, 1.0f, 0.0f), 0.6f};  // both compound parts and the roof
  struct Case {
    EntityCollectMode mode;
    size_t records;
  };
  // Three shapes are hit. Kept per body, the two compound parts merge into one record beside the
  // roof; kept per entity, all three merge into the car's.
  const Case cases[] = {
      {EntityCollectMode::EveryHit, 3}, {EntityCollectMode::PerObject, 2}, {EntityCollectMode::PerEntity, 1}};
  Vector<EntityQueryHit> results;
  results.PushBack(EntityQueryHit{});  // emptied first
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    OverlapCollect(results, physics, sphere, 0x1, nullptr, c.mode);
    ASSERT_EQ(results.Size(), c.records);
    for (const EntityQueryHit& h : results) EXPECT_EQ(h.entity, car);
  }
  OverlapCollect(results, physics, sphere, 0x1, nullptr, EntityCollectMode::EveryHit);
  std::vector<int> children;
  for (const EntityQueryHit& h : results) children.push_back(h.childShape);
  // Sorted so that the check does not depend on the order in which the world reports hits. The
  // compound's parts give 0 and 1; the roof is a body of its own and gives -1.
  std::sort(children.begin(), children.end());
  EXPECT_EQ(children, (std::vector<int>{-1, 0, 1}));
  RejectEntity rejectCar(car);
  OverlapCollect(results, physics, sphere, 0x1, &rejectCar, EntityCollectMode::EveryHit);
  EXPECT_TRUE(results.Empty());
}

TEST_F(WorldQueries, ContactsGiveThePointTheOutwardNormalAndTheDepth) {
  Vector<EntityContact> results;
  // The sphere's left edge is at 1.3 - 0.4 = 0.9 and the crate's face at 1, so the overlap is 0.1.
  // It is reported as a negative distance, with the normal pointing from the crate towards the
  // sphere.
  CollectContacts(results, physics, QuerySphere{Vec3(1.3f, 1.0f, 0.0f), 0.4f}, 0x2, nullptr);
  ASSERT_EQ(results.Size(), 1u);
  EXPECT_EQ(results[0].hit.entity, crate);
  ExpectNear(results[0].point, Vec3(1.0f, 1.0f, 0.0f), 0.02f);
  ExpectNear(results[0].normal, Vec3(1.0f, 0.0f, 0.0f), 1e-3f);
  EXPECT_NEAR(results[0].distance, -0.1f, 0.02f);
  RejectEntity rejectCrate(crate);
  CollectContacts(results, physics, QuerySphere{Vec3(1.3f, 1.0f, 0.0f), 0.4f}, 0x2, &rejectCrate);
  EXPECT_TRUE(results.Empty());
  CollectContacts(results, physics, QuerySphere{Vec3(2.5f, 1.0f, 0.0f), 0.4f}, 0x2, nullptr);
  EXPECT_TRUE(results.Empty());
}

TEST_F(WorldQueries, AnOverlapQueryStaysTrueOnceItHasHit) {
  // Turned a quarter about y, the long box reaches along z: only then does it miss the crate at x 0.
  const Quat quarter(0.0f, 0.70710677f, 0.0f, 0.70710677f);
  // Half extents of 1 along x reach from 0.5 to 2.5 and cross the crate's face at 1. After the
  // quarter turn the box covers only 1.3 to 1.7 in x and misses it.
  OverlapQuery alongX(Vec3(1.5f, 1.0f, 0.0f), Vec3(1.0f, 0.2f, 0.2f), Quat::Identity());
  OverlapQuery alongZ(Vec3(1.5f, 1.0f, 0.0f), Vec3(1.0f, 0.2f, 0.2f), quarter);
  EXPECT_TRUE(alongX.Test(physics, 0x2, nullptr));
  EXPECT_FALSE(alongZ.Test(physics, 0x2, nullptr));
  struct RejectEverything final : EntityQueryFilter {
    bool Reject(EngineEntity*, EngineEntity*, u32) override { return true; }
  } everything;
  // A query of its own is needed here, because the first one already holds a hit and would ignore
  // the filter.
  OverlapQuery filtered(Vec3(1.5f, 1.0f, 0.0f), Vec3(1.0f, 0.2f, 0.2f), Quat::Identity());
  EXPECT_FALSE(filtered.Test(physics, 0x2, &everything));
  // Once true, the world is not asked again: not even a filter rejecting everything changes it.
  EXPECT_TRUE(alongX.Test(physics, 0x2, &everything));
  // With the crate's body gone, the old query must still say true, while a new one over the same
  // box finds nothing. That shows the kept answer comes from the query and not from the world.
  crate->ReleasePhysics();
  Physics::EndFrame();
  EXPECT_TRUE(alongX.Test(physics, 0x2, nullptr));
  EXPECT_FALSE(
      OverlapQuery(Vec3(1.5f, 1.0f, 0.0f), Vec3(1.0f, 0.2f, 0.2f), Quat::Identity()).Test(physics, 0x2, nullptr));
}

}  // namespace
}  // namespace Game_Entity_WorldBodyMaker_test
