#include "Game/Car/HelicoptersPropeller.h"

#include <algorithm>
#include <cstring>

#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Car/Car.h"

DURN_RTTI_CLASS(HelicoptersPropeller, CarPart);

HelicoptersPropeller::HelicoptersPropeller() {
  SetClass(&s_class);
  m_stateFlags |= ENTITY_THINK;  // the container adds it to the thinking set once it has a handle
}

void HelicoptersPropeller::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  CarPart::Spawn(transform, defTable, xmlNode);
  m_tail = kind == kWheelTailPropeller;
  bool startOnSpawn = false;
  if (defTable && defTable->IsTable()) {
    defTable->GetFloat("switch_time", m_switchTime);
    defTable->GetFloat("cooldown_time", m_cooldownTime);
    defTable->GetFloat("work_time", m_workTime);
    defTable->GetBool("start_on_spawn", startOnSpawn);
  }
  m_switchTime = std::max(m_switchTime, 0.0f);
  m_cooldownTime = std::max(m_cooldownTime, 0.0f);
  m_workTime = std::max(m_workTime, 0.0f);
  if (startOnSpawn || m_tail) m_state = kWorking;
}

void HelicoptersPropeller::Think() {
  CarPart::Think();
  if (IsReplica()) return;
  const f64 now = g_FrameTimer.gameTime;
  const Car* car = GetOwnerCar(Parent());
  if (car && car->m_wreck) {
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
  }
  if (m_workTime > 0.0f && m_state == kWorking && now >= m_workEnd) {
    m_cooldownEnd = now + m_cooldownTime;
    m_state = kStopping;
    m_switchEnd = now + m_switchTime;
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
