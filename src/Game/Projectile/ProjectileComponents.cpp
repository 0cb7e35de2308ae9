#include "Game/Projectile/ProjectileComponents.h"

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Projectile/Services/ItemTagDef.h"

u32 ItemTagComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind ItemTagComponent::s_kind = ItemTagComponentType::Describe("ItemTagComponent");
u32 DelayedStopAndKillComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind DelayedStopAndKillComponent::s_kind =
    DelayedStopAndKillComponentType::Describe("DelayedStopAndKillComponent");
u32 GlowAnimComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind GlowAnimComponent::s_kind = GlowAnimComponentType::Describe("GlowAnimComponent");

ItemTagComponent* ItemTagComponent::Add(EngineEntity* entity) {
  if (ItemTagComponent* existing = ItemTagComponentType::Get(entity)) return existing;
  ItemTagComponent* c = ItemTagComponentType::GetOrAdd(entity);
  const EntityDef* def = entity->Def();
  c->mask = def && def->scriptTable ? ItemTagDef::Mask(*def->scriptTable, "item_tags") : 0;
  return c;
}

ItemTagComponent* ItemTagComponent::Get(const EngineEntity* entity) { return ItemTagComponentType::Get(entity); }

DelayedStopAndKillComponent* DelayedStopAndKillComponent::Add(EngineEntity* entity) {
  return DelayedStopAndKillComponentType::GetOrAdd(entity);
}

void DelayedStopAndKillComponent::Update(f32 dt) {
  remaining -= dt;
  if (done || !entity || entity->IsRemoved() || !entity->IsA(EffectEntity::s_class)) return;
  EffectEntity* effect = static_cast<EffectEntity*>(entity);
  if (remaining > 0.0f) {
    effect->SetUserParam(0, duration > 0.0f ? remaining / duration : 0.0f);
    return;
  }
  effect->StopAndKill(0.0f);
  effect->SetUserParam(0, 0.0f);
  done = true;
}

GlowAnimComponent* GlowAnimComponent::Add(EngineEntity* entity) { return GlowAnimComponentType::GetOrAdd(entity); }

void RegisterProjectileComponentTypes() {
  ItemTagComponentType::Register();
  DelayedStopAndKillComponentType::Register();
  GlowAnimComponentType::Register();
}

namespace {
// The classes live above this layer; they are found by name once they are registered.
EngineEntity* OfClass(EngineEntity* entity, const char* name) {
  if (!entity) return nullptr;
  const ClassDescriptor* cls = ClassRegistry::FindByName(name);
  return cls && entity->IsA(*cls) ? entity : nullptr;
}
}  // namespace

EngineEntity* EntityIsWeapon(EngineEntity* entity) { return OfClass(entity, "Weapon"); }
EngineEntity* EntityIsTurret(EngineEntity* entity) { return OfClass(entity, "Turret"); }
EngineEntity* EntityIsQuadrocopter(EngineEntity* entity) { return OfClass(entity, "Quadrocopter"); }
