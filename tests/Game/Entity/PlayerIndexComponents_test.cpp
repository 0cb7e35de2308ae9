/*
 * The player slot of an entity is looked up along its chain of parents, and these tests fix where
 * that walk stops and which slots can be stored. `SetPlayerIndex` stores a slot on one entity, and
 * `GetEntityPlayerIndex` answers for that entity and for those attached below it. The last test
 * dumps the component storages of a world and checks the text that is logged.
 */
#include "Game/Entity/PlayerIndexComponents.h"

#include <gtest/gtest.h>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"

namespace Game_Entity_PlayerIndexComponents_test {
namespace {

// Each test gets the chain car, part, weapon, with each attached to the one before. The component
// types are registered after the entity system starts and before the world is made.
class PlayerIndex : public testing::Test {
 protected:
  void SetUp() override {
    ClassRegistry::Reset();
    EntitySystem::Init();
    RegisterEntityCoreComponentTypes();
    def.classRecord = &EngineEntity::s_class;
    def.nameId = NameTable::Intern(StringView("player_index_def"));
    world.Init(nullptr, nullptr);
    car = Create("car");
    part = Create("part");
    weapon = Create("weapon");
    ASSERT_TRUE(car->AttachChild(part));
    ASSERT_TRUE(part->AttachChild(weapon));
  }
  void TearDown() override {
    world.Shutdown();
    EntitySystem::Shutdown();
  }
  EngineEntity* Create(const char* name) {
    return world.Container().CreateEntity(&def, EngineEntity::s_class, Guid(), NameTable::Intern(StringView(name)), 3,
                                          nullptr, Transform::Identity(), 0, nullptr, false);
  }
  EntityDef def;
  EntityWorld world;
  EngineEntity *car = nullptr, *part = nullptr, *weapon = nullptr;
};

TEST_F(PlayerIndex, TheNearestOwnerAnswersUnlessAnIndependentEntityStandsBetween) {
  EXPECT_EQ(GetEntityPlayerIndex(nullptr), -1);
  EXPECT_EQ(GetEntityPlayerIndex(weapon), -1);
  // Only the car holds an index, so the weapon's answer takes two steps up, past a part that has
  // none.
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 5));
  EXPECT_EQ(GetEntityPlayerIndex(weapon), 5);
  EXPECT_EQ(GetEntityPlayerIndex(part), 5);
  // The flag cuts off what lies above the part, so the weapon no longer reaches the car. The car's
  // own answer is unaffected.
  part->m_setupFlags |= ENTITY_SETUP_INDEPENDENT;
  EXPECT_EQ(GetEntityPlayerIndex(weapon), -1);
  EXPECT_EQ(GetEntityPlayerIndex(car), 5);
  part->m_setupFlags &= static_cast<u8>(~ENTITY_SETUP_INDEPENDENT);
  // -1 is stored too, and stops the walk at that entity.
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(part, -1));
  // The component is there although it holds -1. "No player" set on purpose thus hides the car's 5
  // from the weapon, which a missing component would not do.
  EXPECT_TRUE(part->HasComponent(PlayerIndexComponent::s_typeId));
  EXPECT_EQ(GetEntityPlayerIndex(weapon), -1);
}

TEST_F(PlayerIndex, OutOfRangeSlotsAreRefusedAndKeepThePreviousIndex) {
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 31));
  // Slots from 0 to 31 and the value -1 are in range. The list tries the first value beyond each
  // end, then a large one and the lowest 32-bit integer.
  for (i32 bad : {32, -2, 1000, static_cast<i32>(0x80000000u)}) {
    TestLog log;
    EXPECT_FALSE(PlayerIndexComponent::SetPlayerIndex(car, bad)) << bad;
    EXPECT_TRUE(log.Has(LOG_ERROR, "Cannot set playerIdx " + std::to_string(bad) + " to entity: ")) << bad;
    EXPECT_EQ(GetEntityPlayerIndex(car), 31);
  }
  TestLog log;
  EXPECT_FALSE(PlayerIndexComponent::SetPlayerIndex(weapon, 32));
  // A refused slot must not leave an empty component behind, because a stored -1 would stop the
  // walk at this entity.
  EXPECT_FALSE(weapon->HasComponent(PlayerIndexComponent::s_typeId));
}

TEST_F(PlayerIndex, AggroTargetsDumpInTheInlineForm) {
  AggroTargetComponentType::GetOrAdd(car);
  AggroTargetComponentType::GetOrAdd(weapon);
  auto* s = AggroTargetComponentType::StorageOf(car);
  ASSERT_NE(s, nullptr);
  // Both entities' components lie in one storage, so the one found through the car counts the
  // weapon's too.
  EXPECT_EQ(s->Count(), 2u);
  TestLog log;
  DumpComponentStorages(world);
  EXPECT_TRUE(log.Has(LOG_INFO, "*************************** Dumping AggroTargetComponent (id:" +
                                    std::to_string(AggroTargetComponent::s_typeId) +
                                    ") ********************************"));
  EXPECT_TRUE(log.Has(LOG_INFO, "Slot 1; entity "));
  EXPECT_TRUE(
      log.Has(LOG_INFO, "********** End dumping AggroTargetComponent. total components 2. pageCount 1. ***********"));
  // The engine's kinds dump too.
  EXPECT_TRUE(log.Has(LOG_INFO, "Dumping RigidObjectComponent (id:"));
}

}  // namespace
}  // namespace Game_Entity_PlayerIndexComponents_test
