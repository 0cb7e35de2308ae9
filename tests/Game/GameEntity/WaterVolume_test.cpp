/*
 * Checks the water entity as a whole, spawned from a level node and a script definition into a
 * test world. Spawning reads the material and builds the surface, bounds and hulls; if a scene is
 * present, the water registers one render instance there, and property edits update it. The
 * instance appears only when the material's textures are loaded: until then a component on the
 * entity holds the texture references, and a completion pass shows the water and drops them.
 * Contacts with bodies and cars pick splash effects from the game material. The fixtures build on
 * one another, and the world has to shut down before the scene or textures that its water uses.
 */
#include "Game/GameEntity/WaterVolume.h"

#include <gtest/gtest.h>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include <algorithm>
#include <cstring>
#include <vector>
#include "Game/Entity/GameMaterials.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Engine/Renderer/FakeTextures.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/GameEntity/GameEntityFixtures.h"
#include "Game/GameEntity/WaterLoadTextureComponent.h"
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Game/GameEntity/GameEntityServices.h"

namespace Game_GameEntity_WaterVolume_test {
namespace {

// Base of the entity tests in this file. It adds the script system, the water classes and the
// level document to the plain entity fixture, and takes them down in the reverse order, the world
// first.
class WaterVolumeTest : public entitytest::EntityFixture {
 protected:
  void SetUp() override {
    WaterLoadTextureComponentType::Register();
    EntityFixture::SetUp();
    ASSERT_TRUE(ScriptSystem::Create());
    for (ClassDescriptor* cd : {&BaseEntity::s_class, &PathObject::s_class, &WaterVolume::s_class})
      Rtti::RegisterClass(cd);
    ASSERT_TRUE(gameentitytest::LoadFixture(doc, "water.xml"));
    // The setting is static and so shared by all tests in the process. Setting it here gives each
    // test the same start, whatever ran before.
    WaterVolume::SetLayeredWaterAvailable(true);
  }
  void TearDown() override {
    world.Shutdown();
    ScriptSystem::Shutdown();
    EntityFixture::TearDown();
  }
  // Creates water from the named fixture element. The definition keeps a pointer to the script
  // table, so both are members and outlive the call. A second Spawn overwrites them, so the
  // definition of water spawned earlier then refers to the newer table. The counter gives each
  // water its own guid.
  WaterVolume* Spawn(const char* element, const char* definition) {
    table = gameentitytest::DefinitionTable(definition);
    def = MakeDef(WaterVolume::s_class, "water_def");
    def.scriptTable = &table;
    const XmlNode node = gameentitytest::FixtureElement(doc, element);
    EngineEntity* e =
        world.Container().CreateEntity(&def, WaterVolume::s_class, entitytest::MakeGuid(++seed),
                                       entitytest::Name(element), 3, &node, Transform(), 0, nullptr, false);
    EXPECT_TRUE(e && e->IsA(WaterVolume::s_class));
    return static_cast<WaterVolume*>(e);
  }
  XmlDocument doc;
  ScriptTable table;
  EntityDef def;
  u8 seed = 0;
};

TEST_F(WaterVolumeTest, SquarePondHasItsSurfaceHullAndBounds) {
  WaterVolume* pond = Spawn("square_pond", "{ waterDefaultDepth = 2, type_num = 1 }");
  ASSERT_NE(pond->Path().Area(), nullptr);
  EXPECT_EQ(pond->Surface().vertexCount, 36u);
  EXPECT_EQ(pond->Surface().triangleCount, 50u);
  EXPECT_EQ(pond->SurfaceGrid().height, 3.0f);
  EXPECT_EQ(pond->Material().depth, 2.0f);
  // The local bounds reach from the surface at 3 down by the depth of 2.
  EXPECT_FLOAT_EQ(pond->m_localBoundsMin.y, 1.0f);
  EXPECT_FLOAT_EQ(pond->m_localBoundsMax.y, 3.0f);
  Vector<Vector<Vec3>> hulls;
  ASSERT_TRUE(pond->BuildHulls(hulls));
  ASSERT_EQ(hulls.Size(), 1u);
  // One convex piece with four corners, each giving an upper and a lower point that stand next to
  // each other in the list.
  ASSERT_EQ(hulls[0].Size(), 8u);
  // Layered water: the hull starts below the default depth, 3 - 2 - 0.1.
  EXPECT_NEAR(hulls[0][0].y, 0.9f, 1e-5f);
  // One depth below the upper point: 0.9 - 2 = -1.1.
  EXPECT_NEAR(hulls[0][1].y, -1.1f, 1e-5f);
  EXPECT_STREQ(pond->PhysicsMaterialName(), "Acid");
}

TEST_F(WaterVolumeTest, PropertiesReshapeTheWater) {
  WaterVolume* pond = Spawn("square_pond", "{}");
  // Water this thin gets no hull, but its bounds still follow the new depth. A caller must be
  // ready for BuildHulls to return false on water that has a valid surface.
  EXPECT_TRUE(pond->SetAttribute("depth", "0.0005"));
  Vector<Vector<Vec3>> hulls;
  EXPECT_FALSE(pond->BuildHulls(hulls));
  EXPECT_FLOAT_EQ(pond->m_localBoundsMin.y, 3.0f - 0.0005f);
  // A refused value makes SetAttribute return false.
  EXPECT_FALSE(pond->SetAttribute("colorMap", ""));
  // The type is accepted although it has no material. The error comes later, when the name of the
  // physics material is asked for.
  EXPECT_TRUE(pond->SetAttribute("waterType", "7"));
  TestLog log;
  EXPECT_STREQ(pond->PhysicsMaterialName(), "");
  EXPECT_TRUE(log.Has(LOG_ERROR, "uses undefined Material ''"));
  XmlDocument out;
  XmlNode saved = out.CreateRoot("Entity");
  pond->Save(&saved, true);
  EXPECT_STREQ(saved.GetAttribute("water_material_version"), "2");
  EXPECT_EQ(saved.GetUIntAttribute("PointsCount", 0), 4u);
}

// An entity without points is still created and usable. It logs an error, has an empty surface and
// no hulls, and keeps bounds of half a unit instead of bounds around an area.
TEST_F(WaterVolumeTest, WaterWithoutPointsHasNoSurface) {
  TestLog log;
  WaterVolume* lake = Spawn("new_lake", "{}");
  EXPECT_TRUE(log.Has(LOG_ERROR, "'new_lake' has no points."));
  EXPECT_EQ(lake->Surface().vertexCount, 0u);
  Vector<Vector<Vec3>> hulls;
  EXPECT_FALSE(lake->BuildHulls(hulls));
  EXPECT_EQ(lake->m_localBoundsMax, Vec3(0.5f, 0.5f, 0.5f));
}

// A drawer that keeps the water surface's primitive and its instance.
struct SurfaceRecorder : DebugDrawView {
  void AddLine(const Vec3&, const Vec3&, u32) override {}
  // Count is the number of triangles, so three times as many corners are copied. A later call
  // replaces the earlier one; the recorder keeps just the last primitive and the last instance.
  void AddPrimitive(const Vec3* corners, u32 count, u32 resource) override {
    primitive.assign(corners, corners + 3 * count);
    resourceId = resource;
  }
  void AddInstance(u32 k, const Vec3& at, u32 argb) override {
    kind = k;
    offset = at;
    colour = argb;
  }
  std::vector<Vec3> primitive;
  u32 resourceId = 0, kind = 0, colour = 0;
  Vec3 offset;
};

// Water in a world with a scene: its instance in the scene's water container.
class WaterRenderTest : public WaterVolumeTest {
 protected:
  void SetUp() override {
    WaterVolumeTest::SetUp();
    world.SetScene(&scene);
  }
  void TearDown() override {
    // The scene is a member of this derived fixture and would be destroyed before the world in the
    // base. The base TearDown shuts the world down once more, so Shutdown has to allow a second
    // call.
    world.Shutdown();  // the water leaves the container before the scene goes
    WaterVolumeTest::TearDown();
  }
  WaterContainer& Water() { return scene.Water(); }
  Scene scene{StringView("water"), {}};
};

// The 100 x 100 pond at height 3 registers one instance: its 36 vertices and 50 triangles, the
// entity's layer mask, an identity transform, bounds around the surface; a change of depth refreshes
// the same instance, and the removed water leaves the container.
TEST_F(WaterRenderTest, ThePondIsOneInstanceOfTheSceneWater) {
  WaterVolume* pond = Spawn("square_pond", "{ type_num = 2 }");
  ASSERT_TRUE(pond->HasRenderInstance());
  const SceneItemHandle h = pond->RenderInstance();
  ASSERT_TRUE(Water().IsValidHandle(h));
  const WaterInstanceRecord& r = Water().Record(h);
  EXPECT_TRUE(r.hasMesh);
  EXPECT_EQ(r.meshVertexCount, 36u);
  // Three indices for each of the 50 triangles.
  EXPECT_EQ(r.meshIndexCount, 150u);
  // Element 1 is the y of the first vertex, which is already at the water's height. The transform
  // can therefore be the identity, with a translation of 0.
  EXPECT_EQ(r.vertexBuffer[1], 3.0f);
  EXPECT_EQ(r.transformBuffer[0], 1.0f);
  EXPECT_EQ(r.transformBuffer[12], 0.0f);
  const WaterInstanceDesc& desc = Water().Description(h);
  // This is the 3 that Spawn passes when it creates the entity.
  EXPECT_EQ(desc.itemFlags, 3u);
  EXPECT_EQ(desc.materialInfo.type, 2);
  EXPECT_EQ(desc.mesh.extentMax[0], 100.0f);
  const u32 d = Water().Resolve(h);
  // The surface is flat, so the bounds are widened by 0.25 above and below 3 to give them some
  // thickness.
  EXPECT_EQ(Water().BoundsMin(d).y, 2.75f);
  EXPECT_EQ(Water().BoundsMax(d).y, 3.25f);

  EXPECT_TRUE(pond->SetAttribute("depth", "5"));
  // The handle has to stay the same: the scene keeps one item for the water, and anyone holding
  // the handle would lose it if the instance were made again.
  EXPECT_EQ(pond->RenderInstance(), h) << "refreshed, not made again";
  EXPECT_EQ(Water().Count(), 1u);
  // Material edits reach the instance.
  EXPECT_TRUE(pond->SetAttribute("waterType", "1"));
  EXPECT_EQ(Water().Description(h).materialInfo.type, 1);
  EXPECT_TRUE(pond->SetAttribute("bigwaveHeight", "2.5"));
  EXPECT_EQ(Water().Description(h).materialInfo.Float(kBigWaveHeight), 2.5f);

  // Removal goes through stages: the entity is marked, the container sweeps it, and then the
  // scene's water container runs its own removals. The count is checked after the last of them.
  pond->Remove();
  world.Container().SweepPendingDeletes();
  Water().RunRemovals();
  EXPECT_EQ(Water().Count(), 0u);
}

// The debug surface: the area's triangles a little above the water (more from higher up), filled
// with the instance's resource, then the red outline instance half that height above.
TEST_F(WaterRenderTest, TheDebugSurfaceLiesJustAboveTheWater) {
  WaterVolume* pond = Spawn("square_pond", "{}");
  struct Case {
    f32 cameraHeight;
    f32 lift;
  } cases[] = {{3.5f, 0.0505f}, {103.0f, 0.1f}};
  // The water lies at 3, so the cameras are 0.5 and 100 units above it. The lift grows with that
  // distance, from 0.0505 to 0.1, since a small gap is harder to resolve in depth from far away.
  for (const Case& c : cases) {
    SurfaceRecorder view;
    pond->DrawDebugSurface(view, c.cameraHeight);
    ASSERT_EQ(view.primitive.size(), 3 * pond->Path().Area()->Triangles().Size());
    EXPECT_NEAR(view.primitive[0].y, 3.0f + c.lift, 1e-5f);
    // The triangles are drawn with the transform view of the render instance, which is why water
    // without an instance draws nothing.
    EXPECT_EQ(view.resourceId, Water().Record(pond->RenderInstance()).transformView);
    EXPECT_NE(view.resourceId, 0u);
    EXPECT_EQ(view.kind, 6u);
    // The outline is shifted by half the lift: 0.02525 for the low camera and 0.05 for the high
    // one.
    EXPECT_NEAR(view.offset.y, c.lift * 0.5f, 1e-6f);
    EXPECT_EQ(view.colour, 0x7FFF0000u);
  }
  WaterVolume* lake = Spawn("new_lake", "{}");
  SurfaceRecorder none;
  lake->DrawDebugSurface(none, 10.0f);
  EXPECT_TRUE(none.primitive.empty()) << "no instance, nothing drawn";
}

// A body splashes as it enters the water; while it stays, and as it leaves, its contact is handled and
// nothing more splashes (it splashed once a step before).
TEST_F(WaterVolumeTest, ABodySplashesAsItEntersOnly) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a string literal.
  char dir[] = "/tmp/durn_water_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/main.lua";
  // The temporary stream is closed at the end of this statement, so the whole script is on disk
  // before the materials are loaded from it.
  std::ofstream(path) << R"(Materials = { Default = {}, water = { water_splash_effect = "particles/water/splash" } })";
  {
    GameMaterialManager materials;
    materials.Load(StringView(path.c_str()));
    Material surface;
    // The same number as the surface id in the contact below; it ties the contact to the water
    // material and its splash effect.
    surface.surfaceType = 7;
    materials.At(static_cast<u32>(materials.FindByName(StringView("water")))).physicsMaterial = &surface;
    GameEntityServices services{nullptr};
    services.materials = &materials;
    AttachGameEntityServices(&world, &services);
    // A splash is an effect entity. Its class has to be registered, given a class list so that it
    // can be counted, and have a definition to be created from.
    Rtti::RegisterClass(&EffectEntity::s_class);
    const ClassDescriptor* listed[] = {&EffectEntity::s_class};
    world.Container().RegisterClassLists(listed, 1);
    EntityDefTable defs;
    EntityDefEntry effect;
    effect.nameId = entitytest::Name("EffectEntity");
    effect.classRecord = &EffectEntity::s_class;
    defs.AddDefinitions(&effect, 1);
    EntityDefTable::Install(&defs);

    WaterVolume* pond = Spawn("square_pond", "{ waterDefaultDepth = 2, type_num = 1 }");
    EngineEntity* crate = world.Container().CreateEntity(&testDef, entitytest::TestEntity::s_class, Guid(),
                                                         entitytest::Name("crate"), 3, nullptr, Transform(), 0,
                                                         nullptr, false);
    ASSERT_TRUE(pond && crate);
    const f32 h = 3.0f / std::sqrt(3.0f);  // a box whose diagonal is 6: a splash of the full size
    crate->m_localBoundsMin = Vec3(-h, -h, -h);
    crate->m_localBoundsMax = Vec3(h, h, h);
    const auto splashes = [&] {
      const Vector<EngineEntity*>* list = world.Container().GetEntitiesOfClass(EffectEntity::s_class);
      // There may be no list while no effect has been created, which counts as zero.
      return list ? list->Size() : 0u;
    };
    ContactEvent contact{};
    // The pond is the first body of the contact and the crate the second, which matches the side
    // numbers 0 and 1 passed to OnCollision.
    contact.first = pond->Handle();
    contact.second = crate->Handle();
    contact.data.sides[0].surfaceId = 7;
    contact.data.sides[0].point = Vec3(0, 3, 0);
    contact.state = ContactRecord::BEGIN;
    pond->OnCollision(contact, 0, 1);
    EXPECT_EQ(splashes(), 1u);
    // The count stays at 1 through two further steps of contact and the end of it. A splash tied
    // to any state other than BEGIN would raise it here.
    for (i32 state : {ContactRecord::STAY, ContactRecord::STAY, ContactRecord::END}) {
      contact.state = state;
      pond->OnCollision(contact, 0, 1);
      EXPECT_EQ(splashes(), 1u) << state;
    }
    contact.state = ContactRecord::BEGIN;
    pond->OnCollision(contact, 0, 1);
    EXPECT_EQ(splashes(), 2u) << "entering again splashes again";

    // The cleanup runs before the locals go: the effects are removed while the services are
    // attached, then the services and definitions are detached.
    for (EngineEntity* e : *world.Container().GetEntitiesOfClass(EffectEntity::s_class)) e->Remove();
    AttachGameEntityServices(&world, nullptr);
    EntityDefTable::Install(nullptr);
    // The surface was declared after the materials and is destroyed before them, so its pointer
    // must be taken out here or it would dangle while the materials are destroyed.
    materials.At(static_cast<u32>(materials.FindByName(StringView("water")))).physicsMaterial = nullptr;
  }
  // The file goes first, because rmdir removes only an empty directory.
  std::remove(path.c_str());
  rmdir(dir);
}

// Water is drawn only once every texture of its material has loaded; until then it waits in a
// component holding the references, which the completion pass drops when the set is complete.
class WaterTextureWaitTest : public WaterVolumeTest {
 protected:
  void TearDown() override {
    // The world shuts down in here while the fake textures still exist, so water that is still
    // waiting can give its references back. Afterwards the static setting is restored for later
    // tests.
    WaterVolumeTest::TearDown();
    WaterVolume::SetLayeredWaterAvailable(true);
  }
  RenderTexture& Texture(const char* path) { return textures[NameTable::Intern(StringView(path))]; }
  // Marks the textures known at this moment. One requested for the first time afterwards starts as
  // not loaded, which the tests use to hide the water again.
  void LoadAll() {
    for (auto& [name, t] : textures.textures) t->loaded = true;
  }
  // The sum over all textures counts a texture once for each holder slot that refers to it, so it
  // shows both leaks and double releases.
  int References() const {
    int refs = 0;
    for (const auto& [name, t] : textures.textures) refs += t->refs;
    return refs;
  }
  WaterLoadTextureComponent* Waiting(WaterVolume* w) { return WaterLoadTextureComponentType::Get(w); }
  texturetest::FakeTextures textures;
};

// Walks through the whole wait: references taken at spawn, no instance while one texture is
// missing, and then the instance shown with the component and its references gone.
TEST_F(WaterTextureWaitTest, LegacyFramesKeepTheWaterHiddenUntilTheLastLoads) {
  WaterVolume::SetLayeredWaterAvailable(false);
  WaterVolume* pond = Spawn("square_pond", "{}");
  // The colour map and the 64 frames of the default bump animation.
  EXPECT_EQ(References(), 65);
  EXPECT_EQ(Texture("textures/water/medium_waves/64").refs, 1);
  ASSERT_NE(Waiting(pond), nullptr);
  EXPECT_FALSE(pond->HasRenderInstance());
  // Moving the water while it waits does not show it.
  pond->UpdatePoints(false);
  EXPECT_FALSE(pond->HasRenderInstance());

  LoadAll();
  // A single missing frame out of 65 textures must be enough to hold the water back.
  Texture("textures/water/medium_waves/33").loaded = false;
  WaterLoadTextureComponent::ProcessLoaded(world);
  EXPECT_NE(Waiting(pond), nullptr);
  EXPECT_FALSE(pond->HasRenderInstance());

  Texture("textures/water/medium_waves/33").loaded = true;
  WaterLoadTextureComponent::ProcessLoaded(world);
  EXPECT_EQ(Waiting(pond), nullptr);
  EXPECT_TRUE(pond->HasRenderInstance());
  EXPECT_EQ(References(), 0);
}

// The second water finds its textures loaded at spawn and skips the waiting component. The first
// still waits although the textures are there, because the completion pass has not run.
TEST_F(WaterTextureWaitTest, CachedTexturesShowTheWaterAtSpawn) {
  WaterVolume* first = Spawn("square_pond", "{}");
  EXPECT_NE(Waiting(first), nullptr);
  LoadAll();
  WaterVolume* second = Spawn("square_pond", "{}");
  EXPECT_EQ(Waiting(second), nullptr);
  EXPECT_TRUE(second->HasRenderInstance());
  // The layered set only: ten samplers, two of them sharing a texture.
  EXPECT_EQ(References(), 10);
  EXPECT_EQ(Texture("textures/water/layered/water_default_v").refs, 2);
}

// Changing a texture on visible water hides it again until the new set is complete. A further
// change while it waits replaces the set in the existing record, so the pass never shows the water
// for an outdated set.
TEST_F(WaterTextureWaitTest, TextureChangesWhileWaitingKeepOneRecordWithTheLatestSet) {
  WaterVolume* pond = Spawn("square_pond", "{}");
  LoadAll();
  WaterLoadTextureComponent::ProcessLoaded(world);
  ASSERT_TRUE(pond->HasRenderInstance());

  ASSERT_TRUE(pond->SetAttribute("FoamSamplerPath", "textures\\foam_a"));
  EXPECT_FALSE(pond->HasRenderInstance());
  ASSERT_TRUE(pond->SetAttribute("FoamSamplerPath", "textures/foam_b"));
  auto* storage = WaterLoadTextureComponentType::StorageOf(pond);
  EXPECT_EQ(storage->Count(), 1u);
  // The replaced texture gives its reference back at once, even though it never loaded. The total
  // stays at ten, one for each sampler.
  EXPECT_EQ(Texture("textures/foam_a").refs, 0);
  EXPECT_EQ(Texture("textures/foam_b").refs, 1);
  EXPECT_EQ(References(), 10);

  Texture("textures/foam_b").loaded = true;
  WaterLoadTextureComponent::ProcessLoaded(world);
  EXPECT_TRUE(pond->HasRenderInstance());
  EXPECT_EQ(storage->Count(), 0u);
  // A change to textures already in memory only updates the material.
  ASSERT_TRUE(pond->SetAttribute("FoamSamplerPath", "textures/water/layered/water_foam"));
  EXPECT_TRUE(pond->HasRenderInstance());
  EXPECT_EQ(storage->Count(), 0u);
}

// Three waiting records are made in the order a, b, c, each with a foam texture of its own to make
// its references traceable.
TEST_F(WaterTextureWaitTest, ThePassSkipsRemovedWaterAndKeepsOthersReferencesWhenRecordsMove) {
  WaterVolume* a = Spawn("square_pond", "{}");
  ASSERT_TRUE(a->SetAttribute("FoamSamplerPath", "textures/foam_a"));
  WaterVolume* b = Spawn("square_pond", "{}");
  ASSERT_TRUE(b->SetAttribute("FoamSamplerPath", "textures/foam_b"));
  WaterVolume* c = Spawn("square_pond", "{}");
  ASSERT_TRUE(c->SetAttribute("FoamSamplerPath", "textures/foam_c"));
  LoadAll();
  Texture("textures/foam_c").loaded = false;
  // Removed but not yet swept: the entity and its record still exist when the pass runs, and the
  // pass must not show it even though its textures are loaded.
  b->Remove();
  // a goes and c's record moves into its slot, keeping its reference; b is removed and stays.
  WaterLoadTextureComponent::ProcessLoaded(world);
  EXPECT_TRUE(a->HasRenderInstance());
  EXPECT_EQ(Waiting(a), nullptr);
  EXPECT_FALSE(b->HasRenderInstance());
  ASSERT_NE(Waiting(c), nullptr);
  // Slot 5 of the layered set is the foam sampler. The moved record must still point to its own
  // texture, with exactly one reference; a plain copy could have released it along with the old
  // slot.
  EXPECT_EQ(Waiting(c)->textures.layered[5], &Texture("textures/foam_c"));
  EXPECT_EQ(Texture("textures/foam_c").refs, 1);
  EXPECT_EQ(Texture("textures/foam_a").refs, 0);
  Texture("textures/foam_c").loaded = true;
  WaterLoadTextureComponent::ProcessLoaded(world);
  EXPECT_TRUE(c->HasRenderInstance());
}

// The precache handler and the spawn have to agree on the paths, or textures would be prepared
// that nobody requests while others load late.
TEST_F(WaterTextureWaitTest, PrecacheNamesTheTexturesTheSpawnWillAskFor) {
  WaterVolume::SetLayeredWaterAvailable(false);
  PrecacheHandlerTable::Register(WaterVolume::s_class, &WaterVolume::Precache);
  const XmlNode node = gameentitytest::FixtureElement(doc, "old_pond");
  PreservedAssetSet set;
  ASSERT_TRUE(PrecacheHandlerTable::Precache(set, MakeDef(WaterVolume::s_class, "water_def"), &node));
  // The handler table is global, so the entry is cleared for the tests that follow.
  PrecacheHandlerTable::Register(WaterVolume::s_class, nullptr);
  // Counts the entries instead of just searching, so a path listed twice shows up as 2.
  auto has = [&](const char* path) {
    const u32 id = NameTable::Intern(StringView(path));
    return std::count_if(set.textures.begin(), set.textures.end(), [&](const auto& t) { return t.name == id; });
  };
  EXPECT_EQ(has("textures/water/slow_waves/01"), 1);
  EXPECT_EQ(has("textures/water/slow_waves/64"), 1);
  // No colour map in the node: the default one; the two samplers sharing a default are named once.
  EXPECT_EQ(has("textures/water/noise"), 1);
  // The samplers are named although layered water is switched off, as in the precache list without
  // layered water.
  EXPECT_EQ(has("textures/water/layered/water_default_v"), 1);
  EXPECT_EQ(has("textures/water/layered/dirt/ground_n"), 1);
}

// A move leaves the source empty and the counts unchanged. If the source kept its pointers, both
// destructors would release them and the count would fall below zero.
TEST(WaterTextureHolder, MovingHandsReferencesOver) {
  texturetest::FakeTextures textures;
  const u32 id = NameTable::Intern(StringView("textures/a/b"));
  {
    WaterTextureHolder first;
    // Two slots hold the same texture, so it has two references and both must be released.
    first.colour = textures.Request(id);
    first.layered[2] = textures.Request(id);
    WaterTextureHolder second = static_cast<WaterTextureHolder&&>(first);
    EXPECT_EQ(first.colour, nullptr);
    EXPECT_EQ(textures[id].refs, 2);
    EXPECT_FALSE(second.IsComplete());
    textures[id].loaded = true;
    EXPECT_TRUE(second.IsComplete());
    // An emptied holder counts as complete, because slots without a texture have nothing to wait
    // for.
    EXPECT_TRUE(first.IsComplete());
  }
  EXPECT_EQ(textures[id].refs, 0);
}

// The splash of a contact with water: a car's only above the flat-collision speed (40 km/h, about
// 11.1 m/s, up or down) with the material's tint; an object's sized by a third of its box diagonal, at
// most 1; nothing where the material names no effect.
TEST(WaterSplash, CarsNeedSpeedAndObjectsAreSizedByTheirBox) {
  gameentitytest::EnsureConsole();  // the flat-collision speed is a console variable
  GameMaterial water;
  // Sets the effect in the slot whose key matches. A key that is not in the list changes nothing,
  // so a misspelt one leaves the material without that effect.
  auto set = [&](const char* key, const char* effect) {
    for (u32 i = 0; i < GameMaterial::kSkidEffectCount; ++i)
      if (std::strcmp(GameMaterial::kSkidEffectKeys[i], key) == 0)
        water.skidEffects[i] = effect ? NameTable::Intern(StringView(effect)) : 0;
  };
  set("car_collision_water_fx_flat", "particles/water/car_flat");
  set("water_splash_effect", "particles/water/splash");
  const f32 tint[4] = {0.2f, 0.4f, 0.6f, 0.8f};
  std::memcpy(water.effects_color, tint, sizeof tint);
  const u32 carFx = NameTable::Intern(StringView("particles/water/car_flat"));
  const u32 splashFx = NameTable::Intern(StringView("particles/water/splash"));

  struct Case {
    bool car;
    f32 verticalSpeed;
    f32 halfDiagonal;  // of a cube box around the origin: half the diagonal
    bool shown;
    u32 effect;
    f32 param0;
  };
  // Half the edge: about 1.732, so the box has edges of about 3.464 and a diagonal of 6. A third
  // of that is 2, which is cut to 1.
  const f32 h6 = 3.0f / std::sqrt(3.0f);  // half edge of a cube whose diagonal is 6
  // The diagonal is 1.5, a third of which is the strength 0.5 expected below.
  const f32 h15 = 0.75f / std::sqrt(3.0f);
  // The car rows show that the sign of the speed does not matter and that 10 m/s is too slow. The
  // object rows show that speed plays no part for them: a body at rest gets the full splash and a
  // fast small one gets half.
  const Case cases[] = {
      {true, -10.0f, 1.0f, false, carFx, 0.0f},   {true, -12.0f, 1.0f, true, carFx, 0.2f},
      {true, 12.0f, 1.0f, true, carFx, 0.2f},     {false, 0.0f, h6, true, splashFx, 1.0f},
      {false, -30.0f, h15, true, splashFx, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "car " << c.car << " speed " << c.verticalSpeed);
    WaterSplash splash;
    // The case value is the distance from the centre to each face, the same on all three axes.
    const Vec3 h(c.halfDiagonal, c.halfDiagonal, c.halfDiagonal);
    EXPECT_EQ(ChooseWaterSplash(water, c.car, c.verticalSpeed, Vec3() - h, h, splash), c.shown);
    if (!c.shown) continue;
    EXPECT_EQ(splash.effect, c.effect);
    // The first parameter means different things: the red part of the tint for a car, the strength
    // for an object.
    EXPECT_NEAR(splash.params[0], c.param0, 1e-5f);
    // The last parameter is 1 in both cases; the 0.8 in the material's tint is not passed on.
    EXPECT_FLOAT_EQ(splash.params[3], 1.0f);
    if (c.car) {
      EXPECT_FLOAT_EQ(splash.params[2], 0.6f);
    }
  }
  // A material without effects shows nothing.
  WaterSplash splash;
  // Without an effect name the result is false, even for a car at 50 m/s, well above the limit.
  EXPECT_FALSE(ChooseWaterSplash(GameMaterial{}, false, 0.0f, Vec3(), Vec3(1, 1, 1), splash));
  EXPECT_FALSE(ChooseWaterSplash(GameMaterial{}, true, 50.0f, Vec3(), Vec3(1, 1, 1), splash));
}

}  // namespace
}  // namespace Game_GameEntity_WaterVolume_test
