#include "Game/GameEntity/ContactDetector.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"

DURN_RTTI_CLASS(ContactDetector, BaseEntity);
DURN_RTTI_CLASS(SpeedMeter, BaseEntity);

ContactDetector* AsContactDetector(EngineEntity* entity) {
  return entity && entity->IsA(ContactDetector::s_class) ? static_cast<ContactDetector*>(entity) : nullptr;
}

void ContactDetector::OnCollision(const ContactEvent& contact, u32 side, u32 otherSide) {
  if (m_listeners.Empty()) return;
  const Vector<ContactListener> copy = m_listeners;
  for (const ContactListener& l : copy) {
    if (l.function) {
      l.function(*this, contact, side, otherSide);
      continue;
    }
    EngineEntity* e = EntityIdTable::Get(l.listener);
    if (e && !e->IsRemoved() && e->IsA(BaseEntity::s_class) && l.method) l.method(e, *this, contact, side, otherSide);
  }
}

u32 SpeedMeterKmh(f32 distance, f32 seconds) {
  if (!(seconds > 0.0f) || !std::isfinite(distance)) return 0;
  const f64 v = std::floor(static_cast<f64>(distance) / seconds * 3.6 + 0.5);
  return v > 0.0 && v < 4294967295.0 ? static_cast<u32>(v) : 0;
}

namespace {
constexpr u32 kSpeedMeterQuery = 0x20000001u;
// The first live entity (not removed, not being removed) in the sphere other than the meter.
class FirstEntity final : public QueryPairVisitor {
 public:
  explicit FirstEntity(const EngineEntity* self) : m_self(self) {}
  void Visit(void* object, const btCollisionShape*) override {
    if (found) return;
    EngineEntity* e = Physics::OwnerOfBody(static_cast<const RigidObject*>(object));
    if (e && e != m_self && (e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) == 0) found = e;
  }
  EngineEntity* found = nullptr;

 private:
  const EngineEntity* m_self;
};
}  // namespace

void SpeedMeter::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, d, xmlNode);
  f32 duration = 1.0f;
  if (d && d->IsTable()) d->GetFloat("duration", duration);
  m_duration = std::isfinite(duration) && duration >= 0.01f ? duration : 0.01f;
  m_display.Build(StringView(""));
  SetThinkEnabled(true);
  m_state = 1;
}

void SpeedMeter::Show(u32 kmh) {
  if (kmh == m_display.value) return;
  m_display.value = kmh;
  m_display.Show();
}

void SpeedMeter::Detect(EngineEntity* entity) {
  if (!entity || m_state != 1) return;
  m_measured = entity->Handle();
  m_startPosition = entity->GetTransform().position;
  m_startTime = g_FrameTimer.gameTime;
  m_state = 2;
}

void SpeedMeter::Think() {
  BaseEntity::Think();
  if (IsReplica()) return;
  const f64 now = g_FrameTimer.gameTime;
  if (m_state == 2) {
    // Two thinks at one game time measure nothing: 0 is shown.
    EngineEntity* e = EntityIdTable::Get(m_measured);
    const f32 distance = e ? (e->GetTransform().position - m_startPosition).Length() : 0.0f;
    Show(SpeedMeterKmh(distance, static_cast<f32>(now - m_startTime)));
    m_state = 1;
    m_holdUntil = now + m_duration;
    return;
  }
  if (now >= m_holdUntil) {
    m_measured = kNoEntityHandle;
    Show(0);
  }
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  const PhysicsWorld* world = maker ? maker->World() : nullptr;
  if (!world) return;
  FirstEntity first(this);
  PhysicsWorld::CollectSpherePairs(world, kRadius, GetTransform().position, kSpeedMeterQuery, m_layerMask, nullptr,
                                   first);
  Detect(first.found);
}

void SpeedMeter::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  BaseEntity::WriteNetState(context, s);
  s.WriteUInt32(m_display.value);
}

bool SpeedMeter::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!BaseEntity::ReadNetState(context, s)) return false;
  const u32 value = s.ReadUInt32();
  if (s.failed) return false;
  Show(value);
  return true;
}
