// Moving a car at once (placing it from a position and a facing, a full transform told to the
// clients, stopping its body) and the readings the car keeps after every physics step.
#include <algorithm>
#include <cmath>

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Core/Base/Log.h"
#include "Core/Math/Matrix4.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleHover.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarNotifications.h"
#include "Game/Entity/GameplayHooks.h"

bool Car::DropToGround(const Vec3& position, const Vec3& direction) {
  // A script's facing that is not of unit length is normalised; one that has no length, and a place
  // that is not finite, are refused.
  Vec3 d(direction.x, direction.y, direction.z);
  const f32 sq = d.LengthSq();
  if (!std::isfinite(sq) || sq < 1e-12f || !std::isfinite(position.x) || !std::isfinite(position.y) ||
      !std::isfinite(position.z)) {
    CORE_LOG(LOG_ERROR, "Car %u: DropToGround with an invalid position or direction, refused", static_cast<u32>(Handle()));
    return false;
  }
  if (std::fabs(sq - 1.0f) >= 0.01f) d = d * (1.0f / std::sqrt(sq));
  Transform t;
  t.position = Vec3(position.x, position.y, position.z);
  t.rotation = Quat::FromMatrix(Matrix4::FromDirection(d)).Normalized();
  t.scale = Vec3(1, 1, 1);
  return SetTransformAndNotify(t);
}

bool Car::SetTransformAndNotify(const Transform& t) {
  SetTransform(t);  // also the model's mirroring from the scale's signs
  StopBody();
  // The client that views its own player in this car sees its camera jump along.
  const GameplayHooks& g = Gameplay();
  const i32 local = g.localPlayerSlot ? g.localPlayerSlot() : -1;
  const i32 observed = CarPhysOptimization().observedSlot ? CarPhysOptimization().observedSlot() : -1;
  if (local >= 0 && (observed < 0 || observed == local) && g.playerEntity && g.playerEntity(local) == this &&
      CarThink().cameraJump)
    CarThink().cameraJump(*this);
  if (!IsReplica() && NetworkId() != kNoNetworkId && Gameplay().sendEntityNotification) {
    CarNotificationEvent& e = CarNotificationScratch();
    e.number = kCarNoteTeleport;
    e.transform = GetTransform();
    BitStream payload;
    WriteCarNotification(e, payload);
    Gameplay().sendEntityNotification(this, kCarNoteTeleport, &payload);
  }
  return true;
}

void Car::StopBody() {
  if (IsRemoved()) return;
  SetLinearVelocity(Vec3());
  SetAngularVelocity(Vec3());
}

namespace carmotion {
// The car under a foot: the owner of the body the foot touches, when that is a live car.
Car* CarUnder(const btCollisionObject* contact) {
  const RigidObject* object = contact ? static_cast<const RigidObject*>(contact->getUserPointer()) : nullptr;
  EngineEntity* owner = object && !object->IsDestroyed() ? static_cast<EngineEntity*>(object->owner) : nullptr;
  Car* car = owner && !owner->IsRemoved() ? AsCar(owner) : nullptr;
  return car && !(car->m_stateFlags & ENTITY_DEAD) ? car : nullptr;
}
Vec3 ToVec3(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
}  // namespace carmotion

void Car::PushCarsUnderFeet() {
  const RigidObject* own = m_vehicle ? m_vehicle->body : nullptr;
  // The foot pushes down on what it stands on: the opposite of what the ground gives the leg.
  auto push = [&](const btCollisionObject* contact, const btVector3& impulse, const btVector3& point) {
    Car* under = carmotion::CarUnder(contact);
    if (under && under != this) under->AddContactPush(this, own, -carmotion::ToVec3(impulse), carmotion::ToVec3(point));
  };
  WheelContactInfo info;
  for (const CarLegRecord& leg : m_legs)
    if (leg.unit && leg.unit->GetContactObject()) {
      leg.unit->GetContactInfo(info);
      push(leg.unit->GetContactObject(), leg.unit->GetContactImpulse(), info.point);
    }
  for (const CarVerticalLegRecord& leg : m_verticalLegs)
    if (leg.unit && leg.unit->GetContactObject()) {
      leg.unit->GetContactInfo(info);
      push(leg.unit->GetContactObject(), leg.unit->GetContactImpulse(), info.point);
    }
}

void Car::PhysicsPostUpdate(f32 dt) {
  if (!m_vehicle) return;
  PushCarsUnderFeet();
  const Vec3 v = GetLinearVelocity();
  m_postLinearVelocity = v;
  if (dt > 0.0f) {
    m_acceleration = (v - m_capturedLinearVelocity) * (1.0f / dt);
    const f32 k = std::min(std::max(2.0f * dt, 0.0f), 1.0f);
    m_smoothedAcceleration = m_smoothedAcceleration + (m_acceleration - m_smoothedAcceleration) * k;
  }
  m_postAngularVelocity = GetAngularVelocity();
  // The solver reports one signed drive speed for wheels and tracks; the side value comes with its
  // lateral reading.
  // The solver drives all running gear together: legs read the same drive speed as wheels do.
  const f32 drive = m_vehicle->GetDriveSpeed();
  m_wheelDriveSpeed[0] = m_wheels.Empty() && m_tracks.Empty() ? 0.0f : drive;
  m_wheelDriveSpeed[1] = 0.0f;
  m_legDriveSpeed[0] = m_legs.Empty() ? 0.0f : drive;
  m_legDriveSpeed[1] = 0.0f;
  bool verticalLegs = false, rotors = false;
  for (u32 i = 0; i < PartCount(); ++i) {
    const CarPart* p = PartAt(i);
    if (!p || p->IsRemoved()) continue;
    verticalLegs |= p->kind == kWheelVerticalLeg;
    rotors |= p->kind == kWheelPropeller;
  }
  const f32 speed = v.Length();
  m_walkerSpeed += ((verticalLegs ? speed : 0.0f) - m_walkerSpeed) * 0.1f;
  m_rotorSpeed = rotors ? speed : 0.0f;
  m_rotorClimb = rotors ? v.y : 0.0f;
  if (!m_propellers.Empty() || !m_propellerGroups.Empty()) GatherPropellerContacts();
  // Hover speed: the mean horizontal speed, in the car's frame, of the body at every hover jet.
  m_hoverSpeed = 0.0f;
  const btRigidBody* body = m_vehicle->body ? m_vehicle->body->body : nullptr;
  if (body && !m_hovers.Empty()) {
    const btTransform& pose = body->getWorldTransform();
    const btVector3 com = body->getCenterOfMassPosition();
    const btVector3 lin = body->getLinearVelocity(), ang = body->getAngularVelocity();
    u32 jets = 0;
    f32 sum = 0.0f;
    for (const CarHoverRecord& h : m_hovers) {
      if (!h.unit) continue;
      for (u32 i = 0; i < h.unit->GetJetCount(); ++i) {
        const btVector3 at = pose * h.unit->GetJetLocalPoint(i);
        const btVector3 w = lin + ang.cross(at - com);
        const Vec3 local = GetTransform().rotation.InverseRotate(Vec3(w.x(), w.y(), w.z()));
        sum += std::sqrt(local.x * local.x + local.z * local.z);
      }
      jets += h.unit->GetJetCount();
    }
    if (jets) m_hoverSpeed = sum / static_cast<f32>(jets);
  }
}
