/*
 * Runs a temporary volume from its definition to its removal. Spawn reads the shape, the sinking
 * speed and the lifetime, and starts the optional effect; Think then ends the zone or lowers it.
 * The effect is a separate entity held by handle, so the zone has to carry it along and stop it
 * itself.
 */
#include "Game/Entity/ConcealmentZone.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"

DURN_RTTI_CLASS(ConcealmentZone, BaseEntity);

ConcealmentZone::ConcealmentZone() {
  SetClass(&s_class);
  m_localBoundsMin = Vec3(-0.5f, -0.5f, -0.5f);
  m_localBoundsMax = Vec3(0.5f, 0.5f, 0.5f);
}

// Thinking is switched on only for a zone that has a lifetime or sinks; a zone with neither stays
// idle.
void ConcealmentZone::Spawn(const Transform& transform, const ScriptTable* t, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, t, xmlNode);
  f32 ttl = 0.0f;
  const char* effect = nullptr;
  if (t) {
    t->GetBool("sphere", m_isSphere);
    t->GetFloat("descent_offset", m_descentOffset);
    t->GetFloat("descent_speed", m_descentSpeed);
    t->GetFloat("ttl", ttl);
    t->GetString("work_effect", effect);
  }
  if (ttl > 0.0f) {
    m_removeTime = g_FrameTimer.gameTime + ttl;
    SetThinkEnabled(true);
  } else {
    SetThinkEnabled(m_descentSpeed > 0.0f);
  }
  if (effect && *effect && World()) {
    if (EffectEntity* fx = EffectEntity::Create(*World(), m_layerMask, Transform::Identity())) {
      fx->SetEffect(NameTable::Intern(StringView(effect)));
      fx->Play();
      m_workEffect = fx->Handle();
    }
  }
}

void ConcealmentZone::InitPhysics() {
  SolidChoice choice;
  choice.kind = m_isSphere ? SolidKind::Sphere : SolidKind::Box;
  // Without a body maker the zone goes without a body and no error is logged.
  if (BodyMaker() && !CreateBody(choice, 0, kCollisionGroup))
    CORE_LOG(LOG_ERROR, "ConcealmentZone: no body for zone %u", Handle());
}

void ConcealmentZone::Think() {
  // Expiry is tested before the descent, so an expired zone does not move again. A replica does
  // not expire by its own clock, though it still sinks.
  if (!IsReplica() && m_removeTime != 0.0 && g_FrameTimer.gameTime >= m_removeTime) {
    Remove();
    return;
  }
  const Transform& t = GetTransform();
  if (m_descentSpeed > 0.0f && m_minHeight < t.position.y) {
    Transform next = t;
    // The step is cut at the lowest height: from 10 at speed 2 over 0.1 s the zone reaches 9.8, or
    // 9.9 if that is the minimum. Once there, the test above stops further moves.
    next.position.y = std::max(t.position.y - m_descentSpeed * g_FrameTimer.gameDelta, m_minHeight);
    CORE_CHECK(std::isfinite(next.position.x) && std::isfinite(next.position.y) && std::isfinite(next.position.z));
    SetTransform(next);
  }
}

void ConcealmentZone::OnTransformChanged(bool moved, const Transform& transform) {
  BaseEntity::OnTransformChanged(moved, transform);
  if (EffectEntity* fx = EffectEntity::FromHandle(m_workEffect)) {
    Transform at = GetTransform();
    // The zone's scale is its size, so it is reset here to keep the effect from being stretched.
    at.scale = Vec3(1.0f, 1.0f, 1.0f);
    fx->SetTransform(at);
  }
}

void ConcealmentZone::Remove() {
  // A second call does nothing, so the effect is stopped once.
  if (IsRemoved()) return;
  m_stateFlags |= ENTITY_DEAD;
  BaseEntity::Remove();
  if (EffectEntity* fx = EffectEntity::FromHandle(m_workEffect)) fx->StopAndKill(0.0f);
  m_workEffect = kNoEntityHandle;
}
