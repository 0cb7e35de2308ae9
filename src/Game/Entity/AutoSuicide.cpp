/*
 * Ends entities whose time has run out, then calls back whoever started the clock. Start turns a
 * delay into an absolute game time in the owner's record. Run works in two passes: it gathers the
 * due owners by handle, then looks each one up again before damaging it, because an earlier kill
 * or callback may have removed it.
 */
#include "Game/Entity/AutoSuicide.h"

#include <utility>

#include "Core/Containers/InlineVector.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"

u32 AutoSuicideComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind AutoSuicideComponent::s_kind = AutoSuicideComponentType::Describe("AutoSuicideComponent");

DURN_RTTI_CLASS(AutoSuicideSystem, EntityWorldSystem);

void AutoSuicideComponent::Start(f32 delaySeconds, InplaceFunction<void()> onDone) {
  CORE_CHECK(!entity->IsReplica());
  delay = delaySeconds;
  // Started at game time 100 with a delay of 5, the owner is due in the first Run at 105 or later.
  suicideTime = g_FrameTimer.gameTime + delaySeconds;
  callback = std::move(onDone);
}

AutoSuicideSystem::AutoSuicideSystem() {
  SetClass(&s_class);
  m_stages.PushBack(WorldSystemStage{0, 1, 0});
}

void AutoSuicideSystem::Update(const WorldSystemContext&) {
  if (m_world) Run(*m_world);
}

void AutoSuicideSystem::Run(EntityWorld& world) {
  auto* storage = static_cast<AutoSuicideComponentType::Storage*>(world.Storage(AutoSuicideComponent::s_typeId));
  if (!storage || AutoSuicideComponent::s_typeId == ComponentKind::kUnregistered) return;
  const f64 now = g_FrameTimer.gameTime;
  // The kills below change the storage: the due owners are collected first, by handle.
  InlineVector<EntityHandle, 16> due;
  for (const AutoSuicideComponent& r : storage->Records()) {
    const EngineEntity* owner = r.entity;
    if (owner->IsReplica() || r.suicideTime > now) continue;
    if (owner->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) continue;
    due.PushBack(owner->Handle());
  }
  for (EntityHandle h : due) {
    EngineEntity* owner = EntityIdTable::Get(h);
    AutoSuicideComponent* record = owner ? storage->Find(owner) : nullptr;
    if (!record) continue;
    // Taken out before the kill: the kill may add or remove records and move this one.
    InplaceFunction<void()> callback = std::move(record->callback);
    // An owner without health takes no damage here, but its callback still runs.
    if (HealthComponentType::Get(owner)) {
      DamageInfo request(owner, owner, HealthComponent::GetHealth(owner), kDamageKillFlags);
      HealthComponent::ApplyDamageToEntity(owner, request);
    }
    if (callback) callback();
  }
}
