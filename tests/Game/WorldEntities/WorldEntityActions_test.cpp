// The base entity's actions reach the placed world entities through their tables' bases, after each
// class's own rows.
#include <gtest/gtest.h>

#include "Engine/Entity/ActionEvents.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/EntityActions.h"
#include "Game/WorldEntities/AmbientSound.h"
#include "Game/WorldEntities/JumpPad.h"
#include "Game/WorldEntities/NavigationMarkers.h"
#include "Game/WorldEntities/RoadEntity.h"
#include "Game/WorldEntities/SoftWalls.h"
#include "Game/WorldEntities/TriggerVolume.h"
#include "Game/WorldEntities/WorldEntitiesTestSupport.h"

namespace Game_WorldEntities_WorldEntityActions_test {
namespace {

class WorldEntityActionsTest : public EntityWorldFixture {
 protected:
  // The base SetUp goes first because it resets the class registry; classes registered before it
  // would not count on being there.
  void SetUp() override {
    EntityWorldFixture::SetUp();
    // PathObject and TriggerVolume are registered too, although no case below makes an entity of
    // either.
    for (ClassDescriptor* cls : {&NavigationHelper::s_class, &AirNavigationHelper::s_class, &AmbientSound::s_class,
                                 &PathObject::s_class, &RoadEntity::s_class, &JumpPad::s_class, &SoftWallBox::s_class,
                                 &TriggerVolume::s_class, &SoftWallVolume::s_class})
      Rtti::RegisterClass(cls);
  }
};

TEST_F(WorldEntityActionsTest, RemoveAndTheOtherBaseActionsReachEachClassBehindItsOwnRows) {
  const struct {
    const char* name;
    const ClassDescriptor* cls;
    const char* ownRow;  // a row of the class's own table, found before the base's
  } cases[] = {
      {"NavigationHelper", &NavigationHelper::s_class, "second_point"},
      {"AirNavigationHelper", &AirNavigationHelper::s_class, "local_end"},
      {"AmbientSound", &AmbientSound::s_class, "Play"},
      {"RoadEntity", &RoadEntity::s_class, "width"},
      {"JumpPad", &JumpPad::s_class, "trigger_scale"},
      {"SoftWallBox", &SoftWallBox::s_class, "max_penetration_depth"},
      {"SoftWallVolume", &SoftWallVolume::s_class, "max_penetration_depth"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineEntity* e = Make(c.name, *c.cls);
    ASSERT_NE(e, nullptr);
    const PropertyTable* table = e->GetPropertyTable();
    ASSERT_NE(table, nullptr);
    // The base is compared by address, so the class's table must link straight to the base
    // entity's actions with no table in between.
    EXPECT_EQ(table->base, &kBaseEntityActions);
    bool own = false;
    // Only the table's own rows are scanned, without following the base, so an inherited row of
    // the same name cannot satisfy the check.
    for (u32 i = 0; i < table->count; ++i) own = own || StringView(table->rows[i].name) == StringView(c.ownRow);
    EXPECT_TRUE(own);

    // Clearing comes before setting: whatever flag the entity was created with, the bit is now 0,
    // so finding it set afterwards proves that the second action ran.
    ActionEventQueue::FireNow(e, StringView("SetUndamageable"), StringView(""));
    EXPECT_EQ(e->m_setupFlags & kEntityDamageable, 0);
    ActionEventQueue::FireNow(e, StringView("SetDamageable"), StringView(""));
    EXPECT_NE(e->m_setupFlags & kEntityDamageable, 0);
    EXPECT_FALSE(e->IsRemoved());
    // Remove is fired last, after a check that the two earlier actions left the entity in place.
    // The entity is still read afterwards, so it has to outlive the action until the sweep.
    ActionEventQueue::FireNow(e, StringView("Remove"), StringView(""));
    EXPECT_TRUE(e->IsRemoved());
  }
  // One sweep after the loop deals with the entities that the cases removed.
  world.Container().SweepPendingDeletes();
}

}  // namespace
}  // namespace Game_WorldEntities_WorldEntityActions_test
