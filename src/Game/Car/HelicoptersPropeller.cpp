#include "Game/Car/HelicoptersPropeller.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Car/Car.h"
#include "Game/Entity/ServerTimes.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WeaponGroupComponent.h"

DURN_RTTI_CLASS(HelicoptersPropeller, CarPart);

HelicoptersPropeller::HelicoptersPropeller() {
  SetClass(&s_class);
  m_stateFlags |= ENTITY_THINK;  // the container adds it to the thinking set once it has a handle
}

void HelicoptersPropeller::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  CarPart::Spawn(transform, defTable, xmlNode);
  m_tail = kind == kWheelTailPropeller;
  bool startOnSpawn = false;
  bool fixed = false;
  if (defTable && defTable->IsTable()) {
    defTable->GetBool("disable_state_swithing", fixed);
    defTable->GetFloat("switch_time", m_switchTime);
    defTable->GetFloat("cooldown_time", m_cooldownTime);
    defTable->GetFloat("work_time", m_workTime);
    defTable->GetBool("start_on_spawn", startOnSpawn);
  }
  m_switchTime = std::max(m_switchTime, 0.0f);
  m_cooldownTime = std::max(m_cooldownTime, 0.0f);
  m_workTime = std::max(m_workTime, 0.0f);
  if (startOnSpawn || m_tail) m_state = kWorking;
  if (WeaponGroupComponent* wg = WeaponGroupComponentType::GetOrAdd(this)) wg->SetGroup(m_tail || fixed ? 6 : 5);
}

void HelicoptersPropeller::Think() {
  CarPart::Think();
  if (IsReplica()) return;
  const f64 now = g_FrameTimer.gameTime;
  const Car* car = GetOwnerCar(Parent());
  if (car && car->m_wreck) {
    if (m_state != kOff) RequestNetSync(0xFFFFFFFFu);
    m_state = kOff;
    throttle = 0.0f;
    return;
  }
  if (m_switchEnd != 0.0 && now >= m_switchEnd) {
    if (m_state == kStarting) {
      m_workEnd = now + m_workTime;
    } else if (m_state == kStopping) {
      // An early stop shortens the cooldown in proportion to the work time left over.
      if (m_cooldownTime > 0.0f && m_workTime > 0.0f)
        m_cooldownEnd = now + m_cooldownTime - std::max(m_workEnd - now, 0.0) * (m_cooldownTime / m_workTime);
      m_workEnd = 0.0;
    }
    m_switchEnd = 0.0;
    m_state = static_cast<State>((m_state + 1) % 4);
    RequestNetSync(0xFFFFFFFFu);
  }
  if (m_workTime > 0.0f && m_state == kWorking && now >= m_workEnd) {
    m_cooldownEnd = now + m_cooldownTime;
    m_state = kStopping;
    m_switchEnd = now + m_switchTime;
    RequestNetSync(0xFFFFFFFFu);
  }
}

bool HelicoptersPropeller::RequestActivation() {
  if (IsReplica()) return false;
  const f64 now = g_FrameTimer.gameTime;
  const Car* car = GetOwnerCar(Parent());
  if (m_state == kStarting || m_state == kStopping || now < m_switchEnd || now < m_cooldownEnd || !car || car->m_wreck)
    return false;
  m_state = static_cast<State>(m_state + 1);
  m_switchEnd = now + m_switchTime;
  RequestNetSync(0xFFFFFFFFu);
  return true;
}

void HelicoptersPropeller::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  CarPart::WriteNetState(context, s);
  s.WriteFloat(static_cast<f32>(m_switchEnd));
  s.WriteFloat(static_cast<f32>(m_workEnd));
  s.WriteFloat(static_cast<f32>(m_cooldownEnd));
  s.WriteU8(static_cast<u8>(WeaponGroupComponent::GetGroup(this)));
  s.WriteBits(static_cast<u32>(m_state) & 3u, 2);
}

bool HelicoptersPropeller::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!CarPart::ReadNetState(context, s)) return false;
  const f32 switchEnd = s.ReadFloat();
  const f32 workEnd = s.ReadFloat();
  const f32 cooldownEnd = s.ReadFloat();
  const u8 group = s.ReadU8();
  const u32 state = s.ReadBits(2);
  if (s.failed) return false;
  if (!std::isfinite(switchEnd) || !std::isfinite(workEnd) || !std::isfinite(cooldownEnd)) {
    CORE_LOG(LOG_ERROR, "HelicoptersPropeller::ReadNetState: entity %u: a time that is not finite; state kept",
             NetworkId());
    return false;
  }
  const f64 now = g_FrameTimer.gameTime;
  m_switchEnd = ServerToLocalTime(switchEnd, context.serverTime, now);
  m_workEnd = ServerToLocalTime(workEnd, context.serverTime, now);
  m_cooldownEnd = ServerToLocalTime(cooldownEnd, context.serverTime, now);
  if (WeaponGroupComponent* wg = WeaponGroupComponentType::GetOrAdd(this)) wg->SetGroup(group);
  m_state = static_cast<State>(state);
  return true;
}

f32 HelicoptersPropeller::SwitchShareLeft(f64 now) const {
  if (m_switchEnd == 0.0 || !(m_switchTime > 0.0f)) return 0.0f;
  return std::clamp(static_cast<f32>(std::max(m_switchEnd - now, 0.0)) / m_switchTime, 0.0f, 1.0f);
}

f32 HelicoptersPropeller::GetSpinFactor(f64 now) const {
  const f32 r = SwitchShareLeft(now);
  switch (m_state) {
    case kOff: return 0.0f;
    case kStarting: return (1.0f - r) * (1.0f - r);
    case kStopping: return r * r;
    default: return 1.0f;
  }
}

f32 HelicoptersPropeller::GetCooldownLeft(f64 now) const {
  if (m_switchEnd > now) return static_cast<f32>(m_switchEnd - now);
  if (m_cooldownEnd > now) return static_cast<f32>(m_cooldownEnd - now);
  return 0.0f;
}

HelicoptersPropeller* AsHelicoptersPropeller(EngineEntity* entity) {
  return entity && entity->IsA(HelicoptersPropeller::s_class) ? static_cast<HelicoptersPropeller*>(entity) : nullptr;
}
