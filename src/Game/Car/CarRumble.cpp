// The pad rumble of the local player's car (or a car nested under it): one-shot events when it pulls
// away and when it brakes hard, and continuous rumble from where its wheels, tracks and hovers touch
// the ground while it is driven. The rumble system plays them; no other car touches the pad.
#include <algorithm>
#include <cmath>

#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Game/Car/Car.h"
#include "Game/Entity/RumbleSystem.h"

namespace carrumble {
// Every contact point the sampling keeps, touching or not.
u32 ContactPointCount(const Car& car) {
  u32 n = car.Wheels().Size() + car.Legs().Size() + car.VerticalLegs().Size();
  for (const CarTrackRecord& t : car.Tracks()) n += std::min(t.rollerCount, CarGroundContacts::kTrackSlots);
  for (const CarHoverRecord& h : car.Hovers()) n += std::min(h.jetCount, CarGroundContacts::kJetSlots);
  return n;
}
}  // namespace carrumble

void Car::UpdateRumble() {
  const Vec3 velocity = GetLinearVelocity();
  const Vec3 previous = m_presentation.previousVelocity;
  m_presentation.previousVelocity = velocity;
  RumbleSystem* rumble = RumbleSystem::Get();
  if (!rumble || !IsLocalCarOrChild()) return;
  if (m_presentation.rumbleReset) {
    m_presentation.rumbleReset = false;
    rumble->StopAllContinuous();
  }
  const f32 a = std::sqrt(Dot(m_acceleration, m_acceleration));
  const f32 g = std::clamp(a * 0.025f, 0.0f, 1.0f);
  const f32* axes = m_controlState.axes;
  if (Dot(previous, previous) < 0.25f && Dot(velocity, velocity) > 0.25f && !m_liftingJackActive && !m_airborne &&
      (axes[0] != 0.0f || axes[4] != 0.0f))
    rumble->PostEvent(RUMBLE_ON_ACCELERATION, g);
  bool braking = false;
  if (!m_airborne && IsBraking() && !m_liftingJackActive && a > 0.5f) {
    rumble->PostEvent(RUMBLE_ON_BRAKING, g);
    braking = true;
  }
  const i32 points = static_cast<i32>(carrumble::ContactPointCount(*this));
  const bool grounded = m_contacts.touching == points && points >= 3 && !m_liftingJackActive;
  const f32 trackSpeed = !m_tracks.Empty() && m_tracks[0].unit ? std::fabs(m_tracks[0].unit->GetTrackSpeed()) : 0.0f;
  const f32 speed = std::sqrt(Dot(velocity, velocity));
  const f32 u = std::max(speed * 3.6f, trackSpeed);
  if (braking && g > 0.05f && !grounded) {
    SendContinuousRumble(1.0f, true);
    return;
  }
  if (u <= 0.5f && m_hovers.Empty()) return;
  f32 w = axes[0];
  if (w == 0.0f && axes[4] > 0.0f) w = CameraRelativeThrottle(m_controlState.driveCameraYaw, axes[4]);
  if (std::fabs(w) < 0.1f && std::fabs(axes[1]) < 0.1f && std::fabs(axes[2]) < 0.1f) return;
  // Measured by the vehicle's top speed, not by the limit of the moment (which a boost or a slowing
  // part moves).
  const f32 top = m_vehicle ? m_vehicle->maxSpeed : 0.0f;
  const f32 s = top > 0.0f ? std::min(speed / top, 1.0f) : 1.0f;
  SendContinuousRumble(std::min((s + 1.0f) * 0.5f, 1.0f), false);
}

void Car::SendContinuousRumble(f32 strength, bool braking) {
  RumbleSystem* rumble = RumbleSystem::Get();
  if (!rumble || !IsLocalCarOrChild()) return;
  RumbleSystem::Request request;
  request.strength = strength;
  request.entity = Handle();
  request.layer = m_layerMask;
  Vec3 sum;
  u32 n = 0;
  for (const CarContactPair& p : m_contacts.wheels)
    if (p.ground.touching) {
      sum = sum + p.ground.position;
      ++n;
    }
  if (n > 0) {
    request.position = sum * (1.0f / static_cast<f32>(n));
    rumble->UpdateContinuous(braking ? CONTINUOUS_WHEELS_BRAKING : CONTINUOUS_WHEELS_MOVING, request);
  }
  sum = Vec3();
  n = 0;
  for (const CarContactPair& p : m_contacts.trackRollers)
    if (p.ground.touching) {
      sum = sum + p.ground.position;
      ++n;
    }
  if (n > 0) {
    request.position = sum * (1.0f / static_cast<f32>(n));
    rumble->UpdateContinuous(braking ? CONTINUOUS_TRACKS_BRAKING : CONTINUOUS_TRACKS_MOVING, request);
  }
  if (braking) return;
  sum = Vec3();
  n = 0;
  for (const CarHoverRecord& h : m_hovers)
    if (EngineEntity* part = EntityIdTable::Get(h.part)) {
      sum = sum + part->GetTransform().position;
      ++n;
    }
  if (n > 0) {
    request.position = sum * (1.0f / static_cast<f32>(n));
    rumble->UpdateContinuous(CONTINUOUS_HOVERS_MOVING, request);
  }
}
