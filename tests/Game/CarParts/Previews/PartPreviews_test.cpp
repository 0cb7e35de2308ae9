// Parts and designs shown outside a battle: the preview emissive strength and idle track speed clamped
// into the item and the track scroll, preview children with a bad entry skipped, the deployable and
// nested-design names a part's preview shows, and a design's preview: present and absent parts, the
// "left" skin of a part turned inside out, the preview box scale and the box holding every part, and
// what its precache loads.
#include <gtest/gtest.h>

#include "Game/Car/CarWelds.h"
#include "Game/Car/MultiPartComponent.h"

#include <cfloat>
#include <cstring>
#include <string>

#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Game/App/GameLogic.h"
#include "Game/App/LevelTestSupport.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Car/TrackAnimComponent.h"
#include "Game/CarParts/Previews/CarDesignPreview.h"
#include "Game/CarParts/Previews/PartPreviews.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Core/Script/ScriptSystem.h"

namespace Game_CarParts_Previews_PartPreviews_test {
namespace partpreviews_test {
using namespace entitytest;

// A definition table from Lua constructor text.
ScriptTable Table(const char* text) {
  // The constructor text becomes the global PreviewDef, which is then read back as a table. This
  // needs a created ScriptSystem, and the next call replaces the global.
  const std::string chunk = std::string("PreviewDef = ") + text;
  EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(chunk.c_str(), StringView("preview"), true)) << text;
  ScriptTable t;
  EXPECT_TRUE(ScriptSystem::Get()->Globals().GetTable("PreviewDef", t));
  return t;
}

// Entities with a mesh item in a scene, plus a script system for the definition tables. No game
// logic runs here, so ApplyPreviewMaterialParams is tested on a single entity.
class PreviewLooks : public SceneFixture {
 protected:
  void SetUp() override {
    TrackAnimComponentType::Register();
    SceneFixture::SetUp();
    ASSERT_TRUE(ScriptSystem::Create());
    models.Add("models/hull", 1, 0);
  }
  void TearDown() override {
    // The scene goes down before the script system, the reverse of SetUp.
    SceneFixture::TearDown();
    ScriptSystem::Shutdown();
  }
  // Reads the strength back from where the renderer would get it: the custom data of the entity's
  // mesh item, in rows of four values. A slot at row 1, column 2 would be element 4 * 1 + 2 = 6.
  // The entity must already have a mesh item.
  f32 Emissive(EngineEntity* e) {
    const MeshItem& item = scene.Meshes(SceneItemKind(e->m_sceneItem)).Record(e->m_sceneItem);
    f32 v = -7.0f;
    std::memcpy(&v, &item.customData[4 * kPreviewEmissiveSlot.row + kPreviewEmissiveSlot.column], sizeof(v));
    return v;
  }
};

TEST_F(PreviewLooks, EmissiveStrengthAndIdleTrackSpeedAreClamped) {
  // Strengths outside 0 to 1 are pulled to the nearer end: 2.5 gives 1 and -1 gives 0. An
  // idle_uv_speed of 0 still makes a track scroll, with FLT_MIN as its speed and not 0, while a
  // definition without the key makes none.
  struct Case {
    const char* def;
    f32 emissive;
    f32 speed;  // -1: no track scroll made
  } cases[] = {
      {"{ preview_emissive_intensity = 2.5, idle_uv_speed = 0 }", 1.0f, FLT_MIN},
      {"{ preview_emissive_intensity = -1 }", 0.0f, -1.0f},
      {"{ preview_emissive_intensity = 0.25, idle_uv_speed = 4 }", 0.25f, 4.0f},
      {"{}", 0.0f, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.def);
    ModelEntity* e = CreateModelEntity();
    // The model comes first because the strength is written into the mesh item that it creates.
    e->SetModel(Name("models/hull"), SkinRequest{}, false);
    ASSERT_TRUE(e->HasMeshItem());
    ApplyPreviewMaterialParams(*e, Table(c.def));
    EXPECT_EQ(Emissive(e), c.emissive);
    const TrackAnimComponent* track = TrackAnimComponentType::Get(e);
    if (c.speed < 0.0f) {
      EXPECT_EQ(track, nullptr);
    } else {
      ASSERT_NE(track, nullptr);
      EXPECT_EQ(track->speed, c.speed);
    }
  }
}

// A started level with a set of small part definitions, for the previews that spawn entities. The
// definitions, the level file and the models are put in place before GameLogic::Init and Start.
class Previews : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    // The entries differ in the one key under test. Near is 0.0005 off a unit scale and Bad has a
    // negative one; Lamp mixes two unusable children with a good one; the launchers and the wagons
    // vary which key names the thing to show.
    Put("gamedata/def/main.lua",
        "Def = { Floor = { class = \"Clip\" }, AnimatedEntity = { class = \"AnimatedEntity\" },\n"
        "  BaseEntity = { class = \"BaseEntity\" },\n"
        "  Hull = { class = \"CarPart\", model = \"models/hull\" },\n"
        "  Wheel = { class = \"CarPart\", model = \"models/wheel\" },\n"
        "  Tall = { class = \"CarPart\", model = \"models/hull\", obb_scale_for_preview = { 1, 1, 1.5 } },\n"
        "  Near = { class = \"CarPart\", model = \"models/hull\", obb_scale_for_preview = { 1, 1, 1.0005 } },\n"
        "  Bad = { class = \"CarPart\", model = \"models/hull\", obb_scale_for_preview = { 1, -2, 1 } },\n"
        "  Lamp = { class = \"CarPart\", model = \"models/hull\",\n"
        "    preview_children = { { skin = \"skin0\" }, 5, { model = \"models/wheel\", skin = \"left\" } } },\n"
        "  Rocket = { class = \"BaseEntity\", quadrocopter_def = \"Drone\", turret_def = \"Turret\" },\n"
        "  Launcher = { class = \"CarPart\", projectile = \"Rocket\", deploy_def = \"\" },\n"
        "  MainLauncher = { class = \"CarPart\", projectile = \"Rocket\", use_main_item_for_preview = true },\n"
        "  OwnDeploy = { class = \"CarPart\", projectile = \"Rocket\", deploy_def = \"Mine\",\n"
        "    use_main_item_for_preview = true },\n"
        "  Wagon = { class = \"CarPart\", deploy_design = \"\", nested_car = \"wagon\" },\n"
        "  Carrier = { class = \"CarPart\", deploy_design = \"carrier\", nested_car = \"wagon\" },\n"
        "  BigSub = { class = \"CarPart\", model = \"models/big\" },\n"
        "  Twin = { class = \"CarPart\", model = \"models/hull\", subparts = { { def = \"BigSub\" } } } }");
    Put("levels/maps/yard/scene.mxml", "<EntityContainer/>");
    models.Add("models/hull", 1, 0);
    // The wheel is the one model given a skin called "left", so the mirrored and preview child
    // checks use it.
    models.Add("models/wheel", 1, 1).skinNames.PushBack(Name("left"));
    // This box is 20 m long on x against the hull's 2, so a sub-part using it clearly shows in the
    // box of a whole design.
    RenderModel& big = models.Add("models/big", 1, 0);
    big.boundsMin = Vec3(-10, -2, -3);
    big.boundsMax = Vec3(10, 2, 3);
    ASSERT_TRUE(GameLogic::Init());
    Start("levels/maps/yard");
  }
  // The name must be one defined in SetUp, as the result of the lookup is used without a check.
  static const ScriptTable& Def(const char* def) {
    return *EntityDefTable::Get()->Find(NameTable::Intern(StringView(def)))->scriptTable;
  }
  // Fills in the name, position, mirroring and present flag and leaves the rest at its defaults. A
  // test that needs more, such as powerExhaustFirst, sets it on the entry afterwards.
  static CarDesignPartEntry Part(const char* def, Vec3 at, bool present = true, bool mirrored = false) {
    CarDesignPartEntry e;
    e.defName = NameTable::Intern(StringView(def));
    e.placement.position = at;
    e.placement.mirrored = mirrored;
    e.present = present ? 1 : 0;
    return e;
  }
  static EntityContainer& Container() { return GameLogic::MainWorld()->Container(); }
  FakeModelManager models;
};

