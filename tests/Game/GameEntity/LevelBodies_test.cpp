// Level entities that build bodies of their own shapes, in a real physics world: touchables that report
// touches and push nothing back, clips that stop what falls on them, clip volumes of one hull per
// convex piece, water that lets things sink into it; and breakables, whose bodies carry their marks and
// whose ramming vehicles lose speed.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <vector>

#include "../Entity/PhysicsWorldFixture.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/ActionEvents.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Physics/PhysicsDominanceSolver.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/GameEntity/ClipEntities.h"
#include "Game/GameEntity/Collectable.h"
#include "Game/GameEntity/GameEntityFixtures.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/GameEntity/GameEntitySpawn.h"
#include "Game/GameEntity/Touchable.h"
#include "Game/GameEntity/WaterVolume.h"

namespace Game_GameEntity_LevelBodies_test {
namespace {

// The game's materials by name: each known name has a physics material of its own.
struct NamedMaterials final : GameMaterialTable {
  // names and records run in parallel, and the shared index is the material index that the table
  // hands out.
  std::vector<u32> names;
  std::vector<Material> records;
  NamedMaterials() {
    for (const char* n : {"Default", "Water", "Acid", "concrete"}) names.push_back(NameTable::Intern(StringView(n)));
    // Sized once here and not resized afterwards, so the record pointers given to shapes stay
    // valid for the life of the table.
    records.resize(names.size());
  }
  i32 FindMaterial(u32 nameId) const override {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == nameId) return static_cast<i32>(i);
    // An unknown name gives -1, which PhysicsMaterialOf turns into null.
    return -1;
  }
  i32 DefaultMaterialIndex() const override { return 0; }
  const Material* PhysicsMaterialOf(i32 index) const override {
    return index >= 0 && index < static_cast<i32>(records.size()) ? &records[index] : nullptr;
  }
  const Material* Named(const char* n) const {
    return PhysicsMaterialOf(FindMaterial(NameTable::Intern(StringView(n))));
  }
};

class LevelBodies : public entitytest::EntityFixture {
 protected:
  // The material table and the body maker are in place before any entity is created, because
  // entities build their bodies through them. The script system is up before a test asks for a
  // definition table.
  void SetUp() override {
    physics = StartTestPhysics(nullptr);
    Physics::SetGameMaterials(&materials);
    maker = new WorldBodyMaker(physics, 0, 1);
    BaseEntity::SetBodyMaker(maker);
    EntityFixture::SetUp();
    ASSERT_TRUE(ScriptSystem::Create());
    for (ClassDescriptor* cd :
         {&BaseEntity::s_class, &PathObject::s_class, &Clip::s_class, &AreaClipVolume::s_class, &WaterVolume::s_class,
          &Touchable::s_class, &AnimatedEntity::s_class, &Breakable::s_class, &CollectableEntity::s_class})
      Rtti::RegisterClass(cd);
    ASSERT_TRUE(gameentitytest::LoadFixture(paths, "paths.xml"));
    ASSERT_TRUE(gameentitytest::LoadFixture(water, "water.xml"));
    crateDef = MakeDef(BaseEntity::s_class, "crate_def");
    // The tests below rely on the box this makes reaching 1 below its centre: a crate resting on a
    // surface at height 0 has its own height at 1.
    crateDef.solidType = 2;
    crateDef.physicsFlags = ENTITY_PHYSICS_DYNAMIC;
    crateDef.mass = 20.0f;
  }
  // Takes things down in the reverse of their use. The static hooks are cleared first, since a
  // test may have installed them; entities go before the physics world that holds their bodies;
  // the maker is unset before it is deleted; and the material table is withdrawn after the world
  // is destroyed.
  void TearDown() override {
    BaseEntity::s_levelHooks = BaseEntity::LevelHooks();
    BaseEntity::s_netHooks = BaseEntity::NetStateHooks();
    for (EngineEntity* e : made)
      if (!e->IsRemoved()) e->Remove();
    world.Shutdown();
    ScriptSystem::Shutdown();
    EntityFixture::TearDown();
    BaseEntity::SetBodyMaker(nullptr);
    delete maker;
    Physics::EndFrame();
    Physics::DestroyWorld(physics);
    Physics::SetGameMaterials(nullptr);
    Physics::Shutdown();
  }
  // Creates an entity of class T through the container and remembers it for TearDown. The seed is
  // raised before use, so each entity of a test gets a GUID of its own as long as fewer than 256
  // are made.
  template <class T>
  T* Make(EntityDef& def, const char* name, const Vec3& at, const XmlNode* node = nullptr, u32 flags = 0) {
    Transform t = Transform::Identity();
    t.position = at;
    EngineEntity* e = world.Container().CreateEntity(&def, T::s_class, entitytest::MakeGuid(++seed),
                                                     entitytest::Name(name), 3, node, t, flags, nullptr, false);
    EXPECT_TRUE(e && e->IsA(T::s_class));
    made.push_back(e);
    return static_cast<T*>(e);
  }
  // Makes a definition that lives as long as the fixture. Definitions and script tables are held
  // by pointer, so their addresses stay put when the vectors grow while entities still refer to
  // earlier ones.
  EntityDef& Def(const ClassDescriptor& cls, const char* name, const char* table = nullptr) {
    defs.push_back(std::make_unique<EntityDef>(MakeDef(cls, name)));
    if (table) {
      tables.push_back(std::make_unique<ScriptTable>(gameentitytest::DefinitionTable(table)));
      defs.back()->scriptTable = tables.back().get();
    }
    return *defs.back();
  }
  BaseEntity* Crate(const Vec3& at) { return Make<BaseEntity>(crateDef, "crate", at); }
  // Steps the world in fixed slices of a thirtieth of a second, starting at t = 0, so Run(0.1f)
  // makes at least three steps.
  void Run(f32 seconds) {
    for (f32 t = 0.0f; t < seconds; t += 1.0f / 30.0f) physics->Step(1.0f / 30.0f);
  }
  // Null when the entity has no rigid object component, which is how the tests see that no body
  // was made. Height and Shape dereference the result, so they need an entity with a body.
  static RigidObject* Body(EngineEntity* e) {
    return e->HasComponent(RigidObjectComponent::s_typeId) ? e->GetRigidObject()->mainBody : nullptr;
  }
  // Reads the place from the body's motion state and not from the entity's transform, so it shows
  // what the simulation did.
  static f32 Height(EngineEntity* e) { return FromBullet(Body(e)->motionState.world).position.y; }
  static const btCollisionShape* Shape(EngineEntity* e) { return Body(e)->body->getCollisionShape(); }

