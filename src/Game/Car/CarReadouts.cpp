// Small readouts other car code asks for, and the notification that tells the clients which parts
// the car has.
#include <algorithm>
#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarNotifications.h"
#include "Game/Entity/GameplayHooks.h"

extern CVar Client_Correction_Advanced_Enabled;
extern CVar Client_Correction_Advanced_OnlySpectator;
extern CVar Client_Correction_Advanced_RotCoef;
extern CVar Client_Correction_Advanced_PosCoef;
extern CVar Client_Correction_Advanced_ConstCoef;
extern CVar Client_Correction_Advanced_PreciseCoef;
extern CVar Client_Correction_Advanced_PreciseDuration;

// Takes the reading from whichever running gear the car has. Wheels and tracks come before legs,
// and hovers and walker legs can only raise the result; the speeds are never added up. A car with
// none of them reads 0.
f32 Car::MovementSpeed() const {
  // A running rotor flies the car: its reading is the rotor's.
  if (HasActivePropeller()) return m_propellers.Empty() ? 0.0f : m_rotorSpeed;
  f32 speed = 0.0f;
  if (!m_wheels.Empty() || !m_tracks.Empty())
    speed = std::sqrt(m_wheelDriveSpeed[0] * m_wheelDriveSpeed[0] + m_wheelDriveSpeed[1] * m_wheelDriveSpeed[1]);
  else if (!m_legs.Empty())
    speed = std::sqrt(m_legDriveSpeed[0] * m_legDriveSpeed[0] + m_legDriveSpeed[1] * m_legDriveSpeed[1]);
  // With wheels at 5 and hovers at 8 the reading is 8, not 13.
  if (!m_hovers.Empty()) speed = std::max(speed, m_hoverSpeed);
  if (!m_verticalLegs.Empty()) speed = std::max(speed, m_walkerSpeed);
  return speed;
}

// From metres per second to kilometres per hour: 10 becomes 36.
f32 Car::GetSpeedKmh() const { return MovementSpeed() * 3.6f; }

void Car::SendPartsList() {
  if (IsReplica() || NetworkId() == kNoNetworkId) return;
  BitStream payload;
  // The count goes first, then exactly one id for each entry of m_parts, in its order.
  payload.WriteVarUInt32(m_parts.Size());
  for (u32 i = 0; i < m_parts.Size(); ++i) {
    const EngineEntity* p = EntityIdTable::Get(m_parts[i]);
    // A part that is gone or has no network id is written as -1 rather than left out, so the count
    // stays right and later parts keep their positions.
    payload.WriteCompactIndex(p && p->NetworkId() != kNoNetworkId ? static_cast<i32>(p->NetworkId()) : -1);
  }
  SendNotification(kCarNotePartList, &payload);
}

void Car::ApplyCorrectionSettings() {
  const CarCorrectionRegistry& r = CarCorrection();
  if (!r.configure) return;
  const GameplayHooks& g = Gameplay();
  const i32 local = g.localPlayerSlot ? g.localPlayerSlot() : -1;
  // The local slot must be valid first; otherwise a car without a controlling player could match a
  // client without a slot at -1.
  const bool controlled = local >= 0 && g.controllingPlayer && g.controllingPlayer(this) == local;
  // With the spectator-only setting on, just the car this client controls, or one tied to its
  // local car, gets the advanced correction; with it off, each car does.
  const bool advanced = Client_Correction_Advanced_Enabled.Int() != 0 &&
                        (controlled || IsLocalCarOrChild() || Client_Correction_Advanced_OnlySpectator.Int() == 0);
  r.configure(this, advanced, Client_Correction_Advanced_RotCoef.Float(), Client_Correction_Advanced_PosCoef.Float(),
              Client_Correction_Advanced_ConstCoef.Float(), Client_Correction_Advanced_PreciseCoef.Float());
}

void Car::StartPreciseCorrection() {
  // A negative duration setting is raised to 0 before it reaches the hook.
  if (CarCorrection().precise) CarCorrection().precise(this, std::max(Client_Correction_Advanced_PreciseDuration.Float(), 0.0f));
}