TEST_F(Previews, DeployableAndNestedDesignNames) {
  // A null result means there is no name to show; it is turned into text because a std::string
  // cannot be built from null.
  auto text = [](const char* v) { return v ? std::string(v) : std::string("(none)"); };
  // The search goes from Launcher's empty deploy_def to its projectile Rocket, and from there to
  // Rocket's quadrocopter_def, "Drone".
  EXPECT_EQ(text(GetDeployDefName(Def("Launcher"))), "Drone") << "an empty deploy_def falls to the projectile's";
  // use_main_item_for_preview stops the step to the projectile, though Rocket would offer "Drone"
  // here too.
  EXPECT_EQ(text(GetDeployDefName(Def("MainLauncher"))), "(none)");
  // The same key does not hide a deploy_def of the part's own.
  EXPECT_EQ(text(GetDeployDefName(Def("OwnDeploy"))), "Mine");
  EXPECT_EQ(text(GetProjectileDefField(Def("Launcher"), "turret_def")), "Turret");
  // An empty deploy_design counts as absent and nested_car is taken; in Carrier, where both are
  // filled, deploy_design wins.
  EXPECT_EQ(text(GetNestedDesignName(Def("Wagon"))), "wagon");
  EXPECT_EQ(text(GetNestedDesignName(Def("Carrier"))), "carrier");
  EXPECT_EQ(text(GetNestedDesignName(Def("Hull"))), "(none)");
  EXPECT_EQ(FindReplaceableSpawnDef(Def("Hull")), nullptr);
}

