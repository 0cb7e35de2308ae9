// The attraction bodies: a definition's convex hulls make one static body owned by the entity, any other
// collision type or no collision makes none (with its message), an entity without a model none; the
// box body; and the start-up installs the service.
#include <gtest/gtest.h>

#include <vector>

#include "CarPartsTestClasses.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/FileSystem/TempDir.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/App/GameLogic.h"
#include "Game/App/LevelTestSupport.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Engine/Physics/CollisionTestModel.h"
#include "Game/WorldEntities/Services/AttractionPhysics.h"
#include "Game/WorldEntities/Services/AttractionBodies.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/FakePhysics.h"
#include "Game/Entity/PhysicsCreation.h"

namespace Game_CarParts_AttractionBodies_test {
namespace attractionbodies_test {
using namespace entitytest;

// Builds a collision chunk around a tetrahedron (four points, twelve indices making four
// triangles) and loads it as a model. With `withBox` a box shape follows the hull, so the model
// still holds a valid hull but is no longer made of hulls alone.
test::ModelPtr HullModel(const char* name, bool withBox) {
  test::CollisionChunkWriter w;
  test::ChunkShape hull;
  hull.m_type = kCollisionConvexHull;
  hull.m_block = w.AddHull({Vec3(-1, -1, -1), Vec3(1, -1, -1), Vec3(0, 1, -1), Vec3(0, 0, 1)},
                           {0, 1, 2, 0, 1, 3, 1, 2, 3, 0, 2, 3});
  w.AddShape(hull);
  if (withBox) {
    test::ChunkShape box;
    box.m_type = kCollisionBox;
    box.m_params[0] = box.m_params[1] = box.m_params[2] = 1.0f;
    w.AddShape(box);
  }
  return test::LoadModel(w.Build(21), name);
}

// Each test runs against three models: hulls only, a hull plus a box, and no collision. The bodies
// go to a recording maker, so a test can read from `maker.log` what was built and whether a
// refused call built anything.
class Attractions : public SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    BaseEntity::SetBodyMaker(&maker);
    InstallAttractionPhysics();
    hulls = HullModel("sensor_hulls", false);
    mixed = HullModel("sensor_mixed", true);
    // The model table gets a raw pointer; `hulls` and `mixed` keep the collision data alive for
    // the whole test.
    models.Add("models/sensor", 1, 0).collision = hulls.get();
    models.Add("models/mixed", 1, 0).collision = mixed.get();
    models.Add("models/bare", 1, 0);
  }
  void TearDown() override {
    // The fixture's entities are plain engine entities, which give no bodies back when they go.
    for (EngineEntity* e : dressed) DestroyEntityBodies(e, maker);
    // The maker is a member of this fixture, so the static pointer to it has to be cleared before
    // the fixture is destroyed.
    BaseEntity::SetBodyMaker(nullptr);
    SceneFixture::TearDown();
  }
  ModelEntity* Dressed() {
    ModelEntity* e = CreateModelEntity();
    // Any model will do here, because the entity only has to have one. The shapes come from the
    // definition's model: every dressed entity gets this same first entry, yet "sensor" succeeds
    // and "mixed" fails.
    e->m_renderModel = models.models.begin()->second.get();
    dressed.push_back(e);
    return e;
  }
  std::vector<EngineEntity*> dressed;
  EntityDef Def(const char* name, const char* model) {
    EntityDef d = MakeDef(ModelEntity::s_class, name);
    // A null `model` becomes name 0, which the box tests use because their shape comes from the
    // two corners passed in.
    d.model = model ? Name(model) : 0;
    return d;
  }
  fakephysics::RecordingMaker maker;
  test::ModelPtr hulls, mixed;
};

TEST_F(Attractions, HullsMakeOneStaticBodyOwnedByTheEntity) {
  AttractionPhysics* physics = AttractionPhysics::Get();
  ASSERT_NE(physics, nullptr);
  const Vector<String> none;
  ModelEntity* e = Dressed();
  const EntityDef sensor = Def("sensor", "models/sensor");
  ASSERT_TRUE(physics->SetupAttractionPhysics(*e, sensor, none, none));
  ASSERT_EQ(maker.log.size(), 1u);
  EXPECT_EQ(maker.log[0], "shapes:1:g-1:f0");
  RigidObjectComponent* c = e->GetRigidObject();
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->mainBody, nullptr);
  EXPECT_EQ(c->mainBody->owner, e);
  EXPECT_EQ(models.refs[models.models[Name("models/sensor")].get()], 0);  // the model reference went back

  ::LogCapture log(LOG_ERROR);
  // One box is enough to refuse the whole model; the hull beside it is not used on its own.
  EXPECT_FALSE(physics->SetupAttractionPhysics(*Dressed(), Def("mixed", "models/mixed"), none, none));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Incorrect collision type for mixed model'models/mixed'!"));
  EXPECT_FALSE(physics->SetupAttractionPhysics(*Dressed(), Def("bare", "models/bare"), none, none));
  // The same definition succeeded above, so the missing render model is the only cause of this
  // refusal.
  EXPECT_FALSE(physics->SetupAttractionPhysics(*CreateModelEntity(), sensor, none, none));  // no model
  // Still the single entry from the first call: the three refusals gave up before a body was made.
  EXPECT_EQ(maker.log.size(), 1u);
}

