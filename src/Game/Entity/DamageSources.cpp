#include "Game/Entity/DamageSources.h"

#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"

u32 DamageSourceComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind DamageSourceComponent::s_kind = DamageSourceComponentType::Describe("DamageSourceComponent");
u32 DamageCollectorComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind DamageCollectorComponent::s_kind = DamageCollectorComponentType::Describe("DamageCollectorComponent");

DamageSource DamageSourceComponent::GetDamageSource(const EngineEntity* entity) {
  if (const DamageSourceComponent* c = DamageSourceComponentType::Get(entity)) return c->source;
  DamageSource s;
  if (entity && entity->Def()) s.sourceName = entity->Def()->nameId;
  return s;
}

void DamageSourceComponent::SetDamageSource(EngineEntity* entity, const DamageSource& source) {
  DamageSourceComponentType::GetOrAdd(entity)->source = source;
}

f32 ItemScoreCoef(const ItemRef& item) {
  if (item.Empty() || !Gameplay().itemScoreCoef) return 1.0f;
  return Gameplay().itemScoreCoef(item);
}

DamageCollectorComponent::Entry& DamageCollectorComponent::FindOrAddEntry(u32 playerIndex) {
  for (Entry& e : entries)
    if (e.playerIndex == playerIndex) return e;
  return entries.PushBack(Entry{playerIndex, 0.0f, 0.0});
}

void DamageCollectorComponent::AddDamage(u32 playerIndex, f32 damage, const ItemRef& item) {
  Entry& e = FindOrAddEntry(playerIndex);
  e.damage += ItemScoreCoef(item) * damage;
  e.expiry = g_FrameTimer.gameTime + kEntryLifetime;
}

void DamageCollectorComponent::OnDamage(const DamageInfo& request, f32 damage) {
  const i32 player = DamageAttackerPlayer(request);
  AddDamage(player < 0 ? kNoPlayer : static_cast<u32>(player), damage, request.source.item);
}

f32 DamageCollectorComponent::ActiveDamage(u32 playerIndex) const {
  for (const Entry& e : entries)
    if (e.playerIndex == playerIndex && e.expiry > g_FrameTimer.gameTime) return e.damage;
  return 0.0f;
}
