#include "Game/Entity/KepItemComponent.h"

#include <gtest/gtest.h>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace {

class KepItem : public testing::Test {
 protected:
  void SetUp() override {
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    RegisterEntityCoreComponentTypes();
    def.classRecord = &BaseEntity::s_class;
    def.nameId = NameTable::Intern(StringView("kep_item_def"));
    world.Init(nullptr, nullptr);
  }
  void TearDown() override {
    world.Shutdown();
    EntitySystem::Shutdown();
  }
  EngineEntity* Create(const char* name) {
    return world.Container().CreateEntity(&def, BaseEntity::s_class, Guid(), NameTable::Intern(StringView(name)), 3,
                                          nullptr, Transform::Identity(), 0, nullptr, false);
  }
  EntityDef def;
  EntityWorld world;
};

TEST_F(KepItem, EntitiesWithoutAnItemShareTheEmptyOne) {
  EngineEntity* bare = Create("bare");
  const ItemRef& none = GetEntityKepItem(bare);
  EXPECT_TRUE(none.Empty());
  EXPECT_EQ(none.name, NameTable::Intern(StringView(""))) << "the empty name";
  EXPECT_EQ(&GetEntityKepItem(nullptr), &none) << "one shared record";
  EXPECT_FALSE(bare->HasComponent(KepItemComponent::s_typeId)) << "asking adds nothing";
}

TEST_F(KepItem, TheItemIsTheEntitysUntilTheComponentGoes) {
  EngineEntity* gun = Create("gun");
  EngineEntity* wheel = Create("wheel");
  const ItemRef cannon{NameTable::Intern(StringView("cannon_01")), NameTable::Intern(StringView("rare")), 7, true};
  const ItemRef tyre{NameTable::Intern(StringView("tyre_02")), 0, 0, false};
  SetEntityKepItem(gun, cannon);
  SetEntityKepItem(wheel, tyre);
  EXPECT_EQ(GetEntityKepItem(gun), cannon);
  EXPECT_EQ(GetEntityKepItem(wheel), tyre);
  SetEntityKepItem(gun, tyre);
  EXPECT_EQ(GetEntityKepItem(gun), tyre) << "set again replaces";
  KepItemComponentType::Remove(gun);
  EXPECT_TRUE(GetEntityKepItem(gun).Empty());
  EXPECT_EQ(GetEntityKepItem(wheel), tyre);
}

}  // namespace
