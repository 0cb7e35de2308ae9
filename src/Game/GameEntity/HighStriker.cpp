#include "Game/GameEntity/HighStriker.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/GameEntity/ContactDetector.h"

DURN_RTTI_CLASS(HighStriker, AnimatedEntity);

HighStriker* AsHighStriker(EngineEntity* entity) {
  return entity && entity->IsA(HighStriker::s_class) ? static_cast<HighStriker*>(entity) : nullptr;
}

i32 HighStrikerScore(f32 mass, f32 along, f32 impulseScale) {
  const f64 v = std::max(static_cast<f64>(mass) * along, 0.0) * impulseScale + 0.5;
  if (!std::isfinite(v) || v >= 2147483648.0 || v < 0.0) return 0;
  return static_cast<i32>(v);
}

f32 HighStrikerHeight(u32 level, u32 topScore) {
  if (topScore == 0) return level > 0 ? 1.0f : 0.0f;
  return std::clamp(static_cast<f32>(level) / static_cast<f32>(topScore), 0.0f, 1.0f);
}

namespace {
const char* DefNameOf(const EngineEntity& e) { return e.Def() ? NameTable::GetText(e.Def()->nameId) : ""; }
bool IsCar(const EngineEntity* e) {
  for (const ClassDescriptor* c = e ? e->GetClass() : nullptr; c; c = c->parent)
    if (const char* n = c->Name(); n && std::strcmp(n, "Car") == 0) return true;
  return false;
}
}  // namespace

void HighStriker::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  AnimatedEntity::Spawn(transform, d, xmlNode);
  m_digits.Build(StringView(""));
  if (d && d->IsTable()) {
    f32 v = m_cooldown;
    if (d->GetFloat("cooldown", v) && std::isfinite(v)) m_cooldown = v;
    v = m_impulseScale;
    if (d->GetFloat("impulse_scale", v) && std::isfinite(v)) m_impulseScale = v;
    u32 top = m_topScore;
    if (d->GetUInt("top_score", top)) m_topScore = top;
  }
  const char* sensorName = nullptr;
  if (d && d->IsTable() && d->GetString("sensor_def", sensorName) && sensorName && *sensorName) {
    const EntityDefTable* defs = EntityDefTable::Get();
    const EntityDef* def = defs ? defs->Find(NameTable::Intern(StringView(sensorName))) : nullptr;
    EngineEntity* detector =
        def && m_world ? m_world->Container().CreateEntity(def, ContactDetector::s_class, Guid(), 0, m_layerMask,
                                                           nullptr, Transform::Identity(), 0, nullptr, false)
                       : nullptr;
    if (!detector) {
      CORE_LOG(LOG_ERROR, "Can't spawn a ContactDetector for HighStriker '%s' (wrong target_def?), skipping all",
               DefNameOf(*this));
    } else if (detector->NetworkId() != kNoNetworkId) {
      CORE_LOG(LOG_ERROR, "a ContactDetector '%s' should not be defined as network synced", DefNameOf(*detector));
      detector->Remove();
    } else {
      AttachChildToBone(detector, NameTable::Intern(StringView("sensor")));
      m_sensor = detector->Handle();
      if (!IsReplica())
        static_cast<ContactDetector*>(detector)->AddListener(ContactListener{Handle(), &HighStriker::OnSensorContact});
    }
  }
  SetScore(0, 0);
  if (EffectEntity* e = CreateEffectFromDefKey("sensor_hit_effect", false, 0)) {
    m_hitEffect = e->Handle();
    e->Stop();
  }
}

void HighStriker::SetScore(u32 score, u32 previous) {
  if (score != m_digits.value) {
    m_digits.value = score;
    m_digits.Show();
  }
  const u32 level = score != 0 ? score : previous;
  StartActivity(score != 0 ? kHitActivity : kFallActivity, false);
  m_height = HighStrikerHeight(level, m_topScore);
  if (EffectEntity* e = EffectEntity::FromHandle(m_hitEffect)) {
    if (score != 0) {
      e->Restart(false);
      e->SetUserParam(0, HighStrikerHeight(score, m_topScore));
    } else {
      e->Stop();
    }
  }
}

bool HighStriker::Strike(EngineEntity* car, const Vec3& velocity, f32 mass, const Vec3& axis) {
  const f64 now = g_FrameTimer.gameTime;
  if (now < m_nextStrike || !IsCar(car)) return false;
  const f32 m = mass > 0.0f ? mass : FLT_MAX;
  const i32 score = HighStrikerScore(m, Dot(axis, velocity), m_impulseScale);
  if (score == 0) return false;
  SetScore(static_cast<u32>(score), m_digits.value);
  m_nextStrike = now + m_cooldown;
  return true;
}

void HighStriker::OnSensorContact(EngineEntity* self, ContactDetector& detector, const ContactEvent& contact, u32 side,
                                  u32 otherSide) {
  HighStriker* striker = AsHighStriker(self);
  if (!striker || contact.state != ContactRecord::BEGIN || side > 1 || otherSide > 1) return;
  EngineEntity* other = EntityIdTable::Get(otherSide == 0 ? contact.first : contact.second);
  if (!other || other->IsRemoved()) return;
  // The sensor's local Z axis, as its bone carries it.
  const Vec3 axis = detector.GetTransform().rotation.Rotate(Vec3(0, 0, 1));
  const Vec3 velocity = other->GetPointVelocity(contact.data.sides[otherSide].point);
  striker->Strike(other, velocity, other->GetMass(), axis);
}

void HighStriker::Think() {
  AnimatedEntity::Think();
  if (IsReplica()) return;
  if (m_nextStrike != 0.0 && m_nextStrike <= g_FrameTimer.gameTime) {
    m_nextStrike = 0.0;
    SetScore(0, m_digits.value);
  }
}

void HighStriker::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  AnimatedEntity::WriteNetState(context, s);
  s.WriteUInt32(m_digits.value);
}

bool HighStriker::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!AnimatedEntity::ReadNetState(context, s)) return false;
  const u32 score = s.ReadUInt32();
  if (s.failed) return false;
  const u32 old = m_digits.value;
  if (score != old) SetScore(score, old);
  return true;
}