TEST_F(Attractions, BoxBodyOncePerEntity) {
  AttractionPhysics* physics = AttractionPhysics::Get();
  ModelEntity* e = Dressed();
  // The corners describe a box of size 2 centred on (0, 1, 0), and the definition names no model.
  ASSERT_TRUE(physics->SetupBoxPhysics(*e, Def("checkpoint", nullptr), Vec3(-1, 0, -1), Vec3(1, 2, 1)));
  EXPECT_EQ(maker.log.back(), "shapes:1:g-1:f0");
  // A second body for the same entity is refused.
  EXPECT_FALSE(physics->SetupBoxPhysics(*e, Def("checkpoint", nullptr), Vec3(-1, 0, -1), Vec3(1, 2, 1)));
}

}  // namespace attractionbodies_test
}  // namespace Game_CarParts_AttractionBodies_test

namespace attractionbodies_test {

// Lua binding for `vec(x, y, z)`. A missing or non-numeric argument reads as 0, and the returned 1
// tells Lua that one result is on the stack.
int MakeVec3(lua_State* L) {
  ScriptValueAccess::PushVec3(L, Vec3(static_cast<f32>(lua_tonumber(L, 1)), static_cast<f32>(lua_tonumber(L, 2)),
                                      static_cast<f32>(lua_tonumber(L, 3))));
  return 1;
}

// Starts a real level whose definitions come from a Lua script, so that `replaceable_spawn_def` is
// looked up by name among loaded definitions.
class Replaceable : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    // The class records are static and outlive a single test, so they are registered only if an
    // earlier test has not done it.
    if (!TestCheckpoint::s_class.IsRegistered()) Rtti::RegisterClass(&TestCheckpoint::s_class);
    if (!TestDpsMeter::s_class.IsRegistered()) Rtti::RegisterClass(&TestDpsMeter::s_class);
    // The script below calls `vec`, so the function has to exist before the definitions load.
    lua_register(ScriptSystem::GetState(), "vec", &MakeVec3);
    Put("gamedata/def/main.lua",
        "Def = { Floor = { class = 'Clip' },"
        " Checkpoint = { class = 'SkillTestCheckpoint', editor_bbox_center = vec(0, 0, 0),"
        "   editor_bbox_half_ext = vec(1, 1, 1) },"
        " Meter = { class = 'DpsMeter' },"
        " CheckpointItem = { class = 'CarPart', replaceable_spawn_def = 'Checkpoint' },"
        " MeterItem = { class = 'CarPart', replaceable_spawn_def = 'Meter' },"
        " LostItem = { class = 'CarPart', replaceable_spawn_def = 'Nowhere' },"
        " PlainItem = { class = 'CarPart' } }");
    Put("levels/maps/yard/scene.mxml", "<EntityContainer/>");
    ASSERT_TRUE(GameLogic::Init());
    Start("levels/maps/yard");
    // Installed after the level has started, so the log holds only bodies that the test itself
    // asks for.
    BaseEntity::SetBodyMaker(&maker);
  }
  void TearDown() override {
    // The bodies go back to the recording maker while it is installed.
    for (EngineEntity* e : made) DestroyEntityBodies(e, maker);
    BaseEntity::SetBodyMaker(nullptr);
    GameLogicLevelTest::TearDown();
  }
  // Creates the entity without physics, so the replacement box is its first body. An unknown name
  // fails the test and returns null; created entities are remembered so that TearDown can give
  // their bodies back.
  EngineEntity* Make(const char* name) {
    const EntityDef* d = EntityDefTable::Get()->Find(NameTable::Intern(name));
    EXPECT_NE(d, nullptr) << name;
    EngineEntity* e = d ? GameLogic::MainWorld()->Container().CreateEntity(d, *d->classRecord, Guid{}, 0, 3, nullptr,
                                                                         Transform::Identity(),
                                                                         ENTITY_CREATE_NO_PHYSICS, nullptr, false)
                        : nullptr;
    if (e) made.push_back(e);
    return e;
  }
  fakephysics::RecordingMaker maker;
  std::vector<EngineEntity*> made;
};

// The box reaches 1 on each axis, yet the slot at 0.825 is reported and the one at 0.83 is not, so
// the check uses a limit between the two, short of the box's face.
TEST_F(Replaceable, CheckpointsTakeTheirBoxAndReportSlotsInside) {
  RenderModel model;
  for (f32 x : {0.825f, 0.83f}) {
    RenderModel::SlotMarker slot;
    // The second `x` is exactly `0.83f`, so the comparison is false for it and it becomes
    // "slot_out".
    slot.name = NameTable::Intern(x < 0.83f ? "slot_in" : "slot_out");
    slot.frame = Matrix4::Compose(Vec3(1, 1, 1), Quat::Identity(), Vec3(x, 0, 0));
    model.slotMarkers.PushBack(slot);
  }
  EngineEntity* part = Make("CheckpointItem");
  ASSERT_NE(part, nullptr);
  part->m_renderModel = &model;
  ::LogCapture log(LOG_ERROR);
  // A slot inside the box is only logged; the body is still made and the call returns true.
  EXPECT_TRUE(SetupReplaceableSpawnPhysics(*part));
  EXPECT_TRUE(log.Has(LOG_ERROR, "slot slot_in (0.825000, 0.000000, 0.000000) inside box physic of Checkpoint"));
  EXPECT_FALSE(log.Has(LOG_ERROR, "slot_out"));
  // Stops the test here if nothing was recorded, since `back()` on an empty vector is undefined.
  ASSERT_FALSE(maker.log.empty());
  EXPECT_EQ(maker.log.back(), "shapes:1:g-1:f0");
  // `model` lives on this function's stack while the part lives until TearDown, so the pointer
  // must be dropped first.
  part->m_renderModel = nullptr;
  // A meter without "sensor_def", a definition that is not there, and a part of no replacement keep
  // their own physics.
  for (const char* name : {"MeterItem", "LostItem", "PlainItem"}) {
    EngineEntity* other = Make(name);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(SetupReplaceableSpawnPhysics(*other)) << name;
  }
}

}  // namespace attractionbodies_test
