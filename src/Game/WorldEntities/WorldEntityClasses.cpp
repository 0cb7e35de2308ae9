#include "Game/WorldEntities/WorldEntityClasses.h"

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/GameEntity/PathObject.h"
#include "Game/WorldEntities/CollectableRandomEntity.h"
#include "Game/WorldEntities/HurtEntitiesVolume.h"
#include "Game/WorldEntities/NavigationMarkers.h"
#include "Game/WorldEntities/RoadEntity.h"
#include "Game/WorldEntities/TagPoint.h"
#include "Game/WorldEntities/TriggerVolume.h"

namespace {
ClassDescriptor* const kClasses[] = {
    &PathObject::s_class, &TriggerVolume::s_class, &HurtEntitiesVolume::s_class, &CollectableRandomEntity::s_class,
    &TagPoint::s_class,   &RoadEntity::s_class,    &NavMeshBound::s_class,       &AirNavigationHelper::s_class};
}  // namespace

void RegisterWorldEntityClasses() {
  RegisterGameEntityClasses();
  for (ClassDescriptor* cd : kClasses) Rtti::RegisterClass(cd);
}
