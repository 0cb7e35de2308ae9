// A player entering the game finds the level's collectables shown to him unless his account collected
// them before; the local player's own collected ones are hidden on his screen.
#include <gtest/gtest.h>

#include "Game/Players/PlayerTable.h"
#include "Game/GameEntity/Collectable.h"
#include "Game/Entity/GameplayHooks.h"
#include "../GameEntity/AnimatedFixture.h"

namespace Game_Players_PlayerCollectables_test {
namespace {

// Runs PlayerManager::SV_PlayerEnterGame against spawned collectables and reads the outcome from
// two places: the per-slot bits of CollectedMask and the entity's hidden scene flag. The services
// stub answers for the level and names slot 0 as the local player, while its unlock and
// notification calls do nothing. The fixture swaps the player manager's shared hooks and events
// for empty ones during each test and puts the saved ones back afterwards.
struct LocalSlotServices : CollectableServices {
  u32 LevelNetMode() const override { return 0; }  // shown at spawn
  u32 ConnectionKind() const override { return 1; }
  i32 LocalSlot() const override { return local; }
  void UnlockForPlayer(i32, const String&) override {}
  void SendCollectedNotification(EngineEntity&, i32) override {}
  void UnlockForLocalUser(const String&) override {}
  void PlayDestruction(EngineEntity&) override {}
  i32 local = 0;
};

class PlayerCollectables : public animtest::GameWorldFixture {
 protected:
  void SetUp() override {
    GameWorldFixture::SetUp();
    Rtti::RegisterClass(&CollectableEntity::s_class);
    def.classRecord = &CollectableEntity::s_class;
    def.nameId = NameTable::Intern(StringView("skull"));
    def.health = 100.0f;
    CollectableEntity::SetServices(&services);
    m_events = PlayerManager::Events();
    m_hooks = PlayerManager::Hooks();
    PlayerManager::Events() = PlayerManager::PlayerEvents{};
    PlayerManager::Hooks() = PlayerManager::Services{};
    PlayerTable::Clear();
  }
  void TearDown() override {
    PlayerTable::Clear();
    PlayerManager::Events() = m_events;
    PlayerManager::Hooks() = m_hooks;
    // The installed pointer refers to a fixture member, so it must be withdrawn before the fixture
    // is destroyed.
    CollectableEntity::SetServices(nullptr);
    GameWorldFixture::TearDown();
  }
  CollectableEntity* Make(u64 id) {
    // The qualified call is needed because this Make hides the base class's template of the same
    // name.
    CollectableEntity* c = GameWorldFixture::Make<CollectableEntity>(world, def, "skull");
    c->m_collectableId = id;
    return c;
  }
  static bool Hidden(const EngineEntity* e) { return (e->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0; }
  EntityDef def;
  LocalSlotServices services;
  PlayerManager::PlayerEvents m_events;
  PlayerManager::Services m_hooks;
};

TEST_F(PlayerCollectables, EnteringShowsWhatTheAccountHasNotCollected) {
  CollectableEntity* skull = Make(41);
  CollectableEntity* crown = Make(42);
  CollectableEntity* unnamed = Make(0);
  // Bit n set withholds the collectable from slot n, so all ones means no slot is offered it yet.
  for (CollectableEntity* c : {skull, crown, unnamed}) ASSERT_EQ(c->CollectedMask(), 0xFFFFFFFFu);
  // The 0 is listed on purpose: an entity with id 0 must still show, even when the account's list
  // contains 0.
  PlayerTable::At(3).collectedIds = {42, 0};
  PlayerManager::SV_PlayerEnterGame(3, false);
  EXPECT_EQ(skull->CollectedMask(), ~(1u << 3)) << "never collected: it shows to him and may be collected";
  EXPECT_EQ(crown->CollectedMask(), 0xFFFFFFFFu) << "his account has it";
  EXPECT_EQ(unnamed->CollectedMask(), ~(1u << 3)) << "an id the account cannot know";

  // The local player's collected one is hidden on his screen; the others stay as they were.
  PlayerTable::At(0).collectedIds = {41};
  PlayerManager::SV_PlayerEnterGame(0, false);
  EXPECT_TRUE(Hidden(skull));
  EXPECT_FALSE(Hidden(crown));
  // Slot 0 lacks id 42, so bit 0 clears; bit 3 stays set from the earlier entry, giving
  // 0xFFFFFFFE.
  EXPECT_EQ(crown->CollectedMask(), 0xFFFFFFFEu);
}

}  // namespace
}  // namespace Game_Players_PlayerCollectables_test
