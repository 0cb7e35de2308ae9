/*
 * Checks how script definitions become SolidDesc values, and how models, primitives and hit shapes
 * turn into objects with the expected mass, material and shape. The fixture supplies a script
 * system, a world and a fake material table; names in definitions and shapes are looked up there
 * and must end up as the physics material on the Bullet shape. Models are written in memory,
 * loaded, and held by the fixture until the objects made from them are gone. The last test works
 * in a hit collision world instead and follows a struck shape back to its owner.
 */
#include "Engine/Physics/SolidDescs.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CollisionChunkWriter.h"
#include "CollisionTestModel.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Physics/HitWorld.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "PhysicsTestLog.h"
#include "ScriptDefinitions.h"
#include "PhysicsTestSupport.h"

namespace Engine_Physics_SolidDescs_test {
using namespace physics_test;

namespace {

// "default" 0, "metal" 3 and "wood" 5, each with its own physics material.
struct FakeMaterials final : GameMaterialTable {
  // SetUp fills only entries 3 and 5. Index 0 stays null, so a shape that falls back to the
  // default index ends with Physics::DefaultMaterial().
  Material* m_physics[6] = {};
  // Gives -1 for a name that is not in the table, the same value a SolidDesc holds when it names
  // no material.
  i32 FindMaterial(u32 nameId) const override {
    const char* text = NameTable::GetText(nameId);
    if (!std::strcmp(text, "default")) return 0;
    if (!std::strcmp(text, "metal")) return 3;
    if (!std::strcmp(text, "wood")) return 5;
    return -1;
  }
  i32 DefaultMaterialIndex() const override { return 0; }
  // The lower bound matters as well, because -1 stands for no material and must give null instead
  // of reading before the array.
  const Material* PhysicsMaterialOf(i32 index) const override {
    return index >= 0 && index < 6 ? m_physics[index] : nullptr;
  }
};

// Adds to the base fixture what SolidDesc needs: scripts for definitions, a material table for
// names, and storage for loaded models.
class SolidDescsTest : public PhysicsFixture {
 protected:
  void SetUp() override {
    PhysicsFixture::SetUp();
    // Definitions are script tables, so the script system must run before a test builds its first
    // one.
    ASSERT_TRUE(ScriptSystem::Create());
    m_world = MakeWorld();
    for (i32 i : {3, 5}) m_materials.m_physics[i] = Physics::AllocMaterial();
    Physics::SetGameMaterials(&m_materials);
  }
  // Takes things down from the users to what they use: objects first, then models, then the table,
  // and only then the materials it lists. Freeing a material earlier would leave shapes pointing
  // to it.
  void TearDown() override {
    for (RigidObject* o : m_objects) o->Destroy();
    // Emptied here so that the base TearDown does not meet objects that are already destroyed.
    m_objects.clear();
    Physics::EndFrame();
    m_models.clear();
    Physics::SetGameMaterials(nullptr);
    for (Material* m : m_materials.m_physics)
      if (m) Physics::FreeMaterial(m);
    ScriptSystem::Shutdown();
    PhysicsFixture::TearDown();
  }
  ScriptTable Definition(const char* lua) { return test::Definition(lua); }
  // Loads what the writer has built and keeps it in m_models. The returned pointer is borrowed: it
  // is good until TearDown clears that list, and further models may be added meanwhile.
  const CollisionModel* Model(test::CollisionChunkWriter& w) {
    m_models.push_back(test::LoadModel(w.Build(21), "solid_model"));
    return m_models.back().get();
  }
  // A box with 0.5 in its three size parameters. The filter mask is what a ShapeFilter is tested
  // against, and x sets several boxes apart in one model.
  static test::ChunkShape BoxShape(const char* material, u32 usage = 0, u32 mask = 0, f32 x = 0) {
    test::ChunkShape s;
    s.m_type = kCollisionBox;
    s.m_params[0] = s.m_params[1] = s.m_params[2] = 0.5f;
    s.m_material = material;
    s.m_usage = usage;
    s.m_filterMask = mask;
    s.m_position = Vec3(x, 0, 0);
    return s;
  }
  // Null is a valid outcome, as several tests expect a refusal, so only a made object goes to
  // Keep. A null solid asks for the defaults.
  RigidObject* Make(const CollisionModel* model, bool isStatic, const SolidDesc* solid, ShapeFilter filter = {}) {
    RigidObject* o = Physics::PhysicsCreateModel(m_world, At(0, 5, 0), Vec3::One(), *model, isStatic, solid, 0, 1,
                                                 filter, StringView("solid_model"));
    if (o) Keep(o);
    return o;
  }

