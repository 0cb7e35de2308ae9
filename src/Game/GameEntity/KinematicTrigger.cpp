/*
 * Gives a trigger entity a box body derived from its parent's bounds and keeps a set of the
 * handles touching it. Spawn reads the offset and scale, and InitPhysics uses them later, so
 * changes made after the body exists do not reach it by themselves. The enter and leave events are
 * what change the set.
 */
#include "Game/GameEntity/KinematicTrigger.h"

#include <algorithm>
#include <cfloat>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Physics/SolidDescs.h"

KinematicTrigger::KinematicTrigger() { m_touching.Reserve(32); }

void KinematicTrigger::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  if (!defTable) return;
  defTable->GetVec3("volume_offset", m_volumeOffset);
  // The lower limit turns zero and negative components into a tiny positive size, so the box is
  // neither flat nor turned inside out.
  if (defTable->GetVec3("volume_scale", m_volumeScale)) {
    m_volumeScale.x = std::max(m_volumeScale.x, kMinVolumeScale);
    m_volumeScale.y = std::max(m_volumeScale.y, kMinVolumeScale);
    m_volumeScale.z = std::max(m_volumeScale.z, kMinVolumeScale);
  }
}

void KinematicTrigger::InitPhysics() {
  if (EngineEntity* parent = Parent()) CreatePhysics(parent);
}

bool KinematicTrigger::CreatePhysics(EngineEntity* parent) {
  const Vec3 size = parent->m_localBoundsMax - parent->m_localBoundsMin;
  // For a parent 4 units wide, a scale of 0.5 gives a half width of 1, and an offset of 0.5 moves
  // the centre by 2.
  const Vec3 half = Vec3(size.x * m_volumeScale.x, size.y * m_volumeScale.y, size.z * m_volumeScale.z) * 0.5f;
  // The body stands in the parent's frame (the trigger is its child at bone 0), so the offset is taken
  // in that frame: the body's rotation turns it with the parent.
  const Vec3 center = (parent->m_localBoundsMax + parent->m_localBoundsMin) * 0.5f +
                      Vec3(size.x * m_volumeOffset.x, size.y * m_volumeOffset.y, size.z * m_volumeOffset.z);
  m_localBoundsMin = center - half;
  m_localBoundsMax = center + half;
  m_localBoundsMin.w = m_localBoundsMax.w = 0.0f;
  SolidDesc desc;
  if (const EntityDef* def = Def(); def && def->scriptTable) {
    const char* name = NameTable::GetText(def->nameId);
    Physics::ParseSolidFromDefTable(desc, *def->scriptTable, name);
  }
  // Set after the script table is parsed, so this value wins over a mass given there.
  desc.mass = FLT_MAX;
  // Without a body maker the creation is not tried, and the same error is logged.
  if (!BodyMaker() || !CreateBody(SolidChoice{SolidKind::Box, false}, ENTITY_PHYSICS_KINEMATIC | kBodyTouchOnly,
                                  PhysicsBodyMaker::kMakerCollisionGroup, &desc)) {
    CORE_LOG(LOG_ERROR, "KinematicTrigger::CreatePhysics: Failed to create physics object.");
    return false;
  }
  return true;
}

void KinematicTrigger::OnTriggerEnter(EngineEntity* other) {
  // A null entity is kept under the invalid handle, at most once like the others. An entity that
  // enters repeatedly is held once, so its first leave removes it.
  const EntityHandle h = other ? other->Handle() : kNoEntityHandle;
  for (EntityHandle x : m_touching)
    if (x == h) return;
  m_touching.PushBack(h);
  if (other && IsCarEntity(other) && !IsReplica()) {
    const StringView name = GetName(), car = other->GetName();
    CORE_LOG(LOG_INFO, "KinematicTrigger '%.*s' carries the car '%.*s'", static_cast<int>(name.len), name.ptr ? name.ptr : "", static_cast<int>(car.len), car.ptr ? car.ptr : "");
  }
}

void KinematicTrigger::OnTriggerLeave(EngineEntity* other) {
  const EntityHandle h = other ? other->Handle() : kNoEntityHandle;
  for (u32 i = 0; i < m_touching.Size(); ++i) {
    if (m_touching[i] != h) continue;
    // The last handle fills the gap, which also works when the match is the last one. The order
    // changes, but the loop ends here.
    m_touching[i] = m_touching.Back();
    m_touching.PopBack();
    return;
  }
}
