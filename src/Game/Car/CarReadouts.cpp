// Small readouts other car code asks for, and the notification that tells the clients which parts
// the car has.
#include <algorithm>
#include <cmath>

#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarNotifications.h"

f32 Car::GetSpeedKmh() const {
  // The helicopter's rotor reading comes with the running state of its propeller parts.
  f32 speed = 0.0f;
  if (!m_wheels.Empty() || !m_tracks.Empty())
    speed = std::max(speed, std::sqrt(m_wheelDriveSpeed[0] * m_wheelDriveSpeed[0] +
                                      m_wheelDriveSpeed[1] * m_wheelDriveSpeed[1]));
  if (!m_verticalLegs.Empty()) speed = std::max(speed, m_walkerSpeed);
  return speed * 3.6f;
}

void Car::SendPartsList() {
  if (IsReplica() || NetworkId() == kNoNetworkId) return;
  BitStream payload;
  payload.WriteVarUInt32(m_parts.Size());
  for (u32 i = 0; i < m_parts.Size(); ++i) {
    const EngineEntity* p = EntityIdTable::Get(m_parts[i]);
    payload.WriteCompactIndex(p && p->NetworkId() != kNoNetworkId ? static_cast<i32>(p->NetworkId()) : -1);
  }
  SendNotification(kCarNotePartList, &payload);
}
