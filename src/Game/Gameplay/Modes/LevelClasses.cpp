#include "Game/Gameplay/Modes/LevelClasses.h"

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Durnvale/Character/ClientPhysicsCorrection.h"
#include "Game/Durnvale/Character/RagdollManager.h"
#include "Game/Gameplay/Objectives/CheckpointEntity.h"
#include "Game/Gameplay/Objectives/ConquerPoint.h"
#include "Game/Gameplay/Objectives/RivalryPoint.h"
#include "Game/Gameplay/Objectives/ControlPoint.h"
#include "Game/Gameplay/Modes/MobFightArea.h"
#include "Game/Gameplay/Objectives/DominationPoint.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/AssetsHolderComponent.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/EntityPhysicsPrePostUpdate.h"
#include "Game/Entity/HealthEffectComponent.h"
#include "Game/Entity/LogicChangeRelationship.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/GameEntity/ClipEntities.h"
#include "Game/GameEntity/ColorRemapSystem.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/GameEntity/LevelComponents.h"
#include "Game/GameEntity/MapBounds.h"
#include "Game/GameEntity/NavigationComponents.h"
#include "Game/GameEntity/PathObject.h"
#include "Game/GameEntity/PhysJointEntity.h"
#include "Game/GameEntity/Touchable.h"
#include "Game/GameEntity/TriggerBase.h"
#include "Game/GameEntity/WaterLoadTextureComponent.h"
#include "Game/GameEntity/WaterVolume.h"
#include "Game/Projectile/ProjectileShell.h"
#include "Game/WorldEntities/AmbientSound.h"
#include "Game/WorldEntities/AttachedBeam.h"
#include "Game/WorldEntities/GateEntity.h"
#include "Game/WorldEntities/LogicEntities.h"
#include "Game/WorldEntities/NavMeshModifier.h"
#include "Game/WorldEntities/NavigationMarkers.h"
#include "Game/WorldEntities/RoadEntity.h"
#include "Game/WorldEntities/SoftWalls.h"
#include "Game/WorldEntities/TagPoint.h"
#include "Game/WorldEntities/WorldEntityClasses.h"

namespace {
// The level's objects that are not placed: the relations, the rules, the content's world systems.
ClassDescriptor* const kLevelObjectClasses[] = {&RelationshipTable::s_class, &GameplayRules::s_class,
                                                &GameplayRules_Lobby::s_class, &ColorRemapSystem::s_class,
                                                &EntityPhysicsPrePostUpdateSystem::s_class,
                                                &ClientPhysicsCorrectionSystem::s_class};

// The classes levels place, in this order; each precaches with the routine of its own class or of its
// nearest ancestor (the game entity's unless the class has its own).
ClassDescriptor* const kPlacedClasses[] = {
    &BaseEntity::s_class,        &TagPoint::s_class,
    &AttachedBeamEntity::s_class, &Clip::s_class,
    &LogicBase::s_class,         &LogicCounter::s_class,
    &LogicTimer::s_class,        &LogicMapLoad::s_class,
    &LogicRelay::s_class,        &LogicBranch::s_class,
    &LogicConsoleCommand::s_class, &LogicEvalScript::s_class,
    &LogicChangeRelationship::s_class, &BaseFilter::s_class,
    &FilterClass::s_class,       &FilterName::s_class,
    &Touchable::s_class,         &TriggerBase::s_class,
    &Location::s_class,          &TriggerHurt::s_class,
    &TriggerRemove::s_class,     &ProjectileShell::s_class,
    &PathObject::s_class,        &RoadEntity::s_class,
    &WaterVolume::s_class,       &AreaClipVolume::s_class,
    &AmbientSound::s_class,      &SplineSound::s_class,
    &SoundZone::s_class,         &AnimatedEntity::s_class,
    &RagdollEntity::s_class,     &SoftBodyEntity::s_class,
    &PhysJointEntity_Base::s_class, &PhysSphericalJointEntity::s_class,
    &NavigationHelper::s_class,  &AirNavigationHelper::s_class,
    &ForbiddenArea::s_class,     &MapBound::s_class,
    &NavMeshBound::s_class,      &CablePath::s_class,
    &Breakable::s_class,         &GateEntity::s_class,
    &SplineEntity::s_class,      &DecalSpline::s_class,
    &Navigation3dHelper::s_class, &DominationPoint::s_class,
    &ControlPoint::s_class,      &CheckpointEntity::s_class,
    &ConquerPoint::s_class,      &RivalryPoint::s_class,
    &MobFightArea::s_class};

void RegisterLevelComponentTypes() {
  PlayerIndexComponentType::Register();
  AggroTargetComponentType::Register();
  EnemyMemoryType::Register();
  HealthEffectComponentType::Register();
  DynamicObstacleComponentType::Register();
  StaticObstacleComponentType::Register();
  NavMeshModifierComponentType::Register();
  RoadBlockComponentType::Register();
  NavDoorComponentType::Register();
  NavMeshFloodSourceComponentType::Register();
  ClientPhysicsCorrectionType::Register();
  AssetsHolderComponentType::Register();
  RegisterPhysicsStateComponentTypes();
  EntityPhysicsPrePostUpdateComponentType::Register();
  RegisterCinematicEntityComponentType();
  WaterLoadTextureComponentType::Register();
}
}  // namespace

// Every step registers a class or kind only once, so a later call changes nothing (and after a test
// emptied the kind table, the kinds come back in the same order).
void RegisterLevelClassesAndComponents() {
  // The kinds first: some class registrations below register kinds of their own.
  RegisterLevelComponentTypes();
  RegisterLevelComponentStorages();
  for (ClassDescriptor* cd : kLevelObjectClasses) Rtti::RegisterClass(cd);
  for (ClassDescriptor* cd : kPlacedClasses) Rtti::RegisterClass(cd);
  // The rest of the placed classes, the content shells among them, and their own precache routines.
  RegisterWorldEntityClasses();
  PrecacheHandlerTable::Register(DominationPoint::s_class, &DominationPoint::Precache);
}