TEST_F(Previews, ChildrenWithoutAModelAreSkippedAndTheRestAttachWithTheirSkins) {
  EngineEntity* lamp = SpawnDefModelEntity(Container(), StringView("Lamp"));
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(SpawnDefModelEntity(Container(), StringView("NoSuchDef")), nullptr);
  // Of Lamp's three entries the first has a skin but no model and the second is a number, not a
  // table. Neither may stop the third from being attached.
  SpawnPreviewChildren(*lamp, Def("Lamp"), false);
  u32 children = 0;
  for (EngineEntity* c = lamp->FirstChild(); c; c = c->NextSibling()) {
    ++children;
    ASSERT_NE(c->m_renderModel, nullptr);
    EXPECT_EQ(c->m_renderModel->name, Name("models/wheel"));
    EXPECT_EQ(c->GetSkinName(), Name("left"));
  }
  // The count matters beside the checks in the loop, which would pass unnoticed if no child had
  // been attached.
  EXPECT_EQ(children, 1u);
}

// One design covers the cases together: a present and an absent hull, a mirrored and a plain
// wheel, three preview scales and an unknown definition. Their positions are spread so that a
// given side of the box depends on one part.
TEST_F(Previews, ADesignShowsItsPresentPartsAroundTheChassisInOneBox) {
  CarDesignLayout design;
  design.chassisName = NameTable::Intern("Hull");
  design.parts.PushBack(Part("Hull", Vec3(4, 0, 0)));
  design.parts[0].powerExhaustFirst = 1;
  design.parts.PushBack(Part("Hull", Vec3(-9, 0, 0), false));
  design.parts.PushBack(Part("Wheel", Vec3(0, 0, 5), true, true));
  design.parts.PushBack(Part("Wheel", Vec3(0, 0, -5)));
  design.parts.PushBack(Part("Tall", Vec3(0, 0, -20)));
  design.parts.PushBack(Part("Near", Vec3(0, 0, 20)));
  design.parts.PushBack(Part("Bad", Vec3(0, -9, 0)));
  design.parts.PushBack(Part("NoSuchDef", Vec3(0, 9, 0)));
  Vector<EntityHandle> handles;
  CarDesignPreviewOptions options;
  options.partEntities = &handles;
  EngineEntity* root = SpawnCarDesignPreview(Container(), true, design, options);
  ASSERT_NE(root, nullptr);
  // The list has one slot per design entry, shown or not, so an index into the design is also an
  // index into the handles.
  ASSERT_EQ(handles.Size(), design.parts.Size());
  EXPECT_EQ(handles[1], kNoEntityHandle) << "an absent part beside a chassis is not shown";
  EXPECT_EQ(handles[7], kNoEntityHandle) << "a part without a definition is left out";
  for (u32 i : {0u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE(i);
    EngineEntity* part = EntityIdTable::Get(handles[i]);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->Parent(), root);
    EXPECT_NE(CarDesignPreviewComponentType::Get(part), nullptr);
  }
  const PowerComponent* power = FindPowerComponent(EntityIdTable::Get(handles[0]));
  ASSERT_NE(power, nullptr);
  // Both fields have to take the mark: the current state and the initial one. Entry 3, which has
  // no mark, shows that the default is off.
  EXPECT_TRUE(power->exhaustFirst && power->initialExhaustFirst) << "the design's exhaust-first mark";
  EXPECT_FALSE(FindPowerComponent(EntityIdTable::Get(handles[3]))->exhaustFirst);
  // The entry is mirrored and its model has a "left" skin, so that skin is chosen; the plain wheel
  // of the same definition keeps another.
  EXPECT_EQ(EntityIdTable::Get(handles[2])->GetSkinName(), Name("left")) << "the mirrored wheel";
  EXPECT_NE(EntityIdTable::Get(handles[3])->GetSkinName(), Name("left"));
  auto scaleZ = [&](u32 i) { return CarDesignPreviewComponentType::Get(EntityIdTable::Get(handles[i]))->scale.z; };
  EXPECT_EQ(scaleZ(4), 1.5f);
  EXPECT_EQ(scaleZ(5), 1.0f) << "within 0.001 of one the part's own scale counts";
  EXPECT_EQ(CarDesignPreviewComponentType::Get(EntityIdTable::Get(handles[6]))->scale.y, 1.0f)
      << "a scale that is not valid is refused";
  // The models' boxes are (-1,-2,-3)..(1,2,3): the part at x 4 reaches 5; the tall one at z -20 reaches
  // 4.5 below it, the near-unit one at z 20 only its own 3 above; the bad scale keeps the own 2 below y -9.
  EXPECT_EQ(root->LocalBoundsMax().x, 5.0f);
  // The chassis hull at the origin gives this side. Had the absent part counted, it would be -9 -
  // 1 = -10.
  EXPECT_EQ(root->LocalBoundsMin().x, -1.0f) << "the absent part at x -9 adds nothing";
  EXPECT_EQ(root->LocalBoundsMin().z, -24.5f);
  // 20 + 3 = 23 with the part's own scale; with the 1.0005 from its definition it would be
  // 23.0015.
  EXPECT_EQ(root->LocalBoundsMax().z, 23.0f);
  EXPECT_EQ(root->LocalBoundsMin().y, -11.0f);

  // With every part asked for, the absent one is shown too.
  Vector<EntityHandle> all;
  options.allParts = true;
  // A second list keeps the first preview's handles apart, as the options are reused and the first
  // preview still stands in the container.
  options.partEntities = &all;
  ASSERT_NE(SpawnCarDesignPreview(Container(), true, design, options), nullptr);
  EXPECT_NE(all[1], kNoEntityHandle);
  // Their weld nodes carry the design's present flag.
  for (u32 i : {0u, 1u}) {
    const WeldGraphComponent* node = WeldGraphComponentType::Get(EntityIdTable::Get(all[i]));
    ASSERT_NE(node, nullptr) << i;
    // Showing an absent part does not make it count as present: entry 1 has an entity now, but its
    // node stays unconnected.
    EXPECT_EQ(node->connected, i == 0 ? 1 : 0) << i;
  }

  PreservedAssetSet set;
  // The set is filled from the design alone, without the entities spawned above.
  PrecacheCarDesignPreview(set, design);
  bool wheelLeft = false;
  // The whole list is searched because the wheel's model may stand in it more than once with
  // different skins.
  for (const auto& m : set.skinnedModels) wheelLeft |= m.model == Name("models/wheel") && m.skin == Name("left");
  EXPECT_TRUE(wheelLeft) << "a part's model is loaded with its left skin too";
}

