// Timed removal: due records remove their entities after the storage's walk (removing inside the walk
// would take records from under it), effect records are done once, and the dump of an empty storage.
#include "Game/GameEntity/AutoRemoveComponent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../Core/Utils/Misc/TestLog.h"
#include "AnimatedFixture.h"
#include "Core/Reflection/TypeInfo.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Core/Time/FrameTimer.h"

namespace Game_GameEntity_AutoRemoveComponent_test {
namespace {

// Each test runs in a world with the timed-removal component registered and a clock it sets by
// hand. Records are made through Schedule, acted on by UpdateStorages and counted in the
// component's own storage.
class AutoRemoveTest : public animtest::GameWorldFixture {
 protected:
  void SetUp() override {
    // The component type is registered ahead of the base set-up, so it is known to whatever that
    // set-up builds.
    AutoRemoveComponentType::Register();
    GameWorldFixture::SetUp();
    g_FrameTimer.realTime = 100.0;
  }
  EngineEntity* Make(const char* name) { return GameWorldFixture::Make<AnimatedEntity>(world, animatedDef, name); }
  u32 Records() { return world.Storage(AutoRemoveComponent::s_typeId)->Count(); }
};

TEST_F(AutoRemoveTest, DueEntitiesGoAfterTheWalk) {
  struct Case {
    const char* name;
    f64 delay;
    bool removed;
  };
  // With the clock at 100 the due times are 99, 100, 100.5 and 97. A record due exactly now counts
  // as due, and the one that stays sits between two that go.
  const Case cases[] = {{"past", -1.0, true}, {"now", 0.0, true}, {"later", 0.5, false}, {"past2", -3.0, true}};
  std::vector<EngineEntity*> entities;
  for (const Case& c : cases) {
    entities.push_back(Make(c.name));
    AutoRemove::Schedule(*entities.back(), c.delay, false);
  }
  ASSERT_EQ(Records(), 4u);
  world.UpdateStorages(1.0f / 60.0f);
  for (size_t i = 0; i < entities.size(); ++i)
    EXPECT_EQ(entities[i]->IsRemoved(), cases[i].removed) << cases[i].name;
  // Records are compared with realTime, not with the step handed to UpdateStorages: two steps of
  // 1/60 s would never reach 100.5, but a clock of 101 does.
  g_FrameTimer.realTime += 1.0;
  world.UpdateStorages(1.0f / 60.0f);
  EXPECT_TRUE(entities[2]->IsRemoved()) << "later, once its time has come";
}

TEST_F(AutoRemoveTest, AnEffectRecordIsDoneOnceAndItsEntityStays) {
  EngineEntity* e = Make("smoke");
  AutoRemove::Schedule(*e, 0.0, true);
  world.UpdateStorages(1.0f / 60.0f);
  // The record stays in the storage after it was handled; only its active flag drops, so the next
  // walk passes it by.
  const AutoRemoveComponent* r = AutoRemoveComponentType::Get(e);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->active);
  EXPECT_FALSE(e->IsRemoved()) << "not an effect entity: nothing to stop, nothing removed";
  // Scheduling again reuses the entity's record: it becomes active again and the effect flag is
  // replaced by false, so this time the entity itself goes.
  AutoRemove::Schedule(*e, 0.0, false);
  world.UpdateStorages(1.0f / 60.0f);
  EXPECT_TRUE(e->IsRemoved()) << "re-armed as a plain record";
}

TEST_F(AutoRemoveTest, DumpOfAnEmptyStorage) {
  TestLog log;
  world.Storage(AutoRemoveComponent::s_typeId)->Dump();
  std::vector<std::string> lines;
  for (const auto& l : log.Lines())
    if (l.first == LOG_INFO) lines.push_back(l.second);
  // An empty storage still writes its header and footer, and nothing between them.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("Dumping AutoRemoveComponent (id:"), std::string::npos);
  EXPECT_NE(lines[1].find("End dumping AutoRemoveComponent. total components 0. pageCount 0."), std::string::npos);
}

TEST(ContentEnums, FlameEffectsAndWeaponSlotsAreReflected) {
  struct Case {
    const char* type;
    u32 size;
    const char* name;
    i32 value;
  };
  const Case cases[] = {{"Durnvale::EFlameEffectType", 1, "frost", 2},
                        {"Durnvale::DvCharacterWeaponParams::EWeaponSlotType", 4, "Heavy", 2},
                        {"Durnvale::DvCharacterWeaponParams::EWeaponSlotType", 4, "Num", 3},
                        {"Durnvale::EInventoryItemType", 4, "Other", 0},
                        {"Durnvale::EInventoryItemType", 4, "Weapon", 4},
                        {"Durnvale::EInventoryItemType", 4, "Num", 5}};
  for (const Case& c : cases) {
    TypeInfo* t = TypeRegistry::Global().FindByName(c.type);
    ASSERT_NE(t, nullptr) << c.type;
    ASSERT_NE(t->Enum(), nullptr) << c.type;
    EXPECT_EQ(t->Size(), c.size) << c.type;
    // No row expects -1, so a lookup that reports success without writing the value fails the next
    // check.
    i32 v = -1;
    EXPECT_TRUE(t->Enum()->FromString(c.name, &v)) << c.name;
    EXPECT_EQ(v, c.value) << c.name;
  }
}

}  // namespace
}  // namespace Game_GameEntity_AutoRemoveComponent_test
