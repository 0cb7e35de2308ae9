// The hurting volume's list and ticks (the class's rows and texts live with the other triggers).
#include <cmath>
#include "Game/Entity/WorldEntityTally.h"

#include "Core/Assert/AssertFailed.h"
#include "Core/Base/Log.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/TriggerBase.h"

TriggerHurt::TriggerHurt() { SetReplicationChannel(0, 1); }

// fmax turns a negative coefficient into 0, and a NaN too, since it returns the operand that is a
// number. Only a real change is logged, and not on a replica.
void TriggerHurt::SetDamageCoef(f32 coef) {
  const f32 was = m_damageCoef;
  m_damageCoef = std::fmax(0.0f, coef);
  if (m_damageCoef != was && !IsReplica()) {
    const StringView name = GetName();
    CORE_LOG(LOG_INFO, "TriggerHurt '%.*s' burns at %.1f times its damage", static_cast<int>(name.len),
             name.ptr ? name.ptr : "", static_cast<double>(m_damageCoef));
  }
}

void TriggerHurt::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  TriggerBase::Spawn(transform, defTable, xmlNode);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::TriggerHurt);
  // Without a definition the source keeps its default name, and it is stored only when this entity
  // has storage for the component.
  DamageSource source;
  if (Def()) source.sourceName = Def()->nameId;
  if (DamageSourceComponentType::StorageOf(this)) DamageSourceComponent::SetDamageSource(this, source);
  // AddToDamageList refuses entities without this flag, so one hurting volume never lists another
  // that has been through this step.
  m_setupFlags = static_cast<u8>(m_setupFlags & ~kEntityDamageable);
  // The volume sleeps until AddToDamageList wakes it.
  SetThinkEnabled(false);
}

i32 TriggerHurt::FindListed(u32 entity) const {
  for (u32 i = 0; i < m_listedCount; ++i)
    if (m_listed[i].entity == entity) return static_cast<i32>(i);
  return -1;
}

// Closes the gap by shifting later entries down, which keeps their order. The index must be below
// m_listedCount, or the unsigned count could wrap at zero.
void TriggerHurt::EraseListed(u32 index) {
  for (u32 i = index + 1; i < m_listedCount; ++i) m_listed[i - 1] = m_listed[i];
  --m_listedCount;
}

// The type is a bit position: type 3 gives 1u << 3, which is 8. The range test also keeps the
// shift defined.
u32 TriggerHurt::DamageFlags() const {
  // A type past the flag word's width names no damage kind.
  return m_damageType >= 0 && m_damageType < 32 ? 1u << m_damageType : 0u;
}

void TriggerHurt::AddToDamageList(EngineEntity* entity) {
  CORE_ASSERT(RelationshipTable::Get() != nullptr);
  if (!entity) return;
  if (entity->IsA(BaseEntity::s_class) &&
      GetEntitiesRelationship(this, entity) == static_cast<u8>(Game::ERelationshipKind::Friend))
    return;
  // These conditions are tested on entry only; Think does not ask again about the filter or the
  // damageable flag.
  if (!m_active || !(entity->m_setupFlags & kEntityDamageable) || !PassesFilter(entity)) return;
  const u32 id = entity->Handle();
  if (FindListed(id) < 0) {
    if (m_listedCount >= kMaxListed) {
      const StringView name = GetName();
      CORE_LOG(LOG_ERROR, "TriggerHurt::AddToDamageList: Too many entities in TriggerHurt '%.*s'",
               static_cast<int>(name.len), name.ptr ? name.ptr : "");
    } else {
      // A timer of 0 means a tick is due: the next Think pays it, or RemoveFromDamageList does if
      // the entity leaves sooner.
      m_listed[m_listedCount++] = Listed{id, 0.0f};
      if (!IsReplica() && IsCarEntity(entity)) {
        const StringView name = GetName(), car = entity->GetName();
        CORE_LOG(LOG_INFO, "TriggerHurt '%.*s' hurts the car '%.*s'", static_cast<int>(name.len), name.ptr ? name.ptr : "", static_cast<int>(car.len), car.ptr ? car.ptr : "");
        WorldEntityTally::CountActed(WorldEntityTally::Kind::TriggerHurt);
      }
    }
  }
  // Reached for an already listed entity and for a full list too; Think puts itself back to sleep
  // once nothing is listed.
  SetThinkEnabled(true);
}

void TriggerHurt::RemoveFromDamageList(EngineEntity* entity) {
  if (!entity) return;
  const i32 at = FindListed(entity->Handle());
  if (at < 0) return;
  // Who leaves before the first tick still takes one.
  if (!IsReplica() && m_listed[at].timer <= 0.0f) DealDamage(entity, m_maxDamage * kTickSeconds);
  EraseListed(static_cast<u32>(at));
}

void TriggerHurt::Think() {
  if (!IsReplica()) {
    const f32 dt = g_FrameTimer.gameDelta;
    for (u32 i = 0; i < m_listedCount;) {
      Listed& l = m_listed[i];
      l.timer -= dt;
      if (l.timer > 0.0f) {
        ++i;
        continue;
      }
      EngineEntity* e = EntityIdTable::Get(static_cast<EntityHandle>(l.entity));
      if (e && !e->IsRemoved() && e->IsA(BaseEntity::s_class)) {
        DealDamage(e, m_maxDamage * kTickSeconds);
        // The timer restarts from a full tick instead of carrying the overshoot, so a long frame
        // deals one tick per entity, not several.
        l.timer = kTickSeconds;
        ++i;
      } else {
        // The index stays put because the next entry has just moved into this slot.
        EraseListed(i);
      }
    }
  }
  if (m_listedCount == 0) SetThinkEnabled(false);
}

// Setting the count to zero drops whoever is still listed without the leaving tick that
// RemoveFromDamageList deals.
void TriggerHurt::Deactivate() {
  TriggerBase::Deactivate();
  m_listedCount = 0;
  SetThinkEnabled(false);
}

// Callers pass m_maxDamage as a rate times the tick length. With m_maxDamage 40 and a coefficient
// of 0.5, each tick carries 20 * kTickSeconds.
void TriggerHurt::DealDamage(EngineEntity* entity, f32 amount) {
  CORE_ASSERT(entity != nullptr);
  // A model view's world only shows its entities: nothing is hurt there.
  if ((m_world && m_world->GetKind() == EntityWorld::KIND_MODEL_VIEW) || entity->IsReplica()) return;
  const Vec3 centre = entity->GetCenter();
  const Vec3 d = centre - GetTransform().position;
  const f32 sq = d.LengthSq();
  DamageInfo info(this, this, amount * m_damageCoef, DamageFlags());
  // Points from the volume's position to the entity's centre at unit length: an offset of (3, 0,
  // 4) has sq 25 and gives (0.6, 0, 0.8). Nearly coincident points take the default vector, which
  // avoids dividing by zero.
  info.direction = sq <= 1e-12f ? Vec3() : d * (1.0f / std::sqrt(sq));
  if (HealthComponentType::Get(entity)) HealthComponent::ApplyDamageToEntity(entity, info);
}

void TriggerHurt::DebugInfo(void* view) {
  if (DebugDrawView* draw = DebugDrawView::Of(view))
    draw->AddSolidOrientedBox(GetTransform().ToMatrixWithScale(), Vec3(-0.5f, -0.5f, -0.5f), Vec3(0.5f, 0.5f, 0.5f),
                              kVolumeColour);
  Touchable::DebugInfo(view);
}