  NamedMaterials materials;
  PhysicsWorld* physics = nullptr;
  WorldBodyMaker* maker = nullptr;
  XmlDocument paths, water;
  EntityDef crateDef;
  std::vector<std::unique_ptr<EntityDef>> defs;
  std::vector<std::unique_ptr<ScriptTable>> tables;
  std::vector<EngineEntity*> made;
  u8 seed = 0;
};

TEST_F(LevelBodies, ATouchableReportsTouchesWithoutStoppingAnything) {
  EntityDef& def = Def(Touchable::s_class, "trigger_def");
  def.solidType = 2;
  Touchable* trigger = Make<Touchable>(def, "trigger", Vec3(0, 3, 0));
  ASSERT_NE(Body(trigger), nullptr);
  EXPECT_EQ(Body(trigger)->groupBit, 1u << Touchable::kBodyGroup);
  EXPECT_TRUE(Body(trigger)->body->isStaticObject());
  // This flag lets Bullet find the contacts but apply no response to them, which is why the crate
  // below passes through.
  EXPECT_NE(Body(trigger)->body->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE, 0);
  EXPECT_TRUE(trigger->m_active);
  EXPECT_EQ(trigger->ReplicationChannel(0), 1u);

  // The crate starts above the trigger at height 3. A trigger that pushed back would hold it up
  // there, so a height below zero shows that it went through.
  BaseEntity* crate = Crate(Vec3(0, 6, 0));
  Run(2.0f);
  EXPECT_LT(Height(crate), 0.0f) << "the crate falls through the trigger";

  // Disabled at the start: the body waits outside the world; a toggle brings it in.
  ASSERT_TRUE(trigger->SetAttribute("start_disabled", "true"));
  // The body is released and built again, so that the attribute set after the spawn takes part in
  // building it.
  trigger->ReleasePhysics();
  trigger->InitPhysics();
  ASSERT_NE(Body(trigger), nullptr);
  EXPECT_FALSE(trigger->m_active);
  // Being disabled does not mean having no body: it exists and belongs to no world, ready to be
  // added.
  EXPECT_EQ(Body(trigger)->world, nullptr);
  // The level's actions switch it.
  ActionEventQueue::FireNow(trigger, StringView("ToggleTrigger"), StringView(""));
  EXPECT_TRUE(trigger->m_active);
  EXPECT_EQ(Body(trigger)->world, physics);
  ActionEventQueue::FireNow(trigger, StringView("DeactivateTrigger"), StringView(""));
  EXPECT_EQ(Body(trigger)->world, nullptr);
  // Activated twice on purpose: the second call finds the body already in the world and must leave
  // it there.
  ActionEventQueue::FireNow(trigger, StringView("ActivateTrigger"), StringView(""));
  ActionEventQueue::FireNow(trigger, StringView("ActivateTrigger"), StringView(""));
  EXPECT_TRUE(trigger->m_active);
  EXPECT_EQ(Body(trigger)->world, physics);

  // Without a solid there is no body, and the state is left as it stands.
  EntityDef& bare = Def(Touchable::s_class, "bare_def");
  Touchable* none = Make<Touchable>(bare, "none", Vec3(5, 0, 0));
  EXPECT_EQ(Body(none), nullptr);
  EXPECT_FALSE(none->m_active);
}

TEST_F(LevelBodies, AClipStopsWhatFallsOnItInTheGroupOfItsType) {
  EntityDef& def = Def(Clip::s_class, "clip_def");
  Clip* clip = Make<Clip>(def, "floor", Vec3(0, -0.5f, 0));
  // Scaled into a floor 40 wide and 1 thick.
  Transform t = clip->GetTransform();
  // The clip's box is 1 on each side before scaling. Centred at -0.5 and 1 thick, its top lies at
  // height 0, and it reaches 20 to each side in x and z.
  t.scale = Vec3(40, 1, 40);
  ASSERT_TRUE(clip->SetTransform(t));
  // Each change of clip_type takes effect at once, without a physics rebuild by the test: the body
  // goes with type 1 and is back with type 0.
  ASSERT_TRUE(clip->SetAttribute("clip_type", "1"));
  EXPECT_EQ(Body(clip), nullptr) << "type 1 makes no body";
  ASSERT_TRUE(clip->SetAttribute("clip_type", "0"));
  ASSERT_NE(Body(clip), nullptr);
  EXPECT_EQ(Body(clip)->groupBit, 1u << 11);
  EXPECT_EQ(Body(clip)->owner, clip);
  EXPECT_EQ(Physics::ShapeMaterial(Shape(clip)), materials.Named("Default"));

  BaseEntity* crate = Crate(Vec3(0, 4, 0));
  Run(2.5f);
  // The floor's top at 0 plus the crate's half height of 1.
  EXPECT_NEAR(Height(crate), 1.0f, 0.05f) << "resting on the clip";

  // Switched off by the level, the clip lets it fall; on again, it stops the next one.
  ActionEventQueue::FireNow(clip, StringView("DisableClip"), StringView(""));
  // A body at rest may have been put to sleep, and a sleeping body would stay in the air when the
  // floor under it goes. The wake makes it fall.
  Body(crate)->WakeUp();
  Run(1.5f);
  EXPECT_LT(Height(crate), -1.0f);
  ActionEventQueue::FireNow(clip, StringView("EnableClip"), StringView(""));
  // Placed at x = 3, away from the first crate's path but still over the floor.
  BaseEntity* second = Crate(Vec3(3, 4, 0));
  Run(2.5f);
  EXPECT_NEAR(Height(second), 1.0f, 0.05f);
  ActionEventQueue::FireNow(clip, StringView("Remove"), StringView(""));
  EXPECT_TRUE(clip->IsRemoved()) << "the base entity's actions still reach it";
}

TEST_F(LevelBodies, ClipShapesAndMaterials) {
  EntityDef& def = Def(Clip::s_class, "clip_def");
  Clip* clip = Make<Clip>(def, "post", Vec3(0, 0, 0));
  ASSERT_TRUE(clip->SetAttribute("mat_name", "concrete"));
  ASSERT_TRUE(clip->SetAttribute("clip_geometry", "2"));
  ASSERT_NE(Body(clip), nullptr);
  ASSERT_EQ(Shape(clip)->getShapeType(), CYLINDER_SHAPE_PROXYTYPE);
  // Bullet keeps a cylinder's extents with the margin taken off, so the call that adds it back
  // gives the true size: 2 high and 1 across.
  const btVector3 half = static_cast<const btCylinderShape*>(Shape(clip))->getHalfExtentsWithMargin();
  EXPECT_NEAR(half.y(), 1.0f, 1e-4f);
  EXPECT_NEAR(half.x(), 0.5f, 1e-4f);
  EXPECT_EQ(Physics::ShapeMaterial(Shape(clip)), materials.Named("concrete"));
  ASSERT_TRUE(clip->SetAttribute("clip_geometry", "1"));
  EXPECT_EQ(Shape(clip)->getShapeType(), SPHERE_SHAPE_PROXYTYPE);

  // A material the game does not know leaves the clip without a body.
  TestLog log;
  // The attribute itself is accepted, so both calls return true. The unknown name shows in the
  // missing body and the logged error.
  ASSERT_TRUE(clip->SetAttribute("mat_name", "marzipan"));
  ASSERT_TRUE(clip->SetAttribute("clip_geometry", "0"));
  EXPECT_EQ(Body(clip), nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Could not find game material 'marzipan' for Clip 'post"));
}

TEST_F(LevelBodies, AnAreaClipVolumeHasOneHullPerPieceAndFollowsItsMoves) {
  EntityDef& def = Def(AreaClipVolume::s_class, "area_clip_def");
  const XmlNode node = gameentitytest::FixtureElement(paths, "l_shape");
  // The entity is made from the path element without a height, so it starts with an outline but no
  // volume to build. The attribute calls below then supply the height, and the body appears.
  AreaClipVolume* volume = Make<AreaClipVolume>(def, "l_shape", Vec3(0, 0, 0), &node);
  EXPECT_EQ(Body(volume), nullptr) << "no height, no body";
  // Even this small height gives a body.
  ASSERT_TRUE(volume->SetAttribute("height", "0.001"));
  ASSERT_NE(Body(volume), nullptr);
  ASSERT_TRUE(volume->SetAttribute("height", "2"));
  ASSERT_NE(Body(volume), nullptr);
  ASSERT_EQ(Shape(volume)->getShapeType(), COMPOUND_SHAPE_PROXYTYPE);
  // The L is not convex, so it is cut into three convex pieces, each a child of the one compound
  // shape.
  EXPECT_EQ(static_cast<const btCompoundShape*>(Shape(volume))->getNumChildShapes(), 3);
  EXPECT_EQ(Body(volume)->groupBit, 1u << 1) << "clip type 3";

  // Dropped at (5, 5) within the L's outline. It comes to rest at the top's 2 plus its own half
  // height of 1.
  BaseEntity* onTop = Crate(Vec3(5, 6, 5));
  Run(2.5f);
  EXPECT_NEAR(Height(onTop), 3.0f, 0.05f) << "standing on the volume's top at 2";

  // Moved away, the volume takes its bodies along: the crate falls.
  Transform t = volume->GetTransform();
  t.position = Vec3(100, 0, 0);
  ASSERT_TRUE(volume->SetTransform(t));
  ASSERT_NE(Body(volume), nullptr);
  EXPECT_NEAR(FromBullet(Body(volume)->motionState.world).position.x, 100.0f, 1e-4f);
  // The crate may be asleep on a surface that has just moved away, so it has to be woken to fall.
  Body(onTop)->WakeUp();
  Run(1.0f);
  EXPECT_LT(Height(onTop), 1.0f);

  // Collision off by definition: the bodies exist and meet nothing.
  EntityDef& off = Def(AreaClipVolume::s_class, "ghost_clip_def", "{ default_disable_collision = true }");
  AreaClipVolume* ghost = Make<AreaClipVolume>(off, "ghost", Vec3(0, 0, 0), &node);
  ASSERT_TRUE(ghost->SetAttribute("height", "2"));
  ASSERT_NE(Body(ghost), nullptr);
  // Unlike a clip of type 1, this one keeps its body and is marked by a flag on it.
  EXPECT_NE(Body(ghost)->flags & kObjectCollidesWithNothing, 0u);
}

TEST_F(LevelBodies, WaterTakesItsTypesMaterialAndLetsThingsSinkIn) {
  EntityDef& def = Def(WaterVolume::s_class, "water_def", "{ waterDefaultDepth = 2, type_num = 1 }");
  const XmlNode node = gameentitytest::FixtureElement(water, "square_pond");
  WaterVolume* pond = Make<WaterVolume>(def, "pond", Vec3(0, 0, 0), &node);
  ASSERT_NE(Body(pond), nullptr);
  EXPECT_EQ(Body(pond)->groupBit, 1u << WaterVolume::kBodyGroup);
  EXPECT_TRUE(Body(pond)->body->isStaticObject());
  EXPECT_NE(Body(pond)->body->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE, 0);
  // The pond's outline is convex, so a single hull is enough and no compound is built as for the
  // L.
  ASSERT_EQ(Shape(pond)->getShapeType(), CONVEX_HULL_SHAPE_PROXYTYPE);
  EXPECT_EQ(Physics::ShapeMaterial(Shape(pond)), materials.Named("Acid"));

  // The hull's top lies at the layered depth below the surface: 3 - 2 - 0.1.
  btVector3 lo, hi;
  Body(pond)->body->getAabb(lo, hi);
  // Bullet's box around a hull includes the collision margin, so the tolerance is wide enough to
  // take it in.
  EXPECT_NEAR(hi.y(), 0.9f, 0.1f);

  // The pond stands at the origin without rotation, so the middle of its local bounds is also the
  // world place above which the crate is dropped.
  const Aabb box{pond->m_localBoundsMin, pond->m_localBoundsMax};
  const Vec3 inside = (box.min + box.max) * 0.5f;
  BaseEntity* crate = Crate(Vec3(inside.x, 6, inside.z));
  Run(2.0f);
  EXPECT_LT(Height(crate), -1.5f) << "nothing holds it up in the water";

  // An unknown type takes the default material with an ERROR; a depth of 0.0005 has no body.
  {
    TestLog log;
    ASSERT_TRUE(pond->SetAttribute("waterType", "7"));
    // An unknown water type still gets a body, in contrast to a clip with an unknown material,
    // which gets none.
    ASSERT_NE(Body(pond), nullptr);
    EXPECT_EQ(Physics::ShapeMaterial(Shape(pond)), materials.Named("Default"));
    EXPECT_TRUE(log.Has(LOG_ERROR, "WaterPhysics shape in scene uses undefined Material"));
  }
  ASSERT_TRUE(pond->SetAttribute("depth", "0.0005"));
  EXPECT_EQ(Body(pond), nullptr);
}

TEST_F(LevelBodies, BreakableBodiesCarryTheirMarksAndChannel) {
  EntityDef& fixed = Def(Breakable::s_class, "pine_def");
  fixed.solidType = 2;
  fixed.physicsFlags = ENTITY_PHYSICS_STATIC;
  Breakable* pine = Make<Breakable>(fixed, "pine", Vec3(0, 1, 0));
  ASSERT_NE(Body(pine), nullptr);
  EXPECT_NE(Body(pine)->flags & Breakable::kBodyBreakable, 0u);
  EXPECT_NE(Body(pine)->secondaryFlags & Breakable::kBodyNotObstacle, 0u);
  // The channel follows the physics flags: static keeps the breakable on channel 0, and the
  // dynamic barrel below is taken off it.
  EXPECT_EQ(pine->ReplicationChannel(0), 1u) << "a static breakable stays on channel 0";

  EntityDef& loose = Def(Breakable::s_class, "barrel_def");
  loose.solidType = 2;
  loose.physicsFlags = ENTITY_PHYSICS_DYNAMIC;
  Breakable* barrel = Make<Breakable>(loose, "barrel", Vec3(4, 1, 0));
  ASSERT_NE(Body(barrel), nullptr);
  EXPECT_EQ(barrel->ReplicationChannel(0), 0u) << "a dynamic one leaves it";

  // An obstacle keeps the way blocked.
  Breakable* rock = Make<Breakable>(fixed, "rock", Vec3(8, 1, 0));
  // The flag is set after the spawn, when the body has already been built and marked. The release
  // and rebuild let the new body be made with the flag in place.
  rock->m_sceneFlags |= kEntitySceneObstacle;
  rock->ReleasePhysics();
  rock->InitPhysics();
  ASSERT_NE(Body(rock), nullptr);
  EXPECT_EQ(Body(rock)->secondaryFlags & Breakable::kBodyNotObstacle, 0u);

  // A definition that asks for a body the maker cannot give is reported.
  EntityDef& model = Def(Breakable::s_class, "model_def");
  model.solidType = 1;  // a collision model: none reach entities yet
  model.physicsFlags = ENTITY_PHYSICS_STATIC;
  TestLog log;
  Breakable* broken = Make<Breakable>(model, "broken", Vec3(12, 1, 0));
  EXPECT_EQ(Body(broken), nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Breakable physics object not created"));
}

// A collectable's body, static or moving, hands its pairs to the step listener first and gives way in
// the solver (dominance group 1); the base entity's bodies keep neither mark, also after a rebuild.
TEST_F(LevelBodies, CollectableBodiesAreMarkedForThePhysicsLayer) {
  struct Case {
    u32 physicsFlags;
    bool collectable;
  };
  const Case cases[] = {
      {ENTITY_PHYSICS_STATIC, true},
      {ENTITY_PHYSICS_DYNAMIC, true},
      {ENTITY_PHYSICS_DYNAMIC, false},
  };
  // Moved on by 4 after each case, so that the boxes do not overlap.
  f32 x = 0.0f;
  for (const Case& c : cases) {
    EntityDef& def = Def(c.collectable ? CollectableEntity::s_class : BaseEntity::s_class, "thing_def");
    def.solidType = 2;
    def.physicsFlags = c.physicsFlags;
    def.mass = 5.0f;
    EngineEntity* e = c.collectable ? static_cast<EngineEntity*>(Make<CollectableEntity>(def, "gem", Vec3(x, 1, 0)))
                                    : Make<BaseEntity>(def, "crate", Vec3(x, 1, 0));
    x += 4.0f;
    // The first pass looks at the body from the spawn, the second at the one built by InitPhysics.
    // The body is fetched again each time because the release discards the old one.
    for (int rebuild = 0; rebuild < 2; ++rebuild) {
      RigidObject* body = Body(e);
      ASSERT_NE(body, nullptr);
      EXPECT_EQ((body->flags & kObjectPairFilter) != 0, c.collectable) << c.physicsFlags << " " << rebuild;
      // Group 0 is what the plain crate must show, so the third case proves that the mark comes
      // from the class and not from the dynamic flag.
      EXPECT_EQ(Physics::DominanceGroup(body->CollisionObject()),
                c.collectable ? CollectableEntity::kDominanceGroup : 0u)
          << c.physicsFlags << " " << rebuild;
      e->ReleasePhysics();
      e->InitPhysics();
    }
  }
}

TEST_F(LevelBodies, ARammerLosesTheShareOfItsSpeedThatTheBreakableResists) {
  // Without gravity, and with no step run in this test, the car's speed changes through the calls
  // below alone.
  physics->Dynamics()->setGravity(btVector3(0, 0, 0));
  EntityDef& def = Def(Breakable::s_class, "hedge_def", "{ resist_mass = 1000 }");
  Breakable* hedge = Make<Breakable>(def, "hedge", Vec3(0, 1, 0));
  EXPECT_FLOAT_EQ(hedge->m_resistMass, 1000.0f);
  EntityDef carDef = MakeDef(BaseEntity::s_class, "car_def");
  carDef.solidType = 2;
  carDef.physicsFlags = ENTITY_PHYSICS_DYNAMIC;
  carDef.mass = 1000.0f;
  BaseEntity* car = Make<BaseEntity>(carDef, "car", Vec3(-10, 1, 0));
  ASSERT_NE(Body(car), nullptr);
  car->SetLinearVelocity(Vec3(10, 0, 0));

  // The hit is filled in by hand in place of a real contact. The hedge has no solid, so the
  // outcome depends on this record and on the rammer's mass and speed.
  BreakableHit hit;
  hit.kind = BreakableHitKind::Collision;
  hit.direction = Vec3(1, 0, 0);
  hit.speed = 10.0f;
  hit.contactPoint = Vec3(-9.5f, 1, 0);
  hit.rammer = car;
  hit.playerSlot = -1;
  hedge->Destroy(-1, hit);
  EXPECT_TRUE(hedge->IsDestroyed());
  EXPECT_NEAR(car->GetLinearVelocity().x, 5.0f, 1e-3f) << "1000 kg against 1000: half the speed stays";

  // Without resistance nothing is taken.
  EntityDef& soft = Def(Breakable::s_class, "grass_def");
  Breakable* grass = Make<Breakable>(soft, "grass", Vec3(0, 1, 5));
  // The definition has no script table and so no resist_mass. The car keeps the 5 left from the
  // hedge.
  grass->ApplyResistMass(car, Vec3(1, 0, 0), Vec3(0, 1, 5));
  EXPECT_NEAR(car->GetLinearVelocity().x, 5.0f, 1e-3f);
}

// Snapshots through the entities' own writers and readers: a moving body's state reaches a replica's
// body, a breakable's record carries it when the body is dynamic, and a touchable sends one bit.
TEST_F(LevelBodies, NetStatesCarryMovingBodies) {
  physics->Dynamics()->setGravity(btVector3(0, 0, 0));
  InstallGameEntityHooks();
  // Writes one entity's state into a stream and reads it back into another, returning whether the
  // read succeeded. The writer lives in an inner block, so it is finished before the stream is
  // measured and read. bits receives the exact number of bits written, not rounded up to bytes.
  auto roundTrip = [](BaseEntity& from, BaseEntity& to, u32* bits = nullptr) {
    BitStream out, copy;
    {
      BitStreamDelta w(nullptr, &copy, &out, nullptr);
      from.WriteNetState(SnapshotContext(), w);
      EXPECT_FALSE(w.failed);
    }
    if (bits) *bits = out.bitsUsed;
    BitStream in(out.data, out.BytesUsed());
    BitStream readCopy;
    BitStreamDelta r(nullptr, &readCopy, nullptr, &in);
    return to.ReadNetState(SnapshotContext(), r);
  };

  BaseEntity* server = Crate(Vec3(0, 5, 0));
  // Starts 10 units away, so agreement with the server's place can come only from the snapshot.
  BaseEntity* replica = Crate(Vec3(10, 5, 0));
  // Marks the receiving entity as a replica before it reads the state.
  replica->m_stateFlags |= ENTITY_REPLICA;
  server->SetLinearVelocity(Vec3(2, 0, 0));
  ASSERT_TRUE(roundTrip(*server, *replica));
  EXPECT_NEAR(replica->GetTransform().position.x, 0.0f, 0.01f);
  EXPECT_NEAR(replica->GetTransform().position.y, 5.0f, 0.01f);
  EXPECT_NEAR(replica->GetLinearVelocity().x, 2.0f, 0.05f);
  // No physics step has run since the read, so the body was placed by the read itself.
  EXPECT_NEAR(FromBullet(Body(replica)->motionState.world).position.x, 0.0f, 0.01f) << "the body went along";

  EntityDef& loose = Def(Breakable::s_class, "barrel_def");
  loose.solidType = 2;
  loose.physicsFlags = ENTITY_PHYSICS_DYNAMIC;
  Breakable* barrel = Make<Breakable>(loose, "barrel", Vec3(3, 4, 0));
  Breakable* copy = Make<Breakable>(loose, "barrel_copy", Vec3(-7, 1, 0));
  copy->m_stateFlags |= ENTITY_REPLICA;
  barrel->SetLinearVelocity(Vec3(0, 0, -3));
  ASSERT_TRUE(roundTrip(*barrel, *copy));
  EXPECT_NEAR(copy->GetTransform().position.x, 3.0f, 0.01f);
  EXPECT_NEAR(copy->GetLinearVelocity().z, -3.0f, 0.05f);
  // The record also carries the breakable's own state, and an intact barrel must not arrive as a
  // destroyed one.
  EXPECT_FALSE(copy->IsDestroyed());

  EntityDef& def = Def(Touchable::s_class, "trigger_def");
  def.solidType = 2;
  Touchable* trigger = Make<Touchable>(def, "trigger", Vec3(0, 3, 0));
  Touchable* triggerCopy = Make<Touchable>(def, "trigger_copy", Vec3(0, 3, 0));
  // Switched off first, so that an active copy at the end must have got its state from the bit
  // that was sent.
  triggerCopy->Deactivate();
  u32 bits = 0;
  ASSERT_TRUE(roundTrip(*trigger, *triggerCopy, &bits));
  EXPECT_EQ(bits, 1u) << "no placement: the state alone";
  EXPECT_TRUE(triggerCopy->m_active);
}

// Keeps just the colours, in the order drawn, which is enough to tell the states apart and to
// count the edges.
struct RecordingDraw final : DebugDrawView {
  std::vector<u32> lines, boxes;
  void AddLine(const Vec3&, const Vec3&, u32 argb) override { lines.push_back(argb); }
  void AddOrientedBox(const Matrix4&, const Vec3&, const Vec3&, u32 argb) override { boxes.push_back(argb); }
};

// Debug drawing shows a touchable's state and a clip volume's prism in its clip type's colour.
TEST_F(LevelBodies, DebugDrawingShowsStateAndShape) {
  EntityDef& def = Def(Touchable::s_class, "trigger_def");
  def.solidType = 2;
  Touchable* trigger = Make<Touchable>(def, "trigger", Vec3(0, 3, 0));
  EntityDef& bare = Def(Touchable::s_class, "bare_def");
  Touchable* bodiless = Make<Touchable>(bare, "bodiless", Vec3(0, 3, 0));
  // A touchable without a body starts inactive, so it is switched on by hand to reach the case of
  // active without a body.
  bodiless->Activate();
  RecordingDraw draw;
  trigger->Draw(draw);
  bodiless->Draw(draw);
  trigger->Deactivate();
  trigger->Draw(draw);
  // One colour for each case in the order drawn: active with a body, active without one, and
  // switched off. The last is the first trigger again, which still has its body but outside the
  // world.
  EXPECT_EQ(draw.boxes,
            (std::vector<u32>{Touchable::kActiveBodyColour, Touchable::kActiveColour, Touchable::kInactiveColour}));

  EntityDef& clipDef = Def(AreaClipVolume::s_class, "area_clip_def");
  const XmlNode node = gameentitytest::FixtureElement(paths, "l_shape");
  AreaClipVolume* volume = Make<AreaClipVolume>(clipDef, "l_shape", Vec3(0, 0, 0), &node);
  // No height is set here, so the volume has no body, and the prism must be drawn from the outline
  // itself.
  ASSERT_TRUE(volume->SetAttribute("clipType", "0"));
  RecordingDraw prism;
  volume->Draw(prism);
  EXPECT_EQ(prism.lines, std::vector<u32>(6 * 4, 0xffc00078u)) << "four edges for each of the six sides";
  EXPECT_TRUE(prism.boxes.empty());
}

// A replica without a moving body jumps to a snapshot's place, or travels there when the snapshot
// follows the last one: its kinematic body is then driven there by the next step.
TEST_F(LevelBodies, FollowingSnapshotsDriveKinematicReplicas) {
  InstallGameEntityHooks();
  EntityDef& lift = Def(BaseEntity::s_class, "lift_def");
  lift.solidType = 2;
  lift.physicsFlags = ENTITY_PHYSICS_KINEMATIC;
  BaseEntity* server = Make<BaseEntity>(lift, "lift", Vec3(0, 5, 0));
  BaseEntity* replica = Make<BaseEntity>(lift, "lift_copy", Vec3(0, 2, 0));
  replica->m_stateFlags |= ENTITY_REPLICA;
  // Sends the server's current state to the replica. The following flag goes to the reading side
  // through continuousUpdate, so the same written data can lead to either behaviour.
  auto send = [&](bool following) {
    BitStream out;
    BitStreamDelta w(nullptr, nullptr, &out, nullptr);
    server->WriteNetState(SnapshotContext(), w);
    BitStream in(out.data, out.BytesUsed());
    BitStreamDelta r(nullptr, nullptr, nullptr, &in);
    SnapshotContext context;
    context.continuousUpdate = following;
    EXPECT_TRUE(replica->ReadNetState(context, r));
  };
  auto bodyY = [&] { return Body(replica)->body->getWorldTransform().getOrigin().y(); };
  // The entity's transform is at the new height at once while the body waits at 2 until the world
  // is stepped.
  send(true);
  EXPECT_NEAR(replica->GetTransform().position.y, 5.0f, 1e-3f);
  EXPECT_NEAR(bodyY(), 2.0f, 1e-4f) << "driven, not placed";
  Run(0.1f);
  EXPECT_NEAR(bodyY(), 5.0f, 1e-3f);

  Transform t = server->GetTransform();
  t.position = Vec3(0, 3, 0);
  ASSERT_TRUE(server->SetTransform(t));
  // With following off, the body is at 3 without any step in between, unlike the first send.
  send(false);
  EXPECT_NEAR(bodyY(), 3.0f, 1e-3f) << "placed at once";
}

}  // namespace
}  // namespace Game_GameEntity_LevelBodies_test
