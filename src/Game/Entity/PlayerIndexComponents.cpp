/*
 * Stores an entity's player slot, finds the slot that applies to an entity by walking up its
 * parents, and registers the component types of the entity core. SetPlayerIndex checks the value
 * before it touches the entity, so the walk in GetEntityPlayerIndex can return what it finds
 * without checking it again.
 */
#include "Game/Entity/PlayerIndexComponents.h"

#include "Game/Entity/AssetsHolderComponent.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/AutoSuicide.h"
#include "Game/Entity/FadeAndRemove.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/InventoryComponent.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/OutlineComponent.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/DamageAbsorption.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/DyeingComponent.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/AdventureComponent.h"
#include "Game/Entity/HealthEffectComponent.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/Entity/WeaponGroupComponent.h"

u32 PlayerIndexComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind PlayerIndexComponent::s_kind = PlayerIndexComponentType::Describe("PlayerIndexComponent");
u32 AggroTargetComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind AggroTargetComponent::s_kind = AggroTargetComponentType::Describe("AggroTargetComponent");

bool PlayerIndexComponent::SetPlayerIndex(EngineEntity* entity, i32 index) {
  CORE_CHECK(entity);
  // The cast folds both range checks into one: 31 passes, 32 fails, and -2 becomes 4294967294 and
  // fails. -1 fails as well, so it is let through by name.
  if (static_cast<u32>(index) >= kSlots && index != -1) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "Cannot set playerIdx %d to entity: %s!", index, entity->Describe(text));
    return false;
  }
  // The component is added even for -1. Such an entity then answers -1 itself and hides the slot
  // of its parents.
  PlayerIndexComponentType::GetOrAdd(entity)->playerIndex = index;
  return true;
}

i32 GetEntityPlayerIndex(const EngineEntity* entity) {
  for (const EngineEntity* e = entity; e; e = e->Parent()) {
    // The component is looked for before the independent flag, so an independent entity with its
    // own slot still reports it. Without one it gives -1, even under a parent in slot 5.
    if (e->HasComponent(PlayerIndexComponent::s_typeId))
      if (const PlayerIndexComponent* c = PlayerIndexComponentType::Get(e)) return c->playerIndex;
    if (e->m_setupFlags & ENTITY_SETUP_INDEPENDENT) return -1;
  }
  return -1;
}

void RegisterEntityCoreComponentTypes() {
  PlayerIndexComponentType::Register();
  AggroTargetComponentType::Register();
  WeaponGroupComponentType::Register();
  HealthComponentType::Register();
  DamageFeedbackComponentType::Register();
  AuraHolderComponentType::Register();
  DamageSourceComponentType::Register();
  DamageCollectorComponentType::Register();
  EnemyMemoryType::Register();
  DamageAbsorptionComponentType::Register();
  AssistTrackingComponentType::Register();
  CalcinationComponentType::Register();
  DyeingComponentType::Register();
  DamageRedirectComponentType::Register();
  RadarVisionComponentType::Register();
  HudComponentType::Register();
  AdventureComponentType::Register();
  AutoSuicideComponentType::Register();
  FadeAndRemoveComponentType::Register();
  InventoryComponentType::Register();
  KepItemComponentType::Register();
  RegisterUsableComponentTypes();
  OutlineComponentType::Register();
  HealthEffectComponentType::Register();
  AssetsHolderComponentType::Register();
}
