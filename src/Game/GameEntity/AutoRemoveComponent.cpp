#include "Game/GameEntity/AutoRemoveComponent.h"

#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"

u32 AutoRemoveComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind AutoRemoveComponent::s_kind = AutoRemoveComponentType::Describe("AutoRemoveComponent");

bool AutoRemoveComponent::Update(f32) {
  if (!active || removalTime > g_FrameTimer.realTime) return false;
  if (!effect) return true;
  if (entity->IsA(EffectEntity::s_class)) static_cast<EffectEntity*>(entity)->StopAndKill(0.0f);
  active = false;
  return false;
}

void AutoRemove::Schedule(EngineEntity& entity, f64 delaySeconds, bool effect) {
  AutoRemoveComponent* r = AutoRemoveComponentType::GetOrAdd(&entity);
  r->active = true;
  r->effect = effect;
  r->removalTime = g_FrameTimer.realTime + delaySeconds;
}

void RegisterAutoRemoveComponent() { AutoRemoveComponentType::Register(); }
