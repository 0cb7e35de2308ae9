// Shadow marks on a real floor: the mark of the definition's "shadow_mark" made with the record, moved
// to the ground below its owner each frame, left where it was when the owner is more than 100 m up,
// gone with the record; a decal mark in the marks' draw layer with its scene item following; no mark
// for a definition without the key or with an unknown name; removal from the middle keeps the index
// pointing at the moved record.
#include "Game/GameEntity/ShadowMark.h"

#include <gtest/gtest.h>

#include "ContentFixture.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/SceneEntities.h"
#include "Engine/Renderer/DecalContainer.h"
#include "Engine/Renderer/DecalPresets.h"
#include "Engine/Renderer/Scene.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/GameEntity/GameEntitySpawn.h"

namespace Game_GameEntity_ShadowMark_test {
namespace {

class ShadowMarkTest : public contenttest::ContentFixture {
 protected:
  void SetUp() override {
    ContentFixture::SetUp();
    RegisterGameEntityClasses();
    world.Init(&scene, nullptr);  // decal marks keep an item in the scene
    floor = MakeTestFloor(physics, 50.0f);
    Physics::EndFrame();
    EntityDefEntry entry;
    entry.nameId = NameTable::Intern(StringView("blob_shadow"));
    entry.classRecord = &BaseEntity::s_class;
    // A decal mark whose own definition names draw layer 3.
    EntityDefEntry decal;
    decal.nameId = NameTable::Intern(StringView("decal_shadow"));
    decal.classRecord = &DecalEntity::s_class;
    decal.table = *Def(DecalEntity::s_class, "decal_shadow_fields", "decalPresetId = 7, layer = 3")->scriptTable;
    const EntityDefEntry entries[] = {entry, decal};
    table.AddDefinitions(entries, 2);
    EntityDefTable::Install(&table);
    ownerDef = Def(BaseEntity::s_class, "drone_def", "shadow_mark = 'blob_shadow'");
  }
  void TearDown() override {
    DecalPresets::Clear();
    EntityDefTable::Install(nullptr);
    world.Shutdown();
    floor->Destroy();
    ContentFixture::TearDown();
  }
  BaseEntity* Owner(const Vec3& at, EntityDef* def = nullptr) {
    auto* e = static_cast<BaseEntity*>(Make(def ? *def : *ownerDef, "drone", at));
    ApplyGameEntitySpawnKeys(*e, nullptr);
    return e;
  }
  static EngineEntity* MarkOf(EngineEntity* e) {
    const ShadowMarkComponent* c = ShadowMarkComponentType::Get(e);
    return c ? EntityIdTable::Get(c->mark) : nullptr;
  }
  void Frame() { world.UpdateStorages(0.033f); }
  Scene scene{StringView("marks"), {}};
  EntityDefTable table;
  RigidObject* floor = nullptr;
  EntityDef* ownerDef = nullptr;
};

TEST_F(ShadowMarkTest, TheMarkLiesOnTheGroundBelowItsOwner) {
  BaseEntity* drone = Owner(Vec3(3, 10, -2));
  EngineEntity* mark = MarkOf(drone);
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->Def()->nameId, NameTable::Intern(StringView("blob_shadow")));
  Frame();
  EXPECT_NEAR(mark->GetTransform().position.x, 3.0f, 1e-4f);
  EXPECT_NEAR(mark->GetTransform().position.y, 0.0f, 1e-3f) << "on the floor's top";
  EXPECT_NEAR(mark->GetTransform().position.z, -2.0f, 1e-4f);
  drone->SetPos(Vec3(7, 150, 1));
  Frame();
  EXPECT_NEAR(mark->GetTransform().position.x, 3.0f, 1e-4f) << "more than 100 m up: the mark stays";
  drone->SetPos(Vec3(7, 60, 1));
  Frame();
  EXPECT_NEAR(mark->GetTransform().position.x, 7.0f, 1e-4f);
  ShadowMarkComponentType::Remove(drone);
  EXPECT_TRUE(mark->IsRemoved()) << "the mark goes with the record";
}

// A decal mark draws in the marks' layer whatever its definition says, over the ground's decals
// ((12 + 16) x 1337 + sublayer 0), and its scene item follows the mark to the ground.
TEST_F(ShadowMarkTest, ADecalMarkDrawsInTheMarkLayerAndItsItemFollows) {
  DecalPresetSettings preset;
  preset.normalPath = NameTable::Intern(StringView("shadow_n"));
  preset.defaultSize = 2.0f;
  preset.defaultThickness = 0.5f;
  preset.rects[0] = Vec4(0, 0, 256, 128);
  DecalPresets::Set(7, preset);
  BaseEntity* drone = Owner(Vec3(3, 10, -2), Def(BaseEntity::s_class, "decal_drone", "shadow_mark = 'decal_shadow'"));
  EngineEntity* made = MarkOf(drone);
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(made->IsA(DecalEntity::s_class));
  auto* mark = static_cast<DecalEntity*>(made);
  EXPECT_EQ(mark->m_layer, ShadowMarkComponent::kMarkLayer);
  DecalContainer* items = mark->Items();
  ASSERT_NE(items, nullptr) << "the preset exists: the mark has its scene decal";
  EXPECT_EQ(items->Desc(mark->m_sceneItem).layer, 37436);
  Frame();
  const DecalDesc& placed = items->Desc(mark->m_sceneItem);
  EXPECT_NEAR(placed.position[0], 3.0f, 1e-4f);
  EXPECT_NEAR(placed.position[1], 0.0f, 1e-3f);
  EXPECT_NEAR(placed.position[2], -2.0f, 1e-4f);
  // The preset's box: 2 across the wide side of its 256 x 128 map, 0.5 thick.
  EXPECT_NEAR(placed.halfExtents[0], 1.0f, 1e-5f);
  EXPECT_NEAR(placed.halfExtents[1], 0.25f, 1e-5f);
  EXPECT_NEAR(placed.halfExtents[2], 0.5f, 1e-5f);
}

TEST_F(ShadowMarkTest, NoMarkWithoutAKnownDefinitionAndRemovalKeepsTheIndex) {
  BaseEntity* plain = Owner(Vec3(), Def(BaseEntity::s_class, "plain_def", "health = 5"));
  EXPECT_EQ(ShadowMarkComponentType::Get(plain), nullptr) << "no key: no record";
  BaseEntity* lost = Owner(Vec3(), Def(BaseEntity::s_class, "lost_def", "shadow_mark = 'nowhere'"));
  ASSERT_NE(ShadowMarkComponentType::Get(lost), nullptr) << "the record stays";
  EXPECT_EQ(ShadowMarkComponentType::Get(lost)->mark, kNoEntityHandle);

  BaseEntity* a = Owner(Vec3(1, 5, 0));
  BaseEntity* b = Owner(Vec3(2, 5, 0));
  BaseEntity* c = Owner(Vec3(3, 5, 0));
  EngineEntity* markC = MarkOf(c);
  ShadowMarkComponentType::Remove(b);
  EXPECT_EQ(ShadowMarkComponentType::Get(c)->entity, c) << "the last record moved into the hole";
  EXPECT_EQ(MarkOf(c), markC);
  EXPECT_NE(MarkOf(a), nullptr);
  Frame();
  EXPECT_NEAR(markC->GetTransform().position.x, 3.0f, 1e-4f);
}

}  // namespace
}  // namespace Game_GameEntity_ShadowMark_test
