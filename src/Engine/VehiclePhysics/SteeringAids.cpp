// Steering geometry and the aids that keep a car of any shape drivable: the running-gear box, the two
// steering reference points and the wheels' steer limits, which wheels keep their drive while turning,
// the static load share of every wheel (the lever rule), and the spin cap with the damping in flight.
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/VehiclePhysics/VehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"

namespace {
// A wheel with a steer lock at or below this steers not (rad).
constexpr f32 kFixedWheelLock = 0.01f;
// Wheels slower than this along their forward direction keep their drive while turning (m/s).
constexpr f32 kDriveKeepSpeed = 5.0f;
// A wheel whose reachable steer angle lies this close to the steering target keeps its drive (rad).
constexpr f32 kSteerTargetWindow = 0.3f;
// The car's up axis above this world-up component counts as upright for the fly damping.
constexpr f32 kUprightForFlyDamping = 0.7f;

bool SteersWheel(const VehicleWheel* w) { return w->IsSteerable() && w->GetSteerLock() > kFixedWheelLock; }
}  // namespace

void VehiclePhysics::UpdateGearBox() {
  if (m_wheels.Empty()) return;
  btVector3 mn = m_wheels[0]->m_mountInCar;
  btVector3 mx = mn;
  for (const VehicleWheel* w : m_wheels) {
    mn.setMin(w->m_mountInCar);
    mx.setMax(w->m_mountInCar);
  }
  m_gearBoxMin = mn;
  m_gearBoxMax = mx;
  m_gearBoxCentre = (mn + mx) * 0.5f;
  UpdateTurnCentreInputs();
}

void VehiclePhysics::UpdateTurnCentreInputs() {
  const f32 s = wheelSteering;
  const f32 b = std::fabs(s) > 0.01f ? 1.0f / std::fabs(s) : 1000.0f;
  const btVector3& c = m_gearBoxCentre;
  const f32 reach = std::max(m_gearBoxMax.z() - c.z(), 1.0f) * b;
  m_rightSteeringPoint = btVector3(m_gearBoxMax.x() + reach, c.y(), c.z());
  m_leftSteeringPoint = btVector3(m_gearBoxMin.x() - reach, c.y(), c.z());

  if (car_turnCenterSelection.value.i == 1) {
    f32 fixedMin = FLT_MAX, fixedMax = -FLT_MAX, steerMin = FLT_MAX, steerMax = -FLT_MAX;
    bool anyFixed = false, anySteering = false;
    for (const VehicleWheel* w : m_wheels) {
      const f32 z = w->m_mountInCar.z();
      if (SteersWheel(w)) {
        anySteering = true;
        steerMin = std::min(steerMin, z);
        steerMax = std::max(steerMax, z);
      } else {
        anyFixed = true;
        fixedMin = std::min(fixedMin, z);
        fixedMax = std::max(fixedMax, z);
      }
    }
    if (anySteering) {
      const f32 u = anyFixed ? (fixedMin + fixedMax) * 0.5f : (steerMin + steerMax) * 0.5f;
      m_rightSteeringPoint = btVector3(m_rightSteeringPoint.x(), c.y(), u) * b;
      m_leftSteeringPoint = btVector3(m_leftSteeringPoint.x(), c.y(), u) * b;
      f32 largest = c.x();
      f32 smallest = c.x();
      for (const VehicleWheel* w : m_wheels) {
        if (!SteersWheel(w)) continue;
        const f32 t = std::tan(w->GetSteerLock());
        largest =
            std::max(largest, w->m_mountInCar.x() + std::fabs(w->m_mountInCar.z() - m_rightSteeringPoint.z()) * t);
        smallest =
            std::min(smallest, w->m_mountInCar.x() - std::fabs(w->m_mountInCar.z() - m_leftSteeringPoint.z()) * t);
      }
      if (largest != 0.0f) {
        m_rightSteeringPoint.setX(largest);
        m_leftSteeringPoint.setX(smallest);
      }
    }
  }

  bool anyDriven = false;
  for (VehicleWheel* w : m_wheels) {
    w->m_driveFactor = 0.0f;
    if (driveDisabled || !w->m_groundObject) continue;
    f32 factor = 0.0f;
    if (!holdBrake) {
      const bool right = w->m_mountInCar.x() > c.x();
      if (s > kVehicleEpsilon) {
        factor = right ? 1.0f : (differentialSteering ? 1.0f - std::fabs(s) : 0.0f);
      } else if (s < -kVehicleEpsilon) {
        factor = !right ? 1.0f : (differentialSteering ? 1.0f - std::fabs(s) : 0.0f);
      }
    }
    const f32 ground = VelocityAt(w->GetContactPoint(false)).dot(w->m_worldForward);
    if (std::fabs(ground) < kDriveKeepSpeed || SignOf(ground) != SignOf(w->m_angularSpeed)) factor = 1.0f;
    if (steeringTarget != 0.0f) {
      f32 angle = 0.0f;
      if (w->IsSteerable()) {
        const f32 limit = s > 0.0f ? w->m_steerLimitPositive : w->m_steerLimitNegative;
        angle = std::min(w->GetSteerLock(), limit) * s;
        if (!w->IsFront()) angle = -angle;
      }
      if (std::fabs(angle - steeringTarget) <= kSteerTargetWindow) factor = 1.0f;
    }
    w->m_driveFactor = factor;
    if (factor != 0.0f) anyDriven = true;
  }
  if (!driveDisabled && !anyDriven)
    for (VehicleWheel* w : m_wheels) w->m_driveFactor = 1.0f;

  for (VehicleWheel* w : m_wheels) w->UpdateSteerLimits(m_rightSteeringPoint, m_leftSteeringPoint);
}

void VehiclePhysics::UpdateWeightDistribution() {
  if (!m_weightDistributionDirty) return;
  m_weightDistributionDirty = false;
  const btVector3 up = m_localUp;
  auto project = [&up](const btVector3& p) { return p - p.dot(up) * up; };
  for (VehicleWheel* w : m_wheels) {
    const btVector3 v = project(w->m_localMount);
    f32 a = 0.0f;
    for (const VehicleWheel* other : m_wheels)
      if (other != w) a = std::min(a, project(other->m_localMount).dot(v));
    w->m_loadShare = a >= 0.0f ? 0.5f : 1.0f / (1.0f - v.length2() / a);
  }
}

void VehiclePhysics::CapAngularSpeed() {
  if (!BodyDynamic() || m_rigidBody->isStaticOrKinematicObject()) return;
  btVector3 omega = m_rigidBody->getAngularVelocity();
  const f32 cap = car_maxAngularSpeed.value.f;
  if (omega.length2() > cap * cap) {
    omega = omega / omega.length() * cap;
    m_rigidBody->setAngularVelocity(omega);
  }
  if (!hasGroundContact && GetWorldUpAxis().y() > kUprightForFlyDamping)
    m_rigidBody->setAngularVelocity(omega * (1.0f - car_flyAngularDamping.value.f));
}
