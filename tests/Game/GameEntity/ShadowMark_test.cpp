// Shadow marks on a real floor: the mark of the definition's "shadow_mark" made with the record, moved
// to the ground below its owner each frame, left where it was when the owner is more than 100 m up,
// gone with the record; no mark for a definition without the key or with an unknown name; removal
// from the middle keeps the index pointing at the moved record.
#include "Game/GameEntity/ShadowMark.h"

#include <gtest/gtest.h>

#include "ContentFixture.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/GameEntity/GameEntitySpawn.h"

namespace Game_GameEntity_ShadowMark_test {
namespace {

class ShadowMarkTest : public contenttest::ContentFixture {
 protected:
  void SetUp() override {
    ContentFixture::SetUp();
    RegisterGameEntityClasses();
    StartWorld();
    floor = MakeTestFloor(physics, 50.0f);
    Physics::EndFrame();
    EntityDefEntry entry;
    entry.nameId = NameTable::Intern(StringView("blob_shadow"));
    entry.classRecord = &BaseEntity::s_class;
    table.AddDefinitions(&entry, 1);
    EntityDefTable::Install(&table);
    ownerDef = Def(BaseEntity::s_class, "drone_def", "shadow_mark = 'blob_shadow'");
  }
  void TearDown() override {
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
