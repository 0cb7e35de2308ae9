/*
 * Checks the item record tied to an entity: reading it from an entity without one, or from null,
 * gives a shared empty record, and a set record lasts until it is replaced or its component is
 * removed.
 */
#include "Game/Entity/KepItemComponent.h"

#include <gtest/gtest.h>

#include "EntityWorldFixture.h"

namespace Game_Entity_KepItemComponent_test {
namespace {

using KepItem = EntityWorldFixture;

TEST_F(KepItem, EntitiesWithoutAnItemShareTheEmptyOne) {
  EngineEntity* bare = Create("bare");
  const DamageItems::ItemRef& none = GetEntityKepItem(bare);
  EXPECT_TRUE(none.Empty());
  EXPECT_EQ(none.name, NameTable::Intern(StringView(""))) << "the empty name";
  EXPECT_EQ(&GetEntityKepItem(nullptr), &none) << "one shared record";
  // A read must not create the component, or merely asking would change the entity.
  EXPECT_FALSE(bare->HasComponent(KepItemComponent::s_typeId)) << "asking adds nothing";
}

TEST_F(KepItem, TheItemIsTheEntitysUntilTheComponentGoes) {
  EngineEntity* gun = Create("gun");
  EngineEntity* wheel = Create("wheel");
  const DamageItems::ItemRef cannon{NameTable::Intern(StringView("cannon_01")), NameTable::Intern(StringView("rare")), 7, true};
  const DamageItems::ItemRef tyre{NameTable::Intern(StringView("tyre_02")), 0, 0, false};
  SetEntityKepItem(gun, cannon);
  SetEntityKepItem(wheel, tyre);
  EXPECT_EQ(GetEntityKepItem(gun), cannon);
  EXPECT_EQ(GetEntityKepItem(wheel), tyre);
  SetEntityKepItem(gun, tyre);
  EXPECT_EQ(GetEntityKepItem(gun), tyre) << "set again replaces";
  // Removing the component brings back the empty record for this entity alone; the wheel, given
  // the same item, keeps its own.
  KepItemComponentType::Remove(gun);
  EXPECT_TRUE(GetEntityKepItem(gun).Empty());
  EXPECT_EQ(GetEntityKepItem(wheel), tyre);
}

}  // namespace
}  // namespace Game_Entity_KepItemComponent_test
