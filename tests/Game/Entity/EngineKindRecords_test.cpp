// The engine's IK and jiggle kinds hold the game's records once the game has installed them.
#include "Game/Entity/EngineKindRecords.h"

#include <gtest/gtest.h>

#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"

namespace Game_Entity_EngineKindRecords_test {
namespace {
// Runs one entity through the whole life of its records: install the kinds, check their ids,
// create each record on demand through the Game helpers, then remove the entity and look for
// leftovers in the world's storages.
TEST(EngineKindRecords, TheEnginesPlacesHoldTheGamesRecords) {
  EntitySystem::Init();
  InstallEngineKindRecords();
  ASSERT_TRUE(EngineKindRecordsInstalled());
  // The places stay the engine's, in its order.
  ASSERT_NE(IKComponentKind::s_typeId, ComponentKind::kUnregistered);
  // The ids must be consecutive: if animation were 4, IK would be 5, jiggles 6 and the proxy 7. A
  // kind registered anew at the end instead of in its own place would break this run.
  EXPECT_EQ(IKComponentKind::s_typeId, AnimationComponent::s_typeId + 1);
  EXPECT_EQ(JigglesComponentKind::s_typeId, IKComponentKind::s_typeId + 1);
  EXPECT_EQ(AnimatedEntityProxyComponent::s_typeId, JigglesComponentKind::s_typeId + 1);
  EXPECT_STREQ(ComponentKinds::At(IKComponentKind::s_typeId)->name, "IKComponent");

  EntityWorld world;
  world.Init(nullptr, nullptr);
  InstallEngineKindRecords();  // again, with a world alive: nothing changes
  EntityDef def;
  def.classRecord = &EngineEntity::s_class;
  def.nameId = NameTable::Intern(StringView("kind_records_def"));
  EngineEntity* e = world.Container().CreateEntity(&def, EngineEntity::s_class, Guid(), 0, 3, nullptr,
                                                   Transform::Identity(), 0, nullptr, false);
  ASSERT_NE(e, nullptr);
  // Has to come before GetOrAddIK, since it shows that a lookup alone finds nothing on a new
  // entity.
  EXPECT_EQ(Game::FindIK(e), nullptr);
  Game::IKComponent* ik = Game::GetOrAddIK(e);
  ASSERT_NE(ik, nullptr);
  EXPECT_FALSE(ik->Loaded()) << "a fresh game record";
  EXPECT_EQ(Game::GetOrAddIK(e), ik);
  EXPECT_EQ(Game::FindIK(e), ik);
  EXPECT_TRUE(e->HasComponent(IKComponentKind::s_typeId));
  Game::JigglesComponent* jiggles = Game::GetOrAddJiggles(e);
  ASSERT_NE(jiggles, nullptr);
  EXPECT_EQ(jiggles->SystemCount(), 0u);
  EXPECT_EQ(Game::FindJiggles(e), jiggles);

  // The entity's removal takes both records with it.
  const EntityHandle h = e->Handle();
  e->Remove();
  // The entity is looked up by its saved handle from here on, because e must not be dereferenced
  // once the entity is gone.
  SweepPendingDeletes();
  EXPECT_EQ(EntityIdTable::Get(h), nullptr);
  // The static_cast is unchecked, so it relies on the kind's storage really holding
  // Game::IKComponent records.
  EXPECT_EQ(static_cast<RecordComponentStorage<Game::IKComponent>*>(world.Storage(IKComponentKind::s_typeId))->Size(),
            0u);
  EXPECT_EQ(static_cast<RecordComponentStorage<Game::JigglesComponent>*>(world.Storage(JigglesComponentKind::s_typeId))
                ->Size(),
            0u);
  world.Shutdown();
  EntitySystem::Shutdown();
}
}  // namespace
}  // namespace Game_Entity_EngineKindRecords_test
