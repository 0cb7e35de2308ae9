#include "Game/WorldEntities/GateEntity.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/GameEntity/Breakable.h"

namespace {

bool EmptyOnAnyAxis(const GateObstacleBox& box) {
  // Written so that a NaN corner counts as empty too.
  return !(box.minimum.x < box.maximum.x && box.minimum.y < box.maximum.y && box.minimum.z < box.maximum.z);
}

f32 DefinitionFloat(const ScriptTable& def, const char* key, f32 fallback, StringView defName) {
  f32 value = fallback;
  if (!def.HasKey(key)) return fallback;
  if (!def.GetFloat(key, value) || !std::isfinite(value)) {
    CORE_LOG(LOG_ERROR, "%.*s: \"%s\" is not a finite number, %g used", static_cast<int>(defName.len), defName.ptr, key,
             static_cast<double>(fallback));
    return fallback;
  }
  return value;
}

}  // namespace

bool GateObstacles::ReadDefinition(const ScriptTable& def, StringView defName, bool gateOpen) {
  ScriptTable list;
  if (!def.GetTable("navmesh_obstacles", list)) return false;
  const i32 count = list.Length();
  for (i32 i = 1; i <= count; ++i) {  // 1-based as in the messages; the array readers count from 0
    ScriptTable entry;
    GateObstacleBox box{Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 0.0f)};
    bool disableOnOpen = false, enableOnOpen = false;
    if (list.GetTableAt(i - 1, entry)) {
      // A missing or malformed corner leaves the box empty, which Add refuses with the index.
      if (!entry.GetVec3("box_min", box.minimum) || !entry.GetVec3("box_max", box.maximum))
        box = GateObstacleBox{Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 0.0f)};
      entry.GetBool("disable_on_open", disableOnOpen);
      entry.GetBool("enable_on_open", enableOnOpen);
    }
    Add(box, disableOnOpen, enableOnOpen, gateOpen, defName, i);
  }
  return true;
}

bool GateObstacles::Add(const GateObstacleBox& box, bool disableOnOpen, bool enableOnOpen, bool gateOpen,
                        StringView defName, i32 index) {
  const int nameLength = static_cast<int>(defName.len);
  if (EmptyOnAnyAxis(box)) {
    CORE_LOG(LOG_ERROR, "Invalid navmesh obstacle description: %.*s[%d]", nameLength, defName.ptr, index);
    return false;
  }
  if (m_boxes.Size() >= kMaxBoxes) {
    CORE_LOG(LOG_ERROR, "%.*s[%d]: a gate keeps at most %u navmesh obstacles, this one is skipped", nameLength,
             defName.ptr, index, kMaxBoxes);
    return false;
  }
  if (disableOnOpen && enableOnOpen)
    CORE_LOG(LOG_ERROR,
             "Invalid property: %.*s[%d]. Obstacles can't have both `enable_on_open` and `disable_on_open` "
             "properties.",
             nameLength, defName.ptr, index);
  const u32 bit = 1u << m_boxes.Size();
  if (disableOnOpen) m_disableOnOpen |= bit;
  if (enableOnOpen) m_enableOnOpen |= bit;
  const bool both = disableOnOpen && enableOnOpen;
  if (both || (!disableOnOpen && !enableOnOpen) || (disableOnOpen && !gateOpen) || (enableOnOpen && gateOpen))
    m_active |= bit;
  m_boxes.PushBack(box);
  return true;
}

bool GateObstacles::AddFromPhysics(const GateObstacleBox& box, bool gateOpen) {
  if (EmptyOnAnyAxis(box) || !m_boxes.Empty()) return false;
  m_disableOnOpen |= 1u;
  if (!gateOpen) m_active |= 1u;
  m_boxes.PushBack(box);
  return true;
}

void GateObstacles::Configure(bool open) {
  // Disable-on-open first, enable-on-open last: a box with both switches blocks while open and is
  // free while closed.
  if (open) {
    m_active &= ~m_disableOnOpen;
    m_active |= m_enableOnOpen;
  } else {
    m_active |= m_disableOnOpen;
    m_active &= ~m_enableOnOpen;
  }
}

void GateState::SetAutoDistances(f32 openDistance, f32 closeDistance, f32 retryDelay) {
  m_autoOpen2 = openDistance * openDistance;
  m_autoClose2 = closeDistance * closeDistance;
  m_retryDelay = retryDelay;
}

void GateState::ReadDefinition(const ScriptTable& def, StringView defName) {
  SetAutoDistances(DefinitionFloat(def, "auto_open_distance", 0.0f, defName),
                   DefinitionFloat(def, "auto_close_distance", 0.0f, defName),
                   DefinitionFloat(def, "auto_close_retry_delay", 5.0f, defName));
}

GateTransition GateState::Transition(GateObstacles& obstacles) {
  if (m_destroyed || m_targetOpen == m_open) return GateTransition::kNone;
  m_open = m_targetOpen;
  obstacles.Configure(m_open);
  return m_open ? GateTransition::kOpening : GateTransition::kClosing;
}

void GateState::MakeDestroyed(GateObstacles& obstacles) {
  m_destroyed = true;
  obstacles.Configure(true);
}

bool GateState::Destroy(GateObstacles& obstacles) {
  if (m_destroyGuard) return false;
  m_destroyGuard = true;
  MakeDestroyed(obstacles);
  return true;
}

void GateState::WriteNetState(BitStreamDelta& stream, const HealthComponent& health, bool inHud) const {
  stream.WriteBool(m_targetOpen);
  stream.WriteBool(m_destroyed);
  health.WriteNetState(stream);
  stream.WriteBool(inHud);
}

bool GateState::ReadNetState(BitStreamDelta& stream, HealthComponent& health, GateObstacles& obstacles, bool& inHud,
                             bool& becameDestroyed) {
  becameDestroyed = false;
  const bool targetOpen = stream.ReadBool();
  const bool destroyed = stream.ReadBool();
  if (stream.failed) return false;
  // The health is read into a scratch copy so that a record cut short after it changes nothing.
  HealthComponent scratch;
  scratch.entity = health.entity;
  if (!scratch.ReadNetState(stream)) return false;
  const bool hud = stream.ReadBool();
  if (stream.failed) return false;
  m_targetOpen = targetOpen;
  if (destroyed && !m_destroyed) {
    MakeDestroyed(obstacles);
    becameDestroyed = true;
  }
  health.resists.maxHealth = scratch.resists.maxHealth;
  health.resists.health = scratch.resists.health;
  inHud = hud;
  return true;
}

bool GateObstructionFilter::Reject(EngineEntity* owner, EngineEntity* hit, u32) {
  if (owner == m_gate || hit == m_gate) return true;
  return (hit && hit->IsA(Breakable::s_class)) || (owner && owner->IsA(Breakable::s_class));
}

bool GateObstructed(const PhysicsWorld* world, const Vec3& centre, const Vec3& halfExtents, const Quat& rotation,
                    EntityQueryFilter* filter) {
  OverlapQuery query(centre, halfExtents, rotation);
  return query.Test(world, GateState::kObstructionMask, filter);
}
