// The level's classes and component types as the start-up registers them.
#include "Game/Gameplay/Modes/LevelClasses.h"

#include <gtest/gtest.h>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/EntityComponents.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Durnvale/Character/ClientPhysicsCorrection.h"
#include "Game/Entity/AssetsHolderComponent.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/EntityPhysicsPrePostUpdate.h"
#include "Game/Entity/HealthEffectComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/GameEntity/LevelComponents.h"
#include "Game/GameEntity/NavigationComponents.h"
#include "Game/GameEntity/WaterLoadTextureComponent.h"
#include "Game/WorldEntities/GateEntity.h"
#include "Game/WorldEntities/NavMeshModifier.h"
#include "Game/WorldEntities/NavigationMarkers.h"

namespace Game_Gameplay_Modes_LevelClasses_test {
namespace {

// Checks the start-up registration of a level's component types and classes against the
// process-wide tables it fills. The engine's kinds go in first, so the level's types are measured
// from the count the engine leaves behind. Registration runs twice: the first call hands out the
// ids, the second must leave the count and ids as they are. The class names and the precache table
// are looked up only after that, so the repeated call must keep them usable too.
TEST(LevelClasses, TheLevelComponentTypesTakeConsecutiveIdsInTheirOrderOnce) {
  ComponentKinds::ResetForTest();
  RegisterEngineModule();
  // The count before the level's call is the first id that call should hand out. If the engine
  // took 10 kinds, the 22 types below get 10 to 31.
  const u32 first = ComponentKinds::Count();
  RegisterLevelClassesAndComponents();
  // The order here is the registration order under test. A type registered in between shifts its
  // successors, so the loop fails from that entry to the end.
  const u32* const ids[] = {&PlayerIndexComponent::s_typeId,          &AggroTargetComponent::s_typeId,
                            &EnemyMemory::s_typeId,                   &HealthEffectComponent::s_typeId,
                            &DynamicObstacleComponent::s_typeId,      &StaticObstacleComponent::s_typeId,
                            &NavMeshModifier::s_typeId,               &RoadBlockComponent::s_typeId,
                            &NavDoorComponent::s_typeId,              &NavMeshFloodSourceComponent::s_typeId,
                            &ClientPhysicsCorrection::s_typeId,       &AssetsHolderComponent::s_typeId,
                            &PhysicsEntityNetStateExtrapolationComponent::s_typeId,
                            &PhysicsEntityNetStatePredictionComponent::s_typeId,
                            &PhysicsStateHistoryComponent::s_typeId,
                            &EntityPhysicsPrePostUpdateComponent::s_typeId, &CinematicEntityComponent::s_typeId,
                            &WaterLoadTextureComponent::s_typeId,     &StealthDetectionTargetComponent::s_typeId,
                            &CarDesignPreviewComponent::s_typeId,     &EntitiesSquadMemberComponent::s_typeId,
                            &DvAggroStatusComponent::s_typeId};
  u32 expected = first;
  for (const u32* id : ids) EXPECT_EQ(*id, expected++);
  const u32 registered = ComponentKinds::Count();  // the classes' own kinds follow
  EXPECT_GE(registered, expected);
  // The per-frame list takes the health effect only among them.
  EXPECT_TRUE(ComponentKinds::At(HealthEffectComponent::s_typeId)->updatedEachFrame);
  EXPECT_FALSE(ComponentKinds::At(PlayerIndexComponent::s_typeId)->updatedEachFrame);

  // A second call changes nothing.
  RegisterLevelClassesAndComponents();
  // Compares with the count after the first call, not with the listed types alone, so a repeated
  // class kind would show as well.
  EXPECT_EQ(ComponentKinds::Count(), registered);
  // The loop left the expected value one past the last listed id, hence the minus one: 32 - 1 = 31
  // in the example above.
  EXPECT_EQ(DvAggroStatusComponent::s_typeId, expected - 1);

  // The classes are known by name, and a placed class precaches through its own or its ancestor's routine.
  for (const char* name : {"RelationshipTable", "GameplayRules", "GameplayRules_Lobby", "ColorRemapSystem",
                           "ClientPhysicsCorrectionSystem", "EntityPhysicsPrePostUpdateSystem", "TagPoint", "LogicEvalScript", "TriggerHurt", "CablePath",
                           "NavMeshBound", "Navigation3dHelper", "DecalSpline"})
    EXPECT_NE(ClassRegistry::FindByName(name), nullptr) << name;
  // Comparing the address, not just non-null, proves that the gate resolves to its own routine and
  // not to an ancestor's.
  EXPECT_EQ(PrecacheHandlerTable::Find(&GateEntity::s_class), &GateEntity::CollectDefResources);

  ComponentKinds::ResetForTest();
  RegisterEngineModule();  // the engine's kinds again, for tests after this one
}

}  // namespace
}  // namespace Game_Gameplay_Modes_LevelClasses_test
