// Scripted growth and shrinking of a car, and the five physical multipliers set with it: applied at
// once, or stored as a timed change that the think pass moves along and the clients follow through
// notification 17 (start size, target size, duration).
#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarNotifications.h"
#include "Game/Entity/GameplayHooks.h"

namespace carscaling {
// The script keys after "car_size", in the order of the car's multipliers.
constexpr const char* kMultiplierKeys[5] = {"mass", "engine_power", "recoil_impulse", "outgoing_impulse",
                                            "incoming_impulse"};

f32* Multiplier(Car& car, u32 index) {
  f32* const fields[5] = {&car.m_massMultiplier, &car.m_enginePowerMultiplier, &car.m_recoilImpulseMultiplier,
                          &car.m_outgoingImpulseMultiplier, &car.m_incomingImpulseMultiplier};
  return fields[index];
}

bool ScaleDiffers(const Vec3& a, f32 s) {
  return std::fabs(a.x - s) >= 0.001f || std::fabs(a.y - s) >= 0.001f || std::fabs(a.z - s) >= 0.001f;
}

// The car's scale becomes (s, s, s); the transform handling rescales the vehicle.
void SetUniformScale(Car& car, f32 s) {
  Transform t = car.GetTransform();
  t.scale = Vec3(s, s, s);
  car.SetTransform(t);
}

void Refuse(const Car& car, const char* what, f32 value) {
  const StringView name = car.GetName();
  CORE_LOG(LOG_ERROR, "Car '%.*s': ScaleCarParams refuses %s %g", static_cast<int>(name.len), name.ptr, what,
           static_cast<double>(value));
}
}  // namespace carscaling

using namespace carscaling;

void Car::ScaleParams(const ScriptTable& table, f32 duration) {
  if (!m_vehicle) return;
  const Vec3 scale = GetTransform().scale;
  f32 size = scale.y;
  const bool sizeRead = table.GetFloat("car_size", size);
  f32 values[5];
  bool read[5];
  for (u32 i = 0; i < 5; ++i) {
    values[i] = *Multiplier(*this, i);
    read[i] = table.GetFloat(kMultiplierKeys[i], values[i]);
  }
  // A size or mass of 0 (or not finite) would divide the body's mass and inertia by nothing; the other
  // multipliers only need to be numbers. Refused calls change nothing.
  if (sizeRead && !(std::isfinite(size) && size >= 1e-6f && size <= 1e6f)) return Refuse(*this, "car_size", size);
  if (read[0] && !(std::isfinite(values[0]) && values[0] > 0.0f)) return Refuse(*this, "mass", values[0]);
  for (u32 i = 1; i < 5; ++i)
    if (read[i] && !std::isfinite(values[i])) return Refuse(*this, kMultiplierKeys[i], values[i]);
  if (!std::isfinite(duration) || duration < 0.0f) return Refuse(*this, "duration", duration);

  const bool sizeChanged = sizeRead && ScaleDiffers(scale, size);
  const bool massChanged = read[0] && values[0] != m_massMultiplier;
  if (duration == 0.0f) {
    m_rescaleRunning = false;
    m_rescaleEnd = 0.0;
    m_rescaleDuration = 0.0f;
    m_size = size;
    for (u32 i = 0; i < 5; ++i) *Multiplier(*this, i) = values[i];
    if (sizeChanged) SetUniformScale(*this, size);
    if (massChanged) {
      // A rescale recomputes the mass properties with the new multiplier itself.
      if (!sizeChanged) m_vehicle->RecomputeMassProperties(m_massMultiplier);
      PushVehicleParams();
    }
  } else {
    m_rescaleStart = scale.y;
    m_rescaleTarget = size;
    for (u32 i = 0; i < 5; ++i) {
      m_rescaleFrom[i] = *Multiplier(*this, i);
      m_rescaleTo[i] = values[i];
    }
    m_rescaleDuration = duration;
    m_rescaleEnd = g_FrameTimer.gameTime + duration;
    m_rescaleRunning = true;
    // A networked battle's clients follow the size themselves.
    if (!IsReplica() && NetworkId() != kNoNetworkId && Gameplay().sendEntityNotification) {
      CarNotificationEvent& e = CarNotificationScratch();
      e.number = kCarNoteRescale;
      e.values[0] = m_rescaleStart;
      e.values[1] = m_rescaleTarget;
      e.values[2] = duration;
      BitStream payload;
      WriteCarNotification(e, payload);
      Gameplay().sendEntityNotification(this, kCarNoteRescale, &payload);
    }
  }
  if (NetworkId() != kNoNetworkId) RequestNetSync(1u);
}

void Car::UpdateParamScaling() {
  if (!m_rescaleRunning) return;
  const f64 left = std::max(m_rescaleEnd - g_FrameTimer.gameTime, 0.0);
  const f32 f = m_rescaleDuration > 0.0f ? std::min(1.0f, 1.0f - static_cast<f32>(left / m_rescaleDuration)) : 1.0f;
  const f32 size = m_rescaleStart + (m_rescaleTarget - m_rescaleStart) * f;
  m_size = size;
  if (ScaleDiffers(GetTransform().scale, size) || f >= 1.0f) SetUniformScale(*this, size);
  if (!IsReplica()) {
    const f32 mass = m_massMultiplier;
    for (u32 i = 0; i < 5; ++i) *Multiplier(*this, i) = m_rescaleFrom[i] + (m_rescaleTo[i] - m_rescaleFrom[i]) * f;
    if (m_vehicle && m_massMultiplier != mass) {
      m_vehicle->RecomputeMassProperties(m_massMultiplier);
      PushVehicleParams();
    }
  }
  if (f >= 1.0f) {
    m_rescaleRunning = false;
    if (!IsReplica())
      CORE_LOG(LOG_INFO, "car %u: rescaled to size %.2f, mass x%.2f, engine power x%.2f", NetworkId(), m_size,
               m_massMultiplier, m_enginePowerMultiplier);
  }
}