// A multi-part's sub-parts widen the preview's box where they hang.
TEST_F(Previews, AMultiPartsSubPartsWidenTheBox) {
  CarDesignLayout design;
  design.chassisName = NameTable::Intern("Hull");
  // The twin's own hull would reach just -30 - 1 = -31, so anything beyond that comes from its
  // BigSub sub-part.
  design.parts.PushBack(Part("Twin", Vec3(-30, 0, 0)));
  Vector<EntityHandle> handles;
  CarDesignPreviewOptions options;
  options.partEntities = &handles;
  EngineEntity* root = SpawnCarDesignPreview(Container(), true, design, options);
  ASSERT_NE(root, nullptr);
  EngineEntity* twin = EntityIdTable::Get(handles[0]);
  ASSERT_NE(twin, nullptr);
  const MultiPartComponent* multi = MultiPartComponentType::Get(twin);
  ASSERT_NE(multi, nullptr);
  ASSERT_NE(EntityIdTable::Get(multi->subParts[0]), nullptr);
  EXPECT_EQ(root->LocalBoundsMin().x, -40.0f) << "the 20 m wide sub-part around the twin at x -30";
  // The chassis sets this side: the sub-part ends at -30 + 10 = -20, well short of the origin.
  EXPECT_EQ(root->LocalBoundsMax().x, 1.0f);
}

TEST_F(Previews, WithoutAChassisTheRootStandsAtTheOriginAndShowsEveryEntry) {
  CarDesignLayout design;
  // The entry is marked absent and allParts stays unset, yet it is shown. The present flag hides
  // an entry just when there is a chassis to show it beside.
  design.parts.PushBack(Part("Hull", Vec3(10, 0, 0), false));
  Vector<EntityHandle> handles;
  CarDesignPreviewOptions options;
  options.partEntities = &handles;
  EngineEntity* root = SpawnCarDesignPreview(Container(), true, design, options);
  ASSERT_NE(root, nullptr);
  // Without a chassis name the root is a bare entity that carries the parts and the box but draws
  // nothing.
  EXPECT_EQ(root->m_renderModel, nullptr);
  EXPECT_NE(handles[0], kNoEntityHandle);
  // The hull at x 10 spans 9 to 11. The lower side is still 0, since the box grows from the root's
  // origin and not from the first part.
  EXPECT_EQ(root->LocalBoundsMin().x, 0.0f) << "the box starts at the root's origin";
  EXPECT_EQ(root->LocalBoundsMax().x, 11.0f);
}

}  // namespace partpreviews_test
}  // namespace Game_CarParts_Previews_PartPreviews_test