  PhysicsWorld* m_world = nullptr;
  FakeMaterials m_materials;
  std::vector<test::ModelPtr> m_models;
};

TEST_F(SolidDescsTest, DefinitionsFillTheSolidOrLeaveTheDefaults) {
  struct Case {
    // A numeric string counts as a number, so '25' gives 25, while 'heavy' leaves the default 10
    // without a message. Only an unknown material is reported, whether it was given as text or as
    // a number, and a null dbgName is printed as n/a.
    const char* lua;
    const char* dbgName;
    SolidDesc expect;
    const char* error;  // null: none
  } cases[] = {
      {"{}", "car", {-1, 10.0f, 0.1f, 0.1f}, nullptr},
      {"{ physics = 3 }", "car", {-1, 10.0f, 0.1f, 0.1f}, nullptr},
      {"{ physics = { material = 'metal', mass = '25', damping = 0.3, rot_damping = 0.7 } }",
       "car",
       {3, 25.0f, 0.3f, 0.7f},
       nullptr},
      {"{ physics = { mass = 'heavy', damping = 'x' } }", "car", {-1, 10.0f, 0.1f, 0.1f}, nullptr},
      {"{ physics = { material = 'glass' } }",
       "car",
       {-1, 10.0f, 0.1f, 0.1f},
       "ParseSolidFromDefTable: Specified invalid 'material = glass'! (dbgName: 'car')"},
      {"{ physics = { material = 42 } }",
       nullptr,
       {-1, 10.0f, 0.1f, 0.1f},
       "ParseSolidFromDefTable: Specified invalid 'material = 42'! (dbgName: 'n/a')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lua);
    ScriptTable def = Definition(c.lua);
    test::PhysicsLog log;
    // Starts with values that no case expects, so a field the parser leaves untouched fails the
    // test instead of passing by chance.
    SolidDesc out{7, 1, 1, 1};
    Physics::ParseSolidFromDefTable(out, def, c.dbgName);
    EXPECT_EQ(out.material, c.expect.material);
    EXPECT_FLOAT_EQ(out.mass, c.expect.mass);
    EXPECT_FLOAT_EQ(out.damping, c.expect.damping);
    EXPECT_FLOAT_EQ(out.rot_damping, c.expect.rot_damping);
    // The total is checked besides the text, so an additional, unexpected message fails too.
    EXPECT_EQ(log.ErrorCount(), c.error ? 1 : 0);
    if (c.error) {
      EXPECT_EQ(log.Errors(c.error), 1);
    }
    // The table is released within the pass, while the script system is still running.
    def.Release();
  }
  SolidDesc out;
  // A default-constructed ScriptTable takes the place of a definition here; the material must
  // still be -1.
  Physics::ParseSolidFromDefTable(out, ScriptTable(), "none");
  EXPECT_EQ(out.material, -1);
}

TEST_F(SolidDescsTest, ModelsAreCheckedBeforeAnyObjectIsMade) {
  test::CollisionChunkWriter boxes;
  boxes.AddShape(BoxShape("metal"));
  boxes.AddShape(BoxShape("wood", 0, 0, 2));
  const CollisionModel* two = Model(boxes);
  test::CollisionChunkWriter withHit;
  // A shape for hit tests only is skipped for a physics object, which leaves this model with
  // nothing to build from.
  withHit.AddShape(BoxShape("metal", kCollisionUsageHitCollision));
  const CollisionModel* hitOnly = Model(withHit);

  const SolidDesc massless{-1, 0.0f, 0.1f, 0.1f};
  // Mass 0 is an error only for a dynamic object; a static one is made with the same solid. A
  // model with no shape left gives null without a message. In the filter case both masks are 0, so
  // 0 & 0x4 is 0 and mode 1 keeps neither box.
  struct Case {
    const char* name;
    const CollisionModel* model;
    bool isStatic;
    const SolidDesc* solid;
    ShapeFilter filter;
    bool made;
    const char* error;
  } cases[] = {
      {"dynamic without mass",
       two,
       false,
       &massless,
       {},
       false,
       "PhysicsCreateModel: Incorrect mass value for dynamic object!"},
      {"static without mass", two, true, &massless, {}, true, nullptr},
      {"only hit shapes", hitOnly, true, nullptr, {}, false, nullptr},
      {"filter rejects all", two, true, nullptr, {1, 0x4}, false, nullptr},
      {"default solid", two, false, nullptr, {}, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::PhysicsLog log;
    RigidObject* o = Make(c.model, c.isStatic, c.solid, c.filter);
    EXPECT_EQ(o != nullptr, c.made);
    EXPECT_EQ(log.ErrorCount(), c.error ? 1 : 0);
    if (c.error) {
      EXPECT_EQ(log.Errors(c.error), 1);
    }
    // Only the default solid case gets here. A null solid gives the same mass 10 and damping 0.1
    // that the parser leaves for an empty definition.
    if (o && !c.isStatic) {
      EXPECT_FLOAT_EQ(o->GetMass(), 10.0f);
      EXPECT_FLOAT_EQ(o->body->getLinearDamping(), 0.1f);
    }
  }
}

TEST_F(SolidDescsTest, ShapeTypesFiltersAndMaterialsOfAModel) {
  // A dynamic model may not hold a mesh; a heightfield is refused either way.
  test::CollisionChunkWriter mesh;
  test::ChunkShape m;
  m.m_type = kCollisionTriangleMesh;
  // The shape refers to its triangle data through the block that AddMesh returns, so the mesh is
  // added before the shape is.
  m.m_block = mesh.AddMesh({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)}, {0, 1, 2}, false);
  // The box alone would be accepted; one mesh beside it is enough to refuse the whole dynamic
  // model.
  mesh.AddShape(BoxShape("metal"));
  mesh.AddShape(m);
  const CollisionModel* meshModel = Model(mesh);
  test::PhysicsLog log;
  EXPECT_EQ(Make(meshModel, false, nullptr), nullptr);
  EXPECT_EQ(log.Errors("PhysicsCreateModel: Incorrect collision type for physics object! model 'solid_model'"), 1);
  EXPECT_NE(Make(meshModel, true, nullptr), nullptr);

  test::CollisionChunkWriter w;
  // The masks 0x1, 0x2 and 0x2 serve the filter checks below. The third box names a material the
  // table lacks, which is reported but does not stop the model from being made.
  w.AddShape(BoxShape("metal", 0, 0x1, -2));
  w.AddShape(BoxShape("wood", 0, 0x2, 0));
  w.AddShape(BoxShape("unknown", 0, 0x2, 2));
  const CollisionModel* model = Model(w);
  log.Clear();
  RigidObject* all = Make(model, true, nullptr);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(log.Errors("PhysicsCreateModel: model 'solid_model' has unknown material 'unknown'"), 1);
  const btCompoundShape* c = static_cast<const btCompoundShape*>(all->body->getCollisionShape());
  ASSERT_TRUE(c->isCompound());
  ASSERT_EQ(c->getNumChildShapes(), 3);
  // Children keep the order in which the shapes were added, so child 0 is the metal box, child 1
  // the wooden one and child 2 the one with the unknown name.
  EXPECT_EQ(Physics::ShapeMaterial(c->getChildShape(0)), m_materials.m_physics[3]);
  EXPECT_EQ(Physics::ShapeMaterial(c->getChildShape(1)), m_materials.m_physics[5]);
  EXPECT_EQ(Physics::ShapeMaterial(c->getChildShape(2)), Physics::DefaultMaterial());  // default index 0

  // Filters: mode 1 keeps shapes meeting the mask, mode 2 those missing it.
  RigidObject* meets = Make(model, true, nullptr, ShapeFilter{1, 0x2});
  ASSERT_NE(meets, nullptr);
  // 0x1 & 0x2 is 0, so the metal box drops out and the two boxes with mask 0x2 remain.
  EXPECT_EQ(static_cast<const btCompoundShape*>(meets->body->getCollisionShape())->getNumChildShapes(), 2);
  RigidObject* misses = Make(model, true, nullptr, ShapeFilter{2, 0x2});
  ASSERT_NE(misses, nullptr);
  EXPECT_FALSE(misses->body->getCollisionShape()->isCompound());  // one shape: its own pose

  // The solid's material wins over every shape's own, and nothing is reported.
  log.Clear();
  // Index 5 is used for all three shapes, so even the unknown name, which was an error above, goes
  // unreported.
  const SolidDesc wooden{5, 10.0f, 0.1f, 0.1f};
  RigidObject* one = Make(model, true, &wooden);
  EXPECT_EQ(log.ErrorCount(), 0);
  const btCompoundShape* wc = static_cast<const btCompoundShape*>(one->body->getCollisionShape());
  for (int i = 0; i < wc->getNumChildShapes(); ++i)
    EXPECT_EQ(Physics::ShapeMaterial(wc->getChildShape(i)), m_materials.m_physics[5]);
}

TEST_F(SolidDescsTest, PrimitivesTakeTheirSolidAndTheCylinderLiesAlongX) {
  const SolidDesc metal{3, 40.0f, 0.2f, 0.3f};
  // The last pose is an offset from the object and not its place in the world; its y of 1 must
  // turn up in the motion state.
  RigidObject* box = Keep(
      Physics::CreateBoxObject(m_world, Vec3(1, 2, 3), At(0, 5, 0), Vec3::One(), false, &metal, 0, 1, At(0, 1, 0)));
  EXPECT_FLOAT_EQ(box->GetMass(), 40.0f);
  EXPECT_EQ(Physics::ShapeMaterial(box->body->getCollisionShape()), m_materials.m_physics[3]);
  EXPECT_EQ(box->motionState.offset.getOrigin().y(), 1.0f);
  RigidObject* fixedBox =
      Keep(Physics::CreateBoxObject(m_world, Vec3(1, 1, 1), At(10, 5, 0), Vec3::One(), true, nullptr, 0, 1, Pose{}));
  EXPECT_EQ(fixedBox->flags & kObjectMoving, 0u);
  RigidObject* sphere =
      Keep(Physics::CreateSphereObject(m_world, 0.5f, At(20, 5, 0), Vec3::One(), false, nullptr, 0, 1, Pose{}));
  EXPECT_FLOAT_EQ(sphere->GetMass(), 10.0f);
  EXPECT_EQ(Physics::ShapeMaterial(sphere->body->getCollisionShape()), Physics::DefaultMaterial());
  RigidObject* capsule =
      Keep(Physics::CreateCapsuleObject(m_world, 0.5f, 2.0f, At(30, 5, 0), Vec3::One(), true, nullptr, 0, 1, Pose{}));
  EXPECT_EQ(capsule->flags & kObjectMoving, 0u);
  // Unlike the other primitives, this call takes no static switch.
  RigidObject* cylinder =
      Keep(Physics::CreateCylinderObject(m_world, 0.5f, 4.0f, At(40, 5, 0), Vec3::One(), &metal, 0, 1, Pose{}));
  EXPECT_FLOAT_EQ(cylinder->GetMass(), 40.0f);
  btVector3 lo, hi;
  // Measuring through the offset covers a turn kept there as well as one built into the shape.
  // Length 4 must appear on x and twice the radius, 1, on y; the tolerance leaves room for a
  // collision margin.
  cylinder->body->getCollisionShape()->getAabb(cylinder->motionState.offset, lo, hi);
  EXPECT_NEAR(hi.x() - lo.x(), 4.0f, 0.1f);  // the length lies along x
  EXPECT_NEAR(hi.y() - lo.y(), 1.0f, 0.1f);
}

// Knows a single owner with two entries; any other entity has none. The value 100 + index tells a
// test which entry answered.
struct FakeHitBoxes final : HitBoxOwnerTable {
  EngineEntity* owner = nullptr;
  EngineEntity* parts[2] = {};
  u32 EntryCount(EngineEntity* o) const override { return o == owner ? 2 : 0; }
  EngineEntity* Entry(EngineEntity*, u32 index, i32& value) const override {
    value = 100 + static_cast<i32>(index);
    // The index is not checked here, so the caller must keep it below EntryCount.
    return parts[index];
  }
};

TEST_F(SolidDescsTest, HitOwnersComeFromTheHitBoxEntryOrTheObject) {
  HitCollisionWorld* hits = Physics::CreateHitCollisionWorld();
  CollisionObject* sphere = Physics::CreateHitSphere(hits, 0.5f, At(0, 0, 0), Vec3::One(), At(0, 1, 0), 9, nullptr);
  ASSERT_NE(sphere, nullptr);
  EXPECT_EQ(sphere->m_offsetPosition.y, 1.0f);
  EXPECT_EQ(Physics::ShapeMaterial(sphere->m_object.getCollisionShape()), Physics::DefaultMaterial());
  CollisionObject* box =
      Physics::CreateHitBox(hits, Vec3(1, 1, 1), At(5, 0, 0), Vec3::One(), Pose{}, 9, m_materials.m_physics[5]);
  ASSERT_NE(box, nullptr);

  // These buffers only lend distinct, aligned addresses. The tests compare the pointers and never
  // read an entity through them.
  alignas(16) static char ownerStorage[16], partStorage[2][16];
  EngineEntity* owner = reinterpret_cast<EngineEntity*>(ownerStorage);
  FakeHitBoxes table;
  table.owner = owner;
  table.parts[0] = reinterpret_cast<EngineEntity*>(partStorage[0]);
  table.parts[1] = reinterpret_cast<EngineEntity*>(partStorage[1]);
  // The owner travels as an integer in m_extra[0], and ResolveHitOwner hands it back as a pointer.
  sphere->m_extra[0] = reinterpret_cast<uintptr_t>(owner);
  // The check below wants exactly 0x40, so it also shows that no other flag is set on the sphere.
  sphere->m_flags |= 0x40;

  // Without a table the owner answers with the object's flags.
  HitOwner r = Physics::ResolveHitOwner(sphere, sphere->m_object.getCollisionShape());
  EXPECT_EQ(r.owner, owner);
  EXPECT_EQ(r.value, 0x40);
  Physics::SetHitBoxOwnerTable(&table);
  // A sphere is a single shape, so it counts as entry 0 and gives 100.
  r = Physics::ResolveHitOwner(sphere, sphere->m_object.getCollisionShape());
  EXPECT_EQ(r.owner, table.parts[0]);
  EXPECT_EQ(r.value, 100);
  r = Physics::ResolveHitOwner(sphere, nullptr);  // no shape-part information
  EXPECT_EQ(r.owner, owner);
  // A shape that is not the object's: no entry index, so the owner answers, with an ERROR.
  test::PhysicsLog log;
  r = Physics::ResolveHitOwner(sphere, box->m_object.getCollisionShape());
  EXPECT_EQ(r.owner, owner);
  EXPECT_EQ(log.Errors("past the owner's 2 hit-box entries"), 1);
  // A compound of three parts against two entries: part 1 resolves, part 2 is past the entries.
  btCompoundShape* compound = new btCompoundShape();
  // The order of adding gives the entry index: child 1 leads to entry 1 with value 101, and child
  // 2 has no entry.
  for (int i = 0; i < 3; ++i)
    compound->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(i, 0, 0)), new btSphereShape(0.2f));
  CollisionObject* parts = Physics::CreateHitCollisionObject(hits, Vec3(10, 0, 0), Quat::Identity(), Vec3::One(),
                                                             Vec3(0, 0, 0), Quat::Identity(), compound, 9);
  ASSERT_NE(parts, nullptr);
  parts->m_extra[0] = reinterpret_cast<uintptr_t>(owner);
  r = Physics::ResolveHitOwner(parts, compound->getChildShape(1));
  EXPECT_EQ(r.owner, table.parts[1]);
  EXPECT_EQ(r.value, 101);
  log.Clear();
  r = Physics::ResolveHitOwner(parts, compound->getChildShape(2));
  EXPECT_EQ(r.owner, owner);
  EXPECT_EQ(log.Errors("hit shape 2 is past the owner's 2 hit-box entries"), 1);
  parts->Destroy();
  // The table is a local of this test, so it is unregistered before it goes out of scope.
  Physics::SetHitBoxOwnerTable(nullptr);
  sphere->Destroy();
  box->Destroy();
  // The queue is flushed after the Destroy calls and before the world goes, so no destroyed object
  // is still waiting in it.
  Physics::FlushHitCollisionQueue();
  Physics::DestroyHitCollisionWorld(hits);
}

}  // namespace
}  // namespace Engine_Physics_SolidDescs_test
